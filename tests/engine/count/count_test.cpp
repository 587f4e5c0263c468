// POISSON and NEGBIN: the Poisson regression on AER's NMES1988 against glm(poisson) with its
// fit measures, AER::dispersiontest, sandwich::sandwich and the quasi-Poisson scale, and with
// an exposure against glm with offset(log(exposure)); the negative binomial NB2 on pscl's
// bioChemists against MASS::glm.nb with the outer-product standard errors, and NB1 against an
// optim fit of its likelihood (tests/oracle/count/make_count_oracle.R); NB2 with counts up to
// 3e9; the criterion's gradient against central differences for every form; the set-up errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// One evaluation of the code-14 criterion over data at b(1..n), without curvature: F and g
// (n + 1 values); returns the error word.
int EvaluateCount(CountCriterionData& data, const std::vector<double>& b, double& F,
                  std::vector<double>& g) {
  const int n = static_cast<int>(b.size()) - 1;
  std::vector<double> H(b.size(), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
  EvaluateCountModelLikelihood({}, Vec1<const double>(b), out, data);
  F = out.F;
  return out.err;
}

std::map<std::string, std::vector<double>> CountReference() {
  return testing::ReadReference("tests/oracle/count/count_reference.txt");
}

// No error was reported (a warning 141 from a trial step with a negative theta may be).
bool NoErrors(const RegressHarness& h) {
  for (const std::string& e : h.Errors())
    if (e.find("Error") != std::string::npos) return false;
  return true;
}

std::string Format(const char* format, double v) {
  char line[96];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

constexpr const char* kNmes =
    "POISSON;Lhs=visits;Rhs=one,hospital,hpoor,hexcel,chronic,male,school,insur";
// Room for the 4,406 rows of NMES1988.
constexpr std::int64_t kNmesCells = 900 * 5000;
constexpr const char* kBio = "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";

TEST(Poisson, NmesMatchesGlmWithFitMeasuresAndTests) {
  const auto ref = CountReference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/nmes.csv");
  h.Run(std::string(kNmes) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("pois.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("pois.se"), RelativeOrAbsolute(1e-6), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("pois.logl")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 4406.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
  EXPECT_TRUE(h.Has("Poisson Regression")) << h.Dump();
  EXPECT_TRUE(h.Has(Format("%.7f", ref.at("pois.logl0")[0]).substr(0, 12))) << h.Dump();
  const auto& P = ref.at("pois.pearson");
  const auto& G = ref.at("pois.deviance");
  // The sums to 1e-3 (their last two printed digits follow the estimates' last bits).
  const std::string pearson = Format("Chi- squared =%12.5f", P[0]);
  const std::string deviance = Format("G  - squared =%12.5f", G[0]);
  EXPECT_TRUE(h.Has(pearson.substr(0, pearson.size() - 2))) << h.Dump();
  EXPECT_TRUE(h.Has(Format("  RsqP=%6.4f", P[1]))) << h.Dump();
  EXPECT_TRUE(h.Has(deviance.substr(0, deviance.size() - 2))) << h.Dump();
  EXPECT_TRUE(h.Has(Format("  RsqD=%6.4f", G[1]))) << h.Dump();
  const auto& od = ref.at("pois.od");
  EXPECT_TRUE(h.Has(Format("Overdispersion tests: g=mu(i)  :%7.3f", od[0]))) << h.Dump();
  EXPECT_TRUE(h.Has(Format("Overdispersion tests: g=mu(i)^2:%7.3f", od[1]))) << h.Dump();
  EXPECT_FALSE(h.Has("Robust (sandwich)")) << h.Dump();
}

TEST(Poisson, CovarianceFormsAndExposureMatchR) {
  const auto ref = CountReference();
  struct Case {
    const char* options;
    const char* b;
    const char* se;
    std::string line;
  };
  const Case cases[] = {
      {";Robust$", "pois.b", "pois.robse", "Robust (sandwich) estimator used for VC"},
      {";Exposure=age$", "poisexp.b", "poisexp.se", "Exposure variable for count data = AGE"},
      {";Scale$", "pois.b", "pois.scalese",
       Format("Scale factor for overdispersion%10.5f", ref.at("pois.scale")[0])},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run(std::string(kNmes) + c.options);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(c.b), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(c.se), RelativeOrAbsolute(1e-6), "se");
    EXPECT_TRUE(h.Has(c.line)) << h.Dump();
  }
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/nmes.csv");
  h.Run(std::string(kNmes) + ";Exposure=age$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("poisexp.logl")[0], 1e-6);
}

// ;OLS: the least-squares box and coefficients before the Poisson fit, against lm
// (tests/oracle/count/make_count_ols_oracle.R); the Poisson fit that follows is unchanged.
TEST(Poisson, OlsBoxMatchesLm) {
  const auto ref = CountReference();
  const auto ols = testing::ReadReference("tests/oracle/count/count_ols_reference.txt");
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/nmes.csv");
  h.Run(std::string(kNmes) + ";OLS$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Ordinary     least squares regression")) << h.Dump();
  EXPECT_TRUE(h.Has(Format("R-squared            =%15.5f", ols.at("ols.r2")[0]))) << h.Dump();
  for (const char* key : {"ols.b", "ols.se"})
    for (double v : ols.at(key)) EXPECT_TRUE(h.Has(Format("%.5f", v))) << key << " " << v;
  EXPECT_TRUE(h.Has(Format("%.5f", ols.at("ols.s")[0]))) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("pois.b"), RelativeOrAbsolute(1e-6), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("pois.logl")[0], 1e-6);
}

TEST(Negbin, Nb2MatchesGlmNbWithOuterProductErrorsAndTests) {
  const auto ref = CountReference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kBio) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nb2.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("nb2.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nb2.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at("nb2.b")[6], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_TRUE(h.Has("Negative Binomial Regression")) << h.Dump();
  EXPECT_TRUE(h.Has("NegBin form 2; Psi(i) = theta")) << h.Dump();
  EXPECT_TRUE(h.Has("Dispersion parameter for count data model")) << h.Dump();
  const double L0 = ref.at("bio.pois.logl0")[0], LP = ref.at("bio.pois.logl")[0];
  const double LM = ref.at("nb2.logl")[0], LN = ref.at("nb2.null")[0];
  EXPECT_TRUE(h.Has(Format("Poisson(b=0)  %10.2f  ******** [**]", L0))) << h.Dump();
  EXPECT_TRUE(h.Has(Format("Poisson       %10.2f", LP) + Format("  %8.1f [ 5]", 2 * (LP - L0))))
      << h.Dump();
  EXPECT_TRUE(h.Has(Format("NB v. Poisson %10.2f", LM) + Format("  %8.1f [ 1]", 2 * (LM - LP))))
      << h.Dump();
  EXPECT_TRUE(h.Has(Format("NB (b=0)      %10.2f", LN) + Format("  %8.1f [ 5]", 2 * (LM - LN))))
      << h.Dump();
}

// Counts of any size cost the time of small ones: the criterion at counts up to 3e9 against
// dnbinom and its closed-form derivatives, and NB2 on counts reaching 800,000 against
// MASS::glm.nb (tests/oracle/count/make_negbin_large_counts_oracle.R).
TEST(Negbin, LargeCountsMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/negbin_large_counts_reference.txt");
  const std::vector<double>& xs = ref.at("nblarge.x");
  const std::vector<double>& ys = ref.at("nblarge.y");
  CountSampleRecord s;
  s.K = 2;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    s.y.push_back(ys[i]);
    s.w.push_back(1.0);
    s.x.push_back(1.0);
    s.x.push_back(xs[i]);
    s.logExposure.push_back(0.0);
    s.limit.push_back(0.0);
    s.integerLimit.push_back(0);
    s.direction.push_back(0);
    s.row.push_back(static_cast<int>(i) + 1);
  }
  s.N = static_cast<int>(ys.size());
  s.active = true;
  const CountCriterionSettingsRecord settings;
  CountCriterionData data{.sample = s, .settings = settings};
  const std::vector<double>& p = ref.at("nblarge.b");
  const std::vector<double> b = {0.0, p[0], p[1], p[2]};
  double F = 0.0;
  std::vector<double> g(4);
  ASSERT_EQ(EvaluateCount(data, b, F, g), 0);
  const double logl = ref.at("nblarge.logl")[0];
  EXPECT_NEAR(-F, logl, 1e-10 * std::fabs(logl));
  const std::vector<double>& grad = ref.at("nblarge.grad");
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(g[k + 1], grad[k], 1e-8 * std::max(1.0, std::fabs(grad[k]))) << k;

  RegressHarness h;
  RegressHarness::LoadCsv("count/negbin_wide.csv");
  h.Run("NEGBIN;Lhs=y;Rhs=one,x$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nbwide.b"), RelativeOrAbsolute(1e-5), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nbwide.logl")[0], 1e-6);
}

TEST(Negbin, WithoutOneHasNoNullRowAndNb1MatchesOptim) {
  const auto ref = CountReference();
  {
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("NEGBIN;Lhs=art;Rhs=fem,mar,kid5,phd,ment$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("nb2noone.b"), RelativeOrAbsolute(1e-6), "B");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nb2noone.logl")[0], 1e-6);
    EXPECT_FALSE(h.Has("NB (b=0)")) << h.Dump();
    EXPECT_FALSE(h.Has("For NB model, null logL")) << h.Dump();
  }
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kBio) + ";Model=NB1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("NegBin form 1;Psi(i) = theta*exp[bx(i)]")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nb1.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("nb1.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nb1.logl")[0], 1e-6);
}

