// VOSKAR: the conditional logit on TravelMode (AER), checked against survival::clogit and the
// choice-based sandwich computed in R (tests/oracle/discrete/make_voskar_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/voskar_command.h"
#include "tests/engine/discrete/choice_model_watch.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Checks the conditional logit from command text down to its derivatives. Most tests load a travel
// data set, run a command and compare the engine's matrices, scalars and printed report with
// reference values; others cover refused commands, skipped situations and option keys. Results
// live in shared engine tables, so each run replaces the estimates of the one before, and the
// captured output is cleared where a later check must see only the new report. The last tests call
// the criterion and the label reader directly, on state that a harness has set up first.
std::map<std::string, std::vector<double>> VoskarReference() {
  return testing::ReadReference("tests/oracle/discrete/voskar_reference.txt");
}

// Formats a reference value just as the report prints it, so that a whole table row can be
// searched for as text. The format must hold exactly one conversion for a double; output beyond 63
// characters would be cut.
std::string Fixed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// Ends with $, so an extra option has to be inserted before the last character.
constexpr const char* kBase = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait$";

TEST(Voskar, TravelModeMatchesClogitWithTheFitTable) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(kBase);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Discrete choice (multinomial logit) model")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("base.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("base.se"), RelativeOrAbsolute(1e-6), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("base.logl")[0], 1e-6);
  // Two attributes and three constants: ONE gives a constant to each alternative but the last.
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 5.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 210.0);
  // The widths and the single blanks between them must match the report's columns, since Has is
  // given the row as one string.
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // The constants-only row, the LR test against it and the other rows of the fit table.
  const std::string constants = "Constants only " + Fixed("%10.4f", ref.at("base.loglc")[0]) + " " +
                                Fixed("%6.4f", ref.at("base.r2")[0]) + " " +
                                Fixed("%6.4f", ref.at("base.r2adj")[0]);
  EXPECT_TRUE(h.Has(constants)) << constants << "\n" << h.Dump();
  // Two degrees of freedom: five coefficients less the three constants.
  EXPECT_TRUE(h.Has("Chi-squared[ 2](LR test) =" + Fixed("%13.4f", ref.at("base.lr")[0])))
      << h.Dump();
  EXPECT_TRUE(h.Has("Root Likelihood:Geom. Mean of P^" + Fixed("%7.4f", ref.at("base.root")[0])))
      << h.Dump();
  EXPECT_TRUE(h.Has("Response data are given as ind. choices"));
  EXPECT_TRUE(h.Has("Number of obs.=   210, skipped    0 obs"));
  // The three constants for four alternatives are a full set, so the warning must stay away.
  EXPECT_FALSE(h.Has("Warning:  Model does not contain a full"));
  EXPECT_TRUE(h.Has("A_AIR")) << h.Dump();
  // The names come back after the command; the stored labels name a coefficient that equals a
  // variable B_ and its first six characters.
  EXPECT_GT(FindVariable(EngineName("GCOST")), 1);
  // Slot 1 has to hold ONE again, or later commands could no longer name the constant.
  EXPECT_EQ(VariableNameTable[1], EngineName("ONE"));
  const LabelList& lstmodel = LabelListTable.list[kModelLabelList];
  ASSERT_EQ(lstmodel.size, 5);
  // Entries count from 1, with the attributes before the constants, so A_AIR is the third.
  EXPECT_EQ(lstmodel.entry[1], EngineName("B_GCOST"));
  EXPECT_EQ(lstmodel.entry[3], EngineName("A_AIR"));
  // The alternatives of a label list.
  h.Run(
      "LABELS;modes=air,train,bus,car$\r\n"
      "VOSKAR;Lhs=choice;Choices=modes;Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("base.b"), RelativeOrAbsolute(1e-6),
              "label list");
  // Fitting the constants alone must reach the log likelihood that the first report printed in its
  // constants-only row.
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("ascs.b"), RelativeOrAbsolute(1e-6),
              "constants only");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("base.loglc")[0], 1e-6);
}

// Variables in ;Rh2 do not vary over the alternatives, so they act only through coefficients that
// differ between them. The labels join three letters of the alternative, three of the variable and
// the alternative's number: AIR_INC1, TRA_INC2.
TEST(Voskar, CharacteristicsGetACoefficientPerAlternative) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one,income$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("rh2.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("rh2.se"), RelativeOrAbsolute(1e-6), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("rh2.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("AIR_INC1")) << h.Dump();
  EXPECT_TRUE(h.Has("TRA_INC2"));
}

