// REGRESS;Model=GARCH end to end, against R (tests/oracle/timeseries/make_garch_oracle.R: the
// likelihood written out and maximised by optim with Newton polishing, the robust covariance
// from numDeriv's scores, tseries::garch on the demeaned DAX returns).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/garch_model.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/timeseries/garch_reference.txt");
  return ref;
}

std::string Read() {
  return "READ;FILE=" + RegressHarness::Fixture("timeseries/dax_returns.csv") + "$\r\n";
}

// Errors, not warnings (the search meets points where h(t) is not positive and says so).
bool NoErrors(const RegressHarness& h) {
  for (const auto& e : h.Errors())
    if (e.rfind("Error", 0) == 0) return false;
  return true;
}

double Relative(double a, double b) {
  return std::fabs(a - b) / std::max(1e-3, std::fabs(b));
}

// The numbers of the table row labelled label (stars dropped).
std::vector<double> Row(const RegressHarness& h, const std::string& label) {
  std::vector<double> v;
  for (const auto& l : h.Lines()) {
    if (l.size() < 9 || l[8] != '|' || l.substr(0, 8).find(label) == std::string::npos) continue;
    std::string rest = l.substr(9);
    for (char& c : rest)
      if (c == '*') c = ' ';
    const char* p = rest.c_str();
    char* end = nullptr;
    for (double x = std::strtod(p, &end); end != p; x = std::strtod(p, &end)) {
      v.push_back(x);
      p = end;
    }
  }
  return v;
}

TEST(Garch, OneOneEqualsTheLikelihoodMaximisedInR) {
  RegressHarness h;
  h.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1);Cvar=hv$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  const std::vector<double>& b = Ref().at("garch11.b");
  EXPECT_LT(Relative(RegressHarness::Matrix("B").at(0), b[0]), 1e-5);
  const std::vector<double> variance = RegressHarness::Matrix("VARIANCE");
  ASSERT_EQ(variance.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(Relative(variance[i], b[i + 1]), 1e-5) << i;
  EXPECT_LT(Relative(variance[3], Ref().at("garch11.equil")[0]), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref().at("garch11.logL")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The robust covariance: VARB holds the mean equation's block; the table the rest.
  const std::vector<double>& se = Ref().at("garch11.se");
  EXPECT_LT(Relative(std::sqrt(RegressHarness::Matrix("VARB").at(0)), se[0]), 1e-4);
  const char* labels[] = {"Alpha(0)", "Delta(1)", "Alpha(1)"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<double> row = Row(h, labels[i]);
    ASSERT_GE(row.size(), 2u) << labels[i];
    EXPECT_NEAR(row[1], se[i + 1], 1e-5) << labels[i];
  }
  const std::vector<double> equil = Row(h, "EquilVar");
  ASSERT_GE(equil.size(), 2u);
  EXPECT_NEAR(equil[1], Ref().at("garch11.equil")[1], 1e-5);
  EXPECT_TRUE(h.Has("Wald statistic for GARCH =     1241.555")) << h.Dump();
  EXPECT_TRUE(h.Has("GARCH Model, P = 1, Q = 1"));
  EXPECT_TRUE(h.Has("Restricted log likelihood   -2692.40737"));
  // Within 2% of tseries::garch, whose recursion starts otherwise.
  const std::vector<double>& ts = Ref().at("garch11.tseries");
  EXPECT_LT(Relative(variance[0], ts[0]), 0.02);
  EXPECT_LT(Relative(variance[1], ts[2]), 0.02);
  EXPECT_LT(Relative(variance[2], ts[1]), 0.02);
  // ;Cvar= keeps h(t).
  const int hv = FindVariable(EngineName("HV"));
  ASSERT_GT(hv, 1);
  const std::vector<double>& ref_h = Ref().at("garch11.h");
  const int rows[] = {1, 2, 100, 1859};
  for (int k = 0; k < 4; ++k)
    EXPECT_LT(Relative(FetchDataCell(rows[k], hv - 1), ref_h[static_cast<std::size_t>(k)]), 1e-5)
        << rows[k];
  // LOGL_OBS: each observation's ln L term at the estimates, summing to LOGL; the first is the
  // normal log density of e(1) with variance h(1).
  const int lo = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(lo, 1);
  double sum = 0.0;
  for (int row = 1; row <= 1859; ++row) sum += FetchDataCell(row, lo - 1);
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-8);
  const int r = FindVariable(EngineName("R"));
  const double e1 = FetchDataCell(1, r - 1) - RegressHarness::Matrix("B").at(0);
  const double h1 = FetchDataCell(1, hv - 1);
  EXPECT_NEAR(FetchDataCell(1, lo - 1), -0.5 * (std::log(2.0 * M_PI * h1) + e1 * e1 / h1), 1e-12);
  // PARTIALS and SIMULATE read the mean equation: a linear function of the constant, with s
  // (the scalar S) after it.
  const PartialsModelSetupRecord& ps = PartialsModelSetup;
  EXPECT_EQ(ps.type, kPartialsLinearFunction);
  EXPECT_EQ(ps.K, 1);
  EXPECT_DOUBLE_EQ(ps.b.at(1), RegressHarness::Matrix("B").at(0));
  EXPECT_DOUBLE_EQ(ps.V.at(1), RegressHarness::Matrix("VARB").at(0));
  EXPECT_DOUBLE_EQ(ps.theta1, RegressHarness::Scalar("S"));
}

