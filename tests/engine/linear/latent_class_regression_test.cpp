// REGRESS;Seq, the latent class linear regression, through the command loop: two classes on
// flexmix's NPreg reach the maximum of flexmix's likelihood (with constant class
// probabilities and with a class-probability variable; flexmix's EM solution polished by
// optim), one class is the normal regression by maximum likelihood,
// and ;Rst= counts the parameters of the form in use
// (tests/oracle/linear/make_latent_class_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/linear/latent_class_reference.txt");
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

class LatentClassRegressionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegressHarness::LoadCsv("linear/npreg.csv"); }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  RegressHarness h_;
};

// The mixture likelihood has local maxima: the runs start near flexmix's best solution
// (;Start= in the order class 1 constant, slope, 1/sigma, class 2 ..., class-2 logit).
TEST_F(LatentClassRegressionTest, TwoClassesReachFlexmixLogLikelihood) {
  Run("REGRESS;Lhs=yn;Rhs=one,x;Seq;Start=30,0.5,0.1,0,5,0.3,0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  // flexmix's own solution (its sigma divides by n - rank) lies just below the maximum.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("two.logl")[0], 1e-4) << h_.Dump();
  EXPECT_GE(RegressHarness::Scalar("LOGL"), R("two.flexmix_logl")[0]);
  // (constant, slope, 1/sigma) of each class and the class-2 logit: the classes in the order
  // of their slopes.
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 7u);
  const bool swapped = b[1] > b[4];
  for (int j = 0; j < 2; ++j) {
    const Values& want = R("two.class" + std::to_string(j + 1));
    const int at = 3 * ((j == 0) == swapped ? 1 : 0);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(b[static_cast<std::size_t>(at + k)], want[static_cast<std::size_t>(k)],
                  2e-3 * std::max(1.0, std::fabs(want[static_cast<std::size_t>(k)])))
          << "class " << j + 1 << " parameter " << k;
  }
  const double prior2 = 1.0 / (1.0 + std::exp(-b[6]));
  const double want2 = R(swapped ? "two.class1" : "two.class2")[3];
  EXPECT_NEAR(prior2, want2, 1e-3);
  EXPECT_TRUE(h_.Has("Model parameters for latent class  1"));
  EXPECT_TRUE(h_.Has("Estimated parameters of class probability model"));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

TEST_F(LatentClassRegressionTest, ClassProbabilityVariablesReachFlexmixConcomitantModel) {
  Run("REGRESS;Lhs=yn;Rhs=one,x;Rh2=yb;Seq;Start=25,2,0.2,4,2.5,0.2,0.5,-3$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("conc.logl")[0], 1e-4) << h_.Dump();
  EXPECT_GE(RegressHarness::Scalar("LOGL"), R("conc.flexmix_logl")[0]);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 8u);
}

TEST_F(LatentClassRegressionTest, OneClassIsTheNormalRegressionByMaximumLikelihood) {
  Run("REGRESS;Lhs=yn;Rhs=one,x;Seq;Pts=1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("one.logl")[0], 1e-6);
  const Values b = RegressHarness::Matrix("B");
  const Values& want = R("one.b");  // constant, slope, 1/sigma
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(b[k], want[k], 1e-5 * std::max(1.0, std::fabs(want[k]))) << k;
}

// The ordered form's likelihood at given values (no iterations): three classes whose
// probabilities are an ordered probit in ONE and yb with the threshold mu2.
TEST_F(LatentClassRegressionTest, OrderedClassProbabilitiesGiveTheLikelihood) {
  std::string start;
  for (double v : R("ordered.start")) start += (start.empty() ? "" : ",") + std::to_string(v);
  Run("REGRESS;Lhs=yn,yb;Rhs=one,x;Rh2=yb;Seq;Pts=3;Maxit=0;Start=" + start + "$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("ordered.logl")[0], 1e-8) << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 12u);
  EXPECT_EQ(b[11], 0.8);
}

// The ordered form (more than one name in ;Lhs=) has (K+1)J + M + J - 2 parameters: with
// K = 2, M = 2 and J = 3 that is 12, where the multinomial-logit form would have 13.
TEST_F(LatentClassRegressionTest, RestrictionListCountsTheOrderedFormsParameters) {
  const std::string model = "REGRESS;Lhs=yn,yb;Rhs=one,x;Rh2=yb;Seq;Pts=3;Maxit=0;Rst=";
  Run(model + "a1,a2,a3,a4,a5,a6,a7,a8,a9,g1,g2,m2,m3$");
  ASSERT_FALSE(h_.Errors().empty());
  EXPECT_TRUE(h_.Has("Expected  12 specifications in RST/CML list. Found  13.")) << h_.Dump();
  Run(model + "a1,a2,a3,a4,a5,a6,a7,a8,a9,g1,g2,m2$");
  EXPECT_FALSE(h_.Has("specifications in RST/CML list")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 12u) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
