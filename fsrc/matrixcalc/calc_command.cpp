// The CALC driver and its expression evaluator (see calc_command.h).
#include "fsrc/matrixcalc/calc_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kCalcVerb = 9;
constexpr int kResultSlot = 100;
constexpr int kUserScalarLimit = 99;
constexpr double kFailedResult = -1e30;
constexpr std::string_view kOperators = "+-*/^@";
constexpr int kCalcListLimit = 500;  // items of a DELETE or EXPORT list

// Codes of the functions that take matrices as whole arguments.
bool TakesMatrices(int code) {
  switch (code) {
    case 37:
    case 38:
    case 39:
    case 54:
    case 64:
    case 65:
    case 66:
    case 70:
    case 71:
    case 103:
    case 152:
    case 159:
      return true;
    default:
      return false;
  }
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Operand {
  double value = 0;  // unsigned magnitude as read; the sign is apart
  double sign = 1;
  char op = 0;  // the operator after it; 0 at the end of the argument
};

// Power a^b with the guards of the calculator: false when it cannot be computed.
bool Power(double a, double b, double& r) {
  constexpr const ExpressionGuards& g = kCalcGuards;
  static_assert(g.power_log_floor == -g.power_log_limit && !g.power_log_clamped);
  if (std::fabs(a) <= g.zero_base) {
    if (b < 0) return false;
    r = b <= g.zero_base ? 1 : a;
    return true;
  }
  const double n = b >= 0 ? std::floor(b + 0.5) : -std::floor(-b + 0.5);
  if (a < 0 && std::fabs(b - n) > g.fraction_tolerance) return false;
  const double e = b * std::log(std::fabs(a));
  if (std::fabs(e) > g.power_log_limit) return false;
  r = std::exp(e);
  if (a < 0 && std::fmod(std::fabs(n), 2.0) == 1) r = -r;
  return true;
}

bool BoxCox(double a, double b, double& r) {
  if (std::fabs(b) < kCalcGuards.boxcox_log_lambda) {
    if (a <= 0) return false;
    r = std::log(a);
    return true;
  }
  if (std::fabs(a) <= kCalcGuards.zero_base) {
    r = (a - 1) / b;
    return true;
  }
  double p = 0;
  if (!Power(a, b, p)) return false;
  r = (p - 1) / b;
  return true;
}

// The value of one argument from its operands: ^ and @ first, then * and /, then + and -.
bool Combine(const std::vector<Operand>& ops, double& total, int& code) {
  total = 0;
  std::size_t i = 0;
  char add = '+';
  while (i < ops.size()) {
    double term = 0;
    char mul = 0;
    while (true) {
      // A factor: a run joined by ^ and @; the first operand's sign multiplies the result.
      double f = ops[i].value;
      const double base_sign = ops[i].sign;
      bool powered = false;
      while (ops[i].op == '^' || ops[i].op == '@') {
        const char p = ops[i].op;
        ++i;
        const double b = ops[i].sign * ops[i].value;
        double r = 0;
        if (!(p == '^' ? Power(f, b, r) : BoxCox(f, b, r))) {
          code = 126;
          return false;
        }
        f = r;
        powered = true;
      }
      (void)powered;
      f *= base_sign;
      if (mul == 0) {
        term = f;
      } else if (mul == '*') {
        if (std::log(std::fabs(term) + 1e-19) + std::log(std::fabs(f) + 1e-19) >
            kCalcGuards.product_log_limit) {
          code = 126;
          return false;
        }
        term *= f;
      } else {
        if (std::fabs(f) < kCalcGuards.divide_floor) {
          SetMessage("Calculation results in division by zero.");
          code = 126;
          return false;
        }
        term /= f;
      }
      const char next = ops[i].op;
      ++i;
      if (next == '*' || next == '/') {
        mul = next;
        continue;
      }
      total = add == '+' ? total + term : total - term;
      add = next;
      break;
    }
  }
  return true;
}

// The name of a variable, scalar or matrix?
bool IsKnownName(const std::string& t) {
  if (t.empty() || t.size() > 8) return false;
  const EngineName n(t);
  return FindVariable(n) > 0 || FindScalar(n) > 0 || FindMatrix(n) > 0;
}

bool ReadNumber(const std::string& t, double& v) {
  if (t.empty()) return false;
  const char last = t.back();
  if (last == 'E' || last == 'D') return false;
  std::string s = t;
  for (char& c : s)
    if (c == 'D') c = 'E';
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(v);
}

// A dot product x'y of two variables or two matrices.
bool DotProduct(const std::string& token, double& v) {
  const std::size_t q = token.find('\'');
  const std::string left = token.substr(0, q), right = token.substr(q + 1);
  auto identify = [](const std::string& n, int& var, int& mat) {
    var = mat = 0;
    if (n.empty() || n.size() > 8) return false;
    const EngineName name(n);
    mat = FindMatrix(name);
    if (mat > 0) return true;
    var = FindVariable(name);
    if (var > 0) return true;
    const int nl = FindNamelist(name);
    if (nl > 0 && NamelistTable.size[At(nl)] == 1) {
      var = NamelistTable.member[At(nl)][1];
      return true;
    }
    return false;
  };
  int v1 = 0, m1 = 0, v2 = 0, m2 = 0;
  if (!identify(left, v1, m1) || !identify(right, v2, m2)) {
    ReportErrorText(465, "CALC function, cannot identify a name in expr..");
    return false;
  }
  if ((m1 > 0) != (m2 > 0)) {
    ReportErrorText(466, "CALC expression has mix of matrices and other things.");
    return false;
  }
  v = 0;
  if (m1 > 0) {
    const int r = MatrixTable.rows[At(m1)], c = MatrixTable.columns[At(m1)];
    if (r != MatrixTable.rows[At(m2)] || c != MatrixTable.columns[At(m2)]) {
      ReportErrorText(467, "CALC: Dot product, vectors not the same size.");
      return false;
    }
    for (int k = 0; k < r * c; ++k)
      v += GetMatrixWorkElement(MatrixTable.start[At(m1)] + k) *
           GetMatrixWorkElement(MatrixTable.start[At(m2)] + k);
    return true;
  }
  bool missing = false;
  WalkSample(CurrentSampleLength(), [&](int) {
    if (IsOutsideForSubsample() != 0) return;
    const double a = CurrentObservation[At(v1)], b = CurrentObservation[At(v2)];
    if (IsMissingValue(a) || IsMissingValue(b)) missing = true;
    v += a * b;
  });
  if (missing) v = MissingValueCode;
  return true;
}

void ReportLocation(const std::string& text) {
  ReportErrorText(464, "Error in or near " + text.substr(0, 42));
}

// The end of the token of text that starts at p: the next operator or ",", where a sign
// after the E or D of a number stays in the token.
std::size_t TokenEnd(const std::string& text, std::size_t p) {
  const std::size_t n = text.size();
  std::size_t e = p;
  while (e < n && text[e] != ',') {
    const char c = text[e];
    if (kOperators.find(c) != std::string_view::npos) {
      const bool exponent_sign =
          (c == '+' || c == '-') && e > p + 1 && (text[e - 1] == 'E' || text[e - 1] == 'D') &&
          e - p < 18 &&
          (std::isdigit(static_cast<unsigned char>(text[e - 2])) || text[e - 2] == '.') &&
          !IsKnownName(text.substr(p, e - p));
      if (!exponent_sign) break;
    }
    ++e;
  }
  return e;
}

// An operand token that names a namelist, matrix, variable or scalar, or is a number: the
// value into o, or the kind of a whole argument (-namelist, 900 + matrix for the functions
// that take matrices, or the variable) into kind. False when it is none of them.
bool ReadNamedOperand(const std::string& token, int code, Operand& o, int& kind) {
  const EngineName name(token.size() <= 8 ? token : std::string());
  const int nl = token.size() <= 8 ? FindNamelist(name) : 0;
  const int mat = token.size() <= 8 ? FindMatrix(name) : 0;
  const int var = token.size() <= 8 ? FindVariable(name) : 0;
  const int sc = token.size() <= 8 ? FindScalar(name) : 0;
  if (nl > 0 && token.size() <= 8) {
    kind = -nl;
  } else if (mat > 0) {
    if (TakesMatrices(code))
      kind = 900 + mat;
    else
      o.value = GetMatrixWorkElement(MatrixTable.start[At(mat)]);
  } else if (var > 0) {
    kind = var;
  } else if (sc > 0) {
    o.value = ScalarTable.value[At(sc)];
  } else if (!ReadNumber(token, o.value)) {
    return false;
  }
  return true;
}

}  // namespace

