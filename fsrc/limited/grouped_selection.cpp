// GROUPED with selection (see grouped_selection.h).
#include "fsrc/limited/grouped_selection.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/outer_product_steps.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits by maximum likelihood a regression whose dependent variable is observed as a cell number,
// jointly with the probit that decides which observations have one. ReadGroupedCommand loads the
// sample, StartValues gets a start from two least-squares fits, and then one of two searches runs.
// FitOwnParameters works in beta* and theta and converts at the end; FitRestricted sets
// s.reported, so the criterion takes beta and sigma directly. The sample struct is shared state:
// each evaluation overwrites its logl, and score when asked, and later steps read what the last
// evaluation left.
constexpr double kOpenEnd = 1e20;
// Probabilities below this are replaced by it in ln L, and the observation then adds nothing to
// the gradient.
constexpr double kProbabilityFloor = 1e-20;
constexpr double kSelectedAbove = 0.001;
constexpr double kCheckedAbove = 0.0001;
constexpr int kFewestLimits = 3;
constexpr int kMostLimits = 18;
constexpr int kParameterLimit = 150;
constexpr int kDfpMethod = 3;

// One observation: ln L and its gradient G(1..n) in (beta*, gamma, theta, rho).
void ObservationTerms(const GroupedSelectionSample& s, const double* b, int i, double& ell,
                      double* G) {
  // The vector is 1-based with beta* first, then gamma, and theta and rho in the last two places.
  // With K = 3 and K2 = 2, n is 7: beta* in 1..3, gamma in 4..5, theta in 6 and rho in 7.
  const int K = s.K, K2 = s.K2, n = s.Parameters();
  // The caller reuses G from one observation to the next, and the early returns below rely on
  // these zeros.
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  const double* x = s.X.data() + Z(i) * Z(K);
  const double* w = s.W.data() + Z(i) * Z(K2);
  double zg = 0.0;
  for (int k = 0; k < K2; ++k) zg += b[K + 1 + k] * w[k];
  if (!(s.z[Z(i)] > kSelectedAbove)) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    // An observation not selected contributes Phi(-zg), the probability that the probit index plus
    // its disturbance is not positive. Neither beta*, theta nor rho enters, so their gradient
    // entries stay zero.
    const double P = NormalCdfPdfMills(-zg, pdf, l0, l1);
    if (P < kProbabilityFloor) {
      ell = std::log(kProbabilityFloor);
      return;
    }
    ell = std::log(P);
    for (int k = 0; k < K2; ++k) G[K + 1 + k] = -l1 * w[k];
    return;
  }
  const double theta = b[n - 1], rho = b[n];
  double xb = 0.0;
  for (int k = 0; k < K; ++k) xb += b[k + 1] * x[k];
  const int m = static_cast<int>(s.limits.size()) - 2;
  // Rounds the stored cell number and forces it into range, so 0.3 is read as cell 1. The limits
  // array carries an extra entry at each end, which is why m is its size less 2 and there are m +
  // 1 cells.
  const int j = std::clamp(static_cast<int>(std::lround(s.cell[Z(i)])), 1, m + 1);
  // Each bound's Phi2(e, zg; -rho) and its derivatives in e, zg and rho.
  double P = 0.0, de_u = 0.0, de_l = 0.0, dz = 0.0, dr = 0.0;
  double eu = 0.0, el = 0.0;
  if (j <= m) {
    // This is the standardized bound (limit - x'beta)/sigma written in the criterion's parameters.
    // With limit 10, x'beta = 8 and sigma = 4, theta is 0.25 and x'beta* is 2, so eu = 2.5 - 2 =
    // 0.5.
    eu = theta * s.limits[Z(j)] - xb;
    double F = 0.0, f = 0.0, Fx = 0.0, Fy = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
    // Selection means that minus the probit's disturbance lies below zg, which turns the
    // correlation with the regression's disturbance into -rho. The derivative of Phi2 in its
    // correlation is the bivariate density f, so the derivative in rho takes a minus sign.
    BivariateNormalCdfGrad(eu, zg, -rho, F, f, Fx, Fy, Px, px, Py, py);
    P += F;
    de_u = Fx;
    dz += Fy;
    dr -= f;
  } else {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    // The highest cell has no upper bound, and Phi2 with an infinite first argument is just
    // Phi(zg). It does not depend on rho or e, so de_u and dr are left at zero.
    P += NormalCdfPdfMills(zg, pdf, l0, l1);
    dz += pdf;
  }
  // The lower bound's probability is taken away with all its derivatives, hence the reversed signs
  // on dz and dr. Cell 1 has no lower bound and skips this, so the open-end value never reaches
  // the bivariate routine.
  if (j > 1) {
    el = theta * s.limits[Z(j - 1)] - xb;
    double F = 0.0, f = 0.0, Fx = 0.0, Fy = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
    BivariateNormalCdfGrad(el, zg, -rho, F, f, Fx, Fy, Px, px, Py, py);
    P -= F;
    de_l = Fx;
    dz -= Fy;
    dr += f;
  }
  // P is a difference of two probabilities, so rounding can leave it tiny or even negative; the
  // test must precede the logarithm and the divisions by P.
  if (P < kProbabilityFloor) {
    ell = std::log(kProbabilityFloor);
    return;
  }
  ell = std::log(P);
  // d e / d beta* = -x; d e / d theta = the limit.
  for (int k = 0; k < K; ++k) G[k + 1] = -(de_u - de_l) * x[k] / P;
  for (int k = 0; k < K2; ++k) G[K + 1 + k] = dz * w[k] / P;
  G[n - 1] =
      ((j <= m ? de_u * s.limits[Z(j)] : 0.0) - (j > 1 ? de_l * s.limits[Z(j - 1)] : 0.0)) / P;
  G[n] = dr / P;
}

