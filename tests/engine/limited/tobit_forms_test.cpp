// The heteroscedastic tobit, the restricted tobit, the kept predictions and LOGNORMAL against
// R (tests/oracle/limited/make_tobit_forms_oracle.R: optim of each likelihood, standard errors
// from the inverse outer product of the scores; AER::tobit with an offset for ;Rst=); the new
// criteria's gradients against central differences; their data checks and guards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/extended_tobit.h"
#include "fsrc/limited/random_effects_tobit.h"
#include "fsrc/limited/tobit_het_effects.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/quadrature.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/limited/tobit_forms_reference.txt");
}

std::string Fixed(const char* format, double v) {
  char line[128];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

constexpr const char* kAffairs = "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating";

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

TEST(TobitForms, HeteroscedasticTobitMatchesR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs.csv");
  h.Run(std::string(kAffairs) + ";Het;Rh2=age,yrsmarr;Marginal effects$");
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("het.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("het.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("het.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at("het.b")[8], 1e-6);
  EXPECT_TRUE(h.Has("Heteroscedasticity Term")) << h.Dump();
  // The fit measures take each observation's own scale; no LM test of the homoscedastic form.
  EXPECT_TRUE(h.Has(Fixed("ANOVA  based fit measure = %12.6f", ref.at("het.anova")[0])))
      << h.Dump();
  EXPECT_TRUE(h.Has(Fixed("DECOMP based fit measure = %12.6f", ref.at("het.decomp")[0])));
  EXPECT_FALSE(h.Has("LM test [df] for tobit"));
  // The three blocks of marginal effects with their delta-method errors.
  EXPECT_TRUE(h.Has("Combined effect of variables in X and Z"));
  EXPECT_TRUE(h.Has("Effect of variables in Xbeta (mean)"));
  EXPECT_TRUE(h.Has("Effect of variables in exp(Zgamma) (variance)"));
  EXPECT_TRUE(
      h.Has(Fixed("| Scale Factor for Marginal Effects%8.4f |", ref.at("het.me.scale")[0])));
  EXPECT_TRUE(
      h.Has(Fixed("| Conditional Mean at Sample Point %8.4f |", ref.at("het.me.cmean")[0])));
  // The effects themselves at R's estimates and the sample means.
  const std::vector<double>& p0 = ref.at("het.b");
  std::vector<double> p(1, 0.0);
  p.insert(p.end(), p0.begin(), p0.end());
  const std::vector<int> list = {0,
                                 1,
                                 FindVariable(EngineName("AGE")),
                                 FindVariable(EngineName("YRSMARR")),
                                 FindVariable(EngineName("RELIGION")),
                                 FindVariable(EngineName("OCCUP")),
                                 FindVariable(EngineName("RATING"))};
  const std::vector<int> het = {list[2], list[3]};
  const std::vector<int> unions(list.begin() + 1, list.end());
  std::vector<double> x(1, 0.0), z(1, 0.0);
  x.push_back(1.0);
  for (int k = 2; k <= 6; ++k) {
    double sum = 0.0;
    for (double v : Column(k == 2   ? "AGE"
                           : k == 3 ? "YRSMARR"
                           : k == 4 ? "RELIGION"
                           : k == 5 ? "OCCUP"
                                    : "RATING",
                           601))
      sum += v;
    x.push_back(sum / 601);
  }
  z.push_back(x[2]);
  z.push_back(x[3]);
  double cm = 0.0, scale = 0.0;
  const std::vector<double> e =
      HeteroscedasticTobitEffects(p, 6, 2, x, z, list, het, unions, 0.0, 1e10, cm, scale);
  const std::vector<double> want = ref.at("het.me");
  ASSERT_EQ(e.size(), want.size() + 1);
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(e[k + 1], want[k], 1e-9) << k;
  // Their delta-method errors from the run's B and VARB.
  const std::vector<double> B = RegressHarness::Matrix("B"), V = RegressHarness::Matrix("VARB");
  std::vector<double> pb(1, 0.0), Vb(1, 0.0);
  pb.insert(pb.end(), B.begin(), B.end());
  Vb.insert(Vb.end(), V.begin(), V.end());
  const std::vector<double> C =
      HeteroscedasticTobitEffectsCovariance(pb, 6, 2, x, z, list, het, unions, 0.0, 1e10, Vb);
  const std::vector<double>& se = ref.at("het.me.se");
  const std::size_t ne = se.size();
  for (std::size_t k = 0; k < ne; ++k)
    EXPECT_NEAR(std::sqrt(C[k * ne + k + 1]), se[k], 1e-4 * se[k]) << k;
}

// The extended tobit (criterion 49) on Affairs: the hurdle, the hurdle with a variance function,
// the correlated hurdle and the inverse hyperbolic sine form, against R's optim of the same
// likelihoods (tests/oracle/limited/make_extended_tobit_oracle.R). Its scores are central
// differences, so the estimates agree to the optimiser's precision on them; the correlated
// hurdle's rho is barely identified on these data (standard error 9), hence its looser bound.
TEST(TobitForms, ExtendedTobitMatchesR) {
  const auto ref = testing::ReadReference("tests/oracle/limited/extended_tobit_reference.txt");
  struct Case {
    const char* key;
    const char* command;
    double tol;
  };
  const Case cases[] = {
      {"hurdle", ";Hurdle=one,religion,rating$", 1e-5},
      {"hurdlehet", ";Het;Rh2=age,yrsmarr;Hurdle=one,religion,rating$", 1e-5},
      {"hurdlecor", ";Hurdle=one,religion,rating;Cor$", 1e-3},
      {"ihs", ";Model=IHS$", 1e-5},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    const std::string lhs =
        key == "ihs" ? "CREATE;a2=affairs*affairs$\nTOBIT;Lhs=a2" : "TOBIT;Lhs=affairs";
    h.Run(lhs + ";Rhs=one,age,yrsmarr,religion,occup,rating" + c.command);
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(c.tol),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"),
                RelativeOrAbsolute(100 * c.tol), key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-5) << key;
    EXPECT_FALSE(h.Has("Threshold values for the model:")) << key;
  }
  // A correlation of 0.999 is refused, 0.9989 evaluated.
  ExtendedTobitSample s;
  s.K = 1;
  s.nq = 1;
  s.hurdle = s.correlated = true;
  s.N = 3;
  s.y = {0.0, 1.5, 2.0};
  s.w = {1.0, 1.0, 1.0};
  s.x = {1.0, 1.0, 1.0};
  s.v = {1.0, 1.0, 1.0};
  std::vector<double> g(5), H(36);
  const auto err = [&](double rho) {
    const std::vector<double> b = {0, 0.5, 1.2, 0.3, rho};
    CriterionOutput o{.g = Vec1<double>(g.data(), 4), .H = Vec1<double>(H.data(), 4)};
    EvaluateExtendedTobitCriterion({}, Vec1<const double>(b.data(), 4), o, s);
    return o.err;
  };
  EXPECT_EQ(err(0.999), 142);
  EXPECT_EQ(err(-0.999), 142);
  EXPECT_EQ(err(0.9989), 0);
  // Without the hurdle, the variance function and the IHS form it is the tobit at zero.
  s.hurdle = s.correlated = false;
  s.nq = 0;
  const std::vector<double> p = {0, 0.5, 1.2};
  EXPECT_NEAR(ExtendedTobitLogLikelihood(s, 0, p.data()), std::log(NormalCdf(-0.5 / 1.2)), 1e-14);
  EXPECT_NEAR(ExtendedTobitLogLikelihood(s, 1, p.data()),
              std::log(NormalPdf((1.5 - 0.5) / 1.2) / 1.2), 1e-8);
}

// ;Rst= on TOBIT fixes a slope as the table reports it; ;Keep and ;Res keep E[y] and y - E[y].
TEST(TobitForms, RestrictionsAndPredictionsMatchR) {
  const auto ref = Reference();
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string(kAffairs) + ";Rst=b0,-0.03,b2,b3,b4,b5,sg$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("rst.b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at("rst.se"), RelativeOrAbsolute(1e-5), "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("rst.logl")[0], 1e-6);
  }
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string(kAffairs) + ";Keep=yfit;Res=ures$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    ExpectClose(Column("YFIT", 601), ref.at("keep.fit"), RelativeOrAbsolute(1e-6), "fit");
    ExpectClose(Column("URES", 601), ref.at("keep.res"), RelativeOrAbsolute(1e-6), "res");
  }
}

