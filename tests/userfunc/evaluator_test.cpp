// The evaluator: the built-in functions against R (tests/oracle/userfunc/, made by
// make_userfunc_oracle.R), group sums and means, quadrature and simulated sums, and the
// messages of failed evaluations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "tests/userfunc/user_function_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::UserFunctionFixture;

class EvaluatorTest : public UserFunctionFixture {
 protected:
  std::vector<std::string> TrimmedErrors() const {
    std::vector<std::string> e = Errors();
    for (auto& s : e)
      while (!s.empty() && s.back() == ' ') s.pop_back();
    return e;
  }
};

TEST_F(EvaluatorTest, BuiltInFunctionsEqualR) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/userfunc/userfunc_reference.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string text;
    double expected = 0.0;
    fields >> text >> expected;
    SCOPED_TRACE(text);
    ASSERT_EQ(Compile(text), 0);
    int err = 0;
    const double v = Evaluate({}, err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(v, expected, 1e-7);
    ++cases;
  }
  EXPECT_GE(cases, 50);
}

TEST_F(EvaluatorTest, GroupSumsMeansAndProducts) {
  // Z is 1, 2, 6 in the first three rows.
  ASSERT_EQ(Compile("Z"), 0);
  UserFunctionGroup = {1, 0, 3};
  const int kinds[] = {kAccumulateSum, kAccumulateMean, kAccumulateProduct};
  const double expected[] = {9.0, 3.0, 12.0};
  for (int k = 0; k < 3; ++k) {
    CompiledUserFunctions.AccumulationKind[1] = kinds[k];
    double v = 0.0;
    for (int obs = 1; obs <= 3; ++obs) {
      UserFunctionGroup.position = obs;
      int err = 0;
      v = Evaluate({}, err, obs);
      EXPECT_EQ(err, 0);
    }
    EXPECT_DOUBLE_EQ(v, expected[k]);
  }
}

TEST_F(EvaluatorTest, FailureInsideAGroupFailsTheGroupsLastObservation) {
  // X is 3, 2, 6, 0.5, -1, 4: LOG(X) fails at the fifth row, inside a group of rows 4 to 6.
  ASSERT_EQ(Compile("LOG(X)"), 0);
  CompiledUserFunctions.AccumulationKind[1] = kAccumulateSum;
  UserFunctionGroup = {1, 0, 3};
  int errs[3] = {};
  for (int obs = 4; obs <= 6; ++obs) {
    UserFunctionGroup.position = obs - 3;
    Evaluate({}, errs[obs - 4], obs);
  }
  EXPECT_EQ(errs[0], 0);
  EXPECT_EQ(errs[1], 0);  // quiet inside the group
  EXPECT_EQ(errs[2], 1);  // the group's last observation carries the failure
  EXPECT_EQ(
      TrimmedErrors(),
      (std::vector<std::string>{"Error    590: Obs.=     6 Cannot compute function: Logminus"}));
  EXPECT_EQ(UserFunctionErrorCounts().evaluation_errors, 1);
  // The next group starts clean.
  UserFunctionGroup = {1, 1, 1};
  int err = 0;
  Evaluate({}, err, 1);
  EXPECT_EQ(err, 0);
}

TEST_F(EvaluatorTest, QuadratureSumsAreTheRulesWeightedSums) {
  ASSERT_EQ(Compile("V^2+1"), 1);  // V is a name only once the set-up has declared it
  auto compile_with_v = [&](const std::string& text) {
    ClearCompiledUserFunctions();
    CompiledUserFunctions.IntegrationVariableName = EngineName("V");
    CompiledUserFunctions.TextFirst[1] = 1;
    CompiledUserFunctions.TextLast[1] = static_cast<int>(text.size());
    CompiledUserFunctions.FunctionCount = CompiledUserFunctions.ResultFunction = 1;
    CompiledUserFunctions.AveragedOverDraws[1] = 1;
    return CompileUserFunctions(text + "$", 1);
  };
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  // Hermite: the non-negative half and its mirror; x^2 + 1 against exp(-x^2) is 1.5 sqrt(pi).
  ASSERT_EQ(compile_with_v("V^2+1"), 0);
  CompiledUserFunctions.Simulation.mode = kHermiteNodes;
  int err = 0;
  double rule = 0.0;
  for (int i = 1; i <= q.hermite_half_count; ++i)
    rule += 2.0 * q.hermite_weights[At(i)] * (q.hermite_nodes[At(i)] * q.hermite_nodes[At(i)] + 1);
  const double hermite = Evaluate({}, err);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(hermite, rule, 1e-13);
  EXPECT_NEAR(hermite, 1.5 * std::sqrt(std::numbers::pi), 1e-10);
  // Laguerre: x against exp(-x) on [0, inf) is 1.
  ASSERT_EQ(compile_with_v("V"), 0);
  CompiledUserFunctions.Simulation.mode = kLaguerreNodes;
  rule = 0.0;
  for (int i = 1; i <= q.laguerre_count; ++i)
    rule += q.laguerre_weights[At(i)] * q.laguerre_nodes[At(i)];
  const double laguerre = Evaluate({}, err);
  EXPECT_NEAR(laguerre, rule, 1e-13);
  EXPECT_NEAR(laguerre, 1.0, 1e-10);
  // Without NTG the function keeps the last point's value.
  CompiledUserFunctions.AveragedOverDraws[1] = 0;
  ++CompiledUserFunctions.generation;
  EXPECT_DOUBLE_EQ(Evaluate({}, err), q.laguerre_nodes[At(q.laguerre_count)]);
}

