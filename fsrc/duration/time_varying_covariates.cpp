// Covariates computed by formula (see time_varying_covariates.h).
#include "fsrc/duration/time_varying_covariates.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/survival_common.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Parses covariate formulas into a table of operand codes and operators, then evaluates that table
// for a data row. ParseTvcSpec runs a Compiler over each text, which splits off an optional
// initial value and bracketed condition and stores the remaining expression as a list of
// operations. ComputeTimeVaryingCovariates later walks the lists, reading constants from a pool
// shared by all definitions and variables from the data. The order of characters here fixes the
// codes below: position plus one is the operator.
constexpr std::string_view kOperators = "+-*/^@!#&%_";
constexpr int kOpAdd = 1, kOpSubtract = 2, kOpMultiply = 3, kOpDivide = 4, kOpPower = 5, kOpExp = 6,
              kOpMax = 7, kOpMin = 8, kOpGreater = 9, kOpPositivePart = 10, kOpNegativePart = 11;
// These match positions in kTokens inside Condition. Each "or equal" code must stay one above its
// strict comparison, because the parser reaches it by adding one.
constexpr int kCondGreater = 1, kCondGreaterEqual = 2, kCondLess = 3, kCondLessEqual = 4,
              kCondEqual = 5, kCondNotEqual = 6, kCondAnd = 7, kCondOr = 8, kCondEnd = 9;
constexpr double kCompareTolerance = 1e-6;
constexpr double kExpBound = 63.0;
constexpr int kUnidentified = 486;

bool Report(int code, const std::string& text) {
  return ReportSurvivalError(code, text);
}

// A whole-text number (a sign, digits, a point and an exponent).
bool ReadNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole text must be consumed. strtod also accepts words such as INF and NAN, and the finite
  // test leaves those to be looked up as names.
  return end == s.c_str() + s.size() && std::isfinite(v);
}

// Compiles one definition at a time into the table it refers to; def must be set before each call,
// as the messages print it.
struct Compiler {
  TvcDefinitionTable& table;
  int def = 0;  // 1-based definition being compiled

  bool AddConstant(double v, int& code) {
    if (static_cast<int>(table.constants.size()) >= kTvcConstantLimit)
      return Report(kUnidentified,
                    recio::FormatLine("('TVC',I2,': more than',I3,' constants in all.')",
                                      {def, kTvcConstantLimit}));
    table.constants.push_back(v);
    // The code is the base plus the constant's 1-based place in the pool, the form OperandValue
    // undoes.
    code = kTvcConstantBase + static_cast<int>(table.constants.size());
    return true;
  }

