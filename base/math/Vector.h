#pragma once
// Vector3, the scene's three-float vector, and the float operations the physics is built on.
#include <cmath>
#include <cstddef>

// Three floats x, y, z, laid out as the record fields and the graphics layer expect them.
struct Vector3 {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vector3) == 3 * sizeof(float) && offsetof(Vector3, y) == sizeof(float) &&
                  offsetof(Vector3, z) == 2 * sizeof(float),
              "Vector3 is three floats side by side");

// Each operation rounds every intermediate result to float in a fixed order, so that the
// physics built on them replays bit for bit on every machine (built with -ffp-contract=off).

inline Vector3 Vec3Add(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector3 Vec3Subtract(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline Vector3 Vec3Scale(const Vector3& v, float k) {
    return Vector3{v.x * k, v.y * k, v.z * k};
}

// Summed left to right: (x*x' + y*y') + z*z'.
inline float Vec3Dot(const Vector3& a, const Vector3& b) {
    float sum = a.x * b.x;
    sum = sum + a.y * b.y;
    sum = sum + a.z * b.z;
    return sum;
}

inline float Vec3Length(const Vector3& v) {
    return std::sqrt(Vec3Dot(v, v));
}

// The unit vector of v, each component divided by the length; the zero vector for length 0.
inline Vector3 Vec3Unit(const Vector3& v) {
    const float length = Vec3Length(v);
    if (length == 0.0f) {
        return Vector3{0.0f, 0.0f, 0.0f};
    }
    return Vector3{v.x / length, v.y / length, v.z / length};
}
