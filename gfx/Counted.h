#pragma once
// The reference count every graphics object carries, shared by all backends.
#include <cstdint>

#include "gfx/Gfx.h"

namespace gfx::detail {

// Adds delta to the process-wide count of live graphics objects.
void CountLiveObject(int delta);

// Implements AddRef/Release for Interface: the maker holds the first count, the last Release
// destroys the object.
template <class Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    Counted() { CountLiveObject(+1); }
    ~Counted() override { CountLiveObject(-1); }
    uint32_t RefCount() const { return refs_; }

private:
    uint32_t refs_ = 1;
};

}  // namespace gfx::detail
