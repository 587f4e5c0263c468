// The two-part forms of the random-parameters driver on a seeded panel (SELECT;Lhs=y1,d;
// Rh1=..;Rh2=.. after PROBIT;Hold, with ;TPM uncorrelated, else correlated): one draw's
// individual likelihoods and the fits against an R transcription of the same simulated
// likelihood with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_two_part_oracle.R), the base model at zero scales,
// the labels and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/mixed/random_parameters_support.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

const Vec& Ref(const std::string& key) {
  return MixedOracle("random_parameters_two_part", key);
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/mixed/two_part_panel.csv$");
  h.Run("PROBIT;Lhs=d;Rhs=one,z1;Hold$");
}

std::string Select(const char* form, const char* rest) {
  return std::string("SELECT;Lhs=y1,d;Rh1=one,x1;Rh2=one,z1") + form +
         ";RPM;FCN=one(N),one[N];Pds=4;" + rest + "$";
}

struct Form {
  const char* form;
  const char* key;
  bool correlated;
};
const Form kForms[] = {{";TPM", "uncorrelated", false}, {"", "correlated", true}};

TEST(RandomParametersTwoPart, OneDrawGivesTheTranscribedIndividualLikelihoods) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.key);
    RegressHarness h;
    Load(h);
    h.Run(Select(f.form, "PTS=1;HALTON;Maxit=0"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // x1, z1, the two constants, their scales, theta = 1/sigma (and t).
    Vec theta = {0.0, 0.55, 0.7, 0.9, 0.25, 0.3, 0.2, 1.1, 0.6};
    theta.resize(f.correlated ? 9 : 8);
    ASSERT_EQ(RandomParametersLastRun.fit.sample.layout.K, static_cast<int>(theta.size()) - 1);
    int err = -1;
    RandomParametersCriterionAt(theta, err, true);
    EXPECT_EQ(err, 0);
    const Vec& logl = RandomParametersLastRun.fit.sample.logl;
    const Vec& ref = Ref(std::string("row.") + f.key);
    for (std::size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(logl[i], ref[i], 1e-10 * std::fabs(ref[i])) << i;
  }
}

TEST(RandomParametersTwoPart, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.key);
    RegressHarness h;
    Load(h);
    h.Run(Select(f.form, "PTS=50;HALTON"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = f.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    const Vec b = RegressHarness::Matrix("B");
    EXPECT_DOUBLE_EQ(RegressHarness::Scalar("S"), b[6]);
    if (f.correlated) {
      EXPECT_DOUBLE_EQ(RegressHarness::Scalar("RHO"), b[7]);
    }
    EXPECT_TRUE(h.Has(f.correlated ? "Random parameters sample selection model"
                                   : "Two part model - uncorrelated (e,u)[i,t]"))
        << h.Dump();
    EXPECT_TRUE(h.Has("Standard deviation of regression disturbance"));
    // PARTIALS: the regression function of the first equation, whose effect of x1 is its
    // coefficient with its standard error.
    h.Run("PARTIALS;Effects:x1$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u);
    const Vec se = RegressHarness::StandardErrors();
    EXPECT_NEAR(PartialEffectRows.value[0], b[0], 1e-9);
    EXPECT_NEAR(PartialEffectRows.se[0], se[0], 1e-7 * se[0]);
    EXPECT_NEAR(PartialEffectRows.value[0], Ref(key + ".b")[0], 1e-5);
    EXPECT_NEAR(PartialEffectRows.se[0], Ref(key + ".se")[0], 1e-4 * se[0]);
  }
}

TEST(RandomParametersTwoPart, StartGivesEveryParameterAsReported) {
  // ;Start= in the reported parameterisation (sigma, rho): at one draw and no iterations the
  // individuals' likelihoods are the transcribed ones at that point, and B gives the start back.
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.key);
    RegressHarness h;
    Load(h);
    Vec start = {0.55, 0.7, 0.9, 0.25, 0.3, 0.2, 1.0 / 1.1, std::tanh(0.3)};
    start.resize(f.correlated ? 8 : 7);
    std::string text;
    for (double v : start) {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", v);
      text += (text.empty() ? "" : ",") + std::string(number);
    }
    h.Run(Select(f.form, ("PTS=1;HALTON;Maxit=0;Start=" + text).c_str()));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const Vec& logl = RandomParametersLastRun.fit.sample.logl;
    const Vec& ref = Ref(std::string("row.") + f.key);
    for (std::size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(logl[i], ref[i], 1e-10 * std::fabs(ref[i])) << i;
    ExpectVectorNear(RegressHarness::Matrix("B"), start, 1e-12, "B");
  }
  // The checks of the reported scale and correlation, and the count.
  struct Bad {
    const char* form;
    const char* start;
    int code;
    const char* text;
  };
  const Bad bad[] = {
      {"", "0,0,0,0,0.1,0.1,1,1.2", 701, "Starting value for RHO must be in (-1,1)."},
      {";TPM", "0,0,0,0,0.1,0.1,-1", 702, "Start value for sigma, theta (or lambda) must be > 0."},
      {";TPM", "0,0,0,0,0.1,0.1", 32, ""},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.start);
    RegressHarness h;
    Load(h);
    h.Run(Select(c.form, (std::string("PTS=5;Start=") + c.start).c_str()));
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
}

TEST(RandomParametersTwoPart, RefusalsOfTheSetUp) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/mixed/two_part_panel.csv$");
  h.Run("LOGIT;Lhs=d;Rhs=one,z1;Hold$");
  // The correlated form needs a held probit; the uncorrelated one takes the logit's link.
  h.Run(Select("", "PTS=5;HALTON"));
  EXPECT_TRUE(h.HasError(737, "Correlation of (e,u) can only be done with probit.")) << h.Dump();
  const std::size_t before = h.Errors().size();
  h.Run(Select(";TPM", "PTS=5;HALTON"));
  EXPECT_EQ(h.Errors().size(), before) << h.Dump();
  // Both lists are needed.
  h.Run("SELECT;Lhs=y1,d;Rh1=one,x1;TPM;RPM;FCN=one(N);Pds=4;PTS=5$");
  EXPECT_TRUE(h.HasError(691, "BivPrb/2Part needs y1,y2, RH1 and RH2. Mdl is incomplete."))
      << h.Dump();
}

