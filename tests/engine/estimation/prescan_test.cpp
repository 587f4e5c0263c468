// The model pre-scan on a small data set: the lists and counts of REGRESS, the numbered errors
// of a bad command (nothing runs after them), GLIM and the model aliases, panel recoding and
// the SETPANEL test, the ;IF[...] model sample and its restore, weights, listwise deletion
// under SKIP, the switches that keys set, the per-command reset and the DEBUG listing. The
// families' option tables and pre-scan rules are installed as dispatch installs them, the model
// routines are not (no model runs, and none warns of missing codes).
#include "fsrc/estimation/prescan/prescan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_options.h"
#include "fsrc/dispatch/option_tables.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/reject_include.h"

namespace tbk {
namespace TBK_TEST_FILE {

class LineBridge : public SilentEngineBridge {
 public:
  void WriteOutputText(std::string_view text, int) override {
    std::string t(text);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    lines.push_back(t);
  }
  void WriteTraceText(std::string_view text) override { trace.emplace_back(text); }
  std::vector<std::string> lines;
  std::vector<std::string> trace;
};

constexpr int kRows = 10;

// Ten rows of Y, X (1..10), W (weights 1..10), NEGW (-1 in row 4), ZW (zeros), ID (groups of
// two), MISS (missing in row 3), ALLMISS (missing everywhere). Every row in the sample.
class PrescanTest : public ::testing::Test {
 protected:
  ModelCommandRecord command_;  // the model command the pre-scan is handed
  void SetUp() override {
    InstallModelOptionTables();
    saved_models_ = CommandDispatchTable.model;
    CommandDispatchTable.model = {};
    previous_ = SetEngineBridge(&bridge_);
    MissingValueCode = -999.0;
    ResetWorkspaceRecords();
    ResetObservationLoopRecords();
    ResetPanelAndChoice();
    DefaultsCommand(-1);
    CommandReaderState.skip_switch = 0;
    OutputSwitches.DebugMode = 0;
    OutputSwitches.OutputSuppressed = 0;
    OutputSwitches.InputMode = 1;
    ResetPrescanWorkspace();
    DataAreaShapeRecord& s = DataAreaShape;
    s.RowCount = 40;
    s.ActiveRowCount = 40;  // as after READ: rows past the data hold the missing code
    s.DataRowMark = kRows + 1;
    const char* names[] = {"Y", "X", "W", "NEGW", "ZW", "ID", "MISS", "ALLMISS"};
    s.VariableCount = 8;
    for (int j = 0; j < 8; ++j) SetVariableName(j + 2, EngineName(names[j]));
    for (int r = 1; r <= kRows; ++r) {
      StoreDataCell(r, 1, 2.0 * r + (r % 3));
      StoreDataCell(r, 2, r);
      StoreDataCell(r, 3, r);
      StoreDataCell(r, 4, r == 4 ? -1.0 : 1.0);
      StoreDataCell(r, 5, 0.0);
      StoreDataCell(r, 6, (r + 1) / 2);
      StoreDataCell(r, 7, r == 3 ? -999.0 : 1.0);
      StoreDataCell(r, 8, -999.0);
    }
    SelectAll();
  }
  void TearDown() override {
    CommandDispatchTable.model = saved_models_;
    SetEngineBridge(previous_);
    CurrentCommandNumber = 0;
    CommandReaderState.skip_switch = 0;
    OutputSwitches.DebugMode = 0;
  }

  static void SelectAll() {
    std::int32_t none = 0;
    AccessSampleFlagWord(0, none, 2);
    for (int r = 1; r <= kRows; ++r) SetSampleFlag(r, true);
    DataAreaShape.SampleCount = kRows;
    DataAreaShape.FullSampleSwitch = 1;
  }
  static std::vector<int> SampleRows() {
    std::vector<int> rows;
    for (int r = 1; r <= kRows; ++r)
      if (IsRowFlagged(r)) rows.push_back(r);
    return rows;
  }

