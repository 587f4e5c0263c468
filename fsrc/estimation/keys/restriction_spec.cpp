// The restriction parser and the Wald algebra (see restriction_spec.h). The parse works on
// the command text in place, as the value readers do (coefficients and signs become
// separators), and puts the text back before it returns.
#include "fsrc/estimation/keys/restriction_spec.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr int kSyntaxError = 109;
constexpr int kCoefficientNumberError = 239;
constexpr int kSingularError = 310;
constexpr int kSpecError = 775;
constexpr const char* kBarText = ";CLS can only be done once per command. | is not available";

// Puts the specification's text back on every exit.
class TextGuard {
 public:
  TextGuard(int first, int last) : first_(first), text_(CommandBuffer.View(first, last)) {}
  ~TextGuard() {
    for (std::size_t i = 0; i < text_.size(); ++i)
      CommandBuffer[first_ + static_cast<int>(i)] = text_[i];
  }
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;

 private:
  int first_;
  std::string text_;
};

bool IsOneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// The first position in [from, to) holding one of set; to when none does.
int FindFirst(int from, int to, std::string_view set) {
  for (int p = from; p < to; ++p)
    if (IsOneOf(CommandBuffer[p], set)) return p;
  return to;
}

void Fail(int code, int& err) {
  ReportError(code, err);
}

// Adds a row of K zeros with its right-hand side and relation.
double* NewRow(RestrictionSystem& sys, int K, double q, double rel) {
  ++sys.J;
  sys.R.resize(At(sys.J * K + 1), 0.0);
  sys.q.push_back(q);
  sys.rel.push_back(rel);
  return sys.R.data() + static_cast<std::ptrdiff_t>(sys.J - 1) * K;  // base pointer of the row
}

// The coefficient-number form of the restriction in [first, term): on each side of the
// relation ("=", ">=" or "<=") a sum of terms, each a signed number, a
// coefficient B(k) or a number times B(k) (with or without "*"). Coefficients on the right
// move to the left and numbers on the left to the right, so B(2)=B(4) is B(2)-B(4)=0.
bool ParseNumberForm(int first, int term, int K, RestrictionSystem& sys, int& err) {
  const int rel = FindFirst(first, term, "=<>");
  if (rel >= term) {  // (this form needs its relation)
    ReportErrorText(kSpecError, kBarText, err);
    return false;
  }
  double relation = 0.0;
  int right = rel;
  while (right < term && IsOneOf(CommandBuffer[right], "=<>")) {
    if (CommandBuffer[right] == '>') relation = 1.0;
    if (CommandBuffer[right] == '<') relation = -1.0;
    ++right;
  }
  std::vector<double> coefficient(At(K + 1), 0.0);
  double q = 0.0;
  // The terms of [from, to) added with side +1 (left) or -1 (right); false on a malformed term
  // (bad is then the error to report).
  int bad = 0;
  const auto side = [&](int from, int to, double sign) {
    int p = from;
    while (p < to) {
      double s = sign;
      while (p < to &&
             (CommandBuffer[p] == '+' || CommandBuffer[p] == '-' || CommandBuffer[p] == ' ')) {
        if (CommandBuffer[p] == '-') s = -s;
        ++p;
      }
      if (p >= to) return false;
      double number = 1.0;
      bool has_number = false;
      if (std::isdigit(static_cast<unsigned char>(CommandBuffer[p])) || CommandBuffer[p] == '.') {
        int e = p;
        while (e < to && (std::isdigit(static_cast<unsigned char>(CommandBuffer[e])) ||
                          IsOneOf(CommandBuffer[e], ".E") ||
                          (IsOneOf(CommandBuffer[e], "+-") && CommandBuffer[e - 1] == 'E')))
          ++e;
        const std::string text(CommandBuffer.View(p, e - 1));
        char* stop = nullptr;
        number = std::strtod(text.c_str(), &stop);
        if (stop == text.c_str() || *stop != '\0') return false;
        has_number = true;
        p = e;
      }
      if (p < to && CommandBuffer[p] == '*') ++p;
      if (p + 1 < to && CommandBuffer[p] == 'B' && CommandBuffer[p + 1] == '(') {
        const int close = FindFirst(p + 2, to, ")");
        if (close >= to) return false;
        const std::string text(CommandBuffer.View(p + 2, close - 1));
        char* stop = nullptr;
        const double x = std::strtod(text.c_str(), &stop);
        if (stop == text.c_str() || *stop != '\0') return false;
        const double k = x < 0.0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
        if (k < 1.0 || k > K) {
          bad = kCoefficientNumberError;
          return false;
        }
        coefficient[At(static_cast<int>(k))] += s * number;
        p = close + 1;
      } else if (has_number) {
        q -= s * number;
      } else {
        return false;
      }
    }
    return true;
  };
  if (!side(first, rel, 1.0) || !side(right, term, -1.0)) {
    if (bad != 0)
      Fail(bad, err);
    else
      ReportErrorText(kSpecError, kBarText, err);
    return false;
  }
  double* row = NewRow(sys, K, q, relation);
  for (int k = 1; k <= K; ++k) row[k] = coefficient[At(k)];
  return true;
}