  // An operand: a number or a scalar becomes a constant, else ONE or a data variable. A name
  // in parentheses would refer to another observation's row, which the Cox model has none of.
  bool Operand(const std::string& text, int ordinal, int& code) {
    double v = 0.0;
    if (ReadNumber(text, v)) return AddConstant(v, code);
    if (text.size() >= 3 && text.front() == '(' && text.back() == ')')
      return Report(kUnidentified, "TVC: " + text + " refers to no row in this model.");
    // A name is read as the engine holds names: its first eight characters.
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
      const EngineName name(text);
      int notfound = 1;
      // A scalar takes precedence over a variable of the same name. Its value is copied into the
      // pool now, so a later change to the scalar does not reach the compiled formula.
      GetScalarByName(name, v, notfound);
      if (notfound == 0) return AddConstant(v, code);
      code = FindVariable(name);
      if (code > 0) return true;
    }
    return Report(kUnidentified,
                  recio::FormatLine("('Unable to ID oprnd.',I3,' in TVC',I2)", {ordinal, def}));
  }

  bool Condition(const std::string& text, TvcDefinition& d) {
    // The blanks hold the places of codes 2 and 4, which have no character of their own; the test
    // for ' ' below stops a blank in the text from matching them.
    constexpr std::string_view kTokens = "> < =#&+]";
    std::string operand;
    for (char c : text) {
      const auto at = kTokens.find(c);
      if (c == ' ' || at == std::string_view::npos) {
        operand += c;
        continue;
      }
      int op = static_cast<int>(at) + 1;
      // ">=" and "<=": the "=" directly after the comparison joins it.
      if (op == kCondEqual && operand.empty() && !d.condition.empty() &&
          (d.condition.back().op == kCondGreater || d.condition.back().op == kCondLess)) {
        ++d.condition.back().op;
        continue;
      }
      if (static_cast<int>(d.condition.size()) >= kTvcConditionTokenLimit)
        return Report(kUnidentified,
                      recio::FormatLine("('TVC',I2,': more than',I2,' condition tokens.')",
                                        {def, kTvcConditionTokenLimit}));
      // Tokens pair an operand with the operator after it. Tokens 1, 3 and so on must end in a
      // comparison, tokens 2, 4 and so on in a connective or the bracket: X>3&Y<2] gives X>, 3&,
      // Y<, 2].
      const bool odd = d.condition.size() % 2 == 0;
      const bool comparison = op <= kCondNotEqual;
      if (odd && !comparison) return Report(27, "");
      if (!odd && comparison) return Report(28, "");
      TvcConditionToken t{.operand = 0, .op = op};
      if (!Operand(operand, static_cast<int>(d.condition.size()) + 1, t.operand)) return false;
      d.condition.push_back(t);
      operand.clear();
      if (op == kCondEnd) break;
    }
    if (d.condition.empty() || d.condition.back().op != kCondEnd || d.condition.size() % 2 != 0)
      return Report(26, "");
    return true;
  }

  bool Expression(std::string text, TvcDefinition& d) {
    // LOG(X+1) sets function 2 and leaves X+1 to be parsed. Any other three-letter head leaves the
    // text untouched.
    if (text.size() > 5 && text[3] == '(' && text.back() == ')') {
      const std::string head = text.substr(0, 3);
      const int f = head == "LOG" ? 2 : head == "EXP" ? 3 : head == "ABS" ? 4 : 1;
      if (f != 1) {
        d.function = f;
        text = text.substr(4, text.size() - 5);
      }
    }
    if (text.empty())
      return Report(kUnidentified,
                    recio::FormatLine("('Unable to ID oprnd.',I3,' in TVC',I2)", {1, def}));
    // Each operator ends an operand, except one right after another operator (the sign of a
    // number); the first character always belongs to the first operand.
    std::string operand(1, text[0]);
    // pending is the operator that stood before the current operand, so each entry stores the
    // operator applied to it from the left. X*2+ONE becomes X with 0, 2 with multiply and ONE with
    // add.
    int pending = 0;
    bool after_operator = false;
    auto close = [&](int next_op) {
      TvcOperation o{.operand = 0, .op = pending};
      if (!Operand(operand, static_cast<int>(d.ops.size()) + 1, o.operand)) return false;
      d.ops.push_back(o);
      pending = next_op;
      operand.clear();
      return true;
    };
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      const auto at = kOperators.find(c);
      // In X*-2 the minus directly follows an operator, so it joins the operand and -2 is read as
      // a number.
      if (at == std::string_view::npos || after_operator) {
        operand += c;
        after_operator = false;
        continue;
      }
      if (static_cast<int>(d.ops.size()) >= kTvcOperationLimit)
        return Report(
            kUnidentified,
            recio::FormatLine("('TVC',I2,1X,'has too many operations (max=15).')", {def}));
      if (!close(static_cast<int>(at) + 1)) return false;
      after_operator = true;
    }
    // The last operand has no operator after it to close it, so it is closed here, one entry
    // beyond the operators counted against the limit.
    return close(0);
  }

  bool Definition(const std::string& raw) {
    std::string text;
    for (char c : raw)
      if (c != ' ') text += c;
    text = UpperCased(text);
    TvcDefinition d;
    // Without a bracket the whole text is the expression. In 0:[T>5]X the colon is at 1 and the
    // bracket closes at 6, so the initial value is 0, open becomes 2 and the expression is X.
    const auto close = text.find(']');
    std::string expression = text;
    if (close != std::string::npos) {
      const auto colon = text.find(':');
      std::size_t open = 0;
      if (colon != std::string::npos && colon < close) {
        if (colon + 1 >= text.size() || text[colon + 1] != '[')
          return Report(kUnidentified,
                        recio::FormatLine("('TVC',I2,': \"[\" expected after \":\".')", {def}));
        const std::string initial = text.substr(0, colon);
        double v = 0.0;
        int notfound = 1;
        if (ReadNumber(initial, v)) {
          if (!AddConstant(v, d.initial)) return false;
        } else if (initial.size() <= EngineName::kLength &&
                   (GetScalarByName(EngineName(initial), v, notfound), notfound == 0)) {
          if (!AddConstant(v, d.initial)) return false;
        } else if (!Operand(initial, 0, d.initial)) {
          return false;
        }
        open = colon + 1;
      } else if (text[0] != '[') {
        return Report(
            kUnidentified,
            recio::FormatLine("('TVC',I2,': a condition must start with \"[\".')", {def}));
      }
      // The slice keeps the closing bracket, since Condition needs it as the end token.
      if (!Condition(text.substr(open + 1, close - open), d)) return false;
      expression = text.substr(close + 1);
    }
    if (!Expression(expression, d)) return false;
    table.defs.push_back(std::move(d));
    return true;
  }
};

