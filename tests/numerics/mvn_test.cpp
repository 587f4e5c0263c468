// Multivariate normal integration: the integrator's own normal, quantile and bivariate
// functions against R, MVNDST against mvtnorm::pmvnorm (trivariate rectangles, singular
// correlations, the five-dimensional test problem through its printed report), the limit
// wrapper with its gradient, and the density.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "tests/numerics/distribution_oracle.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Cases;

// Exercises normal probability routines from the scalar helpers up to the wrapper that takes a
// covariance matrix. Arrays are read from index 1, with slot 0 a filler, and correlations are
// packed by rows below the diagonal as r21, r31, r32. An integer kind per variable says which
// limits count: -1 none, 0 upper only, 1 lower only, 2 both. Integrated values are held to 5e-5
// and closed forms nearly to rounding. The error estimate stays behind in MvndstState(), so it is
// read right after the call it belongs to.
TEST(MvnPackageFunctions, NormalQuantileAndBivariateMatchR) {
  // The bound is relative plus a floor: 5.01e-14 at p = 0.5, while below p = 1e-3 the 1e-16 floor
  // dominates.
  for (const auto& c : Cases("pnorm"))
    EXPECT_LE(std::fabs(NormalCdfSeries(c[0]) - c[1]), 1e-13 * c[1] + 1e-16) << c[0];
  EXPECT_EQ(NormalCdfSeries(-150), 0.0);
  EXPECT_EQ(NormalCdfSeries(150), 1.0);
  for (const auto& c : Cases("qnorm"))
    EXPECT_LE(std::fabs(NormalQuantileAs241(c[0]) - c[1]), 1e-14 * std::fabs(c[1]) + 1e-15) << c[0];
  // The quantile of 0 and 1 is a finite -9 and 9, not an infinity.
  EXPECT_EQ(NormalQuantileAs241(0), -9.0);
  EXPECT_EQ(NormalQuantileAs241(1), 9.0);
  // A loop over an empty case list would pass without testing anything.
  ASSERT_FALSE(Cases("bvn").empty());
  // The function gives P(X > a, Y > b). Negating both limits turns that into the lower-tail
  // probability of the reference, and the correlation keeps its sign because both variables flip.
  for (const auto& c : Cases("bvn"))
    EXPECT_NEAR(BivariateNormalUpper(-c[0], -c[1], c[2]), c[3], 1e-12)
        << c[0] << " " << c[1] << " " << c[2];
  EXPECT_NEAR(BivariateNormalUpper(0, 0, 0), 0.25, 1e-15);
}

TEST(Mvndst, DegenerateDimensionsAndLimits) {
  const double lo[4] = {0, -1, 0, 0}, up[4] = {0, 0.5, 0, 0}, correl[4] = {0, 0.3, 0.1, 0.2};
  int kinds[4] = {0, 2, -1, -1};
  double value = -1;
  int inform = -1;
  MVNDST(3, lo, up, kinds, correl, value, inform);
  // Variables 2 and 3 have no limits, so the correlations drop out and one interval remains:
  // 0.6915 - 0.1587 = 0.5328.
  EXPECT_NEAR(value, NormalCdf(0.5) - NormalCdf(-1), 1e-15);
  EXPECT_EQ(inform, 0);
  // This one-dimensional case leaves 2e-16 as its error; with no limits at all, as below, the
  // error is exactly 0.
  EXPECT_EQ(MvndstState().lastError, 2e-16);
  kinds[1] = -1;
  MVNDST(3, lo, up, kinds, correl, value, inform);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(MvndstState().lastError, 0.0);
  // Both dimensions are refused with inform 2, and value is overwritten with 0 instead of keeping
  // the -1 set here.
  for (int n : {0, 501}) {
    std::vector<double> a(n + 2, 0.0), c(n * (n + 1) / 2 + 2, 0.0);
    std::vector<int> k(n + 2, 0);
    value = -1;
    MVNDST(n, a.data(), a.data(), k.data(), c.data(), value, inform);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(inform, 2);
  }
}

