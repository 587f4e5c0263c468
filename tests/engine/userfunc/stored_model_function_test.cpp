// The stored model's fitted function by type code at one point, against R
// (tests/oracle/userfunc/make_partials_r_oracle.R): the index forms, the count means truncated
// at zero, the loglinear family and the hazards; the index bound, the outcome-0 rule, the
// difference-in-differences passes and the hand-off from the user-function evaluator.
#include "fsrc/userfunc/stored_model_function.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/dispatch/fitted_functions.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/userfunc/stored_model_transfer.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

std::map<std::string, double> Reference() {
  std::map<std::string, double> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/userfunc/partials_r_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    double v = 0.0;
    if (s >> key >> v) ref[key] = v;
  }
  return ref;
}

class StoredModelFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFittedFunctions();  // the families' routines, as the engine binds them
    MissingValueCode = -999.0;
    ResetPartialsModelSetup();
    // Slots 1..6: ONE, two regressors, a variance variable and the duration, then a dummy.
    const double x[] = {1.0, 0.5, -1.2, 0.7, 1.1, 1.0};
    for (int v = 1; v <= 6; ++v) CurrentObservation[static_cast<std::size_t>(v)] = x[v - 1];
    ref_ = Reference();
    ASSERT_FALSE(ref_.empty());
  }
  void TearDown() override { ResetPartialsModelSetup(); }
  // A set-up of type t with the first index over slots 1..3.
  PartialsModelSetupRecord& Setup(int t, int K = 3) {
    PartialsModelSetupRecord& s = PartialsModelSetup;
    s = PartialsModelSetupRecord{};
    s.type = t;
    s.K = K;
    s.K1 = 3;
    for (int j = 1; j <= 6; ++j) s.codes[static_cast<std::size_t>(j)] = j;
    return s;
  }
  double Value(const std::vector<double>& b, int& err) {
    std::vector<double> p(1, 0.0);
    p.insert(p.end(), b.begin(), b.end());
    double r = -7.0;
    err = -1;
    ComputeStoredModelFunction(r, p.data(), err);
    return r;
  }
  std::map<std::string, double> ref_;
};