void EvaluateCalcExpression(const std::string& text, int code, const double* values, int groups,
                            double& result, int& status) {
  status = 0;
  result = 0;
  CalcArgumentListRecord args;
  std::vector<Operand> ops;
  double last = 0;
  bool stop = false;  // a variable, namelist or matrix ended the argument
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto fail = [&](int err_code) {
    if (err_code != 0) ReportError(err_code);
    ReportLocation(text);
    status = 1;
  };
  auto close_argument = [&](int kind, double value) -> bool {
    if (args.count >= kCalcArgumentLimit) {
      ReportError(125);
      return false;
    }
    ++args.count;
    args.kind[At(args.count)] = kind;
    args.value[At(args.count)] = value;
    last = value;
    return true;
  };
  if (code >= 112 && code <= 119) {
    // Matrix scalars that the MATRIX processor computes from the named matrix.
    static constexpr const char* kNames[] = {"RANK", "TRCE", "DTRM", "NORM",
                                             "2NRM", "CNUM", "2CNM", "LOGD"};
    if (!RunMatrixScalar(kNames[code - 112], text, result)) fail(0);
    return;
  }
  if (n == 0) stop = true;  // F() has no arguments
  while (p <= n && !stop) {
    // One argument: operands up to a "," or the end.
    ops.clear();
    int special_kind = 0;
    while (true) {
      double sign = 1;
      if (p + 1 < n && (text[p] == '+' || text[p] == '-') &&
          (text[p + 1] == '+' || text[p + 1] == '-')) {
        sign = text[p] == text[p + 1] ? 1 : -1;
        p += 2;
      } else if (p < n && text[p] == '+') {
        ++p;
      } else if (p < n && text[p] == '-') {
        sign = -1;
        ++p;
      }
      // The token runs to the next operator; a sign after the E or D of a number stays in it.
      const std::size_t e = TokenEnd(text, p);
      const std::string token = text.substr(p, e - p);
      const char op = e < n && text[e] != ',' ? text[e] : 0;
      Operand o;
      o.sign = sign;
      o.op = op;
      const bool first = ops.empty();
      int kind = 0;
      const char tail = token.empty() ? ' ' : token.back();
      if (token.empty()) return fail(0);
      if (token.find('\'') != std::string::npos) {
        double v = 0;
        if (!DotProduct(token, v)) return fail(0);
        o.value = v;
      } else if (tail >= 'a' && tail <= 'z' && tail - 'a' < groups) {
        o.value = values[tail - 'a'];
      } else if (!ReadNamedOperand(token, code, o, kind)) {
        return fail(0);
      }
      if (kind != 0) {
        if (!first) {
          ReportErrorText(468, token.substr(0, 8) + " may not appear in an expression.");
          return fail(0);
        }
        special_kind = kind;
        if (op != 0) stop = true;  // the rest of the text is not read
        p = e;
        break;
      }
      ops.push_back(o);
      p = e;
      if (op == 0) break;
      ++p;
    }
    if (special_kind != 0) {
      if (!close_argument(special_kind, 0)) return fail(0);
    } else {
      double v = 0;
      int err_code = 0;
      if (ops.empty()) return fail(0);
      ops.back().op = 0;
      if (!Combine(ops, v, err_code)) {
        if (err_code == 126) ReportError(126);
        return fail(0);
      }
      if (!close_argument(0, v)) return fail(0);
    }
    if (p < n && text[p] == ',') {
      ++p;
      continue;
    }
    break;
  }
  if (code == 0) {
    result = last;
    return;
  }
  int st = 0;
  EvaluateCalcFunction(args, code, result, st);
  if (st != 0) fail(0);
}

