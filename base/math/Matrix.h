#pragma once
// 4 x 4 matrices for the camera and the scene's transforms.
#include <cmath>

#include "base/math/Vector.h"

// A 4 x 4 single-precision matrix in the row-vector convention: a point (x, y, z, 1) is
// transformed as p x M, so in A x B the transform A acts first. m[row][column].
struct Matrix4 {
    float m[4][4];
};

// Every operation below works in single precision, rounding after each operation in the order
// written.
namespace matrix_detail {

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace matrix_detail

inline Matrix4 MatrixIdentity() {
    return {{{1.0f, 0.0f, 0.0f, 0.0f},
             {0.0f, 1.0f, 0.0f, 0.0f},
             {0.0f, 0.0f, 1.0f, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The identity with (x, y, z, 1) as its fourth row.
inline Matrix4 MatrixTranslation(float x, float y, float z) {
    Matrix4 t = MatrixIdentity();
    t.m[3][0] = x;
    t.m[3][1] = y;
    t.m[3][2] = z;
    return t;
}

// A turn by `angle` radians about `axis` through the origin; the axis may have any non-zero
// length. A positive angle turns clockwise when looking along the axis toward the origin.
// A zero axis gives the identity.
inline Matrix4 MatrixRotationAxis(const Vector3& axis, float angle) {
    const Vector3 n = Vec3Unit(axis);
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        return MatrixIdentity();
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    return {{{c + t * n.x * n.x, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0.0f},
             {t * n.x * n.y - s * n.z, c + t * n.y * n.y, t * n.y * n.z + s * n.x, 0.0f},
             {t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, c + t * n.z * n.z, 0.0f},
             {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// The ordinary product a x b: in the row-vector convention a acts first.
inline Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 p;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                        a.m[r][3] * b.m[3][c];
        }
    }
    return p;
}

// Left-handed view: the eye looks toward `at`, `up` gives the vertical. The camera's axes are
// the columns of the upper 3 x 3 block; the fourth row moves the eye to the origin.
inline Matrix4 MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 zAxis = Vec3Unit(Vec3Subtract(at, eye));
    const Vector3 xAxis = Vec3Unit(matrix_detail::Cross(up, zAxis));
    const Vector3 yAxis = matrix_detail::Cross(zAxis, xAxis);
    return {{{xAxis.x, yAxis.x, zAxis.x, 0.0f},
             {xAxis.y, yAxis.y, zAxis.y, 0.0f},
             {xAxis.z, yAxis.z, zAxis.z, 0.0f},
             {-Vec3Dot(xAxis, eye), -Vec3Dot(yAxis, eye), -Vec3Dot(zAxis, eye), 1.0f}}};
}

// Left-handed perspective with vertical field of view `fovY` (radians) and aspect = width /
// height; depth is mapped to 0 at the near plane and 1 at the far plane, w = view z.
inline Matrix4 MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    const float xScale = yScale / aspect;
    const float depth = zFar / (zFar - zNear);
    return {{{xScale, 0.0f, 0.0f, 0.0f},
             {0.0f, yScale, 0.0f, 0.0f},
             {0.0f, 0.0f, depth, 1.0f},
             {0.0f, 0.0f, -zNear * zFar / (zFar - zNear), 0.0f}}};
}

// The general inverse by cofactors, each entry of the adjugate over the determinant; false
// (and *out untouched) when the matrix is singular or the determinant is not finite.
inline bool MatrixInverse(const Matrix4& a, Matrix4* out) {
    const float* m = &a.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f || !std::isfinite(det)) {
        return false;
    }
    for (int i = 0; i < 16; ++i) {
        (&out->m[0][0])[i] = inv[i] / det;
    }
    return true;
}

// p x M for a point (x, y, z, 1); the fourth component is returned in w.
inline Vector3 TransformPoint(const Vector3& p, const Matrix4& m, float* w = nullptr) {
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    if (w) {
        *w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    }
    return {x, y, z};
}
