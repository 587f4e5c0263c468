// SELECT and the treatment-effects regression by two steps (see selection_two_step.h).
#include "fsrc/limited/selection_two_step.h"

#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/selection_attrition.h"
#include "fsrc/limited/selection_hetero.h"
#include "fsrc/limited/selection_ml.h"
#include "fsrc/limited/selection_partial_effects.h"
#include "fsrc/limited/selection_predictions.h"
#include "fsrc/limited/selection_two_criteria.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kLambdaSlot = 901;
constexpr int kCoefficientLimit = 100;
constexpr int kTwoStepBoxType = 6;

void NotAvailable(const std::string& form) {
  const std::string verb = CurrentModelCode == kModelSelection ? "SELECT;" : "REGRESS;";
  ReportFormNotAvailable(verb + form);
}

// The command as the estimator reads it.
struct SelectRun {
  int y = 0;
  int control = 1;       // multiplies lambda (ONE when none is given)
  std::vector<int> reg;  // reg[1..K], the regressors
  std::vector<int> rep;  // rep[1..K], the replacement regressors of the moments (or empty)
  int K = 0;             // regressors, lambda not counted
  int e0 = 0;            // the indicator value left out; -1 none
  bool treatment = false;
  bool logit = false;
  bool margin = false;  // ;Margin: the partial effects after the table
  bool mle = false;     // the maximum likelihood stage follows (;MLE, ;Tobit)
  bool tobit = false;   // the outcome is censored at zero
  bool two_regimes = false;
  std::vector<int> reg0;  // reg0[1..K0], regime 0's regressors (two regimes)
  int wv = 1;
  double scale = 1.0;
  // A multinomial logit held: its outcomes 0..L (0 for the binary kinds) and the one selected.
  int L = 0;
  int s = 1;
  // The held equation.
  int z = 0;
  std::vector<int> W;  // W[0..nW-1]
  Vec alpha;
  Vec Va;  // nW x nW by rows, 0-based
};

// The held covariance unpacked.
Vec HeldCovariance(int n) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  Vec V(Z(n) * Z(n), 0.0);
  std::size_t p = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c <= r; ++c, ++p) {
      const double v = p < h.covariance.size() ? h.covariance[p] : 0.0;
      V[Z(r) * Z(n) + Z(c)] = v;
      V[Z(c) * Z(n) + Z(r)] = v;
    }
  return V;
}

void TakeHeldEquation(SelectRun& run) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  run.z = h.first_word;
  run.W = h.variable;
  run.alpha = h.coefficient;
  run.logit = h.kind == 2;
  run.L = h.kind > 21 && h.kind < 88 ? h.kind - 20 : 0;
  run.Va = HeldCovariance(static_cast<int>(h.coefficient.size()));
}

// The selection correction of the current observation: lambda and delta (the variance term)
// and dq (the factor of w in the derivative of lambda with respect to alpha, over c).
struct Correction {
  double lambda = 0.0;
  double delta = 0.0;  // the variance term lambda (lambda + a)
  Vec dlambda;         // -d lambda / d alpha, one per held coefficient
};

// The multinomial logit's outcome probabilities at the current observation: P[0..L].
Vec OutcomeProbabilities(const SelectRun& run) {
  const int K1 = static_cast<int>(run.W.size());
  Vec P(Z(run.L) + 1, 0.0);
  double sum = 1.0, top = 0.0;
  Vec a(Z(run.L) + 1, 0.0);
  for (int j = 1; j <= run.L; ++j) {
    for (int k = 0; k < K1; ++k) a[Z(j)] += run.alpha[Z(j * K1 + k)] * ObservedValue(run.W[Z(k)]);
    top = std::max(top, a[Z(j)]);
  }
  sum = std::exp(-top);
  for (int j = 1; j <= run.L; ++j) sum += std::exp(a[Z(j)] - top);
  P[0] = std::exp(-top) / sum;
  for (int j = 1; j <= run.L; ++j) P[Z(j)] = std::exp(a[Z(j)] - top) / sum;
  return P;
}

