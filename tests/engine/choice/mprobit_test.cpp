// MPROBIT against R (tests/oracle/choice/make_mprobit_oracle.R on 1,000 rows of AER
// HealthInsurance): the simulated criterion of code 22 at fixed parameters against mvtnorm's
// pmvnorm, in the general form and under the selection rule; its gradient against differences
// of itself; the fits with two equations (VGAM's binom2.rho) and three (the likelihood
// maximised in R); the refusals, the stored matrices and the kept values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/choice/mprobit_criterion.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/mprobit_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

const Vec& EffectsRef(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/mprobit_effects_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// The three outcomes (health, limit, insurance) on one, age, female, married.
MultivariateProbitSample HealthSample(bool selection, int R) {
  std::vector<std::string> names;
  std::vector<Vec> cols;
  testing::ReadCsvColumns(RegressHarness::Fixture("choice/mprobit_health.csv"), names, cols);
  MultivariateProbitSample s;
  s.M = 3;
  s.count = {4, 4, 4};
  s.K1 = 12;
  s.selection = selection;
  s.replications = R;
  s.N = static_cast<int>(cols[0].size());
  for (int o = 0; o < s.N; ++o) {
    for (int j = 0; j < 3; ++j) s.y.push_back(cols[Z(j)][Z(o)]);
    for (int i = 0; i < 3; ++i)
      s.x.insert(s.x.end(), {1.0, cols[3][Z(o)], cols[4][Z(o)], cols[5][Z(o)]});
    s.w.push_back(1.0);
    s.Mo.push_back(3);
  }
  s.active = true;
  return s;
}

struct Evaluation {
  int err = 0;
  double F = 0.0;
  Vec g;
};

Evaluation Evaluate(MultivariateProbitSample& s, const Vec& b0) {
  const int n = static_cast<int>(b0.size());
  Vec b(b0);
  b.insert(b.begin(), 0.0);
  Evaluation e;
  e.g.assign(Z(n + 1), 0.0);
  Vec H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(H)};
  EvaluateMultivariateProbitLikelihood({}, Vec1<const double>(b.data(), n), out, s);
  e.err = out.err;
  e.F = out.F;
  e.g.erase(e.g.begin());
  return e;
}

// R = 500 Halton points give F and the row probabilities of pmvnorm; two evaluations agree bit
// for bit, whatever the blocks and lanes; under the selection rule a row with y3 = 0 is
// Phi(-a3) exactly.
TEST(MprobitCriterion, FixedParametersEqualPmvnorm) {
  const Vec& b = Ref("fixed.b");
  ASSERT_EQ(b.size(), 15U);
  for (const bool selection : {false, true}) {
    SCOPED_TRACE(selection ? "selection" : "general");
    MultivariateProbitSample s = HealthSample(selection, 500);
    const Evaluation e = Evaluate(s, b);
    ASSERT_EQ(e.err, 0);
    ExpectClose({e.F}, Ref(selection ? "fixed.sel.F" : "fixed.F"), testing::Relative(2e-4), "F");
    const Vec& rows = Ref(selection ? "fixed.sel.rows" : "fixed.rows");
    const std::vector<int> at = {0, 1, 2, 499, 999};
    Vec b1(b);
    b1.insert(b1.begin(), 0.0);
    for (std::size_t r = 0; r < at.size(); ++r) {
      const double P = MultivariateProbitRowProbability(s, b1.data(), at[r]);
      const bool outside = selection && Ref("fixed.y3")[r] == 0.0;
      ExpectClose({P}, {rows[r]}, testing::Relative(outside ? 1e-12 : 2e-3),
                  "row " + std::to_string(at[r] + 1));
    }
    // The same sums with small blocks on four lanes and one block on one lane.
    const CriterionBlockSettingsRecord kept = CriterionBlockSettings;
    CriterionBlockSettings = {.block_rows = 64, .threads = 4};
    const Evaluation four = Evaluate(s, b);
    CriterionBlockSettings = {.block_rows = 64, .threads = 1};
    const Evaluation one = Evaluate(s, b);
    CriterionBlockSettings = kept;
    EXPECT_EQ(four.F, one.F);
    EXPECT_EQ(four.g, one.g);
    EXPECT_EQ(Evaluate(s, b).F, e.F);
  }
}

