// TSCS: groupwise regression models and the panel-corrected covariance (see
// groupwise_panel_regression.h).
#include "fsrc/linear/groupwise_panel_regression.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/linear_index_results.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr int kBadPeriods = 350;
constexpr int kOneGroup = 70;
constexpr int kTooBig = 349;
constexpr int kTooManyObservations = 672;
constexpr int kBadGroupList = 673;
constexpr int kMissingData = 451;
constexpr int kCollinear = 131;
constexpr int kSingularSigma = 213;
constexpr int kPerfectFit = 223;
constexpr int kObservationLimit = 200000;
constexpr int kRegressorLimit = 150;
constexpr int kGroupLimit = 100;
constexpr int kStepLimit = 100;
// Compared with the squared length of the change in b between two GLS passes, so the iteration
// settles once the change itself is shorter than about 3.2e-8.
constexpr double kSettled = 1e-15;
// Passed to InvertPositiveDefinite, which refuses a matrix whose smallest pivot is at most this
// fraction of the largest.
constexpr double kSingularRatio = 1e-13;
// ln(2 pi) + 1 = 1.837877 + 1. The added 1 is the quadratic form of a normal log-likelihood
// evaluated at its own variance estimate, which is why ReportModel adds only log determinants to
// c0.
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;

// The command's sub-commands as the text holds them: the key's first three letters and the
// text after its '=' (empty without one).
struct Subcommand {
  std::string key;
  std::string value;
  bool has_value = false;
};

// Cuts the command text at each ';', drops the verb and strips blanks. "TSCS;Lhs=y;Groups=1,
// 3;MLE" gives LHS with "y", GRO with "1,3" and MLE without a value. Values keep their case here;
// SplitList raises it later. Empty segments, such as the one after a closing ';', are passed over.
std::vector<Subcommand> ReadSubcommands() {
  std::vector<Subcommand> out;
  const int end = CommandBuffer.EndPosition() > 0 ? CommandBuffer.EndPosition() : 1;
  std::string text(CommandBuffer.View(1, end - 1));
  std::size_t from = 0;
  bool first = true;
  while (from <= text.size()) {
    std::size_t to = text.find(';', from);
    if (to == std::string::npos) to = text.size();
    std::string seg = text.substr(from, to - from);
    from = to + 1;
    if (first) {  // the verb
      first = false;
      continue;
    }
    seg.erase(std::remove(seg.begin(), seg.end(), ' '), seg.end());
    if (seg.empty()) continue;
    Subcommand s;
    // The key ends at three characters or at '=', whichever comes first, so longer spellings of a
    // sub-command meet in one key and a short key does not swallow its value.
    for (std::size_t i = 0; i < seg.size() && s.key.size() < 3 && seg[i] != '='; ++i)
      s.key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(seg[i]))));
    const std::size_t eq = seg.find('=');
    if (eq != std::string::npos) {
      s.has_value = true;
      s.value = seg.substr(eq + 1);
    }
    out.push_back(s);
  }
  return out;
}

// When a key is repeated the first one wins. The pointer leads into subs, so it holds only while
// that vector lives unchanged.
const Subcommand* FindSubcommand(const std::vector<Subcommand>& subs, std::string_view key) {
  for (const Subcommand& s : subs)
    if (s.key == key) return &s;
  return nullptr;
}

// Items come back in upper case, so ;Groups= entries match ;Labels= names however either was
// typed. "a,,b" gives three items with an empty one in the middle, while a trailing comma adds
// none and an empty text gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else {
      item.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// The panel: group i's T values of y and T x K rows of X, in period order.
struct TscsPanel {
  // N groups of T periods, K regressors and n = N * T rows. LoadPanel and PanelFromArrays leave n
  // alone; RunTscsCommand sets it before either estimator reads it.
  int N = 0, T = 0, K = 0, n = 0;
  std::vector<Vector> y;
  std::vector<Matrix> X;
  std::vector<int> rows;  // the data-area rows in sample order
};

// One command's settings and its running state. RunTscsCommand fills the settings; st then carries
// the autocorrelations, the pooled variance and the log-likelihoods from each model to the later
// ones, which is why the models have to run in sequence.
struct TscsRun {
  TscsPanel p;
  int yv = 0;
  std::vector<int> x;
  bool mle = false;
  bool ols_tables = false;
  // For example 23 stands for S1 with R2: the tens digit less one is the stage, the units digit
  // less one the cycle.
  int code = 0;  // 10(S+1) + (R+1), 0: the whole sequence
  // RunSequence reads this only when code is 0; a single requested model fixes its own last cycle.
  int cycles = 1;
  // One flag per group. A covariance between two groups is kept only when both flags are set. It
  // is filled for the GLS sequence alone, as the panel-corrected route does not read it.
  std::vector<bool> listed;
  std::vector<std::string> labels;  // the ;Labels= names (none: the group numbers)
  TscsModelState st;
  // The part of the log-likelihood that is the same for all the models: -n/2 times (ln(2 pi) + 1).
  double c0 = 0.0;
};

// The transformed panel of a cycle (Prais-Winsten with each group's coefficient), laid out by
// period: yt[t] the N values, Xt[t] the N x K rows of period t.
struct PeriodData {
  std::vector<Vector> yt;
  std::vector<Matrix> Xt;
};

