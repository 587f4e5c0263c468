// The ordered probit with an endogenous regressor: the command (see ivop_model.h).
#include "fsrc/choice/ivop_model.h"

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/ivop_criterion.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/ordered_predictions_list.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_text_loan.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kIvopError = 451;
constexpr int kSingularError = 143;
constexpr double kLnTwoPiPlusOne = 2.8378770664093453;
// Rows of the coefficient table labelled through the name slots.
constexpr int kThresholdSlot = 901;
constexpr int kRhoSlot = 930;
constexpr int kSigmaSlot = 931;
constexpr int kOrderedBlock = 1;
constexpr int kEndogenousBlock = 2;
constexpr int kThresholdBlock = 3;
constexpr int kCorrelationBlock = 4;
constexpr int kRegressionBlock = 5;

constexpr int kStartValuesError = 134;

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("IVOP;" + form);
}

struct IvopCommand {
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  int y1 = 0;
  int y2 = 0;
  int K = 0;                   // the ordered equation's regressors, y2 last
  int kI = 0;                  // the instruments
  int J = 0;                   // outcomes 0..J-1
  std::vector<int> reg, inst;  // 1-based
  bool two_step = false;
  bool show = false;
  int start_position = 0;  // the values of ;Start= in the command text (0: none)
  EngineName y1name, y2name;
  // The regression of y2 on the instruments: gamma (1-based), its standard deviation and
  // log likelihood.
  Vec gamma;
  double s = 1.0;
  double regression_logl = 0.0;
  // The ordered probit with y2 exogenous: beta and the thresholds (1-based), LogL.
  Vec plain_b;
  double plain_logl = 0.0;
  double logl0 = 0.0;
  double W = 0.0;      // the sum of the weights
  Vec xmeans, zmeans;  // 1-based
  IvopSetup setup;
};

// The lists and the checks. False after a reported error.
bool ReadIvopCommand(IvopCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (L.lhs_count != 2 || L.instrument_count < 1) {
    ReportErrorText(kIvopError, "IVOPModel must provide ;Lhs=y1,y2 and Inst=list");
    return false;
  }
  if (std::abs(PanelSetup.period_word) > 1 || FindShortSubcommand("PDS")) {
    ReportErrorText(kIvopError, "IVOPModel is not available for panel data.");
    return false;
  }
  if (IsImputationRunActive()) {
    ReportErrorText(kIvopError, "OP model is not used for imputation.");
    return false;
  }
  // The forms the model has no place for are set aside, as the ordered model's variance
  // list, random parameters, fixed effects, ;Hold, selection, thresholds with covariates,
  // restrictions, Brant's test, the renormalised table, ROC and marginal effects are.
  const std::string form = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "INS", "RH2", "WTS",  "2ST", "SHO", "KEE", "PRO", "RES",
       "LIS", "CRO", "FUL", "TAB", "PRIN", "HET", "HFN", "RPM", "FEM", "FIX",
       "HOL", "SEL", "ZIO", "HO1", "HO2",  "BRA", "REN", "ROC", "MAR", "STR"});
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  // ;Start= belongs to the joint model: the start fits and the plain ordered probit run
  // without it.
  c.start_position = ModelCommandSwitches.start_position();
  ModelCommandSwitches.start_position() = 0;
  if (L.rhs_count < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  c.y1 = L.Entry(1);
  c.y2 = L.Entry(2);
  // y2 moves to the end of the ordered equation's regressors (it is added when not listed).
  c.reg.assign(1, 0);
  for (int k = 1; k <= L.rhs_count; ++k)
    if (L.Entry(2 + k) != c.y2) c.reg.push_back(L.Entry(2 + k));
  c.reg.push_back(c.y2);
  c.inst.assign(1, 0);
  for (int k = 1; k <= L.instrument_count; ++k) c.inst.push_back(L.Entry(2 + L.rhs_count + k));
  c.K = static_cast<int>(c.reg.size()) - 1;
  c.kI = L.instrument_count;
  c.two_step = S.Word(kTwoStepSwitch) != 0;
  c.show = S.Word(kShowSwitch) != 0;
  GetVariableName(c.y1, c.y1name);
  GetVariableName(c.y2, c.y2name);
  return true;
}