TEST(Negbin, NbpMatchesOptimWithWaldTests) {
  const auto ref = CountReference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kBio) + ";Model=NBP$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Negative Binomial (P) Model")) << h.Dump();
  EXPECT_FALSE(h.Has("NegBin form 2")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nbp.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("nbp.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nbp.logl")[0], 1e-6);
  const double P = ref.at("nbp.b")[7], v = std::pow(ref.at("nbp.se")[7], 2);
  EXPECT_TRUE(h.Has(Format("NegBin 2 (Wald test vs.)  %8.1f [ 1]", (P - 2) * (P - 2) / v)))
      << h.Dump();
  EXPECT_TRUE(h.Has(Format("NegBin 1 (Wald test vs.)  %8.1f [ 1]", (P - 1) * (P - 1) / v)))
      << h.Dump();
}

// Weights scaled to a mean of 1: the Poisson and NB2 fits against weighted glm and glm.nb.
TEST(Negbin, WeightedFitsMatchR) {
  const auto ref = CountReference();
  for (const std::string key : {"wpois", "wnb2"}) {
    SCOPED_TRACE(key);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string("CREATE;wt=1+kid5$\n") + (key == "wpois" ? "POISSON" : "NEGBIN") +
          ";Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Wts=wt$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("NREG"), 915.0, 1e-9);
  }
}

