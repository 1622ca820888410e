#pragma once
// The graphics layer: a small reference-counted device interface with the operations the
// machine's picture needs. The OpenGL backend is the real one; a recording device stands in
// for it in tests that assert orders of calls.
//
// A run, in order (render/):
//   CreateSystem()                           nullptr: no graphics system can be had
//   System::CreateDevice(window, params)     a windowed device, back buffer of the window's size
//   Device::SetRenderState(CullMode, None), CreateFont twice (a font that fails is left out)
//   CreateVertexBuffer for the ball and the walls, each filled between Lock and Unlock
//   CreateTextureFromFile("WallPaper.bmp"), then "1.bmp" up to the balls in the game
//   each frame: TestCooperativeLevel; Clear; BeginScene; material, lights, render states,
//     SetTextureStageState, SetFVF, the transforms; SetTexture, SetStreamSource and
//     DrawPrimitive for the walls, then for each ball; Font::DrawText for the captions;
//     EndScene; Present. kDeviceLost from TestCooperativeLevel ends the run before anything
//     is cleared; a failed BeginScene goes straight to Present. The device is never reset.
//   the release: every reference given back, in MachineResources::ForEachRef's order.
//
// Results. The two calls that can say why they fail, CreateDevice and CreateTextureFromFile,
// give an Outcome: its code and a reason to show (the driver against what the game needs; the
// file's full path and the loader's reason). Every other call gives a bare Result, since no
// caller has a reason to show: the set-up steps take any negative code as failure and return
// kFail, a frame goes on past any other failure, and only two codes are ever compared:
// kDeviceLost from TestCooperativeLevel (Present gives it too) and kInvalidCall from
// CreateDevice, which has a message of its own. kInvalidCall is also every call's answer to
// arguments it cannot serve. The codes keep the values of the platform 3D interface this layer
// stands in for (its general failure, invalid call, lost device, and device not reset, which no
// backend gives), so a code the set-up steps return or a test prints is that interface's
// number. DrawText gives the text's height, AddRef and Release the count left.
//
// Lifetime. A creating call hands its caller one count on the new object; the caller keeps it
// in a Ref (gfx/Ref.h), whose reset() gives it back once, and the last count destroys the
// object. What a device made goes before the device, the device before the system that made it:
// MachineResources::ForEachRef lists the run's references in that order (wallpaper, ball
// textures, ball buffer, wall buffer, large font, small font, device, system), and the release
// and the checks that a run left nothing behind walk that list. LiveObjectCount counts the
// objects alive over every backend, so a test can assert that a run left none.
//
// The recording device (gfx/Recording.h) logs every call of the interface above, with its
// arguments and in order, into one log shared by all its objects: the factory's
// "CreateSystem()", CreateDevice, every Device call, Lock, Unlock, DrawText, and the AddRef and
// Release of every object; a call made to fail is logged all the same. Queries that only read
// (Length, Width, Height, LevelCount, Format) are not logged, nor is anything of gfx/OpenGL.h.
// A device destroyed while objects it made live is counted (Recorder::devicesDestroyedEarly).
#include <cstdint>
#include <string>

#include "base/Outcome.h"
#include "base/math/Matrix.h"
#include "base/math/Vector.h"

class QWindow;

namespace gfx {

// Result codes: 0 on success, negative on failure.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = static_cast<Result>(0x80004005u);
constexpr Result kInvalidCall = static_cast<Result>(0x8876086Cu);
constexpr Result kDeviceLost = static_cast<Result>(0x88760868u);
constexpr Result kDeviceNotReset = static_cast<Result>(0x88760869u);
inline bool Failed(Result r) {
    return r < 0;
}
// The calls that can say why they failed give back an Outcome: the code above and the reason.
inline bool Failed(const Outcome& outcome) {
    return !outcome.Ok();
}

// Every graphics object is counted. A holder owns one count; Release gives it back and
// destroys the object when the count reaches zero. Holders keep their counts in gfx::Ref
// (gfx/Ref.h), whose reset() is the one release.
class Unknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~Unknown() = default;
};

// Counted graphics objects alive in the process, over every backend.
int LiveObjectCount();

