// The one door through which an estimation's results are published (see estimation_result.h).
#include "fsrc/estimation/results/estimation_result.h"

#include <algorithm>
#include <cstdlib>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/numerics/index.h"

namespace tbk {
namespace {

// Weight of a block's heading number within a parameter code: a block numbered 2 turns code 7 into
// 2007 and code -7 into -2007.
constexpr int kBlockCode = 1000;
// The work word after the table's rows that asks for the odds-ratio columns.
constexpr double kOddsRatioMarker = 1.0e40;

// The table's codes with the blocks' heading numbers added at their first rows, and the
// headings in the layout. A negative code keeps its sign: the heading number goes on its
// magnitude, as the table reads it.
std::vector<int> CodesWithBlocks(const EstimationResult& r, CoefficientTableLayout& layout) {
  // Work on a copy: the table strips the heading numbers from the array it gets, while r.codes
  // must stay plain for the labels and the table entry stored afterwards.
  std::vector<int> codes(r.codes);
  for (const ParameterBlock& block : r.blocks) {
    layout.headings[At(block.number)] = block.heading;
    // block.first is a 1-based row that must already exist in r.codes, because PostTable pads the
    // array only after this function returns.
    int& code = codes[static_cast<std::size_t>(block.first)];
    code += (code < 0 ? -kBlockCode : kBlockCode) * block.number;
  }
  return codes;
}

// Lends the table its surroundings (label slots, sample count, padded arrays), runs the chosen
// door, then puts the borrowed globals back. The arrays are 1-based with element 0 unused, so b
// with 4 elements means k = 3. r itself is changed: aux and V may grow, and the doors receive
// pointers into it.
void PostTable(EstimationResult& r) {
  if (r.door == TableDoor::kNone) return;
  const int k = static_cast<int>(r.b.size()) - 1;
  std::vector<EngineName> held;
  if (r.restore_label_slots)
    for (const LabelSlot& s : r.label_slots) held.push_back(VariableNameTable[At(s.slot)]);
  // Runs only after the loop above has saved every old name. Without restore_label_slots the new
  // names stay in VariableNameTable after the table.
  for (const LabelSlot& s : r.label_slots) VariableNameTable[At(s.slot)] = EngineName(s.name);
  CoefficientTableLayout layout;
  layout.form = static_cast<int>(r.form);
  layout.heading_labels = r.heading_labels;
  layout.switches = r.table_switches;
  std::vector<int> codes = CodesWithBlocks(r, layout);
  codes.resize(static_cast<std::size_t>(k) + 2, 0);
  if (r.results_header) WriteResultsHeader(0);
  r.aux.resize(std::max(r.aux.size(), static_cast<std::size_t>(k) + 2), 0.0);
  // Room for V in its form; the replication door's sums write it full whatever the form.
  const std::size_t uk = static_cast<std::size_t>(k);
  const bool full = r.door == TableDoor::kReplication;
  // Each size includes the unused element 0. With k = 3, variances need 4, the packed triangle 7
  // and the full matrix 10. The resize below only ever grows V, filling with zeros.
  const std::size_t v_size = !full && r.form == CovarianceForm::kVariances ? uk + 1
                             : !full && r.form == CovarianceForm::kPacked  ? uk * (uk + 1) / 2 + 1
                                                                           : uk * uk + 1;
  r.V.resize(std::max(r.V.size(), v_size), 0.0);
  // The zeros leave the control words after row k unset; only the column form at k + 2 may be
  // filled in here.
  std::vector<double> work(static_cast<std::size_t>(k) + 5, 0.0);
  if (r.odds_ratios) work[static_cast<std::size_t>(k) + 2] = kOddsRatioMarker;
  // The sign tells the table that this is a least-squares model, so sizes and offsets must keep
  // using the unsigned k.
  const int signed_k = r.least_squares ? -k : k;
  const int sample = DataAreaShape.SampleCount;
  if (r.table_observations > 0) DataAreaShape.SampleCount = r.table_observations;
  switch (r.door) {
    case TableDoor::kReplication:
      AccumulateReplicationEstimates(signed_k, r.b.data(), r.V.data(), codes.data(), r.aux.data(),
                                     work.data(), r.bootstrappable ? 1 : 0, layout);
      break;
    case TableDoor::kPlain:
      PostModelResults(signed_k, r.b.data(), r.V.data(), codes.data(), r.aux.data(), work.data(),
                       layout);
      break;
    case TableDoor::kPartialEffects:
      PostModelResultsWithMarker(signed_k, r.b.data(), r.V.data(), codes.data(), r.aux.data(),
                                 work.data(), r.marker, layout);
      break;
    case TableDoor::kDirect:
      PrintCoefficientTable(signed_k, r.b.data(), r.V.data(), codes.data(), r.aux.data(),
                            work.data(), 0, layout);
      break;
    case TableDoor::kNone:
      break;
  }
  // (Only when it was changed: the last imputation pass restores the sample inside the table.)
  if (r.table_observations > 0) DataAreaShape.SampleCount = sample;
  // In reverse, so that a slot named twice ends with the name it held first.
  for (std::size_t i = held.size(); i-- > 0;)
    VariableNameTable[At(r.label_slots[i].slot)] = held[i];
}

// The parameter labels (none without names); the list defaults to the table's codes.
void StoreLabels(const StoredLabels& l, const std::vector<int>& codes) {
  if (l.names.empty()) return;
  std::vector<EngineName> names(l.names);
  // Codes for the labels come from the list if one is given, otherwise from the caller's codes.
  const std::vector<int>& list = l.list.empty() ? codes : l.list;
  // BuildParameterLabels takes 1-based base pointers, hence the shift by first - 1: a run with
  // first 4 and count 2 covers elements 4 and 5. The call after the loop then covers the whole
  // array, these runs included.
  for (const LabelPrefix& run : l.prefixed)
    BuildParameterLabels(list.data() + run.first - 1, run.count, names.data() + run.first - 1,
                         run.prefix1, run.prefix2, run.mode);
  BuildParameterLabels(list.data(), static_cast<int>(names.size()) - 1, names.data(), l.prefix1,
                       l.prefix2, l.mode);
}

// The ;TABLE= entry.
void StoreTableEntry(const EstimationResult& r) {
  const int k = static_cast<int>(r.b.size()) - 1;
  // Each array falls back on its own: the entry's version first, then the stored one, then the
  // table's. An entry can therefore replace b alone and keep the estimated V.
  const std::vector<double>& stored_b = r.stored.b.empty() ? r.b : r.stored.b;
  const std::vector<double>& stored_V = r.stored.V.empty() ? r.V : r.stored.V;
  const StoredModelEntry& t = r.table_entry;
  if (!t.label.empty()) {
    std::vector<ModelTableStatistic> statistics;
    for (const auto& [name, value] : t.statistics) statistics.push_back({name, value});
    StoreModelInTable(t.label, statistics, t.k != 0 ? t.k : k,
                      t.b.empty() ? stored_b.data() : t.b.data(),
                      t.V.empty() ? stored_V.data() : t.V.data(),
                      t.names.empty() ? VariableNameTable.base() : t.names.data(),
                      t.codes.empty() ? r.codes.data() : t.codes.data());
  }
}

void StoreResults(const EstimationResult& r) {
  const int k = static_cast<int>(r.b.size()) - 1;
  // Clearing must precede the scalars below, or a value whose slot lies in this inclusive range
  // would be wiped. A clear_first of 0 skips it.
  if (r.clear_first > 0)
    for (int slot = r.clear_first; slot <= r.clear_last; ++slot) SetResultScalar(slot, 0.0);
  for (const ResultScalarValue& s : r.scalars) {
    if (!s.name.empty()) ScalarTable.name[At(s.slot)] = EngineName(s.name);
    SetResultScalar(s.slot, s.value);
  }
  const StoredVectors& v = r.stored;
  const std::vector<double>& stored_b = v.b.empty() ? r.b : v.b;
  const std::vector<double>& stored_V = v.V.empty() ? r.V : v.V;
  if (v.store) {
    if (!v.third_name.empty()) MatrixTable.name[At(3)] = EngineName(v.third_name);
    // Element 0 is unused, so an empty vector gives -1 and a lone element 0 gives 0; both pass a
    // null pointer and length 0.
    const int m = static_cast<int>(v.third.size()) - 1;
    StoreEstimationVectors(stored_b.data(), stored_V.data(), m > 0 ? v.third.data() : nullptr,
                           v.k != 0 ? v.k : k, m > 0 ? m : 0);
  }
  StoreLabels(r.labels, r.codes);
  // An entry flagged after_table was already stored by PublishEstimates, before the reports, so it
  // is not stored twice.
  if (!r.table_entry.after_table) StoreTableEntry(r);
  for (const auto& [slot, value] : r.prediction_parameters) PredictionParameters[At(slot)] = value;
  if (r.exit_code) SetExitCode(*r.exit_code);
}

}  // namespace

// Fixed order: table, early table entry, after_table hook, partials setup, reports, then stored
// results. Reports therefore run before StoreResults replaces scalars, vectors and labels. Returns
// false when it stops after the table.
bool PublishEstimates(EstimationResult& r, const std::function<void()>& reports) {
  if (r.door != TableDoor::kNone) {
    PostTable(r);
    // During an imputation run a pass ends here with nothing stored, unless the result asks
    // otherwise. A result with no table never reaches this test and goes on to store.
    if (IsImputationRunActive() && !r.stores_in_quiet_pass) return false;
  }
  if (r.table_entry.after_table) StoreTableEntry(r);
  if (r.after_table) r.after_table(r);
  const PartialsSetup& p = r.partials;
  if (p.type != FittedFunctionCode(FittedFunction::kNone)) {
    // Declared outside the inner block so that the pointer passed to SaveModelSetupForPartials is
    // still valid at the call. The tail extends b only when the setup has no b of its own.
    std::vector<double> table_b;
    if (p.b.empty()) {
      table_b = r.b;
      table_b.insert(table_b.end(), p.b_tail.begin(), p.b_tail.end());
    }
    SaveModelSetupForPartials(p.b.empty() ? table_b.data() : p.b.data(),
                              p.V.empty() ? r.V.data() : p.V.data(), p.list.data(), p.m1, p.m2,
                              p.type);
  }
  // For reports that need the new parameters. StoreResults writes the same values again
  // afterwards.
  if (r.parameters_before_reports)
    for (const auto& [slot, value] : r.prediction_parameters)
      PredictionParameters[At(slot)] = value;
  if (reports) reports();
  StoreResults(r);
  return true;
}

PartialsSetup LinearFunctionPartials(const std::vector<double>& b, const std::vector<double>& V,
                                     const std::vector<int>& list, int P) {
  PartialsSetup p;
  p.type = kPartialsLinearFunction;
  p.b = b;
  // One zero follows the coefficients: 3 of them, held in 4 elements, become 5 with element 4
  // zero. As b is then never empty, PublishEstimates ignores b_tail.
  p.b.push_back(0.0);
  p.V = V;
  p.list = list;
  p.m1 = P;
  p.m2 = P;
  return p;
}

EstimationResult QuietPosting() {
  EstimationResult r;
  r.door = TableDoor::kNone;
  // With the door, vector storing and exit code all off, publishing touches only what the caller
  // adds, such as scalars or labels.
  r.stored.store = false;
  r.exit_code.reset();
  return r;
}

void LabelRowsBySlots(EstimationResult& r, const std::vector<std::string>& labels) {
  const int k = static_cast<int>(labels.size());
  r.aux.assign(Z(k + 4), 0.0);
  r.codes.assign(Z(k + 1), 0);
  for (int i = 1; i <= k; ++i) {
    // Row i gets code i and borrows name slot i, while labels counts from 0. Slots are appended to
    // any already listed.
    r.codes[Z(i)] = i;
    r.label_slots.push_back({i, labels[Z(i - 1)]});
  }
  // Needed because slots 1 to k hold other names that must return after the table.
  r.restore_label_slots = true;
}

void SetLikelihoodScalars(EstimationResult& r, int kreg, int nreg, double logl) {
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  // Assignment drops scalars listed earlier, so add further ones after this call.
  r.scalars = {{kScalarKreg, static_cast<double>(kreg)},
               {kScalarNreg, static_cast<double>(nreg)},
               {kScalarLogl, logl}};
}

void PublishParameterLabels(const StoredLabels& labels) {
  StoreLabels(labels, labels.list);
}

// Posts the table alone: no reports, no stored results and no imputation test.
void PublishTable(EstimationResult& r) {
  PostTable(r);
}

}  // namespace tbk