// Coefficients of zero just rearrange the data by period, which is how the least-squares routes
// use it. Each coefficient must lie strictly inside -1..1, or the first row's factor is zero or
// not a number; EstimateAutocorrelations keeps to that.
PeriodData Transform(const TscsPanel& p, const std::vector<double>& r) {
  PeriodData d;
  d.yt.assign(Z(p.T), Vector::Zero(p.N));
  d.Xt.assign(Z(p.T), Matrix::Zero(p.N, p.K));
  for (int i = 0; i < p.N; ++i) {
    const double rho = r[Z(i)];
    const Vector& y = p.y[Z(i)];
    const Matrix& X = p.X[Z(i)];
    // The first period is scaled rather than dropped, so every group keeps T rows and the divisors
    // stay the same in all cycles. With rho = 0.6 the first row is multiplied by 0.8 and the
    // second becomes y2 - 0.6 y1.
    const double head = std::sqrt(1.0 - rho * rho);
    for (int t = 0; t < p.T; ++t) {
      if (t == 0) {
        d.yt[0](i) = head * y(0);
        d.Xt[0].row(i) = head * X.row(0);
      } else {
        d.yt[Z(t)](i) = y(t) - rho * y(t - 1);
        d.Xt[Z(t)].row(i) = X.row(t) - rho * X.row(t - 1);
      }
    }
  }
  return d;
}

// b = (sum_t X_t' W X_t)^-1 sum_t X_t' W y_t, W the identity when null (a diagonal W is
// applied by rows); false when the moment matrix is singular.
bool GlsPass(const PeriodData& d, const Matrix* W, Vector& b, Matrix& XWXi) {
  // XWXi comes back unscaled. It is the covariance of b only when W already holds inverse
  // variances; with identity weights the caller must multiply it by the residual variance. When
  // the result is false, b has not been set by this pass.
  const int K = static_cast<int>(d.Xt[0].cols());
  Matrix XWX = Matrix::Zero(K, K);
  Vector XWy = Vector::Zero(K);
  // The zero tolerance accepts only off-diagonal elements that are exactly 0, so the shortcut by
  // rows cannot change the estimates. S0 and S1 weights take it.
  const bool diagonal = W != nullptr && W->isDiagonal(0.0);
  for (std::size_t t = 0; t < d.Xt.size(); ++t) {
    if (W == nullptr) {
      XWX.noalias() += d.Xt[t].transpose() * d.Xt[t];
      XWy.noalias() += d.Xt[t].transpose() * d.yt[t];
    } else {
      const Matrix WX =
          diagonal ? Matrix(W->diagonal().asDiagonal() * d.Xt[t]) : Matrix(*W * d.Xt[t]);
      XWX.noalias() += d.Xt[t].transpose() * WX;
      // WX' y equals X' W y only because W is symmetric; a weight matrix that was not would need
      // its own product here.
      XWy.noalias() += WX.transpose() * d.yt[t];
    }
  }
  if (!InvertPositiveDefinite(XWX, XWXi, kSingularRatio)) return false;
  b = XWXi * XWy;
  return true;
}

// Sigma = E'E / T at b, the pairs of groups not both listed set to 0.
Matrix ResidualCovariance(const PeriodData& d, const Vector& b, const std::vector<bool>& listed) {
  // The divisor is T with no degrees-of-freedom correction, as the log-likelihoods in ReportModel
  // assume. The sum of T outer products has rank T at most, so the full matrix has no inverse when
  // N exceeds T.
  const int N = static_cast<int>(d.yt[0].size());
  const int T = static_cast<int>(d.yt.size());
  Matrix S = Matrix::Zero(N, N);
  for (int t = 0; t < T; ++t) {
    const Vector e = d.yt[Z(t)] - d.Xt[Z(t)] * b;
    S.noalias() += e * e.transpose();
  }
  S /= T;
  // What remains is the block of listed groups plus single variances, so the matrix cannot lose
  // its positive semidefiniteness here. With four groups and 1 and 3 listed, only s13 and s31
  // survive off the diagonal.
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j)
      if (i != j && !(listed[Z(i)] && listed[Z(j)])) S(i, j) = 0.0;
  return S;
}

double ChiSquaredQuantile(int df, double p) {
  double x = 0.0;
  InverseCdfBySearch(df, 0, 2, x, p);
  return x;
}

// The 7-line notice of a panel too wide for GLS.
void WriteWideNotice(int T, int N) {
  const std::string rule = "+-----------------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine(
      "('| You have T =',I4,' periods and N =',I6,' groups. When N > T |')", {T, N}));
  WriteOutputLine("| the NxN residual covariance matrix EtE/T has rank   T < N |");
  WriteOutputLine("| and cannot be inverted. The full GLS estimator cannot be  |");
  WriteOutputLine("| computed. The results below include only OLS with a cor-  |");
  WriteOutputLine("| rection to the estimated covariance matrix.               |");
  WriteOutputLine(rule);
}

EngineName NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return name;
}

// ---------------------------------------------------------------- panel-corrected OLS

// Least squares with the panel-corrected covariance (X'X)^-1 M (X'X)^-1, M = sum_t X_t' S X_t
// with S = E'E/T (E the T x N residuals), formed as (1/T) sum_t (E X_t)'(E X_t) without the
// N x N matrix. false when X'X is singular.
bool PanelCorrectedCore(const PeriodData& d, Vector& b, Matrix& V) {
  // Since E'E = T S, the product (E X_t)'(E X_t) equals T X_t' S X_t, and dividing the sum by T
  // once gives M. No inverse of S is needed, so this works with more groups than periods, and the
  // largest residual array is T x N.
  const int N = static_cast<int>(d.yt[0].size());
  const int T = static_cast<int>(d.yt.size());
  const int K = static_cast<int>(d.Xt[0].cols());
  Matrix XXi;
  if (!GlsPass(d, nullptr, b, XXi)) return false;
  Matrix E(T, N);
  for (int t = 0; t < T; ++t) E.row(t) = (d.yt[Z(t)] - d.Xt[Z(t)] * b).transpose();
  Matrix M = Matrix::Zero(K, K);
  for (int t = 0; t < T; ++t) {
    const Matrix EX = E * d.Xt[Z(t)];
    M.noalias() += EX.transpose() * EX;
  }
  M /= T;
  V = XXi * M * XXi;
  return true;
}

