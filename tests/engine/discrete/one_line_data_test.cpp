// Choice data one row per individual: the fit on the wide TravelMode (the chosen mode coded
// 1-4, written by tests/oracle/discrete/make_one_line_oracle.R) equals the fit on the long
// data (R's, iia_reference.txt), its refusals, and VOCONVERT back to the long layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs the choice commands on a file with one row per individual and holds the results against the
// long layout of the same data. Each test sends command text through a harness, then reads
// estimates, scalars and messages from the engine's shared tables, so whatever a later run must be
// compared with has to be copied first. The fits and refusals go through VOSKAR, and the last two
// tests through VOCONVERT, which turns each individual's row into one row per alternative.
constexpr const char* kWide = "discrete/travelmode_wide.csv";
// Two blocks of four, each in the order of ;Choices. With four alternatives the eight names make 8
// / 4 = 2 generic attributes, so changing the order inside a block would pair a cost or a wait
// with the wrong mode.
constexpr const char* kAttributes = ";Rhs=gcair,gctrain,gcbus,gccar,wtair,wttrain,wtbus,wtcar";
// The closing $ is left off so that a test can append options such as ;CheckData; every use has to
// add it.
const std::string kModel = std::string("VOSKAR;Lhs=mode;Choices=air,train,bus,car[1,2,3,4]") +
                           kAttributes + ";Rh2=one;Names=gcost,wait";

