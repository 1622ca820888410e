// The ball and wall strips, vertex by vertex, and what BuildGeometry writes into its buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>
#include <vector>

#include "RecordingFixture.h"
#include "machine/Drum.h"
#include "render/Geometry.h"

namespace {

// Checks the vertex data the machine is drawn from, first as plain arrays and then as buffer
// bytes. Small helpers generate a fresh strip into a vector and do the vector arithmetic, and the
// tests compare single vertices, the order of bands and faces, and the summed triangle areas with
// independently stated values. The last test runs device set-up and then the geometry build, and
// compares the recorded buffer contents with the same generated strips. It therefore proves the
// copying, while the earlier tests prove the shapes.
constexpr float kR = drum::kBallRadius;
constexpr int kBand = geometry::kBandVertexCount;

// The writer receives only a pointer, so the vector must already hold the full vertex count when
// it is called.
std::vector<MachineVertex> Ball() {
    std::vector<MachineVertex> v(geometry::kBallVertexCount);
    geometry::WriteBallStrip(v.data());
    return v;
}

std::vector<MachineVertex> Wall() {
    std::vector<MachineVertex> v(geometry::kWallVertexCount);
    geometry::WriteWallStrip(v.data());
    return v;
}

float Length(const Vector3& p) {
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Half the length of the cross product of two edges. The factors are widened to double before
// multiplying, so sums over many small triangles lose little precision; a triangle with two equal
// corners gives zero.
double TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 e = Sub(b, a), f = Sub(c, a);
    const double x = double{e.y} * f.z - double{e.z} * f.y;
    const double y = double{e.z} * f.x - double{e.x} * f.z;
    const double z = double{e.x} * f.y - double{e.y} * f.x;
    return 0.5 * std::sqrt(x * x + y * y + z * z);
}

// An absolute tolerance. Floats just below 1 lie about 6e-8 apart, so it allows some sixteen steps
// of rounding at the ball's radius.
constexpr float kRounding = 1e-6f;

}  // namespace

// Pins the layout as 12 bytes of position, 12 of normal and two 4-byte texture coordinates. At 32
// bytes each, 59520 bytes hold 1860 ball vertices and 416 hold 13 wall slots.
TEST(GeometryTest, VertexLayoutIsThirtyTwoBytes) {
    EXPECT_EQ(sizeof(MachineVertex), 32u);
    EXPECT_EQ(offsetof(MachineVertex, position), 0u);
    EXPECT_EQ(offsetof(MachineVertex, normal), 12u);
    EXPECT_EQ(offsetof(MachineVertex, u), 24u);
    EXPECT_EQ(offsetof(MachineVertex, v), 28u);
    EXPECT_EQ(geometry::kBallBufferBytes, 59520u);
    EXPECT_EQ(geometry::kWallBufferBytes, 416u);
}

