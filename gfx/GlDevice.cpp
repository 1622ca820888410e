// The OpenGL backend's device: drawing the scene and presenting it, and what tests and tools
// ask of a device beyond its interface.
#include "gfx/GlDevice.h"

#include <QImage>
#include <QScreen>
#include <QSize>
#include <algorithm>

#include "gfx/OpenGL.h"
#include "gfx/Surface.h"

namespace gfx {
namespace {

// Whether presents wait for the display's refresh where the driver's swap does not.
bool pacedPresents = true;

}  // namespace

namespace opengl {
namespace {

static_assert(kMaxActiveLights == kSceneLights);

// Whether SetSceneUniforms passes the light to the program (while it has room for it).
bool Shines(const LightSlot& slot) {
    // Only directional lights shine; the machine has no other kind.
    return slot.enabled && slot.light.type == LightType::Directional;
}

int ShiningLights(const std::map<uint32_t, LightSlot>& lights) {
    const auto shining = std::count_if(lights.begin(), lights.end(),
                                       [](const auto& entry) { return Shines(entry.second); });
    return static_cast<int>(std::min<std::ptrdiff_t>(shining, kMaxActiveLights));
}

// The program made for the lighting state, made when first asked for; the general one when
// specialising is off or the driver did not build it.
const SceneProgram& SceneProgramFor(DeviceContext& context, const SceneLighting& lighting) {
    if (!context.specialisedScene) {
        return context.sceneProgram;
    }
    const auto k = static_cast<size_t>(SceneVariantIndex(lighting));
    if (!context.sceneVariantTried[k]) {
        context.sceneVariantTried[k] = true;
        // A variant that does not build costs nothing but its speed: the general program
        // draws the same pixels.
        (void)MakeSceneProgramFor(context.gl, lighting, &context.sceneVariants[k]);
    }
    return context.sceneVariants[k].name ? context.sceneVariants[k] : context.sceneProgram;
}

}  // namespace

Result GlDevice::Present() {
    if (TestCooperativeLevel() == kDeviceLost) {
        return kDeviceLost;
    }
    if (!context_->MakeCurrent()) {
        return kFail;
    }
    GL* gl = context_->gl;
    QWindow* window = context_->window.data();
    QWindow* drawable = context_->drawable.data();
    // The drawable's size is the device's own: whatever another client does to the window
    // meanwhile, the driver is shown a size the device chose.
    if (context_->hasWindow && window && window->handle() && window->isExposed() && drawable &&
        drawable->handle() && context_->glContext->surface() == drawable) {
        // A driver that paces may wait for a free picture as soon as the window is drawn
        // into, so the swap is timed from there.
        const int64_t swapBegan = MonotonicNanoseconds();
        context_->FinishPicture();
        context_->glContext->swapBuffers(drawable);
        ++shownFrames_;
        if (pacedPresents) {
            pacer_.AfterPresent(PresentRefreshRate(window->screen()),
                                MonotonicNanoseconds() - swapBegan);
        }
    } else {
        gl->glFlush();
        // A frame the window cannot show yet is paced as one it shows.
        if (pacedPresents && context_->hasWindow && window) {
            pacer_.AfterPresent(PresentRefreshRate(window->screen()), 0);
        }
    }
    return kOk;
}

void GlDevice::SetSceneUniforms(const SceneProgram& p, bool shade, const SceneLighting& lit) {
    GL* gl = context_->gl;
    gl->glUniformMatrix4fv(p.world, 1, GL_FALSE, &world_.m[0][0]);
    gl->glUniformMatrix4fv(p.view, 1, GL_FALSE, &view_.m[0][0]);
    gl->glUniformMatrix4fv(p.projection, 1, GL_FALSE, &projection_.m[0][0]);
    gl->glUniform1i(p.hasTexture, texture_ ? 1 : 0);
    gl->glUniform1i(p.texture, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, texture_ ? texture_->name : 0);
    if (!shade) {
        return;
    }

    // Normals turn with the inverse transpose of the world's 3 x 3 block; for row vectors
    // that is n x transpose(inverse(W)), which as a column-vector product is inverse(W) x n.
    Matrix4 inverseWorld;
    float normal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (MatrixInverse(world_, &inverseWorld)) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                normal[3 * r + c] = inverseWorld.m[r][c];
            }
        }
    }
    gl->glUniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, normal);

    // The eye is where the view's inverse takes the origin.
    Matrix4 inverseView;
    Vector3 eye{0.0f, 0.0f, 0.0f};
    if (MatrixInverse(view_, &inverseView)) {
        eye = {inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]};
    }
    gl->glUniform3f(p.eye, eye.x, eye.y, eye.z);

    gl->glUniform1i(p.lighting, lit.lighting ? 1 : 0);
    gl->glUniform1i(p.specularOn, lit.specular ? 1 : 0);

    float to[3 * kMaxActiveLights] = {};
    float diffuse[3 * kMaxActiveLights] = {};
    float lightSpecular[3 * kMaxActiveLights] = {};
    float ambient[3 * kMaxActiveLights] = {};
    int count = 0;
    for (const auto& [index, slot] : lights_) {
        if (!Shines(slot) || count == kMaxActiveLights) {
            continue;
        }
        const Light& l = slot.light;
        const Vector3 towards = Vec3Unit(Vec3Scale(l.direction, -1.0f));
        const int k = 3 * count;
        to[k] = towards.x;
        to[k + 1] = towards.y;
        to[k + 2] = towards.z;
        diffuse[k] = l.diffuse.r;
        diffuse[k + 1] = l.diffuse.g;
        diffuse[k + 2] = l.diffuse.b;
        lightSpecular[k] = l.specular.r;
        lightSpecular[k + 1] = l.specular.g;
        lightSpecular[k + 2] = l.specular.b;
        ambient[k] = l.ambient.r;
        ambient[k + 1] = l.ambient.g;
        ambient[k + 2] = l.ambient.b;
        ++count;
    }
    gl->glUniform1i(p.lightCount, count);
    gl->glUniform3fv(p.lightTo, kMaxActiveLights, to);
    gl->glUniform3fv(p.lightDiffuse, kMaxActiveLights, diffuse);
    gl->glUniform3fv(p.lightSpecular, kMaxActiveLights, lightSpecular);
    gl->glUniform3fv(p.lightAmbient, kMaxActiveLights, ambient);

    const Material& m = material_;
    gl->glUniform4f(p.materialDiffuse, m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a);
    gl->glUniform3f(p.materialAmbient, m.ambient.r, m.ambient.g, m.ambient.b);
    gl->glUniform3f(p.materialSpecular, m.specular.r, m.specular.g, m.specular.b);
    gl->glUniform3f(p.materialEmissive, m.emissive.r, m.emissive.g, m.emissive.b);
    gl->glUniform1f(p.power, m.power);
    const Color global = Unpack(State(RenderState::Ambient, 0));
    gl->glUniform3f(p.ambient, global.r, global.g, global.b);
}

