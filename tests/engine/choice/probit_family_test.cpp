// The PROBIT family beyond the plain probit, against R
// (tests/oracle/choice/make_probit_links_oracle.R): the complementary log-log and Gompertz
// links, proportions data, weights, the robust, clustered and choice-based covariances, the
// heteroscedastic probit, and the reports after the table (fit measures, prediction tables,
// Hosmer-Lemeshow lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;

// The two-equation estimates: the index coefficients to 1e-6, the correlation (the flattest
// direction of that likelihood, where our bivariate normal bounded to [1e-8, 1 - 1e-9] and R's
// quadrature part by a few 1e-7) to 2e-6.
void ExpectTwoEquationEstimates(const std::vector<double>& got, const std::vector<double>& want,
                                bool correlated, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double rel = correlated && i + 1 == got.size() ? 2e-6 : 1e-6;
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + 1e-10) << what << " [" << i << "]";
  }
}

std::vector<double> Diagonal(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> d;
  for (std::size_t i = 0; i < n; ++i) d.push_back(std::sqrt(V[i * n + i]));
  return d;
}

std::string Fixed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

class ProbitFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    for (auto& [k, v] : testing::ReadReference("tests/oracle/choice/probit_links_reference.txt"))
      ref_[k] = v;
    for (auto& [k, v] :
         testing::ReadReference("tests/oracle/choice/probit_restrictions_reference.txt"))
      ref_[k] = v;
    ASSERT_FALSE(ref_["comp.b"].empty());
  }
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN", "WT"},
        {ref_["data.part"], ref_["data.income"], ref_["data.age"], ref_["data.education"],
         ref_["data.youngkids"], ref_["data.oldkids"], ref_["data.foreign"], ref_["data.wt"]});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 9.0);
    h_.Run(command);
  }
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

const std::string kRhs = ";Rhs=one,income,age,educ,youngk,oldk,foreign";

// Each link, data form and covariance form: the estimates, VARB, LOGL and the title.
TEST_F(ProbitFamilyTest, LinksWeightsAndCovarianceFormsEqualR) {
  LoadSwissLabor();
  struct Case {
    std::string command;
    const char* b;
    const char* varb;
    const char* logl;
    const char* title;
  };
  const Case cases[] = {
      {"COMP;Lhs=part" + kRhs + "$", "comp.b", "comp.varb", "comp.logl",
       "Binomial CompLogLog Model"},
      {"GOMP;Lhs=part" + kRhs + "$", "gomp.b", "gomp.varb", "gomp.logl", "Binomial LogLog Model"},
      // GLIM's names of the three links: Gompertz is the log-log form, Cloglog the
      // complementary log-log; the ;Model= text is cut out before PROBIT reads the command.
      {"GLIM;Lhs=part" + kRhs + ";Model=Cloglog$", "comp.b", "comp.varb", "comp.logl",
       "Binomial CompLogLog Model"},
      {"GLIM;Lhs=part;Model=Gompertz" + kRhs + "$", "gomp.b", "gomp.varb", "gomp.logl",
       "Binomial LogLog Model"},
      {"GLIM;Lhs=part" + kRhs + ";Model=Probit$", "swiss.b", "swiss.varb", "swiss.logl",
       "Binomial Probit Model"},
      {"PROBIT;Lhs=part" + kRhs + ";Wts=wt$", "wts.b", "wts.varb", "wts.logl",
       "Binomial Probit Model"},
      {"PROBIT;Lhs=part" + kRhs + ";Robust$", "swiss.b", "robust.varb", "swiss.logl",
       "Robust VC=<H>G<H> used for estimates."},
      {"PROBIT;Lhs=part" + kRhs + ";Cluster=8$", "swiss.b", "cluster.varb", "swiss.logl",
       "Covariance matrix for the model is adjusted for data clustering."},
      {"PROBIT;Lhs=part" + kRhs + ";Wts=wt;Robust$", "robustwts.b", "robustwts.varb", nullptr,
       "Robust VC=<H>G<H> used for estimates."},
      {"PROBIT;Lhs=part" + kRhs + ";Wts=wt;Choice$", "wts.b", "choice.varb", "wts.logl",
       "Choice based sampling correction made"},
  };
  for (const Case& c : cases) {
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_[c.b], {.relative = 1e-6, .absolute = 1e-10},
                c.command + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[c.varb], {.relative = 1e-5, .absolute = 1e-10},
                c.command + " varb");
    if (c.logl != nullptr)
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[c.logl][0], 1e-8 * 600.0) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
    EXPECT_TRUE(h_.Has(c.title)) << c.command << "\n" << h_.Dump();
  }
  // The weighted model's LogL(0) uses the weighted share of ones; LOGL_OBS holds each
  // observation's weighted contribution.
  Run("PROBIT;Lhs=part" + kRhs + ";Wts=wt$");
  EXPECT_TRUE(h_.Has(Fixed("%.5f", ref_["wts.logl0"][0]))) << h_.Dump();
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl_obs, 1);
  double sum = 0.0;
  for (int r = 1; r <= 872; ++r) sum += FetchDataCell(r, logl_obs - 1);
  EXPECT_NEAR(sum, ref_["wts.logl"][0], 1e-7);
}

