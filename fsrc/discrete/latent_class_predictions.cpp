// The predictions of the latent class logit (see latent_class_predictions.h).
#include "fsrc/discrete/latent_class_predictions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/core/table.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

// p[i] := exp(V[i]) / sum exp(V); returns ln sum exp(V).
double Softmax(const std::vector<double>& V, std::vector<double>& p) {
  // Subtracting the largest value keeps each exponent at or below 0, so nothing overflows and sum
  // is at least 1. For V = {1000, 1001} the terms are 0.368 and 1, p = {0.269, 0.731}, and the
  // result is 1001 + ln 1.368 = 1001.313.
  double top = -1e300;
  for (double v : V) top = std::max(top, v);
  double sum = 0.0;
  p.resize(V.size());
  for (std::size_t i = 0; i < V.size(); ++i) sum += (p[i] = std::exp(V[i] - top));
  for (double& v : p) v /= sum;
  return top + std::log(sum);
}

// Walks the individuals forward once: Predict finds the unit, prepares it on first meeting,
// gathers the situation and mixes the classes. The cursor next_ does not go back, so calls must
// come in nondecreasing ordinal order, the order the units must have too.
class Predictor final : public LatentClassPredictor {
 public:
  Predictor(const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
            const MixedLogitModelRecord& model, const std::vector<double>& theta, bool individual)
      : layout_(layout),
        tables_(tables),
        model_(model),
        theta_(theta),
        individual_(individual),
        mixture_(layout, model, theta.data()) {}

