// The latent-class forms (;LCM) of the base models: the fits against flexmix and against R
// transcriptions of the mixture likelihoods (tests/oracle/mixed/make_lcm_oracle.R), one class
// against the base models' own log-likelihoods, the period terms' edge cases, the curvature and
// its outer-product fall-back, the stored matrices and variables, the listing, REGRESS;LCM
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/stratified_effects.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      ReadReference("tests/oracle/mixed/lcm_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

// One of the script tests' data sets: latent_class_NAME.csv, or the file named with its ".csv".
void Load(RegressHarness& h, const std::string& name) {
  const bool file = name.find(".csv") != std::string::npos;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/" +
        (file ? name : "latent_class_" + name + ".csv") + "$");
}

void ExpectNear(const Vec& actual, const Vec& expected, double tol, const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tol * std::max(1.0, std::fabs(expected[i])))
        << what << " " << i;
}

// Two classes of KC parameters each, then the class parameters: true when the estimator's
// classes are in the reference's order (increasing constant).
bool InOrder(const Vec& B, int KC) {
  return B[0] <= B[Z(KC)];
}

// B with its two class blocks (and the two constant-only class probabilities) in increasing
// order of the constant.
Vec Ordered(const Vec& B, int KC) {
  if (InOrder(B, KC)) return B;
  Vec o = B;
  for (int k = 0; k < KC; ++k) std::swap(o[Z(k)], o[Z(KC + k)]);
  std::swap(o[Z(2 * KC)], o[Z(2 * KC + 1)]);
  return o;
}

// ---- the fits

struct FitCase {
  const char* data;
  const char* before;
  const char* command;
  const char* key;
  int KC;
  double b_tol;
  // The class blocks' standard errors are checked too (the Hessian of the mixture).
  bool se = false;
};

TEST(LatentClassFit, EstimatesEqualFlexmixAndTheTranscribedMixtures) {
  const FitCase cases[] = {
      {"npreg", "", "POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2$", "npreg.poisson", 2, 1e-4},
      {"panel", "", "LOGIT;Lhs=yl;Rhs=one,x;LCM;PTS=2;Pds=5$", "panel.logit", 2, 1e-4},
      {"limited", "", "TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=2$", "tobit", 3, 1e-5},
      {"limited", "ORDERED;Lhs=yord;Rhs=one,x$", "ORDERED;Lhs=yord;Rhs=one,x;LCM;PTS=2$", "ordered",
       3, 1e-5},
      {"loglinear", "", "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Exponential;LCM;PTS=2$", "exponential",
       2, 1e-5},
      {"loglinear", "", "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Gamma;LCM;PTS=2$", "gamma", 3, 1e-5},
      {"loglinear", "", "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Binomial;Trials=10;LCM;PTS=2$",
       "binomial", 2, 1e-5},
      {"counts", "", "POISSON;Lhs=yz;Rhs=one,x;Rh2=w;ZIP;LCM;PTS=2$", "zip", 4, 1e-5, true},
      {"counts", "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle$",
       "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;PTS=2$", "hurdle", 4, 1e-5, true},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    if (*c.before != '\0') h.Run(c.before);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref(key + ".logl")[0], 1e-6);
    const Vec B = Ordered(RegressHarness::Matrix("B"), c.KC);
    Vec expected = Ref(key + ".b");
    if (key == "npreg.poisson" || key == "panel.logit") {
      const Vec& prior = Ref(key + ".prior");
      expected.insert(expected.end(), prior.begin(), prior.end());
    }
    ExpectNear(B, expected, c.b_tol, "B");
    // The class probabilities are stored as CLASS_PR; B_CLASS holds the class blocks by rows.
    const Vec pr = RegressHarness::Matrix("CLASS_PR");
    ASSERT_EQ(pr.size(), 2u);
    EXPECT_NEAR(pr[0] + pr[1], 1.0, 1e-12);
    const Vec bc = RegressHarness::Matrix("B_CLASS");
    ASSERT_EQ(bc.size(), Z(2 * c.KC));
    const Vec raw = RegressHarness::Matrix("B");
    for (int k = 0; k < 2 * c.KC; ++k) EXPECT_DOUBLE_EQ(bc[Z(k)], raw[Z(k)]);
    if (!c.se) continue;
    const Vec se = RegressHarness::StandardErrors();
    Vec blocks(se.begin(), se.begin() + 2 * c.KC);
    if (!InOrder(raw, c.KC)) std::rotate(blocks.begin(), blocks.begin() + c.KC, blocks.end());
    ExpectNear(blocks, Ref(key + ".se"), 1e-4, "standard errors");
  }
}

