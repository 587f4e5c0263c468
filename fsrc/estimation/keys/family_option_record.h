// The accessors of the command's family options slot (fsrc/core/records/family_options.h).
// The slot holds one record, the family's of the command being read; it is emptied
// with the switches before every model command (ResetModelCommandSwitches calls
// ResetModelOptionRecords), so a command never sees another command's keys, and no family keeps
// a record of its own between commands.
#pragma once

#include "fsrc/core/records/family_options.h"

namespace tbk {

// The slot the option readers fill while the pre-scan reads a model command (model_options.cpp);
// PrescanModelCommand copies what it holds into the command's record at its end.
FamilyOptionSlot& CommandFamilyOptions();

// The record of type R of the model command being read (a fresh one on the first key), for the
// family's option readers.
template <typename R>
R& FillCommandOptions() {
  return CommandFamilyOptions().Fill<R>();
}

// The record of type R of the last model command read: a copy of the keys its readers filled,
// or R's defaults when the command gave none. A command run inside another replaces it; the
// routines that read their command's record (ModelCommandRecord::family_options) keep theirs.
template <typename R>
R CommandOptions() {
  return CommandFamilyOptions().Read<R>();
}

}  // namespace tbk
