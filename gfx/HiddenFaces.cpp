// Finding a convex solid's faces that the depth test hides from every pixel.
#include "gfx/HiddenFaces.h"

#include <algorithm>
#include <cmath>

namespace gfx {
namespace {

struct Point {
    double x, y, z;
};
Point Minus(const Point& a, const Point& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const Point& a, const Point& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point Cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point At(const StripVertex& v) {
    return {v.x, v.y, v.z};
}
bool Near(const Point& a, const Point& b, double tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// Row vector p times the upper 4 x 3 of m.
Point Transform(const Point& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Whether each edge of the faces with an area is an edge of another such face, within
// `tolerance`, either way round.
bool EdgesClose(const std::vector<StripVertex>& vertices, const std::vector<uint32_t>& indices,
                const std::vector<ConvexSolid::Face>& faces, double tolerance) {
    struct Edge {
        Point a, b, middle;
        size_t face;
    };
    std::vector<Edge> edges;
    for (size_t t = 0; t < faces.size(); ++t) {
        if (!faces[t].counted) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const Point a = At(vertices[indices[3 * t + k]]);
            const Point b = At(vertices[indices[3 * t + (k + 1) % 3]]);
            edges.push_back({a, b, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}, t});
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& l, const Edge& r) { return l.middle.x < r.middle.x; });
    for (size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        bool shared = false;
        // The candidates are the edges whose middles lie within the tolerance along x.
        size_t j = i;
        while (j > 0 && edges[j - 1].middle.x >= e.middle.x - tolerance) {
            --j;
        }
        for (; !shared && j < edges.size() && edges[j].middle.x <= e.middle.x + tolerance; ++j) {
            const Edge& f = edges[j];
            shared = f.face != e.face && Near(e.middle, f.middle, tolerance) &&
                     ((Near(e.a, f.a, tolerance) && Near(e.b, f.b, tolerance)) ||
                      (Near(e.a, f.b, tolerance) && Near(e.b, f.a, tolerance)));
        }
        if (!shared) {
            return false;
        }
    }
    return true;
}

}  // namespace

ConvexSolid FindConvexSolid(const std::vector<StripVertex>& vertices,
                            const std::vector<uint32_t>& indices) {
    ConvexSolid solid;
    if (vertices.empty() || vertices.size() > kMaxSolidVertices || indices.size() < 12 ||
        indices.size() % 3 != 0) {
        return solid;
    }
    for (const uint32_t index : indices) {
        if (index >= vertices.size()) {
            return solid;
        }
    }
    Point low = At(vertices[0]);
    Point high = low;
    for (const StripVertex& v : vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return solid;
        }
        low = {std::min(low.x, double{v.x}), std::min(low.y, double{v.y}),
               std::min(low.z, double{v.z})};
        high = {std::max(high.x, double{v.x}), std::max(high.y, double{v.y}),
                std::max(high.z, double{v.z})};
    }
    const Point centre = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    double outer = 0;
    for (const StripVertex& v : vertices) {
        outer = std::max(outer, std::sqrt(Dot(Minus(At(v), centre), Minus(At(v), centre))));
    }
    if (!(outer > 0)) {
        return solid;
    }
    const double tolerance = 1e-6 * outer;

