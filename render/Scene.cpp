// The camera, the lights and the material of the machine's scene.
#include "render/Scene.h"

#include <cmath>

#include "machine/Drum.h"
#include "machine/MachineServices.h"
#include "render/MachineResources.h"

namespace scene {

// Eye and target differ only in z, so the view isn't tilted. At 0.65 of the width they stand right
// of the drum's middle, which puts the drum left of the picture's centre.
Matrix4 ViewMatrix() {
    // With the near plane at 1 and the far plane at 100, depths from z = -9.8 to 89.2 are visible,
    // which takes in the front opening at z = 0.
    const Vector3 eye = {0.65f * drum::kWidth, 0.5f * drum::kHeight, -10.8f};
    const Vector3 at = {0.65f * drum::kWidth, 0.5f * drum::kHeight, 0.0f};
    const Vector3 up = {0.0f, 1.0f, 0.0f};
    return MatrixLookAtLH(eye, at, up);
}

// The aspect must be above zero; AspectRatio returns no other value.
Matrix4 ProjectionMatrix(float aspect) {
    return MatrixPerspectiveFovLH(kFieldOfView, aspect, kNearPlane, kFarPlane);
}

float AspectRatio(const MachineRect& clientRect, uint32_t backBufferWidth,
                  uint32_t backBufferHeight) {
    // Wide enough for any client rectangle: right - left may not fit in 32 bits.
    const int64_t width = int64_t{clientRect.right} - clientRect.left;
    const int64_t height = int64_t{clientRect.bottom} - clientRect.top;
    if (width > 0 && height > 0) {
        return static_cast<float>(width) / static_cast<float>(height);
    }
    // An empty rectangle gives no usable projection: keep the picture's own shape.
    if (backBufferWidth > 0 && backBufferHeight > 0) {
        return static_cast<float>(backBufferWidth) / static_cast<float>(backBufferHeight);
    }
    return 4.0f / 3.0f;
}

// The rates are radians for each unit of the clock, so the lights come round after about 2199,
// 4712 and 10996 units. The y part is constant and not zero, so the vector given to Vec3Unit never
// has length zero.
Vector3 LightDirection(int light, uint32_t first, uint32_t second) {
    switch (light) {
        // Circles almost level and points slightly down: at clock 0 the vector before scaling is
        // (5, -0.2, 0).
        case 0: {
            const float rate = 0.0028571428f;
            const float s = std::sin(static_cast<float>(first) * rate);
            const float c = std::cos(static_cast<float>(second) * rate);
            return Vec3Unit({5.0f * c, -0.2f, 5.0f * s});
        }
        // A flat ellipse, five times as wide in x as in z, pointing upwards throughout.
        case 1: {
            const float rate = 0.0013333333f;
            const float s = std::sin(static_cast<float>(first) * rate);
            const float c = std::cos(static_cast<float>(second) * rate);
            return Vec3Unit({-5.0f * c, 1.0f, s});
        }
        // Any number other than 0 and 1 lands here. The cosine takes the first reading, unlike the
        // two cases above.
        default: {
            const float rate = 0.00057142857f;
            const float c = std::cos(static_cast<float>(first) * rate);
            const float s = std::sin(static_cast<float>(second) * rate);
            return Vec3Unit({s, 1.0f, -8.0f * c});
        }
    }
}

namespace {

// The material the whole scene is drawn with.
gfx::Material MachineMaterial() {
    gfx::Material material = {};
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    // Multiplied by the scene's ambient level of 0xE8, about 0.91, this gives each colour channel
    // about 0.36 where no light reaches.
    material.ambient = {0.4f, 0.4f, 0.4f, 0.2f};
    material.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    material.power = 200.0f;
    return material;
}

}  // namespace

Matrix4 BallWorldMatrix(const CBall& ball) {
    const Matrix4 t = MatrixTranslation(ball.position.x, ball.position.y, ball.position.z);
    const Matrix4 r = MatrixRotationAxis(ball.spinAxis, ball.spinAngle);
    // The ball's mesh is centred on the origin, so the turn has to come first; the other way round
    // the ball would swing about the drum's corner.
    return MatrixMultiply(r, t);
}

int32_t CaptionPixels(int32_t windowPixels, float scale) {
    // Written as a negation so that a scale that is not a number also leaves the value unchanged,
    // as does any scale below 1.
    if (!(scale > 1.0f)) {
        return windowPixels;
    }
    // Halves round away from zero: 50 at scale 1.25 is 62.5 and becomes 63.
    return static_cast<int32_t>(std::lround(static_cast<double>(windowPixels) * scale));
}

// DrawFrame tests for nullptr and then draws no instruction. The texts are literals, so the
// pointer stays valid and nobody frees it.
const char* InstructionCaption(MachineState state) {
    switch (state) {
        case MS_MIXING:
            return "Press ENTER to catch a ball";
        case MS_DONE:
            return "Press ENTER to calculate prizes";
        default:
            return nullptr;
    }
}

}  // namespace scene

