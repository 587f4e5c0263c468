// Sized one-based views over the engine's work arrays: a vector of n elements numbered 1..n,
// a matrix of rows x columns stored by rows, and a packed symmetric matrix (the lower triangle
// by rows, element (i, j) at PackedIndex(i, j)). A view holds the base pointer the numeric
// kernels take (p[1] the first element) and its sizes; it owns nothing. Builds without NDEBUG
// (the sanitizer build among them) check every index against the sizes, so an index
// computed by hand that runs past an array stops at the line that made it.
//
//   std::vector<double> V(k * k + 1);                  element 0 unused
//   Mat1<double> v(V, k, k);   v(i, j) = ...;           in place of V[(i - 1) * k + j]
//   PackedSym<const double> h(H.data(), n);  h(i, j) == h(j, i)
#pragma once

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

template <typename T>
class Vec1 {
 public:
  Vec1() = default;
  Vec1(T* base, int n) : p_(base), n_(n) {}
  // A vector whose element 0 is unused: n = v.size() - 1 elements unless given.
  template <typename U>
  requires std::is_same_v<std::remove_const_t<T>, U> Vec1(std::vector<U>& v)
      : Vec1(v.data(), static_cast<int>(v.size()) - 1) {}
  template <typename U>
  requires(std::is_const_v<T>&& std::is_same_v<std::remove_const_t<T>, U>)
      Vec1(const std::vector<U>& v)
      : Vec1(v.data(), static_cast<int>(v.size()) - 1) {}
  // A read-only view of a writable one.
  operator Vec1<const T>() const { return Vec1<const T>(p_, n_); }

  T& operator[](int i) const {
    assert(i >= 1 && i <= n_);
    return p_[i];
  }
  int size() const { return n_; }
  T* base() const { return p_; }
  T* begin() const { return p_ + 1; }
  T* end() const { return p_ + n_ + 1; }

 private:
  T* p_ = nullptr;
  int n_ = 0;
};

template <typename T>
class Mat1 {
 public:
  Mat1() = default;
  Mat1(T* base, int rows, int columns) : p_(base), rows_(rows), columns_(columns) {}
  template <typename U>
  requires std::is_same_v<std::remove_const_t<T>, U> Mat1(std::vector<U>& v, int rows, int columns)
      : Mat1(v.data(), rows, columns) {
    assert(v.size() >= static_cast<std::size_t>(rows) * columns + 1);
  }
  template <typename U>
  requires(std::is_const_v<T>&& std::is_same_v<std::remove_const_t<T>, U>)
      Mat1(const std::vector<U>& v, int rows, int columns)
      : Mat1(v.data(), rows, columns) {
    assert(v.size() >= static_cast<std::size_t>(rows) * columns + 1);
  }
  operator Mat1<const T>() const { return Mat1<const T>(p_, rows_, columns_); }

  T& operator()(int i, int j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= columns_);
    return p_[static_cast<std::ptrdiff_t>(i - 1) * columns_ + j];
  }
  // Row i as a vector view.
  Vec1<T> row(int i) const {
    assert(i >= 1 && i <= rows_);
    return Vec1<T>(p_ + static_cast<std::ptrdiff_t>(i - 1) * columns_, columns_);
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  T* base() const { return p_; }

 private:
  T* p_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
};

template <typename T>
class PackedSym {
 public:
  PackedSym() = default;
  PackedSym(T* base, int n) : p_(base), n_(n) {}
  template <typename U>
  requires std::is_same_v<std::remove_const_t<T>, U> PackedSym(std::vector<U>& v, int n)
      : PackedSym(v.data(), n) {
    assert(v.size() >= static_cast<std::size_t>(n) * (n + 1) / 2 + 1);
  }
  template <typename U>
  requires(std::is_const_v<T>&& std::is_same_v<std::remove_const_t<T>, U>)
      PackedSym(const std::vector<U>& v, int n)
      : PackedSym(v.data(), n) {
    assert(v.size() >= static_cast<std::size_t>(n) * (n + 1) / 2 + 1);
  }
  operator PackedSym<const T>() const { return PackedSym<const T>(p_, n_); }

  // Element (i, j) = element (j, i).
  T& operator()(int i, int j) const {
    assert(i >= 1 && i <= n_ && j >= 1 && j <= n_);
    return p_[PackedIndex(i, j)];
  }
  int size() const { return n_; }
  T* base() const { return p_; }

 private:
  T* p_ = nullptr;
  int n_ = 0;
};

}  // namespace tbk
