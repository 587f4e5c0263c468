// REGRESS;Panel;RCM: the random coefficients model y(i,t) = x(i,t)'beta(i) + e(i,t),
// beta(i) = beta + u(i), Var[u(i)] = Gamma, over the groups of the panel the driver set up.
//   groups' own least squares b(i), V(i) -> pooled least squares (box, table) -> Gamma from
//   the dispersion of the b(i) -> homogeneity chi-squared -> GLS b = (sum W(i))^-1 sum W(i) b(i),
//   W(i) = (V(i) + Gamma)^-1 -> box, table, GAMMA's table -> predictions -> group-specific
//   predictions b(GLS) + H(i)(b(i) - b(GLS)) -> BT, B, VARB, BETA_HAT
// ;Inst= lists regressors whose slopes are common to every group (no random part).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/linear_index_results.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr int kRcmRegressorLimit = 150;
constexpr int kPredictionCells = 4000;
constexpr int kConstantSlot = 901;

// The inverse of a symmetric positive definite matrix, judged singular when a pivot of its
// unit-diagonal form falls to 1e-13 of the largest (then error 131 is reported when report
// is set).
bool Invert(const Matrix& a, Matrix& inverse, bool report) {
  const Eigen::Index n = a.rows();
  Vector scale(n);
  bool positive = true;
  for (Eigen::Index i = 0; i < n; ++i) {
    positive = positive && a(i, i) > 0.0;
    scale(i) = positive ? 1.0 / std::sqrt(a(i, i)) : 0.0;
  }
  Matrix unit;
  if (!positive ||
      !InvertPositiveDefinite(scale.asDiagonal() * a * scale.asDiagonal(), unit, 1e-13)) {
    int err = 0;
    if (report) ReportError(131, err);
    return false;
  }
  inverse = scale.asDiagonal() * unit * scale.asDiagonal();
  return true;
}

// One group's own least squares.
struct GroupFit {
  int T = 0;
  Matrix XX, XXi;
  Vector Xy, b, xmean;
  double ee = 0.0, s2 = 0.0, ymean = 0.0, sst = 0.0;
};

struct RcmModel {
  int y = 1, K1 = 0, K2 = 0, K = 0, N = 0;
  std::vector<int> x;  // the K regressors, the random slopes first (variable numbers)
  PanelGroupValues data;
  int variant = 0;  // 1 pooled s from the b(i), 2 s of pooled least squares, else s(i)
  double pooled_s2 = 0.0, groups_s2 = 0.0;
  std::vector<std::string> labels;
  bool list_groups = false;  // ;All: each group's own least squares
  int output_level = 0;      // above 0: the group boxes
  EngineName yname;
  // The groups' own fits and their sums: V(i), b(i)b(i)', b(i), X(i)'X(i)/s2(i),
  // X(i)'y(i)/s2(i) and b(i)'X(i)'y(i)/s2(i).
  std::vector<GroupFit> fits;
  Matrix sumV, sumbb, A;
  Vector sumb, c;
  double d = 0.0;
  // The sample: n complete rows, the mean and standard deviation of y.
  int n = 0;
  double ybar = 0.0, SY = 0.0;
  // Gamma, the variance-weighted slopes, the homogeneity test, the GLS fit.
  Matrix gamma;
  Vector bw;
  double chi2 = 0.0, chi2_p = 1.0;
  int chi2_df = 0;
  Vector bgls;
  Matrix Vgls;
  double ee = 0.0, s2 = 0.0, r2 = 0.0;
};

