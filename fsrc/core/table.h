// One-based tables: the engine's numbered tables (slots, codes, positions) keep the numbers
// users and output see. Storage is N+1 elements with element 0 unused, so the accessor is a
// plain index; debug builds (no NDEBUG) check every index against the bounds.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tbk {

// The storage position of entry i of a 1-based table or work vector (element 0 unused).
constexpr std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// A fixed table of N entries numbered 1..N.
template <typename T, std::size_t N>
class Table {
 public:
  static constexpr std::size_t kSize = N;

  T& operator[](std::size_t i) {
    assert(i >= 1 && i <= N);
    return data_[i];
  }
  const T& operator[](std::size_t i) const {
    assert(i >= 1 && i <= N);
    return data_[i];
  }
  static constexpr std::size_t size() { return N; }
  void fill(const T& v) { data_.fill(v); }
  // The entries 1..N as a contiguous range, for loops and kernels.
  T* begin() { return data_.data() + 1; }
  T* end() { return data_.data() + N + 1; }
  const T* begin() const { return data_.data() + 1; }
  const T* end() const { return data_.data() + N + 1; }
  // Pointer p with p[1] the first entry: the form the numeric kernels take.
  T* base() { return data_.data(); }
  const T* base() const { return data_.data(); }

 private:
  std::array<T, N + 1> data_{};
};

// The storage of the run-time tables: blocks come zeroed from calloc, and an element made
// without a value is left as the block holds it. A large block is then pages the system
// has not touched yet, so a table sized for the most a run may need (the engine keeps many,
// made at start) costs nothing until its entries are used.
template <typename T>
struct ZeroedStorage {
  using value_type = T;
  ZeroedStorage() = default;
  template <typename U>
  ZeroedStorage(const ZeroedStorage<U>&) {}
  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  // Only a fresh block is filled this way (DynamicTable's sized constructor): every other
  // element is made from a value.
  template <typename U>
  void construct(U*) {
    static_assert(std::is_trivially_default_constructible_v<U>);
  }
  template <typename U, typename... Args>
  requires(sizeof...(Args) > 0) void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedStorage&, const ZeroedStorage&) { return true; }
};

// True when v's bytes are all zero: a table of such values is a zeroed block.
template <typename T>
bool IsZeroBits(const T& v) {
  if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>) {
    const unsigned char zero[sizeof(T)] = {};
    return std::memcmp(&v, zero, sizeof(T)) == 0;
  } else {
    return false;
  }
}

// A table numbered 1..size() whose size is set at run time.
template <typename T>
class DynamicTable {
 public:
  DynamicTable() = default;
  explicit DynamicTable(std::size_t n, const T& v = T()) {
    if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>) {
      if (IsZeroBits(v)) {
        data_ = Storage(n + 1);  // a fresh zeroed block, left untouched
        return;
      }
    }
    data_.assign(n + 1, v);
  }

  T& operator[](std::size_t i) {
    assert(i >= 1 && i < data_.size());
    return data_[i];
  }
  const T& operator[](std::size_t i) const {
    assert(i >= 1 && i < data_.size());
    return data_[i];
  }
  std::size_t size() const { return data_.empty() ? 0 : data_.size() - 1; }
  void resize(std::size_t n, const T& v = T()) { data_.resize(n + 1, v); }
  void assign(std::size_t n, const T& v) { data_.assign(n + 1, v); }
  T* begin() { return data_.empty() ? nullptr : data_.data() + 1; }
  T* end() { return data_.empty() ? nullptr : data_.data() + data_.size(); }
  const T* begin() const { return data_.empty() ? nullptr : data_.data() + 1; }
  const T* end() const { return data_.empty() ? nullptr : data_.data() + data_.size(); }
  T* base() { return data_.data(); }
  const T* base() const { return data_.data(); }

 private:
  using Storage = std::conditional_t<std::is_trivially_copyable_v<T> &&
                                         std::is_trivially_default_constructible_v<T>,
                                     std::vector<T, ZeroedStorage<T>>, std::vector<T>>;
  Storage data_;
};

}  // namespace tbk
