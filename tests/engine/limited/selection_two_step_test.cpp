// SELECT by two steps and the treatment-effects regression on AER's PSID1976 (and after a
// multinomial logit on BankWages), against Heckman's and Lee's two-step estimators written out
// in R (glm probit or logit, nnet::multinom, the inverse
// Mills ratio, least squares, the corrected covariance by its formula;
// tests/oracle/limited/make_two_step_oracle.R); the failures of the set-up.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace {

constexpr const char* kProbitHold = "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";
constexpr const char* kLogitHold = "LOGIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/two_step_reference.txt");
}

// tol: 1e-7, or looser where the first step is the treatment probit fitted by the start-value
// routine, whose convergence is looser than glm's.
void ExpectTwoStep(const std::map<std::string, std::vector<double>>& ref, const std::string& key,
                   const RegressHarness& h, double tol) {
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(tol), key + " B");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at(key + ".V"),
              Tolerance{.relative = tol, .floor_of_largest = 1.0}, key + " VARB");
  const std::vector<double> sr =
      key == "heckman" ? std::vector<double>{ref.at("heckman.sigma")[0], ref.at("heckman.rho")[0]}
                       : ref.at(key + ".sr");
  EXPECT_NEAR(RegressHarness::Scalar("S"), sr[0], tol) << key << "\n" << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), sr[1], tol) << key;
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
}

