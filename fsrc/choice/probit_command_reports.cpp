// PROBIT, reports and keep stage: the model's tables, labels, stored results and partial
// effects; the held equations, the kept observation terms and the kept predictions.
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/probit_command_internal.h"
#include "fsrc/choice/probit_partial_effects.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace probit_command_internal {

namespace {

constexpr int kHeldTooLargeWarning = 1171;

// ;Hold on a single probit equation: the first K coefficients, the dependent variable and the
// regressors become the held equation (kind 1), with the packed covariance of the K
// coefficients and the regressor means when the fit has no variance function (V full, n x n).
// A model larger than the record keeps nothing. With ;Hold(IMR=name) the variable's rows of
// the current sample then receive the inverse Mills ratio of the held equation.
void KeepHeldProbit(int y, const std::vector<int>& reg, int K, const Vec& b, const Vec& V, int n,
                    const Vec& means, bool covariance, int imr_variable) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  if (K > kHeldVariableCapacity || K * (K + 1) / 2 + K > kHeldCovarianceCapacity) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  FillHeldIndexEquation(h, y, reg, K, b, V, n, means, covariance);
  h.kind = 1;
  RegisterInteractionTerms();
  FillInverseMillsRatio(imr_variable);
}

}  // namespace

// ;Load: the ;Start= values (K of them, else error 113) become the held equation of kind 1,
// without an estimate; the covariance and means kept before stay as they were.
void LoadHeldProbit(int y, const std::vector<int>& reg, int K, int imr_variable) {
  DynamicTable<double> values(kVariableListLimit + 2, 0.0);
  int count = 0;
  int status = -7;
  const int pos = ModelCommandSwitches.start_position();
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  int err = 0;
  if (pos == 0 || status != 0 || count != K) {
    ReportError(113, err);
    return;
  }
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h.first_word = y;
  h.count = K;
  h.coefficient.clear();
  h.variable.clear();
  for (int i = 1; i <= K; ++i) {
    h.coefficient.push_back(values[Z(i)]);
    h.variable.push_back(reg[Z(i)]);
  }
  h.kind = 1;
  RegisterInteractionTerms();
  FillInverseMillsRatio(imr_variable);
}

namespace {

// ;Hold on the partial-observability probit: both index equations (K1 = K, then K2) and
// their correlation (0 for independent equations), the packed covariance of all K1 + K2 + 1
// parameters, the observed outcome as both equations' dependent variable; the same header goes
// into HeldHeaderCopy. b and V (n x n) are the estimates; n = K1 + K2 + 1, or K1 + K2 when the
// equations are independent. A model larger than the record keeps nothing.
void KeepHeldPartialObservability(int y, const std::vector<int>& reg, const std::vector<int>& rh2,
                                  const Vec& b, const Vec& V, int n) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  HeldHeaderCopy = HeldHeaderCopyRecord{};
  const int k1 = static_cast<int>(reg.size()) - 1;
  const int k2 = static_cast<int>(rh2.size());
  const int m = k1 + k2 + 1;
  if (m > kHeldCoefficientCapacity || k1 + k2 > kHeldVariableCapacity ||
      m * (m + 1) / 2 > kHeldCovarianceCapacity) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  h.first_word = k1;
  h.count = k2;
  h.selection_variable1 = y;
  h.selection_variable2 = y;
  for (int i = 1; i <= k1; ++i) h.variable.push_back(reg[Z(i)]);
  for (int v : rh2) h.variable.push_back(v);
  const Mat1<const double> cov(V, n, n);
  for (int i = 1; i <= m; ++i) {
    h.coefficient.push_back(i <= n ? b[Z(i)] : 0.0);
    for (int j = 1; j <= i; ++j) h.covariance.push_back(i <= n ? cov(i, j) : 0.0);
  }
  h.variance = h.coefficient.back();
  h.kind = -2;
  HeldHeaderCopy.first_count = k1;
  HeldHeaderCopy.second_count = k2;
  HeldHeaderCopy.first_dependent = y;
  HeldHeaderCopy.second_dependent = y;
  HeldHeaderCopy.variable = h.variable;
}

