// The panel moment forms of a MATRIX term (see matrix_term_steps.h):
//
//   X'[1]Y              cross products in deviations from the sample means (0 for ONE)
//   X'[m e,panel]Y      m: none, "-" within, "+" between, "*" total; e: an optional
//                       residual; panel: a fixed group size or a variable holding each
//                       group's size in its first observation
//
// The groups are consecutive blocks of the sample's observations. A row with a missing value
// in X, Y or the residual is dropped from its group.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/matrix_term_steps.h"

namespace tbk::matrixcalc {

namespace {

// Computes the panel moment forms X'[1]Y and X'[m e,panel]Y. The text between the brackets is
// reduced to a mode, an optional residual variable and a list of group sizes, and the sample is
// then walked once. Complete rows collect in X, Y and E until their group ends, when finish_group
// adds the group's product to R and its sums to sx, sy and total. The correction for the overall
// means is made after the last group, and the matrix then goes to the first work buffer.
constexpr int kPanelReason = 519;
constexpr int kPanelFailure = 441;
constexpr int kTooLarge = 193;

// The ng rows of one group (X ng x p, Y ng x q, by rows) less their group means (mode '-'),
// or replaced by them (mode '+').
void ReplaceByGroupMeans(char mode, int ng, int p, int q, const std::vector<double>& xbar,
                         const std::vector<double>& ybar, std::vector<double>& X,
                         std::vector<double>& Y) {
  for (int t = 0; t < ng; ++t) {
    for (int i = 0; i < p; ++i) {
      double& x = X[static_cast<std::size_t>(t * p + i)];
      // Any mode other than '-' acts as '+' here, so the caller must pass one of these two.
      x = mode == '-' ? x - xbar[static_cast<std::size_t>(i)] : xbar[static_cast<std::size_t>(i)];
    }
    for (int j = 0; j < q; ++j) {
      double& y = Y[static_cast<std::size_t>(t * q + j)];
      y = mode == '-' ? y - ybar[static_cast<std::size_t>(j)] : ybar[static_cast<std::size_t>(j)];
    }
  }
}

}  // namespace

int EvaluatePanelMomentForm(MatrixStatement& st, std::string_view left_text,
                            std::string_view middle, std::string_view right_text, int& rows,
                            int& columns) {
  // The reason, then (for a middle with a comma) error 441.
  auto Fail = [comma = middle.find(',') != std::string_view::npos](std::string_view text) {
    ReportErrorText(kPanelReason, text);
    if (comma) ReportError(kPanelFailure);
    return kAlreadyReported;
  };
  std::vector<int> xv;
  std::vector<int> yv;
  if (!NamelistOrVariable(st.context, left_text, xv, false))
    return Fail("Panel moments. Cannot ID left side matrix");
  if (!NamelistOrVariable(st.context, right_text, yv, true))
    return Fail("Variable or list name on RHS of moment is not recognized.");
  const int p = static_cast<int>(xv.size());
  const int q = static_cast<int>(yv.size());
  if (static_cast<long long>(p) * q > MatrixResultLimit) return kTooLarge;
  const int n = DataAreaShape.SampleCount;

  // These defaults serve [1]: every observation is a group of its own and mode '*' takes out the
  // overall means. For X = 1,3 and Y = 2,4 the raw sum is 14 and the correction 4 * 6 / 2 = 12,
  // leaving 2.
  char mode = '*';
  int residual = 0;
  int fixed_size = 1;
  int size_variable = 0;
  const bool single = middle == "1";
  if (!single) {
    const std::size_t comma = middle.find(',');
    std::string_view head = middle.substr(0, comma);
    // Mode 0 means no sign was given: the products are then formed from the data as they are.
    mode = 0;
    if (!head.empty() && (head[0] == '-' || head[0] == '+' || head[0] == '*')) {
      mode = head[0];
      head.remove_prefix(1);
    }
    if (!head.empty()) {
      // A name too long for an EngineName is treated as not found and gets the same message.
      residual = head.size() <= static_cast<std::size_t>(EngineName::kLength)
                     ? FindVariable(EngineName(head))
                     : 0;
      if (residual == 0) return Fail("Variable name after [ is not recognized.");
    }
    // A variable name is tried first. The text is read as a number only when no variable matches.
    const std::string_view spec = middle.substr(comma + 1);
    if (!spec.empty() && spec.size() <= static_cast<std::size_t>(EngineName::kLength))
      size_variable = FindVariable(EngineName(spec));
    if (size_variable == 0) {
      double v = 0.0;
      if (!ReadTextValue(spec, v))
        return Fail("In [residual,panel # or name], cannot ID panel spec");
      if (!(v >= 1.0)) return Fail("Fixed panel group size given is not positive");
      // A fraction is cut off, so 2.9 gives groups of 2. The remainder test then uses the cut
      // value.
      fixed_size = static_cast<int>(v);
      if (n % fixed_size != 0) return Fail("Sample size is not a multiple of fixed group size");
    }
  }

  // The group sizes, in sample order.
  std::vector<int> sizes;
  if (size_variable != 0) {
    std::vector<double> value(static_cast<std::size_t>(n) + 1, 0.0);
    WalkSample(n, [&](int t) {
      value[static_cast<std::size_t>(t)] = CurrentObservation[At(size_variable)];
    });
    for (int t = 1; t <= n;) {
      const double s = value[static_cast<std::size_t>(t)];
      if (!(s >= 1.0)) return Fail("Counter for panel group sizes is nonpositive.");
      const int size = static_cast<int>(s);
      // Because each group must fit and the loop runs until t passes n, the sizes add up to
      // exactly n.
      if (t + size - 1 > n) return Fail("Sum of variable group sizes is > sample size");
      sizes.push_back(size);
      t += size;
    }
  } else {
    sizes.assign(static_cast<std::size_t>(n / fixed_size), fixed_size);
  }

  std::vector<double> R(static_cast<std::size_t>(p) * q, 0.0);
  std::vector<double> sx(static_cast<std::size_t>(p), 0.0);
  std::vector<double> sy(static_cast<std::size_t>(q), 0.0);
  // Counts the rows kept, not n, so the means below leave out dropped rows.
  double total = 0.0;
  std::vector<double> X;
  std::vector<double> Y;
  std::vector<double> E;

  auto finish_group = [&] {
    // The number of complete rows, which can be below the group's size and even 0. An empty group
    // adds nothing.
    const int ng = static_cast<int>(E.size());
    total += ng;
    if (ng > 0) {
      if (mode != 0) {
        // Turns E into averaging weights. Without a residual each entry is 1, so xbar is the plain
        // group mean; with one, xbar is the mean of e times x. E stays divided for the weighted
        // product below.
        for (double& e : E) e /= ng;
        std::vector<double> xbar(static_cast<std::size_t>(p), 0.0);
        std::vector<double> ybar(static_cast<std::size_t>(q), 0.0);
        for (int t = 0; t < ng; ++t) {
          for (int i = 0; i < p; ++i)
            xbar[static_cast<std::size_t>(i)] +=
                E[static_cast<std::size_t>(t)] * X[static_cast<std::size_t>(t * p + i)];
          for (int j = 0; j < q; ++j)
            ybar[static_cast<std::size_t>(j)] +=
                E[static_cast<std::size_t>(t)] * Y[static_cast<std::size_t>(t * q + j)];
        }
        // Multiplying the mean by ng gives back the group's sum, so sx and sy end as sums over all
        // kept rows.
        for (int i = 0; i < p; ++i)
          sx[static_cast<std::size_t>(i)] += ng * xbar[static_cast<std::size_t>(i)];
        for (int j = 0; j < q; ++j)
          sy[static_cast<std::size_t>(j)] += ng * ybar[static_cast<std::size_t>(j)];
        // Mode '*' leaves the rows alone, as its correction comes after the walk. Mode '+' with a
        // residual does too, since the weighted sums are already group means through the divided
        // E.
        if (mode == '-' || (mode == '+' && residual == 0))
          ReplaceByGroupMeans(mode, ng, p, q, xbar, ybar, X, Y);
      }
      if (residual == 0) {
        AddCrossProducts(ng, p, q, X, Y, R);
      } else {
        AddWeightedSumProducts(ng, p, q, E, X, Y, R);
      }
    }
    X.clear();
    Y.clear();
    E.clear();
  };

  auto add_row = [&] {
    // One missing value drops the whole row from X, Y and E together, which keeps the three
    // aligned by row.
    bool missing = false;
    for (const int v : xv) missing = missing || IsMissingValue(CurrentObservation[At(v)]);
    for (const int v : yv) missing = missing || IsMissingValue(CurrentObservation[At(v)]);
    if (residual != 0) missing = missing || IsMissingValue(CurrentObservation[At(residual)]);
    if (!missing) {
      for (const int v : xv) X.push_back(CurrentObservation[At(v)]);
      for (const int v : yv) Y.push_back(CurrentObservation[At(v)]);
      E.push_back(residual != 0 ? CurrentObservation[At(residual)] : 1.0);
    }
  };
  WalkPanelGroups(n, sizes, add_row, finish_group);

  // For X = Y = 1,3 | 5,7 in two groups, sx is 16 and total 4, so 64 is taken off: '*' gives 84 -
  // 64 = 20 and '+' gives 80 - 64 = 16. The '-' form gives 4, the difference, and needs no
  // correction. The test on total avoids dividing by zero when every row was dropped.
  if (residual == 0 && (mode == '+' || mode == '*') && total > 0.0)
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < q; ++j)
        R[static_cast<std::size_t>(i * q + j)] -=
            sx[static_cast<std::size_t>(i)] * sy[static_cast<std::size_t>(j)] / total;
  // A constant has no deviation from its mean, so its rows and columns are set to an exact 0
  // instead of what rounding may leave.
  if (single) {
    for (int i = 0; i < p; ++i)
      for (int j = 0; j < q; ++j)
        if (xv[static_cast<std::size_t>(i)] == 1 || yv[static_cast<std::size_t>(j)] == 1)
          R[static_cast<std::size_t>(i * q + j)] = 0.0;
  }
  // The work buffer's elements start at index 1. It and the two dimensions are set only here,
  // after every error return.
  double* out = st.buffers.work[0].base();
  std::copy(R.begin(), R.end(), out + 1);
  rows = p;
  columns = q;
  return 0;
}

}  // namespace tbk::matrixcalc
