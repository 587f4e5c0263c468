// Comparing computed numbers with reference values within a tolerance: the one comparison
// every test uses.
//
// A computed value `got` agrees with the reference `want` when
//
//     |got - want| <= relative * max(|want|, floor, floor_of_largest * L) + absolute
//
// where L is the largest |want| of the vector compared (for a single value, |want| itself), or
// when the two are equal (so equal infinities agree). An infinity agrees with nothing else
// and NaN with nothing. The default
// Tolerance, all zero, asks for exact equality. `floor` keeps a relative tolerance from
// becoming absurdly tight near zero; `floor_of_largest` measures small elements against the
// vector's scale (a matrix's tiny elements are judged by its largest).
//
// A failure names the quantity (`what`), the element's index for a vector, both values, the
// difference and the bound it exceeded. Vectors of different lengths fail without comparing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <vector>

namespace tbk::testing {

struct Tolerance {
  double relative = 0.0;          // times |want| (raised to the floors below)
  double absolute = 0.0;          // added to the relative part
  double floor = 0.0;             // |want| is taken as at least this
  double floor_of_largest = 0.0;  // ... and as at least this share of the largest |want|
};

// tol relative to |want|.
constexpr Tolerance Relative(double tol) {
  return {.relative = tol};
}

// tol relative to |want| where |want| >= 1, tol absolute below.
constexpr Tolerance RelativeOrAbsolute(double tol) {
  return {.relative = tol, .floor = 1.0};
}

// tol relative to the largest |want| of the vector, absolute where that is below 1: a
// matrix's small elements are judged by its scale.
constexpr Tolerance RelativeToLargest(double tol) {
  return {.relative = tol, .floor = 1.0, .floor_of_largest = 1.0};
}

inline double LargestMagnitude(const std::vector<double>& values) {
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v));
  return largest;
}

// The largest |got - want| allowed; `largest` is the largest |want| of the vector compared.
inline double AllowedError(double want, const Tolerance& tol, double largest) {
  const double scale = std::max({std::fabs(want), tol.floor, tol.floor_of_largest * largest});
  return tol.relative * scale + tol.absolute;
}

inline double AllowedError(double want, const Tolerance& tol) {
  return AllowedError(want, tol, std::fabs(want));
}

inline bool IsClose(double got, double want, const Tolerance& tol, double largest) {
  if (got == want) return true;
  // An infinity agrees only with itself, whatever the bound.
  if (!std::isfinite(got) || !std::isfinite(want)) return false;
  return std::fabs(got - want) <= AllowedError(want, tol, largest);
}

inline bool IsClose(double got, double want, const Tolerance& tol) {
  return IsClose(got, want, tol, std::fabs(want));
}

namespace close_detail {

inline void ReportDistance(double got, double want, double bound, std::string_view what,
                           const std::size_t* index) {
  std::ostringstream failure;
  failure << std::setprecision(17) << what;
  if (index != nullptr) failure << " [" << *index << "]";
  failure << ": got " << got << ", want " << want << ", difference " << std::fabs(got - want)
          << " exceeds " << bound;
  ADD_FAILURE() << failure.str();
}

}  // namespace close_detail

inline void ExpectClose(double got, double want, const Tolerance& tol, std::string_view what) {
  if (!IsClose(got, want, tol))
    close_detail::ReportDistance(got, want, AllowedError(want, tol), what, nullptr);
}

inline void ExpectClose(const std::vector<double>& got, const std::vector<double>& want,
                        const Tolerance& tol, std::string_view what) {
  ASSERT_EQ(got.size(), want.size()) << what << ": number of elements";
  const double largest = LargestMagnitude(want);
  for (std::size_t i = 0; i < want.size(); ++i)
    if (!IsClose(got[i], want[i], tol, largest))
      close_detail::ReportDistance(got[i], want[i], AllowedError(want[i], tol, largest), what, &i);
}

}  // namespace tbk::testing
