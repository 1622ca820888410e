// The ball's faces a draw may leave out: the ball's list found to be a convex solid, other
// meshes not, and every face left out lying well behind the ball's near side at each point,
// checked against the near side ray by ray.
#include "gfx/HiddenFaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gfx/Gfx.h"
#include "machine/Drum.h"
#include "render/Geometry.h"
#include "render/Scene.h"

namespace {

struct Mesh {
    std::vector<gfx::StripVertex> vertices;
    std::vector<uint32_t> indices;
};

// A strip as the device draws it with wrapped texture coordinates.
template <size_t N>
Mesh ListOf(void (*write)(MachineVertex*)) {
    std::vector<MachineVertex> strip(N);
    write(strip.data());
    const gfx::IndexedList list = gfx::IndexList(gfx::ExpandStrip(
        reinterpret_cast<const gfx::StripVertex*>(strip.data()), N, gfx::kWrapU | gfx::kWrapV));
    return {list.vertices, list.indices};
}
Mesh Ball() {
    return ListOf<geometry::kBallVertexCount>(geometry::WriteBallStrip);
}

struct P3 {
    double x, y, z;
};
P3 Sub(P3 a, P3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(P3 a, P3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
P3 Cross(P3 a, P3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vertex in eye space.
P3 ToEye(const gfx::StripVertex& v, const Matrix4& m) {
    const Vector3 p = TransformPoint({v.x, v.y, v.z}, m);
    return {p.x, p.y, p.z};
}

TEST(FindConvexSolid, TheBallIsOne) {
    const Mesh ball = Ball();
    const gfx::ConvexSolid solid = gfx::FindConvexSolid(ball.vertices, ball.indices);
    ASSERT_TRUE(solid.solid);
    EXPECT_NEAR(solid.outerRadius, drum::kBallRadius, 1e-5);
    EXPECT_LT(solid.innerRadius, solid.outerRadius);
    EXPECT_GT(solid.innerRadius, 0.99 * drum::kBallRadius);
    for (const double c : solid.centre) {
        EXPECT_NEAR(c, 0.0, 1e-6);
    }
}

TEST(FindConvexSolid, OpenDentedOrBrokenMeshesAreNone) {
    // The drum's walls: a box open at two ends.
    const Mesh walls = ListOf<geometry::kWallVertexCount>(geometry::WriteWallStrip);
    EXPECT_FALSE(gfx::FindConvexSolid(walls.vertices, walls.indices).solid);

    // The ball with a hole: one triangle of the middle band gone.
    Mesh holed = Ball();
    const size_t middle = 3 * (15 * geometry::kBandVertexCount + 10);
    holed.indices.erase(holed.indices.begin() + middle, holed.indices.begin() + middle + 3);
    EXPECT_FALSE(gfx::FindConvexSolid(holed.vertices, holed.indices).solid);

    // The ball with one vertex pushed in: no longer convex.
    Mesh dented = Ball();
    gfx::StripVertex& v = dented.vertices[dented.vertices.size() / 2];
    v.x *= 0.9f;
    v.y *= 0.9f;
    v.z *= 0.9f;
    EXPECT_FALSE(gfx::FindConvexSolid(dented.vertices, dented.indices).solid);

    // An index past the vertices.
    Mesh broken = Ball();
    broken.indices[7] = static_cast<uint32_t>(broken.vertices.size());
    EXPECT_FALSE(gfx::FindConvexSolid(broken.vertices, broken.indices).solid);
}

// The scene's camera on a back buffer of the given size, the ball at `at` turned by `spin`
// about `axis`.
gfx::SolidView SceneView(Vector3 at, Vector3 axis, float spin, uint32_t w, uint32_t h) {
    gfx::SolidView view;
    view.world =
        MatrixMultiply(MatrixRotationAxis(axis, spin), MatrixTranslation(at.x, at.y, at.z));
    view.view = scene::ViewMatrix();
    view.projection = scene::ProjectionMatrix(static_cast<float>(w) / static_cast<float>(h));
    view.width = w;
    view.height = h;
    return view;
}

// Window depth of an eye-space point.
double Depth(const Matrix4& p, P3 e) {
    return (e.z * p.m[2][2] + p.m[3][2]) / e.z;
}

// The nearest front-facing face of the ball along the ray from the eye through `point`, as the
// window depth there; 2 when the ray meets none.
double NearSideDepth(const Mesh& ball, const std::vector<P3>& eye, const Matrix4& projection,
                     P3 point) {
    double nearest = 2;
    for (size_t t = 0; t < ball.indices.size() / 3; ++t) {
        const P3 a = eye[ball.indices[3 * t]];
        const P3 b = eye[ball.indices[3 * t + 1]];
        const P3 c = eye[ball.indices[3 * t + 2]];
        const P3 n = Cross(Sub(b, a), Sub(c, a));
        const double facing = Dot(n, a);  // the eye is at the origin
        const double along = Dot(n, point);
        if (std::fabs(along) < 1e-12 || std::fabs(facing) < 1e-12) {
            continue;
        }
        const double s = facing / along;  // the ray's point s * point lies in the plane
        const P3 hit = {s * point.x, s * point.y, s * point.z};
        // Inside the triangle: on the same side of all three edges.
        const double e0 = Dot(Cross(Sub(b, a), Sub(hit, a)), n);
        const double e1 = Dot(Cross(Sub(c, b), Sub(hit, b)), n);
        const double e2 = Dot(Cross(Sub(a, c), Sub(hit, c)), n);
        if (e0 >= 0 && e1 >= 0 && e2 >= 0 && s > 0 && s < 1 - 1e-9) {
            nearest = std::min(nearest, Depth(projection, hit));
        }
    }
    return nearest;
}

TEST(FindHiddenFaces, EveryFaceLeftOutLiesWellBehindTheNearSide) {
    const Mesh ball = Ball();
    const gfx::ConvexSolid solid = gfx::FindConvexSolid(ball.vertices, ball.indices);
    ASSERT_TRUE(solid.solid);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const uint32_t sizes[][2] = {{320, 240}, {1920, 1080}, {2560, 1440}, {64, 48}};
    const float r = drum::kBallRadius;
    size_t hiddenTotal = 0;
    size_t facesTotal = 0;
    for (int k = 0; k < 8; ++k) {
        // Anywhere in the drum, near corners too, turned every way.
        const Vector3 at = {r + unit(random) * (drum::kWidth - 2 * r),
                            r + unit(random) * (drum::kHeight - 2 * r),
                            r + unit(random) * (drum::kDepth - 2 * r)};
        const Vector3 axis = Vec3Unit({unit(random) - 0.5f, unit(random) - 0.5f, unit(random)});
        const float spin = unit(random) * 40.0f;
        const auto& size = sizes[k % 4];
        const gfx::SolidView view = SceneView(at, axis, spin, size[0], size[1]);
        std::vector<uint8_t> hidden;
        const size_t count =
            gfx::FindHiddenFaces(solid, ball.vertices, ball.indices, view, &hidden);
        ASSERT_EQ(hidden.size(), ball.indices.size() / 3);
        hiddenTotal += count;
        facesTotal += hidden.size();

        const Matrix4 toEye = MatrixMultiply(view.world, view.view);
        const P3 centre = ToEye({0, 0, 0, 0, 0, 0, 0, 0}, toEye);
        std::vector<P3> eye;
        for (const gfx::StripVertex& v : ball.vertices) {
            eye.push_back(ToEye(v, toEye));
        }
        for (size_t t = 0; t < hidden.size(); ++t) {
            if (!hidden[t]) {
                continue;
            }
            const P3 a = eye[ball.indices[3 * t]];
            const P3 b = eye[ball.indices[3 * t + 1]];
            const P3 c = eye[ball.indices[3 * t + 2]];
            // Facing away: the eye (the origin) is on the inner side of its plane.
            P3 n = Cross(Sub(b, a), Sub(c, a));
            if (Dot(n, Sub(a, centre)) < 0) {
                n = {-n.x, -n.y, -n.z};
            }
            ASSERT_GT(Dot(n, a), 0.0) << "face " << t << ", view " << k;
            // At its corners and middle far behind the near side: more than four steps of a
            // 16-bit depth buffer. (Every third face: the search is by brute force.)
            if (t % 3 != 0) {
                continue;
            }
            const P3 points[] = {
                a, b, c, {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3}};
            for (const P3& point : points) {
                const double near = NearSideDepth(ball, eye, view.projection, point);
                ASSERT_LT(near, 1.5) << "no near side in front of face " << t << ", view " << k;
                EXPECT_GT(Depth(view.projection, point) - near, 4.0 / 65535.0)
                    << "face " << t << ", view " << k;
            }
        }
    }
    // Nearly half the faces are on the far side; most of those are left out.
    EXPECT_GT(hiddenTotal, facesTotal / 3);
}

TEST(FindHiddenFaces, NoneWhereTheViewIsNotWorkedOutFor) {
    const Mesh ball = Ball();
    const gfx::ConvexSolid solid = gfx::FindConvexSolid(ball.vertices, ball.indices);
    ASSERT_TRUE(solid.solid);
    const Vector3 axis = {0.0f, 1.0f, 0.0f};
    std::vector<uint8_t> hidden;
    const gfx::SolidView plain = SceneView({6.0f, 4.5f, 4.5f}, axis, 0.3f, 320, 240);
    ASSERT_GT(gfx::FindHiddenFaces(solid, ball.vertices, ball.indices, plain, &hidden), 0u);

    struct Case {
        const char* what;
        gfx::SolidView view;
    };
    std::vector<Case> cases;
    // Across the near plane (the eye is at z = -10.8, the near plane 1 in front of it).
    cases.push_back(
        {"across the near plane", SceneView({6.0f, 4.5f, -9.9f}, axis, 0.3f, 320, 240)});
    cases.push_back({"beyond the far plane", SceneView({6.0f, 4.5f, 89.5f}, axis, 0.3f, 320, 240)});
    Case squashed = {"scaled more along one axis", plain};
    Matrix4 stretch = MatrixIdentity();
    stretch.m[1][1] = 1.5f;
    squashed.view.world = MatrixMultiply(stretch, plain.world);
    cases.push_back(squashed);
    Case parallel = {"a parallel projection", plain};
    parallel.view.projection = MatrixIdentity();
    cases.push_back(parallel);
    Case empty = {"nothing to draw into", plain};
    empty.view.width = 0;
    cases.push_back(empty);
    for (const Case& c : cases) {
        EXPECT_EQ(gfx::FindHiddenFaces(solid, ball.vertices, ball.indices, c.view, &hidden), 0u)
            << c.what;
        EXPECT_EQ(hidden.size(), ball.indices.size() / 3) << c.what;
    }
    // A mesh that is no solid hides nothing.
    EXPECT_EQ(gfx::FindHiddenFaces(gfx::ConvexSolid{}, ball.vertices, ball.indices, plain, &hidden),
              0u);
}

}  // namespace