TEST(Voskar, ChoiceBasedWeightsGiveTheSandwich) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // The shares after the slash follow the order of ;Choices and sum to one: .14 + .13 + .09 + .64.
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car/.14,.13,.09,.64;Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("V[b] adjusted for choice based sampling")) << h.Dump();
  EXPECT_TRUE(h.Has("ASCs  only model must be fit separately"));
  ExpectClose(RegressHarness::Matrix("B"), ref.at("cbs.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("cbs.se"), RelativeOrAbsolute(1e-6), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("cbs.logl")[0], 1e-6);
}

TEST(Voskar, RobustAsksForTheSandwichOfTheScores) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Robust$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Using robust VC matrix, V = <H>*GtG<<G>")) << h.Dump();
  // The sandwich changes only the covariance, so the estimates are still those of the plain fit.
  ExpectClose(RegressHarness::Matrix("B"), ref.at("base.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("robust.se"), RelativeOrAbsolute(1e-6),
              "se");
}

TEST(Voskar, VaryingChoiceSetsAndFrequencies) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelvary.csv");
  // The second ;Lhs variable gives the number of alternatives in the situation and the third says
  // which alternative each row is. Without the third, a row in a shorter set could not be matched
  // to its constant.
  h.Run("VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("vary.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("vary.se"), RelativeOrAbsolute(1e-6), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("vary.logl")[0], 1e-6);
  // When choice sets differ, the sample shares no longer give the constants-only log likelihood,
  // so it has to come from a fit of its own.
  EXPECT_TRUE(h.Has("ASCs  only model must be fit separately")) << h.Dump();
  // A constants-only fit leaves its log likelihood for the next fit, once.
  h.Run("VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;Rhs=one$");
  // Saved before the next fit replaces LOGL.
  const double constants = RegressHarness::Scalar("LOGL");
  h.bridge_.Clear();
  h.Run("VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;Rhs=one,gcost,wait$");
  EXPECT_TRUE(h.Has("Constants only " + Fixed("%10.4f", constants))) << h.Dump();
  h.bridge_.Clear();
  // The same command a second time: the kept value was used up by the fit before, so the report
  // asks for a separate fit again.
  h.Run("VOSKAR;Lhs=choice,count,altnum;Choices=air,train,bus,car;Rhs=one,gcost,wait$");
  EXPECT_TRUE(h.Has("ASCs  only model must be fit separately")) << h.Dump();

  // The expected values are those of the plain fit with each choice counted twice: the estimates
  // stay, the log likelihood doubles and the variances halve, which divides the standard errors by
  // the square root of 2.
  RegressHarness f;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  f.Run("VOSKAR;Lhs=choice2;Choices=air,train,bus,car;Rhs=one,gcost,wait$");
  ASSERT_TRUE(f.Errors().empty()) << f.Dump();
  EXPECT_TRUE(f.Has("Response data are given as frequencies.")) << f.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("base.b"), RelativeOrAbsolute(1e-6), "B");
  std::vector<double> se = ref.at("base.se");
  for (double& s : se) s /= std::sqrt(2.0);
  ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(1e-6), "se");
  // The tolerance is wider than the 1e-6 used for the single counts.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), 2.0 * ref.at("base.logl")[0], 1e-5);
}

TEST(Voskar, ShowPrintsTheTreeAndTheSpecificationOfEveryAlternative) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Show$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| Model Specification:  Table entry is the attribute that       |"));
  EXPECT_TRUE(h.Has("|        |Row  1| GCOST    WAIT     A_AIR    A_TRAIN  A_BUS     |"))
      << h.Dump();
  // A constant shows 1.0 only in the row of its own alternative; CAR, the last one, has none.
  EXPECT_TRUE(h.Has("|AIR     |     1| GCOST    WAIT     1.0       --       --       |"));
  EXPECT_TRUE(h.Has("|CAR     |     1| GCOST    WAIT      --       --       --       |"));
  EXPECT_TRUE(h.Has("|Choice   (prop.)| Count|"));
  // 58 of the 210 travellers chose air, and 58 / 210 = 0.27619.
  EXPECT_TRUE(h.Has("|AIR      0.27619|    58|")) << h.Dump();
}

