// Condition compiler and evaluator (see conditions.h). A condition is compiled group by
// group: the innermost parenthesised groups become the first segments, each replaced in the
// text by "_" and its segment letter, until the outer text is the last segment. A segment
// is compiled operator group by operator group, highest precedence first, each operation
// becoming one three-address instruction whose letter replaces it in the text.
//
//   condition -> segment with groups "(" condition ")" replaced by "_x"
//   segment   -> operand { op operand } "$"      op: ^  * /  + -  > >= < <= = # !=  &  |
//   operand   -> matrix[i,j] | name[+-k] | name | scalar | a..y | _a.._y | _OBSxx | _ROWxx
//              | "." | number
#include "fsrc/transform/conditions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The compiled conditions of every slot, kept until the slot is compiled again.
ConditionCodeRecord ConditionCode;

constexpr int kUnmatchedError = 30;
constexpr int kTooManyGroupsError = 53;
constexpr int kTooComplexError = 565;
constexpr int kOperatorPositions = 24;  // the end mark included
constexpr int kVariableCodeLimit = 885;
constexpr int kScalarCodeBase = 885;
constexpr int kLagLimit = 999;
constexpr int kCodeSampleOrdinal = -1;
constexpr int kCodeCurrentRow = -2;
constexpr int kInstructionCodeBase = -100;
constexpr int kSegmentCodeBase = -200;
constexpr int kConstantCodeBase = -400;
constexpr int kOpCopy = 14;
constexpr double kZero = 1e-15;
constexpr double kEqual = 1e-7;
constexpr double kExpBound = 38.0;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kOperators = "^*/+-><=#&|$";

// The operators of precedence groups 1 to 7 (group 7 is the end of the text).
constexpr std::string_view kGroups[7] = {"^", "*/", "+-", "><=#", "&", "|", "$"};

ConditionSlot& Slot(int slot) {
  return ConditionCode.slot[static_cast<std::size_t>(slot)];
}

// Outcome of compiling a segment: ok, failed (reported), or ended silently at "sample".
enum class SegmentResult { kOk, kFailed, kEndedAtSample };

// Evaluates value text with the scanners' value reader, from a copy placed in the command
// buffer (which is restored): false when it does not read.
bool ReadValue(const std::string& text, double& value) {
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(text + "$");
  int ivalue = 0;
  int err = 1;
  ParseNumericValue(1, value, ivalue, 0, err);
  return err == 0;
}

// True when text is a whole number reading (used for lag counts).
bool ReadInteger(const std::string& text, int& n) {
  double value = 0.0;
  if (text.empty() || !ReadValue(text, value) || !(std::fabs(value) <= 1e9)) return false;
  n = static_cast<int>(value < 0.0 ? value - 0.5 : value + 0.5);
  return true;
}

bool AddConstant(double value, int& code) {
  if (ConditionCode.constant_count >= kConditionConstants) return false;
  const int c = ++ConditionCode.constant_count;
  ConditionCode.constant[static_cast<std::size_t>(c)] = value;
  code = kConstantCodeBase - c;
  return true;
}