// Ordinary least squares on the untransformed panel. The fit measures in the box come from the
// pooled residuals; only the covariance handed to the results carries the panel correction.
void RunPanelCorrected(TscsRun& run) {
  const TscsPanel& p = run.p;
  const int N = p.N, T = p.T, K = p.K, n = p.n;
  const std::vector<double> none(Z(N), 0.0);
  const PeriodData d = Transform(p, none);
  Vector b;
  Matrix V;
  if (!PanelCorrectedCore(d, b, V)) {
    RefuseWithExitCode(kCollinear, ExitCode::kSingularMatrix);
    return;
  }
  double ee = 0.0, sy = 0.0, syy = 0.0;
  LeastSquaresBoxWordsRecord words;
  {
    // The Durbin-Watson statistic of the residuals in the order of the groups' rows.
    double num = 0.0, prev = 0.0;
    // The residuals form one series, group after group, so the numerator has n - 1 squared
    // differences, including those from one group's last period to the next group's first.
    bool first = true;
    for (int i = 0; i < N; ++i)
      for (int t = 0; t < T; ++t) {
        const double e = d.yt[Z(t)](i) - d.Xt[Z(t)].row(i).dot(b);
        if (!first) num += (e - prev) * (e - prev);
        first = false;
        prev = e;
      }
    double den = 0.0;
    for (int t = 0; t < T; ++t) den += (d.yt[Z(t)] - d.Xt[Z(t)] * b).squaredNorm();
    words.dw_switch = 1;
    words.dw = den > 0.0 ? num / den : 0.0;
    // The usual approximation from the statistic: a Durbin-Watson value of 1.5 gives 0.25, and 2
    // gives 0.
    words.rho = 1.0 - words.dw / 2.0;
  }
  for (int t = 0; t < T; ++t) {
    ee += (d.yt[Z(t)] - d.Xt[Z(t)] * b).squaredNorm();
    sy += d.yt[Z(t)].sum();
    syy += d.yt[Z(t)].squaredNorm();
  }
  const double ybar = sy / n;
  const double tss = syy - n * ybar * ybar;
  const double r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  const double s_y = std::sqrt(std::max(0.0, tss / (n - 1)));
  // This standard error divides by n - K, whereas the residual covariance inside V divides by T.
  const double s = std::sqrt(ee / (n - K));
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("OLS with Panel Corrected Covariance Matrix");
  OutputPageBuffer.count = 1;
  PrintLeastSquaresResultsBox(K, NameOf(run.yv), ybar, s_y, r2, s, n, kOrdinaryLeastSquares, words);
  EstimationResult r;
  r.b = OneBased(b);
  r.V = OneBased(V);
  r.codes = OneBased(run.x);
  r.least_squares = true;
  r.partials = LinearFunctionPartials(r.b, r.V, OneBased(run.x), K);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(K)}, {kScalarNreg, static_cast<double>(T)}};
  r.labels.names.assign(Z(K) + 1, EngineName());
  r.labels.list = OneBased(run.x);
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  PublishEstimates(r, [&] { PredictLinearIndex(run.yv, run.x, b, V); });
}

// ---------------------------------------------------------------- the GLS sequence

const char* const kSigmaForms[3] = {"Homoskedastic Regression            (S0)",
                                    "Groupwise Het. Regression           (S1)",
                                    "Groupwise Het. and Correlated       (S2)"};
const char* const kRhoForms[3] = {"Nonautocorrelated disturbances      (R0)",
                                  "Common autocorrelation              (R1)",
                                  "Group specific autocorrelation      (R2)"};

void PrintModelMatrices(const TscsRun& run, const Matrix& S);

// The LM statistic against cross-group correlation: T sum over pairs i > j of
// s_ij^2 / (s_ii s_jj), over the pairs whose variances are positive.
double CorrelationLm(const Matrix& S, int T) {
  // Each term is T times a squared correlation: with T = 20, variances 4 and 1 and covariance 1,
  // the pair adds 20 * 1 / 4 = 5.
  double lm = 0.0;
  for (Eigen::Index i = 1; i < S.rows(); ++i)
    for (Eigen::Index j = 0; j < i; ++j)
      if (S(i, i) > 0.0 && S(j, j) > 0.0) lm += T * S(i, j) * S(i, j) / (S(i, i) * S(j, j));
  return lm;
}

