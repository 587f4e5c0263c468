// The user-function compiler and evaluator together: operators, precedence and guards by a
// table of cases, the code the compiler emits for the forms that matter, and the limits and
// translation errors with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "tests/userfunc/user_function_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::UserFunctionFixture;

class CompilerTest : public UserFunctionFixture {
 protected:
  std::vector<std::string> TrimmedErrors() const {
    std::vector<std::string> e = Errors();
    for (auto& s : e)
      while (!s.empty() && s.back() == ' ') s.pop_back();
    return e;
  }
  bool HasLine(const std::string& text) const {
    for (const auto& l : bridge_.OutputTexts())
      if (l == text) return true;
    return false;
  }
};

// One case: the function (X is 3 at observation 1, A is 2 and B is 2), its value or the error
// kind it fails with.
struct Case {
  const char* text;
  double value;
  const char* error;  // nullptr: computable
};

constexpr double kLn3 = 1.0986122886681098;

TEST_F(CompilerTest, OperatorsPrecedenceAndGuards) {
  const Case cases[] = {
      {"-X^2", -9.0, nullptr},
      {"--X", 3.0, nullptr},
      {"0^0", 1.0, nullptr},
      {"-0^0", -1.0, nullptr},
      {"0^2", 0.0, nullptr},
      {"0^-1", 0.0, "Zero_dvd"},
      {"(-8)^(1/3)", 0.0, "-to_-pwr"},
      {"(-2)^3", -8.0, nullptr},
      {"(-2)^-1", -0.5, nullptr},
      {"2^3^2", 64.0, nullptr},
      {"X@1", 2.0, nullptr},
      {"X@0", 0.0, "BCX-Pwr"},
      {"0@2", -0.5, nullptr},
      {"-X@2", -4.0, nullptr},
      {"1+2>2", 1.0, nullptr},
      {"3>2*5", 5.0, nullptr},
      {"A>=B", 1.0, nullptr},
      {"A<=B", 1.0, nullptr},
      {"A>B", 0.0, nullptr},
      {"A=2.00000001", 1.0, nullptr},
      {"A#B", 0.0, nullptr},
      {"X!5+X~1", 6.0, nullptr},
      {"2*3+4/2-1", 7.0, nullptr},
      {"1.5E-3*1000+2D+1", 21.5, nullptr},
      {"X-1", 2.0, nullptr},
      {"1E200*1E200", 0.0, "Overflow"},
      {"1/1E-300", 0.0, "Zero_dvd"},
      {"10^300", 0.0, "Overflow"},
      {"10^-300", 0.0, "Overflow"},
      {"LOG(X)", kLn3, nullptr},
      {"-LOG(X)", -kLn3, nullptr},
      {"EXP(676)", 0.0, "Expoflow"},
      {"LOG(0)", 0.0, "Logminus"},
      {"SQR(0)", 0.0, "Logminus"},
      {"SQR(X*3)", 3.0, nullptr},
      {"LGT(1)", 0.0, "Pnot 0-1"},
      {"INP(0)", 0.0, "Pnot 0-1"},
      {"GMA(71)", 0.0, "GMAoflow"},
      {"GMA(-1)", 0.0, "GMA of-#"},
      {"ABS(-X)+SGN(-2)", 2.0, nullptr},
      {"MIN(X,A)+MAX(X,A)", 5.0, nullptr},
      {"BVD(0,0,1)", 0.0, "BadFnPrm"},
      {"GMP(1,71,1)", 0.0, "BadFnPrm"},
      {"X*Z", 3.0, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    bridge_.Clear();
    ResetUserFunctionErrorCounts();
    ASSERT_EQ(Compile(k.text), 0);
    int err = 0;
    const double v = Evaluate({2.0, 2.0}, err);
    if (k.error == nullptr) {
      EXPECT_EQ(err, 0);
      EXPECT_NEAR(v, k.value, 1e-12 * std::max(1.0, std::fabs(k.value)));
    } else {
      EXPECT_EQ(err, 1);
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_NE(Errors()[0].find(std::string("Obs.=     1 Cannot compute function: ") + k.error),
                std::string::npos)
          << Errors()[0];
    }
  }
}

TEST_F(CompilerTest, CodeOfTheFormsThatMatter) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  // -x^2: the minus goes onto the power (operator 7), then the constant 2 ends the piece.
  ASSERT_EQ(Compile("-X^2"), 0);
  EXPECT_EQ(c.SubexpressionCount[1], 1);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(1, 1), kUfNegatedPower * 10000 + 1002);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(2, 1), kUfEndSemicolon * 10000 + 201);
  // LOG(x): aa = x, then the last piece LOGaa with function code 1.
  ASSERT_EQ(Compile("LOG(X)"), 0);
  EXPECT_EQ(c.SubexpressionCount[1], 2);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(1, 1), kUfEndSemicolon * 10000 + 1002);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(2, 1), kUfEndSemicolon * 10000 + 301);
  EXPECT_EQ(CompiledUserFunctions.StepFunction(2, 1), kUfLog);
  // LOGX without a bracket is a name, and no name of this workspace.
  EXPECT_EQ(Compile("LOGX"), 1);
  // a>=b and a<=b.
  ASSERT_EQ(Compile("A>=B+(A<=B)"), 0);
  EXPECT_EQ(StepOperator(CompiledUserFunctions.PackedStep(1, 1)), kUfLessEqual);
  EXPECT_EQ(StepOperator(CompiledUserFunctions.PackedStep(3, 1)), kUfGreaterEqual);
  // BVN(x,y,r): one step, operator 17, operand 701; its name leaves the text.
  ASSERT_EQ(Compile("BVN(X,Y,A)"), 0);
  EXPECT_EQ(CompiledUserFunctions.SubexpressionSteps(1, 1), 1);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(1, 1), kUfEndSemicolon * 10000 + 701);
  EXPECT_EQ(CompiledUserFunctions.ThreeValueArgument(1, 1, 1), 1002);
  EXPECT_EQ(CompiledUserFunctions.ThreeValueArgument(1, 2, 1), 1003);
  EXPECT_EQ(CompiledUserFunctions.ThreeValueArgument(1, 3, 1), 401);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(2, 1), kUfEndSemicolon * 10000 + 301);
  // An argument is a single name or number; a bracketed one is an internal name.
  EXPECT_EQ(Compile("BVN(X+Y,Z,A)"), 1);
  ASSERT_EQ(Compile("BVN((X+Y),Z,A)"), 0);
  EXPECT_EQ(CompiledUserFunctions.ThreeValueArgument(1, 1, 1), 301);
  // MIN and MAX are numbered together with BVN.
  ASSERT_EQ(Compile("MIN(A,B)+BVN(X,Y,A)+MAX(A,X)"), 0);
  EXPECT_EQ(StepOperand(CompiledUserFunctions.PackedStep(1, 1)), 741);
  EXPECT_EQ(StepOperand(CompiledUserFunctions.PackedStep(2, 1)), 702);
  EXPECT_EQ(StepOperand(CompiledUserFunctions.PackedStep(3, 1)), 748);
  // The 27th subexpression is named ba, the 100th dv.
  std::string many = "(1)";
  for (int i = 2; i <= 26; ++i) many += "+(1)";
  many += "+(1)";
  ASSERT_EQ(Compile(many), 0);
  EXPECT_EQ(CompiledUserFunctions.InternalName(27, 1), (std::array<char, 2>{'b', 'a'}));
  EXPECT_EQ(InternalNameOf(100), (std::array<char, 2>{'d', 'v'}));
  // A unary minus applies after the function: -LOG(x).
  ASSERT_EQ(Compile("-LOG(X)"), 0);
  EXPECT_EQ(CompiledUserFunctions.PackedStep(2, 1), -(kUfEndSemicolon * 10000 + 301));
}

