// The evaluation points of partial effects from ;MARGIN.
#include "fsrc/estimation/effects/partial_effects_points.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

// Turns the ;MARGIN value in the command buffer into columns of regressor values with labels. The
// text after "=" is looked up first as a matrix, then as a variable. A groups variable needs one
// pass over the sample to build a column of means per code, after which codes with no observations
// are dropped. The overall means are then added, and a matrix puts its vectors behind them. P, the
// labels and the slots are indexed from 1, and the steps share the running column count m.
constexpr int kGroupCodes = 10;
constexpr int kNameSearch = 18;
constexpr int kLabelListSearch = 101;
const EngineName kAllObservations("All Obs.");

// The text with its blanks removed, as an 8-character name.
EngineName Packed(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  return EngineName(s.substr(0, 8));
}

// The labels in parentheses after the groups variable, whose "(" is at `open`: each replaces
// the next group's label, up to `columns` of them, each cut to 8 characters.
void ReadGroupLabels(int open, int columns, EngineName* labels) {
  // Labels go by code, not by surviving group: the k-th entry belongs to code k - 1 even if that
  // code has no observations. This is why the list is read before the compaction.
  int replaced = 0;
  std::string label;
  for (int q = open + 1; q <= open + kLabelListSearch && q <= kCommandBufferLength; ++q) {
    const char c = CommandBuffer[q];
    if (c == ',' || c == ')' || c == ';' || c == '$') {
      ++replaced;
      labels[replaced] = EngineName(label);
      label.clear();
      if (replaced >= columns) break;
    } else if (label.size() < 8) {
      label += c;
    }
  }
}

}  // namespace

void SetUpPartialEffects(int K, const int* slots, const double* means, int& m, double* P,
                         EngineName* labels, int& err) {
  err = 0;
  m = 0;
  auto at = [&](int i, int j) -> double& { return P[i + (j - 1) * K]; };
  int p = ModelCommandSwitches.Word(kMarketsPosition);
  int matrix = 0;
  bool groups = false;
  std::vector<int> count(kGroupCodes + 1, 0);
  int columns = 0;  // the columns before the overall means
  // Without "=" both matrix and columns stay 0, and the code below yields the overall means alone.
  if (p >= 1 && p <= kCommandBufferLength && CommandBuffer[p] == '=') {
    ++p;
    int end = 0;
    for (int q = p; q < p + kNameSearch && q <= kCommandBufferLength; ++q) {
      const char c = CommandBuffer[q];
      if (c == '(' || c == '$' || c == ';') {
        end = q;
        break;
      }
    }
    // The name must be closed by "(", "$" or ";" within 18 characters of the "=".
    if (end == 0) {
      ReportError(73, err);
      return;
    }
    const std::string text = end > p ? std::string(CommandBuffer.View(p, end - 1)) : "";
    const EngineName name = Packed(text);
    // The matrix table is asked first, so a name that is both a matrix and a variable is taken as
    // the matrix.
    matrix = FindMatrix(name);
    if (matrix == 0) {
      const int v = FindVariable(name);
      if (v == 0) {
        ReportErrorText(653, "Partial effects, groups variable is not in table.", err);
        return;
      }
      // The groups pass.
      std::vector<double> sums(static_cast<std::size_t>(K * kGroupCodes + 1), 0.0);
      int G = 0;
      bool bad = false;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double value = CurrentObservation[static_cast<std::size_t>(v)];
        const double t = std::trunc(value);
        // The fraction is cut off first, so 2.7 counts as code 2. Writing the test as a negation
        // also rejects NaN, which would otherwise reach the cast and index count.
        if (!(t >= 0.0 && t <= 9.0)) {
          bad = true;
          return false;
        }
        const int g = static_cast<int>(t);
        ++count[static_cast<std::size_t>(g)];
        for (int i = 1; i <= K; ++i)
          sums[static_cast<std::size_t>(i + g * K)] +=
              CurrentObservation[static_cast<std::size_t>(slots[i])];
        G = std::max(G, g);
        return true;
      });
      if (bad) {
        ReportErrorText(654, "Groups variable in partial effects setup not coded 0-9", err);
        return;
      }
      groups = true;
      // Codes 0 to G take columns 1 to G + 1, at most 10, which leaves the eleventh for the
      // overall means.
      columns = G + 1;
      for (int j = 1; j <= columns; ++j) {
        const int c = count[static_cast<std::size_t>(j - 1)];
        for (int i = 1; i <= K; ++i) {
          const double s = sums[static_cast<std::size_t>(i + (j - 1) * K)];
          // The test avoids dividing by zero; an empty group's column is dropped below.
          at(i, j) = c > 0 ? s / c : s;
        }
        labels[j] = Packed(
            recio::FormatLine("(A6,'=',I1)", {std::string(name.padded().substr(0, 6)), j - 1}));
      }
      if (CommandBuffer[end] == '(') ReadGroupLabels(end, columns, labels);
    }
  }
  // Compaction: the groups without observations are dropped, then the overall means.
  m = 0;
  // Columns only move left (m <= j), so none is overwritten before it is read. With counts 4, 0,
  // 7, code 2 moves from column 3 to 2 and the overall means take column 3.
  for (int j = 1; j <= columns; ++j) {
    if (groups && count[static_cast<std::size_t>(j - 1)] == 0) continue;
    ++m;
    if (m != j) {
      for (int i = 1; i <= K; ++i) at(i, m) = at(i, j);
      labels[m] = labels[j];
    }
  }
  ++m;
  for (int i = 1; i <= K; ++i) at(i, m) = means[i];
  labels[m] = kAllObservations;
  if (matrix == 0) return;
  // The ;MARGIN matrix.
  const auto slot = static_cast<std::size_t>(matrix);
  const int R = MatrixTable.rows[slot];
  const int C = MatrixTable.columns[slot];
  int c = 0;
  // A K by K matrix fits both ways and is read by columns.
  const bool by_columns = R == K;
  if (by_columns)
    c = C;
  else if (C == K)
    c = R;
  if (c == 0) {
    ReportErrorText(654, "Matrix in MARGIN=matrix has neither dimension = K.", err);
    return;
  }
  if (c > kPartialEffectsPoints - 1) {
    ReportErrorText(654, "Too many vectors in matrix for marginals (> 10).", err);
    return;
  }
  std::vector<double> values(kMarginMatrixCapacity, 0.0);
  // limit passes the capacity in; a nonzero value on return ends the set-up with err 1.
  int rows = 0, cols = 0, limit = kMarginMatrixCapacity;
  const EngineName name = MatrixTable.name[slot];
  MoveNamedMatrix(name, matrix, values, rows, cols, limit);
  if (limit != 0) {
    err = 1;
    return;
  }
  // values holds the matrix row by row. With K = 3, vector 2 of a 3 by 2 matrix is values[1], [3],
  // [5]; of a 2 by 3 matrix it is values[3] to [5].
  for (int v = 1; v <= c; ++v)
    for (int i = 1; i <= K; ++i)
      at(i, 1 + v) = by_columns ? values[static_cast<std::size_t>((i - 1) * C + (v - 1))]
                                : values[static_cast<std::size_t>((v - 1) * C + (i - 1))];
  m = 1 + c;
  // The plain name stands for a single vector; with several, the loop below overwrites it.
  labels[2] = name;
  if (c > 1)
    for (int v = 1; v <= c; ++v)
      labels[1 + v] = EngineName(
          recio::FormatLine("(A6,'r',I1)", {std::string(name.padded().substr(0, 6)), v}));
}

}  // namespace tbk