// The variable form of the restriction in [first, term): one restriction, or one per member
// of a namelist or wildcard list. added: the number of restrictions made.
bool ParseVariableForm(int first, int term, int K, const int* vars, RestrictionSystem& sys,
                       int& added, int& err) {
  added = 0;
  double q = 0.0, relation = 0.0;
  int left_end = term;
  const int eq = FindFirst(first, term, "=");
  if (eq < term) {
    const char before = eq > first ? CommandBuffer[eq - 1] : ' ';
    if (before == '<') relation = -1.0;
    if (before == '>') relation = 1.0;
    const char saved_term = CommandBuffer[term];
    CommandBuffer[term] = ';';
    int iv = 0, read_err = 0;
    if (eq + 1 < term) ParseNumericValue(eq + 1, q, iv, 0, read_err);
    CommandBuffer[term] = saved_term;
    if (eq + 1 >= term || read_err != 0) {
      ReportErrorText(kSpecError, "Cannot read value after = sign in test specification", err);
      return false;
    }
    left_end = relation != 0.0 ? eq - 1 : eq;
  }
  int from = first;
  while (from < left_end && CommandBuffer[from] == ' ') ++from;
  int to = left_end;
  while (to > from && CommandBuffer[to - 1] == ' ') --to;
  double sign = 1.0;
  if (from < to && CommandBuffer[from] == '-') {
    sign = -1.0;
    ++from;
  }
  std::vector<double> coefficient;
  std::vector<std::string> term_names;
  if (from < to && (CommandBuffer[from] == '*' || CommandBuffer[to - 1] == '*')) {
    coefficient.push_back(sign);
    term_names.emplace_back(CommandBuffer.View(from, to - 1));
  } else {
    // Each term: [number*]name, the next one after a "+" or "-".
    int start = from;
    double term_sign = sign;
    while (start < to) {
      int end = FindFirst(start + 1, to, "+-");
      // A sign right after "*" or "E" belongs to a number (2*-x is not a form; 1E-3*x is).
      while (end < to && (CommandBuffer[end - 1] == 'E' || CommandBuffer[end - 1] == 'D') &&
             end - 1 > start && std::isdigit(static_cast<unsigned char>(CommandBuffer[end - 2])) &&
             FindFirst(end, to, "*") < FindFirst(end + 1, to, "+-"))
        end = FindFirst(end + 1, to, "+-");
      const char saved = CommandBuffer[end];
      CommandBuffer[end] = ',';
      int read_err = 0;
      const double c = ReadNumberList(start, read_err);
      CommandBuffer[end] = saved;
      if (read_err != 0) {
        ReportErrorText(kSpecError, "Cannot read value in value*variable specification", err);
        return false;
      }
      std::string name;
      for (int p = start; p < end; ++p)
        if (CommandBuffer[p] != ',' && CommandBuffer[p] != ' ') name += CommandBuffer[p];
      coefficient.push_back(term_sign * c);
      term_names.push_back(name);
      if (end >= to) break;
      term_sign = CommandBuffer[end] == '-' ? -1.0 : 1.0;
      CommandBuffer[end] = ',';
      start = end + 1;
    }
  }
  // The names against the variables (ONE and the data variables). A name Bj that names no
  // coefficient's variable is coefficient j.
  auto column_of = [&](int slot) {
    for (int j = 1; j <= K; ++j)
      if (vars[j] == slot) return j;
    return 0;
  };
  std::vector<std::vector<int>> slots;
  for (std::size_t t = 0; t < term_names.size(); ++t) {
    const std::string& name = term_names[t];
    int count = 0, list_err = kListModeQuiet;
    DynamicTable<int> list(kVariableNameSlots, 0);
    if (!name.empty())
      ParseVariableList(name + ",", VariableNameTable.base(), DataAreaShape.VariableCount + 1,
                        count, list, list_err);
    const bool found = !name.empty() && list_err == 0 && count >= 1;
    if (name.size() >= 2 && name.size() <= 4 && name[0] == 'B' &&
        std::all_of(name.begin() + 1, name.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) &&
        !(found && count == 1 && column_of(list[1]) != 0)) {
      const int k = std::stoi(name.substr(1));
      if (k < 1 || k > K) {
        Fail(kCoefficientNumberError, err);
        return false;
      }
      slots.push_back({-k});
      continue;
    }
    if (!found) {
      ReportErrorText(kSpecError, "Variable name in test specification is not recognized", err);
      return false;
    }
    slots.emplace_back(list.begin(), list.begin() + count);
  }
  const char* kNotInModel = "Variable in test spec. does not appear in the model";
  if (slots.size() == 1 && slots[0].size() > 1 && coefficient[0] == 1.0) {
    for (int slot : slots[0]) {
      const int j = column_of(slot);
      if (j == 0) {
        ReportErrorText(kSpecError, kNotInModel, err);
        return false;
      }
      NewRow(sys, K, q, relation)[j] = 1.0;
      ++added;
    }
    return true;
  }
  for (const auto& s : slots)
    if (s.size() != 1) {
      ReportErrorText(kSpecError, kNotInModel, err);
      return false;
    }
  std::vector<int> columns;
  for (const auto& s : slots) {
    const int j = s[0] < 0 ? -s[0] : column_of(s[0]);
    if (j == 0) {
      ReportErrorText(kSpecError, kNotInModel, err);
      return false;
    }
    columns.push_back(j);
  }
  double* row = NewRow(sys, K, q, relation);
  for (std::size_t t = 0; t < columns.size(); ++t) row[columns[t]] = coefficient[t];
  added = 1;
  return true;
}

