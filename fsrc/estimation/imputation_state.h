// The state of an imputation or replication procedure run by EXECUTE. For now only the words
// that the output writer and the command loop read: the replication mode (1 while the
// procedure runs in replication mode) and the pass counter (counting down the passes). The
// imputation framework fills in the rest when it is built.
#pragma once

namespace tbk {

struct ImputationRunStateRecord {
  int replication_mode = 0;  // 1 while a procedure runs in replication mode
  int pass_counter = 0;      // passes remaining, counting down
};
extern ImputationRunStateRecord ImputationRunState;

// True while a replication run has passes after the current one: the page flush and the
// other repeated printing stay silent then.
bool IsImputationRunActive();
// True while an imputation run is in progress.
bool IsImputationRunOn();

}  // namespace tbk
