// PCOR and the bivariate ordered probit against R (tests/oracle/choice/
// make_bivariate_ordered_oracle.R on ordinal's soup): polycor's polychor, the likelihood
// maximised in R for the bivariate and the recursive semi-ordered forms, the criterion of
// code 38 at R's estimates and at the start values (two intercept-only polr fits), and the
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/choice/bivariate_ordered_criterion.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/bivariate_ordered_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// sureness (0..5) and soupfreq (0..2) on one, female, agegroup (or on one alone).
BivariateOrderedSample SoupSample(bool constants) {
  std::vector<std::string> names;
  std::vector<Vec> cols;
  testing::ReadCsvColumns(RegressHarness::Fixture("choice/soup_ordered.csv"), names, cols);
  BivariateOrderedSample s;
  s.K1 = s.K2 = constants ? 1 : 3;
  s.J1 = 5;
  s.J2 = 2;
  s.N = static_cast<int>(cols[0].size());
  for (int o = 0; o < s.N; ++o) {
    s.y1.push_back(static_cast<int>(cols[0][Z(o)]));
    s.y2.push_back(static_cast<int>(cols[1][Z(o)]));
    s.w.push_back(1.0);
    for (int e = 0; e < 2; ++e) {
      s.x.push_back(1.0);
      if (!constants) s.x.insert(s.x.end(), {cols[2][Z(o)], cols[3][Z(o)]});
    }
  }
  s.active = true;
  return s;
}

double Evaluate(BivariateOrderedSample& s, Vec b, Vec& g, int& err) {
  const int n = static_cast<int>(b.size());
  b.back() = std::atanh(b.back());
  b.insert(b.begin(), 0.0);
  g.assign(Z(n + 1), 0.0);
  Vec H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
  ComputeBivariateOrderedProbitCriterion({}, Vec1<const double>(b.data(), n), out, s);
  err = out.err;
  g.erase(g.begin());
  return out.F;
}

// At R's estimates F is R's log likelihood and the gradient vanishes; the first evaluation
// keeps its log likelihood as Log-L(0);
// thresholds out of order give 43.
TEST(BivariateOrderedCriterion, EqualsRAtItsEstimates) {
  for (const bool constants : {true, false}) {
    SCOPED_TRACE(constants ? "pcor" : "bivariate");
    BivariateOrderedSample s = SoupSample(constants);
    Vec g;
    int err = 0;
    const double F = Evaluate(s, Ref(constants ? "pcor.b" : "biv.b"), g, err);
    ASSERT_EQ(err, 0);
    // The bivariate normal's quadrature is good to about 2e-5 per row probability.
    EXPECT_NEAR(-F, Ref(constants ? "pcor.logl" : "biv.logl")[0], 1e-4);
    EXPECT_NEAR(s.logl0, -F, 1e-12);
    for (double v : g) EXPECT_NEAR(v, 0.0, 2e-3);
  }
  BivariateOrderedSample s = SoupSample(true);
  Vec g;
  int err = 0;
  Vec b = Ref("pcor.b");
  std::swap(b[2], b[3]);
  Evaluate(s, b, g, err);
  EXPECT_EQ(err, 43);
}

class BivariateOrderedTest : public ::testing::Test {
 protected:
  void SetUp() override { RegressHarness::LoadCsv("choice/soup_ordered.csv"); }
  void Fit(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  RegressHarness h_{900 * 2500};
};

// PCOR: rho is polychor's, the cut points are -b(1) and mu(k) - b(1), the errors R's inverse
// outer products.
TEST_F(BivariateOrderedTest, PolychoricEqualsPolychor) {
  Fit("PCOR;Lhs=sureness;Rhs=soupfreq$");
  const Vec B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3U) << h_.Dump();
  const Vec& b = Ref("pcor.b");
  ExpectClose(B, {b[0], b[1], b.back()}, {.absolute = 1e-5}, "B");
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("pcor.polychor.rho")[0], 1e-4);
  ExpectClose(RegressHarness::Matrix("VARB"), Ref("pcor.V3"), testing::RelativeToLargest(1e-3),
              "VARB");
  const Vec mu = RegressHarness::Matrix("THRESHLD");
  ASSERT_EQ(mu.size(), 5U);
  Vec cuts1{-B[0]}, cuts2{-B[1]};
  for (int k = 0; k < 4; ++k) cuts1.push_back(mu[Z(k)] - B[0]);
  cuts2.push_back(mu[4] - B[1]);
  ExpectClose(cuts1, Ref("pcor.polychor.cuts1"), {.absolute = 5e-4}, "cuts of sureness");
  ExpectClose(cuts2, Ref("pcor.polychor.cuts2"), {.absolute = 5e-4}, "cuts of soupfreq");
  // The header's title holds 43 characters.
  EXPECT_TRUE(h_.Has("Polychoric Correlation for Ordered Variable")) << h_.Dump();
  EXPECT_TRUE(h_.Has("SURENESS = 0, 1, ...,  5")) << h_.Dump();
  // ;Start= in the order b1, mu1, b2, mu2 (rho 0 when left out) reaches the same estimates.
  Fit("PCOR;Lhs=sureness;Rhs=soupfreq;Start=1,.5,.7,.8,1.2,0.2,1.7$");
  ExpectClose(RegressHarness::Matrix("B"), {b[0], b[1], b.back()}, {.absolute = 1e-4}, "start");
}