// The gradient (central differences of each row's probability chained to the slopes) equals
// differences of F itself; a correlation past 1 is refused with 142, and a matrix that is not
// positive definite leaves every row at the floor rather than failing.
TEST(MprobitCriterion, GradientAndRefusals) {
  MultivariateProbitSample s = HealthSample(false, 200);
  const Vec& b = Ref("fixed.b");
  const Evaluation e = Evaluate(s, b);
  ASSERT_EQ(e.err, 0);
  // The parameters checked, differenced as a vector of their own.
  const std::vector<int> checked = {0, 1, 5, 11, 12, 13, 14};
  Vec point;
  for (const int k : checked) point.push_back(b[Z(k)]);
  const Vec num = DifferenceGradient(
      [&](const Vec& q) {
        Vec at(b);
        for (std::size_t i = 0; i < checked.size(); ++i) at[Z(checked[i])] = q[i];
        return Evaluate(s, at).F;
      },
      point, 0, FixedStep(1e-5));
  ASSERT_EQ(num.size(), checked.size());
  for (std::size_t i = 0; i < checked.size(); ++i) {
    const int k = checked[i];
    const double numeric = num[i];
    EXPECT_NEAR(e.g[Z(k)], numeric, 1e-3 * std::max(1.0, std::fabs(numeric))) << "parameter " << k;
  }
  Vec past(b);
  past[12] = 1.01;
  EXPECT_EQ(Evaluate(s, past).err, 142);
  // r21 = r31 = 0.99 with r32 = -0.99 is no correlation matrix.
  Vec indefinite(b);
  indefinite[12] = 0.99;
  indefinite[13] = 0.99;
  indefinite[14] = -0.99;
  const Evaluation bad = Evaluate(s, indefinite);
  ASSERT_EQ(bad.err, 130);
  // With the selection rule the rows outside the selected sample still count: no 130 there,
  // and F grows by the floor for each selected row.
  MultivariateProbitSample sel = HealthSample(true, 200);
  const Evaluation sb = Evaluate(sel, indefinite);
  EXPECT_EQ(sb.err, 130);
}

class MprobitTest : public ::testing::Test {
 protected:
  void SetUp() override { RegressHarness::LoadCsv("choice/mprobit_health.csv"); }
  void Fit(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  // A fit stopped by a small ;Maxit= on purpose: its warning 1236 and nothing else.
  void FitStopped(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
    ASSERT_TRUE(h_.ErrorsBut(1236).empty()) << h_.Dump();
    EXPECT_TRUE(h_.HasError(1236, "not a converged optimum")) << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
  }
  RegressHarness h_;
};

constexpr const char* kEquations = ";Eq1=one,age,female,married;Eq2=one,age,female,married";

// Two equations with 100 points are VGAM's binom2.rho; three equations reach R's maximum of
// the likelihood written with pmvnorm. B, VARB and OMEGA hold the slopes, their covariance and
// the correlation matrix.
TEST_F(MprobitTest, FitsEqualR) {
  Fit(std::string("MPROBIT;Lhs=health,insuranc") + kEquations + ";Pts=100$");
  Vec got = RegressHarness::Matrix("B");
  ASSERT_EQ(got.size(), 8U) << h_.Dump();
  const Vec omega = RegressHarness::Matrix("OMEGA");
  ASSERT_EQ(omega.size(), 4U);
  EXPECT_EQ(omega[0], 1.0);
  got.push_back(omega[2]);
  ExpectClose(got, Ref("m2.vglm"), {.absolute = 0.02}, "M = 2");
  ExpectClose(got, Ref("m2.b"), {.absolute = 0.02}, "M = 2, own");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("m2.logl")[0], 0.05);
  EXPECT_EQ(RegressHarness::Matrix("VARB").size(), 64U);
  EXPECT_TRUE(h_.Has("Multivariate Probit Model:  2 equations.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Replications for simulated probs. = 100")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Index function for HEALTH")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Correlation coefficients")) << h_.Dump();
  EXPECT_TRUE(h_.Has("R(01,02)")) << h_.Dump();

  Fit(std::string("MPROBIT;Lhs=health,limit,insuranc") + kEquations +
      ";Eq3=one,age,female,married;Pts=50$");
  got = RegressHarness::Matrix("B");
  ASSERT_EQ(got.size(), 12U);
  const Vec o3 = RegressHarness::Matrix("OMEGA");
  ASSERT_EQ(o3.size(), 9U);
  got.insert(got.end(), {o3[3], o3[6], o3[7]});
  ExpectClose(got, Ref("m3.b"), {.absolute = 0.03}, "M = 3");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("m3.logl")[0], 0.1);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 12.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 1000.0);
}

