#pragma once
// The OpenGL backend's vertex buffers and textures: what each holds on the client and the names
// it holds on its device's context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/Counted.h"
#include "gfx/GlDeviceContext.h"
#include "gfx/HiddenFaces.h"
#include "gfx/Strip.h"

namespace gfx::opengl {

constexpr uint32_t kStride = sizeof(StripVertex);

// A strip drawn as a triangle list with wrapped coordinates: each distinct vertex once, and
// three indices per triangle.
struct WrappedList {
    GLuint vertices = 0;
    GLuint indices = 0;
    GLenum indexType = GL_UNSIGNED_INT;
    uint32_t indexSize = 4;
    uint32_t vertexCount = 0;  // distinct vertices
    // The list on the client too, and whether it bounds a convex solid, whose hidden faces a
    // draw may leave out.
    std::vector<StripVertex> clientVertices;
    std::vector<uint32_t> clientIndices;
    ConvexSolid solid;
};

struct BufferData {
    DeviceContextPtr context;
    std::vector<uint8_t> bytes;
    bool locked = false;
    GLuint strip = 0;  // the vertices as written
    // Triangle lists with wrapped coordinates, per wrap mask, made when first needed.
    std::map<uint32_t, WrappedList> lists;
    // The indices of the triangles a draw of a solid shows, rewritten for each such draw.
    GLuint shownIndices = 0;

    ~BufferData() {
        if (context->MakeCurrent()) {
            DeleteNames();
        }
    }
    void DeleteNames() {
        context->gl->glDeleteBuffers(1, &strip);
        strip = 0;
        for (auto& [mask, list] : lists) {
            context->gl->glDeleteBuffers(1, &list.vertices);
            context->gl->glDeleteBuffers(1, &list.indices);
        }
        lists.clear();
        context->gl->glDeleteBuffers(1, &shownIndices);
        shownIndices = 0;
    }
    uint32_t VertexCount() const { return static_cast<uint32_t>(bytes.size() / kStride); }

    // Uploaded through the array target whatever the use: an index buffer bound while no
    // vertex array is would otherwise be bound to none.
    GLuint Upload(const void* data, size_t size) {
        GL* gl = context->gl;
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        gl->glBindBuffer(GL_ARRAY_BUFFER, name);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, GL_STATIC_DRAW);
        return name;
    }

    const WrappedList& List(uint32_t mask) {
        const auto found = lists.find(mask);
        if (found != lists.end()) {
            return found->second;
        }
        const IndexedList indexed = IndexList(
            ExpandStrip(reinterpret_cast<const StripVertex*>(bytes.data()), VertexCount(), mask));
        WrappedList list;
        list.vertexCount = static_cast<uint32_t>(indexed.vertices.size());
        list.vertices =
            Upload(indexed.vertices.data(), indexed.vertices.size() * sizeof(StripVertex));
        if (list.vertexCount <= 0x10000) {
            const std::vector<uint16_t> shorts(indexed.indices.begin(), indexed.indices.end());
            list.indexType = GL_UNSIGNED_SHORT;
            list.indexSize = 2;
            list.indices = Upload(shorts.data(), shorts.size() * sizeof(uint16_t));
        } else {
            list.indices =
                Upload(indexed.indices.data(), indexed.indices.size() * sizeof(uint32_t));
        }
        list.solid = FindConvexSolid(indexed.vertices, indexed.indices);
        if (list.solid.solid) {
            list.clientVertices = indexed.vertices;
            list.clientIndices = indexed.indices;
        }
        return lists.emplace(mask, std::move(list)).first->second;
    }
};

class GlVertexBuffer final : public detail::Counted<VertexBuffer> {
public:
    explicit GlVertexBuffer(std::shared_ptr<BufferData> data) : data_(std::move(data)) {}
    uint32_t Length() const override { return static_cast<uint32_t>(data_->bytes.size()); }
    Result Lock(void** out) override {
        if (out == nullptr || data_->locked) {
            return kInvalidCall;
        }
        data_->locked = true;
        *out = data_->bytes.data();
        return kOk;
    }
    Result Unlock() override {
        if (!data_->locked) {
            return kInvalidCall;
        }
        data_->locked = false;
        if (!data_->context->MakeCurrent()) {
            return kFail;
        }
        data_->DeleteNames();
        data_->strip = data_->Upload(data_->bytes.data(), data_->bytes.size());
        if (data_->VertexCount() >= 3) {
            data_->List(kWrapU | kWrapV);  // the form the machine's frames draw
        }
        return kOk;
    }
    const std::shared_ptr<BufferData>& Data() const { return data_; }

private:
    std::shared_ptr<BufferData> data_;
};

struct TextureData {
    DeviceContextPtr context;
    GLuint name = 0;
    ~TextureData() {
        if (name && context->MakeCurrent()) {
            context->gl->glDeleteTextures(1, &name);
        }
    }
};

class GlTexture final : public detail::Counted<Texture> {
public:
    GlTexture(std::shared_ptr<TextureData> data, std::vector<std::pair<uint32_t, uint32_t>> sizes)
        : data_(std::move(data)), sizes_(std::move(sizes)) {}
    uint32_t Width(uint32_t level) const override {
        return level < sizes_.size() ? sizes_[level].first : 0;
    }
    uint32_t Height(uint32_t level) const override {
        return level < sizes_.size() ? sizes_[level].second : 0;
    }
    uint32_t LevelCount() const override { return static_cast<uint32_t>(sizes_.size()); }
    TextureFormat Format() const override { return TextureFormat::R5G6B5; }
    const std::shared_ptr<TextureData>& Data() const { return data_; }

private:
    std::shared_ptr<TextureData> data_;
    std::vector<std::pair<uint32_t, uint32_t>> sizes_;
};

// A vertex buffer of `length` bytes of the one vertex format; kInvalidCall for another format
// or no bytes.
Result CreateVertexBuffer(const DeviceContextPtr& context, uint32_t length, uint32_t fvf,
                          VertexBuffer** out);

// A 565 texture of the picture in the file, at most the largest texture the driver makes.
Outcome CreateTextureFromFile(const DeviceContextPtr& context, const std::string& fileName,
                              Texture** out);

}  // namespace gfx::opengl
