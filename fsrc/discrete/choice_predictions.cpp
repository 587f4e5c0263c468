// The fitted choice model on every situation of the sample (see choice_predictions.h).
#include "fsrc/discrete/choice_predictions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"

namespace tbk {

// While this is empty, ForEachChoicePrediction visits nothing for a latent class form and
// UnbuiltPredictionForm names that form as unbuilt.
LatentClassPredictorFactory LatentClassPredictionHook;

namespace {

bool ProbitForm(const ChoiceModelSwitchesRecord& form) {
  return form.mnp != 0;
}
bool MixedForm(const ChoiceModelSwitchesRecord& form) {
  // A probit may have random parameters as well; it is kept out here so that it goes to its own
  // predictor.
  return form.random_parameter_count > 0 && !ProbitForm(form);
}
bool LatentClassForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  return c.latent_class_count != 0 || c.latent_class_rp != 0 || c.scaled_latent_class != 0;
}

void StartPrediction(const ChoiceSetTablesRecord& t, const ChoiceSituationDataRecord& s,
                     ChoiceSituationPrediction& out, int situation) {
  const int n = t.nalt;
  out.situation = situation;
  // The same output record serves every situation, so each vector is reset in full; otherwise an
  // alternative absent now would show the values of an earlier situation. Entry 0 is unused.
  out.present.assign(Z(n) + 1, 0);
  out.row.assign(Z(n) + 1, 0);
  for (auto* v : {&out.probability, &out.conditional, &out.utility, &out.iv_branch, &out.iv_limb,
                  &out.iv_trunk})
    v->assign(Z(n) + 1, 0.0);
  // The pointer leads to the caller's working record, which the next situation overwrites, so a
  // visitor may use it only during its call.
  out.data = &s;
  for (int p = 1; p <= n; ++p) {
    out.present[Z(p)] = s.present[At(p)];
    // Presence is held by tree position but row numbers by alternative. If position 1 of the tree
    // is alternative 3, row[1] is row_number[3].
    out.row[Z(p)] = s.row_number[At(t.tree_order[At(p)])];
  }
}

// The systematic utility b'x (nb coefficients) of tree position p of situation s at theta.
double LinearUtility(const ChoiceSituationDataRecord& s, const std::vector<double>& theta, int nb,
                     int p) {
  double u = 0.0;
  for (int k = 1; k <= nb; ++k) u += theta[Z(k)] * s.Attribute(p, k);
  return u;
}

// The individuals of the probit and mixed logit: the ordinal of each situation's individual
// (groups of the panel size, or of the size the first situation's group variable gives) and
// the situation's period among the usable ones of its group.
class GroupTracker {
 public:
  // A positive panel is a fixed group size, a negative one is minus the number of the variable
  // that holds the size, and 0 makes each situation its own group.
  explicit GroupTracker(int panel) : panel_(panel) {}
  // Call this for every situation, skipped ones included, since they use up places in the group;
  // TakePeriod is called for usable ones only. With groups of 3 and situation 2 skipped,
  // situations 1 and 3 get periods 0 and 1, and situation 4 starts ordinal 2.
  void Next() {
    if (remaining_ == 0) {
      ++ordinal_;
      period_ = 0;
      int T = 1;
      if (panel_ > 0) {
        T = panel_;
      } else if (panel_ < 0) {
        // The size comes from the current observation, so the group's first situation must have
        // been assembled before the call. A missing value, or one below 1, counts as 1.
        const double v = CurrentObservation.base()[-panel_];
        T = IsMissingValue(v) ? 1 : std::max(1, static_cast<int>(v));
      }
      remaining_ = T;
    }
    --remaining_;
  }
  int ordinal() const { return ordinal_; }
  int TakePeriod() { return period_++; }

