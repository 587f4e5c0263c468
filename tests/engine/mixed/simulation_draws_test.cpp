// The draws of the random-parameters criteria, the normal-gamma frontier's simulated term and
// the HALTON command. Halton values, the deviates and the term are checked against
// tests/oracle/mixed/make_simulation_draws_oracle.R (its own radical inverse, qnorm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/mixed/simulation_replications.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random_stream.h"
#include "fsrc/numerics/simulated_gamma_term.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/mixed/simulation_draws_reference.txt");
  return ref;
}

RandomParameterDrawPlan Plan(std::vector<int> codes, int draw_type, int R) {
  RandomParameterDrawPlan p;
  p.draw_type = draw_type;
  p.R = R;
  p.nrp = static_cast<int>(codes.size());
  p.code = {0};
  p.code.insert(p.code.end(), codes.begin(), codes.end());
  p.tie.assign(p.code.size(), 0);
  p.seed_base = 7.0;
  return p;
}

TEST(SimulationDraws, HaltonDrawsOfTheSecondIndividualEqualTheRadicalInverseInBases235) {
  EXPECT_EQ(HaltonDrawIndex(2, 1, 50, 3), 161);
  EXPECT_EQ(HaltonDrawIndex(2, 50, 50, 3), 210);
  // U in base 2, N in base 3, U in base 5: the values are 2u - 1, qnorm(u) and 2u - 1.
  const RandomParameterDrawPlan plan = Plan({kDrawUniform, kDrawNormal, kDrawUniform}, 1, 50);
  RandomGeneratorStateRecord g;
  IndividualDraws d;
  DrawIndividual(plan, 2, g, d);
  std::vector<double> u2, z3, u5;
  for (int r = 1; r <= 50; ++r) {
    u2.push_back((d.W(r, 1, 1) + 1.0) / 2.0);
    z3.push_back(d.W(r, 1, 2));
    u5.push_back((d.W(r, 1, 3) + 1.0) / 2.0);
  }
  ExpectClose(u2, Ref().at("halton.base2"), RelativeOrAbsolute(1e-14), "base 2");
  ExpectClose(z3, Ref().at("normal.base3"), RelativeOrAbsolute(1e-9), "qnorm base 3");
  ExpectClose(u5, Ref().at("halton.base5"), RelativeOrAbsolute(1e-14), "base 5");
}

TEST(SimulationDraws, PseudoRandomDrawsAreSeededPerIndividualAndRepeat) {
  EXPECT_EQ(IndividualSeed(1, 1000.0), 1123.0);
  EXPECT_EQ(IndividualSeed(2, 1000.0), 1245.0);
  const RandomParameterDrawPlan plan = Plan({kDrawNormal, kDrawUniform}, 0, 3);
  RandomGeneratorStateRecord g;
  IndividualDraws first, again;
  DrawIndividual(plan, 2, g, first);
  UniformFrom(g);  // another individual's draws in between change nothing
  DrawIndividual(plan, 2, g, again);
  EXPECT_EQ(first.w, again.w);
  // Replication, then parameter: z(1), u(2), z(1), u(2), ... from the seed base + 245.
  RandomGeneratorStateRecord h;
  SeedRandomState(h, 7.0 + 245.0);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(first.W(r, 1, 1), NormalFrom(h));
    EXPECT_EQ(first.W(r, 1, 2), 2.0 * UniformFrom(h) - 1.0);
  }
}

TEST(SimulationDraws, LogInverseGaussianAndLogGammaDrawsRepeatUnderHaltonDraws) {
  for (int code : {kDrawLogInverseGaussian, kDrawLogGamma}) {
    RandomParameterDrawPlan plan = Plan({kDrawNormal, code}, 1, 4);
    plan.grouped = 0;
    RandomGeneratorStateRecord g;
    IndividualDraws first, again;
    DrawIndividual(plan, 3, g, first);
    for (int i = 0; i < 17; ++i) UniformFrom(g);
    DrawIndividual(plan, 3, g, again);
    EXPECT_EQ(first.w, again.w) << code;
    EXPECT_NE(first.W(1, 1, 2), first.W(2, 1, 2)) << code;
  }
  // Grouped effects too, and the Halton draws beside them are unchanged.
  RandomParameterDrawPlan plan = Plan({kDrawNormal}, 1, 2);
  plan.grouped = 2;
  RandomGeneratorStateRecord g;
  IndividualDraws first, again;
  DrawIndividual(plan, 1, g, first);
  UniformFrom(g);
  DrawIndividual(plan, 1, g, again);
  EXPECT_EQ(first.effects, again.effects);
  EXPECT_EQ(first.w, again.w);
}

