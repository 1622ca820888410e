// The single-precision matrix operations in the row-vector, left-handed convention.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "base/math/Matrix.h"

namespace {

// Checks the 4x4 float matrix functions against matrices written out by hand, formulas worked out
// in the test, or the points they move. Results go through three helpers: exact element comparison
// where the arithmetic should not round, comparison within a tolerance where it does, and
// comparison of transformed points where the geometry matters more than the entries. The helpers
// use non-fatal expectations, so one run reports each differing element. Tests build their own
// matrices and share no state, so their order does not matter.
void ExpectMatrixEq(const Matrix4& actual, const Matrix4& expected) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << "row " << r << " column " << c;
        }
    }
}

// The tolerance is absolute and applies to each element on its own. A NaN fails here as well,
// since its difference is never within a tolerance.
void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance)
                << "row " << r << " column " << c;
        }
    }
}

void ExpectPointNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

TEST(MatrixTest, IdentityAndTranslation) {
    ExpectMatrixEq(MatrixIdentity(), {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    ExpectMatrixEq(MatrixTranslation(7.8f, -4.5f, 10.8f),
                   {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7.8f, -4.5f, 10.8f, 1}}});
    // The offset sits in the bottom row because points are rows multiplied from the left.
    // Tolerance 0 demands exact sums, which these small whole numbers give.
    ExpectPointNear(TransformPoint({1, 2, 3}, MatrixTranslation(10, 20, 30)), {11, 22, 33}, 0);
}

TEST(MatrixTest, MultiplyIsTheOrdinaryProduct) {
    Matrix4 a, b;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a.m[r][c] = static_cast<float>(r * 4 + c);
            // Entries are whole numbers from -3 to 3; row 1, column 2 gives 2 * 4 % 7 - 3 = -2.
            // With a holding 0 to 15, products and sums are exact in float, so the comparison
            // below holds whatever order the product sums in.
            b.m[r][c] = static_cast<float>((r + 1) * (c + 2) % 7 - 3);
        }
    }
    Matrix4 expected;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[r][k] * b.m[k][c];
            }
            // Row of a times column of b: element [0][0] is 0*-1 + 1*1 + 2*3 + 3*-2 = 1.
            expected.m[r][c] = sum;
        }
    }
    ExpectMatrixEq(MatrixMultiply(a, b), expected);
    ExpectMatrixEq(MatrixMultiply(a, MatrixIdentity()), a);
    ExpectMatrixEq(MatrixMultiply(MatrixIdentity(), b), b);
}

TEST(MatrixTest, LeftFactorActsFirst) {
    // Turn a quarter about z, then move: (1, 0, 0) goes to (0, 1, 0), then to (5, 1, 0).
    const Matrix4 turnThenMove =
        MatrixMultiply(MatrixRotationAxis({0, 0, 1}, 1.5707964f), MatrixTranslation(5, 0, 0));
    ExpectPointNear(TransformPoint({1, 0, 0}, turnThenMove), {5, 1, 0}, 1e-6f);
    const Matrix4 moveThenTurn =
        MatrixMultiply(MatrixTranslation(5, 0, 0), MatrixRotationAxis({0, 0, 1}, 1.5707964f));
    // The move comes first here: (1, 0, 0) goes to (6, 0, 0), then turns to (0, 6, 0). Swapping
    // the factors therefore changes the result, which pins down the order.
    ExpectPointNear(TransformPoint({1, 0, 0}, moveThenTurn), {0, 6, 0}, 1e-5f);
}