 private:
  int panel_ = 0, remaining_ = 0, ordinal_ = 0, period_ = 0;
};

// The nested kernel on a store of the one situation just assembled. The logit's tree of one
// branch lends the layout IV parameters while the predictor lives.
class NestedPredictor {
 public:
  NestedPredictor(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                  const std::vector<double>& theta)
      : layout_(L), tables_(t), theta_(theta) {
    // The layout belongs to the caller and is changed below, so the old value is kept for the
    // destructor.
    saved_iv_first_ = L.iv_first;
    // The logit's tree of one branch: IV parameters of 1 after the coefficients.
    if (L.nested == 0 && L.form.hev == 0 && L.form.gnl == 0) {
      L.iv_first = L.k;
      // The first resize cuts the copy of theta to entries 0..K; the second appends the ones. With
      // K = 4 and one branch, limb and trunk, entries 5 to 8 are 1, and iv_first = 4 points just
      // before them.
      theta_.resize(Z(L.k) + 1);
      theta_.resize(theta_.size() + Z(t.branch_total + t.limb_total + t.trunk_count) + 1, 1.0);
    }
    // The situations the fit left in the global store are set aside before the clearing; in the
    // other order they would be lost.
    std::swap(kept_, NestedSituationStore);
    ClearNestedSituations(L, t);
  }
  ~NestedPredictor() {
    std::swap(kept_, NestedSituationStore);
    layout_.iv_first = saved_iv_first_;
  }
  // A copy would swap the store and restore the layout a second time when destroyed.
  NestedPredictor(const NestedPredictor&) = delete;
  NestedPredictor& operator=(const NestedPredictor&) = delete;

  bool Predict(const ChoiceSituationDataRecord& s, ChoiceSituationPrediction& out) {
    NestedSituationStoreRecord& m = NestedSituationStore;
    // The store is emptied for each call, so that the situation kept below is number 0, the one
    // the kernel is asked for.
    m.first.assign(1, 0);
    for (auto* v : {&m.y, &m.x, &m.level, &m.chooser}) v->clear();
    m.position.clear();
    m.row.clear();
    m.absent.clear();
    KeepNestedSituation(layout_, tables_, s);
    // Nothing was kept for this situation, so there is nothing to evaluate.
    if (m.position.empty()) return false;
    ComputeChoiceProbabilityKernel(layout_, tables_, m, 0, theta_.data(), 0, r_);
    if (r_.status != 0) return false;
    // The kernel's values by level are used only when it returned one utility per kept
    // alternative. Otherwise the utility is the linear one, and the conditional probability and
    // inclusive values stay at 0.
    const bool levels = r_.utility.size() == m.position.size();
    for (std::size_t i = 0; i < m.position.size(); ++i) {
      const int p = m.position[i];
      out.probability[Z(p)] = r_.probability[i];
      out.utility[Z(p)] = levels ? r_.utility[i] : LinearUtility(s, theta_, layout_.nb, p);
      if (!levels) continue;
      out.conditional[Z(p)] = r_.conditional[i];
      out.iv_branch[Z(p)] = r_.iv_branch[i];
      out.iv_limb[Z(p)] = r_.iv_limb[i];
      out.iv_trunk[Z(p)] = r_.iv_trunk[i];
    }
    return true;
  }

