// LOGIT end to end, against R (tests/oracle/choice/make_logit_oracle.R): the binary logit of
// SwissLabor by glm (b, VARB = vcov, LOGL), its results box and stored results with B_LOGIT,
// ;Odds, the robust and clustered sandwiches, the proportions form, ;Hold, and the numbered
// errors of the outcome coding and the forms that answer 890.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/logit_command.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/model_results_store.h"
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

// Feeds whole commands as text to the engine through the harness, then reads back what they leave
// behind: the stored matrices and scalars, the held equation, the data columns and the written
// output. These are compared with numbers from reference files that the fixtures load before each
// test. Results live in state shared between commands, so the checks belong directly after the run
// they concern, and the output is cleared between runs wherever messages are searched again. The
// binary forms and the multinomial form have a fixture each, and both use the same helper for
// tables of partial effects.
class LogitCommandTest : public ::testing::Test {
 protected:
  // The observations come from the probit reference and the logit estimates from their own file. A
  // failed ASSERT here skips the test body, which matters because the lookups with [] on these
  // maps would insert an empty vector for a missing key, and reading element 0 of that is
  // undefined.
  void SetUp() override {
    data_ = testing::ReadReference("tests/oracle/choice/probit_reference.txt");
    ref_ = testing::ReadReference("tests/oracle/choice/logit_reference.txt");
    ASSERT_FALSE(data_.empty());
    ASSERT_FALSE(ref_.empty());
  }
  // Commands refer to the columns by the names given here, which differ from some keys of the
  // reference: data.education becomes EDUC and data.youngkids becomes YOUNGK. Names and columns
  // are matched by position, so both lists have to change together.
  void LoadSwissLabor() {
    testing::LoadColumns(
        {"PART", "INCOME", "AGE", "EDUC", "YOUNGK", "OLDK", "FOREIGN"},
        {data_["data.part"], data_["data.income"], data_["data.age"], data_["data.education"],
         data_["data.youngkids"], data_["data.oldkids"], data_["data.foreign"]});
  }
  // Gives an empty string when there is no error. A caller testing starts_with then fails normally
  // instead of calling front() on an empty vector.
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  std::map<std::string, std::vector<double>> data_;
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// Left without the closing '$' so that tests can append options first. The order of ;Rhs= fixes
// the positions used below: 0 is the constant, 4 is youngk, 6 is foreign. The verb must stay five
// letters long, because substr(5) cuts it off to put another verb in front.
const std::string kSwiss = "LOGIT;Lhs=part;Rhs=one,income,age,educ,youngk,oldk,foreign";

TEST_F(LogitCommandTest, SwissLaborEqualsGlmLogit) {
  LoadSwissLabor();
  h_.Run(kSwiss + "$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["swiss.varb"],
              {.relative = 1e-6, .absolute = 1e-10}, "varb");
  // EXPECT_NEAR takes an absolute bound, so the product allows a difference of about 5.3e-7.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["swiss.logl"][0], 1e-9 * 526.4);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 872.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 7.0);
  // B_LOGIT: 2 x K, the base outcome's row of zeros, then b.
  const int slot = FindMatrix(EngineName("B_LOGIT"));
  // The slot indexes the matrix table in the next lines, so the test stops here if the name was
  // not found.
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[At(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 7);
  // Seven zeros followed by the seven coefficients give the 14 values of the 2 x 7 matrix, read by
  // rows.
  std::vector<double> blocks(7, 0.0);
  blocks.insert(blocks.end(), ref_["swiss.b"].begin(), ref_["swiss.b"].end());
  ExpectClose(RegressHarness::Matrix("B_LOGIT"), blocks, {.relative = 1e-6, .absolute = 1e-10},
              "B_LOGIT");
  EXPECT_TRUE(h_.Has("Binary Logit Model for Binary Choice")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Dependent variable                 PART")) << h_.Dump();
  // This heading introduces the blocks of the multinomial table, so a model with two outcomes must
  // not print it.
  EXPECT_FALSE(h_.Has("Characteristics in numerator")) << h_.Dump();
  char line[80];
  // The output is searched as text, so the reference value is first rounded to the five decimals
  // that are printed. Precision beyond that is checked on the stored scalar, not here.
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.logl"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.logl0"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
}

TEST_F(LogitCommandTest, OddsShowExpBWhileBKeepsBWithTheReports) {
  LoadSwissLabor();
  h_.Run(kSwiss + ";Odds;Summary;Hosmer$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Fit Measures for Binomial Choice Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Hosmer-Lemeshow chi-squared")) << h_.Dump();
  // B has to stay on the coefficient scale, since ;Odds changes the printed table only.
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b");
  EXPECT_TRUE(h_.Has("Odds Ratio")) << h_.Dump();
  // The youngkids row: exp(b) and exp(b) se, as the table prints them.
  char line[80];
  // Position 4 is youngk, counting the constant as 0. The error of the odds ratio follows from the
  // delta method: the derivative of exp(b) is exp(b) itself, so the standard error of b is
  // multiplied by it.
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.odds"][4]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "%.5f", ref_["swiss.oddsse"][4]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();

  // The fit box, the table at 0.5 and the Hosmer-Lemeshow lines against the same measures
  // computed in R from glm's fitted probabilities (make_logit_summary_oracle.R).
  auto sum = testing::ReadReference("tests/oracle/choice/logit_summary_reference.txt");
  const std::vector<double>& fm = sum["fit.measures"];
  ASSERT_EQ(fm.size(), 13u);
  EXPECT_TRUE(h_.Has("| Logit    model for variable PART       |")) << h_.Dump();
  const char* rows[] = {"McFadden = 1-(L/L0)          =", "Akaike Information Crit.     =",
                        "Efron                        =", "Cramer                       ="};
  // Positions of the four printed measures within the 13 of the reference, in the same order as
  // rows. A label added above needs its position here and a higher loop bound below.
  const int at[] = {3, 6, 9, 12};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(line, sizeof line, "| %s%9.5f|", rows[i], fm[static_cast<std::size_t>(at[i])]);
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
  const std::vector<double>& t = sum["fit.table50"];
  for (int r = 0; r < 2; ++r) {
    // The table is stored by rows: r = 0 takes elements 0 and 1, r = 1 takes 2 and 3. Each
    // percentage is taken over all 872 observations rather than over its row, so the four together
    // make 100.
    const double a = t[static_cast<std::size_t>(2 * r)], b = t[static_cast<std::size_t>(2 * r + 1)];
    std::snprintf(line, sizeof line, "|  %d   |%7d (%5.1f%%)|%7d (%5.1f%%)|", r,
                  static_cast<int>(a), 100.0 * a / 872.0, static_cast<int>(b), 100.0 * b / 872.0);
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
  const std::vector<double>& hl = sum["hosmer"];
  // The reference holds the statistic, its P-value and the degrees of freedom, in that order. The
  // last is stored as a double and has to be cast before it is printed with %d.
  std::snprintf(line, sizeof line, "Hosmer-Lemeshow chi-squared = %9.5f", hl[0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  std::snprintf(line, sizeof line, "P-value=%8.5f with deg.fr. = %7d", hl[1],
                static_cast<int>(hl[2]));
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
}

TEST_F(LogitCommandTest, RobustAndClusteredSandwichesEqualR) {
  LoadSwissLabor();
  struct Case {
    const char* options;
    const char* varb;
    const char* line;
  };
  const Case cases[] = {
      {";Robust$", "robust.varb", "Robust VC matrix <H>G<H> used for estimates"},
      {";Cluster=8$", "cluster.varb",
       "Covariance matrix for the model is adjusted for data clustering."},
  };
  // Both options change the covariance and leave the estimates alone, so b is compared with the
  // same reference each time while VARB has one for each case.
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(kSwiss + c.options);
    EXPECT_TRUE(h_.Errors().empty()) << c.options << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
                c.options);
    ExpectClose(RegressHarness::Matrix("VARB"), ref_[c.varb], {.relative = 1e-6, .absolute = 1e-10},
                c.options);
    EXPECT_TRUE(h_.Has(c.line)) << c.options << "\n" << h_.Dump();
  }
}

// The rows of the last partial-effects table (the constant's row left out): effect and
// standard error against R's, in the order of the reference's non-constant entries.
void ExpectEffectRows(const std::vector<double>& me, const std::vector<double>& se, int K,
                      const std::string& what) {
  std::vector<double> want_me, want_se, got_me, got_se;
  // The reference has K entries for each outcome with the constant first, so positions divisible
  // by K are dropped. With K = 3 and nine entries, 1, 2, 4, 5, 7 and 8 remain; with K = 7 and a
  // single block, 1 to 6 remain.
  for (std::size_t i = 0; i < me.size(); ++i)
    if (i % static_cast<std::size_t>(K) != 0) {
      want_me.push_back(me[i]);
      want_se.push_back(se[i]);
    }
  // The result rows count from 1, with the effect in column 0 and its standard error in column 1.
  // They belong to the latest table, so this check has to come before another command writes a new
  // one.
  for (int r = 1; r <= ResultMatrixRows().count; ++r) {
    got_me.push_back(ResultMatrixRows().row[At(r)][0]);
    got_se.push_back(ResultMatrixRows().row[At(r)][1]);
  }
  ExpectClose(got_me, want_me, {.relative = 1e-5, .absolute = 1e-10}, what + " effects");
  ExpectClose(got_se, want_se, {.relative = 1e-4, .absolute = 1e-10}, what + " standard errors");
}

// R: tests/oracle/choice/make_logit_effects_oracle.R (delta method by numDeriv).
TEST_F(LogitCommandTest, PartialEffectsAveragedAndAtGroupMeansEqualR) {
  LoadSwissLabor();
  // The map is const, so it is read with at(), which throws on a missing key instead of adding an
  // empty entry.
  const auto eff = testing::ReadReference("tests/oracle/choice/logit_effects_reference.txt");
  h_.Run(kSwiss + ";Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Average partial effects for sample obs.")) << h_.Dump();
  ExpectEffectRows(eff.at("ape.me"), eff.at("ape.se"), 7, "average");
  ExpectClose(RegressHarness::Matrix("B"), ref_["swiss.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b kept");

  h_.bridge_.Clear();
  h_.Run(kSwiss + ";Margin=foreign$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Marginal effect for variable in probability")) << h_.Dump();
  // The heading carries only the first six letters of FOREIGN.
  EXPECT_TRUE(h_.Has("Observations used are FOREIG=0")) << h_.Dump();
  ExpectEffectRows(eff.at("all.me"), eff.at("all.se"), 7, "at the means");
  // The youngkids effect of each group in the side-by-side table.
  for (const char* g : {"g0.me", "g1.me"}) {
    // Position 4 is youngk again, because the group vectors still include the constant at 0. The
    // groups are checked only in the printed text; the stored rows checked just above are those
    // for all observations.
    char line[32];
    std::snprintf(line, sizeof line, "%.5f", eff.at(g)[4]);
    EXPECT_TRUE(h_.Has(line)) << g << " " << line << "\n" << h_.Dump();
  }
}

// R: tests/oracle/choice/make_logit_forms_oracle.R (ordinal::clm; optim with numDeriv).
TEST_F(LogitCommandTest, HeteroscedasticScobitAndArctangentEqualR) {
  LoadSwissLabor();
  const auto ref = testing::ReadReference("tests/oracle/choice/logit_forms_reference.txt");
  struct Case {
    std::string command;
    const char* key;
    const char* title;
  };
  // The arctangent case reuses the regressors of kSwiss: cutting off "LOGIT" and putting "ARCT" in
  // front gives "ARCT;Lhs=part;Rhs=one,...". The Scobit case stays at index 1, since it is run
  // again by that index at the end of the test.
  const Case cases[] = {
      {kSwiss + ";Het;Hfn=youngk$", "het", "Heteroscedastic Logit Model for Binary Data"},
      {"BURR;Lhs=part;Rhs=one,income,age,youngk$", "burr", "Scobit Model for Binary Choice"},
      {"ARCT" + kSwiss.substr(5) + "$", "arct", "ArcTangent Model for Binary Choice"},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has(c.title)) << c.command << "\n" << h_.Dump();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"),
                {.relative = 1e-5, .absolute = 1e-10}, key + " b");
    std::vector<double> se;
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const std::size_t n = ref.at(key + ".b").size();
    ASSERT_EQ(V.size(), n * n) << key;
    // Standard errors are the roots of the diagonal of a matrix stored by rows. For the Scobit,
    // with four coefficients and the shape parameter, n = 5 and the diagonal lies at 0, 6, 12, 18
    // and 24. The size check above keeps these positions inside V.
    for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
    ExpectClose(se, ref.at(key + ".se"), {.relative = 1e-4, .absolute = 1e-10}, key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-7) << key;
  }
  // Their partial effects at the means: the rows after the constant's, effect and standard
  // error, and the elasticity of the second regressor as the table prints it.
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    // Each command ends in '$', which has to come off before another option can be added, and is
    // then put back.
    h_.Run(c.command.substr(0, c.command.size() - 1) + ";Marginal effects$");
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const std::string key = c.key;
    const std::vector<double>& me = ref.at(key + ".me");
    const std::vector<double>& se = ref.at(key + ".mese");
    std::vector<double> got_me, got_se;
    for (int r = 1; r <= ResultMatrixRows().count; ++r) {
      got_me.push_back(ResultMatrixRows().row[At(r)][0]);
      got_se.push_back(ResultMatrixRows().row[At(r)][1]);
    }
    // There is one block of effects here, so leaving out the constant means skipping the first
    // entry; the engine's rows have none for it.
    ExpectClose(got_me, {me.begin() + 1, me.end()}, {.relative = 1e-5, .absolute = 1e-10},
                key + " effects");
    ExpectClose(got_se, {se.begin() + 1, se.end()}, {.relative = 1e-4, .absolute = 1e-10},
                key + " effect errors");
    char line[32];
    std::snprintf(line, sizeof line, "%.5f", ref.at(key + ".elast")[1]);
    EXPECT_TRUE(h_.Has(line)) << key << " " << line << "\n" << h_.Dump();
  }
  EXPECT_TRUE(h_.Has("Marginal effect for variable in probability")) << h_.Dump();

  // The last Scobit: the shape row and the scalar GAMMA.
  h_.bridge_.Clear();
  // The loops end with the arctangent model, so the Scobit is run once more to make its output and
  // scalars current. GAMMA is compared with element 4 of the reference, the shape parameter after
  // the four coefficients.
  h_.Run(cases[1].command);
  EXPECT_TRUE(h_.Has("Shape parameter for Burr distribution")) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("GAMMA"), ref.at("burr.b")[4], 1e-5);
}

