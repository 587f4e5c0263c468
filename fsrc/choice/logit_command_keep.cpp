// LOGIT, keep stage: the held equations, the kept observation terms and first-step scores,
// and the kept predictions.
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/logit_command_internal.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace logit_command_internal {

namespace {

// ;Hold: the K coefficients, the regressors, the packed covariance and the regressor means
// become the held equation of kind 2 (V is n x n, its first K rows and columns held).
void KeepHeldLogit(int y, const std::vector<int>& reg, int K, int n, const Vec& b, const Vec& V,
                   const Vec& means) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  if (K > kHeldVariableLimit) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  FillHeldIndexEquation(h, y, reg, K, b, V, n, means, true);
  h.kind = 2;
  RegisterInteractionTerms();
}

// ;Hold on a model of J >= 3 outcomes: kind 20 + L. The coefficients as J blocks of K with
// a zero block for outcome 0, the packed covariance of those J K coefficients (the rows and
// columns of outcome 0 zero), then, in the means, the K values bbar = sum_m P_m b_m, the K
// regressor means and the J probabilities at the means.
void KeepHeldMultinomialLogit(int y, const std::vector<int>& reg, int K, int J, const Vec& b,
                              const Vec& V, const Vec& means) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  const int n = K * (J - 1);
  const int m = J * K;
  h.first_word = y;
  h.count = m;
  h.coefficient.assign(Z(K), 0.0);
  for (int e = 1; e <= n; ++e) h.coefficient.push_back(b[Z(e)]);
  for (int k = 1; k <= K; ++k) h.variable.push_back(reg[Z(k)]);
  const Mat1<const double> v(V, n, n);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(i > K && j > K ? v(i - K, j - K) : 0.0);
  // The probabilities at the means, in a work vector of their own.
  Vec x(Z(K + 1), 0.0), P(Z(J), 0.0);
  std::vector<int> list(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) {
    x[Z(k)] = means[Z(k)];
    list[Z(k)] = k;
  }
  ComputeMultinomialLogitProbabilities(J, K, x.data(), list.data(), b.data(), P.data());
  const Mat1<const double> outcome(b, J - 1, K);
  for (int k = 1; k <= K; ++k) {
    double bbar = 0.0;
    for (int j = 1; j < J; ++j) bbar += P[Z(j)] * outcome(j, k);
    h.means.push_back(bbar);
  }
  for (int k = 1; k <= K; ++k) h.means.push_back(means[Z(k)]);
  for (int j = 0; j < J; ++j) h.means.push_back(P[Z(j)]);
  h.kind = 20 + J - 1;
  RegisterInteractionTerms();
}

}  // namespace

// ;Load;Start=list: the K (J - 1) values become the held equation without an estimate (kind 2,
// or 20 + J - 1 with the probabilities at the means), with a zero covariance and the sample
// means of the regressors. A list that cannot be read or of another length holds nothing and
// leaves EXITCODE at 5; so do proportions data and a multinomial model of more than 100
// coefficients.
void LoadHeldLogit(int y, const std::vector<int>& reg, int K, int J, bool proportions,
                   const Vec& means) {
  const int n = K * (J - 1);
  const int pos = ModelCommandSwitches.start_position();
  DynamicTable<double> values(Z(n + 2), 0.0);
  int count = 0;
  int status = -7;
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  if (pos == 0 || status != 0 || count != n || proportions || n > kHeldMultinomialLimit) return;
  Vec b(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i) b[Z(i)] = values[Z(i)];
  if (J == 2)
    KeepHeldLogit(y, reg, K, n, b, V, means);
  else
    KeepHeldMultinomialLogit(y, reg, K, J, b, V, means);
  SetExitCode(ExitCode::kFinished);
}

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepLogitObservationTerms(const LogitCommand& cmd) {
  KeepChoiceObservationTerms(cmd.s.N, cmd.s.w.data(), cmd.n, cmd.count, cmd.clustered, [&] {
    return [&, t = ObservationWork(cmd.J)](int o, double& ell, Vec& G) mutable {
      return cmd.s.form == kPlainLogit
                 ? ObservationTerms(cmd.s, cmd.b.data(), o, ell, G.data(), nullptr, 0.0, t)
                 : SingleIndexTerms(cmd.s, cmd.b.data(), o, ell, G.data());
    };
  });
}

