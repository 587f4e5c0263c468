// The partial effects at the means of the random-parameters forms of the zero-inflated and
// hurdle counts and of the loglinear regressions against R
// (tests/oracle/mixed/make_random_parameters_effects_oracle.R), the scale factors' derivatives,
// the on-site negative binomial's random-parameters form (its likelihood, its average effects
// and its kept mean), and the individual pass of these forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/count_effects_hooks.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "tests/engine/mixed/random_parameters_support.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  return MixedOracle("random_parameters_effects", key);
}

// The value of data variable name in row (1-based).
double Cell(const char* name, int row) {
  const int v = FindVariable(EngineName(name));
  EXPECT_GT(v, 0) << name;
  return v > 0 ? FetchDataCell(row, v - 1) : std::nan("");
}

// READ of a file under tests/.
void Read(RegressHarness& h, const std::string& file) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/" + file + "$");
}

// v with a zero in front (1-based).
Vec OneBased(const Vec& v) {
  Vec out(1, 0.0);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

TEST(RandomParametersEffects, CountAndLoglinearFormsEqualR) {
  struct Case {
    const char* data;
    const char* before;  // a base fit the start values read
    const char* command;
    const char* key;
  };
  const std::string count = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
  const std::string rpm = ";RPM;FCN=one(N);PTS=5;HALTON;Partial effects$";
  const std::string loglinear = "LOGLINEAR;Lhs=";
  const std::string panel = ";Rhs=one,x1,x2";
  const std::string lrpm = ";RPM;FCN=one(N);Pds=4;PTS=3;HALTON;Partial effects$";
  const std::string cases[][4] = {
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "ye" + panel + lrpm, "exponential"},
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "yg" + panel + ";Model=Gamma" + lrpm,
       "gamma"},
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "yw" + panel + ";Model=Weibull" + lrpm,
       "weibull"},
      {"oracle/mixed/loglinear_panel.csv", loglinear + "yi" + panel + ";Model=Inverse$",
       loglinear + "yi" + panel + ";Model=Inverse" + lrpm, "inverse"},
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "yr" + panel + ";Model=Rayleigh" + lrpm,
       "rayleigh"},
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "yp" + panel + ";Model=Power" + lrpm,
       "power"},
      {"oracle/mixed/loglinear_panel.csv", "", loglinear + "yc" + panel + ";Model=Geometric" + lrpm,
       "geometric"},
      {"oracle/mixed/loglinear_panel.csv", "",
       loglinear + "yb" + panel + ";Model=Binomial;Trials=nt" + lrpm, "binomial"},
      {"oracle/count/biochem_plain.csv", "", "POISSON;" + count + ";ZIP;Rh2=one,kid5,ment" + rpm,
       "zip"},
      {"oracle/count/biochem_plain.csv", "POISSON;" + count + ";Hurdle$",
       "POISSON;" + count + ";Hurdle" + rpm, "hurdle.poisson"},
      {"oracle/count/biochem_plain.csv", "NEGBIN;" + count + ";Hurdle$",
       "NEGBIN;" + count + ";Hurdle" + rpm, "hurdle.negbin"},
      {"scripts/random_parameters_epil.csv", "",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;Limit=10;Pds=4" + rpm, "censored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[3]);
    RegressHarness h;
    Read(h, c[0]);
    if (!c[1].empty()) h.Run(c[1]);
    h.Run(c[2]);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("| Partial derivatives of expected val. with |")) << h.Dump();
    // At R's parameters and covariance.
    const std::string key = c[3];
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    fit.b = OneBased(Ref(key + ".b"));
    fit.V = OneBased(Ref(key + ".V"));
    ASSERT_EQ(fit.b.size(), Z(fit.sample.layout.K + 1));
    const MeanEffectsTable t = ComputeMeanEffects(
        RandomParametersEffectsInput(LastRandomParametersModel(), fit, fit.b, fit.V));
    const int KX = static_cast<int>(t.effect.size()) - 1;
    Vec se;
    for (int i = 1; i <= KX; ++i) se.push_back(std::sqrt(t.V[Z((i - 1) * KX + i)]));
    ExpectVectorNear(Vec(t.effect.begin() + 1, t.effect.end()), Ref(key + ".me"), 1e-8, "effects");
    ExpectVectorNear(se, Ref(key + ".me.se"), 1e-6, "standard errors");
    ExpectVectorNear(Vec(t.elasticity.begin() + 1, t.elasticity.end()), Ref(key + ".me.elasticity"),
                     1e-8, "elasticities");
    EXPECT_NEAR(t.E, Ref(key + ".me.E")[0], 1e-9 * Ref(key + ".me.E")[0]);
  }
}

