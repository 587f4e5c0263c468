// The parametric duration models (see parametric_survival.h).
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/duration/loglinear_model.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/duration/survival_selection.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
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
constexpr int kM1LabelSlot = 904;
constexpr int kM2LabelSlot = 905;
constexpr int kHeterogeneityLabelSlot = 906;
constexpr int kRhoLabelSlot = 907;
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

double GeneralizedFQuantile(double m1, double m2, double q) {
  double x = 0.0;
  InverseCdfBySearch(2 * std::max(1, static_cast<int>(std::floor(m1))),
                     2 * std::max(1, static_cast<int>(std::floor(m2))), 3, x, q);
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
      return GompertzSurvivalTime(lambda, P, p);
    case 6:  // the hazard lambda e^(t/P), or P e^(lambda t) in the accelerated form
      if (ph_form) return GompertzSurvivalTime(lambda, 1.0 / P, p);
      return GompertzSurvivalTime(P, lambda, p);
    case 7:
      return std::pow(GammaQuantile(theta, 1.0 - p), 1.0 / P) / lambda;
    case 8:
      return std::pow(GeneralizedFQuantile(parameters[3], parameters[4], 1.0 - p), 1.0 / P) /
             lambda;
    default:
      return std::pow(-std::log(p), 1.0 / P) / lambda;
  }
}

void ListSurvivalPercentiles(const double* parameters, int code, bool gamma_heterogeneity,
                             bool ph_form) {
  // A level that the survival never falls to (a falling Gompertz hazard leaves a share that
  // never fails) shows "never" in its column.
  constexpr int kWidths[] = {16, 13, 12, 15};
  std::string line = "Time";
  int column = 0;
  for (double p : {0.25, 0.50, 0.75, 0.95}) {
    const double t = SurvivalPercentileTime(parameters, code, p, gamma_heterogeneity, ph_form);
    const int w = kWidths[column++];
    line += std::isinf(t) && t > 0.0 ? std::string(static_cast<std::size_t>(w) - 5, ' ') + "never"
                                     : recio::FormatLine("(F" + std::to_string(w) + ".2)", {t});
  }
  WriteOutputLine("Percentiles  of  survival  distribution");
  WriteOutputLine("Survival         .25          .50         .75            .95");
  WriteOutputLine(line);
}

SurvivalCurves ComputeSurvivalCurves(int type, bool ph_form, double lambda, double P, double theta,
                                     double t_max, double m1, double m2) {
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
      // The hazard lambda e^(t/P), falling when P < 0.
      S = std::exp(-lambda * GompertzIntegral(1.0 / P, t));
      h = lambda * std::exp(t / P);
    } else if (type == 5) {
      S = std::exp(-(P / lambda) * (std::exp(u) - 1.0));
      h = P * std::exp(u);
    } else if (type == 7) {
      const double x = (m1 / m2) * std::pow(u, P);
      S = std::max(IncompleteBetaRatio(1.0 / (1.0 + x), m2, m1), 1e-6);
      h = P * std::exp(m1 * std::log(x) - (m1 + m2) * std::log1p(x)) /
          (BetaFunction(m1, m2) * t * S);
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

namespace {

// The state of one parametric survival command, shared by its stages: the request, the loaded
// sample, the fit and the parameters as reported.
struct SurvivalRun {
  // The request.
  int type = 0;
  bool ph_form = false;
  int d_var = 1;
  int y_var = 0;
  bool gompertz = false;
  bool gen_gamma = false;
  int limit_count = 0;
  bool upper_only = false;
  bool truncated = false;
  std::vector<int> hfn;
  int V = 0;
  bool start_from_fit = false;
  int R = 0;
  double failure_share = 0.0;
  bool split_logit = false;
  bool het = false;
  bool theta_estimated = true;
  double fixed_theta = 1.0;
  // The generalized F model: its shapes, estimated (fm = 2, one of them perhaps held at its
  // value: f_held 1 for m1, 2 for m2) or fixed (fm = 0).
  bool genf = false;
  int fm = 0;
  int f_held = 0;
  double m1 = 1.0, m2 = 1.0;
  // The step-hazard form: the records of each individual from a variable or a fixed count.
  bool step = false;
  StepHazardRecords records;
  std::string records_label;
  StepHazardStart step_start;
  // ;Normal (normal_form 1) and ;Select (2): s after b, then with selection the held probit's
  // msel coefficients and rho; extra counts them (A = K + extra).
  int normal_form = 0;
  int msel = 0;
  int extra = 0;
  int K = 0;
  std::vector<int> list;
  int h = 0;
  int g6 = 0;
  int A = 0;
  std::vector<int> split_list;
  int n = 0;
  // The truncation limits.
  double lo_value = 0.0001, up_value = 1000000.0;
  int lo_var = 1, up_var = 1;
  std::string lo_label = "0.0", up_label = "inf";
  // The sample.
  SurvivalModelSetup m;
  int wv = 0;
  double sw = 0.0;
  std::vector<double> xbar, zbar, wbar;
  double ybar = 0.0;
  double sdy = 0.0;
  // The start values and the fit.
  std::vector<double> ols, ols_cov;
  double s0 = 1.0, r2 = 0.0;
  std::size_t square = 0;
  std::vector<double> b, g, H;
  int nfree = 0;
  double F = 0.0;
  std::vector<double> full;
  double logL = 0.0;
  // The parameters as reported.
  int nr = 0;
  std::vector<double> est, Vr;
  double sigma = 1.0;
  double theta = 0.0;
  int sigma_at = 0;
  bool clustered = false;
  double average_p = 0.0;
  // The density's parameters at the data means, for the curves.
  double lambda = 0.0, P = 0.0;

  // The element (i, j) of an nr x nr matrix by rows.
  std::size_t at(int i, int j) const { return static_cast<std::size_t>((i - 1) * nr + j); }
};

// A positive number (the whole text). false otherwise.
bool PositiveNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v) && v > 0.0;
}

// ;Model=F (both shapes estimated from 1), F(m1,m2) (both fixed), F(M1,v) (m2 held at v, m1
// estimated from 1) or F(v,M2) (m1 held at v); with ;Rst= or ;Cml: both are estimated from 1.
// false after error 557.
bool ReadGeneralizedF(SurvivalRun& run, const std::string& word) {
  run.genf = true;
  run.fm = 2;
  run.m1 = run.m2 = 1.0;
  const bool restricted = SurvivalSubcommandGiven("RST") || SurvivalSubcommandGiven("CML");
  if (word == "F" || restricted) return true;
  int err = 0;
  const auto open = word.find('(');
  const auto close = word.find(')');
  const auto comma = word.find(',');
  bool ok = open == 1 && close != std::string::npos && close + 1 == word.size() &&
            close - open <= 15 && comma != std::string::npos && comma > open && comma < close;
  if (ok) {
    const std::string a = word.substr(open + 1, comma - open - 1);
    const std::string b = word.substr(comma + 1, close - comma - 1);
    double v = 0.0;
    if (a == "M1" && PositiveNumber(b, v)) {
      run.m2 = v;
      run.f_held = 2;
    } else if (b == "M2" && PositiveNumber(a, v)) {
      run.m1 = v;
      run.f_held = 1;
    } else if (PositiveNumber(a, run.m1) && PositiveNumber(b, run.m2)) {
      run.fm = 0;
    } else {
      ok = false;
    }
  }
  if (!ok) ReportErrorText(557, "Invalid setup (m1,m2) for generalized F model.", err);
  return ok;
}

