// The least-squares starts of the two-equation models (see equation_least_squares.h).
#include "fsrc/limited/equation_least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {}  // namespace

// Works in two passes over the observations: the first sums the weighted cross products, the
// second takes the residuals once the coefficients are known.
bool FitEquationLeastSquares(const std::vector<double>& X, int K, const std::vector<double>& y,
                             const std::vector<double>& w, const std::vector<char>& use,
                             EquationLeastSquares& fit) {
  int err = 0;
  const int N = static_cast<int>(y.size());
  fit = EquationLeastSquares{};
  fit.K = K;
  // Entry (a, c), counted from 0, sits at a*K + c + 1, and element 0 is unused. With K = 3 the
  // entry (1, 2) is element 6.
  std::vector<double> XX(Z(K) * Z(K) + 1, 0.0), Xy(Z(K) + 1, 0.0), work(Z(K) + 1, 0.0);
  fit.means.assign(Z(K) + 1, 0.0);
  double sy = 0.0, syy = 0.0;
  auto used = [&](int i) { return use.empty() || use[Z(i)] != 0; };
  for (int i = 0; i < N; ++i) {
    if (!used(i)) continue;
    const double wi = w[Z(i)];
    const double* x = X.data() + Z(i) * Z(K);
    // Counts each observation taken, even one of weight zero; sw adds up the weights. The size
    // check uses the count, the variance formulas use sw.
    ++fit.N;
    fit.sw += wi;
    sy += wi * y[Z(i)];
    syy += wi * y[Z(i)] * y[Z(i)];
    for (int a = 0; a < K; ++a) {
      fit.means[Z(a + 1)] += wi * x[a];
      Xy[Z(a + 1)] += wi * x[a] * y[Z(i)];
      for (int c = 0; c <= a; ++c) XX[Z(a) * Z(K) + Z(c) + 1] += wi * x[a] * x[c];
    }
  }
  if (fit.N <= K) {
    ReportError(130, err);
    return false;
  }
  // Only the lower triangle was summed; the copy fills the upper one so that the full rows can be
  // read below.
  for (int a = 0; a < K; ++a)
    for (int c = 0; c < a; ++c) XX[Z(c) * Z(K) + Z(a) + 1] = XX[Z(a) * Z(K) + Z(c) + 1];
  double logdet = 0.0;
  int singular = 0;
  // The inverse replaces XX in place; the coefficients and V are both built from it.
  InvertPackedSymmetricMatrix(logdet, K, XX.data(), work.data(), 2, 0, singular);
  // A constant regressor beside ONE (or a column of zeros) leaves X'WX singular.
  if (singular != 0) {
    ReportError(131, err);
    return false;
  }
  fit.b.assign(Z(K) + 1, 0.0);
  for (int a = 1; a <= K; ++a)
    for (int c = 1; c <= K; ++c) fit.b[Z(a)] += XX[Z(a - 1) * Z(K) + Z(c)] * Xy[Z(c)];
  double ss = 0.0;
  for (int i = 0; i < N; ++i) {
    if (!used(i)) continue;
    double e = y[Z(i)];
    const double* x = X.data() + Z(i) * Z(K);
    for (int a = 0; a < K; ++a) e -= fit.b[Z(a + 1)] * x[a];
    ss += w[Z(i)] * e * e;
  }
  // Until here the means hold weighted sums, so they must not be read earlier.
  for (int a = 1; a <= K; ++a) fit.means[Z(a)] /= fit.sw;
  fit.ybar = sy / fit.sw;
  // Rounding can push this difference slightly below zero when y is nearly constant; the floor
  // keeps the root real, and a zero makes r2 zero instead of dividing by it.
  const double sst = std::max(syy - fit.sw * fit.ybar * fit.ybar, 0.0);
  fit.sy = fit.sw > 1.0 ? std::sqrt(sst / (fit.sw - 1.0)) : 0.0;
  fit.r2 = sst > 0.0 ? 1.0 - ss / sst : 0.0;
  // The degrees of freedom are the weight total less K: weights summing to 100 with 4 regressors
  // give 96.
  const double s2 = ss / (fit.sw - K);
  fit.s = std::sqrt(s2);
  fit.V.assign(Z(K) * Z(K) + 1, 0.0);
  for (int e = 1; e <= K * K; ++e) fit.V[Z(e)] = s2 * XX[Z(e)];
  return true;
}

void WriteEquationLeastSquares(const EquationLeastSquares& fit, const std::vector<int>& codes,
                               const EngineName& lhs, const std::string& title,
                               const std::string& box_line, bool table) {
  const int K = fit.K;
  LeastSquaresBoxWordsRecord box;
  // Code 1 is the constant ONE. The search skips element 0 because the codes are 1-based.
  box.no_constant = std::find(codes.begin() + 1, codes.end(), 1) != codes.end() ? 0 : 1;
  // The open table of a fit with a constant has no room for the title and the line: they
  // stand above it.
  const bool open = LeastSquaresAnovaApplies(K, fit.r2, fit.s, fit.sw, kOrdinaryLeastSquares, box);
  if (open) {
    if (!title.empty()) WriteOutputLine(title);
    if (!box_line.empty()) WriteOutputLine(box_line);
  }
  ClearPageBuffer();
  if (!title.empty() && !open) {
    OutputPageBuffer.line[At(1)] = OutputLine(title);
    OutputPageBuffer.count = 1;
  }
  PrintLeastSquaresResultsBox(K, lhs, fit.ybar, fit.sy, fit.r2, fit.s, fit.sw,
                              kOrdinaryLeastSquares, box);
  if (!box_line.empty() && !open) AddLeastSquaresBoxLine(box_line);
  // Without a table nothing follows, so the buffered box has to be written out here.
  if (!table) {
    FlushPageBuffer();
    return;
  }
  WriteResultsHeader(0);
  EstimationResult start;
  start.b = fit.b;
  start.V = fit.V;
  start.codes = codes;
  start.aux = fit.means;
  // The header has already been written above, so the table is told not to repeat it.
  start.results_header = false;
  start.door = TableDoor::kPlain;
  start.table_observations = fit.N;
  PublishTable(start);
}

}  // namespace tbk
