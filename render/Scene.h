#pragma once
// The values behind the camera, the lights and a frame, apart from the device calls that set
// them, so that they can be checked on their own.
#include <cstdint>

#include "base/math/Matrix.h"
#include "gfx/Gfx.h"
#include "machine/LotteryMachine.h"

namespace scene {

constexpr float kFieldOfView = 0.7853982f;  // pi / 4, vertical
constexpr float kNearPlane = 1.0f;
constexpr float kFarPlane = 100.0f;

// A fixed eye in front of the drum's open side, looking straight along +z.
Matrix4 ViewMatrix();
Matrix4 ProjectionMatrix(float aspect);

// Width over height of the client rectangle; when it is empty, that of the back buffer
// (backBufferWidth x backBufferHeight), and 4:3 when that is unknown too.
float AspectRatio(const MachineRect& clientRect, uint32_t backBufferWidth,
                  uint32_t backBufferHeight);

// The unit direction in which light 0, 1 or 2 travels. Each light reads the clock twice:
// `first` feeds the component read first (the sine for lights 0 and 1, the cosine for
// light 2), `second` the other.
Vector3 LightDirection(int light, uint32_t first, uint32_t second);

// The ball turned by its spin about an axis through its centre, then moved to its position.
Matrix4 BallWorldMatrix(const CBall& ball);

constexpr uint32_t kClearColor = 0xFF00004Bu;
constexpr uint32_t kAmbient = 0x00E8E8E8u;
constexpr uint32_t kCaptionColor = 0xFFFFFFFFu;
constexpr uint32_t kWebAddressColor = 0xFF66FF66u;

constexpr int32_t kInstructionLeft = 50;
constexpr int32_t kInstructionTop = 40;
constexpr int32_t kEscLeft = 20;
constexpr int32_t kEscAboveBottom = 150;
constexpr int32_t kWebAddressLeft = 20;
constexpr int32_t kWebAddressTop = 10;

// A caption's size or place, given in the window's own pixels, in the back buffer's pixels:
// `scale` back-buffer pixels to a window pixel, so captions look the same size at every scale.
// At scale 1 it is the value itself.
int32_t CaptionPixels(int32_t windowPixels, float scale);

// The instruction caption of a state, or nullptr when it shows none.
const char* InstructionCaption(MachineState state);
constexpr const char* kEscCaption = "Press Esc to exit";

}  // namespace scene