TEST(SelectTwoStep, MatchesRTwoStepEstimators) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* hold;
    const char* command;
    const char* sigma_name;  // the relabelled LMDA slot
  };
  const Case cases[] = {
      {"heckman", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper$", "SIGMA1"},
      {"select.limits", kProbitHold, "SELECT;Lhs=faminc;Rhs=one,educ,exper;Limits$", "SIGMA0"},
      {"select.all", kProbitHold, "SELECT;Lhs=faminc;Rhs=one,educ,exper;All$", "SIGMA"},
      {"select.control", kProbitHold, "SELECT;Lhs=lwage,city;Rhs=one,educ,exper$", "SIGMA1"},
      {"select.replace", kProbitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;Rh2=one,educ,age$",
       "SIGMA1"},
      {"select.logit", kLogitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper$", "SIGMA1"},
      {"treatment", "",
       "REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=part;Rh2=one,age,educ,kids5,faminc$", "SIGMA"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    ExpectTwoStep(ref, c.key, h, *c.hold == '\0' ? 1e-5 : 1e-7);
    EXPECT_NEAR(RegressHarness::Scalar(c.sigma_name), RegressHarness::Scalar("S"), 1e-12) << c.key;
    EXPECT_TRUE(h.Has("LAMBDA")) << c.key;
  }
}

// After a three-outcome logit (AER BankWages, nnet::multinom), Lee's two-step on the selected
// outcome; an outcome above the highest gives 644.
TEST(SelectTwoStep, MultinomialLogitSelectionMatchesR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/bankwages_wage.csv");
  h.Run("LOGIT;Lhs=job;Rhs=one,educ,minority;Hold$");
  h.Run("SELECT;Lhs=female;Rhs=one,minority;Selection=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectTwoStep(ref, "mlogit", h, 1e-6);
  EXPECT_TRUE(h.Has("MLogit selection equation based on      JOB")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection rule is: Observations with      JOB =  1")) << h.Dump();
  h.Run("SELECT;Lhs=female;Rhs=one,minority;Selection=3$");
  EXPECT_TRUE(h.HasError(644, "Cannot select on      JOB =    3")) << h.Dump();
}

// ;Margin: direct, indirect (at the first step's means) and total effects with delta-method
// errors, after the two-step and the likelihood estimates, against
// tests/oracle/limited/make_select_margin_oracle.R.
TEST(SelectTwoStep, MarginEffectsMatchRDeltaMethod) {
  const auto ref = ReadReference("tests/oracle/limited/select_margin_reference.txt");
  struct Case {
    const char* key;
    const char* data;
    const char* hold;
    const char* command;
  };
  const Case cases[] = {
      {"probit", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Margin$"},
      {"limits", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=faminc;Rhs=one,educ,exper;Limits;Margin$"},
      {"logit", "limited/psid1976.csv", kLogitHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;Margin$"},
      {"mlogit", "limited/bankwages_wage.csv", "LOGIT;Lhs=job;Rhs=one,educ,minority;Hold$",
       "SELECT;Lhs=female;Rhs=one,minority;Selection=1;Margin$"},
      // After the likelihood: c = sigma rho, the probit's block of the likelihood's covariance.
      {"ml", "limited/psid1976.csv", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE;Margin$"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv(c.data);
    h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("Indirect effects in LAMBDA (means are for all obs.)")) << c.key;
    EXPECT_TRUE(h.Has("Total effect for variables in both parts")) << c.key;
    std::vector<double> effect, se;
    for (int r = 1; r <= ResultMatrixRows.count; ++r) {
      effect.push_back(ResultMatrixRows.row[static_cast<std::size_t>(r)][0]);
      se.push_back(ResultMatrixRows.row[static_cast<std::size_t>(r)][1]);
    }
    const std::string key = c.key;
    ExpectClose(effect, ref.at(key + ".effects"), RelativeOrAbsolute(1e-6), key + " effects");
    ExpectClose(se, ref.at(key + ".se"), RelativeOrAbsolute(1e-6), key + " errors");
  }
}

TEST(SelectTwoStep, ReportsTheSelectionAndTheCorrectedScale) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/psid1976.csv");
  h.Run(kProbitHold);
  h.Run("SELECT;Lhs=lwage;Rhs=one,educ,exper$");
  EXPECT_TRUE(h.Has("| Sample Selection Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Probit selection equation based on     PART")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection rule is: Observations with     PART =  1")) << h.Dump();
  EXPECT_TRUE(h.Has(" Selected sample        428              428.0")) << h.Dump();
  EXPECT_TRUE(h.Has("Standard error corrected for selection   0.68065")) << h.Dump();
  EXPECT_TRUE(h.Has("and Selection Criterion (Rho)     =  -0.28382")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 4.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 428.0);
  EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), 424.0);
  // The structural vector: the slopes, sigma and rho.
  const std::vector<double> bsr = RegressHarness::Matrix("BSR1");
  ASSERT_EQ(bsr.size(), 5u);
  EXPECT_NEAR(bsr[3], RegressHarness::Scalar("S"), 1e-12);
  EXPECT_NEAR(bsr[4], RegressHarness::Scalar("RHO"), 1e-12);
  // The treatment form heads its own box and holds its probit as kind 1.
  h.Run("REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=part;Rh2=one,age,educ,kids5,faminc$");
  EXPECT_TRUE(h.Has("Treatment Effects Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Probit treatment equation based on     PART  = 1")) << h.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 1);
}

TEST(SelectTwoStep, FailuresOfTheSetUp) {
  struct Case {
    const char* what;
    const char* hold;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"nothing held", "", "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217,
       "SELECT must be preceded by PROBIT or LOGIT with ;HOLD."},
      {"a held regression", "REGRESS;Lhs=educ;Rhs=one,age,faminc;Hold$",
       "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217, "SELECT must be preceded"},
      {"a held count model", "POISSON;Lhs=kids618;Rhs=one,age,educ,faminc;Hold$",
       "SELECT;Lhs=lwage;Rhs=one,educ,exper$", 217, "SELECT must be preceded"},
      {"a constant outcome", kProbitHold, "SELECT;Lhs=part;Rhs=one,educ,exper$", 128,
       "Insufficient variation"},
      {"a perfect fit", kProbitHold, "SELECT;Lhs=educ;Rhs=one,educ,exper$", 223, "perfect fit"},
      {"too few selected", kProbitHold, "SAMPLE;1-4$\r\nSELECT;Lhs=lwage;Rhs=one,educ,exper$", 201,
       "insufficient degrees of freedom"},
      {"replacement list of another length", kProbitHold,
       "SELECT;Lhs=lwage;Rhs=one,educ,exper;Rh2=one,age$", 336, "Mismatched numbers"},
      {"weights summing to less than one", kProbitHold,
       "CREATE;tiny=0.0001$\r\nSELECT;Lhs=lwage;Rhs=one,educ,exper;Wts=tiny$", 127,
       "Sample sum of weights"},
      {"a treatment probit that fails", "CREATE;zero=0$",
       "REGRESS;Lhs=faminc;Rhs=one,educ;Treatment=zero;Rh2=one,educ$", 642,
       "Could not fit probit treatment equation."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid1976.csv");
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

}  // namespace
}  // namespace tbk::testing
