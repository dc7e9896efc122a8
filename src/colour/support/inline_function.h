// A copyable callable held inside the object itself, never on a heap: the row functions of a plan live in the
// plan's stage records, which come from the host's memory, and so do the tables their captures own.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace quorvane::colour {

template <typename Signature, std::size_t Capacity>
class inline_function;

template <typename R, typename... Args, std::size_t Capacity>
class inline_function<R(Args...), Capacity> {
  public:
    inline_function() = default;
    // Any callable that fits; a larger one fails to compile, so the capacity grows with the captures it must hold.
    // The constraint keeps copies and moves of an inline_function away from this constructor.
    // It stands in for a lambda, so it converts implicitly.
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, inline_function> &&
             std::is_invocable_r_v<R, const std::remove_cvref_t<F>&, Args...>)
        inline_function(F&& f) {  // NOLINT(bugprone-forwarding-reference-overload, google-explicit-constructor)
        using T = std::remove_cvref_t<F>;
        static_assert(sizeof(T) <= Capacity, "the callable's captures outgrow the inline storage");
        static_assert(alignof(T) <= alignof(std::max_align_t));
        // Moving must not copy: a const capture of a table would allocate, and might throw, on every move.
        static_assert(std::is_nothrow_move_constructible_v<T>, "capture tables by non-const value");
        ::new (static_cast<void*>(storage_)) T(std::forward<F>(f));
        call_ = [](const void* object, Args... args) -> R {
            return (*static_cast<const T*>(object))(std::forward<Args>(args)...);
        };
        manage_ = [](operation op, void* to, void* from) {
            switch (op) {
                case operation::copy:
                    ::new (to) T(*static_cast<const T*>(from));
                    return;
                case operation::move:
                    ::new (to) T(std::move(*static_cast<T*>(from)));
                    return;
                case operation::destroy:
                    static_cast<T*>(to)->~T();
                    return;
            }
        };
    }
    inline_function(const inline_function& other) { assign(other, operation::copy); }
    inline_function(inline_function&& other) noexcept { assign(other, operation::move); }
    inline_function& operator=(const inline_function& other) {
        if (this != &other) {
            reset();
            assign(other, operation::copy);
        }
        return *this;
    }
    inline_function& operator=(inline_function&& other) noexcept {
        if (this != &other) {
            reset();
            assign(other, operation::move);
        }
        return *this;
    }
    ~inline_function() { reset(); }

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Args... args) const { return call_(storage_, std::forward<Args>(args)...); }

  private:
    enum class operation : unsigned char { copy, move, destroy };

    // Copying may throw (a capture's table may not get its memory); the target then stays empty.
    void assign(const inline_function& other, operation op) {
        if (other.call_ == nullptr) {
            return;
        }
        other.manage_(op, storage_, const_cast<unsigned char*>(other.storage_));
        call_ = other.call_;
        manage_ = other.manage_;
    }
    void reset() {
        if (call_ != nullptr) {
            manage_(operation::destroy, storage_, nullptr);
            call_ = nullptr;
            manage_ = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char storage_[Capacity];
    R (*call_)(const void*, Args...) = nullptr;
    void (*manage_)(operation, void*, void*) = nullptr;
};

}  // namespace quorvane::colour