// Rows first..last of R: (R V R') packed and inverted into W; false when singular (reported).
bool InvertedQuadraticForm(const RestrictionSystem& sys, int K, int first, int last,
                           const double* V, std::vector<double>& W, int& err) {
  const int n = last - first + 1;
  W.assign(At(n * (n + 1) / 2 + n + 1), 0.0);
  AccumulatePackedQuadraticForm(W.data(), sys.R.data() + static_cast<std::ptrdiff_t>(first - 1) * K,
                                V, n, K, 1, 1);
  std::vector<double> work(At(n + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, W.data(), work.data(), 0, 0, status);
  if (status != 0) {
    Fail(kSingularError, err);
    return false;
  }
  return true;
}

// d' W^-1 d over rows first..last.
double WaldOver(const RestrictionSystem& sys, int first, int last, const std::vector<double>& W) {
  const int n = last - first + 1;
  double w = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      w += sys.d[At(first + i - 1)] * W[PackedIndex(i, j)] * sys.d[At(first + j - 1)];
  return w;
}

}  // namespace

int RestrictionMode() {
  return ModelCommandSwitches.Word(kRestrictionKind);
}
void SetRestrictionMode(int mode) {
  ModelCommandSwitches.Word(kRestrictionKind) = mode;
}
int RestrictionStart() {
  return ModelCommandSwitches.Word(kRestrictionPosition);
}
int RestrictionEnd() {
  return ModelCommandSwitches.Word(kRestrictionEnd);
}

bool RestrictionSystem::HasInequality() const {
  return std::any_of(rel.begin() + 1, rel.end(), [](double r) { return std::fabs(r) > 0.5; });
}