TEST_F(CompilerTest, SubfunctionsAndForms) {
  // A subfunction's value is read by name in the later functions.
  ASSERT_EQ(Compile("G=A*X|G+B"), 0);
  int err = 0;
  EXPECT_DOUBLE_EQ(Evaluate({2.0, 1.0}, err), 7.0);
  EXPECT_DOUBLE_EQ(CompiledUserFunctions.FunctionValue[1], 6.0);
  // Linear and bilinear forms over a namelist: b'x, DOT[b,list] and b'[list\2\]b.
  NamelistTable.count = 1;
  NamelistTable.name[1] = EngineName("L");
  NamelistTable.size[1] = 2;
  NamelistTable.member[1][1] = 2;  // X = 3
  NamelistTable.member[1][2] = 3;  // Y = 0.5
  ASSERT_EQ(Compile("A'L", {"A", "B"}), 0);
  EXPECT_DOUBLE_EQ(Evaluate({2.0, 4.0}, err), 2.0 * 3 + 4.0 * 0.5);
  ASSERT_EQ(Compile("DOT[B,L]", {"A", "B", "C"}), 0);
  EXPECT_DOUBLE_EQ(Evaluate({1.0, 2.0, 4.0}, err), 2.0 * 3 + 4.0 * 0.5);
  ASSERT_EQ(Compile("L'A", {"A", "B"}), 0);
  EXPECT_DOUBLE_EQ(Evaluate({2.0, 4.0}, err), 8.0);
  // Quadratic form with a 1 x 2 block of the list: b1 (x, y) (b1, b2)'.
  ASSERT_EQ(Compile("A'[L\\1\\]A", {"A", "B"}), 0);
  EXPECT_DOUBLE_EQ(Evaluate({2.0, 4.0}, err), 2.0 * (3 * 2.0 + 0.5 * 4.0));
  // Block sizes that do not fit: 297; a missing "]": 760; a bad size: 761.
  bridge_.Clear();
  EXPECT_EQ(Compile("A'[L\\3\\]A", {"A", "B"}), 1);
  EXPECT_NE(Errors()[0].find("Invalid # rows in matrix of quad/bilinear form"), std::string::npos);
  EXPECT_NE(Errors().back().find("Error    297"), std::string::npos);
  bridge_.Clear();
  EXPECT_EQ(Compile("A'[L\\1\\A", {"A", "B"}), 1);
  EXPECT_NE(Errors()[0].find("760"), std::string::npos);
  bridge_.Clear();
  EXPECT_EQ(Compile("A'[L\\X\\]A", {"A", "B"}), 1);
  EXPECT_NE(Errors()[0].find("761"), std::string::npos);
}

