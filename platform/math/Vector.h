#pragma once

// Three floats x, y, z, laid out as the record fields and the graphics layer expect them.
struct Vector3 {
    float x;
    float y;
    float z;
};