 private:
  ChoiceModelParameterLayoutRecord& layout_;
  const ChoiceSetTablesRecord& tables_;
  std::vector<double> theta_;
  int saved_iv_first_ = 0;
  NestedSituationStoreRecord kept_;
  NestedKernelResult r_;
};

// The regret form of the multinomial logit: the first regret_count coefficients enter through
// regret over the present alternatives, the rest linearly; one branch, so the inclusive value
// is ln sum exp(V) over the situation.
bool PredictRegret(const ChoiceModelParameterLayoutRecord& L, int nalt,
                   const ChoiceSituationDataRecord& s, const std::vector<double>& theta,
                   ChoiceSituationPrediction& out) {
  const int nb = L.nb;
  std::vector<char> regret(Z(nb) + 1, 0);
  // The minimum keeps the flags within the nb coefficients. With regret_count 2 and nb 5,
  // coefficients 1 and 2 are flagged and 3 to 5 stay linear.
  for (int k = 1; k <= std::min(L.regret_count, nb); ++k) regret[Z(k)] = 1;
  std::vector<int> positions;
  std::vector<double> x;
  for (int p = 1; p <= nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    positions.push_back(p);
    // x holds nb values per present alternative, one alternative after another. Absent ones are
    // left out altogether, so that they cause no regret to the others.
    for (int k = 1; k <= nb; ++k) x.push_back(s.Attribute(p, k));
  }
  if (positions.empty()) return false;
  const int n = static_cast<int>(positions.size());
  // The call needs room for dR, but the prediction reads only V.
  std::vector<double> V(Z(n), 0.0), dR(x.size(), 0.0);
  RegretUtilities(x.data(), n, nb, theta.data(), regret, V.data(), dR.data());
  // The largest utility is taken out before exponentiating, so that exp cannot overflow, and is
  // added back in the inclusive value. Utilities 1000 and 999 give a sum of 1 + 0.3679,
  // probabilities 0.7311 and 0.2689, and an inclusive value of 1000.3133.
  double top = -1e300;
  for (double v : V) top = std::max(top, v);
  double sum = 0.0;
  for (double v : V) sum += std::exp(v - top);
  for (int i = 0; i < n; ++i) {
    const int p = positions[Z(i)];
    out.utility[Z(p)] = V[Z(i)];
    out.probability[Z(p)] = out.conditional[Z(p)] = std::exp(V[Z(i)] - top) / sum;
    out.iv_branch[Z(p)] = top + std::log(sum);
    out.iv_limb[Z(p)] = out.iv_trunk[Z(p)] = 1.0;
  }
  return true;
}

// The probit: each present alternative's simulated probability as the chosen one.
bool PredictProbit(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                   const ChoiceSituationDataRecord& s, const std::vector<double>& theta,
                   int ordinal, ChoiceSituationPrediction& out) {
  const int nb = L.nb;
  ChoiceProbitUnit u;
  u.ordinal = ordinal;
  u.absent.assign(Z(nb), 0);
  std::vector<int> positions;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    positions.push_back(p);
    u.alt.push_back(t.tree_order[At(p)]);
    for (int k = 1; k <= nb; ++k) u.x.push_back(s.Attribute(p, k));
  }
  if (positions.empty()) return false;
  // The unit is a single period that spans all the present alternatives.
  u.period_first = {0, static_cast<int>(positions.size())};
  // These values come from the current observation, so the situation must be the one assembled
  // last.
  for (int v : ProbitSetup().het_variable) u.w.push_back(CurrentObservation.base()[v]);
  double sum = 0.0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // chosen is the index from 0 among the present alternatives, not the tree position.
    u.chosen = {static_cast<int>(i)};
    int status = 0;
    const double P = ComputeMultinomialProbitProbability(L, ProbitSetup(), u, theta.data(), false,
                                                         nullptr, status);
    // A failed or non-finite evaluation counts as probability 0, so that one bad alternative does
    // not spoil the others.
    const double value = status == 0 && std::isfinite(P) ? std::max(P, 0.0) : 0.0;
    out.probability[Z(positions[i])] = value;
    out.utility[Z(positions[i])] = LinearUtility(s, theta, nb, positions[i]);
    sum += value;
  }
  if (!(sum > 0.0)) return false;
  // Each probability is simulated separately, so they need not add up to 1 and are rescaled: 0.52,
  // 0.31 and 0.15 add up to 0.98 and become 0.5306, 0.3163 and 0.1531.
  for (int p : positions) out.probability[Z(p)] /= sum;
  return true;
}

// The mixed logit: the individual of each situation among the sample's units.
class MixedPredictor {
 public:
  MixedPredictor(const ChoiceModelParameterLayoutRecord& layout,
                 const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& model,
                 const std::vector<double>& theta, bool conditional_means)
      : layout_(layout), tables_(tables), model_(model), theta_(theta), means_(conditional_means) {}

