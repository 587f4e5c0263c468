// POISSON;ZIP and NEGBIN;ZIP on pscl's bioChemists against pscl::zeroinfl (polished by an
// optim fit in the reported parametrisation), with the standard errors from the inverse outer
// product of the per-observation scores, the raw Vuong statistic against the model without
// inflation and the probability of a zero at the means; the one-parameter (tau) splitting form
// against an optim fit of its likelihood (tests/oracle/count/make_zip_oracle.R); the
// gradients of the zero-inflated and hurdle blocks of the criterion against central
// differences; the zero-inflated gamma count model against an optim fit
// (make_zip_gamma_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Each key maps to a vector, so single numbers such as a log likelihood are stored with one
// element and read back with [0].
std::map<std::string, std::vector<double>> ZipReference() {
  return testing::ReadReference("tests/oracle/count/zip_reference.txt");
}

// The result is searched for as a substring of the printed output, so field widths and blanks in
// format must match the report exactly. Text beyond 95 characters is cut off, not overrun.
std::string Format(const char* format, double v) {
  char line[96];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

// Six regressors with the constant first: the count coefficients fill b[0] to b[5], and whatever
// the model adds begins at b[6].
constexpr const char* kRhs = ";Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
// Naming splitting variables selects the form with its own coefficients; a ;ZIP command without
// this list gives the tau form, as TauFormMatchesOptim relies on.
constexpr const char* kSplit = ";Rh2=one,fem,mar,kid5,phd,ment";

TEST(ZeroInflated, PoissonAndNegbinWithBothSplittingLinksMatchZeroinfl) {
  const auto ref = ZipReference();
  struct Case {
    const char* verb;
    const char* link;
    const char* key;
    const char* title;
  };
  // Plain ;ZIP is the logistic splitting link and ;ZIP=N the normal one. The key serves both as
  // the prefix of the reference entries and, through its beginning and ending, as the source of
  // the expectations that differ by model or link.
  const Case cases[] = {
      {"POISSON", ";ZIP", "zip.logit", "Zero Inflated Poisson      Regression Model"},
      {"POISSON", ";ZIP=N", "zip.probit", "Zero Inflated Poisson      Regression Model"},
      {"NEGBIN", ";ZIP", "zinb.logit", "Zero Inflated Neg.Binomial Regression Model"},
      {"NEGBIN", ";ZIP=N", "zinb.probit", "Zero Inflated Neg.Binomial Regression Model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(c.verb) + kRhs + c.link + kSplit + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The order in B is the six count coefficients, then alpha for the negative binomial only,
    // then the six splitting coefficients: 12 values for POISSON and 13 for NEGBIN.
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    const bool nb = key.starts_with("zinb");
    const std::vector<double> b = ref.at(key + ".b");
    // ZAPTAU holds the splitting coefficients alone, so alpha has to be skipped as well in the
    // negative binomial: the tail starts at element 7 there and at element 6 for the Poisson.
    const std::vector<double> split(b.begin() + (nb ? 7 : 6), b.end());
    ExpectClose(RegressHarness::Matrix("ZAPTAU"), split, RelativeOrAbsolute(1e-6), "ZAPTAU");
    if (nb) EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), b[6], 1e-6);
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has(key.ends_with("probit") ? "Normal   distribution used for splitting model."
                                              : "Logistic distribution used for splitting model."))
        << h.Dump();
    EXPECT_TRUE(h.Has("ZIP term in probability is F[tau x      Z(i)]")) << h.Dump();
    EXPECT_TRUE(h.Has(Format("Vuong statistic for testing ZIP vs. unaltered model is%12.4f",
                             ref.at(key + ".vuong")[0])))
        << h.Dump();
    // The comparison rows: zeros actual and predicted at the means.
    const double p0 = ref.at(key + ".p0")[0];
    // The predicted count is the probability of a zero at the means times the 915 rows: a
    // probability of 0.30 would print as 274.5 beside the 275 actual zeros. Both row labels are 11
    // characters long, which keeps the columns aligned.
    const std::string zi_row = std::string(nb ? "Z.I.Neg_Bin" : "Z.I.Poisson") +
                               Format("%12.5f   Act.=   275 Prd.=", p0) + Format("%8.1f", 915 * p0);
    EXPECT_TRUE(h.Has(zi_row)) << zi_row << "\n" << h.Dump();
    // The row of the plain Poisson model is expected in every case, the NEGBIN ones included, so
    // its reference does not depend on the key.
    const double pp0 = ref.at("base.pois.p0")[0];
    EXPECT_TRUE(h.Has("Poisson    " + Format("%12.5f   Act.=   275", pp0))) << h.Dump();
    EXPECT_TRUE(h.Has("Zero inflation model")) << h.Dump();
  }
}