// The start of the regression: least squares of y2 on the instruments, its results shown
// only with ;Show. False after a reported error.
bool FitRegressionStart(IvopCommand& c) {
  const int kI = c.kI;
  Vec gb(Z(kI + 2), 0.0), Vg(Z(kI * kI + 1), 0.0), gg(Z(kI + 2), 0.0), step(Z(kI + 2), 0.0),
      xbar(Z(kI + 2), 0.0);
  double ybar = 0.0, logl = 0.0, logl0 = 0.0;
  int type = kStartLinear;
  {
    const RestoreOnExit quiet(OutputSwitches.OutputSuppressed,
                              c.show ? OutputSwitches.OutputSuppressed : 1);
    FitStartValueModel(c.y2, c.inst.data(), kI, gb.data(), Vg.data(), gg.data(), step.data(),
                       xbar.data(), ybar, logl, logl0, type);
    if (!c.show) ClearPageBuffer();
  }
  if (type != 0) return false;
  if (!c.show)
    WriteOutputLine(recio::FormatLine("('Initial linear regression computed for endogenous ',A8)",
                                      {c.y2name.padded()}));
  c.gamma.assign(gb.begin(), gb.begin() + kI + 1);
  return true;
}

// The ordered probit of y1 on the regressors with y2 among them, estimated and reported by the
// ORDERED stage on the choice keys' defaults; the command's own sub-commands (predictions,
// listings, the ;Table= entry) belong to the joint model and are held back from it. False when it
// did not finish.
bool FitPlainOrdered(IvopCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  {
    const RestoreOnExit lists(L);
    L.Entry(1) = c.y1;
    for (int k = 1; k <= c.K; ++k) L.Entry(1 + k) = c.reg[Z(k)];
    L.lhs_count = 1;
    L.rhs_count = c.K;
    L.instrument_count = 0;
    L.group_word = 1;
    const RestoreOnExit switches(S);
    S.form(3) = 0;
    S.Word(kListSwitch) = 0;
    S.Word(kMarketsPosition) = 0;
    S.Word(kRobustSwitch) = 0;
    S.Word(kRstPosition) = 0;
    S.Word(kCmlPosition) = 0;
    S.start_position() = 0;
    const CommandTextLoan text{std::string_view{}};
    EstimateOrderedChoiceModel(c.listwise_deleted_rows, ChoiceOptionsRecord{},
                               RandomParametersSetupRecord{});
  }
  if (ResultScalar(kScalarExitcode) != 0.0) return false;
  c.plain_logl = ResultScalar(kScalarLogl);
  Vec B(Z(kStoredCoefficientLimit), 0.0);
  int rows = 0, columns = 0, limit = 1;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  const int n = rows * columns;
  if (limit != 0 || n < c.K + 1) return false;
  c.J = n - c.K + 2;
  c.plain_b.assign(1, 0.0);
  c.plain_b.insert(c.plain_b.end(), B.begin(), B.begin() + n);
  return true;
}

