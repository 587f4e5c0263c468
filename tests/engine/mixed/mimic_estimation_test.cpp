// MIMIC estimated by the random-parameters driver: the fits (a cross section with every kind of
// indicator, a panel whose latent disturbance is shared by an individual's periods) and the
// simulated log-likelihood at the set-up's start values against an R transcription with the same
// Halton draws (tests/oracle/mixed/make_mimic_estimation_oracle.R), a search stopped short, and
// the requests the estimation does not serve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/mixed/random_parameters_support.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

void Load(RegressHarness& h) {
  h.Run("READ;FILE=\"" + RegressHarness::Fixture("mixed/mimic_panel.csv") + "\"$");
}

TEST(MimicEstimation, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"MIMIC;Lhs=yp,yl,yc,yt,yr;Rhs=one,x1,x2;Model=P,L,C,T,R;PTS=50;HALTON$", "cross"},
      {"MIMIC;Lhs=yp,yc,yr;Rhs=one,x1;Model=P,C,R;PTS=100;HALTON;Pds=4$", "panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), MixedOracle("mimic_estimation", key + ".b"), 1e-5,
                     "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), MixedOracle("mimic_estimation", key + ".se"),
                     1e-4, "standard errors");
    const double logl = MixedOracle("mimic_estimation", key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    // The likelihood away from the optimum: at the set-up's start vector.
    Vec start = MixedOracle("mimic_estimation", key + ".start");
    start.insert(start.begin(), 0.0);
    int err = 0;
    const double at_start = RandomParametersCriterionAt(start, err);
    EXPECT_EQ(err, 0);
    const double logl_start = MixedOracle("mimic_estimation", key + ".logl_start")[0];
    EXPECT_NEAR(at_start, logl_start, 1e-9 * std::fabs(logl_start));
  }
}

TEST(MimicEstimation, ResultsNameTheIndicatorsAndHoldTheFixedParameters) {
  RegressHarness h;
  Load(h);
  h.Run("MIMIC;Lhs=yp,yc,yr;Rhs=one,x1;Model=P,C,R;PTS=100;HALTON;Pds=4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Multiple Indicators MIMIC    Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Sample is  4 pds and     60 individuals"));
  EXPECT_TRUE(h.Has("Indicator YP (Probit): constant, loading, ln(1/sigma)"));
  EXPECT_TRUE(h.Has("Causes of the latent variable"));
  for (const char* label : {"A_YP", "L_YC", "T_YR", "X1", "LnSigma"})
    EXPECT_TRUE(h.Has(label)) << label;
  // The probit's and the Poisson's third parameters and the last loading stay at 1.
  const Vec B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 11u);
  for (const std::size_t fixed : {2u, 5u, 7u}) EXPECT_EQ(B[fixed], 1.0) << fixed;
  EXPECT_TRUE(h.Has("Fixed Parameter"));
}

TEST(MimicEstimation, SearchStoppedShortWarnsAndSaysSo) {
  RegressHarness h;
  Load(h);
  h.Run("MIMIC;Lhs=yp,yc,yr;Rhs=one,x1;Model=P,C,R;PTS=100;HALTON;Pds=4;Maxit=2$");
  EXPECT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
  EXPECT_TRUE(h.HasError(1236, "")) << h.Dump();
  EXPECT_TRUE(h.Has("Not converged: these values are where the iterations stopped.")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
}

TEST(MimicEstimation, RequestsItDoesNotServeAreRefused) {
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"MIMIC;Lhs=yp,yr;Rhs=one,x1;Model=P,R;Start=0,1,0,1,1,0,0$", 890, "MIMIC;Start"},
      {"MIMIC;Lhs=yp,yr;Rhs=one,x1;Model=P,R;EQ2=x2$", 890, "MIMIC;Eq"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    Load(h);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Multiple Indicators MIMIC    Model")) << c.command;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