// The joint tobit on PSID1976: hours censored at 0 with nonwife income among the regressors and
// fitted jointly with its own equation; B holds b and sigma, PI2 the second equation.
TEST(TobitForms, JointTobitMatchesR) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/psid1976_joint.csv");
  h.Run("TOBIT;Lhs=hours,nwifeinc;Rhs=one,nwifeinc,educ,exper,age,kids5;Rh2=one,hage,heduc$");
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  const std::vector<double>& est = ref.at("joint.est");
  const std::vector<double>& se = ref.at("joint.se");
  std::vector<double> b(est.begin(), est.begin() + 6), s(se.begin(), se.begin() + 6);
  b.push_back(est.back());
  s.push_back(se.back());
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), s, RelativeOrAbsolute(1e-4), "se");
  ExpectClose(RegressHarness::Matrix("PI2"), {est[6], est[7], est[8]}, RelativeOrAbsolute(1e-6),
              "PI2");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("joint.logl")[0], 1e-6);
  const std::vector<double>& var = ref.at("joint.var");
  EXPECT_TRUE(h.Has("Tobit fit jointly with model for NWIFEINC")) << h.Dump();
  const auto s11 = h.LinesStarting("          Sigma-squared(1) =");
  ASSERT_EQ(s11.size(), 1U) << h.Dump();
  EXPECT_NEAR(std::stod(s11[0].substr(28)), var[0], 1e-6 * var[0]);
  EXPECT_TRUE(h.Has(Fixed("          Sigma-squared(2) =%12.4f", var[1])));
  EXPECT_TRUE(h.Has(Fixed("          Rho              =%12.4f", var[2])));
  // The table's rows of the second equation and the variance parameters.
  EXPECT_NE(h.Dump().find(Fixed(" s12/s22|%11.4f", est[9])), std::string::npos) << h.Dump();
}

