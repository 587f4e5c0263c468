// The compiled form of a CREATE command and its expression translator. CREATE breaks every
// sub-command into parenthesis-free segments, innermost groups first; the translator turns
// one segment into items (an operand, the operator after it and a companion code naming a
// function, a lag or lead, or a matrix element) and the row loop evaluates the items of each
// segment for every observation with the precedence rules of the language. The function
// names here are shared with the translator of user-written functions.
//
// Segment labels: a group already translated is replaced in the work text by a two-character
// label. Labels are built from bytes above 127 (kSegmentLabelBase + sub-command number, then
// kSegmentLabelBase + segment number within the sub-command), so they can never be mistaken
// for the upper-case ASCII text of an expression, whatever the numbers.
#pragma once

#include <string>
#include <string_view>

#include "fsrc/core/table.h"
#include "fsrc/transform/expression_kernel.h"

namespace tbk {

inline constexpr int kCreateSubcommandLimit = 100;
inline constexpr int kCreateSegmentLimit = 100;
inline constexpr int kCreateConstantLimit = 200;
inline constexpr int kCreateAddressableConstants = 99;  // plain and pair operands 201..299
inline constexpr int kCreateArgumentListLimit = 60;
inline constexpr int kCreateSegmentItemLimit = 100;
inline constexpr int kCreateFunctionSlots = 150;
inline constexpr int kCreateFunctionsUsed = 115;
inline constexpr int kSegmentLabelBase = 128;

// Operator codes: the position in "+-*/^@! %~> < =#;$"; 25 and 26 are ^ and @ after a unary
// minus.
inline constexpr std::string_view kCreateOperatorText = "+-*/^@! %~> < =#;$";
enum CreateOperator : int {
  kOpAdd = 1,
  kOpSubtract = 2,
  kOpMultiply = 3,
  kOpDivide = 4,
  kOpPower = 5,
  kOpBoxCox = 6,
  kOpMaximum = 7,
  kOpPercent = 9,
  kOpMinimum = 10,
  kOpGreater = 11,
  kOpGreaterEqual = 12,
  kOpLess = 13,
  kOpLessEqual = 14,
  kOpEqual = 15,
  kOpNotEqual = 16,
  kOpEndSemicolon = 17,
  kOpEndDollar = 18,
  kOpNegatedPower = 25,
  kOpNegatedBoxCox = 26,
};

// The sample statistics the functions XBR, SDV, MXX, MNX and the forms DEV and STD read,
// filled by AccumulateSampleSums before compilation when the command names them; the
// translated code takes them in as constants or reads them row by row.
struct CreateSampleMomentsRecord {
  int computed = 0;
  DynamicTable<double> mean{1000, 0.0};
  DynamicTable<double> deviation{1000, 0.0};
  DynamicTable<double> count{1000, 0.0};
};

// The compiled form of one CREATE command: made by the command's compilation, read by its row
// loop. The command owns it and hands it to the translator and the evaluators.
struct CreateCodeRecord {
  int subcommand_count = 0;
  int segment_count = 0;
  int constant_count = 0;
  int list_count = 0;
  int status = 0;      // 0 success, 1 after a reported translation error
  int error_code = 0;  // the code of the last translation error

  // Per sub-command.
  Table<int, kCreateSubcommandLimit> target{};          // data column
  Table<int, kCreateSubcommandLimit> start_flag{};      // 0 current value, 1 zero
  Table<int, kCreateSubcommandLimit> condition_mark{};  // 0, 1 IF(...), -2 (ELSE)
  Table<int, kCreateSubcommandLimit> block_kind{};      // 0, 1 opener, 2 switch, 3 end
  Table<int, kCreateSubcommandLimit> condition_slot{};
  Table<int, kCreateSubcommandLimit> segments{};  // number of segments

  // Per segment.
  Table<std::string, kCreateSegmentLimit> label;  // two characters
  Table<int, kCreateSegmentLimit> item_count{};
  Table<int, kCreateSegmentLimit> list_only{};  // 1: its first item is an argument list
  Table<double, kCreateSegmentLimit> value{};
  Table<Table<int, kCreateSegmentItemLimit>, kCreateSegmentLimit> instruction{};
  Table<Table<int, kCreateSegmentItemLimit>, kCreateSegmentLimit> companion{};

  Table<double, kCreateConstantLimit> constant{};
  Table<Table<int, 3>, kCreateArgumentListLimit> argument{};  // kind * 10000 + index
  Table<int, kCreateArgumentListLimit> argument_count{};

  // The sample statistics the code refers to (Clear leaves them).
  CreateSampleMomentsRecord moments;

  // Counters and labels cleared; every sub-command's condition slot 0.
  void Clear();
};

// The name in function slot 1..150, four characters (three letters and a blank); slots
// 116..150 are blank.
std::string_view CreateFunctionName(int slot);

// The function code of the three letters at name (first match), 0 when none.
int FindCreateFunction(std::string_view name3);

// The label of segment n of sub-command k.
std::string CreateSegmentLabel(int subcommand, int n);

// Translates text[first .. first + length - 1] (1-based positions in the work text: blanks
// removed, upper case, inner groups replaced by their labels) into segment
// compiled.segment_count of sub-command `subcommand`. context is the function code whose
// "(" enclosed the segment (0 none). compiled.status := 0, or 1 after a reported error.
void TranslateCreateExpression(CreateCodeRecord& compiled, std::string_view text, int first,
                               int length, int subcommand, int context);

// Evaluates segment s of compiled for the current observation: value, and status 0 usable, -1
// missing, 1..12 an error kind (value 0).
void EvaluateCreateSegment(const CreateCodeRecord& compiled, int s, double& value, int& status);

// An item decoded once for the rows of a command: the road it takes (the short road of a
// plain operand without a function, or the operand codes and function of the general road),
// its sign, and the outcome of the argument checks, which depends on the operands' kinds
// alone (PrepareCreateItem, create_functions.h).
struct PreparedCreateItem {
  int road = 0;
  int code = 0;
  int sign = 1;
  int count = 0;  // operands of the general road (the short road's operand in operands[0])
  int operands[3] = {0, 0, 0};
  bool test_first = false;
  int check = 0;
};

// A segment's items decoded once for the rows of a command (item i and the operator after
// it, in the shared operator code); evaluating it for a row gives what EvaluateCreateSegment
// gives.
struct PreparedCreateSegment {
  int count = 0;
  Table<PreparedCreateItem, kCreateSegmentItemLimit> item;
  Table<ExprOp, kCreateSegmentItemLimit> op{};
};
void PrepareCreateSegment(const CreateCodeRecord& compiled, int s, PreparedCreateSegment& segment);
void EvaluatePreparedCreateSegment(const CreateCodeRecord& compiled,
                                   const PreparedCreateSegment& segment, double& value,
                                   int& status);

}  // namespace tbk
