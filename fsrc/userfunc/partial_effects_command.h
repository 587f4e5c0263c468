// PARTIALS and SIMULATE: average partial effects of a variable on a fitted function
// (derivatives, elasticities, first differences of binary variables, switches between two
// dummies, transitions between the categories of a set of group dummies) and simulations of
// the function itself under fixed settings and scenarios, with delta-method or Krinsky-Robb
// standard errors. The function is the stored model's (PartialsModelSetup) or one written
// with ;Function= (parameters named by ;Labels=, values from ;Start=, covariance from
// ;Covariance=, or both from the stored model). The nonlinear command driver hands the
// command here after the pre-scan (reader -> pre-scan -> driver -> this command), with the
// command text as it came.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/userfunc/userfunc_options.h"

namespace tbk {

// The rows the last PARTIALS or SIMULATE computed, in the order written (result rows, scenario
// grid rows, and for a transition matrix its entries row by row with each row's Other entry):
// value and standard error. Cleared when a command starts; read by the tests and the bench.
struct PartialEffectRowsRecord {
  std::vector<double> value;
  std::vector<double> se;
};
extern PartialEffectRowsRecord PartialEffectRows;

// Whether PARTIALS and SIMULATE may sum the sample in blocks of rows on the worker pool (tests
// turn it off to compare with the walk over the rows; the block size and lane count are
// CriterionBlockSettings'), and how many such passes over the sample ran.
struct PartialEffectsBlockSettingsRecord {
  bool enabled = true;
  long long passes = 0;
};
extern PartialEffectsBlockSettingsRecord PartialEffectsBlockSettings;

// Runs the PARTIALS or SIMULATE command of CommandBuffer; saved is its text (1..$) for the
// function compiler, texts its plot texts (for ;Plot), keys its keys. Every error in the requested
// effects is error 785 with its text; the forms not built answer 890.
void RunPartialEffectsCommand(const std::string& saved, const PlotRequestBlockRecord& texts,
                              const UserFunctionOptionsRecord& keys);

}  // namespace tbk