  bool Predict(const ChoiceSituationDataRecord& s, int ordinal, int period,
               ChoiceSituationPrediction& out) {
    // next_ only moves forward, which needs the units in rising order of ordinal and the calls in
    // the same order. With units 1 and 3, a call for 2 stops at unit 3 and returns false, and the
    // call for 3 then finds it.
    const std::vector<MixedLogitUnit>& units = model_.sample.units;
    while (next_ < units.size() && units[next_].ordinal < ordinal) ++next_;
    if (next_ >= units.size() || units[next_].ordinal != ordinal) return false;
    const MixedLogitUnit& unit = units[next_];
    // The sample holds fewer periods for this individual than the data offer; the extra situations
    // get no prediction.
    if (period >= unit.Periods()) return false;
    const MixedLogitSetupRecord& m = model_.setup;
    std::vector<int> positions;
    std::vector<double> x;
    // The data rows run parallel to positions; both NonlinearSituation and Simulated read them for
    // the present situation.
    rows_.clear();
    for (int p = 1; p <= tables_.nalt; ++p) {
      if (s.present[At(p)] == 0) continue;
      positions.push_back(p);
      rows_.push_back(s.row_number[At(tables_.tree_order[At(p)])]);
      for (int k = 1; k <= m.nb; ++k)
        x.push_back(s.Attribute(p, k) * (k <= m.nr ? m.sign[Z(k)] : 1.0));
    }
    if (positions.empty()) return false;
    return means_ ? AtMeans(unit, positions, x, out) : Simulated(s, unit, positions, x, out);
  }

 private:
  // The logit at the individual's conditional means of the random parameters.
  bool AtMeans(const MixedLogitUnit& unit, const std::vector<int>& positions,
               const std::vector<double>& x, ChoiceSituationPrediction& out) {
    const MixedLogitSetupRecord& m = model_.setup;
    // The evaluation over the draws is made once per individual: further situations of the same
    // unit reuse beta_ and scale_. This holds because theta stays the same for the predictor's
    // life.
    if (cached_ != next_) {
      MixedUnitResult r;
      EvaluateMixedLogitUnit(layout_, model_, unit, theta_.data(), false, true, r);
      // The coefficients start at the estimates; the first nr are then replaced by the
      // individual's means, as far as the result holds them, and the rest keep their estimates.
      beta_.assign(theta_.begin(), theta_.begin() + m.nb + 1);
      for (int k = 1; k <= m.nr && Z(k) < r.mean.size(); ++k) beta_[Z(k)] = r.mean[Z(k)];
      // The scaled logit's means carry their heterogeneity.
      for (int k = 1; k <= m.nb && m.scaled != 0; ++k)
        for (int j = 1; j <= m.t; ++j)
          beta_[Z(k)] += theta_[Z(m.het_first + (k - 1) * m.t + j)] * unit.z[Z(j - 1)];
      // The nonlinear form's utilities carry the individual's scale: its conditional mean.
      scale_ = m.nl_scale != 0 ? r.scale_mean : 1.0;
      cached_ = next_;
    }
    // The utilities take one of three routes: nonlinear functions times the individual's scale,
    // the linear sum, or regret when MixedRegretBeta is not empty.
    std::vector<double> V(positions.size(), 0.0);
    if (NonlinearUtilitiesInForce(layout_.form)) {
      NonlinearSituation(positions, beta_.data(), V);
      for (double& v : V) v *= scale_;
    } else if (MixedRegretBeta.empty()) {
      for (std::size_t i = 0; i < positions.size(); ++i)
        for (int k = 1; k <= m.nb; ++k) V[i] += x[i * Z(m.nb) + Z(k - 1)] * beta_[Z(k)];
    } else {
      // The random regret form: the regret utilities at the conditional means.
      dR_.assign(x.size(), 0.0);
      MixedRegretUtilities(x.data(), static_cast<int>(positions.size()), m.nb, beta_.data(),
                           V.data(), dR_.data());
    }
    // The largest utility is taken out here for the same reason as in PredictRegret. The
    // conditional probability and the limb and trunk values are left at 0.
    double top = -1e300;
    for (double v : V) top = std::max(top, v);
    double sum = 0.0;
    for (double v : V) sum += std::exp(v - top);
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const int p = positions[i];
      out.utility[Z(p)] = V[i];
      out.probability[Z(p)] = std::exp(V[i] - top) / sum;
      out.iv_branch[Z(p)] = top + std::log(sum);
    }
    return true;
  }

  // The simulated probabilities over the individual's draws, the situation alone.
  bool Simulated(const ChoiceSituationDataRecord& s, const MixedLogitUnit& unit,
                 const std::vector<int>& positions, const std::vector<double>& x,
                 ChoiceSituationPrediction& out) {
    const int n = static_cast<int>(positions.size());
    // The copy keeps the individual's other data; only the alternatives, attributes, rows and
    // responses are replaced, by those of this one situation.
    one_ = unit;
    one_.period_first = {0, n};
    one_.alt.clear();
    for (int p : positions) one_.alt.push_back(tables_.tree_order[At(p)]);
    one_.x = x;
    one_.row = rows_;
    std::vector<double> V;
    // V stays empty for the other forms, which is how the loop below knows to use the linear
    // utility.
    if (NonlinearUtilitiesInForce(layout_.form)) NonlinearSituation(positions, theta_.data(), V);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      // Each present alternative in turn is made the chosen one, so that exp of the unit's log
      // likelihood is its simulated probability. A log likelihood that is not finite gives 0.
      one_.response.assign(Z(n), 0.0);
      one_.response[Z(i)] = 1.0;
      MixedUnitResult r;
      EvaluateMixedLogitUnit(layout_, model_, one_, theta_.data(), false, false, r);
      const double P = std::isfinite(r.logl) ? std::exp(r.logl) : 0.0;
      out.probability[Z(positions[Z(i)])] = P;
      out.utility[Z(positions[Z(i)])] =
          V.empty() ? LinearUtility(s, theta_, layout_.nb, positions[Z(i)]) : V[Z(i)];
      sum += P;
    }
    if (!(sum > 0.0)) return false;
    // This makes the separately evaluated probabilities add up to 1 over the present alternatives.
    for (int p : positions) out.probability[Z(p)] /= sum;
    return true;
  }

  // The nonlinear utilities of the situation's present alternatives at the coefficients b.
  void NonlinearSituation(const std::vector<int>& positions, const double* b,
                          std::vector<double>& V) {
    // rows_ must already be those of this situation, as Predict leaves them, in the same order as
    // positions.
    situation_.row = rows_;
    situation_.alt.clear();
    for (int p : positions) situation_.alt.push_back(tables_.tree_order[At(p)]);
    NonlinearUtilities(layout_, model_.setup, situation_, b, theta_.data(), false, V, no_slopes_);
  }

  const ChoiceModelParameterLayoutRecord& layout_;
  const ChoiceSetTablesRecord& tables_;
  const MixedLogitModelRecord& model_;
  const std::vector<double>& theta_;
  bool means_ = false;
  std::vector<int> rows_;
  MixedLogitUnit situation_;
  std::vector<double> no_slopes_;
  // cached_ starts at a value no unit index takes, so the first call to AtMeans always evaluates.
  std::size_t next_ = 0, cached_ = static_cast<std::size_t>(-1);
  std::vector<double> beta_, dR_;
  double scale_ = 1.0;
  MixedLogitUnit one_;
};

}  // namespace

