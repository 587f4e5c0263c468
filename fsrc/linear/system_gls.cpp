// SURE and 3SLS by iterated GLS (see system_gls.h).
#include "fsrc/linear/system_gls.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/matrix_listing_hook.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/prescan_records.h"
#include "fsrc/estimation/results_boxes.h"
#include "fsrc/estimation/results_table.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr double kSingularRatio = 1e-13;
constexpr double kLogTwoPiPlusOneValue = 2.8378770664093453;
constexpr double kConvergence = 1e-9;
constexpr int kParameterRoom = 150;
constexpr int kLeastSquaresOnly = 99;

// The inverse of a symmetric matrix and its log determinant, or false when it is singular.
bool InvertSymmetric(const Matrix& a, Matrix& inverse, double* log_det = nullptr) {
  if (a.rows() == 0) return false;
  const Eigen::FullPivLU<Matrix> lu(a);
  const double largest = lu.maxPivot();
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  const auto& u = lu.matrixLU();
  for (Eigen::Index i = 0; i < a.rows(); ++i)
    if (!(std::fabs(u(i, i)) > kSingularRatio * largest)) return false;
  inverse = lu.inverse();
  if (log_det != nullptr) {
    const double det = lu.determinant();
    if (!(det > 0.0)) return false;
    *log_det = std::log(det);
  }
  return true;
}

}  // namespace

int SystemGlsData::P() const {
  int p = 0;
  for (int k : K) p += k;
  return p;
}

