// Bootstrap and jackknife replication (see bootstrap_replication.h).
#include "fsrc/estimation/replication/bootstrap_replication.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/replication/draw_command.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
// The running results of the collection: packed cross products for a vector result, or the list of
// values for a scalar one. SetUp starts it afresh.
ReplicateMomentsRecord ReplicateMoments;
// The replicates themselves, one row per run, which End stores as BOOTSTRP. It stops growing at
// its size limit while the moments go on.
ReplicateStoreRecord ReplicateStore;

constexpr int kNotFoundError = 501;
constexpr int kShapeError = 502;
constexpr int kTooFewError = 503;
constexpr int kNeverChangedError = 504;
constexpr int kFewestScalarRuns = 21;  // 20 replications and the full-sample run
constexpr int kNamedSlots = 300;       // variable-name slots the table's rows borrow
constexpr int kResultNameSlot = 901;

constexpr std::string_view kNotVectorText = "Matrix specified in boot/jack setup is not a vector.";
constexpr std::string_view kTooLargeText = "Matrix specified in bootjack setup is too large (>300)";
constexpr std::string_view kVarbWarningText =
    "Warning:Can only save 150x150 matrix in VARB for bootstrap";
constexpr std::string_view kTooFewText = "Too few replications were run to finish analysis.";
constexpr std::string_view kRule = "+------------------------------------------+";

// What the first call saves for the end: the variable names the table borrows.
struct DriverState {
  Table<EngineName, kNamedSlots> names{};
};
// Filled by SetUp and copied back by FinishVector once the table is out.
DriverState Saved;

std::string_view MethodLabel(bool jackknife) {
  return jackknife ? "jackknife" : "bootstrap ";
}
std::string_view SamplesLabel(bool jackknife) {
  return jackknife ? "Jackknife" : "Bootstrap ";
}

// Runs a routine on a composed command text, the command text and number kept around it.
template <typename Routine>
void RunComposed(std::string text, int command_number, Routine&& routine) {
  // Fixed-width number fields leave blanks in the text: 'N=  100' becomes 'N=100'.
  std::erase(text, ' ');
  // Both guards put the old values back when the function returns, so the procedure's own command
  // survives the composed one.
  const RestoreOnExit command(CommandBuffer);
  const RestoreOnExit number(CurrentCommandNumber, command_number);
  CommandBuffer.Assign(text);
  routine();
}

// A failure ends the collection (the caller gives the sample back): the remaining runs of
// the procedure proceed as plain repetitions.
void Fail(int code, std::string_view text) {
  // The switches SetUp turned on are released before the report, so that the message is not held
  // back with the replicates' output.
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.ErrorBoxesOff = 0;
  ModelOutputHold = 0;
  int err = 0;
  ReportErrorText(code, text, err);
}