namespace {

struct CalcState {
  int listing = 0;
  int peek = 0;
  int iteration = 0;
  int if_state = 0;
  int results = 0;
};

// Evaluates a statement (groups innermost first): 0 done; 1 a reported error of the statement's
// form; 2 an evaluation failed (the caller adds 116).
int EvaluateStatement(std::string s, double& value) {
  double values[26] = {};
  int groups = 0;
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) break;
  }
  if (depth != 0) {
    ReportError(30);
    return 1;
  }
  while (true) {
    // The innermost groups, left to right: a "(" whose ")" comes before any further "(".
    std::size_t open = std::string::npos, close = std::string::npos;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '(') open = i;
      if (s[i] == ')') {
        close = i;
        break;
      }
    }
    if (close == std::string::npos) break;
    std::size_t start = open;
    while (start > 0 && open - start < 8 && IsNameChar(s[start - 1])) --start;
    const std::string name = s.substr(start, open - start);
    int code = 0;
    if (!name.empty()) {
      code = FindCalcFunction(name);
      if (code == 0) {
        const EngineName n(name);
        const int var = FindVariable(n);
        const int mat = FindMatrix(n);
        if (var > 0)
          code = -var;
        else if (mat > 0)
          code = -(900 + mat);
        else {
          char line[64];
          std::snprintf(line, sizeof line, "Cannot identify this name: %-8s", name.c_str());
          ReportErrorText(485, line);
          return 1;
        }
      }
    }
    if (++groups > 26) {
      ReportError(21);
      return 1;
    }
    double v = 0;
    int status = 0;
    EvaluateCalcExpression(s.substr(open + 1, close - open - 1), code, values, groups - 1, v,
                           status);
    if (status != 0) return 2;
    values[groups - 1] = v;
    s = s.substr(0, start) + static_cast<char>('a' + groups - 1) + s.substr(close + 1);
  }
  int status = 0;
  EvaluateCalcExpression(s, 0, values, groups, value, status);
  return status == 0 ? 0 : 2;
}

