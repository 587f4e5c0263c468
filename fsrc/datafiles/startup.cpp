// Engine start-up and the workspace reset (see startup.h). ResetWorkspace gives the core's
// records, the random generators and this floor's records their initial contents, then calls
// the reset routines that the subsystems above installed.
#include "fsrc/datafiles/startup.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/records/result_matrix_labels.h"
#include "fsrc/core/records/string_table.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/transform_reset.h"
#include "platform/recio/format.h"

namespace tbk {

SubsystemResetRoutinesRecord SubsystemResetRoutines;

namespace {

StartupStateRecord StartupState;

constexpr int kBannerLimit = 2;
constexpr int kDiscardedUniforms = 1000;

constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kProductVersion = "VOSKAR 6  ";  // a 10-character field
constexpr std::string_view kProductDescription =
    "Version 6 of VOSKAR with TARBEK 11 - Econometrics";
constexpr std::string_view kInitializingText = "Initializing VOSKAR Version 6 (Sep 7, 2016)";

// The block letters of the extension product's name, then the base product's name.
constexpr std::string_view kBlockLetters[8] = {
    "     V   V   OOO    SSSS  K   K   AAA   RRRR",
    "     V   V  O   O  SS     K  K   A   A  R   R",
    "      V V   O   O     SS  KKK    AAAAA  RRRR",
    "       V     OOO   SSSS   K   K  A   A  R   R",
    "     TTTTT   AAA   RRRR   BBBB   EEEEE  K   K",
    "       T    A   A  R   R  BBB    EEE    K  K",
    "       T    AAAAA  RRRR   B   B  E      KKK",
    "       T    A   A  R   R  BBBB   EEEEE  K   K",
};

EngineClockTime SystemClock() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (end != epoch && *end == '\0' && seconds >= 0) {
      now = static_cast<std::time_t>(seconds);
      gmtime_r(&now, &parts);
    } else {
      localtime_r(&now, &parts);
    }
  } else {
    localtime_r(&now, &parts);
  }
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

EngineClock CurrentClock = &SystemClock;

void WriteBanner() {
  std::string date;
  std::string time;
  FormatBannerDateTime(ReadEngineClock(), date, time);

  OutputStyleWord = kStyleHighlight;
  ClearPageBuffer();
  const std::string frame = recio::FormatLine("('O',57('-'),'O')");
  auto& page = OutputPageBuffer;
  page.line[1] = frame;
  page.line[2] = recio::FormatLine("('| ',A10,'(tm)   ',A9,2X,A12,',',1X,A10,'    |')",
                                   {kProductVersion, "", date, time});
  std::string description(kProductDescription);
  description.resize(52, ' ');  // a 52-character field, left-justified
  page.line[3] = recio::FormatLine("('| ',A52,4X,'|')", {description});
  page.line[4] = frame;
  page.count = 4;

  OutputStyleWord = kStyleBold;
  const std::string rule(52, '=');
  WriteOutputLine("");
  WriteOutputLine(rule);
  for (std::string_view letters : kBlockLetters) WriteOutputLine(letters);
  WriteOutputLine("");
  WriteOutputLine(rule);
  WriteOutputLine("");

  OutputStyleWord = kStyleHighlight;
  FlushPageBuffer();
  WriteOutputFormat("(7('-'),A46,6('-'))", {kInitializingText});
  WriteOutputFormat("(59('-'))", {});
  WriteOutputLine("");
  OutputStyleWord = kStylePlain;
}

// The output writer's part of the reset. RESET is a fresh start: an output file opened by
// OPEN;OUTPUT= is closed with everything written to it so far (the window keeps showing the
// output), and later lines go to no file until the next OPEN;OUTPUT=.
void ResetOutputState() {
  if (OutputFileState.open == 1) CloseEngineFile(OutputFileState.unit);
  OutputFileState.lines_written = 0;
  OutputFileState.results_page = 0;
  OutputFileState.unit = 0;
  OutputFileState.open = 0;
  if (OutputSwitches.InputMode == 0) {
    OutputFileState.unit = kStandardOutputUnit;
    OutputFileState.open = 1;
  }
  TraceState.run_log_line = 0;
  TraceState.page_counter = 0;
  TraceState.line_counter = 0;
  TraceState.repetition_counter = 0;
  TitleText.assign(kTitleLength, ' ');
  SampleStatusLines = SampleStatusLinesRecord{};
}

// Random numbers: MRG32k3a seeded with 0 and 1,000 uniforms discarded. The simulation
// commands' shared normals are drawn next, by the first reset routine that draws.
void ResetRandomNumbers() {
  ResetRandomGenerators();
  SelectRandomGenerator(1);
  SetRandomSeed(0.0);
  for (int i = 0; i < kDiscardedUniforms; ++i) (void)DrawUniform();
}

}  // namespace

void ClearStartupBanners() {
  StartupState = StartupStateRecord{};
}

EngineClock SetEngineClock(EngineClock clock) {
  EngineClock old = CurrentClock;
  CurrentClock = clock != nullptr ? clock : &SystemClock;
  return old;
}

EngineClockTime ReadEngineClock() {
  return CurrentClock();
}

void FormatBannerDateTime(const EngineClockTime& t, std::string& date, std::string& time) {
  const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
  date = recio::FormatLine("(A3,' ',I2.2,', ',I4)", {kMonthNames[month - 1], t.day, t.year});
  int hour = t.hour;
  std::string_view half = "A";
  if (hour > 11) {
    half = "P";
    hour -= 12;
  }
  if (hour == 0) hour = 12;
  time = recio::FormatLine("(I2.2,':',I2.2,':',I2.2,A1,'M')", {hour, t.minute, t.second, half});
}

void InitializeOutputUnits() {
  ResetOutputRecords();
  InputUnits.base = kStandardInputUnit;
  InputUnits.current = kStandardInputUnit;
}

void InitializeEngine() {
  InitializeOutputUnits();
  ResetWorkspace();
  for (SubsystemRoutine routine : SubsystemResetRoutines.at_startup) routine();
}

void ResetDataFileRecords() {
  ResetObservationLabelTable();
  ResetExportUnit();
  ResetProjectFileRecords();
}

void ResetWorkspace() {
  if (StartupState.banners_written < kBannerLimit) WriteBanner();
  ++StartupState.banners_written;

  // The core's records: data area, names, scalars, matrices, namelists, sample flags, the
  // observation loop, procedures, definitions, the STRING texts and the output writer.
  ResetWorkspaceRecords();
  ResetObservationLoopRecords();
  ResetVariableListRecords();
  for (std::string& text : StringTable.text) text.clear();
  ClearProcedureRecords();
  ResetProcedureRunState();
  CommandLoopState.ModelTimerSwitch = 0;
  ResetDefinitionRecords();
  ImputationRunState.replication_mode = 0;
  ResetModelResultsStore();
  ResetResultMatrixLabels();
  ResetOutputState();

  ResetRandomNumbers();

  ResetTransformRecords();
  ResetDataFileRecords();
  for (SubsystemRoutine routine : SubsystemResetRoutines.at_reset) routine();
}

}  // namespace tbk