TEST(Mvndst, TrivariateRectanglesMatchPmvnorm) {
  ASSERT_FALSE(Cases("mvn3").empty());
  for (const auto& c : Cases("mvn3")) {
    double lo[4], up[4], r[4];
    int kinds[4];
    // A reference row holds three lower limits, three upper limits, the correlations r21, r31, r32
    // and then the probability in c[9].
    for (int i = 1; i <= 3; ++i) {
      lo[i] = c[i - 1];
      up[i] = c[i + 2];
      r[i] = c[i + 5];
      const bool lowInf = std::isinf(lo[i]), upInf = std::isinf(up[i]);
      // An infinite limit is passed on through its kind: (-inf, 1.5) gives 0, (1.5, inf) gives 1.
      kinds[i] = lowInf ? (upInf ? -1 : 0) : (upInf ? 1 : 2);
    }
    double value;
    int inform;
    MVNDST(3, lo, up, kinds, r, value, inform);
    EXPECT_NEAR(value, c[9], 5e-5);
    EXPECT_EQ(inform, 0);
    EXPECT_LE(MvndstState().lastError, 5e-5);
  }
}

TEST(Mvndst, SingularCorrelationFollowsTheRankReducedProblem) {
  // X3 = X1 (correlation 1) and X3 = -X1 (correlation -1): the third limit narrows the first.
  const double lo[4] = {0, 0, 0, 0}, up[4] = {0, 0.3, -0.2, 0.1};
  const int kinds[4] = {0, 0, 0, 0};
  // The last entry, r32, has to follow from r31: 0.4 when X3 = X1 and -0.4 when X3 = -X1. Other
  // values would not form a valid correlation matrix.
  const double same[4] = {0, 0.4, 1.0, 0.4}, opposite[4] = {0, 0.4, -1.0, -0.4};
  double value;
  int inform;
  MVNDST(3, lo, up, kinds, same, value, inform);
  // X1 <= 0.3 and X1 <= 0.1 reduce to X1 <= 0.1, with X2 <= -0.2. In upper-tail form the arguments
  // change sign to -0.1 and 0.2.
  EXPECT_NEAR(value, BivariateNormalUpper(-0.1, 0.2, 0.4), 5e-5);
  // X1 <= 0.3 and -X1 <= 0.1: -0.1 <= X1 <= 0.3.
  MVNDST(3, lo, up, kinds, opposite, value, inform);
  // The strip is P(X1 <= 0.3, X2 <= -0.2) minus P(X1 <= -0.1, X2 <= -0.2), each written with
  // negated limits.
  EXPECT_NEAR(value, BivariateNormalUpper(-0.3, 0.2, 0.4) - BivariateNormalUpper(0.1, 0.2, 0.4),
              5e-5);
}

TEST(Mvndst, GeneratorSurvivesResetAndTheEngineSeed) {
  // Held by value, so that the later comparison is with the state before the seed and the reset.
  const MvndstStateRecord before = MvndstState();
  SetRandomSeed(12345);
  ResetWorkspaceRecords();
  EXPECT_EQ(MvndstState().x10, before.x10);
  EXPECT_EQ(MvndstState().x22, before.x22);
  // A fresh engine state starts from the published initial state.
  const MvndstStateRecord fresh;
  EXPECT_EQ(fresh.x10, 15485857);
  EXPECT_EQ(fresh.x22, 96210113);
}

// Keeps the printed lines for comparison and answers the remaining engine calls with fixed
// replies, so that a report can run without a user interface.
class CapturingBridge : public EngineBridge {
 public:
  std::vector<std::string> lines;
  // Each call becomes one element. Trailing blanks are cut, so padding does not matter and an
  // all-blank line is stored as "".
  void WriteOutputText(std::string_view text, int) override {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    lines.push_back(s);
  }
  void WriteTraceText(std::string_view) override {}
  void SetStatusText(std::string_view) override {}
  void ShowInfoMessage(std::string_view) override {}
  void ShowErrorMessage(std::string_view) override {}
  char AskYesNo(std::string_view) override { return 'N'; }
  int AskFileName(std::string_view, std::string&) override { return 0; }
  void AdvanceRunPosition(int, int, int& done) override { done = 1; }
  void StartProgressBar(int) override {}
  void StepProgressBar() override {}
  void HideProgressBar() override {}
};