// An observation's gradient G(1..n) in (beta*, gamma, theta, rho) carried in place to (beta,
// gamma, sigma, rho) at the criterion's b (beta* = beta/sigma, theta = 1/sigma): d beta*_k /
// d beta_k = 1/sigma, d beta*_k / d sigma = -beta*_k/sigma, d theta / d sigma = -1/sigma^2.
void ScoreToReported(int K, int n, const double* b, double* G) {
  const double sigma = 1.0 / b[n - 1];
  double gs = -G[n - 1] / (sigma * sigma);
  for (int k = 1; k <= K; ++k) {
    // Has to use G[k] before the next line rescales it. With one regressor, sigma = 2, beta* = 3
    // and gradients 4 in beta* and 8 in theta, gs is -8/4 - 4*3/2 = -8 and G[1] becomes 2.
    gs -= G[k] * b[k] / sigma;
    G[k] /= sigma;
  }
  G[n - 1] = gs;
}

bool Evaluate(GroupedSelectionSample& s, const Vec& b, bool curvature, double& F, Vec& g, Vec& H) {
  return EvaluateAtParameters(kGroupedSelectionCode, CriterionData(s), s.Parameters(), b, curvature,
                              F, g, H);
}

// The outer-product steps after the optimiser; true when they end at the criterion's precision.
bool PolishEstimates(GroupedSelectionSample& s, Vec& b) {
  return RefineByOuterProductSteps(s.Parameters(), b,
                                   [&s](const Vec& at, bool curvature, double& F, Vec& g, Vec& H) {
                                     return Evaluate(s, at, curvature, F, g, H);
                                   });
}

// The command: the lists, the limits and the data; false after a reported error.
struct GroupedCommand {
  // Variable number 1 is the default weight and means that none was given; each observation then
  // counts 1.
  int y = 0, zv = 0, wv = 1;
  std::vector<int> x, w;
  GroupedSelectionSample s;
  double ybar = 0.0, sy = 0.0;
};

