// The condition compiler and evaluator: the compiled code of typical conditions, their
// values on observations, lags at the first row, the power and product rules, parenthesised
// groups and the limits.
#include "fsrc/transform/conditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "tests/support/recording_bridge.h"

namespace tbk {
namespace TBK_TEST_FILE {

constexpr int kX = 2;  // variable numbers: ONE, X, Y
constexpr int kY = 3;

class ConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_.SetCellCount(900 * 10);
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetOutputRecords();
    OutputSwitches.InputMode = 1;
    SetVariableName(kX, EngineName("X"));
    SetVariableName(kY, EngineName("Y"));
    DataAreaShape.VariableCount = 2;
    for (int row = 1; row <= 10; ++row) {
      StoreDataCell(row, kX - 1, row);
      StoreDataCell(row, kY - 1, 10.0 * row);
    }
  }

  // Compiles text into slot 1; the status.
  int Compile(const std::string& text, int slot = 1) {
    CommandBuffer.Assign("IF[" + text + "]$");
    int status = -1;
    CompileCondition(slot, 4, 3 + static_cast<int>(text.size()), status);
    return status;
  }

  // The flag of slot 1 on an observation with the given X (and Y) at row.
  int Evaluate(double x, double y = 0.0, int row = 5, int slot = 1) {
    CurrentObservation[1] = 1.0;
    CurrentObservation[kX] = x;
    CurrentObservation[kY] = y;
    DataAreaShape.CurrentRow = row;
    int flag = -1;
    EvaluateCondition(slot, flag);
    return flag;
  }

  double LastValue(int slot = 1) {
    const ConditionSlot& s = CompiledConditions().slot[slot];
    return s.segment[s.count].result;
  }

  std::vector<std::string> Errors() const {
    std::vector<std::string> lines;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) {
        std::string t = l.text.substr(0, 73);
        t.erase(t.find_last_not_of(' ') + 1);
        lines.push_back(t);
      }
    return lines;
  }

  testing::RecordingBridge bridge_;
  CDataArea area_;
};

TEST_F(ConditionTest, CompiledCodeOfASignedConstant) {
  ASSERT_EQ(Compile("X>=-1"), 0);
  const ConditionSlot& s = CompiledConditions().slot[1];
  ASSERT_EQ(s.count, 1);
  ASSERT_EQ(s.segment[1].count, 2);
  const ConditionInstruction& first = s.segment[1].instruction[1];
  EXPECT_EQ(first.operand1, kX);
  EXPECT_EQ(first.operand2, -401);
  EXPECT_EQ(first.opcode, 7);
  EXPECT_EQ(CompiledConditions().constant[1], -1.0);
  const ConditionInstruction& copy = s.segment[1].instruction[2];
  EXPECT_EQ(copy.operand1, -101);
  EXPECT_EQ(copy.operand2, -101);
  EXPECT_EQ(copy.opcode, 14);
}

