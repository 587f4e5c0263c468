// The parametric duration models (see parametric_survival.h).
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/criterion_dispatch.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/optimizer.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/parameter_restrictions.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/results_table.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 150;
constexpr int kSigmaLabelSlot = 901;
constexpr int kThetaLabelSlot = 902;
constexpr int kShapeLabelSlot = 903;
constexpr int kHazardBlock = 1;
constexpr int kSplitBlock = 2;
constexpr int kAncillaryBlock = 4;
constexpr double kLogBound = 15.0;
constexpr const char* kTypeNames[] = {"LOGISTIC   ", "WEIBULL    ", "NORMAL     ", "EXPONENTIAL",
                                      "GOMPERTZ   ", "GENRL.GAMMA", "GENRLIZED F"};

void PutPageLine(const std::string& text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count + 1 < kPageBufferLines) p.line[At(++p.count)] = OutputLine(text);
}

// The ;Model= word's first letters, upper case.
std::string ModelWord() {
  std::string_view value;
  if (!FindSubcommandValue("MOD", value)) return {};
  std::string word;
  for (char ch : value) {
    if (ch == ';' || ch == '$' || ch == ' ') break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return word;
}

// Weighted least squares of y on x: coefficients (1-based) and the residual standard error.
bool LeastSquaresStart(const SurvivalModelSetup& m, std::vector<double>& coef, double& s) {
  const int K = m.K;
  std::vector<double> A(static_cast<std::size_t>(PackedIndex(K, K)) + 1, 0.0),
      c(static_cast<std::size_t>(K) + 1, 0.0), work(c.size(), 0.0);
  for (int i = 0; i < m.N; ++i) {
    const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double w = m.w[static_cast<std::size_t>(i)];
    for (int r = 1; r <= K; ++r) {
      c[static_cast<std::size_t>(r)] += w * x[r - 1] * m.y[static_cast<std::size_t>(i)];
      for (int q = 1; q <= r; ++q)
        A[static_cast<std::size_t>(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  int err = 0;
  if (m.N <= K) {
    ReportError(130, err);
    return false;
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return false;
  }
  coef.assign(static_cast<std::size_t>(K) + 1, 0.0);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q)
      coef[static_cast<std::size_t>(r)] +=
          A[static_cast<std::size_t>(PackedIndex(r, q))] * c[static_cast<std::size_t>(q)];
  double ee = 0.0;
  for (int i = 0; i < m.N; ++i) {
    const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double e = m.y[static_cast<std::size_t>(i)];
    for (int k = 1; k <= K; ++k) e -= coef[static_cast<std::size_t>(k)] * x[k - 1];
    ee += m.w[static_cast<std::size_t>(i)] * e * e;
  }
  s = std::sqrt(ee / (m.N - K));
  return true;
}

}  // namespace

double GammaQuantile(double shape, double q) {
  double x = shape;
  InverseCdfBySearch(0, 0, 4, x, q);
  return x;
}

double GompertzPercentile(bool ph_form, double lambda, double P, double p) {
  if (ph_form) return P * std::log(1.0 - std::log(p) / (lambda * P));
  return std::log(1.0 - lambda * std::log(p) / P) / lambda;
}

double SurvivalPercentile(int type, double lambda, double P, double p, double theta) {
  if (type == 6) return std::pow(GammaQuantile(theta, 1.0 - p), 1.0 / P) / lambda;
  if (theta > 0.0) return std::pow((std::pow(p, -theta) - 1.0) / theta, 1.0 / P) / lambda;
  switch (type) {
    case 1:
      return std::pow((1.0 - p) / p, 1.0 / P) / lambda;
    case 3:
      return std::exp(-InverseNormalCdfRaw(p) / P) / lambda;
    default:
      return std::pow(-std::log(p), 1.0 / P) / lambda;
  }
}

void EstimateParametricSurvival() {
  SetResultScalar(kScalarExitcode, 5.0);
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const std::string word = ModelWord();
  int type = ModelCommandSwitches.form(3);
  if (word.rfind("F", 0) == 0) type = 7;
  // ;Model=ProportionalHazard: the Gompertz model in its proportional-hazards form.
  const bool ph_form = type == 11;
  if (ph_form) type = 5;
  if (type == 30) {
    SurvivalFormNotAvailable("Model=InverseGauss");
    return;
  }
  if (type < 0 || type == 7) {
    SurvivalFormNotAvailable("Model=F");
    return;
  }
  if (ModelCommandSwitches.limits_entries > 2) {
    ReportError(339, err);
    return;
  }
  const int d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  const int y_var = M.entry[At(1)];
  if (M.lhs_count >= 3) {
    SurvivalFormNotAvailable("Lhs=three variables");
    return;
  }
  // The Gompertz model takes its start values from ;Start=.
  const bool gompertz = type == 5;
  if (gompertz) {
    std::string_view start;
    if (!FindSubcommandValue("STA", start) || start.empty()) {
      ReportError(32, err);
      return;
    }
    if (start[0] == '*') {
      SurvivalFormNotAvailable("Start=*");
      return;
    }
  }
  // ;Rh2: the split-population model, after the check of the censoring split.
  const int R = M.instrument_count;
  double failure_share = 0.0;
  if (R > 0 || SurvivalSubcommandGiven("RH2")) {
    double sum = 0.0;
    const int count = WalkSample(DataAreaShape.SampleCount, [&](int) {
      sum += CurrentObservation.base()[d_var] > 0.5 ? 1.0 : 0.0;
    });
    failure_share = count > 0 ? sum / count : 0.0;
    if (failure_share <= 0.01 || failure_share > 0.99) {
      ReportError(273, err);
      return;
    }
    if (R == 0) {
      SurvivalFormNotAvailable("Rh2");
      return;
    }
  }
  const bool split_logit = R > 0 && SurvivalSubcommandGiven("LOG");
  const bool het = SurvivalSubcommandGiven("HET");
  if (het && type != 2 && type != 4) {
    SurvivalFormNotAvailable("Heterogeneity");
    return;
  }
  if (R > 0 && gompertz) {
    SurvivalFormNotAvailable("Rh2 with Model=Gompertz");
    return;
  }
  if (R > 0 && (het || type == 6)) {
    SurvivalFormNotAvailable(het ? "Rh2 with Heterogeneity" : "Rh2 with Model=Gamma");
    return;
  }
  // The generalized gamma model: one ;Limits= value holds theta fixed (1 when not positive);
  // otherwise theta is estimated. Truncation limits are not built for the other models.
  const bool gen_gamma = type == 6;
  const int limit_count = ModelCommandSwitches.limits_entries;
  if (!gen_gamma && (limit_count > 0 || SurvivalSubcommandGiven("UPP"))) {
    SurvivalFormNotAvailable("Limits");
    return;
  }
  if (gen_gamma && limit_count > 1) {
    SurvivalFormNotAvailable("Limits=two values");
    return;
  }
  const bool theta_estimated = !gen_gamma || limit_count == 0;
  double fixed_theta = 1.0;
  if (gen_gamma && !theta_estimated && ModelCommandSwitches.limit_value[At(1)] > 0.0)
    fixed_theta = ModelCommandSwitches.limit_value[At(1)];
  const std::string unbuilt =
      FindUnbuiltSubcommand({"LHS", "RHS", "MOD", "WTS", "ALG", "MAX", "TAB", "TLG", "TLF", "TLB",
                             "HET", "LIM", "RH2", "LOG", gompertz ? "STA" : "LHS"});
  if (!unbuilt.empty()) {
    SurvivalFormNotAvailable(unbuilt);
    return;
  }
  const int K = M.rhs_count;
  std::vector<int> list(static_cast<std::size_t>(K) + 1, 0);
  for (int k = 1; k <= K; ++k) list[static_cast<std::size_t>(k)] = M.entry[At(M.lhs_count + k)];
  const int h = het ? 1 : 0;
  const int g6 = gen_gamma && theta_estimated ? 1 : 0;
  const int A = K + R;
  std::vector<int> split_list(static_cast<std::size_t>(R) + 1, 0);
  for (int j = 1; j <= R; ++j)
    split_list[static_cast<std::size_t>(j)] = M.entry[At(M.lhs_count + K + j)];
  const int n = A + h + (type == 4 ? 0 : 1) + g6;
  int status = 0;
  CheckWorkspace(n, kParameterLimit, status);
  if (status != 0) return;

  // The sample.
  SurvivalModelSetup m;
  m.type = type;
  m.K = K;
  m.gamma_heterogeneity = het;
  m.R = R;
  m.split_logit = split_logit;
  m.ph_form = ph_form;
  m.theta_estimated = theta_estimated;
  m.fixed_theta = fixed_theta;
  const int wv = M.weight_variable;
  bool not_log = false;
  int nonpositive = 0;
  double sw = 0.0, sy = 0.0, syy = 0.0;
  std::vector<double> xbar(static_cast<std::size_t>(K) + 1, 0.0),
      zbar(static_cast<std::size_t>(R) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const double y = X[y_var];
    if (!gompertz && std::fabs(y) > kLogBound) {
      not_log = true;
      return false;
    }
    if (gompertz && !(y > 0.0)) {
      nonpositive = static_cast<int>(m.y.size()) + 1;
      return false;
    }
    const double w = (wv > 1 && wv <= kObservationSlots ? X[wv] : 1.0) * M.weight_scale;
    m.y.push_back(y);
    m.d.push_back(X[d_var] > 0.5 ? 1.0 : 0.0);
    m.w.push_back(w);
    for (int k = 1; k <= K; ++k) {
      const double v = X[list[static_cast<std::size_t>(k)]];
      m.x.push_back(v);
      xbar[static_cast<std::size_t>(k)] += w * v;
    }
    for (int j = 1; j <= R; ++j) {
      const double v = X[split_list[static_cast<std::size_t>(j)]];
      m.z.push_back(v);
      zbar[static_cast<std::size_t>(j)] += w * v;
    }
    sw += w;
    sy += w * y;
    syy += w * y * y;
    return true;
  });
  if (not_log) {
    ReportError(275, err);
    return;
  }
  if (nonpositive != 0) {
    ReportErrorText(
        562, recio::FormatLine("('Gompertz model: Obs.',I5,': duration < 0.')", {nonpositive}),
        err);
    return;
  }
  m.N = static_cast<int>(m.y.size());
  for (int k = 1; k <= K; ++k) xbar[static_cast<std::size_t>(k)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= R; ++j) zbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  const double ybar = sw > 0.0 ? sy / sw : 0.0;
  const double sdy =
      sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;

  // Start values: minus the least-squares coefficients of y, sigma their residual error.
  std::vector<double> ols(static_cast<std::size_t>(K) + 1, 0.0);
  double s0 = 1.0;
  if (!gompertz && !LeastSquaresStart(m, ols, s0)) {
    SetResultScalar(kScalarExitcode, 2.0);
    return;
  }
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(static_cast<std::size_t>(n) + 2, 0.0), btrial(b.size()), g(b.size() + 3),
      gtrial(b.size()), dir(b.size()), V(square + 1, 0.0), Hwork(b.size()), H(square + 1, 0.0);
  for (int k = 1; k <= K; ++k) b[static_cast<std::size_t>(k)] = -ols[static_cast<std::size_t>(k)];
  if (R > 0) b[static_cast<std::size_t>(K) + 1] = std::log(failure_share / (1.0 - failure_share));
  if (het) b[static_cast<std::size_t>(A) + 1] = 0.01;
  if (type != 4) b[static_cast<std::size_t>(A + h) + 1] = s0 > 0.0 ? s0 : 1.0;
  if (g6 != 0) b[static_cast<std::size_t>(A) + 2] = 1.0;
  if (gompertz) {
    // The ;Start= values, in the criterion's parameters (b of the hazard scale, sigma).
    std::vector<double> bfree(b.size(), 0.0);
    int nfree = 0;
    status = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status);
    if (status != 0) return;
    for (int i = 1; i <= n; ++i)
      b[static_cast<std::size_t>(i)] = bfree[static_cast<std::size_t>(i)];
  }
  // ;Model= leaves BFGS (the pre-scan's choice for parametric SURVIVAL); ;Alg=Newton given
  // anywhere on the command takes precedence.
  {
    std::string_view alg;
    if (FindSubcommandValue("ALG", alg) && !alg.empty() && (alg[0] == 'N' || alg[0] == 'n'))
      OptimizerSettings.method = kMethodNewton;
  }
  if ((gen_gamma || R > 0 || gompertz) && !SurvivalSubcommandGiven("ALG"))
    OptimizerSettings.method = kMethodDfp;
  const bool newton = OptimizerSettings.method == kMethodNewton;
  m.exact_hessian = newton;

  double F = 0.0;
  status = 0;
  RunIterativeOptimizer(n, b.data(), btrial.data(), g.data(), gtrial.data(), dir.data(), V.data(),
                        F, Hwork.data(), &m, kParametricSurvivalCriterionCode, status);
  if (status != 0) return;

  // The covariance: the inverse of the exact Hessian after Newton's method, of the sum of
  // the score outer products otherwise.
  SetResultScalar(kScalarExitcode, 4.0);
  {
    const RestoreOnExit request(HessianRequest, 1);
    EvaluateModelCriterion(n, b.data(), F, g.data(), err, H.data(), &m,
                           kParametricSurvivalCriterionCode);
  }
  if (err != 0) return;
  SetResultScalar(kScalarExitcode, 2.0);
  std::vector<double> full(static_cast<std::size_t>(n) * n + 1, 0.0),
      work(static_cast<std::size_t>(n) + 1, 0.0);
  std::copy(H.begin(), H.begin() + PackedIndex(n, n) + 1, full.begin());
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, n, full.data(), work.data(), 1, 143, failed);
  if (failed != 0) return;
  SetResultScalar(kScalarExitcode, 0.0);
  StoreLmStatistic(g.data(), full.data(), n);
  const double logL = -F;

  // The reported parameters (b~ = -b, sigma; sigma = 1 appended for the exponential) and
  // their covariance: the rows and columns of b change sign with b.
  const int nr = A + h + 1 + (gen_gamma ? 1 : 0);
  auto at = [nr](int i, int j) { return static_cast<std::size_t>((i - 1) * nr + j); };
  std::vector<double> est(static_cast<std::size_t>(nr) + 2, 0.0),
      Vr(static_cast<std::size_t>(nr) * nr + 1, 0.0);
  for (int k = 1; k <= K; ++k) est[static_cast<std::size_t>(k)] = -b[static_cast<std::size_t>(k)];
  const double sigma = type == 4 ? 1.0 : b[static_cast<std::size_t>(A + h) + 1];
  double theta = het ? b[static_cast<std::size_t>(A) + 1] : 0.0;
  for (int j = 1; j <= R; ++j)
    est[static_cast<std::size_t>(K + j)] = b[static_cast<std::size_t>(K + j)];
  if (het) est[static_cast<std::size_t>(A) + 1] = theta;
  const int sigma_at = gen_gamma ? A + 1 : nr;
  est[static_cast<std::size_t>(sigma_at)] = sigma;
  if (gen_gamma) {
    theta = theta_estimated ? b[static_cast<std::size_t>(A) + 2] : fixed_theta;
    est[static_cast<std::size_t>(nr)] = theta;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double si = i <= K ? -1.0 : 1.0, sj = j <= K ? -1.0 : 1.0;
      Vr[at(i, j)] = si * sj * full[static_cast<std::size_t>((i - 1) * n + j)];
    }

  // The model box and the coefficient table.
  const std::string type_name = kTypeNames[type - 1];
  EngineName lhs;
  GetVariableName(y_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] =
      OutputLine(recio::FormatLine("('Loglinear Survival Model: ',A11)", {type_name}));
  PrintModelResultsHeader(n, 0, 0.0, logL, lhs);
  const double average_p = m.N > 0 ? m.p_sum / m.N : 0.0;
  if (d_var > 1 || het || gen_gamma || R > 0 || ph_form) {
    OutputPageBufferRecord& p = OutputPageBuffer;
    const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
    if (p.count >= 1) --p.count;
    if (d_var > 1) {
      std::string text = recio::FormatLine(
          "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(d_var)});
      text.resize(43, ' ');
      PutPageLine("| " + text + " |");
    }
    if (R > 0) {
      const std::string notes[] = {
          recio::FormatLine("('Split population model is ',A8)",
                            {split_logit ? "LOGISTIC" : "NORMAL  "}),
          recio::FormatLine("('Avg. pred. failure probability =',F8.5)", {average_p}),
          recio::FormatLine("('Estimates are',I3,' to ',I3,' in results.')", {K + 1, K + R})};
      for (std::string note : notes) {
        note.resize(43, ' ');
        PutPageLine("| " + note + " |");
      }
    }
    if (ph_form) {
      std::string note = "Proportional hazards form of Gompertz";
      note.resize(43, ' ');
      PutPageLine("| " + note + " |");
    }
    if (gen_gamma) {
      std::string note = recio::FormatLine("('Generalized GAMMA Model, Theta=',F8.3)", {theta});
      note.resize(43, ' ');
      PutPageLine("| " + note + " |");
    }
    if (het) {
      std::string note = "Weibull Model with Gamma Heterogeneity";
      note.resize(43, ' ');
      PutPageLine("| " + note + " |");
    }
    PutPageLine(kept);
  }
  VariableNameTable[At(kSigmaLabelSlot)] = EngineName("Sigma");
  VariableNameTable[At(kThetaLabelSlot)] = EngineName("Theta");
  VariableNameTable[At(kShapeLabelSlot)] = EngineName("THETA");
  ParameterGroupHeadings[At(kHazardBlock)] = "RHS of hazard model";
  ParameterGroupHeadings[At(kAncillaryBlock)] = "Ancillary parameters for survival";
  ParameterGroupHeadings[At(kSplitBlock)] = "RHS of split population model";
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = list[static_cast<std::size_t>(k)];
  for (int j = 1; j <= R; ++j)
    codes[static_cast<std::size_t>(K + j)] = split_list[static_cast<std::size_t>(j)];
  if (het) codes[static_cast<std::size_t>(A) + 1] = kThetaLabelSlot;
  codes[static_cast<std::size_t>(sigma_at)] = kSigmaLabelSlot;
  if (gen_gamma) codes[static_cast<std::size_t>(nr)] = kShapeLabelSlot;
  std::vector<int> post_codes(codes);
  post_codes[1] += 1000 * kHazardBlock;
  if (R > 0) post_codes[static_cast<std::size_t>(K) + 1] += 1000 * kSplitBlock;
  post_codes[static_cast<std::size_t>(A) + 1] += 1000 * kAncillaryBlock;
  WriteResultsHeader(0);
  std::vector<double> bp(est), Vpost(Vr), aux(static_cast<std::size_t>(nr) + 2, 0.0),
      pwork(static_cast<std::size_t>(nr) + 5, 0.0);
  CovarianceFormWord = 0;
  AccumulateReplicationEstimates(nr, bp.data(), Vpost.data(), post_codes.data(), aux.data(),
                                 pwork.data(), 1);
  if (IsImputationRunActive()) return;

  // The proportional-hazards representation: c = -b~/sigma with delta-method errors (not for
  // the generalized gamma model).
  const std::string rule77(77, '-');
  if (!gen_gamma) {
    WriteOutputLine(rule77);
    WriteOutputLine("Alternative representations of survival model:");
    WriteOutputLine("Accelerated Failure Time:  b(k)  =  beta(k)    (Given above)");
    WriteOutputLine(rule77);
    WriteOutputLine("           Proportional Hazards          Hazard Ratios");
    WriteOutputLine("           c(k) = -1/sigma*beta(k)       h(k)= exp[(-1/sigma)*beta(k)]");
    WriteOutputLine("           z    =  c(k)/Std.Err.[c(k)]   z   = [h(k)-1]/Std.Err.[h(k)]");
    WriteOutputLine(rule77);
    WriteOutputLine("Variable|     c(k)  Std.Err.      |z| |     h(k)    Std.Err.       |z|");
    for (int k = 1; k <= std::min(K, 39); ++k) {
      if (list[static_cast<std::size_t>(k)] == 1) continue;
      const double bk = est[static_cast<std::size_t>(k)];
      const double c = -bk / sigma;
      const double gk = -1.0 / sigma, gs = bk / (sigma * sigma);
      double var = gk * gk * Vr[at(k, k)];
      if (type != 4) var += 2.0 * gk * gs * Vr[at(k, nr)] + gs * gs * Vr[at(nr, nr)];
      const double se = std::sqrt(std::max(var, 0.0));
      const double h = std::exp(c), seh = h * se;
      WriteOutputFormat(
          "(A8,'|',F9.4,F10.4,F9.3,' |',F9.2,F12.4,F10.3)",
          {SurvivalVariableName(list[static_cast<std::size_t>(k)]), c, se,
           se > 0.0 ? std::fabs(c) / se : 0.0, h, seh, seh > 0.0 ? std::fabs(h - 1.0) / seh : 0.0});
    }
    WriteOutputLine(rule77);
  }

  // The density at the data means and the percentiles of the survival distribution.
  double a = 0.0, va = 0.0;
  for (int i = 1; i <= K; ++i) {
    a += b[static_cast<std::size_t>(i)] * xbar[static_cast<std::size_t>(i)];
    for (int j = 1; j <= K; ++j)
      va += xbar[static_cast<std::size_t>(i)] * Vr[at(i, j)] * xbar[static_cast<std::size_t>(j)];
  }
  const double lambda = std::exp(std::clamp(a, -35.0, 35.0));
  const double lambda_var =
      std::exp(std::clamp(std::log(std::max(va, 1e-10)) + 2.0 * a, -35.0, 35.0));
  const double P = 1.0 / sigma;
  const double P_var = type == 4 ? 0.0 : Vr[at(sigma_at, sigma_at)] / std::pow(sigma, 4);
  const double V1 = std::exp(std::clamp(std::log(std::max(va, 1e-10)) - 2.0 * a, -35.0, 35.0));
  double median = 1.0 / lambda, median_var = V1;
  if (type == 2 || type == 4) {
    const double cm = het ? std::pow((std::pow(2.0, theta) - 1.0) / theta, sigma)
                          : std::pow(0.6931471824645996, sigma);
    median = cm / lambda;
    median_var = cm * cm * V1;
  }
  if (gen_gamma) {
    median = std::pow(GammaQuantile(theta, 0.5), sigma) / lambda;
    median_var = 0.0;
  }
  if (gompertz) {
    if (ph_form) {
      median = P * std::log(1.0 + 0.6931472 / (lambda * P));
      median_var = median * median * V1;
    } else {
      median = std::log(1.0 + 0.6931471824645996 * lambda / P) / lambda;
      median_var = (median * lambda) * (median * lambda) * V1;
    }
  }
  const std::string rule60(60, '-');
  WriteOutputLine(rule60);
  WriteOutputLine("Parameters of underlying density at data means");
  WriteOutputLine("Parameter   Estimate   Std. Error        Confidence Interval");
  WriteOutputLine(rule60);
  const struct {
    const char* label;
    double value, var;
  } rows[] = {{"Lambda", lambda, lambda_var}, {"P     ", P, P_var}, {"Median", median, median_var}};
  for (const auto& r : rows) {
    const double se = std::sqrt(std::max(r.var, 0.0));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {r.label, r.value, se, r.value - 1.96 * se, r.value + 1.96 * se});
  }
  if (R > 0) {
    // The average probability of eventual failure, its error from the variance of g'z at the
    // means of z.
    double q = 0.0, vq = 0.0;
    for (int i = 1; i <= R; ++i) {
      q += est[static_cast<std::size_t>(K + i)] * zbar[static_cast<std::size_t>(i)];
      for (int j = 1; j <= R; ++j)
        vq += zbar[static_cast<std::size_t>(i)] * Vr[at(K + i, K + j)] *
              zbar[static_cast<std::size_t>(j)];
    }
    const double se =
        std::sqrt(std::max(vq, 0.0)) * (split_logit ? average_p * (1.0 - average_p) : NormalPdf(q));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {"Split ", average_p, se, average_p - 1.96 * se, average_p + 1.96 * se});
  }
  WriteOutputLine(rule60);
  WriteOutputLine("Percentiles  of  survival  distribution");
  WriteOutputLine("Survival         .25          .50         .75            .95");
  WriteOutputFormat(
      "('Time',F16.2,F13.2,F12.2,F15.2)",
      {gompertz ? GompertzPercentile(ph_form, lambda, P, 0.25)
                : SurvivalPercentile(type, lambda, P, 0.25, het || gen_gamma ? theta : 0.0),
       gompertz ? GompertzPercentile(ph_form, lambda, P, 0.50)
                : SurvivalPercentile(type, lambda, P, 0.50, het || gen_gamma ? theta : 0.0),
       gompertz ? GompertzPercentile(ph_form, lambda, P, 0.75)
                : SurvivalPercentile(type, lambda, P, 0.75, het || gen_gamma ? theta : 0.0),
       gompertz ? GompertzPercentile(ph_form, lambda, P, 0.95)
                : SurvivalPercentile(type, lambda, P, 0.95, het || gen_gamma ? theta : 0.0)});
  WriteOutputLine(rule60);

  // The stored results.
  for (int slot = kScalarSsqrd; slot <= kScalarExitcode; ++slot) SetResultScalar(slot, 0.0);
  SetResultScalar(kScalarS, sigma);
  SetResultScalar(kScalarSy, sdy);
  SetResultScalar(kScalarYbar, ybar);
  SetResultScalar(kScalarKreg, K);
  SetResultScalar(kScalarNreg, m.N);
  SetResultScalar(kScalarLogl, logL);
  SetResultScalar(kScalarLmda, lambda);
  if (het || gen_gamma) SetResultScalar(kScalarTheta, theta);
  StoreEstimationVectors(est.data(), Vr.data(), nullptr, nr, 0);
  std::vector<EngineName> labels(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= K; ++k)
    GetVariableName(list[static_cast<std::size_t>(k)], labels[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j)
    GetVariableName(split_list[static_cast<std::size_t>(j)],
                    labels[static_cast<std::size_t>(K + j)]);
  if (het) labels[static_cast<std::size_t>(A) + 1] = EngineName("THETA");
  labels[static_cast<std::size_t>(sigma_at)] = EngineName("SIGMA");
  if (gen_gamma) labels[static_cast<std::size_t>(nr)] = EngineName("THETA");
  BuildParameterLabels(codes.data(), nr, labels.data(), "", "", 0);
  const ModelTableStatistic statistics[] = {{"Log-L   ", logL}, {"Theta   ", theta}};
  StoreModelInTable("LogLnear", std::span(statistics, gen_gamma ? 2 : 1), nr, est.data(), Vr.data(),
                    VariableNameTable.base(), codes.data());
}

}  // namespace tbk