TEST_F(CompilerTest, LimitsRefuseTheCommandWithTheirLines) {
  struct Limit {
    std::string text;
    const char* line;
  };
  std::string subexpressions = "(1)";
  for (int i = 2; i <= 100; ++i) subexpressions += "+(1)";
  std::string steps = "X";
  for (int i = 2; i <= 101; ++i) steps += "+X";
  std::string constants = "1";
  for (int i = 2; i <= 101; ++i) constants += "+1";
  std::string three_value = "BVN(X,Y,A)";
  for (int i = 2; i <= 11; ++i) three_value += "+BVN(X,Y,A)";
  std::string six_min = "BVN(X,Y,A)";
  for (int i = 2; i <= 6; ++i) six_min += "+MIN(X,A)";
  const Limit limits[] = {
      {subexpressions, "Error    460: Expression/eqn is too complex. Too many subexpressions(100)"},
      {steps, "Error    460: Expression/eqn is too complex. Too many operations    (100)"},
      {constants, "Error    460: Expression/eqn is too complex. Too many scalars       (100)"},
      // The 11th BVN, or a 6th three-value function that is a MIN, would leave its code range.
      {three_value, "Error    460: Expression/eqn is too complex. Too many 3 value funcs.( 10)"},
      {six_min, "Error    460: Expression/eqn is too complex. Too many 3 value funcs.(  5)"},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.line);
    bridge_.Clear();
    EXPECT_EQ(Compile(l.text), 1);
    const std::vector<std::string> e = TrimmedErrors();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0], l.line);
    EXPECT_EQ(e[1], "Error    600: Simplify expression or separate WALD functions.");
    EXPECT_EQ(CompiledUserFunctions.ParameterCount, 0);
  }
}

