// The keys of MIMIC, the multiple indicators, multiple causes model, and the record they fill,
// which the command's record holds (ModelCommandRecord::family_options). Dispatch registers
// MimicOptionTable() with the model number; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/core/records/family_options.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

inline constexpr int kMimicRowSlots = 20;
inline constexpr int kMimicRowVariables = 30;

// MIMIC's keys of one command: the variables of each ;EQn= (or ;FNn=) row as the scan read
// them (the first 30), kept in the command's slot. The set-up reads the rows again from the
// text; the scan checks their names.
struct MimicOptionsRecord final : FamilyOptionRecord {
  Table<Table<int, kMimicRowVariables>, kMimicRowSlots> row{};
  Table<int, kMimicRowSlots> row_count{};
  int model_position = 0;  // ;Model=...: where the model's text starts
};

// The rows of the model's keys (the table outlives the run). Its other keys stay in the shared
// words its driver reads.
const ModelOptionTable& MimicOptionTable();

}  // namespace tbk