void ParseRestrictionSpec(int K, const int* vars, RestrictionSystem& sys, double* b, double* V,
                          double& wald, bool parse_only, int& err) {
  err = 0;
  sys = RestrictionSystem{};
  sys.R.assign(1, 0.0);
  sys.q.assign(1, 0.0);
  sys.rel.assign(1, 0.0);
  wald = 0.0;
  RestrictionSpecStateRecord& st = sys.groups;
  st.group_count = 0;
  st.group_size.assign(1, 0);
  st.group_df.assign(1, 0.0);
  st.group_chi2.assign(1, 0.0);
  st.group_p.assign(1, 1.0);
  const int mode = RestrictionMode();
  const int start = RestrictionStart();
  const int end = std::min(RestrictionEnd(), kCommandBufferLength);
  if (mode == 0 || start <= 0 || end < start) return;
  const TextGuard guard(start, end);
  if (mode == kRestrictionModeTest) st.test_text = std::string(CommandBuffer.View(start, end));

  // Every coefficient reference B(j) must close and hold a number.
  for (int p = start; p < end; ++p) {
    if (CommandBuffer[p] != 'B' || CommandBuffer[p + 1] != '(') continue;
    const int close = FindFirst(p + 2, end, ")");
    double v = 0.0;
    int iv = 0, read_err = 0;
    if (close < end) ParseNumericValue(p + 2, v, iv, 0, read_err);
    if (close >= end || read_err != 0) {
      Fail(kSyntaxError, err);
      return;
    }
  }

  // The restrictions, one after another; "|" closes a group.
  int open = 0;
  for (int first = start; first < end;) {
    const int term = FindFirst(first, end, ",;$|");
    const int op = FindFirst(first + 1, end, "+-=|,;$");
    if (op < end && CommandBuffer[op] == '|') {
      ReportErrorText(kSpecError, kBarText, err);
      return;
    }
    int added = 1;
    const bool ok = FindFirst(first, op, "(") < op
                        ? ParseNumberForm(first, term, K, sys, err)
                        : ParseVariableForm(first, term, K, vars, sys, added, err);
    if (!ok) return;
    open += added;
    if (term >= end || CommandBuffer[term] == '|') {
      ++st.group_count;
      st.group_size.push_back(open);
      st.group_df.push_back(open);
      st.group_chi2.push_back(0.0);
      st.group_p.push_back(1.0);
      open = 0;
    }
    first = term + 1;
  }
  if (parse_only || sys.J == 0) return;

  // Fixed coefficients: a row with one entry, within 1e-5 of 1.
  std::vector<int> fixed_column(At(sys.J + 1), 0);
  for (int i = 1; i <= sys.J; ++i) {
    const double* row = sys.R.data() + static_cast<std::ptrdiff_t>(i - 1) * K;
    int nonzero = 0, column = 0;
    for (int k = 1; k <= K; ++k)
      if (std::fabs(row[k]) > 1e-6) {
        ++nonzero;
        column = k;
      }
    if (nonzero == 1 && std::fabs(row[column] - 1.0) < 1e-5) fixed_column[At(i)] = column;
  }

  // d = R b - q.
  sys.d.assign(At(sys.J + 1), 0.0);
  for (int i = 1; i <= sys.J; ++i) {
    const double* row = sys.R.data() + static_cast<std::ptrdiff_t>(i - 1) * K;
    double s = -sys.q[At(i)];
    for (int k = 1; k <= K; ++k) s += row[k] * b[k];
    sys.d[At(i)] = s;
  }
  const bool impose = mode != kRestrictionModeTest;
  std::vector<double> W;
  if (impose || st.group_count <= 1) {
    if (!InvertedQuadraticForm(sys, K, 1, sys.J, V, W, err)) return;
    wald = std::max(WaldOver(sys, 1, sys.J, W), 1e-6);
  }
  if (st.group_count > 1) {
    int row = 1;
    std::vector<double> Wg;
    for (int g = 1; g <= st.group_count; ++g) {
      const int n = st.group_size[At(g)];
      if (n == 0) continue;
      if (!InvertedQuadraticForm(sys, K, row, row + n - 1, V, Wg, err)) return;
      const double chi2 = WaldOver(sys, row, row + n - 1, Wg);
      st.group_chi2[At(g)] = chi2;
      ChiSquaredProbability(n, chi2, st.group_p[At(g)]);
      row += n;
    }
  }
  if (!impose) return;

  // Imposing: C = V R' (K x J), lambda = W^-1 d; b -= C lambda; V -= C W^-1 C'.
  const int J = sys.J;
  std::vector<double> C(At(K * J + 1), 0.0);
  const Mat1<double> vr(C, K, J);
  const Mat1<const double> R(sys.R, J, K);
  for (int k = 1; k <= K; ++k)
    for (int i = 1; i <= J; ++i) {
      double s = 0.0;
      for (int l = 1; l <= K; ++l) s += V[PackedIndex(k, l)] * R(i, l);
      vr(k, i) = s;
    }
  sys.multipliers.assign(At(J + 1), 0.0);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= J; ++j) sys.multipliers[At(i)] += W[PackedIndex(i, j)] * sys.d[At(j)];
  for (int k = 1; k <= K; ++k)
    for (int i = 1; i <= J; ++i) b[k] -= vr(k, i) * sys.multipliers[At(i)];
  std::vector<double> CW(At(K * J + 1), 0.0);  // C W^-1
  const Mat1<double> vrw(CW, K, J);
  for (int k = 1; k <= K; ++k)
    for (int j = 1; j <= J; ++j) {
      double s = 0.0;
      for (int i = 1; i <= J; ++i) s += vr(k, i) * W[PackedIndex(i, j)];
      vrw(k, j) = s;
    }
  for (int k = 1; k <= K; ++k)
    for (int l = 1; l <= k; ++l) {
      double s = 0.0;
      for (int j = 1; j <= J; ++j) s += vrw(k, j) * vr(l, j);
      V[PackedIndex(k, l)] -= s;
    }
  for (int i = 1; i <= J; ++i) {
    const int c = fixed_column[At(i)];
    if (c == 0) continue;
    b[c] = sys.q[At(i)];
    for (int l = 1; l <= K; ++l) V[PackedIndex(c, l)] = 0.0;
  }
}

}  // namespace tbk
