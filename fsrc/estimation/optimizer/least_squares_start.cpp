// The least-squares start regression (see least_squares_start.h).
#include "fsrc/estimation/optimizer/least_squares_start.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {
// Runs a weighted least-squares regression in two passes over the rows in use: the first gathers
// the moments X'WX and X'Wy, the second sums the squared residuals at the solved coefficients. The
// residual variance, fit measures and covariance follow from these sums. The results box is
// printed on each successful run, and the coefficients go to start before the table is chosen or
// skipped. Too few rows or singular moments end the fit before anything is printed or stored.
bool FitLeastSquaresStart(const LeastSquaresStartData& d, const std::vector<int>& reg,
                          const EngineName& title, const std::vector<double>& means, bool table,
                          double* start) {
  const int K = d.K;
  Vec A(Z(K * K + 1), 0.0), c(Z(K + 1), 0.0), work(Z(K + 1), 0.0);
  double sw = 0.0, sy = 0.0, syy = 0.0;
  int used = 0;
  for (int i = 0; i < d.N; ++i) {
    if (d.use[Z(i)] == 0) continue;
    // The pointer is set one short so that x[1] is the first regressor. With width 5 and first 1,
    // row i = 2 has x[1] at d.x[11], the second value of the third row.
    const double* x = d.x + Z(i) * Z(d.width) + Z(d.first) - 1;
    const double w = d.w[Z(i)];
    const double y = d.y[Z(i)];
    ++used;
    sw += w;
    sy += w * y;
    syy += w * y * y;
    for (int r = 1; r <= K; ++r) {
      c[Z(r)] += w * x[r] * y;
      for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += w * x[r] * x[q];
    }
  }
  int err = 0;
  // At least one row more than K is required, since s2 divides by used - K.
  if (used <= K) {
    ReportError(130, err);
    return false;
  }
  double logdet = 0.0;
  int singular = 0;
  // Mode 1 leaves the inverse as a full square, which Ainv and the loop over K * K values rely on;
  // report 0 leaves the error message to the 131 below.
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
  if (singular != 0) {
    ReportError(131, err);
    return false;
  }
  Vec b(Z(K + 2), 0.0);
  const Mat1<const double> Ainv(A.data(), K, K);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q) b[Z(r)] += Ainv(r, q) * c[Z(q)];
  double ee = 0.0;
  for (int i = 0; i < d.N; ++i) {
    if (d.use[Z(i)] == 0) continue;
    const double* x = d.x + Z(i) * Z(d.width) + Z(d.first) - 1;
    double e = d.y[Z(i)];
    for (int k = 1; k <= K; ++k) e -= b[Z(k)] * x[k];
    ee += d.w[Z(i)] * e * e;
  }
  const double s2 = ee / (used - K);
  const double ybar = sy / sw;
  const double sd =
      sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;
  const double tss = syy - sy * sy / sw;
  // A constant y has no variation to explain, so R-squared is set to 0 instead of dividing by
  // zero.
  const double r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  Vec V(Z(K * K + 1), 0.0);
  const double scale = d.scale_by_s2 ? 1.0 : s2;
  for (int e = 1; e <= K * K; ++e) V[Z(e)] = scale * A[Z(e)];
  if (d.covariance != nullptr) *d.covariance = V;
  ClearPageBuffer();
  OutputPageBuffer.count = 0;
  if (!d.heading.empty()) {
    OutputPageBuffer.line[At(1)] = OutputLine(d.heading);
    OutputPageBuffer.count = 1;
  }
  LeastSquaresBoxWordsRecord box;
  // Code 1 in reg marks the constant; the search starts after the unused slot 0.
  box.no_constant = std::find(reg.begin() + 1, reg.end(), 1) != reg.end() ? 0 : 1;
  PrintLeastSquaresResultsBox(K, title, ybar, sd, r2, std::sqrt(s2), sw, kOrdinaryLeastSquares,
                              box);
  for (int k = 1; k <= K; ++k) start[k] = b[Z(k)];
  if (!table) {
    WriteResultsHeader(0);
    FlushPageBuffer();
    return true;
  }
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + K + 1);
  // V is given away here, so the copy for d.covariance has to be taken earlier.
  r.V = std::move(V);
  r.codes = reg;
  r.codes.push_back(0);
  r.aux = means;
  r.aux.resize(Z(K + 5), 0.0);
  r.door = TableDoor::kPlain;
  PublishTable(r);
  return true;
}

}  // namespace tbk
