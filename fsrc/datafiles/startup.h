// Engine start-up and the workspace reset. The user interface (or the batch runner) calls
// InitializeEngine once when the program starts: it fixes the sizes of the work areas, sets
// the input and output units, empties the workspace and sets the estimation defaults. Once
// the data area is allocated the runner sends a RESET, which is ResetWorkspace: every shared
// record back to its initial contents and the data area shaped in rows of 900 slots, every
// cell missing. The first two resets of a program run write the start-up banner.
//
// The banner's date and time come from EngineClock, which tests (and runners that want
// repeatable output) replace with SetEngineClock.
#pragma once

#include <string>

namespace tbk {

// A moment of the engine's clock (local civil time).
struct EngineClockTime {
  int year = 2000;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;  // 0..23
  int minute = 0;
  int second = 0;
};
using EngineClock = EngineClockTime (*)();

// Installs clock (nullptr: the system clock) and returns the one it replaces. The system
// clock reads the local time, or the UTC time of the SOURCE_DATE_EPOCH environment variable
// (seconds since 1970) when that is set, so a runner can make its output repeatable.
EngineClock SetEngineClock(EngineClock clock);
EngineClockTime ReadEngineClock();

// What lasts for the whole program run: the banners written so far.
struct StartupStateRecord {
  int banners_written = 0;  // the banner is written while this is below 2
};
extern StartupStateRecord StartupState;

// The resets of records whose subsystems keep them in their own files. Each subsystem
// installs its routine here (the dispatch layer does so at start-up); ResetWorkspace calls
// every installed one after the records it resets itself.
struct WorkspaceResetHooksRecord {
  void (*last_model)() = nullptr;        // last model "LSTMODEL" / "None Yet"; stored models 0
  void (*label_lists)() = nullptr;       // label lists: count 0
  void (*project_switches)() = nullptr;  // words 1 and 127 of ProjectSwitchBlock
  void (*date_scheme)() = nullptr;       // undated; the three date-name slots blank
  // ProcedureRunState: loop-index scalar, EXECUTE tag-subsample words and local-name counts 0.
  void (*procedure_run)() = nullptr;
  // The FOR[...] iteration's pooled flag 0.
  void (*loop_words)() = nullptr;
  // Observation tags (count, switch, tag variable) and the panel and choice set-ups are reset
  // by ResetWorkspace itself; a hook installed here runs besides.
  void (*observation_tags)() = nullptr;
  void (*panel_and_choice)() = nullptr;
  void (*export_unit)() = nullptr;  // ExportUnit 0
  // The single words of other commands: partial effects, MATRIX, CREATE, and the four words
  // READ and WRITE keep before MessageBuffer.
  void (*language_words)() = nullptr;
  // The estimators' working records: posting, the coefficient table, the least-squares core.
  void (*model_results)() = nullptr;
  // Right after the generators are reseeded and warmed up: the shared draw table and the
  // replication count of the simulation commands (the draws keep their place in the stream).
  void (*simulation_draws)() = nullptr;
  // Single words of subsystems above this one: the largest MATRIX result, the Halton
  // settings, the plot request's option words.
  void (*subsystem_words)() = nullptr;
  // Once, at start-up: the capacities of the panel-data estimators.
  void (*engine_capacities)() = nullptr;
};
extern WorkspaceResetHooksRecord WorkspaceResetHooks;

// Sizes of the work areas, the output units, ResetWorkspace, DefaultsCommand(-1).
void InitializeEngine();
// The units and switches of the output writer: input 5, output 6, InputMode 2 (no command
// stream yet), nothing suppressed, no output file.
void InitializeOutputUnits();
// The RESET command: the banner (first two calls only), then every record's initial state.
void ResetWorkspace();

// The banner's two formatted stamps: "Dec 12, 2026" and "01:44:24PM".
void FormatBannerDateTime(const EngineClockTime& t, std::string& date, std::string& time);

}  // namespace tbk
