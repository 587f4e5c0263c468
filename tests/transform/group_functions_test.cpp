// CREATE's panel group functions: every statistic of the Orange trees against R (by stratum,
// by fixed group size and by key), the group sizes, lags, period values, logit probabilities
// and key groups of small fixtures, missing values and a product overflow, the refusals with
// their texts, the words left for replications and panel models, and the panel check.
#include "fsrc/transform/group_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "tests/transform/create_test_fixture.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

class GroupFunctionsTest : public CreateTestBase {
 protected:
  GroupFunctionsTest() : CreateTestBase(200) {}
  void SetUp() override {
    CreateTestBase::SetUp();
    BootstrapAccumulator = BootstrapAccumulatorRecord{};
    PanelSetup = PanelSetupRecord{};
    CurrentCommandNumber = kVerbCreate;
  }
  // The Orange trees: TREE, AGE, C (circumference), W (weights summing to 7 in each tree)
  // and the namelist XL = ONE, AGE.
  OracleCsv Orange() {
    OracleCsv csv("create/orange_groups.csv");
    Rows(csv.size());
    Variable("TREE", csv.Column("tree"));
    Variable("AGE", csv.Column("age"));
    Variable("C", csv.Column("circumference"));
    Variable("W", csv.Column("w"));
    Namelist("XL", {"ONE", "AGE"});
    return csv;
  }
  std::string Message() const {
    const auto lines = bridge_.OutputTexts();
    return lines.empty() ? std::string() : lines.back().substr(14);
  }
};

void ExpectColumn(const std::vector<double>& got, const std::vector<double>& want, double tol,
                  const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol * std::max(1.0, std::fabs(want[i])))
        << what << " row " << i + 1;
}

// Each keyword with each grouping against the column R computed by tree.
TEST_F(GroupFunctionsTest, OrangeTreesAgreeWithR) {
  const OracleCsv csv = Orange();
  const int n = csv.size();
  const char* keywords[] = {"MEAN", "DEVS", "LAGS", "DIFF", "SIZE", "NMBR", "INDX",
                            "SUMS", "OBS1", "OBS5", "LAST", "CHG1", "CHG0", "TMAX",
                            "XMAX", "TMIN", "XMIN", "PROD", "ROBS"};
  for (const std::string spec : {"STR=TREE", "PDS=7"}) {
    for (const std::string k : keywords) {
      Run("R=GROUP" + k + "(C," + spec + ")$");
      ASSERT_TRUE(Errors().empty()) << k << " " << spec;
      ExpectColumn(Column("R", n), csv.Column(k), 1e-12, k + " " + spec);
    }
    Run("P=GROUPPRED(C[XL]," + spec + ")$");
    Run("E=GROUPRESL(C[XL]," + spec + ")$");
    ASSERT_TRUE(Errors().empty()) << spec;
    ExpectColumn(Column("P", n), csv.Column("PRED"), 1e-10, "PRED " + spec);
    ExpectColumn(Column("E", n), csv.Column("RESL"), 1e-10, "RESL " + spec);
    Run("WM=GROUPMEAN(C[W]," + spec + ")$");
    ExpectColumn(Column("WM", n), csv.Column("WMEAN"), 1e-12, "weighted " + spec);
  }
  Run("R=GROUPMEAN(C,KEY=TREE)$");
  EXPECT_TRUE(Errors().empty());
  ExpectColumn(Column("R", n), csv.Column("MEAN"), 1e-12, "KEY");
  Run("R=MNL_PROBS(C,STR=TREE)$");  // the MNL_P spelling of GROUPROBS
  ExpectColumn(Column("R", n), csv.Column("ROBS"), 1e-12, "MNL_PROBS");
  // The one-argument forms group by their own variable.
  Run("R=GROUPSIZE(TREE)$");
  ExpectColumn(Column("R", n), csv.Column("SIZE"), 0, "SIZE(TREE)");
  Run("R=GROUPINDX(TREE)$");
  ExpectColumn(Column("R", n), csv.Column("INDX"), 0, "INDX(TREE)");
  Run("SZ=GROUPSIZE(TREE)$");
  Run("R=GROUPNMBR(SZ)$");
  EXPECT_TRUE(Errors().empty()) << Message();
  ExpectColumn(Column("R", n), csv.Column("NMBR"), 0, "NMBR(SZ)");
}