// The model's form, its lists' shapes, ;Hfn and the Gompertz model's start values. false after
// a report.
bool ReadSurvivalForm(SurvivalRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const std::string word = ModelWord();
  int& type = run.type;
  type = ModelCommandSwitches.form(3);
  if (word.rfind("F", 0) == 0) type = 7;
  // ;Model=ProportionalHazard: the Gompertz model in its proportional-hazards form.
  run.ph_form = type == 11;
  if (run.ph_form) type = 5;
  // ;Model=InverseGauss: the inverse Gaussian model of the loglinear family.
  if (type == 30) {
    EstimateInverseGaussianSurvival();
    return false;
  }
  if (type < 0 || type == 7) {
    if (!ReadGeneralizedF(run, word)) return false;
    type = 7;
  }
  if (ModelCommandSwitches.limits_entries > 2) {
    ReportError(339, err);
    return false;
  }
  run.d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  run.y_var = M.entry[At(1)];
  // Three left-hand variables or ;Pds=: the step-hazard form, the records of each individual
  // counted by the third variable or by ;Pds= (a number, or a variable read in the first row).
  // (;Pds= with ;Fem or ;Rpm sizes the panel of those forms instead.)
  const bool panel = SurvivalSubcommandGiven("FEM") || SurvivalSubcommandGiven("RPM");
  if (M.lhs_count >= 3 || (SurvivalSubcommandGiven("PDS") && !panel)) {
    run.step = true;
    const int word = PanelSetup.period_word;
    if (M.lhs_count >= 3) {
      run.records.variable = M.entry[At(3)];
      run.records_label = SurvivalVariableName(run.records.variable);
    } else if (word < 0) {
      run.records.variable = -word;
      run.records_label = SurvivalVariableName(run.records.variable);
    } else {
      run.records.fixed = word;
      run.records_label = recio::FormatLine("('PDS = ',I2)", {word});
    }
  }
  run.gompertz = type == 5;
  run.gen_gamma = type == 6;
  // ;FEM fits the logistic, Weibull, normal and exponential forms; the others name themselves.
  if (type >= 5 && type <= 7 && (NonlinearModelType == -1 || SurvivalSubcommandGiven("FEM"))) {
    SurvivalFormNotAvailable(std::string("FEM with Model=") + (type == 5   ? "Gompertz"
                                                               : type == 6 ? "Gamma"
                                                                           : "F"));
    return false;
  }
  run.limit_count = ModelCommandSwitches.limits_entries;
  run.upper_only = SurvivalSubcommandGiven("UPP");
  // Truncation limits (the generalized gamma model reads its fixed theta from ;Limits=).
  run.truncated = !run.gen_gamma && (run.limit_count > 0 || run.upper_only);
  const bool truncated = run.truncated;
  // ;Hfn: variance heterogeneity of the logistic, Weibull and normal models.
  if (!ReadVarianceList(run.hfn)) return false;
  run.V = static_cast<int>(run.hfn.size());
  if (run.V > 0 && (truncated || type == 4 || type == 5 || type == 6)) {
    ReportErrorText(558,
                    truncated ? "Variance het. model is not available for truncation model."
                              : "Variance het. model is for Logistic,Weibull,Normal models.",
                    err);
    return false;
  }
  if (truncated && run.gompertz) {
    SurvivalFormNotAvailable("Limits with Model=Gompertz");
    return false;
  }
  if (truncated && run.limit_count == 0) {
    SurvivalFormNotAvailable("Upper without Limits");
    return false;
  }
  // ;Truncation marks the ;Limits= values as truncation limits, which they are here (the
  // generalized gamma model reads its one value as theta).
  if (SurvivalSubcommandGiven("TRU") && (run.limit_count == 0 || run.gen_gamma)) {
    SurvivalFormNotAvailable(run.gen_gamma ? "Truncation with Model=Gamma"
                                           : "Truncation without Limits");
    return false;
  }
  // The Gompertz model takes its start values from ;Start=; ;Start=* from the last
  // Gompertz fit's LMDA and S.
  if (run.gompertz) {
    std::string_view start;
    if (!FindSubcommandValue("STA", start) || start.empty()) {
      ReportError(32, err);
      return false;
    }
    if (start[0] == '*') {
      if (!(ResultScalar(kScalarLmda) > 0.0) || !(ResultScalar(kScalarS) > 0.0)) {
        ReportError(134, err);
        return false;
      }
      run.start_from_fit = true;
    }
  }
  return true;
}

// ;Normal and ;Select: normal heterogeneity, or selection through the held probit; the forms
// they cannot take answer 558 (the first that applies) or 890. false after a report.
bool CheckNormalForms(SurvivalRun& run) {
  const bool normal = SurvivalSubcommandGiven("NOR");
  const bool select = SurvivalSubcommandGiven("SEL");
  if (!normal && !select) return true;
  const char* text = nullptr;
  if ((normal || SurvivalSubcommandGiven("HET")) && select)
    text = "SURV cannot have both SELECT and HET/NORMAL";
  else if (select && HeldSelectionEquation.kind != 1)
    text = "SURV with SELECT. Need to fit PROBIT;Hold model first.";
  else if (run.type < 1 || run.type > 5)
    text = "This model is for MODEL=W, L, N, E, G or P only.";
  else if (run.V > 0)
    text = "SURV with HET or SELECT does not support Variance Het.";
  else if (run.step)
    text = "SURV with HET or SELECT is not available for panels";
  else if (run.truncated)
    text = "SURV with HET or SELECT does not support truncation.";
  else if (SurvivalSubcommandGiven("RST") || SurvivalSubcommandGiven("CML"))
    text = "Cannot fit this model with linear restrictions (;RST).";
  if (text != nullptr) {
    int err = 0;
    ReportErrorText(558, text, err);
    return false;
  }
  if (run.R > 0) {
    SurvivalFormNotAvailable(select ? "Rh2 with Select" : "Rh2 with Normal");
    return false;
  }
  run.normal_form = select ? 2 : 1;
  run.msel = select ? HeldSelectionEquation.count : 0;
  run.extra = 1 + (select ? run.msel + 1 : 0);
  return true;
}

