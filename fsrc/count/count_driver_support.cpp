// The shared pieces of the count command's drivers (see count_driver_support.h).
#include "fsrc/count/count_driver_support.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// n x n covariance (by rows, 1-based) of a fit on n free parameters from the packed inverse.
Vec FullFromPacked(const Vec& packed, int n) {
  // Slot 0 stays unused, hence n * n + 1. The loop reads each packed element off the diagonal
  // twice, for (a, q) and (q, a), so V comes out with both triangles filled.
  Vec V(Z(n * n + 1), 0.0);
  const Mat1<double> v(V, n, n);
  for (int a = 1; a <= n; ++a)
    for (int q = 1; q <= n; ++q) v(a, q) = packed[Z(PackedIndex(a, q))];
  return V;
}

}  // namespace

void CarryCovarianceToAlpha(std::vector<double>& V, int n, int p, double alpha) {
  const double a2 = alpha * alpha;
  const Mat1<double> v(V, n, n);
  for (int j = 1; j <= n; ++j) {
    // The variance takes the derivative twice and is left to the last statement; scaling it here
    // as well would apply the factor too often. With alpha = 0.5, covariances are multiplied by
    // -0.25 and the variance by 0.0625.
    if (j == p) continue;
    v(j, p) *= -a2;
    v(p, j) *= -a2;
  }
  v(p, p) *= a2 * a2;
}

void AddCountBoxLines(const std::vector<std::string>& lines) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  // The last line in the buffer is taken off and put back after the new ones, so it stays at the
  // bottom of the box.
  const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
  if (p.count >= 1) --p.count;
  for (const std::string& line : lines) PutBoxLine(line);
  PutPageLine(kept);
}

void StoreCountScalars(const CountSampleMoments& m, int K, double logl) {
  for (int slot = kScalarSsqrd; slot <= kScalarTheta; ++slot) SetResultScalar(slot, 0.0);
  const double ybar = m.sw > 0.0 ? m.sy / m.sw : 0.0;
  // The sum of squares about the mean comes from the raw sums: counts 1, 2, 3 with unit weights
  // give sw = 3, sy = 6, syy = 14, so (14 - 12) / 2 = 1. Rounding can push the difference below
  // zero when the counts hardly vary, which max catches before the root.
  const double sy =
      m.sw > 1.0 ? std::sqrt(std::max(0.0, (m.syy - ybar * ybar * m.sw) / (m.sw - 1.0))) : 0.0;
  SetResultScalar(kScalarYbar, ybar);
  SetResultScalar(kScalarSy, sy);
  SetResultScalar(kScalarNreg, m.sw);
  SetResultScalar(kScalarLogl, logl);
  SetResultScalar(kScalarKreg, K);
}

void StoreCountObservationTerms(const CountSampleRecord& s, const Vec& logl, const Vec& score,
                                int n, bool clustered) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1 && !clustered) return;
  Vec g(Z(n + 1), 0.0);
  // i moves on only when its row comes up, so s.row must follow the order of the walk. With s.row
  // = {1, 3}, row 2 finds i waiting for row 3 and is taken as left out; row 3 then matches.
  int i = 0;
  // The observations the count sample left out (truncation) add a zero score.
  auto one = [&](int row) {
    const bool in = i < s.N && s.row[Z(i)] == row;
    std::fill(g.begin(), g.end(), 0.0);
    if (in) {
      const double w = s.w[Z(i)];
      if (logl_obs > 1) StoreDataCell(row, logl_obs - 1, w * logl[Z(i)]);
      if (clustered)
        for (int k = 1; k <= n; ++k) g[Z(k)] = w * score[Z(i) * Z(n) + Z(k - 1)];
      ++i;
    }
    if (clustered) AccumulateClusterSums(g.data(), n);
  };
  // The cluster sums read the loaded observation; LOGL_OBS alone needs only the rows.
  if (clustered)
    WalkSample(DataAreaShape.SampleCount, [&](int) { one(DataAreaShape.CurrentRow); });
  else
    WalkSampleRows(DataAreaShape.SampleCount, [&](int, int row) { one(row); });
}

// Minimises the code-14 criterion from b (n parameters); on success V holds the inverse of
// the outer-product matrix at the estimates and F the criterion. Returns 0, 1 (optimiser
// failure, reported unless quiet), 4 (criterion failed at the estimates) or 2 (singular
// curvature).
int FitCountCriterion(int n, Vec& b, Vec& V, double& F, Vec& g, CountCriterionData& data, int code,
                      CountFitReports reports) {
  // The search's points are kept for this fit alone (the plain criterion of code 14).
  CountEvaluationMemo memo;
  // memo lives on this stack frame, so data.memo must be put back on return. It is set before
  // CriterionData is built from data; the other codes keep the pointer they came with.
  const RestoreOnExit kept(data.memo, code == kCountCriterionCode ? &memo : data.memo);
  return FitCriterionOfCode(n, b, V, F, g, CriterionData(data), code, reports);
}

