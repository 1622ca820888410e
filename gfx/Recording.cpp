// The recording graphics system: every call logged with its arguments, chosen calls made to fail.
#include "gfx/Recording.h"

#include <QImageReader>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "gfx/Counted.h"
#include "gfx/Picture.h"

namespace gfx::recording {
namespace {

// Plays the part of a graphics system without drawing: calls on the system, its devices and their
// resources become text entries in one shared recorder, which also decides what those calls
// return. Plain queries, such as a buffer's length or a texture's sides, leave no entry. A device
// and the objects it makes share a count of living children, so a device that goes first is
// noticed. The exact wording of an entry matters, because forced results and CallMatches compare
// against it. ScopedRecordingSystem puts a factory in place for its lifetime and starts with a
// reset recorder.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Six significant digits without trailing zeros, so 1.0f is written as 1 and 0.1f as 0.1 even
// though it is widened to double. Values that differ only beyond the sixth digit read the same in
// the log.
std::string Num(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string Colour(const Color& c) {
    return "(" + Num(c.r) + ", " + Num(c.g) + ", " + Num(c.b) + ", " + Num(c.a) + ")";
}

std::string Vec(const Vector3& v) {
    return "(" + Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z) + ")";
}

// Names for the codes the device is given; a code without a name is written as its number,
// so that a wrong value still shows in the log.
std::string Flags(uint32_t value, std::initializer_list<std::pair<uint32_t, const char*>> names) {
    std::string text;
    for (const auto& [bit, name] : names) {
        // A named bit is taken off value once written, so whatever remains after the loop has no
        // name and goes out as one hex number. With names A and B for bits 1 and 2, the value 5
        // gives A|0x00000004; zero gives 0.
        if (value & bit) {
            text += text.empty() ? "" : "|";
            text += name;
            value &= ~bit;
        }
    }
    if (value != 0 || text.empty()) {
        text += text.empty() ? "" : "|";
        text += value != 0 ? Hex(value) : "0";
    }
    return text;
}

// Compares whole values, unlike Flags, which goes bit by bit. The first match wins, and a code
// without a name is written in decimal.
template <typename Code>
std::string Choice(Code value, std::initializer_list<std::pair<Code, const char*>> names) {
    for (const auto& [code, name] : names) {
        if (value == code) {
            return name;
        }
    }
    return std::to_string(static_cast<uint32_t>(value));
}

std::string Bool(uint32_t value) {
    // Only 0 and 1 have names, so another nonzero value, such as 2, shows as its number instead of
    // passing for true.
    return Choice(value, {{0, "false"}, {1, "true"}});
}

std::string FvfName(uint32_t fvf) {
    // Only the exact combination is named; a format that differs by a single bit is written whole
    // in hex.
    return fvf == kFvfXyzNormalTex1 ? "Xyz|Normal|Tex1" : Hex(fvf);
}

std::string RenderStateEntry(RenderState state, uint32_t value) {
    switch (state) {
        case RenderState::CullMode:
            return "CullMode, " + Choice(value, {{kCullNone, "None"}, {2, "CW"}, {3, "CCW"}});
        case RenderState::SpecularEnable:
            return "SpecularEnable, " + Bool(value);
        case RenderState::Wrap0:
            return "Wrap0, " + Flags(value, {{kWrapU, "U"}, {kWrapV, "V"}});
        case RenderState::Lighting:
            return "Lighting, " + Bool(value);
        case RenderState::Ambient:
            return "Ambient, " + Hex(value);
        case RenderState::SpecularMaterialSource:
            return "SpecularMaterialSource, " +
                   Choice(
                       value,
                       {{kMaterialColorSourceMaterial, "Material"}, {1, "Color1"}, {2, "Color2"}});
    }
    // Reached when no case above matches the state; both numbers are then in decimal.
    return std::to_string(static_cast<uint32_t>(state)) + ", " + std::to_string(value);
}

std::string TransformName(TransformType type) {
    return Choice(type, {{TransformType::View, "View"},
                         {TransformType::Projection, "Projection"},
                         {TransformType::World, "World"}});
}

std::string TextureStageStateName(TextureStageState type) {
    return Choice(type, {{TextureStageState::TexCoordIndex, "TexCoordIndex"}});
}

std::string PrimitiveName(PrimitiveType type) {
    return Choice(type, {{PrimitiveType::TriangleStrip, "TriangleStrip"}});
}

std::string LightTypeName(LightType type) {
    return Choice(type, {{LightType::Point, "Point"},
                         {LightType::Spot, "Spot"},
                         {LightType::Directional, "Directional"}});
}

// Logs entry and returns the result the recorder asks for, or fallback.
Result Log(const std::string& entry, Result fallback = kOk) {
    Recorder& rec = TheRecorder();
    // Logged before the lookup, so a call made to fail still shows up.
    rec.log.push_back(entry);
    // The key is the full entry text, arguments included, such as Present() or BeginScene(). A
    // match replaces fallback whatever it was, so it can turn a failure chosen by the caller into
    // a success as well as the reverse.
    const auto forced = rec.failEntries.find(entry);
    return forced != rec.failEntries.end() ? forced->second : fallback;
}

// Shared by a device and the objects it made, so the device can tell when it goes first.
struct DeviceFamily {
    // How many Child objects are alive: raised by Child's constructor, lowered by its destructor.
    int children = 0;
};

// Adds logging to the reference counting of Counted. The entry is written before the count
// changes, while the object that Name() describes is sure to exist. Log's result is dropped here,
// so a forced result has no effect on AddRef or Release.
template <class Interface>
class Recorded : public detail::Counted<Interface> {
public:
    uint32_t AddRef() override {
        Log("AddRef(" + Name() + ")");
        return detail::Counted<Interface>::AddRef();
    }
    uint32_t Release() override {
        Log("Release(" + Name() + ")");
        return detail::Counted<Interface>::Release();
    }
    virtual std::string Name() const = 0;
};

// An object made by a device. Its share in the family keeps the count alive after the device is
// gone, so a late release still has something to lower.
template <class Interface>
class Child : public Recorded<Interface> {
protected:
    explicit Child(std::shared_ptr<DeviceFamily> family) : family_(std::move(family)) {
        // Goes through the member, because the parameter has already been moved from.
        ++family_->children;
    }
    ~Child() override { --family_->children; }

private:
    std::shared_ptr<DeviceFamily> family_;
};

// A vertex buffer that is plain memory, zeroed at the start. Its name carries only the length, so
// two buffers of equal length look the same in the log.
class RecVertexBuffer final : public Child<VertexBuffer> {
public:
    RecVertexBuffer(std::shared_ptr<DeviceFamily> family, uint32_t length)
        : Child(std::move(family)), data_(length, 0) {}
    std::string Name() const override { return "vertex buffer " + std::to_string(data_.size()); }
    uint32_t Length() const override { return static_cast<uint32_t>(data_.size()); }
    Result Lock(void** data) override {
        // The failure is picked by buffer length and passed as the fallback, so an entry in
        // failEntries still overrides it.
        const bool fail = TheRecorder().failLockLengths.count(Length()) > 0;
        const Result r = Log("Lock(" + Name() + ")", fail ? kFail : kOk);
        // A null data pointer is checked only after logging, so the attempt is on record; it gives
        // kInvalidCall unless the call had failed already. On failure the caller's pointer is
        // nulled, so a stale one cannot be written through.
        if (Failed(r) || data == nullptr) {
            if (data) {
                *data = nullptr;
            }
            return Failed(r) ? r : kInvalidCall;
        }
        *data = data_.data();
        return r;
    }
    // Nothing is copied back: Lock hands out the buffer's own bytes, so writes show in Contents at
    // once. The vector is never resized, which keeps that pointer valid for the buffer's life.
    Result Unlock() override { return Log("Unlock(" + Name() + ")"); }
    const std::vector<uint8_t>& Contents() const { return data_; }

private:
    std::vector<uint8_t> data_;
};

// A texture that knows its file name and sides but holds no texels. The sides stay 256 x 256 when
// the file is missing or its header gives no usable size.
class RecTexture final : public Child<Texture> {
public:
    RecTexture(std::shared_ptr<DeviceFamily> family, std::string file)
        : Child(std::move(family)), file_(std::move(file)) {
        // Sides as the real backend would make them, when the picture's header can be read;
        // only a regular file is opened, so that a pipe under the name cannot block.
        std::error_code ec;
        // The form taking an error code answers false when the query fails, where the other form
        // would throw.
        if (!std::filesystem::is_regular_file(file_, ec)) {
            return;
        }
        const QSize size = QImageReader(QString::fromStdString(file_)).size();
        if (size.isValid() && size.width() > 0 && size.height() > 0) {
            // A 300 x 200 picture becomes 512 x 256, as each side is rounded up to a power of two.
            TextureSize(static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()),
                        kMaxPictureSide, &width_, &height_);
        }
    }
    std::string Name() const override { return "texture '" + file_ + "'"; }
    uint32_t Width(uint32_t level) const override {
        // The shorter side reaches 1 before the longer one does and stays there, hence the floor
        // of 1. Levels past the chain give 0.
        return level < LevelCount() ? std::max(1u, width_ >> level) : 0;
    }
    uint32_t Height(uint32_t level) const override {
        return level < LevelCount() ? std::max(1u, height_ >> level) : 0;
    }
    uint32_t LevelCount() const override {
        // Counts halvings of the longer side down to 1: 512 x 256 has ten levels, the last being 1
        // x 1.
        uint32_t levels = 1;
        for (uint32_t side = std::max(width_, height_); side > 1; side >>= 1) {
            ++levels;
        }
        return levels;
    }
    TextureFormat Format() const override { return TextureFormat::R5G6B5; }
    const std::string& File() const { return file_; }

private:
    std::string file_;
    uint32_t width_ = 256;
    uint32_t height_ = 256;
};

// A font that draws nothing. Its name has only the height; the weight and face appear just in the
// CreateFont entry.
class RecFont final : public Child<Font> {
public:
    RecFont(std::shared_ptr<DeviceFamily> family, int32_t height)
        : Child(std::move(family)), height_(height) {}
    std::string Name() const override { return "font " + std::to_string(height_); }
    int32_t DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) override {
        const Result r = Log("DrawText(" + Name() + ", '" + text + "', " + std::to_string(left) +
                             ", " + std::to_string(top) + ", " + Hex(argb) + ")");
        // The return value is the height the font was created with, whatever the text holds, since
        // nothing is measured; 0 stands for failure.
        return Failed(r) ? 0 : height_;
    }

private:
    int32_t height_;
};

