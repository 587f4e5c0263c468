// The keys of the user-function models' own commands (MINIMIZE/MAXIMIZE/NLSQ, WALD, FUNCTION
// integration, NLSURE, GMM, SOLVE, PARTIALS/SIMULATE, DECOMPOSE) and the record they fill, which
// the command's record holds (ModelCommandRecord::family_options, where the commands read it).
// Dispatch registers UserFunctionOptionTable() with the model numbers the commands run as; the
// pre-scan consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include <array>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The family's keys of one command, kept in the command's record.
struct UserFunctionOptionsRecord final : FamilyOptionRecord {
  int function_only = 0;  // FUNCTION, which runs as MINIMIZE
  int simulate = 0;       // SIMULATE, which runs as PARTIALS
  // PARTIALS' statistic of the outcome: ;Prob 1, ;Post 2 (;Post23 6), ;Infl 3, ;Misr 4, ;Join 5,
  // ;PYNT 7, ;PYNM 8, ;PYGT 9, ;PYGM 10.
  int statistic_code = 1;
  int no_standard_errors = 0;    // ;NOS on MINIMIZE: no covariance matrix
  int correlation = 0;           // ;Cor on MINIMIZE
  int derivatives_position = 0;  // ;Derivatives= on FUNCTION: where its text starts
  int average = 0;               // ;Average on WALD
  int adjustment = 0;            // ;Adjust (1) and ;Detail (2) on PARTIALS, summed
  int crosstab = 0;              // ;Cross on PARTIALS
  int two_step = 0;              // ;2Step on NLSURE
  int points = 0;                // ;Pds=, ;Pts=, ;Draws= on MINIMIZE, NLSURE, GMM and WALD
  int draws = 0;                 // ;Pts=n, ;Draws=n (n > 0) on WALD and PARTIALS
  int outcome =
      -1;  // ;Outcome=j on PARTIALS and DECOMPOSE (-1: none; -2: ;Outcome=*, every outcome)
  int plot_code = 0;         // ;Plot on PARTIALS: 1, or 2 for ;Plot(C...), 3 for ;Plot(C)
  int save = 0;              // ;Save on PARTIALS
  int effects_position = 0;  // ;Effects: on PARTIALS: where the list starts
  int sdv_position = 0;      // ;SDV= on MINIMIZE
  int parameters = 0;        // ;Par on MINIMIZE
  int set_position = 0;      // ;Set= on PARTIALS
  int transform = 0;         // ;Transform on PARTIALS
  std::array<int, 3> did{};  // ;DiD=post_t,post_c,pre_t on PARTIALS: the three dummies
  int lines = 0;             // ;Lines on PARTIALS: the plot's lines
  // ;Function=... (1) or ;Model=... (-1) on PARTIALS and DECOMPOSE: the sign of the one
  // function, with its count of values.
  int function_sign = 0;
  int function_value_count = 0;
  double decomposition_weight = 0.0;  // ;Theta=value on DECOMPOSE, in (0,1)
  // ;FN*=... on WALD: where the text of the function of all the parameters starts and ends.
  int star_function_position = 0;
  int star_function_end = 0;
  std::vector<EngineName> category_labels;  // ;Cat=names on PARTIALS
  // Where the texts of the functions' own keys start and end (the commands find each segment
  // again in the command; 0 when absent): ;Covariance= on WALD and PARTIALS, ;Var= on WALD,
  // ;Fix= and ;Lab= (no end on FUNCTION integration), ;Plot= (and ;Var=) on FUNCTION
  // integration and SOLVE.
  int covariance_position = 0;
  int functions_position = 0;
  int fixed_position = 0;
  int labels_position = 0;
  int labels_end = 0;
  int plot_position = 0;
  int plot_end = 0;
};

// The rows of the family's keys (the table outlives the run).
const ModelOptionTable& UserFunctionOptionTable();

}  // namespace tbk
