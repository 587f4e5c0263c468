/*
 * Carries a choice fit from the optimiser's free parameters to the printed and stored results. A
 * search works on the n free estimates; ExpandChoiceFit then spreads them and their covariance
 * over the K parameters of the layout, and the cluster correction may rewrite that covariance
 * before it is stored. Vectors count from 1 with element 0 unused, and covariances are passed as
 * packed lower triangles until Unpacked makes them square.
 */
#include "fsrc/discrete/choice_fit_steps.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Position of row r, column c in a lower triangle stored by rows, counted from 1: (3,2) is 3 + 2 =
// 5. It holds only for c <= r, so callers loop over the lower triangle.
std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

}  // namespace

FreeParameterSearch ChoiceFreeSearch(int code, CriterionData data, int n) {
  FreeParameterSearch search;
  search.code = code;
  search.data = data;
  search.n = n;
  ModelCommandSwitches.start_position() = 0;
  return search;
}

void MarkChoiceFitFailed(int& error) {
  error = 25;
  SetChoiceModelMessage("Failed to fit model. See earlier diagnostic.");
}

bool RunChoiceSearch(FreeParameterSearch& search, std::vector<double>& b, double& F) {
  int status = 0;
  RunFreeParameterSearch(search, b.data(), F, status);
  return status == 0 || OptimizerSettings.iteration_limit == 0;
}

void ExpandChoiceFit(const ParameterFreeMapRecord& F, const std::vector<double>& b,
                     const std::vector<double>& Vp, int n, int K, std::vector<double>& bf,
                     std::vector<double>& Vfull) {
  bf.assign(static_cast<std::size_t>(K) + 2, 0.0);
  std::vector<double> wf(bf.size() + 1, 0.0);
  // The free estimates go into the first n places and are spread over the K places by the map, in
  // the same vector, so n must not exceed K.
  std::copy(b.begin() + 1, b.begin() + n + 1, bf.begin() + 1);
  ExpandChoiceModelParameters(F, bf.data(), wf.data(), K, 1);
  // Holds the K(K+1)/2 elements of the triangle plus the unused element 0, so K = 3 gives 7. The
  // copy below takes all of Vp after element 0, so Vp must not be longer than this.
  Vfull.assign(Packed(K, K) + 1, 0.0);
  std::vector<double> wv(Vfull.size(), 0.0);
  std::copy(Vp.begin() + 1, Vp.end(), Vfull.begin() + 1);
  ExpandChoiceModelParameters(F, Vfull.data(), wv.data(), K, 2);
}

std::vector<double> Unpacked(const std::vector<double>& P, int K) {
  std::vector<double> V(static_cast<std::size_t>(K) * K + 1, 0.0);
  const Mat1<double> full(V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) {
      const double v = P[Packed(i, j)];
      full(i, j) = v;
      full(j, i) = v;
    }
  return V;
}

bool ApplyPackedChoiceClusterCorrection(std::vector<double>& Vfull, int K) {
  // The correction works on a square copy, so a failure returns before Vfull has been touched; on
  // success only the lower triangle is written back.
  std::vector<double> Vc = Unpacked(Vfull, K);
  if (!ApplyChoiceClusterCorrection(Vc, K)) return false;
  const Mat1<const double> vc(Vc, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) Vfull[Packed(i, j)] = vc(i, j);
  return true;
}

void LabelChoiceFitRows(const ChoiceModelParameterLayoutRecord& L, NestedFitSummaryRecord& ns,
                        bool name_variables) {
  const int K = L.k;
  ns.row_labels.assign(static_cast<std::size_t>(K) + 1, EngineName());
  for (int k = 1; k <= K; ++k) {
    ns.row_labels[static_cast<std::size_t>(k)] = L.label[At(k)];
    // This overwrites the first K entries of the shared variable name table, so variable names
    // needed later must be read before.
    if (name_variables) VariableNameTable[At(k)] = L.label[At(k)];
  }
  ns.stored_rows = K;
}

void PrintChoiceFitHeading(const ChoiceModelSwitchesRecord& form, const MnlFitSummaryRecord& s,
                           const ChoiceFormWords& words, int nfree, double logl_none, double logL) {
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine(ChoiceModelResultsTitle(form, words));
  // The guard is a named local so that it lasts until the header below has been printed; a
  // temporary would end at once.
  const RestoreOnExit count(DataAreaShape.SampleCount, s.used);
  PrintModelResultsHeader(nfree, nfree, logl_none, logL, s.lhs_name);
}

EstimationResult ChoiceFitResult(const ChoiceModelSwitchesRecord& form, std::vector<double> rb,
                                 std::vector<double> rV, int rows,
                                 std::vector<ParameterBlock> blocks, std::vector<double> stored_b,
                                 std::vector<double> stored_V, int stored_k, double logL,
                                 double logl_none, int used) {
  EstimationResult r;
  r.b = std::move(rb);
  r.V = std::move(rV);
  r.codes.assign(static_cast<std::size_t>(rows) + 2, 0);
  // Row k gets code k; elements 0 and rows + 1 stay zero.
  for (int k = 1; k <= rows; ++k) r.codes[static_cast<std::size_t>(k)] = k;
  r.blocks = std::move(blocks);
  r.stored.b = std::move(stored_b);
  r.stored.V = std::move(stored_V);
  r.stored.k = stored_k;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(stored_k)},
               {kScalarNreg, static_cast<double>(used)},
               {kScalarLogl, logL}};
  r.table_entry.label = ChoiceModelShortName(form);
  // A log likelihood of -80 against -100 without coefficients gives 1 - 0.8 = 0.2. logl_none must
  // not be zero.
  r.table_entry.statistics = {{"Log-L", logL}, {"R2nocoef", 1.0 - logL / logl_none}};
  r.table_entry.k = stored_k;
  r.exit_code.reset();
  return r;
}

}  // namespace tbk
