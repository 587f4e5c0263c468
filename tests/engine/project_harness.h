// What the project-file tests share: an engine with every routine installed and a data area
// of a chosen size, a digest of every workspace record (to see that a refused LOAD changed
// nothing and that SAVE, RESET, LOAD gives everything back), and the rich workspace that the
// independent reader's reference files were made from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/units.h"
#include "tests/support/recording_bridge.h"

namespace tbk::testing {

// Gives the same reading on each call, so output that carries the engine's time does not change
// from one test run to the next.
inline EngineClockTime ProjectTestClock() {
  return EngineClockTime{2026, 12, 12, 14, 5, 9};
}

inline std::string ProjectOracle(const std::string& name) {
  return std::string(TBK_SOURCE_DIR) + "/tests/oracle/project/" + name;
}

// Binary mode keeps the bytes as they are on disk, CR LF pairs included. A file that cannot be
// opened gives an empty string, just as an empty file does.
inline std::string ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An existing file is replaced. The unnamed stream is destroyed at the end of the statement, which
// flushes and closes the file before the caller can reopen it.
inline void WriteBinaryFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The engine as the batch runner starts it, with a data area of `cells` cells.
class ProjectHarness {
 public:
  // The default is 1,800,000 cells. Both bridge_ and area_ are constructed before this body runs.
  // Units left open by an earlier test are closed first, and the clock in force is kept for the
  // destructor. The workspace is reset a second time once the routines are installed and the
  // missing value code is -999.
  explicit ProjectHarness(std::int64_t cells = 900 * 2000) : area_(cells) {
    recio::CloseAllUnits();
    InitializeEngine();
    previous_clock_ = SetEngineClock(&ProjectTestClock);
    ResetWorkspace();
    InstallCommandRoutines();
    MissingValueCode = -999.0;
    ResetWorkspace();
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/tbkprojXXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
    // Cleared last, so that whatever the start-up steps wrote is not counted among a test's lines
    // or errors.
    bridge_.Clear();
  }
  // The engine's state is global and outlives the harness, so the writer, clock, command number
  // and missing value code are put back for the next test. Units are closed before the directory
  // holding their files is removed; area_ and bridge_ are still alive throughout this body.
  ~ProjectHarness() {
    recio::CloseAllUnits();
    ProjectFileWriter = nullptr;
    SetEngineClock(previous_clock_);
    CurrentCommandNumber = 0;
    MissingValueCode = -999.0;
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }
  // A copy would share dir_, and the first of the two to be destroyed would delete the directory
  // under the other.
  ProjectHarness(const ProjectHarness&) = delete;
  ProjectHarness& operator=(const ProjectHarness&) = delete;