TEST_F(LogitCommandTest, ChoiceBasedSamplingAndAUsersCovariance) {
  LoadSwissLabor();
  const auto ref = testing::ReadReference("tests/oracle/choice/logit_forms_reference.txt");
  // The weight is built in the same run, before the model needs it: 1 where foreign is 0 and 3
  // where it is 1.
  h_.Run("CREATE;w=1+2*foreign$\n" + kSwiss + ";Wts=w;Choice based$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Corrected for Choice Based Sampling")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cbs.b"), {.relative = 1e-6, .absolute = 1e-10},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("cbs.varb"),
              {.relative = 1e-6, .absolute = 1e-10}, "varb");
  // ;CKR=: a 7 x 7 matrix replaces the covariance; one of another size is refused.
  h_.bridge_.Clear();
  // Identity matrices make the replacement easy to recognise: the first two elements of VARB must
  // be exactly 1 and 0, which shows that the user's matrix was stored in place of the estimated
  // one.
  h_.Run("MATRIX;vv=Iden(7);v3=Iden(3)$\n" + kSwiss + ";CKR=vv$");
  EXPECT_TRUE(h_.Has("Replaced matrix for subsequent computations")) << h_.Dump();
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 49u);
  EXPECT_EQ(V[0], 1.0);
  EXPECT_EQ(V[1], 0.0);
  h_.bridge_.Clear();
  h_.Run(kSwiss + ";CKR=v3$");
  EXPECT_TRUE(h_.Has("V3       is the wrong matrix in ;CKR=matrix")) << h_.Dump();
  // After the refusal VARB must hold this model's own covariance, and not the identity left by the
  // command before.
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["swiss.varb"],
              {.relative = 1e-6, .absolute = 1e-10}, "varb kept");
}