// Keys need not stand together: the rows of the trees shuffled give the same means.
TEST_F(GroupFunctionsTest, KeyGroupsWhereverTheyStand) {
  const OracleCsv csv("create/orange_groups.csv");
  const std::vector<double> tree = csv.Column("tree"), c = csv.Column("circumference"),
                            mean = csv.Column("MEAN");
  const int n = csv.size();
  std::vector<double> t2, c2, m2;
  for (int i = 0; i < n; ++i) {
    const int j = (i * 12) % n;  // 12 and 35 are coprime: a permutation
    t2.push_back(tree[j]);
    c2.push_back(c[j]);
    m2.push_back(mean[j]);
  }
  Rows(n);
  Variable("TREE", t2);
  Variable("C", c2);
  Run("M=GROUPMEAN(C,KEY=TREE)$");
  ExpectColumn(Column("M", n), m2, 1e-12, "shuffled keys");
  EXPECT_EQ(BootstrapAccumulator.groups, 5);
  // 1, 2, 1 (and a key within 1e-6 of the first): rows 1, 3 and 4 form one group.
  Rows(4);
  Variable("K", {1, 2, 1, 1 + 5e-7});
  Variable("X", {2, 7, 4, 6});
  Run("M=GROUPMEAN(X,KEY=K)$");
  EXPECT_EQ(Column("M", 4), (std::vector<double>{4, 7, 4, 4}));
}