// Group g's least squares; false after error 638, 639 or 640.
bool FitGroup(const RcmModel& m, int g, GroupFit& f) {
  const int K = m.K;
  f.T = m.data.Rows(g);
  f.XX = Matrix::Zero(K, K);
  f.Xy = Vector::Zero(K);
  f.xmean = Vector::Zero(K);
  double sy = 0.0, syy = 0.0;
  const int first = m.data.first[Z(g)];
  for (int t = 0; t < f.T; ++t) {
    const double* row = m.data.Row(first + t);
    const Eigen::Map<const Vector> x(row + 1, K);
    f.XX.noalias() += x * x.transpose();
    f.Xy += row[0] * x;
    f.xmean += x;
    sy += row[0];
    syy += row[0] * row[0];
  }
  const int i = g + 1;
  int err = 0;
  if (f.T <= K) {
    if (g == m.N - 1 && m.data.sample_rows[Z(g)] == 1)
      ReportErrorText(
          638, recio::FormatLine("('Last group:',I4,' ID=',I8,'. Only 1 observation.')", {i, i}),
          err);
    else
      ReportErrorText(638,
                      recio::FormatLine("('i=',I4,', index=',I8,', T(i)=',F6.1,' too small.')",
                                        {i, i, static_cast<double>(f.T)}),
                      err);
    return false;
  }
  if (!Invert(f.XX, f.XXi, false)) {
    ReportErrorText(
        639, recio::FormatLine("('i=',I4,', index=',I8,' singular moment matrix.')", {i, i}), err);
    return false;
  }
  f.b = f.XXi * f.Xy;
  f.ee = syy - f.b.dot(f.Xy);
  f.s2 = f.ee / (f.T - K);
  if (f.s2 <= 1e-9) {
    ReportErrorText(640, recio::FormatLine("('i=',I4,' index=',I8,' Perfect fit, s^2=0.')", {i, i}),
                    err);
    return false;
  }
  f.xmean /= f.T;
  f.ymean = sy / f.T;
  f.sst = syy - f.T * f.ymean * f.ymean;
  return true;
}

// V(i) under the variant's residual variance.
Matrix GroupCovariance(const RcmModel& m, const GroupFit& f) {
  const double s2 = m.variant == 2 ? m.pooled_s2 : (m.variant == 1 ? m.groups_s2 : f.s2);
  return s2 * f.XXi;
}

// The labels: GROUPnnn (GRnnnnnn above 999), then those ;Labels= gives in order.
std::vector<std::string> GroupLabels(int N) {
  std::vector<std::string> labels(Z(N));
  for (int i = 1; i <= N; ++i)
    labels[Z(i - 1)] =
        i <= 999 ? recio::FormatLine("('GROUP',I3.3)", {i}) : recio::FormatLine("('GR',I6.6)", {i});
  std::string_view value;
  if (!FindSubcommandValue("LAB", value)) return labels;
  std::size_t at = 0;
  int next = 0;
  while (at <= value.size() && next < N) {
    std::size_t end = value.find(',', at);
    if (end == std::string_view::npos) end = value.size();
    std::string label(value.substr(at, end - at));
    label.erase(0, label.find_first_not_of(' '));
    labels[Z(next++)] = label.substr(0, 8);
    labels[Z(next - 1)].resize(8, ' ');  // a CHARACTER*8 label: blanks after the text
    at = end + 1;
  }
  return labels;
}

void BoxLine(const std::string& text) {
  std::string row = text;
  AddBoxedTableRow(row);
}

// A table of the posted kind with the regressors' rows (ONE shown as CONSTANT).
EstimationResult CoefficientTable(const RcmModel& m, const Vector& b, const Matrix& V,
                                  const Vector& means) {
  EstimationResult r;
  r.b = OneBased(b);
  r.V = OneBased(V);
  r.codes.assign(Z(m.K) + 1, 0);
  for (int k = 1; k <= m.K; ++k) {
    const int v = m.x[Z(k - 1)];
    r.codes[Z(k)] = v == 1 ? kConstantSlot : v;
  }
  r.label_slots = {{kConstantSlot, "CONSTANT"}};
  r.aux = OneBased(means);
  r.least_squares = true;
  r.form = CovarianceForm::kUnclustered;
  return r;
}

// The variance variant: ;Alg=1 or ;Alg=2 (a number), else the method ;Alg= named.
int VarianceVariant() {
  std::string_view value;
  if (!FindSubcommandValue("ALG", value)) return 0;
  const std::string text(value.substr(0, value.find_last_not_of(' ') + 1));
  if (text == "1" || text == "2") return text[0] - '0';
  return OptimizerSettings.method;
}

void Trace(const std::string& line) {
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
}