// The observations into the criterion's record, the weights as the ordered fit took them; the
// regression's s and log likelihood -W/2 [ln(RSS/W) + ln 2 pi + 1] (RSS/W = (W - kI) s^2/W)
// and LogL(0) of the outcome shares.
void LoadIvopSample(IvopCommand& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  IvopSetup& s = c.setup;
  const int K = c.K, kI = c.kI;
  const int wv = L.weight_variable;
  const bool rescale = L.WeightsToMeanOne();
  const double scale = L.WeightScale();
  std::vector<int> slots{c.y1, c.y2};
  if (wv > 1) slots.push_back(wv);
  slots.insert(slots.end(), c.reg.begin() + 1, c.reg.end());
  slots.insert(slots.end(), c.inst.begin() + 1, c.inst.end());
  s = IvopSetup{};
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    s.outcome.push_back(std::clamp(static_cast<int>(X[c.y1]), 0, c.J - 1));
    s.y2.push_back(X[c.y2]);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    for (int k = 1; k <= K; ++k) s.x.push_back(X[c.reg[Z(k)]]);
    for (int k = 1; k <= kI; ++k) s.z.push_back(X[c.inst[Z(k)]]);
    return true;
  });
  s.N = static_cast<int>(s.outcome.size());
  double W = 0.0;
  for (double w : s.w) W += w;
  if (rescale && W > 0.0) {
    for (double& w : s.w) w *= s.N / W;
    W = s.N;
  }
  c.W = W;
  c.xmeans.assign(Z(K + 1), 0.0);
  c.zmeans.assign(Z(kI + 1), 0.0);
  double rss = 0.0;
  Vec cell(Z(c.J), 0.0);
  for (int o = 0; o < s.N; ++o) {
    const double w = s.w[Z(o)];
    double e = s.y2[Z(o)];
    for (int k = 1; k <= kI; ++k) {
      const double z = s.z[Z(o) * Z(kI) + Z(k - 1)];
      e -= c.gamma[Z(k)] * z;
      c.zmeans[Z(k)] += z / s.N;
    }
    for (int k = 1; k <= K; ++k) c.xmeans[Z(k)] += s.x[Z(o) * Z(K) + Z(k - 1)] / s.N;
    rss += w * e * e;
    cell[Z(s.outcome[Z(o)])] += w;
  }
  c.s = std::sqrt(rss / std::max(W - kI, 1.0));
  c.regression_logl = -0.5 * W * (std::log(rss / W) + kLnTwoPiPlusOne);
  c.logl0 = 0.0;
  for (double m : cell)
    if (m > 0.0) c.logl0 += m * std::log(m / W);
  s.K = K;
  s.kI = kI;
  s.T = c.J - 2;
  s.two_step = c.two_step;
  s.g1.assign(Z(kI), 0.0);
  for (int k = 1; k <= kI; ++k) s.g1[Z(k - 1)] = c.gamma[Z(k)] / c.s;
  s.theta1 = 1.0 / c.s;
  s.active = true;
}

// The inverse of the instruments' weighted moments, bordered by 1/(2 s^2 W) for theta: the
// covariance of the first step's g and theta (q = kI + 1, by rows, 1-based). False when the
// moments are singular (reported).
bool FirstStepCovariance(const IvopCommand& c, Vec& V1) {
  const IvopSetup& s = c.setup;
  const int kI = c.kI, q = kI + 1;
  Vec P(Z(kI * kI + kI + 1), 0.0), work(Z(kI + 1), 0.0);
  for (int o = 0; o < s.N; ++o) {
    const double* z = s.z.data() + Z(o) * Z(kI);
    for (int i = 1; i <= kI; ++i)
      for (int j = 1; j <= i; ++j) P[Z(PackedIndex(i, j))] += s.w[Z(o)] * z[i - 1] * z[j - 1];
  }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, kI, P.data(), work.data(), 1, kSingularError, singular);
  if (singular != 0) return false;
  V1.assign(Z(q * q + 1), 0.0);
  const Mat1<double> v1(V1, q, q);
  const Mat1<const double> inverse(P, kI, kI);
  for (int i = 1; i <= kI; ++i)
    for (int j = 1; j <= kI; ++j) v1(i, j) = inverse(i, j);
  V1[Z(q * q)] = 1.0 / (2.0 * c.s * c.s * c.W);
  return true;
}