TEST(RandomParametersEffects, ScaleFactorsOfTheCountAndLoglinearForms) {
  // g = dE/d eta, g' = dg/d eta and dg by the ancillary parameter against central differences.
  const MeanEffectsBase bases[] = {
      MeanEffectsBase::kZeroInflated,    MeanEffectsBase::kPoissonHurdle,
      MeanEffectsBase::kNegbinHurdle,    MeanEffectsBase::kExponential,
      MeanEffectsBase::kGamma,           MeanEffectsBase::kWeibull,
      MeanEffectsBase::kInverseGaussian, MeanEffectsBase::kRayleigh,
      MeanEffectsBase::kPower,           MeanEffectsBase::kGeometric,
      MeanEffectsBase::kBinomial,        MeanEffectsBase::kCensoredCount,
      MeanEffectsBase::kGammaScale};
  for (MeanEffectsBase base : bases) {
    for (double eta : {-1.2, 0.3, 2.5}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(base)) + " at " + std::to_string(eta));
      // (The censored count at a fractional mean limit, from above and from below.)
      const MeanEffectsShape shape{
          .ancillary = 1.7, .L = 3.4, .c = eta > 0.0 ? 1.0 : -1.0, .share = 0.3, .trials = 4.0};
      const double h = 1e-6;
      const MeanEffectsScale s = MeanEffectsScaleAt(base, eta, shape);
      // By eta: E and g; by the ancillary parameter: g.
      const auto by_eta = DifferenceJacobian(
          [&](const std::vector<double>& p, double* out) {
            const MeanEffectsScale at = MeanEffectsScaleAt(base, p[0], shape);
            out[0] = at.E;
            out[1] = at.g;
            return true;
          },
          {eta}, 0, 2, FixedStep(h));
      ASSERT_EQ(by_eta.size(), 2U);
      EXPECT_NEAR(s.g, by_eta[0][0], 1e-7 * std::max(1.0, std::fabs(s.g)));
      EXPECT_NEAR(s.dg, by_eta[1][0], 1e-7 * std::max(1.0, std::fabs(s.dg)));
      const auto g_at = [&](double ancillary) {
        MeanEffectsShape moved = shape;
        moved.ancillary = ancillary;
        return MeanEffectsScaleAt(base, eta, moved).g;
      };
      EXPECT_NEAR(s.dancillary, DifferenceQuotient(g_at, shape.ancillary, h), 1e-7);
    }
  }
  // A Poisson hurdle index of 150 is evaluated at exp(100): the truncation no longer matters.
  const MeanEffectsScale s =
      MeanEffectsScaleAt(MeanEffectsBase::kPoissonHurdle, 150.0, {.share = 0.25});
  EXPECT_NEAR(s.E, 0.75 * std::exp(100.0), 1e-12 * s.E);
}

