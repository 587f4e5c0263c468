// The model-results store and MAKE end to end: models stored by REGRESS;...;TABLE=name and
// printed side by side, their numbers checked against R's lm
// (tests/oracle/linear/make_results_table_oracle.R); models with chosen estimates stored
// through StoreModelInTable for the marks, fixed parameters, footnotes and the
// comma-separated forms written to the export file.
#include "fsrc/estimation/results/results_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/number_formats.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// A file that cannot be opened gives an empty string, so a wrong path shows up as a failed
// comparison in the calling test.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Each data line is a key such as M1.b followed by its numbers. A key met twice has its numbers
// added to the same list.
std::map<std::string, std::vector<double>> ReadResultsReference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/linear/results_table_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string key;
    s >> key;
    double v;
    while (s >> v) ref[key].push_back(v);
  }
  return ref;
}

// A parameter or statistic of a model stored with chosen values.
struct Parameter {
  const char* name;
  double estimate;
  // Zero marks a fixed parameter: MAKE then shows .fixed. where the t ratio would stand.
  double standard_error;
};

// Store puts a model in the results store directly, so a test can choose its estimates and ratios.
// MAKE is then run through h_ and read back from the window (LastLines) or from the export file in
// dir_ (Exported).
class MakeTest : public ::testing::Test {
 protected:
  MakeTest() {
    char dir[] = "/tmp/tbkmakeXXXXXX";
    if (mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~MakeTest() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
  }

  // Stores a model under name as a model command with ;TABLE=name would.
  static void Store(const char* name, const std::vector<Parameter>& parameters,
                    const std::vector<ModelTableStatistic>& statistics = {}) {
    // StoreModelInTable is not handed the model's name as an argument: it comes from the command
    // text. The buffer therefore holds just the TABLE part, and the switch word points at its
    // start.
    CommandBuffer.Assign(std::string("TABLE=") + name + "$");
    ModelCommandSwitches.Word(kTablePosition) = 1;
    // Element 0 of these arrays is a filler, so the parameters sit at 1 to k. The codes below take
    // the size before each push and so run 1 to k as well.
    std::vector<EngineName> labels(1);
    std::vector<double> b(1), s(1);
    std::vector<int> codes(1);
    for (const Parameter& p : parameters) {
      labels.emplace_back(p.name);
      b.push_back(p.estimate);
      s.push_back(p.standard_error);
      codes.push_back(static_cast<int>(codes.size()));
    }
    const int k = static_cast<int>(parameters.size());
    StoreModelInTable("Chosen", statistics, -k, b.data(), s.data(), labels.data(), codes.data());
    // Put back to 0 so that the request for a table does not outlast this call.
    ModelCommandSwitches.Word(kTablePosition) = 0;
  }

  // The window lines of the last MAKE command, from the line after its echo.
  std::vector<std::string> LastLines() const {
    // A MAKE echo empties the list and starts collecting; the echo of another command stops
    // collecting but keeps what is there. The box therefore survives the CLOSE that Exported runs
    // after MAKE, and a second MAKE replaces the lines of the first.
    std::vector<std::string> out;
    bool collecting = false;
    for (const std::string& l : h_.Lines()) {
      if (l.rfind("|-> ", 0) == 0) {
        collecting = l.rfind("|-> MAKE", 0) == 0;
        if (collecting) out.clear();
      } else if (collecting) {
        out.push_back(l);
      }
    }
    return out;
  }

  // Runs text with the export file open and gives the lines written to it (without the
  // closing blank lines).
  std::vector<std::string> Exported(const std::string& text) {
    const std::string path = dir_ + "/make.csv";
    // CLOSE comes before the file is read, so that no line is still waiting in a buffer.
    h_.Run("OPEN;EXPORT=" + path + "$\n" + text + "\nCLOSE;EXPORT$");
    std::vector<std::string> lines = SplitLines(ReadText(path));
    // Blank lines are dropped at the end only; the empty line before the footnotes stays.
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
      lines.pop_back();
    return lines;
  }

  RegressHarness h_;
  std::string dir_;
};

// ---------------------------------------------------------------- stored by REGRESS

TEST_F(MakeTest, TwoRegressionsSideBySideMatchLm) {
  h_.Run("READ;FILE=" + RegressHarness::Fixture("datafiles/mtcars.csv") +
         "$\n"
         "REGRESS;Lhs=mpg;Rhs=one,wt,hp;TABLE=M1$\n"
         "REGRESS;Lhs=mpg;Rhs=one,wt,qsec,am;TABLE=M2$\n"
         "MAKE;M1,M2;TITLE=Two models of fuel use in mtcars$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::vector<std::string> box = LastLines();
  EXPECT_EQ(box, SplitLines(ReadText(std::string(TBK_SOURCE_DIR) +
                                     "/tests/engine/scripts/make_mtcars.expected")));
  // The width is 1 + 10 + 1 + 21 + 1 + 21 + 1 = 56: the name column, two model cells and four
  // bars.
  for (const std::string& line : box) EXPECT_EQ(line.size(), 56u) << line;  // W + 2

  // Each cell as the table's rules write R's estimates and t ratios (single precision).
  const auto ref = ReadResultsReference();
  const std::map<std::string, std::vector<std::string>> rows = {
      {"M1", {"Constant", "WT", "HP"}}, {"M2", {"Constant", "WT", "QSEC", "AM"}}};
  for (const auto& [model, names] : rows) {
    // The first cell starts after a bar, ten characters for the name and another bar, at 12; the
    // second starts 21 + 1 characters later, at 34.
    const std::size_t column = model == "M1" ? 12 : 34;  // the model's first cell
    for (std::size_t i = 0; i < names.size(); ++i) {
      const float b = static_cast<float>(ref.at(model + ".b")[i]);
      const float se = static_cast<float>(ref.at(model + ".se")[i]);
      // The ratio is formed in single precision and only then widened, since dividing in double
      // could round the third decimal differently. An 11-wide estimate, a blank and a 9-wide ratio
      // fill the 21 characters of a cell.
      const std::string cells =
          FormatTableNumber(b) + " " + recio::FormatLine("(F9.3)", {static_cast<double>(b / se)});
      // Stays false when no row carries the name, so a missing row fails as well as a wrong
      // number.
      bool found = false;
      for (const std::string& line : box)
        if (line.substr(2, 8) == EngineName(names[i]).padded())
          found = line.substr(column, 21) == cells;
      EXPECT_TRUE(found) << model << " " << names[i] << ": " << cells;
    }
    const std::string r2 = FormatTableNumber(static_cast<float>(ref.at(model + ".r2")[0]));
    const std::string s = FormatTableNumber(static_cast<float>(ref.at(model + ".s")[0]));
    EXPECT_EQ(box[13].substr(column + 5, 11), r2) << model;
    EXPECT_EQ(box[14].substr(column + 5, 11), s) << model;
  }

  // ;STAN: standard errors in the second column.
  h_.Run("MAKE;M1,M2;STAN$");
  const std::vector<std::string> stan = LastLines();
  // Without a title the heads move up two lines, to 3, and the first parameter row to 5.
  EXPECT_EQ(stan[3], "|          |   Estimate   Std.err|   Estimate   Std.err|");
  EXPECT_EQ(stan[5], "| Constant |    37.2273   1.59879|    9.61778   6.95959|");
  // HP is in M1 only, so the M2 cell is left blank and not filled with zeros.
  EXPECT_EQ(stan[7], "| HP       |   -0.03177   0.00903|                     |");
}

TEST_F(MakeTest, TitlesAreCutToThirtyForOneModelAndFortyForMore) {
  Store("A", {{"X", 1.0, 0.5}});
  Store("B", {{"X", 2.0, 0.5}});
  const std::string title35 = "Thirty-five characters of title tex";
  ASSERT_EQ(title35.size(), 35u);
  h_.Run("MAKE;A;TITLE=" + title35 + "$");
  std::vector<std::string> lines = LastLines();
  ASSERT_GE(lines.size(), 2u) << h_.Dump();
  // One model leaves 10 + 1 + 21 = 32 characters between the outer bars; a blank on each side
  // leaves 30 for the title.
  EXPECT_EQ(lines[0], "+" + std::string(32, '-') + "+");
  EXPECT_EQ(lines[1], "| Thirty-five characters of titl |");
  h_.Run("MAKE;A,B;TITLE=" + title35 + "$");
  lines = LastLines();
  // Two models leave 54 characters between the bars. The 35 of the title leave 19 blanks, 9 before
  // it and 10 after.
  EXPECT_EQ(lines[1], "|         Thirty-five characters of title tex          |");
}

TEST_F(MakeTest, TableWithoutItsEqualsSignStoresNothing) {
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  ExportFormatSwitch = kExportCommaSeparated;  // every model command clears it
  h_.Run("REGRESS;Lhs=mpg;Rhs=one,wt;TABLE$");
  EXPECT_EQ(ExportFormatSwitch, kExportNothing);
  EXPECT_EQ(h_.Errors().size(), 1u);
  EXPECT_TRUE(h_.Has("Error    738: Error in ;TABLE = MODELNAME.  Check syntax.")) << h_.Dump();
  EXPECT_EQ(ModelResultsStore.count, 0);
  // Without ;TABLE nothing is stored either; a stored name is replaced in its place.
  h_.Run("REGRESS;Lhs=mpg;Rhs=one,wt$\nREGRESS;Lhs=mpg;Rhs=one,wt;TABLE=M1$");
  // M1 is stored again after M2: the count stays 2, and M1 keeps slot 1 with QSEC as its second
  // parameter, after the constant.
  h_.Run("REGRESS;Lhs=mpg;Rhs=one,hp;TABLE=M2$\nREGRESS;Lhs=mpg;Rhs=one,qsec;TABLE=M1$");
  ASSERT_EQ(ModelResultsStore.count, 2);
  EXPECT_EQ(ModelResultsStore.model[1].name, EngineName("M1"));
  EXPECT_EQ(ModelResultsStore.model[1].parameter_name[2], EngineName("QSEC"));
  EXPECT_EQ(ModelResultsStore.model[1].label, EngineName("LinearRg"));
  EXPECT_EQ(ModelResultsStore.model[1].statistic_count, 2);
}

// ---------------------------------------------------------------- chosen models

TEST_F(MakeTest, MarksFixedParametersAndTheHorizontalLines) {
  // With a standard error of 1 the estimate is also the t ratio. B lists FIX before P2, so the
  // rows have to be matched by name, not by position.
  Store(
      "A",
      {{"P2", 2.0, 1.0}, {"P17", 1.7, 1.0}, {"P3", 3.0, 1.0}, {"P1", 1.0, 1.0}, {"FIX", 0.5, 0.0}},
      {{"Log-L", -12.5}});
  Store("B", {{"FIX", 0.25, 0.0}, {"P2", -2.5, 1.0}});
  const std::vector<std::string> lines = Exported("MAKE;A,B;CSV;SIGNFOOT=yes;TITLE=Chosen$");
  // Ratios of 1.7, 2 and 3 earn one, two and three marks, and 1 earns none. The size counts, not
  // the sign: -2.5 earns two. A fixed parameter gets no marks.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       " ,,Chosen",
                       ",A       , ,B       , ,",
                       "Variable,Estimate,t ratio, Estimate,t ratio,",
                       "P2      ,          2** ,    2.000,   -2.50000** ,   -2.500,",
                       "P17     ,    1.70000*  ,    1.700,              ,         ,",
                       "P3      ,          3***,    3.000,              ,         ,",
                       "P1      ,          1   ,    1.000,              ,         ,",
                       "FIX     ,    0.50000   ,.fixed.  ,    0.25000   , .fixed. ,",
                       "Log-L   ,   -12.5000, ,           , ,",
                   }));
  // The box never shows marks; without ;SIGNFOOT the lines carry none either.
  const std::vector<std::string> box = LastLines();
  EXPECT_EQ(box[7], "| P2       |          2     2.000|   -2.50000    -2.500|");
  EXPECT_EQ(box[11], "| FIX      |    0.50000 .fixed.  |    0.25000  .fixed. |");
  const std::vector<std::string> plain = Exported("MAKE;A;CSV;STAN$");
  // With no title line P2 is at index 2 and FIX, the fifth parameter, at 6. Under ;STAN a fixed
  // parameter shows 0.000 and not .fixed.
  EXPECT_EQ(plain[2], "P2      ,          2   ,  1.00000,");
  EXPECT_EQ(plain[6], "FIX     ,    0.50000   , 0.000   ,");
}

