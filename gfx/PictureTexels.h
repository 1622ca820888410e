#pragma once
// The decoded picture made a texture's picture: its top level's 5-6-5 texels.
#include <QImage>
#include <cstdint>

#include "base/Outcome.h"
#include "gfx/Picture.h"

namespace gfx {

// Fills a Picture: its top level from the decoded image, and what its lower levels are made
// from.
class PictureMaker {
public:
    // The texture's sides are TextureSize's for the image and maxSide. A failure when memory
    // runs out; *out is then left as it was.
    static Outcome Make(QImage image, uint32_t maxSide, Picture* out);
};

}  // namespace gfx
