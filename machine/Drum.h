#pragma once
// The scene's sizes in scene units, one set for the physics, the meshes and the camera: the
// drum is the box (0, 0, 0) to (kWidth, kHeight, kDepth), open at the front and back, and every
// ball has one radius.
namespace drum {

constexpr float kWidth = 12.0f;  // x
constexpr float kHeight = 9.0f;  // y
constexpr float kDepth = 9.0f;   // z
constexpr float kBallRadius = 0.9f;

}  // namespace drum
