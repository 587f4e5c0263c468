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

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace {

using testing::RegressHarness;

// Drives estimation commands through a regression harness and compares the matrices, scalars,
// stored variables and printed lines they leave behind with reference numbers. The fixture merges
// two reference files into one map, a test loads columns from that map or builds its own, and the
// fixture's Run clears the captured output before it executes a command. Results are then read
// from engine-wide state such as B, VARB, EXITCODE, the data area and the held selection equation,
// so a check belongs to the command run just before it and the order of commands within a test
// matters.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double rel,
                 const std::string& what) {
  // Looking up an absent reference key yields an empty vector, so a misspelled key shows up here
  // as a size failure. The assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  // The tolerance is relative to the reference plus a floor of 1e-10, which keeps a reference
  // value of 0 comparable. With rel = 1e-6 a wanted 2.0 may be off by 2.0001e-6.
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + 1e-10) << what << " [" << i << "]";
}

// Returns the square roots of the diagonal, that is standard errors, not the variances themselves.
// V must be a full square matrix stored in one run.
std::vector<double> Diagonal(const std::vector<double>& V) {
  // The order comes from the length, 64 elements giving 8; rounding keeps a square root a hair
  // below the whole number from losing a row.
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> d;
  for (std::size_t i = 0; i < n; ++i) d.push_back(std::sqrt(V[i * n + i]));
  return d;
}

// Formats one number the way the report prints it, so that expected lines can be matched character
// by character, padding included.
std::string Fixed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

class ProbitFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The links file is read second, so where both files have a key its values win.
    ref_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    for (auto& [k, v] : testing::ReadReference("tests/oracle/choice/probit_links_reference.txt"))
      ref_[k] = v;
    // A fatal failure in SetUp keeps the test body from running, so unread reference files are
    // reported once here and not as a string of wrong estimates.
    ASSERT_FALSE(ref_["comp.b"].empty());
  }
  // The order of names must match the order of reference columns below it, because the pairing is
  // by position. The names are the engine's short ones, EDUC for data.education for example.
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN", "WT"},
        {ref_["data.part"], ref_["data.income"], ref_["data.age"], ref_["data.education"],
         ref_["data.youngkids"], ref_["data.oldkids"], ref_["data.foreign"], ref_["data.wt"]});
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    // EXITCODE is set to 9 beforehand, so a later check for 0 or 2 shows that the command itself
    // wrote the scalar.
    SetResultScalar(kScalarExitcode, 9.0);
    h_.Run(command);
  }
  // Gives an empty string when nothing was reported, which lets callers use starts_with without
  // testing for an empty list. Warnings come through the same list as errors.
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// Seven terms with the constant first. Checks by index rely on this order: AGE is element 2,
// FOREIGN element 6, and the last variance is element 48 of the 7 by 7 VARB.
const std::string kRhs = ";Rhs=one,income,age,educ,youngk,oldk,foreign";