TEST(Voskar, ErrorsStopTheCommandAndLeaveTheNames) {
  struct Case {
    const char* command;
    const char* code;
  };
  // Examples of what trips each code: a repeated alternative (1003), shares .2 + .3 + .6 = 1.1
  // (1008), two shares for three alternatives (1006), a zero share (1007), two codes for four
  // alternatives (1031), an unclosed bracket (1029), six start values for five coefficients
  // (1065), a response that is zero on every row (1097) and a fourth ;Lhs variable (1016).
  const Case cases[] = {
      {"VOSKAR;Lhs=choice;Choices=air,train,air,car;Rhs=one,gcost$", "1003"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus/.2,.3,.6;Rhs=one,gcost$", "1008"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus/.2,.8;Rhs=one,gcost$", "1006"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car/0,.3,.3,.4;Rhs=one,gcost$", "1007"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car[1,2];Rhs=one,gcost$", "1031"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car[1;Rhs=one,gcost$", "1029"},
      {"VOSKAR;Lhs=choice;Choices=1234_alt;Rhs=one,gcost$", "1028"},
      {"VOSKAR;Lhs=choice;Choices=0_alt;Rhs=one,gcost$", "1028"},
      {"VOSKAR;Lhs=choice;Choices=air;Rhs=one,gcost$", "1005"},
      {"VOSKAR;Lhs=choice;Rhs=one,gcost$", "1027"},
      {"VOSKAR;Lhs=choice;Choices=302_a;Rhs=one$", "1060"},
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Start=0,0,0,0,0,0$", "1065"},
      {"VOSKAR;Lhs=zero;Choices=air,train,bus,car;Rhs=one,gcost$", "1097"},
      {"VOSKAR;Lhs=choice,count,altnum,id;Choices=air,train,bus,car;Rhs=one,gcost$", "1016"},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // Used by the 1097 case. It must exist before the names are recorded below, or the comparison
  // would see it as a change.
  h.Run("CREATE;zero=0$");
  h.Run(kBase);  // the names as a model command leaves them
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The copy counts from 0 while the table counts from 1, so slot i is compared with before[i -
  // 1].
  std::vector<EngineName> before(VariableNameTable.begin(), VariableNameTable.begin() + 20);
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    const auto errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << c.command << "\n" << h.Dump();
    // The blank before the code and the colon after it keep the digits from matching inside
    // another number. Only the first error counts.
    EXPECT_NE(errors[0].find(std::string(" ") + c.code + ":"), std::string::npos)
        << c.command << "\n"
        << h.Dump();
    EXPECT_FALSE(h.Has("Discrete choice (multinomial logit) model")) << c.command;
    // Checked after each refusal, so a command that stops early without putting the names back is
    // caught at the case that caused it.
    for (int i = 1; i <= 20; ++i)
      EXPECT_EQ(VariableNameTable[At(i)], before[At(i) - 1]) << c.command << " slot " << i;
  }
}

TEST(Voskar, AMissingAttributeLeavesOutItsSituation) {
  const auto ref = VoskarReference();
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // -999 is the missing value. The change stays in the data, so the ;CheckData run further down
  // meets the same bad situations.
  h.Run("CREATE;if(gcost=70)gcost=-999$\r\n" + std::string(kBase));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("|Found   18 bad observations among    210 individuals. |")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), ref.at("missing.n")[0]);
  ExpectClose(RegressHarness::Matrix("B"), ref.at("missing.b"), RelativeOrAbsolute(1e-6), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("missing.logl")[0], 1e-6);
  h.bridge_.Clear();
  // With ;CheckData the bad situations are listed one by one in place of the warning box, and the
  // list is cut off with a line saying that there are more.
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;CheckData$");
  EXPECT_TRUE(
      h.Has("    1      1   Missing value found for characteristic or attribute in utility"))
      << h.Dump();
  EXPECT_TRUE(h.Has("more diagnostics ..."));
  EXPECT_FALSE(h.Has("|WARNING:   Bad observations were found in the sample. |"));
}

TEST(Voskar, TooFewSituationsStopAndTwoMoreRun) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  // Four rows make a situation, so 24 rows are 6 situations for five coefficients, one too few to
  // fit.
  h.Run("SAMPLE;1-24$\r\n" + std::string(kBase));
  ASSERT_FALSE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Insufficient valid observations to fit a model")) << h.Dump();
  h.bridge_.Clear();
  // 28 rows are 7 situations, two more than the five coefficients, which is enough to run.
  h.Run("SAMPLE;1-28$\r\n" + std::string(kBase));
  // No one of the seven chose the bus: its constant diverges, and the fit says so.
  const std::vector<std::string> reports = h.Reports();
  // The warning has to be the only report: the fit is made, not refused.
  ASSERT_EQ(reports.size(), 1u) << h.Dump();
  EXPECT_TRUE(reports[0].starts_with("Warning 1292: An alternative is never chosen")) << h.Dump();
  EXPECT_TRUE(h.Has("              Never chosen: BUS")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 7.0);
}

