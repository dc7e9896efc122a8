// A reference to a COM object that releases itself, and the one check through which every Direct3D call's
// result becomes the backend's failure. Used by the Direct3D backends only (Windows).
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <utility>

#include "core/backend.h"

namespace hevc::decoder::hardware {

template <class Interface>
class ComPtr {
  public:
    ComPtr() = default;
    // Takes over a reference the caller owns.
    explicit ComPtr(Interface* owned) : pointer_(owned) {}
    ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (Interface* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }
    // Adds a reference to a pointer the caller keeps.
    static ComPtr share(Interface* borrowed) {
        if (borrowed != nullptr) {
            borrowed->AddRef();
        }
        return ComPtr(borrowed);
    }

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out parameters: drops the current reference first.
    Interface** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    Interface* release() { return std::exchange(pointer_, nullptr); }

    template <class Other>
    ComPtr<Other> query() const {
        ComPtr<Other> other;
        if (pointer_ == nullptr || FAILED(pointer_->QueryInterface(__uuidof(Other), other.put_void()))) {
            other.reset();
        }
        return other;
    }

  private:
    Interface* pointer_ = nullptr;
};

// Throws the backend's failure with `text` when `result` is a failure code.
inline void check(HRESULT result, const char* text) {
    if (FAILED(result)) {
        throw HardwareAccelerationException(text);
    }
}

}  // namespace hevc::decoder::hardware