TEST_F(MakeTest, TheVerticalFormBracketsMagnitudesAndKeepsFiveFootnotes) {
  Store("A", {{"X", 1.25, 0.5}, {"Y", -5.0, 2.0}, {"Z", 1.0, 0.0}});
  Store("B", {{"Y", 4.0, 1.0}});
  const std::vector<std::string> lines =
      Exported("MAKE;A,B;CSV;VERT;SIGNFOOT;FOOT=first, note\\b\\c\\d\\e\\f$");
  // The ratio goes on a second line without its sign: -5 / 2 is shown as [2.500], and the minus
  // stays on the estimate. In the footnote text a backslash starts a new note, the sixth (f) is
  // left out, and the comma becomes a blank, as it would otherwise split the line into two fields.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       ",A       ,B       ,",
                       "Variable,Estimates,Estimates,",
                       "X       ,    1.25000** ,              ,",
                       " ,    [2.500],           ,",
                       "Y       ,         -5** ,          4***,",
                       " ,    [2.500],    [4.000],",
                       "Z       ,          1   ,              ,",
                       " ,  [.fixed.],           ,",
                       "",
                       "first  note",
                       "b",
                       "c",
                       "d",
                       "e",
                   }));
}

TEST_F(MakeTest, FourModelsShowThreeInTheBoxAndFourInTheLines) {
  // Each model has one parameter with a name of its own, so the four models share no row.
  for (const char* name : {"A", "B", "C", "D"}) Store(name, {{name, 1.5, 0.5}});
  const std::vector<std::string> lines = Exported("MAKE;A,B,C,D;CSV$");
  EXPECT_EQ(lines[0], ",A       , ,B       , ,C       , ,D       , ,");
  EXPECT_EQ(lines.size(), 6u);  // names, heads, four parameter rows
  const std::vector<std::string> box = LastLines();
  EXPECT_EQ(box[0],
            "+----------+---------------------+---------------------+---------------------+");
  EXPECT_EQ(box[1].size(), 78u);
  // Rows come from all four models; the box shows the first three.
  EXPECT_EQ(box[8],
            "| D        |                     |                     |                     |");
}