// ;Hold keeps the count model as the held equation of kind 88: the Poisson slopes, or the
// negative binomial's slopes and alpha, with their covariance; after a zero-inflated or hurdle
// model, the model without them.
TEST(Negbin, HoldKeepsTheCountEquation) {
  const auto ref = CountReference();
  for (const char* verb : {"POISSON", "NEGBIN"}) {
    SCOPED_TRACE(verb);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(verb) + ";Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hold$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const HeldSelectionEquationRecord& e = HeldSelectionEquation;
    EXPECT_EQ(e.kind, 88);
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(e.count, static_cast<int>(B.size()));
    ExpectClose(e.coefficient, B, RelativeOrAbsolute(1e-12), "held b");
    EXPECT_EQ(e.covariance.size(), B.size() * (B.size() + 1) / 2);
    if (std::string(verb) == "NEGBIN") {
      EXPECT_NEAR(e.coefficient[6], ref.at("nb2.b")[6], 1e-6);
    }
  }
  // With zero inflation or a hurdle the model without them is held: the Poisson start (as
  // POISSON;Hold holds it) or the negative binomial with alpha (glm.nb).
  std::vector<double> poisson;
  {
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hold$");
    poisson = HeldSelectionEquation.coefficient;
  }
  const std::string split = ";Rh2=one,fem,mar,kid5,phd,ment";
  const std::pair<std::string, std::vector<double>> cases[] = {
      {"POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Hold$", poisson},
      {"POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP" + split + ";Hold$", poisson},
      {"NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;ZIP" + split + ";Hold$", ref.at("nb2.b")},
  };
  for (const auto& [command, held] : cases) {
    SCOPED_TRACE(command);
    HeldSelectionEquation = HeldSelectionEquationRecord{};
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_EQ(HeldSelectionEquation.kind, 88);
    ExpectClose(HeldSelectionEquation.coefficient, held, RelativeOrAbsolute(1e-6), "held b");
  }
  HeldSelectionEquation = HeldSelectionEquationRecord{};
}