// The data's check, the split-population model (;Rh2), heterogeneity, the generalized gamma
// model's theta and the requests this version does not carry out. false after a report.
bool CheckSurvivalOptions(SurvivalRun& run) {
  int err = 0;
  const int type = run.type;
  // The durations are in log form here (any sign); the status must be 0 or 1.
  if (!CheckSurvivalData(run.y_var, run.d_var, false)) return false;
  // ;Rh2: the split-population model, after the check of the censoring split.
  run.R = ModelVariableList.instrument_count;
  const int R = run.R;
  if (R > 0 || SurvivalSubcommandGiven("RH2")) {
    double sum = 0.0;
    const int count =
        WalkSampleSlots({run.d_var}, DataAreaShape.SampleCount,
                        [&](int, int, const double* X) { sum += X[run.d_var] > 0.5 ? 1.0 : 0.0; });
    run.failure_share = count > 0 ? sum / count : 0.0;
    if (run.failure_share <= 0.01 || run.failure_share > 0.99) {
      ReportError(273, err);
      return false;
    }
    if (R == 0) {
      SurvivalFormNotAvailable("Rh2");
      return false;
    }
  }
  // The step-hazard form: not for the normal, generalized gamma and F models (341), truncation
  // (342) or the split population (343), the last that applies reported.
  if (run.step) {
    int code = 0;
    if (type == 3 || type == 6 || type == 7) code = 341;
    if (run.truncated) code = 342;
    if (R > 0) code = 343;
    if (code != 0) {
      ReportError(code, err);
      return false;
    }
    if (run.V > 0 || run.ph_form) {
      SurvivalFormNotAvailable(run.V > 0 ? "Hfn with a step hazard"
                                         : "Model=ProportionalHazard with a step hazard");
      return false;
    }
    if (SurvivalSubcommandGiven("KEE") || SurvivalSubcommandGiven("RES") ||
        SurvivalSubcommandGiven("LIS")) {
      SurvivalFormNotAvailable("Keep, Res and List with a step hazard");
      return false;
    }
  }
  if (!CheckNormalForms(run)) return false;
  run.split_logit = R > 0 && SurvivalSubcommandGiven("LOG");
  run.het = run.normal_form == 0 && SurvivalSubcommandGiven("HET");
  const bool het = run.het;
  if (het && type != 2 && type != 4) {
    SurvivalFormNotAvailable("Heterogeneity");
    return false;
  }
  if (R > 0 && (run.gompertz || run.genf)) {
    SurvivalFormNotAvailable(run.genf ? "Rh2 with Model=F" : "Rh2 with Model=Gompertz");
    return false;
  }
  if (R > 0 && (het || type == 6)) {
    SurvivalFormNotAvailable(het ? "Rh2 with Heterogeneity" : "Rh2 with Model=Gamma");
    return false;
  }
  if (R > 0 && run.truncated) {
    SurvivalFormNotAvailable("Rh2 with Limits");
    return false;
  }
  // The generalized gamma model: one ;Limits= value (or ;Theta=, which the pre-scan reads as
  // ;Limits=) holds theta fixed (1 when not positive); otherwise theta is estimated. Another
  // model would read ;Theta= as a truncation limit.
  if (!run.gen_gamma && SurvivalSubcommandGiven("THE")) {
    SurvivalFormNotAvailable("Theta with this Model");
    return false;
  }
  if (run.gen_gamma && run.limit_count > 1) {
    SurvivalFormNotAvailable("Limits=two values");
    return false;
  }
  run.theta_estimated = !run.gen_gamma || run.limit_count == 0;
  run.fixed_theta = 1.0;
  if (run.gen_gamma && !run.theta_estimated && ModelCommandSwitches.limit_value[At(1)] > 0.0)
    run.fixed_theta = ModelCommandSwitches.limit_value[At(1)];
  if (run.type >= 1 && run.type <= 4 && !run.truncated && !run.het && run.V == 0 && run.R == 0 &&
      HandOnToFixedEffects(run.type == 1   ? 14
                           : run.type == 2 ? 11
                           : run.type == 3 ? 13
                                           : 110))
    return false;
  if (HandOnToRandomParameters(run.type == 1   ? 14
                               : run.type == 2 ? 11
                               : run.type == 3 ? 13
                                               : 100 + run.type))
    return false;
  const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "MOD", "WTS", "TAB", "HET",  "LIM", "RH2", "LOG", "HFN", "UPP", "CLU",
       "KEE", "RES", "LIS", "FIL", "OLS", "PRIN", "PLO", "PDS", "NOR", "SEL", "THE", "TRU"});
  if (!unbuilt.empty()) {
    SurvivalFormNotAvailable(unbuilt);
    return false;
  }
  // Survival curves at given regressor vectors belong to the Cox model.
  if (!SurvivalPlotMatrixName().empty()) {
    SurvivalFormNotAvailable("Plot=matrix with a parametric model");
    return false;
  }
  return true;
}

// The regressors, the split-population list and the parameter count. false after a report.
bool ReadSurvivalLists(SurvivalRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  run.K = M.rhs_count;
  const int K = run.K, R = run.R;
  run.list.assign(static_cast<std::size_t>(K) + 1, 0);
  for (int k = 1; k <= K; ++k) run.list[static_cast<std::size_t>(k)] = M.entry[At(M.lhs_count + k)];
  run.h = run.het ? 1 : 0;
  run.g6 = run.gen_gamma && run.theta_estimated ? 1 : 0;
  run.A = K + R + run.V + run.extra;
  run.split_list.assign(static_cast<std::size_t>(R) + 1, 0);
  for (int j = 1; j <= R; ++j)
    run.split_list[static_cast<std::size_t>(j)] = M.entry[At(M.lhs_count + K + j)];
  run.n = run.A + run.h + run.fm + (run.type == 4 ? 0 : 1) + run.g6;
  int status = 0;
  CheckWorkspace(run.n, kParameterLimit, status);
  return status == 0;
}

// The truncation limits: (value, variable) pairs read as value times variable; one value is
// the lower limit (upper 1,000,000), or with ;Upper the upper limit (lower 0.0001).
void ReadTruncationLimits(SurvivalRun& run) {
  if (!run.truncated) return;
  const auto& L = ModelCommandSwitches;
  auto variable = [&](int j) {
    const int v = L.limit_variable[At(j)];
    return v > 1 ? v : 1;
  };
  if (run.limit_count == 2) {
    run.lo_value = L.limit_value[At(1)];
    run.lo_var = variable(1);
    run.up_value = L.limit_value[At(2)];
    run.up_var = variable(2);
  } else if (run.upper_only) {
    run.up_value = L.limit_value[At(1)];
    run.up_var = variable(1);
  } else {
    run.lo_value = L.limit_value[At(1)];
    run.lo_var = variable(1);
  }
  if (run.lo_var > 1)
    run.lo_label = SurvivalVariableName(run.lo_var);
  else if (run.lo_value > 0.0001)
    run.lo_label = recio::FormatLine("(F8.2)", {run.lo_value});
  if (run.up_var > 1)
    run.up_label = SurvivalVariableName(run.up_var);
  else if (run.up_value < 100000.0)
    run.up_label = recio::FormatLine("(F8.2)", {run.up_value});
}