TEST_F(GroupFunctionsTest, SizesLagsPeriodValuesAndProbabilities) {
  Rows(9);
  const int x = Variable("X", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Run("T=GROUPSIZE(X,PDS=3)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Column("T", 9), std::vector<double>(9, 3.0));
  EXPECT_EQ(BootstrapAccumulator.groups, 3);
  EXPECT_EQ(BootstrapAccumulator.periods, -FindVariable(EngineName("T")));
  EXPECT_EQ(PanelSetup.group_count, 0);  // recorded only with the mark after the "$"
  Run("L=GROUPLAGS(X,PDS=3)$");
  EXPECT_EQ(Column("L", 9), (std::vector<double>{-999, 1, 2, -999, 4, 5, -999, 7, 8}));
  // The partial last group (of 4) has no fifth value.
  Run("O=GROUPOBS5(X,PDS=5)$");
  EXPECT_EQ(Column("O", 9), (std::vector<double>{5, 5, 5, 5, 5, -999, -999, -999, -999}));
  EXPECT_EQ(BootstrapAccumulator.groups, 2);
  StoreDataCell(1, x - 1, 0.0);
  StoreDataCell(2, x - 1, std::log(3.0));
  Run("P=GROUPROBS(X,PDS=2)$");
  EXPECT_NEAR(Cell("P", 1), 0.25, 1e-15);
  EXPECT_NEAR(Cell("P", 2), 0.75, 1e-15);
  // A group size equal to the sample is refused and nothing is stored.
  Run("Q=GROUPMEAN(X,PDS=9)$");
  EXPECT_EQ(Errors(), std::vector<int>{512});
  EXPECT_EQ(Message(), "Nonsense value for group size. Cannot continue");
  EXPECT_EQ(FindVariable(EngineName("Q")), 0);
}

// Missing values: not counted, missing results for their own rows; the extremes take the
// missing-value code as a value; a product beyond e^300 is missing for its whole group.
TEST_F(GroupFunctionsTest, MissingValuesAndProductOverflow) {
  Rows(13);
  Variable("X", {1, -999, 3, 1e18, 1e18, 1e18, 1e18, 1e18, 1e18, 1e18, 1e18, 2, 5});
  Variable("G", {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3});
  Run("M=GROUPMEAN(X,PDS=3)$");
  EXPECT_EQ(Cell("M", 1), 2.0);
  EXPECT_EQ(Cell("M", 2), -999.0);
  Run("XN=GROUPXMIN(X,PDS=3)$");
  EXPECT_EQ(Column("XN", 3), (std::vector<double>{-999, -999, -999}));
  Run("T=GROUPTMIN(X,PDS=3)$");
  EXPECT_EQ(Column("T", 3), (std::vector<double>{2, -999, 2}));
  // Eight values of 1e18 pass e^300: the whole second group gets the missing value and the
  // third group starts after it.
  Run("P=GROUPPROD(X,STR=G)$");
  EXPECT_EQ(Column("P", 13), (std::vector<double>{3, -999, 3, -999, -999, -999, -999, -999, -999,
                                                  -999, -999, 10, 10}));
  Run("D=GROUPDIFF(X,PDS=3)$");
  EXPECT_EQ(Cell("D", 3), -999.0);  // the previous value is missing
}

// Every refusal of the argument reader, each with its text.
TEST_F(GroupFunctionsTest, RefusalsAndTheirTexts) {
  Rows(4);
  Run("M=GROUPMEAN(X,PDS=2)$");
  EXPECT_EQ(Message(), "No variables exist yet. Cannot compute group variables");
  Variable("X", {1, 2, 3, 4});
  Variable("G", {1, 1, 2, 2});
  Variable("K", {1, -999, 2, 2});
  Namelist("L2", {"X", "G"});
  Namelist("L1", {"X"});
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"M=GROUPMEAN(X)$", "Group means fn. must provide variable and panel spec."},
      {"M=GROUPPRED(X,PDS=2)$", "Group fns PRED and RESL must provide [list]."},
      {"M=GROUPPRED(X[L2,PDS=2)$", "Did not find closing ] in Pred...[list]"},
      {"M=GROUPRESL(X[NOPE],PDS=2)$", "Did not find namelist in [list] in table."},
      {"M=GROUPSUMS(X[G,PDS=2)$", "Did not find closing ] in Sums...[weights]"},
      {"M=GROUPMEAN(X[NOPE],PDS=2)$", "Did not find weighting variable in table."},
      {"M=GROUPLAGS(X[G],PDS=2)$", "Weights in Group... only used for SUMS/MEAN/DEVS."},
      {"M=GROUPMEAN(NOPE,PDS=2)$", "Group means: Variable does not exist in data set yet."},
      {"X=GROUPMEAN(X,PDS=2)$", "Cannot replace variable with own means. Use a new name."},
      {"L1=GROUPMEAN(L2,PDS=2)$", "NewList=Group...(OldList,...) Lists must be same size."},
      {"M=GROUPMEAN(X,ABC=2)$", "Group means panel spec must be ;STR=spec or ;PDS=spec"},
      {"M=GROUPMEAN(X,PDS=Q7)$", "GroupMeans(Variable,pds). Pds is not a # or variable."},
      {"M=GROUPMEAN(X,STR=K)$", "STR/SET variable has missing values. Cannot continue."},
      {"M=GROUPMEAN(X,KEY=K)$", "KEY variable has missing values. Cannot continue."},
      {"M=GROUPSUMS(X,KEY=G)$", "KEY= gives group means only. Use STR= or PDS= for others."},
      {"M=GROUPMEAN(X,PDS=0)$", "Nonsense value for group size. Cannot continue"},
  };
  for (const auto& c : cases) {
    Run(c.command);
    EXPECT_EQ(Errors(), std::vector<int>{512}) << c.command;
    EXPECT_EQ(Message(), c.text) << c.command;
    EXPECT_EQ(FindVariable(EngineName("M")), 0) << c.command;
  }
  Run("LONGNAME9=GROUPMEAN(X,PDS=2)$");
  EXPECT_EQ(Errors(), std::vector<int>{402});
  // A namelist into a namelist of the same size, member by member.
  Variable("A", {0, 0, 0, 0});
  Variable("B", {0, 0, 0, 0});
  Namelist("AB", {"A", "B"});
  Run("AB=GROUPSUMS(L2,PDS=2)$");
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Column("A", 4), (std::vector<double>{3, 3, 7, 7}));
  EXPECT_EQ(Column("B", 4), (std::vector<double>{2, 2, 4, 4}));
  // No free column for a new target.
  DataAreaShape.ColumnsPerRow = DataAreaShape.VariableCount;
  Run("M=GROUPMEAN(X,PDS=2)$");
  EXPECT_EQ(Message(), "Data area is full. No room to store group means var.");
}

