// The covariance options, willingness to pay and linear restrictions of the latent class logit:
// ;Robust and ;Cluster against the sandwiches of the persons' scores written out in R, ;WTP
// against the posterior-weighted ratios (tests/oracle/discrete/make_latent_class_options_oracle.R),
// ;Cml: against R's optim of the restricted likelihood (make_latent_class_rst_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr std::int64_t kCells = 900 * 20000;
constexpr const char* kData = "discrete/latent_class.csv";
// R's start values, so that the classes come out in R's order.
constexpr const char* kModel =
    "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Lcm=inc;Pts=2;Pds=8;"
    "Start=-1.0,0.6,1.2,-0.2,1.5,-0.6,0.2,0.5;Tlg=1e-12";

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/discrete/latent_class_options_reference.txt");
  return ref;
}

TEST(LatentClassOptions, RobustAndClusteredCovarianceMatchRsSandwiches) {
  const auto& ref = Reference();
  struct Case {
    const char* options;
    const char* key;
    const char* note;
  };
  const Case cases[] = {
      {"", "se", nullptr},
      {";Robust", "robust.se", "Robust Covariance Matrix,  VC = <H>G<H>."},
      // 32 situations: four persons of 8 situations a cluster.
      {";Cluster=32", "cluster.se",
       "Covariance matrix for the model is adjusted for data clustering."},
  };
  for (const Case& c : cases) {
    RegressHarness h(kCells);
    RegressHarness::LoadCsv(kData);
    h.Run(std::string(kModel) + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("logl")[0], 1e-6) << c.key;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> se = RegressHarness::StandardErrors();
    const std::vector<double>& want = ref.at("estimates");
    const std::vector<double>& want_se = ref.at(c.key);
    ASSERT_EQ(b.size(), want.size() + 2);
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_NEAR(b[k], want[k], 1e-5) << c.key << " " << k;
      EXPECT_NEAR(se[k] / want_se[k], 1.0, 1e-4) << c.key << " " << k;
    }
    if (c.note != nullptr) EXPECT_TRUE(h.Has(c.note)) << c.key << "\n" << h.Dump();
  }
}

TEST(LatentClassOptions, WillingnessToPayIsThePosteriorWeightedRatio) {
  const auto& ref = Reference();
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  // x2 named by its own label, x1 by class 2's: both are the coefficient in every class.
  h.Run(std::string(kModel) + ";Wtp=x2/x1|2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> wtp = RegressHarness::Matrix("WTP_I");
  const std::vector<double> sd = RegressHarness::Matrix("SDWTP_I");
  ASSERT_EQ(wtp.size(), 500U);
  ASSERT_EQ(sd.size(), 500U);
  const std::vector<double>& first = ref.at("wtp.first");
  const std::vector<double>& sd_first = ref.at("sdwtp.first");
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_NEAR(wtp[i], first[i], 1e-5 * std::max(1.0, first[i])) << i;
    EXPECT_NEAR(sd[i], sd_first[i], 1e-5 * std::max(1.0, sd_first[i])) << i;
  }
  double total = 0.0;
  for (double v : wtp) total += v;
  EXPECT_NEAR(total, ref.at("wtp.sum")[0], 1e-5 * ref.at("wtp.sum")[0]);
  // An unknown name is refused as under the other forms.
  RegressHarness k(kCells);
  RegressHarness::LoadCsv(kData);
  k.Run(std::string(kModel) + ";Maxit=0;Wtp=x9/x1$");
  EXPECT_TRUE(k.HasError(1140, "T variable name in  Tvar/Cvar is not in model")) << k.Dump();
}

TEST(LatentClassOptions, LinearRestrictionMatchesRsRestrictedOptim) {
  // x1's coefficient common to the two classes: the same model as ;Rst=b1,b2,b3,b1,c2,c3,t1,0.
  const auto ref = ReadReference("tests/oracle/discrete/latent_class_rst_reference.txt");
  RegressHarness h(kCells);
  RegressHarness::LoadCsv(kData);
  h.Run("LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pts=2;Pds=8;Cml:b(1)-b(4)=0;Tlg=1e-12$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 8U);
  const std::vector<double>& want = ref.at("estimates");
  const std::vector<double>& want_se = ref.at("se");
  const int place[] = {0, 1, 2, 4, 5, 6};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_NEAR(b[static_cast<std::size_t>(place[k])], want[k], 1e-5) << k;
    EXPECT_NEAR(se[static_cast<std::size_t>(place[k])] / want_se[k], 1.0, 1e-4) << k;
  }
  EXPECT_NEAR(b[3], b[0], 1e-10);
  EXPECT_NEAR(se[3], se[0], 1e-10);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