TEST(LatentClassFit, PanelWithClassVariablesEqualsFlexmixPosteriorsAndHessian) {
  RegressHarness h;
  Load(h, "panel");
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("panel.logl")[0], 1e-6);
  const Vec B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 8u);  // two blocks of 2, then the class rows (one, z), class 2's zero
  const bool order = InOrder(B, 2);
  const int first = order ? 0 : 2, second = order ? 2 : 0;
  const double s = order ? 1.0 : -1.0;  // class 1's row against class 2
  const Vec se = RegressHarness::StandardErrors();
  const Vec& b = Ref("panel.b");
  const Vec& gamma = Ref("panel.gamma");
  const Vec& rse = Ref("panel.se");
  Vec ours = {B[Z(first)], B[Z(first + 1)], B[Z(second)], B[Z(second + 1)], s * B[4], s * B[5]};
  Vec ours_se = {se[Z(first)], se[Z(first + 1)], se[Z(second)], se[Z(second + 1)], se[4], se[5]};
  ExpectNear(ours, {b[0], b[1], b[2], b[3], gamma[0], gamma[1]}, 1e-4, "estimates");
  ExpectNear(ours_se, rse, 1e-4, "standard errors (analytic Hessian)");
  EXPECT_DOUBLE_EQ(B[6], 0.0);
  EXPECT_DOUBLE_EQ(B[7], 0.0);
  // Posteriors, most likely classes, the entropy and the priors at the data means.
  const Vec post = RegressHarness::Matrix("CLASSP_I");
  const Vec cls = RegressHarness::Matrix("CLASS_I");
  const Vec& rpost = Ref("panel.posterior");
  const Vec& rcls = Ref("panel.class");
  ASSERT_EQ(post.size(), rpost.size());
  ASSERT_EQ(cls.size(), rcls.size());
  for (std::size_t i = 0; i < cls.size(); ++i) {
    EXPECT_NEAR(post[2 * i + (order ? 0 : 1)], rpost[2 * i], 1e-5) << i;
    const double expected_class = order ? rcls[i] : 3.0 - rcls[i];
    EXPECT_EQ(cls[i], expected_class) << i;
  }
  EXPECT_NEAR(RegressHarness::Scalar("ENTROPY"), Ref("panel.entropy")[0], 1e-6);
  const Vec pr = RegressHarness::Matrix("CLASS_PR");
  ASSERT_EQ(pr.size(), 2u);
  EXPECT_NEAR(pr[order ? 0 : 1], Ref("panel.prior_at_means")[0], 1e-5);
  EXPECT_TRUE(h.Has("Prior class probabilities at data means for LCM variables")) << h.Dump();
  EXPECT_TRUE(h.Has("Normalized Entropy|Posterior =")) << h.Dump();
}

TEST(LatentClassFit, HurdleClassesNeedThePreviousHurdleModel) {
  // The hurdle classes start from the previous hurdle model's equation.
  RegressHarness h;
  Load(h, "counts");
  h.Run("POISSON;Lhs=yh;Rhs=one,x$");
  h.Run("POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;PTS=2$");
  EXPECT_TRUE(h.HasError(697, "Did not find appropriate B from previous model.")) << h.Dump();
}

