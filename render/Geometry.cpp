// The drum's and the ball's meshes.
#include <cmath>

#include "machine/Drum.h"
#include "render/Geometry.h"
#include "render/MachineResources.h"

namespace geometry {

// Both angles are multiplied out from the loop counters, not summed, so rounding doesn't build up.
// The lower ring of one band and the upper ring of the next use the same product and meet exactly.
void WriteBallStrip(MachineVertex* out) {
    const float polarStep = 0.10471976f;     // pi / 30
    const float azimuthStep = 0.20943952f;   // 2 pi / 30
    const float textureStep = 0.033333335f;  // 1 / 30
    const float r = drum::kBallRadius;
    for (int b = 0; b < kBallBands; ++b) {
        const float thetaA = static_cast<float>(b) * polarStep;
        const float thetaB = static_cast<float>(b + 1) * polarStep;
        const float vA = static_cast<float>(b) * textureStep;
        const float vB = static_cast<float>(b + 1) * textureStep;
        // The bands need no break between them: vertex 61, the last of band 0, and vertex 62, the
        // first of band 1, lie at the same point but for rounding, so the two joining triangles
        // have no area.
        for (int i = 0; i <= kBallSteps; ++i) {
            const float phi = static_cast<float>(i) * azimuthStep;
            // Step 15 gives u = 0.5 at phi = pi, where z is negative, the side towards the eye.
            // The closing pair repeats the first pair's place with u near 0 instead of 1, so the
            // picture isn't squeezed back into the last step.
            const float u = 1.0f - static_cast<float>(i) * textureStep;
            const float sinPhi = std::sin(phi);
            const float cosPhi = std::cos(phi);
            // Even places hold the upper ring and odd ones the lower: band 1, step 2 fills
            // vertices 66 and 67.
            MachineVertex& upper = out[kBandVertexCount * b + 2 * i];
            upper.position = {r * sinPhi * std::sin(thetaA), r * std::cos(thetaA),
                              r * cosPhi * std::sin(thetaA)};
            upper.normal = upper.position;
            upper.u = u;
            upper.v = vA;
            MachineVertex& lower = out[kBandVertexCount * b + 2 * i + 1];
            lower.position = {r * sinPhi * std::sin(thetaB), r * std::cos(thetaB),
                              r * cosPhi * std::sin(thetaB)};
            lower.normal = lower.position;
            lower.u = u;
            lower.v = vB;
        }
    }
}

// The vertices go in pairs, one at z = 0 and one at z = d, along the edges top left, bottom left,
// bottom right, top right and top left again. Two neighbouring pairs make a face, so changing
// their order changes which faces are closed.
void WriteWallStrip(MachineVertex* out) {
    // The wallpaper sweeps diagonally across all four faces; vertex 9's (0, 1) is the same
    // point as (1, 0) once the texture coordinates wrap.
    constexpr float w = drum::kWidth;
    constexpr float h = drum::kHeight;
    constexpr float d = drum::kDepth;
    static const struct {
        float x, y, z, u, v;
    } kWall[kWallVertexCount] = {
        {0, h, 0, 0.0f, 1.0f}, {0, h, d, 0.0f, 0.95f}, {0, 0, 0, 0.15f, 0.9f},
        {0, 0, d, 0.2f, 0.8f}, {w, 0, 0, 0.5f, 0.7f},  {w, 0, d, 0.5f, 0.6f},
        {w, h, 0, 0.7f, 0.5f}, {w, h, d, 0.7f, 0.4f},  {0, h, 0, 1.0f, 0.3f},
        {0, h, d, 0.0f, 1.0f},
    };
    for (uint32_t k = 0; k < kWallVertexCount; ++k) {
        out[k].position = {kWall[k].x, kWall[k].y, kWall[k].z};
        out[k].normal = out[k].position;
        out[k].u = kWall[k].u;
        out[k].v = kWall[k].v;
    }
}

}  // namespace geometry

// Must succeed before DrawFrame uses the buffers. A failure returns at once and leaves what was
// already made in its reference, for ReleaseResources to give back.
int32_t CLotteryMachine::BuildGeometry() {
    gfx::Device* device = theResources.device.get();
    if (!device) {
        return gfx::kFail;
    }
    if (gfx::Failed(device->CreateVertexBuffer(geometry::kBallBufferBytes, gfx::kFvfXyzNormalTex1,
                                               theResources.ballVertexBuffer.put()))) {
        return gfx::kFail;
    }
    if (gfx::Failed(device->CreateVertexBuffer(geometry::kWallBufferBytes, gfx::kFvfXyzNormalTex1,
                                               wallVertexBuffer.put()))) {
        return gfx::kFail;
    }
    // Holds the mapped memory of one buffer at a time; it may be written just between that
    // buffer's Lock and Unlock.
    void* data = nullptr;
    if (gfx::Failed(theResources.ballVertexBuffer->Lock(&data))) {
        return gfx::kFail;
    }
    geometry::WriteBallStrip(static_cast<MachineVertex*>(data));
    theResources.ballVertexBuffer->Unlock();
    if (gfx::Failed(wallVertexBuffer->Lock(&data))) {
        return gfx::kFail;
    }
    geometry::WriteWallStrip(static_cast<MachineVertex*>(data));
    wallVertexBuffer->Unlock();
    return gfx::kOk;
}
