// The fixed-effects Poisson with a censoring or truncation limit, the zero-inflated Poisson
// and negative binomial after their pooled ;ZIP fits, the on-site negative binomial and the
// binomial regression against R's likelihoods with group dummies
// (tests/oracle/fixedeffects/make_fixed_effects_count_forms_oracle.R); then their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;
using Vec = std::vector<double>;

double R(const std::string& key) {
  return testing::ReferenceValue(
      "tests/oracle/fixedeffects/fixed_effects_count_forms_reference.txt", key);
}

double Cell(const char* name, int r) {
  return FetchDataCell(r, FindVariable(EngineName(name)) - 1);
}

class FixedEffectsCountFormsTest : public ::testing::Test {
 protected:
  void Run(const std::string& commands) {
    h_.bridge_.Clear();
    h_.Run(commands);
  }
  static std::string Panel() {
    return "RESET$\r\nREAD;File=\"" +
           RegressHarness::Fixture("fixedeffects/count_forms_panel.csv") +
           "\";Nobs=200;Nvar=12;Names=1$\r\n";
  }
  // b and the standard errors of x1 and x2 (and of the parameter in slot `extra`, from 1, as
  // R's parameter `extra_tag`), LOGL, the skipped groups.
  void ExpectEqualsR(const std::string& tag, int size, int extra = 0,
                     const std::string& extra_tag = "", double tolerance = 1e-6) {
    const Vec b = RegressHarness::Matrix("B");
    const Vec se = RegressHarness::StandardErrors();
    ASSERT_EQ(b.size(), static_cast<std::size_t>(size)) << tag << "\n" << h_.Dump();
    for (int k = 0; k < 2; ++k) {
      const std::string x = "_x" + std::to_string(k + 1);
      EXPECT_NEAR(b[k], R(tag + "_b" + x), tolerance) << tag << x;
      EXPECT_NEAR(se[k], R(tag + "_se" + x), tolerance) << tag << x;
    }
    if (extra > 0) {
      EXPECT_NEAR(b[extra - 1], R(tag + "_b_" + extra_tag), 100 * tolerance) << tag;
      EXPECT_NEAR(se[extra - 1], R(tag + "_se_" + extra_tag), 100 * tolerance) << tag;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(tag + "_logl"), std::max(tolerance, 1e-6)) << tag;
    const double estimable = R(tag + "_estimable");
    if (!std::isnan(estimable)) {
      char line[64];
      std::snprintf(line, sizeof line, "Skipped %4d groups with inestimable ai",
                    40 - static_cast<int>(estimable));
      EXPECT_TRUE(h_.Has(line)) << tag << "\n" << h_.Dump();
    }
  }
  RegressHarness h_{900 * 4200};
};

// Censored at 4, truncated from below at 1 (counts of 2 and more) and from above (;Upper;
// Limit=6: counts up to 5), each with its limit line; the lower form's kept mean E[y | y >= 2]
// and probability; ;Marginal refused after the fit.
TEST_F(FixedEffectsCountFormsTest, LimitedPoissonFormsEqualR) {
  struct Case {
    const char* lhs;
    const char* keys;
    const char* tag;
    const char* line;
  };
  const Case cases[] = {
      {"yc", "Limit=4", "censored", "(Upper) censoring  limit is        4.00"},
      {"yl", "Truncation;Limit=1;Keep=kl;Prob=pl;Marginal", "lower",
       "(Lower) truncation limit is        1.00"},
      {"yu", "Truncation;Limit=6;Upper", "upper", "(Upper) truncation limit is        6.00"}};
  for (const Case& c : cases) {
    Run(Panel() + "POISSON;Lhs=" + c.lhs + ";Rhs=one,x1,x2;" + c.keys + ";FEM;Pds=5;Tlg=1e-14$");
    SCOPED_TRACE(c.tag);
    EXPECT_TRUE(h_.Has(c.line)) << h_.Dump();
    EXPECT_TRUE(h_.Has("POISSON regression model")) << h_.Dump();
    ExpectEqualsR(c.tag, 2);
    if (std::string(c.tag) != "lower") continue;
    EXPECT_NEAR(Cell("KL", 1), R("lower_keep_1"), 1e-6);
    EXPECT_NEAR(Cell("PL", 1), R("lower_prob_1"), 1e-6);
    EXPECT_TRUE(h_.HasNotAvailable("POISSON;FEM with Limit;Marginal")) << h_.Dump();
  }
}