// The model's log-likelihood, tests and box. false after error 213.
bool ReportModel(TscsRun& run, const Matrix& S) {
  // Relies on the order of the stages: pooled_variance must come from S0 of this cycle, and the S2
  // likelihood ratio reads the logl_s1 that S1 left. The log-likelihood is concentrated: c0 less
  // T/2 times the log determinant of the model's covariance, which for S0 reduces to n/2 times the
  // log of the pooled variance.
  TscsModelState& st = run.st;
  const int N = run.p.N, T = run.p.T, n = run.p.n;
  const int s = st.stage, R = st.cycle;
  double adj = 0.0;
  if (R > 0)
    for (int i = 0; i < N; ++i) {
      const double r = R == 1 ? st.common_rho : st.rho[Z(i)];
      // The log Jacobian of scaling each group's first period: a coefficient of 0.6 adds 0.5
      // ln(0.64) = -0.223. The cap on the square keeps the logarithm finite.
      adj += 0.5 * std::log(1.0 - std::min(r * r, 0.999999));
    }
  double logl = 0.0;
  if (s == 0) {
    logl = run.c0 - 0.5 * n * std::log(st.pooled_variance);
  } else if (s == 1) {
    for (int i = 0; i < N; ++i) logl += std::log(S(i, i));
    logl = run.c0 - 0.5 * T * logl;
  } else {
    const Eigen::LLT<Matrix> llt(S);
    if (llt.info() != Eigen::Success) {
      RefuseWithExitCode(kSingularSigma, ExitCode::kSingularMatrix);
      return false;
    }
    double log_det = 0.0;
    // The determinant is the squared product of the Cholesky diagonal, hence the factor 2; summing
    // logs avoids overflow or underflow with many groups.
    for (int i = 0; i < N; ++i) log_det += 2.0 * std::log(llt.matrixL()(i, i));
    logl = run.c0 - 0.5 * T * log_det;
  }
  logl += adj;
  st.logl[s][R] = logl;
  st.reached[s][R] = true;
  if (s == 1) st.logl_s1 = logl;

  std::vector<std::string> box;
  box.push_back("Groupwise Regression Models");
  box.push_back(recio::FormatLine("('Estimator = ',17X,A19)",
                                  {run.mle ? "MLE by Iterated GLS" : "2 Step GLS         "}));
  box.push_back(kSigmaForms[s]);
  box.push_back(kRhoForms[R]);
  if (R == 1) {
    box.push_back(recio::FormatLine("('Autocorrelation coeff.        r =',F7.5)", {st.common_rho}));
  } else if (R == 2) {
    box.push_back("Autocorrelation coefficients:");
    for (int i = 0; i < N; i += 8) {
      std::vector<recio::FormatItem> row;
      for (int j = i; j < std::min(N, i + 8); ++j) row.emplace_back(st.rho[Z(j)]);
      box.push_back(recio::FormatLine("(8(F5.3,1X))", row));
    }
  }
  const double s2 = st.pooled_variance;
  if (s == 0) {
    box.push_back(recio::FormatLine("(A36,F12.4)", {"Pooled OLS residual variance (SS/nT)=", s2}));
    // The pooled variance is that of the transformed data; dividing by 1 - r^2 turns it back into
    // the variance of the disturbance itself. A variance of 3 with r = 0.5 gives 4.
    if (R == 1)
      box.push_back(recio::FormatLine(
          "(A36,F12.4)", {"Corrected residual var.= (s2/(1-r2) =",
                          s2 / (1.0 - std::min(st.common_rho * st.common_rho, 0.9999))}));
  }
  auto df_line = [&](int df) {
    box.push_back(recio::FormatLine(
        "('Deg.Fr. =',I5,2(' C*(',F3.2,') = ',F6.2))",
        {df, 0.95, ChiSquaredQuantile(df, 0.95), 0.99, ChiSquaredQuantile(df, 0.99)}));
  };
  auto stat_line = [&](const char* name, double v) {
    box.push_back(recio::FormatLine("(A20,'statistic      =',F12.4)", {name, v}));
  };
  if (s <= 1) {
    // With T = 20, group variances 3 and 1 and s2 = 2, the multiplier statistic is 10 * (0.25 +
    // 0.25) = 5, the Wald statistic 10 * (0.111 + 1) = 11.11 and the likelihood ratio 40 ln 2 - 20
    // ln 3 = 5.75.
    double lm = 0.0, w = 0.0, lr = n * std::log(s2);
    for (int i = 0; i < N; ++i) {
      // The floor keeps the ratio s2 / q and the logarithm finite for a group that fits almost
      // exactly.
      const double q = std::max(S(i, i), 1e-8);
      lm += (q / s2 - 1.0) * (q / s2 - 1.0);
      w += (s2 / q - 1.0) * (s2 / q - 1.0);
      lr -= T * std::log(q);
    }
    lm *= 0.5 * T;
    w *= 0.5 * T;
    box.push_back("Test statistics for homoscedasticity:");
    df_line(N - 1);
    if (s == 0) stat_line("Lagrange multiplier ", lm);
    stat_line("Wald                ", w);
    stat_line("Likelihood ratio    ", lr);
    if (s == 1) {
      box.push_back("Test statistics against the correlation");
      stat_line("Lagrange multiplier ", CorrelationLm(S, T));
    }
  } else {
    box.push_back("Test statistics against the correlation");
    // One degree of freedom for each pair of groups: 10 for five groups.
    df_line(N * (N - 1) / 2);
    box.push_back("Test statistics against the correlation");
    // S1 is S2 with the covariances set to 0, so twice the gain over the S1 value of the same
    // cycle is the statistic.
    stat_line("Likelihood ratio    ", 2.0 * (logl - st.logl_s1));
  }
  box.push_back(recio::FormatLine("('Log-likelihood function =',10X,F13.6)", {logl}));
  WriteFramedBox(box, 60);
  // Models that only lead up to a single requested one still get their box, but not their
  // matrices. Stage 1 in cycle 2 matches code 23.
  const bool requested = run.code == 0 || run.code == 10 * (s + 1) + R + 1;
  if (OptimizerSettings.output_level == 4 && requested) PrintModelMatrices(run, S);
  return true;
}