TEST(SimulationDraws, CommonEffectAndAutocorrelatedPeriodsShareTheirHaltonValue) {
  RandomParameterDrawPlan plan = Plan({kDrawNormal, kDrawUniform, kDrawNormal}, 1, 3);
  plan.common = 1;
  plan.periods = 2;
  plan.extra = 1;
  RandomGeneratorStateRecord g;
  IndividualDraws d;
  DrawIndividual(plan, 1, g, d);
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ(d.W(r, 1, 2), d.W(r, 1, 1));
    EXPECT_EQ(d.W(r, 1, 3), d.W(r, 1, 1));
    EXPECT_EQ(d.W(r, 2, 1), d.W(r, 1, 1));
    // The extra draw: base entry NRP + 1 = 4 (7) at the same index.
    double u = 0.0;
    int status = 0;
    HaltonValue(HaltonDrawIndex(1, r, 3, 3), 7, u, status);
    double z = 0.0, pdf = 0.0;
    InverseNormalCdf(u, z, pdf, status);
    // The draws take AS 241's quantile, the library its own: they agree to a few units in the
    // last place, while the point of any other base or index lies far away.
    EXPECT_NEAR(d.E(r, 1), z, 1e-14);
  }
}

TEST(SimulationDraws, EachDeviateAtFixedUniformsAndNormalsEqualsR) {
  const auto& ref = Ref();
  const std::vector<double>& u = ref.at("u");
  const std::vector<double>& z = ref.at("z");
  struct Case {
    const char* key;
    int code, tie;
    double sign;
    bool normal;
  };
  const Case cases[] = {
      {"dev.uniform", kDrawUniform, 0, 1.0, false},
      {"dev.triangular", kDrawTriangular, 0, 1.0, false},
      {"dev.tied_triangular", kDrawTriangular, kTieScaleToMean, 1.0, false},
      {"dev.logistic", kDrawLogistic, 0, 1.0, false},
      {"dev.rayleigh.production", kDrawRayleigh, 0, 1.0, false},
      {"dev.rayleigh.cost", kDrawRayleigh, 0, -1.0, false},
      {"dev.onesided.production", kDrawOneSided, 0, 1.0, true},
      {"dev.onesided.cost", kDrawOneSided, 0, -1.0, true},
      {"dev.centred_lognormal", kDrawCentredLognormal, 0, 1.0, true},
      {"dev.logistic_normal", kDrawLogisticNormal, 0, 1.0, true},
  };
  for (const Case& c : cases) {
    std::vector<double> got;
    for (double x : c.normal ? z : u)
      got.push_back(c.normal ? DeviateFromNormal(c.code, x, c.sign, 0.7, -0.2, 1.5)
                             : DeviateFromUniform(c.code, c.tie, x, c.sign));
    ExpectClose(got, ref.at(c.key), RelativeOrAbsolute(1e-13), c.key);
  }
  // At the ends of (0, 1) the logarithms stay finite.
  for (int code : {kDrawLogistic, kDrawRayleigh})
    for (double end : {0.0, 1.0}) EXPECT_TRUE(std::isfinite(DeviateFromUniform(code, 0, end, 1.0)));
}

TEST(SimulationDraws, HaltonCapacityRefusesTooManyTermsAndTooLargeIndexes) {
  RegressHarness h;  // the error lines need an engine
  int err = 0;
  EXPECT_TRUE(CheckHaltonDrawCapacity(1000, 500, 26, 0, err));
  EXPECT_FALSE(CheckHaltonDrawCapacity(10, 100, 26, 1, err));
  EXPECT_EQ(err, 1);
  EXPECT_FALSE(CheckHaltonDrawCapacity(100000, 5000, 3, 0, err));
  EXPECT_EQ(h.Errors().size(), 2U);
}

// The term of observation 3 with R = 100 Halton uniforms in base 2.
void Term(double eps, double P, double theta, double sv, double sign, double out[6]) {
  SimulatedTermDrawsRecord d;
  d.draw_type = 1;
  d.replications = 100;
  d.sign = sign;
  RandomGeneratorStateRecord g;
  ComputeSimulatedLogLikelihoodTerm(d, 3, g, eps, P, theta, sv, out[0], out[1], out[2], out[3],
                                    out[4], out[5]);
}