namespace {

struct BallVertex {
    int index;
    Vector3 position;
    float u, v;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BallVertex. It makes a failing parameter print as its index.
void PrintTo(const BallVertex& c, std::ostream* os) {
    *os << "vertex " << c.index;
}

}  // namespace

class BallVertexTest : public ::testing::TestWithParam<BallVertex> {};

TEST_P(BallVertexTest, LiesWhereTabulated) {
    // Static, so the strip is generated once and shared by the parameter instances run in this
    // process.
    static const std::vector<MachineVertex> ball = Ball();
    const BallVertex& e = GetParam();
    const MachineVertex& got = ball[e.index];
    EXPECT_NEAR(got.position.x, e.position.x, kRounding);
    EXPECT_NEAR(got.position.y, e.position.y, kRounding);
    EXPECT_NEAR(got.position.z, e.position.z, kRounding);
    EXPECT_NEAR(got.u, e.u, kRounding);
    EXPECT_NEAR(got.v, e.v, kRounding);
}

// The indices pick the ends of a band. Vertex 1 is 6 degrees from the pole: y = 0.9 cos 6 =
// 0.89507 and z = 0.9 sin 6 = 0.09408. Vertex 31 is the lower one of pair 15, half a turn on, so z
// changes sign and u is 0.5.
INSTANTIATE_TEST_SUITE_P(
    Tabulated, BallVertexTest,
    ::testing::Values(BallVertex{0, {0, 0.9f, 0}, 1, 0},  // north pole
                      BallVertex{1, {0, 0.8950697f, 0.09407561f}, 1, 0.033333335f},
                      BallVertex{31, {0, 0.8950697f, -0.09407561f}, 0.5f, 0.033333335f},
                      BallVertex{60, {0, 0.9f, 0}, 0, 0},  // closes band 0
                      BallVertex{61, {0, 0.8950697f, 0.09407561f}, 0, 0.033333335f},
                      BallVertex{1859, {0, -0.9f, 0}, 0, 1}));  // south pole

TEST(GeometryTest, FirstVerticesAreExact) {
    const std::vector<MachineVertex> ball = Ball();
    EXPECT_EQ(ball[0].position.x, 0.0f);
    EXPECT_EQ(ball[0].position.y, kR);
    EXPECT_EQ(ball[0].position.z, 0.0f);
    EXPECT_EQ(ball[0].u, 1.0f);
    EXPECT_EQ(ball[0].v, 0.0f);
    EXPECT_EQ(ball[1].u, 1.0f);
    EXPECT_EQ(ball[1].v, 0.033333335f);
    EXPECT_EQ(ball[1].position.x, 0.0f);
}

TEST(GeometryTest, BallVerticesLieOnTheSphereWithTheirPositionsAsNormals) {
    for (const MachineVertex& vertex : Ball()) {
        EXPECT_NEAR(Length(vertex.position), kR, kRounding);
        // A bytewise comparison is stricter than ==, since 0 and -0 would differ. The normals thus
        // have length 0.9, not 1.
        EXPECT_EQ(std::memcmp(&vertex.normal, &vertex.position, sizeof(Vector3)), 0);
    }
}

TEST(GeometryTest, BallStripRunsBandByBandPoleToPole) {
    const std::vector<MachineVertex> ball = Ball();
    for (int b = 0; b < 30; ++b) {
        for (int i = 0; i <= 30; ++i) {
            // Each band holds 31 pairs, the upper ring at even offsets and the lower at odd ones.
            // For b = 1 and i = 2 the pair is 62 + 4 = 66 and 67.
            const MachineVertex& upper = ball[kBand * b + 2 * i];
            const MachineVertex& lower = ball[kBand * b + 2 * i + 1];
            // Rings of 6 degrees: y = 0.9 cos(theta).
            EXPECT_NEAR(upper.position.y, kR * std::cos(b * 3.14159265f / 30), kRounding);
            EXPECT_NEAR(lower.position.y, kR * std::cos((b + 1) * 3.14159265f / 30), kRounding);
            EXPECT_NEAR(upper.u, 1.0f - i / 30.0f, kRounding);
            EXPECT_EQ(upper.u, lower.u);
            EXPECT_NEAR(upper.v, b / 30.0f, kRounding);
            EXPECT_NEAR(lower.v, (b + 1) / 30.0f, kRounding);
        }
        // The band's last pair lies on its first.
        for (int k = 0; k < 2; ++k) {
            // Pair 30 repeats the position of pair 0 but has u = 0 instead of 1, so the picture
            // can end and begin at the same seam.
            const Vector3 d = Sub(ball[kBand * b + 60 + k].position, ball[kBand * b + k].position);
            EXPECT_LT(Length(d), kRounding) << "band " << b;
        }
        // The join to the next band has no area: same point of the same ring.
        if (b < 29) {
            // Vertices 61 and 62 coincide, so the triangles 60-61-62 and 61-62-63 that link bands
            // 0 and 1 are degenerate. Band 29 has no successor, and its index would run past the
            // end.
            const Vector3 d = Sub(ball[kBand * b + 61].position, ball[kBand * (b + 1)].position);
            EXPECT_LT(Length(d), kRounding) << "band " << b;
        }
    }
}

TEST(GeometryTest, BallFaceCameraSideShowsThePictureMiddle) {
    // The middle column (u = 0.5) lies on the -z side, u = 0.75 on +x, 0.25 on -x.
    const std::vector<MachineVertex> ball = Ball();
    const int equator = kBand * 14 + 1;  // lower ring of band 14: theta = 90 degrees
    EXPECT_NEAR(ball[equator + 2 * 15].position.z, -kR, kRounding);
    EXPECT_NEAR(ball[equator + 2 * 15].u, 0.5f, kRounding);
    EXPECT_NEAR(ball[equator + 2 * 15].v, 0.5f, kRounding);
    // Columns are 12 degrees apart, so none falls exactly on a quarter turn. Column 7 is at 84
    // degrees, giving x = 0.9 sin 84 = 0.895 and u = 0.767; column 23, at 276 degrees, mirrors it.
    EXPECT_NEAR(ball[equator + 2 * 7].position.x, kR * std::sin(7 * 0.20943952f), kRounding);
    EXPECT_GT(ball[equator + 2 * 7].position.x, 0.8f);
    EXPECT_LT(ball[equator + 2 * 23].position.x, -0.8f);
}

TEST(GeometryTest, BallStripCoversTheWholeSphere) {
    const std::vector<MachineVertex> ball = Ball();
    double area = 0;
    for (uint32_t t = 0; t < geometry::kBallTriangleCount; ++t) {
        // In a strip, triangle t uses vertices t to t + 2. The links between bands are summed too,
        // but add practically nothing.
        area += TriangleArea(ball[t].position, ball[t + 1].position, ball[t + 2].position);
    }
    const double sphere = 4 * 3.14159265358979 * kR * kR;
    EXPECT_NEAR(area / sphere, 1.0, 0.01);
    EXPECT_LT(area, sphere);  // an inscribed polyhedron, no triangle drawn twice
}

TEST(GeometryTest, WallVerticesAreAsTabulated) {
    constexpr float x = drum::kWidth;
    constexpr float y = drum::kHeight;
    constexpr float z = drum::kDepth;
    // Each row is x, y, z, u, v. Rows alternate between z = 0 and full depth, and the last two
    // repeat the first two positions with other texture coordinates to close the loop.
    const float expected[10][5] = {
        {0, y, 0, 0, 1},       {0, y, z, 0, 0.95f},   {0, 0, 0, 0.15f, 0.9f}, {0, 0, z, 0.2f, 0.8f},
        {x, 0, 0, 0.5f, 0.7f}, {x, 0, z, 0.5f, 0.6f}, {x, y, 0, 0.7f, 0.5f},  {x, y, z, 0.7f, 0.4f},
        {0, y, 0, 1, 0.3f},    {0, y, z, 0, 1}};
    const std::vector<MachineVertex> wall = Wall();
    for (int k = 0; k < 10; ++k) {
        const MachineVertex& w = wall[k];
        EXPECT_EQ(w.position.x, expected[k][0]) << k;
        EXPECT_EQ(w.position.y, expected[k][1]) << k;
        EXPECT_EQ(w.position.z, expected[k][2]) << k;
        EXPECT_EQ(w.u, expected[k][3]) << k;
        EXPECT_EQ(w.v, expected[k][4]) << k;
        // Normals are copies of the positions here too, so vertex 2, at the origin, has a zero
        // normal.
        EXPECT_EQ(std::memcmp(&w.normal, &w.position, sizeof(Vector3)), 0) << k;
    }
}

TEST(GeometryTest, WallStripCoversTheFourSidesOfTheBox) {
    const std::vector<MachineVertex> wall = Wall();
    // Triangles 2f and 2f + 1 make face f: x = 0, y = 0, x = 12, y = 9, each z = 0 to 9.
    struct Face {
        // Selects which coordinate is constant over the face: x when true, y when false.
        bool onX;
        float at;
        double area;
    } faces[4] = {{true, 0, 81}, {false, 0, 108}, {true, 12, 81}, {false, 9, 108}};
    for (int f = 0; f < 4; ++f) {
        double area = 0;
        // Face 1 takes triangles 2 and 3, which use vertices 2 to 5, all at y = 0. Neighbouring
        // faces share a pair of vertices.
        for (int t = 2 * f; t < 2 * f + 2; ++t) {
            // Both start at the opposite extreme, so the checks below pass only if the triangle
            // really has corners at both depths.
            float minZ = 9, maxZ = 0;
            for (int k = t; k < t + 3; ++k) {
                const Vector3& p = wall[k].position;
                EXPECT_EQ(faces[f].onX ? p.x : p.y, faces[f].at) << "triangle " << t;
                minZ = std::min(minZ, p.z);
                maxZ = std::max(maxZ, p.z);
            }
            EXPECT_EQ(minZ, 0.0f);  // reaches from front to back, never lies in z = 0 or 9
            EXPECT_EQ(maxZ, 9.0f);
            area += TriangleArea(wall[t].position, wall[t + 1].position, wall[t + 2].position);
        }
        EXPECT_DOUBLE_EQ(area, faces[f].area) << "face " << f;
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class BuildGeometryTest : public RecordingRun {};

TEST_F(BuildGeometryTest, FillsBothBuffersWithTheStrips) {
    ASSERT_EQ(machine.SetUpDevice(nullptr), gfx::kOk);
    ASSERT_EQ(machine.BuildGeometry(), gfx::kOk);

    const std::vector<uint8_t> ballBytes =
        gfx::recording::BufferContents(theResources.ballVertexBuffer.get());
    // Must be an assertion that stops the test, because the memcmp below reads this many bytes
    // from the recorded contents.
    ASSERT_EQ(ballBytes.size(), 59520u);
    const std::vector<MachineVertex> ball = Ball();
    EXPECT_EQ(std::memcmp(ballBytes.data(), ball.data(), ballBytes.size()), 0);

    const std::vector<uint8_t> wallBytes =
        gfx::recording::BufferContents(machine.wallVertexBuffer.get());
    ASSERT_EQ(wallBytes.size(), 416u);
    const std::vector<MachineVertex> wall = Wall();
    // Compares only the vertices the writer produces: 10 x 32 = 320 of the 416 bytes.
    EXPECT_EQ(std::memcmp(wallBytes.data(), wall.data(), wall.size() * sizeof(MachineVertex)), 0);
    // The three spare slots stay as the buffer was made.
    for (size_t k = 10 * sizeof(MachineVertex); k < wallBytes.size(); ++k) {
        EXPECT_EQ(wallBytes[k], 0u) << k;
    }
}