TEST(OneLineChoiceData, FitEqualsTheLongLayout) {
  const auto ref = ReadReference("tests/oracle/discrete/iia_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv(kWide);
  h.Run(kModel + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("full.b"), RelativeOrAbsolute(1e-6), "B");
  // A tolerance of zero makes this an exact comparison: one observation for each of the 210 rows.
  EXPECT_NEAR(RegressHarness::Scalar("NREG"), 210.0, 0.0);
  // The attribute names label the generic coefficients.
  EXPECT_TRUE(h.Has("   GCOST|")) << h.Dump();
  // Labels are right-aligned in eight characters, hence four blanks before WAIT and three before
  // GCOST.
  EXPECT_TRUE(h.Has("    WAIT|")) << h.Dump();
  // Without ;Names the attributes are numbered.
  h.bridge_.Clear();
  // A single code in the brackets stands for the run that starts there, so [1] has to give the
  // same fit as [1,2,3,4].
  h.Run(std::string("VOSKAR;Lhs=mode;Choices=air,train,bus,car[1]") + kAttributes + ";Rh2=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The second block of four, the waiting times, becomes attribute 02.
  EXPECT_TRUE(h.Has("ATTRIB02|")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("full.b"), RelativeOrAbsolute(1e-6), "B");
}

// A missing choice (reason 11), a code in no alternative (24) and a missing attribute (7) leave
// their individuals out, and the fit is that of the rest.
TEST(OneLineChoiceData, BadRowsAreSkippedWithTheirReasons) {
  RegressHarness h;
  RegressHarness::LoadCsv(kWide);
  // In the wide file a row is an individual, so the three edits spoil three different people, one
  // for each reason.
  h.Run(
      "CREATE;if(_obsno=1)mode=-999$\r\nCREATE;if(_obsno=2)mode=7$\r\n"
      "CREATE;if(_obsno=3)wtbus=-999$\r\n" +
      kModel + ";CheckData$");
  // Bad rows are reported as diagnostics, not as errors, and the fit still runs.
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Missing value found for LHS variable, one line format")) << h.Dump();
  EXPECT_TRUE(h.Has("One line setup. LHS variable value is not in choices list.")) << h.Dump();
  EXPECT_TRUE(h.Has("Missing value found for characteristic or attribute in utility"));
  // 210 individuals less the three spoiled ones.
  EXPECT_NEAR(RegressHarness::Scalar("NREG"), 207.0, 0.0);
  // Copied now because the next fit overwrites B.
  const std::vector<double> skipped = RegressHarness::Matrix("B");
  h.bridge_.Clear();
  // The edited values stay in the data; REJECT takes rows 1 to 3 out of the sample, so this fit
  // meets no bad row.
  h.Run("REJECT;_obsno<=3$\r\n" + kModel + "$");
  // Both fits come from the engine on the same 207 individuals, which allows a tighter tolerance
  // than the one used against R.
  ExpectClose(RegressHarness::Matrix("B"), skipped, RelativeOrAbsolute(1e-9), "rejected");
}

TEST(OneLineChoiceData, CombinationsTheLayoutRefuses) {
  const std::string choices = "VOSKAR;Lhs=mode;Choices=air,train,bus,car[1]";
  // The tail follows the common ;Choices text, and an empty one leaves the command without any
  // attributes.
  struct Case {
    std::string tail;
    int code;
    std::string text;
  };
  // The 1061 case gives three attributes for four choices, which leaves a remainder; the other
  // tails ask for something that the layout does not offer or lacks.
  const std::vector<Case> cases = {
      {std::string(kAttributes) + ";Scale(gcair)=.5,2,5", 1054,
       "Scaling option is not available with one line data setup."},
      {std::string(kAttributes) + ";Prob=p", 1054,
       "Cannot keep probabilities or IVs with one line data setup."},
      {";Rhs=gcair,gctrain,gcbus", 1061,
       "Number of RHS variables is not a multiple of # of choices."},
      {"", 1054, "One line data setup requires ;RHS and/or ;RH2 spec."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv(kWide);
    h.Run(choices + c.tail + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.tail << "\n" << h.Dump();
  }
  // Two ;Lhs variables: a varying choice set.
  RegressHarness h;
  RegressHarness::LoadCsv(kWide);
  // In the long layout a second ;Lhs variable gives the size of each choice set, but a wide row
  // has columns for all four modes.
  h.Run("VOSKAR;Lhs=mode,income;Choices=air,train,bus,car[1]" + std::string(kAttributes) + "$");
  EXPECT_TRUE(h.HasError(1054, "Choice set may not be variable with one line data setup."))
      << h.Dump();
}

// VOCONVERT of the wide file gives the long one: the same columns row for row, in memory and
// in the file that IMPORT reads back.
TEST(VoconvertCommand, WideTravelModeBecomesTheLongOne) {
  const std::string file = ::testing::TempDir() + "tbk_voconvert.csv";
  // An ASSERT that fails further down returns before the removal at the end, so a file from an
  // earlier run may still be there.
  std::remove(file.c_str());
  std::vector<std::string> names;
  std::vector<std::vector<double>> long_cols;
  ReadCsvColumns(RegressHarness::Fixture("discrete/travelmode.csv"), names, long_cols);
  // Gives an empty vector for an unknown name, which then fails the comparison with 840 values
  // instead of passing unnoticed.
  auto column = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return long_cols[i];
    return std::vector<double>{};
  };
  RegressHarness h;
  RegressHarness::LoadCsv(kWide);
  // Four names are needed: one for the choice, 8 / 4 = 2 for the attributes and one for income,
  // which is repeated on every row of its individual.
  h.Run(std::string("VOCONVERT;Lhs=mode;Choices=air,train,bus,car") + kAttributes +
        ";Rh2=income;Names=choice,gcost,wait,inc;File=" + file + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Data Conversion from One Line Format for VOSKAR")) << h.Dump();
  // 210 individuals times 4 alternatives.
  EXPECT_TRUE(h.Has("The new data set contains    840 observations.")) << h.Dump();
  EXPECT_TRUE(h.Has("WTAIR    WTTRAIN  WTBUS    WTCAR")) << h.Dump();
  EXPECT_TRUE(h.Has("Old variable = INCOME, New variable = INC")) << h.Dump();
  // The sample has to grow with the data, or later commands would stop at row 210.
  EXPECT_EQ(DataAreaShape.SampleCount, 840);
  const std::vector<std::string> converted = {"CHOICE", "GCOST", "WAIT", "INC"};
  // Slot 1 of the name table is ONE, so variable v sits in data column v - 1. A name that is not
  // found gives 0, fails v > 1 and returns an empty vector.
  auto data = [](const std::string& name) {
    const int v = FindVariable(EngineName(name));
    std::vector<double> out;
    for (int r = 1; r <= 840 && v > 1; ++r) out.push_back(FetchDataCell(r, v - 1));
    return out;
  };
  const std::vector<std::vector<double>> want = {column("choice"), column("gcost"), column("wait"),
                                                 column("income")};
  // Exact equality is right here: values are moved between layouts, not computed.
  for (std::size_t c = 0; c < converted.size(); ++c)
    EXPECT_EQ(data(converted[c]), want[c]) << converted[c];
  // The file: the header, then the F18.6 rows, which IMPORT reads back.
  std::ifstream in(file);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(header, "CHOICE,GCOST,WAIT,INC");
  // Each field is 18 wide with six decimals. The first individual's air row reads: not chosen,
  // cost 70, wait 69, income 35.
  EXPECT_EQ(first, "          0.000000,         70.000000,         69.000000,         35.000000");
  RegressHarness g;
  g.Run("IMPORT;FILE=" + file + "$");
  ASSERT_TRUE(g.Errors().empty()) << g.Dump();
  // Six decimals are enough to bring these values back without any loss.
  for (std::size_t c = 0; c < converted.size(); ++c)
    EXPECT_EQ(data(converted[c]), want[c]) << "imported " << converted[c];
  std::remove(file.c_str());
}

TEST(VoconvertCommand, ArgumentFaultsAndTooFewRows) {
  const std::string head = "VOCONVERT;Lhs=mode;Choices=air,train,bus";
  struct Case {
    std::string command, text;
  };
  // With three alternatives, five attributes do not divide evenly, and three attributes need 1 + 1
  // = 2 names. INCOME is refused because the loaded data already has a variable of that name.
  const std::vector<Case> cases = {
      {head + ";Rhs=gcair,gctrain,gcbus,gccar,wtair;Names=a,b", "Expect #Rhs= 5 to be an even"},
      {head + ";Rhs=gcair,gctrain,gcbus;Names=choice", "Names=List gave  1 names. Needed #lhs+"},
      {head + ";Rhs=gcair,gctrain,gcbus;Names=choice,income", "Name in list, INCOME is invalid"},
      {"VOCONVERT;Lhs=mode;Rhs=gcair;Names=a", "VOCONVERT needs a ;Choices = list"},
      {head + ";Rhs=gcair,gctrain,gcbus", "VOCONVERT needs a ;Names = list"},
      {head + "[1];Rhs=gcair,gctrain,gcbus;Names=a,b", ";CHOICES must give only the list"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv(kWide);
    h.Run(c.command + "$");
    EXPECT_TRUE(h.HasError(1020, c.text)) << c.command << "\n" << h.Dump();
  }
  // More alternatives than the data area has rows for the 210 individuals: the asterisk box,
  // no error and no new variables.
  RegressHarness h;
  RegressHarness::LoadCsv(kWide);
  // CellCount / ColumnsPerRow is the number of rows available. Integer division by 210 and adding
  // one gives the smallest J whose 210 * J rows do not fit: with 1000 rows, 1000 / 210 = 4, J = 5
  // and 1050 rows would be needed.
  const int J = static_cast<int>(DataAreaShape.CellCount / DataAreaShape.ColumnsPerRow / 210 + 1);
  std::string rhs;
  // Repeating one variable J times gives exactly one attribute per alternative, so the two names
  // are the right number and only the lack of rows can stop the command.
  for (int j = 1; j <= J; ++j) rhs += std::string(j > 1 ? "," : "") + "gcair";
  h.Run("VOCONVERT;Lhs=mode;Choices=" + std::to_string(J) + "_alt;Rhs=" + rhs +
        ";Names=choice,cost$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("The data area has too few rows to create")) << h.Dump();
  EXPECT_TRUE(h.Has("You can resubmit the VOCONVERT command with ;File=<...>")) << h.Dump();
  EXPECT_FALSE(h.Has("Data Conversion from One Line Format"));
  // FindVariable gives 0 for a name that does not exist.
  EXPECT_EQ(FindVariable(EngineName("COST")), 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
