// The state of a multiple-imputation run of EXECUTE (ImputationRunState): the replication
// mode, the pass counter that counts the M+1 passes down to 0, the model labels whose
// estimates are combined and the progress switch. The command loop and the imputation
// commands write it; the posting doors (posting.h) and the output writer read it.
// Written by the imputation commands of the estimation framework (fsrc/estimation).
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kImputationLabels = 10;

struct ImputationRunStateRecord {
  int replication_mode = 0;  // 1 while an EXECUTE;Impute run is going on
  int pass_counter = 0;      // M, M-1, ..., 0 over the passes
  int number_of_passes = 0;  // M + 1
  int label_index = 0;       // 0: the model takes no part; else 1..10 (its ;IMPUTATION label)
  Table<EngineName, kImputationLabels> labels{};  // the first defaults to MODEL_01
  int progress_switch = 0;                        // 1: progress lines were asked for
  int current_data_set = 0;                       // the imputed data set in use (0 none)
};
extern ImputationRunStateRecord ImputationRunState;

// 1 when the replication mode is 1 and the pass counter is above 1 (the quiet passes).
bool IsImputationRunActive();
// 1 while the replication mode is 1.
bool IsImputationRunOn();

// The moments of an imputation run that write a progress line.
enum class ImputationProgress {
  kBegin,              // the run starts
  kPassDone,           // after each pass
  kCompleted,          // the run ends
  kModelEstimated,     // the posting door, after each pass's estimates
  kEstimatesCombined,  // the posting door, after their combination
};

// One progress line of an imputation run, to the output window only (style 2), while the
// run is on and its progress lines were asked for.
void ReportImputationProgress(ImputationProgress moment);

}  // namespace tbk