// Murphy and Topel's correction of the second step's covariance V (nf x nf by rows):
// V + V (C V1 C' - R V1 C' - C V1 R') V, with C the cross products of the second step's scores
// with its own derivatives in the first step's g and theta, and R those with the first step's
// scores. The extended outer products carry the scores of -ln(P f2) over all parameters, then
// the first step's scores of ln f2: C is the block of the held parameters less the part of
// ln f2 in it (which is R), R minus the last block. False when V1 cannot be formed.
bool MurphyTopelCorrection(const IvopCommand& c, Vec& V) {
  const IvopSetup& s = c.setup;
  const int nf = s.Free(), q = c.kI + 1, n_all = s.All();
  Vec V1;
  if (!FirstStepCovariance(c, V1)) return false;
  const auto E = [&](int i, int j) {
    return s.extended[Z(i >= j ? PackedIndex(i, j) : PackedIndex(j, i))];
  };
  Vec C(Z(nf * q + 1), 0.0), R(Z(nf * q + 1), 0.0);
  const Mat1<double> cross(C, nf, q), first_step(R, nf, q);
  for (int i = 1; i <= nf; ++i)
    for (int k = 1; k <= q; ++k) {
      cross(i, k) = E(i, nf + k) + E(i, n_all + k);
      first_step(i, k) = -E(i, n_all + k);
    }
  // A V1 B' for nf x q matrices A and B.
  const Mat1<const double> v1(V1, q, q);
  const auto product = [&](Mat1<const double> a, Mat1<const double> bm, int i, int j) {
    double sum = 0.0;
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) sum += a(i, k) * v1(k, l) * bm(j, l);
    return sum;
  };
  Vec M(Z(nf * nf + 1), 0.0);
  const Mat1<double> m(M, nf, nf);
  for (int i = 1; i <= nf; ++i)
    for (int j = 1; j <= nf; ++j)
      m(i, j) = product(cross, cross, i, j) - product(first_step, cross, i, j) -
                product(cross, first_step, i, j);
  Vec MV(Z(nf * nf + 1), 0.0);
  const Mat1<double> mv(MV, nf, nf);
  const Mat1<const double> v(V, nf, nf);
  for (int i = 1; i <= nf; ++i)
    for (int j = 1; j <= nf; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= nf; ++k) sum += m(i, k) * v(k, j);
      mv(i, j) = sum;
    }
  Vec corrected(V.begin(), V.begin() + nf * nf + 1);
  const Mat1<double> out(corrected, nf, nf);
  for (int i = 1; i <= nf; ++i)
    for (int j = 1; j <= nf; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= nf; ++k) sum += v(i, k) * mv(k, j);
      out(i, j) += sum;
    }
  std::copy(corrected.begin(), corrected.end(), V.begin());
  return true;
}

// The joint model from the plain fit's beta and thresholds, rho 0 and (full information) the
// regression's g = gamma/s and theta = 1/s; the covariance the inverse of the outer products
// of the scores, corrected after two steps. b and V (nfree x nfree by rows) are 1-based.
// False when a stage failed (EXITCODE 4 or 2 set).
bool EstimateIvop(IvopCommand& c, Vec& b, Vec& V, double& logl) {
  IvopSetup& s = c.setup;
  const int nfree = s.Free(), n_all = s.All(), K = c.K, T = s.T;
  const std::size_t big = Z((n_all + 3) * (n_all + 3) + 1);
  b.assign(big, 0.0);
  for (int i = 1; i <= K + T; ++i) b[Z(i)] = c.plain_b[Z(i)];
  if (!c.two_step) {
    for (int k = 1; k <= c.kI; ++k) b[Z(K + T + 1 + k)] = s.g1[Z(k - 1)];
    b[Z(n_all)] = s.theta1;
  }
  // The user's ;Start= replaces the start of every free parameter (error 134 when fewer
  // values are given or they cannot be read).
  if (c.start_position != 0) {
    DynamicTable<double> values(At(nfree + 2));
    int count = 0, read = -7;
    ParseValueSpec(c.start_position, values, count, read);
    if (read != 0 || count < nfree) {
      int err = 0;
      ReportError(kStartValuesError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = values[At(i)];
  }
  V.assign(big, 0.0);
  if (!SearchFreeParameters(kIvopCriterionCode, s, ChosenOptimizerMethod(kMethodBfgs), nfree, b))
    return false;
  Vec H, gg;
  double F = 0.0;
  if (!InvertCurvatureAtEstimates(kIvopCriterionCode, s, nfree, big, b, H, gg, F, 0)) return false;
  logl = -F;
  std::fill(V.begin(), V.end(), 0.0);
  std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1), V.begin());
  StoreLmStatistic(gg.data(), V.data(), nfree);
  if (c.two_step && !MurphyTopelCorrection(c, V)) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  return true;
}