// ;Output=4: the model's disturbance covariance (and for S2 its correlations), and in cycles
// R1 and R2 the covariance of the untransformed disturbances, rows and columns named by the
// groups (through the variable-name slots from 901, which take back their names afterwards).
void PrintModelMatrices(const TscsRun& run, const Matrix& S) {
  // The names must be put back before returning, because the table is shared by the whole program:
  // with 91 groups or more the borrowed slots reach 991, the one dynamic_panel_gmm.cpp uses for
  // the lagged variable. An early return added between the two loops would leave group names in
  // it.
  const TscsModelState& st = run.st;
  const int N = run.p.N;
  constexpr int kFirstLabelSlot = 901;
  std::vector<EngineName> kept(Z(N));
  std::vector<int> idx(Z(N));
  for (int i = 0; i < N; ++i) {
    const int slot = kFirstLabelSlot + i;
    kept[Z(i)] = VariableNameTable[At(slot)];
    // Groups beyond the end of the ;Labels= list fall back to their numbers.
    VariableNameTable[At(slot)] =
        EngineName(i < static_cast<int>(run.labels.size()) ? run.labels[Z(i)]
                                                           : recio::FormatLine("(I6,2X)", {i + 1}));
    idx[Z(i)] = slot;
  }
  auto print = [&](const Matrix& m, bool correlation) {
    const std::vector<double> a = RowMajor(m);
    std::vector<int> names(idx);
    PrintCovarianceMatrix(a, correlation ? -N : N, names, "c(ei,ej)");
  };
  auto title = [](const char* kind) {
    WriteOutputLine(recio::FormatLine("('Estd. disturbance ',A11,' matrix')", {kind}));
  };
  title("Covariance ");
  print(S, false);
  if (st.stage == 2) {
    // The tiny floor only prevents a division by zero for a group with no residual variance.
    const Vector d = S.diagonal().cwiseMax(1e-300).cwiseSqrt();
    title("Correlation");
    print(d.cwiseInverse().asDiagonal() * S * d.cwiseInverse().asDiagonal(), true);
  }
  if (st.cycle > 0) {
    Matrix U = S;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        if (i != j && st.stage < 2) {
          U(i, j) = 0.0;
          continue;
        }
        const double r = st.common_rho;
        // For AR(1) disturbances the covariance across two groups is s_ij / (1 - r_i r_j), and on
        // the diagonal the divisor is 1 - r_i^2. With s_ij = 0.5 and coefficients 0.5 and 0.4 the
        // result is 0.5 / 0.8 = 0.625. Cycle 1 has one coefficient for all groups, so its divisor
        // is the same everywhere.
        U(i, j) /=
            st.cycle == 1 ? 1.0 - std::min(r * r, 0.99999) : 1.0 - st.rho[Z(i)] * st.rho[Z(j)];
      }
    WriteOutputLine("Autocorrelation corrected SIGMA");
    WriteOutputLine("Covariances for untransformed residuals");
    print(U, false);
  }
  for (int i = 0; i < N; ++i) VariableNameTable[At(kFirstLabelSlot + i)] = kept[Z(i)];
}

// The table of log-likelihoods of the models run.
void WriteLoglTable(const TscsRun& run) {
  const TscsModelState& st = run.st;
  const int N = run.p.N, K = run.p.K;
  // Columns appear for the cycles whose S0 model was run, either one or all three in the whole
  // sequence.
  int cycles = 0;
  for (int R = 0; R < 3; ++R)
    if (st.reached[0][R]) cycles = R + 1;
  WriteOutputLine("      Log-likelihood functions for estimated models");
  auto frame = [&] {
    std::string l = "    +";
    for (int R = 0; R < cycles; ++R) l += "--------------------+";
    WriteOutputLine(l);
  };
  frame();
  std::string head = "    |";
  for (int R = 0; R < cycles; ++R) head += recio::FormatLine("(9X,A1,I1,9X,'|')", {"R", R});
  WriteOutputLine(head);
  std::string sub = "    |";
  for (int R = 0; R < cycles; ++R) sub += " Log-L   Parameters |";
  WriteOutputLine(sub);
  frame();
  for (int s = 0; s < 3; ++s) {
    std::string row = recio::FormatLine("('S',I1,'  |')", {s});
    for (int R = 0; R < cycles; ++R) {
      // Coefficients, then variance terms, then autocorrelations. With K = 4 and five groups, S2
      // under R1 counts 4 + 15 + 1 = 20.
      const int params = K +
                         (s == 0   ? 1
                          : s == 1 ? N
                                   : N * (N + 1) / 2) +
                         (R == 0   ? 0
                          : R == 1 ? 1
                                   : N);
      row += recio::FormatLine("(F11.3,I6,3X,'|')", {st.logl[s][R], params});
    }
    WriteOutputLine(row);
  }
  frame();
}

void PostFinal(TscsRun& run, const Vector& b, const Matrix& V, const Matrix& S) {
  const int N = run.p.N, K = run.p.K, T = run.p.T;
  const TscsModelState& st = run.st;
  // A single requested model can stop the sequence before later cells of the table are filled, so
  // the table goes only with the whole sequence.
  const bool table = run.mle && run.code == 0;
  EstimationResult r;
  r.b = OneBased(b);
  r.V = OneBased(V);
  r.codes = OneBased(run.x);
  r.partials = LinearFunctionPartials(r.b, r.V, OneBased(run.x), K);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarRho, st.common_rho},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(T)}};
  r.stored.third = OneBased(S);
  r.stored.third_name = "SIGMA";
  r.labels.names.assign(Z(K) + 1, EngineName());
  r.labels.list = OneBased(run.x);
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  r.table_entry.label = "TsrsXsct";
  // The statistic is labelled only when cycle 2 was reached; otherwise its label stays empty.
  r.table_entry.statistics = {{st.reached[0][2] ? "Avg. RHO" : "", st.common_rho}};
  // The box went out line by line: nothing of an earlier model stays for the table to show.
  ClearPageBuffer();
  PublishEstimates(r, [&] {
    if (table) WriteLoglTable(run);
    PredictLinearIndex(run.yv, run.x, b, V);
    int err = 0;
    StoreNamedMatrix(st.rho, EngineName("TSCS_RHO"), N, 1, err);
  });
}