// Turns operand text into its code, trying the forms in order. Returns kOk with code set,
// kFailed after error 565, or kEndedAtSample for the unidentified operand "sample".
SegmentResult OperandCode(const std::string& operand, int& code) {
  // Instruction and segment letters first: the reader upper-cases command text, so a single
  // lower-case letter is never a user's name.
  if (operand.size() == 1 && operand[0] >= 'a' && operand[0] <= 'y') {
    code = kInstructionCodeBase - LetterIndex(operand[0]);
    return SegmentResult::kOk;
  }
  if (operand.size() == 2 && operand[0] == '_' && operand[1] >= 'a' && operand[1] <= 'y') {
    code = kSegmentCodeBase - LetterIndex(operand[1]);
    return SegmentResult::kOk;
  }
  const std::size_t open = operand.find('[');
  const bool bracket = open != std::string::npos && open < 19;
  // A matrix element, evaluated now.
  if (bracket && open > 0 && open <= 8 && FindMatrix(EngineName(operand.substr(0, open))) > 0) {
    std::string element = operand;
    std::replace(element.begin(), element.end(), '[', '(');
    std::replace(element.begin(), element.end(), ']', ')');
    double value = 0.0;
    if (ReadValue(element, value)) {
      if (AddConstant(value, code)) return SegmentResult::kOk;
      int err = 0;
      ReportErrorText(kTooComplexError, "Command is too complex. Break it into parts.", err);
      return SegmentResult::kFailed;
    }
  }
  // A lag or lead.
  std::string name = operand;
  int lag = 0;
  int sign = 1;
  if (bracket && operand.back() == ']') {
    std::string inside = operand.substr(open + 1, operand.size() - open - 2);
    const bool minus = !inside.empty() && inside[0] == '-';
    if (minus) inside.erase(0, 1);
    int n = 0;
    if (ReadInteger(inside, n) && std::abs(n) <= kLagLimit) {
      sign = minus ? -1 : 1;
      if (n < 0) sign = -sign;
      lag = std::abs(n);
      name = operand.substr(0, open);
    }
  }
  // A variable.
  if (const int k = FindVariableToken(name); k > 0) {
    if (lag == 0 && k > kVariableCodeLimit) {
      // Codes above 885 denote scalars: such a variable cannot be named in a condition.
      int err = 0;
      ReportErrorText(kTooComplexError, "IF(... Variable beyond slot 885: " + name, err);
      return SegmentResult::kFailed;
    }
    code = lag == 0 ? k : sign * (1000 * lag + k);
    return SegmentResult::kOk;
  }
  // A scalar.
  if (name.size() <= 8 && !name.empty()) {
    if (const int k = FindScalar(EngineName(name)); k > 0) {
      code = kScalarCodeBase + k;
      return SegmentResult::kOk;
    }
  }
  // The row counters.
  if (operand.size() == 6 && operand.starts_with("_OBS")) {
    code = kCodeSampleOrdinal;
    return SegmentResult::kOk;
  }
  if (operand.size() == 6 && operand.starts_with("_ROW")) {
    code = kCodeCurrentRow;
    return SegmentResult::kOk;
  }
  // The missing-value code and numbers.
  double value = 0.0;
  // A comma outside parentheses would be read in part (3,4 as 3): not a value.
  int depth = 0;
  bool stray_comma = false;
  for (char c : operand) {
    depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
    if (c == ',' && depth == 0) stray_comma = true;
  }
  const bool is_value =
      operand == "." ? (value = MissingValueCode, true) : !stray_comma && ReadValue(operand, value);
  if (is_value) {
    if (AddConstant(value, code)) return SegmentResult::kOk;
    int err = 0;
    ReportErrorText(kTooComplexError, "Command is too complex. Break it into parts.", err);
    return SegmentResult::kFailed;
  }
  // Not identified.
  if (operand.size() >= 6 && operand.starts_with("sam") && operand[5] == 'e')
    return SegmentResult::kEndedAtSample;
  std::vector<recio::FormatItem> items;
  recio::AppendChars(items, std::string_view(operand).substr(0, 22));
  int err = 0;
  ReportErrorText(kTooComplexError,
                  recio::FormatLine("('IF(... or REJECT... Cannot ID string ',22A1)", items), err);
  return SegmentResult::kFailed;
}

// The listed operator positions of text (0-based), the end mark last; false after error 565.
bool ListOperators(const std::string& text, std::vector<std::size_t>& listed) {
  listed.clear();
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char c = text[p];
    if (kOperators.find(c) == std::string_view::npos) continue;
    const bool sign_like = c == '+' || c == '-';
    if (sign_like || c == '=') {
      if (p == 0 || (!listed.empty() && listed.back() + 1 == p)) continue;
    }
    if (sign_like) {
      if (!listed.empty() && listed.back() + 2 == p && text[p - 1] == '=' &&
          (text[listed.back()] == '>' || text[listed.back()] == '<'))
        continue;
      if (text[p - 1] == '[') continue;
      if (p >= 2 && (text[p - 1] == 'D' || text[p - 1] == 'E') && text[p - 2] == '.') continue;
    }
    if (static_cast<int>(listed.size()) >= kOperatorPositions) {
      int err = 0;
      ReportErrorText(kTooComplexError, "Command is too complex. Break it into parts.", err);
      return false;
    }
    listed.push_back(p);
  }
  return true;
}

int Opcode(const std::string& text, std::size_t p) {
  const char c = text[p];
  const bool equals_next = p + 1 < text.size() && text[p + 1] == '=';
  switch (c) {
    case '^':
      return 1;
    case '*':
      return 2;
    case '/':
      return 3;
    case '+':
      return 4;
    case '-':
      return 5;
    case '>':
      return equals_next ? 7 : 6;
    case '<':
      return equals_next ? 9 : 8;
    case '=':
      return 10;
    case '#':
      return 11;
    case '&':
      return 12;
    case '|':
      return 13;
    default:
      return 0;
  }
}