TEST_F(ProbitFamilyTest, ProportionsDataEqualQuasibinomialProbit) {
  testing::LoadColumns({"Y", "AGE"}, {ref_["data.men.y"], ref_["data.men.age"]});
  Run("PROBIT;Lhs=y;Rhs=one,age$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["men.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["men.varb"],
              {.relative = 1e-5, .absolute = 1e-10}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["men.logl"][0], 1e-8);
  EXPECT_TRUE(h_.Has("Probit Model for Fractional Data")) << h_.Dump();
  // ;Summary tabulates 0/1 outcomes only: nothing on proportions.
  Run("PROBIT;Lhs=y;Rhs=one,age;Summary$");
  EXPECT_FALSE(h_.Has("Fit Measures for Binomial Choice Model")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, HeteroscedasticProbitEqualsOrdinalClmWithScale) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Het;Hfn=age$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["het.b"], {.relative = 1e-5, .absolute = 1e-10},
              "b");
  ExpectClose(Diagonal(RegressHarness::Matrix("VARB")), ref_["het.se"],
              {.relative = 1e-4, .absolute = 1e-10}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["het.logl"][0], 1e-7 * 526.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
  EXPECT_TRUE(h_.Has("Variance function")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Index function for probability")) << h_.Dump();
}

// Each single-equation fit keeps its set-up for later partial effects: the type names the
// fitted function, the estimates and their covariance are those posted, and the list holds the
// regressors (then the variance variables); the partial-observability model keeps none.
TEST_F(ProbitFamilyTest, FitsKeepTheirPartialEffectsSetUp) {
  LoadSwissLabor();
  struct Case {
    std::string command;
    int type, K, K1, K2;
  };
  const Case cases[] = {
      {"PROBIT;Lhs=part" + kRhs + "$", 3, 7, 7, 0},
      {"PROBIT;Lhs=part" + kRhs + ";Het;Hfn=age$", 31, 8, 7, 1},
      {"COMP;Lhs=part" + kRhs + "$", 32, 7, 7, 0},
      {"GOMP;Lhs=part" + kRhs + "$", 33, 7, 7, 0},
  };
  for (const Case& c : cases) {
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const PartialsModelSetupRecord& p = PartialsModelSetup;
    EXPECT_EQ(p.type, c.type) << c.command;
    EXPECT_EQ(p.K, c.K) << c.command;
    EXPECT_EQ(p.K1, c.K1) << c.command;
    EXPECT_EQ(p.K2, c.K2) << c.command;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), static_cast<std::size_t>(c.K)) << c.command;
    for (int i = 1; i <= c.K; ++i) {
      EXPECT_EQ(p.b[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i - 1)]) << c.command;
      EXPECT_EQ(p.V[static_cast<std::size_t>(i * c.K)], V[static_cast<std::size_t>(i * c.K - 1)])
          << c.command;
    }
    EXPECT_EQ(p.codes[1], 1) << c.command;
    EXPECT_EQ(p.codes[7], FindVariable(EngineName("FOREIGN"))) << c.command;
    if (c.K2 > 0) EXPECT_EQ(p.codes[8], FindVariable(EngineName("AGE"))) << c.command;
    EXPECT_EQ(p.outcome_form, 2) << c.command;
    EXPECT_EQ(p.y1, FindVariable(EngineName("PART"))) << c.command;
  }
}