// The weights of the next GLS pass: the inverse of Sigma, of its diagonal only for S1
// (stage 1) and for the step from S0 to S1. false after error 213.
bool InverseWeights(const Matrix& S, bool diagonal_only, Matrix& W) {
  // With diagonal_only the covariances in S are ignored and W stays exactly diagonal, which lets
  // GlsPass take its shortcut. The negated comparison refuses a variance that is not a number as
  // well as one that is zero or negative.
  const int N = static_cast<int>(S.rows());
  if (!diagonal_only) {
    if (InvertPositiveDefinite(S, W, kSingularRatio)) return true;
    RefuseWithExitCode(kSingularSigma, ExitCode::kSingularMatrix);
    return false;
  }
  W = Matrix::Zero(N, N);
  for (int i = 0; i < N; ++i) {
    if (!(S(i, i) > 0.0)) {
      RefuseWithExitCode(kSingularSigma, ExitCode::kSingularMatrix);
      return false;
    }
    W(i, i) = 1.0 / S(i, i);
  }
  return true;
}

// Each group's AR(1) coefficient from the least-squares residuals at b, and their mean.
void EstimateAutocorrelations(const PeriodData& d, const Vector& b, TscsModelState& st) {
  // Needs T of at least 2, since the sums run over T - 1 neighbouring pairs. Residuals 1, 0.5,
  // -0.5, -1 have mean 0, so v = 1.5 / 3 = 0.5, c = 0.75 / 3 = 0.25 and the coefficient is 0.5.
  const int N = static_cast<int>(d.yt[0].size());
  const int T = static_cast<int>(d.yt.size());
  Matrix E(T, N);
  for (int t = 0; t < T; ++t) E.row(t) = (d.yt[Z(t)] - d.Xt[Z(t)] * b).transpose();
  double sum = 0.0;
  for (int i = 0; i < N; ++i) {
    const Vector e = E.col(i);
    const double ebar = e.mean();
    // The mean is taken over all T residuals but the squares over the last T - 1, so the
    // difference can fall to zero or below; the floor keeps the divisor positive.
    const double v = std::max(e.tail(T - 1).squaredNorm() / (T - 1) - ebar * ebar, 1e-9);
    const double c = e.head(T - 1).dot(e.tail(T - 1)) / (T - 1) - ebar * ebar;
    double rho = c / v;
    // Pulling the coefficient inside the unit interval keeps the square root in Transform and the
    // logarithm in ReportModel defined.
    if (std::fabs(rho) >= 1.0) rho = rho > 0.0 ? 0.99 : -0.99;
    st.rho[Z(i)] = rho;
    sum += rho;
  }
  st.common_rho = sum / N;
}

// One model of the sequence from the weights W: the GLS passes (iterated under ;MLE in S1 and
// S2), its covariance and results. S receives the model's residual covariance. 1: done, 0:
// the posted model is done, -1: an error ended the command.
int RunStage(TscsRun& run, const PeriodData& d, Matrix& W, Matrix& S, bool final) {
  // Each pass estimates b from W and S from b; when iterating, S is inverted into the next W and
  // the loop repeats. W is the caller's matrix and is overwritten on the way. On leaving the loop
  // S belongs to the final b, while XWXi belongs to the weights that produced it.
  TscsModelState& st = run.st;
  const int N = run.p.N, s = st.stage;
  Vector b, b_old = Vector::Zero(run.p.K);
  Matrix XWXi;
  const bool iterate = run.mle && s > 0;
  st.steps = 0;
  for (;;) {
    if (!GlsPass(d, &W, b, XWXi)) {
      RefuseWithExitCode(kCollinear, ExitCode::kSingularMatrix);
      return -1;
    }
    S = ResidualCovariance(d, b, run.listed);
    // b_old starts at zero, so the first pass is compared with the zero vector and ordinarily
    // leads to a second one.
    if (!iterate || (b - b_old).squaredNorm() <= kSettled) break;
    // Reached on the hundredth pass. It is not an error: the trace line is written and the model
    // is reported from the last estimates.
    if (st.steps >= kStepLimit - 1) {
      const std::string t = "Maximum iterations in parameter search. Exit status=1.";
      WriteTraceLine(t, static_cast<int>(t.size()), 3);
      ++st.steps;
      break;
    }
    ++st.steps;
    b_old = b;
    if (!InverseWeights(S, s == 1, W)) return -1;
  }
  Matrix V = XWXi;
  if (s == 0) {
    // Each diagonal element is a group's sum of squares over T, so the mean of the diagonal is the
    // total sum of squares over N * T.
    st.pooled_variance = S.trace() / N;
    if (!(st.pooled_variance > 0.0)) {
      RefuseWithExitCode(kPerfectFit, ExitCode::kSingularMatrix);
      return -1;
    }
    // S0 is fitted with identity weights, so its moment inverse still lacks the variance. In S1
    // and S2 the weights already contain it and V stays as it is.
    V = st.pooled_variance * XWXi;
    // Only the untransformed data of cycle 0 show the autocorrelation of the disturbances. Cycles
    // 1 and 2 both use these same values, and re-estimating from their transformed residuals would
    // overwrite them with what is left after the transform.
    if (st.cycle == 0) EstimateAutocorrelations(d, b, st);
  } else if (s == 1 && !(S.diagonal().minCoeff() > 0.0)) {
    // ReportModel takes the logarithm of each of these variances next, so a zero has to be stopped
    // here.
    RefuseWithExitCode(kSingularSigma, ExitCode::kSingularMatrix);
    return -1;
  }
  if (!ReportModel(run, S)) return -1;
  if (final) {
    PostFinal(run, b, V, S);
    return 0;
  }
  if (run.ols_tables) {
    EstimationResult t;
    t.b = OneBased(b);
    t.V = OneBased(V);
    t.codes = OneBased(run.x);
    t.door = TableDoor::kPlain;
    ClearPageBuffer();
    PublishTable(t);
  }
  return 1;
}

