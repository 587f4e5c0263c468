// The CREATE expression translator and the evaluation of its segments (see
// create_translator.h). The translator walks one parenthesis-free segment, splits it at the
// operator characters, classifies each operand (function prefix, pair a'b, matrix element,
// argument list, number or scalar, variable, lag or lead, segment label) and appends one item
// per operand to the segment's instruction table. The row loop of CREATE calls
// EvaluateCreateSegment for every observation: powers bind tightest (left to right), then
// the multiplicative and comparison operators at one level, then + and -.
#include "fsrc/transform/create_translator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_functions.h"
#include "fsrc/transform/expression_blocks.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/transform/variable_classes.h"

namespace tbk {

// clang-format off
std::string_view CreateFunctionName(int slot) {
  static constexpr std::string_view kNames[kCreateFunctionsUsed] = {
      "LOG", "EXP", "ABS", "SQR", "SIN", "COS", "TAN", "GMA", "LGM", "PHI",
      "N01", "LMM", "LMP", "LMD", "TVM", "TVP", "TVR", "INP", "INF", "LGT",
      "LGP", "LGD", "SGN", "TRN", "FIX", "INT", "IND", "DMY", "QFR", "DOT",
      "NDX", "DTA", "SDV", "DEV", "STD", "BVN", "RNN", "RNG", "RNT", "RNX",
      "RNE", "RNP", "RNU", "RND", "RNC", "RNW", "RNL", "RNB", "RNR", "XBR",
      "PSI", "PSP", "RSN", "RCS", "BC1", "BC2", "BTA", "MVN", "XMT", "MVD",
      "PSN", "PSD", "NBP", "NBD", "BNM", "BND", "ATN", "HLT", "RNF", "RNA",
      "RNM", "RNH", "RNI", "BVD", "BV1", "BV2", "RNK", "LGF", "ATH", "ATI",
      "SEQ", "RNS", "MIN", "MAX", "RNO", "ASH", "ACH", "ATH", "AS1", "AC1",
      "AT1", "HSN", "HCS", "HTN", "HS1", "HC1", "HT1", "ERF", "ERC", "RNZ",
      "RNJ", "RES", "FIT", "TDD", "TDF", "CDD", "CDF", "MXX", "MNX", "IGF",
      "ECU", "ECL", "ETU", "ETL", "MCV"};
  return slot <= kCreateFunctionsUsed ? kNames[slot - 1] : "    ";
}
// clang-format on

void CreateCodeRecord::Clear() {
  subcommand_count = segment_count = constant_count = list_count = 0;
  status = error_code = 0;
  condition_slot.fill(0);
  condition_mark.fill(0);
  block_kind.fill(0);
  segments.fill(0);
  for (auto& l : label) l.clear();
  item_count.fill(0);
  list_only.fill(0);
}

int FindCreateFunction(std::string_view name3) {
  if (name3.size() < 3) return 0;
  for (int i = 1; i <= kCreateFunctionsUsed; ++i)
    if (CreateFunctionName(i).substr(0, 3) == name3.substr(0, 3)) return i;
  return 0;
}

std::string CreateSegmentLabel(int subcommand, int n) {
  return {static_cast<char>(kSegmentLabelBase + subcommand),
          static_cast<char>(kSegmentLabelBase + n)};
}

namespace {

bool IsLabelByte(char c, int subcommand) {
  return static_cast<unsigned char>(c) == kSegmentLabelBase + subcommand;
}

// The segment number of a two-character label of this sub-command, 0 when none.
int FindLabel(const CreateCodeRecord& compiled, std::string_view text) {
  if (text.size() != 2) return 0;
  for (int s = 1; s <= compiled.segment_count; ++s)
    if (compiled.label[At(s)] == text) return s;
  return 0;
}

bool IsName(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  const EngineName name(text);
  return FindVariable(name) > 0 || FindScalar(name) > 0 || FindMatrix(name) > 0;
}

// A translation error: the code (with its table text, or the caller's message), then, except
// after 256, the two 623 reports naming the segment.
void TranslationError(CreateCodeRecord& compiled, int code, std::string_view message,
                      std::string_view segment) {
  int err = 0;
  if (code > kErrorMessageCount)
    ReportErrorText(code, message, err);
  else if (code > 0)
    ReportError(code, err);
  if (code != 256) {
    std::string shown;
    for (char c : segment.substr(0, 40))
      shown.push_back(static_cast<unsigned char>(c) >= kSegmentLabelBase ? '?' : c);
    ReportErrorText(623, "Check for error in " + shown, err);
    ReportErrorText(623, "Look for: Unknown names, pairs of operators, e.g., */", err);
  }
  compiled.error_code = code;
  compiled.status = 1;
}

// The pool number of the constant v; 0 after error 256. addressable: the constant is named by a
// plain or pair operand, which reaches only the first 99.
int AddConstant(CreateCodeRecord& compiled, double v, bool addressable, std::string_view segment) {
  const int limit = addressable ? kCreateAddressableConstants : kCreateConstantLimit;
  // A value already in the pool is shared, so repeated numbers cost one entry.
  for (int i = 1; i <= std::min(compiled.constant_count, limit); ++i)
    if (compiled.constant[At(i)] == v &&
        !std::signbit(compiled.constant[At(i)]) == !std::signbit(v))
      return i;
  if (compiled.constant_count >= limit) {
    TranslationError(compiled, 256, "", segment);
    return 0;
  }
  compiled.constant[At(++compiled.constant_count)] = v;
  return compiled.constant_count;
}

// Reads a number, scalar, result scalar or special token with the command scanners: the text
// is copied to the front of CommandBuffer (which is put back afterwards).
bool ReadValue(std::string_view text, double& value) {
  if (text.empty() || text.size() > 60) return false;
  const std::string saved(CommandBuffer.View(1, static_cast<int>(text.size()) + 1));
  for (int i = 0; i < static_cast<int>(text.size()); ++i) CommandBuffer[i + 1] = text[At(i)];
  CommandBuffer[static_cast<int>(text.size()) + 1] = '$';
  int ivalue = 0;
  int err = 0;
  ParseNumericValue(1, value, ivalue, 0, err);
  for (int i = 0; i < static_cast<int>(saved.size()); ++i) CommandBuffer[i + 1] = saved[At(i)];
  return err == 0;
}

// One side of a pair a'b: a namelist (its number), a matrix (slot + 100) or 1 (199).
int PairSide(std::string_view side) {
  if (side == "1") return 199;
  if (side.empty() || side.size() > 8) return 0;
  if (const int n = FindNamelist(EngineName(side)); n > 0) return n;
  if (const int m = FindMatrix(EngineName(side)); m > 0) return m + 100;
  return 0;
}

struct Operand {
  int code = 0;
  int companion = 0;
};

// An argument list: up to three items, each a matrix, value, variable, namelist or segment.
bool ReadArgumentList(CreateCodeRecord& compiled, std::string_view text, int context,
                      std::string_view segment, Operand& out) {
  int items[3] = {0, 0, 0};
  int n = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    if (n == 3) return false;
    const EngineName name(item.size() <= 8 ? item : std::string_view());
    double value = 0.0;
    int code = 0;
    if (item.size() <= 8 && !item.empty() && FindMatrix(name) > 0) {
      code = 20000 + FindMatrix(name);
    } else if (ReadValue(item, value)) {
      const int c = AddConstant(compiled, value, false, segment);
      if (c == 0) return false;
      code = 10000 + c;
    } else if (item.size() <= 8 && FindVariable(name) > 1) {
      code = 30000 + FindVariable(name) - 1;
    } else if (item.size() <= 8 && FindVariable(name) == 1) {
      const int c = AddConstant(compiled, 1.0, false, segment);
      if (c == 0) return false;
      code = 10000 + c;
    } else if (item.size() <= 8 && FindNamelist(name) > 0) {
      code = 40000 + FindNamelist(name);
    } else if (const int s = FindLabel(compiled, item); s > 0) {
      code = 50000 + s;
    } else {
      return false;
    }
    items[n++] = code;
    start = comma + 1;
  }
  // QFR and DOT: a namelist of m variables and an m by m matrix (QFR) or m elements (DOT).
  if ((context == 29 || context == 30) && items[0] / 10000 == 4 && items[1] / 10000 == 2) {
    const int m = NamelistTable.size[At(items[0] % 10000)];
    const int slot = items[1] % 10000;
    const int r = MatrixTable.rows[At(slot)];
    const int c = MatrixTable.columns[At(slot)];
    if (context == 29 ? (r != m || c != m) : (r * c != m)) return false;
  }
  if (compiled.list_count >= kCreateArgumentListLimit) {
    TranslationError(compiled, 256, "", segment);
    return false;
  }
  const int list = ++compiled.list_count;
  compiled.argument_count[At(list)] = n;
  for (int i = 0; i < 3; ++i) compiled.argument[At(list)][At(i + 1)] = items[i];
  out.code = 400 + list;
  return true;
}

// Classifies one operand (in the order of the language's rules); false after a report.
bool ClassifyOperand(CreateCodeRecord& compiled, std::string_view op, int subcommand, int context,
                     std::string_view segment, Operand& out) {
  out = Operand{};
  // Function prefix: three letters of a function followed by a label of this sub-command.
  if (op.size() >= 4 && IsLabelByte(op[3], subcommand)) {
    if (const int f = FindCreateFunction(op.substr(0, 3)); f > 0) {
      out.companion = f;
      op.remove_prefix(3);
    }
  }
  // Pair a'b.
  if (const std::size_t q = op.find('\''); q != std::string_view::npos) {
    const int a = PairSide(op.substr(0, q));
    const int b = PairSide(op.substr(q + 1));
    if (a == 0 || b == 0) {
      TranslationError(compiled, 767, "CREATE, name in expr is not var.,scalar,matrix, etc.[",
                       segment);
      return false;
    }
    const int c = AddConstant(compiled, a * 1000.0 + b + 0.1, true, segment);
    if (c == 0) return false;
    out.code = 900 + c;
    return true;
  }
  // Matrix element: name followed by a label of this sub-command.
  if (out.companion == 0 && op.size() >= 3 && IsLabelByte(op[op.size() - 2], subcommand)) {
    const std::string_view name = op.substr(0, op.size() - 2);
    const int slot = name.size() <= 8 ? FindMatrix(EngineName(name)) : 0;
    if (slot > 0) {
      out.companion = 1000 + slot;
      op.remove_prefix(name.size());
    }
  }
  // Argument list.
  if (op.find(',') != std::string_view::npos) {
    if (ReadArgumentList(compiled, op, context, segment, out)) return true;
    if (compiled.status == 0) {
      compiled.error_code = 0;
      TranslationError(compiled, 0, "", segment);  // no code of its own: only the 623 reports
    }
    return false;
  }
  // Number, scalar or special token; _OBS and _ROW are the row counters.
  if (op.size() == 6 && (op.starts_with("_OBS") || op.starts_with("_ROW"))) {
    out.code = op.starts_with("_OBS") ? 398 : 399;
    return true;
  }
  const bool statistic = context == 33 || context == 50 || context == 108 || context == 109;
  double value = 0.0;
  if (!statistic && ReadValue(op, value)) {
    const int c = AddConstant(compiled, value, true, segment);
    if (c == 0) return false;
    out.code = 200 + c;
    return true;
  }
  // Variable, read as the enclosing function needs.
  const int slot = op.size() <= 8 ? FindVariable(EngineName(op)) : 0;
  if (slot > 0) {
    const int column = slot - 1;
    if (context == 33 || context == 50 || context == 108 || context == 109) {
      if (column == 0) {
        TranslationError(compiled, 360, "", segment);
        return false;
      }
      const double v = context == 50    ? compiled.moments.mean[At(column)]
                       : context == 33  ? compiled.moments.deviation[At(column)]
                       : context == 108 ? SampleSumsMaximum(column)
                                        : SampleSumsMinimum(column);
      const int c = AddConstant(compiled, v, true, segment);
      if (c == 0) return false;
      out.code = 200 + c;
      return true;
    }
    if (column == 0) {  // ONE
      const int c = AddConstant(compiled, 1.0, true, segment);
      if (c == 0) return false;
      out.code = 200 + c;
      return true;
    }
    if (context == 34) {
      out.code = 2000 + column;
    } else if (context == 35) {
      if (compiled.moments.deviation[At(column)] < 1e-9) {
        TranslationError(compiled, 303, "", segment);
        return false;
      }
      out.code = 3000 + column;
    } else {
      out.code = 1000 + column;
    }
    return true;
  }
  if (context == 33 || context == 50 || context == 108 || context == 109) {
    TranslationError(compiled, 360, "", segment);
    return false;
  }
  // Lag or lead name[L].
  if (!op.empty() && op.back() == ']') {
    const std::size_t open = op.find('[');
    if (open == std::string_view::npos || open == 0) {
      TranslationError(compiled, 206, "", segment);
      return false;
    }
    const std::string_view name = op.substr(0, open);
    const int v = name.size() <= 8 ? FindVariable(EngineName(name)) : 0;
    if (v <= 1) {
      TranslationError(compiled, 207, "", segment);
      return false;
    }
    const std::string lag(op.substr(open + 1, op.size() - open - 2));
    char* end = nullptr;
    const double L = lag.empty() ? 0.5 : std::strtod(lag.c_str(), &end);
    if (lag.empty() || *end != '\0' || L != std::floor(L) || std::fabs(L) > 999) {
      TranslationError(compiled, 205, "", segment);
      return false;
    }
    out.code = 1000 + v - 1;
    out.companion = L < 0 ? static_cast<int>(L) : static_cast<int>(L) + 150;
    if (L > 350) {  // the companion codes above 500 denote no lead
      TranslationError(compiled, 205, "", segment);
      return false;
    }
    return true;
  }
  // A segment label.
  if (const int s = FindLabel(compiled, op); s > 0) {
    out.code = 300 + s;
    return true;
  }
  TranslationError(compiled, 768, "Have been unable to break down the command segment.", segment);
  return false;
}

// True when the "+" or "-" at p (0-based in seg) is the sign of a number's exponent.
bool IsExponentSign(std::string_view seg, std::size_t start, std::size_t p) {
  if (p < start + 2) return false;
  const char e = seg[p - 1];
  if (e != 'E' && e != 'D') return false;
  const char before = seg[p - 2];
  if (before == '.') return true;
  if (before < '0' || before > '9') return false;
  const std::string_view text = seg.substr(start, p - start);
  return text.size() > 8 || !IsName(text);
}

}  // namespace

