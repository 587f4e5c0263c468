// HREG: groupwise and multiplicative heteroscedastic regression (see
// heteroscedastic_regression.h).
#include "fsrc/linear/heteroscedastic_regression.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/linear_index_results.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Most of these are message numbers passed to RefuseWithExitCode or ReportErrorText. kSigmaSlot is
// different: it is a coefficient code that stands among the variable codes of the results table
// and carries the label "Sigma".
constexpr int kNotAvailable = 890;
constexpr int kCollinear = 131;
constexpr int kIterationLimitError = 136;
constexpr int kSingular = 143;
constexpr int kStartValues = 32;
constexpr int kNoVarianceList = 98;
constexpr int kDiverging = 410;
constexpr int kGroupError = 451;
constexpr int kSingleObservationWarning = 1305;
constexpr int kSigmaSlot = 901;
// ln(2 pi) + 1, which is 1.837877 + 1. A concentrated normal log-likelihood needs the sum as it
// stands; the iteration's per-row term takes the 1 off again.
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
// The log of a squared standard normal has mean about -1.2704 and variance about 4.9348 (pi
// squared over 2). A regression of ln e^2 on z therefore puts the constant too low by 1.2704, and
// its covariance is 4.9348 (Z'Z)^-1.
constexpr double kStartShift = 1.2704;
constexpr double kStartVarianceFactor = 4.9348;
// Largest |g'z| accepted for a row; exp(20) is about 4.9e8, so a row's variance stays within that
// factor of 1 either way before its weight is applied.
constexpr double kIndexBound = 20.0;
// Compared with the squared length of the step in g, so the step itself must be shorter than about
// 3.2e-5.
constexpr double kConverged = 1e-9;
constexpr double kSingularRatio = 1e-13;
constexpr int kParameterLimit = 150;
// Relative, not absolute: a group's variance is measured against the largest group variance, so
// the units of y do not matter.
constexpr double kZeroVariance = 1e-20;

EngineName NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return name;
}

// The estimating sample: y, X (n x K), Z (n x L), the weights w (;Wts= times the command's
// weight scale, else 1) and each row's data-area row. Rows with a missing value in any of them
// (or in the extra variable, the group variable) are left out, and so are rows of weight 0,
// which carry no information and would make ln w infinite.
struct HregSample {
  // The row count after exclusions; y, w, rows and the rows of X and Z all have this length, and
  // so has extra when an extra variable was asked for.
  int n = 0;
  Vector y, w;
  Matrix X, Z;
  std::vector<double> extra;
  std::vector<int> rows;
};

// The values of a row arrive in the order of list: y, the K x's, the L z's, then the extra
// variable and the weight if present. With K = 2, L = 0 and both present, v[0] is y, v[1] and v[2]
// are x, v[3] is the extra and v[4] the weight. The offsets below depend on this order, so a new
// variable must be added in both places.
HregSample LoadSample(int y, const std::vector<int>& x, const std::vector<int>& z, int extra) {
  const ModelVariableListRecord& M = ModelVariableList;
  const int wv = M.weight_variable > 1 ? M.weight_variable : 0;
  std::vector<int> list{y};
  list.insert(list.end(), x.begin(), x.end());
  list.insert(list.end(), z.begin(), z.end());
  if (extra > 0) list.push_back(extra);
  if (wv > 0) list.push_back(wv);
  const int K = static_cast<int>(x.size()), L = static_cast<int>(z.size());
  std::vector<double> yv, xv, zv, wts;
  HregSample s;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int row, const double* v) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (IsMissingValue(v[i])) return;
    // The weight is found as the last entry because it is pushed last, whether or not there is an
    // extra variable.
    const double w = wv > 0 ? v[list.size() - 1] * M.weight_scale : 1.0;
    // Written as a negation so that a NaN weight is dropped as well as a zero or negative one.
    if (!(w > 0.0)) return;
    wts.push_back(w);
    yv.push_back(v[0]);
    for (int k = 0; k < K; ++k) xv.push_back(v[1 + k]);
    for (int k = 0; k < L; ++k) zv.push_back(v[1 + K + k]);
    if (extra > 0) s.extra.push_back(v[1 + K + L]);
    s.rows.push_back(row);
  });
  s.n = static_cast<int>(yv.size());
  // The maps only view the local vectors; assigning them to the sample's matrices copies the
  // values, so the sample outlives this function's buffers.
  s.y = Eigen::Map<Vector>(yv.data(), s.n);
  s.w = Eigen::Map<Vector>(wts.data(), s.n);
  // The x values were pushed row by row, hence the row-major view; the assignment rearranges them
  // into the column-major X.
  s.X = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      xv.data(), s.n, K);
  if (L > 0)
    s.Z = Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        zv.data(), s.n, L);
  return s;
}