// The variable of each parameter 1..n (1-based): the regressors, then the variance list, then
// with `second` the second equation's list, in the places after the regressors.
std::vector<int> ProbitParameterVariables(const ProbitCommand& cmd, bool second) {
  std::vector<int> list(Z(cmd.n + 1), 0);
  for (int k = 1; k <= cmd.K; ++k) list[Z(k)] = cmd.reg[Z(k)];
  for (int k = 1; k <= cmd.kH; ++k) list[Z(cmd.K + k)] = cmd.hfn[Z(k - 1)];
  if (second)
    for (int k = 1; k <= cmd.k2; ++k) list[Z(cmd.K + k)] = cmd.rh2[Z(k - 1)];
  return list;
}

}  // namespace

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepProbitObservationTerms(const ProbitCommand& cmd) {
  KeepChoiceObservationTerms(cmd.s.N, cmd.s.w.data(), cmd.n, cmd.count, cmd.clustered, [&] {
    return [&](int o, double& ell, Vec& G) {
      int e = 0;
      return cmd.k2 > 0 ? PartialObservabilityTerms(cmd.s, cmd.b.data(), o, ell, G.data(), e)
                        : ObservationTerms(cmd.s, cmd.b.data(), o, ell, G.data(), nullptr, 0.0);
    };
  });
}

// ;2Step=NAME: each observation's score and the derivative of its log likelihood with
// respect to the generated regressor, at the estimates, into the two-step sums.
void AccumulateProbitFirstStepScores(const ProbitCommand& cmd) {
  if (!FirstStepCorrectionOn()) return;
  const int pos = GeneratedRegressorPosition();
  const double* b = cmd.b.data();
  Vec G(Z(cmd.n + 1), 0.0);
  WalkSample(std::min(cmd.count, cmd.s.N), [&](int k) {
    const int o = k - 1;
    double ell = 0.0;
    if (!ObservationTerms(cmd.s, b, o, ell, G.data(), nullptr, 0.0)) return false;
    // The index derivative: G[j] = d1 D(j), D(pos) = x[pos]/sigma for a regressor.
    const double* x = cmd.s.x.data() + Z(o) * Z(cmd.s.Width()) - 1;
    double sigma = 1.0;
    if (cmd.s.kH > 0) {
      double v = 0.0;
      for (int j = 1; j <= cmd.s.kH; ++j) v += b[cmd.s.K + j] * x[cmd.s.K + j];
      sigma = std::exp(std::clamp(v, -10.0, 10.0));
    }
    double a = 0.0;
    for (int j = 1; j <= cmd.s.K; ++j) a += b[j] * x[j];
    double ell2 = 0.0, d1 = 0.0, d2 = 0.0;
    LinkTerms(cmd.s.link, a / sigma, cmd.s.y[Z(o)], ell2, d1, d2);
    AccumulateFirstStepScores(G.data(), d1 * b[pos] / sigma, cmd.s.w[Z(o)], cmd.n);
    return true;
  });
}

// The results box, with the Hosmer-Lemeshow statistic.
void ReportProbitModel(const ProbitCommand& cmd) {
  // The results box.
  const char* title = "Binomial Probit Model";
  if (cmd.link == kComplementaryLogLogLink)
    title = "Binomial CompLogLog Model";
  else if (cmd.link == kGompertzLink)
    title = "Binomial LogLog Model";
  else if (cmd.grouped)
    title = "Probit Model for Fractional Data ";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(cmd.nfree, cmd.nfree - 1, cmd.logl0, cmd.logl, cmd.lhs);
  if (cmd.hold) AddResultsBoxLine("Results retained for SELECTION model.");
  if (cmd.robust) AddResultsBoxLine("Robust VC=<H>G<H> used for estimates.");
  if (cmd.choice_based) AddResultsBoxLine("Choice based sampling correction made");
  if (cmd.k2 > 0) AddResultsBoxLine("Partial Observability Model");
  if (cmd.keys.hosmer_lemeshow != 0 && cmd.s.N <= kHosmerSampleLimit && cmd.link == kProbitLink &&
      cmd.kH == 0 && cmd.k2 == 0)
    AddHosmerLemeshowLines(cmd.y, cmd.reg.data(), cmd.K, cmd.b.data(), kHosmerNormal);
}