// With every column in use, a stratum grouping into an existing variable changes no cell
// but the target's, and a refused one changes none.
TEST_F(GroupFunctionsTest, StrataChangeNoOtherCell) {
  Rows(6);
  DataAreaShape.ColumnsPerRow = 3;
  DataAreaShape.CellCount = 3 * 6;
  Variable("ID", {4, 4, 4, 9, 9, 2});
  Variable("T", {0, 0, 0, 0, 0, 0});
  Variable("X", {5, 6, 7, 8, 9, 10});
  const auto first18 = [] {
    std::vector<double> v;
    for (std::int64_t c = 1; c <= 18; ++c) v.push_back(DataCellValue(c));
    return v;
  };
  const std::vector<double> before = first18();
  Run("T=GROUPSIZE(ID)$");
  EXPECT_TRUE(Errors().empty());
  std::vector<double> expected = before;
  const double sizes[] = {3, 3, 3, 2, 2, 1};
  for (int r = 0; r < 6; ++r) expected[static_cast<std::size_t>(r * 3 + 1)] = sizes[r];
  EXPECT_EQ(first18(), expected);
  StoreDataCell(5, 1, -999.0);
  Run("T=GROUPINDX(ID)$");
  EXPECT_EQ(Errors(), std::vector<int>{512});
  EXPECT_EQ(Column("T", 6), (std::vector<double>{3, 3, 3, 2, 2, 1}));
}

// GROUPSIZE with the letter "a" after the "$" records the grouping for the model commands,
// except under SETCHOICE.
TEST_F(GroupFunctionsTest, MarkedGroupSizeRecordsThePanel) {
  Rows(6);
  Variable("ID", {4, 4, 4, 9, 9, 2});
  Variable("X", {1, 2, 3, 4, 5, 6});
  CommandBuffer.Assign("TI=GROUPSIZE(ID)$a");
  RunCreateCommand();
  EXPECT_EQ(PanelSetup.group_count, 3);
  EXPECT_EQ(PanelSetup.period_word, -FindVariable(EngineName("TI")));
  CommandBuffer.Assign("T2=GROUPSIZE(X,PDS=2)$a");
  RunCreateCommand();
  EXPECT_EQ(PanelSetup.group_count, 3);
  EXPECT_EQ(PanelSetup.period_word, 2);
  PanelSetup = PanelSetupRecord{};
  CurrentCommandNumber = kVerbSetChoice;
  CommandBuffer.Assign("T3=GROUPSIZE(ID)$a");
  RunCreateCommand();
  EXPECT_EQ(PanelSetup.group_count, 0);
  EXPECT_EQ(Column("T3", 6), (std::vector<double>{3, 3, 3, 2, 2, 1}));
}

TEST_F(GroupFunctionsTest, KeywordTableAndNameSplitting) {
  EXPECT_EQ(GroupFunctionCodeOf("OBS7"), 17);
  EXPECT_EQ(GroupFunctionCodeOf("CHG3"), 23);
  EXPECT_EQ(GroupFunctionCodeOf("ABCD"), kGroupMeans);
  EXPECT_EQ(GroupFunctionLabel(kGroupLogitProbability), "MVOskarProbs");
  std::vector<EngineName> names{EngineName("FIRST")};
  int count = 0;
  SplitNameList("AB, CD,,LONGNAME99", names, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(names, (std::vector<EngineName>{EngineName("FIRST"), EngineName("AB"), EngineName("CD"),
                                            EngineName("LONGNAME")}));
}

TEST_F(GroupFunctionsTest, PanelCheckOfTheModelCommands) {
  Rows(6);
  const int t = Variable("T", {2, 2, 3, 3, 3, 1});
  int groups = 0, size = 0, err = 0;
  PanelSetup.period_word = 3;
  CheckPanelGroupSizes(groups, size, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(groups, 2);
  PanelSetup.period_word = 4;
  CheckPanelGroupSizes(groups, size, err);
  EXPECT_EQ(Message(), "Sample is not a multiple of fixed group size in panel");
  PanelSetup.period_word = -t;
  CheckPanelGroupSizes(groups, size, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(groups, 3);
  EXPECT_EQ(size, 3);
  StoreDataCell(6, t - 1, 2.0);
  CheckPanelGroupSizes(groups, size, err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(Message(), "Sample does not end with an even count for a group.");
  StoreDataCell(3, t - 1, 0.0);
  CheckPanelGroupSizes(groups, size, err);
  EXPECT_EQ(Message(), "Counter variable for panel takes a nonpositive value");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