TEST(LatentClassFit, LinearRestrictionsEqualTheirFixedAndTiedForms) {
  RegressHarness h;
  Load(h, "npreg");
  // Equal slopes in the two classes: ;Cml: as ;Rst= ties them.
  h.Run("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Rst=a1,bx,a2,bx,p1,0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double tied = RegressHarness::Scalar("LOGL");
  const Vec B = RegressHarness::Matrix("B"), se = RegressHarness::StandardErrors();
  h.Run("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Cml:b(2)=b(4)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), tied, 1e-8 * std::fabs(tied));
  const bool same = InOrder(B, 2) == InOrder(RegressHarness::Matrix("B"), 2);
  ExpectNear(same ? RegressHarness::Matrix("B") : Ordered(RegressHarness::Matrix("B"), 2),
             same ? B : Ordered(B, 2), 1e-5, "B");
  EXPECT_NEAR(RegressHarness::StandardErrors()[1], se[1], 1e-4 * se[1]);
  // ;Start= with ;Cml: (the class probabilities' parameters, not the reported priors): no
  // iterations from the tied estimates give their log-likelihood.
  char start[400];
  std::snprintf(start, sizeof start, "%.17g,%.17g,%.17g,%.17g,%.17g,0", B[0], B[1], B[2], B[3],
                std::log(B[4] / B[5]));
  h.Run(std::string("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Cml:b(2)=b(4);Maxit=0;Start=") + start +
        "$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), tied, 1e-8 * std::fabs(tied)) << h.Dump();
  // A sum and a fixed value; the last class's row is the driver's zero, so a restriction on it
  // is dependent.
  h.Run("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Cml:b(2)+b(4)=0.1,b(1)=1.2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec C = RegressHarness::Matrix("B");
  EXPECT_NEAR(C[1] + C[3], 0.1, 1e-10);
  EXPECT_NEAR(C[0], 1.2, 1e-10);
  EXPECT_NEAR(RegressHarness::StandardErrors()[0], 0.0, 1e-10);
  h.Run("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Cml:b(6)=0$");
  EXPECT_TRUE(h.HasError(46, "")) << h.Dump();
}

// ---- one class is the base model

TEST(LatentClassFit, OneClassReproducesTheBaseModels) {
  struct Case {
    const char* data;
    const char* base;
    const char* lcm;
  };
  const Case cases[] = {
      {"npreg", "PROBIT;Lhs=yb;Rhs=one,x$", "PROBIT;Lhs=yb;Rhs=one,x;LCM;PTS=1$"},
      {"npreg", "LOGIT;Lhs=yb;Rhs=one,x$", "LOGIT;Lhs=yb;Rhs=one,x;LCM;PTS=1$"},
      {"npreg", "POISSON;Lhs=yp;Rhs=one,x$", "POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=1$"},
      {"npreg", "NEGBIN;Lhs=yp;Rhs=one,x$", "NEGBIN;Lhs=yp;Rhs=one,x;LCM;PTS=1$"},
      {"limited", "TOBIT;Lhs=ytob;Rhs=one,x$", "TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=1$"},
      {"limited", "ORDERED;Lhs=yord;Rhs=one,x$", "ORDERED;Lhs=yord;Rhs=one,x;LCM;PTS=1$"},
      {"random_parameters_weibull.csv",
       "CREATE;logt=Log(t)$\nSURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull$",
       "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull;LCM;PTS=1$"},
      {"counts", "POISSON;Lhs=yz;Rhs=one,x;Rh2=one,w;ZIP$",
       "POISSON;Lhs=yz;Rhs=one,x;Rh2=one,w;ZIP;LCM;PTS=1$"},
      {"counts", "NEGBIN;Lhs=yz;Rhs=one,x;Rh2=one,w;ZIP$",
       "NEGBIN;Lhs=yz;Rhs=one,x;Rh2=one,w;ZIP;LCM;PTS=1$"},
      {"counts", "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle$",
       "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;PTS=1$"},
      {"counts", "NEGBIN;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle$",
       "NEGBIN;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;PTS=1$"},
      // (The hurdle's classes take a panel, which the hurdle model itself refuses.)
      {"counts", "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle$",
       "POISSON;Lhs=yh;Rhs=one,x;Rh2=one,w;Hurdle;LCM;PTS=1;Pds=5$"},
      {"loglinear", "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Exponential$",
       "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Exponential;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Rayleigh$",
       "LOGLINEAR;Lhs=yexp;Rhs=one,x;Model=Rayleigh;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Gamma$",
       "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Gamma;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Weibull$",
       "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Weibull;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=InverseGauss$",
       "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=InverseGauss;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Binomial;Trials=10$",
       "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Binomial;Trials=10;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Geometric$",
       "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Geometric;LCM;PTS=1$"},
      {"loglinear", "LOGLINEAR;Lhs=ypow;Rhs=one,x;Model=Power$",
       "LOGLINEAR;Lhs=ypow;Rhs=one,x;Model=Power;LCM;PTS=1$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcm);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.base);
    const double base = RegressHarness::Scalar("LOGL");
    h.Run(c.lcm);
    // (NEGBIN on the Poisson draws of npreg has its alpha at the bound 0, where the search
    // stops short with warning 1236; the one-class fit reaches the same value.)
    ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), base, 1e-6 * std::fabs(base));
    // Every posterior is 1.
    for (double p : RegressHarness::Matrix("CLASSP_I")) EXPECT_DOUBLE_EQ(p, 1.0);
  }
}

TEST(LatentClassFit, AFixedSigmaIsGivenAsSigmaAndEvaluatedAsItsReciprocal) {
  RegressHarness h;
  Load(h, "limited");
  h.Run("TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=2$");
  const double free = RegressHarness::Scalar("LOGL");
  // Class 1's sigma fixed at 2, the two slopes equal; class 2's row is the driver's zero.
  h.Run("TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=2;Rst=a1,bx,2,a2,bx,s2,p1,0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const LatentClassModelSample& S = RandomParametersLastRun.latent_class.sample;
  EXPECT_DOUBLE_EQ(S.fixed[3], 0.5);
  EXPECT_EQ(S.map[2], S.map[5]);
  const Vec B = RegressHarness::Matrix("B");
  EXPECT_DOUBLE_EQ(B[2], 2.0);
  EXPECT_DOUBLE_EQ(B[1], B[4]);
  EXPECT_DOUBLE_EQ(RegressHarness::StandardErrors()[2], 0.0);
  EXPECT_LT(RegressHarness::Scalar("LOGL"), free);
}

// ---- the period terms

// A sample of one individual with the given periods (x = one, a) under the density.
LatentClassModelSample OnePeriodSample(PeriodDensity d, const Vec& y) {
  LatentClassModelSample S;
  S.base.form.density = d;
  S.base.layout.KX = 1;
  S.base.y = y;
  S.base.x.assign(y.size(), 1.0);
  S.base.N = 1;
  S.base.first = {0, static_cast<int>(y.size())};
  S.base.w = {1.0};
  S.ntail = PeriodDensityTail(d);
  S.KC = 1 + S.ntail;
  return S;
}

TEST(LatentClassPeriod, EdgeCasesOfThePeriodTerms) {
  LatentClassPeriodTerm term;
  {
    // Probit, y = 0, a = -1: P = Phi(1), and the class gives the outcome more than even odds.
    const LatentClassModelSample S = OnePeriodSample(PeriodDensity::kProbit, {0.0});
    const double beta[] = {-1.0};
    EvaluateLatentClassPeriod(S, 0, beta, -1.0, term);
    EXPECT_NEAR(std::exp(term.lnP), 0.841344746068543, 1e-12);
    EXPECT_EQ(term.fitted, 1.0);
    EXPECT_EQ(term.second, -1.0);
  }
  {
    // A Poisson index of 25 is evaluated as 20.
    const LatentClassModelSample S = OnePeriodSample(PeriodDensity::kPoisson, {3.0});
    const double beta[] = {25.0};
    EvaluateLatentClassPeriod(S, 0, beta, 25.0, term);
    EXPECT_NEAR(term.lnP, 3.0 * 20.0 - std::log(6.0) - std::exp(20.0), 1e-6);
    EXPECT_NEAR(term.fitted, std::exp(20.0), 1e-3);
  }
  {
    // A Tobit period exactly at its lower limit is censored: ln Phi((L - a) theta); the
    // coefficients are on the scale of the data.
    LatentClassModelSample S = OnePeriodSample(PeriodDensity::kTobit, {0.0});
    S.data_scale = true;
    S.base.lower = {0.0};
    S.base.upper = {1e20};
    const double beta[] = {0.4, 0.5};  // a, theta
    EvaluateLatentClassPeriod(S, 0, beta, 0.4, term);
    EXPECT_NEAR(term.lnP, std::log(0.5 * std::erfc(0.2 / std::sqrt(2.0))), 1e-12);
  }
  {
    // A survival period whose z is 25 is evaluated at 20 (Weibull: ln f = z - e^z).
    LatentClassModelSample S = OnePeriodSample(PeriodDensity::kSurvival, {26.0});
    S.data_scale = true;
    S.base.form.survival = SurvivalDensityType::kWeibull;
    S.base.failure = {1.0};
    const double beta[] = {1.0, 1.0};
    EvaluateLatentClassPeriod(S, 0, beta, 1.0, term);
    EXPECT_NEAR(term.lnP, 20.0 - std::exp(20.0), 1e-6 * std::exp(20.0));
  }
  {
    // The top ordered category has F_U = 1 whatever the thresholds.
    LatentClassModelSample S = OnePeriodSample(PeriodDensity::kOrdered, {2.0});
    S.base.form.thresholds = 1;
    S.ntail = 1;
    S.KC = 2;
    for (double mu : {0.5, 3.0}) {
      const double beta[] = {0.2, mu};
      EvaluateLatentClassPeriod(S, 0, beta, 0.2, term);
      EXPECT_NEAR(term.lnP, std::log(0.5 * std::erfc((mu - 0.2) / std::sqrt(2.0))), 1e-12);
    }
  }
}

TEST(LatentClassPeriod, ZeroInflatedAndHurdleCountTerms) {
  // A zero with zero-regime probability 0.3: P = 0.3 + 0.7 exp(-lambda).
  const CountRegimeTerm zip = ZeroInflatedCountPeriod(false, 0.0, 0.4, 0.3, 0.0);
  EXPECT_NEAR(zip.P, 0.3 + 0.7 * std::exp(-std::exp(0.4)), 1e-14);
  EXPECT_NEAR(zip.fitted, 0.7 * std::exp(0.4), 1e-14);
  // A zero under a hurdle crossed for sure: the floor.
  EXPECT_DOUBLE_EQ(HurdleCountPeriod(true, 0.0, 0.4, 1.0, 1.5).P, 1e-8);
  // The regime index is bounded at +-10.
  EXPECT_DOUBLE_EQ(CountRegimeProbability(25.0), CountRegimeProbability(10.0));
  // Derivatives by a and theta against differences of ln P.
  for (const bool hurdle : {false, true})
    for (const double y : {0.0, 3.0}) {
      auto term = [&](double a, double theta) {
        return hurdle ? HurdleCountPeriod(true, y, a, 0.6, theta)
                      : ZeroInflatedCountPeriod(true, y, a, 0.4, theta);
      };
      const CountRegimeTerm t = term(0.7, 1.3);
      const double h = 1e-6;
      EXPECT_NEAR(t.da,
                  DifferenceQuotient([&](double a) { return std::log(term(a, 1.3).P); }, 0.7, h),
                  1e-6)
          << hurdle << y;
      EXPECT_NEAR(t.dtheta,
                  DifferenceQuotient([&](double th) { return std::log(term(0.7, th).P); }, 1.3, h),
                  1e-6)
          << hurdle << y;
    }
}

TEST(LatentClassPeriod, LoglinearTermsAndTheirDerivatives) {
  struct Case {
    LoglinearPeriod type;
    double y, trials, a, tail;
  };
  const Case cases[] = {
      {LoglinearPeriod::kExponential, 1.7, 1.0, 0.3, 0.0},
      {LoglinearPeriod::kRayleigh, 1.7, 1.0, -0.4, 0.0},
      {LoglinearPeriod::kGamma, 1.7, 1.0, 0.3, 2.5},
      {LoglinearPeriod::kWeibull, 1.7, 1.0, -0.2, 1.4},
      {LoglinearPeriod::kInverseGaussian, 1.7, 1.0, 0.1, 1.3},
      {LoglinearPeriod::kBinomial, 3.0, 10.0, -0.5, 0.0},
      {LoglinearPeriod::kPower, 0.35, 1.0, 0.6, 0.0},
      {LoglinearPeriod::kGeometric, 4.0, 1.0, 0.9, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    double da = 0.0, dtail = 0.0, fitted = 0.0, second = 0.0;
    auto lnP = [&](double a, double tail) {
      double d1 = 0.0, d2 = 0.0, f = 0.0, e = 0.0;
      return LoglinearPeriodTerm(c.type, c.y, c.trials, a, &tail, d1, &d2, f, e);
    };
    const double value =
        LoglinearPeriodTerm(c.type, c.y, c.trials, c.a, &c.tail, da, &dtail, fitted, second);
    EXPECT_DOUBLE_EQ(value, lnP(c.a, c.tail));
    const double h = 1e-6;
    EXPECT_NEAR(da, DifferenceQuotient([&](double a) { return lnP(a, c.tail); }, c.a, h), 1e-6);
    if (LoglinearPeriodTail(c.type) == 1) {
      EXPECT_NEAR(dtail, DifferenceQuotient([&](double tail) { return lnP(c.a, tail); }, c.tail, h),
                  1e-6);
    }
    EXPECT_DOUBLE_EQ(second, (c.type == LoglinearPeriod::kRayleigh ? c.y * c.y / 2 : c.y) - fitted);
  }
  // The densities themselves: the exponential's rate, the gamma's scale, the binomial's trials.
  double da = 0.0, dt = 0.0, f = 0.0, e = 0.0;
  const double kappa = 2.5;
  EXPECT_NEAR(
      LoglinearPeriodTerm(LoglinearPeriod::kExponential, 1.7, 1.0, 0.3, nullptr, da, &dt, f, e),
      0.3 - std::exp(0.3) * 1.7, 1e-14);
  EXPECT_NEAR(LoglinearPeriodTerm(LoglinearPeriod::kGamma, 1.7, 1.0, 0.3, &kappa, da, &dt, f, e),
              1.5 * std::log(1.7) - 2.5 * 0.3 - std::lgamma(2.5) - 1.7 / std::exp(0.3), 1e-12);
  EXPECT_NEAR(f, 2.5 * std::exp(0.3), 1e-12);
  const double p = 1.0 / (1.0 + std::exp(0.5));
  EXPECT_NEAR(
      LoglinearPeriodTerm(LoglinearPeriod::kBinomial, 3.0, 10.0, -0.5, nullptr, da, &dt, f, e),
      std::log(120.0) + 3.0 * std::log(p) + 7.0 * std::log(1.0 - p), 1e-12);
}

// ---- the criterion: curvature, fall-back, posteriors, threads

// Two Poisson classes (x = one) on four overdispersed individuals of two periods.
LatentClassModelSample TwoClassPoisson() {
  LatentClassModelSample S = OnePeriodSample(PeriodDensity::kPoisson, {0, 0, 9, 8, 0, 1, 7, 9});
  S.base.layout.KX = 1;
  S.base.N = 4;
  S.base.first = {0, 2, 4, 6, 8};
  S.base.w = {1.0, 1.0, 1.0, 1.0};
  S.J = 2;
  S.NCP = 1;
  S.K = 2 * (S.KC + 1);
  S.zc = {1.0, 1.0, 1.0, 1.0};
  S.map = {0, 1, 2, 3, 0};
  return S;
}

struct Evaluated {
  int err = 0;
  double F = 0.0;
  Vec g, H;
};
Evaluated Evaluate(LatentClassModelSample& S, const Vec& b, bool curvature) {
  const int n = static_cast<int>(b.size()) - 1;
  Evaluated e;
  e.g.assign(Z(n + 1), 0.0);
  e.H.assign(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n),
                      .H = Vec1<double>(e.H.data(), curvature ? (n + 2) * (n + 2) : n)};
  EvaluateLatentClassCriterion({.curvature = curvature}, Vec1<const double>(b.data(), n), out, S);
  e.err = out.err;
  e.F = out.F;
  return e;
}

TEST(LatentClassCriterion, EqualPosteriorsGiveClassOneAndAnIndefiniteHessianFallsBack) {
  LatentClassModelSample S = TwoClassPoisson();
  // Identical classes: every posterior 0.5, the most likely class is the first; the Hessian
  // of a point where the classes coincide is not definite, so H holds the outer products.
  const double beta = std::log(34.0 / 8.0);
  const Vec b = {0.0, beta, beta, 0.0};
  const Evaluated e = Evaluate(S, b, true);
  ASSERT_EQ(e.err, 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(S.posterior[Z(2 * i)], 0.5);
    EXPECT_EQ(S.best[Z(i)], 1);
  }
  EXPECT_TRUE(S.used_outer_products);
  // The outer products of the individuals' scores.
  Vec bhhh(7, 0.0);
  for (int i = 0; i < 4; ++i) {
    double s = 0.0;
    for (int t = S.base.first[Z(i)]; t < S.base.first[Z(i + 1)]; ++t)
      s += S.base.y[Z(t)] - std::exp(beta);
    const double score[] = {0.0, 0.5 * s, 0.5 * s, 0.0};
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= r; ++c) bhhh[Z(r * (r - 1) / 2 + c)] += score[r] * score[c];
  }
  for (int k = 1; k <= 6; ++k) EXPECT_NEAR(e.H[Z(k)], bhhh[Z(k)], 1e-12) << k;
  EXPECT_STREQ(kLatentClassBhhhNote, "NOTE:Analytic Hessian is not PD. Using BHHH for variances.");
}

TEST(LatentClassCriterion, AnalyticHessianAndGradientMatchDifferencesAndThreads) {
  LatentClassModelSample S = TwoClassPoisson();
  const Vec b = {0.0, -1.0, 2.1, 0.2};
  const Evaluated e = Evaluate(S, b, true);
  ASSERT_EQ(e.err, 0);
  ASSERT_FALSE(S.used_outer_products);
  // Row 0 differences F, rows 1 to 3 the gradient.
  const auto rows = DifferenceJacobian(
      [&S](const Vec& p, double* out) {
        const Evaluated at = Evaluate(S, p, false);
        out[0] = at.F;
        for (int i = 1; i <= 3; ++i) out[i] = at.g[Z(i)];
        return true;
      },
      b, 1, 4, FixedStep(1e-5));
  ASSERT_EQ(rows.size(), 4U);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(e.g[Z(k)], rows[0][Z(k - 1)], 1e-6) << k;
    for (int i = 1; i <= 3; ++i)
      EXPECT_NEAR(e.H[Z(PackedIndex(std::max(i, k), std::min(i, k)))], rows[Z(i)][Z(k - 1)], 1e-5)
          << i << "," << k;
  }
  // The sums are the same bit for bit with any number of lanes.
  S.base.block = 1;
  const int saved = CriterionBlockSettings.threads;
  CriterionBlockSettings.threads = 1;
  const Evaluated one = Evaluate(S, b, false);
  CriterionBlockSettings.threads = 4;
  const Evaluated four = Evaluate(S, b, false);
  CriterionBlockSettings.threads = saved;
  EXPECT_EQ(one.F, four.F);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(one.g[Z(k)], four.g[Z(k)]);
}

// ---- stored results, variables and the listing

TEST(LatentClassResults, ListingBlocksAndRules) {
  RegressHarness h;
  Load(h, "panel");
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM;PTS=2;Pds=20;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto lines = h.Lines();
  const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Predicted outcomes for 20 periods") != std::string::npos;
  });
  ASSERT_NE(at, lines.end()) << h.Dump();
  EXPECT_EQ(at[1].substr(0, 8), "01 to 08");
  EXPECT_EQ(at[2], std::string(72, '-'));
  EXPECT_EQ(at[3].substr(0, 8), "09 to 16");
  EXPECT_EQ(at[4], std::string(72, '-'));
  EXPECT_EQ(at[5].substr(0, 8), "17 to 20");
  EXPECT_EQ(at[6], std::string(40, '-'));
  EXPECT_TRUE(h.Has("Most likely class and predicted posterior probabilities"));
}

