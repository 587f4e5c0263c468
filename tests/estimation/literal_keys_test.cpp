// The literal keys of model commands: one case per row of the chain (the model, the
// sub-command, and the switch, position, synonym or slot it must give), then the chain's
// order (an early row hides a later one of the same key) and the edge cases through the
// whole pre-scan: ;Grp and ;Zip as the keys they stand for, ;Fix on PROBIT and on LOGIT,
// ;LCM with 31 names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/transform/panel_setup.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Collects each text written through the bridge as one entry with its trailing blanks cut, so that
// a test can compare a whole message exactly even where the engine pads its lines.
class Lines : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int) override {
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    lines.push_back(t);
  }
  std::vector<std::string> lines;
};

// A reference to the shared record, not a copy: a case's setup writes through it before the chain
// runs, as the second ;2STEP row does.
ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}
int W(int word) {
  return ModelCommandSwitches.Word(word);
}

// Y, X, Z, ID (variables 2 to 5) in six rows.
class LiteralKeysTest : public ::testing::Test {
 protected:
  // Try points the segment at this object's family_options, so it has to outlive that call. Reset
  // is static and does not clear it.
  ModelCommandRecord command_;  // the model command the pre-scan is handed
  // Sets up the state a whole test shares. The old bridge is kept for TearDown, and Reset comes
  // last so that the per-command records start fresh after the defaults have been applied.
  void SetUp() override {
    previous_ = SetEngineBridge(&bridge_);
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetPanelAndChoice();
    DefaultsCommand(-1);
    CommandReaderState.skip_switch = 0;
    DataAreaShapeRecord& s = DataAreaShape;
    s.RowCount = s.ActiveRowCount = 6;
    // One past the last of the six rows.
    s.DataRowMark = 7;
    s.VariableCount = 4;
    const char* names[] = {"Y", "X", "Z", "ID"};
    // Variables are numbered from 2 but data columns from 1, so variable v lies in column v - 1.
    // The numbers the cases expect follow from this: X is variable 3 in column 2, ID is variable 5
    // in column 4. A cell holds row plus column, so X in row 3 is 5.
    for (int j = 0; j < 4; ++j) SetVariableName(j + 2, EngineName(names[j]));
    for (int r = 1; r <= 6; ++r)
      for (int j = 1; j <= 4; ++j) StoreDataCell(r, j, r + j);
    std::int32_t none = 0;
    AccessSampleFlagWord(0, none, 2);
    for (int r = 1; r <= 6; ++r) SetSampleFlag(r, true);
    // Has to agree with the six flags set just above.
    s.SampleCount = 6;
    Reset();
  }
  // Gives the old bridge back, since bridge_ dies with the fixture, and clears the globals that
  // the cases change but Reset leaves alone. Otherwise a muted warning or an imputation run would
  // carry over into the next test.
  void TearDown() override {
    SetEngineBridge(previous_);
    WarningMuteSwitch = 0;
    CommandReaderState.skip_switch = 0;
    ImputationRunState = ImputationRunStateRecord{};
  }
  // The random-parameter set-up of the command being read.
  static RandomParametersSetupRecord& Rp() {
    // One object for all tests of the fixture. Reset assigns into it rather than replacing it, so
    // references and segment pointers to it stay valid.
    static RandomParametersSetupRecord setup;
    return setup;
  }
  // And its model-form switches.
  static ChoiceModelSwitchesRecord& Switches() {
    static ChoiceModelSwitchesRecord switches;
    return switches;
  }
  // Clears what one command leaves in the records, so that cases can follow each other within a
  // test. It does not touch WarningMuteSwitch, the skip switch, ImputationRunState or
  // PartialsModelSetup; a loop whose cases change those has to clear them itself.
  static void Reset() {
    ResetModelCommandSwitches();
    ResetPrescanRecords();
    Rp() = RandomParametersSetupRecord::Fresh(100);
    Switches() = ChoiceModelSwitchesRecord{};
    ModelVariableList = ModelVariableListRecord{};
    NonlinearModelType = 0;
    SimulationDrawSettings.drawType = 0;
    OptimizerSettings.method = kMethodBfgs;
  }
  // The chain on one segment (text without its "$") of model m.
  LiteralKeyResult Try(int m, const std::string& text, SubcommandSegment& seg, int& code,
                       int& err) {
    CurrentModelCode = m;
    CommandBuffer.Assign(text + "$");
    // The segment spans the whole buffer from position 1, so the positions that the checks expect
    // can be counted directly in the case's text. Neither code nor err is cleared here; that is
    // left to the caller.
    seg = {1, CommandBuffer.EndPosition(), &command_.family_options, &Rp(), &Switches()};
    LiteralKeyResult r;
    TryLiteralKeys(seg, r, code, err);
    return r;
  }
  // Runs the whole pre-scan instead of the chain alone. Here the text must bring its own "$". The
  // result is the model code afterwards, which is 0 when the command was refused. The captured
  // lines are dropped first, so Errors reports on this run only, but Reset is not called.
  int Run(int m, const std::string& text) {
    bridge_.lines.clear();
    CurrentModelCode = m;
    CommandBuffer.Assign(text);
    PrescanModelCommand(command_);
    return CurrentModelCode;
  }
  // The captured lines that begin as an error or a warning, in the order they were written; all
  // other output is left out.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const std::string& l : bridge_.lines)
      if (l.starts_with("Error") || l.starts_with("Warning")) e.push_back(l);
    return e;
  }

  Lines bridge_;
  EngineBridge* previous_ = nullptr;
  CDataArea area_{900 * 10};
};