    solid.faces.resize(indices.size() / 3);
    double inner = outer;
    size_t counted = 0;
    for (size_t t = 0; t < solid.faces.size(); ++t) {
        const Point a = At(vertices[indices[3 * t]]);
        const Point b = At(vertices[indices[3 * t + 1]]);
        const Point c = At(vertices[indices[3 * t + 2]]);
        Point n = Cross(Minus(b, a), Minus(c, a));
        const double twiceArea = std::sqrt(Dot(n, n));
        if (twiceArea <= 1e-6 * outer * outer) {
            continue;  // a sliver: drawn whatever the view
        }
        n = {n.x / twiceArea, n.y / twiceArea, n.z / twiceArea};
        double distance = Dot(n, Minus(a, centre));
        if (distance < 0) {
            n = {-n.x, -n.y, -n.z};
            distance = -distance;
        }
        // Convex: no vertex lies outside the face's plane.
        for (const StripVertex& v : vertices) {
            if (Dot(n, Minus(At(v), a)) > tolerance) {
                return ConvexSolid{};
            }
        }
        ConvexSolid::Face& face = solid.faces[t];
        face.counted = true;
        face.normal[0] = n.x;
        face.normal[1] = n.y;
        face.normal[2] = n.z;
        face.distance = distance;
        inner = std::min(inner, distance);
        ++counted;
    }
    if (counted < 4 || !(inner > 0.01 * outer) ||
        !EdgesClose(vertices, indices, solid.faces, tolerance)) {
        return ConvexSolid{};
    }
    solid.solid = true;
    solid.centre[0] = centre.x;
    solid.centre[1] = centre.y;
    solid.centre[2] = centre.z;
    // Edges that meet only within the tolerance may leave the faces that far inside.
    solid.innerRadius = inner - 2 * tolerance;
    solid.outerRadius = outer;
    return solid;
}

size_t FindHiddenFaces(const ConvexSolid& solid, const std::vector<StripVertex>& vertices,
                       const std::vector<uint32_t>& indices, const SolidView& view,
                       std::vector<uint8_t>* hidden, std::vector<uint8_t>* work) {
    hidden->assign(solid.faces.size(), 0);
    if (!solid.solid || solid.faces.size() * 3 != indices.size() || view.width == 0 ||
        view.height == 0) {
        return 0;
    }
    // Model to eye space must keep shapes: a turn, a move and one scale for all three axes.
    const Matrix4 toEye = MatrixMultiply(view.world, view.view);
    const auto& e = toEye.m;
    if (e[0][3] != 0.0f || e[1][3] != 0.0f || e[2][3] != 0.0f || e[3][3] != 1.0f) {
        return 0;
    }
    double scale = 0;
    for (int r = 0; r < 3; ++r) {
        const Point row = {e[r][0], e[r][1], e[r][2]};
        const double length = std::sqrt(Dot(row, row));
        if (r == 0) {
            scale = length;
        } else if (std::fabs(length - scale) > 1e-5 * scale) {
            return 0;
        }
        for (int o = 0; o < r; ++o) {
            if (std::fabs(Dot(row, {e[o][0], e[o][1], e[o][2]})) > 1e-5 * scale * scale) {
                return 0;
            }
        }
    }
    if (!(scale > 0)) {
        return 0;
    }
    // A plain perspective: w is the eye's z, depth is p22 + p32 / z, x and y only scale.
    const auto& p = view.projection.m;
    if (p[0][3] != 0.0f || p[1][3] != 0.0f || p[2][3] != 1.0f || p[3][3] != 0.0f ||
        p[0][2] != 0.0f || p[1][2] != 0.0f || p[0][1] != 0.0f || p[1][0] != 0.0f ||
        !(p[3][2] < 0.0f) || !(p[2][2] > 1.0f) || !(p[0][0] > 0.0f) || !(p[1][1] > 0.0f)) {
        return 0;
    }
    const double depthScale = -double{p[3][2]};  // depth(z) = p22 - depthScale / z
    const double nearZ = depthScale / p[2][2];
    const double farZ = depthScale / (p[2][2] - 1.0);

    const Point centre = Transform({solid.centre[0], solid.centre[1], solid.centre[2]}, toEye);
    const double outer = scale * solid.outerRadius;
    const double inner = scale * solid.innerRadius;
    const double distance = std::sqrt(Dot(centre, centre));
    const double zNear = centre.z - outer;
    const double zFar = centre.z + outer;
    // Wholly between the planes, so that nothing of it is clipped.
    if (!(zNear > nearZ * 1.001) || !(zFar < farZ * 0.999) || !(inner > 0)) {
        return 0;
    }
    // Along a ray that passes within d of the centre, the far side lies at least
    // 2 sqrt(inner^2 - d^2) behind the near side: the faces enclose the inner ball. In depth
    // that is at least this much per unit of h = sqrt(inner^2 - d^2):
    const double cosine = zNear / (distance + outer);  // of the widest ray from the axis
    const double depthPerH = 2.0 * cosine * depthScale / (zFar * zFar);
    // Pixels per unit at depth 1, and the widest pixel at the solid in its units.
    const double focal = std::min(p[0][0] * view.width / 2.0, p[1][1] * view.height / 2.0);
    const double pixel = (distance + outer) / focal;
    // What the depth test must see between the two sides: eight steps of a 16-bit buffer,
    // and twice the error of a depth plane whose corners a rasteriser moves by up to 0.01 px
    // (its slope per pixel on a face at h is at most outer / h units of z per unit across).
    constexpr double kSteps = 8.0 / 65535.0;
    const auto enough = [&](double h) {
        const double slip = 2.0 * 0.01 * pixel * (outer / h) * depthScale / (zNear * zNear);
        return depthPerH * h >= kSteps + slip;
    };
    if (!enough(inner)) {
        return 0;
    }
    double low = 0;
    double high = inner;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (enough(mid) ? high : low) = mid;
    }
    // A face is hidden when all of it lies within `reach` of the centre seen from the eye, so
    // that each pixel it covers still meets a ray with room enough: a rasteriser moves corners
    // by a fraction of a pixel (1/512 px with 8 bits below the pixel), kept here at 0.05 px.
    const double reach = (std::sqrt(inner * inner - high * high) - 0.05 * pixel) / scale;
    if (!(reach > 0)) {
        return 0;
    }

    Matrix4 toModel;
    if (!MatrixInverse(toEye, &toModel)) {
        return 0;
    }
    const Point eye = {toModel.m[3][0], toModel.m[3][1], toModel.m[3][2]};
    const Point c = {solid.centre[0], solid.centre[1], solid.centre[2]};
    const Point toCentre = Minus(c, eye);
    const double centreSquared = Dot(toCentre, toCentre);
    std::vector<uint8_t> ownWork;
    std::vector<uint8_t>& within = work ? *work : ownWork;
    within.assign(vertices.size(), 2);  // 2: not worked out yet
    const auto inReach = [&](uint32_t index) {
        uint8_t& known = within[index];
        if (known == 2) {
            const Point ray = Minus(At(vertices[index]), eye);
            const double along = Dot(toCentre, ray);
            const double offAxisSquared = centreSquared - along * along / Dot(ray, ray);
            known = along > 0 && offAxisSquared <= reach * reach;
        }
        return known == 1;
    };
    const double slack = 1e-6 * solid.outerRadius;
    size_t count = 0;
    for (size_t t = 0; t < solid.faces.size(); ++t) {
        const ConvexSolid::Face& face = solid.faces[t];
        if (!face.counted) {
            continue;
        }
        // The far side: the eye is on the face's inner side.
        const Point n = {face.normal[0], face.normal[1], face.normal[2]};
        if (!(Dot(n, Minus(eye, c)) < face.distance - slack)) {
            continue;
        }
        if (inReach(indices[3 * t]) && inReach(indices[3 * t + 1]) && inReach(indices[3 * t + 2])) {
            (*hidden)[t] = 1;
            ++count;
        }
    }
    return count;
}

}  // namespace gfx
