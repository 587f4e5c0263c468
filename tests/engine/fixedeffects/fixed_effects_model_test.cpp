// The unconditional fixed-effects binary models against R's glm with group dummies
// (tests/oracle/fixedeffects/make_fixed_effects_oracle.R): slopes, standard errors from the
// observed Hessian, the clustered covariance, the effects; then the panel limits, the user's
// stop and the independence of the sums from the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;
using Vec = std::vector<double>;

const std::map<std::string, Vec>& Ref() {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/fixedeffects/fixed_effects_reference.txt");
  return ref;
}
double R(const std::string& key) {
  const auto it = Ref().find(key);
  return it == Ref().end() || it->second.empty() ? std::nan("") : it->second[0];
}

const char* const kRegressors[] = {"lwage", "weeks", "smsa", "married"};

class FixedEffectsModelTest : public ::testing::Test {
 protected:
  void Run(const std::string& commands) {
    h_.bridge_.Clear();
    h_.Run(commands);
  }
  std::string Read() const {
    return "RESET$\r\nREAD;File=\"" + RegressHarness::Fixture("fixedeffects/psid_union.csv") +
           "\";Nobs=4165;Nvar=8;Names=1$\r\n";
  }
  RegressHarness h_{900 * 4200};
};

// PROBIT, LOGIT and the complementary log-log: b and the standard errors (the slope block of
// the inverse observed Hessian of the dummy model) equal R's to 1e-6; LOGL, NGROUP, the effect
// of the first estimable group (group 2) and the marks of an all-0 group in ALPHAFE.
TEST_F(FixedEffectsModelTest, BinaryModelsEqualGlmWithGroupDummies) {
  struct Case {
    const char* tag;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"probit", "PROBIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14$"},
      {"logit", "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14$"},
      {"cloglog",
       "PROBIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Model=Cloglog;Tlg=1e-14$"}};
  for (const Case& c : cases) {
    Run(Read() + c.command);
    ASSERT_TRUE(h_.Errors().empty()) << c.tag << "\n" << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const Vec se = RegressHarness::StandardErrors();
    ASSERT_EQ(b.size(), 4u) << c.tag;
    for (int k = 0; k < 4; ++k) {
      const std::string x = kRegressors[k];
      EXPECT_NEAR(b[k], R(std::string(c.tag) + "_b_" + x), 1e-6) << c.tag << " " << x;
      EXPECT_NEAR(se[k], R(std::string(c.tag) + "_se_" + x), 1e-6) << c.tag << " " << x;
    }
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(std::string(c.tag) + "_logl"), 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 595.0);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    const Vec alpha = RegressHarness::Matrix("ALPHAFE");
    ASSERT_EQ(alpha.size(), 595u);
    EXPECT_EQ(alpha[0], -1e10);  // group 1: union is 0 in every year
    EXPECT_NEAR(alpha[1], R(std::string(c.tag) + "_alpha_first"), 1e-5);
    EXPECT_TRUE(h_.Has("Skipped  509 groups with inestimable ai")) << h_.Dump();
  }
}

// The gompit equals the complementary log-log of 1 - y at -z in R; a fractional response equals
// glm(quasibinomial) on the groups whose response changes by more than 0.1.
TEST_F(FixedEffectsModelTest, GompitAndFractionalResponseEqualGlm) {
  Run(Read() +
      "PROBIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Model=Gompertz;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4u);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(b[k], R(std::string("gompit_b_") + kRegressors[k]), 1e-6) << kRegressors[k];
  Run(Read() +
      "CREATE;fr=union*0.8+0.1*smsa$\r\nLOGIT;Lhs=fr;Rhs=one,lwage,weeks,married;FEM;Pds=7;"
      "Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Model fit with fractional response data"));
  b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  const char* const names[] = {"lwage", "weeks", "married"};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(b[k], R(std::string("fractional_b_") + names[k]), 1e-6) << names[k];
}