TEST(LatentClassResults, OrderedListsNoBlocks) {
  RegressHarness h;
  Load(h, "limited");
  h.Run("ORDERED;Lhs=yord;Rhs=one,x$");
  h.Run("ORDERED;Lhs=yord;Rhs=one,x;LCM;PTS=2;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Predicted outcomes for  1 periods")) << h.Dump();
  EXPECT_FALSE(h.Has("01 to 01"));
}

TEST(LatentClassResults, CapacityOfTheIndividualTables) {
  RegressHarness h(900LL * 12000);  // room for 10,000 rows
  std::mt19937 gen(118);
  std::normal_distribution<double> normal;
  std::vector<std::vector<double>> cols(6, std::vector<double>(10000, 0.0));
  for (int i = 0; i < 10000; ++i) {
    for (int k = 1; k <= 5; ++k) cols[Z(k)][Z(i)] = normal(gen);
    cols[0][Z(i)] = std::poisson_distribution<int>(std::exp(0.5 + 0.2 * cols[1][Z(i)]))(gen);
  }
  LoadColumns({"Y", "X1", "X2", "X3", "X4", "X5"}, cols);
  h.Run("POISSON;Lhs=y;Rhs=one,x1,x2,x3,x4,x5;LCM;PTS=3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // 10,000 x 6 values do not fit; 10,000 x 3 do.
  EXPECT_EQ(FindMatrix(EngineName("BETA_I")), 0);
  EXPECT_EQ(RegressHarness::Matrix("CLASSP_I").size(), 30000u);
  EXPECT_EQ(RegressHarness::Matrix("CLASS_I").size(), 10000u);
}

// Each individual's parameters are its posterior-weighted mean of the class blocks:
// BETA_I(i,.) = sum_j CLASSP_I(i,j) B_CLASS(j,.), on the scale of the data (the tobit's sigma,
// estimated as its reciprocal). The posteriors differ from the priors (CLASS_PR), so weighting
// by the priors fails it.
TEST(LatentClassResults, IndividualParametersArePosteriorMeansOfTheClassBlocks) {
  struct Case {
    const char* data;
    const char* command;
    int KC;
  };
  const Case cases[] = {
      {"panel", "POISSON;Lhs=y;Rhs=one,x;LCM;PTS=2;Pds=5$", 2},
      {"panel", "LOGIT;Lhs=yl;Rhs=one,x;LCM;PTS=2;Pds=5$", 2},
      {"limited", "TOBIT;Lhs=ytob;Rhs=one,x;LCM;PTS=2$", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const Vec beta = RegressHarness::Matrix("BETA_I");
    const Vec post = RegressHarness::Matrix("CLASSP_I");
    const Vec blocks = RegressHarness::Matrix("B_CLASS");
    const Vec prior = RegressHarness::Matrix("CLASS_PR");
    const int J = 2, KC = c.KC;
    ASSERT_EQ(blocks.size(), Z(J * KC));
    ASSERT_EQ(prior.size(), Z(J));
    const std::size_t N = post.size() / Z(J);
    ASSERT_GT(N, 1u);
    ASSERT_EQ(beta.size(), N * Z(KC));
    double spread = 0.0;  // the largest distance of a posterior from its prior
    for (std::size_t i = 0; i < N; ++i) {
      spread = std::max(spread, std::fabs(post[i * Z(J)] - prior[0]));
      for (int k = 0; k < KC; ++k) {
        double mean = 0.0;
        for (int j = 0; j < J; ++j) mean += post[i * Z(J) + Z(j)] * blocks[Z(j * KC + k)];
        EXPECT_NEAR(beta[i * Z(KC) + Z(k)], mean, 1e-10 * std::max(1.0, std::fabs(mean)))
            << "individual " << i + 1 << ", parameter " << k + 1;
      }
    }
    EXPECT_GT(spread, 0.1) << "the posteriors stay at the priors: the fixture shows nothing";
  }
}

TEST(LatentClassResults, ClasspFillsVariablesAndSevenClassesShowPriorsInTwoRows) {
  RegressHarness h;
  Load(h, "panel");
  h.Run("CREATE;p1=0;p2=0$");
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM;PTS=2;Pds=5;CLASSP=p1,p2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(FindMatrix(EngineName("CLASSP_I")), 0);
  EXPECT_EQ(FindMatrix(EngineName("CLASS_I")), 0);
  const int p1 = FindVariable(EngineName("P1")), p2 = FindVariable(EngineName("P2"));
  for (int row = 1; row <= 10; ++row) {
    const double a = FetchDataCell(row, p1 - 1), c = FetchDataCell(row, p2 - 1);
    EXPECT_NEAR(a + c, 1.0, 1e-12) << row;
    EXPECT_GT(a, 0.0);
  }
  // Rows of one individual share its posteriors.
  EXPECT_EQ(FetchDataCell(1, p1 - 1), FetchDataCell(5, p1 - 1));

  // Seven classes of individuals in turn, ln E[y] = 0.65 k + 0.25 x (k = 1..7), the fit started
  // at them: seven classes of Y from the start near class 1 end where four or five classes
  // coincide, at a point that depends on the search's path and whose variance is singular.
  h.Run("CREATE;ind=Trn(5,0);k=ind-7*Int((ind-1)/7);y7=Int(Exp(0.65*k+0.25*x)+0.5)$");
  std::string start;
  for (int k = 1; k <= 7; ++k) start += std::to_string(0.65 * k) + ",0.25,";
  for (int i = 1; i <= 14; ++i) start += i < 14 ? "0," : "0";
  h.Run("POISSON;Lhs=y7;Rhs=one,x;LCM=z;PTS=7;Pds=5;Start=" + start + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto classes = h.LinesStarting("Class 1");
  ASSERT_EQ(classes.size(), 1u) << h.Dump();
  EXPECT_NE(classes[0].find("Class 5"), std::string::npos);
  const auto second = h.LinesStarting("Class 6");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("Class 7"), std::string::npos);
  EXPECT_EQ(second[0].find("Class 8"), std::string::npos);
}

TEST(LatentClassResults, StartValuesAndKeptPredictions) {
  RegressHarness h;
  Load(h, "panel");
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5;Keep=yf;Res=ee;Prob=pl$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec B = RegressHarness::Matrix("B");
  const Vec cls = RegressHarness::Matrix("CLASS_I");
  const double logl = RegressHarness::Scalar("LOGL");
  // Each row: the prediction and residual of its individual's most likely class, and that
  // class's likelihood of the individual's five periods.
  const int x = FindVariable(EngineName("X")), y = FindVariable(EngineName("Y"));
  const int yf = FindVariable(EngineName("YF")), ee = FindVariable(EngineName("EE"));
  const int pl = FindVariable(EngineName("PL"));
  ASSERT_GT(yf * ee * pl, 0);
  for (int i = 1; i <= 3; ++i) {
    const int j = static_cast<int>(cls[Z(i - 1)]);
    double lnL = 0.0;
    for (int row = 5 * i - 4; row <= 5 * i; ++row) {
      const double lambda = std::exp(B[Z(2 * j - 2)] + B[Z(2 * j - 1)] * FetchDataCell(row, x - 1));
      const double yv = FetchDataCell(row, y - 1);
      EXPECT_NEAR(FetchDataCell(row, yf - 1), lambda, 1e-10 * lambda) << row;
      EXPECT_NEAR(FetchDataCell(row, ee - 1), yv - lambda, 1e-9) << row;
      lnL += yv * std::log(lambda) - lambda - std::lgamma(yv + 1.0);
    }
    for (int row = 5 * i - 4; row <= 5 * i; ++row)
      EXPECT_NEAR(FetchDataCell(row, pl - 1), std::exp(lnL), 1e-10 * std::exp(lnL)) << row;
  }
  // ;Start= gives the full vector (class 2's row is held at zero whatever it says); with no
  // iterations the model is evaluated there.
  auto start = [](const Vec& b) {
    std::string s;
    char exact[64];
    for (double v : b) {
      std::snprintf(exact, sizeof exact, "%.17g", v);
      s += (s.empty() ? "" : ",") + std::string(exact);
    }
    return s;
  };
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5;Maxit=0;Start=" + start(B) + "$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-9 * std::fabs(logl)) << h.Dump();
  Vec moved = B;
  moved[0] += 0.2;
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5;Maxit=0;Start=" + start(moved) + "$");
  EXPECT_LT(RegressHarness::Scalar("LOGL"), logl - 1.0) << h.Dump();
  EXPECT_NEAR(RegressHarness::Matrix("B")[0], moved[0], 1e-12);
  // Too few values: the shared reader's error, nothing estimated.
  h.Run("POISSON;Lhs=y;Rhs=one,x;LCM=z;PTS=2;Pds=5;Start=0.5,0.8$");
  EXPECT_TRUE(h.HasError(134, "")) << h.Dump();
}

// ---- REGRESS;LCM and the refusals

TEST(LatentClassCommands, RegressLcmIsTheLatentClassRegression) {
  RegressHarness h;
  Load(h, "npreg");
  h.Run("REGRESS;Lhs=yn;Rhs=one,x;Seq;Pts=2$");
  const Vec seq = RegressHarness::Matrix("B");
  h.Run("REGRESS;Lhs=yn;Rhs=one,x;LCM;Pts=2$");
  // (Both runs meet the same warnings 141 on their way.)
  ASSERT_FALSE(h.HasError(890, "REGRESS")) << h.Dump();
  ExpectNear(RegressHarness::Matrix("B"), seq, 1e-12, "B");
}

TEST(LatentClassCommands, EffectsAtTheMeansUseEachFormsOwnMean) {
  // The box's conditional mean from the fit's class blocks (B_CLASS), their weights (CLASS_PR)
  // and the mean of x: the zero-inflated count's (1 - p0) exp(eta), the gamma's P exp(eta)
  // (its rate a scale) and the binomial's trials times the logistic.
  struct Case {
    const char* data;
    const char* command;
    int KC;
  };
  const Case cases[] = {
      {"counts", "POISSON;Lhs=yz;Rhs=one,x;Rh2=w;ZIP;LCM;PTS=2;Partial effects$", 4},
      {"loglinear", "LOGLINEAR;Lhs=ygam;Rhs=one,x;Model=Gamma;LCM;PTS=2;Partial effects$", 3},
      {"loglinear",
       "LOGLINEAR;Lhs=ybin;Rhs=one,x;Model=Binomial;Trials=10;LCM;PTS=2;Partial effects$", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const Vec bc = RegressHarness::Matrix("B_CLASS"), pr = RegressHarness::Matrix("CLASS_PR");
    ASSERT_EQ(bc.size(), Z(2 * c.KC));
    const auto bar = [&](int k) { return pr[0] * bc[Z(k)] + pr[1] * bc[Z(c.KC + k)]; };
    const RandomParametersModelRecord& M = LastRandomParametersModel();
    const double eta = bar(0) + bar(1) * M.means[1];
    double E = 10.0 / (1.0 + std::exp(-eta));
    if (c.KC == 4) E = (1.0 - M.zero_share) * std::exp(eta);
    if (c.KC == 3) E = bar(2) * std::exp(eta);
    char line[64];
    std::snprintf(line, sizeof line, "| Conditional Mean at Sample Point %8.4f |", E);
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  }
}

// ---- the on-site negative binomial's classes

// Column c (0 the effect, 1 its standard error) of the last table printed.
Vec LastTable(int c) {
  Vec v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[Z(r)][Z(c)]);
  return v;
}

TEST(LatentClassStratified, FitAndAverageEffectsEqualR) {
  // Two classes of (one, x1, d1, alpha) on an on-site panel drawn from them
  // (tests/oracle/mixed/make_latent_class_stratified_oracle.R).
  const auto ref = [](const std::string& key) -> const Vec& {
    static const std::map<std::string, Vec> r =
        ReadReference("tests/oracle/mixed/latent_class_stratified_reference.txt");
    return r.at(key);
  };
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/oracle/mixed/latent_class_stratified.csv$");
  h.Run("NEGBIN;Lhs=y;Rhs=one,x1,d1;Model=NBE;LCM;PTS=2;Pds=4;Partial effects;Keep=mk$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Englin/Shonkwiler endogenous strat")) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref("nbe.logl")[0], 1e-6);
  // B: the class blocks, then the class probabilities themselves.
  const Vec raw = RegressHarness::Matrix("B");
  const Vec B = Ordered(raw, 4);
  Vec expected(ref("nbe.b").begin(), ref("nbe.b").begin() + 8);
  expected.insert(expected.end(), ref("nbe.pi").begin(), ref("nbe.pi").end());
  ExpectNear(B, expected, 1e-5, "B");
  Vec se = RegressHarness::StandardErrors();
  se.resize(8);
  if (!InOrder(raw, 4)) std::rotate(se.begin(), se.begin() + 4, se.end());
  ExpectNear(se, Vec(ref("nbe.se").begin(), ref("nbe.se").begin() + 8), 1e-4, "standard errors");
  EXPECT_TRUE(h.Has("|Partial effects for endogenous stratification model|")) << h.Dump();
  // The kept prediction: the mean of the on-site count, 1 + (1 + alpha) lambda, under the
  // individual's most likely class.
  const LatentClassFit& fit = RandomParametersLastRun.latent_class;
  for (int row : {1, 6}) {
    const int i = (row - 1) / 4, c = fit.sample.best[Z(i)];
    const double* beta = fit.b.data() + fit.sample.Block(c) + 1;
    const double* x = fit.sample.base.x.data() + Z(row - 1) * 3;
    const double lambda = std::exp(beta[0] * x[0] + beta[1] * x[1] + beta[2] * x[2]);
    const double m = 1.0 + (1.0 + beta[3]) * lambda;
    EXPECT_NEAR(FetchDataCell(row, FindVariable(EngineName("MK")) - 1), m, 1e-9 * m) << row;
  }

  // The average effects at R's estimates and covariance: the class blocks weighted by pi.
  Vec b(1, 0.0), V(1, 0.0);
  b.insert(b.end(), ref("nbe.b").begin(), ref("nbe.b").end());
  V.insert(V.end(), ref("nbe.V").begin(), ref("nbe.V").end());
  const StratifiedEffectsInputs in = LatentClassStratifiedEffectsInputs(
      LastRandomParametersModel(), RandomParametersLastRun.latent_class.sample, b, V,
      ref("nbe.pi"));
  ASSERT_EQ(in.b.size(), Z(5));
  EXPECT_EQ(in.N, 1200);
  for (int k = 1; k <= 4; ++k)
    EXPECT_NEAR(in.b[Z(k)], ref("nbe.pi")[0] * b[Z(k)] + ref("nbe.pi")[1] * b[Z(4 + k)], 1e-15);
  ReportEndogenousStratificationEffects(in);
  const Vec& ape = ref("nbe.ape");
  const Vec& apese = ref("nbe.apese");
  const Vec e = LastTable(0), s = LastTable(1);
  ASSERT_EQ(e.size(), ape.size()) << h.Dump();
  for (std::size_t i = 0; i < e.size(); ++i) {
    EXPECT_NEAR(e[i], ape[i], 1e-9) << i;
    EXPECT_NEAR(s[i], apese[i], 1e-6) << i;
  }
  // A class's dispersion above 100 is out of range (141) before anything is evaluated.
  LatentClassModelSample& S = RandomParametersLastRun.latent_class.sample;
  Vec free(Z(S.n_free + 1), 0.0);
  for (int i = 1; i <= S.K; ++i)
    if (const int m = S.map[Z(i)]; m > 0) free[Z(m)] = RandomParametersLastRun.latent_class.b[Z(i)];
  EXPECT_EQ(Evaluate(S, free, false).err, 0);
  free[Z(S.map[Z(S.KC)])] = 100.5;
  EXPECT_EQ(Evaluate(S, free, false).err, 141);
}

