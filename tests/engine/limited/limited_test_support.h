// What the tests of the limited dependent variable models share: a column of the data area,
// a run's error lines, and the censored regression's criterion with its derivatives held to
// central differences.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/units.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {

// The values of variable name over the rows of the sample (empty when there is no such
// variable).
inline std::vector<double> Column(const char* name) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int row = 1; row <= DataAreaShape.SampleCount; ++row)
    out.push_back(FetchDataCell(row, v - 1));
  return out;
}

// The run's error lines (warnings such as 141 of a rejected trial step aside).
inline std::vector<std::string> ErrorLines(const RegressHarness& h) {
  std::vector<std::string> out;
  for (const std::string& e : h.Errors())
    if (e.find("Error") != std::string::npos) out.push_back(e);
  return out;
}

// The bytes of the file at path.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What commands write to the export file opened before them (OPEN;EXPORT=, in a folder made
// for it and removed after) and closed after them, set-up run first; h keeps the run's output.
inline std::string Exported(RegressHarness& h, const std::string& setup,
                            const std::string& commands) {
  char dir[] = "/tmp/tbkexportXXXXXX";
  if (mkdtemp(dir) == nullptr) {
    ADD_FAILURE() << "no folder for the export file";
    return {};
  }
  const std::string file = std::string(dir) + "/export.csv";
  h.Run(setup + "OPEN;EXPORT=" + file + "$\n" + commands + "$\nCLOSE;EXPORT$");
  recio::CloseAllUnits();
  const std::string bytes = ReadFile(file);
  std::filesystem::remove_all(dir);
  return bytes;
}

// One evaluation of the censored regression's criterion over d at b(1..n): F, g and, with
// curvature, H; returns the error word.
inline int EvaluateCensored(CensoredRegressionSample& d, const double* at, int n, bool curvature,
                            double& F, std::vector<double>& g, std::vector<double>& H) {
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  EvaluateCensoredRegressionCriterion({.curvature = curvature}, Vec1<const double>(at, n), out, d);
  F = out.F;
  return out.err;
}

// The gradient and the packed Hessian of the censored regression's criterion over d at
// b = (0.3, 0.8, 0.9) against central differences of F and g (step 1e-5): to 1e-6 and 1e-5.
inline void ExpectCensoredDerivativesMatchDifferences(CensoredRegressionSample& d) {
  const int n = 3;
  const double b[] = {0.0, 0.3, 0.8, 0.9};
  double F = 0.0;
  std::vector<double> g(n + 1), H(static_cast<std::size_t>((n + 2) * (n + 2)) + 1);
  ASSERT_EQ(EvaluateCensored(d, b, n, true, F, g, H), 0);
  std::vector<double> w(H.size());
  const auto rows = DifferenceValueAndGradient(
      [&](const std::vector<double>& at, double& Fa, std::vector<double>& ga) {
        return EvaluateCensored(d, at.data(), n, false, Fa, ga, w) == 0;
      },
      std::vector<double>(b, b + 4), FixedStep(1e-5));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
  for (int j = 1; j <= n; ++j) {
    const std::size_t column = static_cast<std::size_t>(j - 1);
    EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][column], 1e-6) << j;
    for (int i = 1; i <= n; ++i)
      EXPECT_NEAR(H[static_cast<std::size_t>(PackedIndex(i, j))],
                  rows[static_cast<std::size_t>(i)][column], 1e-5)
          << i << "," << j;
  }
}

}  // namespace tbk::testing