TEST_F(ProbitFamilyTest, SummaryFitMeasuresPredictionTablesAndHosmerEqualR) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Summary;Hosmer;Limit=0.3$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& fm = ref_["fit.measures"];
  ASSERT_EQ(fm.size(), 13u);
  EXPECT_TRUE(h_.Has("| Probit   model for variable PART       |")) << h_.Dump();
  EXPECT_TRUE(h_.Has("| LogL =" + Fixed("%13.2f", fm[0]) + Fixed("%10.2f", fm[1]) +
                     Fixed("%10.2f", fm[2]) + "|"))
      << h_.Dump();
  const char* rows[] = {"McFadden = 1-(L/L0)          =", "Estrella = 1-(L/L0)^(-2L0/n) =",
                        "R-squared (ML)               =", "Akaike Information Crit.     =",
                        "Schwartz Information Crit.   =", "Normalized Entropy           =",
                        "Efron                        =", "Ben Akiva and Lerman         =",
                        "Veall and Zimmerman          =", "Cramer                       ="};
  for (int i = 0; i < 10; ++i) {
    const std::string line = std::string("| ") + rows[i] + Fixed("%9.5f", fm[3 + i]) + "|";
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
  // The first box at the threshold 0.3: table(y, p > 0.3); the second the probability sums.
  EXPECT_TRUE(h_.Has("|1 when probability is greater than 0.300000, 0 otherwise.|")) << h_.Dump();
  const std::vector<double>& t = ref_["fit.table30"];
  const double n = 872.0;
  auto cell = [&](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%7d (%5.1f%%)|", static_cast<int>(v), 100.0 * v / n);
    return std::string(buf);
  };
  EXPECT_TRUE(h_.Has("|  0   |" + cell(t[0]) + cell(t[1]) + cell(t[0] + t[1]))) << h_.Dump();
  EXPECT_TRUE(h_.Has("|  1   |" + cell(t[2]) + cell(t[3]) + cell(t[2] + t[3]))) << h_.Dump();
  const std::vector<double>& m = ref_["fit.probtable"];
  EXPECT_TRUE(h_.Has("| y=1  |" + cell(std::trunc(m[2])) + cell(std::trunc(m[3])))) << h_.Dump();
  EXPECT_TRUE(h_.Has("Sensitivity = actual 1s correctly predicted                  " +
                     Fixed("%9.3f", 100.0 * t[3] / (t[2] + t[3])) + "%"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("False pos. for predicted pos. = predicted 1s actual 0s       " +
                     Fixed("%9.3f", 100.0 * t[1] / (t[1] + t[3])) + "%"))
      << h_.Dump();
  // Hosmer-Lemeshow in the results box.
  const std::vector<double>& hl = ref_["hosmer"];
  EXPECT_TRUE(h_.Has("Hosmer-Lemeshow chi-squared = " + Fixed("%9.5f", hl[0]))) << h_.Dump();
  EXPECT_TRUE(
      h_.Has("P-value=" + Fixed("%8.5f", hl[1]) + " with deg.fr. = " + Fixed("%7.0f", hl[2])))
      << h_.Dump();
  // The default threshold is 0.5.
  Run("PROBIT;Lhs=part" + kRhs + ";Summary$");
  const std::vector<double>& t5 = ref_["fit.table50"];
  EXPECT_TRUE(h_.Has("|1 when probability is greater than 0.500000, 0 otherwise.|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("|  1   |" + cell(t5[2]) + cell(t5[3]))) << h_.Dump();
}

TEST_F(ProbitFamilyTest, HosmerNeedsTwentyObservationsAndChecksRefuseBadData) {
  std::vector<double> x, y;
  for (int i = 0; i < 19; ++i) {
    x.push_back(i);
    y.push_back((i * 7) % 3 == 0 ? 1.0 : 0.0);
  }
  testing::LoadColumns({"X", "Y"}, {x, y});
  Run("PROBIT;Lhs=y;Rhs=one,x;Hosmer$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("Hosmer-Lemeshow")) << h_.Dump();

  // A weighted share of ones of 0.99995 is refused (128); 0.9999 runs. 100 rows, one zero
  // whose weight sets the share 99 / (99 + w0) after the weights are scaled to mean 1.
  std::vector<double> xs, ys, w1, w2;
  for (int i = 0; i < 100; ++i) {
    xs.push_back((i % 17) / 10.0);
    ys.push_back(i == 50 ? 0.0 : 1.0);
    w1.push_back(i == 50 ? 0.00495025 : 1.0);
    w2.push_back(i == 50 ? 0.0099010 : 1.0);
  }
  testing::LoadColumns({"X", "Y", "W1", "W2"}, {xs, ys, w1, w2});
  Run("PROBIT;Lhs=y;Rhs=one,x;Wts=w1$");
  EXPECT_TRUE(FirstError().starts_with("Error    128:")) << h_.Dump();
  Run("PROBIT;Lhs=y;Rhs=one,x;Wts=w2$");
  EXPECT_FALSE(FirstError().starts_with("Error    128:")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Binomial Probit Model")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, HoldKeepsTheProbitEquationAndItsInverseMillsRatio) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Hold(IMR=lam)$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Results retained for SELECTION model.")) << h_.Dump();
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  EXPECT_EQ(h.kind, 1);
  EXPECT_EQ(h.first_word, FindVariable(EngineName("PART")));
  ASSERT_EQ(h.count, 7);
  ExpectClose(h.coefficient, ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10}, "held b");
  EXPECT_EQ(h.variable.front(), 1);  // ONE
  EXPECT_EQ(h.variable.back(), FindVariable(EngineName("FOREIGN")));
  ASSERT_EQ(h.covariance.size(), 28u);
  EXPECT_NEAR(h.covariance[27], ref_["swiss.varb"][48], 1e-6 * ref_["swiss.varb"][48]);
  double age = 0.0;
  for (double a : ref_["data.age"]) age += a / 872.0;
  ASSERT_EQ(h.means.size(), 7u);
  EXPECT_NEAR(h.means[2], age, 1e-12);
  const int lam = FindVariable(EngineName("LAM"));
  ASSERT_GT(lam, 1);
  std::vector<double> got;
  for (int r = 1; r <= 872; ++r) got.push_back(FetchDataCell(r, lam - 1));
  ExpectClose(got, ref_["hold.imr"], {.relative = 1e-6, .absolute = 1e-10}, "imr");

  // The complementary log-log link holds nothing, and the equation held before is gone.
  Run("COMP;Lhs=part" + kRhs + ";Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_FALSE(h_.Has("Results retained for SELECTION model.")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, LoadKeepsTheStartValuesAsTheHeldEquationWithoutEstimating) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part;Rhs=one,income;Load;Start=0.5,-0.1$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("Binomial Probit Model")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 1);
  EXPECT_EQ(HeldSelectionEquation.coefficient, (std::vector<double>{0.5, -0.1}));
  EXPECT_EQ(HeldSelectionEquation.first_word, FindVariable(EngineName("PART")));
  Run("PROBIT;Lhs=part;Rhs=one,income,age;Load;Start=0.5,-0.1$");
  EXPECT_TRUE(FirstError().starts_with("Error    113:")) << h_.Dump();
}

// ;Match=name finds or creates the variable and leaves it missing in every row; ONE and a full
// data area create nothing (the second with a warning), and the estimates stand.
TEST_F(ProbitFamilyTest, MatchVariableIsCreatedMissingUnlessTheDataAreaIsFull) {
  std::vector<double> x, y;
  for (int i = 0; i < 30; ++i) {
    x.push_back(i % 7);
    y.push_back((i * 5) % 7 < 3 ? 1.0 : 0.0);
  }
  testing::LoadColumns({"X", "Y"}, {x, y});
  Run("PROBIT;Lhs=y;Rhs=one,x;Match=mv$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int mv = FindVariable(EngineName("MV"));
  ASSERT_GT(mv, 1);
  EXPECT_EQ(mv, DataAreaShape.VariableCount + 1);  // the last data variable
  for (int r = 1; r <= 30; ++r) EXPECT_EQ(FetchDataCell(r, mv - 1), MissingValueCode) << r;
  const int variables = DataAreaShape.VariableCount;
  Run("PROBIT;Lhs=y;Rhs=one,x;Match=one$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, variables);

  DataAreaShape.VariableCount = DataAreaShape.ColumnsPerRow - 1;
  Run("PROBIT;Lhs=y;Rhs=one,x;Match=full$");
  EXPECT_TRUE(FirstError().starts_with("Warning 1172:")) << h_.Dump();
  EXPECT_EQ(FindVariable(EngineName("FULL")), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, DataAreaShape.ColumnsPerRow - 1);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// The multinomial frequency table: outcome 1 predicted at x = 2, outcome 2 at x = -2, and at
// x = 0 the three equal probabilities go to the lowest outcome.
TEST_F(ProbitFamilyTest, MultinomialPredictionTableCountsTheMostProbableOutcome) {
  testing::LoadColumns({"Y", "X"}, {{1, 0, 2, 2, 0, 1}, {2, 2, -2, -2, 0, 0}});
  h_.bridge_.Clear();
  const std::vector<int> list = {0, 1, FindVariable(EngineName("X"))};
  const std::vector<double> b = {0.0, 0.0, 1.0, 0.0, -1.0};  // blocks (0, 1), (0, -1)
  BinaryPredictionControls c;
  c.outcome = FindVariable(EngineName("Y"));
  c.K = 2;
  c.J = 2;
  ReportBinaryPredictions(b.data(), list.data(), kMultinomialLogitPredictions, c);
  const std::vector<std::string> want = {
      "Frequencies of actual & predicted outcomes",
      "Predicted outcome has maximum probability.",
      "",
      "            Predicted",
      "------  ---------------  +  -----",
      "Actual      0    1    2  |  Total",
      "------  ---------------  +  -----",
      "  0         1    1    0  |      2",
      "  1         1    1    0  |      2",
      "  2         0    0    2  |      2",
      "------  ---------------  +  -----",
      "Total       2    2    2  |      6",
  };
  const std::vector<std::string> lines = h_.Lines();
  ASSERT_GE(lines.size(), want.size()) << h_.Dump();
  const std::size_t at = lines.size() - want.size();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[at + i], want[i]) << i;
  // Thirteen outcomes (J = 12) write nothing.
  h_.bridge_.Clear();
  c.J = 12;
  ReportBinaryPredictions(b.data(), list.data(), kMultinomialLogitPredictions, c);
  EXPECT_TRUE(h_.Lines().empty()) << h_.Dump();
}

// A model with more than 148 regressors does not fit the held record: the fit is posted and
// nothing is held, with a warning.
TEST_F(ProbitFamilyTest, HoldOfTooLargeAModelKeepsNothing) {
  std::vector<std::string> names = {"Y"};
  std::vector<std::vector<double>> cols(1);
  std::mt19937 rng(51);
  std::normal_distribution<double> z;
  std::string rhs = "one";
  for (int k = 1; k <= 148; ++k) {
    names.push_back("X" + std::to_string(k));
    rhs += ",x" + std::to_string(k);
    cols.emplace_back();
  }
  for (int r = 0; r < 1000; ++r) {
    double v = 0.0;
    for (int k = 1; k <= 148; ++k) {
      cols[static_cast<std::size_t>(k)].push_back(z(rng));
      if (k <= 3) v += cols[static_cast<std::size_t>(k)].back();
    }
    cols[0].push_back(v + z(rng) > 0.0 ? 1.0 : 0.0);
  }
  testing::LoadColumns(names, cols);
  HeldSelectionEquation.kind = 99;
  Run("PROBIT;Lhs=y;Rhs=" + rhs + ";Hold$");
  EXPECT_TRUE(FirstError().starts_with("Warning 1171:")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 149.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// Far in the tail the complementary log-log and Gompertz probabilities stay positive: at an
// index of -40 (COMP) or +40 (GOMP) the rows with y = 1 each contribute ln(1 - exp(-e^-40)),
// about -40, where 1 - exp(-e) rounded to 0 would give ln 0.
TEST_F(ProbitFamilyTest, TailProbabilitiesOfTheExtremeValueLinksStayPositive) {
  testing::LoadColumns({"Y", "X"}, {{0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6}});
  for (const char* command :
       {"COMP;Lhs=y;Rhs=one,x;Start=-40,0;Maxit=0$", "GOMP;Lhs=y;Rhs=one,x;Start=40,0;Maxit=0$"}) {
    Run(command);
    EXPECT_TRUE(h_.Errors().empty()) << command << "\n" << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), -120.0, 1e-9) << command;
  }
}

// ;Rst= against R (tests/oracle/choice/make_probit_restrictions_oracle.R): a fixed coefficient
// (glm with an offset) keeps its value with variance 0; two equal coefficients (glm on their
// sum) share one estimate and its variance. Start values enter the free parameters.
TEST_F(ProbitFamilyTest, RestrictionsFixOrEquateParametersAsR) {
  LoadSwissLabor();
  const struct {
    std::string command;
    const char* key;
  } cases[] = {
      {"PROBIT;Lhs=part" + kRhs + ";Rst=b0,b1,b2,b3,b4,b5,1.0$", "fixed"},
      {"PROBIT;Lhs=part" + kRhs + ";Rst=b0,b1,b2,b3,bk,bk,b6$", "equal"},
      {"PROBIT;Lhs=part" + kRhs + ";Start=1,0,0,0,-.1,0,.5;Rst=b0,b1,b2,b3,bk,bk,b6$", "equal"},
      {"PROBIT;Lhs=part" + kRhs + ";Cml:b(5)-b(6)=0$", "equal"},
  };
  for (const auto& c : cases) {
    const std::string key = c.key;
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_[key + ".b"],
                {.relative = 1e-6, .absolute = 1e-10}, c.command + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[key + ".varb"],
                {.relative = 1e-5, .absolute = 1e-10}, c.command + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-8 * 600.0) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
  }
  // The restriction holds for this command only: the next one estimates all parameters.
  Run("PROBIT;Lhs=part" + kRhs + "$");
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
              "unrestricted after ;Rst");
}

// ;OLS writes the least-squares (linear probability) fit before the probit, equal to lm; the
// probit that follows is unchanged.
TEST_F(ProbitFamilyTest, OlsPrintsTheLeastSquaresFitBeforeTheProbit) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";OLS$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::string out = h_.Dump();
  const auto ls = out.find("least squares regression");
  const auto probit = out.find("Binomial Probit Model");
  ASSERT_NE(ls, std::string::npos) << out;
  ASSERT_NE(probit, std::string::npos) << out;
  EXPECT_LT(ls, probit);
  const std::string ls_part = out.substr(ls, probit - ls);
  EXPECT_NE(ls_part.find("LHS=PART"), std::string::npos) << ls_part;
  for (double v : ref_["ols.b"])
    EXPECT_NE(ls_part.find(Fixed("%.5f", std::fabs(v)).substr(0, 6)), std::string::npos)
        << v << "\n"
        << ls_part;
  for (double v : ref_["ols.se"])
    EXPECT_NE(ls_part.find(Fixed("%.5f", v).substr(0, 6)), std::string::npos) << v << "\n"
                                                                              << ls_part;
  EXPECT_NE(ls_part.find(Fixed("%.5f", ref_["ols.r2"][0])), std::string::npos) << ls_part;
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
              "probit after ;OLS");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// Proportions data: ;OLS regresses InvF(P) on the regressors over the groups with 0 < P < 1
// (menarche has groups at 0 and at 1) and scales the covariance by 1/s^2, as lm on qnorm(p)
// does in the R script; the probit that follows is unchanged.
TEST_F(ProbitFamilyTest, OlsOnProportionsRegressesInverseNormalOfP) {
  testing::LoadColumns({"Y", "AGE"}, {ref_["data.men.y"], ref_["data.men.age"]});
  Run("PROBIT;Lhs=y;Rhs=one,age;OLS$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::string out = h_.Dump();
  const auto ls = out.find("least squares regression");
  const auto probit = out.find("Probit Model for Fractional Data");
  ASSERT_NE(ls, std::string::npos) << out;
  ASSERT_NE(probit, std::string::npos) << out;
  EXPECT_LT(ls, probit);
  const std::string ls_part = out.substr(ls, probit - ls);
  EXPECT_NE(ls_part.find("InvF(P)"), std::string::npos) << ls_part;
  std::vector<double> want = ref_["olsp.b"];
  for (double v : ref_["olsp.se"]) want.push_back(v);
  for (double v : want)
    EXPECT_NE(ls_part.find(Fixed("%.5f", std::fabs(v)).substr(0, 6)), std::string::npos)
        << v << "\n"
        << ls_part;
  EXPECT_NE(ls_part.find(Fixed("%.5f", ref_["olsp.r2"][0])), std::string::npos) << ls_part;
  EXPECT_NE(ls_part.find(Fixed("%.0f", ref_["olsp.n"][0])), std::string::npos) << ls_part;
  ExpectClose(RegressHarness::Matrix("B"), ref_["men.b"], {.relative = 1e-6, .absolute = 1e-10},
              "probit after ;OLS");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // Without ;OLS the box is still written (its fit starts the probit), but not its table.
  Run("PROBIT;Lhs=y;Rhs=one,age$");
  const std::string plain = h_.Dump();
  const auto box = plain.find("InvF(P)");
  const auto title = plain.find("Probit Model for Fractional Data");
  ASSERT_NE(box, std::string::npos) << plain;
  ASSERT_LT(box, title) << plain;
  EXPECT_EQ(plain.substr(box, title - box).find(Fixed("%.5f", std::fabs(ref_["olsp.b"][1]))),
            std::string::npos)
      << plain;
  ExpectClose(RegressHarness::Matrix("B"), ref_["men.b"], {.relative = 1e-6, .absolute = 1e-10},
              "probit from the InvF(P) start");
}

// Collinear regressors (x2 = 2 x) stop the least-squares start: 131, EXITCODE 2 and nothing
// posted. A Hessian that is singular at the estimates (s separated by the sign of x, started at
// a slope of 40 with no iterations: every row with x not 0 has a density of 0) is reported
// (447); the table is posted with 1e6 I in place of the covariance and EXITCODE is 2.
TEST_F(ProbitFamilyTest, SingularMomentsOrHessianGiveExitcodeTwo) {
  std::vector<double> x, x2, sep, y;
  for (int i = 0; i < 40; ++i) {
    x.push_back((i % 9) - 4.0);
    x2.push_back(2.0 * ((i % 9) - 4.0));
    y.push_back((i * 5) % 7 < 3 ? 1.0 : 0.0);
    sep.push_back(x.back() > 0.0 || (x.back() == 0.0 && i % 2 == 0) ? 1.0 : 0.0);
  }
  testing::LoadColumns({"X", "X2", "S", "Y"}, {x, x2, sep, y});
  Run("PROBIT;Lhs=y;Rhs=one,x,x2$");
  EXPECT_TRUE(h_.Has("Error    131:")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Binomial Probit Model")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);

  h_.bridge_.Clear();
  Run("PROBIT;Lhs=s;Rhs=one,x;Start=0,40;Maxit=0$");
  EXPECT_TRUE(h_.Has("Binomial Probit Model")) << h_.Dump();
  const auto errors = h_.Errors();
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.starts_with("Error    447:");
  })) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);
  EXPECT_EQ(RegressHarness::Matrix("VARB")[0], 1e6);
}

