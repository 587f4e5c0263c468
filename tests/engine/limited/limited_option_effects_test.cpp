// The coefficient table's ;Test: after the likelihood models of the censored and frontier
// family, TOBIT's and TRUNCATION's ;Prob (the probability of a non-limit observation) and the
// fitted values of SELECT's two-step regression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

void LoadSample() {
  const std::vector<std::string> names = {"YC", "YP", "YG", "D", "YS", "YF", "X1", "Z"};
  std::vector<std::vector<double>> c(names.size());
  for (int r = 0; r < 200; ++r) {
    const double x1 = std::sin(0.7 * r) + 0.3 * std::cos(1.3 * r);
    const double z = std::sin(0.2 * r + 1.0);
    const double e = std::sin(2.1 * r + 0.5);
    const double ys = 1.0 + x1 + 0.5 * std::cos(0.45 * r) + e;
    const double row[] = {
        std::max(0.0, ys - 1.0),
        std::exp(0.3 + 0.2 * x1 + 0.3 * e),
        ys < 0.5 ? 1.0 : (ys < 1.5 ? 2.0 : 3.0),
        0.3 + x1 - 0.5 * z + std::cos(2.9 * r) > 0.0 ? 1.0 : 0.0,
        ys,
        1.0 + 0.5 * x1 + 0.15 * std::sin(3.1 * r) - 0.8 * std::pow(std::sin(1.9 * r), 4),
        x1,
        z};
    for (std::size_t j = 0; j < names.size(); ++j) c[j].push_back(row[j]);
  }
  testing::LoadColumns(names, c);
}

std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// ;Test:b(2)=0 leaves the estimates as they are and gives the Wald statistic of the second
// coefficient, (b2 / se2)^2, as CHISQ001.
TEST(LimitedOptionEffects, TestOfOneCoefficientIsItsSquaredRatio) {
  const std::string held = "PROBIT;Lhs=d;Rhs=one,x1,z;Hold$\r\n";
  const std::string commands[] = {
      "TOBIT;Lhs=yc;Rhs=one,x1",
      "TRUNCATION;Lhs=yp;Rhs=one,x1;Limits=0.5",
      "GROUPED;Lhs=yg;Rhs=one,x1;Limits=0.5,1.5",
      "LOGNORMAL;Lhs=yp;Rhs=one,x1",
      "FRONTIER;Lhs=yf;Rhs=one,x1",
      held + "SELECT;Lhs=ys;Rhs=one,x1",
      // A first table (least squares or the two-step fit) leaves the test to the model's own.
      "TOBIT;Lhs=yc;Rhs=one,x1;OLS",
      held + "SELECT;Lhs=ys;Rhs=one,x1;MLE",
  };
  RegressHarness h;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    LoadSample();
    h.bridge_.Clear();
    h.Run(command + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    h.bridge_.Clear();
    h.Run(command + ";Test:b(2)=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B"), b);
    const double ratio = b[1] / RegressHarness::StandardErrors()[1];
    EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), ratio * ratio, 1e-8 * ratio * ratio)
        << h.Dump();
  }
}

// ;Prob keeps Pr[L < y* < U] = Phi((U - x'b)/sigma) - Phi((L - x'b)/sigma) at the estimates.
TEST(LimitedOptionEffects, ProbKeepsTheNonLimitProbability) {
  struct Case {
    const char* command;
    const char* probability;  // in terms of xb and sigma (sg)
  };
  const Case cases[] = {
      {"TOBIT;Lhs=yc;Rhs=one,x1", "Phi(xb/sg)"},
      {"TOBIT;Lhs=yc;Rhs=one,x1;Limits=0,2", "Phi((2-xb)/sg)-Phi(-xb/sg)"},
      {"TRUNCATION;Lhs=yp;Rhs=one,x1;Limits=0.5", "1-Phi((0.5-xb)/sg)"},
  };
  RegressHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    LoadSample();
    h.bridge_.Clear();
    h.Run(std::string(c.command) + ";Prob=pr$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), 3u);
    h.Run("CREATE;xb=" + Num(b[0]) + "+" + Num(b[1]) + "*x1;sg=" + Num(b[2]) + ";dd=(pr-(" +
          c.probability + "))^2;pp=pr$\r\nCALC;dsum=Sum(dd);pmin=Min(pp)$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_LT(RegressHarness::Scalar("DSUM"), 1e-20);
    EXPECT_GT(RegressHarness::Scalar("PMIN"), 0.0);
  }
}

// SELECT's two-step regression keeps x'b + c lambda, lambda = phi(a)/Phi(a) where the probit's
// index is a and d = 1 and -phi(a)/(1 - Phi(a)) where d = 0, and the residual y - fitted.
TEST(LimitedOptionEffects, SelectKeepsTheCorrectedFittedValues) {
  RegressHarness h;
  LoadSample();
  h.Run("PROBIT;Lhs=d;Rhs=one,x1,z;Hold$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> a = RegressHarness::Matrix("B");
  ASSERT_EQ(a.size(), 3u);
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;Keep=fit;Res=e$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  h.Run("CREATE;a=" + Num(a[0]) + "+" + Num(a[1]) + "*x1+" + Num(a[2]) +
        "*z;lam=d*N01(a)/Phi(a)-(1-d)*N01(a)/(1-Phi(a));f=" + Num(b[0]) + "+" + Num(b[1]) + "*x1+" +
        Num(b[2]) +
        "*lam;df=(fit-f)^2;de=d*(e-(ys-f))^2$\r\n"
        "CALC;dfit=Sum(df);dres=Sum(de)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_LT(RegressHarness::Scalar("DFIT"), 1e-18);
  EXPECT_LT(RegressHarness::Scalar("DRES"), 1e-18);
  // The likelihood's fit keeps its own: its probit, slopes and sigma rho (B = gamma, b, sigma,
  // rho).
  h.bridge_.Clear();
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;MLE;Keep=fit2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> m = RegressHarness::Matrix("B");
  ASSERT_EQ(m.size(), 7u);
  h.Run("CREATE;a=" + Num(m[0]) + "+" + Num(m[1]) + "*x1+" + Num(m[2]) +
        "*z;lam=d*N01(a)/Phi(a)-(1-d)*N01(a)/(1-Phi(a));f=" + Num(m[3]) + "+" + Num(m[4]) + "*x1+" +
        Num(m[5] * m[6]) + "*lam;df=(fit2-f)^2$\r\nCALC;dfit=Sum(df)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_LT(RegressHarness::Scalar("DFIT"), 1e-18);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