// The gamma count model and the negative binomial with endogenous stratification (on the
// positive counts) against optim fits of their likelihoods; the gamma shape and alpha of the
// stratified model are reported as estimated.
TEST(Negbin, GammaAndEndogenousStratificationMatchOptim) {
  const auto ref = CountReference();
  struct Case {
    const char* key;
    const char* command;
    const char* title;
  };
  const Case cases[] = {
      {"gamma", "GAMMA;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment$", "Gamma Model for Counts"},
      {"nbe", "REJECT;art<1$\nNEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=NBE$",
       "NegBin with Endogenous Stratification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-4),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
  }
}

// Truncated (at zero, from below) and censored (at 10, from above, or by an indicator) Poisson
// and NB2 on the trips of RecreationDemand against optim fits of their likelihoods.
TEST(CountLimits, TruncatedAndCensoredMatchOptim) {
  const auto ref = CountReference();
  struct Case {
    const char* key;
    const char* command;
    const char* line;
  };
  const Case cases[] = {
      {"ztp", "POISSON;Truncation;Limit=0$", "LEFT  Truncated data, at Y =  0."},
      {"ztnb", "NEGBIN;Truncation;Limit=0$", "LEFT  Truncated data, at Y =  0."},
      {"cenp", "POISSON;Limit=10$", "RIGHT Censored  Data: Threshold = 10."},
      {"cennb", "NEGBIN;Limit=10$", "RIGHT Censored  Data: Threshold = 10."},
      // A censoring indicator beside the count: each observation at its own count.
      {"indp", "POISSON;Lhs=trips,ci$", "RIGHT Censored  Data: Threshold = TRIPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    std::string command = c.command;
    const std::string rhs = ";Rhs=one,quality,ski,income,userfee,costc,costs,costh";
    if (command.find("Lhs") == std::string::npos)
      command.insert(command.find(';'), ";Lhs=trips" + rhs);
    else
      command.insert(command.find('$'), rhs);
    RegressHarness h;
    RegressHarness::LoadCsv("count/trips.csv");
    h.Run("CREATE;ci=0$\nCREATE;if(trips>=10)ci=1$\nCREATE;if(trips=1)ci=-1$\n" + command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Has(c.line)) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-4),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-5);
  }
}