bool GlDevice::DrawShownFaces(const WrappedList& list, uint64_t first, uint32_t count) {
    // Only where the depth test decides every pixel: with a depth buffer (each draw tests and
    // writes it with LEQUAL and never blends). The near side that hides a face must be drawn
    // too: the whole solid in one draw, none of it culled by its winding.
    if (!list.solid.solid || !context_->depthFormat || !context_->skipHiddenFaces || first != 0 ||
        count != list.solid.faces.size() ||
        State(RenderState::CullMode, kCullCounterClockwise) != kCullNone) {
        return false;
    }
    const SolidView view{world_, view_, projection_, context_->targetWidth, context_->targetHeight};
    if (FindHiddenFaces(list.solid, list.clientVertices, list.clientIndices, view, &hidden_,
                        &reachedVertices_) == 0) {
        return false;
    }
    GL* gl = context_->gl;
    const uint64_t end = first + count;
    shownIndices_.clear();
    for (uint64_t t = first; t < end; ++t) {
        if (!hidden_[t]) {
            for (uint64_t k = 3 * t; k < 3 * t + 3; ++k) {
                shownIndices_.push_back(list.clientIndices[k]);
            }
        }
    }
    context_->hiddenFacesSkipped += count - shownIndices_.size() / 3;
    if (shownIndices_.empty()) {
        return true;
    }
    if (!stream_->shownIndices) {
        gl->glGenBuffers(1, &stream_->shownIndices);
    }
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream_->shownIndices);
    if (list.indexType == GL_UNSIGNED_SHORT) {
        shownShorts_.assign(shownIndices_.begin(), shownIndices_.end());
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(shownShorts_.size() * sizeof(uint16_t)),
                         shownShorts_.data(), GL_STREAM_DRAW);
    } else {
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(shownIndices_.size() * sizeof(uint32_t)),
                         shownIndices_.data(), GL_STREAM_DRAW);
    }
    gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(shownIndices_.size()), list.indexType,
                       nullptr);
    return true;
}

Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    if (type != PrimitiveType::TriangleStrip || !inScene_ || !stream_ || stream_->locked ||
        fvf_ != kFvfXyzNormalTex1 || primitiveCount == 0 || !stream_->strip) {
        return kInvalidCall;
    }
    const uint64_t first = uint64_t{streamFirst_} + startVertex;
    if (first + primitiveCount + 2 > stream_->VertexCount()) {
        return kInvalidCall;
    }
    if (!context_->BindBackBuffer(false) || !context_->sceneProgram.name) {
        return kFail;
    }
    GL* gl = context_->gl;
    const bool texelOnly = context_->texelOnly && context_->texelOnlyProgram.name;
    const SceneLighting lighting{State(RenderState::Lighting, 1) != 0,
                                 State(RenderState::SpecularEnable, 0) != 0,
                                 ShiningLights(lights_)};
    const SceneProgram& program =
        texelOnly ? context_->texelOnlyProgram : SceneProgramFor(*context_, lighting);
    gl->glUseProgram(program.name);
    SetSceneUniforms(program, !texelOnly, lighting);

    if (context_->depthFormat) {
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LEQUAL);
        gl->glDepthMask(GL_TRUE);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
    }
    gl->glDisable(GL_BLEND);

    const uint32_t wrap = State(RenderState::Wrap0, 0) & (kWrapU | kWrapV);
    const WrappedList* list = wrap ? &stream_->List(wrap) : nullptr;
    gl->glBindVertexArray(context_->sceneVao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, list ? list->vertices : stream_->strip);
    // The vertex array keeps the index buffer bound: set it for every draw.
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, list ? list->indices : 0);
    const GLintptr base = wrap ? 0 : static_cast<GLintptr>(streamFirst_) * kStride;
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<void*>(base));
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<void*>(base + 12));
    gl->glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<void*>(base + 24));
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    gl->glEnableVertexAttribArray(2);

    // The list keeps each triangle's winding as counted from vertex 0; a strip drawn from an
    // odd vertex counts the other way round.
    const uint32_t cull = State(RenderState::CullMode, kCullCounterClockwise);
    const bool flipped = wrap && (first % 2 == 1);
    if (cull == kCullClockwise || cull == kCullCounterClockwise) {
        gl->glEnable(GL_CULL_FACE);
        gl->glCullFace(GL_BACK);
        const bool cullCounterClockwise = (cull == kCullCounterClockwise) != flipped;
        gl->glFrontFace(cullCounterClockwise ? GL_CW : GL_CCW);
    } else {
        gl->glDisable(GL_CULL_FACE);
    }

    if (list && DrawShownFaces(*list, first, primitiveCount)) {
        // Drawn without the faces the depth test would reject at every pixel.
    } else if (list) {
        gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(primitiveCount * 3), list->indexType,
                           reinterpret_cast<void*>(first * 3 * list->indexSize));
    } else {
        gl->glDrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(startVertex),
                         static_cast<GLsizei>(primitiveCount + 2));
    }
    gl->glBindVertexArray(0);
    return kOk;
}

}  // namespace opengl

