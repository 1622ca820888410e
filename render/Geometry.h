#pragma once
// The two meshes of the machine scene: the drum's walls and the ball, each one triangle strip.
#include <cstdint>

#include "base/math/Vector.h"

// The vertex of both meshes as the device reads it (vertex format 0x112, stride 32).
struct MachineVertex {
    Vector3 position;
    Vector3 normal;  // a copy of the position, unnormalised: the lighting uses it as stored
    float u;
    float v;
};
static_assert(sizeof(MachineVertex) == 32, "the device reads 32-byte vertices");

namespace geometry {

constexpr int kBallBands = 30;  // 6 degrees of polar angle each
constexpr int kBallSteps = 30;  // 12 degrees around the polar axis each
// A band is a pair of vertices for each step and one pair more, which closes the ring.
constexpr int kBandVertexCount = (kBallSteps + 1) * 2;                // 62
constexpr uint32_t kBallVertexCount = kBallBands * kBandVertexCount;  // 1860
constexpr uint32_t kBallTriangleCount = kBallVertexCount - 2;         // 1858
constexpr uint32_t kBallBufferBytes = kBallVertexCount * sizeof(MachineVertex);

constexpr uint32_t kWallVertexCount = 10;  // four faces of two triangles
constexpr uint32_t kWallTriangleCount = kWallVertexCount - 2;
// The wall buffer has room for three vertices more than the strip uses; they stay unwritten.
constexpr uint32_t kWallBufferVertices = 13;
constexpr uint32_t kWallBufferBytes = kWallBufferVertices * sizeof(MachineVertex);

// Writes the ball sphere, kBallVertexCount vertices: bands from the north pole (+y) to the
// south pole, each a run of vertex pairs (upper ring, lower ring) around the polar axis, with
// the picture's middle column on the -z side.
void WriteBallStrip(MachineVertex* out);

// Writes the kWallVertexCount wall vertices: left wall, floor, right wall and ceiling of the
// drum box (see machine/Drum.h), open at the front and back.
void WriteWallStrip(MachineVertex* out);

}  // namespace geometry
