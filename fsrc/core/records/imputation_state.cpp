// The imputation run state (see imputation_state.h).
#include "fsrc/core/records/imputation_state.h"

#include <string>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "platform/recio/format.h"

namespace tbk {

ImputationRunStateRecord ImputationRunState;

bool IsImputationRunActive() {
  return ImputationRunState.replication_mode == 1 && ImputationRunState.pass_counter > 1;
}

bool IsImputationRunOn() {
  return ImputationRunState.replication_mode == 1;
}

void ReportImputationProgress(ImputationProgress moment) {
  const ImputationRunStateRecord& run = ImputationRunState;
  if (run.replication_mode != 1 || run.progress_switch != 1) return;
  constexpr std::string_view kPrefix = "[Imputation] ";
  const int m = run.number_of_passes - 1;
  std::string line;
  switch (moment) {
    case ImputationProgress::kBegin:
      line = recio::FormatLine("(A13,'Begin executing',I4,' imputation/estimation procs.')",
                               {kPrefix, m});
      break;
    case ImputationProgress::kPassDone:
      line = recio::FormatLine("(A13,'Executed imputation/estimation procedure',I4,' of',I4)",
                               {kPrefix, m + 1 - run.pass_counter, m});
      break;
    case ImputationProgress::kCompleted:
      line =
          recio::FormatLine("(A13,'Completed',I4,' imputation/estimation procs.')", {kPrefix, m});
      break;
    case ImputationProgress::kModelEstimated:
    case ImputationProgress::kEstimatesCombined: {
      const int d = run.label_index;
      const EngineName label =
          d >= 1 && d <= kImputationLabels ? run.labels[static_cast<std::size_t>(d)] : EngineName();
      line = moment == ImputationProgress::kModelEstimated
                 ? recio::FormatLine(
                       "(A13,1X,A8,';',I4,' of',I4,'. Estimated model with imputed data.')",
                       {kPrefix, label.padded(), m + 1 - run.pass_counter, m})
                 : recio::FormatLine(
                       "(A13,': Completed',I3,' estimations of ',A8,' with imputed data.')",
                       {kPrefix, m, label.padded()});
      break;
    }
  }
  WriteOutputText(line, kStyleError);
}

}  // namespace tbk