// The sample, loaded once, with the weighted means of its variables and the moments of the
// log duration. false after a report.
bool LoadSurvivalSample(SurvivalRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = run.K, R = run.R, V = run.V;
  const bool gompertz = run.gompertz, truncated = run.truncated;
  SurvivalModelSetup& m = run.m;
  m.type = run.type;
  m.K = K;
  m.gamma_heterogeneity = run.het;
  m.R = R;
  m.V = V;
  m.split_logit = run.split_logit;
  m.ph_form = run.ph_form;
  m.theta_estimated = run.theta_estimated;
  m.fixed_theta = run.fixed_theta;
  m.f_estimated = run.fm != 0;
  m.m1 = run.m1;
  m.m2 = run.m2;
  m.truncated = truncated;
  m.np = run.n;
  run.wv = M.weight_variable;
  if (run.step) {
    m.step = true;
    std::vector<int> x_vars(run.list.begin() + 1, run.list.end());
    StepHazardStart& st = run.step_start;
    // Under SKIP the pre-scan's deletion would take single records out of the runs the record
    // counts describe: the runs are read from the command's own sample, and a record with
    // missing data ends its individual's usable history instead.
    const bool skip = CommandReaderState.skip_switch == 1;
    RestoreRowsSkippedByPrescan();
    if (!LoadStepHazardRecords(m, run.y_var, run.d_var, x_vars, run.records, run.gompertz, skip,
                               st))
      return false;
    run.xbar = st.xbar;
    run.ybar = st.ybar;
    run.sdy = st.sdy;
    run.sw = st.individuals;
    run.ols = st.coef;
    run.s0 = st.s;
    run.r2 = st.r2;
    return true;
  }
  const int wv = run.wv;
  bool not_log = false;
  int nonpositive = 0;
  std::string limit_error;
  double largest_upper = 0.0;
  double& sw = run.sw;
  double sy = 0.0, syy = 0.0;
  std::vector<double>&xbar = run.xbar, &zbar = run.zbar, &wbar = run.wbar;
  xbar.assign(static_cast<std::size_t>(K) + 1, 0.0);
  zbar.assign(static_cast<std::size_t>(R) + 1, 0.0);
  wbar.assign(static_cast<std::size_t>(V) + 1, 0.0);
  // The slots the pass reads.
  std::vector<int> slots{run.y_var};
  if (run.d_var > 1) slots.push_back(run.d_var);
  if (truncated) {
    slots.push_back(run.lo_var);
    slots.push_back(run.up_var);
  }
  if (wv > 1 && wv <= kObservationSlots) slots.push_back(wv);
  for (int k = 1; k <= K; ++k) slots.push_back(run.list[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j) slots.push_back(run.split_list[static_cast<std::size_t>(j)]);
  for (int j = 1; j <= V; ++j) slots.push_back(run.hfn[static_cast<std::size_t>(j) - 1]);
  // Selection: the held probit's outcome and variables; the duration of an observation not
  // selected is not used.
  const bool selection = run.normal_form == 2;
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  m.normal_form = run.normal_form;
  m.msel = run.msel;
  if (selection) {
    slots.push_back(held.first_word);
    for (int j = 0; j < run.msel; ++j) slots.push_back(held.variable[static_cast<std::size_t>(j)]);
  }
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int ordinal, int, const double* X) {
    const bool selected = !selection || X[held.first_word] > 0.5;
    if (selection) {
      m.ysel.push_back(selected ? 1.0 : 0.0);
      for (int j = 0; j < run.msel; ++j)
        m.zsel.push_back(X[held.variable[static_cast<std::size_t>(j)]]);
    }
    const double y = selected ? X[run.y_var] : 0.0;
    if (selected && !gompertz && std::fabs(y) > kLogBound) {
      not_log = true;
      return false;
    }
    if (selected && gompertz && !(y > 0.0)) {
      nonpositive = static_cast<int>(m.y.size()) + 1;
      return false;
    }
    if (truncated) {
      const double t = std::exp(y);
      const double lower = run.lo_value * X[run.lo_var], upper = run.up_value * X[run.up_var];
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
    m.d.push_back(X[run.d_var] > 0.5 ? 1.0 : 0.0);
    m.w.push_back(w);
    for (int k = 1; k <= K; ++k) {
      const double v = X[run.list[static_cast<std::size_t>(k)]];
      m.x.push_back(v);
      xbar[static_cast<std::size_t>(k)] += w * v;
    }
    for (int j = 1; j <= R; ++j) {
      const double v = X[run.split_list[static_cast<std::size_t>(j)]];
      m.z.push_back(v);
      zbar[static_cast<std::size_t>(j)] += w * v;
    }
    for (int j = 1; j <= V; ++j) {
      const double v = X[run.hfn[static_cast<std::size_t>(j) - 1]];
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
    return false;
  }
  if (nonpositive != 0) {
    ReportErrorText(
        562, recio::FormatLine("('Gompertz model: Obs.',I5,': duration < 0.')", {nonpositive}),
        err);
    return false;
  }
  if (!limit_error.empty()) {
    ReportErrorText(563, limit_error, err);
    return false;
  }
  if (truncated && run.d_var > 1 && largest_upper <= 100000.0) {
    const std::string_view warning = "WARNING! Censoring and upper truncation.";
    WriteTraceLine(warning, static_cast<int>(warning.size()), 2);
  }
  m.N = static_cast<int>(m.y.size());
  for (int k = 1; k <= K; ++k) xbar[static_cast<std::size_t>(k)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= R; ++j) zbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  for (int j = 1; j <= V; ++j) wbar[static_cast<std::size_t>(j)] /= sw > 0.0 ? sw : 1.0;
  run.ybar = sw > 0.0 ? sy / sw : 0.0;
  const double ybar = run.ybar;
  run.sdy = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * ybar * ybar) / (sw - 1.0))) : 0.0;
  return true;
}

// The sample of the start regression: with selection, the selected observations only.
SurvivalModelSetup StartSample(const SurvivalModelSetup& m) {
  if (m.normal_form != 2) return m;
  SurvivalModelSetup s;
  s.K = m.K;
  for (int i = 0; i < m.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (!(m.ysel[u] > 0.5)) continue;
    s.y.push_back(m.y[u]);
    s.w.push_back(m.w[u]);
    s.x.insert(s.x.end(), m.x.begin() + static_cast<std::ptrdiff_t>(u * m.K),
               m.x.begin() + static_cast<std::ptrdiff_t>((u + 1) * m.K));
  }
  s.N = static_cast<int>(s.y.size());
  return s;
}

// The step-hazard form's notes: the records and individuals found, the form and the records'
// source.
void PrintStepHazardNotes(const SurvivalRun& run) {
  WriteOutputLine(recio::FormatLine("('Found',I7,' records, and',I6,' individuals')",
                                    {run.step_start.records, run.step_start.individuals}));
  WriteOutputLine("Hazard modeled as a step function");
  WriteOutputLine(
      recio::FormatLine("(A29,A8)", {"Number of records given by   ", run.records_label}));
}