namespace {

struct Turn {
    Vector3 axis;
    Vector3 point;
    Vector3 turned;  // by a quarter turn
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Turn's namespace; without
// it a failing case would be shown as raw bytes.
void PrintTo(const Turn& c, std::ostream* os) {
    *os << "axis (" << c.axis.x << ", " << c.axis.y << ", " << c.axis.z << ")";
}

}  // namespace

class RotationTest : public ::testing::TestWithParam<Turn> {};

TEST_P(RotationTest, QuarterTurnMovesAxesOntoEachOther) {
    const Turn& t = GetParam();
    // The float angle is only close to a quarter turn, so its cosine is not exactly 0 and a small
    // tolerance is needed. A negative axis turns the other way: about (0, -0.5, 0), x goes to z
    // instead of z to x.
    ExpectPointNear(TransformPoint(t.point, MatrixRotationAxis(t.axis, 1.5707964f)), t.turned,
                    1e-6f);
}

// Each positive quarter turn carries one axis onto the next: x to y about z, y to z about x,
// z to x about y, whatever the axis' length.
INSTANTIATE_TEST_SUITE_P(Axes, RotationTest,
                         ::testing::Values(Turn{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
                                           Turn{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                           Turn{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                           Turn{{0, 0, 3}, {1, 0, 0}, {0, 1, 0}},
                                           Turn{{0, -0.5f, 0}, {1, 0, 0}, {0, 0, 1}}));

TEST(MatrixTest, RotationFollowsTheAxisAngleFormula) {
    const Vector3 axis = {0.3f, -0.4f, 0.1f};
    const float angle = 2.1f;
    const float length = std::sqrt(0.3f * 0.3f + 0.4f * 0.4f + 0.1f * 0.1f);
    // The formula needs a unit axis. Here the length is sqrt(0.26), about 0.51, so skipping this
    // step would give a matrix that is no rotation.
    const float x = 0.3f / length, y = -0.4f / length, z = 0.1f / length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // Laid out for row vectors, the transpose of the column-vector form: about z, element [0][1]
    // is +sin, which carries x towards y.
    const Matrix4 expected = {{{c + t * x * x, t * x * y + s * z, t * x * z - s * y, 0},
                               {t * x * y - s * z, c + t * y * y, t * y * z + s * x, 0},
                               {t * x * z + s * y, t * y * z - s * x, c + t * z * z, 0},
                               {0, 0, 0, 1}}};
    ExpectMatrixNear(MatrixRotationAxis(axis, angle), expected, 1e-6f);
    // Axis length does not matter; angle 0 is the identity.
    ExpectMatrixEq(MatrixRotationAxis({0, 2, 0}, 0.7f), MatrixRotationAxis({0, 1, 0}, 0.7f));
    ExpectMatrixEq(MatrixRotationAxis(axis, 0.0f), MatrixIdentity());
}

TEST(MatrixTest, ZeroAxisGivesIdentityNotNaN) {
    // A zero axis has no direction, and dividing by its length would give NaN, which the exact
    // comparison rejects because NaN equals nothing.
    ExpectMatrixEq(MatrixRotationAxis({0, 0, 0}, 1.0f), MatrixIdentity());
}

TEST(MatrixTest, LookAtStraightAlongZIsATranslation) {
    const Matrix4 view = MatrixLookAtLH({7.8f, 4.5f, -10.8f}, {7.8f, 4.5f, 0}, {0, 1, 0});
    // Looking along +z with y up, the view axes are the world axes, so only the move by minus the
    // eye remains: z is -(-10.8) = 10.8.
    ExpectMatrixEq(view, MatrixTranslation(-7.8f, -4.5f, 10.8f));
}

TEST(MatrixTest, LookAtPutsTheTargetOnThePositiveViewAxis) {
    const Vector3 eye = {1, 2, 3};
    const Vector3 at = {4, -2, 15};
    const Matrix4 view = MatrixLookAtLH(eye, at, {0, 1, 0});
    ExpectPointNear(TransformPoint(eye, view), {0, 0, 0}, 1e-5f);
    // The target lies (3, -4, 12) from the eye, so the distance is sqrt(169) = 13, and the view
    // must keep it.
    const float distance = std::sqrt(9.0f + 16.0f + 144.0f);
    ExpectPointNear(TransformPoint(at, view), {0, 0, distance}, 1e-5f);
    // Left-handed: a point to the right of the line of sight (seen with y up) has x > 0.
    const Matrix4 ahead = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    EXPECT_GT(TransformPoint({1, 0, 5}, ahead).x, 0.0f);
    EXPECT_GT(TransformPoint({0, 1, 5}, ahead).y, 0.0f);
}

TEST(MatrixTest, PerspectiveMapsDepthFromZeroToOne) {
    const Matrix4 p = MatrixPerspectiveFovLH(0.7853982f, 1024.0f / 768.0f, 1.0f, 100.0f);
    EXPECT_NEAR(p.m[0][0], 1.81066f, 1e-5f);
    // This is 1 / tan(fov / 2) for a 45 degree vertical field of view; the x scale above is the
    // same value divided by the 4:3 aspect.
    EXPECT_NEAR(p.m[1][1], 2.41421f, 1e-5f);
    EXPECT_EQ(p.m[2][2], 100.0f / 99.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    // With near 1 and far 100, depth before the divide is (z * 100 - 100) / 99: 0 at z = 1, and
    // 100 at z = 100, where w is also 100.
    EXPECT_EQ(p.m[3][2], -100.0f / 99.0f);
    // The eleven elements not checked above must be zero. Spelling out the first pair gives the
    // list its element type.
    for (auto [r, c] : {std::pair{0, 1},
                        {0, 2},
                        {0, 3},
                        {1, 0},
                        {1, 2},
                        {1, 3},
                        {2, 0},
                        {2, 1},
                        {3, 0},
                        {3, 1},
                        {3, 3}}) {
        EXPECT_EQ(p.m[r][c], 0.0f) << r << ", " << c;
    }
    float w = 0;
    EXPECT_NEAR(TransformPoint({0, 0, 1}, p, &w).z / w, 0.0f, 1e-6f);
    EXPECT_NEAR(TransformPoint({0, 0, 100}, p, &w).z / w, 1.0f, 1e-6f);
    EXPECT_EQ(w, 100.0f);
}

TEST(MatrixTest, InverseUndoesTheTransform) {
    const Matrix4 turned = MatrixMultiply(MatrixRotationAxis({1.0f, 2.0f, -0.5f}, 0.7f),
                                          MatrixTranslation(7.8f, -4.5f, 10.8f));
    const Matrix4 view = MatrixLookAtLH({3.0f, -2.0f, -20.0f}, {0.0f, 1.0f, 0.0f}, {0, 1, 0});
    const Matrix4 scaled = {{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {1, 2, 3, 1}}};
    // Its last column is not (0, 0, 0, 1), so an inverse that assumes an affine matrix would fail
    // on this case.
    const Matrix4 projection = MatrixPerspectiveFovLH(0.8f, 1.5f, 1.0f, 100.0f);
    for (const Matrix4& m : {turned, view, scaled, projection}) {
        Matrix4 inverse;
        ASSERT_TRUE(MatrixInverse(m, &inverse));
        ExpectMatrixNear(MatrixMultiply(m, inverse), MatrixIdentity(), 1e-5f);
        ExpectMatrixNear(MatrixMultiply(inverse, m), MatrixIdentity(), 1e-5f);
    }
    // Powers of two and a translation invert exactly.
    Matrix4 inverse;
    ASSERT_TRUE(MatrixInverse(scaled, &inverse));
    // The bottom row is the negated move scaled back: -1 * 0.5, -2 * 0.25 and -3 * 2.
    ExpectMatrixEq(inverse,
                   {{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {-0.5f, -0.5f, -6, 1}}});
    // The view's inverse takes the origin to the eye.
    ASSERT_TRUE(MatrixInverse(view, &inverse));
    ExpectPointNear(TransformPoint({0, 0, 0}, inverse), {3.0f, -2.0f, -20.0f}, 1e-4f);
}

TEST(MatrixTest, SingularOrNonFiniteMatricesHaveNoInverse) {
    const float inf = INFINITY;
    // The last two cases need more than a test for a zero determinant, since neither infinity nor
    // NaN compares equal to 0.
    const Matrix4 cases[] = {
        {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},  // two rows in proportion
        {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {5, 6, 7, 1}}},  // flattened onto a plane
        {{{inf, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {{{NAN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    for (const Matrix4& m : cases) {
        // Filled with a recognisable value beforehand, to show that a failed inversion leaves the
        // caller's matrix untouched.
        Matrix4 out = MatrixTranslation(9, 9, 9);
        EXPECT_FALSE(MatrixInverse(m, &out));
        ExpectMatrixEq(out, MatrixTranslation(9, 9, 9));
    }
}
