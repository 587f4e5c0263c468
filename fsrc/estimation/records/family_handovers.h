// The hand-over table: the routines of the families (and of the MATRIX language) that a lower
// floor, or a family that may not name another, reaches through a slot. Dispatch fills every
// slot once at start-up (a test may replace one and put it back); each slot's record and what
// an empty slot means are declared in the header beside it.
#pragma once

#include "fsrc/estimation/records/binary_prediction_hook.h"
#include "fsrc/estimation/records/choice_model_hooks.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/matrix_listing_hook.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/selection_hooks.h"
#include "fsrc/estimation/records/user_function_records.h"

namespace tbk {

struct FamilyHandoversRecord {
  BinaryPredictionHandoversRecord binary_prediction;  // MSCORE's table, from choice
  ChoiceModelHandoversRecord choice_model;            // LOGIT's nested tree, from discrete
  LinearModelHandoversRecord linear_model;            // simplex, within-group moments, panel check
  LowessFrontierHandoversRecord lowess_frontier;      // FRONTIER;LOWESS, to descriptive
  MatrixListingHooksRecord matrix_listing;            // MATRIX's listing in the output file
  RandomParametersHandoversRecord random_parameters;  // ;RPM/;REM/;LCM to mixed, ;FEM onwards
  RegressionFormHandoversRecord regression_form;      // REGRESS;Model=GARCH, to descriptive
  SelectionModelHandoversRecord selection_model;      // REGRESS's treatment effects, to limited
  UtilityFunctionHooksRecord utility_functions;       // the choice utilities' user functions
};
extern FamilyHandoversRecord FamilyHandovers;

}  // namespace tbk
