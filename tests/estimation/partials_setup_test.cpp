// The model set-up store for partial effects: the counts and extras by type, the variable
// codes, the two-sample Wald test, the labels of the stored types, the ;Prob(...) reader
// and the clearing of the type by every posting.
#include "fsrc/estimation/effects/partials_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/outcome_probability_key.h"
#include "fsrc/estimation/results/posting.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Label(int a1 = 1, int a2 = 0, int a3 = 0) {
  std::string label;
  LabelModelFunction(a1, a2, a3, label);
  EXPECT_EQ(label.size(), 44u);
  return Trimmed(label);
}

class PartialsSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPartialsModelSetup();
    SetVariableName(2, EngineName("Y"));
    SetVariableName(3, EngineName("Y1"));
    SetVariableName(4, EngineName("Y2"));
    DataAreaShape.VariableCount = 3;
  }
  TableLines out_;
};

// A regression with 4 coefficients: K = K1 = 4, theta1 = s (the fifth estimate), V the
// leading 4 x 4 block of the estimator's 5 x 5 matrix; list codes 2003 and -7 kept as 3, 7.
TEST_F(PartialsSetup, LinearFunction) {
  std::vector<double> b = {0, 1, 2, 3, 4, 0.5};
  std::vector<double> V(26);
  for (int i = 1; i <= 25; ++i) V[static_cast<std::size_t>(i)] = i;
  const int list[] = {0, 1, 2003, -7, 4};
  SaveModelSetupForPartials(b.data(), V.data(), list, 4, 5, 1);
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.K, 4);
  EXPECT_EQ(s.K1, 4);
  EXPECT_EQ(s.theta1, 0.5);
  EXPECT_EQ(s.b[5], 0.5);
  // Row 2 of the 4 x 4 block is row 2 of the 5 x 5 matrix: 6, 7, 8, 9.
  EXPECT_EQ(s.V[5], 6.0);
  EXPECT_EQ(s.V[8], 9.0);
  EXPECT_EQ(s.V[16], 19.0);
  EXPECT_EQ(s.codes[2], 3);
  EXPECT_EQ(s.codes[3], 7);
  EXPECT_EQ(Label(), "Linear Regression Function");
  // A posting through the replication door clears the type.
  std::vector<double> pb = {0, 1.0}, pv = {0, 1.0}, aux = {0, 0.0}, work(6, 0.0);
  std::vector<int> codes = {0, 1};
  AccumulateReplicationEstimates(1, pb.data(), pv.data(), codes.data(), aux.data(), work.data(), 1);
  EXPECT_EQ(PartialsModelSetup.type, 0);
}

TEST_F(PartialsSetup, CountsAndExtrasByType) {
  std::vector<double> b(40, 0.0);
  for (int i = 1; i < 40; ++i) b[static_cast<std::size_t>(i)] = 0.1 * i;
  std::vector<double> V(1700, 0.0);
  // A zero-inflated count model: second counts from the list after m2.
  std::vector<int> list(40, 1);
  list[7] = 2;
  list[8] = 1;
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 3, 6, 23);
  PartialsModelSetupRecord& s = PartialsModelSetup;
  EXPECT_EQ(s.K, 6);
  EXPECT_EQ(s.second_counts[1], 2);
  EXPECT_EQ(s.K2, 6 - 3 - 2);
  // An ordered probit: thresholds and their count from the list after m2.
  list[7] = 1, list[8] = 2, list[9] = 4;
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 3, 6, 40);
  EXPECT_EQ(s.K2, 1);
  EXPECT_EQ(s.second_counts[1], 3);
  EXPECT_EQ(s.theta1, 4.0);
  EXPECT_EQ(Label(2), "Ordered Probit     (Het) Prob[Y =  2]");
  EXPECT_EQ(Label(-1), "Ordered Probit     (Het) Prob[Y =All]");
  // A frontier efficiency: sign from m2, lists' first entries set to 1 for 201.
  list[4] = 2, list[5] = 1, list[6] = 9;
  s.frontier_lists = {std::vector<int>{2, 5, 6}, std::vector<int>{1, 8}};
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 3, -3, 201);
  EXPECT_EQ(s.K1, 2);
  EXPECT_EQ(s.code_word, 9);
  EXPECT_EQ(s.theta1, -1.0);
  EXPECT_EQ(s.theta2, 2.0);
  EXPECT_EQ(s.frontier_lists[0][1], 1);
  // A hazard keeps its estimates with sigma last (theta1 = b(K)), the duration variable
  // after the regressors (K2); the generalized gamma keeps sigma before theta.
  for (int i = 1; i <= 25; ++i) V[static_cast<std::size_t>(i)] = i;
  list[3] = 12;
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 2, 5, 272);
  EXPECT_EQ(s.K, 5);
  EXPECT_EQ(s.K1, 2);
  EXPECT_EQ(s.K2, 12);
  EXPECT_EQ(s.theta1, 0.5);
  EXPECT_EQ(s.b[1], 0.1);
  EXPECT_EQ(s.b[5], 0.5);
  EXPECT_EQ(s.V[7], 7.0);
  EXPECT_EQ(s.V[25], 25.0);
  EXPECT_EQ(Label(), "Hazard function for Weibull model");
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 2, 5, 276);
  EXPECT_EQ(s.theta1, 0.4);
  EXPECT_EQ(s.theta2, 0.5);
  // A multinomial logit: K = m1 m2.
  SaveModelSetupForPartials(b.data(), V.data(), list.data(), 3, 2, 6);
  EXPECT_EQ(s.K, 6);
  EXPECT_EQ(Label(-1), "Multinomial Logit Prob[Y = 0,...,2]");
  EXPECT_EQ(Label(1), "Multinomial Logit Probability Y =  1");
}

