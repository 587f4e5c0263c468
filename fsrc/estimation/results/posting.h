// Results posting: every estimator hands its estimates to one of three doors instead of
// printing the coefficient table itself (estimator -> posting -> coefficient table).
// PostModelResults prints the table in an ordinary run; PostModelResultsWithMarker prints a
// partial-effects table; AccumulateReplicationEstimates also collects the estimates of
// bootstrap replications and of imputation passes and, at the last one, prints the combined
// results. The replication drivers (BOOTSTRAP, IMPUTE) own the rest of the state they share
// with the doors through the records below.
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/records/table_state.h"
#include "fsrc/estimation/results/coefficient_table.h"

namespace tbk {

inline constexpr int kImputationParameterLimit = 100;
inline constexpr int kImputationPackedLimit = 5050;  // 100 x 101 / 2

// The bootstrap settings and sums the doors read and fill are BootstrapAccumulator
// (fsrc/core/records/bootstrap_settings.h); ModelOutputHold and BootstrapFlag are in
// fsrc/estimation/records/table_state.h.

// The sums of the imputation passes for each of the 10 labels.
struct ImputationSumsRecord {
  Table<Table<double, kImputationParameterLimit>, kImputationLabels> mean{};
  Table<Table<double, kImputationPackedLimit>, kImputationLabels> cross{};
  Table<Table<double, kImputationPackedLimit>, kImputationLabels> within{};
};

// The doors, reached through PublishEstimates and PublishTable (estimation_result.h). Arrays
// are base pointers (b[1] the first element); V is in layout.form (the replication door: room
// for k*k whatever the form); codes are ParameterCode entries; work holds k+3 doubles.
void PostModelResults(int k, double* b, double* V, int* codes, double* aux, double* work,
                      const CoefficientTableLayout& layout = {});
void PostModelResultsWithMarker(int k, double* b, double* V, int* codes, double* aux, double* work,
                                int marker, const CoefficientTableLayout& layout = {});
void AccumulateReplicationEstimates(int k, double* b, double* V, int* codes, double* aux,
                                    double* work, int bootstrappable,
                                    const CoefficientTableLayout& layout = {});

// Every record of this header to its start-up state.
void ResetPostingRecords();

}  // namespace tbk
