#pragma once
// The OpenGL backend's device: the state the drawing calls set, drawing the scene's strips, and
// presenting the back buffer to the window, paced like the display.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Counted.h"
#include "gfx/FramePacer.h"
#include "gfx/GlDeviceContext.h"
#include "gfx/GlFont.h"
#include "gfx/GlResources.h"

namespace gfx::opengl {

constexpr int kMaxActiveLights = 8;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;

struct LightSlot {
    Light light{};
    bool enabled = false;
};

class GlDevice final : public detail::Counted<Device> {
public:
    explicit GlDevice(DeviceContextPtr context) : context_(std::move(context)) {
        world_ = view_ = projection_ = MatrixIdentity();
    }
    ~GlDevice() override {
        // The bindings hold the objects' data, which hold the context: let go of them here.
        texture_.reset();
        stream_.reset();
    }

    DeviceContext& context() { return *context_; }
    uint64_t ShownFrames() const { return shownFrames_; }
    bool InScene() const { return inScene_; }

    Result CreateVertexBuffer(uint32_t length, uint32_t fvf, VertexBuffer** out) override {
        return opengl::CreateVertexBuffer(context_, length, fvf, out);
    }

    Outcome CreateTextureFromFile(const std::string& fileName, Texture** out) override {
        return opengl::CreateTextureFromFile(context_, fileName, out);
    }

    Result CreateFont(int32_t height, uint32_t weight, const std::string& face,
                      Font** out) override {
        if (out == nullptr) {
            return kInvalidCall;
        }
        *out = nullptr;
        if (height == 0 || height < -4096 || height > 4096 || face.empty()) {
            return kInvalidCall;
        }
        *out = new GlFont(context_, ChooseFace(height, weight, face));
        return kOk;
    }

    Result TestCooperativeLevel() override {
        if (context_->lost || !context_->glContext || !context_->glContext->isValid() ||
            (context_->hasWindow && !context_->window)) {
            return kDeviceLost;
        }
        return kOk;
    }

    Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t /*stencil*/) override {
        // There is no stencil buffer to clear (flag 4).
        if ((flags & ~(kClearTarget | kClearZBuffer)) != 0 ||
            ((flags & kClearZBuffer) && !context_->depthFormat)) {
            return kInvalidCall;
        }
        if (!context_->BindBackBuffer(true)) {
            return kFail;
        }
        GL* gl = context_->gl;
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            const Color c = Unpack(argb);
            gl->glClearColor(c.r, c.g, c.b, c.a);
            gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearZBuffer) {
            gl->glClearDepth(std::clamp(z, 0.0f, 1.0f));
            gl->glDepthMask(GL_TRUE);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        gl->glDisable(GL_SCISSOR_TEST);
        if (mask) {
            gl->glClear(mask);
        }
        return kOk;
    }

    Result BeginScene() override {
        if (inScene_) {
            return kInvalidCall;
        }
        if (!context_->BindBackBuffer(true)) {
            return kFail;
        }
        inScene_ = true;
        return kOk;
    }

    Result EndScene() override {
        if (!inScene_) {
            return kInvalidCall;
        }
        inScene_ = false;
        return kOk;
    }

    Result Present() override;

