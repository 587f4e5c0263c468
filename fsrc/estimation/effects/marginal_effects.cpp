// The marginal-effects table and the discrete-change effects of dummy regressors.
#include "fsrc/estimation/effects/marginal_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Prints a boxed table of effects split into terms, and replaces derivative effects by 0-to-1
// differences for regressors that hold only 0 and 1. The printing half cuts the columns into
// blocks and the rows into boxes, then sends framed lines through the shared page buffer. The
// dummy half scans the sample into flags the caller keeps, then rewrites the caller's effects and
// Jacobian rows in place. Both halves reduce a regressor code to its data slot first, so marked
// and unmarked codes agree.
constexpr int kRowsPerTable = 19;
constexpr int kColumnsPerTable = 4;
constexpr double kDummyTolerance = 1e-9;
constexpr double kInverseRootTwoPi = 0.398942280401432677939946;

// The data slot of a regressor code: lag codes and the dummy mark are taken modulo 1000.
int SlotOfCode(int code) {
  // Codes up to 1000 pass through unchanged; 3012 and -3012 both give 12.
  const int c = std::abs(code);
  return c > 1000 ? c % 1000 : c;
}

std::string VariableLabel(int code) {
  EngineName name;
  GetVariableName(SlotOfCode(code), name);
  return std::string(name.padded());
}

// The column blocks: 4 columns each, except that 6 columns make 3 + 3 and 10 make 4 + 3 + 3.
std::vector<int> ColumnBlocks(int c) {
  if (c == 6) return {3, 3};
  if (c == 10) return {4, 3, 3};
  std::vector<int> sizes;
  for (int left = c; left > 0; left -= kColumnsPerTable)
    sizes.push_back(std::min(left, kColumnsPerTable));
  return sizes;
}

// A line of the table: text with '|' (or '+') at column w.
std::string Framed(std::string text, int w, char edge) {
  // The resize pads a short text and cuts a long one, so the edge character always lands in column
  // w.
  text.resize(static_cast<std::size_t>(w), ' ');
  text[static_cast<std::size_t>(w - 1)] = edge;
  return text;
}

// One value row: the label, its marker and the block's values.
std::string ValueRow(const std::string& label, char marker, const std::vector<double>& v, int w) {
  std::vector<recio::FormatItem> items;
  items.emplace_back(label);
  const std::string mark(1, marker);
  items.emplace_back(mark);
  for (double x : v) items.emplace_back(x);
  return Framed(recio::FormatLine("('|',1X,A8,A1,5('|',F9.5,1X))", items), w, '|');
}

}  // namespace

void PrintMarginalEffectsTable(int n, const int* codes, const EngineName* names,
                               const EngineName& title, const double* values, int c) {
  if (IsImputationRunActive() || n <= 0 || c <= 0) return;
  // values by columns: column j of the table is row j of the view.
  const Mat1<const double> columns(values, c, n);
  auto value = [&](int i, int j) { return columns(j, i); };
  int table = 0;
  int first_column = 1;
  for (int q : ColumnBlocks(c)) {
    // Each of the q + 1 cells takes 11 characters and the closing edge one more: q = 4 gives 56,
    // the same width as the rule built below.
    const int w = 12 + 11 * q;
    std::string rule = "+----------";
    for (int j = 1; j <= q; ++j) rule += "+----------";
    rule += "+";
    for (int r0 = 1; r0 <= n; r0 += kRowsPerTable) {
      const int r1 = std::min(n, r0 + kRowsPerTable - 1);
      ++table;
      // Boxes are counted across column blocks too, so boxes 1, 3, 5 and so on get the results
      // header and each even one follows without it.
      if (table % 2 == 1) WriteResultsHeader(0);
      ClearPageBuffer();
      PutPageBufferLine("+" + std::string(static_cast<std::size_t>(10 + 11 * q), '-') + "+");
      PutPageBufferLine(
          Framed(recio::FormatLine("('| Marginal Effects for ',A8)", {std::string(title.padded())}),
                 w, '|'));
      PutPageBufferLine(Framed("| * Total effect = sum of terms", w, '|'));
      PutPageBufferLine(rule);
      std::vector<recio::FormatItem> heads;
      heads.emplace_back("Variable");
      std::vector<std::string> head_names;
      for (int j = 0; j < q; ++j) head_names.emplace_back(names[first_column + j].padded());
      for (const std::string& s : head_names) heads.emplace_back(s);
      PutPageBufferLine(Framed(recio::FormatLine("('|',6(1X,A8,' |'))", heads), w, '|'));
      PutPageBufferLine(rule);
      auto block_values = [&](int i, int other) {
        std::vector<double> v;
        for (int j = first_column; j < first_column + q; ++j)
          v.push_back(value(i, j) + (other > 0 ? value(other, j) : 0.0));
        return v;
      };
      for (int i = r0; i <= r1; ++i) {
        if (SlotOfCode(codes[i]) == 1) continue;
        PutPageBufferLine(ValueRow(VariableLabel(codes[i]), ' ', block_values(i, 0), w));
      }
      // Totals: a variable's first row and its next occurrence.
      for (int l = r0; l <= r1; ++l) {
        const int v = SlotOfCode(codes[l]);
        if (v == 1) continue;
        bool earlier = false;
        // The search starts at row 1, not r0, so a variable already met in an earlier box is not
        // totalled again.
        for (int e = 1; e < l && !earlier; ++e) earlier = SlotOfCode(codes[e]) == v;
        if (earlier) continue;
        // The partner may lie beyond this box: with n = 25, a variable in rows 5 and 22 gets its
        // total in the box of rows 1 to 19. A variable with no later row gets none.
        int m = l + 1;
        while (m <= n && SlotOfCode(codes[m]) != v) ++m;
        if (m > n) continue;
        PutPageBufferLine(ValueRow(VariableLabel(codes[l]), '*', block_values(l, m), w));
      }
      PutPageBufferLine(rule);
      FlushPageBuffer();
      WriteBlankLineToFile();
    }
    first_column += q;
  }
}

