// The fitted choice model evaluated afresh on every choice situation of the sample, for the
// tools that run after a fit: the descriptive tables and crosstabs, the scenario simulation,
// the prediction listing and the result variables. Each situation is assembled from the data
// again (AssembleChoiceSetData), a caller may change its attributes and availability, and the
// form's own probabilities are computed at the given estimates:
// - the multinomial and nested logit, the HEV and the generalized nested logit by the nested
//   kernel on a store of the one situation (the logit's one-branch tree takes IV parameters
//   of 1);
// - the multinomial probit by its simulated probabilities, one per alternative, divided by
//   their sum;
// - the mixed logit by its simulated (unconditional) probabilities over the individual's own
//   draws; its result variables take the logit at the individual's conditional means of the
//   random parameters instead.
// - the random regret mixed logit likewise, through its regret utilities;
// - the regret form of the multinomial logit by its logit of the regret utilities;
// - the latent class forms by their own predictor (LatentClassPredictionHook).
#pragma once

#include "fsrc/core/records/choice_model_switches.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tbk {

struct ChoiceSituationDataRecord;
struct MixedLogitModelRecord;
struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;

// The predictions of one situation, by tree position p = 1..NALT (entry 0 unused).
struct ChoiceSituationPrediction {
  int situation = 0;  // k: its number among the situations of the sample, in data order
  std::vector<int> present;
  std::vector<double> probability, conditional, utility, iv_branch, iv_limb, iv_trunk;
  std::vector<int> row;                             // the data row of the alternative
  const ChoiceSituationDataRecord* data = nullptr;  // the situation as assembled (and changed)
};

// The forms whose predictions are built.
enum class ChoicePredictionForm { kNested, kRegret, kProbit, kMixed, kLatentClass, kNone };
ChoicePredictionForm CurrentChoicePredictionForm(const ChoiceModelSwitchesRecord& form);

// What a form without predictions is called in the 890 answer; empty when it has them.
std::string UnbuiltPredictionForm(const ChoiceModelSwitchesRecord& form);

// The latent class models' predictions of the situations of one walk over the sample at one
// set of estimates: Predict receives each usable situation just assembled (and changed), with
// its individual's number among the sample's individuals.
class LatentClassPredictor {
 public:
  virtual ~LatentClassPredictor() = default;
  virtual bool Predict(int ordinal, const ChoiceSituationDataRecord& s,
                       ChoiceSituationPrediction& out) = 0;
};
// Makes the predictor of a walk at theta (1-based) over the command's individuals; individual:
// the walk also fills the values the result variables take at each individual's own
// coefficients. Installed by the latent class models; while it is empty they have no
// predictions.
using LatentClassPredictorFactory = std::function<std::unique_ptr<LatentClassPredictor>(
    const ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
    const MixedLogitModelRecord& model, const std::vector<double>& theta, bool individual)>;
extern LatentClassPredictorFactory LatentClassPredictionHook;

// Whether the result variables take the form's values at each individual's own coefficients
// (the mixed and latent class forms), so that they need a walk of their own.
bool IndividualResultVariables(const ChoiceModelSwitchesRecord& form);

// Walks the situations of the sample at the full estimates theta (1-based) of the command's
// layout and tables (which the walk's assembly and the nested form's predictions use); the mixed
// and latent class forms find each situation's individual among those of mixed. change (may be
// empty) alters the assembled situation before it is evaluated (attributes, availability); visit
// receives every usable situation in data order. conditional_means: the walk of the result
// variables (the mixed logit at the conditional means of the random parameters, the latent class
// forms' utilities and inclusive values at the posterior coefficients). Returns the number of
// usable situations.
int ForEachChoicePrediction(ChoiceModelParameterLayoutRecord& layout,
                            const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                            const std::vector<double>& theta,
                            const std::function<void(ChoiceSituationDataRecord&)>& change,
                            const std::function<void(const ChoiceSituationPrediction&)>& visit,
                            bool conditional_means = false);

}  // namespace tbk