// Runs anew in every frame, since the directions depend on the clock. The device must exist.
void SetUpLighting() {
    gfx::Device* device = theResources.device.get();
    device->SetMaterial(scene::MachineMaterial());

    // One record, filled with the common values and reused for the three lights.
    gfx::Light light = {};
    light.type = gfx::LightType::Directional;
    light.position = {-5.0f, -5.0f, 5.0f};
    light.range = 111.0f;
    light.falloff = 0.9f;
    light.theta = 0.2f;
    light.phi = 2.5f;

    // Each light reads the clock once per varying component, in the order they are formed.
    light.diffuse = {1.0f, 0.0f, 0.0f, 0.0f};
    {
        // Two separate statements fix which reading is first; as arguments of one call their order
        // would be up to the compiler.
        const uint32_t first = Services().Now();
        const uint32_t second = Services().Now();
        light.direction = scene::LightDirection(0, first, second);
    }
    // Set once before the first SetLight and left in the record, so all three lights give white
    // highlights although their diffuse colours are red, green and blue.
    light.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetLight(0, light);
    device->LightEnable(0, true);
    device->SetRenderState(gfx::RenderState::SpecularEnable, 1);

    light.diffuse = {0.0f, 1.0f, 0.0f, 0.0f};
    {
        const uint32_t first = Services().Now();
        const uint32_t second = Services().Now();
        light.direction = scene::LightDirection(1, first, second);
    }
    device->SetLight(1, light);
    device->LightEnable(1, true);

    light.diffuse = {0.0f, 0.0f, 1.0f, 0.0f};
    {
        const uint32_t first = Services().Now();
        const uint32_t second = Services().Now();
        light.direction = scene::LightDirection(2, first, second);
    }
    device->SetLight(2, light);
    device->LightEnable(2, true);

    device->SetRenderState(gfx::RenderState::Lighting, 1);
    device->SetRenderState(gfx::RenderState::Ambient, scene::kAmbient);
    // MachineVertex carries no colour, so the highlight's colour has to come from the material.
    device->SetRenderState(gfx::RenderState::SpecularMaterialSource,
                           gfx::kMaterialColorSourceMaterial);
}

// Resets the world matrix because the previous frame left the last ball's there. The aspect is
// worked out again for each frame, so a changed client rectangle takes effect in the next one.
void CLotteryMachine::SetUpCamera() {
    gfx::Device* device = theResources.device.get();
    device->SetTransform(gfx::TransformType::World, MatrixIdentity());
    device->SetTransform(gfx::TransformType::View, scene::ViewMatrix());
    const float aspect =
        scene::AspectRatio(clientRect, theResources.backBufferWidth, theResources.backBufferHeight);
    device->SetTransform(gfx::TransformType::Projection, scene::ProjectionMatrix(aspect));
}