// The least-squares regression that gives the start values, its box and the notes on the
// model (with ;OLS the regression's coefficient table). false after a report.
bool PrintStartRegression(SurvivalRun& run) {
  const int K = run.K;
  if (!run.step) run.ols.assign(static_cast<std::size_t>(K) + 1, 0.0);
  if (!run.gompertz && !run.step &&
      !LeastSquaresStart(StartSample(run.m), run.ols, run.s0, run.r2, run.ols_cov)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  if (run.gompertz) {
    if (run.step) PrintStepHazardNotes(run);
    return true;
  }
  EngineName lhs;
  GetVariableName(run.y_var, lhs);
  WriteOutputFormat("(A38,A11)",
                    {"Log-linear survival regression model:", kTypeNames[run.type - 1]});
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord box;
  box.no_constant = std::find(run.list.begin() + 1, run.list.end(), 1) != run.list.end() ? 0 : 1;
  PrintLeastSquaresResultsBox(
      K, lhs, run.ybar, run.sdy, run.r2, run.s0,
      run.step ? run.step_start.individuals : (run.wv > 1 ? run.sw : run.m.N),
      kOrdinaryLeastSquares, box);
  if (SurvivalSubcommandGiven("OLS") && !run.step) {
    EstimationResult table;
    table.b = run.ols;
    table.V = run.ols_cov;
    table.codes = run.list;
    table.aux = run.xbar;
    table.door = TableDoor::kPlain;
    PublishTable(table);
  } else {
    WriteResultsHeader(0);
    FlushPageBuffer();
  }
  WriteOutputLine("Least squares is used to obtain starting values for MLE.");
  if (run.d_var > 1)
    WriteOutputLine(recio::FormatLine(
        "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(run.d_var)}));
  if (run.het) WriteOutputLine("Weibull Model with Gamma Heterogeneity");
  if (run.truncated)
    WriteOutputLine(recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                      {"Lower", run.lo_label, "Upper", run.up_label}));
  if (run.step) PrintStepHazardNotes(run);
  return true;
}

// The start values: minus the least-squares coefficients of y, sigma their residual error;
// the Gompertz model's from ;Start= or the last fit, with the notes of its box.
void SetSurvivalStartValues(SurvivalRun& run) {
  const int K = run.K, A = run.A, n = run.n;
  run.square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  const std::size_t square = run.square;
  std::vector<double>& b = run.b;
  b.assign(square + 1, 0.0);
  run.g.resize(b.size() + 3);
  run.H.assign(square + 1, 0.0);
  for (int k = 1; k <= K; ++k)
    b[static_cast<std::size_t>(k)] = -run.ols[static_cast<std::size_t>(k)];
  if (run.R > 0)
    b[static_cast<std::size_t>(K) + 1] = std::log(run.failure_share / (1.0 - run.failure_share));
  if (run.het) b[static_cast<std::size_t>(A) + 1] = 0.01;
  // ;Normal and ;Select: s = 0.02, then the held probit's coefficients and rho = 0.
  if (run.normal_form != 0) {
    b[static_cast<std::size_t>(K) + 1] = 0.02;
    for (int j = 1; j <= run.msel; ++j)
      b[static_cast<std::size_t>(K + 1 + j)] =
          HeldSelectionEquation.coefficient[static_cast<std::size_t>(j) - 1];
  }
  if (run.fm != 0) {
    b[static_cast<std::size_t>(A + run.h) + 1] = run.m1;
    b[static_cast<std::size_t>(A + run.h) + 2] = run.m2;
  }
  if (run.type != 4)
    b[static_cast<std::size_t>(A + run.h + run.fm) + 1] = run.s0 > 0.0 ? run.s0 : 1.0;
  if (run.g6 != 0) b[static_cast<std::size_t>(A) + 2] = 1.0;
  if (!run.gompertz) return;
  // The notes of the Gompertz model in a box: its start values from ;Start= or, with
  // ;Start=*, from the two-parameter fit (the constant term at ln LMDA, sigma at S, the
  // other coefficients at 0).
  std::vector<std::string> notes;
  if (run.start_from_fit) {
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
  if (run.d_var > 1)
    notes.push_back(recio::FormatLine(
        "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(run.d_var)}));
  ClearPageBuffer();
  DrawBoxFrame(0, 74);
  for (std::string& note : notes) AddBoxedTableRow(note);
  CloseBoxedTable();
  FlushPageBuffer();
  WriteResultsHeader(0);
}

// ;Start=, ;Rst= and ;Cml:: the start values and the free parameters; the optimiser's method.
// false when the restrictions leave nothing to fit.
bool FreeSurvivalParameters(SurvivalRun& run) {
  const int n = run.n;
  std::vector<double>& b = run.b;
  run.nfree = n;
  // F(M1,v) and F(v,M2): the given shape held at its value.
  if (run.f_held != 0) {
    ParameterRestrictionTable.driver_fixed.push_back(run.A + run.h + run.f_held);
    ParameterRestrictionTable.driver_values.push_back(run.f_held == 1 ? run.m1 : run.m2);
  }
  {
    std::vector<double> bfree(b.size(), 0.0);
    int status = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), run.nfree, status);
    if (status != 0 || run.nfree < 1) return false;
    for (int i = 1; i <= run.nfree; ++i)
      b[static_cast<std::size_t>(i)] = bfree[static_cast<std::size_t>(i)];
  }
  // ;Model= leaves BFGS (the pre-scan's choice for parametric SURVIVAL); ;Alg=Newton given
  // anywhere on the command takes precedence.
  {
    std::string_view alg;
    if (FindSubcommandValue("ALG", alg) && !alg.empty() && (alg[0] == 'N' || alg[0] == 'n'))
      OptimizerSettings.method = kMethodNewton;
  }
  if ((run.gen_gamma || run.R > 0 || run.gompertz || run.step) && !SurvivalSubcommandGiven("ALG"))
    OptimizerSettings.method = kMethodDfp;
  // The generalized F model's shapes have numerical scores only: BFGS in place of Newton.
  if (run.genf && OptimizerSettings.method == kMethodNewton) OptimizerSettings.method = kMethodBfgs;
  const bool newton = OptimizerSettings.method == kMethodNewton;
  run.m.exact_hessian = newton;
  return true;
}

// The fit and its covariance: the inverse of the exact Hessian after Newton's method, of the
// sum of the score outer products otherwise; each observation's log likelihood and score are
// kept. false after a report.
bool FitSurvivalModel(SurvivalRun& run) {
  int err = 0;
  const int n = run.n, nfree = run.nfree;
  const std::size_t square = run.square;
  SurvivalModelSetup& m = run.m;
  std::vector<double>& b = run.b;
  std::vector<double>& g = run.g;
  std::vector<double>& H = run.H;
  double& F = run.F;
  F = 0.0;
  int status = 0;
  const int code =
      run.normal_form != 0 ? kSurvivalSelectionCriterionCode : kParametricSurvivalCriterionCode;
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, nfree), .code = code, .data = m});
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  status = outcome.status;
  if (status != 0) return false;

  SetExitCode(ExitCode::kCriterionNotComputable);
  m.keep_terms = true;
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out, m);
    F = out.F;
    err = out.err;
  }
  m.keep_terms = false;
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  std::vector<double> work(square + 1, 0.0);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    if (run.R > 0 && m.smallest_p >= 0.999)
      ReportErrorText(564, "Splitting model producing P=1 for all obs.", err);
    else
      ReportError(143, err);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), nfree);
    StoreLmStatistic(g.data(), Vfree.data(), nfree);
  }
  // Back to all n parameters: a fixed parameter has no variance.
  run.full = H;
  ExpandRestrictedParameters(b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(run.full.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(run.full.data(), n);
  run.logL = -F;
  return true;
}

// The reported parameters (b~ = -b, sigma; sigma = 1 appended for the exponential) and their
// covariance: the rows and columns of b change sign with b.
void ReportedSurvivalParameters(SurvivalRun& run) {
  const int K = run.K, A = run.A, n = run.n;
  const std::vector<double>& b = run.b;
  run.nr = run.A + run.h + run.fm + 1 + (run.gen_gamma ? 1 : 0);
  const int nr = run.nr;
  std::vector<double>& est = run.est;
  est.assign(static_cast<std::size_t>(nr) + 2, 0.0);
  run.Vr.assign(static_cast<std::size_t>(nr) * nr + 1, 0.0);
  for (int k = 1; k <= K; ++k) est[static_cast<std::size_t>(k)] = -b[static_cast<std::size_t>(k)];
  run.sigma = run.type == 4 ? 1.0 : b[static_cast<std::size_t>(A + run.h + run.fm) + 1];
  if (run.fm != 0) {
    run.m1 = b[static_cast<std::size_t>(A + run.h) + 1];
    run.m2 = b[static_cast<std::size_t>(A + run.h) + 2];
    est[static_cast<std::size_t>(A + run.h) + 1] = run.m1;
    est[static_cast<std::size_t>(A + run.h) + 2] = run.m2;
  }
  run.theta = run.het ? b[static_cast<std::size_t>(A) + 1] : 0.0;
  for (int j = 1; j <= run.R + run.V + run.extra; ++j)
    est[static_cast<std::size_t>(K + j)] = b[static_cast<std::size_t>(K + j)];
  if (run.het) est[static_cast<std::size_t>(A) + 1] = run.theta;
  run.sigma_at = run.gen_gamma ? A + 1 : nr;
  est[static_cast<std::size_t>(run.sigma_at)] = run.sigma;
  if (run.gen_gamma) {
    run.theta = run.theta_estimated ? b[static_cast<std::size_t>(A) + 2] : run.fixed_theta;
    est[static_cast<std::size_t>(nr)] = run.theta;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double si = i <= K ? -1.0 : 1.0, sj = j <= K ? -1.0 : 1.0;
      run.Vr[run.at(i, j)] = si * sj * run.full[static_cast<std::size_t>((i - 1) * n + j)];
    }
}

// At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
// pre-scan made it) and the cluster sums of the weighted scores of the reported parameters.
void StoreSurvivalObservationTerms(SurvivalRun& run) {
  const int K = run.K, n = run.n, nr = run.nr;
  const SurvivalModelSetup& m = run.m;
  run.clustered = ClusterSampleSpecRecord::cluster() != 0;
  const bool clustered = run.clustered;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, clustered, nr,
      [&](int ordinal, ObservationTermsOut& out) {
        const auto i = static_cast<std::size_t>(ordinal - 1);
        if (ordinal > m.N) return false;
        out.logl = m.obs_logl[i];
        // A record left out under SKIP keeps its cell and adds nothing to its cluster.
        out.store = m.record_unused.empty() || m.record_unused[i] == 0;
        if (clustered) {
          std::fill(out.g, out.g + nr + 1, 0.0);
          for (int j = 1; j <= n; ++j)
            out.g[j] =
                (j <= K ? -1.0 : 1.0) *
                m.obs_score[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j) - 1];
        }
        return true;
      });
}