TEST(LatentClassMeanEffects, CountAndLoglinearFormsEqualR) {
  // Two classes at pi = (0.35, 0.65): the averaged class blocks through the forms' own means
  // (the gamma's rate a scale here), with the class-probability parameters closing b.
  struct Case {
    const char* key;
    MeanEffectsBase base;
    int KC;
  };
  const Case cases[] = {
      {"zip", MeanEffectsBase::kZeroInflated, 4},
      {"poisson.hurdle", MeanEffectsBase::kPoissonHurdle, 4},
      {"negbin.hurdle", MeanEffectsBase::kNegbinHurdle, 5},
      {"gamma", MeanEffectsBase::kGammaScale, 3},
      {"weibull", MeanEffectsBase::kWeibull, 3},
      {"exponential", MeanEffectsBase::kExponential, 2},
      {"binomial", MeanEffectsBase::kBinomial, 2},
  };
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("latent_class_effects", key);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    const Vec& b = ref(key + ".b");
    const int K = static_cast<int>(b.size());
    const MeanEffectsShape shape{.share = 0.3, .trials = 10.0};
    const MeanEffectsTable t = ComputeMeanEffects(
        LatentClassEffectsInput(c.base, 2, c.KC, K, OneBased(b), OneBased(ref(key + ".V")),
                                {0.35, 0.65}, {0.0, 1.0, 0.45}, {1, 2}, shape));
    EXPECT_NEAR(t.E, ref(key + ".me.E")[0], 1e-10 * t.E);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_NEAR(t.effect[Z(i)], ref(key + ".me")[Z(i - 1)], 1e-9);
      EXPECT_NEAR(std::sqrt(t.V[Z((i - 1) * 2 + i)]), ref(key + ".me.se")[Z(i - 1)], 1e-6);
      EXPECT_NEAR(t.elasticity[Z(i)], ref(key + ".me.elasticity")[Z(i - 1)], 1e-9);
    }
  }
}

// ---- the on-site negative binomial with random parameters ----

const char* const kStratified = "NEGBIN;Lhs=y;Rhs=one,x1,d1,x2,d2;Model=NBE";

StratifiedEffectsInputs Handed;
void Capture(const StratifiedEffectsInputs& in) {
  Handed = in;
}

TEST(RandomParametersStratified, ZeroScaleIsTheCountModelsLikelihood) {
  RegressHarness h;
  RegressHarness::LoadCsv("count/stratified.csv");
  h.Run(std::string(kStratified) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double base_logl = RegressHarness::Scalar("LOGL");
  const Vec base = RegressHarness::Matrix("B");  // one, x1, d1, x2, d2, alpha
  h.Run(std::string(kStratified) + ";RPM;FCN=one(N);PTS=5;HALTON$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Englin/Shonkwiler endogenous strat")) << h.Dump();
  const RandomParametersLayout& Y = RandomParametersLastRun.fit.sample.layout;
  ASSERT_EQ(Y.K, 7);
  // The criterion: x1, d1, x2, d2, one, its scale, alpha.
  Vec theta(Z(Y.K + 1), 0.0);
  for (int k = 1; k <= 4; ++k) theta[Z(k)] = base[Z(k)];
  theta[5] = base[0];
  theta[7] = base[5];
  int err = -1;
  EXPECT_NEAR(RandomParametersCriterionAt(theta, err), base_logl, 1e-9 * std::fabs(base_logl));
  EXPECT_EQ(err, 0);
}

TEST(RandomParametersStratified, EffectsGoToTheCountModelsReport) {
  RegressHarness h;
  RegressHarness::LoadCsv("count/stratified.csv");
  h.Run(std::string(kStratified) + ";RPM;FCN=one(N);PTS=5;HALTON;Partial effects;Keep=m$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Partial effects for endogenous stratification model|")) << h.Dump();
  EXPECT_TRUE(h.Has("Effects for variables in mean lambda(i)"));
  // What the report receives: the KX coefficients and alpha, their covariance, every period.
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const int K = fit.sample.layout.K, KX = 5;
  const CountEffectsHandoversRecord saved = CountEffectsHandovers;
  CountEffectsHandovers.report_stratified = &Capture;
  ReportRandomParametersEffects(LastRandomParametersModel(), fit, fit.b, fit.V);
  CountEffectsHandovers = saved;
  ASSERT_EQ(Handed.b.size(), Z(KX + 2));
  const std::vector<int> at = {0, 1, 2, 3, 4, 5, K};
  for (int i = 1; i <= KX + 1; ++i) {
    EXPECT_EQ(Handed.b[Z(i)], fit.b[Z(at[Z(i)])]) << i;
    for (int j = 1; j <= KX + 1; ++j)
      EXPECT_EQ(Handed.V[Z((i - 1) * (KX + 1) + j)], fit.V[Z((at[Z(i)] - 1) * K + at[Z(j)])]);
  }
  EXPECT_EQ(Handed.N, 800);
  EXPECT_EQ(Handed.meanList.size(), Z(KX + 1));
  EXPECT_EQ(Handed.dispersionList.size(), Z(1));
  // The kept mean of the on-site count at the individual's own constant: 1 + (1 + alpha) lambda.
  const Vec beta = IndividualParameters(LastRandomParametersModel(), fit, 3);
  const IndividualPeriodValues v =
      EvaluateIndividualPeriod(LastRandomParametersModel(), fit, 2, beta);
  EXPECT_NEAR(v.prediction, 1.0 + (1.0 + fit.b[Z(K)]) * std::exp(v.index), 1e-12 * v.prediction);
  EXPECT_NEAR(Cell("M", 3), v.prediction, 1e-9 * v.prediction);
}

