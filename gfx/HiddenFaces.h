#pragma once
// The faces of a closed convex mesh that cannot show in a frame: those on its far side that lie
// so far behind its near side, at every pixel they cover, that the depth test rejects them
// whatever the depth buffer's precision. Leaving them out changes no pixel and no depth value,
// since the pixel ends with the nearest fragment drawn last and such a face's fragment is never
// the nearest; it spares a software renderer nearly half of a ball's triangles. Faces near the
// outline, where the far side's depth comes within reach of the near side's, are always drawn.
#include <cstdint>
#include <vector>

#include "base/math/Matrix.h"
#include "gfx/Strip.h"

namespace gfx {

// A triangle list found to bound a convex solid, in the mesh's own coordinates.
struct ConvexSolid {
    bool solid = false;
    double centre[3] = {0, 0, 0};
    double innerRadius = 0;  // the ball about the centre that the faces enclose
    double outerRadius = 0;  // the ball about the centre that holds every vertex
    // Per triangle: whether it has an area to speak of (slivers are always drawn), and its
    // plane's outward unit normal and distance from the centre.
    struct Face {
        bool counted = false;
        double normal[3] = {0, 0, 0};
        double distance = 0;
    };
    std::vector<Face> faces;
};

// Whether the triangles (three indices each into `vertices`) bound a convex solid: each face
// with an area has every vertex on its inner side, and each of its edges is shared with
// another such face (within a millionth of the mesh's size), so that the faces close. An open
// or concave mesh, or one with more than kMaxSolidVertices vertices, gives solid == false.
constexpr size_t kMaxSolidVertices = 8192;
ConvexSolid FindConvexSolid(const std::vector<StripVertex>& vertices,
                            const std::vector<uint32_t>& indices);

// What a draw of the solid sees: its transforms (row vectors, the device's convention) and the
// pixels of what it draws into.
struct SolidView {
    Matrix4 world;
    Matrix4 view;
    Matrix4 projection;  // depth runs 0 to 1 over w
    uint32_t width = 0;
    uint32_t height = 0;
};

// Marks in `hidden` (one entry per triangle of the solid) the triangles that cannot win a
// pixel in this view, and returns how many. None when the view is not one this is worked out
// for: a world and view that are not a turn, a move and a uniform scale; a projection that is
// not a plain perspective one; a solid not wholly between the near and far planes. `work` is
// working space the caller may keep, so that a draw each frame allocates nothing.
size_t FindHiddenFaces(const ConvexSolid& solid, const std::vector<StripVertex>& vertices,
                       const std::vector<uint32_t>& indices, const SolidView& view,
                       std::vector<uint8_t>* hidden, std::vector<uint8_t>* work = nullptr);

}  // namespace gfx
