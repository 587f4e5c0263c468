// The count, tobit and Weibull likelihoods over 100,000 generated observations (25 blocks of
// the standard size; the fixed-effects Poisson over 20,000 groups of 5): one lane and eight
// give the same estimates, covariance and log likelihood (and group effects) bit for bit. The times
// of both are written to the test's log.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/datafiles/rows_cell.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr int kRows = 100000;

// x1 uniform, x2 normal; a negative binomial count (gamma-mixed Poisson, shape 2), a variable
// censored at zero and a Weibull log duration with random censoring.
void LoadGeneratedSample() {
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal;
  std::gamma_distribution<double> mixing(2.0, 0.5);
  std::vector<std::vector<double>> c(6, std::vector<double>(kRows));
  for (int i = 0; i < kRows; ++i) {
    const double x1 = uniform(rng), x2 = normal(rng);
    const double mean = std::exp(0.5 + 0.8 * x1 - 0.3 * x2);
    std::poisson_distribution<int> count(mean * mixing(rng));
    const double latent = 0.5 + 1.5 * x1 - x2 + 2.0 * normal(rng);
    const double logt = 1.0 + 0.7 * x1 + 0.2 * x2 + 0.8 * std::log(-std::log(uniform(rng)));
    const double censor = 1.5 + 2.0 * uniform(rng);
    const auto at = static_cast<std::size_t>(i);
    c[0][at] = x1;
    c[1][at] = x2;
    c[2][at] = count(rng);
    c[3][at] = std::max(latent, 0.0);
    c[4][at] = std::min(logt, censor);
    c[5][at] = logt < censor ? 1.0 : 0.0;
  }
  ShapeEmptyDataArea(kRows);
  LoadColumns({"x1", "x2", "y", "ys", "logt", "died"}, c);
}

struct Fit {
  std::vector<double> b, v, alpha;  // alpha: the fixed-effects Poisson's group effects
  double logl = 0.0;
  double seconds = 0.0;
};

Fit FitWith(const std::string& command, int lanes) {
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  RegressHarness h(std::int64_t{40} * kRows);
  LoadGeneratedSample();
  const auto start = std::chrono::steady_clock::now();
  h.Run(command);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  return {RegressHarness::Matrix("B"), RegressHarness::Matrix("VARB"),
          RegressHarness::Matrix("ALPHAFE"), RegressHarness::Scalar("LOGL"), took.count()};
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(LargeSampleLanes, OneAndEightLanesGiveTheSameBits) {
  const char* const commands[] = {
      "POISSON;Lhs=y;Rhs=one,x1,x2$",
      "NEGBIN;Lhs=y;Rhs=one,x1,x2$",
      "POISSON;Lhs=y;Rhs=one,x1,x2;Pds=5$",
      "TOBIT;Lhs=ys;Rhs=one,x1,x2$",
      "SURVIVAL;Lhs=logt,died;Rhs=one,x1,x2;Model=Weibull$",
  };
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    const Fit one = FitWith(command, 1);
    const Fit eight = FitWith(command, 8);
    ASSERT_FALSE(one.b.empty());
    EXPECT_TRUE(SameBits(one.b, eight.b)) << "B";
    EXPECT_TRUE(SameBits(one.v, eight.v)) << "VARB";
    EXPECT_TRUE(SameBits(one.alpha, eight.alpha)) << "ALPHAFE";
    EXPECT_EQ(one.alpha.empty(), std::string(command).find("Pds") == std::string::npos);
    EXPECT_EQ(std::memcmp(&one.logl, &eight.logl, sizeof(double)), 0) << "LOGL";
    RecordProperty(command, std::to_string(one.seconds) + " s on 1 lane, " +
                                std::to_string(eight.seconds) + " s on 8");
    std::printf("%-55s 1 lane %.3f s, 8 lanes %.3f s\n", command, one.seconds, eight.seconds);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