SegmentResult CompileSegmentText(int slot, std::string text) {
  ConditionSlot& s = Slot(slot);
  ConditionSegment& seg = s.segment[static_cast<std::size_t>(s.count)];
  seg.count = 0;
  // "!=" is the one two-character operator: it compiles as "#".
  std::string joined;
  joined.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '!' && i + 1 < text.size() && text[i + 1] == '=') {
      joined += '#';
      ++i;
    } else {
      joined += text[i];
    }
  }
  text = WithoutBlanks(joined) + "$";
  std::vector<std::size_t> listed;
  for (int g = 0; g < 7; ++g) {
    while (true) {
      if (!ListOperators(text, listed)) return SegmentResult::kFailed;
      std::size_t which = listed.size();
      for (std::size_t i = 0; i < listed.size(); ++i)
        if (kGroups[g].find(text[listed[i]]) != std::string_view::npos) {
          which = i;
          break;
        }
      if (which == listed.size()) break;
      const std::size_t op = listed[which];
      std::size_t start = which == 0 ? 0 : listed[which - 1] + 1;
      if (which > 0 && start < text.size() && text[start] == '=') ++start;
      int code1 = 0;
      int code2 = 0;
      int opcode = kOpCopy;
      std::size_t stop;  // one past the replaced span
      if (g == 6) {
        const std::string operand = text.substr(start, op - start);
        const SegmentResult r = OperandCode(operand, code1);
        if (r != SegmentResult::kOk) return r;
        code2 = code1;
        stop = op;
      } else {
        std::size_t from2 = op + 1;
        if (from2 < text.size() && text[from2] == '=') ++from2;
        stop = listed[which + 1];
        SegmentResult r = OperandCode(text.substr(start, op - start), code1);
        if (r != SegmentResult::kOk) return r;
        r = OperandCode(text.substr(from2, stop - from2), code2);
        if (r != SegmentResult::kOk) return r;
        opcode = Opcode(text, op);
      }
      if (seg.count >= kConditionInstructions) {
        int err = 0;
        ReportErrorText(kTooComplexError, "Command is too complex. Break it into parts.", err);
        return SegmentResult::kFailed;
      }
      const int k = ++seg.count;
      ConditionInstruction& ins = seg.instruction[static_cast<std::size_t>(k)];
      ins = ConditionInstruction{code1, code2, opcode, 0.0};
      if (g == 6) return SegmentResult::kOk;
      text.replace(start, stop - start, 1, kLetters[static_cast<std::size_t>(k - 1)]);
    }
  }
  return SegmentResult::kOk;
}

// The depth marks of text: "(" the depth it opens, ")" the depth it closes, others 0.
// Returns false when the parentheses do not balance.
bool MarkDepths(const std::string& text, std::vector<int>& mark, int& greatest) {
  mark.assign(text.size(), 0);
  int depth = 0;
  greatest = 0;
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text[p] == '(') {
      mark[p] = ++depth;
      greatest = std::max(greatest, depth);
    } else if (text[p] == ')') {
      mark[p] = depth--;
      if (depth < 0) return false;
    }
  }
  return depth == 0;
}

double Operand(const ConditionSlot& s, const ConditionSegment& seg, int code) {
  if (code >= 1 && code <= kVariableCodeLimit)
    return CurrentObservation[static_cast<std::size_t>(code)];
  if (code > kVariableCodeLimit && code <= kScalarCodeBase + kScalarSlots)
    return ScalarTable.value[static_cast<std::size_t>(code - kScalarCodeBase)];
  if (std::abs(code) >= 1000) {
    const int m = std::abs(code);
    const int lag = m / 1000;
    const int k = m % 1000;
    const int row = DataAreaShape.CurrentRow + (code < 0 ? -lag : lag);
    if (row < 1) return MissingValueCode;
    if (k == 1) return 1.0;
    if (k < 1) return MissingValueCode;
    return FetchDataCell(row, k - 1);
  }
  if (code == kCodeSampleOrdinal) return DataAreaShape.SampleOrdinal;
  if (code == kCodeCurrentRow) return DataAreaShape.CurrentRow;
  if (code <= -101 && code >= -125)
    return seg.instruction[static_cast<std::size_t>(-100 - code)].result;
  if (code <= -201 && code >= -225) return s.segment[static_cast<std::size_t>(-200 - code)].result;
  if (code <= -401 && code >= -500)
    return ConditionCode.constant[static_cast<std::size_t>(-400 - code)];
  return 0.0;
}