// The rows of the last partial-effects table (the constant left out): effects and their
// standard errors (these to 1e-4: R differentiates the effects numerically with respect to the
// parameters, and its covariance agrees with ours to about 1e-5).
void ExpectEffects(const std::vector<double>& effects, const std::vector<double>& se, double rel,
                   const std::string& what) {
  const ResultMatrixRowsRecord& r = ResultMatrixRows();
  ASSERT_EQ(r.count, static_cast<int>(effects.size())) << what;
  for (int i = 1; i <= r.count; ++i) {
    const auto& row = r.row[static_cast<std::size_t>(i)];
    const auto k = static_cast<std::size_t>(i - 1);
    EXPECT_NEAR(row[0], effects[k], rel * std::fabs(effects[k])) << what << " effect " << i;
    EXPECT_NEAR(row[1], se[k], 1e-4 * se[k]) << what << " se " << i;
  }
}

// ;Marginal effects against effects that R differentiates numerically from each model's
// probability (tests/oracle/choice/make_probit_effects_oracle.R): the plain probit's average
// partial effects (foreign, a 0/1 regressor, by its discrete change), the effects at the means
// of the complementary log-log and Gompertz links, the heteroscedastic probit (age in both
// lists shows its total in both rows), and both partial-observability forms.
TEST_F(ProbitFamilyTest, PartialEffectsEqualRNumericalDerivatives) {
  for (auto& [k, v] : testing::ReadReference("tests/oracle/choice/probit_effects_reference.txt"))
    ref_[k] = v;
  LoadSwissLabor();
  struct Case {
    std::string command;
    const char* key;
    const char* line;
  };
  const Case cases[] = {
      {"PROBIT;Lhs=part" + kRhs + ";Marginal effects$", "plain.ape",
       "| Average partial effects for sample obs.   |"},
      {"COMP;Lhs=part" + kRhs + ";Marginal effects$", "comp.means",
       "| Observations used for means are All Obs.  |"},
      {"GOMP;Lhs=part" + kRhs + ";Marginal effects$", "gomp.means",
       "| They are computed at the means of the Xs  |"},
  };
  for (const Case& c : cases) {
    Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    ExpectEffects(ref_[std::string(c.key) + ".effects"], ref_[std::string(c.key) + ".se"], 1e-6,
                  c.command);
    EXPECT_TRUE(h_.Has(c.line)) << c.command << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has("#  Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]"))
        << c.command;
  }

  Run("PROBIT;Lhs=part" + kRhs + ";Het;Hfn=age;Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  std::vector<double> e = ref_["het.means.effects"], se = ref_["het.means.se"];
  e.push_back(e[1]);
  se.push_back(se[1]);
  ExpectEffects(e, se, 1e-5, "het");
  EXPECT_TRUE(h_.Has("Variance function")) << h_.Dump();
  EXPECT_FALSE(h_.Has("#  Partial effect for dummy")) << h_.Dump();
}

