// Storage whose new elements are left uninitialized: buffers reserved for the largest case and
// then filled take memory (and time) only for the part that is filled.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace arjw {

template <class T> struct UninitializedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitializedAllocator<U>; };
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T> using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

} // namespace arjw
