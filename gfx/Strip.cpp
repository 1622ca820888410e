// Triangle strips unrolled into lists with wrapped texture coordinates.
#include "gfx/Strip.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "gfx/Gfx.h"

namespace gfx {

void WrapCorners(float a, float* b, float* c) {
    const double values[3] = {a, *b, *c};
    // Place the three on the circle, find the widest gap between neighbours and unroll the
    // circle there: the rest is the shortest arc holding all three.
    double at[3];
    for (int i = 0; i < 3; ++i) {
        at[i] = values[i] - std::floor(values[i]);
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int l, int r) { return at[l] < at[r]; });
    int start = 0;  // position in order where the arc begins, after the widest gap
    double widest = at[order[0]] + 1.0 - at[order[2]];
    for (int k = 1; k < 3; ++k) {
        const double gap = at[order[k]] - at[order[k - 1]];
        if (gap > widest) {
            widest = gap;
            start = k;
        }
    }
    const double origin = at[order[start]];
    double unrolled[3];
    for (int i = 0; i < 3; ++i) {
        double offset = at[i] - origin;
        if (offset < 0.0) {
            offset += 1.0;
        }
        unrolled[i] = origin + offset;
    }
    // Whole-unit shifts that bring each value to its unrolled place, relative to a's.
    const double shiftA = std::round(unrolled[0] - values[0]);
    const double shiftB = std::round(unrolled[1] - values[1]) - shiftA;
    const double shiftC = std::round(unrolled[2] - values[2]) - shiftA;
    if (shiftB != 0.0) {
        *b = static_cast<float>(values[1] + shiftB);
    }
    if (shiftC != 0.0) {
        *c = static_cast<float>(values[2] + shiftC);
    }
}

std::vector<StripVertex> ExpandStrip(const StripVertex* strip, size_t count, uint32_t wrap) {
    std::vector<StripVertex> list;
    if (count < 3) {
        return list;
    }
    list.reserve((count - 2) * 3);
    for (size_t j = 0; j + 2 < count; ++j) {
        StripVertex a = strip[j % 2 == 0 ? j : j + 1];
        StripVertex b = strip[j % 2 == 0 ? j + 1 : j];
        StripVertex c = strip[j + 2];
        if (wrap & kWrapU) {
            WrapCorners(a.u, &b.u, &c.u);
        }
        if (wrap & kWrapV) {
            WrapCorners(a.v, &b.v, &c.v);
        }
        list.push_back(a);
        list.push_back(b);
        list.push_back(c);
    }
    return list;
}

IndexedList IndexList(const std::vector<StripVertex>& list) {
    IndexedList indexed;
    indexed.indices.reserve(list.size());
    // Keyed by the vertex's bytes, so that 0 and -0, or two NaNs, are told apart or matched
    // exactly as the vertex stage would see them.
    std::unordered_map<std::string_view, uint32_t> seen;
    seen.reserve(list.size());
    for (const StripVertex& vertex : list) {
        const std::string_view key(reinterpret_cast<const char*>(&vertex), sizeof vertex);
        const auto [at, added] = seen.emplace(key, static_cast<uint32_t>(indexed.vertices.size()));
        if (added) {
            indexed.vertices.push_back(vertex);
        }
        indexed.indices.push_back(at->second);
    }
    return indexed;
}

}  // namespace gfx