// LOGL_OBS at the estimates b (1-based, the free parameters; two steps hold the regression at
// its first step): each observation's weighted ln(P f2), in place of the plain fit's.
void KeepIvopObservationTerms(const IvopSetup& s, const Vec& b) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs <= 1) return;
  Vec p(Z(s.All()), 0.0);
  for (int i = 1; i <= s.Free(); ++i) p[Z(i - 1)] = b[Z(i)];
  if (s.two_step) {
    for (int k = 0; k < s.kI; ++k) p[Z(s.K + s.T + 1 + k)] = s.g1[Z(k)];
    p[Z(s.All() - 1)] = s.theta1;
  }
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, false, s.Free(), [&](int k, ObservationTermsOut& o) {
        if (k > s.N) return false;
        double e = 0.0;
        o.logl = s.w[Z(k - 1)] * IvopObservationLogLikelihood(s, p.data(), k - 1, e);
        return true;
      });
}

// The reported form: full information gives gamma = g/theta and sigma = 1/theta, the
// covariance carried through the Jacobian (1/theta for g, -g/theta^2 in theta's column,
// -1/theta^2 for theta); two steps report beta, the thresholds and rho as estimated.
void ToReportedForm(const IvopCommand& c, const Vec& b, const Vec& V, Vec& br, Vec& Vr) {
  const IvopSetup& s = c.setup;
  const int n = s.Free();
  br.assign(b.begin(), b.begin() + n + 1);
  Vr.assign(V.begin(), V.begin() + n * n + 1);
  if (c.two_step) return;
  const int first = c.K + s.T + 2;  // the first regression coefficient
  const double theta = b[Z(n)];
  Vec Jm(Z(n * n + 1), 0.0);
  const Mat1<double> jac(Jm, n, n);
  for (int i = 1; i < first; ++i) jac(i, i) = 1.0;
  for (int i = first; i < n; ++i) {
    jac(i, i) = 1.0 / theta;
    jac(i, n) = -b[Z(i)] / (theta * theta);
    br[Z(i)] = b[Z(i)] / theta;
  }
  jac(n, n) = -1.0 / (theta * theta);
  br[Z(n)] = 1.0 / theta;
  ReportedCovariance(Jm, V, n, Vr);
}

// ;Keep=, ;Prob= and ;Res=: the variables made or found through the shared predictions of the
// ordered equation (Vr the covariance of its beta and thresholds), then filled with this
// model's values.
void KeepPredictions(const IvopCommand& c, const Vec& br, const Vec& Vr) {
  if (!FindShortSubcommand("KEE") && !FindShortSubcommand("RES") && !FindShortSubcommand("PRO"))
    return;
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int K = c.K, T = c.setup.T;
  {
    PredictionModelWordsRecord& m = PredictionModelWords;
    const RestoreOnExit scaled(m.second_form_switch, 0);
    const RestoreOnExit variances(m.variance_count, 0);
    const RestoreOnExit selected(m.selection_switch, 0);
    const RestoreOnExit covariates(m.variant_switch, 0);
    const RestoreOnExit extra(m.extra_list, std::vector<int>{});
    const RestoreOnExit delta(m.delta_position, K + T + 1);
    const RestoreOnExit y_word(L.lhs_count, c.y1);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictOrderedChoice));
    const RestoreOnExit a_word(L.first_variable, 0);
    const RestoreOnExit b_word(L.variant_word, c.J);
    const RestoreOnExit g_word(L.group_word, 1);
    const RestoreOnExit no_listing(S.Word(kListSwitch), 0);
    ComputePredictionsAndResiduals(c.reg.data(), br.data(), Vr.data());
  }
  const auto variable = [](int slot) { return KeepSlot(slot) >= 2 ? KeepSlot(slot) : 0; };
  KeepIvopPredictions(br.data(), br.data() + K, c.reg.data(), K, c.y1, T,
                      {.keep = variable(2), .prob = variable(3), .res = variable(1)});
}

