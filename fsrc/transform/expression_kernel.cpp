// The shared operator codes, function table and guard tables (see expression_kernel.h).
#include "fsrc/transform/expression_kernel.h"

#include <cstddef>

namespace tbk {

namespace {

// The shared operator at each place of CREATE's operator text and of the user functions'.
constexpr ExprOp kCreateOps[] = {
    ExprOp::kNone,         ExprOp::kAdd,          ExprOp::kSubtract,  ExprOp::kMultiply,
    ExprOp::kDivide,       ExprOp::kPower,        ExprOp::kBoxCox,    ExprOp::kLarger,
    ExprOp::kNone,         ExprOp::kPercent,      ExprOp::kSmaller,   ExprOp::kGreater,
    ExprOp::kGreaterEqual, ExprOp::kLess,         ExprOp::kLessEqual, ExprOp::kEqual,
    ExprOp::kNotEqual,     ExprOp::kEndStatement, ExprOp::kEndCommand};
// The place in the array is the operator code, so entries may not be moved. Codes 7 to 9 differ
// from CREATE's: 7 is kNegatedPower here but kLarger there, and 9 is kLarger here but kPercent
// there. From 10 on the two arrays agree.
constexpr ExprOp kUserOps[] = {
    ExprOp::kNone,          ExprOp::kAdd,          ExprOp::kSubtract,  ExprOp::kMultiply,
    ExprOp::kDivide,        ExprOp::kPower,        ExprOp::kBoxCox,    ExprOp::kNegatedPower,
    ExprOp::kNegatedBoxCox, ExprOp::kLarger,       ExprOp::kSmaller,   ExprOp::kGreater,
    ExprOp::kGreaterEqual,  ExprOp::kLess,         ExprOp::kLessEqual, ExprOp::kEqual,
    ExprOp::kNotEqual,      ExprOp::kEndStatement, ExprOp::kEndCommand};
// Both codes lie past the last place of kCreateOps (18), so the lookups in either direction handle
// them apart from the array.
constexpr int kCreateNegatedPower = 25;
constexpr int kCreateNegatedBoxCox = 26;

}  // namespace

// The two negated codes are tested first, because the range test would turn 25 and 26 into kNone.
ExprOp FromCreateOperator(int code) {
  if (code == kCreateNegatedPower) return ExprOp::kNegatedPower;
  if (code == kCreateNegatedBoxCox) return ExprOp::kNegatedBoxCox;
  // Code 8 passes this test and still gives kNone, from its own entry in the array.
  if (code < 1 || code >= static_cast<int>(std::size(kCreateOps))) return ExprOp::kNone;
  return kCreateOps[code];
}

ExprOp FromUserOperator(int code) {
  if (code < 1 || code >= static_cast<int>(std::size(kUserOps))) return ExprOp::kNone;
  return kUserOps[code];
}

int CreateOperatorOf(ExprOp op) {
  // kNone also fills place 8 of kCreateOps, so without this test the search would answer 8 instead
  // of 0.
  if (op == ExprOp::kNone) return 0;
  if (op == ExprOp::kNegatedPower) return kCreateNegatedPower;
  if (op == ExprOp::kNegatedBoxCox) return kCreateNegatedBoxCox;
  for (int c = 1; c < static_cast<int>(std::size(kCreateOps)); ++c)
    if (kCreateOps[c] == op) return c;
  return 0;
}

// The negated powers need no case of their own here: the search finds them at 7 and 8.
int UserOperatorOf(ExprOp op) {
  if (op == ExprOp::kNone) return 0;
  for (int c = 1; c < static_cast<int>(std::size(kUserOps)); ++c)
    if (kUserOps[c] == op) return c;
  // kPercent ends here, as kUserOps has no entry for it.
  return 0;
}

// name, CREATE slot, user step function, CALC code.
const std::array<ExprFunctionEntry, static_cast<std::size_t>(ExprFunction::kCount)>
    ExprFunctionTable = {{
        {"", 0, 0, 0},        {"LOG", 1, 1, 1},     {"EXP", 2, 2, 2},     {"GMA", 8, 3, 13},
        {"LGM", 9, 4, 14},    {"PHI", 10, 5, 8},    {"N01", 11, 6, 9},    {"LMM", 12, 7, 0},
        {"LMP", 13, 8, 0},    {"TVM", 15, 9, 0},    {"TVP", 16, 10, 0},   {"LGT", 20, 11, 12},
        {"LGP", 21, 12, 34},  {"LGD", 22, 13, 55},  {"PSI", 51, 14, 56},  {"PSP", 52, 15, 57},
        {"SQR", 4, 16, 3},    {"SIN", 5, 17, 4},    {"COS", 6, 18, 5},    {"ATN", 67, 19, 78},
        {"ABS", 3, 20, 7},    {"SGN", 23, 21, 74},  {"INP", 18, 22, 30},  {"ASH", 86, 23, 128},
        {"ACH", 87, 24, 129}, {"ATH", 79, 25, 104}, {"AS1", 89, 26, 131}, {"AC1", 90, 27, 132},
        {"AT1", 91, 28, 133}, {"HSN", 92, 29, 134}, {"HCS", 93, 30, 135}, {"HTN", 94, 31, 136},
        {"HS1", 95, 32, 137}, {"HC1", 96, 33, 138}, {"HT1", 97, 34, 139}, {"ERF", 98, 35, 144},
        {"ERC", 99, 36, 145},
    }};

// The row number found is cast straight to the enumerator, so the rows of ExprFunctionTable must
// keep the order of ExprFunction. Slot 67, for example, is found in row 19, which is kAtn.
ExprFunction FromCreateFunction(int slot) {
  if (slot <= 0) return ExprFunction::kNone;
  for (std::size_t f = 1; f < ExprFunctionTable.size(); ++f)
    if (ExprFunctionTable[f].create_slot == slot) return static_cast<ExprFunction>(f);
  return ExprFunction::kNone;
}

ExprFunction FromUserFunction(int code) {
  // A 0 in the table means the language lacks the function, so it must never be matched as a code.
  if (code <= 0) return ExprFunction::kNone;
  for (std::size_t f = 1; f < ExprFunctionTable.size(); ++f)
    if (ExprFunctionTable[f].user_code == code) return static_cast<ExprFunction>(f);
  // Codes above 36 match no row, so the accumulation step, 37, comes out as kNone.
  return ExprFunction::kNone;
}

}  // namespace tbk