using Check = std::function<bool(const LiteralKeyResult&, const SubcommandSegment&)>;
// One command segment and what the chain must make of it. The optional setup runs after the
// records are cleared and before the chain, for rows that depend on earlier state.
struct Case {
  int model;
  const char* text;
  Check check;
  std::function<void()> setup = nullptr;
};

// A row that sets a word of ModelCommandSwitches.
Check Word(int word, int value) {
  // Captures by value, because the check is called long after these arguments are gone. Slot 0
  // means that the row finished the key itself and handed nothing to the table.
  return [=](const LiteralKeyResult& r, const SubcommandSegment&) {
    return r.taken && r.slot == 0 && W(word) == value;
  };
}
// A row that takes the key with the effect that holds.
Check Taken(std::function<bool()> effect) {
  return [=](const LiteralKeyResult& r, const SubcommandSegment&) {
    return r.taken && r.slot == 0 && effect();
  };
}
// A synonym: the key the table is to look up, the segment start moved by shift.
Check Becomes(std::string key, int shift = 0) {
  // The start is checked too, since some synonyms skip letters: ;BAND=0.5 becomes SMO with a shift
  // of 3, so the segment then starts at position 4, the D, and ;PARTIAL becomes MAR starting at
  // position 2.
  return [=](const LiteralKeyResult& r, const SubcommandSegment& s) {
    return !r.taken && r.key == key && s.start == 1 + shift;
  };
}
// A hand-over to a table slot.
Check ToSlot(int slot, int shift = 0) {
  // Unlike a synonym this counts as taken, but with a slot other than 0, which tells the caller
  // where to go on.
  return [=](const LiteralKeyResult& r, const SubcommandSegment& s) {
    return r.taken && r.slot == slot && s.start == 1 + shift;
  };
}
// No literal key takes it: the table looks up the key as typed.
Check NotLiteral(std::string key) {
  // The key as typed is its first three characters: ;TYPE=FILL leaves TYP and ;SKIP=Z leaves SKI.
  return
      [=](const LiteralKeyResult& r, const SubcommandSegment&) { return !r.taken && r.key == key; };
}