// The cycles R form the outer loop and the stages S0, S1, S2 the inner one. A requested model
// still runs everything before it: code 23 goes through cycles 0 and 1 in full, then S0 and S1 of
// cycle 2, where it is posted and the sequence ends.
void RunSequence(TscsRun& run) {
  TscsPanel& p = run.p;
  TscsModelState& st = run.st;
  const int N = p.N;
  st.rho.assign(Z(N), 0.0);
  const int want_s = run.code > 0 ? run.code / 10 - 1 : -1;
  const int want_r = run.code > 0 ? run.code % 10 - 1 : -1;
  const int last_cycle = run.code > 0 ? want_r : run.cycles - 1;
  for (int R = 0; R <= last_cycle; ++R) {
    st.cycle = R;
    std::vector<double> r(Z(N), 0.0);
    // Cycle 1 gives every group the mean coefficient and cycle 2 gives each its own; both were set
    // by S0 of cycle 0.
    if (R == 1) r.assign(Z(N), st.common_rho);
    if (R == 2) r = st.rho;
    const PeriodData d = Transform(p, r);
    // Reset for each cycle, because S0 must start from equal weights and not from what the
    // previous cycle's S2 left behind.
    Matrix W = Matrix::Identity(N, N);
    Matrix S;
    for (int s = 0; s < 3; ++s) {
      st.stage = s;
      const bool final =
          (s == want_s && R == want_r) || (run.code == 0 && s == 2 && R == last_cycle);
      const int done = RunStage(run, d, W, S, final);
      if (done <= 0) return;
      // The next stage's weights: the inverse of this Sigma (its diagonal for S1).
      if (s < 2 && !InverseWeights(S, s == 0, W)) return;
    }
  }
}

// ;Groups=: the groups whose pairs keep their covariances, by number or by ;Labels= name.
// false after error 673.
bool ReadGroupList(TscsRun& run, const std::vector<Subcommand>& subs, int N) {
  // Without the sub-command the flags stay as the caller set them, all true. With ;Groups=1,3 just
  // the covariance between groups 1 and 3 is estimated, and the other groups keep only their
  // variances.
  const Subcommand* g = FindSubcommand(subs, "GRO");
  if (g == nullptr) return true;
  run.listed.assign(Z(N), false);
  const std::vector<std::string> items = SplitList(g->value);
  bool ok = g->has_value && !items.empty();
  for (const std::string& item : items) {
    const auto hit = std::find(run.labels.begin(), run.labels.end(), item);
    // A label is looked for before the text is read as a number, so a label made of digits takes
    // precedence over the group with that number. A label placed beyond the Nth position gives a
    // number above N and is refused.
    long number = hit - run.labels.begin() + 1;
    if (hit == run.labels.end()) {
      char* end = nullptr;
      number = std::strtol(item.c_str(), &end, 10);
      // Text left over after the digits, as in "3X", makes the number 0, which the range test
      // refuses.
      if (item.empty() || *end != '\0') number = 0;
    }
    ok = ok && number >= 1 && number <= N;
    if (ok) run.listed[Z(static_cast<int>(number) - 1)] = true;
  }
  if (!ok)
    RefuseWithExitCode(kBadGroupList, ExitCode::kSettingUp, "TSCS: Error reading ;GROUP=list...");
  return ok;
}

// Reads the panel: the sample's rows, by group (or by period with ;Fix), with no missing value.
bool LoadPanel(TscsRun& run, int N, int T, bool by_period) {
  // Requires N * T to equal the sample count, which RunTscsCommand has checked; otherwise the
  // group and period worked out from a row's position could fall outside the arrays.
  TscsPanel& p = run.p;
  p.N = N;
  p.T = T;
  p.K = static_cast<int>(run.x.size());
  p.y.assign(Z(N), Vector::Zero(T));
  p.X.assign(Z(N), Matrix::Zero(T, p.K));
  std::vector<int> list{run.yv};
  list.insert(list.end(), run.x.begin(), run.x.end());
  bool missing = false;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int k, int row, const double* v) {
    for (std::size_t j = 0; j < list.size(); ++j)
      if (IsMissingValue(v[j])) missing = true;
    const int o = k - 1;
    // With three groups and four periods, the sixth row (o = 5) is group 1, period 1 when the data
    // run by group, and group 2, period 1 when they run by period, all counted from 0.
    const int i = by_period ? o % N : o / T;
    const int t = by_period ? o / N : o % T;
    p.y[Z(i)](t) = v[0];
    for (int j = 0; j < p.K; ++j) p.X[Z(i)](t, j) = v[1 + j];
    p.rows.push_back(row);
  });
  if (missing) {
    RefuseWithExitCode(kMissingData, ExitCode::kSettingUp,
                       "TSCS: missing data in the sample. Panel must be complete.");
    return false;
  }
  return true;
}

}  // namespace

