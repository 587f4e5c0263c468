// The accessors of the command's family options slot (fsrc/core/records/family_options.h).
// The slot holds one record, the family's of the command being read; it is emptied
// with the switches before every model command (ResetModelCommandSwitches calls
// ResetModelOptionRecords), so a command never sees another command's keys, and no family keeps
// a record of its own between commands.
#pragma once

#include "fsrc/core/records/family_options.h"

namespace tbk {

// The slot of the model command being read (model_options.cpp).
FamilyOptionSlot& CommandFamilyOptions();

// The record of type R of the model command being read (a fresh one on the first key), for the
// family's option readers.
template <typename R>
R& FillCommandOptions() {
  return CommandFamilyOptions().Fill<R>();
}

// The record of type R of the model command being run, for the family's commands: a copy of the
// keys its readers filled, or R's defaults when the command gave none.
template <typename R>
R CommandOptions() {
  return CommandFamilyOptions().Read<R>();
}

}  // namespace tbk