TEST(RandomParametersStratified, ZeroCountsAreRefused) {
  RegressHarness h;
  Read(h, "oracle/count/biochem_plain.csv");
  h.Run("NEGBIN;Lhs=art;Rhs=one,fem;Model=NBE;RPM;FCN=one(N);PTS=5;HALTON$");
  EXPECT_TRUE(h.HasError(793, "In truncation/endogenous model, y must be > 0.")) << h.Dump();
}

// ---- NB-X with random parameters: the count model's effects through its two indices ----

NegbinXEffectsInputs HandedNegbinX;
void CaptureNegbinX(const NegbinXEffectsInputs& in) {
  HandedNegbinX = in;
}

TEST(RandomParametersNegbinXEffects, TheCountModelsEffectsAtTheMeansOfTheRandomParameters) {
  RegressHarness h;
  Read(h, "oracle/mixed/negbinx_panel.csv");
  h.Run(
      "NEGBIN;Lhs=y;Rhs=one,x1;Model=NBX;Rh2=one,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5;"
      "Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Analysis of Partial Effects in Two Part Negative Binomial Model")) << h.Dump();
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  const CountEffectsHandoversRecord saved = CountEffectsHandovers;
  CountEffectsHandovers.report_negbin_x = &CaptureNegbinX;
  ReportRandomParametersEffects(M, fit, fit.b, fit.V);
  CountEffectsHandovers = saved;
  const NegbinXEffectsInputs& in = HandedNegbinX;
  ASSERT_EQ(in.countList.size(), Z(3));
  ASSERT_EQ(in.secondList.size(), Z(3));
  // Each entry's coefficient and mean are those of its variable in its own equation.
  const int K = fit.sample.layout.K;
  std::vector<int> at(1, 0);
  for (int e = 1; e <= 2; ++e) {
    const std::vector<int>& list = e == 1 ? in.countList : in.secondList;
    const Vec& means = e == 1 ? in.countMeans : in.secondMeans;
    for (std::size_t j = 1; j < list.size(); ++j) {
      int k = 0;
      for (int i = 1; i <= fit.sample.layout.KX && k == 0; ++i)
        if (M.regressors[Z(i - 1)] == list[j] && M.equation[Z(i - 1)] == e) k = i;
      ASSERT_GT(k, 0) << e << " " << j;
      at.push_back(k);
      EXPECT_EQ(means[j], M.means[Z(k - 1)]);
    }
  }
  for (std::size_t i = 1; i < at.size(); ++i) {
    EXPECT_EQ(in.b[i], fit.b[Z(at[i])]);
    for (std::size_t j = 1; j < at.size(); ++j)
      EXPECT_EQ(in.V[(i - 1) * 4 + j], fit.V[Z((at[i] - 1) * K + at[j])]);
  }
}