// The header, the table and the stored results.
void PostIvopResults(const IvopCommand& c, const Vec& br, const Vec& Vr, double logl) {
  const IvopSetup& s = c.setup;
  const int K = c.K, T = s.T, kI = c.kI, J = c.J;
  const int n = s.Free();
  const int ko = K + T + 1;  // beta, the thresholds and rho
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("('Ordered Probit with Endogenous ',A8)", {c.y2name.padded()}));
  PrintModelResultsHeader(n, 1, c.plain_logl + c.regression_logl, logl, c.y1name);
  if (c.two_step) {
    AddResultsBoxLine("Estimator is  2 Step residual inclusion");
    AddResultsBoxLine("Std. errors corrected using M&T");
  } else {
    AddResultsBoxLine("Estimator is full information MLE");
  }
  EstimationResult r;
  r.b = br;
  r.V = Vr;
  r.results_header = false;
  r.codes.assign(Z(n + 2), 0);
  std::vector<EngineName> labels(Z(ko + 1));
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = c.reg[Z(k)];
  for (int j = 1; j <= T; ++j) {
    r.label_slots.push_back({kThresholdSlot + j - 1, recio::FormatLine("('  Mu(',I2.2,')')", {j})});
    r.codes[Z(K + j)] = kThresholdSlot + j - 1;
    labels[Z(K + j)] = EngineName(recio::FormatLine("('Mu(',I2.2,')')", {j}));
  }
  r.label_slots.push_back({kRhoSlot, "Rho(u,e)"});
  r.codes[Z(ko)] = kRhoSlot;
  labels[Z(ko)] = EngineName("Rho(u,e)");
  if (K > 1) r.blocks.push_back({1, kOrderedBlock, "Ordered Probit Equation"});
  r.blocks.push_back({K, kEndogenousBlock, "Endogenous Variable in Ordered Probit Equation"});
  if (T > 0) r.blocks.push_back({K + 1, kThresholdBlock, "Threshold Parameters in Ordered Probit"});
  r.blocks.push_back(
      {ko, kCorrelationBlock, "Corr. of Unobservables in Ordered Probit and Regression"});
  r.aux.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = c.xmeans[Z(k)];
  if (!c.two_step) {
    for (int k = 1; k <= kI; ++k) {
      r.codes[Z(ko + k)] = c.inst[Z(k)];
      r.aux[Z(ko + k)] = c.zmeans[Z(k)];
    }
    r.label_slots.push_back({kSigmaSlot, "Sigma(u)"});
    r.codes[Z(n)] = kSigmaSlot;
    r.blocks.push_back(
        {ko + 1, kRegressionBlock,
         recio::FormatLine("('Regression Equation for Endogenous ',A8)", {c.y2name.padded()})});
  }
  // The regression as reported, or as the first step left it.
  Vec gamma(Z(kI + 1), 0.0);
  for (int k = 1; k <= kI; ++k) gamma[Z(k)] = c.two_step ? c.gamma[Z(k)] : br[Z(ko + k)];
  const double sigma = c.two_step ? c.s : br[Z(n)];

  // The set-up of PARTIALS: the ordered equation's beta and thresholds (type 40).
  PartialsSetup& p = r.partials;
  p.type = static_cast<int>(FittedFunction::kOrderedProbit);
  p.b.assign(br.begin(), br.begin() + K + T + 1);
  p.b.push_back(0.0);
  p.V = LeadingBlock(Vr, n, K + T);
  p.list.assign(Z(K + T + 4), 0);
  for (int k = 1; k <= K; ++k) p.list[Z(k)] = c.reg[Z(k)];
  p.list[Z(K + T + 2)] = T;
  p.m1 = K;
  p.m2 = K + T;

  // B and VARB: beta, the thresholds and rho; GAMMA_IV the regression's coefficients.
  r.stored.k = ko;
  r.stored.b.assign(br.begin(), br.begin() + ko + 1);
  r.stored.V = LeadingBlock(Vr, n, ko);
  r.stored.third = gamma;
  r.stored.third_name = "GAMMA_IV";
  r.labels.names = labels;
  r.labels.list.assign(Z(ko + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = c.reg[Z(k)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(s.N)},
               {kScalarLogl, logl},
               {kScalarRho, br[Z(ko)]}};
  r.table_entry.label = "OProbit";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", c.logl0}};
  r.table_entry.k = ko;
  const Vec ordered_V = p.V;
  PublishEstimates(r, [&] {
    PartialsModelSetup.y1 = c.y1;
    PartialsModelSetup.outcome = 1;
    ListOrderedPredictions(c.y1, c.reg.data(), K, br.data(), br.data() + K, kListNormal, J);
    KeepPredictions(c, br, ordered_V);
  });
  int err = 0;
  SetScalarByName(EngineName("SIGMA"), sigma, err);
}

}  // namespace

