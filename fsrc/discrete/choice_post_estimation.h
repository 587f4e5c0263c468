// The work of the choice-model command after its fit, or at the previous model's estimates
// (;Simulation): the descriptive tables of each alternative's attributes (;Describe) and the
// crosstabs of actual against predicted choices (;Crosstab; XTAB_PRB, XTAB_FRQ), the scenario
// simulation (;Simulation[=list];Scenario:...), the listing of the predicted probabilities
// (;List, PCTRIGHT) and the result variables (;Prob=, ;Cprob=, ;Ivb=, ;Ivl=, ;Ivt=, ;Utility=,
// ;Hat=).
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

struct MixedLogitModelRecord;
struct ChoiceModelParameterLayoutRecord;
struct ChoiceSetTablesRecord;

// Finds or creates the variables of the command's result requests (filled with zeros) before the
// fit; the prediction pass after it fills them.
void CreateChoiceResultVariables();

// Whether the command asks for any of the work above.
bool ChoicePostEstimationRequested();

// The work below walks the situations at the full estimates theta (1-based) of the command's
// layout and tables; the mixed and latent class forms find their individuals in mixed.

// ;Describe and ;Crosstab.
void ReportAlternativeStatistics(ChoiceModelParameterLayoutRecord& layout,
                                 const ChoiceSetTablesRecord& tables,
                                 const MixedLogitModelRecord& mixed,
                                 const std::vector<double>& theta);

// The scenario simulation (in the simulation mode), the listing and the result variables.
// texts: the command's plot texts, for a [PLOT] scenario. err := 0 or the choice-model error
// number with its text in the message slot. True when a [PLOT] scenario showed its sweep,
// which ends the command's work after the fit.
bool SimulateChoiceScenarios(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                             const PlotRequestBlockRecord& texts, int& err);

// The listing (;List, PCTRIGHT) and the result variables the command made.
void ListChoicePredictions(ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables, const MixedLogitModelRecord& mixed,
                           const std::vector<double>& theta);

// Both, in that order, after a fit. True when a [PLOT] scenario showed its sweep.
bool RunChoicePostEstimation(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed, const std::vector<double>& theta,
                             const PlotRequestBlockRecord& texts, int& err);

// ;Simulation without a fit: the previous model's estimates (padded with IV parameters of 1 for
// a one-level logit, else read from the matrix B) on the current data. err: 0, 23 (the
// estimates do not fit the model) or 20 (the probabilities cannot be computed).
void RunChoiceSimulationMode(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables,
                             const MixedLogitModelRecord& mixed,
                             const PlotRequestBlockRecord& texts, int& err);

// The full parameter count the previous estimates must fill.
std::vector<double> PreviousEstimatesForCurrentModel(const ChoiceModelParameterLayoutRecord& layout,
                                                     const ChoiceSetTablesRecord& tables, int& err);

}  // namespace tbk
