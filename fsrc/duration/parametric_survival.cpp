// The parametric duration models (see parametric_survival.h).
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/cluster_covariance.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/criterion_dispatch.h"
#include "fsrc/estimation/estimation_result.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/optimizer.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/parameter_restrictions.h"
#include "fsrc/estimation/partials_setup.h"
#include "fsrc/estimation/predictions.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/results_boxes.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"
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
constexpr int kVarianceBlock = 3;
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

// A box row of the model description.
void PutBoxNote(std::string note) {
  note.resize(43, ' ');
  PutPageLine("| " + note + " |");
}

// Weighted least squares of y on x: coefficients (1-based), the residual standard error,
// R-squared and the covariance s^2 (X'WX)^-1 (full, 1-based).
bool LeastSquaresStart(const SurvivalModelSetup& m, std::vector<double>& coef, double& s,
                       double& r2, std::vector<double>& cov) {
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
  A.resize(static_cast<std::size_t>(K) * K + 1, 0.0);
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return false;
  }
  coef.assign(static_cast<std::size_t>(K) + 1, 0.0);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q)
      coef[static_cast<std::size_t>(r)] +=
          A[static_cast<std::size_t>((r - 1) * K + q)] * c[static_cast<std::size_t>(q)];
  double ee = 0.0, sw = 0.0, sy = 0.0, syy = 0.0;
  for (int i = 0; i < m.N; ++i) {
    const double* x = m.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double e = m.y[static_cast<std::size_t>(i)];
    for (int k = 1; k <= K; ++k) e -= coef[static_cast<std::size_t>(k)] * x[k - 1];
    const double w = m.w[static_cast<std::size_t>(i)], y = m.y[static_cast<std::size_t>(i)];
    ee += w * e * e;
    sw += w;
    sy += w * y;
    syy += w * y * y;
  }
  const double s2 = ee / (m.N - K);
  s = std::sqrt(s2);
  const double tss = sw > 0.0 ? syy - sy * sy / sw : 0.0;
  r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  cov.assign(A.size(), 0.0);
  for (std::size_t e = 1; e < A.size(); ++e) cov[e] = s2 * A[e];
  return true;
}

}  // namespace

double GammaQuantile(double shape, double q) {
  double x = shape;
  InverseCdfBySearch(0, 0, 4, x, q);
  return x;
}

double SurvivalPercentileTime(const double* parameters, int code, double p,
                              bool gamma_heterogeneity, bool ph_form) {
  const double lambda = parameters[0], P = parameters[1], theta = parameters[2];
  if (gamma_heterogeneity) return std::pow((std::pow(p, -theta) - 1.0) / theta, 1.0 / P) / lambda;
  switch (code) {
    case 1:
      return std::pow((1.0 - p) / p, 1.0 / P) / lambda;
    case 3:
      return std::exp(-InverseNormalCdfRaw(p) / P) / lambda;
    case 5:  // the hazard lambda e^(gamma t), gamma in the second place
      return std::log(1.0 - P * std::log(p) / lambda) / P;
    case 6:
      if (ph_form) return P * std::log(1.0 - std::log(p) / (lambda * P));
      return std::log(1.0 - lambda * std::log(p) / P) / lambda;
    case 7:
      return std::pow(GammaQuantile(theta, 1.0 - p), 1.0 / P) / lambda;
    default:
      return std::pow(-std::log(p), 1.0 / P) / lambda;
  }
}

void ListSurvivalPercentiles(const double* parameters, int code, bool gamma_heterogeneity,
                             bool ph_form) {
  std::vector<recio::FormatItem> times;
  for (double p : {0.25, 0.50, 0.75, 0.95})
    times.emplace_back(SurvivalPercentileTime(parameters, code, p, gamma_heterogeneity, ph_form));
  WriteOutputLine("Percentiles  of  survival  distribution");
  WriteOutputLine("Survival         .25          .50         .75            .95");
  WriteOutputFormat("('Time',F16.2,F13.2,F12.2,F15.2)", times);
}