// The misreporting model is refused with badly ordered thresholds (error 140, type 0).
TEST_F(PartialsSetup, MisreportingThresholds) {
  PartialsModelSetup.block_counts[1] = 1;
  PartialsModelSetup.block_counts[2] = 1;
  std::vector<double> good = {0, 0.1, 0.2, 0.5, 0.9, 1.4}, bad = {0, 0.1, 0.2, 0.5, 0.505, 1.4};
  std::vector<double> V(100, 0.0);
  const int list[] = {0, 1, 1, 1, 1, 1};
  SaveModelSetupForPartials(good.data(), V.data(), list, 2, 5, 399);
  EXPECT_EQ(PartialsModelSetup.type, 399);
  EXPECT_EQ(Label(1, 0, 0), "Prior probability of misreporter");
  EXPECT_EQ(Label(1, 0, 9), "Prior Prob(y=1| mis reporter)");
  SaveModelSetupForPartials(bad.data(), V.data(), list, 2, 5, 399);
  EXPECT_EQ(PartialsModelSetup.type, 0);
  EXPECT_TRUE(out_.Has("Error    140"));
}

// Two samples with the same estimates give W = 0 and no p-value; different ones the Wald
// statistic of the difference (here W = 2 with 2 degrees of freedom: p = exp(-1), to the
// accuracy of the chi-squared routine).
TEST_F(PartialsSetup, TwoSampleWaldTest) {
  TwoSampleSetupStoreRecord& t = PartialsModelSetup.two_sample;
  const int list[] = {0, 1, 2};
  std::vector<double> V = {0, 0.25, 0.0, 0.0, 0.25};
  std::vector<double> a = {0, 1.0, 2.0, 9.0}, same = a, other = {0, 1.0, 3.0, 9.0};
  t.mode = 1;
  for (auto* second : {&same, &other}) {
    t.sample = 1;
    SaveModelSetupForPartials(a.data(), V.data(), list, 2, 2, 1);
    t.sample = 2;
    SaveModelSetupForPartials(second->data(), V.data(), list, 2, 2, 1);
    if (second == &same) {
      EXPECT_EQ(t.wald, 0.0);
      EXPECT_EQ(t.df, 0);
    } else {
      EXPECT_NEAR(t.wald, 2.0, 1e-14);
      EXPECT_EQ(t.df, 2);
      EXPECT_NEAR(t.p_value, 0.36787944117144233, 1e-7);  // pchisq(2, 2, lower = FALSE)
    }
  }
  EXPECT_EQ(t.b[2][2], 3.0);
  EXPECT_EQ(t.theta1[1], 9.0);
}