// The estimates and covariance of the result, with the table's codes and blocks and the table
// entry.
void LabelProbitParameters(const ProbitCommand& cmd, EstimationResult& r) {
  // The coefficient table: the index function, then the variance function.
  r.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
  r.V = cmd.V;
  r.aux = cmd.means;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes = ProbitParameterVariables(cmd, true);
  codes.push_back(0);
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  if (cmd.kH > 0 && cmd.k2 == 0)
    r.blocks.push_back({cmd.K + 1, kVarianceBlock, "Variance function"});
  if (cmd.k2 > 0)
    r.blocks.push_back({cmd.K + 1, kSecondIndexBlock, "Index function for second equation"});
  if (cmd.k2 > 0 && cmd.correlated) {
    r.label_slots.push_back({kRhoLabelSlot, "Rho(1,2)"});
    codes[Z(cmd.n)] = kRhoLabelSlot;
    r.blocks.push_back({cmd.n, kCorrelationBlock, "Correlation of the two equations"});
  }

  // ;Table=name: the model in the results store, with LogL and LogL(0).
  r.table_entry.label = "Probit  ";
  if (cmd.link == kComplementaryLogLogLink) r.table_entry.label = "CLogLog ";
  if (cmd.link == kGompertzLink) r.table_entry.label = "Gompertz";
  r.table_entry.statistics = {{"Log-L   ", cmd.logl}, {"Log-L(0)", cmd.logl0}};
  r.table_entry.after_table = true;
  r.stored.b = cmd.b;
}

// The set-up of PARTIALS and SIMULATE and the stored results.
void StoreProbitResults(ProbitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const int link = cmd.link;
  const int kH = cmd.kH;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool hold = cmd.hold;
  const double N = cmd.N;
  const int singular = cmd.singular;
  const double logl = cmd.logl;

  // The set-up for later partial effects, of a single equation: the probit (type 3), the
  // heteroscedastic probit (31, its variance list behind the regressors), the complementary
  // log-log (32) and Gompertz (33) links.
  if (k2 == 0) {
    PartialsSetup& p = r.partials;
    p.b = cmd.b;
    p.list = ProbitParameterVariables(cmd, false);
    p.type = kH > 0 ? kPartialsProbitHet : kPartialsProbit;
    if (link == kComplementaryLogLogLink) p.type = kPartialsCompLogLog;
    if (link == kGompertzLink) p.type = kPartialsGompertz;
    p.m1 = K;
    p.m2 = n;
  }

  // ;Hold on the partial-observability model keeps both equations, and the command ends
  // without the stored results.
  cmd.held_two_equations = hold && k2 > 0;
  const bool held_two_equations = cmd.held_two_equations;
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  if (held_two_equations) {
    r.stored.store = false;
  } else {
    // The stored results (VARB as the table used it, after any cluster correction).
    r.clear_first = kScalarSsqrd;
    r.clear_last = kScalarTheta;
    r.scalars = {{kScalarNreg, N}, {kScalarKreg, static_cast<double>(n)}, {kScalarLogl, logl}};
    if (k2 > 0 && correlated) r.scalars.push_back({kScalarRho, cmd.b[Z(n)]});
    // Labels: B_ for the index, C_ for the variance terms; B1_, B2_ and R12 for the two
    // equations of partial observability and their correlation.
    r.labels.list = ProbitParameterVariables(cmd, true);
    r.labels.names.assign(Z(n + 1), EngineName());
    if (k2 > 0) {
      r.labels.prefixed.push_back({1, K, "", "B1", 2});
      r.labels.prefixed.push_back({K + 1, k2, "", "B2", 2});
    } else {
      r.labels.prefixed.push_back({1, K, "B", "", 1});
      if (kH > 0) r.labels.prefixed.push_back({K + 1, kH, "C", "", 1});
    }
    if (k2 > 0 && correlated) r.labels.names[Z(n)] = EngineName("R12");
  }
}

