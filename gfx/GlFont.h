#pragma once
// The OpenGL backend's fonts: choosing a Qt font for a cell height, and the glyph images of the
// captions drawn with it, each kept as a texture while it is used. Every caption has a thin dark
// outline, so that it reads over the lights' highlights as well as over the dark background.
#include <QFont>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "gfx/Counted.h"
#include "gfx/GlDeviceContext.h"

namespace gfx::opengl {

struct FontFace {
    QFont font;
    double scale = 1.0;  // drawn scaled when no whole pixel size gives the cell height
    int ascent = 0;
    int cellHeight = 0;
};

// The font for a cell height (ascent plus descent) in pixels; a negative height asks for the
// character height instead.
FontFace ChooseFace(int32_t height, uint32_t weight, const std::string& face);

struct GlyphRun {
    GLuint texture = 0;
    GLuint outline = 0;  // the ink widened by the outline's width, drawn dark beneath it
    int width = 0;
    int height = 0;
    int left = 0;  // where the image's top left corner lies from the text's position
    int top = 0;
};

class GlFont final : public detail::Counted<Font> {
public:
    GlFont(DeviceContextPtr context, FontFace face)
        : context_(std::move(context)), face_(std::move(face)) {}
    ~GlFont() override { DropRuns(); }

    int32_t DrawText(const std::string& text, int32_t left, int32_t top, uint32_t argb) override;
    const FontFace& Face() const { return face_; }

private:
    static constexpr size_t kMaxRuns = 256;

    const GlyphRun& RunFor(const std::string& text);
    void DropRuns() {
        if (!runs_.empty() && context_->MakeCurrent()) {
            for (auto& [text, run] : runs_) {
                const GLuint textures[] = {run.texture, run.outline};
                context_->gl->glDeleteTextures(2, textures);
            }
        }
        runs_.clear();
        runBytes_ = 0;
    }

    DeviceContextPtr context_;
    FontFace face_;
    std::unordered_map<std::string, GlyphRun> runs_;
    size_t runBytes_ = 0;  // of the images in runs_
};

}  // namespace gfx::opengl