// The device logs its calls and, for render states, transforms, the material and lights, also
// keeps the last value set in the recorder. Those values are stored before the call is logged, so
// they are kept even when the call is made to fail. It is not a Child itself, so it does not count
// among its own family.
class RecDevice final : public Recorded<Device> {
public:
    RecDevice() : family_(std::make_shared<DeviceFamily>()) {}
    ~RecDevice() override {
        // Children still alive here have outlived their device. That is only counted, and they
        // stay usable because they hold the family themselves.
        if (family_->children > 0) {
            ++TheRecorder().devicesDestroyedEarly;
        }
    }
    std::string Name() const override { return "device"; }

    Result CreateVertexBuffer(uint32_t length, uint32_t fvf, VertexBuffer** out) override {
        const bool fail = TheRecorder().failCreateVertexBufferLengths.count(length) > 0;
        const Result r =
            Log("CreateVertexBuffer(" + std::to_string(length) + ", " + FvfName(fvf) + ")",
                fail ? kFail : kOk);
        // The creation is passed as a function, so that no buffer is made, and no child counted,
        // when the call fails.
        return Make(r, out, [&] { return new RecVertexBuffer(family_, length); });
    }
    Outcome CreateTextureFromFile(const std::string& fileName, Texture** out) override {
        const Recorder& rec = TheRecorder();
        std::error_code ec;
        // The disk is asked only when failMissingTextureFiles is set; otherwise a missing file
        // still yields a texture, with its default sides.
        const bool missing = rec.failMissingTextureFiles && !std::filesystem::exists(fileName, ec);
        const bool refused = rec.failTextureFiles.count(fileName) > 0;
        const Result r =
            Log("CreateTextureFromFile('" + fileName + "')", refused || missing ? kFail : kOk);
        const Result made = Make(r, out, [&] { return new RecTexture(family_, fileName); });
        // Tests r and not made, so a null out after a successful entry returns plain kInvalidCall
        // without a reason. A file both refused and missing is reported as refused, and so is a
        // failure forced through failEntries on a file not counted as missing.
        if (Failed(r)) {
            return Outcome(made, fileName + ": " +
                                     (missing && !refused ? "the file is missing"
                                                          : "the recording device refused it"));
        }
        return made;
    }
    Result CreateFont(int32_t height, uint32_t weight, const std::string& face,
                      Font** out) override {
        // Picked by height alone, so all fonts of that height fail, whatever their weight or face.
        const bool fail = TheRecorder().failFontHeights.count(height) > 0;
        const Result r = Log("CreateFont(" + std::to_string(height) + ", " +
                                 std::to_string(weight) + ", '" + face + "')",
                             fail ? kFail : kOk);
        return Make(r, out, [&] { return new RecFont(family_, height); });
    }

