// The CALC language's lasting settings (see calc_records.h).
#include "fsrc/matrixcalc/calc_records.h"

namespace tbk {

int MvnReplicationCount = kDefaultMvnReplications;

bool IsProtectedResultScalar(int slot, ScalarAssigner who) {
  if (who == ScalarAssigner::kMatrix) return slot >= 1 && slot <= 12;
  return slot >= 1 && slot <= 14 && slot != 5;
}

void ResetCalcRecords() {
  MvnReplicationCount = kDefaultMvnReplications;
}

}  // namespace tbk