TEST_F(EvaluatorTest, SimulatedDrawsRepeatForASeed) {
  ClearCompiledUserFunctions();
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  c.IntegrationVariableName = EngineName("V");
  c.TextFirst[1] = 1;
  c.TextLast[1] = 3;
  c.FunctionCount = c.ResultFunction = 1;
  c.AveragedOverDraws[1] = 1;
  ASSERT_EQ(CompileUserFunctions("V*V$", 1), 0);
  CompiledUserFunctions.Simulation.mode = kMonteCarlo;
  CompiledUserFunctions.Simulation.draws = 50;
  CompiledUserFunctions.Simulation.base_seed = 7.0;
  int err = 0;
  const double first = Evaluate({}, err, 2);
  const double again = Evaluate({}, err, 2);
  EXPECT_EQ(first, again);
  // The draws are those of the generator seeded with 123 x 2 + 7 - 1 (an even ordinal).
  SetRandomSeed(123.0 * 2 + 7.0 - 1.0);
  double sum = 0.0;
  for (int r = 0; r < 50; ++r) {
    double z = 0.0;
    DrawRandom(z, 0);
    sum += z * z / 50.0;
  }
  EXPECT_NEAR(first, sum, 1e-12);
  EXPECT_NE(Evaluate({}, err, 3), first);

  // Random terms by Halton draws, scaled by the last parameter: b(P - E + 1) with P = 2, E = 1.
  ClearCompiledUserFunctions();
  c.RandomTermCount = 1;
  c.RandomTermNames[1] = EngineName("W");
  c.ParameterCount = 2;
  c.ParameterLabels[1] = EngineName("A");
  c.ParameterLabels[2] = EngineName("S");
  c.TextFirst[1] = 1;
  c.TextLast[1] = 3;
  c.FunctionCount = c.ResultFunction = 1;
  c.AveragedOverDraws[1] = 1;
  ASSERT_EQ(CompileUserFunctions("A+W$", 1), 0);
  CompiledUserFunctions.Simulation = UserFunctionSimulationRecord{};
  CompiledUserFunctions.Simulation.mode = kRandomTerms;
  CompiledUserFunctions.Simulation.draws = 20;
  CompiledUserFunctions.Simulation.scaled[1] = 1;
  CompiledUserFunctions.Simulation.scale_count = 1;
  CompiledUserFunctions.Simulation.extra_count = 1;
  CompiledUserFunctions.Simulation.parameter_count = 2;
  SimulationDrawSettings.drawType = 1;
  const double halton = Evaluate({1.0, 0.5}, err, 3);
  double expected = 0.0;
  for (int r = 1; r <= 20; ++r) {
    double h = 0.0;
    int status = 0;
    HaltonValue(2 * 20 + r + 10, 2, h, status);
    double z = 0.0;
    double pdf = 0.0;
    InverseNormalCdf(h, z, pdf, status);
    expected += (1.0 + 0.5 * z) / 20.0;
  }
  EXPECT_NEAR(halton, expected, 1e-12);
  SimulationDrawSettings.drawType = 0;
}

TEST_F(EvaluatorTest, FiveMessagesThenOneClosingLineThenSilence) {
  ASSERT_EQ(Compile("(-8)^(1/3)"), 0);
  for (int i = 0; i < 8; ++i) {
    int err = 0;
    Evaluate({}, err, 1);
    EXPECT_EQ(err, 1);
  }
  std::vector<std::string> expected(5,
                                    "Error    590: Obs.=     1 Cannot compute function: -to_-pwr");
  expected.push_back("Error    590: Additional errors are occurring....");
  EXPECT_EQ(TrimmedErrors(), expected);
  EXPECT_EQ(UserFunctionErrorCounts().evaluation_errors, 8);
}