bool ReadGroupedCommand(GroupedCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  const ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (L.lhs_count != 2) {
    ReportError(54);
    return false;
  }
  if (L.instrument_count <= 0) {
    ReportError(98);
    return false;
  }
  const int m = sw.cut_point_entries;
  if (m < kFewestLimits || m > kMostLimits) {
    ReportError(47);
    return false;
  }
  for (int i = 1; i <= m; ++i)
    if (sw.cut_variable[At(i)] > 1) {
      int err = 0;
      ReportErrorText(48, "GROUPED with selection needs numeric limits, not variables.", err);
      return false;
    }
  c.y = L.Entry(1);
  c.zv = L.Entry(2);
  c.wv = std::abs(L.weight_variable);
  // The variable list is laid out as y, the selection variable, the regressors, then the selection
  // equation's variables. With 3 regressors, x is entries 3 to 5 and w starts at entry 6. The
  // absolute value drops any sign carried by an entry.
  for (int k = 1; k <= L.rhs_count; ++k) c.x.push_back(std::abs(L.Entry(2 + k)));
  for (int k = 1; k <= L.instrument_count; ++k)
    c.w.push_back(std::abs(L.Entry(2 + L.rhs_count + k)));
  GroupedSelectionSample& s = c.s;
  s.K = static_cast<int>(c.x.size());
  s.K2 = static_cast<int>(c.w.size());
  if (s.Parameters() > kParameterLimit) {
    ReportError(215);
    return false;
  }
  // The framed limits, checked once (they are numbers).
  Vec values(Z(m) + 1, 0.0), table(Z(m) + 3, 0.0);
  std::vector<int> variables(Z(m) + 1, 1);
  for (int i = 1; i <= m; ++i) values[Z(i)] = sw.cut_value[At(i)];
  int err = 0;
  CheckGroupedLimits(m, values.data(), variables.data(), table.data(), err);
  if (err != 0) return false;
  // Dropping entry 0 of the table leaves limits indexed 0..m+1, so cell j lies between limits[j-1]
  // and limits[j]. With m = 4 there are 6 entries and 5 cells. The two ends are then overwritten
  // as open.
  s.limits.assign(table.begin() + 1, table.end());
  s.limits.front() = -kOpenEnd;
  s.limits.back() = kOpenEnd;
  // The observations; a selected one must lie in a cell 1 .. m + 1.
  bool bad = false;
  double sum = 0.0;
  // Nothing is appended until every check on the row has passed, so X, W, cell, z, w and rows stay
  // aligned by observation. A row with a missing value is skipped, but a selected row with an
  // invalid cell makes the whole command fail once the walk is over.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double z = ObservedValue(c.zv);
    if (IsMissingValue(z)) return;
    if (AnyValueMissing(c.w)) return;
    const bool selected = z > kCheckedAbove;
    const double y = ObservedValue(c.y);
    if (selected) {
      if (IsMissingValue(y) || !(y > 0.0 && y <= m + 1.0)) {
        bad = true;
        return;
      }
      // Regressors are required just for selected rows; elsewhere the regression does not enter
      // the likelihood, and a missing x must not cost the probit an observation.
      if (AnyValueMissing(c.x)) return;
    }
    const double wt = c.wv > 1 ? ObservedValue(c.wv) : 1.0;
    if (IsMissingValue(wt)) return;
    // Zeros hold the place of the unused regressors, so that observation i still starts at i K in
    // X.
    for (int v : c.x) s.X.push_back(selected ? ObservedValue(v) : 0.0);
    for (int v : c.w) s.W.push_back(ObservedValue(v));
    s.cell.push_back(selected ? y : 0.0);
    s.z.push_back(z);
    s.w.push_back(wt);
    s.rows.push_back(DataAreaShape.CurrentRow);
    sum += wt;
  });
  if (bad) {
    ReportError(49);
    return false;
  }
  s.N = static_cast<int>(s.z.size());
  // Needs the sum of the weights of the kept rows, which is why the sum is built up inside the
  // walk and not beforehand.
  ScaleWeightsToCount(s.w, s.N, sum);
  if (s.N <= s.Parameters()) {
    ReportError(201);
    return false;
  }
  return true;
}

// Least squares of y on x (weights w), 0-based; false when X'X is singular.
bool LeastSquares(const Vec& X, const Vec& y, const Vec& w, int K, Vec& b, double& s2,
                  Vec* inverse = nullptr) {
  const int N = static_cast<int>(y.size());
  Vec XX(Z(K) * Z(K) + 1, 0.0), Xy(Z(K), 0.0), work(Z(K) + 1, 0.0);
  double sw = 0.0;
  for (int i = 0; i < N; ++i) {
    sw += w[Z(i)];
    for (int a = 0; a < K; ++a) {
      Xy[Z(a)] += w[Z(i)] * X[Z(i) * Z(K) + Z(a)] * y[Z(i)];
      // The cross products fill the full square from index 1, the layout in which the inverse is
      // read back below.
      for (int c = 0; c < K; ++c)
        XX[Z(a) * Z(K) + Z(c) + 1] += w[Z(i)] * X[Z(i) * Z(K) + Z(a)] * X[Z(i) * Z(K) + Z(c)];
    }
  }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, K, XX.data(), work.data(), 2, 0, singular);
  if (singular != 0) return false;
  b.assign(Z(K), 0.0);
  for (int a = 0; a < K; ++a)
    for (int c = 0; c < K; ++c) b[Z(a)] += XX[Z(a) * Z(K) + Z(c) + 1] * Xy[Z(c)];
  double ss = 0.0;
  for (int i = 0; i < N; ++i) {
    double e = y[Z(i)];
    for (int a = 0; a < K; ++a) e -= b[Z(a)] * X[Z(i) * Z(K) + Z(a)];
    ss += w[Z(i)] * e * e;
  }
  // The degrees of freedom come from the sum of the weights, and the floor of 1 prevents division
  // by zero or a negative variance when that sum is close to K.
  s2 = ss / std::max(sw - K, 1.0);
  if (inverse != nullptr) *inverse = XX;  // (X'WX)^-1 by rows, 1-based
  return true;
}