// The bivariate ordered probit and the recursive semi-ordered form equal R's maximisations.
TEST_F(BivariateOrderedTest, FitsEqualR) {
  struct Case {
    std::string command, key;
    int K;
  };
  for (const Case& c :
       {Case{"ORDERED;Lhs=sureness,soupfreq;Rhs=one,female,agegroup;Rh2=one,female,agegroup$",
             "biv", 6},
        Case{"ORDERED;Lhs=sureness,soupany;Rhs=one,female,soupany,agegroup;"
             "Rh2=one,female,agegroup$",
             "rec", 7}}) {
    SCOPED_TRACE(c.key);
    Fit(c.command);
    const Vec& want = Ref(c.key + ".b");
    Vec got = RegressHarness::Matrix("B");
    ASSERT_EQ(got.size(), Z(c.K)) << h_.Dump();
    for (double v : RegressHarness::Matrix("THRESHLD")) got.push_back(v);
    got.push_back(RegressHarness::Scalar("RHO"));
    // The recursive form is barely identified along soupany and rho (errors 7.6 and 4.7): there
    // the two maximisers stop 1e-5 apart on a flat ridge, with equal log likelihoods.
    ExpectClose(got, want, {.absolute = c.key == "biv" ? 1e-5 : 3e-5}, "estimates");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(c.key + ".logl")[0], 1e-5);
    if (c.key != "biv") continue;
    // The predicted joint frequencies: R's sums of cell probabilities, rounded.
    const Vec& freq = Ref("biv.freq");
    ASSERT_EQ(freq.size(), 18U);
    for (int j1 = 0; j1 <= 5; ++j1) {
      const auto lines = h_.LinesStarting("    " + std::to_string(j1) + "    | ");
      ASSERT_FALSE(lines.empty()) << h_.Dump();
      std::istringstream row(lines.back().substr(11));
      for (int j2 = 0; j2 <= 2; ++j2) {
        int printed = 0;
        row >> printed;
        EXPECT_LE(std::fabs(printed - freq[Z(3 * j1 + j2)]), 0.51) << j1 << "," << j2;
      }
    }
  }
  EXPECT_TRUE(h_.Has("Recursive Semi-Ordered Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Treatment (Binary) Variable")) << h_.Dump();
}

// ;Keep=p1,p2, ;Res=pp and ;List: each row's most probable joint outcome and its probability
// are R's at its estimates (the first largest cell, y1 outer), P(actual) is the observed cell's.
TEST_F(BivariateOrderedTest, PredictionsEqualR) {
  Fit("ORDERED;Lhs=sureness,soupfreq;Rhs=one,female,agegroup;Rh2=one,female,agegroup;"
      "Keep=p1,p2;Res=pp;List$");
  std::vector<std::string> names;
  std::vector<Vec> want;
  testing::ReadCsvColumns(RegressHarness::Fixture("choice/soup_ordered_predictions.csv"), names,
                          want);
  ASSERT_EQ(want.size(), 4U);
  const auto column = [](const char* name) { return FindVariable(EngineName(name)) - 1; };
  const int p1 = column("P1"), p2 = column("P2"), pp = column("PP");
  ASSERT_GT(p1, 0);
  ASSERT_GT(p2, 0);
  ASSERT_GT(pp, 0);
  int wrong_cell = 0;
  double worst = 0.0;
  for (int row = 1; row <= static_cast<int>(want[0].size()); ++row) {
    const std::size_t o = Z(row - 1);
    if (FetchDataCell(row, p1) != want[0][o] || FetchDataCell(row, p2) != want[1][o]) ++wrong_cell;
    worst = std::max(worst, std::fabs(FetchDataCell(row, pp) - want[2][o]));
  }
  EXPECT_EQ(wrong_cell, 0);
  // The estimates agree with R's to 1e-5.
  EXPECT_LT(worst, 1e-5);
  EXPECT_TRUE(h_.Has("Bivariate outcome (SURENESS,SOUPFREQ). RHO =-0.0327")) << h_.Dump();
  for (int row : {1, 2, 1847}) {
    const std::string ordinal = std::to_string(row);
    const auto lines = h_.LinesStarting(std::string(5 - ordinal.size(), ' ') + ordinal + "      ");
    ASSERT_FALSE(lines.empty()) << row << "\n" << h_.Dump();
    std::istringstream line(lines.front().substr(5));
    int y1 = 0, y2 = 0, q1 = 0, q2 = 0;
    double actual = 0.0, predicted = 0.0;
    char comma = 0;
    line >> y1 >> comma >> y2 >> actual >> q1 >> comma >> q2 >> predicted;
    const std::size_t o = Z(row - 1);
    EXPECT_NEAR(actual, want[3][o], 1e-4) << row;
    EXPECT_EQ(q1, want[0][o]) << row;
    EXPECT_EQ(q2, want[1][o]) << row;
    EXPECT_NEAR(predicted, want[2][o], 1e-4) << row;
  }
}