TEST_F(LiteralKeysTest, EveryRowOfTheChain) {
  // Bound once for all the cases: Reset assigns into the same objects, so the checks that capture
  // these by reference see the values of their own case.
  auto& C = Switches();
  auto& RP = Rp();
  // The expected numbers are of different kinds. Some are text positions: the X of MATCH=X is at
  // 7, and CML:B(1)=0 runs from 5 to 11, where the "$" stands. Others are variable numbers, as 4
  // for EPA=Z. A minus sign can mark the kind: CLUSTER=ID gives -5 for variable 5, while STRATUM=3
  // gives the plain 3. COM=X gives 2, one less than X's variable number.
  const std::vector<Case> cases = {
      {6, "TYPE=FILL", Taken([] { return true; }), [] { ImputationRunState.replication_mode = 1; }},
      {6, "TYPE=FILL", NotLiteral("TYP")},
      {1, "RLS:B(2)=0", Becomes("CLS")},
      {1, "GRP=ID", Becomes("STR")},
      {6, "NEW", Word(kNewSwitch, 1)},
      {6, "ATET", Taken([] { return W(kAtetSwitch) == 1 && W(kAteSwitch) == 0; })},
      {6, "ATE", Taken([] { return W(kAteSwitch) == 1 && W(kAtetSwitch) == 0; })},
      {6, "DEFAULTS", Word(kDefSwitch, 1)},
      {6, "RPM", Taken([&] {
         return RP.rp_switch == 1 && ModelCommandSwitchesRecord::two_level_count() == 2 &&
                ModelCommandSwitchesRecord::rp_on() == 1;
       })},
      {6, "F41", Word(kTfpWord, 1)},
      {6, "WHEN", Word(kWheSwitch, 1)},
      {6, "CKR=1", Word(kTfpWord, 5)},
      {6, "KDE", Word(kTfpWord, 5)},
      {6, "REM=X", Word(kRemWord, 5)},
      {45, "LCRP", Taken([&] { return C.latent_class_rp == 1 && C.latent_class == 1; })},
      {45, "SLCM", Taken([&] { return C.scaled_latent_class == 1 && C.latent_class == 1; })},
      {45, "LCM=X,Z", Taken([&] {
         // The list is indexed from 1, so entry 2 is the second name, Z, which is variable 4.
         return C.latent_class == 1 && RP.class_variable_count == 2 && RP.class_variable[2] == 4 &&
                ModelCommandSwitchesRecord::two_level_count() == 2 &&
                ModelCommandSwitchesRecord::rp_on() == 1;
       })},
      {45, "GNL", Taken([&] { return C.gnl == 1 && RP.class_flags[1] == 0 && RP.rp_switch == 1; })},
      {45, "DCEVM=X", Taken([&] {
         // ;DCEVM stores its list in the same place as ;LCM but must leave the two-level count at
         // 0, where ;LCM sets it to 2.
         return W(kDceSwitch) == 1 && RP.class_variable_count == 1 &&
                ModelCommandSwitchesRecord::two_level_count() == 0;
       })},
      {6, "SUM", Word(kSumSwitch, 1)},
      {6, "NOWARNINGS", Taken([] { return WarningMuteSwitch == 1; })},
      {26, "EPA=Z", Word(kEpaVariable, 4)},
      // Checked and taken; only ORDERED's own row keeps the variable.
      {6, "DFE=ID", Taken([] { return true; })},
      {6, "EXPORT", Word(kExprSwitch, 1)},
      {6, "MATCH=X", Word(kMatchPosition, 7)},
      {6, "MATRIX", Word(kMatSwitch, 1)},
      {6, "CLEAR", Word(kCleSwitch, 1)},
      {6, "FEM", Taken([] { return NonlinearModelType == -1; })},
      {6, "COM=X", Taken([] { return W(kCommonCounter) == 1 && W(kCommonVariable) == 2; })},
      {6, "MGT", Word(kCommonCounter, 1)},
      {26, "ZIP", Becomes("ZAP")},
      {6, "TPM", Word(kTwoPartSwitch, 1)},
      {6, "TNB", Word(kTwoPartSwitch, 1)},
      {6, "LMT", Taken([] { return OptimizerSettings.iteration_limit_override == 0; })},
      {6, "TLN=0.1", Becomes("TLB")},
      {6, "HRQ=20", Word(kQuadratureCode, -5)},
      {6, "GLQ=20", Word(kQuadratureCode, 5)},
      {6, "SIMULATE", Word(kQuadratureCode, 10005)},
      {1, "HFR=X", ToSlot(110)},
      {6, "2STEP=X", Word(kTwoStepRequest, -7)},
      {10, "2STEP",
       Taken([] { return W(kTwoStepSwitch) == 1 && W(kInstrumentalOrderedSwitch1) == 0; }),
       [] { S().Word(kInstrumentalOrderedSwitch1) = 1; }},
      {6, "OLS", Word(kOlsSwitch, 1)},
      {1, "LAGS=2", ToSlot(127)},
      {5, "AREA", ToSlot(98)},
      {6, "HALTON", Taken([] { return SimulationDrawSettings.drawType == 1; })},
      {6, "SHUFFLE", Taken([] { return SimulationDrawSettings.drawType == 2; })},
      {6, "MLHS", Taken([] { return SimulationDrawSettings.drawType == 3; })},
      {6, "CENTER", Taken([] { return S().form(4) == 1; })},
      {6, "ANTITHETIC", Word(kAntSwitch, -1)},
      {6, "SFM", Word(kSfmSwitch, 1)},
      {6, "315FORMZ", Word(kCode315, 2)},  // the eighth character
      {6, "QUIET", Word(kQuietSwitch, 1)},
      {7, "AR1", Taken([] { return W(kAr1Switch) == 1 && S().form(3) == 0; })},
      {6, "CLUSTER=ID", Word(kClusterSpec, -5)},
      {6, "CLUSTER", Taken([] { return W(kClusterSwitch) == 1 && W(kClusterSpec) == 0; })},
      {6, "FPC=4", Word(kFpcSpec, 4)},
      {6, "STRATUM=3", Word(kStratumSpec, 3)},
      {6, "HUBER", Word(kHuberSwitch, 1)},
      {1, "ROBUST",
       Taken([] { return ModelVariableList.extra_count == 1 && W(kRobustSwitch) == 1; })},
      {6, "CML:B(1)=0", Taken([] { return W(kCmlPosition) == 5 && W(kCmlEnd) == 11; })},
      {6, "DOTS", Taken([] { return true; })},
      {6, "BORDER", Taken([] { return true; })},
      {6, "TEXT", Taken([] { return true; })},
      {6, "POSITIVE", Taken([] { return true; })},
      {6, "LEGEND", Taken([] { return W(kLegendPosition) == 1 && W(kLegendEnd) == 7; })},
      {6, "TITLE=RESULTS", Taken([] { return true; })},
      {6, "YAXIS=ABC", Taken([] { return true; })},
      {5, "45DEGREE", Word(kDiagonalLineSwitch, 1)},
      {6, "SKIP=Z", Taken([] { return W(kExtraDeletionCount) == 1 && S().extra_deletion[1] == 4; }),
       [] { CommandReaderState.skip_switch = 1; }},
      {6, "SKIP=Z", NotLiteral("SKI")},
      {15, "EQ2=Y,ONE,X", Taken([] {
         // The start and count are indexed by the equation number, here 2. The list Y,ONE,X fills
         // entries 1 to 3, so entry 3 is X, variable 3.
         return S().equation_start[2] == 1 && S().equation_count[2] == 3 &&
                ModelVariableList.Entry(3) == 3 && ModelVariableList.extra_count == 4;
       })},
      {45, "CLASSP=X,Z", Taken([] { return W(kClassProbabilityCount) == 2; })},
      {52, "BAND=0.5", Becomes("SMO", 3)},
      {6, "PARTIAL", Becomes("MAR", 1)},
  };
  for (const Case& c : cases) {
    Reset();
    // These globals are outside Reset. Without clearing them the second ;SKIP=Z row would still
    // see the switch set by the first and be taken, where it must fall through to the table.
    CommandReaderState.skip_switch = 0;
    ImputationRunState = ImputationRunStateRecord{};
    PartialsModelSetup.type = 0;
    WarningMuteSwitch = 0;
    // Has to follow all the clearing, which would otherwise wipe out what it sets.
    if (c.setup) c.setup();
    SubcommandSegment seg;
    int code = 0;
    int err = 0;
    const LiteralKeyResult r = Try(c.model, c.text, seg, code, err);
    EXPECT_EQ(err, 0) << c.model << " " << c.text;
    EXPECT_TRUE(c.check(r, seg)) << "model " << c.model << " ;" << c.text << " taken " << r.taken
                                 << " slot " << r.slot << " key " << r.key;
  }
}