// (Weighted) least squares on the loaded sample with the numbers of the results box; ee is the
// weighted sum of squares, e the raw residuals.
struct OlsFit {
  // XXi is the unscaled (X'WX)^-1; multiply by s2 for the covariance of b. s2 divides by n - K,
  // whereas s_y divides by n - 1.
  Vector b, e;
  Matrix XXi;
  double ybar = 0.0, s_y = 0.0, r2 = 0.0, s2 = 0.0, ee = 0.0;
};

// Solves the weighted normal equations through the inverse of X'WX. It returns false, with the
// error already reported, when n <= K or the matrix is singular, so callers just return. Past that
// test n - K is at least 1 and the divisions by it hold.
bool FitOls(const HregSample& s, OlsFit& f) {
  const int K = static_cast<int>(s.X.cols());
  // Scales each row of X by its weight, so that Xw'X is X'WX and Xw'y is X'Wy without forming an n
  // x n weight matrix.
  const Matrix Xw = s.X.array().colwise() * s.w.array();
  if (s.n <= K || !InvertPositiveDefinite(Xw.transpose() * s.X, f.XXi, kSingularRatio)) {
    RefuseWithExitCode(kCollinear, ExitCode::kSingularMatrix);
    return false;
  }
  f.b = f.XXi * (Xw.transpose() * s.y);
  f.e = s.y - s.X * f.b;
  f.ee = (s.w.array() * f.e.array().square()).sum();
  f.ybar = s.w.dot(s.y) / s.w.sum();
  const double syy = (s.w.array() * (s.y.array() - f.ybar).square()).sum();
  f.s_y = std::sqrt(syy / (s.n - 1));
  // A constant y has no variation to explain; R-squared is then set to 0 instead of dividing by
  // zero.
  f.r2 = syy > 0.0 ? 1.0 - f.ee / syy : 0.0;
  f.s2 = f.ee / (s.n - K);
  return true;
}

// The box's words: the Durbin-Watson statistic of the residuals in sample order.
LeastSquaresBoxWordsRecord BoxWords(const Vector& e) {
  LeastSquaresBoxWordsRecord w;
  double num = 0.0;
  // The sum starts at the second residual because each term needs a predecessor. For residuals 1,
  // -1, 1 the numerator is 4 + 4 = 8 and the denominator 3, so dw = 2.67 and rho = 1 - 1.33 =
  // -0.33.
  for (Eigen::Index i = 1; i < e.size(); ++i) num += (e(i) - e(i - 1)) * (e(i) - e(i - 1));
  const double den = e.squaredNorm();
  w.dw_switch = 1;
  w.dw = den > 0.0 ? num / den : 0.0;
  w.rho = 1.0 - w.dw / 2.0;
  return w;
}