// Each link, data form and covariance form: the estimates, VARB, LOGL and the title.
TEST_F(ProbitFamilyTest, LinksWeightsAndCovarianceFormsEqualR) {
  LoadSwissLabor();
  struct Case {
    std::string command;
    const char* b;
    const char* varb;
    // A null pointer skips the log-likelihood comparison for that row.
    const char* logl;
    const char* title;
  };
  // The unweighted robust and clustered rows reuse swiss.b and swiss.logl, and the choice-based
  // row reuses wts.b and wts.logl, because these forms are expected to change the covariance and
  // leave the estimates alone.
  const Case cases[] = {
      {"COMP;Lhs=part" + kRhs + "$", "comp.b", "comp.varb", "comp.logl",
       "Binomial CompLogLog Model"},
      {"GOMP;Lhs=part" + kRhs + "$", "gomp.b", "gomp.varb", "gomp.logl", "Binomial LogLog Model"},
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
    ExpectClose(RegressHarness::Matrix("B"), ref_[c.b], 1e-6, c.command + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[c.varb], 1e-5, c.command + " varb");
    // The tolerance is absolute, 1e-8 times 600 or 6e-6, unlike the relative ones for B and VARB.
    if (c.logl != nullptr)
      EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[c.logl][0], 1e-8 * 600.0) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
    EXPECT_TRUE(h_.Has(c.title)) << c.command << "\n" << h_.Dump();
  }
  // The weighted model's LogL(0) uses the weighted share of ones; LOGL_OBS holds each
  // observation's weighted contribution.
  Run("PROBIT;Lhs=part" + kRhs + ";Wts=wt$");
  EXPECT_TRUE(h_.Has(Fixed("%.5f", ref_["wts.logl0"][0]))) << h_.Dump();
  // Positions in the name table count ONE as 1, so a data variable's column is its position less
  // one. A position of 0 means the name was not found, hence the check for more than 1.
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
  ExpectClose(RegressHarness::Matrix("B"), ref_["men.b"], 1e-6, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["men.varb"], 1e-5, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["men.logl"][0], 1e-8);
  EXPECT_TRUE(h_.Has("Probit Model for Fractional Data")) << h_.Dump();
  // ;Summary tabulates 0/1 outcomes only: nothing on proportions.
  Run("PROBIT;Lhs=y;Rhs=one,age;Summary$");
  // Run emptied the captured output, so the absence concerns the second command alone.
  EXPECT_FALSE(h_.Has("Fit Measures for Binomial Choice Model")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, HeteroscedasticProbitEqualsOrdinalClmWithScale) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Het;Hfn=age$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["het.b"], 1e-5, "b");
  // The reference holds standard errors, so the covariance is reduced to the roots of its diagonal
  // before the comparison.
  ExpectClose(Diagonal(RegressHarness::Matrix("VARB")), ref_["het.se"], 1e-4, "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["het.logl"][0], 1e-7 * 526.0);
  // Seven coefficients of the index function plus one for AGE in the variance function.
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
  EXPECT_TRUE(h_.Has("Variance function")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Index function for probability")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, SummaryFitMeasuresPredictionTablesAndHosmerEqualR) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Summary;Hosmer;Limit=0.3$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double>& fm = ref_["fit.measures"];
  // The first three measures fill the LogL line and the other ten the rows below, where fm[3 + i]
  // reaches index 12.
  ASSERT_EQ(fm.size(), 13u);
  EXPECT_TRUE(h_.Has("| Probit   model for variable PART       |")) << h_.Dump();
  EXPECT_TRUE(h_.Has("| LogL =" + Fixed("%13.2f", fm[0]) + Fixed("%10.2f", fm[1]) +
                     Fixed("%10.2f", fm[2]) + "|"))
      << h_.Dump();
  // The labels must stay in the order of fm[3] to fm[12], since the loop pairs them by position.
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
  // Builds one table cell: the count in seven places and its share of the 872 observations. For v
  // = 218 the share is 25.0, giving "    218 ( 25.0%)|".
  auto cell = [&](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%7d (%5.1f%%)|", static_cast<int>(v), 100.0 * v / n);
    return std::string(buf);
  };
  // The reference table runs by rows of the actual outcome: t[0] and t[1] are actual zeros
  // predicted 0 and 1, t[2] and t[3] actual ones. The third cell is the row total.
  EXPECT_TRUE(h_.Has("|  0   |" + cell(t[0]) + cell(t[1]) + cell(t[0] + t[1]))) << h_.Dump();
  EXPECT_TRUE(h_.Has("|  1   |" + cell(t[2]) + cell(t[3]) + cell(t[2] + t[3]))) << h_.Dump();
  const std::vector<double>& m = ref_["fit.probtable"];
  // The probability sums are not whole numbers and are cut before the share is taken. A sum of
  // 349.8 must show 349 with 40.0%, while the uncut value would give 40.1%.
  EXPECT_TRUE(h_.Has("| y=1  |" + cell(std::trunc(m[2])) + cell(std::trunc(m[3])))) << h_.Dump();
  // Sensitivity divides by the row of actual ones, t[2] + t[3]; the false positive rate below
  // divides by the column of predicted ones, t[1] + t[3].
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
    // 7i is divisible by 3 exactly when i is, so seven ones are spread evenly over the 19 rows and
    // x does not separate the outcomes.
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
    // The ones weigh 99 together, so the share is 99 / 99.00495025, about 0.99995. The weight in
    // w2 gives 99 / 99.009901, about 0.9999, on the accepted side of the limit.
    w1.push_back(i == 50 ? 0.00495025 : 1.0);
    w2.push_back(i == 50 ? 0.0099010 : 1.0);
  }
  testing::LoadColumns({"X", "Y", "W1", "W2"}, {xs, ys, w1, w2});
  Run("PROBIT;Lhs=y;Rhs=one,x;Wts=w1$");
  EXPECT_TRUE(FirstError().starts_with("Error    128:")) << h_.Dump();
  Run("PROBIT;Lhs=y;Rhs=one,x;Wts=w2$");
  // Another message would be tolerated here; the title on the next line shows that the estimation
  // went through.
  EXPECT_FALSE(FirstError().starts_with("Error    128:")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Binomial Probit Model")) << h_.Dump();
}

TEST_F(ProbitFamilyTest, HoldKeepsTheProbitEquationAndItsInverseMillsRatio) {
  LoadSwissLabor();
  Run("PROBIT;Lhs=part" + kRhs + ";Hold(IMR=lam)$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Results retained for SELECTION model.")) << h_.Dump();
  // A reference to the engine's global record, so it must be examined before the next command
  // replaces the contents.
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  EXPECT_EQ(h.kind, 1);
  EXPECT_EQ(h.first_word, FindVariable(EngineName("PART")));
  ASSERT_EQ(h.count, 7);
  ExpectClose(h.coefficient, ref_["swiss.b"], 1e-6, "held b");
  EXPECT_EQ(h.variable.front(), 1);  // ONE
  EXPECT_EQ(h.variable.back(), FindVariable(EngineName("FOREIGN")));
  // The held covariance is a packed triangle, 7 * 8 / 2 = 28 elements. Its last one, index 27, is
  // the variance of FOREIGN, which sits at 6 * 7 + 6 = 48 in the full matrix.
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
  ExpectClose(got, ref_["hold.imr"], 1e-6, "imr");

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
  // Three regressors with two start values: the counts must agree or the command is refused.
  Run("PROBIT;Lhs=part;Rhs=one,income,age;Load;Start=0.5,-0.1$");
  EXPECT_TRUE(FirstError().starts_with("Error    113:")) << h_.Dump();
}

