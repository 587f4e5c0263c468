// SELECT;MLE and TREATMENT;MLE: the selection likelihood maximised with the probit free,
// against R's maximisation of the same likelihood (optim, then Newton steps; the covariance
// the inverse of the outer products of numDeriv's per-observation gradients;
// tests/oracle/limited/make_select_ml_oracle.R): selection on z = 1 (PSID1976) and on z = 0,
// the treatment-effects, censored-outcome and two-regime forms (a seeded design).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kPsidHold = "PROBIT;Lhs=part;Rhs=one,age,educ,kids5,faminc;Hold$";
constexpr const char* kDesignHold = "PROBIT;Lhs=z;Rhs=one,w1,w2;Hold$";

// Room for the 1,500 rows of the seeded design.
constexpr std::int64_t kFixtureCells = 900 * 2000;

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/limited/select_ml_reference.txt");
}

std::vector<double> StandardErrorsOf(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
  return se;
}

TEST(SelectMaximumLikelihood, MatchesRMaximisationOfEachForm) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* data;
    const char* hold;
    const char* command;
    int nW;  // the probit's coefficients (held afterwards, except for two regimes)
    // ln L: the censored observations' bivariate normal (the engine's quadrature against
    // pbivnorm, about 1e-8 each) carries its difference into the sum.
    double logl_tol = 1e-6;
  };
  const Case cases[] = {
      {"select", "limited/psid1976.csv", kPsidHold, "SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE$", 5},
      {"limits", "limited/select_ml.csv", kDesignHold, "SELECT;Lhs=ys;Rhs=one,x1;Limits;MLE$", 3},
      {"treatment", "limited/select_ml.csv", "",
       "REGRESS;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE$", 3},
      {"censored", "limited/select_ml.csv", kDesignHold, "SELECT;Lhs=yc;Rhs=one,x1;MLE;Tobit$", 3,
       1e-4},
      {"switching", "limited/select_ml.csv", kDesignHold,
       "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,x1;All;MLE;Start=1,0.5,1.2,0.4,0.5,-0.3,0.8,-0.3$", 0},
      // ;SDV: the correlations searched as they are, the same maximum.
      {"switching", "limited/select_ml.csv", kDesignHold,
       "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,x1;All;MLE;Start=1,0.5,1.2,0.4,0.5,-0.3,0.8,-0.3;SDV$", 0},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv(c.data);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    if (*c.hold != '\0') h.Run(c.hold);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ExpectClose(b, ref.at(key + ".b"), RelativeOrAbsolute(1e-6), key + " B");
    ExpectClose(StandardErrorsOf(RegressHarness::Matrix("VARB")),
                StandardErrorsOf(ref.at(key + ".V")), RelativeOrAbsolute(1e-5), key + " errors");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], c.logl_tol) << key;
    const std::size_t n = b.size();
    EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[n - 1], 1e-12) << key;
    EXPECT_NEAR(RegressHarness::Scalar("S"), b[n - 2], 1e-12) << key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    if (c.nW > 0) {
      // The estimated probit, signed for z itself, is held in place of the first step's.
      const HeldSelectionEquationRecord& held = HeldSelectionEquation;
      EXPECT_EQ(held.kind, 1) << key;
      ASSERT_EQ(held.coefficient.size(), static_cast<std::size_t>(c.nW)) << key;
      for (int j = 0; j < c.nW; ++j) EXPECT_NEAR(held.coefficient[j], b[j], 1e-12) << key;
      const std::vector<double> V = RegressHarness::Matrix("VARB");
      EXPECT_NEAR(RegressHarness::Scalar("VARRHO"), V[n * n - 1], 1e-14) << key;
    } else {
      EXPECT_NEAR(RegressHarness::Scalar("SIGMA0"), b[n - 4], 1e-12) << key;
      EXPECT_NEAR(RegressHarness::Scalar("RHO0U"), b[n - 3], 1e-12) << key;
    }
  }
}

TEST(SelectMaximumLikelihood, ReportsTheFormsAndRestrictions) {
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/select_ml.csv");
  h.Run(kDesignHold);
  h.Run("SELECT;Lhs=yc;Rhs=one,x1;MLE;Tobit$");
  EXPECT_TRUE(h.Has("ML Estimates of Selection Model")) << h.Dump();
  EXPECT_TRUE(h.Has("LHS is CENSORED. Tobit Model fit by MLE.")) << h.Dump();
  EXPECT_TRUE(h.Has("Selection (probit) equation for        Z")) << h.Dump();
  EXPECT_TRUE(h.Has("RHO(1,2)")) << h.Dump();
  // A correlation fixed by ;Rst= is stated, and reported, as rho.
  h.Run(kDesignHold);
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;MLE;Rst=g1,g2,g3,b1,b2,sg,0.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.5);
  EXPECT_EQ(RegressHarness::Matrix("B").back(), 0.5);
  // The treatment form names its sections.
  h.Run("REGRESS;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE$");
  EXPECT_TRUE(h.Has("ML Estimates of Treatment Effects Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Endogenous Treatment Dummy Variable")) << h.Dump();
  EXPECT_TRUE(h.Has("Rho(e,u)")) << h.Dump();
}