TEST_F(EvaluatorTest, MissingValuesFailQuietlyUnderSkip) {
  // Z is missing in row 4.
  ASSERT_EQ(Compile("Z+1"), 0);
  int err = 0;
  Evaluate({}, err, 4);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(
      TrimmedErrors(),
      (std::vector<std::string>{"Error    590: Obs.=     4 Cannot compute function: MissingX"}));
  bridge_.Clear();
  CommandReaderState.skip_switch = 1;
  Evaluate({}, err, 4);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(UserFunctionErrorCounts().missing_value_errors, 2);
  CommandReaderState.skip_switch = 0;
}

// A subexpression of operands joined by + - * / takes a short walk; it gives the general
// walk's value to the bit. Each sum is evaluated again behind a leading 0^1*0 term (a power
// sends the subexpression through the general walk and the term adds a zero), at every
// observation: the values agree exactly, and a missing Z (observation 4) or a zero divisor
// (X - 3 at observation 1) fails both alike.
TEST_F(EvaluatorTest, ShortWalkEqualsTheGeneralWalkToTheBit) {
  const char* sums[] = {"A+B*X-A*Y/B",  "A*X*Y-B/X+0.3*Z", "B*X-A-Y*-A",      "A/B/X-B*Y*Z",
                        "X-Y-Z+A*1E-7", "0.1*X/3+B*Y",     "A/(X-3)+B*(Y-Z)", "A*Z"};
  for (const char* sum : sums) {
    for (int obs = 1; obs <= 8; ++obs) {
      SCOPED_TRACE(std::string(sum) + " at " + std::to_string(obs));
      ASSERT_EQ(Compile(sum), 0);
      int short_err = 0;
      const double short_walk = Evaluate({0.7, -1.3}, short_err, obs);
      ASSERT_EQ(Compile(std::string("0^1*0+") + sum), 0);
      int general_err = 0;
      const double general_walk = Evaluate({0.7, -1.3}, general_err, obs);
      EXPECT_EQ(short_err, general_err);
      EXPECT_EQ(short_walk, general_walk);
    }
  }
}

// Evaluating a block again at new parameters redoes only what depends on those that changed
// (power chains of unchanged operands included); every value must be the whole evaluation's,
// to the bit, whatever changed, and after it a moved evaluation must be too.
TEST_F(EvaluatorTest, BlockEvaluatedAgainEqualsTheWholeEvaluationToTheBit) {
  ASSERT_EQ(Compile("U=A*X^C+B*Y^2|V=U-C*X^B^0.5+B|V*U", {"A", "B", "C"}), 0);
  ASSERT_TRUE(PrepareUserFunctionBlocks());
  const std::vector<int> rows = {1, 2, 3, 6, 7, 8};
  const std::vector<int> with_negative = {1, 2, 5, 6};  // X = -1 at row 5
  struct Case {
    const char* what;
    std::vector<double> b;  // b(1..3), b[0] unused
    const std::vector<int>* rows;
  };
  const Case cases[] = {
      {"first", {0, 0.7, -1.3, 0.4}, &rows},
      {"nothing changed", {0, 0.7, -1.3, 0.4}, &rows},
      {"A alone (a draw's coefficient)", {0, -2.1, -1.3, 0.4}, &rows},
      {"B alone", {0, -2.1, 0.25, 0.4}, &rows},
      {"C, the exponent", {0, -2.1, 0.25, 1.7}, &rows},
      {"-0 for 0", {0, 0.0, 0.25, 1.7}, &rows},
      {"", {0, -0.0, 0.25, 1.7}, &rows},
      {"other rows", {0, -0.0, 0.25, 1.7}, &with_negative},
      {"a row failed: a fractional power of -1", {0, 1.0, 0.25, 0.5}, &with_negative},
      {"after the failure", {0, 1.5, 0.25, 2.0}, &with_negative},
      {"back", {0, 1.5, 0.5, 2.0}, &rows},
  };
  UserFunctionBlockWork again, whole, moved_again, moved_whole;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = static_cast<int>(c.rows->size());
    EvaluateUserFunctionRowsAgain(c.rows->data(), n, c.b.data(), again);
    EvaluateUserFunctionRows(c.rows->data(), n, c.b.data(), whole);
    for (int f = 1; f <= 3; ++f)
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(again.Values(f)[i]),
                  std::bit_cast<std::uint64_t>(whole.Values(f)[i]))
            << "function " << f << " row " << i;
        EXPECT_EQ(again.kind[static_cast<std::size_t>(i)], whole.kind[static_cast<std::size_t>(i)]);
      }
    std::vector<double> m = c.b;
    for (int k = 1; k <= 3; ++k) {
      m[static_cast<std::size_t>(k)] += 1e-3;
      EvaluateUserFunctionRowsMoved(c.rows->data(), n, m.data(), k, again, moved_again);
      EvaluateUserFunctionRowsMoved(c.rows->data(), n, m.data(), k, whole, moved_whole);
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(moved_again.result[i]),
                  std::bit_cast<std::uint64_t>(moved_whole.result[i]))
            << "moved " << k << " row " << i;
      m[static_cast<std::size_t>(k)] = c.b[static_cast<std::size_t>(k)];
    }
  }
  // The failure case did fail (row 5 of the data: -1 to the power 0.5).
  std::vector<double> b = {0, 1.0, 0.25, 0.5};
  EvaluateUserFunctionRows(with_negative.data(), 4, b.data(), whole);
  EXPECT_NE(whole.kind[2], 0);
}