  int Run(int model, const std::string& text) {
    bridge_.lines.clear();
    CurrentModelCode = model;
    CommandBuffer.Assign(text);
    PrescanModelCommand(command_);
    return CurrentModelCode;
  }
  // The pre-scan of a later command into a record of its own (command_ keeps the first's).
  static ModelCommandRecord RunAnother(int model, const std::string& text) {
    ModelCommandRecord other;
    CurrentModelCode = model;
    CommandBuffer.Assign(text);
    PrescanModelCommand(other);
    return other;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const std::string& t : bridge_.lines)
      if (t.starts_with("Error") || t.starts_with("Warning")) out.push_back(t);
    return out;
  }
  static int Var(const char* name) { return FindVariable(EngineName(name)); }
  static std::vector<int> List() {
    std::vector<int> v;
    for (int i = 1; i <= ModelVariableList.Total(); ++i) v.push_back(ModelVariableList.Entry(i));
    return v;
  }
  static std::string Text() {
    return std::string(CommandBuffer.View(1, CommandBuffer.EndPosition()));
  }

  LineBridge bridge_;
  EngineBridge* previous_ = nullptr;
  decltype(CommandDispatchTable.model) saved_models_{};
  CDataArea area_{900 * 40};
};

TEST_F(PrescanTest, RegressionListsAndCounts) {
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X$"), 1);
  EXPECT_TRUE(Errors().empty());
  const ModelVariableListRecord& l = ModelVariableList;
  EXPECT_EQ(l.lhs_count, 1);
  EXPECT_EQ(l.rhs_count, 2);
  EXPECT_EQ(l.instrument_count, 0);
  EXPECT_EQ(List(), (std::vector<int>{Var("Y"), 1, Var("X")}));
  EXPECT_EQ(l.first_variable, Var("Y"));
  EXPECT_EQ(l.weight_variable, 1);
  EXPECT_DOUBLE_EQ(l.weight_scale, 1.0);
  EXPECT_EQ(l.group_word, 0);  // no group for the regression family
  EXPECT_EQ(l.extra_count, 0);
  EXPECT_EQ(l.derived_count, -2);
  EXPECT_EQ(l.last_rhs_count, 2);
  // The columns the pre-scan keeps: _SAMPLE_ is 0 in every row, LOGL_OBS missing.
  ASSERT_GT(Var("_SAMPLE_"), 1);
  ASSERT_GT(Var("LOGL_OBS"), 1);
  EXPECT_DOUBLE_EQ(FetchDataCell(5, Var("_SAMPLE_") - 1), 0.0);
  EXPECT_TRUE(IsMissingValue(FetchDataCell(5, Var("LOGL_OBS") - 1)));
}

TEST_F(PrescanTest, InstrumentsArePackedAfterTheRegressors) {
  EXPECT_EQ(Run(2, "LHS=Y;RHS=ONE,X;INST=ONE,W,ID$"), 2);
  EXPECT_EQ(List(), (std::vector<int>{Var("Y"), 1, Var("X"), 1, Var("W"), Var("ID")}));
  EXPECT_EQ(ModelVariableList.instrument_count, 3);
  EXPECT_EQ(ModelVariableList.last_instrument_count, 3);
}

struct ErrorCase {
  int model;
  const char* text;
  int code;
  const char* message;
};

class PrescanErrorTest : public PrescanTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PrescanErrorTest, ReportsAndRunsNothing) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(Run(c.model, c.text), 0);
  const std::vector<std::string> errors = Errors();
  ASSERT_FALSE(errors.empty()) << c.text;
  // The list reader names the item it could not read before the command's own error; every
  // other failure is one report.
  if (c.code != 82 && c.code != 83) {
    EXPECT_EQ(errors.size(), 1u) << c.text;
  }
  char head[32];
  std::snprintf(head, sizeof head, "Error%7d: ", c.code);
  EXPECT_EQ(errors.back().substr(0, 14), head) << errors.back();
  EXPECT_NE(errors.back().find(c.message), std::string::npos) << errors.back();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrescanErrorTest,
    ::testing::Values(
        ErrorCase{1, "LHS=Y;RHS=ONE,X;ZZZ=1$", 999, "The specification ;ZZZ is not recognized."},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;Q$", 999, "The specification ;Q   is not recognized."},
        ErrorCase{2, "LHS=Y;RHS=ONE,X$", 98, "must include ;RH2 or ;INST"},
        ErrorCase{6, "LHS=Y$", 94, "must include the ;RHS or ;RH1"},
        ErrorCase{6, "RHS=ONE,X$", 97, "must include the ;LHS"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;WTS=NEGW$", 85, ";WTS - variable not in table"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;WTS=ZW$", 421, "Current sample setting has no obs"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;WTS=NOSUCH$", 85, ";WTS"},
        ErrorCase{67, "LHS=Y;RHS=ONE,X;MODEL=XYZ$", 802,
                  "Unrecognized model type in GLIM;Model=type."},
        ErrorCase{67, "LHS=Y;RHS=ONE,X$", 802, "command must contain ;MODEL=type."},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PANEL$", 451,
                  "Use SETPANEL before using ;Panel in commands."},
        ErrorCase{1, "LHS=NOSUCH;RHS=ONE$", 82, ";LHS - variable in list"},
        ErrorCase{1, "LHS=Y;RHS=ONE,NOSUCH$", 83, "RHS/RH1"},
        // The key alone is taken (default names) only on the regression models.
        ErrorCase{6, "LHS=Y;RHS=ONE,X;KEEP$", 739, "expected =name not found"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;KEEPS$", 739, "expected =name not found"},
        ErrorCase{6, "LHS=Y;RHS=ONE,X;RHO=.5$", 755, ";RHO=value is only for REGRESS"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;MAXIT=ABC$", 90, ";MAXIT=n - n is not a valid number."},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PDS=NOSUCH$", 742, "Cannot identify specification"},
        // A number is a group size: one or more, within the 32-bit range. A negative one
        // must not pass for minus a variable's slot.
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PDS=-2000$", 99, ";PDS/INT/RHO/PTS/PERIODS=n. Bad #"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PDS=0$", 99, ";PDS/INT/RHO/PTS/PERIODS=n. Bad #"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PDS=1E12$", 99, ";PDS/INT/RHO/PTS/PERIODS=n. Bad #"},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;PDS=-3$", 99, ";PDS/INT/RHO/PTS/PERIODS=n. Bad #"},
        ErrorCase{3,
                  "LHS=Y;RHS=ONE,X;LIMITS=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21$",
                  276, "Too many values.  Limit is 20."},
        ErrorCase{1, "LHS=Y;RHS=ONE,X;IF[X>5$", 701, "Did not find closing ]"},
        ErrorCase{1, "(NOSUCH>1);LHS=Y;RHS=ONE,X$", 804, "Scalar unknown"},
        ErrorCase{1, "(KREG>1);LHS=Y;RHS=ONE,X$", 804, "KREG     is not >     1.00000."},
        ErrorCase{1, "(KREG=);LHS=Y;RHS=ONE,X$", 804, "Bad value given."},
        ErrorCase{1, "(KREG);LHS=Y;RHS=ONE,X$", 804, "Setup for conditional model"}),
    // Stable names (case number, model and code) instead of the bytes of the case record.
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
      return "Case" + std::to_string(info.index) + "_Model" + std::to_string(info.param.model) +
             "_Error" + std::to_string(info.param.code);
    });