SystemGlsFit ComputeSystemGls(const SystemGlsData& d, const SystemGlsOptions& o) {
  SystemGlsFit f;
  const int N = d.N, M = d.M, P = d.P(), NI = d.NI;
  // Equation e's regressors (0-based e) are columns off(e) .. off(e) + k(e) - 1.
  std::vector<int> first(static_cast<std::size_t>(M) + 1, 0);
  for (int e = 0; e < M; ++e)
    first[static_cast<std::size_t>(e) + 1] =
        first[static_cast<std::size_t>(e)] + d.K[static_cast<std::size_t>(e)];
  auto off = [&](int e) { return first[static_cast<std::size_t>(e)]; };
  auto k = [&](int e) { return d.K[static_cast<std::size_t>(e)]; };
  auto weight = [&](int t) { return d.w.empty() ? 1.0 : d.w[static_cast<std::size_t>(t)]; };
  const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> X(
      d.x.data(), N, P),
      Y(d.y.data(), N, M);

  // The regressors the GLS steps use: the data, or for 3SLS each equation's regressors
  // projected on the instruments.
  Matrix Xg = X;
  if (NI > 0) {
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>
        Z(d.z.data(), N, NI);
    Matrix ZZ = Matrix::Zero(NI, NI);
    Matrix ZX = Matrix::Zero(NI, P);
    for (int t = 0; t < N; ++t) {
      const double w = weight(t);
      ZZ.noalias() += w * Z.row(t).transpose() * Z.row(t);
      ZX.noalias() += w * Z.row(t).transpose() * X.row(t);
    }
    Matrix ZZi;
    if (!InvertSymmetric(ZZ, ZZi)) {
      f.status = 200;
      return f;
    }
    Xg = Z * (ZZi * ZX);
  }
  Matrix XX = Matrix::Zero(P, P);
  Matrix XY = Matrix::Zero(P, M);
  for (int t = 0; t < N; ++t) {
    const double w = weight(t);
    XX.noalias() += w * Xg.row(t).transpose() * Xg.row(t);
    XY.noalias() += w * Xg.row(t).transpose() * Y.row(t);
  }

  Matrix Sinv = Matrix::Identity(M, M);
  Vector b_prev = Vector::Constant(P, -1e10);
  double logl_prev = 1.0;
  f.exitcode = 5;
  int iteration = 0;
  Vector b;
  Matrix V;
  Matrix S;
  for (;;) {
    // GLS step.
    Matrix A(P, P);
    Vector r = Vector::Zero(P);
    for (int e = 0; e < M; ++e)
      for (int g = 0; g < M; ++g) {
        A.block(off(e), off(g), k(e), k(g)) = Sinv(e, g) * XX.block(off(e), off(g), k(e), k(g));
        r.segment(off(e), k(e)) += Sinv(e, g) * XY.block(off(e), g, k(e), 1);
      }
    if (!InvertSymmetric(A, V)) {
      f.status = 131;
      f.exitcode = 2;
      return f;
    }
    b = V * r;

    // Residual pass on the data themselves.
    S = Matrix::Zero(M, M);
    std::vector<double> dwn(static_cast<std::size_t>(M), 0.0);
    Vector e_prev(M);
    for (int t = 0; t < N; ++t) {
      Vector e(M);
      for (int q = 0; q < M; ++q)
        e(q) = Y(t, q) - X.row(t).segment(off(q), k(q)).dot(b.segment(off(q), k(q)));
      if (t > 0)
        for (int q = 0; q < M; ++q)
          dwn[static_cast<std::size_t>(q)] += (e(q) - e_prev(q)) * (e(q) - e_prev(q));
      e_prev = e;
      S.noalias() += (weight(t) / N) * e * e.transpose();
    }
    f.ss.assign(static_cast<std::size_t>(M), 0.0);
    f.dw.assign(static_cast<std::size_t>(M), 0.0);
    for (int q = 0; q < M; ++q) {
      f.ss[static_cast<std::size_t>(q)] = N * S(q, q);
      f.dw[static_cast<std::size_t>(q)] =
          S(q, q) > 0.0 ? dwn[static_cast<std::size_t>(q)] / (N * S(q, q)) : 0.0;
    }
    Matrix S_used = S;
    if (iteration == 0 && o.given_sigma != nullptr) {
      if (static_cast<int>(o.given_sigma->size()) == M * M)
        S_used = Eigen::Map<
            const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            o.given_sigma->data(), M, M);
      else
        f.sigma_wrong_size = true;
    }
    double log_det = 0.0;
    if (!InvertSymmetric(S_used, Sinv, &log_det)) {
      f.status = 213;
      f.exitcode = 2;
      f.b.assign(b.data(), b.data() + P);
      return f;
    }
    double crit = 0.0;
    if (NI == 0) {
      f.logl = -0.5 * N * (M * kLogTwoPiPlusOneValue + log_det);
      crit = std::fabs(f.logl / logl_prev - 1.0);
    } else {
      f.logl = 0.0;
      for (int i = 0; i < P; ++i) crit = std::max(crit, std::fabs(b(i) / b_prev(i) - 1.0));
    }
    f.crit.push_back(crit);
    f.iterations = iteration;

    // Stopping rule: the planned stops of two-step GLS and of least squares, the iteration
    // limit, convergence.
    f.exitcode = 0;
    if (iteration == 1 && o.maxit == 1) break;
    if (o.maxit == kLeastSquaresOnly) break;
    if (crit <= kConvergence) {
      f.converged = true;
      break;
    }
    if (iteration >= o.maxit + 1) {
      f.exitcode = 1;
      break;
    }
    b_prev = b;
    logl_prev = f.logl;
    ++iteration;
  }
  if (o.maxit == kLeastSquaresOnly)
    for (int q = 0; q < M; ++q) {
      const int kq = k(q);
      const double s2 = N > kq ? f.ss[static_cast<std::size_t>(q)] / (N - kq) : 0.0;
      V.block(off(q), off(q), kq, kq) *= s2;
    }
  f.b.assign(b.data(), b.data() + P);
  f.V.resize(static_cast<std::size_t>(P) * static_cast<std::size_t>(P));
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < P; ++j)
      f.V[static_cast<std::size_t>(i) * static_cast<std::size_t>(P) + static_cast<std::size_t>(j)] =
          V(i, j);
  f.S.resize(static_cast<std::size_t>(M) * static_cast<std::size_t>(M));
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j)
      f.S[static_cast<std::size_t>(i) * static_cast<std::size_t>(M) + static_cast<std::size_t>(j)] =
          S(i, j);
  return f;
}

