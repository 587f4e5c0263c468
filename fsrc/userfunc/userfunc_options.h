// The keys of the user-function models' own commands (MINIMIZE/MAXIMIZE/NLSQ, WALD, FUNCTION
// integration, NLSURE, GMM, SOLVE, PARTIALS/SIMULATE, DECOMPOSE) and the record they fill.
// Dispatch registers UserFunctionOptionTable() with the model numbers the commands run as; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

struct UserFunctionOptionsRecord {
  int no_standard_errors = 0;    // ;NOS on MINIMIZE: no covariance matrix
  int correlation = 0;           // ;Cor on MINIMIZE
  int derivatives_position = 0;  // ;Derivatives= on FUNCTION: where its text starts
  int average = 0;               // ;Average on WALD
  int adjustment = 0;            // ;Adjust (1) and ;Detail (2) on PARTIALS, summed
  int crosstab = 0;              // ;Cross on PARTIALS
};
extern UserFunctionOptionsRecord UserFunctionOptions;

void ResetUserFunctionOptions();

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& UserFunctionOptionTable();

}  // namespace tbk