ChoicePredictionForm CurrentChoicePredictionForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  // The order of the tests matters, since a form can meet several of them: a latent class model
  // with random parameters must be caught here, before the mixed logit test.
  if (LatentClassForm(form)) return ChoicePredictionForm::kLatentClass;
  // The nonlinear utilities predict as the mixed logit does, through their own functions.
  if (c.nlrp != 0)
    return c.regret == 0 ? ChoicePredictionForm::kMixed : ChoicePredictionForm::kNone;
  // The random regret mixed logit predicts as the mixed logit does, through its regret
  // utilities (before its specification is read, the command's words say it is one); the
  // regret form of the multinomial logit through its own regret utilities.
  if (MixedForm(form)) return ChoicePredictionForm::kMixed;
  if (c.regret != 0)
    return MixedLogitFormInForce(c) ? ChoicePredictionForm::kMixed : ChoicePredictionForm::kRegret;
  if (ProbitForm(form)) return ChoicePredictionForm::kProbit;
  // Whatever is left goes to the nested kernel, the plain multinomial logit included, for which
  // NestedPredictor supplies the IV parameters.
  return ChoicePredictionForm::kNested;
}

std::string UnbuiltPredictionForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  switch (CurrentChoicePredictionForm(form)) {
    case ChoicePredictionForm::kLatentClass:
      // An empty string means that the form can be predicted.
      return LatentClassPredictionHook ? std::string() : "predictions of latent class models";
    case ChoicePredictionForm::kNone:
      return c.nlrp != 0 ? "predictions of NLRP models" : "predictions of this model form";
    default:
      return {};
  }
}