double OperandValue(const TvcDefinitionTable& table, int code, int row) {
  if (code > kTvcConstantBase)
    return table.constants[static_cast<std::size_t>(code - kTvcConstantBase - 1)];
  // Code 1 is the constant ONE and is answered without touching the data; variable codes are one
  // above the column index fetched.
  if (code == 1) return 1.0;
  return FetchDataCell(row, code - 1);
}

// The tolerance widens the equalities and narrows "not equal", while the strict comparisons use
// none: 2.9999995 >= 3 holds, and a value 5e-7 above b is both greater than and equal to it.
bool Compare(int op, double a, double b) {
  switch (op) {
    case kCondGreater:
      return a > b;
    case kCondGreaterEqual:
      return a > b - kCompareTolerance;
    case kCondLess:
      return a < b;
    case kCondLessEqual:
      return a < b + kCompareTolerance;
    case kCondEqual:
      return b - kCompareTolerance < a && a < b + kCompareTolerance;
    default:
      return a > b + kCompareTolerance || a < b - kCompareTolerance;
  }
}

// acc op v; false when the value cannot be computed.
bool Apply(int op, double& acc, double v) {
  switch (op) {
    case kOpMultiply:
      acc *= v;
      return true;
    case kOpDivide:
      if (std::fabs(v) < 1e-20) return false;
      acc /= v;
      return true;
    case kOpPower:
      // A base of zero or below is refused, as pow could return a NaN or an infinity for it.
      if (acc <= 0.0) return false;
      acc = std::pow(acc, v);
      return true;
    case kOpExp:
      // 2@3 means exp(6); the product is bounded so that the exponential stays finite.
      if (std::fabs(acc * v) > kExpBound) return false;
      acc = std::exp(acc * v);
      return true;
    case kOpMax:
      acc = std::max(acc, v);
      return true;
    case kOpMin:
      acc = std::min(acc, v);
      return true;
    case kOpGreater:
      acc = acc > v ? 1.0 : 0.0;
      return true;
    case kOpPositivePart:
      acc = std::max(acc - v, 0.0);
      return true;
    case kOpNegativePart:
      acc = std::min(acc - v, 0.0);
      return true;
    // Addition and subtraction do not arrive here, because Evaluate settles them itself.
    default:
      return false;
  }
}

