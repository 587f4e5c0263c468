// The predictions of the latent class logit (LCLO, SLCL, LCRR, LCRP) for the tools after the
// fit (the listing, the result variables, the crosstabs and the scenario simulation). Each
// situation is predicted by the mixture of its classes' choice probabilities,
//   P(j) = sum_c w_c P_c(j),
// where P_c is class c's probability as the model estimates it (the logit or regret kernel of
// the class coefficients, scaled by the class's scale in the scaled form; for the random
// parameters classes the class's simulated probabilities over the individual's own draws),
// and w_c are the class probabilities given the situation's observed choice,
//   w_c = pi_c P_c(chosen) / sum_d pi_d P_d(chosen),
// pi_c the individual's prior class probabilities. When the chosen alternative is not among
// those evaluated (a simulated choice set that leaves it out) or the data are frequencies or
// proportions, the weights are the priors pi_c.
//
// The walk of the result variables adds, per alternative, the utility and the inclusive value
// ln sum exp(V) at the individual's posterior coefficients bhat = sum_c w_ic b_c (w_ic the
// posteriors of the whole panel of the individual; for the random parameters classes the
// class's conditional means of its random coefficients); the probability stays the mixture.
#pragma once

#include <memory>
#include <vector>

#include "fsrc/discrete/choice_predictions.h"
#include "fsrc/discrete/mixed_logit.h"

namespace tbk {

struct LatentClassUnitResult;

// The class mixture of one situation of an individual at the full estimates theta (1-based),
// shared by the predictions and the effects: each class's probabilities of the situation's
// alternatives and the situation's class weights.
class LatentClassMixture {
 public:
  LatentClassMixture(const ChoiceModelParameterLayoutRecord& layout,
                     const MixedLogitModelRecord& model, const double* theta);
  void SetEstimates(const double* theta) { theta_ = theta; }
  // The individual's prior class probabilities pi_c (result, when given, receives the whole
  // evaluation: the posteriors too). Called once per individual before the others.
  void Prepare(const MixedLogitUnit& unit, LatentClassUnitResult* result = nullptr);
  // Class c's coefficients as its kernel uses them, b[1..nb]: the class block (its means in
  // the random parameters form) times the class's scale in the scaled form.
  void ClassCoefficients(int c, std::vector<double>& b) const;
  // The utilities (minus the regrets in the regret form) of the alternatives whose attributes
  // x holds (nb per alternative, the random ones times their signs) at coefficients b[1..nb].
  void Utilities(const std::vector<double>& b, const std::vector<double>& x,
                 std::vector<double>& V);
  // P[c][i]: class c's probability of alternative alt[i] (attributes x as above); false when
  // a class has none. The utilities of the last class stay in LastUtilities().
  bool ClassProbabilities(const MixedLogitUnit& unit, const std::vector<int>& alt,
                          const std::vector<double>& x, std::vector<std::vector<double>>& P);
  const std::vector<double>& LastUtilities() const { return V_; }
  // The situation's class weights: pi_c P_c(chosen) / sum, the priors when chosen < 0 or the
  // chosen alternative has no probability in any class.
  std::vector<double> Weights(const std::vector<std::vector<double>>& P, int chosen) const;

 private:
  const ChoiceModelParameterLayoutRecord& layout_;
  const MixedLogitModelRecord& model_;  // the individuals' set-up and response form
  const double* theta_;
  std::vector<char> regret_;
  std::vector<double> prior_, V_, dR_;
  MixedLogitUnit one_;
};

// The predictor of one walk at the full estimates theta (1-based); installed as
// LatentClassPredictionHook.
std::unique_ptr<LatentClassPredictor> MakeLatentClassPredictor(
    const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
    const MixedLogitModelRecord& model, const std::vector<double>& theta, bool individual);

}  // namespace tbk