Correction CorrectionAt(const SelectRun& run, double zval) {
  Correction k;
  const int K1 = static_cast<int>(run.W.size());
  k.dlambda.assign(run.alpha.size(), 0.0);
  const double c = ObservedValue(run.control);
  if (run.L > 0) {
    // Lee's transformation of the selected outcome's probability: J* = Phi^-1(P_s), lambda =
    // phi(J*)/P_s; d J*/d alpha_j = (1[j = s] - P_j) P_s w / phi(J*).
    const Vec P = OutcomeProbabilities(run);
    const double Ps = P[Z(run.s)];
    double js = 0.0, phi = 0.0;
    int status = 0;
    InverseNormalCdf(Ps, js, phi, status);
    k.lambda = c * phi / Ps;
    k.delta = k.lambda * (k.lambda + js);
    for (int j = 1; j <= run.L; ++j) {
      const double f = ((j == run.s ? 1.0 : 0.0) - P[Z(j)]) * Ps / phi;
      for (int l = 0; l < K1; ++l)
        k.dlambda[Z(j * K1 + l)] = k.delta * f * ObservedValue(run.W[Z(l)]);
    }
    return k;
  }
  double a = 0.0;
  for (int i = 0; i < K1; ++i) a += run.alpha[Z(i)] * ObservedValue(run.W[Z(i)]);
  double factor = 1.0;  // d a*/d a
  if (run.logit) a = LogisticIndexOnNormalScale(a, factor);
  double pdf = 0.0, m0 = 0.0, m1 = 0.0;
  NormalCdfPdfMills(a, pdf, m0, m1);
  const int zi = static_cast<int>(std::lround(zval));
  const double m = zi == 1 ? m1 : m0;
  k.lambda = m * c;
  // d m / d a = -m (m + a) in both regimes; with a control variable c (0 or 1) delta is
  // c m (m + a), and d lambda / d alpha = -delta w (times d a*/d a for a logit).
  k.delta = k.lambda * (k.lambda + a);
  for (int i = 0; i < K1; ++i) k.dlambda[Z(i)] = k.delta * factor * ObservedValue(run.W[Z(i)]);
  return k;
}

// The outcome regression's fitted values and residuals (;Keep, ;Res, ;List) after any fit of
// the selection model: fitted = x'b + theta lambda at every observation of the current sample
// whose regressors and selection variables are present, lambda the selection correction of
// the observation's own regime (the inverse Mills ratio of z = 1 or of z = 0, Lee's for a
// multinomial logit) times the control variable, theta its coefficient (the two-step
// estimate, or sigma rho of the likelihood); residual = y - fitted. The two-regime model takes
// regime 0's regressors, slopes and sigma0 rho0 where z = 0. They go to the prediction routine
// as supplied values, which keeps and lists them.
struct RegimeZero {
  Vec beta;
  double theta = 0.0;
};

void KeepSelectionPredictions(const SelectRun& run, const Vec& beta, double theta,
                              const RegimeZero* zero = nullptr) {
  if (!PredictionsAsked()) return;
  const int K = run.K;
  // One regime, no control variable and the held probit or logit itself: the prediction
  // routine's second-step kind, which also lists x'b and the Mills ratio.
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  if (zero == nullptr && run.L == 0 && run.control == 1 && run.alpha == held.coefficient &&
      run.W == held.variable && run.logit == (held.kind == 2)) {
    std::vector<int> list(Z(K) + 3, 0);
    Vec coefficients(Z(K) + 3, 0.0);
    for (int k = 1; k <= K; ++k) {
      list[Z(k)] = run.reg[Z(k)];
      coefficients[Z(k)] = beta[Z(k - 1)];
    }
    coefficients[Z(K) + 1] = theta;
    ModelVariableListRecord& M = ModelVariableList;
    ModelCommandSwitchesRecord& S = ModelCommandSwitches;
    const RestoreOnExit y_word(M.lhs_count, run.y);
    const RestoreOnExit k_word(M.rhs_count, K);
    const RestoreOnExit kind_word(M.instrument_count,
                                  static_cast<int>(kPredictSelectionSecondStep));
    const RestoreOnExit form3(S.form(3), 0);
    const RestoreOnExit form4(S.form(4), 0);
    const Vec none(Z(K) * Z(K) + 1, 0.0);
    ComputePredictionsAndResiduals(list.data(), coefficients.data(), none.data());
    return;
  }
  const int N = DataAreaShape.SampleCount;
  SuppliedPredictions kept(N);
  std::vector<int> needed(run.reg.begin() + 1, run.reg.end());
  if (zero != nullptr) needed.insert(needed.end(), run.reg0.begin() + 1, run.reg0.end());
  needed.insert(needed.end(), run.W.begin(), run.W.end());
  needed.push_back(run.control);
  needed.push_back(run.z);
  WalkSample(N, [&](int ordinal) {
    kept.Observed(ordinal, ObservedValue(run.y));
    if (AnyValueMissing(needed)) return;
    const double z = ObservedValue(run.z);
    double fitted = 0.0;
    if (zero != nullptr && std::lround(z) != 1) {
      for (std::size_t k = 1; k < run.reg0.size(); ++k)
        fitted += zero->beta[k - 1] * ObservedValue(run.reg0[k]);
      fitted += zero->theta * CorrectionAt(run, z).lambda;
    } else {
      for (int k = 1; k <= K; ++k) fitted += beta[Z(k - 1)] * ObservedValue(run.reg[Z(k)]);
      fitted += theta * CorrectionAt(run, z).lambda;
    }
    kept.Fitted(ordinal, fitted);
  });
  kept.Store(run.y, std::span<const int>(run.reg).subspan(1, Z(K)));
}

bool Kept(const SelectRun& run) {
  const double zval = ObservedValue(run.z);
  if (IsMissingValue(zval)) return false;
  if (AnyValueMissing(run.W)) return false;
  if (run.L > 0) return static_cast<int>(std::lround(zval)) == run.s;
  if (run.e0 < 0) return true;
  return static_cast<int>(std::lround(zval)) != run.e0;
}