    Result TestCooperativeLevel() override {
        // The recorder's cooperativeLevel answers each call until it is changed, unless
        // failEntries names this entry.
        return Log("TestCooperativeLevel()", TheRecorder().cooperativeLevel);
    }
    Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        return Log("Clear(" + Flags(flags, {{kClearTarget, "Target"}, {kClearZBuffer, "ZBuffer"}}) +
                   ", " + Hex(argb) + ", " + Num(z) + ", " + std::to_string(stencil) + ")");
    }
    Result BeginScene() override { return Log("BeginScene()", TheRecorder().beginSceneResult); }
    Result EndScene() override { return Log("EndScene()"); }
    Result Present() override { return Log("Present()"); }

    Result SetRenderState(RenderState state, uint32_t value) override {
        TheRecorder().renderStates[state] = value;
        return Log("SetRenderState(" + RenderStateEntry(state, value) + ")");
    }
    Result SetTextureStageState(uint32_t stage, TextureStageState type, uint32_t value) override {
        return Log("SetTextureStageState(" + std::to_string(stage) + ", " +
                   TextureStageStateName(type) + ", " + std::to_string(value) + ")");
    }
    Result SetFVF(uint32_t fvf) override { return Log("SetFVF(" + FvfName(fvf) + ")"); }
    Result SetTexture(uint32_t stage, Texture* texture) override {
        std::string name = "null";
        // A null pointer fails the cast and stays "null"; a texture of another class is logged as
        // foreign, as its name cannot be had. No reference is taken, so binding adds no AddRef
        // entry to the log.
        if (auto* t = dynamic_cast<RecTexture*>(texture)) {
            name = t->Name();
        } else if (texture) {
            name = "foreign texture";
        }
        return Log("SetTexture(" + std::to_string(stage) + ", " + name + ")");
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                           uint32_t stride) override {
        std::string name = "null";
        // Told apart as in SetTexture, and likewise without taking a reference.
        if (auto* b = dynamic_cast<RecVertexBuffer*>(buffer)) {
            name = b->Name();
        } else if (buffer) {
            name = "foreign vertex buffer";
        }
        return Log("SetStreamSource(" + std::to_string(stream) + ", " + name + ", " +
                   std::to_string(offset) + ", " + std::to_string(stride) + ")");
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                         uint32_t primitiveCount) override {
        return Log("DrawPrimitive(" + PrimitiveName(type) + ", " + std::to_string(startVertex) +
                   ", " + std::to_string(primitiveCount) + ")");
    }
    Result SetTransform(TransformType type, const Matrix4& matrix) override {
        // One matrix is kept per transform type, the latest replacing the one before; the log
        // keeps the whole sequence.
        TheRecorder().transforms[type] = matrix;
        return Log("SetTransform(" + TransformName(type) + ", " + MatrixText(matrix) + ")");
    }
    Result SetMaterial(const Material& m) override {
        Recorder& rec = TheRecorder();
        // Tells a material that was set from the recorder's initial one, even if their values are
        // equal.
        rec.materialSet = true;
        rec.material = m;
        return Log("SetMaterial(diffuse " + Colour(m.diffuse) + ", ambient " + Colour(m.ambient) +
                   ", specular " + Colour(m.specular) + ", emissive " + Colour(m.emissive) +
                   ", power " + Num(m.power) + ")");
    }
    Result SetLight(uint32_t index, const Light& l) override {
        TheRecorder().lights[index] = l;
        return Log("SetLight(" + std::to_string(index) + ", " + LightTypeName(l.type) +
                   ", diffuse " + Colour(l.diffuse) + ", specular " + Colour(l.specular) +
                   ", ambient " + Colour(l.ambient) + ", position " + Vec(l.position) +
                   ", direction " + Vec(l.direction) + ", range " + Num(l.range) + ", falloff " +
                   Num(l.falloff) + ", attenuation " + Num(l.attenuation0) + " " +
                   Num(l.attenuation1) + " " + Num(l.attenuation2) + ", theta " + Num(l.theta) +
                   ", phi " + Num(l.phi) + ")");
    }
    Result LightEnable(uint32_t index, bool enable) override {
        // Kept apart from the light's values, so enabling a light that was never set is recorded
        // too.
        TheRecorder().lightEnabled[index] = enable;
        return Log("LightEnable(" + std::to_string(index) + ", " + (enable ? "true" : "false") +
                   ")");
    }