  // Writes the text as a command file, replacing that of the previous call, and runs the command
  // loop on it. The added STOP ends the run, so callers leave it out. Nothing is reset or cleared
  // here: a later call works on the workspace the earlier one left, and this is how a test can
  // SAVE in one call and LOAD in another.
  void Run(const std::string& text) {
    CommandFileName = dir_ + "/tbkrun";
    std::ofstream(CommandFileName, std::ios::binary) << text << "\r\nSTOP";
    ExecuteCommands();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  std::vector<std::string> Lines() const { return bridge_.OutputTexts(); }
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const auto& l : bridge_.output)
      if (l.style == kStyleError) e.push_back(l.text);
    return e;
  }
  // Looks for the text inside one output line at a time; a message broken over two lines is not
  // found by a search that spans the break.
  bool Has(const std::string& text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Dump() const {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
  }
  CDataArea& area() { return area_; }

  RecordingBridge bridge_;

 private:
  CDataArea area_;
  std::string dir_;
  // The clock that SetEngineClock returned in the constructor, held so the destructor can
  // reinstall it.
  EngineClock previous_clock_ = nullptr;
};

// ---------------------------------------------------------------- the digest

inline std::string Exact(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", x);
  return b;
}

using Digest = std::map<std::string, std::string>;

// Every record SAVE and LOAD touch, one text per record. With cells, every cell of the data
// area and every flag word; otherwise the rows and words below DataRowMark.
inline Digest WorkspaceDigest(bool cells = true) {
  // Each section below writes its record to s and ends with take, so a difference can be reported
  // by section name. Counts are written ahead of the entries, and entries past a count are mostly
  // left out because they hold nothing in use.
  Digest d;
  std::ostringstream s;
  // Files the text gathered so far under key and empties the stream. Without the emptying, each
  // section would repeat those before it and one difference would show up in all later sections. A
  // key used twice would overwrite the earlier text.
  auto take = [&](const char* key) {
    d[key] = s.str();
    s.str("");
  };
  s << ScalarTable.count;
  for (int k = 1; k <= ScalarTable.count; ++k)
    s << "|" << ScalarTable.name[At(k)].padded() << "=" << Exact(ScalarTable.value[At(k)]);
  take("scalars");
  const MatrixTableRecord& m = MatrixTable;
  s << m.count;
  for (int k = 1; k <= m.count; ++k) {
    s << "|" << m.name[At(k)].padded() << " " << m.start[At(k)] << " " << m.rows[At(k)] << "x"
      << m.columns[At(k)] << ":";
    // The elements lie one after another from start: a 2x3 matrix starting at 5 is read from 5 to
    // 10. The start is part of the text too, so a matrix that comes back at another place counts
    // as changed.
    for (int i = 0; i < m.rows[At(k)] * m.columns[At(k)]; ++i)
      s << Exact(GetMatrixWorkElement(m.start[At(k)] + i)) << ",";
  }
  take("matrices");
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  s << h.kind << " " << h.first_word << " " << h.count;
  // The three arrays are written whole, not just up to count, so leftovers behind the used part
  // must match as well.
  for (double c : h.coefficient) s << " " << Exact(c);
  for (int v : h.variable) s << " " << v;
  for (double c : h.covariance) s << " " << Exact(c);
  take("held");
  const ProcedureBufferRecord& pb = ProcedureBuffer;
  s << pb.next_slot << " " << pb.current_command;
  // next_slot is one past the last slot in use: with 3, slots 1 and 2 are written, and with 1 none
  // is. The slots field of a library entry is read the same way below.
  for (int i = 1; i < pb.next_slot; ++i)
    s << "|" << pb.start[At(i)] << "," << pb.end[At(i)] << "," << pb.line_number[At(i)];
  s << "|" << pb.text;
  take("procedure");
  const ProcedureRunStateRecord& run = ProcedureRunState;
  s << run.remaining_repetitions << " " << run.repetition_mode << " " << run.loop_index_scalar
    << " " << Exact(run.loop_step);
  for (int j = 1; j <= kExitCriteria; ++j)
    s << " " << run.exit_switch[At(j)] << " " << Exact(run.threshold[At(j)]) << " "
      << Exact(run.current_value[At(j)]);
  take("run_state");
  s << ProcedureLibrary.count;
  for (int q = 1; q <= ProcedureLibrary.count; ++q) {
    const ProcedureLibraryEntry& e = ProcedureLibrary.procedure[At(q)];
    s << "|" << e.name.padded() << " " << e.slots << " " << e.text << " " << e.parameter_count;
    for (int i = 1; i < e.slots; ++i)
      s << " " << e.start[At(i)] << "," << e.end[At(i)] << "," << e.line_number[At(i)];
    for (int i = 1; i <= e.parameter_count; ++i) s << " " << e.parameter[At(i)].padded();
  }
  take("library");
  s << NamelistTable.count;
  for (int j = 1; j <= NamelistTable.count; ++j) {
    s << "|" << NamelistTable.name[At(j)].padded() << ":";
    for (int i = 1; i <= NamelistTable.size[At(j)]; ++i)
      s << NamelistTable.member[At(j)][At(i)] << ",";
  }
  take("namelists");
  for (std::int32_t w : ProjectSwitchBlock.word) s << w << ",";
  take("switches");
  const DataAreaShapeRecord& shape = DataAreaShape;
  s << shape.VariableCount << " " << shape.ColumnsPerRow << " " << shape.DataRowMark << " "
    << shape.SampleCount << " " << shape.FullSampleSwitch;
  take("shape");
  // Kept apart from "shape" so that a caller can leave it out through the keys of
  // DigestDifferences when the two data areas differ in size.
  s << shape.RowCount << " " << shape.ActiveRowCount << " " << shape.CellCount;
  take("capacity");
  // Runs one entry past the last variable, so a change in that entry is seen too.
  for (int k = 1; k <= shape.VariableCount + 1; ++k) s << VariableNameTable[At(k)].padded() << "|";
  take("names");
  const int words = cells ? kSampleFlagWords : (shape.DataRowMark - 1) / kSampleFlagsPerWord + 1;
  for (int i = 1; i <= words; ++i) {
    std::int32_t w = SampleFlags[At(i)];
    // When the last word is only partly covered by rows below DataRowMark, the higher bits belong
    // to later rows and are masked off. With 3 rows left over the mask is (1 << 3) - 1 = 7, which
    // keeps the lowest three bits.
    if (!cells && i == words && (shape.DataRowMark - 1) % kSampleFlagsPerWord != 0)
      w &= (1 << ((shape.DataRowMark - 1) % kSampleFlagsPerWord)) - 1;
    s << w << ",";
  }
  take("flags");
  if (cells) {
    // Goes through the area by cell position, so cells beyond the stored rows count too. The other
    // branch fetches by row and variable, and its text does not depend on the size of the area.
    for (std::int64_t c = 1; c <= shape.CellCount; ++c) s << Exact(DataCellValue(c)) << ",";
  } else {
    for (int r = 1; r < shape.DataRowMark; ++r)
      for (int j = 1; j <= shape.VariableCount; ++j) s << Exact(FetchDataCell(r, j)) << ",";
  }
  take("data");
  const ObservationLabelTableRecord& lt = ObservationLabelTable;
  s << lt.count << " " << lt.label_switch << " " << lt.mode << " " << lt.group_label_count << " "
    << lt.variable_name.padded();
  // Label texts count only while the switch is 1; otherwise just the header values above are
  // compared. The second tag set below is treated alike, though its name is always written.
  if (lt.label_switch == 1)
    for (int k = 1; k <= lt.count; ++k) s << "|" << lt.Label(k);
  take("labels");
  const ObservationTagTableRecord& tags = ObservationTagTable;
  s << tags.count << " " << tags.second_set_switch << " " << tags.set[1].name.padded() << " "
    << tags.set[2].name.padded();
  for (int i = 1; i <= tags.count; ++i) {
    s << "|" << tags.set[1].tag[At(i)].padded();
    if (tags.second_set_switch == 1) s << "/" << tags.set[2].tag[At(i)].padded();
  }
  take("tags");
  s << DefinitionTable.count;
  for (int i = 1; i <= DefinitionTable.count; ++i)
    s << "|" << DefinitionTable.name[At(i)].padded() << "=" << DefinitionTable.text[At(i)];
  take("definitions");
  s << Codebook.count;
  for (int i = 1; i <= Codebook.count; ++i) s << "|" << Codebook.line[At(i)];
  take("codebook");
  const EstimationDefaultsRecord& def = EstimationDefaults;
  s << Exact(def.function_tolerance) << " " << Exact(def.parameter_tolerance) << " "
    << Exact(def.gradient_tolerance) << " " << def.iteration_limit << " " << def.output_level << " "
    << def.information_criteria << " " << def.hermite_points << " " << def.laguerre_points << " "
    << def.simulation_draws << " " << Exact(def.confidence_level) << " "
    << Exact(def.largest_utility) << " " << def.changed;
  take("defaults");
  s << Exact(MissingValueCode);
  take("missing");
  const PanelDefinitionRecord& p = PanelDefinition;
  // This section also holds ChoiceDefinition, so a difference under "panel" may come from either
  // record.
  s << p.group_variable << " " << p.size_variable << " " << p.group_name.padded() << " "
    << p.size_name.padded() << " " << p.defined << " " << ChoiceDefinition.defined;
  for (int i = 1; i <= kChoiceVariableCount; ++i) s << " " << ChoiceDefinition.variable[At(i)];
  take("panel");
  return d;
}

// The sections that differ; empty when the digests agree on every key of `keys` (all keys
// when keys is empty).
inline std::vector<std::string> DigestDifferences(const Digest& a, const Digest& b,
                                                  const std::vector<std::string>& keys = {}) {
  std::vector<std::string> out;
  // Walks the sections of a, so the result comes in key order, and a section found only in b is
  // not reported. Two results of WorkspaceDigest have the same keys whatever their cells argument.
  for (const auto& [key, text] : a) {
    if (!keys.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
    auto it = b.find(key);
    if (it == b.end() || it->second != text) out.push_back(key);
  }
  return out;
}

// ---------------------------------------------------------------- the rich workspace

// mtcars with observation labels and a subsample (cyl = 8 rejected), a regression, 60
// scalars, matrices, namelists, a recorded and a stored procedure with parameters, DEFINE
// texts, a codebook, changed estimation defaults, observation tags, a held equation and the
// panel words of the switch block.
inline void BuildRichWorkspace(ProjectHarness& h) {
  // REJECT stands before REGRESS so that the regression is run with the subsample in force. The
  // data must be read here first, because the tags further down are worked out from the cells.
  h.Run("READ;FILE=" + std::string(TBK_SOURCE_DIR) +
        "/tests/oracle/datafiles/mtcars.csv$\n"
        "MATRIX;A=[1,2/3,4]$\n"
        "MATRIX;C=Init(2,3,1.5)$\n"
        "PROC=MYPROC(a,b)$\n"
        "CREATE;a=b*2$\n"
        "ENDPROC$\n"
        "PROC$\n"
        "CREATE;z=mpg+1$\n"
        "ENDPROC$\n"
        "DATA$\n"
        "Motor Trend road tests, 1974.\n"
        "Fuel use and ten aspects of design and performance.\n"
        "ENDDATA\n"
        "DEFINE;WT=Weight in 1000 lbs$\n"
        "DEFINE;HP=Gross horsepower$\n"
        "DEFAULTS;Maxit=500;Points=200$\n"
        "REJECT;cyl=8$\n"
        "REGRESS;Lhs=mpg;Rhs=one,wt,hp$\n");
  // Adds S16 = 16.25 up to S60 = 60.25, 45 scalars with distinct values, so that two entries
  // exchanged by mistake would show in the digest.
  for (int k = 16; k <= 60; ++k) {
    int err = 0;
    SetScalarByName(EngineName("S" + std::to_string(k)), k + 0.25, err);
  }
  // From here on the records are filled directly instead of by commands, so their counts and
  // switches must be set by hand along with the entries. The members of X are out of ascending
  // order, which makes a reordering visible.
  NamelistTableRecord& n = NamelistTable;
  n.count = 2;
  n.name[1] = EngineName("X");
  n.size[1] = 3;
  n.member[1][1] = 1;
  n.member[1][2] = 7;
  n.member[1][3] = 5;
  n.name[2] = EngineName("DESIGN");
  n.size[2] = 2;
  n.member[2][1] = 3;
  n.member[2][2] = 4;
  ObservationLabelTableRecord& labels = ObservationLabelTable;
  labels.count = 32;
  labels.label_switch = 1;
  labels.mode = 1;
  labels.variable_name = EngineName("CAR");
  for (int k = 1; k <= 32; ++k) labels.SetLabel(k, "Car number " + std::to_string(k));
  ObservationTagTableRecord& tags = ObservationTagTable;
  tags.set[1].name = EngineName("[CYL]");
  tags.count = 32;
  for (int k = 1; k <= 32; ++k) {
    // Variable 2 is cyl in the file just read. A car with 4 gets FOUR, one with 6 gets SIX, and
    // any other value gets EIGHT.
    const double cyl = FetchDataCell(k, 2);
    tags.set[1].tag[At(k)] = EngineName(cyl == 4 ? "FOUR" : cyl == 6 ? "SIX" : "EIGHT");
  }
  HeldSelectionEquationRecord& held = HeldSelectionEquation;
  held.kind = -1;
  held.first_word = 9;
  held.count = 3;
  held.coefficient = {1.5, -0.25, 0.125};
  held.variable = {1, 6, 7};
  // Six values for three coefficients: one triangle of the symmetric 3 by 3 matrix, 3 * 4 / 2 = 6.
  held.covariance = {0.5, 0.25, 2.0, -0.125, 0.0625, 1.0};
  PanelDefinitionRecord& panel = PanelDefinition;
  panel.group_variable = 3;
  panel.size_variable = 11;
  panel.group_name = EngineName("CYL");
  panel.size_name = EngineName("GEAR");
  panel.defined = 1;
  // The switch block repeats the panel definition set above, variables 3 and 11 with their names.
  // Change both places together, or the two will disagree.
  ProjectSwitchBlockRecord& block = ProjectSwitchBlock;
  block.word[kSwitchPanelMarkerWord] = kPanelSetupMarker;
  block.word[kSwitchPanelGroupWord] = 3;
  block.word[kSwitchPanelSizeWord] = 11;
  for (int i = 0; i < 8; ++i) {
    // Names are held here as one character code per word, eight words to a name. The literals are
    // padded to eight characters so that the index stays on the name and its blanks: for CYL,
    // words 3 to 7 get the code of a blank.
    block.word[At(kSwitchPanelGroupNameWord + i)] = CodeFromCharacter("CYL     "[i]);
    block.word[At(kSwitchPanelSizeNameWord + i)] = CodeFromCharacter("GEAR    "[i]);
  }
}

}  // namespace tbk::testing