double Weight(const SelectRun& run) {
  return run.wv > 1 ? ObservedValue(run.wv) * run.scale : 1.0;
}

// Reads the command into run; false after a reported error.
bool ReadSelectCommand(SelectRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  run.treatment = S.Word(kTreatmentSwitch) != 0;
  run.y = L.Entry(1);
  if (L.lhs_count == 2) run.control = L.Entry(2);
  run.K = L.rhs_count;
  run.reg.assign(Z(run.K) + 1, 0);
  for (int k = 1; k <= run.K; ++k) run.reg[Z(k)] = std::abs(L.Entry(L.lhs_count + k));
  const int ni = L.instrument_count;
  run.tobit = FindShortSubcommand("TOB");
  run.mle = FindShortSubcommand("MLE") || run.tobit;
  // ;All with ;MLE, a second list and ;Start=: the two regimes (movers and stayers), the
  // second list regime 0's regressors.
  run.two_regimes = !run.treatment && run.mle && ni > 0 && FindShortSubcommand("ALL") &&
                    FindShortSubcommand("STA");
  if (!run.treatment && run.mle && ni > 0 && FindShortSubcommand("ALL") && !run.two_regimes) {
    // The two regimes need their start values.
    ReportError(32);
    return false;
  }
  if (run.two_regimes) {
    run.reg0.assign(Z(ni) + 1, 0);
    for (int k = 1; k <= ni; ++k) run.reg0[Z(k)] = std::abs(L.Entry(L.lhs_count + run.K + k));
  } else if (!run.treatment && ni > 0) {
    if (ni != run.K) {
      ReportError(336);
      return false;
    }
    run.rep.assign(Z(run.K) + 1, 0);
    for (int k = 1; k <= run.K; ++k) run.rep[Z(k)] = std::abs(L.Entry(L.lhs_count + run.K + k));
  }
  run.wv = std::abs(L.weight_variable);
  run.margin = !run.treatment && FindShortSubcommand("MAR");
  if (run.treatment) {
    run.e0 = -1;
  } else if (FindShortSubcommand("ALL")) {
    run.e0 = -1;
  } else if (L.variant_word != 0 || FindShortSubcommand("LIM")) {
    run.e0 = 1;
  } else {
    run.e0 = 0;
  }
  return true;
}

// The treatment entry: the probit of d on the second list, held as kind 1; d appended as the
// last regressor (moved there when it is among them).
bool FitTreatmentEquation(SelectRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  const int d = ModelCommandSwitches.Word(kTreatmentVariable);
  const int n = L.instrument_count;
  std::vector<int> list(Z(n) + 1, 0);
  for (int k = 1; k <= n; ++k) list[Z(k)] = std::abs(L.Entry(L.lhs_count + L.rhs_count + k));
  Vec b(Z(n) + 1, 0.0), V(Z(n) * Z(n) + 1, 0.0), g(Z(n) + 1, 0.0), step(Z(n) + 1, 0.0),
      xbar(Z(n) + 1, 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  int type = kStartProbit;
  FitStartValueModel(d, list.data(), n, b.data(), V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, logL0, type);
  if (type != 0) {
    ReportErrorText(642, "Could not fit probit treatment equation.");
    return false;
  }
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  h.kind = 1;
  h.first_word = d;
  h.count = n;
  h.coefficient.assign(b.begin() + 1, b.begin() + 1 + n);
  h.variable.assign(list.begin() + 1, list.end());
  const Mat1<const double> v(V, n, n);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= r; ++c) h.covariance.push_back(v(r, c));
  h.means.assign(xbar.begin() + 1, xbar.end());
  // d last among the regressors.
  std::vector<int> reg;
  for (int k = 1; k <= run.K; ++k)
    if (run.reg[Z(k)] != d) reg.push_back(run.reg[Z(k)]);
  reg.push_back(d);
  run.K = static_cast<int>(reg.size());
  run.reg.assign(Z(run.K) + 1, 0);
  std::copy(reg.begin(), reg.end(), run.reg.begin() + 1);
  return true;
}

// The weight scale: the scaled weights of the observations used sum to their count.
bool ScaleWeights(SelectRun& run) {
  if (run.wv <= 1) return true;
  double S = 0.0;
  int m = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!Kept(run)) return;
    S += ObservedValue(run.wv);
    ++m;
  });
  if (S <= 1.0) {
    ReportError(127);
    return false;
  }
  run.scale = m / S;
  return true;
}