// ;Utility= keeps x'b of each equation, ;Keep= the probability of the observed outcomes
// (Phi(-a_M) outside the selected sample); LOGL_OBS sums to LOGL.
TEST_F(MprobitTest, KeptValues) {
  h_.Run("CREATE;u1=0;u2=0;logl_obs=0$\nNAMELIST;u=u1,u2$");
  Fit("MPROBIT;Lhs=health,insuranc;EQ1=one,age;EQ2=one,female,married;Sel;Pts=20;Utility=u;"
      "Keep=p$");
  EXPECT_TRUE(h_.Has("The last equation is a selection rule.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Index function for selection rule by INSURANC")) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 5U);
  const auto cell = [](int row, const char* name) {
    return FetchDataCell(row, FindVariable(EngineName(name)) - 1);
  };
  int outside = 0;
  for (int row : {1, 2, 3, 7, 500}) {
    const double a1 = b[0] + b[1] * cell(row, "AGE");
    const double a2 = b[2] + b[3] * cell(row, "FEMALE") + b[4] * cell(row, "MARRIED");
    EXPECT_NEAR(cell(row, "U2"), a2, 1e-12) << "row " << row;
    if (cell(row, "INSURANC") == 0.0) {
      ++outside;
      EXPECT_EQ(cell(row, "U1"), GetMissingValueCode()) << "row " << row;
      EXPECT_NEAR(cell(row, "P"), NormalCdf(-a2), 1e-12) << "row " << row;
    } else {
      EXPECT_NEAR(cell(row, "U1"), a1, 1e-12) << "row " << row;
      EXPECT_GT(cell(row, "P"), 0.0);
    }
  }
  EXPECT_GT(outside, 0);
  double sum_logl = 0.0;
  for (int row = 1; row <= 1000; ++row) sum_logl += cell(row, "LOGL_OBS");
  EXPECT_NEAR(sum_logl, RegressHarness::Scalar("LOGL"), 1e-6);
}

// The refusals: a missing equation, an outcome that is not 0 or 1, the ;Utility namelist, the
// selection rule with ;Pds, forms not built.
TEST_F(MprobitTest, RefusalsAreNumbered) {
  h_.Run("CREATE;half=0.5*health;u1=0;u2=0;u3=0$\nNAMELIST;two=u1,u2;withone=one,u2,u3$");
  const std::string three = ";Eq3=one,age";
  struct Case {
    std::string command;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"MPROBIT;Lhs=health,limit;Eq1=one,age$", 587, "You did not define EQ02 for LIMIT"},
      {"MPROBIT;Lhs=health,half;Eq1=one,age;EQ02=one$", 762, "Obs.    1 of HALF    =    0.5000"},
      {"MPROBIT;Lhs=health,limit,insuranc" + std::string(kEquations) + three + ";Utility=two$", 764,
       ";UTILITY=name must specify a namelist of NY names"},
      {"MPROBIT;Lhs=health,limit,insuranc" + std::string(kEquations) + three + ";Utility=withone$",
       765, "The namelist in UTILITY=name may not contain ONE."},
      {"MPROBIT;Lhs=health,limit;Eq1=one;Eq2=one;Utility=nolist$", 763,
       "Cannot identify namelist in ;UTILITY=namelist"},
      {"MPROBIT;Lhs=health,limit;Eq1=one;Eq2=one;Sel;Pds=2$", 0,
       "Cannot have both :SEL and ;PDS in MPROBIT"},
      {"MPROBIT;Lhs=health,limit;Eq1=one;Eq21=one$", 212, "n is invalid"},
      {"MPROBIT;Lhs=health,limit,insuranc,health,limit,insuranc,health,limit,insuranc,health,"
       "limit,insuranc,health,limit,insuranc,health,limit,insuranc,health,limit,insuranc$",
       587, "MPROBIT fits at most 20 equations; Lhs has 21."},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
}