// The clustered covariance equals sandwich::vcovCL(type = "HC0") of the logit; period effects
// reproduce glm with factor(id) + factor(year); the probit's partial effects at the means with
// the mean effect (for the 0/1 regressors the change from 0 to 1), their standard errors from
// J V J'.
TEST_F(FixedEffectsModelTest, ClusteredCovariancePeriodEffectsAndPartialEffects) {
  Run(Read() + "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14;Cluster=id$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Vec se = RegressHarness::StandardErrors();
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(se[k], R(std::string("logit_clse_") + kRegressors[k]), 1e-6) << kRegressors[k];
  EXPECT_TRUE(h_.Has("Cluster correction of VC is based on panel"));

  Run(Read() + "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14;Time$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 10u);  // four slopes and six period effects
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(b[k], R(std::string("logit_time_b_") + kRegressors[k]), 1e-6) << kRegressors[k];

  Run(Read() + "PROBIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14;Marginal$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  char line[80];
  std::snprintf(line, sizeof line, "| Estimated E[y|means,mean alphai]=%8.3f |", R("pe_E"));
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  std::snprintf(line, sizeof line, "| Estimated scale factor for dE/dx=%8.3f |", R("pe_S"));
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();
  for (const char* x : {"lwage", "weeks"}) {
    std::snprintf(line, sizeof line, "%8.5f", R(std::string("pe_") + x));
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
  }
  // smsa and married are dummies: the change of Prob[y=1] from 0 to 1, with its own standard
  // error (seen in the interval), marked as a dummy.
  for (const char* x : {"smsa", "married"}) {
    std::snprintf(line, sizeof line, "%8.5f", R(std::string("pe_dummy_") + x));
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
    const double lower =
        R(std::string("pe_dummy_") + x) - 1.959963984540054 * R(std::string("pe_dummy_se_") + x);
    std::snprintf(line, sizeof line, "%10.5f", lower);  // the interval's lower end
    EXPECT_TRUE(h_.Has(line)) << x << "\n" << h_.Dump();
  }
  EXPECT_TRUE(h_.Has("#  Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]"));
}

// Row r (from 1) of the variable named name.
double Cell(const char* name, int r) {
  return FetchDataCell(r, FindVariable(EngineName(name)) - 1);
}

// ;Res, ;Keep, ;Prob and ;CProb of the logit: Prob[y=1] equals glm's fitted values in group 2
// (the first estimable group) and uses the mean effect in group 1 (all 0, inestimable); the
// residual is y - P, the prediction 1[P > 0.5]; the joint probability is that of the group's
// observed outcomes. A missing value in one row leaves that row's kept values and its group's
// joint probability missing, and only those.
TEST_F(FixedEffectsModelTest, KeptVariablesEqualGlmFittedValues) {
  Run(Read() +
      "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Tlg=1e-14;Res=ru;Keep=yu;"
      "Prob=pu;CProb=ju$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec p2 = Ref().at("keep_logit_p_group2"), p1 = Ref().at("keep_logit_p_group1");
  ASSERT_EQ(p2.size(), 7u);
  ASSERT_EQ(p1.size(), 7u);
  for (int t = 0; t < 7; ++t) {
    const int row = 8 + t;
    const double y = Cell("UNION", row), p = p2[static_cast<std::size_t>(t)];
    EXPECT_NEAR(Cell("PU", row), p, 1e-6) << row;
    EXPECT_NEAR(Cell("RU", row), y - p, 1e-6) << row;
    EXPECT_EQ(Cell("YU", row), p > 0.5 ? 1.0 : 0.0) << row;
    EXPECT_NEAR(Cell("JU", row), R("keep_logit_joint_group2"), 1e-7) << row;
    EXPECT_NEAR(Cell("PU", 1 + t), p1[static_cast<std::size_t>(t)], 1e-6) << 1 + t;
  }
  double all_zero = 1.0;
  for (int t = 0; t < 7; ++t) all_zero *= 1.0 - p1[static_cast<std::size_t>(t)];
  EXPECT_NEAR(Cell("JU", 1), all_zero, 1e-7);

  Run(Read() +
      "CREATE;If(_Obsno=9)lwage=-999$\r\n"
      "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;Prob=pu;CProb=ju$");
  ASSERT_TRUE(h_.HasError(1211, "Missing code in 1 observations")) << h_.Dump();
  EXPECT_EQ(Cell("PU", 9), -999.0);
  for (int row = 8; row <= 14; ++row) EXPECT_EQ(Cell("JU", row), -999.0) << row;
  EXPECT_GT(Cell("PU", 8), 0.0);
  EXPECT_GT(Cell("JU", 15), 0.0);
  EXPECT_LT(Cell("JU", 15), 1.0);
}

// ;Start=: K values replace the pooled slopes, K + 1 also start every group effect; the
// iterations then reach glm's estimates, and the start is visible after one iteration. A list
// of another length is refused (134); the ordered model takes no ;Start= (890). (Pure Newton
// steps need a start near the estimates: R's slopes with R's mean effect.)
TEST_F(FixedEffectsModelTest, StartValuesAreUsed) {
  std::string rb;
  for (const char* x : kRegressors)
    rb += (rb.empty() ? "" : ",") + std::to_string(R(std::string("logit_b_") + x));
  const std::string model = "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7;";
  Run(Read() + model + "Tlg=1e-14;Start=" + rb + "," + std::to_string(R("keep_logit_alpha_mean")) +
      "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4u);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(b[k], R(std::string("logit_b_") + kRegressors[k]), 1e-6) << kRegressors[k];
  std::vector<Vec> one_step;
  for (const std::string start : {"", ";Start=0,0,0,0", ";Start=0,0,0,0,-2"}) {
    Run(Read() + model + "Maxit=1" + start + "$");
    one_step.push_back(RegressHarness::Matrix("B"));
    ASSERT_EQ(one_step.back().size(), 4u) << start << "\n" << h_.Dump();
  }
  EXPECT_NE(one_step[0], one_step[1]);
  EXPECT_NE(one_step[1], one_step[2]);

  Run(Read() + model + "Start=0,0,0$");
  EXPECT_TRUE(h_.HasError(134, "Unuseable starting values")) << h_.Dump();
}

// A balanced panel of exactly 100,000 groups is estimated; 100,001 groups are refused with
// 690 and EXITCODE 5.
TEST(FixedEffectsLimits, OneHundredThousandGroups) {
  constexpr int kColumns = 8;  // y, x and the columns the pre-scan prepares
  RegressHarness h(kColumns * 200010);
  for (int groups : {100000, 100001}) {
    const int rows = 2 * groups;
    Vec y(static_cast<std::size_t>(rows)), x(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      const int g = r / 2;
      x[static_cast<std::size_t>(r)] = std::sin(0.7 * r) + 0.01 * (g % 7);
      y[static_cast<std::size_t>(r)] = (r % 2 == 0) == (g % 3 == 0) ? 1.0 : 0.0;
    }
    DataAreaShape.ColumnsPerRow = kColumns;
    testing::LoadColumns({"Y", "X"}, {y, x});
    h.bridge_.Clear();
    h.Run("LOGIT;Lhs=y;Rhs=one,x;FEM;Pds=2$");
    if (groups == 100000) {
      EXPECT_TRUE(h.Errors().empty()) << h.Dump();
      EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 100000.0);
    } else {
      EXPECT_TRUE(h.HasError(690, "limited to 100,000 groups")) << h.Dump();
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
    }
  }
}

// A bridge that raises the stop flag, as the stop button does, when the estimator announces
// its iterations.
class StopAtFirstIteration : public testing::RecordingBridge {
 public:
  void WriteOutputText(std::string_view text, int style) override {
    testing::RecordingBridge::WriteOutputText(text, style);
    if (text.find("Nonlinear Estimation of Model Parameters") != std::string_view::npos)
      StopFlag.store(1);
  }
};

// A raised stop flag ends the iterations with 688 and 689 and EXITCODE -1; no results.
TEST_F(FixedEffectsModelTest, StopFlagEndsTheIterations) {
  StopAtFirstIteration bridge;
  h_.Run(Read() + "LOGIT;Lhs=union;Rhs=one,lwage,weeks;FEM;Pds=7;Output=1$");
  EXPECT_EQ(StopFlag.exchange(0), 1);
  std::string text;
  for (const std::string& line : bridge.OutputTexts()) text += line + "\n";
  EXPECT_NE(text.find("Error    688: Iterations aborted by user request. Exit status=-1."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Error    689: Exit from iterative procedure."), std::string::npos) << text;
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), -1.0);
  EXPECT_EQ(text.find("FIXED EFFECTS Logit"), std::string::npos) << text;
}

// A bridge that counts the iteration display's openings and the records of each iteration.
class IterationCounter : public testing::RecordingBridge {
 public:
  void BeginIterationDisplay(std::string_view header) override {
    testing::RecordingBridge::BeginIterationDisplay(header);
    ++begins;
  }
  void SendIterationRecord(const IterationRecord& record) override {
    if (record.kind == 3) last = std::max(last, record.number);
  }
  int begins = 0;
  int last = 0;
};

// The quiet passes of an imputation run test no convergence: they go on past the iteration
// where an ordinary run converges (until the limit, or until the function stops rising), and
// open no iteration display.
TEST_F(FixedEffectsModelTest, ImputationPassesDoNotTestConvergence) {
  const std::string model = "LOGIT;Lhs=union;Rhs=one,lwage,weeks;FEM;Pds=7;Maxit=30$";
  int converged_at = 0;
  for (int imputing : {0, 1}) {
    Run(Read());
    IterationCounter bridge;
    const ImputationRunStateRecord saved = ImputationRunState;
    ImputationRunState.replication_mode = imputing;
    ImputationRunState.pass_counter = 3 * imputing;
    h_.Run(model);
    ImputationRunState = saved;
    EXPECT_EQ(bridge.begins, 1 - imputing);
    if (imputing == 0) {
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
      converged_at = bridge.last;
    } else {
      EXPECT_GT(bridge.last, converged_at + 2);
    }
  }
}

// The sums over the groups are added chunk by chunk in a fixed order: one lane or four give
// the same estimates bit for bit.
TEST_F(FixedEffectsModelTest, EstimatesDoNotDependOnTheThreadCount) {
  const CriterionBlockSettingsRecord saved = CriterionBlockSettings;
  Vec first;
  for (int threads : {1, 4}) {
    CriterionBlockSettings.threads = threads;
    CriterionBlockSettings.block_rows = 64;
    Run(Read() + "LOGIT;Lhs=union;Rhs=one,lwage,weeks,smsa,married;FEM;Pds=7$");
    const Vec b = RegressHarness::Matrix("B");
    if (first.empty())
      first = b;
    else
      EXPECT_EQ(b, first);
  }
  CriterionBlockSettings = saved;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