// LOGL_OBS of the sequential logit: each observation's ln P of its outcome at the estimates.
void KeepSequentialObservationTerms(const LogitCommand& cmd) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const int K = cmd.s.K;
  const int L = cmd.s.J - 1;
  Vec P(Z(L + 1), 0.0);
  StoreObservationTerms(cmd.count, logl_obs, false, cmd.n, [&](int k, ObservationTermsOut& out) {
    const int o = k - 1;
    if (o >= cmd.s.N) return false;
    SequentialLogitProbabilities(K, L, cmd.s.x.data() + Z(o) * Z(K), cmd.b.data(), P.data());
    const int y = std::clamp(static_cast<int>(std::lround(cmd.s.y[Z(o)])), 0, L);
    out.logl = P[Z(y)] > 0.0 ? std::log(P[Z(y)]) : MissingValueCode;
    out.store = P[Z(y)] > 0.0;
    return true;
  });
}

// ;2Step=NAME on a binary or multinomial logit: each observation's score (d_j - P_j) x of
// every outcome's block and the derivative sum_j (d_j - P_j) b_j(NAME) of its log likelihood
// with respect to the generated regressor, at the estimates, into the two-step sums.
void AccumulateLogitFirstStepScores(const LogitCommand& cmd) {
  if (!FirstStepCorrectionOn()) return;
  const int K = cmd.s.K;
  const int J = cmd.s.J;
  const int n = K * (J - 1);
  const int pos = GeneratedRegressorPosition();
  const double* b = cmd.b.data();
  const Mat1<const double> outcome(b, J - 1, K);
  Vec G(Z(n + 1), 0.0);
  ObservationWork t(J);
  WalkSample(std::min(cmd.count, cmd.s.N), [&](int k) {
    const int o = k - 1;
    double ell = 0.0;
    if (!ObservationTerms(cmd.s, b, o, ell, G.data(), nullptr, 0.0, t)) return;
    double total = 0.0;
    for (int j = 0; j < J; ++j) total += t.Y[Z(j)];
    double dz = 0.0;
    for (int j = 1; j < J; ++j) dz += (t.Y[Z(j)] - total * t.P[Z(j)]) * outcome(j, pos);
    AccumulateFirstStepScores(G.data(), dz, cmd.s.w[Z(o)], n);
  });
}