void SelectionHeading(const SelectRun& run, int n_all, double w_all, int n_sel, double w_sel,
                      int n_treated, double w_treated) {
  const std::string zname = TrimmedVariableName(run.z);
  if (run.treatment) {
    WriteFramedBox(
        {"Treatment Effects Model",
         recio::FormatLine("('Probit treatment equation based on ',A8,'  = 1')", {zname}),
         "Sample Data:      Data points     Sum of weights",
         recio::FormatLine("(A11,I19,F18.1)", {"Data set", n_all, w_all}),
         recio::FormatLine("(A11,I19,F18.1)", {"Treated", n_treated, w_treated}),
         recio::FormatLine("(A11,I19,F18.1)",
                           {"Not Treated", n_all - n_treated, w_all - w_treated})},
        60);
    return;
  }
  std::vector<std::string> lines = {
      "Sample Selection Model",
      recio::FormatLine("(A6,' selection equation based on ',A8)", {run.L > 0   ? "MLogit"
                                                                    : run.logit ? "Logit "
                                                                                : "Probit",
                                                                    zname})};
  if (run.e0 < 0 && run.L == 0) {
    lines.push_back("Sample is all observations.");
  } else {
    lines.push_back(recio::FormatLine(
        "(A18,A18,1X,A8,2H =,I3)",
        {"Selection rule is:", " Observations with", zname, run.L > 0 ? run.s : 1 - run.e0}));
  }
  lines.push_back("Results of selection:");
  lines.push_back(recio::FormatLine("(18X,'Data points',5X,'Sum of weights')", {}));
  lines.push_back(recio::FormatLine("(A15,I11,F19.1)", {"Data set", n_all, w_all}));
  lines.push_back(recio::FormatLine("(A15,I11,F19.1)", {"Selected sample", n_sel, w_sel}));
  if (run.control > 1)
    lines.push_back(recio::FormatLine("('Indicator given for control group is ',A8)",
                                      {TrimmedVariableName(run.control)}));
  WriteFramedBox(lines, 77);
}

// With replacement regressors: the weighted sum of squared residuals formed with the
// regressors themselves.
double ResidualMeanSquare(const SelectRun& run, const Vec& b) {
  const int K = run.K;
  double ss = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!Kept(run)) return;
    const Correction k = CorrectionAt(run, ObservedValue(run.z));
    double e = ObservedValue(run.y) - b[Z(K)] * k.lambda;
    for (int j = 0; j < K; ++j) e -= b[Z(j)] * ObservedValue(run.reg[Z(j + 1)]);
    ss += Weight(run) * e * e;
  });
  return ss;
}

// The means of the held equation's variables: those it stored, else over the current sample.
Vec HeldMeans(const SelectRun& run) {
  const std::vector<double>& stored = HeldSelectionEquation.means;
  if (stored.size() == run.W.size()) return stored;
  Vec m(run.W.size(), 0.0);
  int count = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (AnyValueMissing(run.W)) return;
    ++count;
    for (std::size_t l = 0; l < run.W.size(); ++l) m[l] += ObservedValue(run.W[l]);
  });
  for (double& v : m) v /= std::max(count, 1);
  return m;
}

// ;Margin: the direct, indirect and total effects at the means (r.V as the table used it).
void ReportTwoStepEffects(const SelectRun& run, const EstimationResult& r, const Vec& sx,
                          double Sw) {
  const int n = run.K + 1;
  SelectionEffectsInput in;
  in.reg.assign(run.reg.begin() + 1, run.reg.end());
  in.b.assign(r.b.begin() + 1, r.b.end());
  in.V.assign(r.V.begin() + 1, r.V.begin() + 1 + static_cast<std::ptrdiff_t>(Z(n) * Z(n)));
  for (int k = 0; k < run.K; ++k) in.xbar.push_back(sx[Z(k)] / Sw);
  in.W = run.W;
  in.alpha = run.alpha;
  in.Va = run.Va;
  in.wbar = HeldMeans(run);
  in.logit = run.logit;
  in.outcomes = run.L;
  in.selected = run.s;
  in.zero_selected = run.e0 == 1;
  ReportSelectionPartialEffects(in);
}

// The two-step results' stored values (scalars, the structural vector, labels, the ;TABLE=
// entry, the set-up for partial effects), into r.
struct TwoStepFit {
  double e2, R2, sigma, rho, sy, ybar, Sw;
  int ns;
};