void TranslateCreateExpression(CreateCodeRecord& compiled, std::string_view text, int first,
                               int length, int subcommand, int context) {
  compiled.status = 0;
  const int s = compiled.segment_count;
  std::string seg(text.substr(At(first - 1), At(length)));
  seg.push_back(';');
  const std::string_view view(seg);
  int items = 0;
  int sign = 1;
  std::size_t start = 0;
  std::size_t p = 0;
  while (p < seg.size()) {
    const char c = seg[p];
    const std::size_t at = kCreateOperatorText.find(c);
    if (c == ' ' || at == std::string_view::npos) {
      ++p;
      continue;
    }
    if (c == '+' || c == '-') {
      if (p == start) {
        if (view.find(',', p) != std::string_view::npos) {
          ++p;  // the sign of an argument list's first item
          continue;
        }
        if (c == '-') sign = -sign;
        start = ++p;
        continue;
      }
      if (seg[p - 1] == ',' || seg[p - 1] == '[' || IsExponentSign(view, start, p)) {
        ++p;
        continue;
      }
    }
    int op = static_cast<int>(at) + 1;
    std::size_t next = p + 1;
    if ((op == kOpGreater || op == kOpLess) && seg[p + 1] == '=') {
      op += 1;
      ++next;
    }
    if ((op == kOpPower || op == kOpBoxCox) && sign < 0) {
      op += 20;
      sign = 1;
    }
    const bool statistic = context == 33 || context == 50 || context == 108 || context == 109;
    if (statistic && (op != kOpEndSemicolon || items > 0)) {
      TranslationError(compiled, 360, "", view);  // XBR(x), SDV(x), MXX(x), MNX(x): one variable
      return;
    }
    Operand operand;
    if (!ClassifyOperand(compiled, view.substr(start, p - start), subcommand, context, view,
                         operand)) {
      compiled.status = 1;
      return;
    }
    if (items >= kCreateSegmentItemLimit) {
      TranslationError(compiled, 256, "", view);
      return;
    }
    ++items;
    compiled.instruction[At(s)][At(items)] = sign * (op * 10000 + operand.code);
    compiled.companion[At(s)][At(items)] = operand.companion;
    if (items == 1) compiled.list_only[At(s)] = (operand.code > 400 && operand.code <= 460) ? 1 : 0;
    sign = 1;
    if (op == kOpEndSemicolon || op == kOpEndDollar) break;
    start = p = next;
  }
  compiled.item_count[At(s)] = items;
}