TEST_F(EvaluatorTest, CentralDifferencesAndTheirSteps) {
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(0.0, 1), 1e-6);
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(-300.0, 1), 0.03);
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(0.0, 2), 1e-7);
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(300.0, 2), 0.003);
  // A small parameter is differenced over a step relative to itself, not over the floor.
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(-1.2e-7, 1), 1.2e-11);
  EXPECT_DOUBLE_EQ(CentralDifferenceStep(5e-9, 2), 5e-14);
  // a exp(b x) at x = 3: derivatives exp(3b) and 3 a exp(3b).
  ASSERT_EQ(Compile("A*EXP(B*X)"), 0);
  const double b[] = {0.0, 1.5, -0.4};
  double d[3] = {};
  WalkSample(1, [&](int) { EXPECT_EQ(UserFunctionDerivatives(b, 2, d), 0); });
  EXPECT_NEAR(d[1], std::exp(-1.2), 1e-8);
  EXPECT_NEAR(d[2], 3 * 1.5 * std::exp(-1.2), 1e-8);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// Random terms by pseudo-random draws: antithetic halves, and a second term correlated with
// the first through the parameter after the scale parameters.
TEST_F(EvaluatorTest, AntitheticAndCorrelatedRandomTerms) {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  auto compile = [&](const std::string& text, int terms) {
    ClearCompiledUserFunctions();
    c.RandomTermCount = terms;
    c.RandomTermNames[1] = EngineName("W1");
    c.RandomTermNames[2] = EngineName("W2");
    c.ParameterCount = 1;
    c.ParameterLabels[1] = EngineName("C");
    c.TextFirst[1] = 1;
    c.TextLast[1] = static_cast<int>(text.size());
    c.FunctionCount = c.ResultFunction = 1;
    c.AveragedOverDraws[1] = 1;
    return CompileUserFunctions(text + "$", 1);
  };
  // The simulation settings belong to the compiled functions: set after each compile.
  auto simulate = [](int correlated, int parameters, int extra) {
    UserFunctionSimulationRecord& s = CompiledUserFunctions.Simulation;
    s = UserFunctionSimulationRecord{};
    s.mode = kRandomTerms;
    s.draws = 6;
    s.base_seed = 11.0;
    s.correlated = correlated;
    s.parameter_count = parameters;
    s.extra_count = extra;
  };
  // Antithetic halves: the mean of the draws is 0.
  SimulationDrawSettings.drawType = -1;
  ASSERT_EQ(compile("W1", 1), 0);
  simulate(0, 0, 0);
  int err = 0;
  EXPECT_NEAR(Evaluate({0.0}, err, 1), 0.0, 1e-15);
  EXPECT_EQ(err, 0);
  // Correlated: W2 = d2 + c d1 with c = b(P - E + S + 1) = b(2) for P = 2, E = 1, S = 0.
  SimulationDrawSettings.drawType = 0;
  ASSERT_EQ(compile("W2*W2", 2), 0);
  simulate(1, 2, 1);
  const double value = Evaluate({0.0, 0.7}, err, 1);
  SetRandomSeed(123.0 + 11.0);
  double expected = 0.0;
  for (int r = 1; r <= 6; ++r) {
    double d1 = 0.0;
    double d2 = 0.0;
    DrawRandom(d1, 0);
    DrawRandom(d2, 0);
    expected += (d2 + 0.7 * d1) * (d2 + 0.7 * d1) / 6.0;
  }
  EXPECT_NEAR(value, expected, 1e-12);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
