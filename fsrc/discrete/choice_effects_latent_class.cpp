// The effects of the latent class forms (see choice_effects_evaluator.h). Each situation's
// probabilities are its class mixture, P(a) = sum_c w_c P_c(a), with the class weights of the
// predictions (the priors updated by the situation's observed choice); the weights stay fixed
// while an attribute moves, so that
//   d P(a) / d x = sum_c w_c d P_c(a) / d x,
// for a logit class w_c P_c(a) ((a = J) - P_c(J)) b_c. The class derivatives come from central
// differences of the class probabilities, which serve the logit, regret, scaled and random
// parameters classes alike. At the means (;Means) no choice is observed: the weights are the
// prior class probabilities at the mean class membership values, the random parameters
// classes simulated over the first individual's draws.
#include "fsrc/discrete/choice_effects_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/discrete/latent_class_predictions.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

class LatentClassEvaluator final : public EffectsEvaluator {
 public:
  LatentClassEvaluator(const ChoiceModelParameterLayoutRecord& layout, int nalt,
                       const MixedLogitModelRecord& model, bool at_means)
      : model_(model), mixture_(layout, model, nullptr) {
    const std::vector<MixedLogitUnit>& units = model.sample.units;
    for (std::size_t u = 0; u < units.size(); ++u)
      for (int t = 0; t < units[u].Periods(); ++t) situations_.push_back({u, t});
    if (!at_means || units.empty()) return;
    means_ = {MixedUnitAtMeans(units, layout.nb, nalt)};
    situations_ = {{0, 0}};
  }
  int Situations() const override { return static_cast<int>(situations_.size()); }

  bool Probabilities(int s, const double* theta, std::vector<double>& P) override {
    std::fill(P.begin(), P.end(), 0.0);
    mixture_.SetEstimates(theta);
    const MixedLogitUnit& unit = Unit(s);
    if (prepared_unit_ != situations_[Z(s)].unit || prepared_theta_ != theta) {
      mixture_.Prepare(unit);
      prepared_unit_ = situations_[Z(s)].unit;
      prepared_theta_ = theta;
    }
    Gather(s);
    std::vector<std::vector<double>> Pc;
    if (!mixture_.ClassProbabilities(unit, alt_, x_, Pc)) return false;
    w_ = mixture_.Weights(Pc, chosen_);
    Mix(Pc, mixed_);
    for (std::size_t i = 0; i < alt_.size(); ++i) P[Z(alt_[i])] = mixed_[i];
    return true;
  }

  bool StoredValue(int s, int J, int b, double& x) const override {
    const MixedLogitUnit& u = Unit(s);
    const int first = u.period_first[Z(situations_[Z(s)].period)];
    const int last = u.period_first[Z(situations_[Z(s)].period) + 1];
    for (int i = first; i < last; ++i)
      if (u.alt[Z(i)] == J) {
        x = u.x[Z(i) * Z(Nb()) + Z(b - 1)] * Sign(b);
        return true;
      }
    return false;
  }
  bool AbsentFlag(int, int) const override { return false; }

  // Called after Probabilities of the same situation: its alternatives, attributes and weights
  // are those kept.
  void LevelDerivatives(int s, const double* theta, int J, int b,
                        std::vector<std::array<double, 4>>& parts) override {
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    while (i < alt_.size() && alt_[i] != J) ++i;
    if (i == alt_.size()) return;
    mixture_.SetEstimates(theta);
    const MixedLogitUnit& unit = Unit(s);
    std::vector<double> x = x_;
    double& cell = x[i * Z(Nb()) + Z(b - 1)];
    const double keep = cell, h = 1e-5 * std::max(1.0, std::abs(keep));
    std::vector<std::vector<double>> Pc;
    std::vector<double> up, down;
    cell = keep + h;
    const bool ok_up = mixture_.ClassProbabilities(unit, alt_, x, Pc);
    Mix(Pc, up);
    cell = keep - h;
    const bool ok_down = mixture_.ClassProbabilities(unit, alt_, x, Pc);
    Mix(Pc, down);
    if (!ok_up || !ok_down) return;
    for (std::size_t a = 0; a < alt_.size(); ++a)
      if (mixed_[a] > 1e-8)
        parts[Z(alt_[a])][0] = Sign(b) * (up[a] - down[a]) / (2.0 * h) / mixed_[a];
  }

 private:
  struct Situation {
    std::size_t unit;
    int period;
  };
  int Nb() const { return model_.setup.nb; }
  double Sign(int b) const {
    const MixedLogitSetupRecord& m = model_.setup;
    return b <= m.nr && Z(b) < m.sign.size() ? m.sign[Z(b)] : 1.0;
  }
  const MixedLogitUnit& Unit(int s) const {
    return means_.empty() ? model_.sample.units[situations_[Z(s)].unit] : means_.front();
  }
  // The period's alternatives, attributes and chosen position (-1 with frequency data).
  void Gather(int s) {
    const MixedLogitUnit& u = Unit(s);
    const int first = u.period_first[Z(situations_[Z(s)].period)];
    const int last = u.period_first[Z(situations_[Z(s)].period) + 1];
    alt_.assign(u.alt.begin() + first, u.alt.begin() + last);
    x_.assign(u.x.begin() + static_cast<std::ptrdiff_t>(Z(first) * Z(Nb())),
              u.x.begin() + static_cast<std::ptrdiff_t>(Z(last) * Z(Nb())));
    chosen_ = -1;
    if (model_.sample.response_form != 0) return;
    for (int i = first; i < last; ++i)
      if (u.response[Z(i)] == 1.0) {
        chosen_ = i - first;
        break;
      }
  }
  void Mix(const std::vector<std::vector<double>>& Pc, std::vector<double>& out) const {
    out.assign(alt_.size(), 0.0);
    for (std::size_t c = 0; c < Pc.size() && c < w_.size(); ++c)
      for (std::size_t a = 0; a < out.size() && a < Pc[c].size(); ++a) out[a] += w_[c] * Pc[c][a];
  }

  const MixedLogitModelRecord& model_;
  LatentClassMixture mixture_;
  std::vector<Situation> situations_;
  std::vector<MixedLogitUnit> means_;  // the situation at the means (;Means)
  std::size_t prepared_unit_ = static_cast<std::size_t>(-1);
  const double* prepared_theta_ = nullptr;
  std::vector<int> alt_;
  std::vector<double> x_, w_, mixed_;
  int chosen_ = -1;
};

}  // namespace

bool LatentClassEffectsForm(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  return c.latent_class_count != 0 || c.latent_class_rp != 0 || c.scaled_latent_class != 0;
}

std::unique_ptr<EffectsEvaluator> MakeLatentClassEffectsEvaluator(
    const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
    const MixedLogitModelRecord& model, bool at_means) {
  return std::make_unique<LatentClassEvaluator>(layout, tables.nalt, model, at_means);
}

}  // namespace tbk