TEST(RandomParametersTwoPart, AutocorrelatedTwoEquationFormsHaveTheirOwnGradient) {
  // ;AR1 on the two-part and bivariate probit forms: the criterion's gradient against central
  // differences away from the estimates, and the autocorrelations' labels after the composed
  // name_e labels.
  const char* const bivariate =
      "BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;RPM;FCN=one(N);AR1;PTS=10;Pds=5;Maxit=0$";
  const char* const commands[] = {
      "",
      "SELECT;Lhs=y1,d;Rh1=one,x1;Rh2=one,z1;TPM;RPM;FCN=one(N),one[N];AR1;PTS=10;Pds=4;"
      "Maxit=0$",
      "SELECT;Lhs=y1,d;Rh1=one,x1;Rh2=one,z1;RPM;FCN=one(N);AR1;PTS=10;Pds=4;Maxit=0$"};
  for (const char* command : {commands[1], commands[2], bivariate}) {
    SCOPED_TRACE(command);
    RegressHarness h;
    if (command == bivariate)
      h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
            "/tests/scripts/random_parameters_bivariate.csv$");
    else
      Load(h);
    h.Run(command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("ar1ONE")) << h.Dump();
    RandomParametersSample& s = RandomParametersLastRun.fit.sample;
    ASSERT_EQ(s.layout.AR1, 1);
    const int n = s.layout.NPAR;
    std::vector<double> b = RandomParametersLastRun.fit.free_b;
    for (int i = 1; i <= n; ++i) b[static_cast<std::size_t>(i)] += 0.02 * (i % 2 == 0 ? 1 : -1);
    b[static_cast<std::size_t>(s.map[static_cast<std::size_t>(s.layout.Autocorrelation(1))])] = 0.3;
    const auto F = [&](const std::vector<double>& at, std::vector<double>& g) {
      g.assign(static_cast<std::size_t>(n + 1), 0.0);
      std::vector<double> H(static_cast<std::size_t>((n + 2) * (n + 2)), 0.0);
      CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
      EvaluateRandomParametersCriterion({}, Vec1<const double>(at.data(), n), out, s);
      EXPECT_EQ(out.err, 0);
      return out.F;
    };
    std::vector<double> g, scratch;
    F(b, g);
    const std::vector<double> num = DifferenceGradient(
        [&](const std::vector<double>& at) { return F(at, scratch); }, b, 1, ScaledStep(1e-6));
    ASSERT_EQ(num.size(), static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
      const double numeric = num[static_cast<std::size_t>(i - 1)];
      EXPECT_NEAR(g[static_cast<std::size_t>(i)], numeric, 1e-5 * std::max(1.0, std::fabs(numeric)))
          << i;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
