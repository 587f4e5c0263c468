// Model lists and the verbs the pre-scan serves, whole commands through the command loop:
// SORT on mtcars against R's order(); REGRESS with EXPAND(cyl), #cyl*wt and GMN(value)
// against R's lm (tests/oracle/estimation/make_model_lists_oracle.R); the dummies deleted by
// the next model command; NAMELIST's forms and limits; ;Hold keeping its product terms and
// the check that drops them when a factor goes; SURVIVAL's choice of estimator; the labels
// of lagged and led regressors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/duration/survival_dispatch.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/transform/panel_setup.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::map<std::string, std::vector<double>> Reference() {
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(std::string(TBK_SOURCE_DIR) +
                   "/tests/oracle/estimation/model_lists_reference.txt");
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

// The error lines as the window shows them (trailing blanks removed).
std::vector<std::string> Errs(const RegressHarness& h) {
  std::vector<std::string> e = h.Errors();
  for (std::string& l : e)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  return e;
}

double Cell(int row, const char* name) {
  return FetchDataCell(row, FindVariable(EngineName(name)) - 1);
}

std::vector<double> Column(const char* name, int first, int last) {
  std::vector<double> v;
  for (int r = first; r <= last; ++r) v.push_back(Cell(r, name));
  return v;
}

// B against R's coefficients, relative tolerance tol.
void ExpectCoefficients(const std::vector<double>& expected, double tol) {
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), expected.size());
  for (std::size_t i = 0; i < B.size(); ++i)
    EXPECT_NEAR(B[i], expected[i], tol * std::fabs(expected[i])) << "b" << i + 1;
}

// ---------------------------------------------------------------- SORT

// The rows of the three columns, with the rows of tied keys in a fixed order.
std::vector<std::tuple<double, double, double>> Triples(const std::vector<double>& a,
                                                        const std::vector<double>& b,
                                                        const std::vector<double>& c,
                                                        bool descending) {
  std::vector<std::tuple<double, double, double>> t;
  for (std::size_t i = 0; i < a.size(); ++i) t.emplace_back(a[i], b[i], c[i]);
  std::stable_sort(t.begin(), t.end(), [&](const auto& x, const auto& y) {
    if (std::get<0>(x) != std::get<0>(y))
      return descending ? std::get<0>(x) > std::get<0>(y) : std::get<0>(x) < std::get<0>(y);
    return std::tie(std::get<1>(x), std::get<2>(x)) < std::tie(std::get<1>(y), std::get<2>(y));
  });
  return t;
}

TEST(SortCommand, MtcarsByWeightCarriesItsRowsAsROrderDoes) {
  std::vector<std::string> names;
  std::vector<std::vector<double>> ref;
  testing::ReadCsvColumns(RegressHarness::Fixture("estimation/mtcars_sorted_by_wt.csv"), names,
                          ref);
  ASSERT_EQ(names.size(), 6u);
  for (const bool descending : {false, true}) {
    RegressHarness h;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    const std::vector<double> cyl = Column("CYL", 1, 32);
    h.Run(descending ? "SORT;Lhs=wt;Rhs=mpg,hp;Descending$" : "SORT;Lhs=wt;Rhs=mpg,hp$");
    ASSERT_TRUE(Errs(h).empty()) << h.Dump();
    EXPECT_TRUE(h.Has("WT       was sorted carrying   2 variables.")) << h.Dump();
    const std::size_t o = descending ? 3 : 0;
    EXPECT_EQ(Column("WT", 1, 32), ref[o]);  // the keys exactly in R's order
    const auto actual =
        Triples(Column("WT", 1, 32), Column("MPG", 1, 32), Column("HP", 1, 32), descending);
    EXPECT_EQ(actual, Triples(ref[o], ref[o + 1], ref[o + 2], descending));
    // The carried rows hold the values of one original row each (ties in any order).
    EXPECT_EQ(Column("CYL", 1, 32), cyl);  // a variable not carried stays in place
  }
}