double Power(double a, double b) {
  if (std::fabs(b) <= kZero) return 1.0;
  if (std::fabs(a) <= kZero) return 0.0;
  if (a > kZero) return std::exp(std::clamp(b * std::log(a), -kExpBound, kExpBound));
  const double whole = std::trunc(b);
  if (std::fabs(b - whole) > kZero) return 0.0;
  const double r = std::exp(std::clamp(b * std::log(std::fabs(a)), -kExpBound, kExpBound));
  return std::fmod(std::fabs(whole), 2.0) == 1.0 ? -r : r;
}

double Apply(int opcode, double a, double b) {
  switch (opcode) {
    case 1:
      return Power(a, b);
    case 2:
      return std::log(std::fabs(a) + kZero) + std::log(std::fabs(b) + kZero) > kExpBound ? 0.0
                                                                                         : a * b;
    case 3:
      return std::fabs(b) < kZero ? 0.0 : a / b;
    case 4:
      return a + b;
    case 5:
      return a - b;
    case 6:
      return a > b ? 1.0 : 0.0;
    case 7:
      return a >= b ? 1.0 : 0.0;
    case 8:
      return a < b ? 1.0 : 0.0;
    case 9:
      return a <= b ? 1.0 : 0.0;
    case 10:
      return std::fabs(a - b) < kEqual ? 1.0 : 0.0;
    case 11:
      return std::fabs(a - b) > kEqual ? 1.0 : 0.0;
    case 12:
      return std::fabs(a) > kZero && std::fabs(b) > kZero ? 1.0 : 0.0;
    case 13:
      return std::fabs(a) > kZero || std::fabs(b) > kZero ? 1.0 : 0.0;
    case 14:
      return a;
    default:
      return 0.0;
  }
}

}  // namespace

const ConditionCodeRecord& CompiledConditions() {
  return ConditionCode;
}

void CompileCondition(int slot, int first, int last, int& status) {
  status = 1;
  if (slot < 1 || slot > kConditionSlots) return;
  ConditionSlot& s = Slot(slot);
  s.count = 0;
  if (slot == 1) ConditionCode.constant_count = 0;
  std::string text(CommandBuffer.View(first, last));
  std::vector<int> mark;
  int greatest = 0;
  int err = 0;
  while (true) {
    if (!MarkDepths(text, mark, greatest)) {
      ReportError(kUnmatchedError, err);
      return;
    }
    if (greatest == 0) {
      ++s.count;
      if (CompileSegmentText(slot, text) == SegmentResult::kFailed) return;
      status = 0;
      return;
    }
    for (std::size_t p = 0; p < text.size(); ++p) {
      if (text[p] != '(' || mark[p] != greatest) continue;
      std::size_t close = p + 1;
      while (close < text.size() && !(text[close] == ')' && mark[close] == greatest)) ++close;
      if (++s.count >= kConditionSegments) {
        ReportError(kTooManyGroupsError, err);
        return;
      }
      const SegmentResult r = CompileSegmentText(slot, text.substr(p + 1, close - p - 1));
      if (r == SegmentResult::kFailed) return;
      if (r == SegmentResult::kEndedAtSample) {
        status = 0;
        return;
      }
      text[p] = '_';
      text[p + 1] = kLetters[static_cast<std::size_t>(s.count - 1)];
      for (std::size_t q = p + 2; q <= close; ++q) text[q] = ' ';
      p = close;
    }
    text = WithoutBlanks(text);
  }
}

void CompileConditionSegment(int slot, const char* text, int length, int& status) {
  status = 1;
  if (slot < 1 || slot > kConditionSlots) return;
  ConditionSlot& s = Slot(slot);
  if (s.count >= kConditionSegments) return;
  ++s.count;
  status =
      CompileSegmentText(slot, std::string(text, static_cast<std::size_t>(std::max(length, 0)))) ==
              SegmentResult::kFailed
          ? 1
          : 0;
}

void EvaluateCondition(int slot, int& flag) {
  flag = 0;
  if (slot < 1 || slot > kConditionSlots) return;
  ConditionSlot& s = Slot(slot);
  double value = 0.0;
  for (int g = 1; g <= s.count; ++g) {
    ConditionSegment& seg = s.segment[static_cast<std::size_t>(g)];
    seg.result = 0.0;
    for (int i = 1; i <= seg.count; ++i) {
      ConditionInstruction& ins = seg.instruction[static_cast<std::size_t>(i)];
      ins.result = Apply(ins.opcode, Operand(s, seg, ins.operand1), Operand(s, seg, ins.operand2));
      seg.result = ins.result;
    }
    value = seg.result;
  }
  flag = std::fabs(value) > kEqual ? 1 : 0;
}

}  // namespace tbk