void StoreTwoStepResults(const SelectRun& run, const Vec& b, const TwoStepFit& f,
                         EstimationResult& r) {
  const int K = run.K, n = K + 1;
  const double e2 = f.e2, R2 = f.R2, sigma = f.sigma, rho = f.rho, sy = f.sy, ybar = f.ybar,
               Sw = f.Sw;
  const int ns = f.ns;
  const std::string sigma_name = run.e0 < 0 ? "SIGMA" : run.e0 == 1 ? "SIGMA0" : "SIGMA1";
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSsqrd, e2},
               {kScalarRsqrd, R2},
               {kScalarS, sigma},
               {kScalarSumsqdev, e2 * Sw},
               {kScalarRho, rho},
               {kScalarDegfrdm, static_cast<double>(ns - n)},
               {kScalarSy, sy},
               {kScalarYbar, ybar},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(ns)},
               {kScalarLogl, 0.0},
               {kScalarLmda, sigma, sigma_name}};
  r.stored.third_name = run.e0 < 0 ? "BETA" : run.e0 == 1 ? "BSR0" : "BSR1";
  r.stored.third.assign(Z(K) + 3, 0.0);
  for (int k = 1; k <= K; ++k) r.stored.third[Z(k)] = b[Z(k - 1)];
  r.stored.third[Z(K + 1)] = sigma;
  r.stored.third[Z(K + 2)] = rho;
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int k = 1; k <= K; ++k) GetVariableName(run.reg[Z(k)], r.labels.names[Z(k)]);
  r.labels.names[Z(n)] = EngineName("THETA");
  r.labels.prefixed = {{1, K, "B", "", 1}};
  r.table_entry.label = "Select  ";
  r.table_entry.statistics = {{"Rho     ", rho}, {"Sigma   ", sigma}};
  r.partials.type = 131;
  r.partials.b = r.b;
  r.partials.b.push_back(0.0);
  r.partials.V = r.V;
  r.partials.list = r.codes;
  r.partials.m1 = n;
  r.partials.m2 = n;
}