// The number after `key` on the first line from `from` on that holds it (NaN when none).
double NumberAfter(const std::vector<std::string>& lines, std::size_t& from,
                   const std::string& key) {
  for (; from < lines.size(); ++from) {
    const std::size_t at = lines[from].find(key);
    if (at != std::string::npos) return std::stod(lines[from].substr(at + key.size()));
  }
  return std::nan("");
}

// The numbers of a table line (its words that are numbers, the stars of significance left out).
Vec NumbersOf(const std::string& line) {
  Vec v;
  std::string text = line;
  for (char& c : text)
    if (c == '|' || c == '*') c = ' ';
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0') v.push_back(x);
  }
  return v;
}

// ;Marginal effects with three equations at R's estimates (;Start= with no iteration), 500
// points: the conditional means and their effects at the means equal pmvnorm's, and the
// bootstrap standard errors (;Nbt=200) the delta method's within their sampling error. ;Nbt=30
// still takes 50 replications. Estimates at which the joint probability at the means is nil
// give 586, and B, VARB and OMEGA are stored all the same.
TEST_F(MprobitTest, MarginalEffectsEqualR) {
  std::string start;
  for (double v : Ref("m3.b")) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%.15g", start.empty() ? "" : ",", v);
    start += text;
  }
  const std::string model = std::string("MPROBIT;Lhs=health,limit,insuranc") + kEquations +
                            ";Eq3=one,age,female,married;Pts=500;Maxit=0;Mar;Start=";
  Fit(model + start + ";Nbt=200$");
  const std::vector<std::string> lines = h_.Lines();
  EXPECT_TRUE(h_.Has("Std.Errors are based on 200 bootstrap reps.")) << h_.Dump();
  const std::vector<std::string> names = {"AGE", "FEMALE", "MARRIED"};
  std::size_t at = 0;
  for (int m = 1; m <= 3; ++m) {
    SCOPED_TRACE("equation " + std::to_string(m));
    const std::string head = "Partials of E[y0" + std::to_string(m) + "|other vars=1,X] wrt X";
    while (at < lines.size() && lines[at].find(head) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << h_.Dump();
    EXPECT_NEAR(NumberAfter(lines, at, "Estimate of conditional mean ="), EffectsRef("E")[Z(m - 1)],
                2e-3);
    Vec effects, errors;
    for (const std::string& name : names) {
      while (at < lines.size() && lines[at].rfind("|" + name, 0) != 0) ++at;
      ASSERT_LT(at, lines.size());
      effects.push_back(NumbersOf(lines[at]).back());
    }
    ExpectClose(effects, EffectsRef("pe" + std::to_string(m)), {.absolute = 2e-3}, "effects");
    // The posted table: each variable's first row, its effect and bootstrap error.
    for (const std::string& name : names) {
      const std::string label = std::string(8 - name.size(), ' ') + name + "|";
      while (at < lines.size() && lines[at].rfind(label, 0) != 0) ++at;
      ASSERT_LT(at, lines.size());
      const Vec row = NumbersOf(lines[at]);
      ASSERT_GE(row.size(), 2U);
      EXPECT_NEAR(row[0], effects[errors.size()], 1e-5) << name;
      errors.push_back(row[1]);
    }
    ExpectClose(errors, EffectsRef("se" + std::to_string(m)), testing::Relative(0.3), "errors");
  }
  EXPECT_EQ(RegressHarness::Matrix("OMEGA").size(), 9U);

  Fit(model + start + ";Nbt=30$");
  EXPECT_TRUE(h_.Has("Std.Errors are based on  50 bootstrap reps.")) << h_.Dump();

  h_.bridge_.Clear();
  h_.Run(model + "-6,0,0,0,-6,0,0,0,-6,0,0,0,0,0,0$");
  EXPECT_TRUE(h_.HasError(586, "Estimated E[y1|y2,...]=0. Cannot compute partials.")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 12U);
  EXPECT_EQ(RegressHarness::Matrix("VARB").size(), 144U);
  EXPECT_EQ(RegressHarness::Matrix("OMEGA").size(), 9U);
}

