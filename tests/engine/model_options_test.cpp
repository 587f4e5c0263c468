// The families' option tables as dispatch installs them: every row reachable where the
// pre-scan reads its key (a table key is a key of the key table, a literal key one that no
// shared literal key reads on the same model, each key once per model and stage), and the
// rows' readings, errors and resets on a small data set.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/extended_choice_options.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_options.h"
#include "fsrc/descriptive/descriptive_options.h"
#include "fsrc/descriptive/kernel_options.h"
#include "fsrc/descriptive/nonparametric_options.h"
#include "fsrc/descriptive/tables_options.h"
#include "fsrc/descriptive/time_series_options.h"
#include "fsrc/discrete/discrete_commands_options.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/duration/duration_options.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/limited_options.h"
#include "fsrc/limited/mimic_options.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/plotdata/plot_options.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

// Walks the verb numbers from 1 to kModelVerbSlots and checks the installed tables row by row, so
// a row added to a table is checked without a new test case. The tables have to be installed
// first, by InstallCommandRoutines(), since FindModelOptionTable() is what the loop asks. Failures
// name the key and the model number, because one table can serve several models and a row may be
// right on one and wrong on another.
TEST(ModelOptionTablesTest, EveryRowIsReachedWhereItsKeyIsRead) {
  InstallCommandRoutines();
  // Counts the models that have a table. Models without one are skipped in the loop, so if
  // installation had registered nothing the body would not run at all and the test would pass
  // without checking anything; the last expectation, that the count is above 0, rules that out.
  int tables = 0;
  for (int m = 1; m <= kModelVerbSlots; ++m) {
    const ModelOptionTable* t = FindModelOptionTable(m);
    if (t == nullptr) continue;
    ++tables;
    // The set starts empty for each model, so two rows may carry the same key when they serve
    // different models. The stage is part of the entry: a key may have one literal row and one row
    // for the key table on the same model, but not two rows of the same stage.
    std::set<std::pair<OptionStage, std::string_view>> seen;
    for (const ModelOptionRow& row : t->rows) {
      // A row that does not serve model m is left out of the checks for m. Without this test, rows
      // that split one key between two models of a table would be reported as duplicates in the
      // set above.
      if (!row.Serves(m)) continue;
      const std::string key(row.key);
      EXPECT_TRUE(seen.insert({row.stage, row.key}).second) << key << " twice on model " << m;
      // A row needs some effect: a reading function, a slot of the key table to go on with, or
      // another key it becomes. A row with none of the three could be matched and would then leave
      // the text without a reading.
      EXPECT_TRUE(row.read != nullptr || row.slot != 0 || !row.becomes.empty())
          << key << " on model " << m;
      // A literal key: no shared literal key reads it first (or turns another key into it).
      // A row that adds to a shared literal key has one to add to.
      if (row.stage == OptionStage::kLiteral) {
        // The comparison is an equality, so it fails in both directions: a row that does not claim
        // to share its key fails when a shared literal key applies on the model, and a row that
        // does claim it fails when there is no such key. Asking per model matters, because a
        // shared literal key may apply on one model and not on another.
        EXPECT_EQ(SharedLiteralKeyApplies(row.key, m), row.shares_key) << key << " on model " << m;
      } else {
        // The lookup must give a slot above 0, and the assertion is fatal because the next line
        // uses the slot as an index. FindSubcommandKey() returns 0 for a key it does not know,
        // which is also how the fixture's Read() treats the value.
        const int slot = FindSubcommandKey(key);
        ASSERT_GT(slot, 0) << key;
        // The row's key must equal the first three characters of the table's entry. A row spelled
        // with four letters would fail here even if the lookup found a slot for it.
        EXPECT_EQ(SubcommandKeyAt(slot).substr(0, 3), row.key);
      }
    }
  }
  EXPECT_GT(tables, 0);
}

// The family keys of the command being read: the option record the segments below are handed
// (a whole pre-scan's are copied here from its command's record).
FamilyOptionSlot& Keys() {
  // A local static: it is created at the first call and lives to the end of the process, so its
  // contents pass from one test to the next. The fixture's Reset() clears it before a segment is
  // read, and Prescan() overwrites it with the record of its command.
  static FamilyOptionSlot slot;
  return slot;
}

// The random-parameter set-up of the command being read (a whole pre-scan's is copied here from
// its command's record).
RandomParametersSetupRecord& RpSetup() {
  // Also shared by the tests of the process, but Reset() does not clear this one. A test that
  // looks at a word of it for a zero, or for a value an earlier case could have left, has to set
  // it back itself before the read, as the case loops below do.
  static RandomParametersSetupRecord setup;
  return setup;
}

// The model-form switches of the command being read (a whole pre-scan's are copied here from its
// command's record).
ChoiceModelSwitchesRecord& Switches() {
  // Reset() leaves these switches alone too, which is why many loops assign a fresh
  // ChoiceModelSwitchesRecord before each case. That also lets a case's set-up step turn a switch
  // on, such as nlrp or regret, before the segment is read.
  static ChoiceModelSwitchesRecord switches;
  return switches;
}

// The keys of type R the command being read gave (R's defaults when none).
template <typename R>
R KeysOf() {
  // Returns a copy of the record, so changing the result changes nothing in the slot. Where a case
  // needs a key set beforehand it goes through Keys().Fill<R>() instead. Asking for a record of
  // another family than the one last filled gives that type's defaults, which lets a test show
  // that a key did not reach a family.
  return Keys().Read<R>();
}

// The descriptive keys of the command being read.
const DescriptiveOptionsRecord& Desc() {
  // Hands out a reference where KeysOf() hands out a copy. It is meant to be used at once in an
  // expectation: the next Reset() clears the slot it is read from.
  return DescriptiveOptionsOf(Keys());
}

// The plotting keys of the command being read.
const PlotOptionsRecord& Plot() {
  return PlotOptionsOf(Keys());
}

// The keys of the command being read, in the records of KERNEL, the time-series, nonparametric
// and table commands, and of the linear and user-function families.
constexpr auto Kernel = &KeysOf<KernelOptionsRecord>;
// These names are pointers to instances of KeysOf(), so Linear() in a test is a call that reads
// the slot at that moment. Nothing is cached, and a value taken before a new Read() does not
// follow the slot.
constexpr auto TimeSeries = &KeysOf<TimeSeriesOptionsRecord>;
constexpr auto Nonparametric = &KeysOf<NonparametricOptionsRecord>;
constexpr auto Tables = &KeysOf<TablesOptionsRecord>;
constexpr auto Linear = &KeysOf<LinearOptionsRecord>;
constexpr auto UserFunc = &KeysOf<UserFunctionOptionsRecord>;
constexpr auto Discrete = &KeysOf<DiscreteOptionsRecord>;
constexpr auto Choice = &KeysOf<ChoiceOptionsRecord>;
constexpr auto DiscreteCommands = &KeysOf<DiscreteCommandsOptionsRecord>;
constexpr auto Count = &KeysOf<CountOptionsRecord>;
constexpr auto Limited = &KeysOf<LimitedOptionsRecord>;
constexpr auto Frontier = &KeysOf<FrontierOptionsRecord>;
constexpr auto Duration = &KeysOf<DurationOptionsRecord>;

// The model form words and the result name every model shares, as a reset leaves them: the
// plotting keys and the families' own keys fill their records, never these.
bool UntouchedWords() {
  // Form words are numbered from 1 to 5. A family whose key has its own field is tested with this
  // function beside the field, so that a row which fills the field and also writes a shared form
  // word is caught. It is no use for keys that are meant to set a form word; those cases name the
  // word and its value.
  for (int k = 1; k <= 5; ++k)
    if (ModelCommandSwitches.form(k) != 0) return false;
  return ModelCommandSwitches.res() == 0 && ModelCommandSwitches.Word(kRosSwitch) == 0;
}

// The fixture reads text in two ways. Read() takes one segment through the literal keys and the
// key table and is used to test a single row; Prescan() runs a whole command, with its aliases,
// starting settings and closing steps. Both begin with Reset() and leave the results where Keys(),
// Switches(), RpSetup() and the global records can be asked. The failure code and the error flag
// of the last Read() stay in code_ and err_.
class FamilyKeysTest : public ::testing::Test {
 protected:
  ModelCommandRecord command_;  // the model command the pre-scan is handed
  void SetUp() override {
    // Lists of names are stored as variable numbers, and the expectations below follow from this
    // order of columns: Y is 2, X is 3 and Z is 4. So HURDLE=X,Z must give 3 and 4. Z holds the
    // values 1, 2 and 3 twice each, which gives it three categories when it is expanded and groups
    // of two rows when it names a cluster.
    testing::LoadColumns({"Y", "X", "Z"},
                         {{1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 1, 2, 2, 3, 3}});
  }
  // Puts back the state a single read depends on: the model number, the shared command switches,
  // the family slot, the variable lists, the model type, the period word and the error pair. It
  // leaves Switches(), RpSetup(), OptimizerSettings, command_ and the static words such as rp_on()
  // as they are. Anything set up before this call in the first group is lost, so a preset has to
  // come after it.
  void Reset(int model) {
    CurrentModelCode = model;
    ResetModelCommandSwitches();
    Keys().Clear();
    ModelVariableList = ModelVariableListRecord{};
    NonlinearModelType = 0;
    PanelSetup.period_word = 0;
    code_ = 0;
    err_ = 0;
  }
  // The segment text (without its "$") through the literal keys, then the key table when no
  // literal key took it, as the pre-scan reads one segment. false when a key failed.
  bool Read(int model, const std::string& text) {
    Reset(model);
    // The "$" is added here, so callers pass the bare segment. It must be in the buffer before the
    // segment below is built, because the segment's end is taken from EndPosition(), the place of
    // the "$". Positions count from 1: in FCN=X*Z$ the X is at 5 and the "$" at 8.
    CommandBuffer.Assign(text + "$");
    SubcommandSegment seg{1, CommandBuffer.EndPosition(), &Keys(), &RpSetup(), &Switches()};
    LiteralKeyResult r;
    TryLiteralKeys(seg, r, code_, err_);
    // Returns before literal_ is set, so after a failed literal key that flag still holds the
    // value of an earlier read. Tests look at literal_ only after a read that succeeded.
    if (err_ != 0) return false;
    // A literal key can end the reading itself, or be taken and name a slot of the key table to go
    // on with. Only the first kind counts as literal here; with a slot given, the reading
    // continues below.
    literal_ = r.taken && r.slot == 0;
    if (literal_) return true;
    // The slot a literal key chose comes first, and the key left in r is looked up only when there
    // is none. Looking up r.key in both cases would undo the choice of a literal key that turns
    // one key into another.
    const int slot = r.slot != 0 ? r.slot : FindSubcommandKey(r.key);
    // A key found nowhere is no failure for this function: it returns true and nothing was read. A
    // true result therefore does not show by itself that a row was reached, and the tests pair it
    // with a check of the value the row should leave.
    if (slot == 0) return true;
    HandleSubcommandKey(slot, seg, code_, err_);
    return err_ == 0;
  }
  // The whole pre-scan of a model command; the model number it leaves.
  int Prescan(int model, const std::string& text) {
    // Runs the same reset as Read(), so a model type or a family key placed before this call is
    // gone when the pre-scan starts. Tests of what a command clears by itself call
    // PrescanModelCommand() directly. Here the text must bring its own "$".
    Reset(model);
    CommandBuffer.Assign(text);
    PrescanModelCommand(command_);
    // The pre-scan writes to the records inside command_, not to the ones behind Switches(),
    // Keys() and RpSetup(). Without these three copies the accessors would still show what an
    // earlier single read left. command_ itself is not cleared between calls, so two calls in one
    // test also show whether the pre-scan starts its record afresh.
    Switches() = command_.choice_switches;
    Keys() = command_.family_options;
    RpSetup() = command_.random_parameters;
    return CurrentModelCode;
  }

  // A member of the fixture, so it is constructed before gtest calls SetUp(), and the columns are
  // loaded into an engine that already exists. Later tests also use it to run a command line and
  // to collect the error lines that were printed.
  testing::RegressHarness h_;
  int code_ = 0;
  int err_ = 0;
  bool literal_ = false;
};

TEST_F(FamilyKeysTest, LimitedModelsReadTheirOwnKeys) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  // The hurdle list is checked from index 1: the count is 2 and the variables are 3 and 4 for X
  // and Z. The shared word kHcWord has to stay 0, because the count models' key of the same name
  // must not be taken for this one.
  ASSERT_TRUE(Read(kModelTobit, "HURDLE=X,Z"));
  EXPECT_TRUE(literal_);
  EXPECT_EQ(Limited().hurdle, 1);
  EXPECT_EQ(Limited().hurdle_count, 2);
  EXPECT_EQ(Limited().hurdle_list[1], 3);
  EXPECT_EQ(Limited().hurdle_list[2], 4);
  EXPECT_EQ(s.Word(kHcWord), 0);  // the count models' hurdle word is not the tobit's

  ASSERT_TRUE(Read(kModelTobit, "THETA=0.5"));
  // The value and the fact that it was given are two fields. The start value alone could not tell
  // THETA=0 from no key at all, since its default is 0.0 as the end of this test shows.
  EXPECT_DOUBLE_EQ(Limited().theta_start, 0.5);
  EXPECT_EQ(Limited().theta_given, 1);
  EXPECT_EQ(s.limits_entries, 0);
  // TRUNCATION has no theta of its own: ;Theta= is a limit there.
  ASSERT_TRUE(Read(kModelTruncation, "THETA=0.5"));
  EXPECT_EQ(Limited().theta_given, 0);
  EXPECT_EQ(s.limits_entries, 1);
  EXPECT_DOUBLE_EQ(s.limit_value[1], 0.5);

  // GROUPED keeps its limits as cut points too; the other two models only as limits.
  ASSERT_TRUE(Read(kModelGroupedDataRegression, "LIMITS=1,Z"));
  // Both entries are counted, though one is a number and the other a name. The second is the
  // variable Z and is kept by its number, 4, in cut_variable[2].
  EXPECT_EQ(s.cut_point_entries, 2);
  EXPECT_EQ(s.cut_variable[2], 4);
  EXPECT_EQ(s.limits_entries, 2);
  ASSERT_TRUE(Read(kModelTruncation, "LIMITS=1,Z"));
  EXPECT_EQ(s.cut_point_entries, 0);
  EXPECT_EQ(s.limits_entries, 2);
  ASSERT_TRUE(Read(kModelTobit, "DSP=3"));
  EXPECT_EQ(ModelVariableList.periods_word, 3);

  ASSERT_TRUE(Read(kModelGroupedDataRegression, "FIXED"));
  EXPECT_TRUE(literal_);
  EXPECT_EQ(NonlinearModelType, -1);
  ASSERT_TRUE(Read(kModelGroupedDataRegression, "HET"));
  EXPECT_EQ(s.form(5), 1);
  // The family's part of ;Cor, then the shared correlation request.
  ASSERT_TRUE(Read(kModelTruncation, "COR"));
  EXPECT_EQ(Limited().likelihood_form, 1);
  EXPECT_EQ(Limited().correlated, 1);
  // The family's row sets its two fields and the shared handler then runs on the same segment. The
  // position 5 is one past the "$" of COR$, since the three letters are at 1 to 3 and the "$" at
  // 4.
  EXPECT_EQ(s.Word(kCorrelationRequested), 1);
  EXPECT_EQ(s.Word(kCorrelationPosition), 5);
  ASSERT_TRUE(Read(kModelTobit, "PDS=4"));
  // The sign of the period word tells the two kinds of setting apart: PDS=4 is stored as 4, a
  // fixed number of periods, and PDS=Z as -4, minus the number of the variable. A change that
  // dropped the sign would make the two texts read alike here.
  EXPECT_EQ(PanelSetup.period_word, 4);
  ASSERT_TRUE(Read(kModelTobit, "PDS=Z"));
  EXPECT_EQ(PanelSetup.period_word, -4);
  ASSERT_TRUE(Read(kModelTobit, "HFN=X,Z"));
  EXPECT_EQ(ModelVariableList.instrument_count, 2);
  ASSERT_TRUE(Read(kModelTruncation, "FCN=X*Z"));
  // The function's text is kept as a span. In FCN=X*Z$ it begins at 5, after the "=", and ends at
  // 8, the place of the "$", so the end lies one past the last character.
  EXPECT_EQ(ModelCommandSwitchesRecord::fcn_position(), 5);
  EXPECT_EQ(s.fcn_end(), 8);

  // The three models start with Newton's method and no panel form left by a command before.
  for (int m : {kModelTobit, kModelTruncation, kModelGroupedDataRegression}) {
    // The pre-scan is called directly because Prescan() would set NonlinearModelType to 0 before
    // it started. With 3 in place, the expected 0 can only come from the pre-scan itself.
    NonlinearModelType = 3;
    CommandBuffer.Assign("LHS=Y;RHS=ONE,X$");
    CurrentModelCode = m;
    PrescanModelCommand(command_);
    Switches() = command_.choice_switches;
    EXPECT_EQ(CurrentModelCode, m);
    EXPECT_EQ(OptimizerSettings.method, kMethodNewton) << m;
    EXPECT_EQ(NonlinearModelType, 0) << m;
  }

  // A new command starts the family's record afresh, in a command record used again.
  EXPECT_EQ(Prescan(kModelTobit, "LHS=Y;RHS=ONE,X;THETA=0.5$"), kModelTobit);
  EXPECT_EQ(Limited().theta_given, 1);
  EXPECT_EQ(Prescan(kModelTobit, "LHS=Y;RHS=ONE,X$"), kModelTobit);
  EXPECT_EQ(Limited().theta_given, 0);
  EXPECT_DOUBLE_EQ(Limited().theta_start, 0.0);
}

