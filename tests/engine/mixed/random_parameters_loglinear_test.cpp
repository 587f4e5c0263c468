// The random-parameters forms of LOGLINEAR on a seeded panel: the fits against an R
// transcription of the same simulated likelihood with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_loglinear_oracle.R), every form at zero scales
// against LOGLINEAR's own log-likelihood, the rows' derivatives, the labels and scalars, and
// the start-value and data errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/numerics/loglinear_terms.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/mixed/random_parameters_support.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  return MixedOracle("random_parameters_loglinear", key);
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/mixed/loglinear_panel.csv$");
}

std::string Command(const std::string& lhs, const std::string& form, const char* rpm = "") {
  return "LOGLINEAR;Lhs=" + lhs + ";Rhs=one,x1,x2" + form + rpm + "$";
}

// ---- the fits against the R transcription ----

TEST(RandomParametersLoglinear, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* lhs;
    const char* form;
    const char* key;
  };
  const Case cases[] = {{"ye", "", "exponential"},
                        {"yw", ";Model=Weibull", "weibull"},
                        {"yb", ";Model=Binomial;Trials=nt", "binomial"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h);
    h.Run(Command(c.lhs, c.form, ";RPM;FCN=one(N);Pds=4;PTS=100;HALTON"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    // PARTIALS: the average effect of x1 on LOGLINEAR's mean of the form, with its delta-method
    // standard error (the binomial's mean has no fitted function: 890, as after LOGLINEAR).
    h.Run("PARTIALS;Effects:x1$");
    if (key == "binomial") {
      EXPECT_TRUE(h.HasNotAvailable("PARTIALS of stored model type 188")) << h.Dump();
      continue;
    }
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u);
    const Vec& ape = Ref(key + ".ape_x1");
    EXPECT_NEAR(PartialEffectRows.value[0], ape[0], 1e-6 * std::fabs(ape[0]));
    EXPECT_NEAR(PartialEffectRows.se[0], ape[1], 1e-5 * ape[1]);
  }
}

// ---- each row is LOGLINEAR's likelihood ----