TEST(Garch, InMeanFormAndTheOrdersItRefuses) {
  RegressHarness m;
  m.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1,1)$");
  ASSERT_TRUE(NoErrors(m)) << m.Dump();
  EXPECT_TRUE(m.Has("GARCH IN MEAN MODEL"));
  EXPECT_TRUE(m.Has("GRCHMean"));
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref().at("garchm11.logL")[0], 1e-5);
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LT(Relative(b[1], Ref().at("garchm11.b")[1]), 1e-4);
  // The in-mean function needs h(t): no set-up for PARTIALS, but LOGL_OBS still sums to LOGL.
  EXPECT_EQ(PartialsModelSetup.type, 0);
  const int lo = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(lo, 1);
  double sum = 0.0;
  for (int row = 1; row <= 1859; ++row) sum += FetchDataCell(row, lo - 1);
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-8);

  RegressHarness q0;
  q0.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,0)$");
  EXPECT_TRUE(q0.HasError(671, "GARCH model with Q=0 is fit by OLS.")) << q0.Dump();
  EXPECT_TRUE(q0.Has("OLS Starting Values for GARCH Model"));
  EXPECT_TRUE(q0.Has("White heteroscedasticity consistent Asy.Cov matrix"));

  RegressHarness big;
  big.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(21,1)$");
  EXPECT_TRUE(big.HasError(671, "GARCH orders P and Q must be at most 20.")) << big.Dump();
  EXPECT_FALSE(big.Has("OLS Starting Values"));

  // A negative order counts as 0.
  RegressHarness neg;
  neg.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(-1,1)$");
  EXPECT_TRUE(neg.Has("GARCH Model, P = 0, Q = 1")) << neg.Dump();
  EXPECT_TRUE(neg.HasError(1284, "GARCH(P,Q): a negative order is 0: GARCH(0,1) fitted."))
      << neg.Dump();
}

// ;Rst= and ;Cml: against the likelihood maximised over the free parameters in R: delta fixed
// at 0.9, and delta + alpha = 0.98. Each estimate is (b, alpha0, delta, alpha, logL).
TEST(Garch, RestrictionsEqualTheRestrictedMaximumInR) {
  struct Case {
    const char* options;
    const char* key;
  };
  const Case cases[] = {{";Rst=b0,a0,0.9,a1", "garch11.fixd"},
                        {";Cml:b(3)+b(4)=0.98", "garch11.cml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RegressHarness h;
    h.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1)" + c.options + "$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::vector<double>& ref = Ref().at(c.key);
    EXPECT_LT(Relative(RegressHarness::Matrix("B").at(0), ref[0]), 1e-5);
    const std::vector<double> variance = RegressHarness::Matrix("VARIANCE");
    ASSERT_GE(variance.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(Relative(variance[i], ref[i + 1]), 1e-5) << i;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[4], 1e-6);
    // The restriction holds exactly.
    if (std::string(c.key) == "garch11.fixd")
      EXPECT_EQ(variance[1], 0.9);
    else
      EXPECT_NEAR(variance[1] + variance[2], 0.98, 1e-12);
  }
}

TEST(GarchCriterion, StationarityAndVarianceGuards) {
  // The criterion alone, right after a command whose fit held delta at 0.9: that fit's
  // restrictions went with its own sample, and this one is given all four parameters.
  RegressHarness restricted;
  restricted.Run(Read() + "REGRESS;Lhs=r;Rhs=one;Model=GARCH(1,1);Rst=b0,a0,0.9,a1$");
  ASSERT_TRUE(NoErrors(restricted)) << restricted.Dump();
  GarchSample s;
  s.n = 3;
  s.K = 1;
  s.P = 1;
  s.Q = 1;
  s.y = {0.0, 0.0, 0.0};
  s.x = {1.0, 1.0, 1.0};
  std::vector<double> g(5, 0.0), H(5, 0.0);
  auto evaluate = [&](std::vector<double> b) {
    CriterionOutput out{.g = Vec1<double>(g.data(), 4), .H = Vec1<double>(H.data(), 4)};
    ComputeGarchCriterion({}, Vec1<const double>(b.data(), 4), out, s);
    return out;
  };
  // delta(1) = 0.995: 1 - delta below 0.01.
  EXPECT_EQ(evaluate({0.0, 0.0, 1.0, 0.995, 0.0}).err, 141);
  // No lag terms and alpha0 <= 0: h(1) is not positive.
  EXPECT_EQ(evaluate({0.0, 0.0, 0.0, 0.0, 0.0}).err, 141);
  // h(t) = 1 and e(t) = 0 for every t: F = n ln(2 pi) / 2.
  const CriterionOutput out = evaluate({0.0, 0.0, 1.0, 0.0, 0.0});
  EXPECT_EQ(out.err, 0);
  EXPECT_NEAR(out.F, 3 * 0.9189385332046727, 1e-12);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