// The group variable's name: the text after GRO's '=' up to ';' or '$' (at most 33
// characters).
int GroupVariable() {
  // Returns 0 when the command has no group switch, -1 when the name is empty, and otherwise what
  // FindVariable gives. The caller treats a 0 with the switch present as an unknown name.
  const int pos = ModelCommandSwitches.group();
  if (pos <= 0) return 0;
  std::string name;
  for (int i = pos; i < pos + 33 && i <= kCommandBufferLength; ++i) {
    const char c = CommandBuffer[i];
    if (c == ';' || c == '$') break;
    // Blanks are skipped rather than ending the name, but they still count toward the 33
    // characters scanned.
    if (c != ' ') name.push_back(c);
  }
  return name.empty() ? -1 : FindVariable(EngineName(name));
}

// ---------------------------------------------------------------- groupwise form

void RunGroupwise(int y, const std::vector<int>& x, int gv) {
  const int K = static_cast<int>(x.size());
  // The least-squares table is published with restriction mode 0; the saved mode is put back
  // before the two-step estimates are published. The guard object covers the early returns, and on
  // the normal path it merely sets the same value again.
  const int saved_mode = RestrictionMode();
  SetRestrictionMode(0);
  struct RestoreMode {
    int mode;
    ~RestoreMode() { SetRestrictionMode(mode); }
  } restore{saved_mode};

  const HregSample s = LoadSample(y, x, {}, gv);
  // The groups in order of first appearance; each observation's group number.
  std::unordered_map<long long, int> number;
  std::vector<int> group(Z(s.n));
  std::vector<int> count;
  std::vector<long long> ids;
  for (int i = 0; i < s.n; ++i) {
    // The group value is truncated to an integer, so 2.2 and 2.7 fall in the same group.
    const long long id = static_cast<long long>(s.extra[Z(i)]);
    // The proposed number is the current group count and is used only if the id is new. Ids 7, 3,
    // 7 get the numbers 0, 1, 0 and leave counts of 2 and 1.
    auto [it, added] = number.try_emplace(id, static_cast<int>(count.size()));
    if (added) {
      // Tested before the new group is appended, so count and ids never grow past the limit.
      if (static_cast<int>(count.size()) >= kHregGroupLimit) {
        RefuseWithExitCode(kGroupError, ExitCode::kSettingUp,
                           "Too many (> 250000) groups for HREG;groups");
        return;
      }
      count.push_back(0);
      ids.push_back(id);
    }
    ++count[Z(it->second)];
    group[Z(i)] = it->second;
  }
  const int G = static_cast<int>(count.size());
  // A group of one observation has its one squared residual for its variance: the run is
  // told how many groups that is (the estimator goes on, as for any group).
  if (const auto singles = std::count(count.begin(), count.end(), 1); singles > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "HREG: %d groups have 1 observation; variance = e(i)^2.",
                  static_cast<int>(singles));
    int err = 0;
    ReportErrorText(kSingleObservationWarning, text, err);
  }

  OlsFit f;
  // The weights are all 1 here, because RunHregCommand refuses a weight variable with this form;
  // that is why the moments below use the residuals and rows unweighted.
  if (!FitOls(s, f)) return;
  const EngineName yname = NameOf(y);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Groupwise Heteroscedastic Regression - OLS");
  OutputPageBuffer.count = 1;
  PrintLeastSquaresResultsBox(K, yname, f.ybar, f.s_y, f.r2, std::sqrt(f.s2), s.n,
                              kOrdinaryLeastSquares, BoxWords(f.e));

  // The groups' mean squared residuals.
  std::vector<double> s2g(Z(G), 0.0);
  for (int i = 0; i < s.n; ++i) s2g[Z(group[Z(i)])] += f.e(i) * f.e(i);
  double average = 0.0;
  for (int g = 0; g < G; ++g) {
    // The divisor is the group's size, with no correction for the K estimated coefficients.
    s2g[Z(g)] /= count[Z(g)];
    average += s2g[Z(g)];
  }
  // Each group counts once whatever its size: variances 1 and 3 average to 2 even if the second
  // group has nine times the observations.
  average /= G;
  // A group fitted exactly (its residuals zero up to rounding) would get an infinite weight.
  const double largest = *std::max_element(s2g.begin(), s2g.end());
  for (int g = 0; g < G; ++g) {
    // The negated test also catches a NaN, and the case where every group fits exactly: largest is
    // then 0 and 0 > 0 is false. It must come before the loop that divides by the group variances.
    if (!(s2g[Z(g)] > kZeroVariance * largest)) {
      RefuseWithExitCode(
          kGroupError, ExitCode::kSingularMatrix,
          recio::FormatLine("('HREG;Groups: group',I8,' has zero residual variance.')",
                            {ids[Z(g)]}));
      return;
    }
  }
  // One pass collects the moments of both estimators: XSX, weighted by the group variances, is the
  // middle of the corrected least-squares covariance, while XWX and XWy, weighted by their
  // reciprocals, give the two-step estimates.
  Matrix XSX = Matrix::Zero(K, K), XWX = Matrix::Zero(K, K);
  Vector XWy = Vector::Zero(K);
  for (int i = 0; i < s.n; ++i) {
    const double sg = s2g[Z(group[Z(i)])];
    const auto xi = s.X.row(i).transpose();
    XSX.noalias() += sg * xi * xi.transpose();
    XWX.noalias() += (1.0 / sg) * xi * xi.transpose();
    XWy.noalias() += (s.y(i) / sg) * xi;
  }
  // The sandwich (X'X)^-1 [sum s2g x x'] (X'X)^-1: b stays the least-squares estimate and only its
  // covariance allows for unequal group variances.
  const Matrix Vols = f.XXi * XSX * f.XXi;
  // The note goes above the box's last line (a box line's first two characters are its side).
  {
    OutputPageBufferRecord& page = OutputPageBuffer;
    const std::string last = page.line[Z(page.count)];
    page.line[Z(page.count)] =
        OutputLine("| Standard errors corrected for groupwise heteroscedasticity");
    PutPageLine(last);
  }
  {
    EstimationResult t;
    t.b = OneBased(f.b);
    t.V = OneBased(Vols);
    t.codes = OneBased(x);
    t.least_squares = true;
    t.results_header = true;
    t.door = TableDoor::kPlain;
    PublishTable(t);
  }
  Matrix Vgls;
  if (!InvertPositiveDefinite(XWX, Vgls, kSingularRatio)) {
    RefuseWithExitCode(kSingular, ExitCode::kSingularMatrix);
    return;
  }
  const Vector bgls = Vgls * XWy;

  // Page line 1 becomes the table's rule, and the last (blank) line is dropped.
  ClearPageBuffer();
  OutputPageBuffer.count = 1;
  std::vector<std::string> lines = {
      "Groupwise heteroscedastic regression model",
      "Two step estimator. Wts=1/Mean squared residual",
      recio::FormatLine("('Groups are defined by ',A8)", {NameOf(gv).padded()}),
      recio::FormatLine("('Average variance of ',I6,' groups is',F12.6)", {G, average})};
  for (const std::string& l : lines) PutPageLine(l);
  PutPageLine("");
  // Must come before PublishEstimates, so that the final estimates are handled under the command's
  // own restriction mode.
  SetRestrictionMode(saved_mode);

  EstimationResult r;
  r.b = OneBased(bgls);
  r.V = OneBased(Vgls);
  r.codes = OneBased(x);
  r.least_squares = true;
  r.partials = LinearFunctionPartials(r.b, r.V, OneBased(x), K);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarFStat;
  // The single variance reported for the model is the unweighted average over groups, and S is its
  // square root; the Lmda scalar holds the number of groups.
  r.scalars = {{kScalarSsqrd, average},
               {kScalarS, std::sqrt(average)},
               {kScalarRsqrd, 0.0},
               {kScalarSy, f.s_y},
               {kScalarYbar, f.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(s.n)},
               {kScalarLmda, static_cast<double>(G)}};
  r.labels.names.assign(Z(K) + 1, EngineName());
  r.labels.list = OneBased(x);
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  PublishEstimates(r, [&] { PredictLinearIndex(y, x, bgls, Vgls); });
}