// After the coefficient table: VARB as the table used it, the outcome for PARTIALS, the
// partial effects and ;Match=name.
void ReportProbitEffects(ProbitCommand& cmd, EstimationResult& r) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int y = cmd.y;
  const int K = cmd.K;
  const int link = cmd.link;
  const int kH = cmd.kH;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool choice_based = cmd.choice_based;
  const bool grouped = cmd.grouped;
  const bool held_two_equations = cmd.held_two_equations;
  // From here on V is the covariance as the table used it (after any cluster correction).
  std::copy(r.V.begin(), r.V.begin() + static_cast<std::ptrdiff_t>(cmd.V.size()), cmd.V.begin());
  if (k2 > 0 && correlated && !held_two_equations)
    r.scalars.push_back({kScalarTheta, cmd.V[Z(n * n)], "VARRHO"});
  if (k2 == 0) {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = y;
  } else {
    // No set-up of the two-equation model: the one an earlier model kept must not stand in.
    PartialsModelSetup.type = 0;
  }
  // ;Marginal effects (the pre-scan keeps where the sub-command's value would begin).
  if (S.Word(kMarketsPosition) != 0) {
    const std::vector<int> list = ProbitParameterVariables(cmd, true);
    ProbitEffectsModel m;
    m.type = kProbitEffectsPlain;
    if (kH > 0) m.type = kProbitEffectsHeteroscedastic;
    if (k2 > 0)
      m.type = correlated ? kProbitEffectsCorrelatedEquations : kProbitEffectsIndependentEquations;
    m.link = link;
    m.K = K;
    m.K2 = kH + k2;
    m.list = list.data();
    m.b = cmd.b.data();
    m.V = cmd.V.data();
    ReportProbitPartialEffects(m);
  }

  // ;Match=name on a plain binary probit: the variable is found or created (missing in every
  // row) and handed to the match step.
  if (!grouped && k2 == 0 && !choice_based && kH == 0) {
    int position = S.Word(kMatchPosition);
    int match_error = 0;
    FindOrCreateResultVariable(position, match_error);
    if (position != 0)
      ComputeMatchVariable(y, cmd.reg.data(), K, cmd.b.data(), kHosmerNormal, position);
  }
}

// The held two equations, or the fit measures and prediction tables, ;Keep, ;Res, ;Prob and
// ;List, and the held equation.
void KeepProbitPredictions(const ProbitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;

  // ;Hold on the partial-observability model keeps both equations, and the command ends.
  if (cmd.held_two_equations) {
    KeepHeldPartialObservability(cmd.y, cmd.reg, cmd.rh2, cmd.b, cmd.V, cmd.n);
    return;
  }

  // The fit measures and prediction tables on 0/1 data.
  if (S.Word(kSumSwitch) != 0 && !cmd.grouped) {
    std::vector<int> list = ProbitParameterVariables(cmd, false);
    ComputeBinaryChoiceFitMeasures(cmd.y, 0, list.data(), cmd.b.data(), cmd.K, list.data() + cmd.K,
                                   cmd.b.data() + cmd.K, cmd.kH, kProbitFamily);
    BinaryPredictionControls c;
    c.outcome = cmd.y;
    c.K = cmd.K;
    c.H = cmd.kH;
    c.link = cmd.link;
    c.threshold = cmd.keys.limit;
    ReportBinaryPredictions(cmd.b.data(), list.data(), kBinaryProbitPredictions, c);
  }

  // ;Keep, ;Res, ;Prob and ;List through the shared predictions of binary choice: the fitted
  // value is the outcome predicted by the ;Limit rule, or the probability itself for
  // proportions data and the heteroscedastic model; the second equation of partial
  // observability enters Prob[Y=1] (independent equations: the product of the two).
  {
    const std::vector<int> list = ProbitParameterVariables(cmd, true);
    const RestoreOnExit scaled(PredictionModelWords.second_form_switch, cmd.kH > 0 ? 1 : 0);
    const RestoreOnExit variances(PredictionModelWords.variance_count, cmd.kH);
    const RestoreOnExit independent(PredictionModelWords.selection_switch,
                                    cmd.k2 > 0 && !cmd.correlated ? 1 : 0);
    const RestoreOnExit y_word(L.lhs_count, cmd.y);
    const RestoreOnExit k_word(L.rhs_count, cmd.K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictBinaryChoice));
    const RestoreOnExit a_word(L.first_variable, cmd.grouped ? 1 : 0);
    const RestoreOnExit p_word(L.periods_word, cmd.k2);
    // The predictions just below read the ;Limit rule's threshold as p5.
    PredictionParameters[5] = cmd.keys.limit;
    ComputePredictionsAndResiduals(list.data(), cmd.b.data(), cmd.V.data());
  }

  // The held equation, on 0/1 data.
  if (cmd.hold && !cmd.grouped)
    KeepHeldProbit(cmd.y, cmd.reg, cmd.K, cmd.b, cmd.V, cmd.n, cmd.means, cmd.kH == 0,
                   cmd.imr_variable);
}

}  // namespace probit_command_internal

}  // namespace tbk
