// DECOMPOSE end to end: the model estimated on two samples and on both, the averages of its
// fitted function under each coefficient set and the Wald test of the two samples'
// coefficients against R (tests/oracle/userfunc/make_decompose_oracle.R), the sample given
// back, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/decomposition.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

class DecomposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = testing::ReadReference("tests/oracle/userfunc/decompose_reference.txt");
    ASSERT_FALSE(r_.empty());
    Run("IMPORT;FILE=" + RegressHarness::Fixture("userfunc/spector.csv") + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  // The averages F(c, s) in the order of the reference: set a, b, third; sample a, b.
  static std::vector<double> Averages() {
    const DecompositionAverages& a = LastDecomposition();
    return {a.F[1][1], a.F[1][2], a.F[2][1], a.F[2][2], a.F[3][1], a.F[3][2]};
  }
  void ExpectReference(const std::string& tag, double tolerance) {
    const std::vector<double> F = Averages();
    const std::vector<double>& want = r_.at(tag + "_F");
    ASSERT_EQ(want.size(), F.size());
    for (std::size_t i = 0; i < F.size(); ++i) EXPECT_NEAR(F[i], want[i], tolerance) << tag << i;
    const TwoSampleSetupStoreRecord& t = PartialsModelSetup.two_sample;
    const std::vector<double>& wald = r_.at(tag + "_wald");
    EXPECT_NEAR(t.wald, wald[0], 1e4 * tolerance * wald[0]);
    EXPECT_EQ(t.df, static_cast<int>(wald[1]));
    EXPECT_NEAR(t.p_value, wald[2], 1e-4);
    EXPECT_EQ(LastDecomposition().Na, static_cast<int>(r_.at(tag + "_n")[0]));
    EXPECT_EQ(LastDecomposition().Nb, static_cast<int>(r_.at(tag + "_n")[1]));
  }
  RegressHarness h_;
  std::map<std::string, std::vector<double>> r_;
};

// A probit estimated on psi = 1, psi = 0 and the pooled sample, a regression with the
// weighted third set and a user's function fitted by NLSQ equal R's averages and Wald
// statistics; the output carries the decomposition's lines with those numbers.
TEST_F(DecomposeTest, ProbitWeightedRegressionAndUserFunctionEqualR) {
  Run("DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa,tuce;Group=psi$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectReference("probit", 1e-6);
  EXPECT_TRUE(h_.Has("Model Used in Computations = Probit:Probability(GRADE=1)")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Chi squared[  3] =          4.0997   , P Value = 0.2509")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Pooled             0.376313     (*,1)  0.327431     (*,0)        32"));
  EXPECT_TRUE(h_.Has("Total Change in Function    (a,1) - (b,0) = 0.404724     ( 100.00%)"));

  Run("DECOMPOSE;Model=REGRESS;Lhs=grade;Rhs=one,gpa,tuce;Group=psi=1,0;Theta=0.5$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectReference("regress_weighted", 1e-9);
  EXPECT_TRUE(h_.Has("Weighted ")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Model Used in Computations = Linear Regression Function"));

  // A user's function is fitted by NLSQ on each sample.
  Run("DECOMPOSE;Function=b1+b2*gpa+b3*tuce;Labels=b1,b2,b3;Start=0,0,0;Lhs=grade;Group=psi$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectReference("nlsq_linear", 1e-7);
  EXPECT_TRUE(h_.Has("Model Used in Computations = User Defined Nonlinear Function"));
}

// The estimations run on parts of the current sample; afterwards the sample is the one the
// command found (here without the rows REJECT took out) and the stored set-up is that of the
// pooled estimation, so PARTIALS after DECOMPOSE analyses the pooled model.
TEST_F(DecomposeTest, SampleIsGivenBackAndThePooledModelStaysStored) {
  Run("REJECT;tuce<15$");
  const int before = DataAreaShape.SampleCount;
  ASSERT_LT(before, 32);
  Run("DECOMPOSE;Model=REGRESS;Lhs=grade;Rhs=one,gpa,tuce;Group=psi$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(DataAreaShape.SampleCount, before);
  EXPECT_EQ(LastDecomposition().Na + LastDecomposition().Nb, before);
  EXPECT_EQ(PartialsModelSetup.two_sample.mode, 0);
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(PartialsModelSetup.b[At(j)], b[At(j - 1)]) << j;
  Run("PARTIALS;Effects:gpa$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
}

// Each refusal reports its number and text, runs no estimation and leaves the sample as it
// was.
TEST_F(DecomposeTest, RefusalsReportTheirTexts) {
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"DECOMPOSE;Lhs=grade;Rhs=one,gpa;Group=psi$",
       "784: DECOMPOSE needs ;Model=the verb of the model command."},
      {"DECOMPOSE;Model=PARTIALS;Lhs=grade;Rhs=one,gpa;Group=psi$",
       "784: DECOMPOSE;Model=PARTIALS is not a model to estimate."},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa$",
       "784: DECOMPOSE needs ;Group=variable or ;Group=variable=a,b."},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa;Group=zzz$",
       "784: DECOMPOSE;Group=ZZZ... Cannot find the variable."},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa;Group=psi=1,x$",
       "784: DECOMPOSE;Group=variable=a,b needs two integer values."},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa;Group=psi=1,1$",
       "784: DECOMPOSE;Group=variable=a,b. The values must differ."},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa;Group=psi=1,3$",
       "784: Sample size too small for decomposition"},
      {"DECOMPOSE;Model=PROBIT;Lhs=grade;Rhs=one,gpa;Group=psi;Theta=1.5$",
       "756: DECOMPOSE;Theta=value$ Value is not between 0 and 1."},
      {"DECOMPOSE;Model=REGRESS;Function=b1+b2*gpa;Labels=b1,b2;Lhs=grade;Group=psi$",
       "784: DECOMPOSE takes ;Model= or ;Function=, not both."},
  };
  for (const Case& c : cases) {
    Run(c.command);
    const std::vector<std::string> e = h_.Errors();
    ASSERT_EQ(e.size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_NE(e[0].find(c.error), std::string::npos) << c.command << "\n" << e[0];
    EXPECT_FALSE(h_.Has("DECOMPOSE: model estimated")) << c.command;
    EXPECT_EQ(DataAreaShape.SampleCount, 32) << c.command;
  }
}

// A model that fails on a sample ends the command after its own message, with the sample
// given back and no decomposition written.
TEST_F(DecomposeTest, AnEstimationThatFailsEndsTheCommand) {
  Run("DECOMPOSE;Model=PROBIT;Lhs=tuce;Rhs=one,gpa;Group=psi$");
  const std::vector<std::string> e = h_.Errors();
  ASSERT_GE(e.size(), 2u) << h_.Dump();
  EXPECT_NE(e.back().find("784: DECOMPOSE: PROBIT stored no model for PSI = 1."), std::string::npos)
      << e.back();
  EXPECT_FALSE(h_.Has("Decomposition of Changes in Average Functions"));
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(PartialsModelSetup.two_sample.mode, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