// The model's lists and options, the complete rows, each group's own least squares and the
// sums over the groups. false after a reported error (638 to 641).
bool FitGroups(RcmModel& m, const PanelLayoutRecord& layout) {
  ModelVariableListRecord& L = ModelVariableList;
  const int lhs = std::max(L.lhs_count, 1);
  m.y = L.Entry(1);
  m.K1 = L.rhs_count;
  m.K2 = L.instrument_count;
  m.K = m.K1 + m.K2;
  for (int i = 1; i <= m.K; ++i) m.x.push_back(L.Entry(lhs + i));
  m.N = layout.group_count;
  m.variant = VarianceVariant();
  m.list_groups = L.variant_word == -1;
  m.output_level = OptimizerSettings.output_level;
  GetVariableName(m.y, m.yname);
  const int K = m.K, N = m.N;
  int status = 0;
  CheckWorkspace(K, kRcmRegressorLimit, status);
  if (status != 0) return false;
  std::vector<int> vars = {m.y};
  vars.insert(vars.end(), m.x.begin(), m.x.end());
  LoadPanelGroupValues(layout, vars, m.data);
  m.fits.assign(Z(N), GroupFit{});
  m.sumV = m.sumbb = m.A = Matrix::Zero(K, K);
  m.sumb = m.c = Vector::Zero(K);
  double sum_ee = 0.0, sum_df = 0.0;
  for (int g = 0; g < N; ++g) {
    GroupFit& f = m.fits[Z(g)];
    if (!FitGroup(m, g, f)) return false;
    m.sumV += f.s2 * f.XXi;
    m.sumbb.noalias() += f.b * f.b.transpose();
    m.sumb += f.b;
    m.A += f.XX / f.s2;
    m.c += f.Xy / f.s2;
    m.d += f.b.dot(f.Xy) / f.s2;
    sum_ee += f.ee;
    sum_df += f.T - K;
  }
  if (N <= K) {
    int err = 0;
    ReportErrorText(641, recio::FormatLine("('Not enough groups (only',I3,') to fit model.')", {N}),
                    err);
    return false;
  }
  m.groups_s2 = sum_ee / sum_df;
  m.labels = GroupLabels(N);
  return true;
}

// Least squares over all complete rows: its box and table. false after error 131.
bool FitPooledModel(RcmModel& m) {
  const int K = m.K;
  const int n = m.n = m.data.first.back();
  Matrix XX = Matrix::Zero(K, K);
  Vector Xy = Vector::Zero(K), xmean = Vector::Zero(K);
  double sy = 0.0, syy = 0.0;
  for (int r = 0; r < n; ++r) {
    const double* row = m.data.Row(r);
    const Eigen::Map<const Vector> x(row + 1, K);
    XX.noalias() += x * x.transpose();
    Xy += row[0] * x;
    xmean += x;
    sy += row[0];
    syy += row[0] * row[0];
  }
  xmean /= n;
  m.ybar = sy / n;
  m.SY = std::sqrt(std::max(0.0, (syy - n * m.ybar * m.ybar) / (n - 1)));
  Matrix XXi;
  if (!Invert(XX, XXi, true)) return false;
  const Vector bols = XXi * Xy;
  m.pooled_s2 = (syy - bols.dot(Xy)) / (n - K);
  const double r2 = 1.0 - (n - K) * m.pooled_s2 / ((n - 1) * m.SY * m.SY);
  WriteOutputLine("Overall OLS results for pooled sample.");
  LeastSquaresBoxWordsRecord box;
  PrintLeastSquaresResultsBox(K, m.yname, m.ybar, m.SY, r2, std::sqrt(m.pooled_s2), n,
                              kOrdinaryLeastSquares, box);
  EstimationResult pooled = CoefficientTable(m, bols, m.pooled_s2 * XXi, xmean);
  pooled.door = TableDoor::kPlain;
  PublishTable(pooled);
  return true;
}

