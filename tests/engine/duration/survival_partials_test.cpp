// SIMULATE and PARTIALS after the parametric SURVIVAL models: the stored function is the hazard
// at each observation's own duration. The sample average of the hazard, the average partial
// effect of age and the hazard profile over set durations, with their delta-method standard
// errors, against survreg (tests/oracle/duration/make_survival_partials_oracle.R) for the
// Weibull, exponential, loglogistic and lognormal models; the gamma-heterogeneity, ;Hfn,
// split-population, Gompertz and generalized gamma forms against the hazard formed here from B; the
// Cox model and the life tables store no set-up.
#include <gtest/gtest.h>

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

class SurvivalPartials : public ::testing::Test {
 protected:
  void SetUp() override {
    OptimizerSettings.confidence_level = 0.95;
    RegressHarness::LoadCsv("duration/lung.csv");
    Run("CREATE;logt=log(time)$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  // The first row of the last PARTIALS or SIMULATE: value and standard error.
  std::vector<double> FirstRow() const {
    if (PartialEffectRows.value.empty()) return {};
    return {PartialEffectRows.value[0], PartialEffectRows.se[0]};
  }
  RegressHarness h_;
};

TEST_F(SurvivalPartials, HazardAverageAndAgeEffectEqualSurvreg) {
  const auto ref = testing::ReadReference("tests/oracle/duration/survival_partials_reference.txt");
  ASSERT_FALSE(ref.empty());
  struct Case {
    const char* key;
    const char* model;
    const char* label;
  };
  const Case cases[] = {
      {"weibull", "Weibull", "Hazard function for Weibull model"},
      {"exponential", "Exponential", "Hazard function for exponential model"},
      {"loglogistic", "Logistic", "Hazard function for loglogistic model"},
      {"lognormal", "Normal", "Hazard function for lognormal model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Run(std::string("SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=") + c.model + ";Alg=Newton$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::pair<const char*, const char*> passes[] = {{"SIMULATE$", ".mean"},
                                                          {"PARTIALS;Effects:age$", ".ape_age"}};
    for (const auto& [command, suffix] : passes) {
      SCOPED_TRACE(command);
      Run(command);
      ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
      EXPECT_TRUE(h_.Has(c.label)) << h_.Dump();
      const std::vector<double> want = ref.at(std::string(c.key) + suffix);
      const std::vector<double> got = FirstRow();
      ASSERT_EQ(got.size(), 2u) << h_.Dump();
      EXPECT_NEAR(got[0], want[0], 1e-5 * std::fabs(want[0]));
      EXPECT_NEAR(got[1], want[1], 2e-5 * want[1]);
    }
    // The hazard profile over durations: every observation's duration set to e^4 .. e^7.
    Run("SIMULATE;Scenario:&logt=4(1)7$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<double> grid = ref.at(std::string(c.key) + ".grid");
    const std::vector<double> grid_se = ref.at(std::string(c.key) + ".grid.se");
    ASSERT_EQ(PartialEffectRows.value.size(), grid.size() + 1) << h_.Dump();
    for (std::size_t i = 0; i < grid.size(); ++i) {
      EXPECT_NEAR(PartialEffectRows.value[i + 1], grid[i], 1e-5 * grid[i]) << i;
      EXPECT_NEAR(PartialEffectRows.se[i + 1], grid_se[i], 2e-5 * grid_se[i]) << i;
    }
  }
}

// The hazards of the Weibull model with gamma heterogeneity, with ;Hfn=sex and with the split
// population ;Rh2=one,sex, formed from B (b~ the accelerated-failure-time coefficients,
// lambda = exp(-x'b~)) at every observation.
TEST_F(SurvivalPartials, HeterogeneityAndSplitFormsAverageTheirOwnHazard) {
  enum Form { kGamma, kVariance, kSplit };
  struct Case {
    const char* command;
    Form form;  // B = (b~, theta, sigma), (b~, delta, sigma) or (b~ of one and age, g, sigma)
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Het$", kGamma},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Hfn=sex$", kVariance},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Rh2=one,sex;Model=Weibull$", kSplit},
  };
  const int age = FindVariable(EngineName("AGE")), sex = FindVariable(EngineName("SEX"));
  const int time = FindVariable(EngineName("TIME"));
  ASSERT_GT(age, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.command);
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 5u);
    double sum = 0.0;
    for (int r = 1; r <= 228; ++r) {
      const double a = FetchDataCell(r, age - 1), x = FetchDataCell(r, sex - 1);
      const double t = FetchDataCell(r, time - 1);
      const double index = c.form == kSplit ? B[0] + B[1] * a : B[0] + B[1] * a + B[2] * x;
      const double lambda = std::exp(-index);
      const double sigma = c.form == kVariance ? B[4] * std::exp(B[3] * x) : B[4];
      const double p = 1.0 / sigma, u = std::pow(lambda * t, p);
      double h = p * lambda * std::pow(lambda * t, p - 1.0);
      if (c.form == kGamma) h /= 1.0 + B[3] * u;
      if (c.form == kSplit) {
        // A failure is eventual with probability P = Phi(-q), q = g1 + g2 sex.
        const double P = 0.5 * std::erfc((B[2] + B[3] * x) / std::sqrt(2.0));
        const double S = std::exp(-u);
        h = P * h * S / (1.0 - P + P * S);
      }
      sum += h;
    }
    Run("SIMULATE$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<double> got = FirstRow();
    ASSERT_EQ(got.size(), 2u) << h_.Dump();
    EXPECT_NEAR(got[0], sum / 228.0, 1e-9 * sum / 228.0);
    EXPECT_GT(got[1], 0.0);
  }
  EXPECT_TRUE(h_.Has("Hazard function for Weibull model")) << h_.Dump();
}

// The Gompertz model of the duration itself (the hazard e^(lambda t)/sigma, and lambda
// e^(sigma t) in the proportional-hazards form) and the generalized gamma model (the hazard
// p u^theta e^-u / (t Gamma(theta) Q(theta, u)), u = (lambda t)^p), formed from B.
TEST_F(SurvivalPartials, GompertzAndGeneralizedGammaAverageTheirOwnHazard) {
  enum Form { kGompertz, kGompertzPh, kGamma };
  struct Case {
    const char* data;
    const char* command;
    Form form;
  };
  const Case cases[] = {
      {"duration/gompertz.csv", "SURVIVAL;Lhs=dur,dead;Rhs=one,x;Model=Gompertz;Start=0,0,1$",
       kGompertz},
      {"duration/lung.csv",
       "CREATE;t100=time/100$\nSURVIVAL;Lhs=t100,died;Rhs=one,age,sex;Model=P;Start=-2,0,0,1$",
       kGompertzPh},
      {"duration/lung.csv",
       "CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Gamma$", kGamma},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness::LoadCsv(c.data);
    Run(c.command);
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
    const std::vector<double> B = RegressHarness::Matrix("B");
    const bool lung = c.form != kGompertz;
    const int K = lung ? 3 : 2;
    ASSERT_EQ(B.size(), static_cast<std::size_t>(c.form == kGamma ? 5 : K + 1));
    std::vector<int> columns;
    for (const char* name : lung ? std::vector<const char*>{"AGE", "SEX", "TIME"}
                                 : std::vector<const char*>{"X", "DUR"})
      columns.push_back(FindVariable(EngineName(name)) - 1);
    const int rows = lung ? 228 : 300;
    double sum = 0.0;
    for (int r = 1; r <= rows; ++r) {
      double index = B[0], t = FetchDataCell(r, columns.back());
      for (int k = 1; k < K; ++k)
        index += B[static_cast<std::size_t>(k)] *
                 FetchDataCell(r, columns[static_cast<std::size_t>(k - 1)]);
      const double lambda = std::exp(-index);
      if (c.form == kGompertz) {
        sum += std::exp(lambda * t) / B[2];
      } else if (c.form == kGompertzPh) {
        sum += lambda * std::exp(B[3] * t / 100.0);
      } else {
        const double p = 1.0 / B[3], theta = B[4], u = std::pow(lambda * t, p);
        const double S = std::max(boost::math::gamma_q(theta, u), 1e-6);
        sum += p * std::exp(theta * std::log(u) - u - std::lgamma(theta)) / (t * S);
      }
    }
    Run("SIMULATE$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<double> got = FirstRow();
    ASSERT_EQ(got.size(), 2u) << h_.Dump();
    // The incomplete gamma ratio of the engine agrees with Boost's to about 1e-8.
    EXPECT_NEAR(got[0], sum / rows, (c.form == kGamma ? 1e-7 : 1e-9) * sum / rows);
    EXPECT_GT(got[1], 0.0);
  }
  EXPECT_TRUE(h_.Has("Hazard function for gamma model")) << h_.Dump();
}

// After the Cox model and after the life tables, which store no set-up, PARTIALS and SIMULATE
// write the box of a model without one, even when an earlier model stored one.
TEST_F(SurvivalPartials, CoxAndLifeTablesStoreNoSetUp) {
  const char* models[] = {"SURVIVAL;Lhs=logt,died;Rhs=age,sex$", "SURVIVAL;Lhs=logt,died$"};
  for (const char* model : models) {
    SCOPED_TRACE(model);
    Run("SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Weibull$");
    Run("SIMULATE$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ASSERT_FALSE(h_.Has("Previous model did not store model setup for PARTIALS.")) << h_.Dump();
    Run(model);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    for (const char* command : {"PARTIALS;Effects:age$", "SIMULATE$"}) {
      Run(command);
      EXPECT_TRUE(h_.Has("Previous model did not store model setup for PARTIALS.")) << h_.Dump();
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