// The least-squares box of the start values (the midpoints on x over the selected), the
// selection lines, and with ;OLS its coefficient table.
void WriteStartTable(const GroupedCommand& c, const Vec& Xs, const Vec& ys, const Vec& ws,
                     const Vec& beta, double s2, const Vec& inverse) {
  const int K = c.s.K, N = static_cast<int>(ys.size());
  double sw = 0.0, sst = 0.0, sse = 0.0;
  // The total weight is needed first, because the means in the next loop are divided by it as they
  // accumulate.
  for (int i = 0; i < N; ++i) sw += ws[Z(i)];
  Vec means(Z(K) + 1, 0.0);
  for (int i = 0; i < N; ++i) {
    double e = ys[Z(i)];
    for (int k = 0; k < K; ++k) {
      e -= beta[Z(k)] * Xs[Z(i) * Z(K) + Z(k)];
      means[Z(k + 1)] += ws[Z(i)] * Xs[Z(i) * Z(K) + Z(k)] / sw;
    }
    sse += ws[Z(i)] * e * e;
    sst += ws[Z(i)] * (ys[Z(i)] - c.ybar) * (ys[Z(i)] - c.ybar);
  }
  WriteOutputLine("OLS Estimates for GROUPED DATA with selection model");
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord box;
  // Variable 1 is the constant, so the box is told there is none when 1 is not among the
  // regressors.
  box.no_constant = std::find(c.x.begin(), c.x.end(), 1) != c.x.end() ? 0 : 1;
  EngineName yname;
  GetVariableName(c.y, yname);
  PrintLeastSquaresResultsBox(K, yname, c.ybar, c.sy, sst > 0.0 ? 1.0 - sse / sst : 0.0,
                              std::sqrt(s2), sw, kOrdinaryLeastSquares, box);
  int ols_pos = 0, ols_end = 0;
  FindSubcommand("OLS", ols_pos, ols_end);
  if (ols_pos != 0) {
    WriteResultsHeader(0);
    EstimationResult start;
    start.b.assign(Z(K) + 1, 0.0);
    for (int k = 0; k < K; ++k) start.b[Z(k + 1)] = beta[Z(k)];
    start.V.assign(Z(K) * Z(K) + 1, 0.0);
    // Scales (X'WX)^-1 by the residual variance to get the covariance of the least-squares
    // coefficients.
    for (int e = 1; e <= K * K; ++e) start.V[Z(e)] = s2 * inverse[Z(e)];
    start.codes.assign(Z(K) + 1, 0);
    for (int k = 0; k < K; ++k) start.codes[Z(k + 1)] = c.x[Z(k)];
    start.aux = means;
    start.results_header = false;
    start.door = TableDoor::kPlain;
    PublishTable(start);
  } else {
    FlushPageBuffer();
  }
  WriteOutputLine(
      recio::FormatLine("('Sample selection based on ',A8,' =1.')", {TrimmedVariableName(c.zv)}));
  WriteOutputLine(recio::FormatLine("('Coefficients for probit/selection part begin with ',A8)",
                                    {TrimmedVariableName(c.w.front())}));
}