TEST_F(CompilerTest, TranslationErrorsNameThePlace) {
  EXPECT_EQ(Compile("(X+1"), 1);
  EXPECT_EQ(TrimmedErrors(),
            (std::vector<std::string>{
                "Error     30: CREATE ; ... Unmatched parentheses in current subcommand."}));
  bridge_.Clear();
  EXPECT_EQ(Compile("A*(Q+X)"), 1);
  EXPECT_EQ(TrimmedErrors(),
            (std::vector<std::string>{
                "Error    759: Name in expr not label,variable,scalar,matrix,list,or FNi.",
                "Error    588: Error translating function in optimization command.",
                "Error     69: WALD,NLSQ,MAXIMIZE. Cannot translate the listed string"}));
  EXPECT_TRUE(HasLine("Error is in Q+X"));
  EXPECT_TRUE(HasLine("(Bad code is upper case.Lower case such as aa is internal.)"));
  // A long piece is shown in three lines.
  bridge_.Clear();
  std::string longer = "X";
  for (int i = 0; i < 60; ++i) longer += "+X";
  longer += "+QQ";
  EXPECT_EQ(Compile(longer), 1);
  EXPECT_TRUE(HasLine("Error is in " + longer.substr(0, 47)));
  EXPECT_TRUE(HasLine("         ..." + longer.substr(47, 47)));
  EXPECT_TRUE(HasLine("ending with " + longer.substr(longer.size() - 47)));
  // A three-value name before an argument list of the wrong shape.
  bridge_.Clear();
  EXPECT_EQ(Compile("BVN(X,Y)"), 1);
  EXPECT_NE(TrimmedErrors()[0].find("759"), std::string::npos);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// WALD's functions: name=expression gives an alternative name, FNi names function i.
TEST_F(CompilerTest, WaldNamesItsFunctions) {
  auto compile_two = [&](const std::string& f1, const std::string& f2) {
    ClearCompiledUserFunctions();
    CompiledUserFunctionsRecord& c = CompiledUserFunctions;
    c.CommandKind = 2;
    c.ParameterCount = 2;
    c.ParameterLabels[1] = EngineName("A");
    c.ParameterLabels[2] = EngineName("B");
    const std::string text = f1 + ";" + f2 + "$";
    c.TextFirst[1] = 1;
    c.TextLast[1] = static_cast<int>(f1.size());
    c.TextFirst[2] = static_cast<int>(f1.size()) + 2;
    c.TextLast[2] = static_cast<int>(text.size()) - 1;
    c.FunctionCount = c.ResultFunction = 2;
    return CompileUserFunctions(text, 2);
  };
  ASSERT_EQ(compile_two("D=A-B", "FN1*2+D*3"), 0);
  EXPECT_EQ(CompiledUserFunctions.AlternativeName[1], EngineName("D"));
  EXPECT_EQ(CompiledUserFunctions.AlternativeName[2], EngineName("not_used"));
  int err = 0;
  EXPECT_DOUBLE_EQ(Evaluate({4.0, 1.5}, err), 5 * 2.5);
  EXPECT_DOUBLE_EQ(CompiledUserFunctions.FunctionValue[1], 2.5);
  // FNi names only an earlier function.
  EXPECT_EQ(compile_two("A", "FN2+1"), 1);
  // A name equal to a label is not taken.
  bridge_.Clear();
  ASSERT_EQ(compile_two("A=B*2", "A"), 0);
  EXPECT_TRUE(HasLine("Alternative function name may not equal a label."));
  EXPECT_EQ(CompiledUserFunctions.AlternativeName[1], EngineName("not_used"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
