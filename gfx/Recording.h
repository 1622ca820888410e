#pragma once
// A graphics system for tests: every call is written, with its arguments, to one ordered log
// shared by all its objects, and chosen calls can be made to fail. Queries that only read
// (Length, Width, Height, LevelCount, Format) are not logged.
//
// Codes are written by name, and a code without a name as its number. Log entries, for example:
//   "CreateSystem()", "CreateDevice(window, 0, 0, windowed 1, depth 1, 16)",
//   "CreateVertexBuffer(59520, Xyz|Normal|Tex1)", "Lock(vertex buffer 59520)",
//   "Unlock(vertex buffer 59520)", "CreateTextureFromFile('WallPaper.bmp')",
//   "CreateFont(36, 700, 'Arial')", "SetRenderState(CullMode, None)",
//   "SetRenderState(Wrap0, U|V)", "SetRenderState(Lighting, true)",
//   "SetRenderState(Ambient, 0x00E8E8E8)", "SetTextureStageState(0, TexCoordIndex, 0)",
//   "SetFVF(Xyz|Normal|Tex1)", "SetTexture(0, texture '7.bmp')", "SetTexture(0, null)",
//   "SetStreamSource(0, vertex buffer 416, 0, 32)", "DrawPrimitive(TriangleStrip, 0, 8)",
//   "SetTransform(World, [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1])",
//   "SetLight(0, Directional, diffuse (1, 0, 0, 0), ...)", "LightEnable(0, true)",
//   "Clear(Target|ZBuffer, 0xFF00004B, 1, 0)", "DrawText(font 36, 'Press ENTER to catch a
//   ball', 50, 40, 0xFFFFFFFF)", "AddRef(device)", "Release(texture 'WallPaper.bmp')",
//   "Release(system)".
// Objects are named "system", "device", "vertex buffer LENGTH", "texture 'FILE'", "font HEIGHT".
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gfx/Gfx.h"

namespace gfx::recording {

struct Recorder {
    // Every call in order.
    std::vector<std::string> log;

    // --- What to make fail ---
    // The factory MakeSystem returns nullptr (as if no graphics system existed).
    bool noSystem = false;
    // Result of CreateDevice (a failure leaves *out empty).
    Result createDeviceResult = kOk;
    // CreateVertexBuffer fails with kFail for these lengths.
    std::set<uint32_t> failCreateVertexBufferLengths;
    // Lock fails with kFail on buffers of these lengths.
    std::set<uint32_t> failLockLengths;
    // CreateTextureFromFile fails with kFail for these file names (as passed)...
    std::set<std::string> failTextureFiles;
    // ...and, when set, for every file that does not exist on disk.
    bool failMissingTextureFiles = false;
    // CreateFont fails with kFail for these heights.
    std::set<int32_t> failFontHeights;
    Result beginSceneResult = kOk;
    Result cooperativeLevel = kOk;
    // Any call whose log entry equals a key returns that result instead (logged all the same;
    // a creation that fails this way leaves *out empty).
    std::map<std::string, Result> failEntries;

    // --- What the device was given, for exact-value checks ---
    std::map<TransformType, Matrix4> transforms;  // latest per type
    bool materialSet = false;
    Material material{};
    std::map<uint32_t, Light> lights;  // latest per index
    std::map<uint32_t, bool> lightEnabled;
    std::map<RenderState, uint32_t> renderStates;  // latest per state
    // Devices destroyed while objects they made were still alive (a release-order fault).
    int devicesDestroyedEarly = 0;

    // Empties the log and every setting above.
    void Reset() { *this = Recorder{}; }
    // The log entries that match call (see CallMatches), in order.
    std::vector<std::string> Calls(const std::string& call) const;
};

// Whether a log entry is the call described: a bare name ("SetTexture") matches every call of
// that name, text ending in "..." ("SetLight(0, Directional, ...") every entry that begins
// with the text before it, and anything else only the entry equal to it.
bool CallMatches(const std::string& entry, const std::string& call);

// A matrix as the log writes it, "[m11 m12 m13 m14; ...; m41 m42 m43 m44]", each element
// with %g.
std::string MatrixText(const Matrix4& m);

// The one recorder every recording object writes to.
Recorder& TheRecorder();

// A factory for SetSystemFactory: a recording system, or nullptr when TheRecorder().noSystem.
System* MakeSystem();
// A factory for SetSystemFactory that never makes a system.
System* MakeNoSystem();

// The bytes last written into a recording vertex buffer (its whole length); empty for a buffer
// of another backend.
std::vector<uint8_t> BufferContents(VertexBuffer* buffer);
// The file name a recording texture was made from; empty for another backend's texture.
std::string TextureFile(Texture* texture);

// Installs a factory for its lifetime and puts the previous one back afterwards; resets the
// recorder on the way in.
class ScopedRecordingSystem {
public:
    explicit ScopedRecordingSystem(SystemFactory factory = &MakeSystem);
    ~ScopedRecordingSystem();
    ScopedRecordingSystem(const ScopedRecordingSystem&) = delete;
    ScopedRecordingSystem& operator=(const ScopedRecordingSystem&) = delete;

private:
    SystemFactory previous_;
};

}  // namespace gfx::recording