// Settles the options and limits first, then loads the data, then runs one of two estimators:
// least squares with the panel-corrected covariance, or the sequence of GLS models. Each refusal
// returns before the panel is read, except the one for missing values.
void RunTscsCommand(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  ClusterSampleSpecRecord::cluster() = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  TscsRun run;
  run.yv = M.entry[At(1)];
  for (int k = 1; k <= M.rhs_count; ++k) run.x.push_back(M.entry[At(M.lhs_count + k)]);
  const std::vector<Subcommand> subs = ReadSubcommands();
  const int T = ModelCommandSwitches.form(1);
  const int n = DataAreaShape.SampleCount;
  if (T <= 0) {
    RefuseWithExitCode(kBadPeriods, ExitCode::kSettingUp);
    return;
  }
  // One period leaves each group a single residual: no variance or autocorrelation of its own.
  if (T == 1) {
    RefuseWithExitCode(kBadPeriods, ExitCode::kSettingUp);
    return;
  }
  // Integer division drops any remainder; the later comparison of N * T with n catches it. A
  // sample of 100 with T = 30 gives N = 3, and 90 is not 100.
  const int N = n / T;
  if (N == 1) {
    RefuseWithExitCode(kOneGroup, ExitCode::kSettingUp);
    return;
  }
  // Restrictions on the coefficients are not built for these models.
  if (FindSubcommand(subs, "CLS") != nullptr) {
    ReportFormNotAvailable("TSCS;Cls:");
    return;
  }
  run.mle = FindSubcommand(subs, "MLE") != nullptr;
  run.ols_tables = FindSubcommand(subs, "OLS") != nullptr;
  // ;OLS takes precedence over ;MLE, so the tables printed along the way are those of the two-step
  // estimator.
  if (run.ols_tables) run.mle = false;
  bool corrected = FindSubcommand(subs, "PCS") != nullptr ||
                   FindSubcommand(subs, "ROB") != nullptr || FindSubcommand(subs, "PAR") != nullptr;
  // A panel with as many groups as periods, or more, is moved to least squares with the corrected
  // covariance unless the command already asked for that. This must be settled before the size
  // test, which limits the groups only for GLS.
  if (N >= T && !corrected) {
    WriteWideNotice(T, N);
    corrected = true;
  }
  if (N * T != n) {
    RefuseWithExitCode(kBadPeriods, ExitCode::kSettingUp);
    return;
  }
  if (n > kObservationLimit) {
    RefuseWithExitCode(kTooManyObservations, ExitCode::kSettingUp,
                       "This estimator is limited to 200,000 observations.");
    return;
  }
  const int K = static_cast<int>(run.x.size());
  // GLS stores and inverts N x N matrices, so it has a limit on groups; the panel-corrected route
  // does not form them and is bound only by the regressor and observation limits.
  if (K > kRegressorLimit || (N > kGroupLimit && !corrected)) {
    RefuseWithExitCode(kTooBig, ExitCode::kSettingUp);
    return;
  }
  run.c0 = -0.5 * n * kLogTwoPiPlusOne;
  const LinearOptionsRecord o = command.family_options.Read<LinearOptionsRecord>();
  run.code = o.tscs_model;
  // Both digits must lie in 1..3. The range test covers the tens digit and the remainders the
  // units, so 20 or 14 falls back to the whole sequence.
  if (run.code < 11 || run.code > 33 || run.code % 10 < 1 || run.code % 10 > 3) run.code = 0;
  const bool autocorrelation = (run.code > 0 && run.code % 10 > 1) || o.tscs_ar1 != 0;
  run.cycles = autocorrelation ? 3 : 1;
  if (const Subcommand* l = FindSubcommand(subs, "LAB"); l != nullptr && l->has_value)
    run.labels = SplitList(l->value);
  if (!corrected) {
    // The correlated groups: numbers, or labels of the ;Labels= list.
    run.listed.assign(Z(N), true);
    if (!ReadGroupList(run, subs, N)) return;
  }
  if (!LoadPanel(run, N, T, o.tscs_fixed != 0)) return;
  run.p.n = n;
  if (corrected)
    RunPanelCorrected(run);
  else
    RunSequence(run);
}

namespace {

// The arrays are zero-based, group after group, with x stored by rows. For T = 3 and K = 2, group
// 1 at period 2 (from 0) is row 5, and its regressors start at x[10]. The zero coefficients leave
// the values untransformed.
PeriodData PanelFromArrays(const std::vector<double>& y, const std::vector<double>& x, int N, int T,
                           int K) {
  TscsPanel p;
  p.N = N;
  p.T = T;
  p.K = K;
  p.y.assign(Z(N), Vector::Zero(T));
  p.X.assign(Z(N), Matrix::Zero(T, K));
  for (int i = 0; i < N; ++i)
    for (int t = 0; t < T; ++t) {
      const std::size_t o = Z(i * T + t);
      p.y[Z(i)](t) = y[o];
      for (int k = 0; k < K; ++k) p.X[Z(i)](t, k) = x[o * Z(K) + Z(k)];
    }
  return Transform(p, std::vector<double>(Z(N), 0.0));
}

}  // namespace

// The same three passes as cycle R0 of the sequence without iteration: least squares, then weights
// from the group variances, then weights from the full covariance. The coefficients of the last
// pass are returned, or an empty vector when a moment matrix or the covariance is singular.
std::vector<double> FitTwoStepCorrelatedGls(const std::vector<double>& y,
                                            const std::vector<double>& x, int N, int T, int K) {
  const PeriodData d = PanelFromArrays(y, x, N, T, K);
  const std::vector<bool> all(Z(N), true);
  Vector b;
  Matrix XWXi;
  if (!GlsPass(d, nullptr, b, XWXi)) return {};
  Matrix S = ResidualCovariance(d, b, all);
  Matrix W = Matrix::Zero(N, N);
  for (int i = 0; i < N; ++i) W(i, i) = 1.0 / S(i, i);
  if (!GlsPass(d, &W, b, XWXi)) return {};
  S = ResidualCovariance(d, b, all);
  if (!InvertPositiveDefinite(S, W, kSingularRatio) || !GlsPass(d, &W, b, XWXi)) return {};
  return {b.data(), b.data() + b.size()};
}

// On success b holds K values and V the K x K covariance by rows, both counted from 0, unlike the
// engine's one-based vectors. When X'X is singular neither is touched.
bool FitPanelCorrectedLeastSquares(const std::vector<double>& y, const std::vector<double>& x,
                                   int N, int T, int K, std::vector<double>& b,
                                   std::vector<double>& V) {
  const PeriodData d = PanelFromArrays(y, x, N, T, K);
  Vector bb;
  Matrix VV;
  if (!PanelCorrectedCore(d, bb, VV)) return false;
  b.assign(bb.data(), bb.data() + bb.size());
  V = RowMajor(VV);
  return true;
}

}  // namespace tbk