TEST(PrintMvndstTest, PrintsTheLayoutWithValuesOfPmvnorm) {
  CapturingBridge bridge;
  EngineBridge* previous = SetEngineBridge(&bridge);
  PrintMvndstTest();
  // The bridge is put back before the first assertion: a failing ASSERT leaves the test at once,
  // and the engine would then keep a pointer to a destroyed local object.
  SetEngineBridge(previous);
  const std::vector<std::string>& out = bridge.lines;
  // Four heading lines, then three runs of 11 lines, which start at 4, 15 and 26.
  ASSERT_EQ(out.size(), 4u + 3u * 11u);
  EXPECT_EQ(out[0], "               Test of MVNDST");
  EXPECT_EQ(out[1], "Requested Accuracy  0.00005");
  EXPECT_EQ(out[2], "           Number of Dimensions is  5");
  EXPECT_EQ(out[3], "     Maximum # of Function Values is  125000");
  // Only the limits of variable 1 change between runs: lower 0, then upper 0, then none. Rows 2 to
  // 5 are the same in each run.
  const char* firstLine[3] = {" 1 0.0000  infin  1.0000", " 1 -infin 0.0000  1.0000",
                              " 1 -infin  infin  1.0000"};
  const auto& expected = Cases("mvn5");
  ASSERT_EQ(expected.size(), 3u);
  for (int run = 0; run < 3; ++run) {
    const int b = 4 + run * 11;
    EXPECT_EQ(out[b], "");
    EXPECT_EQ(out[b + 1], " I     Limits");
    EXPECT_EQ(out[b + 2], "    Lower  Upper  Lower Left of Correlation Matrix");
    EXPECT_EQ(out[b + 3], firstLine[run]);
    EXPECT_EQ(out[b + 4], " 2 0.0000 1.5198 -0.7071 1.0000");
    EXPECT_EQ(out[b + 5], " 3 1.7817  infin  0.0000 0.5000 1.0000");
    EXPECT_EQ(out[b + 6], " 4 1.4755  infin  0.0000 0.5000 0.5000 1.0000");
    EXPECT_EQ(out[b + 7], " 5 -infin 1.5949  0.0000 0.5000 0.5000 0.5000 1.0000");
    EXPECT_EQ(out[b + 8], " Results for:  MVNDST");
    // "      Value      :   " F12.6 I5, then "  Error Estimate :      (" F8.6 ")".
    const std::string& valueLine = out[b + 9];
    ASSERT_EQ(valueLine.size(), 21u + 12u + 5u);
    EXPECT_EQ(valueLine.substr(0, 21), "      Value      :   ");
    EXPECT_NEAR(std::stod(valueLine.substr(21, 12)), expected[run][0], 5e-5);
    // The last five columns are the inform code, 0 for success.
    EXPECT_EQ(valueLine.substr(33), "    0");
    const std::string& errorLine = out[b + 10];
    EXPECT_EQ(errorLine.substr(0, 25), "  Error Estimate :      (");
    EXPECT_EQ(errorLine.back(), ')');
    EXPECT_LE(std::stod(errorLine.substr(25, 8)), 5e-5);
  }
}