TEST_F(ConditionTest, ConditionTable) {
  struct Case {
    std::string text;
    double x;
    int flag;
    double value;
  };
  const Case cases[] = {
      {"X>=-1", -1.0, 1, 1.0},
      {"X>=-1", -1.5, 0, 0.0},
      {"X!=3", 3.0, 0, 0.0},
      {"X#3", 4.0, 1, 1.0},
      {"X!=3", 4.0, 1, 1.0},
      {"X=3", 3.00000001, 1, 1.0},
      {"X<=2&X>1", 2.0, 1, 1.0},
      {"X<1|X>5", 3.0, 0, 0.0},
      {"X+1", 1.5, 1, 2.5},
      {"(X+1)>2", 1.5, 1, 1.0},
      {"X-2-3", 10.0, 1, 5.0},    // left to right
      {"2^3^2", 0.0, 1, 64.0},    // (2^3)^2
      {"1+2*3^2", 0.0, 1, 19.0},  // precedence
      {"((X+1)*(X-1))/(2*(X))", 3.0, 1, 8.0 / 6.0},
      {"(-2)^3", 0.0, 1, -8.0},
      {"(-2)^0.5", 0.0, 0, 0.0},
      {"0^2", 0.0, 0, 0.0},
      {"X^0", 0.0, 1, 1.0},
      {"X/0", 4.0, 0, 0.0},
      {"X*X", 2e8, 0, 0.0},  // log sum above 38: product 0
      {"X*X", 1e8, 1, 1e16},
      {"1.E-5*X", 2.0, 1, 2e-5},  // one number with its exponent
      {"X", 1e-8, 0, 1e-8},
      {"X", -1e-6, 1, -1e-6},
      {"X>.", 0.0, 1, 1.0},  // . is the missing-value code
      {"_ROW01=5", 0.0, 1, 1.0},
      {"_OBS01=0", 0.0, 1, 1.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(c.text), 0) << c.text;
    EXPECT_EQ(Evaluate(c.x), c.flag) << c.text;
    EXPECT_NEAR(LastValue(), c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
  }
}

TEST_F(ConditionTest, LagsReadThePreviousRowAndMissingBeforeTheFirst) {
  ASSERT_EQ(Compile("Y[-1]>0"), 0);
  EXPECT_EQ(Evaluate(0, 0, 1), 0);  // row 0 does not exist: the missing-value code
  EXPECT_EQ(Evaluate(0, 0, 2), 1);
  ASSERT_EQ(Compile("Y[-1]"), 0);
  Evaluate(0, 0, 4);
  EXPECT_EQ(LastValue(), 30.0);
  ASSERT_EQ(Compile("Y[+2]"), 0);
  Evaluate(0, 0, 4);
  EXPECT_EQ(LastValue(), 60.0);
  ASSERT_EQ(Compile("ONE[-1]"), 0);
  Evaluate(0, 0, 4);
  EXPECT_EQ(LastValue(), 1.0);
}

TEST_F(ConditionTest, ScalarsAndMatrixElementsAreOperands) {
  int err = 0;
  SetScalarByName(EngineName("LIMIT"), 4.0, err);
  const double values[] = {1, 2, 3, 7};
  StoreNamedMatrix(values, EngineName("M"), 2, 2, err);
  ASSERT_EQ(Compile("X>LIMIT&X<M[2,2]"), 0);
  EXPECT_EQ(Evaluate(5.0), 1);
  EXPECT_EQ(Evaluate(7.0), 0);
  SetScalarByName(EngineName("LIMIT"), 6.0, err);  // scalars are read at evaluation
  EXPECT_EQ(Evaluate(5.0), 0);
}

TEST_F(ConditionTest, TwentyFourGroupsCompileAndTwentyFiveAreRefused) {
  auto groups = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (i ? "+" : "") + std::string("(X)");
    return text;
  };
  ASSERT_EQ(Compile(groups(24)), 0);
  EXPECT_EQ(Evaluate(1.0), 1);
  EXPECT_EQ(LastValue(), 24.0);
  EXPECT_EQ(Compile(groups(25)), 1);
  EXPECT_EQ(Errors().back(),
            "Error     53: CREATE/REJECT. Expression too complex. Over 50 parentheses.");
}

TEST_F(ConditionTest, ErrorsOfTheCompiler) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"(X>1", "Error     30: CREATE ; ... Unmatched parentheses in current subcommand."},
      {"X>1)", "Error     30: CREATE ; ... Unmatched parentheses in current subcommand."},
      {"NOPE>1", "Error    565: IF(... or REJECT... Cannot ID string NOPE"},
      {"X>3,4", "Error    565: IF(... or REJECT... Cannot ID string 3,4"},
      {"1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1",
       "Error    565: Command is too complex. Break it into parts."},
  };
  for (const Case& c : cases) {
    bridge_.Clear();
    EXPECT_EQ(Compile(c.text), 1) << c.text;
    ASSERT_FALSE(Errors().empty()) << c.text;
    EXPECT_EQ(Errors().back(), c.error) << c.text;
  }
  bridge_.Clear();
  EXPECT_EQ(Compile("sample=1"), 0);  // the sample variable absent: no message
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ConditionTest, SlotsShareTheConstantTableAndTheCommandTextIsKept) {
  ASSERT_EQ(Compile("X>1", 1), 0);
  ASSERT_EQ(Compile("X>3", 2), 0);
  EXPECT_EQ(CompiledConditions().constant_count, 2);
  EXPECT_EQ(Evaluate(2.0, 0, 5, 1), 1);
  EXPECT_EQ(Evaluate(2.0, 0, 5, 2), 0);
  EXPECT_EQ(std::string(CommandBuffer.View(1, 8)), "IF[X>3]$");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// Random texts over the condition alphabet: every compile ends with status 0 or 1, leaves
// the command text as it was, and the slot evaluates without fault.
TEST_F(ConditionTest, RandomTextsNeverBreakTheCompiler) {
  const std::string alphabet = "XY12.0+-*/^()[]<>=#!&|_ONE E$";
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    const int length = 1 + static_cast<int>(next() % 30);
    for (int i = 0; i < length; ++i) text += alphabet[next() % alphabet.size()];
    CommandBuffer.Assign("IF[" + text + "]$");
    const CommandBufferRecord before = CommandBuffer;
    int status = -1;
    CompileCondition(1, 4, 3 + length, status);
    ASSERT_TRUE(status == 0 || status == 1) << text;
    ASSERT_EQ(CommandBuffer.View(1, 60), before.View(1, 60)) << text;
    if (status == 0) Evaluate(1.0, 2.0, 3);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
