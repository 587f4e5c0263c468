// The compiled code of the user functions of the current command (CompiledUserFunctions):
// one shared record that the compiler (user_function_compiler.h) writes and the evaluator
// (user_function_evaluator.h), the nonlinear command driver and the criteria of the
// user-function commands read. A command carries up to 50 functions; each is compiled into a
// sequence of subexpressions (every bracketed part of its text, innermost first, then the text
// that remains), each subexpression into a sequence of steps. A step is one operand (with an
// optional one-argument function and an optional unary minus) and the operator that follows it,
// packed into one integer:
//
//   PackedStep = s * (op * 10000 + operand), s = -1 for a unary minus, +1 otherwise.
//
// Operators are numbered by their place in kUserOperatorText; operands by the code ranges
// below. All tables are numbered from 1, as the codes are; the accessors take (index, function)
// in the order the codes name them.
#pragma once

#include <array>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

// ---------------------------------------------------------------- limits

inline constexpr int kUserFunctionSlots = 50;
inline constexpr int kSubexpressionLimit = 100;  // per function
inline constexpr int kStepLimit = 100;           // per function, all subexpressions together
inline constexpr int kThreeValueLimit = 20;      // per function
inline constexpr int kThreeValueRoom = 50;       // argument rows kept per function
inline constexpr int kConstantPoolLimit = 100;   // per command
inline constexpr int kUserParameterLimit = 150;  // labels
inline constexpr int kRandomTermLimit = 5;
inline constexpr int kOneArgumentSlots = 18;  // function codes taken from CREATE's table
inline constexpr int kBilinearFormLimit = kConstantPoolLimit;  // each takes a pool constant

// ---------------------------------------------------------------- operators

// The operator table: the place of a character is its code; a blank stands for a code that no
// single character gives (7 is made from a minus before a power, 12 and 14 from ">=" and "<=").
inline constexpr std::string_view kUserOperatorText = "+-*/^@ &!~> < =#;$";
static_assert(kUserOperatorText.size() == 18);

enum UserOperator : int {
  kUfAdd = 1,
  kUfSubtract = 2,
  kUfMultiply = 3,
  kUfDivide = 4,
  kUfPower = 5,
  kUfBoxCox = 6,
  kUfNegatedPower = 7,
  kUfNegatedBoxCox = 8,
  kUfLarger = 9,
  kUfSmaller = 10,
  kUfGreater = 11,
  kUfGreaterEqual = 12,
  kUfLess = 13,
  kUfLessEqual = 14,
  kUfEqual = 15,
  kUfNotEqual = 16,
  kUfEndSemicolon = 17,
  kUfEndDollar = 18,
};
static_assert(kUserOperatorText[kUfBoxCox - 1] == '@' && kUserOperatorText[kUfLarger - 1] == '!');
static_assert(kUserOperatorText[kUfNotEqual - 1] == '#' &&
              kUserOperatorText[kUfEndDollar - 1] == '$');

inline constexpr int kPackedOperatorScale = 10000;

// ---------------------------------------------------------------- operand codes

inline constexpr int kRandomTermCodeLast = 5;  // 1..5 random term k
inline constexpr int kNamelistCodeBase = 30;   // 31..55 namelist (linear form only)
inline constexpr int kNamelistCodeLast = 55;
inline constexpr int kConstantCodeBase = 200;       // 201..300 ConstantPool
inline constexpr int kSubexpressionCodeBase = 300;  // 301..400 subexpression value
inline constexpr int kParameterCodeBase = 400;      // 401..550 b(code - 400)
inline constexpr int kFunctionCodeBase = 550;       // 551..600 an earlier function's value
inline constexpr int kMatrixCodeBase = 600;         // 601..699 matrix slot (linear form only)
inline constexpr int kMatrixCodeLast = 699;
inline constexpr int kBvnCodeBase = 700;           // 701..710
inline constexpr int kBvdCodeBase = 710;           // 711..720
inline constexpr int kBdsCodeBase = 720;           // 721..730
inline constexpr int kGmpCodeBase = 730;           // 731..738
inline constexpr int kMinCodeBase = 740;           // 741..745
inline constexpr int kMaxCodeBase = 745;           // 746..750
inline constexpr int kLinearFormCodeBase = 750;    // 751..800 pool linear form
inline constexpr int kBilinearFormCodeBase = 800;  // 801..900 pool bilinear form
inline constexpr int kIntegrationVariableCode = 901;
inline constexpr int kVariableCodeBase = 1000;  // 1001..1999 CurrentObservation
inline constexpr int kVariableCodeLast = 1999;

