// Making the OpenGL backend's vertex buffers and textures.
#include "gfx/GlResources.h"

#include <algorithm>

#include "gfx/Picture.h"

#ifndef GL_RGB565
#define GL_RGB565 0x8D62
#endif

namespace gfx::opengl {

Result CreateVertexBuffer(const DeviceContextPtr& context, uint32_t length, uint32_t fvf,
                          VertexBuffer** out) {
    if (out == nullptr) {
        return kInvalidCall;
    }
    *out = nullptr;
    if (length == 0 || fvf != kFvfXyzNormalTex1) {
        return kInvalidCall;
    }
    auto data = std::make_shared<BufferData>();
    data->context = context;
    data->bytes.assign(length, 0);
    *out = new GlVertexBuffer(std::move(data));
    return kOk;
}

Outcome CreateTextureFromFile(const DeviceContextPtr& context, const std::string& fileName,
                              Texture** out) {
    if (out == nullptr) {
        return kInvalidCall;
    }
    *out = nullptr;
    // The failure names the copy that was read, by its full path.
    std::string path = fileName;
    const auto failed = [&](const std::string& why) { return Outcome(kFail, path + ": " + why); };
    Picture picture;
    const Outcome loaded = LoadPicture(
        fileName, &picture, static_cast<uint32_t>(std::max(1, context->maxTextureSize)), &path);
    if (!loaded) {
        return failed(loaded.Why());
    }
    if (!context->MakeCurrent()) {
        return failed("the graphics context cannot be made current");
    }
    GL* gl = context->gl;
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    auto data = std::make_shared<TextureData>();
    data->context = context;
    gl->glGenTextures(1, &data->name);
    gl->glBindTexture(GL_TEXTURE_2D, data->name);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // Sampling reads the top level only (nearest texel, no mip filter), so only it is made
    // and uploaded; the texture still has the sides of every level of its chain.
    const PictureLevel& top = picture.Level(0);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, context->rgb565 ? GL_RGB565 : GL_RGB5,
                     static_cast<GLsizei>(top.width), static_cast<GLsizei>(top.height), 0, GL_RGB,
                     GL_UNSIGNED_SHORT_5_6_5, top.texels.data());
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t level = 0; level < picture.LevelCount(); ++level) {
        sizes.emplace_back(picture.Width(level), picture.Height(level));
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The machine's look: nearest texel, no mip filter, repeat.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    if (gl->glGetError() != GL_NO_ERROR) {
        return failed("the graphics driver refused the texture");
    }
    *out = new GlTexture(std::move(data), std::move(sizes));
    return kOk;
}

}  // namespace gfx::opengl