void ListResult(const CalcState& st, const std::string& display, double value) {
  if (st.listing == 0) return;
  std::string name = display;  // the name left-justified in its eight characters
  name.resize(8, ' ');
  if (st.peek != 0) {
    WriteOutputFormat("('[CALC] ',A8,'= ',D24.17)", {name, value});
    return;
  }
  if (st.iteration != 0) {
    WriteOutputFormat("('[CALC:Iteration=',I4.4,'] ',A8,'= ',F15.7)",
                      {ProcedureRunState.started, name, value});
    return;
  }
  std::string line = recio::FormatLine("('[CALC] ',A8,'= ',F16.7)", {name, value});
  if (line.size() > 17 && line[17] == '*')
    line = recio::FormatLine("('[CALC] ',A8,'= ',D16.7)", {name, value});
  WriteOutputLine(line);
}

// The target of "name=": the scalar slot (or -matrix slot). false after a reported error.
bool SettleTarget(const std::string& target, int& slot) {
  const EngineName name(target);
  const int mat = FindMatrix(name);
  if (mat >= 4 && MatrixTable.rows[At(mat)] == 1 && MatrixTable.columns[At(mat)] == 1) {
    slot = -mat;
    return true;
  }
  int code = 0;
  slot = FindScalar(name);
  if (slot == 0) {
    if (ScalarTable.count >= kUserScalarLimit) {
      ReportError(302);
      return false;
    }
    slot = ScalarTable.count + 1;
  }
  if (IsProtectedResultScalar(slot, ScalarAssigner::kCalc)) code = 118;
  if (ProcedureRunState.loop_index_scalar != 0 && slot == ProcedureRunState.loop_index_scalar)
    code = 372;
  if (target == "N") code = 373;
  if (code != 0) {
    ReportError(code);
    return false;
  }
  int syntax = -99;
  CheckNameSyntax(name, syntax);
  if (target.size() > 8 || syntax != 0) {
    ReportErrorText(484, "NAME on LHS of CALC function is not a valid name.");
    return false;
  }
  if (FindScalar(name) == 0) {
    int conflict = 0, err = 0;
    CheckNameValidity(name, kScalarKind, conflict, err);
    if (err != 0) return false;
  }
  return true;
}