namespace {

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "SURE;" + form + " is not available in this version.", err);
}

// A line of the results box, above its closing border.
void AddBoxLine(const std::string& text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  const std::string border = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine(text);
  page.line[At(++page.count)] = border;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void FitSystemByIteratedGls() {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& Sw = ModelCommandSwitches;
  if (IsImputationRunActive()) {
    NotAvailable("Imputation");
    return;
  }
  SetResultScalar(kScalarExitcode, 5.0);
  ScalarTable.name[At(kScalarLmda)] = EngineName("TRACEOFS");
  SetMatrixName(3, EngineName("SIGMA"));
  const int M = Sw.Word(kEquationCount);
  const int NI = Sw.sure_instrument_count();
  int err = 0;
  if (Sw.Word(kAr1Switch) != 0 && NI > 0) {
    ReportError(418, err);
    return;
  }
  if (Sw.Word(kAr1Switch) != 0) return NotAvailable("AR1");
  if (Sw.Word(kRestrictionPosition) > 0) return NotAvailable("CLS");

  // The layout: dependent variables, regressors equation after equation, instruments.
  SystemGlsData d;
  d.M = M;
  d.NI = NI;
  std::vector<int> yv, xv, zv;
  for (int e = 1; e <= M; ++e) {
    const auto k = static_cast<std::size_t>(e);
    const int count = Sw.equation_count[k];
    if (count < 2) {
      int e2 = 0;
      ReportErrorText(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.", e2);
      return;
    }
    yv.push_back(L.Entry(Sw.equation_start[k]));
    d.K.push_back(count - 1);
    for (int i = 1; i < count; ++i) xv.push_back(L.Entry(Sw.equation_start[k] + i));
  }
  for (int i = 0; i < NI; ++i) zv.push_back(L.Entry(kInstStagingFirst + i));
  const int P = static_cast<int>(xv.size());
  if (P > kParameterRoom) {
    ReportError(215, err);
    return;
  }
  const int wv = std::abs(L.weight_variable);
  const double scale = L.weight_scale;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    for (int v : yv) d.y.push_back(X[v]);
    for (int v : xv) d.x.push_back(X[v]);
    for (int v : zv) d.z.push_back(X[v]);
    if (wv > 1) d.w.push_back(X[wv] * scale);
    ++d.N;
  });
  if (d.N <= 1) {
    ReportError(131, err);
    SetResultScalar(kScalarExitcode, 2.0);
    return;
  }

  const bool three_stage = NI > 0;
  SystemGlsOptions o;
  o.maxit = OptimizerSettings.iteration_limit;
  const int given = OptimizerSettings.iteration_limit_override;
  // 3SLS makes one GLS step after the first stage unless ;Maxit=n (n > 0) asks to iterate.
  if (three_stage && given <= 0) o.maxit = 1;
  // ;Wts=matrix: a given disturbance covariance for the first GLS step; one of the wrong size
  // is reported and the residual covariance is used.
  std::vector<double> given_sigma;
  const EngineName sigma_name(std::string_view(Sw.matrix_label, 8));
  const int sigma_slot = sigma_name.trimmed().empty() ? 0 : FindMatrix(sigma_name);
  if (sigma_slot > 0) {
    const auto k = static_cast<std::size_t>(sigma_slot);
    if (MatrixTable.rows[k] == M && MatrixTable.columns[k] == M) {
      for (int i = 0; i < M * M; ++i)
        given_sigma.push_back(GetMatrixWorkElement(MatrixTable.start[k] + i));
      o.given_sigma = &given_sigma;
    } else {
      int e340 = 0;
      ReportError(340, e340);
    }
  }
  const SystemGlsFit f = ComputeSystemGls(d, o);
  if (f.status != 0) {
    ReportError(f.status, err);
    SetResultScalar(kScalarExitcode, f.exitcode);
    return;
  }

  // Iteration record.
  const std::string method = three_stage ? "3SLS" : "GLS";
  const std::string method14 = method + std::string(14 - method.size(), ' ');
  WriteOutputLine("");
  WriteOutputLine(three_stage ? "Criterion function is max(abs(%chg in b(i)))."
                              : "Criterion function for GLS is log-likelihood.");
  for (std::size_t i = 0; i < f.crit.size(); ++i)
    WriteOutputLine(recio::FormatLine("('Iteration',I5,', ',A14,'=',G16.7)",
                                      {static_cast<int>(i), method14, f.crit[i]}));
  if (f.converged) WriteOutputLine(recio::FormatLine("(A14,1X,'has converged.',51X)", {method14}));

  // Per equation: box and coefficient table.
  const int N = d.N;
  const bool ols = o.maxit == kLeastSquaresOnly;
  std::vector<double> bb(f.b), VV(f.V);
  std::vector<EngineName> labels(static_cast<std::size_t>(P) + 1);
  int offset = 0;
  double log_det = 0.0;
  {
    Matrix Sm =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            f.S.data(), M, M);
    log_det = std::log(std::max(Sm.determinant(), 1e-300));
  }
  double trace = 0.0;
  for (int e = 0; e < M; ++e) trace += f.S[static_cast<std::size_t>(e * M + e)];
  for (int e = 0; e < M; ++e) {
    const int K = d.K[static_cast<std::size_t>(e)];
    double mean = 0.0, sd = 0.0;
    for (int t = 0; t < N; ++t) mean += d.y[static_cast<std::size_t>(t * M + e)];
    mean /= N;
    for (int t = 0; t < N; ++t) {
      const double u = d.y[static_cast<std::size_t>(t * M + e)] - mean;
      sd += u * u;
    }
    sd = std::sqrt(sd / (N - 1));
    const double ss = f.ss[static_cast<std::size_t>(e)];
    const double s = std::sqrt(ols ? ss / std::max(N - K, 1) : ss / N);
    const double r2 = sd > 0.0 ? 1.0 - ss / ((N - 1) * sd * sd) : 0.0;
    EngineName yname;
    GetVariableName(yv[static_cast<std::size_t>(e)], yname);
    ClearPageBuffer();
    LeastSquaresBoxWords = LeastSquaresBoxWordsRecord{};
    OutputPageBuffer.line[1] = OutputLine(recio::FormatLine(
        ols ? "('OLS Estimates for equation: ',A8)" : "('Estimates for equation: ',A8)",
        {yname.padded()}));
    OutputPageBuffer.count = 1;
    PrintLeastSquaresResultsBox(K, yname, mean, sd, r2, s, N, ols ? 1 : (three_stage ? 4 : 3));
    if (!three_stage && !ols)
      AddBoxLine(recio::FormatLine("('| Log|W|',F13.4,' Log-Likelihood  =',F13.4,' |')",
                                   {log_det, f.logl}));
    const double dw = f.dw[static_cast<std::size_t>(e)];
    AddBoxLine(recio::FormatLine("('| Durbin-Watson',F6.3,' Autocorrelation =',F13.4,' |')",
                                 {dw, 1.0 - dw / 2.0}));
    if (e == 0) WriteResultsHeader(0);
    std::vector<double> be(static_cast<std::size_t>(K) + 1),
        Ve(static_cast<std::size_t>(K * K) + 1), aux(static_cast<std::size_t>(K) + 2, 0.0),
        work(static_cast<std::size_t>(K) + 5, 0.0);
    std::vector<int> codes(static_cast<std::size_t>(K) + 1, 0);
    for (int i = 1; i <= K; ++i) {
      be[static_cast<std::size_t>(i)] = bb[static_cast<std::size_t>(offset + i - 1)];
      codes[static_cast<std::size_t>(i)] = xv[static_cast<std::size_t>(offset + i - 1)];
      for (int j = 1; j <= K; ++j)
        Ve[static_cast<std::size_t>((i - 1) * K + j)] =
            VV[static_cast<std::size_t>((offset + i - 1) * P + offset + j - 1)];
      EngineName xname;
      GetVariableName(codes[static_cast<std::size_t>(i)], xname);
      const std::string label = Upper(std::string(yname.trimmed()).substr(0, 3)) + "_" +
                                Upper(std::string(xname.trimmed()).substr(0, 4));
      labels[static_cast<std::size_t>(offset + i)] = EngineName(label);
    }
    CovarianceFormWord = 0;
    PostModelResults(K, be.data(), Ve.data(), codes.data(), aux.data(), work.data());
    offset += K;
  }

  // ;List: the disturbance covariance labelled by the dependent variables.
  if (Sw.Word(kListSwitch) != 0) {
    std::vector<EngineName> names(static_cast<std::size_t>(M));
    std::vector<int> rows(static_cast<std::size_t>(M));
    for (int e = 0; e < M; ++e) {
      GetVariableName(yv[static_cast<std::size_t>(e)], names[static_cast<std::size_t>(e)]);
      rows[static_cast<std::size_t>(e)] = e + 1;
    }
    WriteOutputLine("Estimated Disturbance Covariance Matrix SIGMA");
    ListMatrixInOutputFile(f.S, M, M, names, rows, rows, EngineName("SIGMA"));
  }

  // Stored results.
  std::vector<double> b1(static_cast<std::size_t>(P) + 1), V1(static_cast<std::size_t>(P * P) + 1),
      S1(static_cast<std::size_t>(M * M) + 1);
  std::copy(f.b.begin(), f.b.end(), b1.begin() + 1);
  std::copy(f.V.begin(), f.V.end(), V1.begin() + 1);
  std::copy(f.S.begin(), f.S.end(), S1.begin() + 1);
  StoreEstimationVectors(b1.data(), V1.data(), S1.data(), P, M * M);
  MatrixTable.rows[At(3)] = M;
  MatrixTable.columns[At(3)] = M;
  std::vector<int> distinct;
  for (int v : xv)
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  const int R = static_cast<int>(distinct.size());
  std::vector<double> table(static_cast<std::size_t>(R * M), 0.0);
  offset = 0;
  for (int e = 0; e < M; ++e) {
    for (int i = 0; i < d.K[static_cast<std::size_t>(e)]; ++i) {
      const int v = xv[static_cast<std::size_t>(offset + i)];
      const auto row = std::find(distinct.begin(), distinct.end(), v) - distinct.begin();
      table[static_cast<std::size_t>(row * M + e)] = f.b[static_cast<std::size_t>(offset + i)];
    }
    offset += d.K[static_cast<std::size_t>(e)];
  }
  StoreNamedMatrix(table, EngineName(three_stage ? "B_3SLS" : "B_SURE"), R, M);
  std::vector<int> label_codes(static_cast<std::size_t>(P) + 1, 0);
  BuildParameterLabels(label_codes.data(), P, labels.data(), "", "", 0);
  const ModelTableStatistic statistics[] = {{"Log-L", f.logl}};
  std::vector<int> slot_codes(static_cast<std::size_t>(P) + 1);
  for (int i = 1; i <= P; ++i) slot_codes[static_cast<std::size_t>(i)] = i;
  StoreModelInTable("SURE/3S", statistics, P, b1.data(), V1.data(), labels.data(),
                    slot_codes.data());
  SetResultScalar(kScalarLogl, f.logl);
  SetResultScalar(kScalarLmda, trace);
  SetResultScalar(kScalarNreg, N);
  SetResultScalar(kScalarKreg, P);
  SetResultScalar(kScalarExitcode, f.exitcode);
}

void RunSystemCommand() {
  if (ModelCommandSwitches.Word(kEquationCount) > 0 && ModelVariableList.rhs_count == 0) {
    FitSystemByIteratedGls();
    return;
  }
  NotAvailable(ModelVariableList.lhs_count == 1 ? "Pds (stacked data)"
                                                : "Lhs/Rhs (ML with pattern)");
}

}  // namespace tbk
