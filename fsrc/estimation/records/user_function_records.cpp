// Storage of the records the user-function evaluator shares with lower floors (see the header).
#include "fsrc/estimation/records/user_function_records.h"

namespace tbk {

UserFunctionErrorCountsRecord UserFunctionErrorCounts;

void ResetUserFunctionSharedRecords() {
  UserFunctionErrorCounts = UserFunctionErrorCountsRecord{};
}

}  // namespace tbk
