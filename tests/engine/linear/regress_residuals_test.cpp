// REGRESS's residual sums (SS, Durbin-Watson, rho, the sum of log weights) and the LOGL_OBS
// column, worked out while the least-squares core's last pass reads the rows, against the
// walk over the loaded observations with the coefficients in the caller's order: the same
// to the last bit, with ONE first, in the middle, last or absent, with weights, with gaps in
// the sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/linear/least_squares.h"
#include "fsrc/linear/regress_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// 700 rows of y, x1, x2, a weight w and room for LOGL_OBS.
void LoadGenerated() {
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  std::vector<double> y, x1, x2, w;
  for (int i = 0; i < 700; ++i) {
    x1.push_back(normal(gen) * 10.0);
    x2.push_back(normal(gen) + 0.2 * x1.back());
    y.push_back(3.0 - 0.7 * x1.back() + 2.0 * x2.back() + normal(gen));
    w.push_back(0.25 + (i % 5) * 0.5);
  }
  testing::LoadColumns({"Y", "X1", "X2", "W"}, {y, x1, x2, w});
}

TEST(RegressResiduals, SumsWhileTheCoreReadsEqualTheWalkOverObservations) {
  const char* commands[] = {
      "REGRESS;Lhs=y;Rhs=one,x1,x2$",       "REGRESS;Lhs=y;Rhs=x1,one,x2$",
      "REGRESS;Lhs=y;Rhs=x2,x1,one$",       "REGRESS;Lhs=y;Rhs=x1,x2$",
      "REGRESS;Lhs=y;Rhs=one,x1,x2;Wts=w$", "REGRESS;Lhs=y;Rhs=x2,one,x1;Wts=w$",
  };
  for (int gaps = 0; gaps < 2; ++gaps) {
    for (const char* command : commands) {
      RegressHarness h;
      LoadGenerated();
      if (gaps == 1) {
        for (int r = 3; r <= 700; r += 4) SetSampleFlag(r, false);
        DataAreaShape.SampleCount = 700 - 175;
      }
      h.Run(command);
      ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
      EXPECT_TRUE(RegressionFit.residuals_from_core) << command;  // the sums came from the core
      const RegressionFitRecord& f = RegressionFit;
      ModelVariableListRecord& L = ModelVariableList;
      const int K = L.rhs_count;
      const int y = L.Entry(1);
      const int wv = std::max(std::abs(L.weight_variable), 1);
      // The residual walk as an observation-by-observation loop.
      double ss = 0.0, lagged = 0.0, first_sq = 0.0, last = 0.0, logw = 0.0;
      int t = 0;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double* X = CurrentObservation.base();
        const double w = X[wv] * L.weight_scale;
        if (w > 0.0) logw += std::log(w);
        double e = X[y];
        for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * X[L.Entry(1 + i)];
        const double u = std::sqrt(std::max(w, 0.0)) * e;
        if (++t == 1) {
          first_sq = u * u;
        } else {
          lagged += last * u;
          ss += u * u;
        }
        last = u;
      });
      const double denominator = ss + first_sq;
      const double dw = (2.0 * (ss - lagged) - last * last + first_sq) / denominator;
      EXPECT_TRUE(SameBits(f.ss, ss + first_sq)) << command << " gaps " << gaps;
      EXPECT_TRUE(SameBits(f.dw, dw)) << command << " gaps " << gaps;
      EXPECT_TRUE(SameBits(f.rho, 1.0 - dw / 2.0)) << command << " gaps " << gaps;
      EXPECT_TRUE(SameBits(f.sum_log_weights, logw)) << command << " gaps " << gaps;
      // LOGL_OBS: each observation's log density with the residual SS of all of them.
      const int logl = FindVariable(EngineName("LOGL_OBS"));
      ASSERT_GT(logl, 1);
      const double st = std::sqrt(f.ss / f.n);
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double* X = CurrentObservation.base();
        double e = X[y];
        for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * X[L.Entry(1 + i)];
        const double z = e / st;
        const double expected = -0.5 * z * z - 0.91893853320467274 - std::log(st);
        EXPECT_TRUE(SameBits(X[logl], expected)) << command << " row " << DataAreaShape.CurrentRow;
      });
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
