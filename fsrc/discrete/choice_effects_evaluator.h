// The situations of the effects passes (choice_effects.cpp): each model form's evaluator of the
// probabilities of one situation and of the derivatives of their logarithms in an attribute.
#pragma once

#include "fsrc/core/records/choice_model_switches.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tbk {

// The derivatives of one situation: probabilities by alternative and the parts of
// d ln P(a) / d s, s the stored attribute of coefficient b in alternative J.
class EffectsEvaluator {
 public:
  virtual ~EffectsEvaluator() = default;
  virtual int Situations() const = 0;
  // P[a] (1..NALT; 0 when absent). false when the situation cannot be evaluated.
  virtual bool Probabilities(int s, const double* theta, std::vector<double>& P) = 0;
  // The stored value of coefficient b in alternative J; false when J is absent.
  virtual bool StoredValue(int s, int J, int b, double& x) const = 0;
  virtual bool AbsentFlag(int s, int b) const = 0;
  virtual void LevelDerivatives(int s, const double* theta, int J, int b,
                                std::vector<std::array<double, 4>>& parts) = 0;
  // The raw value of variable v in J's data row (an attribute inside a sum of terms); false
  // when J is absent or the form keeps no data rows.
  virtual bool MemberValue(int /*s*/, int /*J*/, int /*v*/, double& /*x*/) { return false; }
  // The h-th covariance heterogeneity variable of J's branch and the parts of the derivatives
  // of ln P(a) in it (the nested forms only).
  virtual bool HeterogeneityValue(int /*s*/, int /*J*/, int /*h*/, double& /*x*/) const {
    return false;
  }
  virtual void HeterogeneityDerivatives(int /*s*/, const double* /*theta*/, int /*J*/, int /*h*/,
                                        std::vector<std::array<double, 4>>& parts) {
    for (auto& p : parts) p = {0.0, 0.0, 0.0, 0.0};
  }
};

struct MixedLogitUnit;
struct MixedLogitModelRecord;
struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;
// The one situation at the means of the individuals units: every alternative seen with its
// attributes averaged over the situations that offer it, the ;RPL, heterogeneity and class
// membership values averaged over the individuals, no response; the first individual's draws.
// nb: the attributes of a position; nalt: the model's alternatives.
MixedLogitUnit MixedUnitAtMeans(const std::vector<MixedLogitUnit>& units, int nb, int nalt);

// The latent class forms (LCLO, LCRR, SLCL, LCRP; choice_effects_latent_class.cpp): whether one
// is in force, and their evaluator over the individuals of the fit, or (at_means) over the one
// situation at the means.
bool LatentClassEffectsForm(const ChoiceModelSwitchesRecord& form);
std::unique_ptr<EffectsEvaluator> MakeLatentClassEffectsEvaluator(
    const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
    const MixedLogitModelRecord& model, bool at_means);

}  // namespace tbk