// The two-step estimates: the command's results, or with the likelihood stage to follow its
// start values (printed only; b, sigma and rho returned). false after a reported error.
bool EstimateTwoStep(SelectRun& run, Vec& start, double& start_sigma, double& start_rho) {
  const bool final = !run.mle;
  const int K = run.K;
  const int n = K + 1;  // lambda last
  if (n > kCoefficientLimit) {
    ReportError(215);
    return false;
  }
  if (!ScaleWeights(run)) return false;
  // Pass 0: the moments.
  const int nA = static_cast<int>(run.alpha.size());  // the held coefficients
  Vec S1(Z(n) * Z(n), 0.0), S2(S1.size(), 0.0), Xy(Z(n), 0.0), Q(Z(n) * Z(nA), 0.0);
  Vec sx(Z(n), 0.0), sxx(Z(n), 0.0);
  double Sw = 0.0, Swd = 0.0, Swy = 0.0, Swyy = 0.0;
  int ns = 0, n_all = 0, n_treated = 0;
  double w_all = 0.0, w_treated = 0.0;
  Vec x(Z(n), 0.0);
  const std::vector<int>& mom = run.rep.empty() ? run.reg : run.rep;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    ++n_all;
    const double wa = Weight(run);
    w_all += wa;
    if (run.treatment && std::lround(ObservedValue(run.z)) == 1) {
      ++n_treated;
      w_treated += wa;
    }
    if (!Kept(run)) return;
    const Correction k = CorrectionAt(run, ObservedValue(run.z));
    const double w = wa;
    for (int j = 0; j < K; ++j) x[Z(j)] = ObservedValue(mom[Z(j + 1)]);
    x[Z(K)] = k.lambda;
    const double y = ObservedValue(run.y);
    ++ns;
    Sw += w;
    Swd += w * k.delta;
    Swy += w * y;
    Swyy += w * y * y;
    for (int i = 0; i < n; ++i) {
      sx[Z(i)] += w * x[Z(i)];
      sxx[Z(i)] += w * x[Z(i)] * x[Z(i)];
      Xy[Z(i)] += w * x[Z(i)] * y;
      for (int j = 0; j < n; ++j) {
        S1[Z(i) * Z(n) + Z(j)] += w * x[Z(i)] * x[Z(j)];
        S2[Z(i) * Z(n) + Z(j)] += w * k.delta * x[Z(i)] * x[Z(j)];
      }
      // The sign of d lambda / d alpha does not matter in Q V Q'.
      for (int l = 0; l < nA; ++l) Q[Z(i) * Z(nA) + Z(l)] += w * x[Z(i)] * k.dlambda[Z(l)];
    }
  });
  SelectionHeading(run, n_all, w_all, ns, Sw, n_treated, w_treated);
  if (ns <= K + 1) {
    ReportError(201);
    return false;
  }
  // b = S1^-1 X'y.
  Vec S1i, b;
  if (!SolveCrossProducts(S1, Xy, n, S1i, b)) return false;
  auto inv = [&](int i, int j) { return S1i[Z(i) * Z(n) + Z(j) + 1]; };
  double bXy = 0.0;
  for (int i = 0; i < n; ++i) bXy += b[Z(i)] * Xy[Z(i)];
  double e2 = (Swyy - bXy) / Sw;
  if (!run.rep.empty()) e2 = ResidualMeanSquare(run, b) / Sw;
  const double ybar = Swy / Sw;
  const double sy2 = (Swyy - ybar * ybar * Sw) / (Sw - 1.0);
  const double sy = std::sqrt(std::max(sy2, 0.0));
  if (sy <= 1e-10) {
    ReportError(128);
    return false;
  }
  if (e2 / sy2 <= 1e-7) {
    ReportError(223);
    return false;
  }
  const double cl = b[Z(K)];
  double s2 = e2 + cl * cl * Swd / Sw;
  if (!(s2 > 0.0)) {
    ReportError(244);
    return false;
  }
  double r2 = cl * cl / s2;
  if (r2 > 1.0) {
    const std::string text = "Estimated correlation is outside the range -1 < r < 1. Using 1.0";
    WriteTraceLine(text, static_cast<int>(text.size()), 2);
    WriteOutputLine(text);
    r2 = 1.0;
  }
  // M = s2 (X'WX - r2 X'WDX) + c2 Q Va Q'; V = (X'WX)^-1 M (X'WX)^-1.
  Vec M(Z(n) * Z(n), 0.0);
  Vec QV(Z(n) * Z(nA), 0.0);
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < nA; ++l) {
      double s = 0.0;
      for (int m = 0; m < nA; ++m) s += Q[Z(i) * Z(nA) + Z(m)] * run.Va[Z(m) * Z(nA) + Z(l)];
      QV[Z(i) * Z(nA) + Z(l)] = s;
    }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int l = 0; l < nA; ++l) s += QV[Z(i) * Z(nA) + Z(l)] * Q[Z(j) * Z(nA) + Z(l)];
      M[Z(i) * Z(n) + Z(j)] =
          s2 * (S1[Z(i) * Z(n) + Z(j)] - r2 * S2[Z(i) * Z(n) + Z(j)]) + cl * cl * s;
    }
  Vec V = SandwichProduct(S1i, M, n);
  bool negative = false;
  for (int i = 0; i < n; ++i) negative = negative || !(V[Z(i) * Z(n) + Z(i) + 1] > 0.0);
  if (negative)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) V[Z(i) * Z(n) + Z(j) + 1] = e2 * inv(i, j);
  const double R2 = 1.0 - e2 * Sw / ((Sw - 1.0) * sy2);
  const double sigma = std::sqrt(s2);
  const double rho = (cl < 0.0 ? -1.0 : 1.0) * std::sqrt(r2);

  // The least-squares box and its lines.
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] =
      OutputLine(run.treatment ? "Treatment Effects Regression Model" : "Sample Selection Model");
  LeastSquaresBoxWordsRecord box;
  EngineName yname;
  GetVariableName(run.y, yname);
  PrintLeastSquaresResultsBox(n, yname, ybar, sy, R2, std::sqrt(e2), Sw, kTwoStepBoxType, box);
  AddLeastSquaresBoxLine(
      recio::FormatLine("(A40,F10.5)", {"Standard error corrected for selection", sigma}));
  AddLeastSquaresBoxLine("Correlation of disturbance in regression");
  AddLeastSquaresBoxLine(
      recio::FormatLine("(A40,F10.5)", {"and Selection Criterion (Rho)     =", rho}));
  if (negative) AddLeastSquaresBoxLine("A corrected variance is < 0. -- OLS used");

  EstimationResult r;
  r.b.assign(Z(n) + 1, 0.0);
  std::copy(b.begin(), b.end(), r.b.begin() + 1);
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = run.reg[Z(k)];
  r.codes[Z(n)] = -kLambdaSlot;
  r.label_slots = {{kLambdaSlot, "LAMBDA"}};
  r.aux.assign(Z(n) + 1, 0.0);
  for (int i = 0; i < n; ++i) r.aux[Z(i) + 1] = sx[Z(i)] / Sw;
  r.least_squares = true;
  StoreTwoStepResults(run, b, {e2, R2, sigma, rho, sy, ybar, Sw, ns}, r);
  if (!final) {
    // Start values of the likelihood: the table alone.
    r.door = TableDoor::kPlain;
    // A ;Test: is on the likelihood's estimates: this table leaves it pending.
    const int test_mode = RestrictionMode();
    if (test_mode == kRestrictionModeTest) SetRestrictionMode(0);
    PublishTable(r);
    if (test_mode == kRestrictionModeTest) SetRestrictionMode(test_mode);
    start.assign(b.begin(), b.begin() + K);
    start_sigma = sigma;
    start_rho = cl / sigma;
    return true;
  }
  PublishEstimates(r, [&] {
    if (run.margin) ReportTwoStepEffects(run, r, sx, Sw);
    KeepSelectionPredictions(run, b, b[Z(K)]);
  });
  return true;
}

}  // namespace