TEST(SortCommand, NeedsALhsVariableAndLeavesRowsOutsideTheSample) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  const std::vector<double> wt = Column("WT", 1, 32);
  const std::vector<double> mpg = Column("MPG", 1, 32);
  h.Run("SORT;Rhs=mpg$");
  EXPECT_TRUE(h.Has("SORT must have a LHS variable. Unable to continue.")) << h.Dump();
  EXPECT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(Column("WT", 1, 32), wt);
  h.Run("SAMPLE;1-10$\nSORT;Lhs=wt;Rhs=mpg$");
  std::vector<double> first(wt.begin(), wt.begin() + 10);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(Column("WT", 1, 10), first);
  EXPECT_EQ(Column("WT", 11, 32), std::vector<double>(wt.begin() + 10, wt.end()));
  EXPECT_EQ(Column("MPG", 11, 32), std::vector<double>(mpg.begin() + 10, mpg.end()));
}

// ---------------------------------------------------------------- EXPAND and #-terms

TEST(ExpandTerms, RegressionOnTheDummiesOfCylMatchesLm) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,EXPAND(cyl)$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  ExpectCoefficients(ref.at("expand.b"), 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), ref.at("expand.r2")[0], 1e-10);
  // The dummies of 6 and 8 are regressors; the base category 4 is a column too.
  EXPECT_GT(FindVariable(EngineName("CYL   =6")), 1);
  EXPECT_GT(FindVariable(EngineName("CYL   =4")), 1);

  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,#cyl*wt$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  ExpectCoefficients(ref.at("hashwt.b"), 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), ref.at("hashwt.r2")[0], 1e-10);
  EXPECT_GT(FindVariable(EngineName("CYL  06|")), 1);
  EXPECT_EQ(FindVariable(EngineName("CYL   =6")), 0);  // the last command's went
}

// The table shows each list's dummies under a rule and a heading that names the categorical
// variable with its base category (#k) or its multiplier (#gear*hp, #gear*wt), every row
// labelled by its category value; the stored results keep the dummies' names.
TEST(ExpandTerms, TableLabelsTheCategoriesUnderTheirVariable) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("CREATE;k=cyl+6$\nREGRESS;Lhs=mpg;Rhs=one,#k,#gear*hp,#gear*wt$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  const std::vector<std::string> lines = h.Lines();
  const auto first = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.starts_with("Constant|"); });
  ASSERT_GE(lines.end() - first, 13) << h.Dump();
  const std::string rule =
      "--------+--------------------------------------------------------------------";
  const std::vector<std::string> want = {rule, "K       | Base =10", "     12 |", "     14 |",
                                         rule, "GEAR    | * HP",     "      4 |", "      5 |",
                                         rule, "GEAR    | * WT",     "      4 |", "      5 |",
                                         rule};
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string got = first[static_cast<std::ptrdiff_t>(i) + 1];
    if (want[i].ends_with(" |")) got = got.substr(0, 9);
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, want[i]) << i << "\n" << h.Dump();
  }
  EXPECT_EQ(ResultMatrixRows().name[At(2)], EngineName("K    =12"));
  EXPECT_EQ(ResultMatrixRows().name[At(4)], EngineName("GEAR 04|"));
}

TEST(ExpandTerms, TheNextModelCommandDeletesEveryDummy) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  const int before = DataAreaShape.VariableCount;
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,#cyl,#gear*hp$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(DataAreaShape.VariableCount, before + 6);
  EXPECT_EQ(ExpandListTable.count, 2);
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  EXPECT_EQ(DataAreaShape.VariableCount, before);
  EXPECT_EQ(ExpandListTable.count, 0);
  for (const char* name : {"CYL   =4", "CYL   =6", "CYL   =8", "GEAR 03|", "GEAR 04|", "GEAR 05|"})
    EXPECT_EQ(FindVariable(EngineName(name)), 0) << name;
  EXPECT_EQ(Column("MPG", 1, 3), (std::vector<double>{21, 21, 22.8}));  // the data stay
}

