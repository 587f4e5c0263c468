// SURVIVAL: one command, three estimators. After the pre-scan, DispatchSurvivalCommand picks
// the nonparametric analysis (life tables, Kaplan-Meier) when the model has neither
// regressors nor ;TVC specifications, the parametric duration models for the distribution
// types 1 to 7, 11, 30 and the negative ones, and the Cox proportional hazards model for
// every other type. The dispatch layer installs DispatchSurvivalCommand as the SURVIVAL
// model routine.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// Which estimator the pre-scan's records ask for.
enum class SurvivalEstimator { kNonparametric, kParametric, kProportionalHazards };
SurvivalEstimator ChooseSurvivalEstimator(int regressors, int tvc_count, int distribution_type);

// The SURVIVAL model routine: the estimator chosen from the regressor count, the ;TVC count
// and the distribution type (form word 3 of ModelCommandSwitches).
void DispatchSurvivalCommand(ModelCommandRecord& command);

}  // namespace tbk
