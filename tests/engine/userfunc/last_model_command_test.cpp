// LASTMODEL and DISPLAY end to end: the bare verb names the last model; typed parameters and
// covariances are stored as a user-specified set-up (packed, diagonal and full forms) or
// refused with error 783; DISPLAY posts z and P-values as R computes them
// (tests/oracle/userfunc/make_partials_r_oracle.R) and keeps "UsrModel" under ;TABLE=.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

class LastModelTest : public ::testing::Test {
 protected:
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  RegressHarness h_;
};

TEST_F(LastModelTest, BareVerbNamesTheLastModel) {
  Run("LASTMODEL$");
  EXPECT_TRUE(h_.Has("No model has been estimated yet.")) << h_.Dump();
  Run("IMPORT;FILE=" + RegressHarness::Fixture("numerics/mtcars.csv") +
      "$\nREGRESS;Lhs=mpg;Rhs=one,wt$");
  Run("LASTMODEL$");
  EXPECT_TRUE(h_.Has("The last estimated model is Linear Regression Function")) << h_.Dump();
}

// Three parameters with six values are a packed lower triangle, with three a diagonal (kept as
// the full matrix); two parameters without labels are named _B001 and _B002.
TEST_F(LastModelTest, StoresTheTypedModelInEveryCovarianceForm) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  Run("LASTMODEL;Parameters=1,2;Covariance=1,0,0,1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(s.type, 99);
  ASSERT_EQ(s.labels.size(), 3u);
  EXPECT_EQ(s.labels[1], EngineName("_B001"));
  EXPECT_EQ(s.labels[2], EngineName("_B002"));

  Run("LASTMODEL;Parameters=1,2,3;Labels=a,b,c;Covariance=1,0.1,2,0.2,0.3,3$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double> packed = {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3};
  ASSERT_EQ(s.K, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.V[static_cast<std::size_t>(i + 1)], packed[i]) << i;
  EXPECT_EQ(s.b[3], 3.0);

  Run("LASTMODEL;Parameters=1,2,3;Covariance=4,5,6$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<double> diagonal = {4, 0, 0, 0, 5, 0, 0, 0, 6};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(s.V[static_cast<std::size_t>(i + 1)], diagonal[i]) << i;

  // The typed model has no function of its own: SIMULATE must be given one.
  Run("SIMULATE$");
  ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
  EXPECT_TRUE(h_.Has("Stored user model: give its ;Function= with ;Labels=")) << h_.Dump();
}

TEST_F(LastModelTest, RefusalsReport783AndStoreNothing) {
  Run("LASTMODEL;Parameters=1,2;Covariance=1,0,0,1$");
  const std::pair<const char*, const char*> cases[] = {
      {"LASTMODEL;Parameters=1,2,3;Covariance=1,2,3,4,5$",
       "Covariance matrix is the wrong size for parameters"},
      {"LASTMODEL;Parameters=1,2;Covariance=1,0.5,0.2,1$", "Covariance matrix is not symmetric"},
      {"LASTMODEL;Parameters=1,2;Labels=a$", "LastModel must include ;Parameters and ;Covariance"},
      {"LASTMODEL;Parameters=1,2;Labels=a;Covariance=1,0,1$",
       "Number of labels does not match number of parameters"},
      {"LASTMODEL;Parameters=1,2;Covariance=-1,0,1$",
       "Covariance matrix is not nonnegative definite"},
      {"LASTMODEL;Imputation=x;Parameters=1;Covariance=1$",
       ";Imputation is not useable with LAST MODEL"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    Run(command);
    ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
    EXPECT_NE(h_.Errors()[0].find("783"), std::string::npos);
    EXPECT_TRUE(h_.Has(text)) << h_.Dump();
    EXPECT_EQ(PartialsModelSetup.K, 2);  // the earlier set-up stays
  }
}

TEST_F(LastModelTest, DisplayPostsZAndPValuesAndKeepsUsrModel) {
  const auto ref = testing::ReadReference("tests/oracle/userfunc/partials_r_reference.txt");
  Run("DISPLAY;Parameters=0.5,-1.2;Labels=a,b;Covariance=0.04,0.01,0.09;LOgl=-12.5;"
      "Title=My model;TABLE=mine$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("My model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Log Likelihood Function =   -12.5000")) << h_.Dump();
  const auto& z = ref.at("display_z");
  const auto& p = ref.at("display_p");
  char want[64];
  std::snprintf(want, sizeof want, "%8.2f %6.4f", z[0], p[0]);
  EXPECT_TRUE(h_.Has(want)) << want << "\n" << h_.Dump();
  std::snprintf(want, sizeof want, "%8.2f %6.4f", z[1], p[1]);
  EXPECT_TRUE(h_.Has(want)) << want << "\n" << h_.Dump();
  const ModelResultsStoreRecord& store = ModelResultsStore;
  ASSERT_GE(store.count, 1);
  const StoredModel& m = store.model[static_cast<std::size_t>(store.count)];
  EXPECT_EQ(m.name, EngineName("MINE"));
  EXPECT_EQ(m.label, EngineName("UsrModel"));
  EXPECT_EQ(m.statistic_name[1], EngineName("Log-L"));
  EXPECT_FLOAT_EQ(m.estimate[2], -1.2f);
  // DISPLAY stores no set-up for PARTIALS.
  EXPECT_NE(PartialsModelSetup.type, 99);

  // ;TEst= tests restrictions on the labels: the Wald statistic of a + b = 0 as R computes it.
  Run("DISPLAY;Parameters=0.5,-1.2;Labels=a,b;Covariance=0.04,0.01,0.09;TEst=a+b=0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const auto& w = ref.at("display_wald");
  char wide[80], narrow[80];
  std::snprintf(wide, sizeof wide, "=%15.3f  Prob C2 > C2* =%9.5f", w[0], w[1]);
  std::snprintf(narrow, sizeof narrow, "Chi-squared = %7.2f, P value = %6.4f", w[0], w[1]);
  EXPECT_TRUE(h_.Has(wide) || h_.Has(narrow)) << wide << "\n" << h_.Dump();
}

// DISPLAY;Imputation=name inside EXECUTE;Impute combines the typed estimates of the passes as
// a model's own ;Imputation does: the mean of x and its variance typed pass by pass give the
// combined estimate and standard error of the regression of x on a constant. A name outside
// the EXECUTE list, and ;Imputation outside a procedure, are refused.
TEST_F(LastModelTest, DisplayImputationCombinesThePasses) {
  std::vector<double> z(40), x(40);
  for (int i = 0; i < 40; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    z[k] = i + 1;
    x[k] = 2.0 + 0.5 * (i + 1) + std::sin(i * 1.7) * 2.0;
    if (i % 4 == 3) x[k] = -999.0;
  }
  testing::LoadColumns({"z", "x"}, {z, x});
  Run("IMPUTE;Lhs=x;Rhs=one,z;Type=M$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  SetRandomSeed(7);
  Run("PROC\nREGRESS;Lhs=x;Rhs=one;Imputation$\nENDPROC\nEXECUTE;Impute;N=3$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const double want = RegressHarness::Matrix("B").at(0);
  const double want_se = std::sqrt(RegressHarness::Matrix("VARB").at(0));
  SetRandomSeed(7);
  Run("PROC\nCALC;mx=xbr(x);vx=var(x)/40$\n"
      "DISPLAY;Parameters=mx;Covariance=vx;Labels=mx;Imputation=model_01$\nENDPROC\n"
      "EXECUTE;Impute;N=3$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  // The last table of the run shows the combination.
  double got = 0.0, got_se = 0.0;
  for (const std::string& line : h_.Lines())
    if (line.rfind("      MX|", 0) == 0) {
      char* end = nullptr;
      got = std::strtod(line.c_str() + 9, &end);
      while (*end == '*') ++end;
      got_se = std::strtod(end, nullptr);
    }
  EXPECT_NEAR(got, want, 1e-4) << h_.Dump();  // printed to six figures
  EXPECT_NEAR(got_se, want_se, 5e-6) << h_.Dump();
  EXPECT_EQ(ImputationRunState.label_index, 0);

  Run("PROC\nDISPLAY;Parameters=1;Covariance=1;Imputation=other$\nENDPROC\n"
      "EXECUTE;Impute;N=2$");
  EXPECT_TRUE(h_.Has("Name in ;IMPUTATION=name is not in list w/ EXEC")) << h_.Dump();
  Run("DISPLAY;Parameters=1;Covariance=1;Imputation=model_01$");
  EXPECT_TRUE(h_.Has(";Imputation is only useable inside a procedure.")) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