// Start values: the cells' midpoints (the first limit for the lowest cell, the last for the
// highest) on x over the selected observations, and a linear probability of z on w.
bool StartValues(GroupedCommand& c, Vec& b) {
  const GroupedSelectionSample& s = c.s;
  const int K = s.K, K2 = s.K2, m = static_cast<int>(s.limits.size()) - 2;
  Vec Xs, ys, ws, zs;
  for (int i = 0; i < s.N; ++i) {
    zs.push_back(s.z[Z(i)] > kSelectedAbove ? 1.0 : 0.0);
    if (!(s.z[Z(i)] > kSelectedAbove)) continue;
    const int j = std::clamp(static_cast<int>(std::lround(s.cell[Z(i)])), 1, m + 1);
    // An open cell has no midpoint, so its one finite limit stands for it. Limits 10, 20 and 30
    // give the values 10, 15, 25 and 30 for cells 1 to 4.
    const double mid = j == 1       ? s.limits[1]
                       : j == m + 1 ? s.limits[Z(m)]
                                    : 0.5 * (s.limits[Z(j - 1)] + s.limits[Z(j)]);
    ys.push_back(mid);
    ws.push_back(s.w[Z(i)]);
    for (int k = 0; k < K; ++k) Xs.push_back(s.X[Z(i) * Z(K) + Z(k)]);
  }
  Vec beta, gamma, inverse;
  double s2 = 0.0, unused = 0.0;
  // The count is tested first, so the regression is not tried with as few selected observations as
  // coefficients. Both fits must succeed: the second, of the 0/1 selection on w, supplies gamma.
  if (ys.size() <= Z(K) || !LeastSquares(Xs, ys, ws, K, beta, s2, &inverse) ||
      !LeastSquares(s.W, zs, s.w, K2, gamma, unused)) {
    SetExitCode(ExitCode::kSingularMatrix);
    ReportError(131);
    return false;
  }
  double sum = 0.0, sq = 0.0, sw = 0.0;
  for (std::size_t i = 0; i < ys.size(); ++i) {
    sum += ws[i] * ys[i];
    sq += ws[i] * ys[i] * ys[i];
    sw += ws[i];
  }
  c.ybar = sum / sw;
  // Rounding can push the sum of squares about the mean slightly below zero when the values hardly
  // vary, so it is held at zero before the root. Mean and deviation must both be set before
  // WriteStartTable, which reads them from c.
  c.sy = std::sqrt(std::max((sq - c.ybar * c.ybar * sw) / (sw - 1.0), 0.0));
  WriteStartTable(c, Xs, ys, ws, beta, s2, inverse);
  const double sigma = std::sqrt(s2);
  // A perfect fit, as when all selected observations share one cell and x holds a constant, leaves
  // no scale to divide by.
  if (!(sigma > 0.0)) {
    ReportError(141);
    return false;
  }
  const int n = s.Parameters();
  b.assign(Z(n) + 1, 0.0);
  for (int k = 0; k < K; ++k) b[Z(k + 1)] = beta[Z(k)] / sigma;
  for (int k = 0; k < K2; ++k) b[Z(K + 1 + k)] = gamma[Z(k)];
  b[Z(n - 1)] = 1.0 / sigma;
  // A zero correlation starts the search from two unrelated equations, matching the separate fits
  // behind beta and gamma.
  b[Z(n)] = 0.0;
  return true;
}

// The cell table: two cells a row, from the limits.
void WriteCellTable(const GroupedSelectionSample& s) {
  const int m = static_cast<int>(s.limits.size()) - 2;
  WriteOutputLine(recio::FormatLine("('Grouped data appear in',I3,' cells:')", {m + 1}));
  WriteOutputLine("Cell  Lower    Upper  Cell   Lower    Upper");
  // For m = 4 there are 5 cells in 3 rows, the last with a single cell. The largest m accepted,
  // 18, gives exactly 10 rows.
  const int rows = std::min(m / 2 + 1, 10);
  for (int r = 1; r <= rows; ++r) {
    const int a = 2 * r - 1, b = 2 * r;
    if (b <= m + 1) {
      WriteOutputLine(recio::FormatLine(
          "(I2,2(1X,F8.1),I5,2(1X,F8.1))",
          {a, s.limits[Z(a - 1)], s.limits[Z(a)], b, s.limits[Z(b - 1)], s.limits[Z(b)]}));
    } else {
      WriteOutputLine(
          recio::FormatLine("(I2,2(1X,F8.1))", {a, s.limits[Z(a - 1)], s.limits[Z(a)]}));
    }
  }
}

}  // namespace

void EvaluateGroupedSelectionLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                        CriterionOutput& out, GroupedSelectionSample& s) {
  const int n = s.Parameters();
  // The negated comparisons here and below also reject NaN. The optimiser gets an error code in
  // place of a value, so a trial point outside the parameter space does not reach the divisions by
  // sigma or theta.
  if (!(std::fabs(b[n]) < 1.0)) {
    out.err = 142;
    return;
  }
  if (!(b[n - 1] > 0.0)) {
    out.err = 141;
    return;
  }
  // The criterion's own parameters.
  Vec internal(b.base(), b.base() + n + 1);
  // In reported mode the incoming vector holds beta and sigma; it is converted once here, so
  // ObservationTerms sees a single parameterization.
  if (s.reported) {
    const double sigma = b[n - 1];
    for (int k = 1; k <= s.K; ++k) internal[Z(k)] = b[k] / sigma;
    internal[Z(n - 1)] = 1.0 / sigma;
  }
  s.logl.assign(Z(s.N), 0.0);
  if (s.keep_scores) s.score.assign(Z(s.N) * Z(n), 0.0);
  CriterionBlockSums total(n, request.curvature);
  SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    // Each block has its own G and writes logl and score at its own observations, so blocks do not
    // disturb one another.
    Vec G(Z(n) + 1, 0.0);
    for (int i = first; i < last; ++i) {
      double ell = 0.0;
      ObservationTerms(s, internal.data(), i, ell, G.data());
      // The chain rule needs the converted parameters, not b, since it reads theta and beta*.
      if (s.reported) ScoreToReported(s.K, n, internal.data(), G.data());
      const double w = s.w[Z(i)];
      s.logl[Z(i)] = w * ell;
      if (s.keep_scores)
        for (int j = 1; j <= n; ++j) s.score[Z(i) * Z(n) + Z(j - 1)] = w * G[Z(j)];
      // The optimiser minimizes, so F and g are minus the weighted log likelihood and its
      // gradient. The stored scores keep their positive sign.
      t.F -= w * ell;
      for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
      // The curvature matrix is the sum of outer products of the scores, with the weight applied
      // once and not squared.
      if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, w, G.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), request.curvature ? out.H.base() : nullptr);
}

namespace {

// ;Cluster=: each observation's score carried to (beta, gamma, sigma, rho) (beta* = beta/sigma,
// theta = 1/sigma) into the cluster sums, over every observation of the sample in order (zero
// for one left out); the coefficient table applies the correction to the reported covariance.
void AccumulateGroupedClusterScores(const GroupedSelectionSample& s, const Vec& b) {
  const int n = s.Parameters();
  Vec g(Z(n) + 1, 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // rows was filled in walk order, so one index moving forward is enough to match it. If rows 1
    // and 3 of three were kept, row 2 passes a zero score and i waits at the second entry.
    const bool kept = i < s.N && s.rows[Z(i)] == DataAreaShape.CurrentRow;
    std::fill(g.begin(), g.end(), 0.0);
    if (kept) {
      const double* si = s.score.data() + Z(i) * Z(n);
      for (int j = 1; j <= n; ++j) g[Z(j)] = si[j - 1];
      // Under s.reported the criterion has already converted its scores; converting again would
      // divide by sigma twice.
      if (!s.reported) ScoreToReported(s.K, n, b.data(), g.data());
      ++i;
    }
    AccumulateClusterSums(g.data(), n);
  });
}