bool IndividualResultVariables(const ChoiceModelSwitchesRecord& form) {
  const ChoicePredictionForm kind = CurrentChoicePredictionForm(form);
  // ListChoicePredictions uses this to choose a separate pass at conditional means, and
  // StoreResultVariables to choose which inclusive values to store.
  return kind == ChoicePredictionForm::kMixed || kind == ChoicePredictionForm::kLatentClass;
}

int ForEachChoicePrediction(ChoiceModelParameterLayoutRecord& layout,
                            const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                            const std::vector<double>& theta,
                            const std::function<void(ChoiceSituationDataRecord&)>& change,
                            const std::function<void(const ChoiceSituationPrediction&)>& visit,
                            bool conditional_means) {
  const ChoicePredictionForm form = CurrentChoicePredictionForm(layout.form);
  if (form == ChoicePredictionForm::kNone) return 0;
  if (form == ChoicePredictionForm::kLatentClass && !LatentClassPredictionHook) return 0;
  // It is made only for the nested form, because its constructor swaps the global store and may
  // change the layout; both are put back when this function returns.
  std::optional<NestedPredictor> nested;
  if (form == ChoicePredictionForm::kNested) nested.emplace(layout, tables, theta);
  // This one is built for every form, as it only keeps references and touches nothing until
  // Predict is called.
  MixedPredictor mixed_predictor(layout, tables, mixed, theta, conditional_means);
  std::unique_ptr<LatentClassPredictor> latent;
  if (form == ChoicePredictionForm::kLatentClass) {
    latent = LatentClassPredictionHook(layout, tables, mixed, theta, conditional_means);
    if (!latent) return 0;
  }
  // The latent class forms' individuals are the mixed logit's.
  GroupTracker group(form == ChoicePredictionForm::kProbit ? ProbitSetup().panel
                     : form == ChoicePredictionForm::kMixed ||
                             form == ChoicePredictionForm::kLatentClass
                         ? mixed.setup.panel
                         : 0);
  ChoiceSituationPrediction out;
  ChoiceSituationDataRecord s;  // the situation just assembled
  int used = 0;
  // The loop assembles the situations one after another, so reading must start again from the
  // first.
  RewindChoiceSituations();
  for (int k = 1; k <= ChoiceDataVariables().situations; ++k) {
    int skip = 0, reason = 0;
    AssembleChoiceSetData(layout, tables, s, skip, reason);
    // The group moves on before the skip test, and after the assembly whose observation may give
    // the group size; otherwise a skipped situation would shift all later individuals.
    group.Next();
    if (skip != 0) continue;
    const int period = group.TakePeriod();
    // The form's own values of the situation as the data hold it, then the caller's changes.
    StartPrediction(tables, s, out, k);
    if (change) change(s);
    // The changes may have altered which alternatives are present, so presence is copied again;
    // the row numbers stay those of the data.
    for (int p = 1; p <= tables.nalt; ++p) out.present[Z(p)] = s.present[At(p)];
    bool ok = false;
    switch (form) {
      case ChoicePredictionForm::kNested:
        ok = nested->Predict(s, out);
        break;
      case ChoicePredictionForm::kRegret:
        ok = PredictRegret(layout, tables.nalt, s, theta, out);
        break;
      case ChoicePredictionForm::kProbit:
        ok = PredictProbit(layout, tables, s, theta, group.ordinal(), out);
        break;
      case ChoicePredictionForm::kMixed:
        ok = mixed_predictor.Predict(s, group.ordinal(), period, out);
        break;
      default:
        ok = latent->Predict(group.ordinal(), s, out);
        break;
    }
    // This comes before the test of ok, so that the cells are restored after a failed prediction
    // too, before the visitor runs and the next situation is read.
    RestoreChoiceScenarioCells();
    if (!ok) continue;
    // Only situations that were predicted are counted and visited; the caller gets their number,
    // which can be below the sample's.
    ++used;
    visit(out);
  }
  return used;
}

}  // namespace tbk