TEST_F(LogitCommandTest, EachFormLeavesItsSetUpForPartials) {
  LoadSwissLabor();
  struct Case {
    std::string command;
    int type;
    int K;
  };
  // K counts parameters, not regressors. The heteroscedastic form has 7 + 1 = 8 and the Scobit 4 +
  // 1 = 5. In the last case part + foreign takes the values 0, 1 and 2, so two outcomes besides
  // the base have three coefficients each, which makes 6.
  const Case cases[] = {
      {kSwiss + "$", 5, 7},
      {kSwiss + ";Het;Hfn=youngk$", 51, 8},
      {"BURR;Lhs=part;Rhs=one,income,age,youngk$", 10, 5},
      {"ARCT" + kSwiss.substr(5) + "$", 9, 7},
      {"CREATE;y3=part+foreign$\nLOGIT;Lhs=y3;Rhs=one,income,age$", 6, 6},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(PartialsModelSetup.type, c.type) << c.command;
    EXPECT_EQ(PartialsModelSetup.K, c.K) << c.command;
    // Only the multinomial set-up, type 6, has outcome form 0; the four binary forms have 2.
    EXPECT_EQ(PartialsModelSetup.outcome_form, c.type == 6 ? 0 : 2) << c.command;
  }
}

TEST_F(LogitCommandTest, ProbAndKeepThroughTheSharedPredictions) {
  LoadSwissLabor();
  h_.Run(kSwiss + ";Prob=pfit;Keep=yhat$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int pv = FindVariable(EngineName("PFIT"));
  const int kv = FindVariable(EngineName("YHAT"));
  ASSERT_GT(pv, 1);
  ASSERT_GT(kv, 1);
  // Lambda(x'b) at glm's b, and the predicted outcome at 0.5.
  const std::vector<double>& b = ref_["swiss.b"];
  const char* columns[] = {"data.income",    "data.age",     "data.education",
                           "data.youngkids", "data.oldkids", "data.foreign"};
  // Steps of 97 check nine rows spread over the sample: 1, 98, 195 and so on to 777. Engine rows
  // count from 1 and the reference vectors from 0, hence i - 1 below.
  for (int i = 1; i <= 872; i += 97) {
    double z = b[0];
    for (int k = 0; k < 6; ++k) z += b[static_cast<std::size_t>(k) + 1] * data_[columns[k]][i - 1];
    const double p = 1.0 / (1.0 + std::exp(-z));
    // FetchDataCell takes the column as the variable's number less one.
    EXPECT_NEAR(FetchDataCell(i, pv - 1), p, 1e-6) << i;
    EXPECT_EQ(FetchDataCell(i, kv - 1), p > 0.5 ? 1.0 : 0.0) << i;
  }
}

TEST_F(LogitCommandTest, ProportionsAndHold) {
  testing::LoadColumns({"WT", "AM", "SHARE"},
                       {ref_["mtcars.wt"], ref_["mtcars.am"], ref_["share.y"]});
  // The dependent variable holds shares instead of 0 and 1. The command has no option saying so;
  // the form follows from the data, and the title checked below shows which one was taken.
  h_.Run("LOGIT;Lhs=share;Rhs=one,wt$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Binary Logit Model for Proportions Data")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["share.b"], {.relative = 1e-6, .absolute = 1e-10},
              "share b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["share.varb"],
              {.relative = 1e-6, .absolute = 1e-10}, "share varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["share.logl"][0], 1e-8);

  h_.bridge_.Clear();
  h_.Run("LOGIT;Lhs=am;Rhs=one,wt;Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["mtcars.b"], {.relative = 1e-6, .absolute = 1e-10},
              "mtcars b");
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  EXPECT_EQ(held.kind, 2);
  EXPECT_EQ(held.count, 2);
  // The covariance is held as a packed lower triangle, 2 * 3 / 2 = 3 elements in the order (1,1),
  // (2,1), (2,2). Element 2 is therefore the variance of the slope on wt, the square of its
  // standard error.
  ASSERT_EQ(held.covariance.size(), 3u);
  const double se = ref_["mtcars.se"][1];
  EXPECT_NEAR(held.covariance[2], se * se, 1e-6 * se * se);
}

TEST_F(LogitCommandTest, BadCodingAndUnbuiltFormsAreRefusedBeforeAnyEstimate) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  // Y02: outcome 1 has no observation; YP2: a proportion beside an outcome 2.
  testing::LoadColumns({"X", "Y12", "Y26", "Y16", "Y0", "Y3", "Y02", "YP2", "YB"},
                       {x,
                        {1, 2, 1, 1, 2, 2, 1, 2},
                        {0, 1, 0, 26, 1, 1, 0, 1},
                        {0, 1, 0, 1.6, 1, 1, 0, 1},
                        {0, 0, 0, 0, 0, 0, 0, 0},
                        {0, 1, 2, 0, 1, 2, 0, 1},
                        {0, 2, 0, 2, 0, 2, 2, 0},
                        {0, 1, 0.5, 2, 1, 0, 1, 0},
                        {0, 1, 0, 1, 1, 0, 0, 1}});
  struct Case {
    const char* command;
    const char* error;
  };
  // The first cases fail on how the outcome is coded. Later ones use columns with acceptable
  // codes, such as yb and y3, and fail because the requested form does not go with them.
  const Case cases[] = {
      {"LOGIT;Lhs=y12;Rhs=one,x$", "Error    543:"},
      {"LOGIT;Lhs=y26;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y16;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y0;Rhs=one,x$", "Error    101:"},
      {"LOGIT;Lhs=y02;Rhs=one,x$", "Error    101:"},
      {"LOGIT;Lhs=y0,y3;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y3,y16;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=yp2;Rhs=one,x$", "Error     88:"},
      {"LOGIT;Lhs=y3;Rhs=one,x;Het;Hfn=x$", "Error    547:"},
      {"LOGIT;Lhs=yb;Rhs=one,x;Het;Hfn=x;Pds=4$", "Error    547:"},
      {"BURR;Lhs=yb;Rhs=one,x;Pds=4$", "Error    544:"},
      {"ARCT;Lhs=y3;Rhs=one,x$", "Error    544:"},
      {"BURR;Lhs=yb;Rhs=one,x;Het;Hfn=x$", "Error    544:"},
      {"SEQL;Lhs=y3;Rhs=one,x;Keep=yf$", "Error    890:"},
      {"LOGIT;Lhs=y3;Rhs=one,x;Pds=4$", "Error     88:"},
      {"LOGIT;Lhs=yb;Rhs=one,x;Str=x$", "Error    890:"},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    // Each refusal leaves 5 in EXITCODE. Without this reset a command that never set it would pass
    // on the value left by the case before.
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(c.command);
    EXPECT_TRUE(FirstError().starts_with(c.error)) << c.command << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Binary Logit Model")) << c.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << c.command;
  }
}