void FitTreatmentEffectsModel() {
  SetExitCode(ExitCode::kSettingUp);
  SelectRun run;
  if (!ReadSelectCommand(run)) return;
  // ;Cluster= corrects the likelihood's covariance; the treatment probit and the two-step table
  // that start it keep their plain covariances (the words come back before the likelihood).
  const PausedClusterDesign design;
  const bool clustered = design.on();
  if (run.treatment) {
    if (!FitTreatmentEquation(run)) return;
  }
  const int kind = HeldSelectionEquation.kind;
  const bool multinomial = kind > 21 && kind < 88;
  if (kind != 1 && kind != 2 && !multinomial) {
    NotAvailable("SELECT after this held equation");
    return;
  }
  TakeHeldEquation(run);
  if (multinomial) {
    // The selected outcome: ;Selection=s (1 when absent, unreadable or not positive).
    std::string_view value;
    run.s = 1;
    if (FindSubcommandValue("SELE", value) && !value.empty()) {
      const std::string text(value);
      char* end = nullptr;
      const long v = std::strtol(text.c_str(), &end, 10);
      if (end != text.c_str() && v > 0) run.s = static_cast<int>(std::min(v, 9999L));
    }
    if (run.s > run.L) {
      int err = 0;
      ReportErrorText(644,
                      recio::FormatLine("('Cannot select on ',A8,' = ',I4)",
                                        {TrimmedVariableName(run.z), run.s}),
                      err);
      return;
    }
    run.e0 = 2;
    // A multinomial logit gives the two-step estimates only.
    run.mle = false;
    run.tobit = false;
  }
  // ;Hfn=: the heteroscedastic fit follows the homoscedastic one, which starts it. It needs a
  // held probit and one outcome regime; ;Start= is its own and the homoscedastic fit runs
  // without it.
  const bool hetero = FindShortSubcommand("HFN") && !run.treatment &&
                      !ModelCommandSwitches.variance_function_variables.empty();
  int hetero_start = 0;
  if (hetero) {
    const ModelVariableListRecord& L = ModelVariableList;
    if (kind != 1) {
      ReportErrorText(217, "SELECT must be preceded by PROBIT or LOGIT with ;HOLD.");
      return;
    }
    if (L.lhs_count == 2) {
      ReportErrorText(642, "Het. model does not support control variable.");
      return;
    }
    if (L.instrument_count > 0) {
      ReportErrorText(643, "Het. model does not support instrumental variables");
      return;
    }
    // The heteroscedastic model's outcome is not censored: ;Tobit is set aside, and said so.
    if (run.tobit) {
      run.tobit = false;
      WriteOutputLine("Note: ;Tobit is not used with ;Hfn. The outcome is treated as uncensored.");
    }
    run.mle = true;
    hetero_start = ModelCommandSwitches.Word(kStartPosition);
  } else if (FindShortSubcommand("HFN")) {
    NotAvailable(run.treatment ? "Hfn on a treatment model" : "Hfn");
    return;
  }
  const RestoreOnExit start(ModelCommandSwitches.Word(kStartPosition),
                            hetero ? 0 : ModelCommandSwitches.Word(kStartPosition));
  // Start values, restrictions and the optimiser's settings serve the likelihood only.
  if (!run.mle && (OptimizerSettingsGiven() || FindShortSubcommand("STA") ||
                   FindShortSubcommand("RST") || FindShortSubcommand("CML"))) {
    NotAvailable("Start or Rst without MLE");
    return;
  }
  if (clustered && !run.mle) {
    NotAvailable("Cluster without MLE");
    return;
  }
  SelectionMlInput ml;
  if (run.two_regimes) {
    WriteFramedBox(
        {"Sample Selection Model",
         recio::FormatLine("(A6,' selection equation based on ',A8)",
                           {run.logit ? "Logit " : "Probit", TrimmedVariableName(run.z)}),
         recio::FormatLine("('MOVER/STAYER model (MLE). LHS= ',A8)", {TrimmedVariableName(run.y)})},
        77);
    if (run.tobit) WriteOutputLine("LHS is CENSORED. Tobit Model fit by MLE.");
  } else if (!EstimateTwoStep(run, ml.beta, ml.sigma, ml.rho)) {
    return;
  }
  if (!run.mle) return;
  // ;Rst= and ;Cml: and the design belong to the heteroscedastic fit, not the homoscedastic one
  // that starts it.
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const RestoreOnExit rst(sw.Word(kRstPosition), hetero ? 0 : sw.Word(kRstPosition));
  const RestoreOnExit cml(sw.Word(kCmlPosition), hetero ? 0 : sw.Word(kCmlPosition));
  if (!hetero) design.Resume();
  ml.y = run.y;
  ml.reg.assign(run.reg.begin() + 1, run.reg.end());
  if (run.two_regimes) ml.reg0.assign(run.reg0.begin() + 1, run.reg0.end());
  ml.z = run.z;
  ml.W = run.W;
  ml.alpha = run.alpha;
  ml.e0 = run.e0;
  ml.treatment = run.treatment;
  ml.two_regimes = run.two_regimes;
  ml.correlations_as_rho = run.two_regimes && FindShortSubcommand("SDV");
  ml.censored = run.tobit;
  ml.margin = run.margin && !hetero;
  ml.wv = run.wv;
  if (!FitSelectionLikelihood(ml)) return;
  if (!hetero) {
    // The likelihood's estimates (a probit): gamma, the slopes and sigma rho; the two-regime
    // model's (gamma, b1, b0, sigma0, rho0, sigma1, rho1) by regime.
    const Vec& p = ml.estimates;
    const int nW = static_cast<int>(run.W.size()), n = static_cast<int>(p.size()) - 1;
    SelectRun fitted = run;
    fitted.alpha.assign(p.begin() + 1, p.begin() + nW + 1);
    fitted.logit = false;
    if (!run.two_regimes) {
      KeepSelectionPredictions(fitted, ml.beta, ml.sigma * ml.rho);
      return;
    }
    const int K1 = run.K, K0 = static_cast<int>(run.reg0.size()) - 1;
    RegimeZero zero;
    zero.beta.assign(p.begin() + nW + K1 + 1, p.begin() + nW + K1 + K0 + 1);
    zero.theta = p[Z(n - 3)] * p[Z(n - 2)];
    KeepSelectionPredictions(fitted, Vec(p.begin() + nW + 1, p.begin() + nW + K1 + 1),
                             p[Z(n - 1)] * p[Z(n)], &zero);
    return;
  }
  sw.Word(kRstPosition) = rst.saved();
  sw.Word(kCmlPosition) = cml.saved();
  design.Resume();
  ml.hfn = ModelCommandSwitches.variance_function_variables;
  ml.Va = run.Va;
  ml.margin = run.margin;
  ml.start_position = hetero_start;
  FitHeteroscedasticSelection(ml);
  if (ml.estimates.empty()) return;
  // Its slopes and the coefficient of lambda: sigma rho times the mean of exp(delta'h), the
  // outcome disturbance's scale factor, over the selected observations; the probit held.
  const Vec& p = ml.estimates;
  const int K = run.K, nH = static_cast<int>(ml.hfn.size()), n = static_cast<int>(p.size()) - 1;
  double sum = 0.0;
  int count = 0;
  if (PredictionsAsked())
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      const double z = ObservedValue(run.z);
      if (IsMissingValue(z) || (run.e0 >= 0 && std::lround(z) == run.e0)) return;
      double dh = 0.0;
      for (int k = 0; k < nH; ++k) {
        const double h = ObservedValue(ml.hfn[Z(k)]);
        if (IsMissingValue(h)) return;
        dh += p[Z(K + k + 1)] * h;
      }
      sum += std::exp(dh);
      ++count;
    });
  KeepSelectionPredictions(run, Vec(p.begin() + 1, p.begin() + K + 1),
                           p[Z(n - 1)] * p[Z(n)] * sum / std::max(count, 1));
}