TEST_F(PartialsSetup, LabelsOfTheOutcomeForms) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.type = 3;
  s.outcome_form = 2;
  s.y1 = 2;
  s.value1 = 1;
  EXPECT_EQ(Label(), "Probit:Probability(Y=1)");
  s.type = 4;
  s.y1 = 3, s.y2 = 4, s.value1 = 1, s.value2 = 0;
  s.analysis_mode = kJointOutcomes;
  EXPECT_EQ(Label(), "Biv.Probit,Prob(Y1=1,Y2=0)");
  s.analysis_mode = kSecondGivenFirst;
  EXPECT_EQ(Label(), "Biv.Probit,Prob(Y2=0|Y1=1)");
  s.analysis_mode = kMarginalSecond;
  EXPECT_EQ(Label(), "Biv.Probit,Marginal_Prob(Y2=0)");
  s.type = 47;
  EXPECT_EQ(Label(1, 0, 2), "RcrsvBvProb:ATET of Y2       on Y1");
  // The bivariate ordered probit: the pair, conditional or margin of the categories asked for;
  // the recursive form's treatment effects name y2 on y1's category.
  s.type = 7;
  s.value1 = 1, s.value2 = 2;
  s.analysis_mode = kFirstGivenSecond;
  EXPECT_EQ(Label(), "Bivariate Ordered Probit:y1|y2=( 1| 2)");
  s.analysis_mode = kSecondGivenFirst;
  EXPECT_EQ(Label(), "Bivariate Ordered Probit:y2|y1=( 2| 1)");
  s.analysis_mode = kMarginalFirst;
  EXPECT_EQ(Label(), "Bivariate Ordered Probit:Prob[y1= 1]");
  s.type = 77;
  EXPECT_EQ(Label(1, 0, 1), "RcBvOrd:ATE  of Y2       on Y1      = 1");
}

// ;Prob(...) of PARTIALS: the modes and values it sets, and its five errors.
TEST_F(PartialsSetup, OutcomeProbabilitySpec) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.y1 = 3, s.y2 = 4;
  struct Case {
    const char* text;
    int err, mode, value1, value2;
  } cases[] = {
      {"Y2=1|Y1=0)$", 0, kSecondGivenFirst, 0, 1},
      {"Y1=1|Y2=0)$", 0, kFirstGivenSecond, 1, 0},
      {"Y1=0,Y2=1)$", 0, kJointOutcomes, 0, 1},
      {"Y2=0)$", 0, kMarginalSecond, -1, 0},
      {"Y1=2)$", 2, -1, -1, -1},
      {"Y1=1$", 1, -1, -1, -1},
      {"Z=1)$", 3, -1, -1, -1},
      {"Y=1)$", 4, -1, -1, -1},
      {"Y1=1,Y1=0)$", 4, -1, -1, -1},
  };
  for (const Case& c : cases) {
    s.analysis_mode = -1, s.value1 = -1, s.value2 = -1;
    CommandBuffer.Assign(std::string("PROB(") + c.text);
    int err = -1;
    ParseOutcomeProbabilityKey(err, 6);
    EXPECT_EQ(err, c.err) << c.text;
    if (c.err != 0) continue;
    EXPECT_EQ(s.analysis_mode, c.mode) << c.text;
    EXPECT_EQ(s.value1, c.value1) << c.text;
    EXPECT_EQ(s.value2, c.value2) << c.text;
  }
  // After a bivariate ordered probit the values are categories up to 20.
  s.type = 7;
  for (const Case& c :
       {Case{"Y1=12,Y2=3)$", 0, kJointOutcomes, 12, 3}, Case{"Y1=21,Y2=3)$", 2, -1, -1, -1}}) {
    CommandBuffer.Assign(std::string("PROB(") + c.text);
    int err = -1;
    ParseOutcomeProbabilityKey(err, 6);
    EXPECT_EQ(err, c.err) << c.text;
    if (c.err == 0) {
      EXPECT_EQ(s.value1, c.value1) << c.text;
      EXPECT_EQ(s.value2, c.value2) << c.text;
    }
  }
  s.type = 4;
  s.joint_forbidden = 1;
  CommandBuffer.Assign("PROB(Y1=1,Y2=1)$");
  int err = 0;
  ParseOutcomeProbabilityKey(err, 6);
  EXPECT_EQ(err, 5);
  EXPECT_EQ(Trimmed(std::string(MessageBuffer.text.data(), MessageBuffer.text.size())),
            "Bivariate Prob(...) not permitted for this model");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