// ;Margin=groups: one table per group at the group's means, then the overall means, then the
// effects of all points side by side.
TEST_F(ProbitFamilyTest, PartialEffectsAtGroupMeans) {
  for (auto& [k, v] : testing::ReadReference("tests/oracle/choice/probit_effects_reference.txt"))
    ref_[k] = v;
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Margin=youngk$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectEffects(ref_["plain.means.effects"], ref_["plain.means.se"], 1e-6, "all");
  EXPECT_TRUE(h_.Has("| Observations used for means are YOUNGK=0  |")) << h_.Dump();
  EXPECT_TRUE(h_.Has("| Observations used for means are All Obs.  |")) << h_.Dump();
  // Each group's table (after the coefficient table): the INCOME row carries the group's
  // effect, printed to four decimals.
  const std::vector<std::string> lines = h_.Lines();
  std::vector<double> income;
  for (const std::string& l : lines)
    if (l.starts_with("  INCOME|")) income.push_back(std::stod(l.substr(9, 11)));
  ASSERT_GE(income.size(), 5u) << h_.Dump();
  for (int g = 0; g <= 2; ++g)
    EXPECT_NEAR(income[static_cast<std::size_t>(g + 1)],
                ref_["plain.group" + std::to_string(g) + ".effects"][0], 5e-5)
        << g;
  EXPECT_TRUE(h_.Has("YOUNGK=0")) << h_.Dump();
}