TEST(PrepareMultivariateNormalLimits, ProbabilitiesRejectionsAndGradient) {
  // Every limit beyond 10 sd counts as infinite: probability 1.
  const double V3[7] = {0, 4, 1, 9, 0.5, 1, 1};
  // V3 packs the lower triangle with its diagonal, so the variances are 4, 9 and 1 and each limit
  // lies 20 sd out. b has n upper limits followed by n slots for the derivatives.
  double a[4] = {0, -40, -60, -20}, b[7] = {0, 40, 60, 20, 9, 9, 9};
  int inform = -1;
  double prob = -1;
  PrepareMultivariateNormalLimits(3, a, b, V3, inform, prob, 0);
  EXPECT_EQ(prob, 1.0);
  EXPECT_EQ(inform, 0);
  EXPECT_EQ(b[4], 9.0);  // no gradient asked: the derivative slots are not touched

  const double I2[4] = {0, 1, 0, 1};
  double a2[3] = {0, -20, -20}, b2[5] = {0, 0, 0, 7, 7};
  PrepareMultivariateNormalLimits(2, a2, b2, I2, inform, prob, 0);
  EXPECT_NEAR(prob, 0.25, 5e-5);

  // Independent with variances 4 and 1: P = Phi(b1/2) Phi(b2); dP/db1 = phi(b1/2)/2 Phi(b2).
  const double V2[4] = {0, 4, 0, 1};
  // Both standardized limits are 0.5, so P = 0.6915^2 = 0.4781 and the derivatives are 0.1217 and
  // 0.2434. The lower limit -20 is 10 sd away for the first variable, where the tail is
  // negligible.
  double b3[5] = {0, 1, 0.5, 0, 0};
  PrepareMultivariateNormalLimits(2, a2, b3, V2, inform, prob, 1);
  EXPECT_EQ(inform, 0);
  auto phi = [](double x) { return std::exp(-x * x / 2) / std::sqrt(2 * M_PI); };
  EXPECT_NEAR(prob, NormalCdf(0.5) * NormalCdf(0.5), 1e-12);
  EXPECT_NEAR(b3[3], phi(0.5) / 2 * NormalCdf(0.5), 1e-6);
  EXPECT_NEAR(b3[4], phi(0.5) * NormalCdf(0.5), 1e-6);

  // Rejected: an empty interval or a variance that is not positive.
  double bad[5] = {0, -20, 0.5, 3, 3};
  PrepareMultivariateNormalLimits(2, a2, bad, V2, inform, prob, 1);
  EXPECT_EQ(inform, 1);
  EXPECT_EQ(prob, 0.0);
  EXPECT_EQ(bad[3], 0.0);
  const double notPositive[4] = {0, 0, 0, 1};
  PrepareMultivariateNormalLimits(2, a2, b3, notPositive, inform, prob, 0);
  EXPECT_EQ(inform, 1);
}

TEST(MultivariateNormalDensity, KnownValuesAndFailures) {
  // ln(2 pi) is used in single precision: densities are off the exact ones by 1.5e-7.
  double x[3] = {0, 0, 0}, y[3], V[7] = {0, 1, 0, 1, -1, -1, -1}, density = -1;
  int status = -1;
  MultivariateNormalDensity(x, V, y, 2, density, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(density, 1 / (2 * M_PI), 1e-7);
  EXPECT_EQ(V[1], 1.0);  // the first half is left as it was
  double V1[3] = {0, 4, -1};
  MultivariateNormalDensity(x, V1, y, 1, density, status);
  EXPECT_NEAR(density, 1 / std::sqrt(8 * M_PI), 1e-7);

  // y = -V^-1 x, and the exponent of a general point.
  double p[3] = {0, 1.0, -0.5}, W[7] = {0, 2, 0.5, 1, 0, 0, 0};
  MultivariateNormalDensity(p, W, y, 2, density, status);
  const double det = 2 * 1 - 0.25;
  const double i11 = 1 / det, i12 = -0.5 / det, i22 = 2 / det;
  EXPECT_NEAR(y[1], -(i11 * 1 + i12 * -0.5), 1e-12);
  EXPECT_NEAR(y[2], -(i12 * 1 + i22 * -0.5), 1e-12);
  // q is the quadratic form x'V^-1 x, here 1.142857 with det = 1.75.
  const double q = 1 * (i11 - 0.5 * i12) - 0.5 * (i12 - 0.5 * i22);
  // The constant is the single-precision ln(2 pi) mentioned above; with it the comparison can be
  // held to 1e-14 instead of 1e-7.
  EXPECT_NEAR(density, std::exp(-0.5 * (2 * 1.8378769159317017 + q + std::log(det))), 1e-14);

  double singular[7] = {0, 1, 1, 1, 0, 0, 0};
  MultivariateNormalDensity(x, singular, y, 2, density, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(density, 0.0);
  MultivariateNormalDensity(x, V, y, 0, density, status);
  EXPECT_EQ(status, 1);
  // The exponent is -40.5 - 1.84 = -42.3. The density is set to 0 but status stays 0, because a
  // far point is not a failure.
  double far[3] = {0, 9, 0}, V2[7] = {0, 1, 0, 1, 0, 0, 0};
  MultivariateNormalDensity(far, V2, y, 2, density, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(density, 0.0);  // exponent beyond -30
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