// The kinds of three-value function, in the order of their code ranges, with the room each
// range holds (the running number of the function must stay inside its kind's room).
enum ThreeValueKind : int { kBvn = 1, kBvd, kBds, kGmp, kMin, kMax };
inline constexpr std::array<int, 7> kThreeValueCodeBase = {
    0, kBvnCodeBase, kBvdCodeBase, kBdsCodeBase, kGmpCodeBase, kMinCodeBase, kMaxCodeBase};
inline constexpr std::array<int, 7> kThreeValueKindRoom = {0, 10, 10, 10, 8, 5, 5};

// ---------------------------------------------------------------- function codes

// One-argument functions (StepFunction 1..37); q * 100 + 14 with a namelist or matrix operand
// is the linear form b(q+1..)'x instead of PSI.
enum UserFunctionCode : int {
  kUfLog = 1,
  kUfExp,
  kUfGma,
  kUfLgm,
  kUfPhi,
  kUfN01,
  kUfLmm,
  kUfLmp,
  kUfTvm,
  kUfTvp,
  kUfLgt,
  kUfLgp,
  kUfLgd,
  kUfPsi,
  kUfPsp,
  kUfSqr,
  kUfSin,
  kUfCos,
  kUfAtn,
  kUfAbs,
  kUfSgn,
  kUfInp,
  kUfAsh,
  kUfAch,
  kUfAth,
  kUfAs1,
  kUfAc1,
  kUfAt1,
  kUfHsn,
  kUfHcs,
  kUfHtn,
  kUfHs1,
  kUfHc1,
  kUfHt1,
  kUfErf,
  kUfErc,
  kUfAccumulation,
};
static_assert(kUfPsi == 14 && kUfErc == 36 && kUfAccumulation == 37);
inline constexpr int kLinearFormFunction = 14;
inline constexpr int kLinearFormStride = 100;

// The CREATE function slots whose three-letter names are the one-argument functions 1..18
// (LOG, EXP, GMA, LGM, PHI, N01, LMM, LMP, TVM, TVP, LGT, LGP, LGD, PSI, PSP, SQR, SIN, COS).
inline constexpr std::array<int, kOneArgumentSlots + 1> kOneArgumentCreateSlots = {
    0, 1, 2, 8, 9, 10, 11, 12, 13, 15, 16, 20, 21, 22, 51, 52, 4, 5, 6};

// Accumulation kinds of a function over the observations of a group.
enum AccumulationKindCode : int {
  kAccumulateNone = 0,
  kAccumulateSum,
  kAccumulateMean,
  kAccumulateProduct
};

// ---------------------------------------------------------------- the record

// The simulation settings of the command (set by the command set-up): mode 0 none,
// 1 Gauss-Laguerre nodes, 2 Gauss-Hermite nodes (both from CurrentQuadratureRule), 3 Monte
// Carlo draws of the integration variable, 4 random terms. Modes 3 and 4 draw R points per
// observation from the generator seeded with 123 x ordinal + base seed (less 1 for an even
// ordinal); mode 4's draw type is that of SimulationDrawSettings.
enum UserSimulationMode : int {
  kNoSimulation = 0,
  kLaguerreNodes,
  kHermiteNodes,
  kMonteCarlo,
  kRandomTerms
};
struct UserFunctionSimulationRecord {
  int mode = kNoSimulation;
  int draws = 0;  // R of modes 3 and 4
  double base_seed = 0.0;
  // Mode 4: the correlation switch, the per-term scale switches, the numbers of scale (S) and
  // extra (E) parameters and the parameter count P of the set-up.
  int correlated = 0;
  Table<int, kRandomTermLimit> scaled{};
  int scale_count = 0;
  int extra_count = 0;
  int parameter_count = 0;
};