// ---------------------------------------------------------------- multiplicative form

// Start values of g: ln e^2 on z (an exact zero residual left out), the constant shifted; and
// (Z'Z)^-1. false after a reported error.
bool StartVariance(const HregSample& s, const OlsFit& f, Matrix& ZZi, Vector& g) {
  const int n = s.n, L = static_cast<int>(s.Z.cols());
  // Two cross-product matrices are needed. ZZ covers every row, and its inverse goes back to the
  // caller for the iterations; ZZs covers only the rows whose log residual exists, to match Zl in
  // the start regression.
  const Matrix ZZ = s.Z.transpose() * s.Z;
  if (!InvertPositiveDefinite(ZZ, ZZi, kSingularRatio)) {
    RefuseWithExitCode(kSingular, ExitCode::kSingularMatrix);
    return false;
  }
  Matrix ZZs = Matrix::Zero(L, L);
  Vector Zl = Vector::Zero(L);
  for (int i = 0; i < n; ++i) {
    const double e2 = s.w(i) * f.e(i) * f.e(i);
    if (!(e2 > 0.0)) continue;
    const auto zi = s.Z.row(i).transpose();
    ZZs.noalias() += zi * zi.transpose();
    Zl.noalias() += std::log(e2) * zi;
  }
  Matrix ZZsi;
  // Can fail even though ZZ passed, since leaving out rows with zero residuals may leave too few
  // rows to identify g.
  if (!InvertPositiveDefinite(ZZs, ZZsi, kSingularRatio)) {
    RefuseWithExitCode(kSingular, ExitCode::kSingularMatrix);
    return false;
  }
  g = ZZsi * Zl;
  // Only the constant moves; the slopes on the other variance variables are not affected by the
  // mean of the log.
  g(0) += kStartShift;
  return true;
}