// ;Keep, ;Prob and ;Res against glm's fitted probabilities
// (tests/oracle/choice/make_probit_predictions_oracle.R): the kept probability is each link's
// own, the kept outcome follows ;Limit (0.3 here), the residual is y less it; proportions data
// keep the fitted proportion.
TEST_F(ProbitFamilyTest, KeptPredictionsEqualGlmFittedProbabilities) {
  for (auto& [k, v] :
       testing::ReadReference("tests/oracle/choice/probit_predictions_reference.txt"))
    ref_[k] = v;
  LoadSwissLabor();
  auto column = [](const char* name, int rows) {
    const int v = FindVariable(EngineName(name));
    std::vector<double> c;
    if (v > 1)
      for (int r = 1; r <= rows; ++r) c.push_back(FetchDataCell(r, v - 1));
    return c;
  };
  Run("PROBIT;Lhs=part" + kRhs + ";Keep=yhat;Prob=phat;Res=e;Limit=0.3$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& want = ref_["swiss.prob"];
  ExpectClose(column("PHAT", 872), want, {.relative = 1e-6, .absolute = 1e-10}, "probit Prob[Y=1]");
  const std::vector<double> yhat = column("YHAT", 872), e = column("E", 872);
  ASSERT_EQ(yhat.size(), 872u);
  ASSERT_EQ(e.size(), 872u);
  for (std::size_t i = 0; i < 872; ++i) {
    if (std::fabs(want[i] - 0.3) > 1e-6) EXPECT_EQ(yhat[i], want[i] > 0.3 ? 1.0 : 0.0) << i;
    EXPECT_EQ(e[i], ref_["data.part"][i] - yhat[i]) << i;
  }

  Run("GOMP;Lhs=part" + kRhs + ";Prob=pg$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(column("PG", 872), ref_["gomp.prob"], {.relative = 1e-6, .absolute = 1e-10},
              "Gompertz Prob[Y=1]");

  testing::LoadColumns({"Y", "AGE"}, {ref_["data.men.y"], ref_["data.men.age"]});
  Run("PROBIT;Lhs=y;Rhs=one,age;Keep=f;List$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::size_t rows = ref_["men.prob"].size();
  ExpectClose(column("F", static_cast<int>(rows)), ref_["men.prob"],
              {.relative = 1e-6, .absolute = 1e-10}, "fitted proportion");
  EXPECT_TRUE(h_.Has("Predicted Values")) << h_.Dump();
  EXPECT_TRUE(h_.Has("   x(i)b    Prob[Y=1]")) << h_.Dump();

  // ;Summary of the Gompertz link tabulates by its own probability exp(-exp(-x'b)): the table
  // at 0.5 equals the counts of glm's fitted probabilities.
  LoadSwissLabor();
  Run("GOMP;Lhs=part" + kRhs + ";Summary$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("| Gompertz model for variable PART       |")) << h_.Dump();
  double cells[2][2] = {{0, 0}, {0, 0}};
  for (std::size_t i = 0; i < 872; ++i)
    cells[ref_["data.part"][i] > 0.5 ? 1 : 0][ref_["gomp.prob"][i] > 0.5 ? 1 : 0] += 1.0;
  for (int r = 0; r < 2; ++r) {
    char line[96];
    std::snprintf(line, sizeof line, "|  %d   |%7d (%5.1f%%)|%7d (%5.1f%%)|", r,
                  static_cast<int>(cells[r][0]), 100.0 * cells[r][0] / 872.0,
                  static_cast<int>(cells[r][1]), 100.0 * cells[r][1] / 872.0);
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
}

// Partial observability on 2,000 generated rows: both forms against R's maximum of the same
// likelihood (optim with the analytic gradient, polished by Newton steps).
TEST(ProbitPartialObservabilityTest, BothFormsEqualRMaximum) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  auto effects = testing::ReadReference("tests/oracle/choice/probit_effects_reference.txt");
  RegressHarness h(900 * 2100);
  testing::LoadColumns({"Y", "X1", "X2"}, {ref["data.po.y"], ref["data.po.x1"], ref["data.po.x2"]});
  struct Case {
    const char* command;
    const char* key;
  };
  for (const Case& c : {Case{"PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2$", "po"},
                        Case{"PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Sel$", "poind"}}) {
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    const bool correlated = std::string(c.key) == "po";
    ExpectTwoEquationEstimates(RegressHarness::Matrix("B"), ref[std::string(c.key) + ".b"],
                               correlated, c.command);
    if (correlated)
      EXPECT_NEAR(RegressHarness::Scalar("RHO"), ref["po.b"][4], 2e-6 * ref["po.b"][4]);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[std::string(c.key) + ".logl"][0], 1e-6 * 900)
        << c.command;
    EXPECT_TRUE(h.Has("Partial Observability Model")) << h.Dump();
    EXPECT_EQ(h.Has("Rho(1,2)"), std::string(c.key) == "po") << h.Dump();
    // The effects of x1 and x2 at the means (tests/oracle/choice/make_probit_effects_oracle.R).
    std::string command = c.command;
    command.insert(command.size() - 1, ";Marginal effects");
    h.bridge_.Clear();
    h.Run(command);
    EXPECT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    ExpectEffects(effects[std::string(c.key) + ".means.effects"],
                  effects[std::string(c.key) + ".means.se"], 1e-5, command);
  }
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  // The two-equation model keeps no set-up for PARTIALS, and the plain probit's before it is
  // not taken for it.
  h.bridge_.Clear();
  h.Run("PROBIT;Lhs=y;Rhs=one,x1$\nPROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2$\nPARTIALS;Effects:x1$");
  EXPECT_TRUE(h.Has("Previous model did not store model setup for PARTIALS.")) << h.Dump();
}

// ;Prob on partial observability: Prob[Y=1] = Phi2(b1'x1, b2'x2, rho), or Phi(b1'x1) Phi(b2'x2)
// with ;Sel, against R at its estimates (make_probit_predictions_oracle.R).
TEST(ProbitPartialObservabilityTest, KeptProbabilityJoinsBothIndices) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  auto pred = testing::ReadReference("tests/oracle/choice/probit_predictions_reference.txt");
  RegressHarness h(900 * 2100);
  testing::LoadColumns({"Y", "X1", "X2"}, {ref["data.po.y"], ref["data.po.x1"], ref["data.po.x2"]});
  for (const char* key : {"po", "poind"}) {
    h.bridge_.Clear();
    const bool correlated = std::string(key) == "po";
    h.Run(std::string("PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Prob=p") + (correlated ? "$" : ";Sel$"));
    EXPECT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    const int p = FindVariable(EngineName("P"));
    ASSERT_GT(p, 1) << key;
    const std::vector<double>& want = pred[std::string(key) + ".prob"];
    ASSERT_EQ(want.size(), 2000u);
    for (int r = 1; r <= 2000; ++r)
      EXPECT_NEAR(FetchDataCell(r, p - 1), want[static_cast<std::size_t>(r - 1)], 1e-5)
          << key << " row " << r;
  }
}

// ;Rst= fixing the correlation at 0 gives the independent form's maximum (R, as above) with
// rho 0 appended; a fixed correlation outside (-1, 1) is refused (message 142, a warning in the
// table, and the command ends) before any estimate.
TEST(ProbitPartialObservabilityTest, FixedCorrelationMustLieInsideTheUnitInterval) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  RegressHarness h(900 * 2100);
  testing::LoadColumns({"Y", "X1", "X2"}, {ref["data.po.y"], ref["data.po.x1"], ref["data.po.x2"]});
  const std::string base = "PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Rst=a0,a1,c0,c1,";
  h.Run(base + "0$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  std::vector<double> want = ref["poind.b"];
  want.push_back(0.0);
  ExpectClose(RegressHarness::Matrix("B"), want, {.relative = 1e-6, .absolute = 1e-10},
              "rho fixed at 0");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["poind.logl"][0], 1e-6 * 900);
  // Fixed by ;Rst=, or pinned by a ;Cml: restriction on rho alone or together with another
  // parameter (b(3) = 0 and b(3) + b(5) = 1.2 leave rho = 1.2).
  const std::string cml = "PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Cml:";
  for (const std::string r :
       {base + "1$", base + "-1.5$", cml + "b(5)=1$", cml + "b(3)=0,b(3)+b(5)=1.2$"}) {
    h.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 0.0);
    h.Run(r);
    const auto errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << r << "\n" << h.Dump();
    EXPECT_NE(errors.front().find("142: Estimated correlation is outside"), std::string::npos)
        << r << "\n"
        << h.Dump();
    EXPECT_FALSE(h.Has("Partial Observability Model")) << r;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << r;
  }
}

