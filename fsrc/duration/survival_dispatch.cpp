// SURVIVAL dispatch (see survival_dispatch.h).
#include "fsrc/duration/survival_dispatch.h"

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/duration/duration_options.h"
#include "fsrc/duration/nonparametric_survival.h"
#include "fsrc/duration/parametric_survival.h"
#include "fsrc/duration/proportional_hazards.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace tbk {

// Chooses a survival estimator and runs it. The regressor and covariate counts are tested first,
// so a model with neither is nonparametric whatever its distribution type; otherwise the type
// decides, with 0 and 8 to 10 among those that reach proportional hazards. The dispatcher reads
// the command's duration options once, feeds the choice from them and the model records, and hands
// control to one estimator.
SurvivalEstimator ChooseSurvivalEstimator(int regressors, int tvc_count, int distribution_type) {
  if (regressors + tvc_count <= 0) return SurvivalEstimator::kNonparametric;
  const int t = distribution_type;
  if ((t >= 1 && t <= 7) || t < 0 || t == 11 || t == 30) return SurvivalEstimator::kParametric;
  return SurvivalEstimator::kProportionalHazards;
}

void DispatchSurvivalCommand(ModelCommandRecord& command) {
  const DurationOptionsRecord keys = command.family_options.Read<DurationOptionsRecord>();
  const SurvivalEstimator chosen = ChooseSurvivalEstimator(
      ModelVariableList.rhs_count, keys.tvc_count, ModelCommandSwitches.form(3));
  // The pre-scan keeps SURVIVAL's ;Maxit= in the family's options; the estimators that iterate
  // take their limit from the optimiser's settings.
  if (FindShortSubcommand("MAX")) OptimizerSettings.iteration_limit = keys.iteration_limit;
  // The iteration limit has to be in OptimizerSettings before this point, because the parametric
  // estimator is not passed keys; the proportional hazards one receives them directly.
  switch (chosen) {
    case SurvivalEstimator::kNonparametric:
      EstimateNonparametricSurvival(command.plot_texts);
      break;
    case SurvivalEstimator::kParametric:
      EstimateParametricSurvival(command);
      break;
    case SurvivalEstimator::kProportionalHazards:
      FitProportionalHazards(command.plot_texts, keys);
      break;
  }
}

}  // namespace tbk