// GAMMA;ZIP: the zero-inflated gamma count model against an optim fit of its likelihood
// (tests/oracle/count/make_zip_gamma_oracle.R), the shape reported as estimated.
TEST(ZeroInflated, GammaCountPartMatchesOptim) {
  const auto ref = testing::ReadReference("tests/oracle/count/zip_gamma_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string("GAMMA") + kRhs + ";ZIP" + kSplit + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The tolerances on B and on the standard errors are ten times wider than in the Poisson and
  // negative binomial test.
  ExpectClose(RegressHarness::Matrix("B"), ref.at("zig.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("zig.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("zig.logl")[0], 1e-6);
  // The gamma shape takes the place alpha has in the negative binomial, directly after the six
  // count coefficients, and is reported under the same scalar name.
  EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at("zig.b")[6], 1e-5);
  EXPECT_TRUE(h.Has("Zero Inflated Gamma        Regression Model")) << h.Dump();
  EXPECT_TRUE(h.Has(Format("Vuong statistic for testing ZIP vs. unaltered model is%12.4f",
                           ref.at("zig.vuong")[0])))
      << h.Dump();
  // The comparison row of the plain gamma count model carries its log likelihood.
  EXPECT_TRUE(h.Has(Format("%16.5f", ref.at("gamma.logl")[0]))) << h.Dump();
  EXPECT_TRUE(h.Has("Z.I.Gamma  ")) << h.Dump();
}

// ;Cluster= on the zero-inflated and hurdle models (clusters of five consecutive rows), and
// the hurdle model's LOGL_OBS, against make_count_cluster_oracle.R.
TEST(ZeroInflated, ClusteredCovarianceAndHurdleObservationLogLikelihoodsMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/count_cluster_reference.txt");
  struct Case {
    const char* options;
    const char* key;
  };
  for (const Case& c :
       {Case{";ZIP;Rh2=one,fem,mar,kid5,phd,ment", "zip"}, Case{";Hurdle", "hurdle"}}) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    // Subtracting 1 before the division keeps the groups even: rows 1 to 5 give 0, rows 6 to 10
    // give 1, and 915 rows make 183 clusters. Without it the first cluster would have only four
    // rows.
    h.Run(std::string("CREATE;cl=Int((_OBSNO-1)/5)$\nPOISSON") + kRhs + c.options + ";Cluster=cl$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".clse"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_TRUE(h.Has("Standard errors clustered on")) << h.Dump();
    // The zero-inflated case ends here; the observation terms are compared for the hurdle model
    // only.
    if (key != "hurdle") continue;
    const int v = FindVariable(EngineName("LOGL_OBS"));
    // The cells are read from column v - 1, so v must exceed 1 for that index to be positive.
    ASSERT_GT(v, 1);
    std::vector<double> first;
    double sum = 0.0;
    // The first three rows pin individual values, while the sum over all 915 must reproduce the
    // model's log likelihood and so covers the rows not compared singly.
    for (int r = 1; r <= 915; ++r) {
      sum += FetchDataCell(r, v - 1);
      if (r <= 3) first.push_back(FetchDataCell(r, v - 1));
    }
    ExpectClose(first, ref.at("hurdle.logl3"), RelativeOrAbsolute(1e-6), "LOGL_OBS");
    EXPECT_NEAR(sum, ref.at("hurdle.logl")[0], 1e-6);
  }
}

TEST(ZeroInflated, TauFormMatchesOptim) {
  const auto ref = ZipReference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string("POISSON") + kRhs + ";ZIP$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("ziptau.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("ziptau.se"), RelativeOrAbsolute(1e-5),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("ziptau.logl")[0], 1e-6);
  // With no splitting list a single tau follows the six count coefficients, hence element 6.
  const double tau = ref.at("ziptau.b")[6];
  EXPECT_NEAR(RegressHarness::Scalar("TAU"), tau, 1e-6 * std::fabs(tau));
  EXPECT_TRUE(h.Has("ZIP term in probability is F[tau x ln LAMBDA]")) << h.Dump();
}