private:
    // The common end of the Create calls, run after the call was logged. A null out gives
    // kInvalidCall and nothing is made. Otherwise *out is written in both cases: the new object on
    // success, null on failure, so the caller never keeps an old pointer. On success r itself is
    // returned, which lets a forced success code through.
    template <class T, class MakeFn>
    static Result Make(Result r, T** out, MakeFn make) {
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = Failed(r) ? nullptr : make();
        return r;
    }

    std::shared_ptr<DeviceFamily> family_;
};

class RecSystem final : public Recorded<System> {
public:
    std::string Name() const override { return "system"; }
    Outcome CreateDevice(QWindow* focusWindow, const PresentParameters& p, Device** out) override {
        // A windowed 640 x 480 device with a 16-bit depth buffer reads CreateDevice(window, 640,
        // 480, windowed 1, depth 1, 16). The window is noted only as present or null, since an
        // address would differ from run to run.
        const Result r =
            Log(std::string("CreateDevice(") + (focusWindow ? "window" : "null") + ", " +
                    std::to_string(p.backBufferWidth) + ", " + std::to_string(p.backBufferHeight) +
                    ", windowed " + (p.windowed ? "1" : "0") + ", depth " +
                    (p.enableAutoDepthStencil ? "1" : "0") + ", " +
                    std::to_string(p.autoDepthStencilBits) + ")",
                TheRecorder().createDeviceResult);
        // Checked after logging, in the same order as in RecDevice's Make.
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = Failed(r) ? nullptr : new RecDevice();
        return r;
    }
};

}  // namespace