// ;OLS with ;Rh2=: a least-squares fit of y on each equation's variables (lm in R), one box
// each, before the estimates; the estimates are unchanged.
TEST(ProbitPartialObservabilityTest, OlsFitsEachEquationByLeastSquares) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  RegressHarness h(900 * 2100);
  testing::LoadColumns({"Y", "X1", "X2"}, {ref["data.po.y"], ref["data.po.x1"], ref["data.po.x2"]});
  h.Run("PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;OLS$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  const std::string out = h.Dump();
  const auto ls1 = out.find("least squares regression");
  ASSERT_NE(ls1, std::string::npos) << out;
  const auto ls2 = out.find("least squares regression", ls1 + 1);
  const auto po = out.find("Partial Observability Model");
  ASSERT_NE(ls2, std::string::npos) << out;
  ASSERT_NE(po, std::string::npos) << out;
  ASSERT_LT(ls2, po);
  const std::string boxes[] = {out.substr(ls1, ls2 - ls1), out.substr(ls2, po - ls2)};
  for (int e = 0; e < 2; ++e) {
    const std::string k = std::to_string(e + 1);
    EXPECT_NE(boxes[e].find(e == 0 ? "X1" : "X2"), std::string::npos) << boxes[e];
    std::vector<double> want = ref["pools.b" + k];
    for (double v : ref["pools.se" + k]) want.push_back(v);
    for (double v : want)
      EXPECT_NE(boxes[e].find(Fixed("%.5f", std::fabs(v)).substr(0, 6)), std::string::npos)
          << v << "\n"
          << boxes[e];
  }
  ExpectTwoEquationEstimates(RegressHarness::Matrix("B"), ref["po.b"], true, "after ;OLS");
}

