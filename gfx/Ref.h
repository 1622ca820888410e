#pragma once
// The one owning reference to a counted graphics object. It holds at most one count: filled
// by a creating call through put(), or by adopting a count the caller already holds; reset()
// gives the count back once and empties it. It moves but never copies, so no count is ever
// held twice or given back twice. No Qt here: the machine record holds one.
#include <cstddef>
#include <utility>

namespace gfx {

template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over the one count the caller holds on object.
    explicit Ref(T* object) : object_(object) {}
    ~Ref() { reset(); }

    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // Gives back the count held, if any, and empties the reference.
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }

    // The place a creating call writes its new object to, as in
    // device->CreateFont(..., &font) with font a raw pointer. A count still held is given back
    // first, so nothing leaks when a reference is filled twice.
    T** put() {
        reset();
        return &object_;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    friend bool operator==(const Ref& ref, std::nullptr_t) { return ref.object_ == nullptr; }
    friend bool operator==(const Ref& ref, const T* object) { return ref.object_ == object; }

private:
    T* object_ = nullptr;
};

}  // namespace gfx
