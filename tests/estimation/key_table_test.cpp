// The sub-command key table: every key is found by its leading letters at its slot in the
// listed order (first match), blank and lower-case slots are never matched by a typed key,
// and the dispatch remaps that fold one key into another write the words of the target key.
// Words that several keys share are one storage word.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {
namespace TBK_TEST_FILE {

// The keys of slots 1 to 141 in order, as the command language documents them.
constexpr const char* kDocumentedKeys =
    "LHS RHS INS WTS LIS KEE WAL ALG MAX OUT MLE STA ALL SEP LIM LOG UPP PDS HOL FIL PRI STO "
    "WID AR1 BIN PLO HET CLS RH1 RH2 CHO LOA COR FIX DFR TES IAS RES SEL TLG TLF TLB SHO PAN "
    "MOD STR TVC RHO INT COU HAT LAB PAT SIG DES PAR TRU RAN FCN SAV MSE PTS CUS SMO IND TIE "
    "NBT END QNT PER DFC VAR REG SPI NES GRI NOF QUA TOB HAZ TIM TIT LAM THE DSP COS RST TRE "
    "mod IVS EFF MEA ZAP CON JAC TAB MAR BAR PRO IVB IVL RCM SEQ UTI CPR CRO SCA HFN HF1 HF2 "
    "MXI SET ATT IVT GL1 GL2 HR1 HR2 NOC LPT HPT GRO RPL MNP SDV DIF DAT EXP SDE ITE GAM TAU "
    "DRA NCL DID TRA DOG MAT BAS MDE TAS";

std::vector<std::string> DocumentedKeys() {
  std::istringstream in(kDocumentedKeys);
  std::vector<std::string> keys;
  for (std::string k; in >> k;) keys.push_back(k);
  return keys;
}

TEST(KeyTableTest, EveryKeyIsFoundAtItsSlotByItsLeadingLetters) {
  const std::vector<std::string> keys = DocumentedKeys();
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kSubcommandKeysUsed));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int slot = static_cast<int>(i) + 1;
    EXPECT_EQ(SubcommandKeyAt(static_cast<int>(i) + 1), keys[i] + " ") << slot;
    if (keys[i] == "mod") continue;  // reached only by a remap
    // The first slot with these letters wins; a key as typed has more letters after them.
    int first = 0;
    for (std::size_t j = 0; j < keys.size() && first == 0; ++j)
      if (keys[j] == keys[i]) first = static_cast<int>(j) + 1;
    EXPECT_EQ(first, slot) << keys[i] << " is listed twice";
    EXPECT_EQ(FindSubcommandKey(keys[i]), slot) << keys[i];
    EXPECT_EQ(FindSubcommandKey(keys[i] + "ANYTHING=1"), slot) << keys[i];
  }
  for (int k = kSubcommandKeysUsed + 1; k <= kSubcommandKeySlots; ++k)
    EXPECT_EQ(SubcommandKeyAt(k), "    ");
}

TEST(KeyTableTest, TypedKeysNeverMatchTheReservedSlots) {
  EXPECT_EQ(FindSubcommandKey("MODEL=PROBIT"), 45);  // not the lower-case slot 89
  EXPECT_EQ(FindSubcommandKey("   "), 0);            // blank slots 142..150
  EXPECT_EQ(FindSubcommandKey("FOO"), 0);
  EXPECT_EQ(FindSubcommandKey("LH"), 0);
  EXPECT_EQ(FindSubcommandKey("PANEL"), 44);
  EXPECT_EQ(FindSubcommandKey("STRATUM=S"), 46);
}

TEST(KeyTableTest, AlgorithmLetters) {
  // IDENTIFY's and LOWESS's own letters are their families' rows.
  struct Case {
    const char* text;
    int method;
  };
  const Case cases[] = {
      {"BFGS", 7}, {"NEWTON", 4}, {"MARQUARDT", 4},    {"BHHH", 5}, {"DFP", 3},
      {"DE", 13},  {"STEEP", 6},  {"GRID(0,1,.1)", 1}, {"CLS", 2},  {"AMOEBA", 8},
      {"LUS", 10}, {"LAD", 11},   {"SIMPLEX", 12},     {"B", -1},   {"XYZ", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(MethodFromAlgorithmText(c.text), c.method) << c.text;
}

class KeyDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetModelCommandSwitches();
    ResetPrescanRecords();
    setup_ = RandomParametersSetupRecord::Fresh(100);
    ModelVariableList = ModelVariableListRecord{};
  }
  RandomParametersSetupRecord setup_;   // the random-parameter set-up of the command being read
  ChoiceModelSwitchesRecord switches_;  // and its model-form switches
  // Runs the key of text (one sub-command followed by '$') on model.
  int Dispatch(int model, const std::string& text, int& code) {
    CurrentModelCode = model;
    CommandBuffer.Assign(text);
    SubcommandSegment seg{1, CommandBuffer.EndPosition(), nullptr, &setup_, &switches_};
    std::string key(CommandBuffer.View(1, 3));
    const int slot = FindSubcommandKey(key);
    int err = 0;
    code = 0;
    HandleSubcommandKey(slot, seg, code, err);
    return err;
  }
};