// ;Hold on the partial-observability probit keeps both equations and their correlation (kind
// -2) with the packed covariance of all parameters, and the same header in HeldHeaderCopy; the
// independent form holds a correlation of 0. The first word is then a count, not a variable:
// deleting the variable of that number renumbers the equation instead of dropping it.
TEST(ProbitPartialObservabilityTest, HoldKeepsBothEquations) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  RegressHarness h(900 * 2100);
  const std::vector<double> zeros(ref["data.po.y"].size(), 0.0);
  testing::LoadColumns({"Z", "Y", "X1", "X2"},
                       {zeros, ref["data.po.y"], ref["data.po.x1"], ref["data.po.x2"]});
  const int y = FindVariable(EngineName("Y"));
  const int x1 = FindVariable(EngineName("X1"));
  const int x2 = FindVariable(EngineName("X2"));
  ASSERT_EQ(FindVariable(EngineName("Z")), 2);
  // The estimates of the same model without ;Hold (the held run ends after keeping them).
  h.Run("PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2$");
  const std::vector<double> B = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const double rho = RegressHarness::Scalar("RHO");
  h.Run("PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Hold$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Results retained for SELECTION model.")) << h.Dump();
  const HeldSelectionEquationRecord& e = HeldSelectionEquation;
  EXPECT_EQ(e.kind, -2);
  EXPECT_EQ(e.first_word, 2);
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.selection_variable1, y);
  EXPECT_EQ(e.selection_variable2, y);
  EXPECT_EQ(e.variable, (std::vector<int>{1, x1, 1, x2}));
  EXPECT_EQ(e.coefficient, B);
  EXPECT_EQ(e.variance, rho);
  ASSERT_EQ(V.size(), 25u);
  ASSERT_EQ(e.covariance.size(), 15u);
  EXPECT_EQ(e.covariance[1], V[5]);    // (2, 1)
  EXPECT_EQ(e.covariance[14], V[24]);  // (5, 5)
  EXPECT_EQ(HeldHeaderCopy.first_count, 2);
  EXPECT_EQ(HeldHeaderCopy.second_count, 2);
  EXPECT_EQ(HeldHeaderCopy.first_dependent, y);
  EXPECT_EQ(HeldHeaderCopy.second_dependent, y);
  EXPECT_EQ(HeldHeaderCopy.variable, e.variable);

  h.Run("DELETE;Z$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(e.kind, -2);
  EXPECT_EQ(e.first_word, 2);
  EXPECT_EQ(e.selection_variable1, y - 1);
  EXPECT_EQ(e.variable, (std::vector<int>{1, x1 - 1, 1, x2 - 1}));

  h.Run("PROBIT;Lhs=y;Rhs=one,x1;Rh2=one,x2;Sel;Hold$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(e.kind, -2);
  ASSERT_EQ(e.coefficient.size(), 5u);
  EXPECT_EQ(e.coefficient[4], 0.0);
  EXPECT_EQ(e.covariance.size(), 15u);
  EXPECT_EQ(e.covariance[14], 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