// The literal keys' own errors.
TEST_F(LiteralKeysTest, RefusedValues) {
  struct Bad {
    int model;
    const char* text;
    int code;
    const char* message;
  };
  // EQ0 and EQ21 lie just outside the two ends of the allowed range 1 to 20. The ;IMPUTATION row
  // counts on no imputation run being active, which this test does not set itself.
  const Bad cases[] = {
      {6, "EPA=NOSUCH", 451, "Did not find variable in ;EPA or ;DFE=variable"},
      {6, "CLUSTER=0", 743, "Fixed cluster size (CLUSTER=#) must be positive!"},
      {6, "STRATUM=NOSUCH", 743, "Cannot id. spec given for cluster,strata or fpc weights."},
      {15, "EQ0=Y,X", 212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20."},
      {15, "EQ21=Y,X", 212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20."},
      {15, "EQ1=Y,NOSUCH", 211, "SURE or 3SLS;.. EQn variable list has an unknown variable."},
      {6, "IMPUTATION=M1", 851, "IMPUTATION must appear in a PROC being run by EXECUTE"},
  };
  for (const Bad& b : cases) {
    Reset();
    SubcommandSegment seg;
    int code = 0;
    int err = 0;
    Try(b.model, b.text, seg, code, err);
    EXPECT_EQ(err, 1) << b.text;
    EXPECT_EQ(code, b.code) << b.text;
    // Only the first 59 characters of the expected text are compared; a shorter message is
    // compared whole.
    EXPECT_EQ(MessageBuffer.Trimmed(), std::string_view(b.message).substr(0, 59)) << b.text;
  }
}

// ;Imputation=name in an imputation run: the models that keep no log-likelihood per
// observation refuse it (but those their families list); the name must be one of the run's.
TEST_F(LiteralKeysTest, ImputationLabels) {
  ImputationRunState.replication_mode = 1;
  // The name goes into the second place, so the index of 2 expected below shows that the matching
  // label was found and not just the first one.
  ImputationRunState.labels[2] = EngineName("M2");
  SubcommandSegment seg;
  int code = 0;
  int err = 0;
  Try(6, "IMPUTATION=M2", seg, code, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ImputationRunState.label_index, 2);
  // The same name that model 6 just accepted, so the refusal can only come from the model.
  Try(11, "IMPUTATION=M2", seg, code, err);
  EXPECT_EQ(code, 851);
  EXPECT_EQ(MessageBuffer.Trimmed(), ";IMPUTATION=label is not supported for this model command");
  // Try leaves an earlier error standing, so it is cleared before the next command.
  err = 0;
  Try(6, "IMPUTATION=M9", seg, code, err);
  EXPECT_EQ(code, 851);
  // The full text has 60 characters, so the comparison ends one short, at "EXE".
  EXPECT_EQ(MessageBuffer.Trimmed(),
            std::string_view("Name in ;IMPUTATION=name on command not found inlist w/ EXEC")
                .substr(0, 59));
}

// The first matching row wins: ;Ols on TSCS sets the OLS switch; a key no row takes goes to
// the table as typed.
TEST_F(LiteralKeysTest, EarlyRowsHideLaterOnes) {
  SubcommandSegment seg;
  int code = 0;
  int err = 0;
  Try(35, "OLS", seg, code, err);
  EXPECT_EQ(W(kOlsSwitch), 1);
  // Clears the OLS switch and the other records before the second command.
  Reset();
  const LiteralKeyResult r = Try(6, "LHS=Y", seg, code, err);
  EXPECT_FALSE(r.taken);
  EXPECT_EQ(r.key, "LHS");
}

TEST_F(LiteralKeysTest, EdgeCasesThroughThePrescan) {
  // ;Grp= is ;Str= (;Rls= as ;Cls= needs the linear family's table: the engine's pre-scan test).
  EXPECT_EQ(Run(6, "LHS=Y;RHS=ONE,X;GRP=ID$"), 6);
  // The variable number of ID, stored just as ;STR=ID would store it.
  EXPECT_EQ(ModelVariableList.group_word, 5);
  // ;LCM with 31 names.
  std::string names = "X";
  // The list already starts with one X, so this makes 31 names, one over the limit. The same
  // variable is repeated, which shows that names are counted and not distinct variables.
  for (int i = 2; i <= 31; ++i) names += ",X";
  EXPECT_EQ(Run(45, "LHS=Y;RHS=X;LCM=" + names + "$"), 0);
  // Compares the whole list, so a second error or an added warning would fail the test as well.
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Error   1103: Maximum of 30 variables allowed in ;LCM/DCEVM=list."}));
  // ;NoWarnings lasts for its own command only.
  EXPECT_EQ(Run(6, "LHS=Y;RHS=ONE,X;NOWARN$"), 6);
  // The switch is still on when the pre-scan returns, so it covers the rest of the command.
  EXPECT_EQ(WarningMuteSwitch, 1);
  EXPECT_EQ(Run(6, "LHS=Y;RHS=ONE,X$"), 6);
  // Neither Run nor the test clears the switch in between, so it is the next command's pre-scan
  // that turned it off.
  EXPECT_EQ(WarningMuteSwitch, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