// The values of matrix slot s (by rows).
std::vector<double> MatrixValues(int slot) {
  // The result is 1-based: element 0 is an unused zero, and a 2 x 3 matrix fills elements 1 to 6.
  const auto k = static_cast<std::size_t>(slot);
  const int n = MatrixTable.rows[k] * MatrixTable.columns[k];
  std::vector<double> x(At(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) x[At(i)] = GetMatrixWorkElement(MatrixTable.start[k] + i - 1);
  return x;
}

// The sample of the next run: a drawn sample, or one observation left out.
void NextSample(int i) {
  // Call i prepares run i + 1. For the jackknife, call 5 puts observation 4 back and takes
  // observation 5 out, so that one observation at a time is missing.
  const BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  if (acc.jackknife == 1) {
    // The observation number is written in full: a fixed four-digit field would print
    // "****" from 10,000 on and leave the wrong observations out.
    RunComposed("jacknife=" + std::to_string(i - 1) + "$", kVerbInclude,
                &RunRejectOrIncludeCommand);
    RunComposed("jacknife=" + std::to_string(i) + "$", kVerbReject, &RunRejectOrIncludeCommand);
    return;
  }
  std::string text;
  // The sign of periods tells its meaning: 5 is a fixed count written as PDS=5, while -7 stands
  // for variable 7, whose name is written instead. Zero, or no group flag, draws single
  // observations.
  if (acc.group_flag == 1 && acc.periods > 0) {
    text = recio::FormatLine("('N=',I5,';PDS=',I4,';REP$')", {acc.draw_size, acc.periods});
  } else if (acc.group_flag == 1 && acc.periods < 0) {
    EngineName name;
    GetVariableName(-acc.periods, name);
    text = recio::FormatLine("('N=',I5,';PDS=',A8,';REP$')", {acc.draw_size, name.padded()});
  } else {
    text = recio::FormatLine("('N=',I5,';REP$')", {acc.draw_size});
  }
  RunComposed(text, kVerbDraw, &RunDrawCommand);
}

// Call 1: the result looked up, the sums set up, output held. False after a failure.
bool SetUp() {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  ReplicateMomentsRecord& mom = ReplicateMoments;
  // Both records are cleared first, so a failed set-up leaves no replicates from an earlier
  // collection for End to store.
  ReplicateStore = ReplicateStoreRecord{};
  mom = ReplicateMomentsRecord{};
  // A matrix of the given name is taken before a scalar of the same name.
  const int slot = FindMatrix(acc.result_name);
  if (slot > 0) {
    const auto k = static_cast<std::size_t>(slot);
    const int r = MatrixTable.rows[k];
    const int c = MatrixTable.columns[k];
    // A row or a column will do, and a 1 x 1 matrix passes as a vector of one element.
    if (r != 1 && c != 1) {
      Fail(kShapeError, kNotVectorText);
      return false;
    }
    const int n = r * c;
    if (n + 1 > kReplicateVectorLimit + 1) {
      Fail(kShapeError, kTooLargeText);
      return false;
    }
    acc.result_reference = slot;
    acc.full_value = MatrixValues(slot);
    // This is only a warning: the covariance and the table are still made, and FinishVector skips
    // VARB alone.
    if (n > kReplicateVarbLimit) {
      int err = 0;
      ReportErrorText(kShapeError, kVarbWarningText, err);
    }
    mom.n = n;
    // Room for a packed triangle of order n + 1, the extra row holding plain sums, plus the unused
    // element 0. With n = 3 that is 10 elements in use and 11 allotted.
    mom.sums.assign(At((n + 1) * (n + 2) / 2 + 1), 0.0);
  } else {
    const int s = FindScalar(acc.result_name);
    if (s == 0) {
      Fail(kNotFoundError,
           recio::FormatLine("(A9,' could not find estimated parameter ',A8)",
                             {MethodLabel(acc.jackknife == 1), acc.result_name.padded()}));
      return false;
    }
    // The sign keeps the kind of result: positive for a matrix slot, negative for a scalar slot.
    // Collect and the final step choose their branch by it.
    acc.result_reference = -s;
    acc.full_value.assign(At(2), 0.0);
    acc.full_value[At(1)] = ScalarTable.value[At(s)];
    mom.n = 1;
  }
  // Output stays off from here through all the replications, until the final step, a failure or
  // End turns it on.
  OutputSwitches.OutputSuppressed = 1;
  OutputSwitches.ErrorBoxesOff = 1;
  for (int j = 1; j <= kNamedSlots; ++j) Saved.names[At(j)] = VariableNameTable[At(j)];
  return true;
}

// Calls 2 .. R + 1: the replicate of run i - 1.
void Collect(int i, int R) {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  ReplicateMomentsRecord& mom = ReplicateMoments;
  ReplicateStoreRecord& store = ReplicateStore;
  // Call 1 saw the full sample, so call i brings replicate i - 1.
  const int r = i - 1;
  if (acc.result_reference > 0) {
    const int n = mom.n;
    std::vector<double> x;
    // On the last call under BootstrapFlag the named matrix may already hold the full-sample
    // estimates again, so the replicate is taken from last_replicate when that is long enough.
    if (BootstrapFlag == 1 && i == R + 1 && acc.last_replicate.size() >= At(n + 1))
      x.assign(acc.last_replicate.begin(), acc.last_replicate.begin() + n + 1);
    else
      x = MatrixValues(acc.result_reference);
    x.resize(At(n + 2), 0.0);
    // The appended 1 makes row n + 1 of the cross products the sums of the elements. For x = (a,
    // b, 1), row 3 gathers the sum of a, the sum of b and the count of runs.
    x[At(n + 1)] = 1.0;
    AccumulateCrossProducts(mom.sums.data(), x.data(), nullptr, n + 1, 1.0, 0);
    // The product is formed in long long so that it cannot overflow int. Past the limit a
    // replicate still enters the sums but is not stored, and rows keeps the number of the last one
    // stored.
    if (static_cast<long long>(r) * n + 1 <= kReplicateStoreLimit) {
      store.values.insert(store.values.end(), x.begin() + 1, x.begin() + n + 1);
      store.rows = r;
      store.columns = n;
    }
  } else {
    const double v = ScalarTable.value[At(-acc.result_reference)];
    // Element 0 is a filler, so that replicate r sits at values[r].
    if (mom.values.empty()) mom.values.assign(1, 0.0);
    mom.values.push_back(v);
    if (r <= kReplicateStoreLimit) {
      store.values.push_back(v);
      store.rows = r;
      store.columns = 1;
    }
  }
}

// The table's set-up shared by both results: output back; the heading over the names that
// the table takes.
TableHeadingLabels PrepareTable(bool jackknife) {
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.ErrorBoxesOff = 0;
  OptimizerSettings.confidence_level = 0.95;
  return {EngineName(), EngineName(jackknife ? "JckKnife" : "BootStrp")};
}

void PutLine(std::string_view line) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  // Lines beyond the page's capacity are dropped without a message.
  if (page.count >= kPageBufferLines) return;
  ++page.count;
  page.line[At(page.count)] = OutputLine(line);
}