// Gamma from the dispersion of the b(i) (the sample dispersion alone when the correction
// leaves its random block without an inverse), then the homogeneity test with the
// variance-weighted slopes b(W) (the mean of the b(i) when the sum of V(i)^-1 is singular).
void EstimateGammaAndTest(RcmModel& m) {
  const int K = m.K, N = m.N;
  const Vector bbar = m.sumb / N;
  const Matrix Sb = (m.sumbb - N * bbar * bbar.transpose()) / (N - 1);
  m.gamma = Sb - m.sumV / N;
  Matrix block_inverse;
  if (!Invert(m.gamma.topLeftCorner(m.K1, m.K1), block_inverse, false)) {
    Trace("Second term in GAMMA causes it to be nonPD. Dropping it.");
    m.gamma = Sb;
  }
  m.gamma.bottomRows(m.K2).setZero();
  m.gamma.rightCols(m.K2).setZero();
  m.bw = bbar;
  Matrix Ai;
  if (Invert(m.A, Ai, false)) {
    m.bw = Ai * m.c;
    // Below the rounding of its two terms (groups with equal b(i)) the statistic is 0.
    m.chi2 = m.d - m.bw.dot(m.c);
    if (m.chi2 <= 1e-10 * std::fabs(m.d)) m.chi2 = 0.0;
  } else {
    Trace("Sum of inv[V(i)] is nonPD. Cannot compute chi-sqd.");
  }
  m.chi2_df = K * (N - 1);
  if (m.chi2 > 0.0) ChiSquaredProbability(m.chi2_df, m.chi2, m.chi2_p);
}

// b(GLS) = (sum W(i))^-1 sum W(i) b(i), W(i) = (V(i) + Gamma)^-1 (with ;All each group's own
// box and table first), and the fit over the sample. false after error 131.
bool FitGls(RcmModel& m) {
  const int K = m.K;
  Matrix sumW = Matrix::Zero(K, K);
  Vector sumWb = Vector::Zero(K);
  for (int g = 0; g < m.N; ++g) {
    const GroupFit& f = m.fits[Z(g)];
    if (m.list_groups) {
      WriteOutputLine(
          recio::FormatLine("('Individual OLS results for GROUP ',A8)", {m.labels[Z(g)]}));
      LeastSquaresBoxWordsRecord box;
      PrintLeastSquaresResultsBox(K, m.yname, f.ymean, std::sqrt(f.sst / (f.T - 1)),
                                  1.0 - f.ee / f.sst, std::sqrt(f.s2), f.T, kOrdinaryLeastSquares,
                                  box);
      EstimationResult own = CoefficientTable(m, f.b, f.s2 * f.XXi, f.xmean);
      own.door = TableDoor::kPlain;
      PublishTable(own);
    }
    Matrix Wi;
    if (!Invert(GroupCovariance(m, f) + m.gamma, Wi, true)) return false;
    sumW += Wi;
    sumWb += Wi * f.b;
  }
  if (!Invert(sumW, m.Vgls, true)) return false;
  m.bgls = m.Vgls * sumWb;
  m.ee = 0.0;
  for (int r = 0; r < m.n; ++r) {
    const double* row = m.data.Row(r);
    const double e = row[0] - Eigen::Map<const Vector>(row + 1, K).dot(m.bgls);
    m.ee += e * e;
  }
  m.s2 = m.ee / (m.n - K);
  m.r2 = 1.0 - m.ee / ((m.n - 1) * m.SY * m.SY);
  return true;
}

void WriteModelBox(const RcmModel& m) {
  DrawBoxFrame(0, 50);
  BoxLine("Random Coefficients Model");
  BoxLine(recio::FormatLine("('Number of groups                 =',I10)", {m.N}));
  BoxLine("Full sample statistics based on GLS:");
  const char* const kStat = "(A31,'  =',F10.4)";
  BoxLine(recio::FormatLine(kStat, {"Mean of dependent variable     ", m.ybar}));
  BoxLine(recio::FormatLine(kStat, {"Std. Dev. of dependent variable", m.SY}));
  BoxLine(recio::FormatLine(kStat, {"Residual standard deviation    ", std::sqrt(m.s2)}));
  BoxLine(recio::FormatLine(kStat, {"R squared                      ", m.r2}));
  if (m.chi2 > 0.0) {
    BoxLine(recio::FormatLine("('Chi-squared for homogeneity test =',F10.2)", {m.chi2}));
    BoxLine(recio::FormatLine("('Degrees of freedom               =',I10)", {m.chi2_df}));
    BoxLine(recio::FormatLine("('Probability value for chi-squared=',F10.6)", {m.chi2_p}));
  }
  BoxLine("X means below are var. weighted OLS slopes.");
  if (m.K2 > 0)
    BoxLine(
        recio::FormatLine("('Slopes on ',A8,' to ',A8,' are fixed.')",
                          {PaddedVariableName(m.x[Z(m.K1)]), PaddedVariableName(m.x[Z(m.K - 1)])}));
  BoxLine(m.variant == 1   ? "Homosc. e(i,t). Pooled s based on b(i,ols)"
          : m.variant == 2 ? "Homosc. e(i,t). Common s based on b(ols)"
                           : "Heterosc. e(i,t). s(i) based on b(i,ols)");
  CloseBoxedTable();
}

