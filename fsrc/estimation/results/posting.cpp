// The posting doors (see posting.h): the ordinary door, the partial-effects door and the
// replication door with its bootstrap and imputation sums.
#include "fsrc/estimation/results/posting.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {
ImputationSumsRecord ImputationSums;

constexpr int kImputationSizeError = 851;
constexpr std::string_view kImputationSizeText =
    "Model with ;IMPUTATION has more than 100 parameters.";

// The codes as a table that prints nothing leaves them: group headings removed.
void PlainCodes(int n, int* codes) {
  for (int i = 1; i <= n; ++i) {
    int c = std::abs(codes[i]);
    if (c > 1000 && c < 51000) c %= 1000;
    codes[i] = c;
  }
}

// Bootstrap collection of one posting (n parameters, V full).
void CollectBootstrap(int n, double* b, double* V) {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  const int i = acc.replication_index;
  const int R = acc.number_of_runs - 1;
  const std::size_t packed = At(n * (n + 1) / 2);
  if (i == 0) {
    acc.sums.assign(At(n + 1), 0.0);
    acc.cross_products.assign(packed + 1, 0.0);
    acc.full_sample.assign(b, b + n + 1);
    return;
  }
  if (i > R || acc.sums.size() < At(n + 1)) return;
  for (int j = 1; j <= n; ++j) acc.sums[At(j)] += b[j];
  AccumulateCrossProducts(acc.cross_products.data(), b, nullptr, n, 1.0, 0);
  if (i == R) acc.last_replicate.assign(b, b + n + 1);
  if (i != R || R < 2) return;
  std::vector<double> means(At(n + 1));
  const Vec1<double> m(means);
  const Vec1<const double> sums(acc.sums.data(), n);
  const PackedSym<const double> cross(acc.cross_products, n);
  for (int j = 1; j <= n; ++j) m[j] = sums[j] / R;
  OutputSwitches.OutputSuppressed = 0;
  ModelOutputHold = 0;
  const Mat1<double> cov(V, n, n);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= r; ++c) {
      const double v = (cross(r, c) - R * m[r] * m[c]) / (R - 1);
      cov(r, c) = v;
      cov(c, r) = v;
    }
  for (int j = 1; j <= n; ++j) b[j] = acc.full_sample[At(j)];
  // The estimator's results box describes the last replicate's data, not the estimates
  // shown: the table goes out without it.
  ClearPageBuffer();
  WriteOutputFormat("('Completed ',I5,' bootstrap iterations.')", {R});
}

}  // namespace

void ResetPostingRecords() {
  ModelOutputHold = 0;
  BootstrapAccumulator = BootstrapAccumulatorRecord{};
  BootstrapFlag = 0;
  ImputationRunState = ImputationRunStateRecord{};
  ImputationRunState.labels[1] = EngineName("MODEL_01");
}

void PostModelResults(int k, double* b, double* V, int* codes, double* aux, double* work,
                      const CoefficientTableLayout& layout) {
  BootstrapFlag = 0;
  if (ImputationRunState.replication_mode == 0) {
    PrintCoefficientTable(k, b, V, codes, aux, work, 0, layout);
    return;
  }
  const int n = std::abs(k);
  work[n + 1] = -1e30;
  PlainCodes(n, codes);
}

void PostModelResultsWithMarker(int k, double* b, double* V, int* codes, double* aux, double* work,
                                int marker, const CoefficientTableLayout& layout) {
  BootstrapFlag = 0;
  if (IsImputationRunActive()) return;
  work[std::abs(k) + 2] = marker * 1e31;
  PrintCoefficientTable(k, b, V, codes, aux, work, 1, layout);
}

void AccumulateReplicationEstimates(int k, double* b, double* V, int* codes, double* aux,
                                    double* work, int bootstrappable,
                                    const CoefficientTableLayout& layout) {
  // A model that stores no set-up for partial effects after this posting leaves none.
  PartialsModelSetup.type = 0;
  const int n = std::abs(k);
  // The jackknife's covariance is formed by its own driver: the door collects bootstrap
  // replications only.
  BootstrapFlag =
      (bootstrappable == 1 && BootstrapAccumulator.number_of_runs > 0 &&
       BootstrapAccumulator.jackknife == 0 && BootstrapAccumulator.result_name == EngineName("B"))
          ? 1
          : 0;
  if (BootstrapFlag == 1) CollectBootstrap(n, b, V);
  work[n + 1] = 0.0;
  ImputationRunStateRecord& run = ImputationRunState;
  const int d = run.label_index;
  if (run.replication_mode != 0 && d >= 1 && d <= kImputationLabels &&
      n > kImputationParameterLimit) {
    // The sums hold 100 parameters: such a model is refused once, not printed uncombined
    // in every pass.
    if (run.pass_counter == run.number_of_passes - 1) {
      int err = 0;
      ReportErrorText(kImputationSizeError, kImputationSizeText, err);
    }
    PlainCodes(n, codes);
    return;
  }
  if (run.replication_mode != 0 && d >= 1 && d <= kImputationLabels) {
    const int M = run.number_of_passes - 1;
    const Mat1<double> cov(V, n, n);
    const int p = run.pass_counter;
    auto& sums_a = ImputationSums.mean[At(d)];
    auto& sums_c = ImputationSums.cross[At(d)];
    auto& sums_w = ImputationSums.within[At(d)];
    // The mean of the estimates, the sum of their cross products and the mean covariance.
    const Vec1<double> A(sums_a.base(), n);
    const PackedSym<double> C(sums_c.base(), n), W(sums_w.base(), n);
    if (p > 1 || p == 0) {
      if (p == M) {
        sums_a.fill(0.0);
        sums_c.fill(0.0);
        sums_w.fill(0.0);
      }
      for (int i = 1; i <= n; ++i) {
        A[i] += b[i] / M;
        for (int j = 1; j <= i; ++j) {
          C(i, j) += b[i] * b[j];
          W(i, j) += cov(i, j) / M;
        }
      }
      ReportImputationProgress(ImputationProgress::kModelEstimated);
      if (p > 1) {
        PlainCodes(n, codes);
        return;
      }
      // The last pass: the combination of the M imputed-data estimates.
      const double f = (1.0 + 1.0 / M) / (M - 1);
      for (int i = 1; i <= n; ++i) b[i] = A[i];
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) {
          const double v = (C(i, j) - M * A[i] * A[j]) * f + W(i, j);
          cov(i, j) = v;
          cov(j, i) = v;
        }
      ReportImputationProgress(ImputationProgress::kEstimatesCombined);
    }
  }
  PrintCoefficientTable(k, b, V, codes, aux, work, 0, layout);
}

}  // namespace tbk