// The null negative binomial (the constant and theta) only gives a row of the tests: the
// warnings of its trial points (theta <= 0) stay out of the output, and a fit of it that
// cannot improve drops the row without an error, while the user's own model still reports
// its warnings. On the trips of RecreationDemand the null fit's search tries a negative
// theta with all regressors, fails with ;Rhs=one,costs, and the model's own search tries a
// negative theta with ;Rhs=one,quality; for NB-P that search is the NB2 stage that gives
// the start values, whose warnings stay out as well.
TEST(Negbin, StartValueFitsReportNothingOfTheirOwn) {
  struct Case {
    const char* rhs;
    bool null_row;
    bool model_warning;
  };
  const Case cases[] = {
      {"one,quality,ski,income,userfee,costc,costs,costh", true, false},
      {"one,costs", false, false},
      {"one,quality", true, true},
      {"one,quality;Model=NBP", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rhs);
    RegressHarness h;
    RegressHarness::LoadCsv("count/trips.csv");
    h.Run(std::string("NEGBIN;Lhs=trips;Rhs=") + c.rhs + "$");
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_TRUE(h.Has("Negative Binomial")) << h.Dump();
    EXPECT_EQ(h.Has("For NB model, null logL="), c.null_row) << h.Dump();
    EXPECT_EQ(h.Has("NB (b=0)"), c.null_row) << h.Dump();
    const std::vector<std::string> reports = h.Errors();
    if (!c.model_warning) {
      EXPECT_TRUE(reports.empty()) << h.Dump();
      continue;
    }
    // The warning comes from the model's own search, after the null model's line.
    ASSERT_EQ(reports.size(), 1u) << h.Dump();
    EXPECT_NE(reports[0].find("Warning  141"), std::string::npos) << h.Dump();
    const std::string dump = h.Dump();
    EXPECT_LT(dump.find("For NB model, null logL="), dump.find("Warning  141")) << dump;
  }
}