// The fit measures and prediction tables, ;Keep, ;Res, ;List and ;Prob, and ;Match=name.
void KeepLogitPredictions(const LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;

  // The regressors, then the variance variables.
  std::vector<int> both(cmd.reg);
  both.insert(both.end(), cmd.vlist.begin(), cmd.vlist.end());

  // The fit measures and prediction tables on individual data.
  if (S.Word(kSumSwitch) != 0 && !cmd.proportions) {
    if (cmd.binary) {
      ComputeBinaryChoiceFitMeasures(cmd.y, 0, both.data(), cmd.b.data(), cmd.K,
                                     both.data() + cmd.K, cmd.b.data() + cmd.K, cmd.Hn,
                                     kLogitFamily);
      BinaryPredictionControls c;
      c.outcome = cmd.y;
      c.K = cmd.K;
      c.H = cmd.Hn;
      c.link = 0;
      c.threshold = cmd.keys.limit;
      ReportBinaryPredictions(cmd.b.data(), both.data(), kBinaryLogitPredictions, c);
    } else {
      ReportMultinomialLogitFrequencies(cmd.J, cmd.y, cmd.K, cmd.reg.data(), cmd.b.data());
    }
  }

  // ;Keep, ;Res, ;List (and ;Prob on a binary model) through the shared predictions: the
  // binary logit (kind 15; the fitted value is the probability for proportions data, else
  // the predicted outcome), the multinomial logit (kind 16, the most probable outcome).
  std::string_view prob_name;
  const bool prob = FindSubcommandValue("PROB", prob_name);
  if (cmd.n <= kLogitStoredParameterLimit && !cmd.s.shares) {
    // The heteroscedastic model divides the index by exp(c'v) over the variance list.
    const RestoreOnExit scaled(PredictionModelWords.second_form_switch, cmd.Hn > 0 ? 1 : 0);
    const RestoreOnExit variances(PredictionModelWords.variance_count, cmd.Hn);
    const RestoreOnExit y_word(L.lhs_count, cmd.y);
    const RestoreOnExit k_word(L.rhs_count, cmd.K);
    const RestoreOnExit kind_word(L.instrument_count, cmd.binary
                                                          ? static_cast<int>(kPredictBinaryLogit)
                                                          : kPredictMultinomialLogit);
    const RestoreOnExit a_word(L.first_variable, cmd.binary ? 0 : cmd.J);
    const RestoreOnExit g_word(L.group_word, cmd.proportions ? 1 : 0);
    // ;Prob of three or more outcomes makes the probability variables below instead.
    // A binary model's ;Prob without a name makes the probability variables below.
    const RestoreOnExit prob_slot(KeepSlot(3), cmd.binary && !prob_name.empty() ? KeepSlot(3) : 0);
    // The predictions just below read the ;Limit rule's threshold as p5.
    PredictionParameters[5] = cmd.keys.limit;
    ComputePredictionsAndResiduals(both.data(), cmd.b.data(), cmd.V.data());
  }

  // ;Match=name on binary outcomes: the variable is found or created (missing in every row)
  // and handed to the match step.
  if (cmd.binary && !cmd.proportions) {
    int position = S.Word(kMatchPosition);
    int match_error = 0;
    FindOrCreateResultVariable(position, match_error);
    if (position != 0)
      ComputeMatchVariable(cmd.y, cmd.reg.data(), cmd.K, cmd.b.data(), kHosmerLogistic, position);
  }

  // ;Prob on a model of three or more outcomes, or without a name on a binary one: the
  // probability variables of the outcomes and their namelist.
  if (cmd.n <= kLogitStoredParameterLimit && prob && (!cmd.binary || prob_name.empty())) {
    std::string prefix(prob_name.substr(0, 4));
    if (prefix.empty()) prefix = std::string(cmd.lhs.padded()).substr(0, 4);
    const int binary_form = cmd.sequential && !cmd.binary   ? kSequentialProbabilities
                            : cmd.s.form == kScobitForm     ? kScobitEffects
                            : cmd.s.form == kArctangentForm ? kArctangentEffects
                            : cmd.s.form == kHetLogitForm   ? kHeteroscedasticEffects
                                                            : 0;
    MakeLogitProbabilityVariables(prefix, cmd.J, cmd.K, both.data(), cmd.b.data(), binary_form,
                                  cmd.Hn);
  }
}

// B_LOGIT's shape and the held equation of ;Hold.
void KeepLogitHeldEquation(const LogitCommand& cmd) {
  if (!cmd.stored) {
    WriteOutputLine(recio::FormatLine(
        "('Model has',I4,' parameters: B and VARB still hold the previous model.')", {cmd.n}));
    return;
  }
  MatrixTable.rows[At(kThirdMatrixSlot)] = cmd.J;
  MatrixTable.columns[At(kThirdMatrixSlot)] = cmd.K;

  // The held equation, on individual data (not of the Scobit or arctangent model).
  if (cmd.hold_pos != 0 && !cmd.proportions && cmd.kind == kPlainLogit) {
    if (cmd.binary)
      KeepHeldLogit(cmd.y, cmd.reg, cmd.K, cmd.n, cmd.b, cmd.V, cmd.means);
    else if (cmd.n <= kHeldMultinomialLimit)
      KeepHeldMultinomialLogit(cmd.y, cmd.reg, cmd.K, cmd.J, cmd.b, cmd.V, cmd.means);
  }
}

}  // namespace logit_command_internal

}  // namespace tbk