  bool Predict(int ordinal, const ChoiceSituationDataRecord& s,
               ChoiceSituationPrediction& out) override {
    const std::vector<MixedLogitUnit>& units = model_.sample.units;
    while (next_ < units.size() && units[next_].ordinal < ordinal) ++next_;
    // An ordinal without a unit gets no prediction, and the cursor stays on the later unit. With
    // units 1 and 3, Predict(2) stops at 3 and returns false, and Predict(3) then finds it.
    if (next_ >= units.size() || units[next_].ordinal != ordinal) return false;
    if (prepared_ != next_) Prepare(units[next_]);
    // Must precede the mixture calls: it fills alt_, x_ and chosen_, which they read.
    if (!Gather(s)) return false;
    const int C = LatentClassSetup().C;
    const std::size_t n = positions_.size();
    std::vector<std::vector<double>> P;
    if (!mixture_.ClassProbabilities(units[next_], alt_, x_, P)) return false;
    // chosen_ counts among the present alternatives, as the columns of P do, not among all
    // positions.
    const std::vector<double> w = mixture_.Weights(P, chosen_);
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int c = 0; c < C; ++c) sum += w[Z(c)] * P[Z(c)][i];
      // Results go back to the alternative's own position. Those of absent alternatives are not
      // written, so the caller's values stay there.
      out.probability[Z(positions_[i])] = sum;
      out.utility[Z(positions_[i])] = mixture_.LastUtilities()[i];
    }
    if (individual_) {
      // The utilities and the inclusive value at the individual's posterior coefficients.
      std::vector<double> V, p;
      mixture_.Utilities(bhat_, x_, V);
      const double iv = Softmax(V, p);
      for (std::size_t i = 0; i < n; ++i) {
        out.utility[Z(positions_[i])] = V[i];
        // The inclusive value belongs to the whole situation, so each present alternative gets the
        // same one.
        out.iv_branch[Z(positions_[i])] = iv;
      }
    }
    return true;
  }

 private:
  // The individual's prior class probabilities and, for the result variables, its posterior
  // coefficients.
  void Prepare(const MixedLogitUnit& unit) {
    const LatentClassLogitSetupRecord& s = LatentClassSetup();
    const int C = s.C, nb = model_.setup.nb;
    // Marks the unit as done, so its further situations reuse the priors and bhat_.
    prepared_ = next_;
    LatentClassUnitResult r;
    mixture_.Prepare(unit, &r);
    if (!individual_) return;
    // Slot 0 stays unused, since coefficients count from 1.
    bhat_.assign(Z(nb) + 1, 0.0);
    std::vector<double> b;
    for (int c = 0; c < C; ++c) {
      mixture_.ClassCoefficients(c, b);
      if (s.random_parameters != 0) {
        // The class's conditional means of its random coefficients.
        MixedUnitResult m;
        // Moving theta by c * K0 puts class c's block where a one-class model has its
        // coefficients, at 1 and up.
        EvaluateMixedLogitUnit(layout_, model_, unit,
                               theta_.data() + static_cast<std::ptrdiff_t>(c) * s.K0, false, true,
                               m);
        for (int k = 1; k <= model_.setup.nr && Z(k) < m.mean.size(); ++k) b[Z(k)] = m.mean[Z(k)];
      }
      // With weights 0.25 and 0.75 and class coefficients 2 and 4, the posterior coefficient is
      // 0.5 + 3 = 3.5.
      for (int k = 1; k <= nb; ++k) bhat_[Z(k)] += r.w[Z(c)] * b[Z(k)];
    }
  }

  // The present alternatives of the situation d just assembled and their attributes (the random
  // ones times their signs, as the individuals hold them).
  bool Gather(const ChoiceSituationDataRecord& d) {
    const MixedLogitSetupRecord& m = model_.setup;
    positions_.clear();
    alt_.clear();
    x_.clear();
    chosen_ = -1;
    for (int p = 1; p <= tables_.nalt; ++p) {
      if (d.present[At(p)] == 0) continue;
      // Taken before the push, the size is the index this alternative is about to get. With
      // alternative 2 of 4 absent and 3 chosen, positions_ is {1, 3, 4} and chosen_ is 1. If
      // several are flagged, the first counts.
      if (d.choice_flag[At(p)] == 1 && chosen_ < 0) chosen_ = static_cast<int>(positions_.size());
      positions_.push_back(p);
      alt_.push_back(tables_.tree_order[At(p)]);
      for (int k = 1; k <= m.nb; ++k)
        x_.push_back(d.Attribute(p, k) * (k <= m.nr ? m.sign[Z(k)] : 1.0));
    }
    // A negative index makes Weights return the priors.
    if (model_.sample.response_form != 0) chosen_ = -1;
    return !positions_.empty();
  }

  const ChoiceModelParameterLayoutRecord& layout_;
  const ChoiceSetTablesRecord& tables_;
  const MixedLogitModelRecord& model_;
  // Held by reference, while mixture_ keeps a pointer to its data: the vector must outlive the
  // predictor and must not be reallocated meanwhile.
  const std::vector<double>& theta_;
  bool individual_ = false;
  LatentClassMixture mixture_;
  // The initial prepared_ is the largest size_t, which matches no unit index, so the first unit
  // found is always prepared.
  std::size_t next_ = 0, prepared_ = static_cast<std::size_t>(-1);
  std::vector<double> bhat_, x_;
  std::vector<int> positions_, alt_;
  int chosen_ = -1;
};

}  // namespace

LatentClassMixture::LatentClassMixture(const ChoiceModelParameterLayoutRecord& layout,
                                       const MixedLogitModelRecord& model, const double* theta)
    : layout_(layout), model_(model), theta_(theta) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  // An empty regret_ selects the logit kernel in Utilities; otherwise the first regret_count
  // coefficients, at most nb, are flagged as regret ones.
  if (s.regret != 0) {
    regret_.assign(Z(model.setup.nb) + 1, 0);
    for (int k = 1; k <= std::min(s.regret_count, model.setup.nb); ++k) regret_[Z(k)] = 1;
  }
}

void LatentClassMixture::Prepare(const MixedLogitUnit& unit, LatentClassUnitResult* result) {
  LatentClassUnitResult r;
  LatentClassUnitResult& out = result != nullptr ? *result : r;
  EvaluateLatentClassUnit(layout_, model_, unit, theta_, false, out);
  prior_ = out.pi;
}

void LatentClassMixture::ClassCoefficients(int c, std::vector<double>& b) const {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int nb = model_.setup.nb;
  // The scale is estimated as its logarithm, which keeps it positive: a stored 0.693 doubles the
  // class's coefficients, and 0 leaves them as they are.
  const double lam = s.scaled != 0 ? std::exp(theta_[s.scale_first + c + 1]) : 1.0;
  b.assign(Z(nb) + 1, 0.0);
  for (int k = 1; k <= nb; ++k) b[Z(k)] = lam * theta_[c * s.K0 + k];
}