    Result SetRenderState(RenderState state, uint32_t value) override {
        renderStates_[state] = value;
        return kOk;
    }
    Result SetTextureStageState(uint32_t stage, TextureStageState, uint32_t) override {
        return stage < 8 ? kOk : kInvalidCall;
    }
    Result SetFVF(uint32_t fvf) override {
        if (fvf != kFvfXyzNormalTex1) {
            return kInvalidCall;
        }
        fvf_ = fvf;
        return kOk;
    }
    Result SetTexture(uint32_t stage, Texture* texture) override {
        if (stage >= 8) {
            return kInvalidCall;
        }
        if (stage != 0) {
            return kOk;  // only stage 0 is drawn with
        }
        if (texture == nullptr) {
            texture_.reset();
            return kOk;
        }
        auto* gl = dynamic_cast<GlTexture*>(texture);
        if (gl == nullptr || gl->Data()->context != context_) {
            return kInvalidCall;
        }
        texture_ = gl->Data();
        return kOk;
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset,
                           uint32_t stride) override {
        if (stream != 0) {
            return stream < 16 ? kOk : kInvalidCall;
        }
        if (buffer == nullptr) {
            stream_.reset();
            return kOk;
        }
        auto* gl = dynamic_cast<GlVertexBuffer*>(buffer);
        if (gl == nullptr || gl->Data()->context != context_ || stride != kStride ||
            offset % kStride != 0 || offset > gl->Length()) {
            return kInvalidCall;
        }
        stream_ = gl->Data();
        streamFirst_ = offset / kStride;
        return kOk;
    }
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex,
                         uint32_t primitiveCount) override;
    Result SetTransform(TransformType type, const Matrix4& matrix) override {
        switch (type) {
            case TransformType::World:
                world_ = matrix;
                return kOk;
            case TransformType::View:
                view_ = matrix;
                return kOk;
            case TransformType::Projection:
                projection_ = matrix;
                return kOk;
        }
        return kInvalidCall;
    }
    Result SetMaterial(const Material& material) override {
        material_ = material;
        return kOk;
    }
    Result SetLight(uint32_t index, const Light& light) override {
        if (light.type != LightType::Point && light.type != LightType::Spot &&
            light.type != LightType::Directional) {
            return kInvalidCall;
        }
        lights_[index].light = light;
        return kOk;
    }
    Result LightEnable(uint32_t index, bool enable) override {
        auto found = lights_.find(index);
        if (found == lights_.end()) {
            // A light enabled before it was set is white and shines along +z.
            Light light{};
            light.type = LightType::Directional;
            light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
            light.direction = {0.0f, 0.0f, 1.0f};
            found = lights_.emplace(index, LightSlot{light, false}).first;
        }
        if (enable && !found->second.enabled) {
            int active = 0;
            for (const auto& [i, slot] : lights_) {
                active += slot.enabled ? 1 : 0;
            }
            if (active >= kMaxActiveLights) {
                return kInvalidCall;
            }
        }
        found->second.enabled = enable;
        return kOk;
    }

private:
    uint32_t State(RenderState state, uint32_t fallback) const {
        const auto found = renderStates_.find(state);
        return found == renderStates_.end() ? fallback : found->second;
    }
    // The scene program's uniforms from the device's state: transforms and texture always,
    // lights and material only when `shade`.
    // `lighting` is the device's lighting state, as the program was chosen for.
    void SetSceneUniforms(const SceneProgram& program, bool shade, const SceneLighting& lighting);
    // Draws triangles first to first + count - 1 of the list without those of a convex solid
    // that no pixel can show, with the vertex array bound; false, having drawn nothing, when
    // the list is no solid, the draw is not the whole of it, faces are culled by their
    // winding, or no triangle is hidden.
    bool DrawShownFaces(const WrappedList& list, uint64_t first, uint32_t count);

    DeviceContextPtr context_;
    uint64_t shownFrames_ = 0;
    FramePacer pacer_{MonotonicNanoseconds, SleepUntilNanoseconds};
    bool inScene_ = false;
    uint32_t fvf_ = 0;
    std::map<RenderState, uint32_t> renderStates_;
    std::shared_ptr<TextureData> texture_;
    std::shared_ptr<BufferData> stream_;
    uint32_t streamFirst_ = 0;
    Matrix4 world_, view_, projection_;
    Material material_{};
    std::map<uint32_t, LightSlot> lights_;
    // Scratch for DrawShownFaces, kept between draws.
    std::vector<uint8_t> hidden_;
    std::vector<uint8_t> reachedVertices_;  // FindHiddenFaces' working space
    std::vector<uint32_t> shownIndices_;
    std::vector<uint16_t> shownShorts_;
};

}  // namespace gfx::opengl