// Estimates b and g in Var(e_i) = exp(g'z_i) / w_i by the method of scoring. Least squares gives
// b, StartVariance gives g, and each iteration then updates g by a scoring step and b by weighted
// least squares. The information matrix is block diagonal between b and g, which allows the two
// separate updates.
void RunMultiplicative(int y, const std::vector<int>& x, const std::vector<int>& rh2) {
  const int K = static_cast<int>(x.size());
  // The constant, variable 1, is always placed first and taken out of the user's list. So g(0) is
  // the log-variance intercept everywhere below, and a ONE in the list does not make Z'Z singular.
  std::vector<int> z{1};
  for (int v : rh2)
    if (v != 1) z.push_back(v);
  const int L = static_cast<int>(z.size());
  // Only the constant is left, so there is nothing for the variance to depend on.
  if (L == 1) {
    RefuseWithExitCode(kNoVarianceList, ExitCode::kSettingUp);
    return;
  }
  if (K + L > kParameterLimit) {
    RefuseWithExitCode(215, ExitCode::kSettingUp);
    return;
  }
  const HregSample s = LoadSample(y, x, z, 0);
  const int n = s.n;
  OlsFit f;
  if (!FitOls(s, f)) return;
  const EngineName yname = NameOf(y);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Multiplicative Heteroskedastic Regression Model");
  OutputPageBuffer.count = 1;
  PrintLeastSquaresResultsBox(K, yname, f.ybar, f.s_y, f.r2, std::sqrt(f.s2), n,
                              kOrdinaryLeastSquares, BoxWords(f.e));
  // With weights, Var(e_i) = exp(g'z_i) / w_i: logL0 is the weighted least-squares maximum,
  // and the start regression uses the weighted residuals' ln w e^2.
  const double s2ml = f.s2 * (n - K) / n;
  const double logL0 =
      -0.5 * n * (std::log(s2ml) + kLogTwoPiPlusOne) + 0.5 * s.w.array().log().sum();

  Matrix ZZi;
  Vector g;
  if (!StartVariance(s, f, ZZi, g)) return;
  Vector b = f.b;

  // The coefficient rows: b, Sigma, then the variance variables other than ONE.
  std::vector<int> codes{0};
  codes.insert(codes.end(), x.begin(), x.end());
  codes.push_back(kSigmaSlot);
  codes.insert(codes.end(), z.begin() + 1, z.end());
  // Converts (b, g) to the reported parameters (b, sigma, g2..gL), replacing the intercept g(0) by
  // sigma = exp(g(0)/2). V is filled as a block-diagonal matrix; the covariances between b and the
  // variance parameters stay at the zeros from assign.
  auto theta_of = [&](const Vector& bb, const Vector& gg, const Matrix& Vb, const Matrix& Vg,
                      std::vector<double>& theta, std::vector<double>& V) {
    const int P = K + L;
    theta.assign(Z(P) + 1, 0.0);
    V.assign(Z(P) * Z(P) + 1, 0.0);
    const double sigma = std::exp(gg(0) / 2.0);
    for (int i = 0; i < K; ++i) theta[Z(i) + 1] = bb(i);
    theta[Z(K) + 1] = sigma;
    for (int j = 1; j < L; ++j) theta[Z(K + j) + 1] = gg(j);
    auto at = [&](int i, int j) -> double& { return V[Z(i) * Z(P) + Z(j) + 1]; };
    for (int i = 0; i < K; ++i)
      for (int j = 0; j < K; ++j) at(i, j) = Vb(i, j);
    // The variance rows: sigma's by the delta method, d sigma / d g1 = sigma / 2.
    for (int i = 0; i < L; ++i)
      for (int j = 0; j < L; ++j)
        at(K + i, K + j) = Vg(i, j) * (i == 0 ? sigma / 2.0 : 1.0) * (j == 0 ? sigma / 2.0 : 1.0);
  };
  const std::vector<ParameterBlock> blocks = {{1, 1, "Regression (mean) function"},
                                              {K + 1, 2, "Variance function (log-linear)"}};
  {
    EstimationResult t;
    // This table shows the starting point, so it uses the least-squares covariance and the
    // variance of the log-residual regression, not the maximum likelihood ones.
    theta_of(b, g, f.s2 * f.XXi, kStartVarianceFactor * ZZi, t.b, t.V);
    t.codes = codes;
    t.blocks = blocks;
    t.label_slots = {{kSigmaSlot, "Sigma"}};
    t.door = TableDoor::kPlain;
    PublishTable(t);
  }

  // ;Start=: K + L values for b and g (g(1) on the log scale).
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (S.start_position() > 0) {
    DynamicTable<double> values(Z(K + L) + 2, 0.0);
    // The status is preset to a nonzero value, so it counts as a failure unless the parser sets it
    // to 0. The count must also be exactly K + L.
    int count = 0, status = -7;
    ParseValueSpec(S.start_position(), values, count, status);
    if (status != 0 || count != K + L) {
      RefuseWithExitCode(kStartValues, ExitCode::kSettingUp);
      return;
    }
    for (int i = 0; i < K; ++i) b(i) = values[Z(i) + 1];
    for (int j = 0; j < L; ++j) g(j) = values[Z(K + j) + 1];
  }

  const OptimizerSettingsRecord& O = OptimizerSettings;
  // A negative override means none was given; an override of 0 is valid and asks for the test at
  // the start values only.
  const int maxit =
      O.iteration_limit_override >= 0 ? O.iteration_limit_override : O.iteration_limit;
  double logL = 0.0;
  Matrix XWXi;
  bool converged = false;
  int iterations = 0;
  // At least one pass is made even with a limit of 0, since the moments, the log-likelihood and
  // XWXi are computed only inside the loop.
  for (int it = 1; it <= std::max(1, maxit); ++it) {
    iterations = it;
    Matrix XWX = Matrix::Zero(K, K);
    Vector XWy = Vector::Zero(K), XWe = Vector::Zero(K), q = Vector::Zero(L);
    logL = 0.0;
    for (int i = 0; i < n; ++i) {
      const auto zi = s.Z.row(i).transpose();
      const double v = zi.dot(g);
      // Stops before exp(-v) can overflow or wipe out a row's weight; the whole run is refused,
      // not just the row.
      if (std::fabs(v) > kIndexBound) {
        RefuseWithExitCode(kDiverging, ExitCode::kCriterionNotComputable);
        return;
      }
      // The reciprocal of the row's variance exp(v) / w_i, so -ln w below is the log of that
      // variance.
      const double w = std::exp(-v) * s.w(i);
      const auto xi = s.X.row(i).transpose();
      const double e = s.y(i) - xi.dot(b);
      XWX.noalias() += w * xi * xi.transpose();
      XWy.noalias() += (w * s.y(i)) * xi;
      XWe.noalias() += (w * e) * xi;
      // q is -2 times the score for g. A row whose squared residual is three times its variance
      // adds (1 - 3) z = -2z, which pushes g'z up through the minus sign in d.
      q.noalias() += (1.0 - e * e * w) * zi;
      // Equals -0.5 [ln(2 pi) + ln(variance) + e^2 / variance]; the trailing -1 removes the extra
      // 1 in the constant.
      logL += -0.5 * (kLogTwoPiPlusOne - std::log(w) + e * e * w - 1.0);
    }
    if (!InvertPositiveDefinite(XWX, XWXi, kSingularRatio)) {
      RefuseWithExitCode(kSingular, ExitCode::kSingularMatrix);
      return;
    }
    // The information for g is Z'Z / 2 and the score is -q / 2, so the scoring step is -(Z'Z)^-1
    // q. Z'Z does not depend on the parameters, so the inverse from StartVariance serves every
    // iteration.
    const Vector d = -ZZi * q;
    if (maxit == 0) {
      // The Lagrange multiplier statistic at the start values, as the sum of a part for b and a
      // part for g. Since d = -(Z'Z)^-1 q, the second term is +0.5 q'(Z'Z)^-1 q and cannot be
      // negative.
      double lm = XWe.dot(XWXi * XWe) - 0.5 * q.dot(d);
      std::vector<double> one{0.0, lm, 0.0};
      StoreLmStatistic(one.data(), nullptr, 0);
      break;
    }
    // Leaves before the update, so on convergence logL and XWXi belong to exactly the b and g that
    // are reported.
    if (d.squaredNorm() < kConverged) {
      converged = true;
      break;
    }
    g += d;
    // XWXi and XWy were both formed with the weights of the old g in this pass, so the order of
    // the two updates does not matter.
    b = XWXi * XWy;
  }
  OptimizerSettings.current_iteration = iterations;
  // A used-up limit and the single pass of a zero limit both arrive here. The message is issued,
  // but the current values are still published below.
  if (!converged) {
    RefuseWithExitCode(kIterationLimitError, ExitCode::kOptimizerStopped);
    const std::string t1 = "Maximum iterations in search for parameters.";
    const std::string t2 = "Exit status = 1. Current values are useable.";
    WriteTraceLine(t1, static_cast<int>(t1.size()), 3);
    WriteTraceLine(t2, static_cast<int>(t2.size()), 3);
  }
  // Inverse of the information Z'Z / 2; theta_of rescales its first row and column for sigma.
  const Matrix Vg = 2.0 * ZZi;
  const double sigma = std::exp(g(0) / 2.0);

  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Multiplicative Heteroskedastic Regr. Model");
  OutputPageBuffer.count = 1;
  // L - 1 is the number of variance slopes, the restrictions that lead from this model back to the
  // constant-variance likelihood logL0.
  PrintModelResultsHeader(K + L, L - 1, logL0, logL, yname);
  EstimationResult r;
  theta_of(b, g, XWXi, Vg, r.b, r.V);
  r.codes = codes;
  r.blocks = blocks;
  r.label_slots = {{kSigmaSlot, "Sigma"}};
  r.partials.type = kPartialsLinearFunction;
  r.partials.b = OneBased(b);
  r.partials.b.push_back(sigma);
  r.partials.V = OneBased(XWXi);
  r.partials.list = OneBased(x);
  r.partials.m1 = K;
  r.partials.m2 = K + L;
  r.table_entry.label = "HetrRegr";
  r.table_entry.statistics = {{"Log-L", logL}};
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSsqrd, sigma * sigma},
               {kScalarS, sigma},
               {kScalarSy, f.s_y},
               {kScalarYbar, f.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(n)},
               {kScalarLogl, logL}};
  // r.b counts from 1, so the copy starts at the last element of b, and the next line overwrites
  // that one. With K = 2 and L = 3, copying b2, sigma, g2, g3 ends as 0, sigma, g2, g3, again a
  // table counted from 1.
  r.stored.third.assign(r.b.begin() + K, r.b.end());
  r.stored.third[0] = 0.0;
  r.stored.third_name = "GAMMA";
  r.labels.names.assign(Z(K + L) + 1, EngineName());
  r.labels.names[Z(K) + 1] = EngineName("SIGMA");
  // Position K + 1 is skipped between the two prefixed runs because it has the name SIGMA from the
  // line above.
  r.labels.prefixed = {{1, K, "B", "", 1}, {K + 2, L - 1, "C", "", 1}};
  r.labels.list = codes;
  // The finished code is set only after convergence; otherwise the field stays empty.
  r.exit_code.reset();
  if (converged) r.exit_code = ExitCode::kFinished;
  // The predictions' scale: the standard deviation at the means of z, exp(0.5 g'zbar).
  const Vector zbar = s.Z.colwise().mean().transpose();
  r.prediction_parameters = {{1, std::exp(0.5 * g.dot(zbar))}};
  r.parameters_before_reports = true;
  // The fitted values and residuals of the mean function.
  PublishEstimates(r, [&] { PredictLinearIndex(y, x, b, XWXi); });
}

}  // namespace

