// What the random-parameters tests share: the criterion of the last fit at a full parameter
// vector, and the values of a reference file written by an R script of tests/oracle/mixed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_fit.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {

// The simulated log-likelihood of the last fit at the full vector theta (1-based, K), with err;
// with curvature the individuals' results (ln L_i among them) are kept in the sample.
inline double RandomParametersCriterionAt(const std::vector<double>& theta, int& err,
                                          bool curvature = false) {
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  const int n = s.layout.NPAR;
  const auto at = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<double> b(at(n + 1), 0.0), g(at(n + 1), 0.0), H(at((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 1; i <= s.layout.K; ++i)
    if (const int m = s.map[at(i)]; m > 0) b[at(m)] = theta[at(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n * n)};
  EvaluateRandomParametersCriterion({.curvature = curvature}, Vec1<const double>(b.data(), n), out,
                                    s);
  err = out.err;
  return -out.F;
}

// The values of key in tests/oracle/mixed/NAME_reference.txt (a failure when absent).
inline const std::vector<double>& MixedOracle(const std::string& name, const std::string& key) {
  const std::vector<double>& v =
      ReferenceValues("tests/oracle/mixed/" + name + "_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

}  // namespace tbk::testing