TEST(Voskar, NoIterationsReportTheStartValuesWithTheirHessian) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gcost,wait;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  // With no iterations the estimates must be the untouched start values, hence exact equality.
  for (double v : b) EXPECT_EQ(v, 0.0);
  // Not the identity: the inverse Hessian at b = 0.
  for (double s : RegressHarness::StandardErrors()) {
    // A covariance left at the identity would show standard errors of exactly 1.
    EXPECT_GT(s, 0.0);
    EXPECT_NE(s, 1.0);
  }
  // At zero coefficients each of the four alternatives has probability 1/4, so the sum is 210 *
  // log(1/4), about -291.12.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), -210.0 * std::log(4.0), 1e-9);
  // The gradient at zero is not zero, so the LM statistic of the start values must be positive.
  EXPECT_GT(RegressHarness::Scalar("LMSTAT"), 0.0);
}

// The keys VoskarOnOtherKeys hands the command in place of those of its text.
int handed_calibration = 0;
// These are globals because the dispatch table calls its entry with the command record alone,
// which leaves no other way to pass a case's values in.
int handed_mcs = 0;
int handed_888 = 0;

// VOSKAR on a copy of its command's record holding other keys. The pre-scan's own slot still
// holds the keys of the text: a stage that read it would follow the text, not the record.
void VoskarOnOtherKeys(ModelCommandRecord& command) {
  // Working on a copy keeps the caller's record as the pre-scan filled it.
  ModelCommandRecord own = command;
  DiscreteOptionsRecord& keys = own.family_options.Fill<DiscreteOptionsRecord>();
  keys.calibration = handed_calibration;
  keys.mcs = handed_mcs;
  keys.position_888 = handed_888;
  // The keys have to be set before this call, since the whole command runs inside it.
  RunVoskarCommand(own);
}

