#pragma once
#include "platform/math/Vector.h"

// A 4 x 4 single-precision matrix in the row-vector convention: a point (x, y, z, 1) is
// transformed as p x M, so in A x B the transform A acts first. m[row][column].
struct Matrix4 {
    float m[4][4];
};