// The criterion on a small sample: its gradient against central differences of F for the
// negative binomial forms (NB2, NB1, censored from above and below, truncated, NB-P, a
// dispersion variable, endogenous stratification), the Box-Cox mean and the gamma count.
TEST(CountCriterion, GradientMatchesDifferences) {
  struct Case {
    const char* name;
    int subform, nb_form, censor, truncate, direction, L, strat;
  };
  const Case cases[] = {
      {"nb2", kCountSubformNegbin, 0, 0, 0, 0, 0, 0},
      {"nb1", kCountSubformNegbin, 1, 0, 0, 0, 0, 0},
      {"censored above", kCountSubformNegbin, 0, 1, 0, 1, 0, 0},
      {"censored below", kCountSubformNegbin, 0, 1, 0, 0, 0, 0},
      {"truncated below", kCountSubformNegbin, 0, 0, 1, 0, 0, 0},
      {"truncated above", kCountSubformNegbin, 0, 0, 1, 1, 0, 0},
      {"nbp", kCountSubformNegbin, 2, 0, 0, 0, 0, 0},
      {"dispersion", kCountSubformNegbin, 0, 0, 0, 0, 1, 0},
      {"stratified", kCountSubformNegbin, 0, 0, 0, 0, 0, 1},
      {"box-cox", kCountSubformBoxCox, 0, 0, 0, 0, 0, 0},
      {"gamma", kCountSubformGamma, 0, 0, 0, 0, 0, 0},
  };
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double ys[] = {1, 2, 1, 3, 4, 2, 6, 1};
  CountSampleRecord sample;
  CountCriterionSettingsRecord settings;
  CountCriterionData data{.sample = sample, .settings = settings};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountSampleRecord& s = sample;
    s = CountSampleRecord{};
    s.K = 2;
    s.L = c.L;
    for (int i = 0; i < 8; ++i) {
      // Truncated from below at 1 keeps counts above 1; from above at 5 keeps those to 4.
      if (c.truncate != 0 && (c.direction == 0 ? ys[i] <= 1 : ys[i] > 4)) continue;
      s.y.push_back(ys[i]);
      s.w.push_back(1.0 + 0.1 * i);
      s.x.push_back(1.0);
      s.x.push_back(xs[i]);
      s.logExposure.push_back(0.1 * i);
      s.limit.push_back(c.truncate != 0 ? (c.direction == 0 ? 1.0 : 4.0)
                                        : (c.direction == 0 ? 2.0 : 4.0));
      s.integerLimit.push_back(c.direction == 0 ? 2 : 4);
      s.direction.push_back(c.direction);
      if (c.L > 0) s.d.push_back(0.5 * xs[i]);
      s.row.push_back(i + 1);
    }
    s.N = static_cast<int>(s.y.size());
    s.active = true;
    settings = CountCriterionSettingsRecord{};
    settings.nbForm = c.nb_form;
    settings.censoringSwitch = c.censor;
    settings.truncationSwitch = c.truncate;
    settings.endogenousStratification = c.strat;
    data.subform = c.subform;
    std::vector<double> b = {0.0, 0.3, 0.4, c.subform == kCountSubformBoxCox ? 0.3 : 1.7};
    if (c.L > 0) b.push_back(0.2);
    if (c.nb_form == 2) b.push_back(0.3);
    const int n = static_cast<int>(b.size()) - 1;
    double F = 0.0;
    std::vector<double> g(b.size());
    ASSERT_EQ(EvaluateCount(data, b, F, g), 0);
    ASSERT_TRUE(std::isfinite(F));
    std::vector<double> gw(g.size());
    const auto rows =
        DifferenceJacobian([&](const std::vector<double>& at,
                               double* out) { return EvaluateCount(data, at, out[0], gw) == 0; },
                           b, 1, 1, FixedStep(1e-6));
    ASSERT_EQ(rows.size(), 1U);
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][static_cast<std::size_t>(j - 1)],
                  c.subform == kCountSubformGamma ? 1e-4 : 1e-5)
          << j;
    // A dispersion parameter that is not positive is refused.
    if (c.subform != kCountSubformBoxCox) {
      std::vector<double> bad = b;
      bad[3] = -0.5;
      EXPECT_EQ(EvaluateCount(data, bad, F, g), 141);
    }
  }
  // The Box-Cox mean with its parameter at 0 is the Poisson model: the same log likelihood and
  // no derivative for the parameter.
  {
    settings = CountCriterionSettingsRecord{};
    data.subform = kCountSubformBoxCox;
    const std::vector<double> b = {0.0, 0.3, 0.4, 0.0};
    double F = 0.0, poisson = 0.0;
    std::vector<double> g(4);
    const int err = EvaluateCount(data, b, F, g);
    const CountSampleRecord& s = sample;
    for (int i = 0; i < s.N; ++i) {
      const double idx = 0.3 + 0.4 * s.x[2 * i + 1] + s.logExposure[i];
      poisson += s.w[i] * (s.y[i] * idx - std::lgamma(s.y[i] + 1.0) - std::exp(idx));
    }
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(F, -poisson, 1e-10);
    EXPECT_EQ(g[3], 0.0);
  }
}

