// The float operations of Vector3, checked bit for bit.
#include <gtest/gtest.h>

#include <ostream>

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/math/Vector.h"

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

void ExpectBits(const Vector3& v, float x, float y, float z) {
    EXPECT_EQ(Bits(v.x), Bits(x));
    EXPECT_EQ(Bits(v.y), Bits(y));
    EXPECT_EQ(Bits(v.z), Bits(z));
}

TEST(Vector, AddSubtractAndScaleComponentByComponent) {
    const Vector3 a = {1.5f, -2.0f, 0.1f};
    const Vector3 b = {0.25f, 4.0f, 0.2f};
    ExpectBits(Vec3Add(a, b), 1.75f, 2.0f, 0.1f + 0.2f);
    ExpectBits(Vec3Subtract(a, b), 1.25f, -6.0f, 0.1f - 0.2f);
    ExpectBits(Vec3Scale(a, 0.1f), 1.5f * 0.1f, -2.0f * 0.1f, 0.1f * 0.1f);
}

// Summed left to right in float: (1e8 - 1e8) + 1 = 1, where summing from the right would lose
// the 1; and (1 + 1e8) - 1e8 = 0, where a double sum would keep it.
TEST(Vector, DotSumsLeftToRightInFloat) {
    EXPECT_EQ(Vec3Dot({1e4f, -1e4f, 1.0f}, {1e4f, 1e4f, 1.0f}), 1.0f);
    EXPECT_EQ(Vec3Dot({1.0f, 1e4f, -1e4f}, {1.0f, 1e4f, 1e4f}), 0.0f);
    const Vector3 v = {0.1f, 0.2f, 0.3f};
    float expected = 0.1f * 0.1f;
    expected = expected + 0.2f * 0.2f;
    expected = expected + 0.3f * 0.3f;
    EXPECT_EQ(Bits(Vec3Dot(v, v)), Bits(expected));
}

TEST(Vector, LengthIsTheFloatSquareRoot) {
    EXPECT_EQ(Vec3Length({3.0f, 4.0f, 12.0f}), 13.0f);
    EXPECT_EQ(Vec3Length({0.0f, 0.0f, 0.0f}), 0.0f);
    const Vector3 v = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(Bits(Vec3Length(v)), Bits(std::sqrt(Vec3Dot(v, v))));
}

struct UnitCase {
    Vector3 v;
    Vector3 expected;
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << "(" << c.v.x << ", " << c.v.y << ", " << c.v.z << ")";
}

class UnitVector : public testing::TestWithParam<UnitCase> {};

TEST_P(UnitVector, DividesByTheLengthAndGivesZeroForZero) {
    const UnitCase c = GetParam();
    const Vector3 u = Vec3Unit(c.v);
    ExpectBits(u, c.expected.x, c.expected.y, c.expected.z);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitVector,
    testing::Values(UnitCase{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
                    UnitCase{{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}},
                    UnitCase{{0.0f, -2.5f, 0.0f}, {0.0f, -1.0f, 0.0f}},
                    UnitCase{
                        {1.0f, 1.0f, 1.0f},
                        {1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f)}},
                    // Squares that vanish in float: the length is 0, so the zero vector.
                    UnitCase{{1e-30f, 0.0f, -1e-30f}, {0.0f, 0.0f, 0.0f}}));

}  // namespace