// 600 dummies: more than one DELETE takes, and all of them go.
TEST(ExpandTerms, EveryDummyGoesHoweverManyThereAre) {
  RegressHarness h;
  std::vector<std::vector<double>> cols(6);
  for (int r = 1; r <= 150; ++r) {
    cols[0].push_back(r % 7);
    cols[1].push_back(r - 1);
    for (int j = 2; j < 6; ++j) cols[static_cast<std::size_t>(j)].push_back(r * j);
  }
  testing::LoadColumns({"Y", "V", "A", "B", "C", "D"}, cols);
  h.Run("REGRESS;Lhs=y;Rhs=one$");
  const int before = DataAreaShape.VariableCount;
  h.Run("REGRESS;Lhs=y;Rhs=one,#v*a,#v*b,#v*c,#v*d$");  // too many regressors: refused
  EXPECT_EQ(DataAreaShape.VariableCount, before + 600);
  h.Run("REGRESS;Lhs=y;Rhs=one$");
  EXPECT_EQ(DataAreaShape.VariableCount, before);
  EXPECT_EQ(FindVariable(EngineName("V    00|")), 0);
  EXPECT_EQ(FindVariable(EngineName("V    99~")), 0);
}

TEST(ExpandTerms, YearsAreNamedByTheYear) {
  RegressHarness h;
  RegressHarness::LoadCsv("estimation/grunfeld.csv");
  h.Run("REGRESS;Lhs=inv;Rhs=one,value,EXPAND(year)$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_GT(FindVariable(EngineName("YEAR1950")), 1);
  EXPECT_GT(FindVariable(EngineName("YEAR1954")), 1);
  EXPECT_GT(FindVariable(EngineName("YEAR1935")), 1);  // the base year, last column
  EXPECT_EQ(FindVariable(EngineName("YEAR1935")), DataAreaShape.VariableCount + 1);
  EXPECT_EQ(Cell(2, "YEAR1936"), 1.0);
  EXPECT_EQ(Cell(3, "YEAR1936"), 0.0);
}

TEST(ExpandTerms, BadItemsAreRefusedAndLeaveNoColumns) {
  struct Case {
    const char* rhs;
    const char* error;
  };
  const Case cases[] = {
      {"one,#drat", "Error    711: Variable in EXPAND(name) must be coded as integers."},
      {"one,#cyl,#vs,#am,#gear,#carb,#cyl*wt,#cyl*hp,#cyl*qsec,#cyl*drat,#cyl*disp,#vs*wt",
       "Error    713: You already have 10 EXPAND lists defined. Cannot EXPAND."},
      {"one,#cyl,wt,#cyl", "Error    712: This #variable spec. appears more than once in command."},
      {"one,#nosuch", "Error    513: Unidentified variable name in Expand(name) is NOSUCH"},
      {"one,#cyl*nosuch", "Error    513: Unidentified interaction variable in list"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("numerics/mtcars.csv");
    h.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
    const int before = DataAreaShape.VariableCount;
    h.bridge_.Clear();
    h.Run(std::string("REGRESS;Lhs=mpg;Rhs=") + c.rhs + "$");
    EXPECT_EQ(Errs(h), (std::vector<std::string>{c.error})) << c.rhs;
    EXPECT_EQ(DataAreaShape.VariableCount, before) << c.rhs;
    EXPECT_EQ(ExpandListTable.count, 0) << c.rhs;
  }
  // Without the pre-scan's permission (a list outside the model lists) the form is refused.
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("NAMELIST;Z=mpg,#cyl$");
  ASSERT_FALSE(Errs(h).empty());
  EXPECT_EQ(Errs(h).front(), "Error    540: EXPAND(name) is not a valid form in this context.");
}

// ---------------------------------------------------------------- GMN

TEST(GroupMeans, RegressionOnTheFirmMeansOfValueMatchesLm) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("estimation/grunfeld.csv");
  h.Run("CREATE;ni=20$");
  PanelDefinition = {FindVariable(EngineName("FIRM")), FindVariable(EngineName("NI")),
                     EngineName("FIRM"), EngineName("NI"), 1};
  VariableListSwitches.panel_defined = 1;
  h.Run("REGRESS;Lhs=inv;Rhs=one,value,GMN(value)$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  ExpectCoefficients(ref.at("gmn.b"), 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), ref.at("gmn.r2")[0], 1e-10);
}

// ---------------------------------------------------------------- NAMELIST

std::vector<std::string> NamelistNames() {
  std::vector<std::string> n;
  for (int k = 1; k <= NamelistTable.count; ++k) n.push_back(NamelistTable.name[k].str());
  return n;
}
std::vector<int> Members(const char* name) {
  const int k = FindNamelist(EngineName(name));
  std::vector<int> m;
  for (int i = 1; k > 0 && i <= NamelistTable.size[k]; ++i) m.push_back(NamelistTable.member[k][i]);
  return m;
}
int V(const char* name) {
  return FindVariable(EngineName(name));
}

TEST(Namelist, DefinitionsCombinationsAndDeletion) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("NAMELIST;X=mpg,cyl,disp;Y=hp,disp,mpg,wt;A=AND(X,Y);O=OR(X,Y);E=XOR(X,Y)$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(Members("A"), (std::vector<int>{V("MPG"), V("DISP")}));
  EXPECT_EQ(Members("O"), (std::vector<int>{V("MPG"), V("CYL"), V("DISP"), V("HP"), V("WT")}));
  EXPECT_EQ(Members("E"), (std::vector<int>{V("CYL"), V("HP"), V("WT")}));
  // A namelist in a namelist stands for its members; AND without its ")" is read as well.
  h.Run("NAMELIST;X=X,qsec;C2=AND(X,Y$");
  EXPECT_EQ(Members("X"), (std::vector<int>{V("MPG"), V("CYL"), V("DISP"), V("QSEC")}));
  EXPECT_EQ(Members("C2"), (std::vector<int>{V("MPG"), V("DISP")}));
  h.Run("NAMELIST;DELETE=X,A$");
  EXPECT_EQ(NamelistNames(), (std::vector<std::string>{"Y", "O", "E", "C2"}));
  EXPECT_EQ(Members("Y"), (std::vector<int>{V("HP"), V("DISP"), V("MPG"), V("WT")}));
  h.Run("NAMELIST;DELETE=Y,O,E,C2$");
  EXPECT_EQ(NamelistTable.count, 0);
  h.bridge_.Clear();
  h.Run("NAMELIST;DELETE$");
  EXPECT_TRUE(Errs(h).empty()) << h.Dump();
}

TEST(Namelist, LimitsAndSyntaxErrors) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  std::string many = "NAMELIST;L1=mpg";
  for (int k = 2; k <= 151; ++k) many += ",mpg";
  h.Run(many + "$");
  h.Run("NAMELIST;L2 mpg,cyl$");
  h.Run("NAMELIST;L3=mpg,nosuch$");
  h.Run("NAMELIST;(NEW L4=n1$");
  h.Run("NAMELIST;MPG=cyl$");
  EXPECT_EQ(NamelistTable.count, 0);  // a refused definition makes nothing
  std::vector<std::string> e = Errs(h);
  ASSERT_GE(e.size(), 5u) << h.Dump();
  EXPECT_EQ(e[0], "Error     78: NAMELIST - Namelist may contain up to 100 variable names.");
  EXPECT_EQ(e[1], "Error     75: NAMELIST: Syntax error. Expected = or DELETE not found.");
  EXPECT_EQ(e[e.size() - 3], e[1]);  // (NEW without its ")"
  EXPECT_EQ(e[e.size() - 4],
            "Error     77: NAMELIST - name in a namelist is not a valid variable name.");
  EXPECT_EQ(e.back(), "Error     48: NAMELIST; name conflict.  Could not construct namelist.");
  std::string text = "NAMELIST";
  for (int k = 1; k <= 25; ++k) text += ";L" + std::to_string(k) + "=mpg";
  h.bridge_.Clear();
  h.Run(text + "$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(NamelistTable.count, 25);
  h.Run("NAMELIST;L26=mpg$");
  EXPECT_EQ(Errs(h),
            (std::vector<std::string>{
                "Error     74: NAMELIST - Table is full; can only keep 10 NAMELISTs. (PDL)"}));
  // A deleted list's place is taken again.
  h.Run("NAMELIST;DELETE=L3;L26=cyl$");
  EXPECT_EQ(NamelistTable.count, 25);
  EXPECT_EQ(Members("L26"), (std::vector<int>{V("CYL")}));
}

TEST(Namelist, NewVariablesOverEveryRow) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("SAMPLE;1-5$\nNAMELIST;(NEW=U) Z=z1,z2$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(Members("Z"), (std::vector<int>{V("Z1"), V("Z2")}));
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  for (int r = 1; r <= 32; ++r) {
    EXPECT_GT(Cell(r, "Z1"), 0.0);
    EXPECT_LT(Cell(r, "Z2"), 1.0);
  }
  h.Run("NAMELIST;(NEW=0);W=w1$");
  EXPECT_EQ(Column("W1", 1, 32), std::vector<double>(32, 0.0));
  h.Run("NAMELIST;(NEW) M=m1$");
  EXPECT_EQ(Cell(7, "M1"), -999.0);
  // An existing variable is cleared only when the user says so.
  h.bridge_.yes_no_answer = 'N';
  h.Run("NAMELIST;(NEW) Q=mpg$");
  EXPECT_EQ(Cell(1, "MPG"), 21.0);
  EXPECT_EQ(h.bridge_.questions.back(), "OK to clear existing variables for new list?");
  h.Run("NAMELIST;(NEW) Q=qq;Y=AND(Z,W)$");  // nothing after the one definition
  EXPECT_EQ(FindNamelist(EngineName("Y")), 0);
  h.bridge_.Clear();
  h.Run("NAMELIST;(NEW) R=OR(Z,W)$");
  EXPECT_EQ(Errs(h), (std::vector<std::string>{
                         "Error    805: NAMELIST;(NEW) Cannot use OR/XOR/AND constructions."}));
}

// The whole command outlives the CREATE of each new variable, however long it is.
TEST(Namelist, ALongNewCommandKeepsItsLaterNames) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("NAMELIST;(NEW) Z=n1," + std::string(2100, ',') + "n2,n3$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(Members("Z"), (std::vector<int>{V("N1"), V("N2"), V("N3")}));
}

// ---------------------------------------------------------------- ;Hold and kept product terms

TEST(ProductTerms, HoldKeepsItsTermsAndADeletedFactorDropsWhatUsedThem) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("NAMELIST;Z=wt*hp$\nREGRESS;Lhs=mpg;Rhs=one,qsec,wt*hp;Hold$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(HeldSelectionEquation.kind, 99);
  // The term of the namelist and the held equation's term are one entry, element 941.
  EXPECT_EQ(NamelistTermTable.Count(), 1);
  EXPECT_EQ(HeldSelectionEquation.variable, (std::vector<int>{1, V("QSEC"), 941}));
  EXPECT_EQ(HeldSelectionEquation.first_word, V("MPG"));
  EXPECT_EQ(HeldSelectionEquation.coefficient, RegressHarness::Matrix("B"));
  const std::vector<double> varb = RegressHarness::Matrix("VARB");
  EXPECT_EQ(HeldSelectionEquation.covariance,
            (std::vector<double>{varb[0], varb[3], varb[4], varb[6], varb[7], varb[8]}));
  EXPECT_NEAR(HeldSelectionEquation.variance, RegressHarness::Scalar("SSQRD"), 1e-12);
  // Another model command re-binds the kept term by name: it outlives the command.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt$");
  EXPECT_EQ(HeldSelectionEquation.kind, 99);
  EXPECT_EQ(NamelistTermTable.Count(), 1);
  h.Run("REGRESS;Lhs=mpg;Rhs=one,Z$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 2.0);

  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt*hp$\nDELETE;wt$");
  h.bridge_.Clear();
  h.Run("DSTAT;Rhs=hp$");
  const std::vector<std::string> e = Errs(h);
  ASSERT_EQ(e.size(), 3u) << h.Dump();
  // (the message buffer shows 59 characters of the text)
  EXPECT_EQ(e[0], "Error    794: Interaction variable no longer exists. Last model is unusea");
  EXPECT_EQ(e[1], "Error    794: Eqn. kept with ;HOLD no longer useable. Int.varbl missing.");
  EXPECT_EQ(e[2], "Error    794: Namelist Z        no longer useable. Int. var. is missing.");
  EXPECT_EQ(HeldSelectionEquation.kind, 0);
  EXPECT_EQ(NamelistTable.count, 0);
  EXPECT_EQ(NamelistTermTable.Count(), 0);
}

// ---------------------------------------------------------------- SURVIVAL

// SURVIVAL runs the estimator its lists and distribution type ask for; each case looks for a
// line that only the chosen estimator writes (the life table's stratum counts, the parametric
// models' percentiles, notes or refusals, the Cox model's box or its refusals).
TEST(SurvivalDispatch, ChoosesItsEstimatorFromTheListsAndTheDistribution) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("CREATE;lmpg=Log(mpg)$");
  struct Case {
    const char* command;
    const char* written;
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=mpg$", "in stratum ="},
      {"SURVIVAL;Lhs=lmpg;Rhs=one,wt;Model=Weibull$", "Percentiles  of  survival  distribution"},
      {"SURVIVAL;Lhs=mpg;Rhs=one,wt;Model=P;Start=-3,0,0.05$",
       "Proportional hazards form of Gompertz"},                                       // 11
      {"SURVIVAL;Lhs=mpg;Rhs=one,wt;Model=I$", "SURV:inv.gauss must be in log form"},  // 30
      // Type 8: the Cox model, which alone of the three refuses ;Model=.
      {"SURVIVAL;Lhs=mpg;Rhs=one,wt;Model=B$", "SURVIVAL;Model is not available"},
      {"SURVIVAL;Lhs=mpg;Rhs=wt$", "Cox Proportional Hazard Model"},  // 0
      {"SURVIVAL;Lhs=mpg;Tvc=hp$", "T.V.C.-1"},                       // ;TVC alone: the Cox model
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_TRUE(h.Has(c.written)) << c.command << "\n" << h.Dump();
  }
  EXPECT_EQ(ChooseSurvivalEstimator(0, 0, 2), SurvivalEstimator::kNonparametric);
  EXPECT_EQ(ChooseSurvivalEstimator(1, 0, -3), SurvivalEstimator::kParametric);
  EXPECT_EQ(ChooseSurvivalEstimator(1, 0, 7), SurvivalEstimator::kParametric);
  EXPECT_EQ(ChooseSurvivalEstimator(1, 0, 12), SurvivalEstimator::kProportionalHazards);
  EXPECT_EQ(ChooseSurvivalEstimator(0, 2, 31), SurvivalEstimator::kProportionalHazards);
}

// ---------------------------------------------------------------- lags and leads

// A lagged or led regressor is labelled by its variable and shift wherever its name shows: the
// coefficient table's rows, the stored row names and the listing's column heading.
TEST(LagTerms, RowsAndListingsNameTheVariableAndItsShift) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt[-1],disp[+2]$");
  ASSERT_TRUE(Errs(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("  WT[-1]|")) << h.Dump();
  EXPECT_TRUE(h.Has("DISP[+2]|")) << h.Dump();
  EXPECT_EQ(ResultMatrixRows().name[At(2)], EngineName("WT[-1]"));
  EXPECT_EQ(ResultMatrixRows().name[At(3)], EngineName("DISP[+2]"));
  h.bridge_.Clear();
  h.Run("LIST;wt,wt[-1]$");
  EXPECT_TRUE(h.Has("          WT      WT[-1]")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