// The set-up errors: ;EPA= categories, the tau form with ;EPA=, and a dispersion list, which
// the zero-inflated Poisson, NB and gamma models and the hurdle models cannot carry.
TEST(ZeroInflated, SetUpErrorsAre451) {
  // The command is left without its closing $ so that a case can append further options.
  const std::string zip = std::string("POISSON") + kRhs + ";ZIP" + kSplit;
  struct Case {
    const char* commands;
    std::string model;
    const char* expected;
  };
  // Each case isolates one refusal. In the first, cat is 1 or 2 from the dummy fem and then 4
  // where mar is 1, so cell 3 stays empty; in the second, 251 is one past the upper limit. The
  // third has valid categories but no ;Rh2= list, which leaves the tau form as the reason.
  const Case cases[] = {
      {"CREATE;cat=1+fem$\nCREATE;if(mar=1)cat=4$\n", zip + ";EPA=cat$",
       ";EPA=variable. Variable has an empty cell"},
      {"CREATE;cat=251$\n", zip + ";EPA=cat$", ";EPA=variable. Variable must be in (1,...,250)"},
      {"CREATE;cat=1+fem$\n", std::string("POISSON") + kRhs + ";ZIP;EPA=cat$",
       "This estimator is not available for zip(tau) form"},
      {"", std::string("NEGBIN") + kRhs + ";ZIP" + kSplit + ";Hfn=fem$",
       "ZIP model is not available with ;Hfn= for this count model."},
      {"", std::string("POISSON") + kRhs + ";Hurdle;Hfn=fem$",
       "Hurdle model is not available with ;Hfn=."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string(c.commands) + c.model);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << h.Dump();
    EXPECT_NE(h.Dump().find("451"), std::string::npos);
    // The refusal must also reach the command language: EXITCODE is 5 here, against 0 after a
    // successful fit.
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << h.Dump();
  }
}

