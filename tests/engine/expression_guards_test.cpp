// The guards of the three expression languages side by side: one table of expression texts at
// edge values (overflow, underflow, 0/0, negative and fractional powers, missing operands, the
// functions at the edges of their domains), each run as CREATE;Y=text$ over a one-row data
// set, as FUNCTION;...;Fcn=text;Keep=f$ (the user-function evaluator) and as CALC;R=text$ with
// X a scalar. A row either gives one outcome in every language or names each language's own
// outcome with the reason: each language keeps the limits it documents (CREATE stops EXP above
// 300, a user function beyond 675, CALC clamps at 600, ...).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/transform/create_blocks.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/user_function_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::IsClose;
using testing::RegressHarness;
using testing::Relative;

// What one language gives for a text: a value, or the failure (an error kind's name for
// CREATE and user functions, "E" and the error number for CALC).
struct Outcome {
  std::string fails;  // empty: the value stands
  double value = 0.0;
};
Outcome V(double v) {
  return {"", v};
}
Outcome F(const char* kind) {
  return {kind, 0.0};
}

bool Matches(const Outcome& got, const Outcome& want, double tolerance = 1e-13) {
  if (got.fails != want.fails) return false;
  if (!want.fails.empty()) return true;
  return IsClose(got.value, want.value, Relative(tolerance));
}

std::string Show(const Outcome& o) {
  if (!o.fails.empty()) return o.fails;
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", o.value);
  return b;
}

