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
#include <vector>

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

// What lasts for the whole program run: the banners written so far (startup.cpp). The tests
// clear it, so that the next start writes the banner again.
struct StartupStateRecord {
  int banners_written = 0;  // the banner is written while this is below 2
};
void ClearStartupBanners();

// The start-up and reset routines of the subsystems above this floor. Each subsystem resets
// its own records in its own routine; the dispatch layer installs them, in floor order, and
// installing again replaces the lists. ResetWorkspace calls every reset routine after the
// core's and this floor's records and the random generators; InitializeEngine calls every
// start-up routine once, after its first reset.
using SubsystemRoutine = void (*)();
struct SubsystemResetRoutinesRecord {
  std::vector<SubsystemRoutine> at_reset;
  std::vector<SubsystemRoutine> at_startup;
};
extern SubsystemResetRoutinesRecord SubsystemResetRoutines;

// Sizes of the work areas, the output units, ResetWorkspace, then the subsystems' start-up
// routines (the estimation defaults among them).
void InitializeEngine();
// The units and switches of the output writer: input 5, output 6, InputMode 2 (no command
// stream yet), nothing suppressed, no output file.
void InitializeOutputUnits();
// The RESET command: the banner (first two calls only), then every record's initial state.
void ResetWorkspace();

// The data files' own records: the observation labels, the export unit and the project
// file's switch block words and carried items.
void ResetDataFileRecords();

// The banner's two formatted stamps: "Dec 12, 2026" and "01:44:24PM".
void FormatBannerDateTime(const EngineClockTime& t, std::string& date, std::string& time);

}  // namespace tbk
