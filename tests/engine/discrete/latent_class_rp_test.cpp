// The latent class logit with random parameters (LCRP) against R's simulator with the same
// Halton points (tests/oracle/discrete/make_latent_class_rp_oracle.R: two classes, x1 normal in
// each, class model ONE and inc, 25 draws): the simulated log likelihood at fixed parameters,
// the estimates with their standard errors, and the forms still refused.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr std::int64_t kCells = 900 * 20000;
constexpr const char* kData = "discrete/latent_class.csv";
constexpr const char* kModel =
    "LCRP;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Lcm=inc;Pts=2;Pds=8;Fcn=x1(n);Halton;Draws=25";

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/latent_class_rp_reference.txt");
  return ref;
}

TEST(LatentClassRandomParameters, MatchesRsSimulatorWithTheSameHaltonPoints) {
  const ChoiceModelWatch watch;
  const auto& ref = Reference();
  const std::vector<double>& at = ref.at("theta");
  std::ostringstream start;
  start.precision(17);
  for (std::size_t i = 0; i < at.size(); ++i) start << (i > 0 ? "," : "") << at[i];
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kModel) + ";Start=" + start.str() + ";Maxit=0$");
    ASSERT_EQ(watch.Layout().k, 12) << h.Dump();
    std::vector<double> full = {0.0};
    full.insert(full.end(), at.begin(), at.end());
    full.insert(full.end(), 2, 0.0);
    double logl = 0.0;
    LatentClassUnitResult r;
    for (const MixedLogitUnit& u : watch.Sample().units) {
      EvaluateLatentClassUnit(watch.Layout(), watch.Mixed(), u, full.data(), false, r);
      logl += r.logl;
    }
    EXPECT_NEAR(logl, ref.at("logl.at")[0], 1e-10 * std::fabs(logl));
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Tlg=1e-12$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Latent Class Mixed (RP) Logit Model"));
  EXPECT_TRUE(h.Has("NSX1|2"));
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& want = ref.at("estimates");
  const std::vector<double>& want_se = ref.at("se");
  ASSERT_EQ(b.size(), want.size() + 2);
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(b[k], want[k], 1e-5) << k;
    EXPECT_NEAR(se[k] / want_se[k], 1.0, 1e-4) << k;
  }
  EXPECT_EQ(b[want.size()], 0.0);
}

TEST(LatentClassRandomParameters, TiedSpreadsMatchRsSimulator) {
  // ;Fcn=x1(n,0.5): each class's spread of x1 is half its mean (one parameter for both).
  const auto& ref = Reference();
  std::string model = kModel;
  model.replace(model.find("Fcn=x1(n)"), 9, "Fcn=x1(n,0.5)");
  const std::vector<double>& at = ref.at("tied.theta");
  std::ostringstream start;
  start.precision(17);
  for (std::size_t i = 0; i < at.size(); ++i) start << (i > 0 ? "," : "") << at[i];
  {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(model + ";Start=" + start.str() + ";Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double logl = RegressHarness::Scalar("LOGL");
    EXPECT_NEAR(logl, ref.at("tied.logl.at")[0], 1e-10 * std::fabs(logl));
  }
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(model + ";Tlg=1e-12$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("tied.logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& want = ref.at("tied.estimates");
  const std::vector<double>& want_se = ref.at("tied.se");
  // B: b1 b2 b3 s of each class (s the tied parameter, b1's value), then the class model.
  ASSERT_EQ(b.size(), 12U);
  const int place[] = {0, 1, 2, 4, 5, 6, 8, 9};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(b[static_cast<std::size_t>(place[k])], want[k], 1e-5) << k;
    EXPECT_NEAR(se[static_cast<std::size_t>(place[k])] / want_se[k], 1.0, 1e-4) << k;
  }
}

TEST(LatentClassRandomParameters, FormsNotCarriedOutYet) {
  struct Case {
    const char* options;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {";Fix=x2", 890, "FIX with LCRP"},
      {";Rst=b1,b2,b3,b4,b1,b2,b3,b4,b5,b6", 1020, "Problem found in ;RST=list specification."},
  };
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kModel) + c.options + ";Maxit=0$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.options << "\n" << h.Dump();
  }
  // Latent classes clear the error components: the model runs without them and says so.
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run(std::string(kModel) + ";Ecm=(a,b);Maxit=0$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Note: Latent class model. ;ECM is not used.")) << h.Dump();
  EXPECT_TRUE(h.Has("Latent Class Mixed (RP) Logit Model")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