SurvivalCurves ComputeSurvivalCurves(int type, bool ph_form, double lambda, double P, double theta,
                                     double t_max) {
  constexpr int kPoints = 100;
  SurvivalCurves c;
  const bool het = theta > 0.0 && (type == 2 || type == 4);
  for (int i = 1; i <= kPoints; ++i) {
    const auto t = static_cast<double>(static_cast<float>(i * t_max / kPoints));
    const double u = lambda * t;
    double S = 1.0, h = 0.0;
    if (het) {
      S = std::pow(1.0 + theta * std::pow(u, P), -1.0 / theta);
      h = lambda * P * std::pow(u, P - 1.0) * std::pow(S, theta);
    } else if (type == 1) {
      S = 1.0 / (1.0 + std::pow(u, P));
      h = lambda * P * std::pow(u, P - 1.0) * S;
    } else if (type == 3) {
      const double z = P * std::log(u);
      S = NormalCdf(-z);
      h = S > 0.0 ? (lambda / u) * P * NormalPdf(z) / S : 0.0;
    } else if (type == 5 && ph_form) {
      S = std::exp(-lambda * P * (std::exp(t / P) - 1.0));
      h = lambda * std::exp(t / P);
    } else if (type == 5) {
      S = std::exp(-(P / lambda) * (std::exp(u) - 1.0));
      h = P * std::exp(u);
    } else if (type == 6) {
      const double v = std::pow(u, P);
      S = std::max(1.0 - IncompleteGammaP(theta, v), 1e-6);
      h = lambda * P * std::pow(v, theta - 1.0 / P) * std::exp(-v - LogGamma(theta)) / S;
    } else {
      S = std::exp(-std::pow(u, P));
      h = lambda * P * std::pow(u, P - 1.0);
    }
    S = i == 1 ? 1.0 : std::max(S, 1e-6);
    c.t.push_back(static_cast<float>(i == 1 ? 0.0 : t));
    c.survival.push_back(static_cast<float>(S));
    c.hazard.push_back(static_cast<float>(h));
    c.integrated_hazard.push_back(static_cast<float>(-std::log(S)));
  }
  return c;
}

