// One expression kernel for CREATE, user-written functions and CALC: the operator codes, the
// table of the one-argument functions and the guards each language keeps, in one place on
// the data floor, where CREATE (transform), the user-function compiler and evaluator
// (userfunc) and CALC (matrixcalc) all may read them.
//
// How the three languages work today
// ----------------------------------
// CREATE (create_translator.*, create_functions.*, create_command.cpp, create_blocks.*).
//   The driver cuts each sub-command into parenthesis-free segments, innermost first; the
//   translator turns a segment into items: instruction = sign * (op * 10000 + operand), with a
//   companion code (a function slot 1..115 of CreateFunctionName, a lag < 0, a lead
//   151..500, a matrix element > 1000). Operators are the places in "+-*/^@! %~> < =#;$":
//   7 is "!" (the larger), 9 "%", 10 "~" (the smaller), 12 and 14 ">=" and "<=", 25 and 26
//   a power and a Box-Cox power after a unary minus. Segments are decoded once per command
//   (PrepareCreateSegment) and evaluated row by row (EvaluatePreparedCreateSegment); a command
//   whose items depend on their own row alone runs over blocks of rows on the worker pool,
//   still one row at a time through the same evaluator. Status per item: 0, -1 missing (the
//   target becomes the missing-value code, no error is counted), 1..12 an error kind (the
//   target becomes 0). The row loop logs each error in the command's CreateErrorLogRecord
//   (the count, the first five with variable, sub-command, row and kind, and a count per
//   kind; rows in row order also over blocks) and reports the table and error 305 after the
//   rows. A value beyond 1e38 is cut to +-1e38 and logged as Overflow.
// User functions (user_function_compiler.*, compiled_user_functions.h,
//   user_function_evaluator.*). The compiler turns each bracket-free piece into steps:
//   PackedStep = sign * (op * 10000 + operand), operand codes by range (constants 201..300,
//   subexpressions 301..400, parameters 401..550, earlier functions 551..600, three-value
//   functions 701..750, forms, the integration variable 901, variables 1001..1999) and a step
//   function 1..36 (the first 18 named through CREATE's slots, the rest fixed) or 37
//   (accumulation). Operators are the places in "+-*/^@ &!~> < =#;$": 7 is the negated power
//   (CREATE's 25) and 8 the negated Box-Cox power (CREATE's 26), 9 "!" and 10 "~", and there
//   is no "%". The code is decoded into flat step arrays once per compilation; the evaluator
//   walks function, simulation point, subexpression and step for one observation per call.
//   An error kind (1..12, 999 a missing variable) fails the call: error 590 "Obs.= n Cannot
//   compute function: KIND" for the first five (then "Additional errors are occurring...."),
//   a missing value under SKIP fails quietly; UserFunctionErrorCounts counts both kinds;
//   FUNCTION keeps -999 for a failed row.
// CALC (calc_command.cpp, calc_functions.cpp). No translation: each statement is cut at its
//   groups, evaluated innermost first from the text with the operators "+-*/^@" and function
//   codes 1..200 of its own table (CalcFunctionTable, with argument rules: counts and checks
//   such as "< = 0", "not 0-1", "too big"). A failed power, Box-Cox power, product or quotient
//   is error 126; a failed argument check error 471 naming the argument; there are no
//   missing values (-999 is a number) and no per-row errors.
//
// The guards (GuardsOf below gives each language's figures)
//   power a^b        CREATE: base <= 1e-15 counts as 0; b ln|a| > 88 Overflow, below -102
//                    taken as -102 (so tiny powers are e^-102, not 0); fractional b of a
//                    negative base beyond 1e-6 of its integer part -to_-pwr.
//                    user: base <= 1e-100 counts as 0; |b ln|a|| > 680 Overflow (both ways);
//                    b 1, 2, 3 of a moderate base multiplied out.
//                    CALC: base <= 1e-30 counts as 0; |b ln|a|| > 600 fails.
//   Box-Cox a@l      CREATE: ln a when |l| < 1e-8; user: l = 0 is BCX-Pwr; CALC: ln a when
//                    |l| < 1e-10.
//   product          ln(|T| + 1e-19) + ln(|F| + 1e-19) beyond 300 (CREATE), 680 (user),
//                    600 (CALC); in CREATE every term starts as 1 times its first factor, so
//                    one factor beyond e^300 is already an Overflow.
//   quotient         |divisor| < 1e-20 (CREATE, also %; CALC) or < 1e-290 (user) Zero_dvd.
//   EXP              CREATE: Expoflow above 300, the argument floored at -300; user: Expoflow
//                    beyond +-675; CALC: the argument clamped to [-600, 600].
//   GMA              CREATE: Gamma of-# at <= 0, GMAoflow above 57; user: above 70; CALC:
//                    error 471 ("too big") above 70, by its argument rule.
//   PSI, PSP         CREATE: as GMA (kind 9 above 57); user: <= 0 only; CALC: <= 0 for PSI
//                    (rule "< = 0"), PSP by the |x| <= 70 rule. Below 1e-5 all three give
//                    the true values (the series routine's guard there answers 0).
//   LGP, LGD         CREATE: exactly 1 above 25 and 0 below -25; user: above 500 and below
//                    -500; CALC: the argument clamped to [-40, 40]. LGD is L(1 - L) in every
//                    language, so near saturation 1 - L keeps few digits (about 3 at x = 30).
//   function value   FUNCTION and the user-function criteria count a value of magnitude
//                    above 1e40 as not computable (the criterion's own limit).
//   SQR              CREATE: SQRminus below 0 (SQR(0) is 0); user: Logminus at <= 0; CALC:
//                    471 below 0.
//   LOG, LGT, INP    error kinds Logminus and Pnot 0-1 in CREATE and user functions; CALC
//                    471 by its argument rules.
//   ATH              CREATE (slot 79) and user: BadFnPrm at |x| >= 1; CALC: x >= 1 is taken
//                    as 0.999999 and x <= -1 as -0.9999999.
//   missing values   CREATE: the item is missing, the target the missing-value code, no error;
//                    user: MissingX (error 590, or quiet under SKIP); CALC: none.
//   result           CREATE alone cuts a result beyond 1e38 to +-1e38 (Overflow logged).
// Each of these is the language's own documented rule; tests/engine/expression_guards_test.cpp
// runs one table of texts through the three languages and names every difference.
//
// What is shared so far: the guard figures (each evaluator reads its language's table), the
// function table, the operator code and the operations themselves. Both translators still
// write their own codes into their records (CreateCodeRecord, CompiledUserFunctions), and both
// decoders turn them into ExprOp when a command's code is prepared. The power links, the
// operators of the term level and the functions of the table are written once
// (expression_blocks.h), for one value and as loops over a block of rows: CREATE's and the
// user functions' row evaluators call the one-value forms, CREATE's block runner and the user
// functions' block evaluator the loops. CALC still evaluates from its text.
#pragma once

