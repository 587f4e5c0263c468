// What the fits of one choice model command hand each other: the command driver owns one
// ChoiceFitRecord for the command and passes it to its set-up, its data pass, the multinomial
// logit (the start values of the other forms), the full-information fit that follows and the
// passes after the fit. The free/full map of the parameters, the layout and the tables of the
// alternatives and the tree go on to the criteria through their data (ChoiceCriterionData).
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit_model.h"

namespace tbk {

// What the driver's data pass found, for the fit table.
struct MnlFitSummaryRecord {
  int used = 0;                 // N: usable situations
  int skipped = 0;              // situations left out
  double available = 0.0;       // M: available alternatives summed over the used situations
  double logl_none = 0.0;       // every available alternative equally likely
  double logl_constants = 0.0;  // the sample shares (closed form)
  int closed_form = 1;          // 0: the constants-only log likelihood needs its own fit
  EngineName lhs_name;
};

// What the driver hands the nested fit (or the probit, mixed, latent class and nonlinear-utility
// fits) and what the fit leaves.
struct NestedFitSummaryRecord {
  int form_as_given = 0;         // the random-utility form as the command gave it (3 kept)
  double logl_none = 0.0;        // the tree's no-coefficients log likelihood
  int saved_constants_flag = 0;  // a constants-only log likelihood saved by the last command
  double saved_constants = 0.0;
  double logl_start = 0.0;  // at the start values
  double logl = 0.0;
  std::vector<double> estimates;       // the full estimates (1-based)
  std::vector<EngineName> row_labels;  // the labels of the table's rows (1-based)
  int stored_rows = 0;                 // rows kept in B and VARB
};

// One ;WTP item: the ratio -b_num/b_den at an alternative.
struct WtpRequest {
  double sign = 1.0;
  int alternative = 0;  // 0: the chosen alternative
  int numerator = 0;    // parameter numbers
  int denominator = 0;
};

// The command's own fit state, a local of the command routine handed to each stage.
struct ChoiceFitRecord {
  // The command's choice keys, copied from its record by the routine: the stages read them here
  // (or are handed them), never the pre-scan's slot, which a model command run meanwhile refills.
  DiscreteOptionsRecord options;
  MnlFitSummaryRecord sample;           // the data pass's counts and reference likelihoods
  std::vector<double> logit_estimates;  // the multinomial logit's full estimates (1-based)
  NestedFitSummaryRecord full;          // the full-information fit after the logit
  std::vector<WtpRequest> wtp;          // the command's ;WTP requests
  MixedLogitModelRecord mixed;          // the mixed and latent class forms' set-up and individuals
  // The alternatives, their choice-based weights and the tree: read by the set-up from ;CHOICES,
  // ;TREE and ;IIA, the weights scaled by the data pass's shares, read by everything after.
  ChoiceSetTablesRecord tables;
  // The parameters' labels, start values, fixed flags and the terms of the utilities: laid out
  // by the set-up, cut to the utility coefficients while the logit gives a nested form its
  // start, read by the fits, the criteria, the reports and the passes after the fit.
  ChoiceModelParameterLayoutRecord layout;
  // Which full parameter each free one the optimiser sees is: built by the set-up, cut to the
  // utility coefficients while the logit gives a nested form its start, read by the criteria,
  // the fits and the effects' draws.
  ParameterFreeMapRecord free_map;
  // The command's plot texts, for the plot of a [PLOT] scenario.
  PlotRequestBlockRecord plot_texts;
};

}  // namespace tbk
