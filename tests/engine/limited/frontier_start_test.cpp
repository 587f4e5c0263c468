// FRONTIER from its default start on two cost functions whose least-squares residuals are
// skewed as far as the half normal allows (AER's Electricity1955 and Electricity1970, prices
// relative to fuel's): every cross-section form reaches the maximum R finds from several starts
// (tests/oracle/limited/make_frontier_start_oracle.R); the truncated normal, which has no
// maximum there, climbs to the exponential form's supremum. The start values' bound on the
// share of u. E[u|e] in both tails of mu*/sigma* against R's exact computation, by formula and
// for the rice farms' truncated-normal frontier whose 17 farms lie above mu*/sigma* = 6.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_start.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Ref = std::map<std::string, std::vector<double>>;

const Ref& StartReference() {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_start_reference.txt");
  return ref;
}

constexpr std::int64_t kCells = 900LL * 1100;

struct Electricity {
  const char* tag;
  const char* csv;
  const char* command;
};
const Electricity kSets[] = {
    {"e55", "limited/electricity1955.csv", "FRONTIER;Lhs=lc;Rhs=one,lq,lpl,lpk;Cost"},
    {"e70", "limited/electricity1970p.csv", "FRONTIER;Lhs=lc;Rhs=one,lq,lq2,lpl,lpk;Cost"},
};

// Each form from its default start: B and LOGL at R's maximum. (Before the start was bounded the
// half normal ran to lambda = 1e7 on Electricity1955, 7.5 below the maximum, and the exponential
// form stopped with error 805 on Electricity1970.) The Rayleigh form on Electricity1955 has its
// supremum on the edge sigma(v) -> 0, the deterministic frontier above every observation, 0.13
// above the maximum inside, which the fit and R's search from the same region reach.
TEST(FrontierStart, ElectricityFormsReachTheMaximum) {
  const Ref& ref = StartReference();
  ASSERT_FALSE(ref.empty());
  struct Form {
    const char* key;
    const char* options;
    // The search ends by its convergence test (the het truncated form's scores are central
    // differences, too coarse for the gradient test at its maximum).
    bool converges;
  };
  const Form forms[] = {
      {"half", "$", true},
      {"expo", ";Model=E$", true},
      // BHHH on the outer products of the scores (it took the exact Hessian, indefinite at the
      // start, and ended with 803 and 805 on Electricity1970).
      {"expo", ";Model=E;Alg=BHHH$", true},
      {"het", ";Het;Hfu=lq$", true},
      {"hettrunc", ";Model=T;Hfu=lq$", false},
      {"rayleigh", ";Model=Rayleigh$", true},
  };
  for (const Electricity& set : kSets)
    for (const Form& form : forms) {
      const std::string key = std::string(set.tag) + "." + form.key;
      SCOPED_TRACE(key + form.options);
      RegressHarness h(kCells);
      RegressHarness::LoadCsv(set.csv);
      h.Run(std::string(set.command) + form.options);
      ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << h.Dump();
      const std::vector<double> b = RegressHarness::Matrix("B");
      const std::vector<double>& want = ref.at(key + ".b");
      ASSERT_EQ(b.size(), want.size());
      for (std::size_t k = 0; k < b.size(); ++k)
        EXPECT_NEAR(b[k], want[k], 1e-4 * std::max(1.0, std::fabs(want[k]))) << "B " << k;
      if (form.converges) EXPECT_TRUE(h.Has("Iterative procedure has converged")) << h.Dump();
    }
}