TEST(RandomParametersLoglinear, ZeroScalesGiveLoglinearsOwnLikelihood) {
  // LOGLINEAR's B (the rate index, then the ancillary parameter: Weibull's p, the gamma's P,
  // the inverse Gaussian's s) moved to the criterion's layout (the random constant last) with
  // the scale at zero gives LOGLINEAR's LOGL; the restricted model is LOGLINEAR's fit.
  struct Case {
    const char* lhs;
    const char* form;
    bool tail;
  };
  const Case cases[] = {{"ye", "", false},
                        {"yw", ";Model=Weibull", true},
                        {"yg", ";Model=Gamma", true},
                        {"yi", ";Model=Inverse", true},
                        {"yr", ";Model=Rayleigh", false},
                        {"yp", ";Model=Power", false},
                        {"yc", ";Model=Geometric", false},
                        {"yb", ";Model=Binomial;Trials=nt", false},
                        {"yb", ";Model=Binomial;Trials=6", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lhs) + c.form);
    RegressHarness h;
    Load(h);
    h.Run(Command(c.lhs, c.form));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double base_logl = RegressHarness::Scalar("LOGL");
    const Vec base = RegressHarness::Matrix("B");
    h.Run(Command(c.lhs, c.form, ";RPM;FCN=one(N);Pds=4;PTS=3;HALTON"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const RandomParametersFit& fit = RandomParametersLastRun.fit;
    const RandomParametersLayout& Y = fit.sample.layout;
    ASSERT_EQ(Y.K, 4 + (c.tail ? 1 : 0));
    // B: one, x1, x2 (and the ancillary parameter); the criterion: x1, x2, one, its scale.
    Vec theta(Z(Y.K + 1), 0.0);
    for (int k = 1; k <= 3; ++k) theta[Z(k)] = base[Z(k % 3)];
    if (c.tail) theta[Z(Y.K)] = base[3];
    int err = -1;
    EXPECT_NEAR(RandomParametersCriterionAt(theta, err), base_logl, 1e-9 * std::fabs(base_logl));
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(fit.logL0, base_logl, 1e-6 * std::fabs(base_logl));
    if (c.tail) {
      // An ancillary parameter not positive stops the criterion with 141.
      theta[Z(Y.K)] = 0.0;
      RandomParametersCriterionAt(theta, err);
      EXPECT_EQ(err, 141);
    }
  }
}

TEST(RandomParametersLoglinear, DensityRowsHaveTheirOwnDerivatives) {
  // Central differences of ln f by the index and by the ancillary parameter; the Weibull's
  // tail is p, which LOGLINEAR's density takes as ln p.
  struct Case {
    int form;
    double y;
  };
  const Case cases[] = {{kLoglinExponential, 1.3},     {kLoglinWeibull, 0.8},  {kLoglinGamma, 2.1},
                        {kLoglinInverseGaussian, 1.7}, {kLoglinRayleigh, 0.9}, {kLoglinPower, 0.6},
                        {kLoglinGeometric, 3.0},       {kLoglinBinomial, 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    PeriodDensityForm form;
    form.density = PeriodDensity::kLoglinear;
    form.loglinear = c.form;
    PeriodConstant k;
    k.trials = 5.0;
    const int nt = PeriodDensityTail(form);
    auto lnf = [&](double a, double t, double& dlda, double& dt) {
      const double tail[1] = {t};
      double d[1] = {0.0};
      const double v = PeriodLogDensity(form, c.y, a, tail, false, dlda, d, &k);
      dt = d[0];
      return v;
    };
    const double a = 0.4, t = 1.6, h = 1e-6;
    double dlda = 0.0, dt = 0.0, s1 = 0.0, s2 = 0.0;
    lnf(a, t, dlda, dt);
    EXPECT_NEAR(dlda, DifferenceQuotient([&](double x) { return lnf(x, t, s1, s2); }, a, h), 1e-6);
    if (nt > 0) {
      EXPECT_NEAR(dt, DifferenceQuotient([&](double x) { return lnf(a, x, s1, s2); }, t, h), 1e-6);
    }
  }
  // The Weibull with p = 1 is the exponential.
  PeriodDensityForm weibull;
  weibull.density = PeriodDensity::kLoglinear;
  weibull.loglinear = kLoglinWeibull;
  const double one[1] = {1.0};
  double d = 0.0, dt[1] = {0.0};
  EXPECT_NEAR(PeriodLogDensity(weibull, 1.3, 0.4, one, false, d, dt), 0.4 - std::exp(0.4) * 1.3,
              1e-14);
}

// ---- results and errors ----

TEST(RandomParametersLoglinear, LabelsScalarsAndErrors) {
  RegressHarness h;
  Load(h);
  h.Run(Command("yg", ";Model=Gamma", ";RPM;FCN=one(N);Pds=4;PTS=20;HALTON"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Gamma regression model")) << h.Dump();
  EXPECT_TRUE(h.Has("Scale parameter for gamma distribution"));
  EXPECT_TRUE(h.Has("P_scale"));
  const int K = RandomParametersLastRun.fit.sample.layout.K;
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("PGAMMA"), RegressHarness::Matrix("B")[Z(K - 1)]);
  // The inverse Gaussian starts from the previous LOGLINEAR;Model=Inverse fit.
  h.Run(Command("ye", ""));
  h.Run(Command("yi", ";Model=Inverse", ";RPM;FCN=one(N);Pds=4;PTS=5"));
  EXPECT_TRUE(h.HasError(697, "Did not find appropriate B from previous model.")) << h.Dump();
  // The binomial needs its trials; LOGLINEAR's data checks hold.
  h.Run(Command("yb", ";Model=Binomial", ";RPM;FCN=one(N);Pds=4;PTS=5"));
  EXPECT_TRUE(h.HasError(802, "You must provide ;TRIALS=spec. for binomial model.")) << h.Dump();
  h.Run(Command("yb", ";Model=Binomial;Trials=2", ";RPM;FCN=one(N);Pds=4;PTS=5"));
  EXPECT_TRUE(h.HasError(802, "Bad data found. Y must always be <= number of trials.")) << h.Dump();
  // (The panel's set-up checks the outcome's range first.)
  h.Run(Command("ye", ";Model=Power", ";RPM;FCN=one(N);Pds=4;PTS=5"));
  EXPECT_TRUE(h.HasError(679, "Cannot fit power fn model.")) << h.Dump();
  // The variance list of the inverse Gaussian is not estimated in this form.
  const std::size_t before = h.Errors().size();
  h.Run(Command("yi", ";Model=Inverse;Hfn=x1", ";RPM;FCN=one(N);Pds=4;PTS=5"));
  EXPECT_EQ(h.Errors().size(), before + 1);
  EXPECT_TRUE(h.HasError(890, "Hfn")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