// Under SKIP the step-hazard form read its runs from the whole sample; after the fit the rows
// with a missing duration or regressor leave it, as listwise deletion would have left them out
// (the command loop gives the user's sample back after the command).
void DropStepRecordsWithMissingData(const SurvivalRun& run) {
  if (!run.step || CommandReaderState.skip_switch != 1) return;
  std::vector<int> vars(run.list.begin() + 1, run.list.end());
  vars.insert(vars.begin(), run.y_var);
  int err = 0;
  DeleteMissingObservations(vars.data(), static_cast<int>(vars.size()), err);
}

// The results header and the model box.
void PrintSurvivalModelBox(SurvivalRun& run) {
  const SurvivalModelSetup& m = run.m;
  const int K = run.K, R = run.R;
  const std::string type_name = kTypeNames[run.type - 1];
  EngineName lhs;
  GetVariableName(run.y_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] =
      OutputLine(recio::FormatLine("('Loglinear Survival Model: ',A11)", {type_name}));
  PrintModelResultsHeader(run.nfree, 0, 0.0, run.logL, lhs);
  run.average_p = m.N > 0 ? m.p_sum / m.N : 0.0;
  if (!(run.d_var > 1 || run.het || run.gen_gamma || run.genf || R > 0 || run.ph_form ||
        run.V > 0 || run.truncated || run.step))
    return;
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
  if (p.count >= 1) --p.count;
  if (run.gen_gamma)
    PutBoxNote(recio::FormatLine("('Generalized GAMMA Model, Theta=',F8.3)", {run.theta}));
  if (run.genf)
    PutBoxNote(recio::FormatLine("('Generalized F(',F8.2,',',F8.2,')')", {run.m1, run.m2}));
  if (R > 0) {
    PutBoxNote(recio::FormatLine("('Split population model is ',A8)",
                                 {run.split_logit ? "LOGISTIC" : "NORMAL  "}));
    PutBoxNote(recio::FormatLine("('Avg. pred. failure probability =',F8.5)", {run.average_p}));
    PutBoxNote(recio::FormatLine("('Estimates are',I3,' to ',I3,' in results.')", {K + 1, K + R}));
  }
  if (run.V > 0) PutBoxNote("Variance heterogeneity loglinear model");
  if (run.ph_form) PutBoxNote("Proportional hazards form of Gompertz");
  if (run.d_var > 1)
    PutBoxNote(recio::FormatLine(
        "(A29,A8)", {"Censoring status variable is ", SurvivalVariableName(run.d_var)}));
  if (run.het) PutBoxNote("Weibull Model with Gamma Heterogeneity");
  if (run.step) {
    PutBoxNote("Hazard modeled as a step function");
    PutBoxNote(recio::FormatLine("(A29,A8)", {"Number of records given by   ", run.records_label}));
    if (run.step_start.skipped > 0)
      PutBoxNote(recio::FormatLine("('Missing data: Skipped',I8,' individuals.')",
                                   {run.step_start.skipped}));
  }
  if (run.truncated)
    PutPageLine("| " +
                recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                  {"Lower", run.lo_label, "Upper", run.up_label}) +
                " |");
  PutPageLine(kept);
}