TEST_F(KeyDispatchTest, RemapsWriteTheWordsOfTheTargetKey) {
  int code = 0;
  // ;Wald: is handled as ;Test: (a restriction of kind 2 on models above 2).
  EXPECT_EQ(Dispatch(6, "WALD:B(1)=0$", code), 0);
  EXPECT_EQ(ModelCommandSwitches.Word(kRestrictionKind), 2);
  EXPECT_EQ(code, 88);  // the error code is that of the key as found
  // ;Cost sets the cost sign and works as ;Upper (whose form word NPREG's row sets).
  EXPECT_EQ(Dispatch(29, "COST$", code), 0);
  EXPECT_DOUBLE_EQ(ModelCommandSwitches.Real(kCostSign), -1.0);
  // ;NClass= under latent class is ;Pts=.
  switches_.latent_class = 1;
  EXPECT_EQ(Dispatch(45, "NCLASS=4$", code), 0);
  EXPECT_EQ(setup_.latent_class_count, 4);
  // ;Lambda and ;Theta on most models are limits.
  EXPECT_EQ(Dispatch(4, "LAMBDA=0.5$", code), 0);
  EXPECT_EQ(ModelCommandSwitches.limits_entries, 1);
  EXPECT_DOUBLE_EQ(ModelCommandSwitches.limit_value[1], 0.5);
}

TEST_F(KeyDispatchTest, SharedWordsAreOneStorageWord) {
  int code = 0;
  EXPECT_EQ(Dispatch(4, "WIDTH$", code), 0);
  EXPECT_EQ(ModelCommandSwitches.second_list_switch(), 1);
  EXPECT_EQ(ModelCommandSwitches.fcn_end(), 1);
  ModelCommandSwitches.second_list_switch() = 7;
  EXPECT_EQ(ModelCommandSwitches.qua_switch(), 7);
  ModelCommandSwitchesRecord::matrix_count() = 3;
  EXPECT_EQ(ModelCommandSwitchesRecord::two_level_count(), 3);
  EXPECT_EQ(ModelCommandSwitchesRecord::fcn_position(), 3);
  EXPECT_EQ(Dispatch(1, "ALG=NEWTON$", code), 0);
  EXPECT_EQ(OptimizerSettings.iteration_word, 1);  // the method-given flag
  EXPECT_EQ(ModelCommandSwitches.form(5), ModelCommandSwitches.panel_switch());
}

TEST_F(KeyDispatchTest, NumericAndListKeys) {
  int code = 0;
  EXPECT_EQ(Dispatch(45, "DRAWS=500$", code), 0);
  EXPECT_EQ(setup_.draws_or_points, 500);
  EXPECT_EQ(Dispatch(1, "MAXIT=25$", code), 0);
  EXPECT_EQ(OptimizerSettings.iteration_limit_override, 25);
  EXPECT_EQ(Dispatch(6, "OUTPUT=9$", code), 0);
  EXPECT_EQ(OptimizerSettings.output_level, 3);
  EXPECT_EQ(Dispatch(6, "TLF=1E-8$", code), 0);
  EXPECT_DOUBLE_EQ(OptimizerSettings.function_tolerance, 1e-8);
  EXPECT_EQ(Dispatch(6, "TLB=X$", code), 1);
  EXPECT_EQ(code, 307);
  EXPECT_EQ(Dispatch(1, "ALL$", code), 0);
  EXPECT_EQ(ModelVariableList.variant_word, -1);
  EXPECT_EQ(Dispatch(1, "LOGIT$", code), 1);
  EXPECT_EQ(code, 756);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