void LatentClassMixture::Utilities(const std::vector<double>& b, const std::vector<double>& x,
                                   std::vector<double>& V) {
  const int nb = model_.setup.nb;
  // The number of alternatives follows from the length of x, so nb must be at least 1.
  const int n = static_cast<int>(x.size() / Z(nb));
  V.assign(Z(n), 0.0);
  if (!regret_.empty()) {
    // Room for the derivatives the regret kernel also writes; they are not used here.
    dR_.assign(x.size(), 0.0);
    RegretUtilities(x.data(), n, nb, b.data(), regret_, V.data(), dR_.data());
    return;
  }
  for (int i = 0; i < n; ++i)
    for (int k = 1; k <= nb; ++k) V[Z(i)] += x[Z(i) * Z(nb) + Z(k - 1)] * b[Z(k)];
}

bool LatentClassMixture::ClassProbabilities(const MixedLogitUnit& unit, const std::vector<int>& alt,
                                            const std::vector<double>& x,
                                            std::vector<std::vector<double>>& P) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  P.assign(Z(s.C), {});
  std::vector<double> b;
  for (int c = 0; c < s.C; ++c) {
    ClassCoefficients(c, b);
    Utilities(b, x, V_);
    if (s.random_parameters == 0) {
      Softmax(V_, P[Z(c)]);
      continue;
    }
    // The class's simulated probabilities: its mixed logit over the individual's draws, the
    // situation alone, each alternative in turn the chosen one.
    const int n = static_cast<int>(alt.size());
    // The copy keeps the individual's draws but replaces its panel with this one situation, a
    // single period of n alternatives.
    one_ = unit;
    one_.period_first = {0, n};
    one_.alt = alt;
    one_.x = x;
    std::vector<double>& p = P[Z(c)];
    p.assign(Z(n), 0.0);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      one_.response.assign(Z(n), 0.0);
      one_.response[Z(i)] = 1.0;
      MixedUnitResult r;
      EvaluateMixedLogitUnit(layout_, model_, one_, theta_ + static_cast<std::ptrdiff_t>(c) * s.K0,
                             false, false, r);
      // With one period the log likelihood is the log of the simulated probability, so exp
      // recovers it. A value that is not finite counts as probability 0.
      sum += (p[Z(i)] = std::isfinite(r.logl) ? std::exp(r.logl) : 0.0);
    }
    // Written as a negation so that a NaN sum fails as well. P is then only partly filled and must
    // not be used.
    if (!(sum > 0.0)) return false;
    for (double& v : p) v /= sum;
  }
  return true;
}

std::vector<double> LatentClassMixture::Weights(const std::vector<std::vector<double>>& P,
                                                int chosen) const {
  // Needs Prepare for this individual first, which sets prior_.
  std::vector<double> w = prior_;
  if (chosen < 0) return w;
  double sum = 0.0;
  // Bayes' rule: priors 0.6 and 0.4 with P(chosen) 0.1 and 0.4 give 0.06 and 0.16, hence weights
  // 0.273 and 0.727.
  for (std::size_t c = 0; c < w.size(); ++c) sum += (w[c] *= P[c][Z(chosen)]);
  // Dividing by a vanishing sum would be meaningless. w has already been multiplied, so the
  // untouched prior_ is returned.
  if (!(sum > 1e-300)) return prior_;
  for (double& v : w) v /= sum;
  return w;
}

std::unique_ptr<LatentClassPredictor> MakeLatentClassPredictor(
    const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
    const MixedLogitModelRecord& model, const std::vector<double>& theta, bool individual) {
  // Estimates count from 1, so theta needs k + 1 entries. The caller must check for the null
  // result.
  if (LatentClassSetup().C < 1 || theta.size() < Z(layout.k) + 1) return nullptr;
  return std::make_unique<Predictor>(layout, tables, model, theta, individual);
}

}  // namespace tbk