// PARTIALS;ATE and ;ATET after TREATMENT;MLE: the effect is the treatment's coefficient at every
// observation, averaged over the sample or over the treated, with its delta-method error.
TEST(SelectMaximumLikelihood, TreatmentEffectsAfterTheTreatmentModel) {
  const auto ref = Reference();
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/select_ml.csv");
  h.Run("TREATMENT;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const struct {
    const char* command;
    const char* key;
    const char* heading;
  } cases[] = {
      {"PARTIALS;ATE$", "treatment.ate", "Analysis of Average Treatment Effects (ATE)"},
      {"PARTIALS;ATET$", "treatment.atet", "Analysis of Average Treatment Effects on the Treated"},
  };
  for (const auto& c : cases) {
    PartialEffectRows = PartialEffectRowsRecord{};
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(c.heading)) << h.Dump();
    EXPECT_TRUE(h.Has("Partial Effects  Analysis for Linear Model w/ Endog. Trtment Effect"));
    ASSERT_EQ(PartialEffectRows.value.size(), 1u) << c.command;
    EXPECT_NEAR(PartialEffectRows.value[0], ref.at(c.key)[0], 1e-6) << c.command;
    EXPECT_NEAR(PartialEffectRows.se[0], ref.at(c.key)[1], 1e-6) << c.command;
  }
}

// ;Cluster=3 (three rows a cluster) on SELECT;MLE: R's V M V from the same per-observation
// scores; the two-step table that starts it keeps plain standard errors.
TEST(SelectMaximumLikelihood, ClusterCorrectedCovariance) {
  const auto ref = Reference();
  RegressHarness h(kFixtureCells);
  RegressHarness::LoadCsv("limited/psid1976.csv");
  HeldSelectionEquation = HeldSelectionEquationRecord{};
  h.Run(kPsidHold);
  h.Run("SELECT;Lhs=lwage;Rhs=one,educ,exper;MLE;Cluster=3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("select.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(StandardErrorsOf(RegressHarness::Matrix("VARB")),
              StandardErrorsOf(ref.at("select.cluster.V")), RelativeOrAbsolute(1e-5), "errors");
  EXPECT_TRUE(h.Has("Standard errors clustered on")) << h.Dump();
  // The treatment form through REGRESS (not the nested random-effects model ;MLE with a
  // design means there): the same estimates, a clustered table.
  RegressHarness t(kFixtureCells);
  RegressHarness::LoadCsv("limited/select_ml.csv");
  t.Run("REGRESS;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;MLE;Cluster=10$");
  ASSERT_TRUE(t.Errors().empty()) << t.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("treatment.b"), RelativeOrAbsolute(1e-6), "B");
  EXPECT_TRUE(t.Has("Standard errors clustered on")) << t.Dump();
}

TEST(SelectMaximumLikelihood, FailuresOfTheSetUp) {
  struct Case {
    const char* what;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"a start list of the wrong length",
       "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,x1;All;MLE;Start=1,0.5,1.2,0.4$", 32,
       "Start vals. unreadable or wrong # given."},
      {"two regimes without start values", "SELECT;Lhs=ys;Rhs=one,x1;Rh2=one,x1;All;MLE$", 32,
       "Start vals. unreadable or wrong # given."},
      {"start values without the likelihood", "SELECT;Lhs=ys;Rhs=one,x1;Start=1,2,3,4$", 890,
       "without MLE"},
      {"clusters without the likelihood", "SELECT;Lhs=ys;Rhs=one,x1;Cluster=10$", 890,
       "Cluster without MLE"},
      {"treatment clusters without the likelihood",
       "REGRESS;Lhs=yt;Rhs=one,x1;Treatment=z;Rh2=one,w1,w2;Cluster=10$", 890,
       "Cluster without MLE"},
  };
  for (const Case& c : cases) {
    RegressHarness h(kFixtureCells);
    RegressHarness::LoadCsv("limited/select_ml.csv");
    h.Run(kDesignHold);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.what << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