// A fit's kept evaluations: only a point equal in every bit is read back (with F, err and g
// as the pass gave them); curvature and the observations' terms always pass over the sample.
TEST(CountCriterion, KeptEvaluationsServeOnlyTheSamePoint) {
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4};
  const double ys[] = {1, 0, 2, 3, 5, 2};
  CountSampleRecord s;
  s.K = 2;
  for (int i = 0; i < 6; ++i) {
    s.y.push_back(ys[i]);
    s.w.push_back(1.0);
    s.x.insert(s.x.end(), {1.0, xs[i]});
    s.logExposure.push_back(0.0);
    s.limit.push_back(kNoCountLimit);
    s.integerLimit.push_back(1);
    s.direction.push_back(0);
    s.row.push_back(i + 1);
  }
  s.N = 6;
  s.active = true;
  CountCriterionSettingsRecord settings;
  CountCriterionData plain{.sample = s, .settings = settings};
  CountCriterionData kept{.sample = s, .settings = settings};
  CountEvaluationMemo memo;
  kept.memo = &memo;
  const std::vector<double> b = {0.0, 0.3, 0.4, 1.7};
  std::vector<double> near = b;
  near[2] = std::nextafter(b[2], 1.0);
  double F = 0.0, Fk = 0.0;
  std::vector<double> g(4), gk(4);
  ASSERT_EQ(EvaluateCount(kept, b, Fk, gk), 0);
  // A refused point is kept with its error.
  std::vector<double> bad = b;
  bad[3] = -0.5;
  EXPECT_EQ(EvaluateCount(kept, bad, F, g), 141);
  // The sample changes behind the memo (never within a fit): the kept point still reads its
  // earlier values, bit for bit; a point one unit in the last place away, and the refused
  // point, are evaluated afresh.
  s.y[0] = 4.0;
  const double F0 = Fk;
  const std::vector<double> g0 = gk;
  ASSERT_EQ(EvaluateCount(kept, b, Fk, gk), 0);
  EXPECT_EQ(Fk, F0);
  EXPECT_EQ(gk, g0);
  EXPECT_EQ(EvaluateCount(kept, bad, F, g), 141);
  const std::vector<double>* points[] = {&near, &b};
  for (const std::vector<double>* at : points) {
    if (at == &b) s.y[0] = 1.0;  // back as kept: the fresh pass must agree with the memo
    ASSERT_EQ(EvaluateCount(plain, *at, F, g), 0);
    ASSERT_EQ(EvaluateCount(kept, *at, Fk, gk), 0);
    EXPECT_EQ(Fk, F);
    EXPECT_EQ(gk, g);
  }
  // With curvature, and with the observations' terms, the kept point passes over the sample.
  s.y[0] = 4.0;
  std::vector<double> H(36, 0.0), Hk(36, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), 3), .H = Vec1<double>(H)};
  CriterionOutput outk{.g = Vec1<double>(gk.data(), 3), .H = Vec1<double>(Hk)};
  EvaluateCountModelLikelihood({.curvature = true}, Vec1<const double>(b), out, plain);
  EvaluateCountModelLikelihood({.curvature = true}, Vec1<const double>(b), outk, kept);
  EXPECT_EQ(outk.F, out.F);
  EXPECT_NE(outk.F, F0);
  EXPECT_EQ(Hk, H);
  CountObservationTermsRecord terms;
  kept.terms = &terms;
  ASSERT_EQ(EvaluateCount(kept, b, Fk, gk), 0);
  EXPECT_EQ(Fk, out.F);
  EXPECT_EQ(terms.logl.size(), 6U);
}

// A bridge that raises the stop flag, as Ctrl-C or the stop button does, when the Poisson fit
// shows its second iteration, and answers Yes to the question.
class StopAtSecondIteration : public RecordingBridge {
 public:
  void WriteOutputText(std::string_view text, int style) override {
    RecordingBridge::WriteOutputText(text, style);
    if (!raised && text.find("Current iteration") != std::string_view::npos) {
      raised = true;
      StopFlag.store(1);
    }
  }
  bool raised = false;
};

TEST(Poisson, AStopBetweenNewtonIterationsEndsTheFitWithTheAbort) {
  for (const char answer : {'Y', 'N'}) {
    SCOPED_TRACE(answer);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    StopAtSecondIteration bridge;
    bridge.yes_no_answer = answer;
    h.Run(std::string(kNmes) + ";Output=3$\nCALC;List;after=1$");
    ASSERT_EQ(bridge.questions.size(), 1u);
    EXPECT_EQ(bridge.questions[0], "Stop button pressed. Stop iterations?");
    const std::string text = [&] {
      std::string all;
      for (const std::string& line : bridge.OutputTexts()) all += line + "\n";
      return all;
    }();
    if (answer == 'Y') {
      // No estimates, OPT_EXIT -1, and the run ends with the command.
      EXPECT_NE(text.find("Error    802: Iterations aborted by user request."), std::string::npos)
          << text;
      EXPECT_EQ(text.find("Log likelihood function"), std::string::npos) << text;
      EXPECT_EQ(RegressHarness::Scalar("OPT_EXIT"), -1.0);
      EXPECT_EQ(text.find("AFTER"), std::string::npos) << text;
      EXPECT_EQ(StopFlag.exchange(0), 1);
    } else {
      // Declined: the fit goes on to its estimates and the run to its next command.
      EXPECT_EQ(text.find("802"), std::string::npos) << text;
      EXPECT_EQ(RegressHarness::Matrix("B").size(), 8u);
      EXPECT_NE(text.find("Log likelihood function"), std::string::npos) << text;
      EXPECT_NE(text.find("AFTER"), std::string::npos) << text;
      EXPECT_EQ(StopFlag.load(), 0);
    }
  }
}

