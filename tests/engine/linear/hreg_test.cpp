// HREG end to end against R (tests/oracle/linear/make_hreg_oracle.R on AER's CPS1985): the
// groupwise form against lm with the groups' variances, the multiplicative form against the
// scoring iterations written out in R and optim's maximum of the same likelihood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/linear/hreg_reference.txt");
  return ref;
}

std::string Read() {
  return "READ;FILE=" + RegressHarness::Fixture("linear/hreg_cps1985.csv") + "$\r\n";
}

double Relative(double a, double b) {
  return std::fabs(a - b) / std::max(1e-12, std::fabs(b));
}

// The numbers of the table rows labelled label (stars dropped), every table in order.
std::vector<double> Rows(const RegressHarness& h, const std::string& label) {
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

TEST(Hreg, GroupwiseEqualsLeastSquaresWithTheGroupsVariances) {
  RegressHarness h;
  h.Run(Read() + "HREG;Lhs=lwage;Rhs=one,educ,exper;Group=occ$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The GLS estimates are the command's result.
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& rb = Ref().at("hreg.group.gls.b");
  const std::vector<double>& rV = Ref().at("hreg.group.gls.V");
  ASSERT_EQ(b.size(), 3u);
  ASSERT_EQ(V.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(Relative(b[i], rb[i]), 1e-10) << i;
  for (std::size_t i = 0; i < 9; ++i) EXPECT_LT(Relative(V[i], rV[i]), 1e-10) << i;
  EXPECT_TRUE(h.Has("Average variance of      6 groups is    0.232991")) << h.Dump();
  EXPECT_TRUE(h.Has("Groups are defined by OCC"));
  EXPECT_TRUE(h.Has("Standard errors corrected for groupwise heteroscedasticity"));
  EXPECT_LT(Relative(RegressHarness::Scalar("SSQRD"), Ref().at("hreg.group.avg")[0]), 1e-12);
  EXPECT_EQ(RegressHarness::Scalar("LMDA"), 6.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The OLS table above it: lm's b with the corrected standard errors (to the printed 5
  // decimals).
  const std::vector<double> educ = Rows(h, "EDUC");
  const std::vector<double>& ob = Ref().at("hreg.group.ols.b");
  const std::vector<double>& oV = Ref().at("hreg.group.ols.V");
  ASSERT_GE(educ.size(), 2u);
  EXPECT_NEAR(educ[0], ob[1], 6e-6);
  EXPECT_NEAR(educ[1], std::sqrt(oV[4]), 6e-6);
}

TEST(Hreg, MultiplicativeEqualsTheScoringIterationsAndTheMaximum) {
  RegressHarness h;
  h.Run(Read() + "HREG;Lhs=lwage;Rhs=one,educ,exper;Rh2=educ,exper$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 6u);
  const std::vector<double>& rb = Ref().at("hreg.mult.b");
  const std::vector<double>& rg = Ref().at("hreg.mult.g");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(Relative(b[i], rb[i]), 1e-9) << i;
  EXPECT_LT(Relative(b[3], Ref().at("hreg.mult.sigma")[0]), 1e-9);
  EXPECT_LT(Relative(b[4], rg[1]), 1e-9);
  EXPECT_LT(Relative(b[5], rg[2]), 1e-9);
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& rse = Ref().at("hreg.mult.se");
  ASSERT_EQ(se.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(Relative(se[i], rse[i]), 1e-9) << i;
  const double logL = RegressHarness::Scalar("LOGL");
  EXPECT_NEAR(logL, Ref().at("hreg.mult.logL")[0], 1e-9);
  EXPECT_NEAR(logL, Ref().at("hreg.mult.optim")[0], 1e-6);
  EXPECT_NEAR(logL, -350.943, 5e-4);
  // logL0 equals lm's log-likelihood.
  EXPECT_TRUE(h.Has("-352.46380")) << h.Dump();
  EXPECT_TRUE(h.Has("Variance function (log-linear)"));
  EXPECT_TRUE(h.Has("Sigma"));
  const std::vector<double> gamma = RegressHarness::Matrix("GAMMA");
  ASSERT_EQ(gamma.size(), 3u);
  EXPECT_DOUBLE_EQ(gamma[0], b[3]);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_LT(Relative(RegressHarness::Scalar("S"), b[3]), 1e-14);
  // The predictions' scale is the standard deviation at the means of z, not sigma.
  EXPECT_LT(Relative(PredictionParameters[1], Ref().at("hreg.mult.pscale")[0]), 1e-9);
}

// ;Wts=: Var(e_i) = exp(g'z_i) / w_i, w scaled to mean 1. The iterations with the product of
// weights, optim's maximum of that likelihood, and lm with weights w exp(-g'z) at the maximum.
TEST(Hreg, WeightedMultiplicativeUsesTheProductOfWeights) {
  RegressHarness h;
  h.Run(Read() + "HREG;Lhs=lwage;Rhs=one,educ,exper;Rh2=educ,exper;Wts=occ$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 6u);
  const std::vector<double>& rb = Ref().at("hreg.wts.b");
  const std::vector<double>& rg = Ref().at("hreg.wts.g");
  const std::vector<double>& opt = Ref().at("hreg.wts.optim");
  const std::vector<double>& lm = Ref().at("hreg.wts.lm");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_LT(Relative(b[i], rb[i]), 1e-9) << i;
    EXPECT_LT(Relative(b[i], opt[1 + i]), 1e-5) << i;
    EXPECT_LT(Relative(b[i], lm[i]), 1e-4) << i;
  }
  EXPECT_LT(Relative(b[3], std::exp(rg[0] / 2)), 1e-9);
  EXPECT_LT(Relative(b[4], rg[1]), 1e-9);
  EXPECT_LT(Relative(b[5], rg[2]), 1e-9);
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& rse = Ref().at("hreg.wts.se");
  ASSERT_EQ(se.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(Relative(se[i], rse[i]), 1e-9) << i;
  // The b block of the covariance is lm's (X'WX)^-1.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_LT(Relative(se[i], std::sqrt(lm[3 + 4 * i])), 1e-4) << i;
  const double logL = RegressHarness::Scalar("LOGL");
  EXPECT_NEAR(logL, Ref().at("hreg.wts.logL")[0], 1e-9);
  EXPECT_NEAR(logL, opt[0], 1e-6);
  // logL0 is the weighted least-squares log-likelihood.
  char logL0[32];
  std::snprintf(logL0, sizeof logL0, "%.5f", Ref().at("hreg.wts.logL0")[0]);
  EXPECT_TRUE(h.Has(logL0)) << logL0 << "\n" << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

TEST(Hreg, IterationLimitAndRefusals) {
  {
    // ;Maxit=0: the LM statistic at the start values, 136, and the start values as results.
    RegressHarness h;
    h.Run(Read() + "HREG;Lhs=lwage;Rhs=one,educ,exper;Rh2=educ,exper;Maxit=0$");
    EXPECT_TRUE(h.HasError(136, "Maximum iterations exceeded")) << h.Dump();
    const std::vector<double>& ref = Ref().at("hreg.mult.maxit0");
    EXPECT_LT(Relative(RegressHarness::Scalar("LMSTAT"), ref[0]), 1e-9);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), 6u);
    EXPECT_LT(Relative(b[1], ref[2]), 1e-9);
    EXPECT_LT(Relative(b[3], std::exp(ref[4] / 2)), 1e-9);
    EXPECT_LT(Relative(b[5], ref[6]), 1e-9);
  }
  struct Case {
    std::string commands;
    int code;
    const char* text;
    double exitcode;
  };
  const std::vector<Case> cases = {
      {"HREG;Lhs=lwage;Rhs=one,educ;Rh2=one$", 98, "must include ;RH2", 5.0},
      {"CREATE;big=1e6*lwage$\r\nHREG;Lhs=big;Rhs=one,educ;Rh2=exper$", 410, "Estimates diverging",
       4.0},
      {"HREG;Lhs=lwage;Rhs=one,educ;Rh2=exper;Start=0.5,0.1,-2$", 32, "Start vals.", 5.0},
      {"HREG;Lhs=lwage;Rhs=one,educ;Group=nosuch$", 451, "not in the names table", 5.0},
      {"HREG;Lhs=lwage;Rhs=one,educ;Group=occ;Wts=educ$", 890, "Group=...;Wts=", 5.0},
      // A group of one observation fitted exactly by its own dummy variable.
      {"CREATE;d1=(_obsno=1)$\r\nCREATE;g=1+(_obsno=1)+2*(_obsno>200)$\r\n"
       "HREG;Lhs=lwage;Rhs=one,educ,d1;Group=g$",
       451, "HREG;Groups: group       2 has zero residual variance.", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h;
    h.Run(Read() + c.commands);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exitcode);
  }
}

// 250,000 groups run; one more is refused before least squares.
TEST(Hreg, GroupTableHoldsAQuarterMillionGroups) {
  for (int groups : {250000, 250001}) {
    SCOPED_TRACE(groups);
    char name[] = "/tmp/tbkhregXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    {
      std::ofstream out(name);
      out << "y,x,g\n";
      unsigned state = 12345u;
      for (int i = 1; i <= groups; ++i) {
        state = state * 1103515245u + 12345u;
        const double u = static_cast<double>((state >> 8) % 100000) / 100000.0 + 0.01;
        out << 1.0 + 0.5 * (i % 7) + u << ',' << (i % 7) << ',' << i << '\n';
      }
    }
    RegressHarness h(8LL * (groups + 1));
    h.Run(std::string("READ;FILE=") + name + "$\r\nHREG;Lhs=y;Rhs=one,x;Group=g$");
    std::remove(name);
    if (groups == 250000) {
      // Every group is one observation, and the run is told so.
      EXPECT_EQ(h.Errors().size(), 1u) << h.Dump().substr(0, 2000);
      EXPECT_TRUE(h.HasError(1305, "HREG: 250000 groups have 1 observation; variance = e(i)^2."));
      EXPECT_EQ(RegressHarness::Scalar("LMDA"), 250000.0);
    } else {
      EXPECT_TRUE(h.HasError(451, "Too many (> 250000) groups for HREG;groups"));
      EXPECT_FALSE(h.Has("Groupwise Heteroscedastic Regression - OLS"));
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