// ---------------------------------------------------------------- dummy regressors

void FlagDummyRegressors(int* codes, int k, const double* b, double* effects, double* jacobian,
                         double* means, int code, DummyRegressorFlagsRecord& flags) {
  // A code of 103 splits into g = 1 and r = 3: reuse the flags, exponential form with the longer
  // Jacobian rows.
  const int g = code / 100;
  const int r = code % 100;
  const int kk = std::min(k, kDummyFlagSlots);
  auto flag = [&flags](int i) -> char& { return flags.flag[static_cast<std::size_t>(i)]; };
  if (g != 1) {
    // Each flag starts at 'Y' and one value other than 0 or 1 turns it to 'N' for good. With g = 1
    // this is skipped, so the flags must come from an earlier scan of the same regressors in the
    // same order.
    for (int i = 1; i <= kk; ++i) flag(i) = 'Y';
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      for (int i = 1; i <= kk; ++i) {
        const double x = CurrentObservation[static_cast<std::size_t>(SlotOfCode(codes[i]))];
        if (std::fabs(x) > kDummyTolerance && std::fabs(x - 1.0) > kDummyTolerance) flag(i) = 'N';
      }
    });
    // This return comes before the marking step, so a scan for flags alone leaves the codes as
    // they were.
    if (r == kDummyFlagsOnly) return;
  }
  const bool cloglog = r == kDummyEffectsProbit && ModelCommandSwitches.form(3) == 2;
  const bool gompertz = r == kDummyEffectsProbit && ModelCommandSwitches.form(3) == 6;
  // F and its derivative f at t.
  auto F = [&](double t, double& f) {
    switch (r) {
      case kDummyEffectsProbit: {
        if (cloglog) {
          const double e = std::exp(t);
          f = e * std::exp(-e);
          return 1.0 - std::exp(-e);
        }
        if (gompertz) {
          const double e = std::exp(-t);
          f = e * std::exp(-e);
          return std::exp(-e);
        }
        // The density to full precision (the likelihoods' own carries eight digits).
        f = kInverseRootTwoPi * std::exp(-0.5 * t * t);
        return NormalCdf(t);
      }
      case kDummyEffectsLogit: {
        const double p = 1.0 / (1.0 + std::exp(-t));
        f = p * (1.0 - p);
        return p;
      }
      default:
        f = std::exp(t);
        return f;
    }
  };
  // A row is k + 1 long in the extra-parameter form, but only its first k values are written. With
  // k = 3, regressor 2 starts at 5, fills 5 to 7 and leaves 8 alone.
  const int row = r == kDummyEffectsExponentialExtra ? k + 1 : k;
  int s = 1;
  for (int i = 1; i <= kk; ++i, s += row) {
    if (flag(i) != 'Y') continue;
    // A 0/1 variable cannot have a mean outside this range, so the flag is withdrawn and the
    // derivative effect stays.
    if (means[i] < 0.0 || means[i] > 1.0) {
      flag(i) = 'N';
      continue;
    }
    if (r == kDummyFlagsOnly) continue;
    const double saved = means[i];
    means[i] = 1.0;
    double t1 = 0.0;
    for (int j = 1; j <= k; ++j) t1 += b[j] * means[j];
    // Taking b[i] off equals setting the dummy to 0, since its mean was just set to 1. In the
    // logit form with t1 = 0.5 and b[i] = 0.5, t0 is 0 and the effect is about 0.622 - 0.500 =
    // 0.122.
    const double t0 = t1 - b[i];
    double f1 = 0.0, f0 = 0.0;
    const double F1 = F(t1, f1);
    const double F0 = F(t0, f0);
    effects[i] = F1 - F0;
    for (int j = 1; j <= k; ++j) jacobian[s + j - 1] = (f1 - f0) * means[j];
    // The dummy is 1 in t1 and 0 in t0, so its own derivative is f1 alone; adding f0 back to f1 -
    // f0 gives that. The loop above relies on means[i] still being 1, hence the restore comes
    // last.
    jacobian[s + i - 1] += f0;
    means[i] = saved;
  }
  if (g == 0) {
    for (int i = 1; i <= kk; ++i)
      if (flag(i) == 'Y' && SlotOfCode(codes[i]) != 1) codes[i] += kDummyRegressorMark;
  }
}

}  // namespace tbk