TEST_F(FamilyKeysTest, ChoiceModelsReadTheirOwnKeys) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  // Each case is one segment and a check of what it left. The check is a plain function pointer,
  // so the lambdas capture nothing and look only at the global records and accessors; they cannot
  // use the fixture's members or the local reference s.
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {kModelProbit, "HOSMER", [] { return Choice().hosmer_lemeshow == 1; }},
      {kModelLogit, "ROC", [] { return Choice().roc == 1; }},
      // ;Robust is the model's own with the robust switch, on LOGIT with the cluster switch too;
      // none of them is the shared extra count.
      {kModelLogit, "ROBUST",
       [] {
         // Three words are checked besides the family's own flag, since this key has to do both
         // jobs. UntouchedWords() is there because a shared form word would otherwise count the
         // robust request a second time.
         return Choice().robust == 1 && UntouchedWords() &&
                ModelCommandSwitches.Word(kRobustSwitch) == 1 &&
                ModelCommandSwitches.Word(kClusterSwitch) == 1;
       }},
      // ORDERED's threshold heterogeneity and degrees of freedom.
      {kModelOrderedProbit, "HO1=X,Z",
       [] {
         // threshold_variables holds the variable numbers from index 0, without the unused first
         // place that arrays such as hurdle_list have, so X,Z compares equal to the vector {3, 4}.
         return Choice().threshold_form == 1 && Choice().threshold_count == 2 &&
                Choice().threshold_variables == std::vector<int>{3, 4};
       }},
      {kModelOrderedProbit, "HO2", [] { return Choice().threshold_form == 2; }},
      {kModelOrderedProbit, "INF=X", [] { return Choice().threshold_form == 5; }},
      {kModelOrderedProbit, "DFE=Z", [] { return Choice().dfe_variable == 4; }},
      {kModelProbit, "DFE=Z", [] { return Choice().dfe_variable == 0; }},
      {kModelOrderedProbit, "ROBUST",
       [] { return Choice().robust == 1 && ModelCommandSwitches.Word(kClusterSwitch) == 0; }},
      // LOGIT;Rem asks for random parameters, not the shared ;Rem position.
      {kModelLogit, "REM",
       [] {
         // rp_switch is a word of the set-up record and rp_on() one of the command switches, and
         // both must be 1. The loop sets both to 0 first, since Read() clears neither.
         return RpSetup().rp_switch == 1 && ModelCommandSwitchesRecord::rp_on() == 1 &&
                ModelCommandSwitches.Word(kRemWord) == 0;
       }},
      {kModelLogit, "GME=3,2,0.2,0.3,0.5",
       [] {
         // The list is the number of classes, the number of moments and one prior per class. With
         // 3 classes the priors 0.2, 0.3 and 0.5 are needed and add up to 1; the last is found at
         // gme_prior[3], so the array is counted from 1.
         return ModelCommandSwitches.Word(kGmeClasses) == 3 &&
                ModelCommandSwitches.Word(kGmeMoments) == 2 &&
                ModelCommandSwitches.gme_prior[3] == 0.5;
       }},
      // LOGIT;GME alone: three support points, no moments.
      {kModelLogit, "GME",
       [] {
         return ModelCommandSwitches.Word(kGmeClasses) == 3 &&
                ModelCommandSwitches.Word(kGmeMoments) == 0;
       }},
      // The discrete choice models read ;GME= alike; no priors given: each 1.
      {kModelVoskar, "GME=2",
       [] {
         // With one number there are 2 classes and 0 moments. The priors are filled with 1.0 and
         // not with one half each, so code that uses them must not assume that they add up to 1
         // when the text gave none.
         return ModelCommandSwitches.Word(kGmeClasses) == 2 &&
                ModelCommandSwitches.Word(kGmeMoments) == 0 &&
                ModelCommandSwitches.gme_prior[2] == 1.0;
       }},
      // A number of ;Limit= (;Lambda=, ;Theta=) is the probit's threshold; elsewhere a limit.
      {kModelProbit, "LAMBDA=0.5",
       [] { return Choice().limit == 0.5 && ModelCommandSwitches.limits_entries == 0; }},
      {kModelProbit, "LIMITS=Z",
       [] { return Choice().limit == 0.0 && ModelCommandSwitches.limit_variable[1] == 4; }},
      {kModelLogit, "LIMITS=0.5",
       [] { return Choice().limit == 0.0 && ModelCommandSwitches.limits_entries == 1; }},
      {kModelProbit, "MODEL=E", [] { return ModelCommandSwitches.form(3) == 2; }},
      {kModelProbit, "MODEL=GOMPERTZ", [] { return ModelCommandSwitches.form(3) == 6; }},
      {kModelOrderedProbit, "MODEL=GOMPERTZ", [] { return ModelCommandSwitches.form(3) == 5; }},
      {kModelProbit, "HET", [] { return Switches().hev == 1; }},
      {kModelProbit, "CHOICE", [] { return ModelCommandSwitches.form(5) == 1; }},
      {kModelLogit, "LOAD", [] { return NonlinearModelType == 2; }},
      {kModelLogit, "COR",
       [] {
         // form(2) is the family's part and kCorrelationRequested the shared part of the same key.
         // A row that ended the reading after its own part would leave the second word 0.
         return ModelCommandSwitches.form(2) == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {kModelOrderedProbit, "PROB=P", [] { return ModelCommandSwitches.prob() == 6; }},
      {kModelOrderedProbit, "LOGIT", [] { return ModelCommandSwitches.form(3) == 1; }},
      {kModelOrderedProbit, "RANDOM",
       [] { return ModelCommandSwitches.form(4) == 1 && ModelCommandSwitches.form(3) == 0; }},
      // The random-effects key changes no form word of the binary probit (it does of LOGIT's).
      {kModelProbit, "RANDOM", [] { return ModelCommandSwitches.form(3) == 0; }},
      {kModelLogit, "RANDOM", [] { return ModelCommandSwitches.form(3) == 1; }},
      {kModelProbit, "HFN=X,Z",
       [] {
         // The number of variables is kept in the switches and the variables in a list of the
         // command switches. The two have to agree, so both are compared with 2.
         return Switches().covariance_heterogeneity == 2 &&
                ModelCommandSwitches.variance_function_variables.size() == 2;
       }},
      {kModelProbit, "TREATMENT=Z",
       [] { return ModelCommandSwitches.Word(kTreatmentVariable) == 4; }},
      // LOGIT's own keys.
      {kModelLogit, "SELECTION", [] { return Choice().selection == 1; }},
      {kModelLogit, "FIX=B", [] { return NonlinearModelType == 5; }},
      {kModelLogit, "TREAT", [] { return Choice().treatment_position == 6; }},
      {kModelLogit, "MODEL=S", [] { return ModelCommandSwitches.form(2) == 2; }},
      {kModelLogit, "MODEL=B", [] { return ModelCommandSwitches.form(2) == 1; }},
      {kModelLogit, "SCALE=X",
       [] { return Choice().scale == 1 && ModelCommandSwitches.Word(kScalePosition) == 7; }},
      {kModelLogit, "CHOICE=A",
       [] { return ModelVariableList.periods_word == 9 && ModelVariableList.extra_count == 9; }},
      {kModelLogit, "ODDS", [] { return ModelVariableList.group_word == 1; }},
      {kModelLogit, "LEVEL=1",
       [] {
         // LEVEL=1 is stored through the shared limits, as the first value, with the entry count
         // 1. The value 1.0 is checked with the count because a limit may also be a variable,
         // which goes to limit_variable instead.
         return ModelCommandSwitches.limits_entries == 1 &&
                ModelCommandSwitches.limit_value[1] == 1.0;
       }},
      {kModelLogit, "REM",
       [] { return RpSetup().rp_switch == 1 && ModelCommandSwitchesRecord::rp_on() == 1; }},
      // ORDERED's own keys.
      {kModelOrderedProbit, "MODEL=A", [] { return ModelCommandSwitches.form(3) == 3; }},
      {kModelOrderedProbit, "RHORY=0.5",
       [] { return Choice().rho_ry_given == 1 && Choice().rho_ry_start == 0.5; }},
      {kModelOrderedProbit, "RHORM=-0.25",
       [] { return Choice().rho_rm_given == 1 && Choice().rho_rm_start == -0.25; }},
      {kModelOrderedProbit, "END",
       [] { return Choice().limit_position == 11 && ModelCommandSwitches.form(3) == 0; }},
      {kModelOrderedProbit, "CROSS",
       [] { return Choice().crosstab == 1 && ModelCommandSwitches.Word(kDescribeSwitch) == 1; }},
      {kModelOrderedProbit, "COR",
       [] {
         return Choice().correlation == 1 && ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {kModelOrderedProbit, "BRANT", [] { return Choice().bra == 1; }},
      {kModelOrderedProbit, "RTM", [] { return Choice().rtm == 1; }},
      {kModelOrderedProbit, "RVM",
       [] {
         // The alternative-estimator word has to stay 0 beside the flag. The linear family's DPD
         // case makes the same check, so a return to one shared word would fail in both places.
         return Choice().rvm == 1 && ModelCommandSwitches.Word(kAlternativeEstimatorSwitch) == 0;
       }},
      {kModelOrderedProbit, "FULL", [] { return ModelCommandSwitches.Word(kFullSwitch1) == 1; }},
      {kModelOrderedProbit, "ZIO", [] { return ModelCommandSwitches.limits_count() == 2; }},
  };
  for (const Case& c : cases) {
    // Read() does not clear these, so they are set back before each case. Several checks expect 1
    // in rp_switch or rp_on(), and a value left by REM would satisfy them even when the next key
    // had set nothing.
    Switches() = ChoiceModelSwitchesRecord{};
    RpSetup().rp_switch = 0;
    ModelCommandSwitchesRecord::rp_on() = 0;
    // The code is printed with the text, so a refused key shows why. The check below still runs
    // after a failure here, because EXPECT does not leave the loop.
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // The binary models start with Newton's method; PROBIT with instruments is fitted by BFGS.
  EXPECT_EQ(Prescan(kModelProbit, "LHS=Y;RHS=ONE,X$"), kModelProbit);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_EQ(Prescan(kModelProbit, "LHS=Y;RHS=ONE,X;INST=Z$"), kModelProbit);
  // INST=Z is the single difference from the run before, so the change from Newton's method to
  // BFGS comes from the instruments. The ordered probit below reaches BFGS without them.
  EXPECT_EQ(OptimizerSettings.method, kMethodBfgs);
  EXPECT_EQ(Prescan(kModelOrderedProbit, "LHS=Y;RHS=ONE,X$"), kModelOrderedProbit);
  EXPECT_EQ(OptimizerSettings.method, kMethodBfgs);
  // PROBIT;Model=Arctangent runs as LOGIT; ;Fix on PROBIT is ;Fem.
  EXPECT_EQ(Prescan(kModelProbit, "LHS=Y;RHS=ONE,X;MODEL=ARCTANGENT$"), kModelLogit);
  EXPECT_EQ(s.Word(kArctangentSwitch), 1);
  EXPECT_EQ(Prescan(kModelProbit, "LHS=Y;RHS=ONE,X;FIX$"), kModelProbit);
  // FIX without a value gives -1 here, while LOGIT's FIX=B in the table above gives 5. The same
  // key thus has two meanings, depending on the model and on whether a name follows.
  EXPECT_EQ(NonlinearModelType, -1);
  EXPECT_EQ(Choice().roc, 0);
}

// The choice keys are read from the slot a command hands over: a copy keeps the command's keys
// when the slot is read again for another command; another family's record, or none, reads as
// the choice keys' defaults.
TEST_F(FamilyKeysTest, ChoiceKeysAreReadFromTheSlotHandedOver) {
  ASSERT_TRUE(Read(kModelOrderedProbit, "RTM"));
  // The copy is made before the next Read(), whose Reset() clears the shared slot. If copying a
  // slot shared its storage instead of copying the record, rtm would read 0 from the copy after
  // the second read.
  const FamilyOptionSlot command = Keys();
  ASSERT_TRUE(Read(kModelVoskar, "CHECK"));
  EXPECT_EQ(ChoiceOptionsOf(command).rtm, 1);
  EXPECT_EQ(ChoiceOptionsOf(Keys()).rtm, 0);
  // An empty slot must give the defaults and not fail, since a command without family keys hands
  // over exactly that. The line before covers the other case, a slot that holds the discrete
  // family's record.
  EXPECT_EQ(ChoiceOptionsOf(FamilyOptionSlot{}).rtm, 0);
  EXPECT_EQ(Discrete().check, 1);
}

TEST_F(FamilyKeysTest, CountModelsReadTheirOwnKeys) {
  struct Case {
    const char* text;
    bool (*holds)();
  };
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const Case cases[] = {
      {"HURDLE", [] { return Count().hurdle == 1 && ModelCommandSwitches.Word(kHcWord) == 0; }},
      {"NORMAL", [] { return Count().mixing_form == 1; }},
      {"CLOGLOG", [] { return Count().mixing_form == 2; }},
      {"HC3", [] { return Count().robust_form == 3 && ModelCommandSwitches.Word(kHcWord) == 0; }},
      {"EXOGENOUS", [] { return Count().endogeneity == 1 && Count().exogeneity == 1; }},
      {"ENDOGENOUS", [] { return Count().endogeneity == 1 && Count().exogeneity == 0; }},
      // The zero-altered word is the count model's own, not the plots' axis-limit count.
      {"ZIP",
       [] { return Count().zero_altered == 1 && ModelCommandSwitches.axis_limit_count() == 0; }},
      {"ZAP=N", [] { return Count().zero_altered == 2; }},
      {"LOGIT", [] { return Count().logistic_inflation == 1 && Count().zero_altered == 0; }},
      {"SELECTION=0/0",
       [] {
         // The slash splits the text into two entries, and both limit_variable[1] and
         // limit_variable[2] are filled. The axis-limit count is checked as well, because this
         // reading must stay apart from the plots' limits.
         return Count().selection == 1 && ModelCommandSwitches.limit_variable[1] == 1 &&
                ModelCommandSwitches.limit_variable[2] == 1 &&
                ModelCommandSwitches.axis_limit_count() == 0;
       }},
      {"TRUNCATION", [] { return Count().truncation == 1 && ModelCommandSwitches.form(2) == 1; }},
      {"COST",
       [] { return Count().likelihood_form == 1 && ModelCommandSwitches.Real(kCostSign) == -1.0; }},
      {"COR",
       [] {
         // Two forms of the family's record are set and the shared request follows.
         // UntouchedWords() holds at the same time, so on this model the key keeps its form in the
         // record, unlike LOGIT's COR, which sets form(2).
         return Count().correlation_form == 1 && Count().likelihood_form == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1 && UntouchedWords();
       }},
      {"HOLD", [] { return ModelCommandSwitches.Word(kHeldEquationCode) == 88; }},
      {"MAXIT=X",
       [] {
         // X is no number, yet the key is not refused on this model: the limit becomes 50 and
         // periods_word is set to 1. SURVIVAL reads the same text in its own way and refuses it
         // with code 90.
         return OptimizerSettings.iteration_limit_override == 50 &&
                ModelVariableList.periods_word == 1;
       }},
      {"PTS=5", [] { return ModelCommandSwitchesRecord::rp_on() == 5; }},
      {"DSP=2",
       [] { return Count().dispersion_start == 2.0 && ModelCommandSwitches.form(5) == 1; }},
      {"MEANS",
       [] { return NonlinearModelType == 1 && ModelCommandSwitches.Word(kMeaSwitch) == 1; }},
      {"FIX=B(1)", [] { return NonlinearModelType == 5; }},
      {"HET", [] { return Switches().hev == 1; }},
  };
  for (const Case& c : cases) {
    Switches() = ChoiceModelSwitchesRecord{};
    ModelCommandSwitchesRecord::rp_on() = 0;
    // A value that no case expects, set before each read. Without it, the 50 expected for MAXIT=X
    // could be left over from an earlier command.
    OptimizerSettings.iteration_limit_override = -1;
    EXPECT_TRUE(Read(kModelPoisson, c.text)) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text;
  }
  // ;Model= letters: the shared forms, then the count forms.
  const std::pair<const char*, int> forms[] = {
      {"MODEL=GP", 2},   {"MODEL=GPP", 13}, {"MODEL=GP1", 131}, {"MODEL=GP2", 132},
      {"MODEL=PG", 6},   {"MODEL=NG", 12},  {"MODEL=X", 14},    {"MODEL=NBX", 14},
      {"MODEL=NBE", 15}, {"MODEL=NB1", 3},  {"MODEL=GO", 5},    {"MODEL=P", 11},
  };
  // The names overlap, so the reading must look past the common letters: GP gives 2, but GPP gives
  // 13, GP1 gives 131 and GP2 gives 132. A reader that stopped at GP would give 2 for the four of
  // them. Adding a name that begins like an existing one calls for the same care.
  for (const auto& [text, form3] : forms) {
    ASSERT_TRUE(Read(kModelPoisson, text)) << text;
    EXPECT_EQ(s.form(3), form3) << text;
  }
  ASSERT_TRUE(Read(kModelPoisson, "MODEL=NBP"));
  // NBP is told apart by the family's own nb_form, with -1, and not through the list above, which
  // compares form(3) alone.
  EXPECT_EQ(Count().nb_form, -1);
  // NEGBIN keeps no form of POISSON's own letters.
  ASSERT_TRUE(Read(kModelNegativeBinomial, "MODEL=GP1"));
  EXPECT_EQ(s.form(3), 6);  // the G form
  // NEGBIN and GAMMA are forms of POISSON; CLOGLOG and GOMPERTZ of PROBIT.
  const std::pair<int, std::pair<int, int>> aliases[] = {
      {kModelNegativeBinomial, {kModelPoisson, 3}},
      {kModelGammaRegression, {kModelPoisson, 6}},
      {kModelComplementaryLogLog, {kModelProbit, 2}},
      {kModelGompertz, {kModelProbit, 6}},
  };
  // The first number of the pair is the model the command ends as and the second its form(3).
  // Checking the model alone would not do, since NEGBIN and GAMMA both become POISSON and differ
  // only by 3 and 6.
  for (const auto& [model, becomes] : aliases) {
    EXPECT_EQ(Prescan(model, "LHS=Y;RHS=ONE,X$"), becomes.first) << model;
    EXPECT_EQ(s.form(3), becomes.second) << model;
  }
  // GLIM's distributions of the families' models, and their forms in the same pass.
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;MODEL=PROBIT;RHS=ONE,X$"), kModelProbit);
  // The distribution's name has done its work once the model is known, so its segment is cut from
  // the middle of the text together with one semicolon. What stays is a normal command in which
  // the segments before and after it are joined correctly.
  EXPECT_EQ(std::string(CommandBuffer.View(1, CommandBuffer.EndPosition())), "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=NB1$"), kModelPoisson);
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=POISSON$"), kModelPoisson);
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=GOMPERTZ$"), kModelProbit);
  EXPECT_EQ(s.form(3), 6);
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=NEGBIN$"), kModelPoisson);
  EXPECT_EQ(s.form(3), 3);
  // POISSON with a mixing distribution: ;Het gives way to the mixing form.
  Switches() = ChoiceModelSwitchesRecord{};
  EXPECT_EQ(Prescan(kModelPoisson, "LHS=Y;RHS=ONE,X;NORMAL;HET$"), kModelPoisson);
  // HET by itself sets hev to 1, as the second command shows. With NORMAL in the same command hev
  // ends as 0 and form(4) as 1, so the order in which the pre-scan settles the two matters and not
  // just the keys.
  EXPECT_EQ(Switches().hev, 0);
  EXPECT_EQ(s.form(4), 1);
  EXPECT_EQ(Prescan(kModelPoisson, "LHS=Y;RHS=ONE,X;HET$"), kModelPoisson);
  EXPECT_EQ(Switches().hev, 1);
}

TEST_F(FamilyKeysTest, SurvivalReadsItsOwnKeys) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  ASSERT_TRUE(Read(kModelSurvival, "MAXIT=40"));
  EXPECT_EQ(Duration().iteration_limit, 40);
  EXPECT_EQ(OptimizerSettings.iteration_limit_override, -1);  // not the shared limit
  EXPECT_EQ(s.lsdv_lag_count(), 0);
  // Up to ten time-varying covariates; the eleventh is dropped.
  Reset(kModelSurvival);
  // Eleven reads for ten places. Reset() was called once before the loop and not inside it,
  // because the count has to grow from one segment to the next as it does within a single command.
  for (int i = 0; i < 11; ++i) {
    CommandBuffer.Assign("TVC=X*Z$");
    SubcommandSegment seg{1, CommandBuffer.EndPosition(), &Keys(), &RpSetup(), &Switches()};
    // Goes straight to the handler with the key's slot and skips the literal keys, so the record
    // is filled by the table row alone. The error flag must stay 0 in the eleventh round as well:
    // the surplus covariate is not an error.
    HandleSubcommandKey(FindSubcommandKey("TVC"), seg, code_, err_);
    ASSERT_EQ(err_, 0);
  }
  EXPECT_EQ(Duration().tvc_count, 10);
  // The last place is index 10, so the arrays are counted from 1. The span is 5 to 8 in TVC=X*Z$,
  // with the end at the "$".
  EXPECT_EQ(Duration().tvc_position[10], 5);
  EXPECT_EQ(Duration().tvc_end[10], 8);
  ASSERT_TRUE(Read(kModelSurvival, "FIX"));
  EXPECT_EQ(Duration().fixed_effects, 1);
  ASSERT_TRUE(Read(kModelSurvival, "SELECTION"));
  EXPECT_EQ(Duration().selection, 1);
  EXPECT_EQ(s.limits_count(), 0);
  ASSERT_TRUE(Read(kModelSurvival, "ENTRY=Z"));
  EXPECT_TRUE(literal_);
  // The word holds the number of the variable Z, 4. The same word takes a plain number from DSP=3
  // further down, so its meaning depends on the key that was read.
  EXPECT_EQ(ModelVariableList.periods_word, 4);
  ASSERT_TRUE(Read(kModelSurvival, "PLOT=X"));
  EXPECT_EQ(NonlinearModelType, 1);
  // In PLOT=X$ the X is at 6 and the "$" at 7. On this model the two ends of the text are kept in
  // form words 1 and 4, while REGRESS keeps 5 and 6 in the same two words for the same text.
  EXPECT_EQ(s.form(1), 6);
  EXPECT_EQ(s.form(4), 7);
  ASSERT_TRUE(Read(kModelSurvival, "LABELS=A,B"));
  EXPECT_EQ(Duration().label_position, 8);
  EXPECT_TRUE(UntouchedWords());
  for (const char* text : {"LOGIT", "RANDOM", "ZAP", "RCM"}) {
    ASSERT_TRUE(Read(kModelSurvival, text)) << text;
    EXPECT_EQ(s.form(1), 1) << text;
    EXPECT_EQ(s.form(3), 0) << text;
  }
  // rp_on() is not part of what Read() clears, so it is set to 0 first. Otherwise a 1 left by an
  // earlier test would make the check pass even if NORMAL had set nothing.
  ModelCommandSwitchesRecord::rp_on() = 0;
  ASSERT_TRUE(Read(kModelSurvival, "NORMAL"));
  EXPECT_EQ(ModelCommandSwitchesRecord::rp_on(), 1);
  Switches() = ChoiceModelSwitchesRecord{};
  ASSERT_TRUE(Read(kModelSurvival, "HET"));
  EXPECT_EQ(Switches().hev, 1);
  // ;MLE, ;Cor, ;Upper (and ;Cost as ;Upper): the form and the quadrature, then the shared part.
  for (const char* text : {"MLE", "COR", "COST"}) {
    ASSERT_TRUE(Read(kModelSurvival, text)) << text;
    EXPECT_EQ(s.form(4), 1) << text;
    EXPECT_EQ(s.Word(kQuadratureCode), 1) << text;
  }
  // Reads what the last text of the loop left. COST stands last in that list and each Read()
  // resets the words, so moving it to another place would make this line look at the state of a
  // different key.
  EXPECT_EQ(s.Real(kCostSign), -1.0);
  ASSERT_TRUE(Read(kModelSurvival, "COR"));
  EXPECT_EQ(s.Word(kCorrelationRequested), 1);
  ASSERT_TRUE(Read(kModelSurvival, "PDS=Z"));
  EXPECT_EQ(PanelSetup.period_word, -4);
  ASSERT_TRUE(Read(kModelSurvival, "DSP=3"));
  EXPECT_EQ(ModelVariableList.periods_word, 3);
  // ;Endpoints: the survival plot's own limits, not the plots' shared ones.
  ASSERT_TRUE(Read(kModelSurvival, "ENDPOINTS=1,9"));
  // The value 9 goes to the family's array and the shared array stays at 0.0, but the shared count
  // of axis limits is still set to 2. Code that finds 2 in the count on this model must therefore
  // take the limits from the family's record.
  EXPECT_EQ(Duration().axis_limits[2], 9.0);
  EXPECT_EQ(s.axis_limits[2], 0.0);
  EXPECT_EQ(s.axis_limit_count(), 2);
  // ;Model=: the distribution's form, fitted by BFGS in at most 50 iterations.
  const std::pair<const char*, int> forms[] = {
      {"MODEL=WEIBULL", 2}, {"MODEL=EXPONENTIAL", 4}, {"MODEL=INVGAUSS", 30}, {"MODEL=GAMMA", 6}};
  for (const auto& [text, form3] : forms) {
    // Set to the other method before each read, so the BFGS expected afterwards is the work of the
    // key. The iteration limit of 50 belongs to the same reading and is checked with it.
    OptimizerSettings.method = kMethodNewton;
    ASSERT_TRUE(Read(kModelSurvival, text)) << text;
    EXPECT_EQ(s.form(3), form3) << text;
    EXPECT_EQ(OptimizerSettings.method, kMethodBfgs) << text;
    EXPECT_EQ(OptimizerSettings.iteration_limit, 50) << text;
  }
  // A command starts with Newton's method, no form left by one before, and 1000 iterations.
  NonlinearModelType = 3;
  EXPECT_EQ(Prescan(kModelSurvival, "LHS=Y;RHS=ONE,X$"), kModelSurvival);
  EXPECT_EQ(OptimizerSettings.method, kMethodNewton);
  EXPECT_EQ(NonlinearModelType, 0);
  EXPECT_EQ(Duration().iteration_limit, 1000);
  EXPECT_EQ(Duration().tvc_count, 0);
}

TEST_F(FamilyKeysTest, DiscreteChoiceAndUserFunctionModelsReadTheirOwnKeys) {
  // Beside the check there is an optional set-up step, run after the reset and before the read. It
  // is needed where a key depends on a switch that another key or an alias sets first, for example
  // nlrp for FN30 on VOSKAR. With the default of nullptr, the cases without such a need can leave
  // it out.
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
    void (*before)() = nullptr;
  };
  const Case cases[] = {
      // DISCRETE CHOICE and VOSKAR.
      {kModelVoskar, "CHECK", [] { return Discrete().check == 1; }},
      {kModelDiscreteChoice, "MCS", [] { return Discrete().mcs == 1; }},
      {kModelVoskar, "FULL", [] { return Discrete().full == 1; }},
      {kModelVoskar, "PRL", [] { return Discrete().prl == 1; }},
      {kModelDiscreteChoice, "SCV", [] { return Discrete().scv == 1; }},
      {kModelVoskar, "CENTER", [] { return Discrete().centring == 1; }},
      // CENTER on DISCRETE CHOICE stays the shared form word.
      {kModelDiscreteChoice, "CENTER",
       [] { return Discrete().centring == 0 && ModelCommandSwitches.form(4) == 1; }},
      // ;Bootstrap is taken and asks for nothing: the form words stay as they were.
      {kModelVoskar, "BOOTSTRAP", [] { return UntouchedWords(); }},
      {kModelDiscreteChoice, "HET", [] { return Switches().hev == 1; }},
      // The regret, best-worst, error-component and willingness-to-pay forms.
      {kModelVoskar, "RRM", [] { return Switches().regret == 1; }},
      {kModelVoskar, "ROBUST",
       [] { return Switches().robust == 1 && ModelCommandSwitches.Word(kRobustSwitch) == 0; }},
      {kModelDiscreteChoice, "EXPORT=TABLES", [] { return Discrete().export_form == 1; }},
      {kModelVoskar, "EXPORT=MATRIX", [] { return Discrete().export_form == 2; }},
      // ;Export without a form is the shared switch.
      {kModelVoskar, "EXPORT",
       [] { return Discrete().export_form == 0 && ModelCommandSwitches.Word(kExprSwitch) == 1; }},
      {kModelDiscreteChoice, "BESTWORST",
       [] { return Switches().best_worst == 1 && ModelCommandSwitches.form(3) == 1; }},
      {kModelVoskar, "SEQ=BW",
       [] { return Switches().first_order == 1 && ModelCommandSwitches.form(2) == 0; }},
      {kModelVoskar, "SEQ=WB",
       [] { return Switches().second_order == 1 && ModelCommandSwitches.form(2) == 2; }},
      {kModelVoskar, "REGRET=2", [] { return Discrete().regret_form == 2; }},
      {kModelVoskar, "KERNEL=X", [] { return Switches().error_components == 8; }},
      {kModelDiscreteChoice, "ECM=X", [] { return Switches().error_components == 5; }},
      {kModelVoskar, "WTP(X,Z)/Y",
       [] {
         // In WTP(X,Z)/Y$ the slash is at 9, and that is the position kept with a list in
         // parentheses. For WTP=X the position is 5, where the name starts. The list is counted
         // from 1, so its second entry is Z, number 4.
         return Discrete().wtp_count == 2 && Discrete().wtp_list[2] == 4 &&
                Discrete().wtp_position == 9;
       }},
      {kModelVoskar, "WTP=X", [] { return Discrete().wtp_position == 5; }},
      // ;Rum after the regret form is the first heterogeneity list.
      {kModelDiscreteChoice, "RUM=X", [] { return Switches().hev_heterogeneity == 1; },
       [] { Switches().regret = 1; }},
      // The generalized, scaled and Box-Cox forms run as VOSKAR.
      {kModelDiscreteChoice, "SMNL",
       [] {
         // The key changes CurrentModelCode while the segment is being read, so what is read later
         // in the same command goes by VOSKAR's rows. generalized_mixed alone does not tell this
         // form from GMX; scale_word does.
         return Switches().generalized_mixed == 1 && Switches().scale_word == 1 &&
                CurrentModelCode == kModelVoskar;
       }},
      {kModelDiscreteChoice, "GMX",
       [] { return Switches().generalized_mixed == 1 && CurrentModelCode == kModelVoskar; }},
      {kModelDiscreteChoice, "BCL",
       [] { return Switches().box_cox == 1 && CurrentModelCode == kModelVoskar; }},
      // ;Cluster= is a count of situations or the variable of the cluster IDs (no panel);
      // ;Cluster alone the shared switch.
      {kModelVoskar, "CLUSTER=Z",
       [] { return ModelCommandSwitches.Word(kClusterSpec) == -4 && PanelSetup.period_word == 0; }},
      {kModelDiscreteChoice, "CLUSTER=3",
       [] { return ModelCommandSwitches.Word(kClusterSpec) == 3; }},
      {kModelDiscreteChoice, "CLUSTER",
       [] {
         // Without a value the key sets a switch and leaves the specification at 0. A
         // specification of 0 therefore means that none was given, which is why CLUSTER=0 is
         // refused in the table of bad values.
         return ModelCommandSwitches.Word(kClusterSwitch) == 1 &&
                ModelCommandSwitches.Word(kClusterSpec) == 0;
       }},
      {kModelVoskar, "SHOW",
       [] { return Discrete().show == 1 && ModelCommandSwitches.start_position() == 0; }},
      {kModelVoskar, "GAMMA=0.5",
       [] { return Switches().gamma_start == 0.5 && Switches().gamma_sign == 1; }},
      {kModelDiscreteChoice, "GAMMA=[0.25]",
       [] { return Switches().gamma_start == 0.25 && Switches().gamma_sign == -1; }},
      {kModelVoskar, "TAU=1.5",
       [] { return Switches().tau_start == 1.5 && Switches().tau_sign == 1; }},
      {kModelVoskar, "TAU[2]",
       [] { return Switches().tau_start == 2.0 && Switches().tau_sign == -1; }},
      // The user-function models.
      {kModelMinimize, "NOS", [] { return UserFunc().no_standard_errors == 1; }},
      {kModelMinimize, "DERIVATIVES=X", [] { return UserFunc().derivatives_position == 13; },
       [] { Keys().Fill<UserFunctionOptionsRecord>().function_only = 1; }},
      // Without FUNCTION's switch ;Derivatives is no key of MINIMIZE.
      {kModelMinimize, "DERIVATIVES=X", [] { return UserFunc().derivatives_position == 0; }},
      {kModelWald, "AVERAGE", [] { return UserFunc().average == 1; }},
      {kModelWald, "K&R", [] { return ModelCommandSwitchesRecord::rp_on() == 1; }},
      // ;FNn= and ;EQn= are functions on the models that read them, up to 50 on WALD and GMM.
      {kModelWald, "FN12=B1^2",
       [] {
         // In FN12=B1^2$ the function starts at 6 and its end is the "$" at 10. The number in the
         // key, 12, is the index, so the digits have to be read to the end and not just the first
         // one.
         return ModelCommandSwitches.function_position[12] == 6 &&
                ModelCommandSwitches.function_end[12] == 10;
       }},
      {kModelWald, "FN50=B1", [] { return ModelCommandSwitches.function_position[50] == 6; }},
      {kModelWald, "FN*=B1+B2",
       [] {
         // The star form has its own pair of positions in the family's record and does not raise
         // the function count. The span 5 to 10 again ends at the "$".
         return UserFunc().star_function_position == 5 && UserFunc().star_function_end == 10 &&
                ModelCommandSwitches.Word(kFunctionCount) == 0;
       }},
      {kModelGeneralizedMethodOfMoments, "EQ40=B1",
       [] { return ModelCommandSwitches.Word(kFunctionCount) == 40; }},
      {kModelNonlinearSure, "EQ2=Y-B1*X",
       [] {
         // The count becomes 2 although only the second equation was given, so it is the highest
         // number seen and not how many were read. equation_count[2] stays 0, because the text is
         // a function here and not a list of variables.
         return ModelCommandSwitches.function_position[2] == 5 &&
                ModelCommandSwitches.Word(kFunctionCount) == 2 &&
                ModelCommandSwitches.equation_count[2] == 0;
       }},
      {kModelVoskar, "FN30=B1", [] { return ModelCommandSwitches.function_position[30] == 6; },
       [] { Switches().nlrp = 1; }},
      // Without the nonlinear form VOSKAR's ;EQn= is the shared equation list.
      {kModelVoskar, "EQ1=Y,X",
       [] {
         // The same kind of key as the functions above, but read as a list: Y and X give two
         // entries for equation 1 and the function count stays 0. The nlrp switch decides between
         // the two, and this case leaves it off.
         return ModelCommandSwitches.equation_count[1] == 2 &&
                ModelCommandSwitches.Word(kFunctionCount) == 0;
       }},
      {kModelPartialEffects, "LINES",
       [] { return UserFunc().lines == 1 && ModelCommandSwitches.Word(kLineSwitch1) == 0; }},
      {kModelPartialEffects, "K&R", [] { return ModelCommandSwitchesRecord::rp_on() == 1; }},
      {kModelWald, "COVARIANCE=V",
       [] { return UserFunc().covariance_position == 12 && UntouchedWords(); }},
      {kModelPartialEffects, "ADJUST", [] { return UserFunc().adjustment == 1; }},
      {kModelPartialEffects, "DETAIL", [] { return UserFunc().adjustment == 2; }},
      {kModelPartialEffects, "FUNCTION=B1",
       [] {
         // FUNCTION=B1 becomes function 1, with its text starting at 10, after the eight letters
         // and the "=". function_sign is 1 here and -1 for the MODEL=B1 case that follows, so the
         // sign tells which of the two keys gave the function.
         return ModelCommandSwitches.function_position[1] == 10 && UserFunc().function_sign == 1 &&
                UserFunc().function_value_count == 1 &&
                ModelCommandSwitches.Word(kFunctionCount) == 1;
       }},
      {kModelDecomposition, "MODEL=B1",
       [] {
         return ModelCommandSwitches.function_position[1] == 7 &&
                ModelCommandSwitches.function_end[1] == 9 && UserFunc().function_sign == -1;
       }},
      {kModelFunctionIntegration, "SIMULATE", [] { return Switches().mnp == 1; }},
      {kModelMinimize, "HET", [] { return Switches().hev == 1; }},
      {kModelMinimize, "COR",
       [] {
         return UserFunc().correlation == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {kModelNonlinearSure, "MLE", [] { return ModelVariableList.variant_word == 1; }},
      {kModelWald, "KEEP=1,2,3",
       [] {
         // A list of numbers after KEEP is a list of values on this model, stored from index 1,
         // and the result name has to stay 0. The bare key in the next case does the reverse, so
         // what follows the key decides.
         return ModelCommandSwitches.value_list_count() == 3 &&
                ModelCommandSwitches.values[3] == 3.0 && ModelCommandSwitches.keep() == 0;
       }},
      // ;Keep=name on WALD is the shared result name.
      {kModelWald, "KEEP",
       [] {
         return ModelCommandSwitches.keep() == 1 && ModelCommandSwitches.value_list_count() == 0;
       }},
      {kModelPartialEffects, "CROSS",
       [] { return UserFunc().crosstab == 1 && ModelCommandSwitches.Word(kDescribeSwitch) == 1; }},
      // The positions and forms the shared handlers used to keep for the choice models.
      {kModelVoskar, "SEP=Z",
       [] { return Switches().separator == 4 && ModelVariableList.group_word == 4; }},
      {kModelDiscreteChoice, "SEP=Z", [] { return Switches().separator == 0; }},
      {kModelVoskar, "START=1,2",
       [] {
         // With nlrp on, the position 7, the first character after START=, is kept twice: in the
         // family's record and in the shared word. The next case reads the same text with nlrp off
         // and keeps the shared word alone.
         return Discrete().second_start_position == 7 && ModelCommandSwitches.start_position() == 7;
       },
       [] { Switches().nlrp = 1; }},
      {kModelVoskar, "START=1,2",
       [] {
         return Discrete().second_start_position == 0 && ModelCommandSwitches.start_position() == 7;
       }},
      {kModelVoskar, "LABELS=A",
       [] { return Discrete().label_position == 8 && ModelCommandSwitches.form(1) == 0; },
       [] { Switches().nlrp = 1; }},
      {kModelVoskar, "LABELS=A",
       [] { return Discrete().label_position == 0 && ModelCommandSwitches.form(1) == 9; }},
      {kModelDiscreteChoice, "NEST=A(B)", [] { return NonlinearModelType == 7; }},
      {kModelVoskar, "FIX=B1", [] { return Switches().fixed_position == 5; }},
      {kModelDiscreteChoice, "LOADINGS=X", [] { return NonlinearModelType == -12; }},
      {kModelVoskar, "NOCONSTANT",
       [] { return Discrete().no_constant == 1 && SimulationDrawSettings.drawType == 0; },
       [] { SimulationDrawSettings.drawType = 0; }},
      {kModelDiscreteChoice, "HAT=X", [] { return Switches().hat_position == 5; }},
      {kModelDiscreteChoice, "PATTERN=X", [] { return true; }},
      {kModelVoskar, "DESCRIBE",
       [] {
         return ModelCommandSwitches.describe_code() == 1 &&
                ModelCommandSwitches.Word(kDescribeSwitch) == 1;
       }},
      {kModelDiscreteChoice, "PAR", [] { return Discrete().parameters == 1; }},
      {kModelVoskar, "COR=X",
       [] {
         // Both places of correlation_position get 5, the start of the X, and the shared
         // correlation request stays 0. So COR with a value is not treated as the bare COR here.
         return Switches().correlation_position[1] == 5 &&
                Switches().correlation_position[2] == 5 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 0;
       }},
      {kModelDiscreteChoice, "MODEL=X", [] { return Switches().model_position == 1; }},
      {kModelVoskar, "IVSET=X", [] { return Switches().model_position == 1; }},
      {kModelVoskar, "TRE=X", [] { return Switches().tre_position == 6; }},
      {kModelDiscreteChoice, "MEANS",
       [] {
         return ModelCommandSwitches.keep_name_position(1) == 1 &&
                ModelCommandSwitches.Word(kMeaSwitch) == 1;
       }},
      {kModelVoskar, "DIF", [] { return ModelCommandSwitches.keep_name_position(1) == 2; }},
      {kModelVoskar, "MNP", [] { return Switches().mnp == 1; }},
      {kModelDiscreteChoice, "SDV=X", [] { return Switches().sdv_position == 5; }},
      {kModelVoskar, "SDE=X", [] { return Switches().sde_position == 5; }},
      {kModelDiscreteChoice, "PTS=50", [] { return RpSetup().draws_or_points == 50; }},
      {kModelVoskar, "DRAWS=20",
       [] { return Switches().points == 20 && RpSetup().draws_or_points == 20; }},
      {kModelDiscreteChoice, "PDS=4", [] { return PanelSetup.period_word == 4; }},
      {kModelVoskar, "PDS=Z", [] { return PanelSetup.period_word == -4; }},
      {kModelVoskar, "NCLASS=3",
       [] { return RpSetup().latent_class_count == 3 && RpSetup().pts_value == 3; }},
      {kModelDiscreteChoice, "DSP=7", [] { return ModelVariableList.periods_word == 7; }},
      // VOSKAR takes the result keys without a name; ;Group there keeps the group position.
      {kModelVoskar, "KEEP",
       [] {
         return ModelCommandSwitches.keep() == 1 && ModelCommandSwitches.keep_name_position(2) == 0;
       }},
      {kModelVoskar, "GROUP=G",
       [] {
         // The set-up step puts 9 in the group word first. The reading must leave it there and
         // copy it to the saved position, so the 9 is the preset value and not a place in the text
         // of this segment.
         return ModelCommandSwitches.group() == 9 &&
                ModelCommandSwitches.Word(kSavedGroupPosition) == 9;
       },
       [] { ModelCommandSwitches.group() = 9; }},
      // The user-function models.
      {kModelMinimize, "GROUP=4",
       [] { return PanelSetup.period_word == 4 && UserFunc().points == 4; }},
      {kModelWald, "PTS=30", [] { return UserFunc().draws == 30 && UserFunc().points == 0; }},
      {kModelWald, "PDS=5", [] { return UserFunc().points == 5; }},
      {kModelNonlinearSure, "DRAWS=8", [] { return UserFunc().points == 8; }},
      {kModelPartialEffects, "DRAWS=9", [] { return UserFunc().draws == 9; }},
      {kModelPartialEffects, "PDS=5", [] { return ModelVariableList.periods_word == 0; }},
      {kModelFunctionIntegration, "PDS=5", [] { return ModelVariableList.periods_word == 5; }},
      {kModelSolve, "DSP=6", [] { return ModelVariableList.periods_word == 6; }},
      {kModelWald, "RES", [] { return ModelCommandSwitches.res() == 1; }},
      {kModelDecomposition, "PROB", [] { return ModelCommandSwitches.keep() == 1; }},
      {kModelWald, "THETA=2", [] { return ModelCommandSwitches.form(1) == 2; }},
      {kModelDecomposition, "THETA=0.25", [] { return UserFunc().decomposition_weight == 0.25; }},
      {kModelMinimize, "PERIOD=1,2",
       [] {
         // PERIOD=1,2 is stored as two limits on this model and not as a period count. The second
         // value is at index 2.
         return ModelCommandSwitches.limits_count() == 2 &&
                ModelCommandSwitches.limit_value[2] == 2.0;
       }},
      {kModelMinimize, "FIX=B1", [] { return UserFunc().fixed_position == 5; }},
      {kModelFunctionIntegration, "LABELS=A",
       [] { return UserFunc().labels_position == 8 && UserFunc().labels_end == 0; }},
      {kModelNonlinearSure, "LABELS=A",
       [] {
         // In LABELS=A$ the A is at 8 and the "$" at 9. The function-integration case before it
         // keeps the same start but leaves the end at 0, so the end cannot be relied on for both
         // models.
         return UserFunc().labels_position == 8 && UserFunc().labels_end == 9 && UntouchedWords();
       }},
      {kModelFunctionIntegration, "PLOT=X",
       [] { return UserFunc().plot_position == 6 && UserFunc().plot_end == 5; }},
      {kModelSolve, "VAR=X",
       [] { return UserFunc().plot_position == 6 && UserFunc().plot_end == 4; }},
      {kModelSolve, "PLOT",
       [] { return NonlinearModelType == 1 && ModelCommandSwitches.form(2) == 0; }},
      {kModelPartialEffects, "PLOT(C)", [] { return UserFunc().plot_code == 3; }},
      {kModelPartialEffects, "PLOT(CI=X)", [] { return UserFunc().plot_code == 2; }},
      {kModelPartialEffects, "OUTCOME=2", [] { return UserFunc().outcome == 2; }},
      {kModelDecomposition, "OUTPUT=IC",
       [] {
         // OUTPUT=IC must not be read as an outcome, although the two keys begin alike. The
         // outcome stays at -1, its default, which is also what the reset check at the end of this
         // test expects.
         return UserFunc().outcome == -1 &&
                ModelCommandSwitches.Word(kInformationCriteriaSwitch) == 1;
       }},
      {kModelGeneralizedMethodOfMoments, "SIGMA=S",
       [] { return ModelVariableList.periods_word == 7; }},
      {kModelMinimize, "PAR", [] { return UserFunc().parameters == 1; }},
      {kModelMinimize, "SDV=X", [] { return UserFunc().sdv_position == 5; }},
      {kModelPartialEffects, "EFFECTS:X", [] { return UserFunc().effects_position == 9; }},
      {kModelPartialEffects, "SAVE",
       [] { return UserFunc().save == 1 && ModelCommandSwitches.Word(kSaveSwitch) == 0; }},
      {kModelPartialEffects, "SET=X",
       [] { return UserFunc().set_position == 5 && ModelCommandSwitches.Word(kSetSwitch) == 0; }},
      {kModelPartialEffects, "TRANSFORM", [] { return UserFunc().transform == 1; }},
      {kModelPartialEffects, "DID=X,Y,Z",
       [] {
         // The order is the order of the text, 3, 2, 4 for X, Y, Z. The three places have
         // different roles, so a reading that sorted the numbers or dropped the order would be
         // wrong even with the right variables.
         return UserFunc().did == std::array<int, 3>{3, 2, 4};
       }},
      // Literal keys: the family's part of a shared key, or the key itself.
      {kModelMinimize, "RPM=-1",
       [] {
         // The sign comes from the value: -1 is stored as the direction of the optimisation, and
         // the shared part of the key still turns rp_on() to 1.
         return RpSetup().optimisation_sign == -1 && ModelCommandSwitchesRecord::rp_on() == 1;
       }},
      {kModelPartialEffects, "SUMMARY(1)",
       [] { return ModelCommandSwitches.Word(kSumSwitch) == 9; }},
      {kModelPartialEffects, "SUMMARY", [] { return ModelCommandSwitches.Word(kSumSwitch) == 1; }},
      {kModelNonlinearSure, "2STEP=X",
       [] { return UserFunc().two_step == 1 && ModelCommandSwitches.Word(kTwoStepRequest) == -7; }},
      {kModelPartialEffects, "CATEGORY=LOW,MID,HIGH",
       [] {
         // The labels are in a vector counted from 0, so HIGH, the third, is at index 2.
         // EngineName() gives the form in which the engine keeps a name, and comparing with the
         // plain text would not be the same test.
         return UserFunc().category_labels.size() == 3 &&
                UserFunc().category_labels[2] == EngineName("HIGH");
       }},
      {kModelPartialEffects, "POST23", [] { return UserFunc().statistic_code == 6; },
       [] { PartialsModelSetup.type = 399; }},
      {kModelPartialEffects, "PYGM", [] { return UserFunc().statistic_code == 10; },
       [] { PartialsModelSetup.type = 399; }},
      // After another model ;Pos is the shared plot text key.
      {kModelPartialEffects, "POSITION", [] { return UserFunc().statistic_code == 1; }},
      {kModelPartialEffects, "SCENARIO:X=1",
       [] { return ModelCommandSwitches.Word(kScenarioPosition) == 9; },
       [] { Keys().Fill<UserFunctionOptionsRecord>().simulate = 1; }},
      {kModelPartialEffects, "KERNEL",
       [] { return ModelCommandSwitchesRecord::two_level_count() == 1; }},
      {kModelWald, "PARAMETERS=B1", [] { return ModelCommandSwitches.start_position() == 12; }},
      {kModelPartialEffects, "PARTIAL", [] { return ModelCommandSwitches.start_position() == 0; }},
      {kModelVoskar, "K&R=X", [] { return Discrete().kr_position == 5; }},
      {kModelDiscreteChoice, "PR0", [] { return ModelCommandSwitches.Word(kQuadratureCode) == 5; }},
      {kModelVoskar, "SCE(X)=1",
       [] {
         // The variable in the parentheses is X, number 3. The position 9 is the "$" of SCE(X)=1$,
         // while SCENARIO:X=1 on other models gives 9 for the colon, so equal numbers do not mean
         // the same place in the text.
         return Discrete().scenario_variable == 3 &&
                ModelCommandSwitches.Word(kScenarioPosition) == 9;
       }},
      {kModelVoskar, "USE", [] { return Switches().hybrid_choice == 1; }},
      {kModelDiscreteChoice, "USE",
       [] { return Discrete().use_position == 1 && Switches().hybrid_choice == 0; }},
      {kModelVoskar, "PMN=Z",
       [] { return Switches().separator == 4 && ModelVariableList.group_word == 4; }},
      {kModelVoskar, "HFT=X", [] { return Switches().hev_heterogeneity == 1; }},
      {kModelDiscreteChoice, "PWT=X",
       [] { return ModelCommandSwitches.keep_name_position(1) == 2; }},
      {kModelVoskar, "FREQ", [] { return ModelCommandSwitchesRecord::auxiliary_option() == 1; }},
      {kModelDiscreteChoice, "HFR=X", [] { return NonlinearModelType == -12; }},
      {kModelVoskar, "PRB", [] { return ModelCommandSwitches.iv_type() == 5; }},
      {kModelDiscreteChoice, "IIA=X", [] { return true; }},
      {kModelVoskar, "SHARES", [] { return ModelCommandSwitchesRecord::auxiliary_option() == -1; }},
      {kModelVoskar, "RPA=X", [] { return Discrete().rpa_position == 7; }},
      {kModelDiscreteChoice, "SIZE=X", [] { return Discrete().size_position == 6; }},
      {kModelVoskar, "MERGED=X", [] { return Discrete().merged_position == 11; }},
      {kModelDiscreteChoice, "FITTED=X", [] { return Discrete().fitted_position == 9; }},
      {kModelVoskar, "ACTUAL=X", [] { return Discrete().actual_position == 9; }},
      {kModelVoskar, "888", [] { return Discrete().position_888 == 4; }},
      {kModelVoskar, "UMAX=2.5", [] { return Discrete().utility_bound == 2.5; }},
      {kModelDiscreteChoice, "ARC", [] { return ModelCommandSwitches.keep_name_position(1) == 1; }},
      {kModelVoskar, "ASC",
       [] {
         // The constant enters the variable list itself: one right-hand entry, with the number 1
         // at place 41. A check of the switch alone would miss a form that sets the request but
         // adds nothing to the list.
         return Switches().asc == 1 && ModelVariableList.rhs_count == 1 &&
                ModelVariableList.Entry(41) == 1;
       }},
      {kModelVoskar, "CALIBRATE",
       [] { return Discrete().calibration == 1 && OptimizerSettings.method == kMethodBfgs; }},
      // ;AR1 and ;REM: the position or 1, in place of the other models' readings.
      {kModelVoskar, "AR1",
       [] {
         return ModelCommandSwitches.Word(kAr1Switch) == 1 && ModelCommandSwitches.form(3) == 0;
       }},
      {kModelDiscreteChoice, "REM=X",
       [] { return Discrete().rem_position == 5 && ModelCommandSwitches.Word(kRemWord) == 0; }},
      {kModelVoskar, "RCR=X",
       [] { return Discrete().rcr_position == 5 && Discrete().rem_position == 1; }},
      {kModelVoskar, "EQC=X", [] { return Discrete().eqc_position == 5; }},
      {kModelDiscreteChoice, "RU2", [] { return Discrete().random_utility_form == 2; }},
  };
  for (const Case& c : cases) {
    Switches() = ChoiceModelSwitchesRecord{};
    ModelCommandSwitchesRecord::rp_on() = 0;
    // Two of the set-up steps change this type to 399, and it is a global that Reset() does not
    // touch. Setting it to 0 here keeps the change from reaching the cases that follow.
    PartialsModelSetup.type = 0;
    Reset(c.model);
    // Runs after Reset(), since a step may write to the family slot, which the reset clears, and
    // before the text is read, since the rows look at what it has set.
    if (c.before != nullptr) c.before();
    // Read() resets the switches: read the segment by hand after the set-up.
    CommandBuffer.Assign(std::string(c.text) + "$");
    SubcommandSegment seg{1, CommandBuffer.EndPosition(), &Keys(), &RpSetup(), &Switches()};
    LiteralKeyResult r;
    TryLiteralKeys(seg, r, code_, err_);
    // The same two-part reading as in Read(). A key that ends in the literal stage must not go on
    // to the table, and a failure there has to stop it as well, or the handler could replace the
    // first code with its own.
    if (err_ == 0 && !(r.taken && r.slot == 0)) {
      const int slot = r.slot != 0 ? r.slot : FindSubcommandKey(r.key);
      if (slot != 0) HandleSubcommandKey(slot, seg, code_, err_);
    }
    EXPECT_EQ(err_, 0) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // A new command starts both records afresh.
  ASSERT_TRUE(Read(kModelVoskar, "CHECK"));
  ASSERT_TRUE(Read(kModelWald, "AVERAGE"));
  ASSERT_TRUE(Read(kModelPartialEffects, "OUTCOME=3"));
  // Clears the slot with no read after it, so the expectations see default records. The default of
  // outcome is -1 and not 0, because 0 is a number that OUTCOME= could give: the refusal text
  // further down speaks of values below 0.
  Reset(kModelPartialEffects);
  EXPECT_EQ(Discrete().check, 0);
  EXPECT_EQ(UserFunc().average, 0);
  EXPECT_EQ(UserFunc().outcome, -1);
}

TEST_F(FamilyKeysTest, LinearModelsReadTheirOwnKeys) {
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {kModelLinearRegression, "HET", [] { return Linear().heteroscedasticity == -1; }},
      {kModelTwoStageLeastSquares, "HET=G", [] { return Linear().heteroscedasticity == -2; }},
      {kModelLinearRegression, "HC3", [] { return Linear().hc_form == 3; }},
      {kModelTwoStageLeastSquares, "HC1",
       [] { return Linear().hc_form == 1 && ModelCommandSwitches.Word(kHcWord) == 0; }},
      {kModelLinearRegression, "RESET", [] { return Linear().reset_test == 1; }},
      // ;Res=name is the residuals' name, not the RESET test.
      {kModelLinearRegression, "RES=E",
       [] { return Linear().reset_test == 0 && ModelCommandSwitches.res() == 5; }},
      {kModelLinearRegression, "WUTEST", [] { return Linear().wu_hausman_test == 1; }},
      {kModelTwoStageLeastSquares, "JIVE", [] { return Linear().jackknife_iv == 1; }},
      {kModelTwoStageLeastSquares, "IJIVE", [] { return Linear().jackknife_iv == 2; }},
      {kModelTwoStageLeastSquares, "HATANAKA", [] { return Linear().hatanaka == 1; }},
      {kModelLinearRegression, "RHO=.5",
       [] {
         // The starting value is in the family's record, but the key also changes the kind of
         // model: the model type becomes 1 and form(3) becomes 1. The three have to be set
         // together.
         return Linear().rho_start == 0.5 && NonlinearModelType == 1 &&
                ModelCommandSwitches.form(3) == 1;
       }},
      // ;Start= keeps its position in the shared word; the family notes that it was given.
      {kModelLinearRegression, "START=1,2",
       [] { return Linear().start_given == 1 && ModelCommandSwitches.start_position() == 7; }},
      {kModelLinearRegression, "H&T=X",
       [] { return Linear().start_given == 1 && ModelCommandSwitches.start_position() == 5; }},
      // ;DPD is the dynamic panel, not ORDERED's ;RVM word it used to share.
      {kModelLinearRegression, "DPD",
       [] {
         return Linear().dynamic_panel == 1 &&
                ModelCommandSwitches.Word(kAlternativeEstimatorSwitch) == 0;
       }},
      {kModelLinearRegression, "DATE=Z,1990-2000",
       [] {
         // The variable comes first, then two dates joined by a dash. The dash is a separator and
         // no minus sign: the second date has to be 2000, not -2000. Leaving out the second date
         // is refused with code 634.
         return Linear().date_variable == 4 && Linear().first_date == 1990 &&
                Linear().last_date == 2000;
       }},
      {kModelLinearRegression, "PATTERN=1,2", [] { return Linear().pattern_position == 9; }},
      {kModelSure, "PATTERN=1,2", [] { return Linear().pattern_position == 9; }},
      // ;Means on REGRESS: the group means, and the shared means word.
      {kModelLinearRegression, "MEANS",
       [] {
         return Linear().group_means == 1 && ModelVariableList.extra_count == 1 &&
                ModelCommandSwitches.Word(kMeaSwitch) == 1;
       }},
      {kModelLinearRegression, "NONLINEAR", [] { return ModelCommandSwitches.form(4) == 100; }},
      {kModelLinearRegression, "MLE",
       [] {
         // One key sets three words: the likelihood switch, the method and the quadrature code.
         // The correlation case that follows expects the likelihood switch to stay 0, so COR on
         // this model does not ask for maximum likelihood.
         return ModelCommandSwitches.Word(kMlSwitch) == 1 && OptimizerSettings.method == 1 &&
                ModelCommandSwitches.Word(kQuadratureCode) == 1;
       }},
      {kModelLinearRegression, "COR",
       [] {
         return ModelCommandSwitches.form(2) == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1 &&
                ModelCommandSwitches.Word(kMlSwitch) == 0;
       }},
      // REGRESS's held equation, not the other models' form word 4.
      {kModelLinearRegression, "HOLD",
       [] {
         // The code of the held equation is 99 here and 88 on POISSON, so whoever uses it can tell
         // which family stored the equation.
         return ModelCommandSwitches.Word(kHeldEquationCode) == 99 &&
                ModelCommandSwitches.form(4) == 0;
       }},
      {kModelLinearRegression, "RANDOM",
       [] { return ModelCommandSwitches.form(1) == 1 && ModelCommandSwitches.form(5) == 1; }},
      {kModelLinearRegression, "RCM",
       [] { return ModelCommandSwitches.form(1) == 2 && ModelCommandSwitches.form(5) == 0; }},
      {kModelLinearRegression, "PLOT=X",
       [] { return ModelCommandSwitches.form(1) == 5 && ModelCommandSwitches.form(4) == 6; }},
      {kModelLinearRegression, "DFR=1,2",
       [] {
         // The count is stored as -2 for two values. WALD's KEEP=1,2,3 uses the same word with a
         // positive count, so the sign tells the two lists apart and the size has to be taken
         // without it.
         return ModelCommandSwitches.value_list_count() == -2 &&
                ModelCommandSwitches.values[2] == 2.0;
       }},
      {kModelTwoStageLeastSquares, "NOFILL", [] { return NonlinearModelType == 1; }},
      {kModelLinearRegression, "REORDER", [] { return Linear().reorder == 1; }},
      // The panel forms of 2SLS: random effects, fixed effects, first differences.
      {kModelTwoStageLeastSquares, "RANDOM",
       [] { return Linear().panel_random == 1 && ModelCommandSwitches.form(1) == 0; }},
      {kModelTwoStageLeastSquares, "FIXED",
       [] { return Linear().panel_fixed == 1 && ModelCommandSwitches.form(2) == 0; }},
      {kModelTwoStageLeastSquares, "MEANS",
       [] {
         // On this model MEANS asks for first differences, and group_means, which the same key
         // sets on REGRESS, has to stay 0. The shared means word is set on both.
         return Linear().panel_first_difference == 1 && Linear().group_means == 0 &&
                ModelCommandSwitches.Word(kMeaSwitch) == 1;
       }},
      {kModelLinearRegression, "FIXED",
       [] { return ModelCommandSwitches.form(2) == 1 && ModelCommandSwitches.form(5) == 1; }},
      {kModelBoxCoxRegression, "FIX=X",
       [] { return ModelCommandSwitches.form(2) == 6 && ModelCommandSwitches.form(3) == 0; }},
      {kModelBoxCoxRegression, "MLE",
       [] {
         return ModelCommandSwitches.form(4) == 1 && ModelCommandSwitches.Word(kMlSwitch) == 0;
       }},
      {kModelTwoStageLeastSquares, "LABELS=A,B",
       [] { return ModelCommandSwitches.form(3) == 9 && ModelCommandSwitches.form(2) == 11; }},
      {kModelLinearRegression, "NOCONSTANT", [] { return ModelCommandSwitches.form(4) == 1; }},
      {kModelLinearRegression, "CHOICES", [] { return ModelCommandSwitches.form(1) == 0; }},
      {kModelLinearRegression, "SEQ",
       [] { return Linear().sequential == 1 && ModelCommandSwitches.form(2) == 2; }},
      {kModelLinearRegression, "TREATMENT=Z",
       [] { return ModelCommandSwitches.Word(kTreatmentVariable) == 4; }},
      {kModelLinearRegression, "HFE=X", [] { return Switches().hev_heterogeneity == 1; }},
      {kModelLinearRegression, "HFU=X", [] { return Switches().rp_heterogeneity == 1; }},
      {kModelLinearRegression, "LCOUNT", [] { return Linear().sequential == 1; }},
      {kModelLinearRegression, "CVAR=X", [] { return ModelCommandSwitches.prob() == 6; }},
      {kModelLinearRegression, "PROB", [] { return ModelCommandSwitches.prob() == 1; }},
      {kModelTwoStageLeastSquares, "BPTEST",
       [] { return Switches().covariance_heterogeneity == 1; }},
      {kModelLinearRegression, "PPT", [] { return ModelCommandSwitches.Word(kSecondHcWord) == 1; }},
      {kModelLinearRegression, "MNL", [] { return ModelVariableList.group_word == 1; }},
      {kModelSure, "PRICES=P", [] { return ModelCommandSwitches.form(3) == 7; }},
      {kModelLinearRegression, "PRICES", [] { return ModelCommandSwitches.form(3) == 1; }},
      {kModelLinearRegression, "POOLED",
       [] { return Linear().pooled == 1 && ModelCommandSwitches.form(4) == 0; }},
      {kModelSure, "POOLED",
       [] { return Linear().pooled == 0 && Linear().pooled_system == 1 && UntouchedWords(); }},
      {kModelLinearRegression, "EFF=X", [] { return Linear().efficiency_position == 5; }},
      {kModelLinearRegression, "NBT=9", [] { return ModelCommandSwitches.form(1) == 9; }},
      // REGRESS keeps three values of ;Var=, as values too.
      {kModelLinearRegression, "VAR=1,2,3,4",
       [] {
         // Four numbers are given and three are kept, without an error. SELECTION takes all four
         // of the same text in the next case, so the limit belongs to the REGRESS row and not to
         // the shared reading.
         return ModelCommandSwitches.Word(kVarianceCount) == 3 &&
                ModelCommandSwitches.variance_values[3] == 3.0;
       }},
      {kModelSelection, "VAR=1,2,3,4",
       [] { return ModelCommandSwitches.Word(kVarianceCount) == 4; }},
      // REGRESS keeps ;Output=n as given; the other models take 3 outside 0 to 5.
      {kModelLinearRegression, "OUTPUT=9", [] { return OptimizerSettings.output_level == 9; }},
      {kModelProbit, "OUTPUT=9", [] { return OptimizerSettings.output_level == 3; }},
      {kModelLinearRegression, "OUTPUT=IC",
       [] { return ModelCommandSwitches.Word(kInformationCriteriaSwitch) == 1; }},
      // The keys are the linear models' own: on other models they are not these fields.
      {kModelProbit, "HET", [] { return Linear().heteroscedasticity == 0; }},
      {kModelLinearRegression, "JIVE", [] { return Linear().jackknife_iv == 0; }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // ;Model= letters: REGRESS's own, then the shared letters of a G form.
  const std::pair<std::pair<int, const char*>, int> forms[] = {
      {{kModelLinearRegression, "MODEL=L"}, 23},
      {{kModelLinearRegression, "MODEL=S"}, 24},
      {{kModelTwoStageLeastSquares, "MODEL=L"}, 0},
      {{kModelLinearRegression, "MODEL=G"}, 6},
      {{kModelTwoStageLeastSquares, "MODEL=GE"}, 12},
      {{kModelLinearRegression, "MODEL=GROUP(X)"}, -13},  // minus the position after the "("
  };
  // The result depends on the model as well as on the letter: MODEL=L gives 23 on REGRESS and 0 on
  // 2SLS, which has no such letter. In MODEL=GROUP(X)$ the parenthesis is at 12, so the position
  // stored is 13, with a minus sign to keep it apart from the form numbers.
  for (const auto& [read, form3] : forms) {
    ASSERT_TRUE(Read(read.first, read.second)) << read.second;
    EXPECT_EQ(ModelCommandSwitches.form(3), form3) << read.second << " on model " << read.first;
  }
  // ;Category after DSTAT;Panel (the descriptive switch's first form) is its second form.
  Reset(kModelLinearRegression);
  // Has to follow Reset(), which clears the switches. The key turns 1 into 2, so its effect
  // depends on what the word already holds, and that is why this segment is read by hand and not
  // through Read().
  ModelCommandSwitches.Word(kDstatSwitch) = 1;
  CommandBuffer.Assign("CATEGORY$");
  SubcommandSegment seg{1, CommandBuffer.EndPosition(), &Keys(), &RpSetup(), &Switches()};
  LiteralKeyResult literal;
  TryLiteralKeys(seg, literal, code_, err_);
  EXPECT_TRUE(literal.taken);
  EXPECT_EQ(ModelCommandSwitches.Word(kDstatSwitch), 2);
  // ;Keep= does not take back ;Reorder (the two once shared a word).
  EXPECT_EQ(Prescan(kModelLinearRegression, "LHS=Y;RHS=ONE,X;REORDER;KEEP=K$"),
            kModelLinearRegression);
  // The command gives REORDER first and KEEP=K after it, so a shared word would have been
  // overwritten by the time the pre-scan ended. The order of the two keys in the text is part of
  // the test.
  EXPECT_EQ(Linear().reorder, 1);
  // REGRESS, 2SLS and SURE start with no model type left by a command before.
  for (int m : {kModelLinearRegression, kModelTwoStageLeastSquares, kModelSure}) {
    Reset(m);
    // Placed after the reset and before a direct call of the pre-scan. Through Prescan() the 3
    // would be gone before the pre-scan could meet it, and the check below would say nothing.
    NonlinearModelType = 3;
    CommandBuffer.Assign("LHS=Y;RHS=ONE,X$");
    PrescanModelCommand(command_);
    Switches() = command_.choice_switches;
    EXPECT_EQ(NonlinearModelType, 0) << m;
  }
  // FRONTIER;Model=L runs as REGRESS, whose ;Prob= name is then its ;Res= name.
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X;MODEL=L;PROB=P$"), kModelLinearRegression);
  // The position counts in the whole command: LHS=Y; takes 6 characters, RHS=ONE,X; takes 10 and
  // MODEL=L; takes 8, so PROB=P starts at 25 and the P stands at 30. It has moved to the word for
  // residuals, and the word for probabilities is 0.
  EXPECT_EQ(ModelCommandSwitches.res(), 30);
  EXPECT_EQ(ModelCommandSwitches.prob(), 0);
  // The keys the panel drivers read from the text are taken, not refused as unknown.
  EXPECT_EQ(Prescan(kModelLinearRegression, "LHS=Y;RHS=ONE,X;TSCS;ZTYPE$"), kModelLinearRegression);
  // On a panel the keys are read as REGRESS's before the recode, and the record stays.
  PanelSetup.period_word = 0;
  EXPECT_EQ(Prescan(kModelLinearRegression, "LHS=Y;RHS=ONE,X;HET;HC2;MEANS;PDS=2;PANEL$"),
            kModelPanelRegression);
  // The command ends as the panel model, but these keys belong to REGRESS's rows. They can be
  // filled only while the model number is still REGRESS's, so an earlier recode would lose them.
  EXPECT_EQ(Linear().heteroscedasticity, -1);
  EXPECT_EQ(Linear().hc_form, 2);
  EXPECT_EQ(Linear().group_means, 1);
  // A new command starts the family's record afresh.
  EXPECT_EQ(Prescan(kModelLinearRegression, "LHS=Y;RHS=ONE,X$"), kModelLinearRegression);
  EXPECT_EQ(Linear().hc_form, 0);
  EXPECT_EQ(Linear().group_means, 0);
}

TEST_F(FamilyKeysTest, FrontierReadsItsOwnKeys) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  struct Case {
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {"TLD=2.5", [] { return Frontier().tld == 2.5; }},
      {"TLD=-1", [] { return Frontier().tld == 0.0; }},
      {"METHOD", [] { return ModelCommandSwitchesRecord::auxiliary_option() == 1; }},
      {"BIAS", [] { return ModelCommandSwitchesRecord::method_given() == 1; }},
      // ;TFP no longer shares the word ;F41, ;CKR and ;KDE write.
      {"TFP", [] { return Frontier().tfp == 1 && ModelCommandSwitches.Word(kTfpWord) == 0; }},
      {"HFV=X,Z", [] { return Switches().hev_heterogeneity == 2; }},
      {"HFH=X", [] { return Switches().rp_heterogeneity == 1; }},
      {"PDE", [] { return Frontier().panel_method == 1; }},
      {"MOMENTS",
       [] {
         // PDE and MOMENTS share one field, with 1 for the first and 2 for the second. The
         // quadrature code must stay 0, since three values of SMOOTH set it on this model.
         return Frontier().panel_method == 2 && ModelCommandSwitches.Word(kQuadratureCode) == 0;
       }},
      {"LRI", [] { return Frontier().lri == 1; }},
      {"DMU=X", [] { return ModelCommandSwitchesRecord::rp_on() == 5; }},
      {"PEER", [] { return ModelCommandSwitches.form(4) == 1; }},
      {"DEA", [] { return OptimizerSettings.method == 13; }},
      {"CRS", [] { return ModelCommandSwitches.form(2) == 1; }},
      {"LOWER", [] { return ModelCommandSwitches.form(2) == 1; }},
      {"NIS", [] { return ModelCommandSwitches.form(5) == 1; }},
      {"NDS", [] { return ModelCommandSwitches.form(5) == 2; }},
      // ;EFF=name keeps where the name starts and reads the list as ;IVL= does.
      {"EFF=X", [] { return Frontier().efficiency_position == 5; }},
      {"TECHEFF=E", [] { return Frontier().tech_efficiency_position == 9; }},
      {"COSTEFF=E", [] { return Frontier().cost_efficiency_position == 9; }},
      {"CI(95,E)",
       [] {
         // The level 95 is stored as 5, the part left out. The name E stands at 7, and start and
         // end are both 7, so this end is the last character itself and not the place after it,
         // unlike the function spans. A start of 0 means that no name was given.
         return Frontier().confidence_code == 5 && Frontier().confidence_name_start == 7 &&
                Frontier().confidence_name_end == 7;
       }},
      {"CI(99)", [] { return Frontier().confidence_name_start == 0; }},
      {"FIXED", [] { return NonlinearModelType == -1; }},
      {"HET", [] { return ModelCommandSwitches.form(5) == 1; }},
      {"SMOOTH=0.5", [] { return ModelCommandSwitches.Real(kFirstSmoothing) == 0.5; }},
      {"SMOOTH=0.5,0.6,0.7",
       [] {
         // With three values the third has its own word and the code becomes 2. The case before
         // gives one value and checks only the first word.
         return ModelCommandSwitches.Real(kThirdSmoothing) == 0.7 &&
                ModelCommandSwitches.Word(kQuadratureCode) == 2;
       }},
      {"MLE", [] { return ModelCommandSwitches.Word(kMlSwitch) == 1; }},
      {"COR",
       [] {
         return ModelCommandSwitches.form(1) == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {"SELECT", [] { return Frontier().selection == 1; }},
      {"PTS=8",
       [] {
         // The number goes to two places, the quadrature points and the set-up record's draws.
         // They must agree, since different estimators read one or the other.
         return ModelCommandSwitches.Word(kQuadraturePoints) == 8 && RpSetup().draws_or_points == 8;
       }},
      {"PDS=3", [] { return PanelSetup.period_word == 3; }},
      {"FCN=X",
       [] {
         // form(4) has to stay 0 because this model uses it for other requests: PEER and QNT set
         // it to 1 in cases of the same table.
         return ModelCommandSwitchesRecord::fcn_position() == 5 &&
                ModelCommandSwitches.form(4) == 0;
       }},
      {"MODEL=BC95", [] { return ModelCommandSwitches.form(3) == 11; }},
      {"TIE", [] { return ModelCommandSwitches.form(2) == 1; }},
      {"NBT=20", [] { return ModelCommandSwitches.form(1) == 20; }},
      {"END=5", [] { return ModelCommandSwitches.form(3) == 5; }},
      {"QNT=0.25",
       [] {
         return ModelCommandSwitches.form(4) == 1 &&
                ModelCommandSwitches.Real(kFirstQuantile) == 0.25;
       }},
      {"TAS=4", [] { return ModelVariableList.periods_word == 4; }},
      {"NORMAL", [] { return OptimizerSettings.mxi_value == 1; }},
      {"MODEL=E", [] { return ModelCommandSwitches.form(3) == 4; }},
      // ;Bandwidth is ;Smooth from its first letter.
      {"BAND=0.5", [] { return ModelCommandSwitches.Real(kFirstSmoothing) == 0.5; }},
      // ;Hfu is the second heterogeneity list unless random parameters come alone.
      {"HFU=X", [] { return Switches().rp_heterogeneity == 1; }},
      // ;Gtre is ;Csn; both rewrite the segment and go on as ;Rpm.
      {"GTRE",
       [] {
         // This goes through two stages: the literal key sets the field, rewrites the segment and
         // hands back a slot, and the table then reads it as the random-parameters key. rp_on()
         // shows that the second stage was reached.
         return Frontier().closed_skew_normal == 1 && ModelCommandSwitchesRecord::rp_on() == 1;
       }},
      {"TRE",
       [] {
         return Frontier().true_random_effects == 1 && ModelCommandSwitchesRecord::rp_on() == 1 &&
                SimulationDrawSettings.drawType == 1;
       }},
      {"TFE", [] { return Frontier().true_random_effects == 0 && RpSetup().rp_switch == 1; }},
  };
  for (const Case& c : cases) {
    // The loop leaves Switches() and RpSetup() as the case before left them. A new case that
    // expects a zero in one of those has to clear it first.
    EXPECT_TRUE(Read(kModelFrontier, c.text)) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text;
  }
  // The keys are the frontier's own: elsewhere they fill nothing of its record.
  ASSERT_TRUE(Read(kModelLinearRegression, "TECHEFF=E"));
  // The same text gives 0 in the frontier's record and 9 in the linear one. The slot now holds the
  // linear record, so asking for the frontier's returns its defaults.
  EXPECT_EQ(Frontier().tech_efficiency_position, 0);
  EXPECT_EQ(Linear().tech_efficiency_position, 9);
  ASSERT_TRUE(Read(kModelProbit, "TLD=2"));
  // 1.0 is the default of this field and not a reading of TLD=2. On the frontier itself a negative
  // value gives 0.0, so three states can be told apart: not given, given as positive, and given as
  // negative.
  EXPECT_EQ(Frontier().tld, 1.0);
  // ;Smooth= with no number, and ;Pts= below 1 (the shared refusal).
  EXPECT_FALSE(Read(kModelFrontier, "SMOOTH=A"));
  EXPECT_EQ(code_, 308);
  EXPECT_FALSE(Read(kModelFrontier, "PTS=0"));
  EXPECT_EQ(code_, 756);
  EXPECT_FALSE(Read(kModelFrontier, "NBT=X"));
  EXPECT_EQ(code_, 754);
  EXPECT_FALSE(Read(kModelFrontier, "QNT=X"));
  EXPECT_EQ(code_, 309);
  EXPECT_EQ(s.Word(kQuadraturePoints), 0);
  // ;Model=L or S runs as REGRESS.
  ASSERT_TRUE(Read(kModelFrontier, "MODEL=S"));
  // The model number changes within the single read. The form is 14 here, while MODEL=S typed on
  // REGRESS gives 24, so the estimator can still tell that the command began as a frontier.
  EXPECT_EQ(CurrentModelCode, kModelLinearRegression);
  EXPECT_EQ(s.form(3), 14);
  // Without latent classes the ;Prob= and ;Group= names are not kept; with them the group
  // name is the saved one. A command starts with no model type left by one before.
  NonlinearModelType = 3;
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X;PROB=P;GROUP=G$"), kModelFrontier);
  // Places 3 and 4 hold the positions of the PROB and GROUP names. Both are read without an error
  // and then dropped, because this command has no latent classes to fill them.
  EXPECT_EQ(s.keep_name_position(3), 0);
  EXPECT_EQ(s.keep_name_position(4), 0);
  EXPECT_EQ(NonlinearModelType, 0);
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X;LRI$"), kModelFrontier);
  EXPECT_EQ(Frontier().lri, 1);
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X$"), kModelFrontier);
  EXPECT_EQ(Frontier().lri, 0);
  // ;Tre is read again as ;Fcn=One(N);Panel, with the keys after it still read; ;Hfu with
  // ;Rpm alone is the first heterogeneity list.
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X;TRE;MAXIT=5$"), kModelFrontier);
  // The text grows while it is being read: TRE has 3 characters and its replacement
  // FCN=ONE(N);PANEL has 16. MAXIT=5 moves to the right, and the limit of 5 expected below shows
  // that the scan goes on from the new place and not from the old end.
  EXPECT_EQ(std::string(CommandBuffer.View(1, CommandBuffer.EndPosition())),
            "LHS=Y;RHS=ONE,X;FCN=ONE(N);PANEL;MAXIT=5$");
  EXPECT_EQ(RpSetup().rp_switch, 1);
  EXPECT_EQ(OptimizerSettings.iteration_limit, 5);
  EXPECT_EQ(Prescan(kModelFrontier, "LHS=Y;RHS=ONE,X;RPM;HFU=X,Z$"), kModelFrontier);
  // The list X,Z has two variables and is counted in the first word, with the second at 0. A
  // single read of HFU=X in the table above counts it in the second word, since no RPM has come
  // before it there.
  EXPECT_EQ(Switches().hev_heterogeneity, 2);
  EXPECT_EQ(Switches().rp_heterogeneity, 0);
}

// SELECTION and BIVARIATE PROBIT (limited and choice), LOGLINEAR (duration), KERNEL
// (descriptive) and TSCS (linear): the tables of models that had none.
TEST_F(FamilyKeysTest, SelectionLoglinearKernelAndTscsReadTheirOwnKeys) {
  using S = ModelCommandSwitchesRecord;
  // The same kind of case as before, for models from several families in one table. A failure
  // prints the model number next to the text, because keys such as LABELS and PDS appear here on
  // more than one model.
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {kModelSelection, "MLE", [] { return ModelCommandSwitches.form(1) == 1; }},
      {kModelSelection, "HOLD",
       [] { return ModelCommandSwitches.form(1) == 1 && ModelCommandSwitches.form(4) == 1; }},
      // The limits are not read on SELECTION: the variant word notes them.
      {kModelSelection, "LIMITS=1,2",
       [] {
         // The limits are not refused: variant_word becomes 1 so that a later step can know they
         // were given, and the entry count stays 0. LAGS sets the same word, so the word alone
         // does not tell which key was typed.
         return ModelVariableList.variant_word == 1 && ModelCommandSwitches.limits_entries == 0;
       }},
      {kModelSelection, "LAGS=2", [] { return ModelVariableList.variant_word == 1; }},
      {kModelSelection, "RHO=0.5", [] { return ModelCommandSwitches.sele_rho_word() == 1; }},
      {kModelSelection, "PDS=3", [] { return PanelSetup.period_word == 3; }},
      {kModelSelection, "LABELS=A,B",
       [] {
         // The three positions come from LABELS=A,B$: the first label at 8, the place after it at
         // 9 and the "$" at 11. They go to form words 5, 1 and 2 in that order.
         return ModelCommandSwitches.form(5) == 8 && ModelCommandSwitches.form(1) == 9 &&
                ModelCommandSwitches.form(2) == 11;
       }},
      {kModelSelection, "CHOICES=A",
       [] { return ModelCommandSwitches.form(5) == 8 && ModelCommandSwitches.form(2) == 0; }},
      {kModelSelection, "FIXED", [] { return NonlinearModelType == -1; }},
      {kModelSelection, "FCN=X", [] { return S::fcn_position() == 5; }},
      {kModelSelection, "NBT=10", [] { return ModelCommandSwitches.form(1) == 10; }},
      {kModelSelection, "DSP=3", [] { return ModelVariableList.periods_word == 3; }},
      {kModelBivariateProbit, "DENSITY=X", [] { return ModelCommandSwitches.group() == 9; }},
      {kModelBivariateProbit, "LABELS=A",
       [] { return ModelVariableList.periods_word == 8 && ModelVariableList.extra_count == 9; }},
      {kModelBivariateProbit, "CHOICES", [] { return ModelCommandSwitches.form(5) == 1; }},
      {kModelBivariateProbit, "LOAD", [] { return NonlinearModelType == 2; }},
      {kModelBivariateProbit, "PROB=P", [] { return ModelCommandSwitches.prob() == 6; }},
      {kModelBivariateProbit, "FIXED", [] { return NonlinearModelType == -1; }},
      {kModelBivariateProbit, "PDS=2", [] { return PanelSetup.period_word == 2; }},
      {kModelBivariateProbit, "NBT=7", [] { return ModelCommandSwitches.form(1) == 7; }},
      {kModelBivariateProbit, "HF2=X,Z", [] { return Switches().rp_heterogeneity == 2; }},
      // ;Zib= is ;Hfn=; ;Hfn alone asks for the covariance heterogeneity.
      {kModelLogLinear, "ZIB=X,Z", [] { return Switches().covariance_heterogeneity == 2; }},
      {kModelLogLinear, "HFN", [] { return Switches().covariance_heterogeneity == 1; }},
      {kModelLogLinear, "TRIALS=Z", [] { return ModelCommandSwitches.limits_entries == 1; }},
      // ;Normal: the shared reading alone (the model has no mixing form).
      {kModelLogLinear, "NORMAL", [] { return true; }},
      {kModelLogLinear, "COR",
       [] {
         return ModelCommandSwitches.form(2) == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {kModelLogLinear, "RANDOM",
       [] { return ModelCommandSwitches.form(4) == 1 && ModelCommandSwitches.form(3) == 1; }},
      {kModelLogLinear, "FIXED", [] { return NonlinearModelType == -1; }},
      // ;Rem is the random effects form, not the shared position of its text.
      {kModelLogLinear, "REM",
       [] {
         // form(4) asks for random effects, and kRemWord stays 0 because nothing is kept of the
         // text. LOGIT's REM also leaves that word at 0 but turns on the random parameters
         // instead.
         return ModelCommandSwitches.form(4) == 1 && ModelCommandSwitches.Word(kRemWord) == 0;
       }},
      {kModelLogLinear, "PDS=4", [] { return PanelSetup.period_word == 4; }},
      {kModelLogLinear, "FCN=X", [] { return S::fcn_position() == 5; }},
      {kModelKernelDensity, "PEN=X",
       [] { return Kernel().plot_position == 6 && Kernel().plot_end == 5 && UntouchedWords(); }},
      {kModelKernelDensity, "NOPLOT", [] { return Kernel().no_plot == 1 && UntouchedWords(); }},
      {kModelKernelDensity, "CDF", [] { return ModelVariableList.group_word == 1; }},
      {kModelKernelDensity, "PTS=5",
       [] { return ModelCommandSwitchesRecord::rp_on() == 5 && RpSetup().draws_or_points == 5; }},
      {kModelKernelDensity, "DSP=0.5",
       [] { return ModelCommandSwitches.panel_switch() == 1 && Kernel().dispersion == 0.5; }},
      {kModelKernelDensity, "LABELS=A", [] { return ModelCommandSwitches.form(5) == 8; }},
      {kModelKernelDensity, "GRID", [] { return Kernel().grid == 1 && UntouchedWords(); }},
      // ;Kernel= names the kernel as ;Output=; ;Normal is the normal kernel, then the shared key.
      {kModelKernelDensity, "KERNEL=N",
       [] { return ModelCommandSwitchesRecord::kernel_code() == 2; }},
      {kModelKernelDensity, "NORMAL", [] { return ModelVariableList.extra_count == 1; }},
      {kModelKernelDensity, "LINES",
       [] { return Kernel().lines == 1 && ModelCommandSwitches.Word(kLineSwitch1) == 0; }},
      {kModelKernelDensity, "IVB", [] { return ModelCommandSwitches.res() == 1; }},
      // TSCS;Pcse (and ;Robust) is its ;Par.
      {kModelTimeSeriesCrossSection, "PCSE",
       [] { return ModelCommandSwitches.Word(kParPosition) == 8; }},
      {kModelTimeSeriesCrossSection, "ROBUST",
       [] {
         // The robust request is turned into the position word that PCSE sets, with the same
         // value, 8. The shared robust switch has to stay 0, or the covariance would be asked for
         // in two ways.
         return ModelCommandSwitches.Word(kParPosition) == 8 &&
                ModelCommandSwitches.Word(kRobustSwitch) == 0;
       }},
      // TSCS;Group= names the groups three letters further on; it is not the saved group name.
      {kModelTimeSeriesCrossSection, "GROUP=G",
       [] {
         return ModelCommandSwitches.group() == 9 &&
                ModelCommandSwitches.Word(kSavedGroupPosition) == 0;
       }},
      // SURE;Robust is the robust form (form word 1).
      {kModelSure, "ROBUST",
       [] {
         // Here both are set, the form word and the shared robust switch. This is the opposite of
         // the cross-section model above, so the two rows cannot be joined into one.
         return ModelCommandSwitches.form(1) == 1 && ModelCommandSwitches.Word(kRobustSwitch) == 1;
       }},
      // BOXCOX;Theta= is a value given; 2SLS;Eff= is its ;Periods= list.
      {kModelBoxCoxRegression, "THETA=0.5",
       [] { return ModelCommandSwitches.form(5) == 1 && Linear().box_cox_theta == 0.5; }},
      {kModelTwoStageLeastSquares, "EFFECT=1,2",
       [] { return ModelCommandSwitches.limits_entries == 2; }},
      {kModelTimeSeriesCrossSection, "LABELS=A", [] { return ModelCommandSwitches.form(5) == 8; }},
      {kModelLinearRegression, "AR1",
       [] {
         return ModelCommandSwitches.form(3) == 1 && ModelCommandSwitches.Word(kAr1Switch) == 1;
       }},
      // TSCS's ;AR1, ;Fixed and ;Model= are its own keys, in the family's record.
      {kModelTimeSeriesCrossSection, "AR1",
       [] {
         // Three words are checked because the same text on REGRESS sets the last two. Here they
         // stay 0 and the family's own field carries the request.
         return Linear().tscs_ar1 == 1 && ModelCommandSwitches.form(3) == 0 &&
                ModelCommandSwitches.Word(kAr1Switch) == 0;
       }},
      {kModelTimeSeriesCrossSection, "FIXED",
       [] { return Linear().tscs_fixed == 1 && ModelCommandSwitches.form(2) == 0; }},
      {kModelTimeSeriesCrossSection, "NOCONSTANT",
       [] { return ModelCommandSwitches.form(4) == 1; }},
      {kModelTimeSeriesCrossSection, "CHOICES=A", [] { return ModelCommandSwitches.form(1) == 0; }},
      {kModelTimeSeriesCrossSection, "MODEL=S1,R2",
       [] { return Linear().tscs_model == 23 && S::auxiliary_option() == 0; }},
      {kModelTimeSeriesCrossSection, "MODEL=G", [] { return Linear().tscs_model == 0; }},
  };
  // Failures do not stop the loop, so one run reports each case that is wrong. Checks that expect
  // 0 rely on the reset in Read().
  for (const Case& c : cases) {
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // LOGLINEAR's ;Model= letters after the shared ones.
  const std::pair<const char*, int> forms[] = {
      {"MODEL=GB2(S", 191}, {"MODEL=GB2", 19}, {"MODEL=LOGNORMAL", 13}, {"MODEL=GG", 18},
      {"MODEL=Z", 17},      {"MODEL=W", 2},    {"MODEL=GO", 5},         {"MODEL=N", 13},
  };
  // GB2(S gives 191 and GB2 gives 19, so the parenthesis is part of the match and must be tested
  // before the shorter name. LOGNORMAL and N both give 13, as two spellings of one form.
  for (const auto& [text, form3] : forms) {
    ASSERT_TRUE(Read(kModelLogLinear, text)) << text;
    EXPECT_EQ(ModelCommandSwitches.form(3), form3) << text;
  }
  // The refusals of SELECTION's ;Rho and KERNEL's ;Dsp.
  const std::pair<std::pair<int, const char*>, int> refused[] = {
      {{kModelSelection, "RHO=2"}, 646},         {{kModelSelection, "RHO=X"}, 99},
      {{kModelKernelDensity, "DSP=0"}, 756},     {{kModelKernelDensity, "DSP=X"}, 99},
      {{kModelLinearRegression, "RHO=X"}, 99},   {{kModelProbit, "RHO=0.5"}, 755},
      {{kModelBoxCoxRegression, "THETA=X"}, 99},
  };
  // Two kinds of refusal have different codes: RHO=2 is a readable number outside the range and
  // gives 646, while RHO=X cannot be read and gives 99. On PROBIT the same key is refused with
  // 755, because it does not belong to that model.
  for (const auto& [read, code] : refused) {
    EXPECT_FALSE(Read(read.first, read.second)) << read.second;
    EXPECT_EQ(code_, code) << read.second << " on model " << read.first;
  }
  // GLIM's distributions of LOGLINEAR run as LOGLINEAR; the ;Model= text stays for it to read.
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=WEIBULL$"), kModelLogLinear);
  // The form is already 2 when the pre-scan ends, and the text is still there. For REGRESS, in the
  // command after this one, the segment is removed, so the two aliases treat the text differently
  // on purpose.
  EXPECT_EQ(ModelCommandSwitches.form(3), 2);
  EXPECT_NE(std::string(CommandBuffer.View(1, CommandBuffer.EndPosition())).find("MODEL=WEIBULL"),
            std::string::npos);
  // GLIM;Model=LINEAR runs as REGRESS, the ;Model= text cut out.
  EXPECT_EQ(Prescan(kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=LINEAR$"), kModelLinearRegression);
  EXPECT_EQ(std::string(CommandBuffer.View(1, CommandBuffer.EndPosition())), "LHS=Y;RHS=ONE,X$");
  // The four start with no model type left by a command before.
  for (int m : {kModelSelection, kModelBivariateProbit, kModelLogLinear, kModelFrontier}) {
    // Gives each model a clean start and then places the 3, in that order. The direct call that
    // follows is what has to bring the type back to 0.
    Reset(m);
    NonlinearModelType = 3;
    CommandBuffer.Assign("LHS=Y;RHS=ONE,X$");
    PrescanModelCommand(command_);
    Switches() = command_.choice_switches;
    EXPECT_EQ(NonlinearModelType, 0) << m;
  }
}

TEST_F(FamilyKeysTest, DescriptiveAndPlotCommandsReadTheirOwnKeys) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  // Has the optional set-up step again, for keys whose reading depends on a word set earlier.
  // COLOR=BLUE on PLOT is one: its check also looks for a box label, and the step turns the
  // box-plot switch on first.
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
    void (*before)() = nullptr;
  };
  const Case cases[] = {
      // DSTAT.
      {kModelDescriptiveStatistics, "BOX",
       [] { return Desc().box_plots == 1 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "NOOUTPUT", [] { return Desc().no_output == 1; }},
      {kModelDescriptiveStatistics, "CORRELATIONS",
       [] { return ModelCommandSwitchesRecord::output_level() == 2; }},
      {kModelDescriptiveStatistics, "COVARIANCES",
       [] { return ModelCommandSwitchesRecord::output_level() == 1; }},
      {kModelDescriptiveStatistics, "SEM", [] { return Desc().sem == 1; }},
      {kModelDescriptiveStatistics, "SEM(T)", [] { return Desc().sem == 2; }},
      {kModelDescriptiveStatistics, "CONFIDENCE", [] { return Desc().confidence == 1; }},
      {kModelDescriptiveStatistics, "VALUES", [] { return Desc().values == 1; }},
      // ;AC1 stays the shared ;AR1.
      {kModelDescriptiveStatistics, "AC1",
       [] {
         // The key sets the shared word and the family's own count, and leaves the form words
         // alone. AR1 typed on the same command is checked with the same three conditions, so both
         // spellings have to end alike.
         return ModelCommandSwitches.Word(kAr1Switch) == 1 && Desc().autocorrelations == 1 &&
                UntouchedWords();
       }},
      // CROSSTAB, QREG and QCREG.
      {kModelCrosstab, "EXACT", [] { return Desc().exact_tests == 1 && UntouchedWords(); }},
      {kModelQcre, "QUANTILES=0.25",
       [] {
         return ModelCommandSwitches.form(4) == 1 &&
                ModelCommandSwitches.Real(kFirstQuantile) == 0.25;
       }},
      // PLOT and MPLOT: ;Roster is ;List, ;Pen is ;Plot.
      {kModelPlot, "ROSTER", [] { return ModelCommandSwitches.Word(kListSwitch) == 1; }},
      {kModelPlot, "BUBBLE", [] { return Plot().bubble == 1; }},
      {kModelPlot, "COLOR=BLUE",
       [] { return Plot().colour == 3 && Plot().box_label.starts_with("LUE "); },
       [] { ModelCommandSwitches.Word(kBoxPlotSwitch) = 1; }},
      {kModelPlot, "POS", [] { return Plot().needle == 1; }},
      {kModelPlot, "POSITION", [] { return Plot().needle == 0; }},
      {kModelPlot, "NOSORT", [] { return Plot().no_sort == 1 && UntouchedWords(); }},
      {kModelPlot, "LINES", [] { return Plot().lines == 1; }},
      {kModelMplot, "SYMBOLS", [] { return Plot().symbols == 1 && UntouchedWords(); }},
      {kModelMplot, "CENTIPEDE", [] { return Plot().centipede == 1 && UntouchedWords(); }},
      // HISTOGRAM: ;Count= is ;Wts=.
      {kModelHistogram, "ROSTER", [] { return Plot().roster == 1; }},
      {kModelHistogram, "COUNT=Z", [] { return ModelVariableList.weight_variable == 4; }},
      {kModelHistogram, "MULTIPLE", [] { return true; }},
      {kModelHistogram, "KERNEL", [] { return ModelCommandSwitches.prob() == 1; }},
      {kModelHistogram, "COLOR", [] { return Plot().colour == 1; }},
      {kModelHistogram, "CONTINUOUS", [] { return ModelCommandSwitchesRecord::rp_on() == 1; }},
      {kModelHistogram, "BOX", [] { return ModelVariableList.group_word == 1; }},
      {kModelHistogram, "STACK", [] { return Switches().hev == 1; }},
      {kModelHistogram, "GRID", [] { return ModelVariableList.periods_word == 1; }},
      {kModelPlot, "GRID", [] { return Plot().grid == 1 && UntouchedWords(); }},
      {kModelHistogram, "WIDTH=2", [] { return Plot().width_position == 7 && UntouchedWords(); }},
      {kModelHistogram, "BINS=3", [] { return Plot().bins_position == 5 && UntouchedWords(); }},
      {kModelHistogram, "OUTPUT=2",
       [] {
         // OUTPUT=2 does two things: it turns the listing on and stores the level 2. CROSSTAB puts
         // 8 in the same level word for OUTPUT=3, which is the place of the digit and not a level,
         // so the word has to be read by command.
         return ModelCommandSwitches.Word(kListSwitch) == 1 &&
                ModelCommandSwitchesRecord::output_level() == 2;
       }},
      // CROSSTAB: where the output request starts.
      {kModelCrosstab, "OUTPUT=3", [] { return ModelCommandSwitchesRecord::output_level() == 8; }},
      {kModelCrosstab, "HAZARD=3",
       [] {
         return ModelCommandSwitchesRecord::output_level() == 8 &&
                ModelCommandSwitches.form(5) == -1;
       }},
      // FPLOT's ;Pen: the span of its text.
      {kModelFplot, "PEN=X", [] { return Plot().pen_position == 5 && Plot().pen_end == 6; }},
      // The positions and forms the shared handlers used to keep for these commands.
      {kModelHistogram, "LIMITS=0,1",
       [] { return Plot().limits_position == 8 && UntouchedWords(); }},
      {kModelHistogram, "INT=12",
       [] {
         // The number of intervals is kept in the family's record and the same 12 appears as the
         // number of points in the set-up record. The second comes from the shared part of the
         // key, which runs here as well.
         return Plot().intervals == 12 && RpSetup().draws_or_points == 12 && UntouchedWords();
       }},
      {kModelHistogram, "LABELS=A", [] { return Plot().label_position == 9 && UntouchedWords(); }},
      {kModelHistogram, "CHOICES=A",
       [] { return Plot().choices_position == 10 && ModelCommandSwitches.res() == 0; }},
      {kModelHistogram, "WTS=X",
       [] { return ModelVariableList.weight_variable == 3 && Plot().weight_matrix == 0; }},
      {kModelSplot, "PTS=40", [] { return Plot().points == 40; }},
      {kModelFplot, "PDS=30",
       [] { return Plot().points == 30 && ModelVariableList.periods_word == 30; }},
      {kModelFplot, "DSP=7", [] { return ModelVariableList.periods_word == 7; }},
      {kModelFplot, "LABELS=A",
       [] { return Plot().fplot_label_position == 8 && UntouchedWords(); }},
      {kModelFplot, "VAR=X",
       [] {
         return Plot().plot_text_position == 6 && Plot().plot_text_end == 4 && UntouchedWords();
       }},
      {kModelFplot, "FIX=B", [] { return Plot().fixed_position == 5 && UntouchedWords(); }},
      {kModelPlot, "PLOT=X",
       [] { return ModelVariableList.periods_word == 6 && ModelVariableList.extra_count == 6; }},
      {kModelPlot, "LABELS=A", [] { return Plot().label_position == 7 && UntouchedWords(); }},
      {kModelMplot, "ENDPOINTS=0,5",
       [] { return Plot().endpoints == 1 && Plot().end_low == 0.0 && Plot().end_high == 5.0; }},
      {kModelPlot, "ENDPOINTS=5", [] { return Plot().endpoints == 0; }},
      {kModelPlot, "REGRESSION", [] { return Plot().regression == 1 && UntouchedWords(); }},
      {kModelMplot, "SPIKES=1,2",
       [] { return ModelCommandSwitches.Word(kSpikeCount) == 2 && Plot().regression == 0; }},
      {kModelDescriptiveStatistics, "FIX",
       [] { return Desc().fixed == 1 && Desc().fixed_position == 0 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "NOCONSTANT",
       [] { return Desc().no_constant == 1 && Desc().plot == 0 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "PLOT",
       [] { return Desc().plot == 1 && Desc().no_constant == 0 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "LABELS=A",
       [] { return Desc().label_position == 8 && Desc().label_end == 0 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "CHOICES=A", [] { return Desc().label_position == 0; }},
      {kModelDescriptiveStatistics, "TRUNCATION",
       [] { return Desc().quantile_form == 1 && Desc().box_plots == 0 && UntouchedWords(); }},
      // The quantiles' form leaves the box plots as they were.
      {kModelDescriptiveStatistics, "SEQ",
       [] { return Desc().quantile_form == 1 && Desc().box_plots == 1; },
       [] { FillDescriptiveOptions(Keys()).box_plots = 1; }},
      {kModelMeans, "LABELS=A",
       [] { return Desc().label_position == 8 && Desc().label_end == 9 && UntouchedWords(); }},
      {kModelFrequencies, "LABELS=A",
       [] { return Desc().label_position == 8 && Desc().label_end == 9 && UntouchedWords(); }},
      {kModelCrosstab, "FIX=B", [] { return Desc().fixed_position == 5 && UntouchedWords(); }},
      {kModelDescriptiveStatistics, "NORMAL",
       [] { return ModelCommandSwitchesRecord::rp_on() == 1; }},
      {kModelDescriptiveStatistics, "AR1",
       [] {
         return ModelCommandSwitches.Word(kAr1Switch) == 1 && Desc().autocorrelations == 1 &&
                UntouchedWords();
       }},
      {kModelHistogram, "NORMAL(R)", [] { return ModelVariableList.extra_count == 2; }},
      {kModelHistogram, "NORMAL", [] { return ModelVariableList.extra_count == 1; }},
  };
  for (const Case& c : cases) {
    ModelCommandSwitchesRecord::rp_on() = 0;
    Switches() = ChoiceModelSwitchesRecord{};
    // The clearing order matters: the words that Reset() does not cover come first, then the
    // reset, then the case's own step. A step run before the reset would lose what it put into the
    // family slot or the command switches.
    Reset(c.model);
    if (c.before != nullptr) c.before();
    CommandBuffer.Assign(std::string(c.text) + "$");
    SubcommandSegment seg{1, CommandBuffer.EndPosition(), &Keys(), &RpSetup(), &Switches()};
    LiteralKeyResult r;
    TryLiteralKeys(seg, r, code_, err_);
    if (err_ == 0 && !(r.taken && r.slot == 0)) {
      const int slot = r.slot != 0 ? r.slot : FindSubcommandKey(r.key);
      if (slot != 0) HandleSubcommandKey(slot, seg, code_, err_);
    }
    EXPECT_EQ(err_, 0) << c.text << " " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // The keys are their models' own: on other commands they fill nothing.
  ASSERT_TRUE(Read(kModelProbit, "BUBBLE"));
  EXPECT_EQ(Plot().bubble, 0);
  ASSERT_TRUE(Read(kModelMeans, "VALUES"));
  EXPECT_EQ(Desc().values, 0);
  // PLOT;Fill;Pos keeps both: the needles no longer share the fill switch's word.
  Prescan(kModelPlot, "LHS=X;RHS=Y;FILL;POS$");
  // Both keys are given in one command, and that is needed: with one shared word the second would
  // overwrite the first, which a test of single segments could not show.
  EXPECT_EQ(s.fill_switch(), 1);
  EXPECT_EQ(Plot().needle, 1);
  // A new command starts both records afresh.
  EXPECT_EQ(Prescan(kModelPlot, "LHS=X;RHS=Y;BUBBLE$"), kModelPlot);
  EXPECT_EQ(Plot().bubble, 1);
  EXPECT_EQ(Prescan(kModelPlot, "LHS=X;RHS=Y$"), kModelPlot);
  EXPECT_EQ(Plot().bubble, 0);
  EXPECT_EQ(Prescan(kModelDescriptiveStatistics, "RHS=X,Y;SEM$"), kModelDescriptiveStatistics);
  EXPECT_EQ(Desc().sem, 1);
  EXPECT_EQ(Prescan(kModelDescriptiveStatistics, "RHS=X,Y$"), kModelDescriptiveStatistics);
  EXPECT_EQ(Desc().sem, 0);
  // Through the whole pre-scan, BOXP's record reaches the command (the aliases fill it after
  // the resets).
  EXPECT_EQ(Prescan(kModelBoxPlot, "RHS=X$"), kModelDescriptiveStatistics);
  // BOXP becomes DSTAT, and an alias that filled the record before the resets would lose
  // box_plots. correlation_verb is checked as 0 because another alias of the same command sets it,
  // so the two must not be mixed up.
  EXPECT_TRUE(Desc().box_plots == 1 && Desc().correlation_verb == 0 && UntouchedWords());
}

// ;Fcn=, the heterogeneity lists, ;Store and the logistic forms: keys several families read
// alike, each by its own row, and the models without a table by the shared reading.
TEST_F(FamilyKeysTest, KeysOfSeveralFamiliesReadAlikeOnEachModel) {
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  // A check used by several cases, so the models are held to one result: the span 5 to 8 of
  // FCN=X*2$ and form word 4 left at 0. It captures nothing and so converts to the function
  // pointer the table asks for.
  constexpr auto function_span = [] {
    return ModelCommandSwitchesRecord::fcn_position() == 5 && ModelCommandSwitches.fcn_end() == 8 &&
           ModelCommandSwitches.form(4) == 0;
  };
  constexpr auto two_variances = [] { return Switches().covariance_heterogeneity == 2; };
  // The opposite of the check above. The models that use it accept the text but have no variance
  // function, so the count must stay 0 and the read still succeed.
  constexpr auto no_variances = [] { return Switches().covariance_heterogeneity == 0; };
  const Case cases[] = {
      {kModelLinearRegression, "FCN=X*2", function_span},
      {kModelDiscreteChoice, "FCN=X*2", function_span},
      {kModelVoskar, "FCN=X*2", function_span},
      {kModelSurvival, "FCN=X*2", function_span},
      {kModelBivariateProbit, "FCN=X*2", function_span},
      // 2SLS keeps the text's span in the form words.
      {kModelTwoStageLeastSquares, "FCN=X*2",
       [] {
         // The same span, 5 and 8, is kept in form words 4 and 5, and the shared position stays 0.
         // That zero means something only because the loop sets the shared position to 0 before
         // each case.
         return ModelCommandSwitches.form(4) == 5 && ModelCommandSwitches.form(5) == 8 &&
                ModelCommandSwitchesRecord::fcn_position() == 0;
       }},
      // WALD's ;Var= is its functions' text; its end stays in form word 5, the pre-scan's panel
      // switch.
      {kModelWald, "VAR=X*2",
       [] {
         // The start is in the family's record and the end, 8, in a shared form word, so the two
         // halves of the span are in different places. Moving the end into the record would also
         // change what the pre-scan finds in form word 5.
         return KeysOf<UserFunctionOptionsRecord>().functions_position == 5 &&
                ModelCommandSwitches.form(4) == 0 && ModelCommandSwitches.form(5) == 8;
       }},
      {kModelLinearRegression, "HFN=X,Z", two_variances},
      {kModelTwoStageLeastSquares, "HFN=X,Z", two_variances},
      {kModelDiscreteChoice, "HFN=X,Z", two_variances},
      {kModelSurvival, "HFN=X,Z", two_variances},
      {kModelSelection, "HFN=X,Z", two_variances},
      {kModelSure, "HFN=X,Z", no_variances},
      {kModelBoxCoxRegression, "HFN=X,Z", no_variances},
      {kModelVoskar, "HF1=X", [] { return Switches().hev_heterogeneity == 1; }},
      {kModelLinearRegression, "HF2=X,Y,Z", [] { return Switches().rp_heterogeneity == 3; }},
      {kModelCrosstab, "STORE=ABC", [] { return ModelVariableList.group_word == 7; }},
      {kModelSurvival, "RANDOM",
       [] { return ModelCommandSwitches.form(1) == 1 && ModelCommandSwitches.form(3) == 0; }},
      {kModelBivariateProbit, "RANDOM", [] { return ModelCommandSwitches.form(3) == 1; }},
      {kModelGammaRegression, "RANDOM", [] { return ModelCommandSwitches.form(3) == 0; }},
  };
  for (const Case& c : cases) {
    // A static word that must not carry over: the 5 expected by the shared check would otherwise
    // be met by the case before it, whether or not the next model's row stored a position.
    ModelCommandSwitchesRecord::fcn_position() = 0;
    Switches() = ChoiceModelSwitchesRecord{};
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " on model " << c.model << ": " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
  // A list naming no variable is refused on a family's row as on the shared reading.
  for (const int model : {kModelLinearRegression, kModelSurvival, kModelSelection}) {
    // The three models come from different families and must refuse with the same code, 41.
    // TRUNCATION is not among them: it gives 111 for the same text, as the table of refused values
    // shows.
    EXPECT_FALSE(Read(model, "HFN=NOSUCH")) << model;
    EXPECT_EQ(code_, 41) << model;
  }
}

// The commands that run as another model of their family: the model they become and what they
// set after its resets.
TEST_F(FamilyKeysTest, FamilyAliasesSetTheirSwitches) {
  struct Case {
    int model;
    int becomes;
    bool (*holds)();
  };
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const Case cases[] = {
      {kModelCorrelation, kModelDescriptiveStatistics,
       [] {
         return ModelCommandSwitchesRecord::output_level() == 2 && Desc().correlation_verb == 1;
       }},
      {kModelQuantiles, kModelDescriptiveStatistics,
       [] { return Desc().quantile_verb == 1 && Desc().quantile_form == 1 && UntouchedWords(); }},
      {kModelBoxPlot, kModelDescriptiveStatistics,
       [] {
         // Four things are checked, since this alias has to reach the shared switches and the
         // family's record. kDstatSwitch is 2 and not 1, and the pre-scan test further down
         // expects it to stay 2 through the whole command.
         return ModelCommandSwitches.Word(kDstatSwitch) == 2 && Desc().box_plots == 1 &&
                ModelCommandSwitches.Word(kBoxPlotSwitch) == 1 && UntouchedWords();
       }},
      {kModelProbabilityPlot, kModelPlot, [] { return Plot().probability_plot == 1; }},
      {kModelContourPlot, kModelFplot,
       [] { return ModelCommandSwitches.Word(kContourSwitch) == 1; }},
      {kModelFunction, kModelMinimize, [] { return UserFunc().function_only == 1; }},
      {kModelSimulate, kModelPartialEffects, [] { return UserFunc().simulate == 1; }},
      {kModelRandomParametersMaximize, kModelMinimize,
       [] {
         // The sign is stored twice, as an integer in the set-up record and as a real in the
         // command switches, and both are -1. nonlinear_switch is 0 here and 1 for the nonlinear
         // alias, which shares the same target model.
         return RpSetup().optimisation_sign == -1 &&
                ModelCommandSwitches.Real(kObjectiveSign) == -1.0 &&
                RpSetup().nonlinear_switch == 0;
       }},
      {kModelRandomParametersNonlinear, kModelMinimize,
       [] {
         return RpSetup().optimisation_sign == 1 &&
                ModelCommandSwitches.Real(kObjectiveSign) == 1.0 && RpSetup().nonlinear_switch == 1;
       }},
  };
  for (const Case& c : cases) {
    // Resets as the target model and not as the typed one, because the set function runs when the
    // command already counts as the model it becomes.
    Reset(c.becomes);
    RpSetup().optimisation_sign = 0;
    RpSetup().nonlinear_switch = 0;
    const ModelFormAlias* alias = FindModelFormAlias(c.model);
    // Fatal, because the lines below use the pointer. The set function is checked in the same way
    // before it is called; an alias that only changed the model number would have none and does
    // not belong in this list.
    ASSERT_NE(alias, nullptr) << c.model;
    EXPECT_EQ(alias->becomes, c.becomes) << c.model;
    ASSERT_NE(alias->set, nullptr) << c.model;
    // A fresh record for each case, filled from the accessors and copied back after the call. The
    // set function writes to the command it is given, so without the copies back the checks would
    // see the state from before it.
    ModelCommandRecord command;  // the alias sets the command's keys and set-up
    command.family_options = Keys();
    command.random_parameters = RpSetup();
    alias->set(command);
    Keys() = command.family_options;
    RpSetup() = command.random_parameters;
    EXPECT_TRUE(c.holds()) << c.model;
  }
  // The last case leaves this at 1 in storage that outlives the test. Clearing it keeps a later
  // test that runs single segments from starting with the nonlinear form on.
  RpSetup().nonlinear_switch = 0;
  // Through the whole pre-scan: MAXIMIZE runs as MINIMIZE with the objective's sign turned.
  EXPECT_EQ(Prescan(kModelMaximize, "FCN=B^2;START=1;LABELS=B$"), kModelMinimize);
  // The pair of commands differs only in the verb. The second run shows that the sign goes back to
  // 1.0 and is not left negative by the maximisation before it.
  EXPECT_EQ(s.Real(kObjectiveSign), -1.0);
  EXPECT_EQ(Prescan(kModelMinimize, "FCN=B^2;START=1;LABELS=B$"), kModelMinimize);
  EXPECT_EQ(s.Real(kObjectiveSign), 1.0);
}

// The keys of the descriptive family's time-series, nonparametric and table commands, as their
// rows read them (and what the shared readings still do there).
TEST_F(FamilyKeysTest, TimeSeriesNonparametricAndTableCommandsReadTheirOwnKeys) {
  using S = ModelCommandSwitchesRecord;
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {kModelTables, "CAT",
       [] { return Tables().categories == 1 && ModelCommandSwitches.Word(kDstatSwitch) == 0; }},
      {kModelTables, "PDS=3",
       [] { return PanelSetup.period_word == 3 && ModelVariableList.periods_word == 0; }},
      {kModelAlpha, "STANDARDIZE", [] { return Switches().hev == 1; }},
      {kModelAlpha, "LIST",
       [] { return ModelCommandSwitches.Word(kListSwitch) == 1 && Tables().list == 1; }},
      // ;Keep= and ;Prob= both name ALPHA's probability variable.
      {kModelAlpha, "KEEP=A",
       [] { return ModelCommandSwitches.prob() == 6 && ModelCommandSwitches.keep() == 0; }},
      {kModelAlpha, "PROB=A", [] { return ModelCommandSwitches.prob() == 6; }},
      {kModelAlpha, "MEANS",
       [] {
         // The family's flag and the shared means word are both set, while form(3) stays 0. The
         // last part shows that on this command the key does not choose a model form.
         return Tables().means == 1 && ModelCommandSwitches.Word(kMeaSwitch) == 1 &&
                ModelCommandSwitches.form(3) == 0;
       }},
      {kModelClassification, "PRICES=P",
       [] { return Tables().prices_position == 7 && UntouchedWords(); }},
      // ;Print is the shared print switch, not the prices.
      {kModelClassification, "PRINT",
       [] { return Tables().prices_position == 0 && ModelCommandSwitches.print_switch() == 1; }},
      {kModelClassification, "POOLED", [] { return Tables().pooled == 1 && UntouchedWords(); }},
      {kModelClassification, "VARIANCE=IND", [] { return ModelCommandSwitches.form(5) == 2; }},
      {kModelClassification, "VARIANCE", [] { return ModelCommandSwitches.form(5) == 1; }},
      {kModelClassification, "FIX=B(1)=0", [] { return ModelCommandSwitches.form(3) == 5; }},
      {kModelClassification, "LABELS=A,B",
       [] { return ModelCommandSwitches.form(1) == 8 && ModelCommandSwitches.form(2) == 11; }},
      {kModelClassification, "SIGMA=V", [] { return ModelVariableList.periods_word == 7; }},
      {kModelReviewTables, "COV",
       [] { return Tables().covariances == 1 && ModelCommandSwitches.Word(kCovSwitch) == 0; }},
      {kModelReviewTables, "MODEL=PROBIT",
       [] {
         return Tables().model_position == 7 && UntouchedWords() &&
                ModelCommandSwitches.review_model_position() == 0;
       }},
      {kModelGrps, "FIT=F",
       [] {
         // Two words are needed: keep() has the position of the name, 5 in FIT=F, and kRosSwitch
         // records that the name came through this key. With no name, keep() is 1, the mark for
         // the key given alone.
         return ModelCommandSwitches.keep() == 5 && ModelCommandSwitches.Word(kRosSwitch) == 1;
       }},
      {kModelGrps, "FIT", [] { return ModelCommandSwitches.keep() == 1; }},
      // IDENTIFY's "B" is the method 0, whatever follows; the rest is the shared reading.
      {kModelIdentify, "ALG=BFGS",
       [] { return OptimizerSettings.method == 0 && S::method_given() == 1; }},
      {kModelIdentify, "ALG=NEWTON", [] { return OptimizerSettings.method == 4; }},
      {kModelSpectralAnalysis, "WINDOW=TUKEY", [] { return TimeSeries().spectral_window == 3.0; }},
      {kModelSpectralAnalysis, "SEQ",
       [] {
         return TimeSeries().truncated == 1 && ModelCommandSwitches.Word(kQuadratureCode) == 0 &&
                ModelCommandSwitches.form(2) == 0;
       }},
      {kModelArmax, "PLOT", [] { return TimeSeries().plot == 1 && UntouchedWords(); }},
      {kModelArmax, "MODEL=1,0,1",
       [] { return NonlinearModelType == 7 && ModelCommandSwitches.form(3) == 0; }},
      {kModelNonparametricRegression, "KERNEL=LOGIT", [] { return S::kernel_code() == 3; }},
      {kModelNonparametricRegression, "SMOOTH=0.4",
       [] { return Nonparametric().smoothing == 0.4 && ModelCommandSwitches.values[1] == 1.0; }},
      {kModelNonparametricRegression, "PARAMETERS",
       [] { return ModelCommandSwitches.start_position() == 12; }},
      // ;Partial is the shared ;Markets, not NPREG's ;Par.
      {kModelNonparametricRegression, "PARTIAL",
       [] {
         // PARTIAL begins with the same letters as the key it must not be taken for. The start
         // position stays 0, and the 8 is the place right after its seven letters.
         return ModelCommandSwitches.start_position() == 0 &&
                ModelCommandSwitches.Word(kMarketsPosition) == 8;
       }},
      {kModelNonparametricRegression, "COST",
       [] {
         // The family uses the key for its criterion and the shared reading still sets the cost
         // sign to -1.0. form(4) is checked as 0 so that the criterion has one place.
         return Nonparametric().criterion == 1 && ModelCommandSwitches.form(4) == 0 &&
                ModelCommandSwitches.Real(kCostSign) == -1.0;
       }},
      {kModelNonparametricRegression, "INDEX=E", [] { return ModelCommandSwitches.res() == 7; }},
      {kModelMaximumScore, "NBT=20", [] { return ModelCommandSwitches.form(1) == 20; }},
      {kModelMaximumScore, "QNT=0.5",
       [] {
         return ModelCommandSwitches.form(4) == 1 &&
                ModelCommandSwitches.Real(kFirstQuantile) == 0.5 &&
                ModelCommandSwitches.value_list_count() == 0;
       }},
      {kModelMaximumScore, "INDEX=E", [] { return ModelCommandSwitches.res() == 7; }},
      // The quantile regressions keep the list of quantiles too.
      {kModelQuantileRegression, "QNT=0.25,0.5",
       [] {
         // The first quantile has its own word, and the whole list is kept with its count, 2.
         // MAXIMUM SCORE, a few cases earlier, keeps the first quantile and a count of 0, so the
         // list must not be expected on both.
         return ModelCommandSwitches.Real(kFirstQuantile) == 0.25 &&
                ModelCommandSwitches.value_list_count() == 2 &&
                ModelCommandSwitches.values[2] == 0.5;
       }},
      {kModelQcre, "NBT=9", [] { return ModelCommandSwitches.form(1) == 9; }},
      {kModelLowess, "ALG=QUAD",
       [] { return OptimizerSettings.method == 2 && S::method_given() == 0; }},
      {kModelLowess, "SMOOTH=0.2,0.3,0.4",
       [] {
         // The first and third values are checked with the code 2 that goes with a list of three.
         // With the single value of the next case the code stays 0, so the code tells later steps
         // whether the list was a range.
         return ModelCommandSwitches.Real(kFirstSmoothing) == 0.2 &&
                ModelCommandSwitches.Real(kThirdSmoothing) == 0.4 &&
                ModelCommandSwitches.Word(kQuadratureCode) == 2;
       }},
      {kModelLowess, "SMOOTH=0.2",
       [] {
         return ModelCommandSwitches.Real(kFirstSmoothing) == 0.2 &&
                ModelCommandSwitches.Word(kQuadratureCode) == 0;
       }},
      {kModelPropensityScoreMatching, "KERNEL=E", [] { return Switches().error_components == 8; }},
      {kModelPropensityScoreMatching, "NORMAL",
       [] { return ModelCommandSwitchesRecord::rp_on() == 1; }},
      {kModelPropensityScoreMatching, "RANGE=1,2",
       [] { return S::two_level_count() == 1 && ModelCommandSwitches.limits_entries == 2; }},
      {kModelPropensityScoreMatching, "LOGIT",
       [] { return Nonparametric().logit == 1 && UntouchedWords(); }},
      {kModelPropensityScoreMatching, "SMOOTH=0.3",
       [] { return ModelCommandSwitches.Real(kFirstSmoothing) == 0.3; }},
      {kModelPropensityScoreMatching, "NBT=5", [] { return ModelCommandSwitches.form(1) == 5; }},
      {kModelKernelDensity, "KERNEL=T", [] { return S::kernel_code() == 7; }},
      {kModelKernelDensity, "SMOOTH=0.3",
       [] { return ModelCommandSwitches.Real(kFirstSmoothing) == 0.3; }},
      // A kernel letter in ;Smooth= names the kernel.
      {kModelKernelDensity, "SMOOTH=B",
       [] { return S::kernel_code() == 5 && ModelCommandSwitches.Real(kFirstSmoothing) == 1e10; }},
      {kModelKernelDensity, "HAZARD=C",
       [] { return S::kernel_code() == 6 && ModelCommandSwitches.form(5) == -1; }},
      {kModelKernelDensity, "ENDPOINTS=0,5",
       [] {
         // The limits are values in the family's record, and the shared axis count is 2 as well. A
         // lower limit of 0.0 is a real value here, so only the count shows that limits were
         // given.
         return Kernel().end_low == 0.0 && Kernel().end_high == 5.0 &&
                ModelCommandSwitches.axis_limit_count() == 2;
       }},
  };
  for (const Case& c : cases) {
    Switches() = ChoiceModelSwitchesRecord{};
    RpSetup() = RandomParametersSetupRecord{};
    // 7 is a value that none of the cases expects. IDENTIFY's ALG=BFGS has to give 0, and with
    // another start value a key that did nothing could not be told from one that worked.
    OptimizerSettings.method = 7;
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " on model " << c.model << ": " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
}

// The keys of the choice, discrete, mixed, count, limited and linear commands that read them in
// a way of their own.
TEST_F(FamilyKeysTest, ChoiceMixedCountLimitedAndSystemCommandsReadTheirOwnKeys) {
  using S = ModelCommandSwitchesRecord;
  struct Case {
    int model;
    const char* text;
    bool (*holds)();
  };
  const Case cases[] = {
      {kModelSemiparametric, "KERNEL=N", [] { return ModelVariableList.extra_count == 2; }},
      {kModelSemiparametric, "KERNEL=L", [] { return ModelVariableList.extra_count == 1; }},
      {kModelSemiparametric, "PROB=P", [] { return ModelCommandSwitches.prob() == 6; }},
      {kModelSemiparametric, "SMOOTH=0.5",
       [] {
         // The bandwidth goes to this family's record and the shared smoothing word keeps 1e10.
         // Code for this command must read the record, since the shared word does not show the
         // 0.5.
         return KeysOf<ExtendedChoiceOptionsRecord>().bandwidth == 0.5 &&
                ModelCommandSwitches.Real(kFirstSmoothing) == 1e10;
       }},
      {kModelMultivariateProbit, "PTS=5",
       [] {
         return ModelCommandSwitches.Word(kQuadraturePoints) == 5 && RpSetup().draws_or_points == 5;
       }},
      {kModelMultivariateProbit, "NBT=7",
       [] { return ModelCommandSwitches.form(2) == 7 && ModelCommandSwitches.form(1) == 0; }},
      {kModelMultivariateProbit, "PDS=4", [] { return PanelSetup.period_word == 4; }},
      {kModelBinaryChoiceAnalysis, "SCENARIO:X=1",
       [] {
         // The position 9 is the colon after the eight letters of SCENARIO. DISCRETE CHOICE keeps
         // the same number in the shared word, which must be 0 here.
         return KeysOf<ExtendedChoiceOptionsRecord>().scenario_position == 9 &&
                ModelCommandSwitches.Word(kScenarioPosition) == 0;
       }},
      {kModelBinaryChoiceAnalysis, "THRESHOLDS=1,2",
       [] { return ModelCommandSwitches.limits_entries == 2; }},
      {kModelBinaryChoiceAnalysis, "PLOT:X",
       [] { return ModelCommandSwitches.form(1) == 5 && ModelCommandSwitches.form(4) == 6; }},
      {kModelDiscreteChoice, "SCENARIO:X=1",
       [] { return ModelCommandSwitches.Word(kScenarioPosition) == 9; }},
      {kModelVoco, "NAMES=A",
       [] { return DiscreteCommands().names_position == 7 && UntouchedWords(); }},
      {kModelVoco, "CHOICES=X",
       [] { return DiscreteCommands().choices_position == 9 && UntouchedWords(); }},
      // VOCONVERT's ;Clear is its own, not the shared switch.
      {kModelVoco, "CLEAR",
       [] {
         return DiscreteCommands().clear == 1 && UntouchedWords() &&
                ModelCommandSwitches.Word(kCleSwitch) == 0;
       }},
      {kModelProbit, "CLEAR", [] { return ModelCommandSwitches.Word(kCleSwitch) == 1; }},
      {kModelFixedEffectsMultinomialLogit, "MDE",
       [] { return DiscreteCommands().femlogit_form == 1 && UntouchedWords(); }},
      {kModelFixedEffectsMultinomialLogit, "CML",
       [] {
         // MDE and CML are two values, 1 and 2, of one field, so the later of the two keys would
         // win. The shared position word for CML stays 0.
         return DiscreteCommands().femlogit_form == 2 &&
                ModelCommandSwitches.Word(kCmlPosition) == 0;
       }},
      {kModelFixedEffectsMultinomialLogit, "PDS=4", [] { return PanelSetup.period_word == 4; }},
      {kModelFixedEffectsMultinomialLogit, "DSP=3",
       [] { return ModelVariableList.periods_word == 3 && ModelCommandSwitches.form(1) == 0; }},
      {kModelGeneralizedMixedLogit, "PDS=4",
       [] { return ModelVariableList.periods_word == 4 && PanelSetup.period_word == 0; }},
      {kModelGeneralizedMixedLogit, "FIX=B(1)=0", [] { return ModelCommandSwitches.form(3) == 5; }},
      {kModelBlpl, "MARKETS=5", [] { return PanelSetup.period_word == 5; }},
      {kModelBlpl, "CLUSTER=4", [] { return ModelCommandSwitches.Word(kClusterSpec) == 4; }},
      {kModelBlpl, "CLUSTER=Z",
       [] {
         // The cluster variable also becomes the panel variable, both as -4. On VOSKAR the same
         // text leaves the period word at 0, so this is the rule of one command and not of the
         // key.
         return ModelCommandSwitches.Word(kClusterSpec) == -4 && PanelSetup.period_word == -4;
       }},
      {kModelBlpl, "CLUSTER", [] { return ModelCommandSwitches.Word(kClusterSwitch) == 1; }},
      {kModelBlpl, "FCN=X*2",
       [] { return S::fcn_position() == 5 && ModelCommandSwitches.form(4) == 0; }},
      {kModelBlpl, "PATTERN=1", [] { return true; }},
      {kModelBlpl, "DRAWS=50", [] { return RpSetup().draws_or_points == 50; }},
      {kModelFractionalResponse, "PDS=3", [] { return PanelSetup.period_word == 3; }},
      {kModelSwitchingRegression, "MAXIT=X",
       [] {
         return OptimizerSettings.iteration_limit_override == 50 &&
                ModelVariableList.periods_word == 1;
       }},
      {kModelSwitchingRegression, "COR",
       [] {
         return ModelCommandSwitches.form(4) == 1 &&
                ModelCommandSwitches.Word(kCorrelationRequested) == 1;
       }},
      {kModelMimic, "EQ3=X,Z",
       [] {
         // The record comes back by value, so it is taken once and then looked at. EQ3=X,Z fills
         // row 3 with two entries, counted from 1, the second being Z as 4. The shared equation
         // count for 3 stays 0, since the list is the family's own.
         const MimicOptionsRecord o = KeysOf<MimicOptionsRecord>();
         return o.row_count[3] == 2 && o.row[3][2] == 4 &&
                ModelCommandSwitches.equation_count[3] == 0;
       }},
      {kModelMimic, "MODEL=A",
       [] { return KeysOf<MimicOptionsRecord>().model_position == 7 && UntouchedWords(); }},
      {kModelMimic, "PDS=2", [] { return PanelSetup.period_word == 2; }},
      // SURE keeps its instruments' count apart, its points in the family's record, and none of
      // the result names.
      {kModelSure, "INST=X,Z",
       [] {
         // The two instruments are counted in a word of the command switches, and the usual
         // instrument count stays 0. 2SLS reads the same text the other way in the next case.
         return ModelCommandSwitches.sure_instrument_count() == 2 &&
                ModelVariableList.instrument_count == 0;
       }},
      {kModelTwoStageLeastSquares, "INST=X,Z",
       [] { return ModelVariableList.instrument_count == 2; }},
      {kModelSure, "PDS=4",
       [] { return Linear().system_points == 4 && PanelSetup.period_word == 4; }},
      {kModelSure, "DRAWS=30",
       [] { return Linear().system_points == 30 && PanelSetup.period_word == 0; }},
      {kModelSure, "FIX=B(1)=0", [] { return ModelCommandSwitches.form(3) == 5; }},
      {kModelSure, "WTS=Z", [] { return ModelVariableList.weight_variable == 4; }},
      {kModelSure, "GROUP",
       [] {
         // GROUP without a name is accepted and nothing is stored, neither the group word nor the
         // saved position. KEEP without a name, just below, does set its word to 1.
         return ModelCommandSwitches.group() == 0 &&
                ModelCommandSwitches.Word(kSavedGroupPosition) == 0;
       }},
      {kModelSure, "KEEP", [] { return ModelCommandSwitches.keep() == 1; }},
      {kModelSure, "RES=E",
       [] {
         return ModelCommandSwitches.keep_name_position(1) == 0 && ModelCommandSwitches.res() == 5;
       }},
      {kModelTimeSeriesCrossSection, "MLE",
       [] { return Linear().tscs_likelihood == 1 && UntouchedWords(); }},
      // The result names alone: the default names on REGRESS and LOGIT's ;Prob; FRONTIER takes
      // any key without its name.
      {kModelLinearRegression, "RES",
       [] {
         // 1 in res() means the key was given without a name, and the name position stays 0. With
         // a name both uses hold a position in the text, so code must treat 1 as a mark and not as
         // a place.
         return ModelCommandSwitches.res() == 1 && ModelCommandSwitches.keep_name_position(1) == 0;
       }},
      {kModelLinearRegression, "KEEP=E",
       [] { return ModelCommandSwitches.keep_name_position(2) == 6; }},
      {kModelLogit, "PROB", [] { return ModelCommandSwitches.prob() == 1; }},
      {kModelFrontier, "KEEPIT", [] { return ModelCommandSwitches.keep_name_position(2) == 0; }},
      {kModelFrontier, "CPROB=C", [] { return ModelCommandSwitches.keep_name_position(5) == 7; }},
  };
  for (const Case& c : cases) {
    Switches() = ChoiceModelSwitchesRecord{};
    RpSetup() = RandomParametersSetupRecord{};
    EXPECT_TRUE(Read(c.model, c.text)) << c.text << " on model " << c.model << ": " << code_;
    EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
  }
}

// How the shared list keys read each model's lists: matrices where the families say so, the
// left-hand count after ;Lhs=, a long ;Rhs= list; and the models that run on an imputed data
// set though they keep no log-likelihood per observation.
TEST_F(FamilyKeysTest, ListKeysReadTheListsTheFamiliesName) {
  h_.Run("MATRIX;M=[1,2/3,4]$");
  // The matrix is made by running a real command, and its number is looked up under the engine's
  // form of the name. The check that it is above 0 is fatal, because the comparisons below would
  // mean nothing for a matrix that does not exist.
  const int m = FindMatrix(EngineName("M"));
  ASSERT_GT(m, 0);
  ModelVariableListRecord& l = ModelVariableList;
  // Matrices only: MPLOT's and MTMD's ;Lhs=, MINIMIZE's and MPLOT's ;Rhs=.
  for (const int model : {kModelMplot, kModelMtmd}) {
    ASSERT_TRUE(Read(model, "LHS=M")) << model;
    // The staging entry holds a matrix number on these two models. The same place holds a variable
    // number on others, so only the model says how the number is to be read.
    EXPECT_EQ(l.Entry(kLhsStagingFirst), m) << model;
    EXPECT_FALSE(Read(model, "LHS=Y")) << model;
    EXPECT_EQ(code_, 82) << model;
  }
  for (const int model : {kModelMinimize, kModelMplot}) {
    ASSERT_TRUE(Read(model, "RHS=M")) << model;
    EXPECT_EQ(l.Entry(kRhsStagingFirst), m) << model;
  }
  ASSERT_FALSE(Read(kModelMinimize, "RHS=X"));
  EXPECT_EQ(code_, 83);
  // Matrices or else variables: CROSSTAB's and MINIMIZE's ;Lhs=, DSTAT's and HISTOGRAM's ;Rhs=.
  for (const int model : {kModelCrosstab, kModelMinimize}) {
    ASSERT_TRUE(Read(model, "LHS=M")) << model;
    EXPECT_EQ(l.Entry(kLhsStagingFirst), m) << model;
    ASSERT_TRUE(Read(model, "LHS=Y")) << model;
    // The same models take the name of a column too, and the entry is then 2, the number of Y. A
    // matrix is looked for first and a variable second, within one reading.
    EXPECT_EQ(l.Entry(kLhsStagingFirst), 2) << model;
  }
  for (const int model : {kModelDescriptiveStatistics, kModelHistogram}) {
    ASSERT_TRUE(Read(model, "RHS=M[2]")) << model;
    EXPECT_EQ(l.rhs_count, 1) << model;
    // M[2] counts once on the right-hand side and as 2 matrices. The second text, a plain list,
    // gives two right-hand entries, so the bracket does not add to the list itself.
    EXPECT_EQ(ModelCommandSwitchesRecord::matrix_count(), 2) << model;
    ASSERT_TRUE(Read(model, "RHS=X,Z")) << model;
    EXPECT_EQ(l.rhs_count, 2) << model;
  }
  // SURE's ;Wts= may name a matrix, the disturbance covariance of its first GLS step.
  ASSERT_TRUE(Read(kModelSure, "WTS=M"));
  // The label is built with a length of 8 because the name is padded with blanks: M is followed by
  // seven of them. Reading it as a C string would rely on an end mark that a padded field need not
  // have.
  EXPECT_EQ(std::string(ModelCommandSwitches.matrix_label, 8), "M       ");
  EXPECT_EQ(l.weight_variable, 1);
  EXPECT_FALSE(Read(kModelProbit, "WTS=M"));
  EXPECT_EQ(code_, 85);
  // Elsewhere a matrix is no variable.
  EXPECT_FALSE(Read(kModelProbit, "RHS=M"));
  EXPECT_EQ(code_, 83);
  EXPECT_FALSE(Read(kModelProbit, "LHS=M"));
  // The extra count after ;Lhs=: room after the list, but on the models that keep none (the
  // count stays as it was).
  ASSERT_TRUE(Read(kModelProbit, "LHS=Y,X"));
  // Two variables are on the left and the word is 3, one more than the count. The loop below shows
  // models on which the word stays as a fresh record has it.
  EXPECT_EQ(l.extra_count, 3);
  for (const int model : {kModelLinearRegression, kModelTwoStageLeastSquares, kModelLogit,
                          kModelSurvival, kModelSemiparametric}) {
    ASSERT_TRUE(Read(model, "LHS=Y,X")) << model;
    EXPECT_EQ(l.lhs_count, 2) << model;
    // Compared with a newly made record and not with a fixed number, so the check holds when the
    // default changes. The reset in Read() assigned such a record before the text was read.
    EXPECT_EQ(l.extra_count, ModelVariableListRecord{}.extra_count) << model;
  }
  // ;Rh1= on DSTAT and IDENTIFY takes no EXPAND item; their ;Rhs= does.
  for (const int model : {kModelDescriptiveStatistics, kModelIdentify}) {
    ASSERT_TRUE(Read(model, "RHS=EXPAND(Z)")) << model;
    // Z has three different values, yet the expansion counts as 2 entries, so one category is left
    // out. The same 2 is expected for PROBIT's RH1 list below.
    EXPECT_EQ(l.rhs_count, 2) << model;
    EXPECT_FALSE(Read(model, "RH1=EXPAND(Z)")) << model;
  }
  ASSERT_TRUE(Read(kModelProbit, "RH1=EXPAND(Z)"));
  EXPECT_EQ(l.rhs_count, 2);
  // The choice models' attribute lists take no EXPAND item.
  EXPECT_FALSE(Read(kModelVoskar, "RHS=EXPAND(Z)"));
  // The plain list follows the refusal to show that it is the EXPAND item that is refused and not
  // the key on this model.
  ASSERT_TRUE(Read(kModelVoskar, "RHS=X,Z"));
  EXPECT_EQ(l.rhs_count, 2);
}

TEST_F(FamilyKeysTest, ImputationRunsTheModelsTheFamiliesList) {
  // The key is read only within an imputation run, so the state is set up by hand: the mode is on
  // and label 2 has a name. The index expected below is the place of that label and would be the
  // same for the five models of the list.
  ImputationRunState.replication_mode = 1;
  ImputationRunState.labels[2] = EngineName("M2");
  for (const int model :
       {kModelSure, kModelTimeSeriesCrossSection, kModelWald, kModelNonlinearSure, kModelProbit}) {
    ASSERT_TRUE(Read(model, "IMPUTATION=M2")) << model;
    EXPECT_EQ(ImputationRunState.label_index, 2) << model;
  }
  for (const int model :
       {kModelDescriptiveStatistics, kModelNonparametricRegression, kModelKernelDensity}) {
    EXPECT_FALSE(Read(model, "IMPUTATION=M2")) << model;
    EXPECT_EQ(code_, 851) << model;
    // The text is compared as a whole and after trimming, because the message buffer may be padded
    // with blanks. The code alone could come from another refusal.
    EXPECT_EQ(MessageBuffer.Trimmed(), ";IMPUTATION=label is not supported for this model command");
  }
  // This record is global and not part of the fixture's reset. Left as it is here, later tests
  // would start in the middle of an imputation run.
  ImputationRunState = ImputationRunStateRecord{};
}

TEST_F(FamilyKeysTest, RefusedValuesKeepTheirCodesAndTexts) {
  // One refused text with its model, its code and, where the row writes one, its message. Only the
  // first error matters, since reading stops at it. The model is part of a case because the same
  // text may be refused with different codes: CLUSTER=NOSUCH gives 742 on the choice models and
  // 743 on PROBIT.
  struct Bad {
    int model;
    const char* text;
    int code;
    const char* message;  // nullptr: the code's own text
  };
  // Several cases sit just past a limit, so that moving the limit by one would show. FN21 is
  // refused where 20 is the highest and FN51 on WALD where 50 is. GME=3,2,0.5,0.5 gives two priors
  // for three classes, and GME=2,2,0.7,0.7 has the right number but a sum of 1.4. RHORY=1 shows
  // that the end of its range is not part of it.
  const Bad cases[] = {
      {kModelTobit, "HURDLE=NOSUCH", 803, "Unable to identify name in ;Hurdle=list"},
      {kModelTobit, "THETA=X", 99, nullptr},
      {kModelTobit, "PDS=-2", 99, nullptr},
      {kModelTobit, "PDS=NOSUCH", 742, "Cannot identify specification given for ;PDS=...."},
      {kModelTruncation, "HFN=NOSUCH", 111, nullptr},
      {kModelProbit, "PDS=-3", 99, nullptr},
      {kModelProbit, "TREATMENT=NOSUCH", 757, "Could not locate Treatement variable"},
      {kModelOrderedProbit, "HFN=NOSUCH", 41, nullptr},
      {kModelPoisson, "DSP=0", 756, "DSP=value (Negbin) or ;THETA=value (Box-Cox). Not positive."},
      {kModelNegativeBinomial, "DSP=X", 99, nullptr},
      {kModelNegativeBinomial, "LOGIT", 756, ";LOGIT is only for SURV, ORDERED or POISSON/Negbin"},
      {kModelPoisson, "PTS=0", 756, ";PTS or ;INT must specify a value greater than zero."},
      {kModelPoisson, "HOLD(IMR=", 100, nullptr},
      {kModelSurvival, "MAXIT=X", 90, nullptr},
      {kModelOrderedProbit, "RHO=0.5", 99, nullptr},
      {kModelOrderedProbit, "RHORY=1", 99, nullptr},
      {kModelOrderedProbit, "RHORM=X", 99, nullptr},
      {kModelSurvival, "ENTRY=NOSUCH", 451, "ENTRY variable given for Cox model is not in table."},
      {kModelSurvival, "ENTRY", 451, "ENTRY variable given for Cox model is not in table."},
      {kModelVoskar, "GAMMA=X", 212, nullptr},
      {kModelNonlinearSure, "FN21=B1", 212,
       "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20."},
      {kModelWald, "FN51=B1", 212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20."},
      {kModelOrderedProbit, "HO1=X,NOSUCH", 41, nullptr},
      {kModelOrderedProbit, "DFE=NOSUCH", 451, "Did not find variable in ;EPA or ;DFE=variable"},
      {kModelLogit, "GME=10", 542, ";GME=H must give H = 2,3,4,5,6,7,8, or 9."},
      // Only LOGIT takes ;GME alone.
      {kModelVoskar, "GME", 542, ";GME=H must give H = 2,3,4,5,6,7,8, or 9."},
      {kModelLogit, "GME=3,1", 542, "GME=H,M must give M=2,...,8 or 9"},
      {kModelDiscreteChoice, "GME=3,2,0.5,0.5", 542,
       "Error in priors for w0(h) in GME or wrong number"},
      {kModelLogit, "GME=2,2,0.7,0.7", 542, "Priors for w0(h) must be > 0 and sum to 1."},
      {kModelVoskar, "CLUSTER=0", 756,
       ";Pts, ;Draws or ;pds must specify a value greater than zero"},
      {kModelDiscreteChoice, "CLUSTER=NOSUCH", 742,
       "Cannot identify specification given for ;PDS=...."},
      {kModelVoskar, "REGRET=0", 756, ";REGRET=value must be a positive integer."},
      {kModelVoskar, "WTP(X,NOSUCH)", 803, "Unable to identify name in ;WTP(list)"},
      {kModelDiscreteChoice, "TAU=[X]", 213, nullptr},
      {kModelLinearRegression, "RHO=1.5", 646, "Starting value for RHO must be in (-1,+1)."},
      {kModelTwoStageLeastSquares, "RHO=X", 99, nullptr},
      {kModelProbit, "RHO=.5", 755, ";RHO=value is only for REGRESS and 2SLS"},
      {kModelLinearRegression, "DATE=NOSUCH,1-2", 634,
       "DATE variable given for DPD/Panel is not in names table."},
      {kModelLinearRegression, "DATE=Z,1990", 634,
       "DPD: Looking for DATE=Variable,first date - last date."},
      {kModelLinearRegression, "PATTERN", 212, nullptr},
      {kModelSure, "PATTERN", 212, nullptr},
      {kModelLinearRegression, "DFR=X", 253, nullptr},
      {kModelLinearRegression, "HOLD(IMR=", 100, nullptr},
      {kModelDiscreteChoice, "PATTERN", 212, nullptr},
      {kModelVoskar, "PDS=0", 756, nullptr},
      {kModelDiscreteChoice, "PDS=NOSUCH", 742,
       "Cannot identify specification given for ;PDS=...."},
      {kModelVoskar, "SEP=NOSUCH", 251, nullptr},
      {kModelProbit, "RES", 739, ";KEEP/RES/PROB/GROUP/CPROB, expected =name not found"},
      {kModelMinimize, "PDS=-1", 99, nullptr},
      {kModelMinimize, "PERIOD=X", 99, nullptr},
      {kModelPartialEffects, "PDS=X", 99, nullptr},
      {kModelDecomposition, "THETA=1.5", 756,
       "DECOMPOSE;Theta=value$ Value is not between 0 and 1."},
      {kModelDecomposition, "THETA=X", 99, nullptr},
      {kModelPartialEffects, "OUTCOME=-1", 785,
       ";Outcome=value in PARTIALS. Value is unreadable or < 0"},
      {kModelPartialEffects, "PROB(1,1)", 785, "Bivariate probit must precede this command."},
      {kModelPartialEffects, "DID=X,Y", 451,
       ";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t"},
      {kModelFplot, "PTS=X", 99, nullptr},
      {kModelVoskar, "UMAX=X", 756, ";UMAX=value. Could not read the value."},
      {kModelProbit, "SPIKES=1", 750, ";REG/SPIKES/BARS/GRID/NOFILL/BARS only for PLOT and MPLOT"},
      {kModelBlpl, "PDS=0", 756, ";Pts, ;Draws or ;pds must specify a value greater than zero"},
      {kModelBlpl, "CLUSTER=0", 756, ";Pts, ;Draws or ;pds must specify a value greater than zero"},
      {kModelBlpl, "CLUSTER=NOSUCH", 742, "Cannot identify specification given for ;PDS=...."},
      {kModelProbit, "CLUSTER=NOSUCH", 743,
       "Cannot id. spec given for cluster,strata or fpc weights."},
      {kModelLowess, "SMOOTH=X", 308, nullptr},
      {kModelPropensityScoreMatching, "SMOOTH=X", 308, nullptr},
      {kModelNonparametricRegression, "SMOOTH=X", 308, nullptr},
      {kModelMaximumScore, "NBT=X", 754, ";NBT=value (bootstraps). Could not read value given."},
      {kModelMultivariateProbit, "PTS=0", 756,
       ";PTS or ;INT must specify a value greater than zero."},
      {kModelSure, "PDS=-1", 99, nullptr},
      {kModelSure, "INST=NOSUCH", 84, nullptr},
      {kModelMimic, "EQ21=X", 212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20."},
      {kModelMimic, "EQ1=NOSUCH", 211,
       "SURE or 3SLS;.. EQn variable list has an unknown variable."},
      {kModelGeneralizedMixedLogit, "DSP=X", 99, nullptr},
      {kModelPropensityScoreMatching, "PDS=X", 99, nullptr},
      {kModelKernelDensity, "LOGIT", 756, ";LOGIT is only for SURV, ORDERED or POISSON/Negbin"},
      {kModelLinearRegression, "KEEPS", 739,
       ";KEEP/RES/PROB/GROUP/CPROB, expected =name not found"},
      {kModelProbit, "PROB", 739, ";KEEP/RES/PROB/GROUP/CPROB, expected =name not found"},
  };
  for (const Bad& b : cases) {
    EXPECT_FALSE(Read(b.model, b.text)) << b.text;
    EXPECT_EQ(code_, b.code) << b.text;
    // Without a message of its own the case stops at the code, because the text for that code is
    // written elsewhere and not by the row. Comparing the buffer then could meet the message of an
    // earlier case.
    if (b.message != nullptr) {
      EXPECT_EQ(MessageBuffer.Trimmed(), std::string_view(b.message)) << b.text;
    }
  }
}

// What the families declare of their models for the pre-scan's own steps, through the whole
// pre-scan: the aliases and GLIM's names, the starting settings, the group word, the required
// lists, the panel forms, the closing recodes, the weights and the bare model sample.
TEST_F(FamilyKeysTest, PrescanStepsReadWhatTheFamiliesDeclare) {
  // A fourth column, N, with one negative value in its second row. It serves the weight cases: one
  // negative weight is enough for PROBIT to refuse the command, while HISTOGRAM and DSTAT accept
  // it.
  testing::LoadColumns(
      {"Y", "X", "Z", "N"},
      {{1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 1, 2, 2, 3, 3}, {1, -1, 1, 1, 1, 1}});
  // A whole command with the model it should end as. becomes is 0 when the pre-scan refuses the
  // command, because the model number is then left at 0, and code says why. holds may be null
  // where reaching the right model is the whole test, as for most of the required lists.
  struct Case {
    int model;
    const char* text;
    int becomes;  // 0: refused
    int code;     // the refusal's code
    bool (*holds)();
  };
  // These references are static so that the lambdas below can use s and l without capturing them.
  // With a capture they would no longer convert to the plain function pointer of the table.
  static ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  static ModelVariableListRecord& l = ModelVariableList;
  const Case cases[] = {
      // Aliases: the model they become and what they set.
      {kModelLiml, "LHS=Y;RHS=ONE,X;INST=ONE,Z$", kModelTwoStageLeastSquares, 0,
       [] { return Linear().refg == 0; }},
      {kModelRefg, "LHS=Y;RHS=ONE,X;INST=ONE,Z$", kModelTwoStageLeastSquares, 0,
       [] { return Linear().refg == 1; }},
      {kModelThreeStageLeastSquares, "LHS=Y;RHS=ONE,X$", kModelSure, 0,
       [] { return OptimizerSettings.method == kMethodNewton; }},
      {kModelTreatmentEffects, "LHS=Y;RHS=ONE,X$", kModelLinearRegression, 0,
       [] { return s.Word(kTreatmentSwitch) == 1; }},
      {kModelInstrumentalOrderedProbit, "LHS=Y;RHS=ONE,X$", kModelOrderedProbit, 0,
       [] {
         // Both switches have to be set. The model number alone is that of the plain ordered
         // probit, so they are what is left of the instrumental form.
         return s.Word(kInstrumentalOrderedSwitch1) == 1 &&
                s.Word(kInstrumentalOrderedSwitch2) == 1;
       }},
      {kModelBurr, "LHS=Y;RHS=ONE,X$", kModelLogit, 0, [] { return s.form(2) == 1; }},
      {kModelSequentialLogit, "LHS=Y;RHS=ONE,X$", kModelLogit, 0, [] { return s.form(2) == 2; }},
      {kModelArctangent, "LHS=Y;RHS=ONE,X$", kModelLogit, 0,
       [] { return s.Word(kArctangentSwitch) == 1 && s.form(2) == 0; }},
      {kModelOrderedLogit, "LHS=Y;RHS=ONE,X$", kModelOrderedProbit, 0,
       [] { return s.form(3) == 1; }},
      // GLIM's names of the choice family's forms go on through their aliases.
      {kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=GOMPERTZ$", kModelProbit, 0,
       [] { return s.form(3) == 6; }},
      {kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=CLOGLOG$", kModelProbit, 0,
       [] { return s.form(3) == 2; }},
      {kModelGlim, "LHS=Y;RHS=ONE,X;MODEL=BURR$", kModelLogit, 0, [] { return s.form(2) == 1; }},
      // The choice-model verbs: their words, Newton's method, the finer tolerance of NLRP.
      {kModelRandomParametersLogit, "LHS=Y;RHS=X$", kModelVoskar, 0,
       [] {
         // The word for random parameters is set by the alias and the method by the family's list
         // of models. DOGIT, a few cases below, shows what happens to a choice verb outside that
         // list.
         return ModelCommandSwitchesRecord::rp_on() == 1 &&
                OptimizerSettings.method == kMethodNewton;
       }},
      {kModelRandomRegretLogit, "LHS=Y;RHS=X$", kModelDiscreteChoice, 0,
       [] { return Switches().regret == 1; }},
      {kModelNonlinearRandomParameters, "LHS=Y;RHS=X$", kModelVoskar, 0,
       [] { return OptimizerSettings.gradient_tolerance == 0.0001; }},
      {kModelFixedEffectsMultinomialLogit, "LHS=Y;RHS=X$", kModelFixedEffectsMultinomialLogit, 0,
       [] { return OptimizerSettings.method == kMethodNewton; }},
      // DOGIT is no member of that list: it starts as typed, with BFGS.
      {kModelDogit, "LHS=Y;RHS=X$", kModelDiscreteChoice, 0,
       [] { return OptimizerSettings.method == kMethodBfgs; }},
      {kModelLowess, "LHS=Y;RHS=X$", kModelLowess, 0, [] { return OptimizerSettings.method == 1; }},
      {kModelPropensityScoreMatching, "LHS=Y;RHS=X$", kModelPropensityScoreMatching, 0,
       [] { return RpSetup().draws_or_points == 0; }},
      {kModelProbit, "LHS=Y;RHS=ONE,X$", kModelProbit, 0,
       [] {
         // Serves as the plain case beside the special ones. The draws are taken from the
         // optimizer's default number, where the matching command starts at 0, and the tolerance
         // is not the finer 0.0001 of the nonlinear form.
         return RpSetup().draws_or_points == OptimizerSettings.simulation_replications &&
                l.group_word == 1 && OptimizerSettings.gradient_tolerance != 0.0001;
       }},
      // The group word starts at 0 on the models that name no group.
      {kModelLogit, "LHS=Y;RHS=ONE,X$", kModelLogit, 0, [] { return l.group_word == 0; }},
      {kModelKernelDensity, "RHS=X$", kModelKernelDensity, 0, [] { return l.group_word == 0; }},
      // SEMIPARAMETRIC runs as LOGIT, with no periods.
      {kModelSemiparametric, "LHS=Y;RHS=ONE,X;PDS=2$", kModelLogit, 0,
       [] { return l.periods_word == 0; }},
      // The required lists.
      {kModelBivariateProbit, "LHS=Y,Z;RHS=ONE,X$", 0, 98, nullptr},
      {kModelNestedTobit, "LHS=Y;RHS=ONE,X$", 0, 98, nullptr},
      {kModelBivariateTobit, "LHS=Y;RHS=ONE,X$", 0, 98, nullptr},
      {kModelSwitchingRegression, "LHS=Y;RHS=ONE,X$", 0, 98, nullptr},
      {kModelInstrumentalPoisson, "LHS=Y;RHS=ONE,X$", 0, 98, nullptr},
      {kModelTobit, "LHS=Y$", 0, 94, nullptr},
      {kModelTobit, "RHS=ONE,X$", 0, 97, nullptr},
      {kModelVoskar, "LHS=Y$", kModelVoskar, 0, nullptr},
      {kModelDiscreteChoice, "RHS=X$", 0, 97, nullptr},
      {kModelCrosstab, "LHS=Y$", kModelCrosstab, 0, nullptr},
      {kModelMultivariateProbit, "LHS=Y,Z$", kModelMultivariateProbit, 0, nullptr},
      {kModelMimic, "LHS=Y$", kModelMimic, 0, nullptr},
      {kModelArmax, "LHS=Y$", kModelArmax, 0, nullptr},
      {kModelSurvival, "LHS=Y$", kModelSurvival, 0, nullptr},
      {kModelIdentify, "RHS=X$", kModelIdentify, 0, nullptr},
      {kModelAlpha, "RHS=X$", kModelAlpha, 0, nullptr},
      {kModelHistogram, "RHS=X$", kModelHistogram, 0, nullptr},
      {kModelMinimize, "FCN=B^2;START=1;LABELS=B$", kModelMinimize, 0, nullptr},
      {kModelReviewTables, "LHS=Y$", kModelReviewTables, 0, nullptr},
      // Negative weights: taken by HISTOGRAM and DSTAT, refused elsewhere.
      {kModelHistogram, "RHS=X;WTS=N$", kModelHistogram, 0, nullptr},
      {kModelDescriptiveStatistics, "RHS=X;WTS=N$", kModelDescriptiveStatistics, 0, nullptr},
      {kModelProbit, "LHS=Y;RHS=ONE,X;WTS=N$", 0, 85, nullptr},
      // The DSTAT switch: 1 on DSTAT and its aliases unless the alias set it, never on MEANS.
      {kModelDescriptiveStatistics, "RHS=X$", kModelDescriptiveStatistics, 0,
       [] { return s.Word(kDstatSwitch) == 1; }},
      {kModelBoxPlot, "RHS=X$", kModelDescriptiveStatistics, 0,
       [] { return s.Word(kDstatSwitch) == 2; }},
      {kModelMeans, "RHS=X$", kModelMeans, 0, [] { return s.Word(kDstatSwitch) == 0; }},
      // A panel with ;Cluster=: refused but on the choice models.
      {kModelLinearRegression, "LHS=Y;RHS=ONE,X;PDS=2;CLUSTER=Z$", 0, 745, nullptr},
      {kModelProbit, "LHS=Y;RHS=ONE,X;PDS=2;CLUSTER=Z$", 0, 745, nullptr},
      // DSTAT;Fix is no panel: ;Cluster= goes with it.
      {kModelDescriptiveStatistics, "RHS=X;FIX;CLUSTER=Z$", kModelDescriptiveStatistics, 0,
       nullptr},
      // SIMULATE;IF[...]$ alone runs on no sub-commands.
      {kModelSimulate, "IF[X>1]$", kModelPartialEffects, 0,
       [] { return CommandBuffer.EndPosition() == 1; }},
  };
  for (const Case& c : cases) {
    // The harness collects error lines over the whole test and does not drop them between
    // commands. The count taken here marks where this command's own lines begin.
    const std::size_t before = h_.Errors().size();
    EXPECT_EQ(Prescan(c.model, c.text), c.becomes) << c.text << " on model " << c.model;
    std::vector<std::string> errors = h_.Errors();
    // Removes the lines that earlier commands left in this copy. Without it, the first refused
    // case would make each accepted case after it look as if it had failed.
    errors.erase(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.code == 0) {
      // errors.front() is evaluated only when the expectation fails, since gtest builds the
      // message on failure, and a failure here means that the list has at least one line.
      EXPECT_TRUE(errors.empty()) << c.text << " on model " << c.model << ": " << errors.front();
    } else {
      char head[32];
      // Rebuilds the head of the engine's error line, with the code right-aligned in seven places.
      // For code 98 it is the word Error, five blanks, 98, a colon and a blank: 5 + 7 + 2 = 14
      // characters, the length compared below.
      std::snprintf(head, sizeof head, "Error%7d: ", c.code);
      // Fatal, because the next line takes the last element, which an empty list does not have.
      // The last line is used, so a command that prints something before its refusal still passes.
      ASSERT_FALSE(errors.empty()) << c.text << " on model " << c.model;
      EXPECT_EQ(errors.back().substr(0, 14), head) << c.text << " on model " << c.model;
    }
    if (c.holds != nullptr) EXPECT_TRUE(c.holds()) << c.text << " on model " << c.model;
    // Ends the command whether it was accepted or refused, so the next case starts as it would
    // after a real command. Leaving it out would let one case see what the one before had set up.
    AfterModelCommand(command_);
  }
  // PARTIALS reads the stored set-up's outcome form; every other model command clears it.
  PartialsModelSetup.outcome_form = 3;
  Prescan(kModelPartialEffects, "$");
  // The outcome form is part of a stored set-up that outlives a command, so it is set by hand
  // here. The empty command shows that PARTIALS leaves the 3 in place, and the PROBIT run after it
  // that the word goes back to 0. The order matters, because the second run destroys what the
  // first needs.
  EXPECT_EQ(PartialsModelSetup.outcome_form, 3);
  Prescan(kModelProbit, "LHS=Y;RHS=ONE,X$");
  EXPECT_EQ(PartialsModelSetup.outcome_form, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