// Returns copies in the order the calls were made, empty when none match, so later logging does
// not disturb the result.
std::vector<std::string> Recorder::Calls(const std::string& call) const {
    std::vector<std::string> found;
    for (const std::string& entry : log) {
        if (CallMatches(entry, call)) {
            found.push_back(entry);
        }
    }
    return found;
}

// Three ways to ask. A call ending in three dots matches by what stands before them, and the dots
// alone match every entry. A bare name without a bracket matches that call with any arguments.
// Anything else must equal the entry in full.
bool CallMatches(const std::string& entry, const std::string& call) {
    constexpr std::string_view kAnyRest = "...";
    // Has to come before the search for a bracket, because a stem may lack one: "SetTexture..."
    // also finds SetTextureStageState entries.
    if (call.size() >= kAnyRest.size() &&
        call.compare(call.size() - kAnyRest.size(), kAnyRest.size(), kAnyRest) == 0) {
        const size_t stem = call.size() - kAnyRest.size();
        return entry.compare(0, stem, call, 0, stem) == 0;
    }
    if (call.find('(') == std::string::npos) {
        // The bracket must follow the name directly, so "SetTexture" does not match
        // SetTextureStageState.
        return entry.size() > call.size() && entry.compare(0, call.size(), call) == 0 &&
               entry[call.size()] == '(';
    }
    return entry == call;
}

// Row by row on one line; the identity reads [1 0 0 0; 0 1 0 0; 0 0 1 0; 0 0 0 1].
std::string MatrixText(const Matrix4& m) {
    std::string text = "[";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            text += Num(m.m[r][c]);
            text += c < 3 ? " " : (r < 3 ? "; " : "]");
        }
    }
    return text;
}

Recorder& TheRecorder() {
    // Made on first use, so it is ready even for a call from another file's static initialiser.
    static Recorder recorder;
    return recorder;
}

System* MakeSystem() {
    // Logged first, so the attempt shows even when noSystem makes it return null. The result is
    // ignored: only noSystem can refuse here, not failEntries.
    Log("CreateSystem()");
    if (TheRecorder().noSystem) {
        return nullptr;
    }
    return new RecSystem();
}

// A factory for having no graphics system at all. Unlike MakeSystem with noSystem set, it leaves
// nothing in the log.
System* MakeNoSystem() {
    return nullptr;
}

// A copy of the bytes as they are now, whether or not the buffer is still locked. Null or a buffer
// of another class gives an empty result, the same as a buffer of length zero.
std::vector<uint8_t> BufferContents(VertexBuffer* buffer) {
    auto* b = dynamic_cast<RecVertexBuffer*>(buffer);
    return b ? b->Contents() : std::vector<uint8_t>{};
}

// The name exactly as given to CreateTextureFromFile; empty for null or a texture of another
// class.
std::string TextureFile(Texture* texture) {
    auto* t = dynamic_cast<RecTexture*>(texture);
    return t ? t->File() : std::string{};
}

// The recorder is reset on the way in only, so its log can still be read after the scope has
// ended.
ScopedRecordingSystem::ScopedRecordingSystem(SystemFactory factory)
    : previous_(SetSystemFactory(factory)) {
    TheRecorder().Reset();
}

ScopedRecordingSystem::~ScopedRecordingSystem() {
    // Nested scopes must end in reverse order, or an older factory is put back over one still
    // wanted.
    SetSystemFactory(previous_);
}

}  // namespace gfx::recording