TEST(RandomParametersNegbinXEffects, HeterogeneityInMeansShiftsTheCoefficientAndItsVariance) {
  RegressHarness h;
  Read(h, "oracle/mixed/negbinx_panel.csv");
  h.Run("CREATE;i=Trn(5,0)$\nCREATE;z=(i/2-int(i/2))$");
  h.Run(
      "NEGBIN;Lhs=y;Rhs=one,x1;Model=NBX;Rh2=one,x2;RPM=z;FCN=one(N);PTS=20;HALTON;Pds=5;"
      "Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Analysis of Partial Effects in Two Part Negative Binomial Model")) << h.Dump();
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const RandomParametersLayout& Y = fit.sample.layout;
  ASSERT_EQ(Y.NZ, 1);
  ASSERT_EQ(Y.NRP, 1);
  const CountEffectsHandoversRecord saved = CountEffectsHandovers;
  CountEffectsHandovers.report_negbin_x = &CaptureNegbinX;
  ReportRandomParametersEffects(LastRandomParametersModel(), fit, fit.b, fit.V);
  CountEffectsHandovers = saved;
  const NegbinXEffectsInputs& in = HandedNegbinX;
  // The random constant of the count list (its second entry, after x1) at the mean of z over
  // the periods (every individual has five): b + delta zbar, with variance
  // V_bb + 2 zbar V_bd + zbar^2 V_dd.
  double zbar = 0.0;
  for (int i = 0; i < fit.sample.N; ++i) zbar += fit.sample.z[Z(i)] / fit.sample.N;
  const int c = Y.Mean(1), d = Y.MeanShift(1, 1), K = Y.K;
  ASSERT_EQ(in.countList[2], 1);
  ASSERT_EQ(in.b.size(), Z(5));
  const auto V = [&](int i, int j) { return fit.V[Z((i - 1) * K + j)]; };
  EXPECT_NEAR(in.b[2], fit.b[Z(c)] + fit.b[Z(d)] * zbar, 1e-14);
  EXPECT_NEAR(in.V[Z(4 + 2)], V(c, c) + 2.0 * zbar * V(c, d) + zbar * zbar * V(d, d), 1e-14);
  // The nonrandom x1 as estimated, its covariance with the constant carried along.
  EXPECT_EQ(in.b[1], fit.b[Z(1)]);
  EXPECT_NEAR(in.V[1], V(1, 1), 1e-16);
  EXPECT_NEAR(in.V[2], V(1, c) + zbar * V(1, d), 1e-14);
}

// ---- the individual pass of the count forms ----

TEST(RandomParametersIndividuals, CountPredictionsAreTheMeansOfTheFittedDensity) {
  // The prediction of a period is the mean of the probabilities the pass evaluates for it:
  // sum over y of y P(y) with the period's own regime values and parameters.
  const std::string count = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
  const std::string cases[][2] = {
      {"", "POISSON;" + count + ";ZIP;Rh2=one,kid5,ment;RPM;FCN=one(N);PTS=5;HALTON;Keep=k$"},
      {"NEGBIN;" + count + ";Hurdle$",
       "NEGBIN;" + count + ";Hurdle;RPM;FCN=one(N);PTS=5;HALTON;Keep=k;Res=r$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    RegressHarness h;
    Read(h, "oracle/count/biochem_plain.csv");
    if (!c[0].empty()) h.Run(c[0]);
    h.Run(c[1]);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    const Vec beta = IndividualParameters(LastRandomParametersModel(), fit, 7);
    const int t = fit.sample.first[6];
    const IndividualPeriodValues v =
        EvaluateIndividualPeriod(LastRandomParametersModel(), fit, t, beta);
    double mean = 0.0, total = 0.0;
    const double y = fit.sample.y[Z(t)];
    for (int k = 0; k <= 200; ++k) {
      fit.sample.y[Z(t)] = k;
      const double p = EvaluateIndividualPeriod(LastRandomParametersModel(), fit, t, beta).fitted;
      mean += k * p;
      total += p;
    }
    fit.sample.y[Z(t)] = y;
    EXPECT_NEAR(total, 1.0, 1e-10);
    EXPECT_NEAR(v.prediction, mean, 1e-10 * mean);
    EXPECT_NEAR(v.residual, y - v.prediction, 1e-12);
    EXPECT_NEAR(Cell("K", fit.sample.ordinal[Z(t)]), v.prediction, 1e-12 * v.prediction);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