TEST(Poisson, SetUpErrorsAndUnbuiltForms) {
  struct Case {
    const char* commands;
    const char* expected;
    double exitcode;
  };
  const Case cases[] = {
      {"CREATE;yy=visits$\nCREATE;if(_OBSNO=3)yy=2.002$\nPOISSON;Lhs=yy;Rhs=one,chronic$",
       "Negative or noninteger value in LHS var", 4.0},
      {"CREATE;yy=3$\nPOISSON;Lhs=yy;Rhs=one,chronic$", "There is no variation in the LHS variable",
       5.0},
      {"CREATE;ex=age$\nCREATE;if(_OBSNO=5)ex=0$\nPOISSON;Lhs=visits;Rhs=one,chronic;"
       "Exposure=ex$",
       "Exposure var:EX      =     0.000 at row,obs=     5     5", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;Truncation$", "Truncation model requested", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;Model=IG;Limit=3$", "Model=IG with limits", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;Hurdle;Pds=2$",
       "Error    451: Hurdle model is not available for panel data.", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;EPA=male$", "890", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;ZIP;Model=B$", "ZIP with this ;Model=", 5.0},
      {"POISSON;Lhs=visits;Rhs=one,chronic;Model=GP;Truncation;Limit=0$",
       "Generalized Poisson: truncation is not available.", 5.0},
      {"CREATE;yy=3*visits$\nGAMMA;Lhs=yy;Rhs=one,chronic;OLS$", "Must terminate. You might try",
       5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run(c.commands);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exitcode) << h.Dump();
  }
  {
    // 150 slopes and theta: 151 parameters are one too many.
    std::string rhs = "one";
    for (int i = 1; i < 150; ++i) rhs += ",chronic";
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run("NEGBIN;Lhs=visits;Rhs=" + rhs + "$");
    EXPECT_TRUE(h.Has("Error    215: Model too large")) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << h.Dump();
  }
}

// A fit that fails after the set-up ends the command with "Abnormal Exit" and the EXITCODE of
// its kind: a search that cannot start (4, as a criterion not computable), a restriction list
// that does not fit the model (5) and a singular curvature at the estimates (2).
TEST(Poisson, FailedFitsEndWithTheirExitCode) {
  struct Case {
    const char* commands;
    const char* expected;
    double exitcode;
  };
  const Case cases[] = {
      {"NEGBIN;Lhs=visits;Rhs=one,chronic,male;Start=0,0,0,-5$",
       "Cannot compute function at start values", 4.0},
      {"NEGBIN;Lhs=visits;Rhs=one,chronic,male;Rst=b1,b2,b3,b4,b5,b6$",
       "Expected   4 specifications in RST/CML list", 5.0},
      {"CREATE;c2=chronic$\nPOISSON;Lhs=visits;Rhs=one,chronic,male;ZIP;Rh2=one,c2,chronic$",
       "Models - Regression; regressors are collinear.", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run(c.commands);
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << h.Dump();
    EXPECT_TRUE(h.Has("Abnormal Exit. See earlier diagnostic.")) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exitcode) << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