// After the table: the covariance reported on (the cluster-corrected one when the table formed
// it) and the set-up for PARTIALS and SIMULATE: the hazard of type 270 + T (276 + T with gamma
// heterogeneity) in the criterion's parameterisation, whose index coefficients are -b~, with
// the duration variable after the regressors in its list, then the split-population and
// variance lists (their counts in the second counts).
void SurvivalAfterTable(SurvivalRun& run, EstimationResult& res) {
  const int K = run.K, R = run.R, V = run.V, nr = run.nr;
  std::vector<double>& Vr = run.Vr;
  if (run.clustered) Vr = res.V;
  res.stored.V = Vr;
  // The hazard of the normal and selection forms is not among the fitted functions.
  if (run.normal_form != 0) return;
  PartialsSetup& p = res.partials;
  p.type = (run.het ? 276 : 270) + run.type;
  p.b = run.est;
  p.V = Vr;
  for (int k = 1; k <= K; ++k)
    p.b[static_cast<std::size_t>(k)] = -run.est[static_cast<std::size_t>(k)];
  for (int i = 1; i <= nr; ++i)
    for (int j = 1; j <= nr; ++j)
      if ((i <= K) != (j <= K)) p.V[run.at(i, j)] = -Vr[run.at(i, j)];
  p.list.assign(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    p.list[static_cast<std::size_t>(k)] = run.list[static_cast<std::size_t>(k)];
  p.list[static_cast<std::size_t>(K) + 1] = run.y_var;
  for (int j = 1; j <= R; ++j)
    p.list[static_cast<std::size_t>(K + 1 + j)] = run.split_list[static_cast<std::size_t>(j)];
  for (int j = 1; j <= V; ++j)
    p.list[static_cast<std::size_t>(K + 1 + R + j)] = run.hfn[static_cast<std::size_t>(j) - 1];
  p.m1 = K;
  p.m2 = nr;
  // The generalized F hazard reads m1 and m2 before sigma: fixed shapes go in with no variance.
  if (run.genf && run.fm == 0) {
    const int n2 = nr + 2;
    std::vector<double> b2(static_cast<std::size_t>(n2) + 2, 0.0),
        V2(static_cast<std::size_t>(n2) * n2 + 1, 0.0);
    auto to = [nr](int i) { return i < nr ? i : i + 2; };
    for (int i = 1; i <= nr; ++i) {
      b2[static_cast<std::size_t>(to(i))] = p.b[static_cast<std::size_t>(i)];
      for (int j = 1; j <= nr; ++j)
        V2[static_cast<std::size_t>((to(i) - 1) * n2 + to(j))] = p.V[run.at(i, j)];
    }
    b2[static_cast<std::size_t>(nr)] = run.m1;
    b2[static_cast<std::size_t>(nr) + 1] = run.m2;
    p.b = b2;
    p.V = V2;
    p.list.resize(static_cast<std::size_t>(n2) + 2, 0);
    p.m2 = n2;
  }
}

// The coefficient table: its rows' codes, labels and blocks, and the stored estimates.
void SurvivalTable(SurvivalRun& run, EstimationResult& r) {
  const int K = run.K, R = run.R, V = run.V, A = run.A, nr = run.nr;
  const bool het = run.het, gen_gamma = run.gen_gamma;
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = run.list[static_cast<std::size_t>(k)];
  for (int j = 1; j <= R; ++j)
    codes[static_cast<std::size_t>(K + j)] = run.split_list[static_cast<std::size_t>(j)];
  for (int j = 1; j <= V; ++j)
    codes[static_cast<std::size_t>(K + R + j)] = run.hfn[static_cast<std::size_t>(j) - 1];
  if (het) codes[static_cast<std::size_t>(A) + 1] = kThetaLabelSlot;
  codes[static_cast<std::size_t>(run.sigma_at)] = kSigmaLabelSlot;
  if (gen_gamma) codes[static_cast<std::size_t>(nr)] = kShapeLabelSlot;
  if (run.normal_form != 0) {
    codes[static_cast<std::size_t>(K) + 1] = kHeterogeneityLabelSlot;
    for (int j = 1; j <= run.msel; ++j)
      codes[static_cast<std::size_t>(K + 1 + j)] =
          HeldSelectionEquation.variable[static_cast<std::size_t>(j) - 1];
    if (run.normal_form == 2) codes[static_cast<std::size_t>(K + run.msel) + 2] = kRhoLabelSlot;
  }
  if (run.fm != 0) {
    codes[static_cast<std::size_t>(A + run.h) + 1] = kM1LabelSlot;
    codes[static_cast<std::size_t>(A + run.h) + 2] = kM2LabelSlot;
  }
  r.b.assign(run.est.begin(), run.est.begin() + nr + 1);
  r.V = run.Vr;
  r.codes = codes;
  r.label_slots = {{kSigmaLabelSlot, "Sigma"}, {kThetaLabelSlot, "Theta"},
                   {kShapeLabelSlot, "THETA"}, {kM1LabelSlot, "M1"},
                   {kM2LabelSlot, "M2"},       {kHeterogeneityLabelSlot, "Sigma_u"},
                   {kRhoLabelSlot, "Rho"}};
  r.blocks = {{1, kHazardBlock, "RHS of hazard model"}};
  if (R > 0) r.blocks.push_back({K + 1, kSplitBlock, "RHS of split population model"});
  if (V > 0) r.blocks.push_back({K + R + 1, kVarianceBlock, "Variables in variance heterogeneity"});
  // ;Normal and ;Select: s with the ancillary parameters; the probit's coefficients in a block
  // of their own, rho and sigma after them.
  if (run.normal_form != 0) {
    r.blocks.push_back({K + 1, kAncillaryBlock, "Ancillary parameters for survival"});
    if (run.normal_form == 2) {
      r.blocks.push_back({K + 2, kSplitBlock, "RHS of probit selection equation"});
      r.blocks.push_back({K + run.msel + 2, kAncillaryBlock + 1, "Ancillary parameters"});
    }
  } else {
    r.blocks.push_back({A + 1, kAncillaryBlock, "Ancillary parameters for survival"});
  }
  r.after_table = [&run](EstimationResult& res) { SurvivalAfterTable(run, res); };
  r.stored.b = run.est;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarExitcode;
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= K; ++k)
    GetVariableName(run.list[static_cast<std::size_t>(k)], labels[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j)
    GetVariableName(run.split_list[static_cast<std::size_t>(j)],
                    labels[static_cast<std::size_t>(K + j)]);
  for (int j = 1; j <= V; ++j)
    GetVariableName(run.hfn[static_cast<std::size_t>(j) - 1],
                    labels[static_cast<std::size_t>(K + R + j)]);
  if (het) labels[static_cast<std::size_t>(A) + 1] = EngineName("THETA");
  labels[static_cast<std::size_t>(run.sigma_at)] = EngineName("SIGMA");
  if (gen_gamma) labels[static_cast<std::size_t>(nr)] = EngineName("THETA");
  if (run.normal_form != 0) {
    labels[static_cast<std::size_t>(K) + 1] = EngineName("SIGMA_U");
    for (int j = 1; j <= run.msel; ++j)
      GetVariableName(HeldSelectionEquation.variable[static_cast<std::size_t>(j) - 1],
                      labels[static_cast<std::size_t>(K + 1 + j)]);
    if (run.normal_form == 2)
      labels[static_cast<std::size_t>(K + run.msel) + 2] = EngineName("RHO");
  }
  if (run.fm != 0) {
    labels[static_cast<std::size_t>(A + run.h) + 1] = EngineName("M1");
    labels[static_cast<std::size_t>(A + run.h) + 2] = EngineName("M2");
  }
  r.table_entry.label = "LogLnear";
  r.table_entry.statistics = {{"Log-L   ", run.logL}};
  if (gen_gamma) r.table_entry.statistics.push_back({"Theta   ", run.theta});
}

// The proportional-hazards representation: c = -b~/sigma with delta-method errors (not for
// the generalized gamma model).
void PrintHazardRepresentation(const SurvivalRun& run) {
  const int nr = run.nr;
  const double sigma = run.sigma;
  const std::vector<double>& Vr = run.Vr;
  const std::string rule77(77, '-');
  WriteOutputLine(rule77);
  WriteOutputLine("Alternative representations of survival model:");
  WriteOutputLine("Accelerated Failure Time:  b(k)  =  beta(k)    (Given above)");
  WriteOutputLine(rule77);
  WriteOutputLine("           Proportional Hazards          Hazard Ratios");
  WriteOutputLine("           c(k) = -1/sigma*beta(k)       h(k)= exp[(-1/sigma)*beta(k)]");
  WriteOutputLine("           z    =  c(k)/Std.Err.[c(k)]   z   = [h(k)-1]/Std.Err.[h(k)]");
  WriteOutputLine(rule77);
  WriteOutputLine("Variable|     c(k)  Std.Err.      |z| |     h(k)    Std.Err.       |z|");
  for (int k = 1; k <= std::min(run.K, 39); ++k) {
    if (run.list[static_cast<std::size_t>(k)] == 1) continue;
    const double bk = run.est[static_cast<std::size_t>(k)];
    const double c = -bk / sigma;
    const double gk = -1.0 / sigma, gs = bk / (sigma * sigma);
    double var = gk * gk * Vr[run.at(k, k)];
    if (run.type != 4) var += 2.0 * gk * gs * Vr[run.at(k, nr)] + gs * gs * Vr[run.at(nr, nr)];
    const double se = std::sqrt(std::max(var, 0.0));
    const double h = std::exp(c), seh = h * se;
    WriteOutputFormat(
        "(A8,'|',F9.4,F10.4,F9.3,' |',F9.2,F12.4,F10.3)",
        {SurvivalVariableName(run.list[static_cast<std::size_t>(k)]), c, se,
         se > 0.0 ? std::fabs(c) / se : 0.0, h, seh, seh > 0.0 ? std::fabs(h - 1.0) / seh : 0.0});
  }
  WriteOutputLine(rule77);
}

// The density at the data means and the percentiles of the survival distribution; the stored
// scalars and the fitted function's parameters at the data means go into r.
void PrintDensityAtMeans(SurvivalRun& run, EstimationResult& r) {
  const int K = run.K, R = run.R, V = run.V, type = run.type;
  const bool het = run.het, gen_gamma = run.gen_gamma;
  const double sigma = run.sigma, theta = run.theta;
  const std::vector<double>& b = run.b;
  const std::vector<double>& xbar = run.xbar;
  const std::vector<double>& Vr = run.Vr;
  double a = 0.0, va = 0.0;
  for (int i = 1; i <= K; ++i) {
    a += b[static_cast<std::size_t>(i)] * xbar[static_cast<std::size_t>(i)];
    for (int j = 1; j <= K; ++j)
      va +=
          xbar[static_cast<std::size_t>(i)] * Vr[run.at(i, j)] * xbar[static_cast<std::size_t>(j)];
  }
  const double lambda = std::exp(std::clamp(a, -35.0, 35.0));
  const double lambda_var =
      std::exp(std::clamp(std::log(std::max(va, 1e-10)) + 2.0 * a, -35.0, 35.0));
  // With ;Hfn sigma at the means of w: sigma exp(delta'w), the exponent bounded to [-20, 20].
  double hm = 1.0;
  if (V > 0) {
    double e = 0.0;
    for (int j = 1; j <= V; ++j)
      e += b[static_cast<std::size_t>(K + R + j)] * run.wbar[static_cast<std::size_t>(j)];
    hm = std::exp(std::clamp(e, -20.0, 20.0));
  }
  const double sigma_m = sigma * hm;
  const double P = 1.0 / sigma_m;
  run.lambda = lambda;
  run.P = P;
  const double P_var =
      type == 4 ? 0.0 : hm * hm * Vr[run.at(run.sigma_at, run.sigma_at)] / std::pow(sigma_m, 4);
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
  if (run.genf) {
    median = std::pow(GeneralizedFQuantile(run.m1, run.m2, 0.5), sigma) / lambda;
    median_var = 0.0;
  }
  if (run.gompertz) {
    if (run.ph_form) {
      // The hazard lambda e^(sigma t), sigma of either sign. The median is infinite when a
      // falling hazard leaves half or more never failing (shown as never); its variance by
      // the delta method in a = b'x (lambda = e^a) and sigma.
      median = GompertzSurvivalTime(lambda, sigma, 0.5);
      median_var = 0.0;
      if (!std::isinf(median)) {
        double d_lambda = 0.0, d_sigma = 0.0, cov = 0.0;
        GompertzSurvivalTimeSlopes(lambda, sigma, 0.5, d_lambda, d_sigma);
        // Vr is that of the reported coefficients, -b: cov(a, sigma) changes sign.
        for (int i = 1; i <= K; ++i)
          cov -= xbar[static_cast<std::size_t>(i)] * Vr[run.at(i, run.sigma_at)];
        const double d_a = lambda * d_lambda;
        median_var = d_a * d_a * va + 2.0 * d_a * d_sigma * cov +
                     d_sigma * d_sigma * Vr[run.at(run.sigma_at, run.sigma_at)];
      }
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
  for (const auto& row : rows) {
    if (std::isinf(row.value) && row.value > 0.0) {
      WriteOutputFormat("(A6,A14)", {row.label, "never"});
      continue;
    }
    const double se = std::sqrt(std::max(row.var, 0.0));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {row.label, row.value, se, row.value - 1.96 * se, row.value + 1.96 * se});
  }
  if (R > 0) {
    // The average probability of eventual failure, its error from the variance of g'z at the
    // means of z.
    const double average_p = run.average_p;
    double q = 0.0, vq = 0.0;
    for (int i = 1; i <= R; ++i) {
      q += run.est[static_cast<std::size_t>(K + i)] * run.zbar[static_cast<std::size_t>(i)];
      for (int j = 1; j <= R; ++j)
        vq += run.zbar[static_cast<std::size_t>(i)] * Vr[run.at(K + i, K + j)] *
              run.zbar[static_cast<std::size_t>(j)];
    }
    const double se = std::sqrt(std::max(vq, 0.0)) *
                      (run.split_logit ? average_p * (1.0 - average_p) : NormalPdf(q));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {"Split ", average_p, se, average_p - 1.96 * se, average_p + 1.96 * se});
  }
  WriteOutputLine(rule60);
  {
    const double parameters[5] = {lambda, P, het || gen_gamma ? theta : 0.0, run.m1, run.m2};
    ListSurvivalPercentiles(parameters, type + type / 5, het, run.ph_form);
  }
  WriteOutputLine(rule60);

  // The stored scalars, and the fitted function's parameters at the data means.
  r.scalars = {{kScalarS, sigma},
               {kScalarSy, run.sdy},
               {kScalarYbar, run.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(run.m.N)},
               {kScalarLogl, run.logL},
               {kScalarLmda, lambda}};
  if (het || gen_gamma) r.scalars.push_back({kScalarTheta, theta});
  // The estimated shapes of the generalized F model in the 12th and 13th result scalars, which
  // keep the names GF_M1 and GF_M2 from now on.
  if (run.fm != 0) {
    ScalarTable.name[At(kScalarLmda)] = EngineName("GF_M1");
    ScalarTable.name[At(kScalarTheta)] = EngineName("GF_M2");
    r.scalars.back() = {kScalarLmda, run.m1};
    r.scalars.push_back({kScalarTheta, run.m2});
  }
  r.prediction_parameters = {{1, P}, {3, gen_gamma ? theta : 0.0}};
}

// ;List, ;Keep and ;Res: per observation the fitted 1/lambda, the generalized residual -ln S,
// the hazard and the survival at the observed duration (the scale at the means of the ;Hfn
// variables).
void KeepSurvivalPredictions(SurvivalRun& run) {
  const int K = run.K;
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit y_word(L.lhs_count, run.y_var);
  const RestoreOnExit k_word(L.rhs_count, K);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictDuration));
  const RestoreOnExit code_word(L.first_variable, run.type);
  const RestoreOnExit het_word(PredictionModelWords.second_form_switch, run.het ? 1 : 0);
  const RestoreOnExit shape1(PredictionModelWords.shape1, run.genf ? run.m1 : 0.0);
  const RestoreOnExit shape2(PredictionModelWords.shape2, run.genf ? run.m2 : 0.0);
  // The Gompertz durations are kept as they are, every observation of the sample used (the
  // selection variable ONE at 1), in the accelerated or the proportional-hazards form.
  ModelCommandSwitchesRecord& w = ModelCommandSwitches;
  const RestoreOnExit select_variable(w.form(1), run.gompertz ? 1 : w.form(1));
  const RestoreOnExit select_value(w.form(4), run.gompertz ? 1 : w.form(4));
  const RestoreOnExit ph_word(PredictionModelWords.variant_switch,
                              run.gompertz && run.ph_form ? 1 : 0);
  std::vector<double> bp2(static_cast<std::size_t>(K) + 3, 0.0);
  for (int k = 1; k <= K; ++k)
    bp2[static_cast<std::size_t>(k)] = run.b[static_cast<std::size_t>(k)];
  if (run.het) bp2[static_cast<std::size_t>(K) + 1] = run.theta;
  ComputePredictionsAndResiduals(run.list.data(), bp2.data(), nullptr);
}