TEST(ZeroInflated, CriterionGradientsMatchDifferences) {
  struct Case {
    const char* name;
    // The link codes depend on the model: 1 is logit and 2 probit for zero inflation, but 0 is
    // logit, 1 probit and 2 complementary log-log for a hurdle. split is the number of splitting
    // variables, with 0 meaning the tau form when there is no hurdle.
    int link, dispersion, split, hurdle;
    int gamma = 0;  // the gamma count part
  };
  const Case cases[] = {
      {"zip logit", 1, 0, 2, 0},         {"zip probit", 2, 0, 2, 0},
      {"zip tau", 1, 0, 0, 0},           {"zinb logit", 1, 1, 2, 0},
      {"zinb probit", 2, 1, 2, 0},       {"zinb tau", 2, 1, 0, 0},
      {"hurdle logit", 0, 0, 2, 1},      {"hurdle probit", 1, 0, 2, 1},
      {"hurdle cloglog", 2, 0, 2, 1},    {"nb hurdle logit", 0, 1, 2, 1},
      {"nb hurdle cloglog", 2, 1, 2, 1}, {"zi gamma logit", 1, 1, 2, 0, 1},
  };
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  // Three zeros and five positive counts, so that both the zero and the positive branch of each
  // likelihood contribute to the gradient.
  const double ys[] = {0, 2, 0, 3, 0, 2, 6, 1};
  // The loop refills s and settings in place and evaluate passes only data, so data has to refer
  // to these two objects rather than hold copies.
  CountSampleRecord s;
  CountCriterionSettingsRecord settings;
  CountCriterionData data{.sample = s, .settings = settings};
  // One evaluation at b(1..n) without curvature: F and g; returns the error word.
  auto evaluate = [&data](const std::vector<double>& at, double& F, std::vector<double>& g) {
    // H is only a placeholder: its length is that of the parameter vector, too short for a packed
    // Hessian, so this helper cannot be used to ask for curvature.
    std::vector<double> H(at.size(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), static_cast<int>(at.size()) - 1),
                        .H = Vec1<double>(H)};
    EvaluateCountModelLikelihood({}, Vec1<const double>(at), out, data);
    F = out.F;
    return out.err;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record empties the vectors; otherwise the push_back calls would append the second
    // case's eight rows to those of the first.
    s = CountSampleRecord{};
    s.K = 2;
    s.M = c.split;
    for (int i = 0; i < 8; ++i) {
      s.y.push_back(ys[i]);
      // Unequal weights (1.0 to 1.7) and exposures (0 to 0.7) make a gradient that omits either
      // one disagree with the differences.
      s.w.push_back(1.0 + 0.1 * i);
      s.x.push_back(1.0);
      s.x.push_back(xs[i]);
      s.logExposure.push_back(0.1 * i);
      if (c.split > 0) {
        s.z.push_back(1.0);
        s.z.push_back(0.5 * i - 1.0);
      }
    }
    s.N = 8;
    s.active = true;
    // The reset matters for the last case, which is zero-inflated but follows the hurdles and
    // would otherwise inherit their hurdleSwitch.
    settings = CountCriterionSettingsRecord{};
    data.subform = c.gamma != 0 ? kCountSubformGamma : kCountSubformNegbin;
    settings.hasDispersion = c.dispersion;
    if (c.hurdle != 0) {
      settings.hurdleSwitch = 1;
      settings.hurdleLink = c.link;
      settings.hurdleCountKind = c.dispersion;
    } else {
      settings.inflationLink = c.link;
      settings.inflationVariableCount = c.split;
    }
    // Element 0 is unused because parameters count from 1. The dispersion's place depends on the
    // model: zero inflation puts it before the splitting part, giving 0.3, 0.4, 1.7, -0.2, 0.35,
    // and a hurdle puts it last, giving 0.3, 0.4, -0.2, 0.35, 1.7.
    std::vector<double> b = {0.0, 0.3, 0.4};
    if (c.hurdle == 0 && c.dispersion != 0) b.push_back(1.7);
    if (c.split > 0) {
      b.push_back(-0.2);
      b.push_back(0.35);
    } else {
      b.push_back(-0.6);
    }
    if (c.hurdle != 0 && c.dispersion != 0) b.push_back(1.7);
    const int n = static_cast<int>(b.size()) - 1;
    double F = 0.0;
    std::vector<double> g(b.size());
    ASSERT_EQ(evaluate(b, F, g), 0);
    ASSERT_TRUE(std::isfinite(F));
    // The differenced evaluations write their gradients here, so that the analytic gradient in g
    // survives for the comparison.
    std::vector<double> gw(g.size());
    const auto rows = DifferenceJacobian(
        [&](const std::vector<double>& at, double* out) { return evaluate(at, out[0], gw) == 0; },
        b, 1, 1, FixedStep(1e-6));
    ASSERT_EQ(rows.size(), 1U);
    // g counts parameters from 1 and the difference row from 0, hence the shift by one. The gamma
    // count part is allowed a ten times larger error.
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][static_cast<std::size_t>(j - 1)],
                  c.gamma != 0 ? 1e-4 : 1e-5)
          << j;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