// Posting b(GLS) and V(GLS) with b(W) as the means (restrictions tested, never imposed), the
// table of Gamma, the predictions and the stored results. false when a quiet imputation pass
// ends the estimation.
bool PublishModel(const RcmModel& m, int restriction_mode) {
  const int K = m.K;
  EstimationResult r = CoefficientTable(m, m.bgls, m.Vgls, m.bw);
  if (restriction_mode != 0) SetRestrictionMode(2);
  std::vector<int> list(Z(K) + 1, 0);
  for (int k = 1; k <= K; ++k) list[Z(k)] = m.x[Z(k - 1)];
  r.partials = LinearFunctionPartials(r.b, r.V, list, K);
  r.scalars = {{kScalarSsqrd, m.s2},
               {kScalarRsqrd, m.r2},
               {kScalarS, std::sqrt(m.s2)},
               {kScalarSumsqdev, m.ee},
               {kScalarRho, 0.0},
               {kScalarDegfrdm, static_cast<double>(m.n - K)},
               {kScalarSy, m.SY},
               {kScalarYbar, m.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(m.n)},
               {kScalarLogl, 0.0},
               {kScalarLmda, static_cast<double>(m.N), "NGROUP"},
               {kScalarTheta, 0.0}};
  r.stored.third = OneBased(m.bw);
  r.stored.third_name = "BETA_HAT";
  r.labels.names.assign(Z(K) + 1, EngineName());
  for (int k = 1; k <= K; ++k) GetVariableName(list[Z(k)], r.labels.names[Z(k)]);
  r.labels.list = list;
  r.labels.prefix1 = "B";
  r.table_entry.label = "RndmCoef";
  r.table_entry.statistics = {{"", 0.0}, {"", 0.0}, {"", 0.0}};
  const bool published = PublishEstimates(r, [&] {
    SetRestrictionMode(0);
    // The distribution of beta: mean b(GLS), covariance Gamma.
    DrawBoxFrame(12, 50);
    BoxLine("Estimate of the underlying distribution of");
    BoxLine("beta. Estimated mean is b(GLS). Estimated ");
    BoxLine("covar. matrix is sample estimate of Gamma.");
    CloseBoxedTable();
    EstimationResult dist = CoefficientTable(m, m.bgls, m.gamma, m.bw);
    dist.door = TableDoor::kPlain;
    PublishTable(dist);
    PredictLinearIndex(m.y, m.x, m.bgls, m.Vgls);
  });
  SetRestrictionMode(0);
  if (!published) return false;
  const std::vector<double> gamma = RowMajor(m.gamma);
  int err = 0;
  StoreNamedMatrix(std::span<const double>(gamma.data(), gamma.size()), EngineName("GAMMA"), K, K,
                   err);
  return true;
}