TEST(TobitForms, LognormalMatchesR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    const char* options;
  };
  for (const Case& c : {Case{"logn", "$"}, Case{"logn20", ";Limits=20$"}}) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/cps1985_wage.csv");
    h.Run(std::string("LOGNORMAL;Lhs=wage;Rhs=one,educ,exper") + c.options);
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-4),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_EQ(RegressHarness::Scalar("NONLIMTS"), ref.at(key + ".nonlimits")[0]) << key;
    EXPECT_TRUE(h.Has("Variance for lognormal distribution")) << h.Dump();
  }
  // A dependent variable that is not positive: error 45 before any fit.
  RegressHarness h;
  RegressHarness::LoadCsv("limited/cps1985_wage.csv");
  h.Run("CREATE;w0=wage*(wage>1.5)$\nLOGNORMAL;Lhs=w0;Rhs=one,educ,exper$");
  EXPECT_TRUE(h.HasError(45, "")) << h.Dump();
}

// The new likelihoods' gradients against central differences of F, with weights and limits on
// both sides; the guards of the scale and the variance exponent.
TEST(TobitForms, CriterionGradientsAndGuards) {
  CensoredRegressionSample s;
  s.K = 2;
  const double xs[] = {0.3, -1.2, 0.8, 1.9, -0.4, 0.1, 1.1, -2.0};
  for (int i = 0; i < 8; ++i) {
    s.x.push_back(1.0);
    s.x.push_back(xs[i]);
    s.y.push_back(i % 3 == 0 ? 0.0 : 0.5 + 0.4 * i);  // censored at 0 below
    s.w.push_back(1.0 + 0.1 * i);
    s.lower.push_back(0.0);
    s.upper.push_back(i == 7 ? 2.9 : 1e10);  // one observation at its upper limit
  }
  s.y[7] = 2.9;
  s.N = 8;
  s.model_type = kCensoredModelType;
  const auto check = [&](auto evaluate, std::vector<double> b, const char* what) {
    const int n = static_cast<int>(b.size()) - 1;
    std::vector<double> g(static_cast<std::size_t>(n) + 1),
        H(static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2));
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), H.size() - 1)};
    evaluate({.curvature = true}, Vec1<const double>(b.data(), n), out, s);
    ASSERT_EQ(out.err, 0) << what;
    std::vector<double> gg(g.size()), hh(H.size());
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& at) {
          CriterionOutput o{.g = Vec1<double>(gg.data(), n), .H = Vec1<double>(hh.data(), n)};
          evaluate({}, Vec1<const double>(at.data(), n), o, s);
          return o.F;
        },
        b, 1, FixedStep(1e-6));
    ASSERT_EQ(num.size(), static_cast<std::size_t>(n)) << what;
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], num[static_cast<std::size_t>(j - 1)],
                  1e-6 * std::max(1.0, std::fabs(g[static_cast<std::size_t>(j)])))
          << what << " " << j;
  };
  // Heteroscedastic: z = (x, x^2).
  s.het = true;
  s.nz = 2;
  for (int i = 0; i < 8; ++i) {
    s.z.push_back(xs[i]);
    s.z.push_back(xs[i] * xs[i]);
  }
  check(&EvaluateHeteroscedasticCensoredRegression, {0, 0.4, 0.7, 0.2, -0.3, 1.3}, "het");
  {
    // |gamma'z| beyond 15 uses exp(15): the value of F does not move past the clamp.
    std::vector<double> g(6), H(64);
    const auto F = [&](double g1) {
      const std::vector<double> b = {0, 0.4, 0.7, g1, 0.0, 1.3};
      CriterionOutput o{.g = Vec1<double>(g.data(), 5), .H = Vec1<double>(H.data(), 5)};
      EvaluateHeteroscedasticCensoredRegression({}, Vec1<const double>(b.data(), 5), o, s);
      return o.F;
    };
    EXPECT_EQ(F(15.0 / 0.1 * 2), F(15.0 / 0.1 * 3));
    const std::vector<double> bad = {0, 0.4, 0.7, 0.2, -0.3, 0.0};
    CriterionOutput o{.g = Vec1<double>(g.data(), 5), .H = Vec1<double>(H.data(), 5)};
    EvaluateHeteroscedasticCensoredRegression({}, Vec1<const double>(bad.data(), 5), o, s);
    EXPECT_EQ(o.err, 141);
  }
  s.het = false;
  // Joint: y2 on z = (1, x^2).
  s.joint = true;
  s.z.clear();
  for (int i = 0; i < 8; ++i) {
    s.z.push_back(1.0);
    s.z.push_back(xs[i] * xs[i]);
    s.y2.push_back(0.5 * xs[i] + 0.3 * xs[i] * xs[i] + (i % 2 == 0 ? 0.2 : -0.2));
  }
  check(&EvaluateJointCensoredRegression, {0, 0.4, 0.7, 0.1, 0.3, 0.5, 1.3}, "joint");
  {
    // A second equation that fits exactly has no likelihood.
    std::vector<double> exact;
    for (int i = 0; i < 8; ++i) exact.push_back(0.5 + xs[i] * xs[i]);
    std::swap(s.y2, exact);
    std::vector<double> g(7), H(81);
    const std::vector<double> b = {0, 0.4, 0.7, 0.5, 1.0, 0.5, 1.3};
    CriterionOutput o{.g = Vec1<double>(g.data(), 6), .H = Vec1<double>(H.data(), 6)};
    EvaluateJointCensoredRegression({}, Vec1<const double>(b.data(), 6), o, s);
    EXPECT_EQ(o.err, 137);
    std::swap(s.y2, exact);
  }
  s.joint = false;
  s.nz = 0;
  // Lognormal: positive y, one observation at its upper limit.
  for (int i = 0; i < 8; ++i) s.y[static_cast<std::size_t>(i)] = 1.0 + 0.3 * i + 0.2 * xs[i];
  s.y[7] = 2.9;
  check(&EvaluateLognormalLikelihood, {0, 2.0, 0.3, 0.4}, "lognormal");
  std::vector<double> g(4), H(36);
  const auto err = [&](std::vector<double> b) {
    CriterionOutput o{.g = Vec1<double>(g.data(), 3), .H = Vec1<double>(H.data(), 3)};
    EvaluateLognormalLikelihood({}, Vec1<const double>(b.data(), 3), o, s);
    return o.err;
  };
  EXPECT_EQ(err({0, 2.0, 0.3, 0.0}), 141);  // v not positive
  EXPECT_EQ(err({0, 0.1, 1.0, 0.4}), 137);  // a mean not positive
  s.upper[3] = -1.0;
  EXPECT_EQ(err({0, 2.0, 0.3, 0.4}), 96);  // an upper limit not positive
}