#include <array>
#include <string_view>

namespace tbk {

// ---------------------------------------------------------------- operators

// One operator code for the three languages. The order is that of the precedence classes:
// additive, multiplicative and comparison (one level), power, end of statement.
enum class ExprOp : unsigned char {
  kNone = 0,
  kAdd,
  kSubtract,
  kMultiply,
  kDivide,
  kPercent,  // CREATE's %: 100 (a/b - 1)
  kLarger,   // !
  kSmaller,  // ~
  kGreater,
  kGreaterEqual,
  kLess,
  kLessEqual,
  kEqual,
  kNotEqual,
  kPower,
  kBoxCox,
  kNegatedPower,   // a power after a unary minus: -x^2 is -(x^2)
  kNegatedBoxCox,  // the same for @
  kEndStatement,   // ;
  kEndCommand,     // $
};

inline constexpr bool IsPowerOp(ExprOp op) {
  return op == ExprOp::kPower || op == ExprOp::kBoxCox || op == ExprOp::kNegatedPower ||
         op == ExprOp::kNegatedBoxCox;
}
// + - ; $ end a term.
inline constexpr bool EndsTerm(ExprOp op) {
  return op == ExprOp::kAdd || op == ExprOp::kSubtract || op == ExprOp::kEndStatement ||
         op == ExprOp::kEndCommand;
}
// The operators of the term level: * / % ! ~ and the comparisons.
inline constexpr bool IsMultiplicative(ExprOp op) {
  return op >= ExprOp::kMultiply && op <= ExprOp::kNotEqual;
}

// The shared code of CREATE's operator code (the place in "+-*/^@! %~> < =#;$", 25 and 26
// the negated powers), kNone for a code that names no operator.
ExprOp FromCreateOperator(int code);
// The shared code of the user functions' operator code (the place in "+-*/^@ &!~> < =#;$",
// 7 and 8 the negated powers), kNone for a code that names no operator.
ExprOp FromUserOperator(int code);
// The operator codes of each language for a shared code, 0 when the language lacks it.
int CreateOperatorOf(ExprOp op);
int UserOperatorOf(ExprOp op);

// ---------------------------------------------------------------- functions

// The one-argument functions that CREATE and the user functions share (and CALC, where it
// has them), by their three-letter names.
enum class ExprFunction : unsigned char {
  kNone = 0,
  kLog,
  kExp,
  kGma,
  kLgm,
  kPhi,
  kN01,
  kLmm,
  kLmp,
  kTvm,
  kTvp,
  kLgt,
  kLgp,
  kLgd,
  kPsi,
  kPsp,
  kSqr,
  kSin,
  kCos,
  kAtn,
  kAbs,
  kSgn,
  kInp,
  kAsh,
  kAch,
  kAth,
  kAs1,
  kAc1,
  kAt1,
  kHsn,
  kHcs,
  kHtn,
  kHs1,
  kHc1,
  kHt1,
  kErf,
  kErc,
  kCount
};

// A row of the function table: the name, CREATE's function slot, the user functions' step
// function code and CALC's function code (the code its name reaches), 0 where the language has
// no function of that name. A name means the same in each language but for INP: in CREATE
// the normal density at the quantile (the quantile itself is INF), elsewhere the quantile.
struct ExprFunctionEntry {
  std::string_view name;
  int create_slot = 0;
  int user_code = 0;
  int calc_code = 0;
};
extern const std::array<ExprFunctionEntry, static_cast<std::size_t>(ExprFunction::kCount)>
    ExprFunctionTable;

inline const ExprFunctionEntry& FunctionEntry(ExprFunction f) {
  return ExprFunctionTable[static_cast<std::size_t>(f)];
}
// The shared function of CREATE's slot or the user functions' code; kNone when none.
ExprFunction FromCreateFunction(int slot);
ExprFunction FromUserFunction(int code);

// ---------------------------------------------------------------- guards

// The limits one language keeps where a value cannot be computed or is bounded.
struct ExpressionGuards {
  // Powers.
  double zero_base;           // |a| at or below this counts as 0
  double fraction_tolerance;  // a negative base takes b within this of an integer
  double power_log_limit;     // b ln|a| above this: Overflow
  double power_log_floor;     // below this: taken as the floor (clamp) or an error (no clamp)
  bool power_log_clamped;     // true: b ln|a| is raised to the floor
  double boxcox_log_lambda;   // |l| below this: a@l is ln a; 0: l = 0 is an error
  // Products and quotients.
  double product_log_limit;  // ln(|T| + 1e-19) + ln(|F| + 1e-19) above this: Overflow
  double divide_floor;       // |divisor| below this: Zero_dvd
  // EXP: above exp_upper an error (or clamped), below exp_lower floored (or an error).
  double exp_upper;
  double exp_lower;
  bool exp_clamped;  // true: the argument is clamped to [exp_lower, exp_upper]
  bool exp_floored;  // true: below exp_lower the argument is floored, not an error
  // GMA: above this GMAoflow (CREATE, user) or "too big" (CALC).
  double gamma_upper;
  // LGP and LGD: the logistic is exactly 1 above and 0 below +-logistic_saturation
  // (clamped: the argument is clamped to it instead).
  double logistic_saturation;
  bool logistic_clamped;
  // A result beyond this is cut to it and counted as an Overflow; 0: none.
  double result_bound;
  // = and # compare within this.
  double equal_tolerance;
};

enum class ExprLanguage : unsigned char { kCreate, kUserFunction, kCalc };

// CREATE's guards.
inline constexpr ExpressionGuards kCreateGuards{
    .zero_base = 1e-15,
    .fraction_tolerance = 1e-6,
    .power_log_limit = 88.0,
    .power_log_floor = -102.0,
    .power_log_clamped = true,
    .boxcox_log_lambda = 1e-8,
    .product_log_limit = 300.0,
    .divide_floor = 1e-20,
    .exp_upper = 300.0,
    .exp_lower = -300.0,
    .exp_clamped = false,
    .exp_floored = true,
    .gamma_upper = 57.0,
    .logistic_saturation = 25.0,
    .logistic_clamped = false,
    .result_bound = 1e38,
    .equal_tolerance = 1e-7,
};

// The user functions' guards.
inline constexpr ExpressionGuards kUserFunctionGuards{
    .zero_base = 1e-100,
    .fraction_tolerance = 1e-100,
    .power_log_limit = 680.0,
    .power_log_floor = -680.0,
    .power_log_clamped = false,
    .boxcox_log_lambda = 0.0,
    .product_log_limit = 680.0,
    .divide_floor = 1e-290,
    .exp_upper = 675.0,
    .exp_lower = -675.0,
    .exp_clamped = false,
    .exp_floored = false,
    .gamma_upper = 70.0,
    .logistic_saturation = 500.0,
    .logistic_clamped = false,
    .result_bound = 0.0,
    .equal_tolerance = 1e-7,
};

// CALC's guards.
inline constexpr ExpressionGuards kCalcGuards{
    .zero_base = 1e-30,
    .fraction_tolerance = 1e-6,
    .power_log_limit = 600.0,
    .power_log_floor = -600.0,
    .power_log_clamped = false,
    .boxcox_log_lambda = 1e-10,
    .product_log_limit = 600.0,
    .divide_floor = 1e-20,
    .exp_upper = 600.0,
    .exp_lower = -600.0,
    .exp_clamped = true,
    .exp_floored = true,
    .gamma_upper = 70.0,
    .logistic_saturation = 40.0,
    .logistic_clamped = true,
    .result_bound = 0.0,
    .equal_tolerance = 1e-7,
};

constexpr const ExpressionGuards& GuardsOf(ExprLanguage language) {
  return language == ExprLanguage::kCreate         ? kCreateGuards
         : language == ExprLanguage::kUserFunction ? kUserFunctionGuards
                                                   : kCalcGuards;
}

}  // namespace tbk