void PrepareCreateSegment(const CreateCodeRecord& compiled, int s, PreparedCreateSegment& segment) {
  const auto& ins = compiled.instruction[At(s)];
  const auto& comp = compiled.companion[At(s)];
  const int n = std::min(compiled.item_count[At(s)], kCreateSegmentItemLimit);
  segment.count = n;
  for (int i = 1; i <= n; ++i) {
    PrepareCreateItem(compiled, ins[At(i)], comp[At(i)], segment.item[At(i)]);
    segment.op[At(i)] = FromCreateOperator(std::abs(ins[At(i)]) / 10000);
  }
}

void EvaluatePreparedCreateSegment(const CreateCodeRecord& compiled,
                                   const PreparedCreateSegment& segment, double& value,
                                   int& status) {
  const int n = segment.count;
  double V = 0.0;
  ExprOp addop = ExprOp::kAdd;
  int i = 1;
  value = 0.0;
  status = 0;
  while (i <= n) {
    double T = 1.0;
    ExprOp mulop = ExprOp::kMultiply;
    for (;;) {
      double R = 0.0;
      status = EvaluatePreparedCreateItem(compiled, segment.item[At(i)], R);
      if (status != 0) return;
      ExprOp op = segment.op[At(i)];
      while (IsPowerOp(op) && i < n) {
        double E = 0.0;
        status = EvaluatePreparedCreateItem(compiled, segment.item[At(i + 1)], E);
        if (status != 0) return;
        if ((status = ExprPower(ExprLanguage::kCreate, op, R, E)) != 0) return;
        ++i;
        op = segment.op[At(i)];
      }
      if ((status = ExprCombine(ExprLanguage::kCreate, mulop, T, R)) != 0) return;
      mulop = op;
      if (EndsTerm(op) || i >= n) break;
      ++i;
    }
    V = addop == ExprOp::kSubtract ? V - T : V + T;
    addop = segment.op[At(i)];
    ++i;
  }
  value = V;
}

void EvaluateCreateSegment(const CreateCodeRecord& compiled, int s, double& value, int& status) {
  PreparedCreateSegment segment;
  PrepareCreateSegment(compiled, s, segment);
  EvaluatePreparedCreateSegment(compiled, segment, value, status);
}

}  // namespace tbk