TEST(Voskar, TheStagesReadTheKeysOfTheCommandsRecord) {
  // Marks the second alternative's cost as absent (-888) for the first seven individuals, which
  // gives the -888 note something to report.
  const std::string absent = "CREATE;if(id<=7 & altnum=2)gz=-888;(else)gz=gcost$\r\n";
  // The text and the keys disagree on purpose, and the three flags say what must follow if the
  // keys win.
  struct Case {
    std::string text;
    int calibration, mcs, key_888;
    bool kept;       // the estimates kept for a later model's start (not after ;Calibrate)
    bool simulated;  // the fit table's note of ;MCS
    bool zeros;      // the -888 box's note of ;888
  };
  // The first case has no ;Calibrate in its text but the key set, so no estimates are kept; the
  // second is the reverse and keeps them. The third and fourth set the ;MCS and ;888 keys, which
  // their texts do not mention.
  const Case cases[] = {
      {std::string(kBase), 1, 0, 0, false, false, false},
      {std::string(kBase).insert(std::strlen(kBase) - 1, ";Calibrate"), 0, 0, 0, true, false,
       false},
      {std::string(kBase), 0, 1, 0, true, true, false},
      {absent + "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=one,gz,wait$", 0, 0, 1, true,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    // From here on a VOSKAR command in the text reaches the replacement above, which then calls
    // the real one.
    CommandDispatchTable.model[kModelVoskar] = &VoskarOnOtherKeys;
    handed_calibration = c.calibration;
    handed_mcs = c.mcs;
    handed_888 = c.key_888;
    // Emptied first, so that a label found after the run can only have come from that run.
    PreviousChoiceModel = PreviousChoiceModelRecord{};
    h.Run(c.text);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(!PreviousChoiceModel.label.empty(), c.kept);
    EXPECT_EQ(h.Has("LHS variable simulated"), c.simulated) << h.Dump();
    EXPECT_EQ(h.Has("| Note: DSTATS reported will be distorted by zeros    |"), c.zeros)
        << h.Dump();
  }
}

TEST(Voskar, CriterionGradientAndHessianMatchCentralDifferences) {
  // Set up ahead of the command, because the layout and tables it hands out below are those of the
  // fit.
  const ChoiceModelWatch watch;
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=air,train,bus,car/.14,.13,.09,.64;Rhs=one,gcost,wait$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int n = 5;
  // Element 0 is a filler, as the engine counts from 1. The order is that of the estimates: gcost,
  // wait, then the constants for air, train and bus.
  double b[n + 1] = {0.0, -0.01, -0.05, 2.0, 1.5, 1.0};
  // H is filled as a packed lower triangle of 15 values for five parameters; the buffer offers (5
  // + 2) * (5 + 2) = 49.
  double g[n + 1] = {}, H[(n + 2) * (n + 2) + 1] = {};
  CriterionOutput at{.g = Vec1<double>(g, n), .H = Vec1<double>(H, (n + 2) * (n + 2))};
  const ParameterFreeMapRecord all_free;  // no parameter held or tied: the map stays off
  // The situation store holds what the run above left in it, so this has to come after a
  // successful fit.
  const MnlCriterionData data{MnlSituationStore, all_free, watch.Layout(), watch.Tables()};
  ComputeMnlCriterion({.curvature = true}, Vec1<const double>(b, n), at, data);
  ASSERT_EQ(at.err, 0);
  // Row 0 holds the differences of the criterion's value, and row j those of the gradient in
  // parameter j. One call thus checks the gradient against the value and the Hessian against the
  // gradient.
  const auto rows = DifferenceValueAndGradient(
      [&data](const std::vector<double>& at, double& F, std::vector<double>& ga) {
        // No curvature is requested here, but the output record is still given a buffer for H.
        double unused[n + 1] = {};
        CriterionOutput o{.g = Vec1<double>(ga.data(), n), .H = Vec1<double>(unused, n)};
        ComputeMnlCriterion({}, Vec1<const double>(at.data(), n), o, data);
        F = o.F;
        return true;
      },
      std::vector<double>(b, b + n + 1), EngineStep());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
  for (int k = 1; k <= n; ++k) {
    // The rows count parameters from 0 while g and H count from 1.
    const std::size_t column = static_cast<std::size_t>(k - 1);
    // The tolerance is relative for gradients above 1 in size and absolute below, so an element
    // near zero does not demand impossible precision.
    EXPECT_NEAR(g[k], rows[0][column], 1e-5 * std::max(1.0, std::fabs(g[k]))) << k;
    for (int j = 1; j <= k; ++j) {
      const double numeric = rows[static_cast<std::size_t>(j)][column];
      // Element (k, j) with j <= k sits at k * (k - 1) / 2 + j: (3, 2) is at 3 + 2 = 5 and the
      // last, (5, 5), at 15.
      EXPECT_NEAR(H[k * (k - 1) / 2 + j], numeric, 1e-4 * std::max(1.0, std::fabs(numeric)))
          << k << "," << j;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

namespace tbk::testing {
namespace TBK_TEST_FILE {

TEST(Voskar, LabelListsExpandCountsAndRefuseNamesInUse) {
  // The slot is the start of the expected message; an empty one matches whatever message is there.
  struct Case {
    const char* text;
    int count;
    int err;
    const char* slot;
  };
  // 3_ASC counts as three labels, so the first list has 1 + 3 + 1 = 5. A single count above 150
  // gives 72, while 100 + 51 = 151 gives 71, as each part is allowed and only the total is too
  // large.
  const Case cases[] = {
      {"B1,3_ASC,Cost$", 5, 0, ""},
      {"151_B$", 0, 72, "num_symbol, num negative or greater than 150"},
      {"0_B$", 0, 72, "num_symbol"},
      {"100_A,51_B$", 0, 71, "Too many parameters in list (over 150)"},
      {"B1,GCOST$", 0, 77, "Invalid parameter name (;label) GCOST    is a Variable."},
      {"PI,B1$", 0, 77, "Invalid parameter name (;label) PI       is a RsrvdWrd."},
  };
  RegressHarness h;
  // The data must be loaded for GCOST to be a variable and so be refused as a label.
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  ChoiceModelParameterLayoutRecord layout;
  for (const Case& c : cases) {
    CommandBuffer.Assign(c.text);
    // Started at -1 so that an expected 0 has to be written by the call.
    int count = -1, err = -1;
    ReadParameterLabelList(layout, 1, count, err);
    EXPECT_EQ(err, c.err) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    // Position 0 means that the message begins with the text, not merely contains it.
    EXPECT_EQ(ChoiceModelMessage().find(c.slot), 0U) << c.text << ": " << ChoiceModelMessage();
  }
  // Read again because the cases above all wrote to the same layout, the last of them with a
  // refused list.
  CommandBuffer.Assign("B1,3_ASC,Cost$");
  int count = 0, err = 0;
  ReadParameterLabelList(layout, 1, count, err);
  const auto& label = layout.label;
  EXPECT_EQ(label[1], EngineName("B1"));
  // The expansion numbers its labels from 1 after a blank, so the three fill slots 2 to 4 and
  // COST, put in capitals, follows in slot 5.
  EXPECT_EQ(label[2], EngineName("ASC 1"));
  EXPECT_EQ(label[4], EngineName("ASC 3"));
  EXPECT_EQ(label[5], EngineName("COST"));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