void EstimateParametricSurvival() {
  // The set-up of an earlier model does not outlive this command: it stores its own on success.
  PartialsModelSetup.type = 0;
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
  const bool gompertz = type == 5;
  const bool gen_gamma = type == 6;
  const int limit_count = ModelCommandSwitches.limits_entries;
  const bool upper_only = SurvivalSubcommandGiven("UPP");
  // Truncation limits (the generalized gamma model reads its fixed theta from ;Limits=).
  const bool truncated = !gen_gamma && (limit_count > 0 || upper_only);
  // ;Hfn: variance heterogeneity of the logistic, Weibull and normal models.
  std::vector<int> hfn;
  if (!ReadVarianceList(hfn)) return;
  const int V = static_cast<int>(hfn.size());
  if (V > 0 && (truncated || type == 4 || type == 5 || type == 6)) {
    ReportErrorText(558,
                    truncated ? "Variance het. model is not available for truncation model."
                              : "Variance het. model is for Logistic,Weibull,Normal models.",
                    err);
    return;
  }
  if (truncated && gompertz) {
    SurvivalFormNotAvailable("Limits with Model=Gompertz");
    return;
  }
  if (truncated && limit_count == 0) {
    SurvivalFormNotAvailable("Upper without Limits");
    return;
  }
  // The Gompertz model takes its start values from ;Start=; ;Start=* from the last
  // Gompertz fit's LMDA and S.
  bool start_from_fit = false;
  if (gompertz) {
    std::string_view start;
    if (!FindSubcommandValue("STA", start) || start.empty()) {
      ReportError(32, err);
      return;
    }
    if (start[0] == '*') {
      if (!(ResultScalar(kScalarLmda) > 0.0) || !(ResultScalar(kScalarS) > 0.0)) {
        ReportError(134, err);
        return;
      }
      start_from_fit = true;
    }
  }
  // The durations are in log form here (any sign); the status must be 0 or 1.
  if (!CheckSurvivalData(y_var, d_var, false)) return;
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
  if (R > 0 && truncated) {
    SurvivalFormNotAvailable("Rh2 with Limits");
    return;
  }
  // The generalized gamma model: one ;Limits= value holds theta fixed (1 when not positive);
  // otherwise theta is estimated.
  if (gen_gamma && limit_count > 1) {
    SurvivalFormNotAvailable("Limits=two values");
    return;
  }
  const bool theta_estimated = !gen_gamma || limit_count == 0;
  double fixed_theta = 1.0;
  if (gen_gamma && !theta_estimated && ModelCommandSwitches.limit_value[At(1)] > 0.0)
    fixed_theta = ModelCommandSwitches.limit_value[At(1)];
  // Predictions of the Gompertz model are not among the prediction formulas.
  if (gompertz && (SurvivalSubcommandGiven("KEE") || SurvivalSubcommandGiven("RES") ||
                   SurvivalSubcommandGiven("LIS"))) {
    SurvivalFormNotAvailable("Keep, Res and List with Model=Gompertz");
    return;
  }
  const std::string unbuilt =
      FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "MOD", "WTS", "TAB", "HET", "LIM", "RH2", "LOG",
                                      "HFN", "UPP", "CLU", "KEE", "RES", "LIS", "OLS", "PRIN"});
  if (!unbuilt.empty()) {
    SurvivalFormNotAvailable(unbuilt);
    return;
  }
  const int K = M.rhs_count;
  std::vector<int> list(static_cast<std::size_t>(K) + 1, 0);
  for (int k = 1; k <= K; ++k) list[static_cast<std::size_t>(k)] = M.entry[At(M.lhs_count + k)];
  const int h = het ? 1 : 0;
  const int g6 = gen_gamma && theta_estimated ? 1 : 0;
  const int A = K + R + V;
  std::vector<int> split_list(static_cast<std::size_t>(R) + 1, 0);
  for (int j = 1; j <= R; ++j)
    split_list[static_cast<std::size_t>(j)] = M.entry[At(M.lhs_count + K + j)];
  const int n = A + h + (type == 4 ? 0 : 1) + g6;
  int status = 0;
  CheckWorkspace(n, kParameterLimit, status);
  if (status != 0) return;

  // The truncation limits: (value, variable) pairs read as value times variable; one value is
  // the lower limit (upper 1,000,000), or with ;Upper the upper limit (lower 0.0001).
  double lo_value = 0.0001, up_value = 1000000.0;
  int lo_var = 1, up_var = 1;
  std::string lo_label = "0.0", up_label = "inf";
  if (truncated) {
    const auto& L = ModelCommandSwitches;
    auto variable = [&](int j) {
      const int v = L.limit_variable[At(j)];
      return v > 1 ? v : 1;
    };
    if (limit_count == 2) {
      lo_value = L.limit_value[At(1)];
      lo_var = variable(1);
      up_value = L.limit_value[At(2)];
      up_var = variable(2);
    } else if (upper_only) {
      up_value = L.limit_value[At(1)];
      up_var = variable(1);
    } else {
      lo_value = L.limit_value[At(1)];
      lo_var = variable(1);
    }
    if (lo_var > 1)
      lo_label = SurvivalVariableName(lo_var);
    else if (lo_value > 0.0001)
      lo_label = recio::FormatLine("(F8.2)", {lo_value});
    if (up_var > 1)
      up_label = SurvivalVariableName(up_var);
    else if (up_value < 100000.0)
      up_label = recio::FormatLine("(F8.2)", {up_value});
  }

  // The sample.
  SurvivalModelSetup m;
  m.type = type;
  m.K = K;
  m.gamma_heterogeneity = het;
  m.R = R;
  m.V = V;
  m.split_logit = split_logit;
  m.ph_form = ph_form;
  m.theta_estimated = theta_estimated;
  m.fixed_theta = fixed_theta;
  m.truncated = truncated;
  m.np = n;
  const int wv = M.weight_variable;
  bool not_log = false;
  int nonpositive = 0;
  std::string limit_error;
  double largest_upper = 0.0;
  double sw = 0.0, sy = 0.0, syy = 0.0;
  std::vector<double> xbar(static_cast<std::size_t>(K) + 1, 0.0),
      zbar(static_cast<std::size_t>(R) + 1, 0.0), wbar(static_cast<std::size_t>(V) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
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
    if (truncated) {
      const double t = std::exp(y);
      const double lower = lo_value * X[lo_var], upper = up_value * X[up_var];
      if (t < lower || t > upper || lower < 0.0 || upper <= lower) {
        limit_error = recio::FormatLine("('Data error: OBS.=',I6,' T=',F8.2,' Limits=',2F8.2)",
                                        {ordinal, t, lower, upper});
        return false;
      }
      m.lower.push_back(lower);
      m.upper.push_back(upper);
      largest_upper = std::max(largest_upper, upper);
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
    for (int j = 1; j <= V; ++j) {
      const double v = X[hfn[static_cast<std::size_t>(j) - 1]];
      m.hv.push_back(v);
      wbar[static_cast<std::size_t>(j)] += w * v;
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
  if (!limit_error.empty()) {
    ReportErrorText(563, limit_error, err);
    return;
  }
  if (truncated && d_var > 1 && largest_upper <= 100000.0) {
    const std::string_view warning = "WARNING! Censoring and upper truncation.";
    WriteTraceLine(warning, static_cast<int>(warning.size()), 2);
  }
  m.N = static_cast<int>(m.y.size());
  for (int k = 1; k <= K; ++k) xbar[static_cast<std::size_t>(k)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= R; ++j) zbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= V; ++j) wbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  const double ybar = sw > 0.0 ? sy / sw : 0.0;
  const double sdy =
      sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;

  // Start values: minus the least-squares coefficients of y, sigma their residual error.
  std::vector<double> ols(static_cast<std::size_t>(K) + 1, 0.0), ols_cov;
  double s0 = 1.0, r2 = 0.0;
  if (!gompertz && !LeastSquaresStart(m, ols, s0, r2, ols_cov)) {
    SetResultScalar(kScalarExitcode, 2.0);
    return;
  }
  if (!gompertz) {
    // The start regression's box and the notes on the model (with ;OLS the regression's
    // coefficient table).
    EngineName lhs;
    GetVariableName(y_var, lhs);
    WriteOutputFormat("(A38,A11)", {"Log-linear survival regression model:", kTypeNames[type - 1]});
    ClearPageBuffer();
    LeastSquaresBoxWordsRecord box;
    box.no_constant = std::find(list.begin() + 1, list.end(), 1) != list.end() ? 0 : 1;
    PrintLeastSquaresResultsBox(K, lhs, ybar, sdy, r2, s0, wv > 1 ? sw : m.N, kOrdinaryLeastSquares,
                                box);
    if (SurvivalSubcommandGiven("OLS")) {
      EstimationResult table;
      table.b = ols;
      table.V = ols_cov;
      table.codes = list;
      table.aux = xbar;
      table.door = TableDoor::kPlain;
      PublishTable(table);
    } else {
      WriteResultsHeader(0);
      FlushPageBuffer();
    }
    WriteOutputLine("Least squares is used to obtain starting values for MLE.");
    if (d_var > 1)
      WriteOutputLine(recio::FormatLine(
          "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(d_var)}));
    if (het) WriteOutputLine("Weibull Model with Gamma Heterogeneity");
    if (truncated)
      WriteOutputLine(recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                        {"Lower", lo_label, "Upper", up_label}));
  }
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(square + 1, 0.0), btrial(b.size()), g(b.size() + 3), gtrial(b.size()),
      dir(b.size()), V0(square + 1, 0.0), Hwork(b.size()), H(square + 1, 0.0);
  for (int k = 1; k <= K; ++k) b[static_cast<std::size_t>(k)] = -ols[static_cast<std::size_t>(k)];
  if (R > 0) b[static_cast<std::size_t>(K) + 1] = std::log(failure_share / (1.0 - failure_share));
  if (het) b[static_cast<std::size_t>(A) + 1] = 0.01;
  if (type != 4) b[static_cast<std::size_t>(A + h) + 1] = s0 > 0.0 ? s0 : 1.0;
  if (g6 != 0) b[static_cast<std::size_t>(A) + 2] = 1.0;
  if (gompertz) {
    // The notes of the Gompertz model in a box: its start values from ;Start= or, with
    // ;Start=*, from the two-parameter fit (the constant term at ln LMDA, sigma at S, the
    // other coefficients at 0).
    std::vector<std::string> notes;
    if (start_from_fit) {
      const double lmda = ResultScalar(kScalarLmda), sfit = ResultScalar(kScalarS);
      std::fill(b.begin(), b.end(), 0.0);
      b[1] = std::log(lmda);
      b[static_cast<std::size_t>(A) + 1] = sfit;
      ModelCommandSwitches.start_position() = 0;
      notes = {"Gompertz model with covariates", "Starting values from Gompertz model",
               recio::FormatLine("('Constant term=',F10.5,', sigma=',F10.5)", {b[1], sfit})};
    } else {
      notes = {"Starting values provided by user"};
    }
    if (d_var > 1)
      notes.push_back(recio::FormatLine(
          "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(d_var)}));
    ClearPageBuffer();
    DrawBoxFrame(0, 74);
    for (std::string& note : notes) AddBoxedTableRow(note);
    CloseBoxedTable();
    FlushPageBuffer();
    WriteResultsHeader(0);
  }
  // ;Start=, ;Rst= and ;Cml:: the start values and the free parameters.
  int nfree = n;
  {
    std::vector<double> bfree(b.size(), 0.0);
    status = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status);
    if (status != 0 || nfree < 1) return;
    for (int i = 1; i <= nfree; ++i)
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
  RunIterativeOptimizer(nfree, b.data(), btrial.data(), g.data(), gtrial.data(), dir.data(),
                        V0.data(), F, Hwork.data(), m, kParametricSurvivalCriterionCode, status);
  if (status != 0) return;

  // The covariance: the inverse of the exact Hessian after Newton's method, of the sum of
  // the score outer products otherwise; each observation's log likelihood and score are kept.
  SetResultScalar(kScalarExitcode, 4.0);
  m.keep_terms = true;
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kParametricSurvivalCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), nfree), out, m);
    F = out.F;
    err = out.err;
  }
  m.keep_terms = false;
  if (err != 0) return;
  SetResultScalar(kScalarExitcode, 2.0);
  std::vector<double> work(square + 1, 0.0);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    if (R > 0 && m.smallest_p >= 0.999)
      ReportErrorText(564, "Splitting model producing P=1 for all obs.", err);
    else
      ReportError(143, err);
    return;
  }
  SetResultScalar(kScalarExitcode, 0.0);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), nfree);
    StoreLmStatistic(g.data(), Vfree.data(), nfree);
  }
  // Back to all n parameters: a fixed parameter has no variance.
  std::vector<double> full(H);
  ExpandRestrictedParameters(b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(full.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(full.data(), n);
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
  for (int j = 1; j <= R + V; ++j)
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

  // At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
  // pre-scan made it) and the cluster sums of the weighted scores of the reported parameters.
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (clustered || logl_obs > 1) {
    std::vector<double> G(static_cast<std::size_t>(nr) + 1, 0.0);
    WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
      const auto i = static_cast<std::size_t>(ordinal - 1);
      if (ordinal > m.N) return false;
      if (logl_obs > 1) StoreDataCell(DataAreaShape.CurrentRow, logl_obs - 1, m.obs_logl[i]);
      if (clustered) {
        std::fill(G.begin(), G.end(), 0.0);
        for (int j = 1; j <= n; ++j)
          G[static_cast<std::size_t>(j)] =
              (j <= K ? -1.0 : 1.0) *
              m.obs_score[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j) - 1];
        AccumulateClusterSums(G.data(), nr);
      }
      return true;
    });
  }

  // The model box and the coefficient table.
  const std::string type_name = kTypeNames[type - 1];
  EngineName lhs;
  GetVariableName(y_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] =
      OutputLine(recio::FormatLine("('Loglinear Survival Model: ',A11)", {type_name}));
  PrintModelResultsHeader(nfree, 0, 0.0, logL, lhs);
  const double average_p = m.N > 0 ? m.p_sum / m.N : 0.0;
  if (d_var > 1 || het || gen_gamma || R > 0 || ph_form || V > 0 || truncated) {
    OutputPageBufferRecord& p = OutputPageBuffer;
    const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
    if (p.count >= 1) --p.count;
    if (gen_gamma)
      PutBoxNote(recio::FormatLine("('Generalized GAMMA Model, Theta=',F8.3)", {theta}));
    if (R > 0) {
      PutBoxNote(recio::FormatLine("('Split population model is ',A8)",
                                   {split_logit ? "LOGISTIC" : "NORMAL  "}));
      PutBoxNote(recio::FormatLine("('Avg. pred. failure probability =',F8.5)", {average_p}));
      PutBoxNote(
          recio::FormatLine("('Estimates are',I3,' to ',I3,' in results.')", {K + 1, K + R}));
    }
    if (V > 0) PutBoxNote("Variance heterogeneity loglinear model");
    if (ph_form) PutBoxNote("Proportional hazards form of Gompertz");
    if (d_var > 1)
      PutBoxNote(recio::FormatLine("(A29,A8)",
                                   {"Censoring status variable is ", SurvivalVariableName(d_var)}));
    if (het) PutBoxNote("Weibull Model with Gamma Heterogeneity");
    if (truncated)
      PutPageLine("| " +
                  recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                    {"Lower", lo_label, "Upper", up_label}) +
                  " |");
    PutPageLine(kept);
  }
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = list[static_cast<std::size_t>(k)];
  for (int j = 1; j <= R; ++j)
    codes[static_cast<std::size_t>(K + j)] = split_list[static_cast<std::size_t>(j)];
  for (int j = 1; j <= V; ++j)
    codes[static_cast<std::size_t>(K + R + j)] = hfn[static_cast<std::size_t>(j) - 1];
  if (het) codes[static_cast<std::size_t>(A) + 1] = kThetaLabelSlot;
  codes[static_cast<std::size_t>(sigma_at)] = kSigmaLabelSlot;
  if (gen_gamma) codes[static_cast<std::size_t>(nr)] = kShapeLabelSlot;
  EstimationResult r;
  r.b.assign(est.begin(), est.begin() + nr + 1);
  r.V = Vr;
  r.codes = codes;
  r.label_slots = {
      {kSigmaLabelSlot, "Sigma"}, {kThetaLabelSlot, "Theta"}, {kShapeLabelSlot, "THETA"}};
  r.blocks = {{1, kHazardBlock, "RHS of hazard model"}};
  if (R > 0) r.blocks.push_back({K + 1, kSplitBlock, "RHS of split population model"});
  if (V > 0) r.blocks.push_back({K + R + 1, kVarianceBlock, "Variables in variance heterogeneity"});
  r.blocks.push_back({A + 1, kAncillaryBlock, "Ancillary parameters for survival"});
  r.after_table = [&](EstimationResult& res) {
    // The cluster-corrected covariance, when the table formed it, is the one reported on.
    if (clustered) Vr = res.V;
    res.stored.V = Vr;
    // The set-up for PARTIALS and SIMULATE: the hazard of type 270 + T (276 + T with gamma
    // heterogeneity) in the criterion's parameterisation, whose index coefficients are -b~,
    // with the duration variable after the regressors in its list, then the split-population
    // and variance lists (their counts in the second counts).
    PartialsSetup& p = res.partials;
    p.type = (het ? 276 : 270) + type;
    p.b = est;
    p.V = Vr;
    for (int k = 1; k <= K; ++k)
      p.b[static_cast<std::size_t>(k)] = -est[static_cast<std::size_t>(k)];
    for (int i = 1; i <= nr; ++i)
      for (int j = 1; j <= nr; ++j)
        if ((i <= K) != (j <= K)) p.V[at(i, j)] = -Vr[at(i, j)];
    p.list.assign(static_cast<std::size_t>(nr) + 2, 0);
    for (int k = 1; k <= K; ++k)
      p.list[static_cast<std::size_t>(k)] = list[static_cast<std::size_t>(k)];
    p.list[static_cast<std::size_t>(K) + 1] = y_var;
    for (int j = 1; j <= R; ++j)
      p.list[static_cast<std::size_t>(K + 1 + j)] = split_list[static_cast<std::size_t>(j)];
    for (int j = 1; j <= V; ++j)
      p.list[static_cast<std::size_t>(K + 1 + R + j)] = hfn[static_cast<std::size_t>(j) - 1];
    p.m1 = K;
    p.m2 = nr;
  };
  r.stored.b = est;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarExitcode;
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= K; ++k)
    GetVariableName(list[static_cast<std::size_t>(k)], labels[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j)
    GetVariableName(split_list[static_cast<std::size_t>(j)],
                    labels[static_cast<std::size_t>(K + j)]);
  for (int j = 1; j <= V; ++j)
    GetVariableName(hfn[static_cast<std::size_t>(j) - 1],
                    labels[static_cast<std::size_t>(K + R + j)]);
  if (het) labels[static_cast<std::size_t>(A) + 1] = EngineName("THETA");
  labels[static_cast<std::size_t>(sigma_at)] = EngineName("SIGMA");
  if (gen_gamma) labels[static_cast<std::size_t>(nr)] = EngineName("THETA");
  r.table_entry.label = "LogLnear";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  if (gen_gamma) r.table_entry.statistics.push_back({"Theta   ", theta});
  const bool published = PublishEstimates(r, [&] {
    // The hazard's further counts and form, after the set-up they belong to.
    PartialsModelSetup.second_counts[1] = R;
    PartialsModelSetup.second_counts[2] = V;
    PartialsModelSetup.code_word = ph_form || split_logit ? 1 : 0;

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
        WriteOutputFormat("(A8,'|',F9.4,F10.4,F9.3,' |',F9.2,F12.4,F10.3)",
                          {SurvivalVariableName(list[static_cast<std::size_t>(k)]), c, se,
                           se > 0.0 ? std::fabs(c) / se : 0.0, h, seh,
                           seh > 0.0 ? std::fabs(h - 1.0) / seh : 0.0});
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
    // With ;Hfn sigma at the means of w: sigma exp(delta'w), the exponent bounded to [-20, 20].
    double hm = 1.0;
    if (V > 0) {
      double e = 0.0;
      for (int j = 1; j <= V; ++j)
        e += b[static_cast<std::size_t>(K + R + j)] * wbar[static_cast<std::size_t>(j)];
      hm = std::exp(std::clamp(e, -20.0, 20.0));
    }
    const double sigma_m = sigma * hm;
    const double P = 1.0 / sigma_m;
    const double P_var =
        type == 4 ? 0.0 : hm * hm * Vr[at(sigma_at, sigma_at)] / std::pow(sigma_m, 4);
    const double V1 = std::exp(std::clamp(std::log(std::max(va, 1e-10)) - 2.0 * a, -35.0, 35.0));
    double median = 1.0 / lambda, median_var = V1;
    if (type == 2 || type == 4) {
      const double cm = het ? std::pow((std::pow(2.0, theta) - 1.0) / theta, sigma_m)
                            : std::pow(0.6931471824645996, sigma_m);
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
    } rows[] = {
        {"Lambda", lambda, lambda_var}, {"P     ", P, P_var}, {"Median", median, median_var}};
    for (const auto& row : rows) {
      const double se = std::sqrt(std::max(row.var, 0.0));
      WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                        {row.label, row.value, se, row.value - 1.96 * se, row.value + 1.96 * se});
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
      const double se = std::sqrt(std::max(vq, 0.0)) *
                        (split_logit ? average_p * (1.0 - average_p) : NormalPdf(q));
      WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                        {"Split ", average_p, se, average_p - 1.96 * se, average_p + 1.96 * se});
    }
    WriteOutputLine(rule60);
    {
      const double parameters[3] = {lambda, P, het || gen_gamma ? theta : 0.0};
      ListSurvivalPercentiles(parameters, type + type / 5, het, ph_form);
    }
    WriteOutputLine(rule60);

    // The stored scalars, and the fitted function's parameters at the data means.
    r.scalars = {{kScalarS, sigma},
                 {kScalarSy, sdy},
                 {kScalarYbar, ybar},
                 {kScalarKreg, static_cast<double>(K)},
                 {kScalarNreg, static_cast<double>(m.N)},
                 {kScalarLogl, logL},
                 {kScalarLmda, lambda}};
    if (het || gen_gamma) r.scalars.push_back({kScalarTheta, theta});
    r.prediction_parameters = {{1, P}, {3, gen_gamma ? theta : 0.0}};
  });
  if (!published) return;

  // ;List, ;Keep and ;Res: per observation the fitted 1/lambda, the generalized residual
  // -ln S, the hazard and the survival at the observed duration (the scale at the means of
  // the ;Hfn variables).
  {
    ModelVariableListRecord& L = ModelVariableList;
    const RestoreOnExit y_word(L.lhs_count, y_var);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictDuration));
    const RestoreOnExit code_word(L.first_variable, type);
    const RestoreOnExit het_word(PredictionModelWords.second_form_switch, het ? 1 : 0);
    std::vector<double> bp2(static_cast<std::size_t>(K) + 3, 0.0);
    for (int k = 1; k <= K; ++k) bp2[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k)];
    if (het) bp2[static_cast<std::size_t>(K) + 1] = theta;
    ComputePredictionsAndResiduals(list.data(), bp2.data(), nullptr);
  }
}

}  // namespace tbk