// The final step of a scalar result. False after a failure.
bool FinishScalar(int R) {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  const bool jackknife = acc.jackknife == 1;
  // number_of_runs includes the full-sample run: 20 runs mean 19 replications and fail, 21 pass.
  if (acc.number_of_runs < kFewestScalarRuns) {
    Fail(kTooFewError, kTooFewText);
    return false;
  }
  const std::vector<double>& values = ReplicateMoments.values;
  const double full = acc.full_value[At(1)];
  // The moments are taken about the full-sample value, not the replicates' mean, so v includes the
  // squared bias. Each term is divided by R as it is added.
  double v = 0.0, m3 = 0.0, m4 = 0.0, lo = 1e10, hi = -1e10;
  for (int r = 1; r <= R && r < static_cast<int>(values.size()); ++r) {
    const double x = values[At(r)];
    const double d = x - full;
    v += d * d / R;
    m3 += d * d * d / R;
    m4 += d * d * d * d / R;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  // v is zero when no replicate differs from the full-sample value. Stopping here also keeps the
  // ratios below from dividing by zero.
  if (v == 0.0) {
    Fail(kNeverChangedError, recio::FormatLine("('Estimated result, ',A8,' never changed.')",
                                               {acc.result_name.padded()}));
    return false;
  }
  // The jackknife's variance is (R - 1)/R times the sum of squared deviations, as for a
  // vector result.
  if (jackknife) v *= (R - 1);
  const double sd = std::sqrt(v);
  const double skew = m3 / (sd * sd * sd);
  // The plain fourth-moment ratio; 3 is not subtracted.
  const double kurt = m4 / (v * v);

  ClearPageBuffer();
  PutLine(kRule);
  PutLine(
      recio::FormatLine("('| Results of ',A9,' estimation of model.|')", {MethodLabel(jackknife)}));
  PutLine(recio::FormatLine("('| Model has been reestimated',I8,' times.|')", {R}));
  PutLine("| The statistics shown below are centered  |");
  PutLine("| around the  original estimate  based on  |");
  PutLine("| the original full sample of observations.|");
  PutLine(recio::FormatLine("('| Result is ',A8,' = ',F19.5,1X,'|')",
                            {acc.result_name.padded(), full}));
  PutLine(recio::FormatLine("('| ',A9,' samples have',I5,' observations.|')",
                            {SamplesLabel(jackknife), acc.draw_size}));
  PutLine("| Estimate  RtMnSqDev  Skewness   Kurtosis |");
  PutLine(recio::FormatLine("('|',F9.5,F11.5,F10.5,F11.5,' |')", {full, sd, skew, kurt}));
  PutLine(recio::FormatLine("('| Minimum = ',F9.5,'  Maximum = ',F9.5,' |')", {lo, hi}));
  PutLine(kRule);

  EstimationResult table;
  table.heading_labels = PrepareTable(jackknife);
  // Element 0 is unused. A start value, when one was given, is shown as the estimate in place of
  // the full-sample value.
  table.b = {0.0, acc.start_count >= 1 ? acc.start_values[At(1)] : full};
  table.V = {0.0, v};
  table.codes = {kResultNameSlot, kResultNameSlot};
  table.label_slots = {{kResultNameSlot, std::string(acc.result_name.padded())}};
  table.results_header = false;
  table.door = TableDoor::kPlain;
  {
    // The hold is lifted for this one table, since a held table prints nothing, and its earlier
    // value returns at the end of the block.
    const RestoreOnExit hold(ModelOutputHold, 0);
    PublishTable(table);
  }
  if (acc.histogram == 1) {
    // Stored ahead of the command, because HISTOGRAM finds its data by this name.
    StoreNamedMatrix(std::span<const double>(ReplicateStore.values), EngineName("BOOTSTRP"),
                     ReplicateStore.rows, 1);
    // The histogram of the replicate values, run as the command HISTOGRAM would be.
    std::string title = recio::FormatLine("('Histogram of ',I3,1X,A9,' Replications for ',A8)",
                                          {R, MethodLabel(jackknife), acc.result_name.padded()});
    // Pads or cuts the title to exactly 52 characters.
    title.resize(52, ' ');
    RunModelCommandText("HISTOGRAM", "RHS=BOOTSTRP;TITLE=" + title + "$");
  }
  return true;
}

// The final step of a vector result.
void FinishVector(int R) {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  const bool jackknife = acc.jackknife == 1;
  const int n = ReplicateMoments.n;
  std::vector<double>& S = ReplicateMoments.sums;
  // Gives the full sample back before the results are made. The jackknife has no drawn sample, and
  // its rows come back in End.
  if (!jackknife) RunComposed("N=0$", kVerbDraw, &RunDrawCommand);

  // Row names: B001, B002, ... or the labels given.
  std::vector<LabelSlot> row_names;
  const std::string stem(acc.result_name.padded().substr(0, 5));
  // Row i takes name slot i + 1, and the second condition keeps this within the 300 slots saved,
  // so row 299 is the last one named.
  for (int i = 1; i <= n && i + 1 <= kNamedSlots; ++i) {
    std::string name = recio::FormatLine("(A5,I3.3)", {stem, i});
    std::erase(name, ' ');
    // A label given by the user replaces the numbered name, unless it is blank.
    if (i <= acc.label_count && !acc.labels[At(i)].blank())
      name = std::string(acc.labels[At(i)].padded());
    row_names.push_back({i + 1, name});
  }

  // The mean and the covariance of the replicates (packed n x n).
  acc.mean.assign(At(n + 1), 0.0);
  // Row n + 1 of the packed sums holds the totals, so dividing by R gives the means.
  for (int i = 1; i <= n; ++i) acc.mean[At(i)] = S[At(PackedIndex(n + 1, i))] / R;
  std::vector<double> cov(At(n * (n + 1) / 2 + 1), 0.0);
  // The bootstrap divides the centred sum of squares by R - 1. The jackknife multiplies it by (R -
  // 1)/R, because leave-one-out estimates lie close together.
  const double scale = jackknife ? (R - 1.0) / R : 1.0 / (R - 1.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      const int c = PackedIndex(i, j);
      // Two replicates of 1 and 3 give S = 10 and mean 2, so the centred sum is 10 - 2 * 4 = 2.
      // The bootstrap variance is then 2 and the jackknife's is 2 * 0.5 = 1.
      cov[At(c)] = (S[At(c)] - R * acc.mean[At(i)] * acc.mean[At(j)]) * scale;
    }

  // The estimates reported: the full-sample value (the named matrix holds the last
  // replicate's value unless the posting put the full-sample estimates back).
  std::vector<double> theta(acc.full_value.begin(), acc.full_value.begin() + n + 1);

  ClearPageBuffer();
  PutLine(kRule);
  PutLine(
      recio::FormatLine("('| Results of ',A9,' estimation of model.|')", {MethodLabel(jackknife)}));
  PutLine(recio::FormatLine("('| Model has been reestimated',I8,' times.|')", {R}));
  if (acc.bias == 1) {
    PutLine("| Coefficients shown below are the bias    |");
    PutLine("| corrected estimates using the jackknife. |");
  } else {
    PutLine("| Coefficients shown below are the original|");
    PutLine("| model estimates based on the full sample.|");
  }
  PutLine(recio::FormatLine("('| ',A9,' samples have',I5,' observations.|')",
                            {SamplesLabel(jackknife), acc.draw_size}));
  PutLine(recio::FormatLine("('| Estimated parameter vector is ',A8,'.  |')",
                            {acc.result_name.padded()}));
  PutLine("| Estimated variance matrix saved as VARB. |");
  PutLine(kRule);

  // The jackknife bias correction: with R = 10, a full-sample value of 2.0 and a mean of 2.1, the
  // estimate becomes 20 - 18.9 = 1.1.
  if (acc.bias == 1)
    for (int i = 1; i <= n; ++i) theta[At(i)] = R * theta[At(i)] - (R - 1) * acc.mean[At(i)];
  // A full set of start values replaces the estimates, bias-corrected ones included. A set of
  // another length is ignored.
  if (acc.start_count == n)
    for (int i = 1; i <= n; ++i) theta[At(i)] = acc.start_values[At(i)];

  // Called in both cases below, because it also turns the output back on.
  const TableHeadingLabels heading = PrepareTable(jackknife);
  // With BootstrapFlag at 1 no table is published here, and the page composed above is thrown
  // away.
  if (BootstrapFlag != 1) {
    EstimationResult table;
    table.heading_labels = heading;
    table.b = theta;
    table.V = cov;
    table.form = CovarianceForm::kPacked;
    table.aux = acc.mean;
    table.codes.assign(At(n + 1), 0);
    // The codes point to the same slots, i + 1, as the row names built above.
    for (int i = 1; i <= n; ++i) table.codes[At(i)] = i + 1;
    table.label_slots = std::move(row_names);
    table.results_header = false;
    table.bootstrappable = false;
    PublishTable(table);
  } else {
    ClearPageBuffer();
  }

  // The results: the named matrix, VARB (within its 150 x 150 area), the names back.
  if (n <= kReplicateVarbLimit) {
    // The packed triangle is spread into a full symmetric matrix by rows; cov counts from 1 and
    // full from 0.
    std::vector<double> full(static_cast<std::size_t>(n) * n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        full[static_cast<std::size_t>((i - 1) * n + j - 1)] = cov[At(PackedIndex(i, j))];
    StoreNamedMatrix(full, EngineName("VARB"), n, n);
  }
  // Done after the table, which may have used these slots for its row names.
  for (int j = 1; j <= kNamedSlots; ++j) VariableNameTable[At(j)] = Saved.names[At(j)];
  const int slot = acc.result_reference;
  const auto k = static_cast<std::size_t>(slot);
  // The final estimates go back into the named matrix only if its slot still exists and still
  // holds n elements, so that a matrix of another size is not overwritten.
  if (slot <= MatrixTable.count && MatrixTable.rows[k] * MatrixTable.columns[k] == n)
    for (int i = 1; i <= n; ++i) SetMatrixWorkElement(theta[At(i)], MatrixTable.start[k] + i - 1);
}

// The end of the replications: the counter variable gone, BOOTSTRP, the sample back.
void End(int R) {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  const int n_obs = R;
  // With the count at zero, later calls of RunBootstrapOrJackknife return at once. This is what
  // ends the collection, after a failed set-up as well.
  acc.number_of_runs = 0;
  if (acc.jackknife == 1) {
    // Brings back whichever observation is still left out. It must run before the delete below,
    // since it selects by the counter variable.
    RunComposed("jacknife>0&jacknife<=" + std::to_string(n_obs + 1) + "$", kVerbInclude,
                &RunRejectOrIncludeCommand);
    // The procedure's current command is set to 0 for the delete alone and returns at the end of
    // this block.
    const RestoreOnExit current(ProcedureBuffer.current_command, 0);
    RunComposed("jacknife$", kVerbDelete, [] { CleanUpAfterDataChange(0); });
  } else if (DrawnSampleSwitch == 1) {
    // Needed for a scalar result, whose final step does not give the drawn sample back itself.
    RunComposed("N=0$", kVerbDraw, &RunDrawCommand);
  }
  // Without a stored replicate, as after a failed set-up, no BOOTSTRP is written.
  if (ReplicateStore.rows > 0)
    StoreNamedMatrix(std::span<const double>(ReplicateStore.values), EngineName("BOOTSTRP"),
                     ReplicateStore.rows, ReplicateStore.columns);
  OutputSwitches.OutputSuppressed = 0;
  OutputSwitches.ErrorBoxesOff = 0;
  ModelOutputHold = 0;
}

}  // namespace

// Drops the collected replicates and sums only; the accumulator with its run count is left as it
// is.
void ResetBootstrapReplication() {
  ReplicateMoments = ReplicateMomentsRecord{};
  ReplicateStore = ReplicateStoreRecord{};
}

// One call follows each run of the procedure, and replication_index tells which. With 101 runs R
// is 100: call 1 sets up from the full sample and draws the first sample, calls 2 to 100 collect a
// replicate and prepare the next sample, and call 101 collects the last one and reports.
void RunBootstrapOrJackknife() {
  BootstrapAccumulatorRecord& acc = BootstrapAccumulator;
  // Zero runs means that no collection is under way.
  if (acc.number_of_runs == 0) return;
  // A failure here ends the collection, not the procedure's runs.
  const RestoreOnExit error_flag(ProcedureRunState.error_flag);
  ++acc.replication_index;
  const int i = acc.replication_index;
  const int R = acc.number_of_runs - 1;
  if (i == 1) {
    if (!SetUp()) {
      // Called after a failure too, so that the sample and the output switches are restored.
      End(R);
      return;
    }
    if (R >= 1) NextSample(i);
    return;
  }
  Collect(i, R);
  // The last replicate needs no further sample, so call R + 1 falls through to the results.
  if (i <= R) {
    NextSample(i);
    return;
  }
  OutputSwitches.OutputSuppressed = 0;
  ModelOutputHold = 0;
  if (BootstrapFlag == 0)
    WriteOutputFormat("('Completed ',I5,' ',A9,' iterations.')",
                      {R, MethodLabel(acc.jackknife == 1)});
  if (acc.result_reference < 0) {
    // The returned flag is not needed: after too few runs or an unchanging result, End still has
    // to clean up.
    FinishScalar(R);
  } else {
    FinishVector(R);
  }
  End(R);
}

}  // namespace tbk