// Chooses between the two forms: a variance variable list leads to the multiplicative form, and a
// group variable is looked up only when that list is empty.
void RunHregCommand(ModelCommandRecord&) {
  ClusterSampleSpecRecord::cluster() = 0;
  SetExitCode(ExitCode::kSettingUp);
  const ModelVariableListRecord& M = ModelVariableList;
  const int y = M.entry[At(1)];
  std::vector<int> x, rh2;
  // The entries lie in the order left-hand side, right-hand side, instruments, counted from 1.
  // With one left-hand variable, two regressors and one variance variable, x comes from entries 2
  // and 3 and rh2 from entry 4.
  for (int k = 1; k <= M.rhs_count; ++k) x.push_back(M.entry[At(M.lhs_count + k)]);
  for (int k = 1; k <= M.instrument_count; ++k)
    rh2.push_back(M.entry[At(M.lhs_count + M.rhs_count + k)]);
  const int gv = rh2.empty() ? GroupVariable() : 0;
  // Covers an empty name (-1) and a group switch whose name was not found (0). A 0 without the
  // switch passes.
  if (gv < 0 || (gv == 0 && rh2.empty() && ModelCommandSwitches.group() > 0)) {
    RefuseWithExitCode(kGroupError, ExitCode::kSettingUp,
                       "HREG;Group=variable: the variable is not in the names table.");
    return;
  }
  // The groupwise form's variances are the groups' own mean squared residuals: it takes no
  // observation weights.
  if (gv > 1 && M.weight_variable > 1) {
    RefuseWithExitCode(kNotAvailable, ExitCode::kSettingUp,
                       "HREG;Group=...;Wts= is not available in this version.");
    return;
  }
  // A group variable of 0 or 1 falls through to the multiplicative form; variable 1 is the
  // constant and defines no groups. With an empty variance list that form then refuses the command
  // itself.
  if (gv > 1)
    RunGroupwise(y, x, gv);
  else
    RunMultiplicative(y, x, rh2);
}

}  // namespace tbk
