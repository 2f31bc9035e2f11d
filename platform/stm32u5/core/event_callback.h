#pragma once
// What an event runs: any `void()` callable, kept inside the record so that scheduling allocates nothing.
// A callable too large for the record is moved to the heap behind a pointer that fits.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vstm32 {

class EventCallback {
  public:
    static constexpr std::size_t kInlineSize = 48;

    EventCallback() = default;
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, EventCallback>>>
    EventCallback(F&& callable) { // NOLINT: implicit, as callers pass lambdas
        using Stored = std::decay_t<F>;
        if constexpr (fits_inline<Stored>()) {
            ::new (storage_) Stored(std::forward<F>(callable));
            ops_ = &kOps<Stored>;
        } else {
            auto boxed = [held = std::make_unique<Stored>(std::forward<F>(callable))] { (*held)(); };
            ::new (storage_) decltype(boxed)(std::move(boxed));
            ops_ = &kOps<decltype(boxed)>;
        }
    }
    EventCallback(EventCallback&& other) noexcept { take(other); }
    EventCallback& operator=(EventCallback&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    EventCallback(const EventCallback&) = delete;
    EventCallback& operator=(const EventCallback&) = delete;
    ~EventCallback() { clear(); }

    explicit operator bool() const { return ops_ != nullptr; }
    void operator()() { ops_->invoke(storage_); }
    void clear() {
        if (ops_ && ops_->destroy)
            ops_->destroy(storage_);
        ops_ = nullptr;
    }

  private:
    struct Ops {
        void (*invoke)(void* stored);
        // Both null for a callable that is moved by copying its bytes and needs no destruction.
        void (*move_to)(void* from, void* to); // move-constructs at `to` and destroys `from`
        void (*destroy)(void* stored);
    };
    template <typename Stored> static constexpr bool is_plain() {
        return std::is_trivially_copyable_v<Stored>;
    }
    template <typename Stored> static constexpr bool fits_inline() {
        return sizeof(Stored) <= kInlineSize && alignof(Stored) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<Stored>;
    }
    template <typename Stored>
    static constexpr Ops kOps = {
        [](void* stored) { (*static_cast<Stored*>(stored))(); },
        is_plain<Stored>() ? nullptr
                           : +[](void* from, void* to) {
                                 ::new (to) Stored(std::move(*static_cast<Stored*>(from)));
                                 static_cast<Stored*>(from)->~Stored();
                             },
        is_plain<Stored>() ? nullptr : +[](void* stored) { static_cast<Stored*>(stored)->~Stored(); },
    };

    void take(EventCallback& other) {
        ops_ = other.ops_;
        if (ops_ && ops_->move_to)
            ops_->move_to(other.storage_, storage_);
        else if (ops_)
            std::memcpy(storage_, other.storage_, kInlineSize);
        other.ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
};

} // namespace vstm32