// The 715 refusals, before anything is estimated.
const Vec& PartialsRef(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/bivariate_ordered_partials_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// PARTIALS after the bivariate form (stored type 7) and the recursive form (77): the averaged
// joint and conditional cell probabilities and the effects of a continuous and a 0/1 variable,
// and the treatment effects of soupany on P(sureness = 5), equal R's averages with their
// delta-method errors (R's estimates and ours differ by 1e-4). The fit cross-tabulates the two
// outcomes first, and ;Fill predicts the rows outside the sample too.
TEST_F(BivariateOrderedTest, PartialEffectsAfterTheFitEqualR) {
  h_.Run("SAMPLE;1-1800$");
  Fit("ORDERED;Lhs=sureness,soupfreq;Rhs=one,female,agegroup;Rh2=one,female,agegroup;"
      "Keep=p1,p2;Fill$");
  EXPECT_TRUE(h_.Has("Cross Tabulation")) << h_.Dump();
  const int p1 = FindVariable(EngineName("P1")) - 1;
  ASSERT_GT(p1, 0);
  for (int row : {1801, 1847}) EXPECT_FALSE(IsMissingValue(FetchDataCell(row, p1))) << row;
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 1800.0);
  h_.Run("SAMPLE;All$");
  Fit("ORDERED;Lhs=sureness,soupfreq;Rhs=one,female,agegroup;Rh2=one,female,agegroup$");
  struct Average {
    std::string command, key;
  };
  const auto expect_average = [&](const Average& a) {
    h_.bridge_.Clear();
    h_.Run(a.command);
    ASSERT_TRUE(h_.Errors().empty()) << a.command << "\n" << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1U) << a.command << "\n" << h_.Dump();
    const Vec& want = PartialsRef(a.key);
    ASSERT_EQ(want.size(), 2U) << a.key;
    EXPECT_NEAR(PartialEffectRows.value[0], want[0], 1e-4) << a.command;
    EXPECT_NEAR(PartialEffectRows.se[0], want[1], 1e-2 * want[1]) << a.command;
  };
  for (const Average& a :
       {Average{"SIMULATE;Prob(sureness=5,soupfreq=0)$", "t7.joint_fn"},
        Average{"PARTIALS;Effects:agegroup;Prob(sureness=5,soupfreq=0)$", "t7.joint_age"},
        Average{"PARTIALS;Effects:female;Prob(sureness=5,soupfreq=0)$", "t7.joint_female"},
        Average{"SIMULATE;Prob(sureness=3|soupfreq=1)$", "t7.cond_fn"}})
    expect_average(a);
  Fit("ORDERED;Lhs=sureness,soupany;Rhs=one,female,soupany,agegroup;Rh2=one,female,agegroup$");
  expect_average({"PARTIALS;ATE;Prob(sureness=5)$", "t77.ate"});
  EXPECT_TRUE(h_.Has("Analysis of Average Treatment Effects (ATE)")) << h_.Dump();
  expect_average({"PARTIALS;ATET;Prob(sureness=5)$", "t77.atet"});
}

TEST_F(BivariateOrderedTest, RefusalsAreNumbered) {
  h_.Run(
      "CREATE;big=sureness+16;frac=sureness+0.96*(sureness=0);b1=sureness>2;gap=sureness+"
      "(sureness>0)$");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PCOR;Lhs=big;Rhs=soupfreq$", "One of the LHS variables takes a value > 20."},
      {"PCOR;Lhs=frac;Rhs=soupfreq$", "Noninteger value found for one of the LHS variables"},
      {"PCOR;Lhs=b1;Rhs=soupany$", "Both LHS variables are dichotomous. Use BIVARIATE PROBIT."},
      {"PCOR;Lhs=gap;Rhs=soupfreq$", "GAP      never takes value  1 Model is inestimable."},
      {"PCOR;Lhs=sureness;Rhs=soupfreq;Start=1,0.2$",
       "The wrong number of starting values was found."},
      {"PCOR;Lhs=sureness;Rhs=soupfreq;Start=1,.5,.7,.8,1.2,0.2,1.7,1$",
       "Absolute value of start value for RHO is greater than 1."},
      {"ORDERED;Lhs=sureness,soupfreq;Rhs=one;Rh2=one;Keep=p1$",
       "Check setup for ;KEEP = name1,name2. Found an error."},
  };
  for (const auto& [command, text] : cases) {
    h_.bridge_.Clear();
    h_.Run(command);
    EXPECT_TRUE(h_.HasError(715, text)) << command << "\n" << h_.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