TEST(SimulatedGammaTerm, ValueAndRatioEqualRAndDerivativesCentralDifferences) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const double x[4] = {0.4, 1.7, 1.3, 0.6};  // eps, P, theta, sigmaV
    double t[6];
    Term(x[0], x[1], x[2], x[3], sign, t);
    const auto& want = Ref().at(sign > 0 ? "term.production" : "term.cost");
    ExpectClose(t[0], want[0], RelativeOrAbsolute(1e-12), "h");
    ExpectClose(t[5], want[1], RelativeOrAbsolute(1e-12), "ratio");
    // dP, dEps, dSigmaV, dTheta against central differences of h.
    const int moved[4] = {1, 0, 3, 2};  // the argument of dP, dEps, dSigmaV, dTheta
    const std::vector<double> num = DifferenceGradient(
        [sign](const std::vector<double>& p) {
          double out[6];
          Term(p[0], p[1], p[2], p[3], sign, out);
          return out[0];
        },
        {x[0], x[1], x[2], x[3]}, 0, FixedStep(1e-6));
    ASSERT_EQ(num.size(), 4U);
    for (int k = 0; k < 4; ++k)
      ExpectClose(t[1 + k], num[static_cast<std::size_t>(moved[k])], RelativeOrAbsolute(1e-6),
                  "derivative " + std::to_string(k));
  }
}

TEST(SimulatedGammaTerm, StoredUniformsAreReadAndNotReseeded) {
  SimulatedTermDrawsRecord d;
  d.replications = 4;
  d.stored_count = 2;
  d.uniforms = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  RandomGeneratorStateRecord g;
  SeedRandomState(g, 99.0);
  const RandomGeneratorStateRecord before = g;
  double t[6];
  ComputeSimulatedLogLikelihoodTerm(d, 2, g, 0.2, 2.0, 1.0, 0.5, t[0], t[1], t[2], t[3], t[4],
                                    t[5]);
  EXPECT_EQ(g.s10, before.s10);
  EXPECT_EQ(g.s22, before.s22);
  // P = 2: h is the log of the mean of v; with the uniforms of observation 2 (0.5 .. 0.8).
  double mean = 0.0;
  const double mu = -(0.2 + 0.25);
  double pz = 0.0, l0 = 0.0, l1 = 0.0;
  const double Pz = NormalCdfPdfMills(-mu / 0.5, pz, l0, l1);
  for (double u : {0.5, 0.6, 0.7, 0.8}) {
    double q = 0.0, pq = 0.0;
    int status = 0;
    InverseNormalCdf(Pz + (1.0 - Pz) * u, q, pq, status);
    mean += (0.5 * q + mu) / 4.0;
  }
  EXPECT_NEAR(t[0], std::log(mean), 1e-14);
  // Observation 3 has no stored uniforms: pseudo-random draws from its own seed.
  RandomGeneratorStateRecord g2;
  double a[6], b[6];
  ComputeSimulatedLogLikelihoodTerm(d, 3, g, 0.2, 2.0, 1.0, 0.5, a[0], a[1], a[2], a[3], a[4],
                                    a[5]);
  ComputeSimulatedLogLikelihoodTerm(d, 3, g2, 0.2, 2.0, 1.0, 0.5, b[0], b[1], b[2], b[3], b[4],
                                    b[5]);
  EXPECT_EQ(a[0], b[0]);
}

TEST(HaltonCommand, SettingsFollowTheCommandAndABadValueUndoesTheWholeCommand) {
  RegressHarness h;
  const HaltonSettingsRecord& s = HaltonSettings;
  EXPECT_EQ((std::vector<int>{s.report, s.skip, s.burnin, s.common}),
            (std::vector<int>{0, 0, 10, 0}));
  h.Run("HALTON;REPO;COMM;BURNIN=7;SKIP=3$");
  EXPECT_EQ((std::vector<int>{s.report, s.skip, s.burnin, s.common}),
            (std::vector<int>{1, 3, 7, 1}));
  h.Run("HALTON;NORE;REPO;COMM;NOCO$");  // the negative word wins
  EXPECT_EQ(s.report, 0);
  EXPECT_EQ(s.common, 0);
  h.Run("HALTON;REPO;BURNIN=5;SKIP=-1$");
  EXPECT_TRUE(h.HasError(451, "Neg. or Bad value in BURNIN=# or SKIP=# in HALTON command."));
  EXPECT_EQ((std::vector<int>{s.report, s.skip, s.burnin, s.common}),
            (std::vector<int>{0, 3, 7, 0}));
  h.Run("HALTON;BURNIN=X$");
  EXPECT_EQ(h.Errors().size(), 2U);
  h.Run("HALTON$");
  EXPECT_EQ(h.Errors().size(), 2U);
  EXPECT_EQ(s.burnin, 7);
  h.Run("RESET$");
  EXPECT_EQ((std::vector<int>{s.report, s.skip, s.burnin, s.common}),
            (std::vector<int>{0, 0, 10, 0}));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