void RunSelectCommand(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  // ;RPM (;RPM=REM: the random-effects form), ;REM or ;LCM: the random-parameters driver
  // takes the command, with the held selection equation.
  if (HandOnToRandomParameters(17, command)) return;
  const int kind = HeldSelectionEquation.kind;
  // 20 + L (L >= 2): a multinomial logit; 88 and 99 are the count and regression kinds.
  const bool multinomial = kind >= 22 && kind < 88;
  const bool served = kind == 1 || kind == 2 || multinomial || kind == -1 || kind == -2;
  if (!served) {
    ReportErrorText(217, "SELECT must be preceded by PROBIT or LOGIT with ;HOLD.");
    return;
  }
  if (kind == -1 || kind == -2) {
    if (ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0) {
      NotAvailable("Cluster after a bivariate probit");
      return;
    }
    // The two-criteria regression is least squares with its own corrections: none of the
    // likelihood's settings, tobit or heteroscedastic forms or effects apply to it.
    const std::string unread =
        FindUnbuiltSubcommand({"LHS", "RHS", "RH2", "INS", "WTS", "ALL", "SELE", "TAB", "PRIN",
                               "DAT", "PER", "TIM", "TES", "CLS", "KEE", "RES", "LIS"});
    if (!unread.empty()) {
      NotAvailable(unread + " after a bivariate probit");
      return;
    }
    EstimateSelectionModel();
    return;
  }
  // ;FEM: the fixed-effects estimator runs both steps itself.
  if (HandOnToFixedEffects(17)) return;
  const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "INS", "WTS", "ALL", "LIM", "TAB", "PRIN", "DAT", "PER", "TIM", "SELE",
       "MAR", "MLE", "TOB", "STA", "RST", "CML", "CLU", "STR", "FPC", "DES", "HFN",
       // the coefficient table's tests, and the two-step fit's predictions
       "TES", "CLS", "KEE", "RES", "LIS", "SDV"});
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return;
  }
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count == 2 && L.instrument_count > 0 && L.instrument_count == L.rhs_count) {
    // The attrition form: its start values are least squares, its probit held fixed. With
    // ;Hfn the two dependent variables read as a control variable, which that model refuses.
    if (FindShortSubcommand("HFN") && !ModelCommandSwitches.variance_function_variables.empty()) {
      if (kind != 1)
        ReportErrorText(217, "SELECT must be preceded by PROBIT or LOGIT with ;HOLD.");
      else
        ReportErrorText(642, "Het. model does not support control variable.");
      return;
    }
    FitAttritionModel();
    return;
  }
  if (L.lhs_count > 2) {
    NotAvailable("Lhs (three or more)");
    return;
  }
  FitTreatmentEffectsModel();
}

}  // namespace tbk