// The search over the criterion's own parameters from the reported start p (beta, gamma,
// sigma, rho): DFP, the outer-product steps, the covariance carried to the reported
// parameters. est and Vr (n x n by rows) as reported; false after a failure (reported, or the
// exit code set).
bool FitOwnParameters(GroupedSelectionSample& s, const Vec& p, Vec& est, Vec& Vr, double& F) {
  const int K = s.K, n = s.Parameters();
  // A start supplied by the user can break either bound, so both are checked before the conversion
  // divides by sigma.
  if (!(p[Z(n - 1)] > 0.0)) {
    ReportError(141);
    return false;
  }
  if (!(std::fabs(p[Z(n)]) < 1.0)) {
    ReportError(142);
    return false;
  }
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  Vec b(room, 0.0);
  std::copy(p.begin(), p.begin() + n + 1, b.begin());
  // Must run before theta is set from the same sigma; p itself is left unchanged.
  for (int k = 1; k <= K; ++k) b[Z(k)] = p[Z(k)] / p[Z(n - 1)];
  b[Z(n - 1)] = 1.0 / p[Z(n - 1)];
  int status = 0;
  SettledSearchScope settled;  // the outer-product steps settle how the search ended
  {
    const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(b, n),
                                                            .code = kGroupedSelectionCode,
                                                            .data = CriterionData(s),
                                                            .settings = {.method = kDfpMethod}});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return false;
  // The search was given a larger array; the later steps take exactly entries 0..n.
  b.resize(Z(n) + 1);
  settled.Settle(PolishEstimates(s, b));
  Vec gg, H;
  // Scores are kept just for this last evaluation and when clustering is asked for, so the search
  // does not fill an N by n array at every point. They must be accumulated before anything
  // evaluates the criterion elsewhere.
  s.keep_scores = ClusterSampleSpecRecord::cluster() != 0;
  if (!Evaluate(s, b, true, F, gg, H)) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  if (s.keep_scores) AccumulateGroupedClusterScores(s, b);
  double logdet = 0.0;
  int singular = 0;
  Vec work(room, 0.0);
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  // (beta*, gamma, theta, rho) -> (beta, gamma, sigma, rho).
  const double sigma = 1.0 / b[Z(n - 1)];
  // Jacobian of the reported parameters in the criterion's own, for the delta method. It starts as
  // the identity because gamma and rho are unchanged. With beta* = 3 and theta = 0.5, sigma is 2,
  // the beta row gets 2 and -3*4 = -12, and sigma's own entry is -4.
  std::vector<Vec> J(Z(n) + 1, Vec(Z(n) + 1, 0.0));
  for (int j = 1; j <= n; ++j) J[Z(j)][Z(j)] = 1.0;
  for (int k = 1; k <= K; ++k) {
    J[Z(k)][Z(k)] = sigma;
    J[Z(k)][Z(n - 1)] = -b[Z(k)] * sigma * sigma;
  }
  J[Z(n - 1)][Z(n - 1)] = -sigma * sigma;
  est.assign(Z(n) + 1, 0.0);
  Vr.assign(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> vr(Vr, n, n);
  const Mat1<const double> inverse(H, n, n);
  for (int j = 1; j <= n; ++j) est[Z(j)] = b[Z(j)];
  for (int k = 1; k <= K; ++k) est[Z(k)] = b[Z(k)] * sigma;
  est[Z(n - 1)] = sigma;
  for (int a = 1; a <= n; ++a)
    for (int d = 1; d <= n; ++d) {
      double t = 0.0;
      // Forms J V J' element by element, with V the inverse of the outer products.
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) t += J[Z(a)][Z(i)] * inverse(i, j) * J[Z(d)][Z(j)];
      vr(a, d) = t;
    }
  return true;
}

// Under ;Rst= or ;Cml: the search (DFP) runs over the free parameters as reported, the
// criterion taking them as they are; the covariance is the inverse of the outer products over
// the free ones, a fixed parameter's row and column zero.
bool FitRestricted(GroupedSelectionSample& s, FreeParameterSearch& search, Vec& p, Vec& est,
                   Vec& Vr, double& F) {
  const int n = s.Parameters();
  // Has to be set before the search, since it changes how the criterion reads the vector. It stays
  // set, so the scores and the covariance are also in reported terms and need no Jacobian.
  s.reported = true;
  int status = 0;
  {
    const RestoreOnExit method(OptimizerSettings.method, kDfpMethod);
    RunFreeParameterSearch(search, p.data(), F, status);
  }
  if (status != 0) return false;
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  Vec g(room, 0.0), H(room, 0.0);
  s.keep_scores = ClusterSampleSpecRecord::cluster() != 0;
  if (!CovarianceAtReportedParameters(search, n, p, F, g, H, Vr, [&] {
        if (s.keep_scores) AccumulateGroupedClusterScores(s, p);
      }))
    return false;
  // Drops the spare room of p; the table needs entries 0..n.
  est.assign(p.begin(), p.begin() + n + 1);
  return true;
}

}  // namespace