// One group's box under ;Output=1: its size, mean and standard deviation of y and the sums of
// squares of its OLS, GLS and predicted coefficients.
void WriteGroupBox(const RcmModel& m, int g, const Vector& bhat) {
  const GroupFit& f = m.fits[Z(g)];
  const Vector dg = f.b - m.bgls, dp = f.b - bhat;
  const double ss_ols = f.ee;
  const double ss_gls = f.ee + dg.dot(f.XX * dg);
  const double ss_pred = f.ee + dp.dot(f.XX * dp);
  DrawBoxFrame(0, 50);
  BoxLine("Group specific coefficient estimates");
  BoxLine(recio::FormatLine(
      g < 999 ? "('Prediction for group',I3,3X,A8)" : "('Prediction for group',I6,3X,A8)",
      {g + 1, m.labels[Z(g)]}));
  BoxLine(recio::FormatLine("('Number of Observations  =  ',F13.1)", {static_cast<double>(f.T)}));
  BoxLine(recio::FormatLine("('Group Mean of LHS       =  ',F13.5)", {f.ymean}));
  BoxLine(
      recio::FormatLine("('Group Std. Dev. of LHS  =  ',F13.5)", {std::sqrt(f.sst / (f.T - 1))}));
  BoxLine("Fit Measures for the Estimators");
  BoxLine("(When not OLS, Rsqrd = 1-ee/yy may be < 0!)");
  BoxLine("Estimator    Sum of Squares    R-squared");
  BoxLine(recio::FormatLine("(A10,F17.6,F13.6)", {"OLS       ", ss_ols, 1.0 - ss_ols / f.sst}));
  BoxLine(recio::FormatLine("(A10,F17.6,F13.6)", {"GLS       ", ss_gls, 1.0 - ss_gls / f.sst}));
  BoxLine(recio::FormatLine("(A10,F17.6,F13.6)", {"Prediction", ss_pred, 1.0 - ss_pred / f.sst}));
  CloseBoxedTable();
}

// The group-specific predictions b(GLS) + H(i)(b(i) - b(GLS)), H(i) = (Gamma^- + V(i)^-1)^-1
// V(i)^-1 (0 when Gamma's random block has no inverse), into BT when (N + 1) K <= 4000, with
// each group's box and table under ;Output=1.
void PredictGroups(const RcmModel& m) {
  const int K = m.K, N = m.N;
  const bool keep = (N + 1) * K <= kPredictionCells;
  if (m.output_level <= 0 && !keep) {
    Trace("Not enough room to save individual predictions.");
    return;
  }
  Matrix gamma_inverse = Matrix::Zero(K, K), block;
  const bool h_zero = !(m.K1 > 0 && Invert(m.gamma.topLeftCorner(m.K1, m.K1), block, false));
  if (!h_zero) gamma_inverse.topLeftCorner(m.K1, m.K1) = block;
  Matrix BT(K, N);
  for (int g = 0; g < N; ++g) {
    const GroupFit& f = m.fits[Z(g)];
    const Matrix Vi = GroupCovariance(m, f);
    Matrix Vii, H = Matrix::Zero(K, K);
    if (!h_zero && Invert(Vi, Vii, false)) {
      Matrix Hi;
      if (Invert(gamma_inverse + Vii, Hi, false)) H = Hi * Vii;
      if (m.K2 > 0) {
        H = H.triangularView<Eigen::Lower>();
        H.triangularView<Eigen::StrictlyUpper>() =
            H.transpose().triangularView<Eigen::StrictlyUpper>();
        H.bottomRows(m.K2).setZero();
        H.rightCols(m.K2).setZero();
      }
    }
    const Vector bhat = m.bgls + H * (f.b - m.bgls);
    BT.col(g) = bhat;
    if (m.output_level <= 0) continue;
    WriteGroupBox(m, g, bhat);
    const Matrix Vhat = m.Vgls + H * (Vi + m.gamma - m.Vgls) * H.transpose();
    EstimationResult group = CoefficientTable(m, bhat, Vhat, f.xmean);
    group.door = TableDoor::kPlain;
    PublishTable(group);
  }
  if (!keep) {
    Trace("Not enough room to save individual predictions.");
    return;
  }
  const std::vector<double> bt = RowMajor(BT);
  int err = 0;
  StoreNamedMatrix(std::span<const double>(bt.data(), bt.size()), EngineName("BT"), K, N, err);
}

}  // namespace

void FitRandomCoefficientsModel(const PanelLayoutRecord& layout) {
  const int restriction_mode = RestrictionMode();
  SetRestrictionMode(0);
  SetExitCode(ExitCode::kSettingUp);
  RcmModel m;
  if (!FitGroups(m, layout) || !FitPooledModel(m)) return;
  EstimateGammaAndTest(m);
  if (!FitGls(m)) return;
  WriteModelBox(m);
  if (!PublishModel(m, restriction_mode)) return;
  PredictGroups(m);
}

}  // namespace tbk