TEST_F(StoredModelFunctionTest, TypesEqualR) {
  const std::vector<double> b = {0.3, 0.8, 0.25, 1.5, 0.8, 2.5};
  struct Case {
    int type;
    int K;
    double theta1;
    double theta2;
    std::vector<double> b;
  };
  const std::vector<Case> cases = {
      {1, 3, 0, 0, b},
      {2, 3, 0, 0, b},
      {3, 3, 0, 0, b},
      {5, 3, 0, 0, b},
      {10, 3, 1.7, 0, b},
      {15, 4, 0.0, 3.0, {0.3, 0.8, 0.25, 1.3}},
      {16, 4, 0.0, 3.0, {0.3, 0.8, 0.25, 1.3}},
      {17, 3, 0, 0, b},
      {18, 3, 0.6, 0, b},
      {31, 4, 0, 0, {0.3, 0.8, 0.25, 0.35}},
      {32, 3, 0, 0, b},
      {33, 3, 0, 0, b},
      {181, 4, 0, 0, b},
      {182, 4, 0, 0, b},
      {183, 6, 0, 0, b},
      {184, 3, 0, 0, b},
      {185, 4, 0, 0, b},
      {186, 3, 0, 0, b},
      {187, 4, 0, 0, b},
      {189, 5, 0, 0, b},
      {190, 6, 0, 0, b},
      {191, 3, 0, 0, b},
      {192, 4, 0, 0, b},
      {271, 3, 0.8, 0, b},
      {272, 3, 0.8, 0, b},
      {273, 3, 0.8, 0, b},
      {274, 3, 0.8, 0, b},
      {275, 3, 0.8, 0, b},
      {276, 3, 0.8, 1.5, b},
      {278, 3, 0.8, 0.6, b},
      {280, 3, 0.8, 0.6, b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PartialsModelSetupRecord& s = Setup(c.type, c.K);
    s.theta1 = c.theta1;
    s.theta2 = c.theta2;
    if (c.type == 15 || c.type == 16) s.second_counts[1] = s.second_counts[2] = 1;  // on ONE
    if (c.type == 31) s.K2 = 1;
    if (c.type >= 271) s.K2 = 5;  // the duration variable
    ASSERT_TRUE(StoredModelFunctionAvailable(c.type));
    int err = 0;
    const double v = Value(c.b, err);
    ASSERT_EQ(err, 0);
    const double want = ref_.at("fn_" + std::to_string(c.type));
    EXPECT_NEAR(v, want, 1e-7 * std::max(1.0, std::fabs(want)));
  }
  EXPECT_FALSE(StoredModelFunctionAvailable(188));
  EXPECT_FALSE(StoredModelFunctionAvailable(24));
}

// The two-part count means (hurdle and zero inflation, each link, Poisson and negative
// binomial counts) and the exposure of a count model; an exposure of 0 fails with 999.
TEST_F(StoredModelFunctionTest, TwoPartCountsAndExposureEqualR) {
  struct Case {
    const char* key;
    int type, K, kind, link;  // kind: the count kind (22) or dispersion flag (23)
    std::vector<double> b;
  };
  const std::vector<Case> cases = {
      {"fn_22_logit_poisson", 22, 5, 0, 0, {0.3, 0.8, 0.25, 0.5, -0.4}},
      {"fn_22_probit_negbin", 22, 6, 1, 1, {0.3, 0.8, 0.25, 0.5, -0.4, 0.6}},
      {"fn_22_cloglog_poisson", 22, 5, 0, 2, {0.3, 0.8, 0.25, 0.5, -0.4}},
      {"fn_23_logit_poisson", 23, 5, 0, 1, {0.3, 0.8, 0.25, 0.5, -0.4}},
      {"fn_23_normal_negbin", 23, 6, 1, 2, {0.3, 0.8, 0.25, 0.6, 0.5, -0.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PartialsModelSetupRecord& s = Setup(c.type, c.K);
    s.K2 = 2;
    s.second_counts[1] = c.kind;
    s.second_counts[2] = c.link;
    ASSERT_TRUE(StoredModelFunctionAvailable(c.type));
    int err = -1;
    EXPECT_NEAR(Value(c.b, err), ref_.at(c.key), 1e-12);
    EXPECT_EQ(err, 0);
  }
  PartialsModelSetupRecord& s = Setup(2);
  s.exposure = 4;
  int err = -1;
  EXPECT_NEAR(Value({0.3, 0.8, 0.25}, err), ref_.at("fn_2_exposure"), 1e-12);
  CurrentObservation[4] = 0.0;
  Value({0.3, 0.8, 0.25}, err);
  EXPECT_EQ(err, 999);
}

// The hazards with their parameters among the estimates (sigma last): the Weibull hazard of a
// split population (normal and logistic split, the split variable x4 after the duration x5 in
// the codes) with variance heterogeneity (x6); the Gompertz proportional-hazards form; a log
// duration above 7 is taken as it is; a missing duration gives 999, a zero sigma err 1; the
// generalized F (277) has no function.
TEST_F(StoredModelFunctionTest, HazardsReadTheirParametersFromTheEstimates) {
  PartialsModelSetupRecord& s = Setup(272, 6);
  s.K2 = 5;
  s.codes[4] = 5;
  s.codes[5] = 4;
  s.codes[6] = 6;
  s.second_counts[1] = 1;
  s.second_counts[2] = 1;
  s.theta1 = 99.0;  // not read: sigma is the last estimate
  const std::vector<double> b = {0.3, 0.8, 0.25, 0.5, 0.4, 0.8};
  int err = -1;
  for (const int logit : {0, 1}) {
    s.code_word = logit;
    const double want = ref_.at(logit != 0 ? "fn_272_split_logit" : "fn_272_split_normal");
    EXPECT_NEAR(Value(b, err), want, 1e-12 * want) << logit;
    EXPECT_EQ(err, 0);
  }
  Setup(275).K2 = 5;
  s.theta1 = 0.8;
  s.code_word = 1;
  EXPECT_NEAR(Value({0.3, 0.8, 0.25}, err), ref_.at("fn_275_ph"), 1e-12);
  Setup(272).K2 = 5;
  s.theta1 = 0.8;
  CurrentObservation[5] = 7.5;
  EXPECT_NEAR(Value({0.3, 0.8, 0.25}, err), ref_.at("fn_272_long"), 1e-10);
  s.theta1 = 0.0;
  Value({0.3, 0.8, 0.25}, err);
  EXPECT_EQ(err, 1);
  s.theta1 = 0.8;
  CurrentObservation[5] = MissingValueCode;
  EXPECT_EQ(Value({0.3, 0.8, 0.25}, err), -7.0);
  EXPECT_EQ(err, 999);
  EXPECT_TRUE(StoredModelFunctionAvailable(277));  // the generalized F hazard
}

// A logit index of 301 leaves the range (err 1, result untouched); 300 passes. Outcome 0 of a
// binary model gives 1 - P. A missing regressor gives 999.
TEST_F(StoredModelFunctionTest, IndexBoundOutcomeZeroAndMissing) {
  PartialsModelSetupRecord& s = Setup(5, 1);
  s.K1 = 1;
  int err = 0;
  EXPECT_EQ(Value({301.0}, err), -7.0);
  EXPECT_EQ(err, 1);
  EXPECT_NEAR(Value({300.0}, err), 1.0, 1e-15);
  EXPECT_EQ(err, 0);
  Setup(5);
  s.outcome_form = 2;
  s.value1 = 0;
  EXPECT_NEAR(Value({0.3, 0.8, 0.25}, err), 1.0 - ref_.at("fn_5"), 1e-12);
  s.outcome_form = 0;
  CurrentObservation[2] = MissingValueCode;
  Value({0.3, 0.8, 0.25}, err);
  EXPECT_EQ(err, 999);
}

// Difference in differences over three dummies: (p1 - p2) - (p3 - p4), the dummies as before.
TEST_F(StoredModelFunctionTest, DifferenceInDifferencesRestoresTheDummies) {
  PartialsModelSetupRecord& s = Setup(5, 6);
  s.K1 = 6;
  s.did_mode = 3;
  s.did_variables[1] = 4;
  s.did_variables[2] = 5;
  s.did_variables[3] = 6;
  CurrentObservation[4] = 1.0;
  CurrentObservation[5] = 0.0;
  CurrentObservation[6] = 1.0;
  int err = 0;
  const double v = Value({0.3, 0.8, 0.25, 0.4, -0.7, 0.2}, err);
  ASSERT_EQ(err, 0);
  EXPECT_NEAR(v, ref_.at("fn_did_logit"), 1e-12);
  EXPECT_EQ(CurrentObservation[4], 1.0);
  EXPECT_EQ(CurrentObservation[5], 0.0);
  EXPECT_EQ(CurrentObservation[6], 1.0);
}

// The user-function evaluator hands every call to the stored model while the source word is -2.
TEST_F(StoredModelFunctionTest, EvaluatorHandsOverAtSourceWordMinusTwo) {
  PartialsModelSetupRecord& s = Setup(3);
  s.source = -2;
  const double p[] = {0.0, 0.3, 0.8, 0.25};
  double r = 0.0;
  int err = 1;
  EvaluateUserFunction(r, p, err);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(r, ref_.at("fn_3"), 1e-12);
}

// A stored model whose fitted function has no routine (the binomial loglinear regression) is
// refused by PARTIALS with error 890 naming its type; the same set-up as a linear index runs.
TEST(StoredModelAvailability, PartialsRefusesAFittedFunctionWithoutRoutine) {
  testing::RegressHarness h;
  h.Run("IMPORT;FILE=" + testing::RegressHarness::Fixture("numerics/mtcars.csv") + "$");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  PartialsModelSetup.set_fitted_function(FittedFunction::kLoglinearBinomial);
  h.Run("PARTIALS;Effects:wt$");
  ASSERT_EQ(h.Reports().size(), 1u) << h.Dump();
  EXPECT_TRUE(h.HasNotAvailable("PARTIALS of stored model type 188")) << h.Dump();
  PartialsModelSetup.set_fitted_function(FittedFunction::kLinearIndex);
  h.Run("PARTIALS;Effects:wt$");
  EXPECT_EQ(h.Reports().size(), 1u) << h.Dump();
}

// Integers to reals and back by truncation; the probability-half choice with and without the
// random-parameters code list.
TEST(StoredModelHelpers, ConvertIntegerRealsAndChooseByProbabilityHalf) {
  int ints[3] = {3, -4, 7};
  double reals[3] = {0, 0, 0};
  ConvertIntegerReals(ints, reals, 3, 0);
  EXPECT_EQ(reals[1], -4.0);
  reals[0] = 2.9;
  reals[1] = -2.9;
  ConvertIntegerReals(ints, reals, 0, 1);  // n < 1: nothing
  EXPECT_EQ(ints[0], 3);
  ConvertIntegerReals(ints, reals, 2, 1);
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], -2);
  const int codes[] = {5, 8};
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 4, 0.7, codes), 0.3);  // j < k: the first rule
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 4, 0.2, codes), 1.0);
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 6, 0.2, codes), 0.0);
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 6, 0.7, codes), 1.0);
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 6, 0.5, codes), 0.3);
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 6, 6, 0.2, codes), 1.0);  // 6 is not in the list
  EXPECT_EQ(ChooseByProbabilityHalf(0.3, 5, 6, 0.2, {}), 1.0);     // no active list
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