// The truncated normal has no maximum on these data: its likelihood rises towards the
// exponential form's maximum as mu goes to -infinity. The fit follows that ridge past the point
// mu = -100 of R's path (it stopped near lambda = 5e5, 30 below, on Electricity1955). The gamma
// form at P = 1 is the exponential (the simulated term is 0 there): its maximum is no lower.
TEST(FrontierStart, TruncatedAndGammaFormsAgainstTheExponentialMaximum) {
  const Ref& ref = StartReference();
  for (const Electricity& set : kSets) {
    const std::string tag = set.tag;
    SCOPED_TRACE(tag);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(set.csv);
    h.Run(std::string(set.command) + ";Model=T$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const double sup = ref.at(tag + ".trunc.sup")[0];
    EXPECT_LE(RegressHarness::Scalar("LOGL"), sup + 1e-6);
    EXPECT_GT(RegressHarness::Scalar("LOGL"), ref.at(tag + ".trunc.path")[2]);
    h.Run(std::string(set.command) + ";Model=Gamma$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    EXPECT_TRUE(h.Has("Iterative procedure has converged")) << h.Dump();
    EXPECT_GE(RegressHarness::Scalar("LOGL"), ref.at(tag + ".expo.logl")[0] - 1e-6);
  }
}

// The start gives u at most 0.9 of the residual variance, whatever the skewness: below the bound
// the moment estimators themselves; at the bound sigma(v)^2 = 0.1 s2, in the residuals' scale.
TEST(FrontierStart, StartValuesBoundTheShareOfU) {
  struct Case {
    double s2, m3, S;
    bool wrong;
    double su2, sv2;
  };
  const double bound = 0.9 / 0.363380228;
  const double su2 = std::pow(4.586869518 * 0.001, 2.0 / 3.0);  // production, m3 = -0.001
  const Case cases[] = {
      {0.1, -0.001, 1.0, false, su2, 0.1 - 0.363380228 * su2},
      {0.1, 0.001, -1.0, false, su2, 0.1 - 0.363380228 * su2},
      {0.15, 0.0768, -1.0, false, 0.15 * bound, 0.015},  // Electricity1955: beyond the half normal
      {0.15e6, 0.0768e9, -1.0, false, 0.15e6 * bound, 0.015e6},
      {0.1, 0.001, 1.0, true, 0.00001, 0.1 - 0.363380228 * 0.00001},
      {1e-8, 0.0, 1.0, true, 1e-8 * bound, 1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s2);
    const FrontierStartVariances v = HalfNormalStartVariances(c.s2, c.m3, c.S, c.wrong);
    EXPECT_NEAR(v.su2, c.su2, 1e-12 * std::max(1.0, c.su2));
    EXPECT_NEAR(v.sv2, c.sv2, 1e-12 * std::max(1.0, c.sv2));
  }
  // theta = (|m3|/2)^(-1/3) while 1/theta^2 <= 0.9 s2.
  const ExponentialStartValues free = ExponentialStart(0.0184, 0.000256);
  EXPECT_NEAR(free.theta, std::pow(0.000128, -1.0 / 3.0), 1e-9);
  EXPECT_NEAR(free.sv2, 0.0184 - 1.0 / (free.theta * free.theta), 1e-15);
  const ExponentialStartValues bounded = ExponentialStart(0.15, 0.2);
  EXPECT_NEAR(bounded.theta, 1.0 / std::sqrt(0.9 * 0.15), 1e-12);
  EXPECT_NEAR(bounded.sv2, 0.015, 1e-15);
}

// E[u|e] far in both tails of a = mu*/sigma*: above 6 it tends to mu*, below -20 (where Phi(a)
// underflows) to sigma*^2/|mu*|; R's values from the logs of phi and Phi.
TEST(FrontierStart, ConditionalInefficiencyInBothTails) {
  const Ref& ref = StartReference();
  for (int k = 1; k <= 5; ++k) {
    const std::vector<double>& c = ref.at("tail." + std::to_string(k));
    SCOPED_TRACE(k);
    const double e = c[0], S = c[1], sv2 = c[2], su2 = c[3], mu = c[4];
    EXPECT_NEAR(FrontierConditionalInefficiency(e, S, sv2, su2, mu), c[5], 1e-9 * c[5]);
    EXPECT_NEAR(ExponentialConditionalInefficiency(e, S, sv2, 1.0 / std::sqrt(su2)), c[6],
                1e-9 * c[6]);
  }
  // Across the switch to the continued fraction at a = -20 the mean is continuous.
  const double below = TruncatedNormalMean(-20.0 - 1e-9, 1.0);
  const double above = TruncatedNormalMean(-20.0 + 1e-9, 1.0);
  EXPECT_NEAR(below, above, 1e-11);
  EXPECT_NEAR(TruncatedNormalMean(-1e6, 2.0), 4.0 / 1e6, 1e-15);
  EXPECT_DOUBLE_EQ(TruncatedNormalMean(40.0, 1.0), 40.0);
}

// The rice farms' truncated-normal frontier: the fit and every farm's E[u|e] and efficiency
// equal R's; the 17 farms with mu*/sigma* above 6 lie above 6 sigma* (they all had 6 sigma*).
TEST(FrontierStart, TruncatedNormalEfficienciesAboveSixSigmaStar) {
  const Ref& ref = StartReference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv("limited/rice_period3.csv");
  h.Run("FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;Model=T;Eff=eu;Techeff=te$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("rice3.trunc.logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& want = ref.at("rice3.trunc.b");
  ASSERT_EQ(b.size(), want.size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], want[k], 1e-5) << "B " << k;
  const std::vector<double> eu = Column("EU"), te = Column("TE");
  const std::vector<double>& r = ref.at("rice3.trunc.eu");
  ASSERT_EQ(eu.size(), r.size());
  ASSERT_EQ(te.size(), r.size());
  const double six = 6.0 * ref.at("rice3.trunc.sstar")[0];
  int above = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_NEAR(eu[i], r[i], 1e-6) << i;
    EXPECT_NEAR(te[i], std::exp(-r[i]), 1e-6) << i;
    if (r[i] > six) ++above;
  }
  EXPECT_EQ(above, static_cast<int>(ref.at("rice3.trunc.above6")[0]));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