// The multinomial logit (R: tests/oracle/choice/make_mlogit_oracle.R, mlogit_reference.txt).
class MultinomialLogitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/mlogit_reference.txt");
    ASSERT_FALSE(ref_.empty());
    testing::LoadColumns({"JOB", "EDUC", "MINORITY"},
                         {ref_["bank.job"], ref_["bank.educ"], ref_["bank.minority"]});
  }
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// Three outcomes and three regressors give two free blocks, six parameters in all: outcome 1's
// constant, educ and minority, then the same for outcome 2.
const std::string kBank = "LOGIT;Lhs=job;Rhs=one,educ,minority";

TEST_F(MultinomialLogitTest, BankWagesEqualsMultinomWithTheAnalyticHessian) {
  h_.Run(kBank + ";Summary;Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["bank.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["bank.varb"],
              {.relative = 1e-6, .absolute = 1e-10}, "varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_["bank.logl"][0], 1e-9 * 165.8);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 3.0);
  EXPECT_TRUE(h_.Has("Multinomial Logit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[JOB=01]")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[JOB=02]")) << h_.Dump();
  char line[96];
  std::snprintf(line, sizeof line, "%.5f", ref_["bank.logl0"][0]);
  EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  // B_LOGIT: J x K, outcome 0's row of zeros first.
  const int slot = FindMatrix(EngineName("B_LOGIT"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[At(slot)], 3);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 3);
  std::vector<double> blocks(3, 0.0);
  blocks.insert(blocks.end(), ref_["bank.b"].begin(), ref_["bank.b"].end());
  ExpectClose(RegressHarness::Matrix("B_LOGIT"), blocks, {.relative = 1e-6, .absolute = 1e-10},
              "B_LOGIT");
  // The fit statistics: at the estimates, at the shares (the restricted model), at equal
  // shares; the entropies; the percentage predicted right; the average probabilities.
  const LogitFitStatisticsRecord& fit = LogitFitStatistics;
  const double logl0 = ref_["bank.logl0"][0];
  // There are 474 observations. Equal probabilities give 474 ln(1/3), about -520.74, and an
  // entropy of the same size with the sign reversed. The entropy at the sample shares is -logl0
  // for the same reason: summed over the sample, -p ln p at the shares is the negative of that log
  // likelihood.
  const std::vector<double> stats = {ref_["bank.logl"][0],    logl0,  474 * std::log(1.0 / 3),
                                     ref_["bank.entropy"][0], -logl0, 474 * std::log(3.0),
                                     ref_["bank.correct"][0]};
  ExpectClose({fit.A.begin(), fit.A.end()}, stats, {.relative = 1e-7, .absolute = 1e-10},
              "fit statistics");
  // With a constant in every free block, the likelihood equations of the logit make the average
  // fitted probabilities equal the observed shares. The expected values are therefore plain
  // counts, 27 + 363 + 84 = 474.
  ExpectClose(fit.average_probability, {27.0 / 474, 363.0 / 474, 84.0 / 474},
              {.relative = 1e-7, .absolute = 1e-10}, "shares");
  // ;Summary: actual against predicted (largest probability) as R counts them.
  EXPECT_TRUE(h_.Has("Frequencies of actual & predicted outcomes")) << h_.Dump();
  const std::vector<double>& f = ref_["bank.freq"];
  for (int a = 0; a < 3; ++a) {
    const int r = 3 * a;
    // The reference lists three predicted counts for each actual outcome, so row a starts at 3 *
    // a. The last figure printed is the row's total.
    std::snprintf(line, sizeof line, "%3d     %5.0f%5.0f%5.0f  |  %5.0f", a, f[r], f[r + 1],
                  f[r + 2], f[r] + f[r + 1] + f[r + 2]);
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
  // ;Hold: kind 20 + L, J blocks of K with a zero block for outcome 0, the probabilities at
  // the means last.
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  // The largest outcome is 2, so the kind is 20 + 2. The count includes the base outcome's zeros,
  // 3 blocks of 3, and the packed triangle below has 9 * 10 / 2 = 45 elements.
  EXPECT_EQ(held.kind, 22);
  EXPECT_EQ(held.count, 9);
  ASSERT_EQ(held.coefficient.size(), 9u);
  ExpectClose(held.coefficient, blocks, {.relative = 1e-6, .absolute = 1e-10}, "held b");
  ASSERT_EQ(held.covariance.size(), 45u);
  EXPECT_EQ(held.covariance[0], 0.0);
  const double v11 = ref_["bank.varb"][0];
  // Counting from 0, packed element (i, j) lies at i(i - 1)/2 + j - 1, so (4, 4) is at 9. Rows 1
  // to 3 belong to the base outcome, which is why the first free variance comes only here.
  EXPECT_NEAR(held.covariance[3 * 4 / 2 + 3], v11, 1e-6 * v11);  // (4, 4): block 1's constant
  ASSERT_EQ(held.means.size(), 9u);
  ExpectClose({held.means.begin() + 6, held.means.end()}, ref_["bank.pmean"],
              {.relative = 1e-6, .absolute = 1e-10}, "P at means");
}

TEST_F(MultinomialLogitTest, RobustSandwichEqualsR) {
  h_.Run(kBank + ";Robust$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Robust VC matrix <H>G<H> used for estimates")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("VARB"), ref_["bank.robust"],
              {.relative = 1e-6, .absolute = 1e-10}, "robust varb");
}

TEST_F(MultinomialLogitTest, ProbabilityVariablesEqualPredictAndTheirNamelist) {
  h_.Run(kBank + ";Prob$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int list = FindNamelist(EngineName("JOBPROB"));
  ASSERT_GT(list, 0);
  EXPECT_EQ(NamelistTable.size[At(list)], 3);
  const std::vector<double>& want = ref_["bank.prob"];
  const std::size_t N = want.size() / 3;
  for (int j = 0; j < 3; ++j) {
    const int v = FindVariable(EngineName("JOBPR0" + std::to_string(j)));
    ASSERT_GT(v, 1) << j;
    // Members of a namelist count from 1, so outcome j is member j + 1.
    EXPECT_EQ(NamelistTable.member[At(list)][At(j + 1)], v);
  }
  for (std::size_t i = 1; i <= N; ++i) {
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double p = FetchDataCell(static_cast<int>(i),
                                     FindVariable(EngineName("JOBPR0" + std::to_string(j))) - 1);
      EXPECT_NEAR(p, want[(i - 1) * 3 + j], 1e-6) << i << " " << j;
      sum += p;
    }
    // The bound is far tighter than for the single probabilities, because the sum must be 1
    // whatever the estimates are.
    EXPECT_NEAR(sum, 1.0, 1e-12) << i;
  }

  // ;Prob=ab: namelist ABPROB, variables ABPR00..; with ten namelists and no ABPROB: 550.
  h_.bridge_.Clear();
  h_.Run(kBank + ";Prob=ab$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_GT(FindNamelist(EngineName("ABPROB")), 0);
  EXPECT_GT(FindVariable(EngineName("ABPR02")), 1);
  std::string lists;
  // Eight lists, L3 to L10, join JOBPROB and ABPROB and fill the table to ten. The next ;Prob=
  // would need an eleventh.
  for (int i = 3; i <= 10; ++i) lists += "NAMELIST;L" + std::to_string(i) + "=educ$\n";
  h_.Run(lists);
  ASSERT_EQ(NamelistTable.count, 10);
  h_.bridge_.Clear();
  h_.Run(kBank + ";Prob=cd$");
  // The test for an empty list comes first, so front() is not called when there are no errors.
  EXPECT_TRUE(!h_.Errors().empty() && h_.Errors().front().starts_with("Error    550:"))
      << h_.Dump();
  // The refusal must not leave some of the probability variables behind, while the estimates
  // themselves are still stored.
  EXPECT_EQ(FindVariable(EngineName("CDPR00")), 0);
  ExpectClose(RegressHarness::Matrix("B"), ref_["bank.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b kept");
}

TEST_F(MultinomialLogitTest, EffectsAtTheMeansAndAveragedEqualR) {
  h_.Run(kBank + ";Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectEffectRows(ref_["bank.me"], ref_["bank.mese"], 3, "at the means");
  ExpectClose(RegressHarness::Matrix("ELAST_ML"), ref_["bank.elast"],
              {.relative = 1e-5, .absolute = 1e-10}, "ELAST_ML");
  // PARTIALS: J rows by educ and minority.
  std::vector<double> partials;
  // Positions 0, 3 and 6 are the constants of the three outcomes; what remains is a 3 x 2 matrix
  // by rows.
  for (std::size_t i = 0; i < 9; ++i)
    if (i % 3 != 0) partials.push_back(ref_["bank.me"][i]);
  ExpectClose(RegressHarness::Matrix("PARTIALS"), partials, {.relative = 1e-5, .absolute = 1e-10},
              "PARTIALS");
  EXPECT_TRUE(h_.Has("Marginal effects on Prob[JOB=02]  (Probability at mean =0.0068)"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("Marginal Effects Averaged Over Individuals")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Averages of Individual Elasticities of Probabilities")) << h_.Dump();
  // The education rows of the two averaged tables.
  for (const char* key : {"bank.ame", "bank.ael"}) {
    const std::vector<double>& v = ref_[key];
    char line[96];
    // With three entries for each outcome, educ lies at 3j + 1, which gives 1, 4 and 7.
    std::snprintf(line, sizeof line, "EDUC    |%8.4f |%8.4f |%8.4f |", v[1], v[4], v[7]);
    EXPECT_TRUE(h_.Has(line)) << key << " " << line << "\n" << h_.Dump();
  }
}

// Generated outcomes 0..J-1 in turn, with K - 1 regressors that vary smoothly with the row.
void LoadManyOutcomes(int J, int rows, int regressors) {
  std::vector<std::string> names{"Y"};
  std::vector<std::vector<double>> cols(static_cast<std::size_t>(regressors + 1));
  for (int r = 0; r < rows; ++r) {
    // Outcomes take turns, so none is empty and all are equally frequent when rows is a multiple
    // of J: 270 rows for nine outcomes give 30 each, and 26 * 14 rows for 26 outcomes give 14
    // each.
    cols[0].push_back(r % J);
    for (int k = 1; k <= regressors; ++k)
      cols[static_cast<std::size_t>(k)].push_back(std::sin(0.37 * r * k + k) + 0.01 * (r % 7));
  }
  for (int k = 1; k <= regressors; ++k) names.push_back("X" + std::to_string(k));
  testing::LoadColumns(names, cols);
}

TEST_F(MultinomialLogitTest, LargeModelsKeepTheirLimits) {
  // Nine outcomes: the averaged tables show outcomes 0..6; PARTIALS has a row per outcome.
  LoadManyOutcomes(9, 270, 2);
  h_.Run("LOGIT;Lhs=y;Rhs=one,x1,x2;Marginal effects$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Can only report effects for 7 outcomes.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[Y=08]")) << h_.Dump();
  const int slot = FindMatrix(EngineName("PARTIALS"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[At(slot)], 9);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 2);
  const std::vector<double> b9 = RegressHarness::Matrix("B");
  // Eight free outcomes with three coefficients each give 24. The copy is kept to show later that
  // the oversized model did not overwrite B.
  ASSERT_EQ(b9.size(), 24u);

  // 26 outcomes by 7 regressors, 175 parameters: estimated and shown, not stored, with a note;
  // no covariance of the effects, no held equation.
  h_.bridge_.Clear();
  LoadManyOutcomes(26, 26 * 14, 6);
  h_.Run("LOGIT;Lhs=y;Rhs=one,x1,x2,x3,x4,x5,x6;Marginal effects;Hold$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[Y=10]")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Model is too large to analyze marginal effects.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("B and VARB still hold the previous model.")) << h_.Dump();
  // Exact equality is right here, because the earlier values must be untouched and not estimated
  // again.
  EXPECT_EQ(RegressHarness::Matrix("B"), b9);
  EXPECT_EQ(HeldSelectionEquation.kind, 0);

  // Twenty-one dependent variables: 103 before any estimate.
  h_.bridge_.Clear();
  std::string lhs = "x1";
  // Adds twenty names to the first, cycling through the six regressors: i = 2 gives x3, i = 5
  // gives x6, i = 6 gives x1. Only the number of names matters for this error.
  for (int i = 2; i <= 21; ++i) lhs += ",x" + std::to_string(1 + i % 6);
  h_.Run("LOGIT;Lhs=" + lhs + ";Rhs=one$");
  ASSERT_FALSE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Errors().front().starts_with("Error    103:")) << h_.Dump();
}

TEST_F(MultinomialLogitTest, LabelsNameTheOutcomesAndTableStoresTheModel) {
  h_.Run(kBank + ";Labels=cust,adm,mgr;Table=jobs$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[MGR]")) << h_.Dump();
  const int slot = FindStoredModel(EngineName("JOBS"));
  ASSERT_GT(slot, 0);
  const StoredModel& m = ModelResultsStore.model[At(slot)];
  EXPECT_EQ(m.label, EngineName("MultLogt"));
  ASSERT_EQ(m.parameter_count, 6);
  // The stored estimates count from 1, so entry 5 is element 4 of the reference: educ in the block
  // of outcome 2.
  EXPECT_NEAR(m.estimate[At(5)], ref_["bank.b"][4], 1e-5);
  EXPECT_NEAR(m.standard_error[At(5)], ref_["bank.se"][4], 1e-5);
  EXPECT_NEAR(m.statistic_value[At(1)], ref_["bank.logl"][0], 1e-3);
}

TEST_F(MultinomialLogitTest, ShareVariablesWithCellTotalsEqualMultinomOnTheCounts) {
  const std::vector<double>& share = ref_["house.share"];
  const std::vector<double>& x = ref_["house.x"];
  const std::size_t cells = ref_["house.total"].size();
  // Ten columns in the order of the names loaded below: three shares, six regressors, then the
  // cell totals. The reference stores shares and regressors by cell, hence r * 3 + j and r * 6 +
  // k.
  std::vector<std::vector<double>> cols(10, std::vector<double>(cells));
  for (std::size_t r = 0; r < cells; ++r) {
    for (int j = 0; j < 3; ++j)
      cols[static_cast<std::size_t>(j)][r] = share[r * 3 + static_cast<std::size_t>(j)];
    for (int k = 0; k < 6; ++k)
      cols[static_cast<std::size_t>(3 + k)][r] = x[r * 6 + static_cast<std::size_t>(k)];
    cols[9][r] = ref_["house.total"][r];
  }
  testing::LoadColumns(
      {"SLOW", "SMED", "SHIGH", "INFLM", "INFLH", "TAPT", "TATR", "TTER", "CONTH", "TOTAL"}, cols);
  // A share times its cell's total is the count in that cell, so weighting by the totals gives the
  // likelihood of the individual observations. Multiplying all weights by one constant leaves the
  // maximising b where it is, and b is what gets compared.
  h_.Run("LOGIT;Lhs=slow,smed,shigh;Rhs=one,inflm,inflh,tapt,tatr,tter,conth;Wts=total$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Multinomial Logit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Characteristics in numerator of Prob[SMED]")) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref_["house.b"], {.relative = 1e-6, .absolute = 1e-10},
              "b");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
