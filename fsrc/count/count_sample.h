// The observations of a count command, loaded once by the command (or by a model it hands on
// to) and passed to the Poisson fit, the count criterion at every evaluation and the results: the
// count, the weight, the regressors, the exposure, each observation's limit words and the
// dispersion variables.
#pragma once

#include <cstddef>
#include <vector>

namespace tbk {

struct CountSampleRecord {
  bool active = false;
  int N = 0;  // observations
  int K = 0;  // regressors
  int L = 0;  // dispersion variables
  int M = 0;  // splitting variables of a zero-inflated model
  std::vector<double> y, w;
  std::vector<double> x;            // N rows of K
  std::vector<double> logExposure;  // ln of the exposure (0 without one)
  std::vector<double> limit;        // the loaded observation limit
  std::vector<int> integerLimit;
  std::vector<int> direction;  // 0 from below, 1 from above
  std::vector<double> d;       // N rows of L
  std::vector<double> z;       // N rows of M
  std::vector<int> row;        // data row of each observation

  const double* X(int i) const { return x.data() + static_cast<std::size_t>(i) * K; }
  const double* D(int i) const { return d.data() + static_cast<std::size_t>(i) * L; }
  const double* Zr(int i) const { return z.data() + static_cast<std::size_t>(i) * M; }
};

// Advises the system to back a reserved column of a large sample with large pages: filling
// it then takes a five-hundredth of the page faults, which on some machines cost more than
// the pass that fills it. Only advice (nothing changes where large pages are off); called
// after the column's storage is reserved, before it is filled.
void AdviseLargeColumnPages(const void* data, std::size_t bytes);
template <typename T>
void AdviseLargeColumnPages(const std::vector<T>& column) {
  AdviseLargeColumnPages(column.data(), column.capacity() * sizeof(T));
}

}  // namespace tbk