// x in the fewest digits that read back as x (CALC reads a number of at most 18 characters).
std::string Number(double x) {
  char b[40];
  const auto r = std::to_chars(b, b + sizeof b, x);
  return std::string(b, r.ptr);
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The failure named in an error line "Error    nnn: ...": for error 590 the kind after
// "function: ", for any other error "E" and its number.
std::string FailureOf(const std::vector<std::string>& errors) {
  if (errors.empty()) return "";
  const std::string& e = errors.front();
  const std::size_t colon = e.find(':');
  std::string code = e.substr(5, colon == std::string::npos ? 0 : colon - 5);
  code.erase(0, code.find_first_not_of(' '));
  if (code == "590") {
    const std::size_t k = e.find("function: ");
    return Trimmed(k == std::string::npos ? e : e.substr(k + 10, 8));
  }
  return "E" + code;
}

// The run-time error log of the last CREATE command that reached its rows, kept by the CREATE
// routine the tests install in the command loop.
CreateErrorLogRecord kept_create_log;
void RunCreateKeepingLog() {
  const auto compiled = std::make_unique<CreateCodeRecord>();
  RunCreateCommand(*compiled, kept_create_log);
}
// Runs text as a command through the harness, CREATE keeping its log.
void RunKeepingCreateLog(RegressHarness& h, const std::string& text) {
  CommandDispatchTable.general[kVerbCreate] = &RunCreateKeepingLog;
  h.Run(text);
}

Outcome RunCreate(const std::string& text, double x) {
  RegressHarness h;
  testing::LoadColumns({"X"}, {{x}});
  RunKeepingCreateLog(h, "CREATE;Y=" + text + "$");
  if (kept_create_log.count > 0) {
    const std::string kind(EvaluationErrorKindName(kept_create_log.kind[1]));
    return F(Trimmed(kind).c_str());
  }
  const int v = FindVariable(EngineName("Y"));
  return v > 1 ? V(FetchDataCell(1, v - 1)) : F("no Y");
}

// The function's value is read from LOGL, the total over the one row (FUNCTION counts a value
// beyond 1e40 as not computable, so the large values of the table are divided down).
Outcome RunUserFunction(const std::string& text, double x) {
  RegressHarness h;
  testing::LoadColumns({"X"}, {{x}});
  h.Run("FUNCTION;Labels=a;Start=1;Fcn=" + text + ";Keep=f$");
  const std::string failure = FailureOf(h.Errors());
  if (!failure.empty()) return F(failure.c_str());
  return V(ResultScalar(kScalarLogl));
}

Outcome RunCalc(const std::string& text, double x) {
  RegressHarness h;
  testing::LoadColumns({"Z"}, {{1.0}});
  h.Run("CALC;X=" + Number(x) + "$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run("CALC;R=" + text + "$");
  const std::string failure = FailureOf(h.Errors());
  if (!failure.empty()) return F(failure.c_str());
  return V(RegressHarness::Scalar("R"));
}

struct GuardCase {
  const char* text;
  double x;
  Outcome create, user, calc;
  const char* reason;  // empty: one outcome in every language
  double tolerance = 1e-13;
};

// One value in every language.
GuardCase Same(const char* text, double x, double value) {
  return {text, x, V(value), V(value), V(value), ""};
}
// One failure in every language: CREATE's and the user functions' error kind, CALC's error.
GuardCase Fails(const char* text, double x, const char* kind, const char* calc) {
  return {text, x, F(kind), F(kind), F(calc), ""};
}
GuardCase Differs(const char* text, double x, Outcome create, Outcome user, Outcome calc,
                  const char* reason) {
  return {text, x, create, user, calc, reason};
}

constexpr double kMissing = -999.0;

// Each language's own limits (the reasons name them); a row marked "unsettled" differs with no
// stated reason and shows the behaviour as it stands. The values of the table come from R
// (tests/oracle/create/expression_guard_values.R) or are exact.
const char* const kDivide =
    "a divisor below 1e-20 is a zero divide in CREATE and CALC, below "
    "1e-290 in a user function";
const char* const kProduct =
    "a product beyond e^300 is an Overflow in CREATE (one factor "
    "beyond it already), beyond e^680 in a user function, e^600 in CALC";
const char* const kPowerHigh =
    "b ln|a| above 88 is an Overflow in CREATE, beyond 680 in a user "
    "function and 600 in CALC";
const char* const kPowerLow =
    "CREATE takes b ln|a| below -102 as -102; beyond -680 (user) and "
    "-600 (CALC) the power fails";
const char* const kZeroBase =
    "a base up to 1e-15 counts as 0 in CREATE (0^b is 0), up to 1e-100 "
    "in a user function and 1e-30 in CALC (0^b is the base itself)";
const char* const kBoxCox = "a@0 is ln a in CREATE and CALC and BCX-Pwr in a user function";
const char* const kMissingOperand =
    "a missing operand makes CREATE's value missing without an "
    "error and fails a user function; CALC has no missing values";
const char* const kExp =
    "EXP stops above 300 and floors at -300 in CREATE, stops beyond 675 in "
    "a user function; CALC clamps its argument to [-600, 600]";
const char* const kSqr =
    "SQR stops below 0 in CREATE (SQRminus) and CALC, at 0 and below in a "
    "user function (Logminus)";
const char* const kGamma =
    "GMA and PSI stop above 57 in CREATE; GMA above 70 in a user function "
    "and CALC";
const char* const kLogistic =
    "the logistic is exactly 1 above 25 and 0 below -25 in CREATE, "
    "beyond 500 in a user function; CALC clamps its argument to 40";
const char* const kInp =
    "CREATE's INP is the normal density at the quantile (the quantile is "
    "INF); CALC's quantile is -8 below 6.2e-16";
const char* const kAth =
    "CALC takes x >= 1 as 0.999999 and x <= -1 as -0.9999999; CREATE and "
    "user functions stop with BadFnPrm";
const char* const kPhi =
    "CREATE and user functions take the normal at its argument clamped to "
    "[-20, 7.9]; CALC's PHI is the full-precision distribution";

std::vector<GuardCase> GuardCases() {
  const double ln2 = std::log(2.0);
  const double phi_low = 2.7536241186062337e-89;  // the normal at -20
  const double z3 = -0.52440051270804067;         // the normal quantile of 0.3
  return {
      // quotients, 0/0 and products
      Fails("X/0", 1, "Zero_dvd", "E126"),
      Fails("X/X", 0, "Zero_dvd", "E126"),
      Differs("X/X", 1e-25, F("Zero_dvd"), V(1), F("E126"), kDivide),
      Same("X*X", 1e-200, 0.0),  // underflow
      Differs("X*1E100*1E100/1E190", 1, F("Overflow"), V(1e10), V(1e10), kProduct),
      Differs("X*1E140*1E140/1E270", 1, F("Overflow"), V(1e10), F("E126"), kProduct),
      Fails("X*1E150*1E150", 1, "Overflow", "E126"),
      // powers
      Same("X^0", 0, 1.0),
      Fails("X^(-1)", 0, "Zero_dvd", "E126"),
      Fails("X^0.5", -4, "-to_-pwr", "E126"),
      Same("X^3", -2, -8.0),
      Same("-X^2", 3, -9.0),
      Differs("X^30/1E40", 30, F("Overflow"), V(20589.1132094649), V(20589.1132094649), kPowerHigh),
      Differs("X^(-40)", 1e5, V(std::exp(-102.0)), V(1e-200), V(1e-200), kPowerLow),
      Differs("X^(-100)", 1e5, V(std::exp(-102.0)), F("Overflow"), F("E126"), kPowerLow),
      Differs("X^2", 1e-25, V(0), V(1e-50), V(1e-50), kZeroBase),
      Differs("X^2", 1e-200, V(0), V(1e-200), V(1e-200), kZeroBase),
      Differs("X@0", 2, V(ln2), F("BCX-Pwr"), V(ln2), kBoxCox),
      Fails("X@0", -1, "BCX-Pwr", "E126"),
      Same("X@1", 3, 2.0),
      // missing operands
      Differs("X+1", kMissing, V(kMissing), F("MissingX"), V(kMissing + 1), kMissingOperand),
      Differs("LOG(X)", kMissing, V(kMissing), F("MissingX"), F("E471"), kMissingOperand),
      // functions at the edges of their domains
      Differs("EXP(X)/1E130", 301, F("Expoflow"), V(5.2800623733035126), V(5.2800623733035126),
              kExp),
      Differs("EXP(X)/1E260", 676, F("Expoflow"), F("Expoflow"), V(3.7730203009299395), kExp),
      Differs("EXP(X)", -700, V(std::exp(-300.0)), F("Expoflow"), V(std::exp(-600.0)), kExp),
      Same("EXP(X)", -40, std::exp(-40.0)),
      Fails("LOG(X)", 0, "Logminus", "E471"),
      Same("LOG(X)", 1e-25, std::log(1e-25)),
      Differs("SQR(X)", 0, V(0), F("Logminus"), V(0), kSqr),
      Differs("SQR(X)", -1, F("SQRminus"), F("Logminus"), F("E471"), kSqr),
      Same("GMA(X)", 10, 362880.0),
      Differs("GMA(X)/1E80", 60, F("GMAoflow"), V(1.3868311854568818), V(1.3868311854568818),
              kGamma),
      Fails("GMA(X)", 71, "GMAoflow", "E471"),
      Fails("GMA(X)", 0, "GMA of-#", "E471"),
      Fails("LGM(X)", 0, "GMA of-#", "E471"),
      Differs("PSI(X)", 60, F("GMAoflow"), V(4.0859880813835376), V(4.0859880813835376), kGamma),
      // Below 1e-5 the series routine's guard answered 0 in CREATE (and PSP everywhere).
      Same("PSI(X)", 1e-6, -1000000.57721402),
      Same("PSP(X)/1E12", 1e-6, 1.0000000000016449),
      Same("LGP(X)", 2, 1.0 / (1.0 + std::exp(-2.0))),
      Differs("LGD(X)", -30, V(0), V(9.3576229688384254e-14), V(9.3576229688384254e-14), kLogistic),
      Differs("LGP(X)", -50, V(0), V(1.9287498479639181e-22), V(4.2483542552915889e-18), kLogistic),
      Fails("LGT(X)", 1, "Pnot 0-1", "E471"),
      Fails("INP(X)", 0, "Pnot 0-1", "E471"),
      // CREATE's quantile is the unrefined one: its density agrees to about 1e-8.
      {"INP(X)", 0.3, V(0.3476926142000738), V(z3), V(z3), kInp, 1e-8},
      {"INP(X)", 1e-20, V(9.3679225348056171e-20), V(-9.2623400897984052), V(-8), kInp, 1e-8},
      Same("ATH(X)", 0.5, 0.54930614433405478),
      Differs("ATH(X)", 1, F("BadFnPrm"), F("BadFnPrm"),
              V(0.5 * std::log((1 + 0.999999) / (1 - 0.999999))), kAth),
      Same("HTN(X)", 400, 1.0),
      Same("HCS(X)-EXP(X)/2", 0.5, 0.30326532985631671),
      Same("ERF(X)", 0, 0.0),
      Differs("PHI(X)", -30, V(phi_low), V(phi_low), V(4.9067139271481872e-198), kPhi),
  };
}

TEST(ExpressionGuards, OneTextGivesOneOutcomeOrItsDocumentedOwn) {
  for (const GuardCase& c : GuardCases()) {
    SCOPED_TRACE(std::string(c.text) + " at X = " + Number(c.x));
    const Outcome create = RunCreate(c.text, c.x);
    const Outcome user = RunUserFunction(c.text, c.x);
    const Outcome calc = RunCalc(c.text, c.x);
    EXPECT_TRUE(Matches(create, c.create, c.tolerance)) << "CREATE " << Show(create);
    EXPECT_TRUE(Matches(user, c.user, c.tolerance)) << "user function " << Show(user);
    EXPECT_TRUE(Matches(calc, c.calc, c.tolerance)) << "CALC " << Show(calc);
    // A row that gives different outcomes names its reason.
    const bool same =
        Matches(c.user, c.create, c.tolerance) && Matches(c.calc, c.create, c.tolerance);
    const bool one_failure = !c.create.fails.empty() && c.create.fails == c.user.fails &&
                             !c.calc.fails.empty();  // each language's own report
    EXPECT_EQ(same || one_failure, std::string(c.reason).empty());
  }
}

// What a command leaves over every row: the values of one variable and the messages.
struct RowsOutcome {
  std::vector<double> values;
  std::vector<std::string> errors;
  std::vector<int> log;  // CREATE's error log: the count, the first five, the count per kind
};

std::vector<double> EdgeValues() {
  std::vector<double> xs;
  for (const GuardCase& c : GuardCases()) xs.push_back(c.x);
  for (double x : {0.25, -3.5, 1e-30, 1e30, 45.0, -45.0, 2.0}) xs.push_back(x);
  return xs;
}

RowsOutcome RunOverRows(const std::string& command, const char* kept) {
  RegressHarness h;
  testing::LoadColumns({"X"}, {EdgeValues()});
  RunKeepingCreateLog(h, command);
  RowsOutcome o;
  const int v = FindVariable(EngineName(kept));
  for (int row = 1; v > 1 && row <= DataAreaShape.RowCount; ++row)
    o.values.push_back(FetchDataCell(row, v - 1));
  o.errors = h.Errors();
  const CreateErrorLogRecord& log = kept_create_log;
  o.log.push_back(log.count);
  for (int i = 1; i <= kCreateErrorsListed; ++i)
    for (int word : {log.subcommand[At(i)], log.row[At(i)], log.kind[At(i)]}) o.log.push_back(word);
  for (int k = 1; k <= kEvaluationErrorKinds; ++k) o.log.push_back(log.per_kind[At(k)]);
  return o;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Every text of the table over one data set holding all its edge values (and a missing
// value): CREATE's blocks, a vector per step through the kernel's loops, give the row loop's
// values to the last bit and the same error log; the user functions' block evaluator gives
// the walk's kept values and messages.
TEST(ExpressionGuards, BlocksGiveTheRowEvaluatorsOutcomeAtEveryEdge) {
  const RestoreOnExit threads(CreateBlockSettings.threads, 3);
  const RestoreOnExit piece(CreateBlockSettings.piece_rows, 16);
  const RestoreOnExit block(CriterionBlockSettings.block_rows, 16);
  for (const GuardCase& c : GuardCases()) {
    SCOPED_TRACE(c.text);
    const std::string create = std::string("CREATE;Y=") + c.text + "$";
    RowsOutcome rows, blocks;
    {
      const RestoreOnExit loop(CreateBlockSettings.min_rows, INT_MAX);
      rows = RunOverRows(create, "Y");
    }
    {
      const RestoreOnExit one(CreateBlockSettings.min_rows, 1);
      const int vectors = CreateBlockSettings.vector_commands_run;
      blocks = RunOverRows(create, "Y");
      EXPECT_EQ(CreateBlockSettings.vector_commands_run, vectors + 1);
    }
    ASSERT_FALSE(rows.values.empty());
    EXPECT_TRUE(SameBits(rows.values, blocks.values));
    EXPECT_EQ(rows.log, blocks.log);
    EXPECT_EQ(rows.errors, blocks.errors);

    const std::string function =
        std::string("FUNCTION;Labels=a;Start=1;Fcn=") + c.text + ";Keep=f$";
    RowsOutcome walk, evaluator;
    {
      const RestoreOnExit off(UserFunctionBlockSettings.enabled, false);
      walk = RunOverRows(function, "F");
    }
    const long long passes = UserFunctionBlockSettings.passes;
    evaluator = RunOverRows(function, "F");
    EXPECT_GT(UserFunctionBlockSettings.passes, passes);
    ASSERT_FALSE(walk.values.empty());
    EXPECT_TRUE(SameBits(walk.values, evaluator.values));
    EXPECT_EQ(walk.errors, evaluator.errors);
  }
}

// The shared operator codes stand for the same characters in both operator texts (CREATE's 7
// is "!", the user functions' 7 the negated power), and every code goes there and back.
TEST(ExpressionKernel, OperatorCodesMeanTheSameInBothLanguages) {
  for (int c : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 25, 26}) {
    const ExprOp op = FromCreateOperator(c);
    ASSERT_NE(op, ExprOp::kNone) << c;
    EXPECT_EQ(CreateOperatorOf(op), c);
    const int u = UserOperatorOf(op);
    if (op == ExprOp::kPercent) {
      EXPECT_EQ(u, 0);  // the user functions have no %
      continue;
    }
    ASSERT_NE(u, 0) << c;
    EXPECT_EQ(FromUserOperator(u), op);
    const char a = c <= 18 ? kCreateOperatorText[static_cast<std::size_t>(c - 1)] : ' ';
    const char b = kUserOperatorText[static_cast<std::size_t>(u - 1)];
    if (a != ' ' && b != ' ') {
      EXPECT_EQ(a, b) << c;
    }
  }
  EXPECT_EQ(FromCreateOperator(kOpMaximum), ExprOp::kLarger);
  EXPECT_EQ(FromUserOperator(kUfNegatedPower), ExprOp::kNegatedPower);
  EXPECT_EQ(FromCreateOperator(kOpNegatedPower), ExprOp::kNegatedPower);
  EXPECT_EQ(FromCreateOperator(8), ExprOp::kNone);
}

// Each row of the function table names the function its language reaches by that name.
TEST(ExpressionKernel, FunctionTableNamesEachLanguagesCode) {
  for (std::size_t f = 1; f < ExprFunctionTable.size(); ++f) {
    const ExprFunctionEntry& e = ExprFunctionTable[f];
    SCOPED_TRACE(std::string(e.name));
    EXPECT_EQ(FindCreateFunction(e.name), e.create_slot);
    EXPECT_EQ(FromCreateFunction(e.create_slot), static_cast<ExprFunction>(f));
    EXPECT_EQ(FromUserFunction(e.user_code), static_cast<ExprFunction>(f));
    EXPECT_EQ(FindCalcFunction(e.name), e.calc_code);
  }
  // The user functions' first 18 codes are named through CREATE's slots.
  for (int k = 1; k <= kOneArgumentSlots; ++k)
    EXPECT_EQ(FunctionEntry(FromUserFunction(k)).create_slot,
              kOneArgumentCreateSlots[static_cast<std::size_t>(k)]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