// Vertex layout code of the machine's meshes: position, normal, one texture pair (32 bytes).
constexpr uint32_t kFvfXyzNormalTex1 = 0x112;

class VertexBuffer : public Unknown {
public:
    virtual uint32_t Length() const = 0;
    // The whole buffer, writable until Unlock.
    virtual Result Lock(void** data) = 0;
    virtual Result Unlock() = 0;
};

enum class TextureFormat : uint32_t { R5G6B5 = 23 };

class Texture : public Unknown {
public:
    virtual uint32_t Width(uint32_t level = 0) const = 0;
    virtual uint32_t Height(uint32_t level = 0) const = 0;
    virtual uint32_t LevelCount() const = 0;
    virtual TextureFormat Format() const = 0;
};

class Font : public Unknown {
public:
    // One line at (left, top) in back-buffer pixels, unclipped, colour 0xAARRGGBB.
    // Returns the text's height in pixels.
    virtual int32_t DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) = 0;
};

struct Color {
    float r, g, b, a;
};

struct Material {
    Color diffuse;
    Color ambient;
    Color specular;
    Color emissive;
    float power;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

struct Light {
    LightType type;
    Color diffuse;
    Color specular;
    Color ambient;
    Vector3 position;
    Vector3 direction;  // the way the light travels, world space
    float range;
    float falloff;
    float attenuation0;
    float attenuation1;
    float attenuation2;
    float theta;
    float phi;
};

enum class TransformType : uint32_t { View = 2, Projection = 3, World = 256 };

enum class RenderState : uint32_t {
    CullMode = 22,
    SpecularEnable = 29,
    Wrap0 = 128,
    Lighting = 137,
    Ambient = 139,
    SpecularMaterialSource = 146,
};
constexpr uint32_t kCullNone = 1;
constexpr uint32_t kWrapU = 1;
constexpr uint32_t kWrapV = 2;
constexpr uint32_t kMaterialColorSourceMaterial = 0;

enum class TextureStageState : uint32_t { TexCoordIndex = 11 };

enum class PrimitiveType : uint32_t { TriangleStrip = 5 };

constexpr uint32_t kClearTarget = 1;
constexpr uint32_t kClearZBuffer = 2;

class Device : public Unknown {
public:
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t fvf, VertexBuffer** out) = 0;
    // A picture file decoded, rounded up to power-of-two sides, converted to 5-6-5 with a
    // full mip chain made by a mirrored triangle filter. A failure names the file (the full path
    // of the copy read) and gives the loader's reason.
    virtual Outcome CreateTextureFromFile(const std::string& fileName, Texture** out) = 0;
    // Height is the cell height (ascent plus descent) in pixels; weight 700 is bold.
    virtual Result CreateFont(int32_t height, uint32_t weight, const std::string& face,
                              Font** out) = 0;

    // kDeviceLost when the device cannot be used any more.
    virtual Result TestCooperativeLevel() = 0;
    virtual Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present() = 0;

    virtual Result SetRenderState(RenderState state, uint32_t value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) = 0;
    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                                   uint32_t stride) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                                 uint32_t primitiveCount) = 0;
    virtual Result SetTransform(TransformType type, const Matrix4& matrix) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
};

struct PresentParameters {
    uint32_t backBufferWidth = 0;  // 0: the focus window's size
    uint32_t backBufferHeight = 0;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    uint32_t autoDepthStencilBits = 16;
};

// The object that makes devices.
class System : public Unknown {
public:
    // A device drawing into the focus window; kInvalidCall when the call itself is refused.
    // Another failure says, where it can, what the driver offers against what the game needs.
    virtual Outcome CreateDevice(QWindow* focusWindow, const PresentParameters& params,
                                 Device** out) = 0;
};

// Makes the graphics system; nullptr when none can be made. Tests install another maker
// (a recording one, or one that fails) with SetSystemFactory; nullptr restores the real one.
System* CreateSystem();
using SystemFactory = System* (*)();
SystemFactory SetSystemFactory(SystemFactory factory);
// The real maker, named by the backend the graphics layer is built with; a program that uses
// CreateSystem links that backend in through it.
SystemFactory DefaultSystemFactory();

}  // namespace gfx