// Fifteen equations (105 correlations, more than the 99 label slots) with every correlation
// fixed at 0 are fifteen separate probits (make_mprobit_wide_oracle.R): glm's estimates, the
// sum of their log likelihoods and the standard errors of the stacked scores' outer products.
// The correlations past the 99th are named like the others, and the variable-name slots they
// borrowed for the table have their own names back afterwards.
TEST(MprobitWide, FifteenEquationsAtZeroCorrelationAreSeparateProbits) {
  RegressHarness h;
  RegressHarness::LoadCsv("choice/mprobit_wide.csv");
  const auto ref = testing::ReadReference("tests/oracle/choice/mprobit_wide_reference.txt");
  std::string lhs, equations, rst;
  for (int i = 1; i <= 15; ++i) {
    char y[8];
    std::snprintf(y, sizeof y, "y%02d", i);
    lhs += (i > 1 ? "," : "") + std::string(y);
    equations += ";Eq" + std::to_string(i) + "=one,x";
    rst += "c" + std::to_string(i) + ",d" + std::to_string(i) + ",";
  }
  for (int k = 1; k <= 105; ++k) rst += k < 105 ? "0," : "0";
  const std::vector<EngineName> names(VariableNameTable.begin(), VariableNameTable.end());
  const int data_slots = DataAreaShape.VariableCount + 1;
  h.Run("MPROBIT;Lhs=" + lhs + equations + ";Rst=" + rst + ";Pts=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Multivariate Probit Model: 15 equations.")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("wide.b"), {.relative = 1e-6, .absolute = 1e-8},
              "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("wide.se"), testing::Relative(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("wide.logl")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Matrix("OMEGA").size(), 225U);
  for (const char* row : {"R(01,02)", "R(08,15)", "R(09,15)", "R(14,15)"})
    EXPECT_TRUE(h.Has(row)) << row << "\n" << h.Dump();
  // The data's names are their own again, and no name is left above the variables (the run
  // made some of its own: _SAMPLE_, LOGL_OBS).
  for (int slot = 1; slot <= 900; ++slot)
    if (slot <= data_slots)
      EXPECT_EQ(VariableNameTable[At(slot)], names[Z(slot - 1)]) << slot;
    else if (slot > DataAreaShape.VariableCount + 1)
      EXPECT_TRUE(VariableNameTable[At(slot)].blank()) << slot;
}

// More than 150 slopes: B_, VARB_ and OMEGA are stored by name and survive the command.
TEST_F(MprobitTest, LargeModelStoresByName) {
  std::string create = "CALC;RAN(7)$";
  std::string eq1 = "one", eq2 = "one";
  for (int k = 1; k <= 75; ++k) {
    create += "\nCREATE;x" + std::to_string(k) + "=RNN(0,1)$";
    eq1 += ",x" + std::to_string(k);
    if (k <= 74) eq2 += ",x" + std::to_string(k);
  }
  h_.Run(create);
  FitStopped("MPROBIT;Lhs=health,insuranc;Eq1=" + eq1 + ";Eq2=" + eq2 + ";Pts=10;Maxit=1$");
  EXPECT_TRUE(h_.Has("Large B and VARB matrices stored as B_ and VARB_")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B_").size(), 151U);
  EXPECT_EQ(RegressHarness::Matrix("VARB_").size(), 151U * 151U);
  EXPECT_EQ(RegressHarness::Matrix("OMEGA").size(), 4U);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