int FitCriterionOfCode(int n, Vec& b, Vec& V, double& F, Vec& g, const CriterionData& data,
                       int code, CountFitReports reports) {
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  b.resize(big, 0.0);
  g.assign(big, 0.0);
  // The warnings of a preparatory fit (a trial theta <= 0, 141) are muted for it alone: the
  // user's own model reports its warnings as before.
  const RestoreOnExit mute(WarningMuteSwitch,
                           reports == CountFitReports::kAll ? WarningMuteSwitch : 1);
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, n),
                             .code = code,
                             .data = data,
                             .quiet = reports == CountFitReports::kQuiet});
  // The estimates and F are handed over before the status is looked at, so a return of 1 has
  // overwritten b too.
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  if (outcome.status != 0) return 1;
  // The search is followed by one more evaluation at its estimates, this time with curvature, to
  // fill g and H there. F is taken from it, even when it fails.
  Vec H(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
  EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), n), out, data);
  F = out.F;
  if (out.err != 0) return 4;
  StoreLmStatistic(g.data(), H.data(), n);
  Vec work(Z(n + 1), 0.0);
  double logdet = 0.0;
  int singular = 0;
  // The inverse replaces the packed matrix in H, from which V is then filled; on the singular
  // return V is left as it came in.
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 0, 0, singular);
  if (singular != 0) return 2;
  V = FullFromPacked(H, n);
  return 0;
}

void ReportFailedCountFit(int fit) {
  if (fit != 1 && fit != 5) {
    int err = 0;
    ReportError(fit == 4 ? 137 : 131, err);
  }
  WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
  switch (fit) {
    case 2:
      SetExitCode(ExitCode::kSingularMatrix);
      break;
    case 5:
      SetExitCode(ExitCode::kSettingUp);
      break;
    default:
      SetExitCode(ExitCode::kCriterionNotComputable);
      break;
  }
}

int EvaluateCountObservationTerms(int code, int n, const Vec& b, CountCriterionData& data,
                                  CountObservationTermsRecord& terms) {
  Vec g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  const Vec1<const double> at(b.data(), n);
  data.terms = &terms;
  if (code == kCountPFormCriterionCode)
    EvaluateCountPFormLikelihood({}, at, out, data);
  else if (code == kPoissonInvGaussCriterionCode)
    EvaluatePoissonInvGaussLikelihood({}, at, out, data);
  else
    EvaluateCountModelLikelihood({}, at, out, data);
  // terms belongs to the caller and need not outlive this call, so the pointer is dropped; a later
  // evaluation would otherwise write through it. A sink set before the call is not brought back.
  data.terms = nullptr;
  return out.err;
}

Vec EffectsCovariance(const Vec& G, const Vec& V, int K, int n) {
  Vec Ve(Z(K * K + 1), 0.0);
  CarryCovarianceByJacobian(K, n, G.data(), V.data(), Ve.data());
  return Ve;
}

std::string CountRestrictionRow(const char* label, double logl, double chi, int df) {
  return recio::FormatLine("(A13,1X,F10.2,2X,F8.1,' [',I2,']')", {label, logl, chi, df});
}

// The criterion's start values are turned into reported ones in p, the set-up applies the
// command's values and restrictions to them, and the search and its curvature run on that scale. V
// and b are turned back only after everything has succeeded, so a restricted fit that returns 1, 2
// or 4 leaves the start values in b.
int FitRestrictedCountCriterion(int n, Vec& b, Vec& V, double& F, Vec& g, CountCriterionData& data,
                                int code, const std::vector<ReportedForm>& reported, int fixed,
                                double fixed_value) {
  FreeParameterSearch search;
  search.code = code;
  search.data = data;
  search.n = n;
  if (fixed > 0) {
    search.restrictions.driver_fixed.assign(1, fixed);
    search.restrictions.driver_values.assign(1, fixed_value);
  }
  search.reported = reported;
  search.reported.resize(Z(n + 1), ReportedForm::kSame);
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  b.resize(big, 0.0);
  // The start values as reported.
  Vec p(big, 0.0);
  for (int j = 1; j <= n; ++j) {
    const double v = b[Z(j)];
    // CriterionFromReported goes the other way, so the two must agree. A criterion value of 4 is
    // reported as 0.25 under kReciprocal, where 0 stays 0; 0 gives 0.5 under kLogOdds, and 2 gives
    // tanh(1), about 0.76, under kCorrelation.
    switch (search.reported[Z(j)]) {
      case ReportedForm::kSame:
        p[Z(j)] = v;
        break;
      case ReportedForm::kReciprocal:
        p[Z(j)] = v != 0.0 ? 1.0 / v : 0.0;
        break;
      case ReportedForm::kNegated:
        p[Z(j)] = -v;
        break;
      case ReportedForm::kLogOdds:
        p[Z(j)] = 1.0 / (1.0 + std::exp(-v));
        break;
      case ReportedForm::kCorrelation:
        p[Z(j)] = std::tanh(0.5 * v);
        break;
    }
  }
  if (!SetUpFreeParameters(search, p.data())) return 5;
  int err = 0;
  if (!search.restricted) {
    // ;Start= alone: the plain fit from the given values.
    if (!CriterionFromReported(search, p.data(), b.data())) {
      ReportError(134, err);
      return 5;
    }
    return FitCountCriterion(n, b, V, F, g, data, code);
  }
  int status = 0;
  RunFreeParameterSearch(search, p.data(), F, status);
  if (status != 0) return 1;
  Vec H(big, 0.0);
  g.assign(big, 0.0);
  EvaluateReportedParameters(search, {.curvature = true}, p.data(), F, g.data(), H.data(), err);
  if (err != 0) return 4;
  int singular = 0;
  InvertOverFreeParameters(search, H.data(), 1, 0, singular);
  if (singular != 0) return 2;
  StoreLmStatistic(g.data(), H.data(), n);
  // Unlike the plain fit's packed inverse, H now holds the full n x n matrix by rows, so it is
  // copied as it stands, slot 0 included.
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * n + 1));
  CovarianceToCriterionForm(search, p.data(), V.data());
  CriterionFromReported(search, p.data(), b.data());
  return 0;
}

}  // namespace tbk
