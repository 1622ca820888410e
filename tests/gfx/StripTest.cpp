// Strips turned into triangle lists, with texture coordinates wrapped per triangle.
#include "gfx/Strip.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

#include "gfx/Gfx.h"

namespace {

using gfx::StripVertex;

TEST(WrapCorners, BringsTheCornersOntoTheShortestArc) {
    struct Case {
        float a, b, c;
        float b2, c2;
    };
    const Case cases[] = {
        {0.7f, 1.0f, 0.0f, 1.0f, 1.0f},      // the wall strip's last triangle, in u
        {0.4f, 0.3f, 1.0f, 0.3f, 0.0f},      // and in v
        {0.1f, 0.2f, 0.3f, 0.2f, 0.3f},      // already close: left alone
        {0.0f, 0.9f, 0.8f, -0.1f, -0.2f},    // the first corner keeps its value
        {0.9f, 0.05f, 0.95f, 1.05f, 0.95f},  // across the seam the other way
        {2.9f, 3.1f, 3.0f, 3.1f, 3.0f},      // whole units apart already
        {0.25f, 3.75f, 0.5f, 0.75f, 0.5f},   // several units off
    };
    for (const Case& k : cases) {
        float b = k.b;
        float c = k.c;
        gfx::WrapCorners(k.a, &b, &c);
        EXPECT_NEAR(b, k.b2, 1e-6f) << k.a << " " << k.b << " " << k.c;
        EXPECT_NEAR(c, k.c2, 1e-6f) << k.a << " " << k.b << " " << k.c;
        EXPECT_LE(std::fabs(b - k.a), 0.5f + 1e-6f);
        EXPECT_LE(std::fabs(c - k.a), 0.5f + 1e-6f);
        EXPECT_LE(std::fabs(c - b), 0.5f + 1e-6f);
    }
}

TEST(WrapCorners, UnshiftedValuesStayBitForBit) {
    float b = 0.033333335f;
    float c = 0.06666667f;
    gfx::WrapCorners(0.0f, &b, &c);
    EXPECT_EQ(b, 0.033333335f);
    EXPECT_EQ(c, 0.06666667f);
}

// The machine's wall strip: positions are not needed here, only the coordinates.
std::vector<StripVertex> WallStrip() {
    const float uv[10][2] = {{0, 1},       {0, 0.95f},   {0.15f, 0.9f}, {0.2f, 0.8f}, {0.5f, 0.7f},
                             {0.5f, 0.6f}, {0.7f, 0.5f}, {0.7f, 0.4f},  {1, 0.3f},    {0, 1}};
    std::vector<StripVertex> strip;
    for (int i = 0; i < 10; ++i) {
        strip.push_back({static_cast<float>(i), 0, 0, 0, 0, 0, uv[i][0], uv[i][1]});
    }
    return strip;
}

TEST(ExpandStrip, KeepsTheStripsWindingTriangleByTriangle) {
    const auto strip = WallStrip();
    const auto list = gfx::ExpandStrip(strip.data(), strip.size(), 0);
    ASSERT_EQ(list.size(), 8u * 3);
    for (size_t j = 0; j < 8; ++j) {
        const float first = j % 2 == 0 ? j : j + 1;
        const float second = j % 2 == 0 ? j + 1 : j;
        EXPECT_EQ(list[3 * j].x, first) << j;
        EXPECT_EQ(list[3 * j + 1].x, second) << j;
        EXPECT_EQ(list[3 * j + 2].x, static_cast<float>(j + 2)) << j;
        for (int k = 0; k < 3; ++k) {  // no wrapping asked: coordinates as stored
            const auto& corner = strip[static_cast<size_t>(list[3 * j + k].x)];
            EXPECT_EQ(list[3 * j + k].u, corner.u);
            EXPECT_EQ(list[3 * j + k].v, corner.v);
        }
    }
}

TEST(ExpandStrip, WrapsTheWallsLastTriangleSoItContinuesTheSweep) {
    const auto strip = WallStrip();
    const auto list = gfx::ExpandStrip(strip.data(), strip.size(), gfx::kWrapU | gfx::kWrapV);
    ASSERT_EQ(list.size(), 24u);
    // Triangle 7 is odd: corners 8, 7, 9. Vertex 9's (0, 1) acts as (1, 0).
    EXPECT_EQ(list[21].x, 8.0f);
    EXPECT_EQ(list[22].x, 7.0f);
    EXPECT_EQ(list[23].x, 9.0f);
    EXPECT_FLOAT_EQ(list[23].u, 1.0f);
    EXPECT_FLOAT_EQ(list[23].v, 0.0f);
    EXPECT_FLOAT_EQ(list[21].u, 1.0f);
    EXPECT_FLOAT_EQ(list[22].u, 0.7f);
    // Every other triangle lies within half a unit already and is left as it is.
    for (size_t i = 0; i < 21; ++i) {
        const auto& corner = strip[static_cast<size_t>(list[i].x)];
        EXPECT_EQ(list[i].u, corner.u) << i;
        EXPECT_EQ(list[i].v, corner.v) << i;
    }
}

TEST(ExpandStrip, WrapsOnlyTheCoordinatesAsked) {
    const auto strip = WallStrip();
    const auto onlyU = gfx::ExpandStrip(strip.data(), strip.size(), gfx::kWrapU);
    EXPECT_FLOAT_EQ(onlyU[23].u, 1.0f);
    EXPECT_FLOAT_EQ(onlyU[23].v, 1.0f);
    const auto onlyV = gfx::ExpandStrip(strip.data(), strip.size(), gfx::kWrapV);
    EXPECT_FLOAT_EQ(onlyV[23].u, 0.0f);
    EXPECT_FLOAT_EQ(onlyV[23].v, 0.0f);
}

TEST(ExpandStrip, TooShortStripsGiveNothing) {
    const auto strip = WallStrip();
    EXPECT_TRUE(gfx::ExpandStrip(strip.data(), 2, 3).empty());
    EXPECT_EQ(gfx::ExpandStrip(strip.data(), 3, 3).size(), 3u);
}

bool SameBytes(const StripVertex& a, const StripVertex& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every corner of the list comes back through its index, byte for byte.
void ExpectIndexesTheList(const std::vector<StripVertex>& list, const gfx::IndexedList& indexed) {
    ASSERT_EQ(indexed.indices.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_LT(indexed.indices[i], indexed.vertices.size()) << i;
        EXPECT_TRUE(SameBytes(indexed.vertices[indexed.indices[i]], list[i])) << i;
    }
    for (size_t a = 0; a < indexed.vertices.size(); ++a) {
        for (size_t b = a + 1; b < indexed.vertices.size(); ++b) {
            EXPECT_FALSE(SameBytes(indexed.vertices[a], indexed.vertices[b])) << a << " " << b;
        }
    }
}

TEST(IndexList, SharedCornersBecomeOneVertexAndShiftedOnesStayApart) {
    // Vertices 3 and 4 are shifted by the wrap where they meet 0.95 (triangles 1 and 2) but
    // not in triangle 3, among 0.1 and 0.2: each is two different vertices.
    const std::vector<StripVertex> strip = {
        {0, 0, 0, 0, 0, 1, 0.9f, 0}, {1, 0, 0, 0, 0, 1, 0.8f, 0}, {2, 0, 0, 0, 0, 1, 0.95f, 0},
        {3, 0, 0, 0, 0, 1, 0.1f, 0}, {4, 0, 0, 0, 0, 1, 0.1f, 0}, {5, 0, 0, 0, 0, 1, 0.2f, 0}};
    const auto list = gfx::ExpandStrip(strip.data(), strip.size(), gfx::kWrapU | gfx::kWrapV);
    const gfx::IndexedList indexed = gfx::IndexList(list);
    ExpectIndexesTheList(list, indexed);
    int copiesOfThree = 0;
    for (const StripVertex& v : indexed.vertices) {
        copiesOfThree += v.x == 3.0f ? 1 : 0;
    }
    EXPECT_EQ(copiesOfThree, 2);
    // Six strip vertices, two of them twice: eight distinct, in the order of first use.
    EXPECT_EQ(indexed.vertices.size(), 8u);
    EXPECT_EQ(indexed.indices[0], 0u);
    EXPECT_EQ(indexed.indices[1], 1u);
    EXPECT_EQ(indexed.indices[2], 2u);
}

TEST(IndexList, TellsVerticesApartByEveryByte) {
    const StripVertex base{1, 2, 3, 0, 0, 1, 0.5f, 0.5f};
    std::vector<StripVertex> list;
    for (int field = 0; field < 8; ++field) {
        StripVertex v = base;
        (&v.x)[field] = std::nextafter((&v.x)[field], 10.0f);  // one step apart in one field
        list.push_back(base);
        list.push_back(v);
    }
    StripVertex negativeZero = base;
    negativeZero.nx = -0.0f;
    list.push_back(negativeZero);
    const gfx::IndexedList indexed = gfx::IndexList(list);
    ExpectIndexesTheList(list, indexed);
    EXPECT_EQ(indexed.vertices.size(), 10u);
    EXPECT_TRUE(gfx::IndexList({}).vertices.empty());
}

}  // namespace
