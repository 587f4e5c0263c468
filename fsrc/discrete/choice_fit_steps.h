#pragma once
// The steps the choice-model fits over the free parameters share (the multinomial logit, the
// nested and generalised nested logits, the multinomial probit, the mixed and latent class
// logits): the search, the carrying of its results to the layout's full parameters, the heading
// of the results and the stored results.

#include <vector>

#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/results/estimation_result.h"

namespace tbk {

// The search of criterion `code` on `data` over the n free parameters, with the command's
// start position cleared (the layout has read ;Start= already).
FreeParameterSearch ChoiceFreeSearch(int code, CriterionData data, int n);

// A fit that could not start or whose search stopped: error := 25, with the model message
// "Failed to fit model. See earlier diagnostic."
void MarkChoiceFitFailed(int& error);

// Runs the search from b[1..n]; F := the criterion where it ended. false when it stopped
// without converging under a nonzero iteration limit (a limit of 0 reports the start values).
bool RunChoiceSearch(FreeParameterSearch& search, std::vector<double>& b, double& F);

// The full estimates bf[1..K] and their packed covariance Vfull (order K) from the free
// estimates b[1..n] and their packed covariance Vp (order n), by the map F.
void ExpandChoiceFit(const ParameterFreeMapRecord& F, const std::vector<double>& b,
                     const std::vector<double>& Vp, int n, int K, std::vector<double>& bf,
                     std::vector<double>& Vfull);

// The square K x K form (1-based, by rows) of the packed symmetric P of order K.
std::vector<double> Unpacked(const std::vector<double>& P, int K);

// ApplyChoiceClusterCorrection on the packed covariance Vfull of order K (V := V M V with the
// middle matrix of the last finished pass). false (Vfull unchanged) as there.
bool ApplyPackedChoiceClusterCorrection(std::vector<double>& Vfull, int K);

// The fit's row labels 1..K in ns from the layout's labels, K rows stored; with
// name_variables the labels also go into the variable name table.
void LabelChoiceFitRows(const ChoiceModelParameterLayoutRecord& layout, NestedFitSummaryRecord& ns,
                        bool name_variables);

// A fresh page holding the results title that `words` completes, and the likelihood header of
// nfree parameters over the situations s used.
void PrintChoiceFitHeading(const ChoiceModelSwitchesRecord& form, const MnlFitSummaryRecord& s,
                           const ChoiceFormWords& words, int nfree, double logl_none, double logL);

// The results of a choice fit for PublishEstimates: the table's rows rb and rV (1-based, `rows`
// of them, rV square) under `blocks`; B and VARB of order stored_k (stored_b and the square
// stored_V; empty: the table's); KREG, NREG (the used situations) and LOGL; the ;TABLE= entry
// with Log-L and R2nocoef against logl_none; the exit code left as the fit set it.
EstimationResult ChoiceFitResult(const ChoiceModelSwitchesRecord& form, std::vector<double> rb,
                                 std::vector<double> rV, int rows,
                                 std::vector<ParameterBlock> blocks, std::vector<double> stored_b,
                                 std::vector<double> stored_V, int stored_k, double logL,
                                 double logl_none, int used);

}  // namespace tbk