// ZIP and ZINB after their pooled fits: the inflation coefficients held at ZAPTAU and reported
// after the slopes (ZINB: theta after them); after a pooled Poisson ZAPTAU is missing (683),
// after a pooled ZIP the ZINB finds no ALPHA (683).
TEST_F(FixedEffectsCountFormsTest, ZeroInflatedFormsHoldTheInflationCoefficients) {
  Run(Panel() + "POISSON;Lhs=yz;Rhs=one,x1,x2;ZIP;Rh2=one,w$\r\n" +
      "POISSON;Lhs=yz;Rhs=one,x1,x2;ZIP;Rh2=one,w;FEM;Pds=5;Tlg=1e-14$");
  EXPECT_TRUE(h_.Has("Zero inflated Poisson regression")) << h_.Dump();
  EXPECT_TRUE(h_.Has("First Step Estimates of Zero Inflation Equation")) << h_.Dump();
  Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4u) << h_.Dump();
  EXPECT_NEAR(b[2], R("zip_pooled_tau_1"), 1e-5);
  EXPECT_NEAR(b[3], R("zip_pooled_tau_2"), 1e-5);
  ExpectEqualsR("zip", 4, 0, "", 1e-5);

  Run(Panel() + "NEGBIN;Lhs=yn;Rhs=one,x1,x2;Rh2=one,w;ZIP$\r\n" +
      "NEGBIN;Lhs=yn;Rhs=one,x1,x2;Rh2=one,w;ZIP;FEM;Pds=5;Tlg=1e-14$");
  EXPECT_TRUE(h_.Has("Overdispersion parameter in NegBin model")) << h_.Dump();
  b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 5u) << h_.Dump();
  EXPECT_NEAR(b[2], R("zinb_pooled_tau_1"), 1e-5);
  ExpectEqualsR("zinb", 5, 5, "42", 1e-5);

  Run(Panel() + "POISSON;Lhs=yz;Rhs=one,x1,x2$\r\n" +
      "POISSON;Lhs=yz;Rhs=one,x1,x2;ZIP;Rh2=one,w;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("ZAPTAU not found or wrong size. Did you fit ZIP mdl?")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS"));
  Run(Panel() + "POISSON;Lhs=yn;Rhs=one,x1,x2;ZIP;Rh2=one,w$\r\n" +
      "NEGBIN;Lhs=yn;Rhs=one,x1,x2;Rh2=one,w;ZIP;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("Expected to find estd. ALPHA. Did you fit ZINB mdl?")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS"));
}

// The on-site negative binomial: slopes and theta (the overdispersion, reported as it is
// estimated); its average partial effects with the group effects as offsets; a zero count is
// refused; ;Keep is not carried out.
TEST_F(FixedEffectsCountFormsTest, OnSiteNegativeBinomialEqualsR) {
  Run(Panel() + "NEGBIN;Lhs=ys;Rhs=one,x1,x2;Model=NBE;FEM;Pds=5;Tlg=1e-14;Marginal$");
  EXPECT_TRUE(h_.Has("Englin/Shonkwiler Endogenous Strat")) << h_.Dump();
  ExpectEqualsR("onsite", 3, 3, "41", 1e-6);
  EXPECT_FALSE(h_.Has("890")) << h_.Dump();
  ASSERT_TRUE(h_.Has("|Partial effects for endogenous stratification model|")) << h_.Dump();
  ASSERT_EQ(ResultMatrixRows().count, 2);
  for (int k = 1; k <= 2; ++k) {
    const std::string x = "x" + std::to_string(k);
    const auto& row = ResultMatrixRows().row[static_cast<std::size_t>(k)];
    EXPECT_NEAR(row[0], R("onsite_ape_" + x), 1e-6) << x;
    EXPECT_NEAR(row[1], R("onsite_ape_se_" + x), 1e-6) << x;
  }
  Run(Panel() + "NEGBIN;Lhs=yz;Rhs=one,x1,x2;Model=NBE;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("Invalid for truncation model.")) << h_.Dump();
}

// The binomial regression with trials in a variable equals glm(cbind(y, N - y)) with
// factor(id); its partial effects use E = Nbar p; the trials are required (802).
TEST_F(FixedEffectsCountFormsTest, BinomialEqualsGlm) {
  Run(Panel() +
      "LOGLINEAR;Lhs=yb;Rhs=one,x1,x2;Model=Binomial;Trials=ntr;FEM;Pds=5;Tlg=1e-14;"
      "Marginal$");
  EXPECT_TRUE(h_.Has("Binomial(loglinear) regression mdl")) << h_.Dump();
  ExpectEqualsR("binomial", 2);
  char line[80];
  std::snprintf(line, sizeof line, "| Estimated E[y|means,mean alphai]=%8.3f |",
                R("binomial_pe_E"));
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  for (const char* x : {"x1", "x2"}) {
    std::snprintf(line, sizeof line, "%8.5f", R(std::string("binomial_pe_") + x));
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
  }
  Run(Panel() + "LOGLINEAR;Lhs=yb;Rhs=one,x1,x2;Model=Binomial;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("You must provide ;TRIALS=spec. for binomial model.")) << h_.Dump();
  Run(Panel() + "LOGLINEAR;Lhs=yb;Rhs=one,x1,x2;Model=Binomial;Trials=2;FEM;Pds=5$");
  EXPECT_TRUE(h_.Has("is not a count from 0 to trials.")) << h_.Dump();
  EXPECT_FALSE(h_.Has("FIXED EFFECTS"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