// ;Match=name finds or creates the variable and leaves it missing in every row; ONE and a full
// data area create nothing (the second with a warning), and the estimates stand.
TEST_F(ProbitFamilyTest, MatchVariableIsCreatedMissingUnlessTheDataAreaIsFull) {
  std::vector<double> x, y;
  for (int i = 0; i < 30; ++i) {
    x.push_back(i % 7);
    // The outcome depends on x alone and is 1 at x = 0, 3 and 6, so ones and zeros alternate along
    // x and no cut point separates them.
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

  // The variable count is raised by hand to its largest value, which makes the data area look full
  // without storing columns. X and Y stay in the first two.
  DataAreaShape.VariableCount = DataAreaShape.ColumnsPerRow - 1;
  Run("PROBIT;Lhs=y;Rhs=one,x;Match=full$");
  EXPECT_TRUE(FirstError().starts_with("Warning 1172:")) << h_.Dump();
  EXPECT_EQ(FindVariable(EngineName("FULL")), 0);
  EXPECT_EQ(DataAreaShape.VariableCount, DataAreaShape.ColumnsPerRow - 1);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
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
      // Three of the 148 regressors drive the outcome; the others are there to push the model, 149
      // terms with the constant, over the limit.
      if (k <= 3) v += cols[static_cast<std::size_t>(k)].back();
    }
    cols[0].push_back(v + z(rng) > 0.0 ? 1.0 : 0.0);
  }
  testing::LoadColumns(names, cols);
  // A nonzero kind is planted so that the 0 checked below proves the command cleared the record.
  HeldSelectionEquation.kind = 99;
  Run("PROBIT;Lhs=y;Rhs=" + rhs + ";Hold$");
  EXPECT_TRUE(FirstError().starts_with("Warning 1171:")) << h_.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 149.0);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// A singular Hessian at the estimates (x2 = 2 x) is reported (447); the table is posted with
// 1e6 I in place of the covariance and EXITCODE is 2.
TEST_F(ProbitFamilyTest, SingularHessianPostsTheTableWithExitcodeTwo) {
  std::vector<double> x, x2, y;
  for (int i = 0; i < 40; ++i) {
    x.push_back((i % 9) - 4.0);
    x2.push_back(2.0 * ((i % 9) - 4.0));
    y.push_back((i * 5) % 7 < 3 ? 1.0 : 0.0);
  }
  testing::LoadColumns({"X", "X2", "Y"}, {x, x2, y});
  Run("PROBIT;Lhs=y;Rhs=one,x,x2$");
  EXPECT_TRUE(h_.Has("Binomial Probit Model")) << h_.Dump();
  const auto errors = h_.Errors();
  // The list is searched because error 447 need not be the first message.
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.starts_with("Error    447:");
  })) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);
  EXPECT_EQ(RegressHarness::Matrix("VARB")[0], 1e6);
}

// Partial observability on 2,000 generated rows: both forms against R's optim of the same
// likelihood.
TEST(ProbitPartialObservabilityTest, BothFormsEqualROptim) {
  auto ref = testing::ReadReference("tests/oracle/choice/probit_links_reference.txt");
  // Cells for 2,100 rows of 900 columns, enough for the 2,000 generated rows.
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
    ExpectClose(RegressHarness::Matrix("B"), ref[std::string(c.key) + ".b"], 1e-5, c.command);
    // The fifth estimate of the first form is the correlation, which must also appear as RHO.
    if (std::string(c.key) == "po")
      EXPECT_NEAR(RegressHarness::Scalar("RHO"), ref["po.b"][4], 1e-5);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[std::string(c.key) + ".logl"][0], 1e-6 * 900)
        << c.command;
    EXPECT_TRUE(h.Has("Partial Observability Model")) << h.Dump();
    EXPECT_EQ(h.Has("Rho(1,2)"), std::string(c.key) == "po") << h.Dump();
  }
  // The last case was the form with ;Sel, so 0 means it overwrote the correlation posted by the
  // case before it. Changing the order of the cases would break this check.
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
}

}  // namespace
}  // namespace tbk