void KeepIvopPredictions(const double* beta, const double* mu, const int* x_list, int K, int y1,
                         int T, const IvopKeptVariables& kept) {
  if (kept.keep == 0 && kept.prob == 0 && kept.res == 0) return;
  // The cells' bounds c(0..T+2): -100, 0, mu(1..T), +100.
  Vec c(Z(T + 3), 0.0);
  c[0] = -100.0;
  for (int j = 1; j <= T; ++j) c[Z(j + 1)] = mu[j];
  c[Z(T + 2)] = 100.0;
  std::vector<int> slots{y1};
  slots.insert(slots.end(), x_list + 1, x_list + K + 1);
  Vec P(Z(T + 3), 0.0);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    double xb = 0.0;
    for (int k = 1; k <= K; ++k) xb += beta[k] * X[x_list[k]];
    double expected = 0.0;
    for (int m = 1; m <= T + 2; ++m) {
      P[Z(m)] = NormalCdf(c[Z(m)] - xb) - NormalCdf(c[Z(m - 1)] - xb);
      expected += (m - 1) * P[Z(m)];
    }
    const int m = std::clamp(static_cast<int>(X[y1]), 0, T + 1) + 1;
    if (kept.keep != 0) StoreDataCell(row, kept.keep - 1, std::trunc(expected));
    if (kept.prob != 0) StoreDataCell(row, kept.prob - 1, P[Z(m)]);
    if (kept.res != 0) {
      const double r = (NormalPdf(c[Z(m - 1)] - xb) - NormalPdf(c[Z(m)] - xb)) /
                       std::max(P[Z(m)], kIvopProbabilityFloor);
      StoreDataCell(row, kept.res - 1, r);
    }
    return true;
  });
}

void RunIvopCommand(const std::vector<int>& listwise_deleted_rows) {
  SetExitCode(ExitCode::kSettingUp);
  IvopCommand c;
  c.listwise_deleted_rows = listwise_deleted_rows;
  if (!ReadIvopCommand(c)) return;
  if (!FitRegressionStart(c)) return;
  if (!FitPlainOrdered(c)) return;
  const int n_all = c.K + (c.J - 2) + 1 + c.kI + 1;
  if (n_all + c.kI + 1 > kStoredCoefficientLimit) {
    NotAvailable("Rhs (more than 150 parameters)");
    return;
  }
  SetExitCode(ExitCode::kSettingUp);
  LoadIvopSample(c);
  Vec b, V, br, Vr;
  double logl = 0.0;
  if (!EstimateIvop(c, b, V, logl)) return;
  KeepIvopObservationTerms(c.setup, b);
  ToReportedForm(c, b, V, br, Vr);
  PostIvopResults(c, br, Vr, logl);
}

}  // namespace tbk
