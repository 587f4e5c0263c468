// POISSON and NEGBIN with a probit equation sharing a normal heterogeneity term: sample
// selection (;Selection;MLE after PROBIT;Hold), endogenous treatment (;Treatment=d with the
// probit fitted on the spot) and incidental truncation (;IncTrunc), on a seeded sample with
// known parameters, against the likelihoods written in R with the same 64-point Hermite rule
// (tests/oracle/count/make_count_selection_mle_oracle.R); and the command's errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/estimation/results/results_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref =
      testing::ReadReference("tests/oracle/count/count_selection_mle_reference.txt");
  return ref;
}

constexpr const char* kData = "count/count_selection_mle.csv";
// Room for the 1500 rows.
constexpr std::int64_t kCells = 900 * 2000;
constexpr const char* kProbit = "PROBIT;Lhs=d;Rhs=one,z1,z2,x1;Hold$\n";

void ExpectModel(const std::string& key, double b_tol = 1e-6) {
  const auto& ref = Reference();
  ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(b_tol), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-8);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

TEST(CountSelectionMle, EachFormMatchesTheRLikelihood) {
  struct Case {
    const char* key;
    std::string commands;
    const char* title;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"sel.poisson",
       std::string(kProbit) + "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE$",
       "Poisson Model with Sample Selection.",
       {"Means for Psn/Neg.Bin. use selected data.", "Restr. Log-L is Poisson+Probit (indep).",
        "Parameters of Probit Selection Model", "Correlation of Heterogeneity(e) & Selection(u)",
        "Sample size=    1500; selected"}},
      {"sel.negbin",
       std::string(kProbit) + "NEGBIN;Lhs=ysn;Rhs=one,x1,x2;Selection;MLE$",
       "Neg.Bin Model with Sample Selection.",
       {"Overdispersion Parameter for Negative Binomial", "Theta"}},
      {"treat.poisson",
       "POISSON;Lhs=yt;Rhs=one,d,x1,x2;Treatment=d;Rh2=one,z1,z2$",
       "Poisson Model with Endogenous Treatment",
       {"Endogenous Treatment Indicator D", "Estimated Probit Treatment Equation for D",
        "Correlation of Heterogeneity(e) and Treatment(u)."}},
      {"trunc.poisson",
       std::string(kProbit) + "POISSON;Lhs=yi;Rhs=one,x1,x2;IncTrunc$",
       "Poisson Model with Inci. Truncation.",
       {"Rho(e,u)", "Sigma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(c.commands);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectModel(c.key);
    EXPECT_TRUE(h.Has("Unrestricted Poisson Regression Start Value")) << h.Dump();
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    for (const char* line : c.lines) EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  }
}

// The treatment form keeps its probit (kind 1, d on the ;Rh2= list) and moves d to the last
// count coefficient wherever the command listed it.
TEST(CountSelectionMle, TreatmentKeepsItsProbitAndPutsTheDummyLast) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run("POISSON;Lhs=yt;Rhs=one,d,x1,x2;Treatment=d;Rh2=one,z1,z2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  EXPECT_EQ(held.kind, 1);
  ExpectClose(held.coefficient, Reference().at("treat.probit.b"), RelativeOrAbsolute(1e-5),
              "held probit");
  // B: one, x1, x2, d, then the probit's three coefficients, sigma, rho.
  ASSERT_EQ(RegressHarness::Matrix("B").size(), 9U);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 9.0);
}

// theta_rho held at 0: the count model with heterogeneity on the selected rows and the
// independent probit; the header's restricted log-likelihood is the two start fits.
TEST(CountSelectionMle, RhoHeldAtZeroSplitsIntoItsTwoParts) {
  const auto& ref = Reference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kProbit) +
        "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE;Rst=b1,b2,b3,c1,c2,c3,c4,sg,0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("sel.poisson.rho0.logl")[0], 1e-8);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("sel.poisson.rho0.split")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), 0.0, 1e-12);
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

TEST(CountSelectionMle, PartialEffectsAndClusterSandwichMatchR) {
  const auto& ref = Reference();
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kProbit) + "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE;Partial effects$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("| Note, std. errs. assume fixed rho & sigma. |")) << h.Dump();
    EXPECT_TRUE(h.Has("Combined effect of two terms")) << h.Dump();
    // R's rows: one, x1, x2 | one, z1, z2, x1 | x1 combined; the table leaves ONE out.
    std::vector<double> e, se;
    for (std::size_t i = 0; i < ref.at("sel.poisson.effects").size(); ++i) {
      if (i == 0 || i == 3) continue;
      e.push_back(ref.at("sel.poisson.effects")[i]);
      se.push_back(ref.at("sel.poisson.effects.se")[i]);
    }
    ExpectClose(LastTable(0), e, RelativeOrAbsolute(1e-6), "effects");
    ExpectClose(LastTable(1), se, RelativeOrAbsolute(1e-5), "effects se");
    char line[64];
    std::snprintf(line, sizeof line, "| using sample mean =%9.5f.",
                  ref.at("sel.poisson.scales")[2]);
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  }
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kProbit) + "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE;Cluster=id$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::StandardErrors(), ref.at("sel.poisson.cluster.se"),
                RelativeOrAbsolute(1e-5), "cluster se");
  }
}

TEST(CountSelectionMle, RefusesWhatItCannotFit) {
  struct Case {
    const char* name;
    std::string commands;
    int code;
  };
  const Case cases[] = {
      // Every observation's d is 1 only in the first three rows.
      {"exactly K1 selected",
       "CREATE;dd=(_obsno<=3)$\nPROBIT;Lhs=d;Rhs=one,z1,z2,x1;Hold$\n"
       "CREATE;d=dd$\nPOISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE$",
       507},
      {"no held probit", "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection;MLE$", 217},
      {"incidental truncation without a probit", "POISSON;Lhs=yi;Rhs=one,x1,x2;IncTrunc$", 217},
      {"NB1", std::string(kProbit) + "NEGBIN;Lhs=ysn;Rhs=one,x1,x2;Model=NB1;Selection;MLE$", 890},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    h.Run(c.commands);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    if (c.code == 890)
      EXPECT_TRUE(h.HasNotAvailable("NEGBIN;Selection")) << h.Dump();
    else
      EXPECT_NE(h.Errors().back().find(std::to_string(c.code)), std::string::npos) << h.Dump();
    EXPECT_FALSE(h.Has("Model with Sample Selection.")) << h.Dump();
    // Too few selected rows stop before any optimisation.
    if (c.code == 507) {
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 4.0);
      EXPECT_FALSE(h.Has("Unrestricted Poisson Regression Start Value")) << h.Dump();
    }
  }
}

// ;Selection without ;MLE is still the two-step form.
TEST(CountSelectionMle, SelectionAloneIsTheTwoStepForm) {
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kProbit) + "POISSON;Lhs=ys;Rhs=one,x1,x2;Selection$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("MlsRatio")) << h.Dump();
  EXPECT_FALSE(h.Has("Model with Sample Selection.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