TEST_F(PrescanTest, ConditionalCommandThatHoldsRuns) {
  EXPECT_EQ(Run(1, "(KREG<1);LHS=Y;RHS=ONE,X$"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(ModelVariableList.rhs_count, 2);
}

TEST_F(PrescanTest, GlimFoldsItsDistributionIntoTheModel) {
  EXPECT_EQ(Run(67, "LHS=Y;MODEL=LOGIT;RHS=ONE,X$"), 7);
  EXPECT_EQ(Text().find("MODEL"), std::string::npos) << Text();
  EXPECT_EQ(Text(), "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(ModelVariableList.rhs_count, 2);

  EXPECT_EQ(Run(67, "LHS=Y;RHS=ONE,X;MODEL=LOGIT$"), 7);
  EXPECT_EQ(Text(), "LHS=Y;RHS=ONE,X$");

  // Later aliases apply in the same pass.
  EXPECT_EQ(Run(67, "LHS=Y;RHS=ONE,X;MODEL=ARCTAN$"), 7);
  EXPECT_EQ(ModelCommandSwitches.Word(kArctangentSwitch), 1);
}

// The random-parameter set-up is the command's own: the keys fill the record the command was
// handed, and the next command's starts from the defaults (;Pts= not carried over).
TEST_F(PrescanTest, RandomParameterSetUpIsTheCommandsOwn) {
  const RestoreOnExit replications(OptimizerSettings.simulation_replications, 100);
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;RPM;PTS=50$"), 1);
  const RandomParametersSetupRecord first = command_.random_parameters;
  EXPECT_EQ(first.rp_switch, 1);
  EXPECT_EQ(first.draws_or_points, 50);
  EXPECT_EQ(first.draw_count[1], kDefaultRandomParameterDraws);
  EXPECT_EQ(ModelCommandSwitchesRecord::rp_on(), 1);
  const ModelCommandRecord second = RunAnother(1, "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(second.random_parameters.rp_switch, 0);
  EXPECT_EQ(second.random_parameters.draws_or_points, 100);
  EXPECT_EQ(ModelCommandSwitchesRecord::rp_on(), 0);
  EXPECT_EQ(command_.random_parameters.draws_or_points, 50);  // the first command's, as it was
  EXPECT_TRUE(Errors().empty());
}

// The model-form switches live in the command's record: a later command's pre-scan starts its
// own from the defaults and leaves the first command's as they were.
TEST_F(PrescanTest, ModelFormSwitchesAreTheCommandsOwn) {
  EXPECT_EQ(Run(72, "LHS=Y;RHS=X;HET$"), 45);  // LCLOGIT;Het
  EXPECT_EQ(command_.choice_switches.latent_class, 1);
  EXPECT_EQ(command_.choice_switches.hev, 1);
  const ModelCommandRecord second = RunAnother(1, "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(second.choice_switches.latent_class, 0);
  EXPECT_EQ(second.choice_switches.hev, 0);
  EXPECT_EQ(command_.choice_switches.latent_class, 1);
  EXPECT_EQ(command_.choice_switches.hev, 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PrescanTest, ModelAliases) {
  EXPECT_EQ(Run(20, "FCN=B^2;START=1;LABELS=B$"), 20);  // MINIMIZE
  EXPECT_DOUBLE_EQ(ModelCommandSwitches.Real(kObjectiveSign), 1.0);
  EXPECT_EQ(Run(93, "LHS=Y;RHS=ONE,X;INST=ONE,W$"), 2);  // LIML
  EXPECT_EQ(Run(21, "LHS=Y;RHS=ONE,X$"), 15);            // 3SLS
  EXPECT_EQ(Run(68, "LHS=Y;RHS=ONE,X$"), 10);            // OLOGIT
  EXPECT_EQ(ModelCommandSwitches.form(3), 1);
  EXPECT_EQ(Run(71, "LHS=Y;RHS=X$"), 45);  // RPLOGIT
  EXPECT_EQ(ModelCommandSwitchesRecord::rp_on(), 1);
  EXPECT_EQ(Run(72, "LHS=Y;RHS=X$"), 45);  // LCLOGIT
  EXPECT_EQ(command_.choice_switches.latent_class, 1);
  EXPECT_EQ(Run(11, "RHS=X$"), 11);  // DSTAT without ;Lhs is accepted
  EXPECT_TRUE(Errors().empty());
}

// A group-size variable the panel check accepts: groups of two rows.
int AddGroupSizes() {
  const int slot = ++DataAreaShape.VariableCount + 1;
  SetVariableName(slot, EngineName("T2"));
  for (int r = 1; r <= 40; ++r) StoreDataCell(r, slot - 1, 2.0);
  return slot;
}

TEST_F(PrescanTest, PanelRegression) {
  const int sizes = AddGroupSizes();
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;PANEL;STR=ID$"), 28);
  EXPECT_EQ(ModelVariableList.group_word, Var("ID"));
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;PANEL;PDS=2$"), 28);
  EXPECT_EQ(ModelVariableList.periods_word, 2);
  EXPECT_EQ(PanelSetup.period_word, 2);
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;PDS=T2$"), 1);  // no ;Panel: no recoding
  EXPECT_EQ(PanelSetup.period_word, -sizes);
  // Sizes that do not add up to the sample: the panel check gives the command up.
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;PDS=ID$"), 0);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].substr(0, 13), "Error    352:");
  PanelDefinition.defined = 1;  // after SETPANEL the bare ;Panel is accepted
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;PANEL$"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(ModelCommandSwitches.panel_switch(), 1);
  EXPECT_EQ(ModelCommandSwitches.Word(kGroupsizeRequest), 1);
}

TEST_F(PrescanTest, CommandsRewrittenBeforeTheScan) {
  // ANOVA is a panel regression on ONE.
  EXPECT_EQ(Run(109, "LHS=Y;STR=ID$"), 28);
  EXPECT_EQ(Text(), "LHS=Y;STR=ID;RHS=ONE;PANEL$");
  EXPECT_EQ(List(), (std::vector<int>{Var("Y"), 1}));
  // DSTAT;Rhs=list;Panel describes the list as the LHS of a regression on ONE.
  PanelDefinition.defined = 1;
  EXPECT_EQ(Run(11, "RHS=X;PANEL$"), 1);
  EXPECT_EQ(Text(), "LHS=X;PANEL;RHS=ONE$");
  EXPECT_EQ(ModelCommandSwitches.Word(kDstatSwitch), 1);
  // The EC2S family is 2SLS on the panel of SETPANEL.
  PanelDefinition.size_variable = AddGroupSizes();
  EXPECT_EQ(Run(100, "LHS=Y;RHS=ONE,X;INST=ONE,W$"), 64);
  EXPECT_EQ(command_.family_options.Read<LinearOptionsRecord>().panel_random, 1);
  EXPECT_EQ(ModelVariableList.periods_word, -PanelDefinition.size_variable);
  EXPECT_EQ(Run(102, "LHS=Y;RHS=ONE,X;INST=ONE,W$"), 64);
  EXPECT_EQ(command_.family_options.Read<LinearOptionsRecord>().panel_fixed, 1);
  EXPECT_EQ(command_.family_options.Read<LinearOptionsRecord>().panel_random, 0);
}

// The literal keys are taken before the key table: the table's handlers of the same letters
// never misread them (;Cluster= is no group word, ;Export no MINIMIZE instrument key,
// ;Stratum= no ;Str=).
TEST_F(PrescanTest, LiteralKeysAreTakenBeforeTheTable) {
  struct Case {
    const char* text;
    int word;
    int value;
  };
  const Case cases[] = {
      {"LHS=Y;RHS=ONE,X;CLUSTER=ID$", kClusterSpec, -7},  // minus ID's variable number
      {"LHS=Y;RHS=ONE,X;STRATUM=ID$", kStratumSpec, -7},
      {"LHS=Y;RHS=ONE,X;EXPORT$", kExprSwitch, 1},
      {"LHS=Y;RHS=ONE,X;ROBUST$", kRobustSwitch, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(1, c.text), 1) << c.text;
    EXPECT_TRUE(Errors().empty()) << c.text << "\n" << Errors().front();
    EXPECT_EQ(ModelCommandSwitches.Word(c.word), c.value) << c.text;
    EXPECT_EQ(ModelVariableList.group_word, 0) << c.text;  // its default on REGRESS
  }
  EXPECT_EQ(Run(20, "FCN=B^2;START=1;LABELS=B;EXPORT$"), 20);  // MINIMIZE
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(ModelCommandSwitches.Word(kExprSwitch), 1);
  // ;Res= is the table's residuals key, ;Reset the literal one; ;Stri is no literal key.
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;RES=E$"), 1);
  EXPECT_EQ(ModelCommandSwitches.res(), 21);  // the position of the name after "RES="
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;STR=ID$"), 1);
  EXPECT_EQ(ModelVariableList.group_word, Var("ID"));
}

// ;Rls= is ;Cls=; REGRESS and 2SLS keep ;Cls: (kind 1) apart from ;Test: (2), the other models
// read both as kind 2.
TEST_F(PrescanTest, RestrictionKinds) {
  struct Case {
    int model;
    const char* text;
    int kind;
  };
  const Case cases[] = {
      {1, "LHS=Y;RHS=ONE,X;RLS:B(2)=0$", 1},  {1, "LHS=Y;RHS=ONE,X;CLS:B(2)=0$", 1},
      {1, "LHS=Y;RHS=ONE,X;TEST:B(2)=0$", 2}, {2, "LHS=Y;RHS=ONE,X;INST=ONE,W;CLS:B(2)=0$", 1},
      {6, "LHS=Y;RHS=ONE,X;CLS:B(2)=0$", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.model, c.text), c.model) << c.text;
    EXPECT_EQ(ModelCommandSwitches.Word(kRestrictionKind), c.kind) << c.text;
  }
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;RLS:B(2)=0$"), 1);
  EXPECT_EQ(ModelCommandSwitches.Word(kRestrictionPosition), 21);  // after "RLS:"
}

TEST_F(PrescanTest, ModelSampleRestrictsAndIsRestored) {
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;IF[X>6]$"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(SampleRows(), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(DataAreaShape.SampleCount, 4);
  EXPECT_EQ(Text(), "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(ModelVariableList.rhs_count, 2);
  AfterModelCommand(command_);
  EXPECT_EQ(SampleRows().size(), 10u);
  EXPECT_EQ(DataAreaShape.SampleCount, 10);

  // Within a smaller sample, the model sample is a part of it and the smaller one comes back.
  for (int r = 1; r <= 4; ++r) SetSampleFlag(r, false);
  DataAreaShape.SampleCount = 6;
  DataAreaShape.FullSampleSwitch = 0;
  EXPECT_EQ(Run(1, "IF[X<8];LHS=Y;RHS=ONE,X$"), 1);
  EXPECT_EQ(SampleRows(), (std::vector<int>{5, 6, 7}));
  EXPECT_TRUE(ModelSampleInForce());
  AfterModelCommand(command_);
  EXPECT_FALSE(ModelSampleInForce());
  EXPECT_EQ(SampleRows(), (std::vector<int>{5, 6, 7, 8, 9, 10}));
  AfterModelCommand(command_);  // nothing pending: no change
  EXPECT_EQ(SampleRows().size(), 6u);
}

TEST_F(PrescanTest, EmptyModelSampleKeepsTheSample) {
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;IF[X>60]$"), 0);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].substr(0, 14), "Error     29: ");
  EXPECT_EQ(SampleRows().size(), 10u);
  EXPECT_FALSE(ModelSampleInForce());
  // A bad condition is reported once.
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;IF[X>>]$"), 0);
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(SampleRows().size(), 10u);
}

TEST_F(PrescanTest, Weights) {
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;WTS=W$"), 1);
  EXPECT_EQ(ModelVariableList.weight_variable, Var("W"));
  EXPECT_DOUBLE_EQ(ModelVariableList.weight_scale, 10.0 / 55.0);
  EXPECT_EQ(std::string(ModelCommandSwitches.weight_label, 8), "w       ");
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;WTS=W,NOSCALE$"), 1);
  EXPECT_DOUBLE_EQ(ModelVariableList.weight_scale, 1.0);
  EXPECT_EQ(ModelCommandSwitches.Word(kNoScalingFlag), 1);
  // Weights used unchanged are not checked for sign.
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;WTS=NEGW,N$"), 1);
  // Fewer than three observations.
  for (int r = 3; r <= kRows; ++r) SetSampleFlag(r, false);
  DataAreaShape.SampleCount = 2;
  DataAreaShape.FullSampleSwitch = 0;
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;WTS=W$"), 0);
  EXPECT_EQ(Errors()[0].substr(0, 14), "Error    421: ");
}

TEST_F(PrescanTest, ListwiseDeletionUnderSkip) {
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,MISS$"), 1);
  EXPECT_EQ(DataAreaShape.SampleCount, 10);  // SKIP is off
  EXPECT_TRUE(command_.listwise_deleted_rows.empty());
  CommandReaderState.skip_switch = 1;
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,MISS$"), 1);
  EXPECT_EQ(DataAreaShape.SampleCount, 9);
  EXPECT_FALSE(IsRowFlagged(3));
  // The command's record holds the deleted rows for the panel estimators.
  EXPECT_EQ(command_.listwise_deleted_rows, std::vector<int>{3});
  EXPECT_EQ(DataAreaShape.FullSampleSwitch, 0);
  const std::vector<std::string> expected = {
      "", std::string(63, '-'), "Deleted      1 observations with missing data. N is now      9",
      std::string(63, '-')};
  EXPECT_EQ(bridge_.lines, expected);

  SelectAll();
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,MISS,ALLMISS$"), 0);
  EXPECT_EQ(DataAreaShape.SampleCount, 10);
  EXPECT_EQ(SampleRows().size(), 10u);
  const std::vector<std::string> table = {
      std::string(60, '*'),
      "Missing values have reduced the sample to zero observations!",
      "Listwise deletions have collecively eliminated all observs.",
      "The active sample will be restored to its previous setting.",
      "Variable   Missing Obs.  Valid Obs.",
      "MISS              1            9",
      "ALLMISS          10            0",
      std::string(60, '*'),
      "Error    421: MODEL;... Current sample setting has no observations."};
  EXPECT_EQ(bridge_.lines, table);
}

TEST_F(PrescanTest, TextCleaningAndEmptyValues) {
  EXPECT_EQ(Run(1, ";LHS=Y;;RHS=ONE,X;$"), 1);
  EXPECT_EQ(Text(), "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(Run(1, "LHS=Y;WTS=;RHS=ONE,X$"), 1);  // ;Wts= with nothing after '=' is skipped
  EXPECT_EQ(ModelVariableList.weight_variable, 1);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PrescanTest, OptimiserSwitchesAndTheirReset) {
  EXPECT_EQ(Run(15, "LHS=Y;RHS=ONE,X$"), 15);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_EQ(ModelCommandSwitchesRecord::method_given(), 0);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 100);
  EXPECT_EQ(Run(15, "LHS=Y;RHS=ONE,X;ALG=BFGS;MAXIT=25;TLG$"), 15);
  EXPECT_EQ(OptimizerSettings.method, kMethodBfgs);
  EXPECT_EQ(ModelCommandSwitchesRecord::method_given(), 1);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 25);
  EXPECT_DOUBLE_EQ(OptimizerSettings.gradient_tolerance, 0.0);
  // The next command starts again from the defaults.
  EXPECT_EQ(Run(15, "LHS=Y;RHS=ONE,X$"), 15);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 100);
  EXPECT_DOUBLE_EQ(OptimizerSettings.gradient_tolerance, 1e-6);
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X;ALG=GRID(0,1,.1)$"), 1);
  EXPECT_EQ(OptimizerSettings.method, 1);
  EXPECT_EQ(ModelCommandSwitches.value_list_count(), 3);
  EXPECT_DOUBLE_EQ(ModelCommandSwitches.values[3], 0.1);
}

TEST_F(PrescanTest, QuadraturePoints) {
  EXPECT_EQ(Run(3, "LHS=Y;RHS=ONE,X;LPT=30$"), 3);
  EXPECT_EQ(CurrentQuadratureRule.laguerre_count, 40);  // the standard rule for 30
  bool noted = false;
  for (const std::string& t : bridge_.trace)
    noted = noted || t.find("Points for Laguerre quadrature reset to 30") != std::string::npos;
  EXPECT_TRUE(noted);
  // Out of range: a warning, the rule kept and the command goes on.
  EXPECT_EQ(Run(3, "LHS=Y;RHS=ONE,X;HPT=97$"), 3);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].substr(0, 14), "Error    744: ");
}

TEST_F(PrescanTest, LimitsListPairs) {
  EXPECT_EQ(Run(3, "LHS=Y;RHS=ONE,X;LIMITS=1,2,X$"), 3);
  const ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  ASSERT_EQ(s.limits_entries, 3);
  EXPECT_DOUBLE_EQ(s.limit_value[1], 1.0);
  EXPECT_EQ(s.limit_variable[1], 1);
  EXPECT_DOUBLE_EQ(s.limit_value[2], 2.0);
  EXPECT_DOUBLE_EQ(s.limit_value[3], 1.0);
  EXPECT_EQ(s.limit_variable[3], Var("X"));
}

TEST_F(PrescanTest, ModelDecoderForms) {
  struct Case {
    int model;
    const char* text;
    int form3;
  };
  const Case cases[] = {
      {24, "LHS=Y;MODEL=EXPONENTIAL$", 4},
      {24, "LHS=Y;MODEL=WEIBULL$", 2},
  };
  for (const Case& c : cases) {
    Run(c.model, c.text);
    EXPECT_EQ(ModelCommandSwitches.form(3), c.form3) << c.text;
  }
}

TEST_F(PrescanTest, DebugListsTheResult) {
  OutputSwitches.DebugMode = 1;
  EXPECT_EQ(Run(1, "LHS=Y;RHS=ONE,X$"), 1);
  ASSERT_GE(bridge_.lines.size(), 2u);
  EXPECT_EQ(bridge_.lines[0], "Model   1  LHS   1  RHS   2  Inst   0");
  EXPECT_EQ(bridge_.lines[1], "List: Y ONE X");
}

// What the test routines below saw of the count keys in their command's record (-1: none).
int outer_keys_before = -1;
int outer_keys_after = -1;
int inner_keys = -1;

int IncidentalTruncationKey(const ModelCommandRecord& command) {
  const CountOptionsRecord* keys = command.family_options.Find<CountOptionsRecord>();
  return keys != nullptr ? keys->incidental_truncation : -1;
}

void InnerRoutine(ModelCommandRecord& command) {
  inner_keys = IncidentalTruncationKey(command);
}

// A model routine that runs another model command (as DECOMPOSE and the nested fits do) before
// it reads its own keys.
void OuterRoutine(ModelCommandRecord& command) {
  outer_keys_before = IncidentalTruncationKey(command);
  RunModelCommandText("REGRESS", "LHS=Y;RHS=ONE,X$");
  outer_keys_after = IncidentalTruncationKey(command);
}

TEST_F(PrescanTest, ACommandRunInsideAnotherLeavesTheOuterCommandsKeys) {
  const RestoreOnExit prescan(CommandDispatchTable.prescan_model, &PrescanModelCommand);
  CommandDispatchTable.model[kModelPoisson] = &OuterRoutine;
  CommandDispatchTable.model[kModelLinearRegression] = &InnerRoutine;
  ASSERT_TRUE(RunModelCommandText("POISSON", "LHS=Y;RHS=ONE,X;INCTRUNC$"));
  EXPECT_EQ(outer_keys_before, 1);
  EXPECT_EQ(inner_keys, -1);  // REGRESS reads no count keys
  EXPECT_EQ(outer_keys_after, 1);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