// ;Plot: the survival, hazard and integrated hazard functions at the data means, over the
// durations up to the longest.
void PlotSurvivalCurves(const SurvivalRun& run) {
  if (!SurvivalPlotRequested() || !(run.lambda > 0.0) || run.m.y.empty()) return;
  const double largest = *std::max_element(run.m.y.begin(), run.m.y.end());
  const double t_max = run.gompertz ? largest : std::exp(largest);
  const SurvivalCurves c =
      ComputeSurvivalCurves(run.type, run.ph_form, run.lambda, run.P,
                            run.het || run.gen_gamma ? run.theta : 0.0, t_max, run.m1, run.m2);
  SendSurvivalCurves(c.t, {c.survival}, "Estimated Survival", run.y_var, "Survival", {"Survival"},
                     true);
  SendSurvivalCurves(c.t, {c.hazard}, "Estimated Hazard", run.y_var, "HazardFn", {"HazardFn"},
                     false);
  SendSurvivalCurves(c.t, {c.integrated_hazard}, "Estimated Integrated Hazard", run.y_var,
                     "IntgHzrd", {"IngtHzrd"}, false);
}

}  // namespace

void EstimateParametricSurvival() {
  // The set-up of an earlier model does not outlive this command: it stores its own on success.
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  SurvivalRun run;
  if (!ReadSurvivalForm(run) || !CheckSurvivalOptions(run) || !ReadSurvivalLists(run)) return;
  ReadTruncationLimits(run);
  if (!LoadSurvivalSample(run) || !PrintStartRegression(run)) return;
  SetSurvivalStartValues(run);
  if (!FreeSurvivalParameters(run) || !FitSurvivalModel(run)) return;
  ReportedSurvivalParameters(run);
  StoreSurvivalObservationTerms(run);
  DropStepRecordsWithMissingData(run);

  // The model box, the coefficient table and the reports that follow it.
  PrintSurvivalModelBox(run);
  EstimationResult r;
  SurvivalTable(run, r);
  const bool published = PublishEstimates(r, [&] {
    // The hazard's further counts and form, after the set-up they belong to.
    PartialsModelSetup.second_counts[1] = run.R;
    PartialsModelSetup.second_counts[2] = run.V;
    PartialsModelSetup.code_word = run.ph_form || run.split_logit ? 1 : 0;
    if (!run.gen_gamma) PrintHazardRepresentation(run);
    PrintDensityAtMeans(run, r);
  });
  if (!published) return;
  KeepSurvivalPredictions(run);
  PlotSurvivalCurves(run);
}

}  // namespace tbk