namespace {

// Reads `w` x `h` pixels of a framebuffer of the current context, top row first.
bool ReadFramebuffer(opengl::DeviceContext& context, GLuint framebuffer, bool window, int w, int h,
                     QImage* out) {
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull()) {
        return false;
    }
    opengl::GL* calls = context.gl;
    calls->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (window) {
        calls->glReadBuffer(GL_BACK);
    }
    calls->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    calls->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // The back buffer has no alpha to show; OpenGL's rows run bottom up.
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            row[4 * x + 3] = 0xFF;
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGBX8888);
    *out = image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
    return true;
}

}  // namespace

bool ReadBackBuffer(Device* device, QImage* out) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr || out == nullptr) {
        return false;
    }
    opengl::DeviceContext& context = gl->context();
    if (!context.framebuffer || !context.MakeCurrent()) {
        return false;
    }
    // A frame the window could not show yet has its scene still unstretched: stretched now, it
    // is the picture the window would have shown.
    context.StretchScene();
    // The picture as the frame left it: in the drawable when the frame was drawn there (a
    // software driver keeps its back buffer after the swap), else in the back buffer.
    const bool drawable =
        context.DrawsIntoDrawable() && context.glContext->surface() == context.drawable.data();
    if (drawable) {
        return ReadFramebuffer(context, context.glContext->defaultFramebufferObject(), true,
                               static_cast<int>(context.drawableWidth),
                               static_cast<int>(context.drawableHeight), out);
    }
    return ReadFramebuffer(context, context.framebuffer, false, static_cast<int>(context.width),
                           static_cast<int>(context.height), out);
}

