// A vector of numbers whose resize leaves the new elements unwritten: for large work arrays
// that the caller fills completely right after sizing them, often on the worker pool's lanes.
// A std::vector<double> writes zeros into every new element first, on the thread that resizes
// it, and for a fresh allocation of many megabytes that first write (the operating system
// handing out the pages) costs as much as the filling itself. With this allocator the pages
// are first touched by the lanes that fill them. push_back, assign and insert with values
// behave as for std::vector.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tbk {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  explicit DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  // Value-less construction leaves the element as it is; every other form constructs it.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using UninitializedVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace tbk