// TOBIT;Pds=7 on PSID7682's first 142 individuals: the pooled fit, then the random-effects
// refit, against R's optim of the quadrature likelihood (the whole panel runs in the script
// test); the panel checks.
TEST(TobitForms, RandomEffectsTobitMatchesR) {
  const auto ref = Reference();
  constexpr const char* kWeeks = "TOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Upper;Limits=50";
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid7682_weeks.csv");
    h.Run(std::string("SAMPLE;1-994$\n") + kWeeks + ";Pds=7$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
    EXPECT_TRUE(h.Has("Reestimated RANDOM EFFECTS Tobit Model")) << h.Dump();
    EXPECT_TRUE(h.Has("Sample is  7 pds and     142 individuals.")) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("re142.b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at("re142.se"), RelativeOrAbsolute(1e-4),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("re142.logl")[0], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("SIGMAU"), ref.at("re142.b")[5], 1e-6);
    // The pooled fit is the restricted model of the header.
    const auto restricted = h.LinesStarting("Restricted log likelihood");
    ASSERT_EQ(restricted.size(), 1U) << h.Dump();
    EXPECT_NEAR(std::stod(restricted[0].substr(25)), ref.at("re142.pooled")[5], 1e-5);
  }
  struct Case {
    const char* commands;
    int code;
  };
  const Case cases[] = {
      // 80 periods warn (667) and the refit goes on.
      {"SAMPLE;1-960$\nTOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Upper;Limits=50;Pds=80$", 667},
      {"SAMPLE;1-101$\nTOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Upper;Limits=50;Pds=10$", 668},
      {"CREATE;ti=0$\nTOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Upper;Limits=50;Pds=ti$", 669},
      {"SAMPLE;1-994$\nTOBIT;Lhs=weeks;Rhs=one,exper,educ,union;Pds=7;Rst=b0,b1,b2,b3,sg$", 685},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid7682_weeks.csv");
    h.Run(c.commands);
    EXPECT_TRUE(h.HasError(c.code, "")) << c.commands << "\n" << h.Dump();
    EXPECT_EQ(h.Has("Reestimated RANDOM EFFECTS Tobit Model"), c.code == 667) << c.commands;
  }
}

// The random-effects likelihood at R's estimates (statmod's 10-point rule over PSID7682's 595
// individuals of 7 years): its value, and a gradient of zero there.
TEST(TobitForms, RandomEffectsCriterionAtREstimates) {
  const auto ref = Reference();
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("limited/psid7682_weeks.csv"), names, cols);
  const auto column = [&](const char* name) -> const std::vector<double>& {
    for (std::size_t j = 0; j < names.size(); ++j)
      if (names[j] == name) return cols[j];
    ADD_FAILURE() << name;
    return cols[0];
  };
  const std::vector<double>& weeks = column("weeks");
  const std::vector<double>& exper = column("exper");
  const std::vector<double>& educ = column("educ");
  const std::vector<double>& union_ = column("union");
  CensoredRegressionSample s;
  s.K = 4;
  s.N = static_cast<int>(weeks.size());
  for (int i = 0; i < s.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    s.y.push_back(weeks[u]);
    s.w.push_back(1.0);
    s.lower.push_back(-1e10);
    s.upper.push_back(50.0);
    for (const double x : {1.0, exper[u], educ[u], union_[u]}) s.x.push_back(x);
  }
  s.random_effects = true;
  s.kept.assign(static_cast<std::size_t>(s.N), 1);
  for (int g = 0; g <= s.N / 7; ++g) s.group_start.push_back(7 * g);
  s.group_weight.assign(static_cast<std::size_t>(s.N / 7), 1.0);
  std::vector<double> hx(11), hw(11);
  GaussHermiteHalfRule(10, hx.data(), hw.data());
  s.hermite_nodes.assign(hx.begin() + 1, hx.begin() + 6);
  s.hermite_weights.assign(hw.begin() + 1, hw.begin() + 6);
  std::vector<double> b(1, 0.0);
  for (double v : ref.at("re.b")) b.push_back(v);
  std::vector<double> g(7), H(100);
  CriterionOutput out{.g = Vec1<double>(g.data(), 6), .H = Vec1<double>(H.data(), 6)};
  EvaluateRandomEffectsCensoredRegression({}, Vec1<const double>(b.data(), 6), out, s);
  ASSERT_EQ(out.err, 0);
  EXPECT_NEAR(-out.F, ref.at("re.logl")[0], 1e-6);
  for (int k = 1; k <= 6; ++k) EXPECT_NEAR(g[static_cast<std::size_t>(k)], 0.0, 1e-4) << k;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
