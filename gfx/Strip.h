#pragma once
// Triangle strips turned into triangle lists, for drawing with wrapped texture coordinates:
// a strip shares corners between triangles, so it cannot give one corner different
// coordinates in two triangles.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

// The vertex layout 0x112: position, normal, one texture pair.
struct StripVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(StripVertex) == 32);

// Shifts b and c by whole units so that the three values lie as close together as they can on
// a circle of circumference 1 (0 and 1 being the same point); a stays as it is. When the three
// fit within half a unit, no two differ by more than one half afterwards.
void WrapCorners(float a, float* b, float* c);

// Triangle j of the strip (j from 0 to count - 3) becomes corners 3j to 3j + 2 of the list,
// in the strip's winding: corners j, j+1, j+2 for even j, j+1, j, j+2 for odd j. wrap holds
// kWrapU and/or kWrapV: those coordinates are wrapped per triangle with WrapCorners.
std::vector<StripVertex> ExpandStrip(const StripVertex* strip, size_t count, uint32_t wrap);

// A triangle list as distinct vertices and the corners' indices into them, so that a vertex
// several triangles share is shaded once. Vertices are the same only when all their bytes are:
// a corner whose coordinates the wrap shifted is a vertex of its own. Distinct vertices keep
// the order of their first use.
struct IndexedList {
    std::vector<StripVertex> vertices;
    std::vector<uint32_t> indices;
};
IndexedList IndexList(const std::vector<StripVertex>& list);

}  // namespace gfx
