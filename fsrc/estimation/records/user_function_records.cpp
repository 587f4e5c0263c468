// Storage of the records the user-function evaluator shares with lower floors (see the header).
#include "fsrc/estimation/records/user_function_records.h"

namespace tbk {

UserFunctionErrorCountsRecord UserFunctionErrorCounts;
UserFunctionSkipTableRecord UserFunctionSkipTable;
UtilityFunctionHooksRecord UtilityFunctionHooks;

void ResetUserFunctionSharedRecords() {
  UserFunctionErrorCounts = UserFunctionErrorCountsRecord{};
  UserFunctionSkipTable.active = 0;
  UserFunctionSkipTable.current_index = 0;
  for (auto& row : UserFunctionSkipTable.flag) row.fill(0);
}

}  // namespace tbk