bool ReadSceneBuffer(Device* device, QImage* out) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr || out == nullptr) {
        return false;
    }
    opengl::DeviceContext& context = gl->context();
    if (context.path != opengl::PresentPath::kStretched || !context.framebuffer ||
        !context.MakeCurrent()) {
        return ReadBackBuffer(device, out);
    }
    return ReadFramebuffer(context, context.framebuffer, false, static_cast<int>(context.width),
                           static_cast<int>(context.height), out);
}

QSize BackBufferSize(Device* device) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr) {
        return {};
    }
    const opengl::DeviceContext& context = gl->context();
    if (context.path != opengl::PresentPath::kBackBuffer) {
        return {static_cast<int>(context.drawableWidth), static_cast<int>(context.drawableHeight)};
    }
    return {static_cast<int>(context.width), static_cast<int>(context.height)};
}

QSize SceneBufferSize(Device* device) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr) {
        return {};
    }
    const opengl::DeviceContext& context = gl->context();
    if (context.path == opengl::PresentPath::kDirect) {
        return {static_cast<int>(context.drawableWidth), static_cast<int>(context.drawableHeight)};
    }
    return {static_cast<int>(context.width), static_cast<int>(context.height)};
}

uint64_t SetSoftwarePixelBudget(uint64_t pixels) {
    return opengl::SwapSoftwarePixelBudget(pixels);
}

bool DrawsInSoftware(Device* device) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    return gl && gl->context().software;
}

bool SetPacedPresents(bool on) {
    const bool was = pacedPresents;
    pacedPresents = on;
    return was;
}

double PresentRefreshRate(const QScreen* screen) {
    return FramePacer::RefreshOrDefault(screen ? screen->refreshRate() : 0.0);
}

uint64_t ShownFrameCount(Device* device) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    return gl ? gl->ShownFrames() : 0;
}

Outcome UseTexelOnlyShading(Device* device, bool on) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr) {
        return Outcome::Failure("the device is not an OpenGL one");
    }
    opengl::DeviceContext& context = gl->context();
    Outcome made = Outcome::Failure("the graphics context cannot be made current");
    if (on && !context.texelOnlyProgram.name && context.MakeCurrent()) {
        made = opengl::MakeSceneProgram(context.gl, opengl::kTexelOnlyShaders,
                                        &context.texelOnlyProgram);
    }
    context.texelOnly = on && context.texelOnlyProgram.name;
    return context.texelOnly == on ? Outcome() : made;
}

bool SkipHiddenFaces(Device* device, bool on) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    if (gl == nullptr) {
        return false;
    }
    gl->context().skipHiddenFaces = on;
    return true;
}

uint64_t SkippedHiddenFaces(Device* device) {
    auto* gl = dynamic_cast<opengl::GlDevice*>(device);
    return gl ? gl->context().hiddenFacesSkipped : 0;
}

void SimulateDeviceLost(Device* device) {
    if (auto* gl = dynamic_cast<opengl::GlDevice*>(device)) {
        gl->context().lost = true;
    }
}

}  // namespace gfx
