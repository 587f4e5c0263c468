// NB-X with random parameters (NEGBIN;Model=NBX;RPM): the count command fits the fixed-parameter
// NB-X model and hands it to the random-parameters driver as type 42. The fits against an R
// transcription of the simulated likelihood with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_negbinx_oracle.R), the row's two indices at zero
// scales against the NB-X criterion's own log-likelihood, the labels and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fsrc/mixed/random_parameters_fit.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const std::map<std::string, Vec>& Reference() {
  static const auto ref =
      ReadReference("tests/oracle/mixed/random_parameters_negbinx_reference.txt");
  return ref;
}

// A seeded panel of 200 individuals with 5 periods, drawn with a normal effect in each index.
constexpr const char* kData = "mixed/negbinx_panel.csv";
constexpr const char* kNbx = "NEGBIN;Lhs=y;Rhs=one,x1;Model=NBX;Rh2=one,x2";

TEST(RandomParametersNegbinX, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* fcn;
    const char* key;
  };
  const Case cases[] = {{";RPM;FCN=one(N);PTS=100;HALTON;Pds=5$", "nbx.count"},
                        {";RPM;FCN=one(N),one[N];PTS=50;HALTON;Pds=5$", "nbx.both"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fcn);
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + RegressHarness::Fixture(kData) + "$");
    h.Run(std::string(kNbx) + c.fcn);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const auto& ref = Reference();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-4),
                "standard errors");
    const double logl = ref.at(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    // The restricted model is the fixed-parameter NB-X the command fitted first.
    EXPECT_NEAR(RandomParametersLastRun.fit.logL0, ref.at("nbx.fixed.logl")[0],
                1e-7 * std::fabs(logl));
    EXPECT_TRUE(h.Has("Negative Binomial - X model: count data")) << h.Dump();
    EXPECT_TRUE(h.Has("Random Coefficients NegBin-X Model"));
    // Each coefficient is labelled by its variable and its equation.
    for (const char* label : {"X1_X", "X2_Z", "ONE_X"}) EXPECT_TRUE(h.Has(label)) << label;
  }
}

TEST(RandomParametersNegbinX, RowIsTheNegbinXLikelihoodWithItsDerivatives) {
  // At zero scales the simulated likelihood is the NB-X criterion's at the same coefficients.
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + RegressHarness::Fixture(kData) + "$");
  h.Run(std::string(kNbx) + "$");
  const double base_logl = RegressHarness::Scalar("LOGL");
  const Vec base = RegressHarness::Matrix("B");  // one, x1 (X), one, x2 (Z)
  h.Run(std::string(kNbx) + ";RPM;FCN=one[N];PTS=3;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  ASSERT_EQ(s.layout.KX, 4);
  // The main list: one, x1 (X), x2 (Z), then the random one (Z).
  const Vec theta = {0.0, base[0], base[1], base[3], base[2], 0.0};
  const int n = s.layout.NPAR;
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 1; i <= s.layout.K; ++i)
    if (const int m = s.map[Z(i)]; m > 0) b[Z(m)] = theta[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  EXPECT_EQ(out.err, 0);
  EXPECT_NEAR(-out.F, base_logl, 1e-9 * std::fabs(base_logl));
  // The row's derivatives by the two indices, against central differences, where the second
  // index is and is not bounded.
  PeriodDensityForm form{PeriodDensity::kNegbinX};
  for (const auto& [y, a1, a2] :
       {std::tuple{3.0, 0.4, -0.7}, {0.0, 1.2, 0.3}, {7.0, -0.5, 2.5}, {2.0, 0.1, 31.0}}) {
    double d1 = 0.0, d2 = 0.0, e1 = 0.0, e2 = 0.0;
    TwoIndexPeriodLogDensity(form, y, a1, a2, d1, d2);
    const double h1 = 1e-6;
    const double n1 = (TwoIndexPeriodLogDensity(form, y, a1 + h1, a2, e1, e2) -
                       TwoIndexPeriodLogDensity(form, y, a1 - h1, a2, e1, e2)) /
                      (2 * h1);
    const double n2 = (TwoIndexPeriodLogDensity(form, y, a1, a2 + h1, e1, e2) -
                       TwoIndexPeriodLogDensity(form, y, a1, a2 - h1, e1, e2)) /
                      (2 * h1);
    EXPECT_NEAR(d1, n1, 1e-6 * std::max(1.0, std::fabs(n1))) << y << " " << a1 << " " << a2;
    EXPECT_NEAR(d2, n2, 1e-6 * std::max(1.0, std::fabs(n2))) << y << " " << a1 << " " << a2;
  }
  // A zero count contributes -lambda whatever the logarithmic index.
  double d1 = 0.0, d2 = 0.0;
  EXPECT_NEAR(TwoIndexPeriodLogDensity(form, 0.0, 0.4, -3.0, d1, d2), -std::exp(0.4), 1e-12);
  EXPECT_NEAR(d2, 0.0, 1e-12);
}

TEST(RandomParametersNegbinX, RefusesWhatItDoesNotFit) {
  struct Case {
    const char* tail;
    const char* code;
  };
  // ;AR1's labels would take the slots of the equation labels: 890; the latent-class form has
  // no NB-X form (736); variables of individual parameters are the latent-class form's (890).
  const Case cases[] = {{";RPM;FCN=one(N);AR1;Pds=5$", "890"},
                        {";LCM;Pts=2$", "736"},
                        {";RPM;FCN=one(N);Par=x1$", "890"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + RegressHarness::Fixture(kData) + "$");
    h.Run(std::string(kNbx) + c.tail);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    EXPECT_NE(h.Errors()[0].find(c.code), std::string::npos) << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