TEST(LatentClassCommands, RefusedForms) {
  RegressHarness h;
  Load(h, "panel");
  h.Run("PROBIT;Lhs=y;Rhs=one,x;Rh2=one,z;LCM$");
  EXPECT_TRUE(h.HasError(736, "Latent class form is not available for this model type."))
      << h.Dump();
  // The half-normal and exponential frontiers' classes start from a plain FRONTIER run; the
  // other forms are not built yet: refused, not passed over.
  for (const char* form : {"", ";Model=E"}) {
    h.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x;LCM") + form + "$");
    EXPECT_TRUE(h.HasError(682, "Did you fit frontier for B0?")) << form << h.Dump();
  }
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;LCM;Model=R$");
  EXPECT_TRUE(h.HasError(890, "Lcm")) << h.Dump();
  // The zero-inflated classes' partial effects are computed.
  h.Run("POISSON;Lhs=y;Rhs=one,x;Rh2=one,z;ZIP;LCM;PTS=2;Partial Effects$");
  EXPECT_FALSE(h.HasError(890, "Partial effects")) << h.Dump();
  // The binomial's classes need its trials, as LOGLINEAR does.
  h.Run("LOGLINEAR;Lhs=yl;Rhs=one,x;Model=Binomial;LCM;PTS=2$");
  EXPECT_TRUE(h.HasError(802, "You must provide ;TRIALS=spec. for binomial model.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