bool Evaluate(const TvcDefinitionTable& table, const TvcDefinition& d, int row, double& x) {
  x = 0.0;
  if (!d.condition.empty()) {
    int count = 0;
    int chain = 1;
    // "And" binds tighter than "or": chain multiplies the comparisons of one group, and count adds
    // up the groups that hold. For X>3&Y<2+Z=1 with X = 5, Y = 7 and Z = 1, the first group gives
    // 0 and the second 1, so the condition holds.
    for (std::size_t k = 0; k + 1 < d.condition.size(); k += 2) {
      const double a = OperandValue(table, d.condition[k].operand, row);
      const double b = OperandValue(table, d.condition[k + 1].operand, row);
      chain *= Compare(d.condition[k].op, a, b) ? 1 : 0;
      const int connective = d.condition[k + 1].op;
      if (connective == kCondOr || connective == kCondEnd) {
        count += chain;
        chain = 1;
      }
    }
    // When no group holds, the formula is not evaluated, so a row where it could not be computed
    // does not fail. A zero code means that no initial value was given.
    if (count == 0) {
      x = d.initial != 0 ? OperandValue(table, d.initial, row) : 0.0;
      return true;
    }
  }
  double acc = OperandValue(table, d.ops.front().operand, row);
  for (std::size_t k = 1; k < d.ops.size(); ++k) {
    const double v = OperandValue(table, d.ops[k].operand, row);
    const int op = d.ops[k].op;
    // x collects finished terms and acc is the term in progress; other operators act on acc from
    // left to right with equal rank. For 2*X-1*3 with X = 4, acc reaches 8, x takes it, acc
    // restarts at -1 and becomes -3, and the result is 5.
    if (op == kOpAdd || op == kOpSubtract) {
      x += acc;
      acc = op == kOpAdd ? v : -v;
    } else if (!Apply(op, acc, v)) {
      return false;
    }
  }
  x += acc;
  switch (d.function) {
    case 2:
      if (!(x > 0.0)) return false;
      x = std::log(x);
      break;
    case 3:
      if (!(std::fabs(x) < kExpBound)) return false;
      x = std::exp(x);
      break;
    case 4:
      x = std::fabs(x);
      break;
    default:
      break;
  }
  // Catches an overflow or a NaN that the separate steps let through.
  return std::isfinite(x);
}

}  // namespace

bool ParseTvcSpec(const std::vector<std::string>& texts, int given, TvcDefinitionTable& table,
                  std::vector<std::string>& box) {
  table = TvcDefinitionTable{};
  const int T = static_cast<int>(texts.size());
  // The limit is tested on given, while the box row and the loop go by the number of texts.
  if (given > kTvcDefinitionLimit)
    return Report(kUnidentified,
                  recio::FormatLine("('More than',I3,' TVC definitions (max=10).')", {given}));
  box.push_back(recio::FormatLine("('Total Number of time dependent covariates=',I2)", {T}));
  Compiler c{.table = table};
  for (int i = 1; i <= T; ++i) {
    c.def = i;
    const std::string& text = texts[static_cast<std::size_t>(i) - 1];
    box.push_back(recio::FormatLine("(I2,'.',2X,A)", {i, text.substr(0, 40)}));
    if (!c.Definition(text)) {
      // One bad definition empties the whole table, earlier ones included, so after a failure no
      // partial set remains; rows already added to box stay.
      table = TvcDefinitionTable{};
      return false;
    }
  }
  return true;
}

bool ComputeTimeVaryingCovariates(const TvcDefinitionTable& table, int row, double* x) {
  for (int i = 0; i < table.size(); ++i) {
    // x is filled from index 0 in table order. On a failure the entries before i are already
    // written, so x should not be used after false.
    if (Evaluate(table, table.defs[static_cast<std::size_t>(i)], row, x[i])) continue;
    return Report(674,
                  recio::FormatLine("('Cannot compute TVC',I2,', Observation=',I6)", {i + 1, row}));
  }
  return true;
}

}  // namespace tbk