struct CompiledUserFunctionsRecord {
  // Command level.
  // The kind of command the functions are compiled for: 0 the MINIMIZE family (MINIMIZE,
  // MAXIMIZE, NLSQ, FUNCTION, RPMIN, RPMAX, RPNLSQ), 1 FPLOT, CPLOT and SOLVE, 2 WALD,
  // 3 FINTEGRATE, 4 NLSURE and GMME, 5 PARTIALS and SIMULATE, 6 DECOMPOSE.
  int CommandKind = 0;
  int FunctionCount = 0;    // functions run under every command kind but 0
  int ResultFunction = 0;   // the function whose value is returned (kind 0 runs 1..this)
  int CurrentFunction = 0;  // the function being compiled or evaluated
  int ParameterCount = 0;
  Table<EngineName, kUserParameterLimit> ParameterLabels;
  int ConstantCount = 0;
  Table<double, kConstantPoolLimit> ConstantPool{};
  int BilinearFormCount = 0;
  Table<int, kBilinearFormLimit> BilinearBlockRows{};
  Table<int, kBilinearFormLimit> BilinearMatrix{};  // namelist 1..25, or matrix slot + 25
  Table<int, kOneArgumentSlots> OneArgumentFunctionSlots{};
  int NoDataSwitch = 0;  // 1: the functions name no variable and no namelist
  // Simulation context: the command's simulation settings, the integration variable and the
  // random terms.
  UserFunctionSimulationRecord Simulation;
  EngineName IntegrationVariableName;
  double IntegrationVariableValue = 0.0;
  int RandomTermCount = 0;
  Table<EngineName, kRandomTermLimit> RandomTermNames;
  Table<double, kRandomTermLimit> RandomTermValues{};

  // Per function.
  Table<int, kUserFunctionSlots> SubexpressionCount{};
  Table<int, kUserFunctionSlots> StepCount{};
  Table<int, kUserFunctionSlots> ThreeValueCount{};
  Table<EngineName, kUserFunctionSlots> FunctionName;
  Table<EngineName, kUserFunctionSlots> AlternativeName;  // WALD's name=expression names
  Table<int, kUserFunctionSlots> AccumulationKind{};
  Table<int, kUserFunctionSlots> AveragedOverDraws{};
  Table<double, kUserFunctionSlots> FunctionValue{};
  Table<int, kUserFunctionSlots> TextFirst{};  // the function's text in CommandBuffer
  Table<int, kUserFunctionSlots> TextLast{};

  // Per subexpression t of function f: [f][t].
  Table<Table<int, kSubexpressionLimit>, kUserFunctionSlots> subexpression_steps{};
  Table<Table<std::array<char, 2>, kSubexpressionLimit>, kUserFunctionSlots> internal_name{};
  Table<Table<double, kSubexpressionLimit>, kUserFunctionSlots> subexpression_value{};
  // Per step j of function f: [f][j].
  Table<Table<int, kStepLimit>, kUserFunctionSlots> packed_step{};
  Table<Table<int, kStepLimit>, kUserFunctionSlots> step_function{};
  // Per three-value function n of function f and argument k: [f][n][k].
  Table<Table<std::array<int, 3>, kThreeValueRoom>, kUserFunctionSlots> three_value_argument{};

  // Raised by every change of the code, so that the evaluator's decoded copy is rebuilt.
  long long generation = 0;

  // The functions an evaluation runs, 1..this: the MINIMIZE family up to its result function,
  // every other kind all of them.
  int EvaluatedFunctions() const { return CommandKind == 0 ? ResultFunction : FunctionCount; }

  int& SubexpressionSteps(int t, int f) { return subexpression_steps[At(f)][At(t)]; }
  std::array<char, 2>& InternalName(int t, int f) { return internal_name[At(f)][At(t)]; }
  double& SubexpressionValue(int t, int f) { return subexpression_value[At(f)][At(t)]; }
  int& PackedStep(int j, int f) { return packed_step[At(f)][At(j)]; }
  int& StepFunction(int j, int f) { return step_function[At(f)][At(j)]; }
  int& ThreeValueArgument(int n, int k, int f) {
    return three_value_argument[At(f)][At(n)][static_cast<std::size_t>(k - 1)];
  }
};
extern CompiledUserFunctionsRecord CompiledUserFunctions;

// The two-letter internal name of subexpression t: aa, ab, ..., az, ba, ...
std::array<char, 2> InternalNameOf(int t);
// The subexpression an internal name stands for (1..676), 0 when the text is none.
int SubexpressionOfInternalName(std::string_view text);

// Unpacking of a packed step.
inline int StepOperator(int packed) {
  const int a = packed < 0 ? -packed : packed;
  return a / kPackedOperatorScale;
}
inline int StepOperand(int packed) {
  const int a = packed < 0 ? -packed : packed;
  return a - kPackedOperatorScale * (a / kPackedOperatorScale);
}
inline int StepSign(int packed) {
  return packed < 0 ? -1 : 1;
}

// Clears the per-function counts of function f (before it is compiled).
void ClearFunctionCounts(int f);
// Clears the command-level counts (constants and bilinear forms) and every function's counts,
// names and values; fills OneArgumentFunctionSlots.
void ClearCompiledUserFunctions();

// The workspace reset's part for the user-function family: the compiled code, the command
// kind, the evaluator's settings and its count of failed evaluations.
void ResetUserFunctionRecords();

}  // namespace tbk
