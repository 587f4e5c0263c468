// The one door through which an estimation's results are published (see estimation_result.h).
#include "fsrc/estimation/estimation_result.h"

#include <cstdlib>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/partials_setup.h"
#include "fsrc/estimation/posting.h"

namespace tbk {
namespace {

// A block's number is carried in the thousands of its first row's code: code 12 at the first row
// of block 2 becomes 2012. Codes added here must therefore stay below 1000 to remain separable.
constexpr int kBlockCode = 1000;

// The table's codes with the blocks' heading numbers added at their first rows, and the
// headings in place.
std::vector<int> CodesWithBlocks(const EstimationResult& r) {
  // The numbers go into a copy, because StoreResults later passes r.codes itself to the labels and
  // the model table, without block numbers.
  std::vector<int> codes(r.codes);
  for (const ParameterBlock& block : r.blocks) {
    ParameterGroupHeadings[At(block.number)] = block.heading;
    codes[static_cast<std::size_t>(block.first)] += kBlockCode * block.number;
  }
  return codes;
}

void PostTable(EstimationResult& r) {
  // The vectors are one-based with element 0 unused, so a vector of size 6 holds 5 coefficients.
  const int k = static_cast<int>(r.b.size()) - 1;
  for (const LabelSlot& s : r.label_slots) VariableNameTable[At(s.slot)] = EngineName(s.name);
  std::vector<int> codes = CodesWithBlocks(r);
  codes.resize(static_cast<std::size_t>(k) + 2, 0);
  if (r.results_header) WriteResultsHeader(0);
  // The posting gets copies of b and aux, so the values StoreResults reads afterwards are those
  // the estimator left. r.V is handed over itself.
  std::vector<double> b(r.b);
  std::vector<double> aux(r.aux);
  aux.resize(static_cast<std::size_t>(k) + 2, 0.0);
  std::vector<double> work(static_cast<std::size_t>(k) + 5, 0.0);
  CovarianceFormWord = static_cast<int>(r.form);
  // The sign of the first argument carries the model class: 5 coefficients go in as -5 for least
  // squares and as 5 otherwise.
  AccumulateReplicationEstimates(r.least_squares ? -k : k, b.data(), r.V.data(), codes.data(),
                                 aux.data(), work.data(), r.bootstrappable ? 1 : 0);
}

void StoreResults(const EstimationResult& r) {
  const int k = static_cast<int>(r.b.size()) - 1;
  // Clearing comes before the assignments, so a scalar whose slot lies in the cleared range keeps
  // its new value.
  if (r.clear_first > 0)
    for (int slot = r.clear_first; slot <= r.clear_last; ++slot) SetResultScalar(slot, 0.0);
  for (const ResultScalarValue& s : r.scalars) {
    if (!s.name.empty()) ScalarTable.name[At(s.slot)] = EngineName(s.name);
    SetResultScalar(s.slot, s.value);
  }
  if (r.store_vectors) {
    if (!r.third_name.empty()) MatrixTable.name[At(3)] = EngineName(r.third_name);
    const std::vector<double>& b = r.stored_b ? *r.stored_b : r.b;
    const int m = static_cast<int>(r.stored_third.size()) - 1;
    StoreEstimationVectors(b.data(), r.V.data(), m > 0 ? r.stored_third.data() : nullptr, k,
                           m > 0 ? m : 0);
  }
  if (!r.labels.empty()) {
    std::vector<EngineName> labels(r.labels);
    const std::vector<int>& list = r.label_list.empty() ? r.codes : r.label_list;
    BuildParameterLabels(list.data(), static_cast<int>(labels.size()) - 1, labels.data(),
                         r.label_prefix1, r.label_prefix2, r.label_mode);
  }
  if (!r.table_label.empty()) {
    std::vector<ModelTableStatistic> statistics;
    for (const auto& [name, value] : r.table_statistics) statistics.push_back({name, value});
    const std::vector<int>& codes = r.table_codes.empty() ? r.codes : r.table_codes;
    const std::vector<double>& b = r.stored_b ? *r.stored_b : r.b;
    StoreModelInTable(r.table_label, statistics, k, b.data(), r.V.data(), VariableNameTable.base(),
                      codes.data());
  }
  // The exit code is written last, so neither the cleared range nor an entry of r.scalars can
  // replace it.
  if (r.exit_code) SetResultScalar(kScalarExitcode, *r.exit_code);
}

}  // namespace

bool PublishEstimates(EstimationResult& r, const std::function<void()>& reports) {
  PostTable(r);
  // During an imputation run the estimates are only posted. Partials, reports and stored results
  // are skipped, and false tells the caller so.
  if (IsImputationRunActive()) return false;
  const PartialsSetup& p = r.partials;
  // An empty p.V means the set-up shares the covariance matrix of the results.
  if (p.type != 0)
    SaveModelSetupForPartials(p.b.data(), p.V.empty() ? r.V.data() : p.V.data(), p.list.data(),
                              p.m1, p.m2, p.type);
  if (reports) reports();
  StoreResults(r);
  return true;
}

}  // namespace tbk