void FitGroupedDataRegression() {
  SetExitCode(ExitCode::kSettingUp);
  const std::string unbuilt =
      FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "INS", "LIM", "WTS", "TAB", "PRIN",
                                      "OLS", "CLU", "STR", "FPC", "DES", "STA", "RST", "CML"});
  if (!unbuilt.empty()) {
    ReportFormNotAvailable("GROUPED;" + unbuilt + " with selection");
    return;
  }
  GroupedCommand c;
  if (!ReadGroupedCommand(c)) return;
  GroupedSelectionSample& s = c.s;
  const int K = s.K, K2 = s.K2, n = s.Parameters();
  Vec b;
  {
    // The start values' tables keep plain covariances.
    const PausedClusterDesign design;
    const bool started = StartValues(c, b);
    // Comes before the failure test, so the cluster design is resumed on both paths.
    design.Resume();
    if (!started) return;
  }
  // The start as reported; ;Start= replaces it, ;Rst= and ;Cml: restrict it.
  Vec p(Z(n + 2) * Z(n + 2) + 1, 0.0);
  std::copy(b.begin(), b.end(), p.begin());
  // Undoes the scaling of StartValues: user starts and restrictions are stated in beta and sigma,
  // so they must be applied to that form.
  for (int k = 1; k <= K; ++k) p[Z(k)] = b[Z(k)] / b[Z(n - 1)];
  p[Z(n - 1)] = 1.0 / b[Z(n - 1)];
  FreeParameterSearch search;
  search.code = kGroupedSelectionCode;
  search.data = CriterionData(s);
  search.n = n;
  if (!SetUpFreeParameters(search, p.data())) return;
  Vec est, Vr;
  double F = 0.0;
  if (search.restricted ? !FitRestricted(s, search, p, est, Vr, F)
                        : !FitOwnParameters(s, p, est, Vr, F))
    return;
  // Parameters held by a restriction do not count in the header's parameter total, though they
  // keep their rows in the table.
  const int nfree = search.restricted ? search.nfree : n;
  const double logL = -F;
  const double sigma = est[Z(n - 1)];
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  // Values go back to the data rows they came from, as weight times ln L; rows left out of the
  // sample are not touched here.
  if (logl_obs > 1)
    for (int i = 0; i < s.N; ++i) StoreDataCell(s.rows[Z(i)], logl_obs - 1, s.logl[Z(i)]);

  // The results.
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("GROUPED data with sample selection");
  EngineName yname;
  GetVariableName(c.y, yname);
  PrintModelResultsHeader(nfree, 0, 0.0, logL, yname);
  EstimationResult r;
  r.b = est;
  r.V = Vr;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K; ++k) r.codes[Z(k + 1)] = c.x[Z(k)];
  for (int k = 0; k < K2; ++k) r.codes[Z(K + 1 + k)] = c.w[Z(k)];
  // Sigma and rho are not data variables, so their codes are negative slot numbers whose labels
  // are given under 901 and 902 below.
  r.codes[Z(n - 1)] = -901;
  r.codes[Z(n)] = -902;
  r.label_slots = {{901, "Sigma"}, {902, "Rho"}};
  r.blocks = {{1, 1, "RHS for Grouped Data Regression Model"}, {K + 1, 2, "Selection Equation"}};
  r.aux.assign(Z(n) + 1, 0.0);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, sigma},
               {kScalarRho, est[Z(n)]},
               {kScalarSy, c.sy},
               {kScalarYbar, c.ybar},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(s.N)},
               {kScalarLogl, logL}};
  r.labels.names.assign(Z(n) + 1, EngineName());
  // Stops at K + K2 because the last two codes are not variables; their names are set by hand.
  for (int j = 1; j <= K + K2; ++j) GetVariableName(r.codes[Z(j)], r.labels.names[Z(j)]);
  r.labels.names[Z(n - 1)] = EngineName("SIGMA");
  r.labels.names[Z(n)] = EngineName("R12");
  r.labels.prefixed = {{1, K, "B", "", 1}, {K + 1, K2, "A", "", 1}};
  r.table_entry.label = "Grouped ";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  const std::string zname = TrimmedVariableName(c.zv), first = TrimmedVariableName(c.w.front());
  PublishEstimates(r, [&] {});
  WriteOutputLine(recio::FormatLine("('Sample selection based on ',A8,' =1.')", {zname}));
  WriteOutputLine(recio::FormatLine("('Coeffs. for selection part begin with ',A8)", {first}));
  WriteCellTable(s);
}

}  // namespace tbk