TEST_F(MakeTest, RepeatedNamesLineUpByTheirMarkers) {
  Store("A", {{"ONE", 1.0, 0.5}, {"X", 2.0, 0.5}, {"ONE", 3.0, 0.5}});
  Store("B", {{"ONE", 4.0, 0.5}, {"ONE", 5.0, 0.5}});
  EXPECT_EQ(ModelResultsStore.model[1].parameter_name[1], EngineName("Constant"));
  // The second ONE, third in A, is marked '1' to tell it from the first. That puts A's 3 / 0.5 = 6
  // beside B's 5 / 0.5 = 10 and not beside B's first constant.
  EXPECT_EQ(ModelResultsStore.model[1].marker[3], '1');
  h_.Run("MAKE;A,B$");
  const std::vector<std::string> box = LastLines();
  EXPECT_EQ(box[5], "| Constant |          1     2.000|          4     8.000|");
  EXPECT_EQ(box[6], "| X        |          2     4.000|                     |");
  EXPECT_EQ(box[7], "| Constant |          3     6.000|          5    10.000|");
}

TEST_F(MakeTest, DeleteRemovesModelsAndUnknownNamesWriteNothing) {
  h_.Run("MAKE;A$");  // the store is empty: nothing happens
  EXPECT_TRUE(LastLines().empty());
  EXPECT_TRUE(h_.Errors().empty());
  Store("A", {{"X", 1.0, 0.5}});
  Store("B", {{"X", 2.0, 0.5}});
  Store("C", {{"X", 3.0, 0.5}});
  h_.Run("MAKE;DELETE A,C$");
  EXPECT_TRUE(LastLines().empty());
  // B moves from slot 2 to slot 1, so deleting leaves no gap.
  ASSERT_EQ(ModelResultsStore.count, 1);
  EXPECT_EQ(ModelResultsStore.model[1].name, EngineName("B"));
  h_.bridge_.Clear();
  h_.Run("MAKE;A,B$");
  EXPECT_EQ(h_.Errors().size(), 2u) << h_.Dump();  // the list parser's report
  // B is in the store, yet one unknown name keeps the whole table from being written.
  EXPECT_FALSE(h_.Has("+----------+"));
  // MAKE;CSV with no export file open writes the box only.
  h_.Run("MAKE;B;CSV$");
  EXPECT_EQ(LastLines().size(), 7u);
  // Unlike a model command, MAKE leaves the switch set when it ends. With both ;CSV and ;RTF
  // given, as below, the switch ends at rich text.
  EXPECT_EQ(ExportFormatSwitch, kExportCommaSeparated);
  h_.Run("MAKE;B;CSV;RTF$");
  EXPECT_EQ(ExportFormatSwitch, kExportRichText);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