void StoreResult(int slot, const std::string& target, double value) {
  ScalarTable.value[At(kResultSlot)] = value;
  if (slot < 0) {
    SetMatrixWorkElement(value, MatrixTable.start[At(-slot)]);
    return;
  }
  if (slot == kResultSlot || slot == 0) return;
  ScalarTable.value[At(slot)] = value;
  if (slot > ScalarTable.count) {
    ScalarTable.name[At(slot)] = EngineName(target);
    ScalarTable.count = slot;
  }
}

bool StartsWith(const std::string& s, std::string_view w) {
  return s.compare(0, w.size(), w) == 0;
}

std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ',') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The start of the first statement at or after from that opens with [word or (word (ELSE,
// ENDI), npos when there is none.
std::size_t FindBlockKeyword(const std::string& text, std::size_t from, std::string_view word) {
  std::size_t at = from;
  while (at < text.size()) {
    const std::size_t semi = text.find(';', at);
    std::string s = text.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
    std::erase(s, ' ');
    const std::size_t close = word == "ELSE" ? 5 : 6;
    if (s.size() > close && (s[0] == '[' || s[0] == '(') && s.compare(1, 4, word) == 0 &&
        (s[close] == ']' || s[close] == ')'))
      return at;
    if (semi == std::string::npos) break;
    at = semi + 1;
  }
  return std::string::npos;
}

// The condition of IF[...] for the current row; false after a reported error. The condition
// compiler reads the command buffer, whose text the driver has already copied.
bool ConditionHolds(const std::string& condition, bool& holds) {
  constexpr int kCalcConditionSlot = 4;
  CommandBuffer.Assign(condition + "$");
  int status = 0;
  CompileCondition(kCalcConditionSlot, 1, static_cast<int>(condition.size()), status);
  if (status != 0) return false;
  int flag = 0;
  EvaluateCondition(kCalcConditionSlot, flag);
  holds = flag == 1;
  return true;
}

// EXPORT=list: the listed scalars to the export file.
void ExportScalars(const std::string& list) {
  if (ExportUnit == 0 || !recio::IsUnitOpen(ExportUnit)) {
    ReportErrorText(787, "You must OPEN;EXPORT=file before exporting results");
    return;
  }
  DynamicTable<int> slots(kCalcListLimit + 1, 0);
  int count = 0;
  int err = 0;
  Table<EngineName, kScalarSlots> names = ScalarTable.name;
  ParseVariableList(list + "$", names.base(), ScalarTable.count, count, slots, err);
  if (err != 0) return;
  std::vector<std::string> lines{"Scalar Results"};
  for (int i = 1; i <= count && i <= kCalcListLimit; ++i) {
    const int k = slots[At(i)];
    lines.push_back(recio::FormatLine(
        "(A8,',',G14.6)", {ScalarTable.name[At(k)].padded(), ScalarTable.value[At(k)]}));
  }
  lines.emplace_back();
  for (const std::string& line : lines)
    if (recio::WriteLine(ExportUnit, line) != 0) return;
}

}  // namespace

namespace {

// A CALC command's run: the statements' text, the position of the next one, and the rest of
// a statement that runs next (after IF[...], [ELSE], [ENDIF]).
struct CalcRun {
  CalcState st;
  bool as_verb = false;
  std::string text;
  std::size_t pos = 0;
  std::string carry;
  bool carried = false;
};

// What a statement's handler did: not its kind of statement, go on to the next statement, or
// end the command.
enum class CalcStep { kNotMine, kNext, kStop };

// The command's text: a leading TITLE= printed, ")(" read as ")*(", and LIST or PEEK at its
// head.
void PrepareCalcText(CalcRun& run) {
  const int end = CommandBuffer.EndPosition();
  std::string& text = run.text;
  text = std::string(CommandBuffer.View(1, end > 0 ? end - 1 : kCommandBufferLength));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (StartsWith(text, "TITLE=")) {
    const std::size_t semi = text.find(';');
    if (semi != std::string::npos) {
      const std::string title = text.substr(6, std::min<std::size_t>(semi, 66) - 6);
      text = text.substr(semi + 1);
      WriteOutputLine("");
      WriteOutputLine(title);
    }
  }
  for (std::size_t i = text.find(")("); i != std::string::npos; i = text.find(")(", i + 2))
    text.insert(i + 1, "*");
  if (run.as_verb && (StartsWith(text, "LIST") || StartsWith(text, "PEEK"))) {
    run.st.listing = 1;
    if (StartsWith(text, "PEEK")) run.st.peek = 1;
  }
}

// The next statement, blanks removed: the carried rest if there is one, else the text up to
// the next ";".
std::string NextCalcStatement(CalcRun& run) {
  std::string s;
  if (run.carried) {
    s = run.carry;
    run.carried = false;
  } else {
    const std::size_t semi = run.text.find(';', run.pos);
    s = run.text.substr(run.pos, semi == std::string::npos ? std::string::npos : semi - run.pos);
    run.pos = semi == std::string::npos ? run.text.size() + 1 : semi + 1;
  }
  std::erase(s, ' ');
  return s;
}

// DELETE, EXPORT= and the listing keywords.
CalcStep RunCalcKeyword(CalcRun& run, const std::string& s) {
  if (StartsWith(s, "DELE")) {
    const std::size_t from = s.size() > 6 ? 6 : s.size();
    for (const std::string& n : SplitList(s.substr(from))) DeleteScalar(EngineName(n));
    return CalcStep::kStop;
  }
  if (StartsWith(s, "EXPORT=")) {
    ExportScalars(s.substr(7));
    return CalcStep::kStop;
  }
  if (s == "PEEK") {
    run.st.peek = 1;
    return CalcStep::kNext;
  }
  if (s == "TABLE" || s == "TEXT") return CalcStep::kNext;
  if (run.as_verb && StartsWith(s, "LIST(EX")) {
    run.st.listing = 1;
    run.st.iteration = 1;
    return CalcStep::kNext;
  }
  if (s == "LIST") {
    if (run.as_verb) run.st.listing = 1;
    return CalcStep::kNext;
  }
  if (s == "NOLIST") {
    run.st.listing = 0;
    WriteOutputLine("+------------------------------------+");
    WriteOutputLine("| End of Listed Calculator Results   |");
    WriteOutputLine("+------------------------------------+");
    return CalcStep::kNext;
  }
  return CalcStep::kNotMine;
}

void MarkCalcFailed() {
  ScalarTable.value[At(kResultSlot)] = kFailedResult;
}

// The rest of statement s after a keyword of length n: a following "|" is dropped; empty means
// the keyword stood alone (a block).
std::string RestAfter(const std::string& s, std::size_t n, bool& block) {
  std::string rest = s.substr(std::min(n, s.size()));
  block = rest.empty() || rest.front() == '|';
  if (!rest.empty() && rest.front() == '|') rest.erase(0, 1);
  return rest;
}

// A rest that is not empty runs as the next statement.
void RunNext(CalcRun& run, const std::string& rest) {
  if (rest.empty()) return;
  run.carry = rest;
  run.carried = true;
}

// The closing bracket of the condition of IF[...] or IF(...), npos when there is none.
std::size_t ConditionClose(const std::string& s) {
  std::size_t close = std::string::npos;
  if (s[2] == '[') {
    close = s.find(']', 3);
  } else {
    int depth = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
      if (s[i] == '(') ++depth;
      if (s[i] == ')' && --depth == 0) {
        close = i;
        break;
      }
    }
  }
  return close;
}

// IF[...], [ELSE] and [ENDIF].
CalcStep RunCalcConditional(CalcRun& run, const std::string& s) {
  CalcState& st = run.st;
  if (StartsWith(s, "IF[") || StartsWith(s, "IF(")) {
    const std::size_t close = ConditionClose(s);
    if (close == std::string::npos) {
      ReportError(30);
      MarkCalcFailed();
      return CalcStep::kNext;
    }
    bool holds = false;
    if (!ConditionHolds(s.substr(3, close - 3), holds)) {
      MarkCalcFailed();
      return CalcStep::kNext;
    }
    bool block = false;
    const std::string rest = RestAfter(s, close + 1, block);
    st.if_state = holds ? 1 : -1;
    if (holds) {
      RunNext(run, rest);
    } else if (block) {
      // The ELSE part runs next; without one, what follows the ENDIF.
      std::size_t at = FindBlockKeyword(run.text, run.pos, "ELSE");
      if (at == std::string::npos) at = FindBlockKeyword(run.text, run.pos, "ENDI");
      run.pos = at == std::string::npos ? run.text.size() + 1 : at;
    }
    return CalcStep::kNext;
  }
  if (StartsWith(s, "[ELSE]") || StartsWith(s, "(ELSE)")) {
    bool block = false;
    const std::string rest = RestAfter(s, 6, block);
    if (st.if_state == 0) {
      ReportErrorText(482, "Found [ELSE], but no prior IF[...] was set.");
      MarkCalcFailed();
      RunNext(run, rest);
    } else if (st.if_state == -1) {
      RunNext(run, rest);
    } else if (block) {
      const std::size_t at = FindBlockKeyword(run.text, run.pos, "ENDI");
      run.pos = at == std::string::npos ? run.text.size() + 1 : at;
    }
    st.if_state = 0;
    return CalcStep::kNext;
  }
  if (s.size() >= 7 && (s[0] == '[' || s[0] == '(') && s.compare(1, 4, "ENDI") == 0 &&
      (s[6] == ']' || s[6] == ')')) {
    st.if_state = 0;
    RunNext(run, s.substr(7));
    return CalcStep::kNext;
  }
  return CalcStep::kNotMine;
}

// RAN(seed), REP(n), N and a bare scalar or matrix name: the value and its caption. False after
// a reported error; kNotMine in step when s is none of these.
bool ReadCalcSetting(const std::string& s, double& value, std::string& display, CalcStep& step) {
  step = CalcStep::kNext;
  if (StartsWith(s, "RAN(")) {
    const std::size_t close = s.find(')');
    double seed = 0;
    if (close == std::string::npos || !ReadNumber(s.substr(4, close - 4), seed)) {
      ReportError(114);
      MarkCalcFailed();
      return false;
    }
    SetRandomSeed(seed);
    value = seed;
    display = "Seed";
  } else if (StartsWith(s, "REP(")) {
    const std::string inner =
        s.substr(4, s.find(')') == std::string::npos ? std::string::npos : s.find(')') - 4);
    double v = 0;
    if (!ReadNumber(inner, v) || v != std::floor(v) || v < 1 || v > kMaxMvnReplications) {
      ReportErrorText(483, "Replications for MVN probabilities, bad or > 10000.");
      MarkCalcFailed();
      return false;
    }
    MvnReplicationCount = static_cast<int>(v);
    value = v;
    display = "Replctns";
  } else if (s == "N") {
    const bool sub = ForSubsampleState.active != 0;
    value = sub ? ForSubsampleState.count : CurrentSampleLength();
    display = sub ? "SubSmplN" : "Sample N";
  } else if (s.size() <= 8 && FindScalar(EngineName(s)) > 0) {
    value = ScalarTable.value[At(FindScalar(EngineName(s)))];
    display = s;
  } else if (s.size() <= 8 && FindMatrix(EngineName(s)) > 0) {
    value = GetMatrixWorkElement(MatrixTable.start[At(FindMatrix(EngineName(s)))]);
    display = s;
  } else {
    step = CalcStep::kNotMine;
  }
  return true;
}

// An expression, with an optional "target=": MISSINGVALUE= sets the missing value code;
// otherwise the value is stored and listed.
void RunCalcExpression(CalcRun& run, std::string s) {
  double value = 0;
  int slot = kResultSlot;
  std::string target;
  const std::size_t eq = s.find('=');
  if (eq != std::string::npos) {
    target = s.substr(0, eq);
    if (target == "MISSINGVALUE") {
      double v = 0;
      if (!ReadNumber(s.substr(eq + 1), v)) {
        ReportError(114);
        MarkCalcFailed();
        return;
      }
      ReportMissingValueChange(v, 0);
      return;
    }
    if (!SettleTarget(target, slot)) {
      MarkCalcFailed();
      return;
    }
    s = s.substr(eq + 1);
  }
  if (const int r = EvaluateStatement(s, value); r != 0) {
    if (r == 2) ReportError(116);
    MarkCalcFailed();
    return;
  }
  const std::string display = target.empty() ? "*Result*" : target;
  StoreResult(slot, target, value);
  ++run.st.results;
  ListResult(run.st, display, value);
}

// One statement; false when it ends the command.
bool RunCalcStatement(CalcRun& run, const std::string& s) {
  if (s.empty()) return true;
  const CalcStep keyword = RunCalcKeyword(run, s);
  if (keyword != CalcStep::kNotMine) return keyword == CalcStep::kNext;
  if (RunCalcConditional(run, s) != CalcStep::kNotMine) return true;
  std::string display;
  double value = 0;
  CalcStep step = CalcStep::kNext;
  if (!ReadCalcSetting(s, value, display, step)) return true;
  if (step == CalcStep::kNotMine) {
    RunCalcExpression(run, s);
    return true;
  }
  ScalarTable.value[At(kResultSlot)] = value;
  ++run.st.results;
  ListResult(run.st, display, value);
  return true;
}

}  // namespace

namespace {
// The CALC command running (nested commands each have their own).
const CalcRun* RunningCalc = nullptr;
}  // namespace

bool CalcListingOn() {
  return RunningCalc != nullptr && RunningCalc->st.listing != 0;
}

void RunCalcCommand() {
  CalcRun run;
  const RestoreOnExit<const CalcRun*> running(RunningCalc);
  RunningCalc = &run;
  ClearCalcSampleSums();
  run.as_verb = CurrentCommandNumber == kCalcVerb && OutputSwitches.OutputSuppressed == 0;
  int for_status = 0;
  ApplyForSubsamplePrefix(for_status);
  if (for_status != 0) return;
  PrepareCalcText(run);
  while (run.carried || run.pos <= run.text.size())
    if (!RunCalcStatement(run, NextCalcStatement(run))) break;
  if (run.st.listing != 0 && run.st.results > 1)
    WriteOutputFormat("('Calculator: Computed',I4,' scalar results')", {run.st.results});
  ForSubsampleState.active = 0;
}

bool RunCalcText(const MatrixStatementContextRecord& statement, std::string_view text,
                 double& value) {
  constexpr double kFailedBelow = -1e29;
  const CallerCommandState caller;
  const RestoreOnExit<int> namelists(NamelistTable.count, MatrixNamelistCount(statement));
  CommandBuffer.Assign(std::string(text) + "$");
  RunCalcCommand();
  value = ScalarTable.value[At(kResultSlot)];
  return value >= kFailedBelow;
}

}  // namespace tbk
