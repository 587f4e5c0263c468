// MIMIC's set-up: the listing, the 591 checks of ;Model= and of the indicators' data, and,
// with the estimation replaced by a recorder, the variable list, the start values
// (tests/oracle/limited/make_mimic_fixture.R) and the fixed-parameter map handed on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/limited/limited_hooks.h"
#include "fsrc/limited/mimic_setup.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Copies of what the set-up handed on, so that the test can compare them after the run has
// returned.
struct Recorded {
  int calls = 0;
  int type = 0;
  std::vector<int> list;  // the dependent word, then the list
  std::vector<double> start;
  std::vector<int> map;
  // One value for each entry of map that is zero or negative, in the order of map.
  std::vector<double> fixed;
};
// Kept at file level because the hook is a plain function pointer and Record can capture nothing.
// A test that reads it must reset it first.
Recorded recorded;

void Record(const MimicSpecificationRecord& mimic) {
  const ModelVariableListRecord& L = ModelVariableList;
  ++recorded.calls;
  recorded.type = NonlinearModelType;
  recorded.list.clear();
  // The entries count from 1, the dependent word first. For the model below the loop copies seven
  // words.
  for (int i = 1; i <= L.lhs_count + L.rhs_count; ++i) recorded.list.push_back(L.entry[i]);
  recorded.start = mimic.start;
  recorded.map.clear();
  recorded.fixed.clear();
  // Element 0 of the map is skipped: the parameters count from 1.
  for (std::size_t i = 1; i < mimic.map.size(); ++i) {
    const int k = mimic.map[i];
    recorded.map.push_back(k);
    // A positive entry numbers a free parameter. Otherwise its negative is the index of the fixed
    // value, so -2 reads fixed_value[2].
    if (k <= 0) recorded.fixed.push_back(mimic.fixed_value[static_cast<std::size_t>(-k)]);
  }
}

class MimicModelTest : public ::testing::Test {
 protected:
  // Reads the data again ahead of every command text, because ChecksAnswer591 sends all its cases
  // through one harness and several of them create variables or cut the sample.
  void Run(const std::string& commands) {
    h_.bridge_.Clear();
    h_.Run("RESET$\r\nREAD;File=\"" + RegressHarness::Fixture("limited/mimic_indicators.csv") +
           "\";Nobs=2000;Nvar=8;Names=1$\r\n" + commands);
  }
  // The hook is global, so it is put back here, which also happens when an ASSERT has ended the
  // test early.
  void TearDown() override { LimitedModelHandovers.estimate_mimic = installed_; }
  // Initialised when the fixture is constructed, before a test body replaces the hook.
  void (*installed_)(const MimicSpecificationRecord&) = LimitedModelHandovers.estimate_mimic;
  RegressHarness h_{900 * 1000};
};

TEST_F(MimicModelTest, ListsAndHandsOnTheModel) {
  recorded = Recorded{};
  LimitedModelHandovers.estimate_mimic = &Record;
  Run("MIMIC;Lhs=yp,yl,yr;Rhs=one,x1,x2;Model=P,L,R$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("| Multiple Indicators and Multiple Causes of a Latent Variable       |"));
  EXPECT_TRUE(h_.Has("| There are  3 indicator equations:"));
  // The count in brackets is 2 although Rhs has three names: the constant is not listed.
  EXPECT_TRUE(h_.Has("| YP       = Probit  [ 2](X1      ,X2      ,                  ...)   |"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("| YR       = Linear  [ 2](X1      ,X2      ,"));
  ASSERT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.type, 34);
  // ONE as the dependent word, then x1, x2, yp, yl, yr, ONE.
  const auto var = [](const char* n) { return FindVariable(EngineName(n)); };
  const std::vector<int> list{1, var("X1"), var("X2"), var("YP"), var("YL"), var("YR"), 1};
  EXPECT_EQ(recorded.list, list);
  const std::map<std::string, std::vector<double>> ref =
      testing::ReadReference("tests/oracle/limited/mimic_reference.txt");
  const std::vector<double>& start = ref.at("mimic_start");
  // The sizes must agree before the loop below indexes both vectors.
  ASSERT_EQ(recorded.start.size(), start.size());
  for (std::size_t i = 0; i < start.size(); ++i)
    EXPECT_NEAR(recorded.start[i], start[i], 1e-9) << i;
  // Fixed at 1: the probit's and the logit's third parameter (they have no scale) and the
  // last indicator's loading; the linear indicator's ln(1/sigma) is free.
  const std::vector<int> map{1, 2, -1, 3, 4, -2, 5, -3, 6, 7, 8, 9};
  // Twelve parameters, nine of them free and numbered 1 to 9 in order. The first nine entries are
  // three for each indicator, so entry 8, which holds -3, is the second of YR's three: its
  // loading.
  EXPECT_EQ(recorded.map, map);
  EXPECT_EQ(recorded.fixed, std::vector<double>(3, 1.0));
}

TEST_F(MimicModelTest, WithoutEstimationAnswers890) {
  // A null hook means that no estimation is installed: the set-up still prints its listing, then
  // answers with error 890.
  LimitedModelHandovers.estimate_mimic = nullptr;
  Run("MIMIC;Lhs=yp,yl,yr;Rhs=one,x1,x2;Model=P,L,R$");
  EXPECT_TRUE(h_.HasError(890, "MIMIC")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Multiple Indicators and Multiple Causes")) << h_.Dump();
}

TEST_F(MimicModelTest, ChecksAnswer591) {
  struct Case {
    // Empty for the case with too many indicators, whose text is put together in the loop from the
    // list below.
    const char* commands;
    const char* text;
  };
  // Five names four times over and one more make 21, one past the limit of 20.
  const std::string many = "yp,yl,yr,yc,yt,yp,yl,yr,yc,yt,yp,yl,yr,yc,yt,yp,yl,yr,yc,yt,yp";
  // Where the fixture's own columns would pass, a CREATE or SAMPLE ahead of the model spoils them:
  // yc+0.5 is no longer an integer, and k=3 has no variation.
  const Case cases[] = {
      {"", "MIMIC model is limited to 20 indicator variables"},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1$", "MIMIC Model requires ;MODEL=list of specs."},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1;Model=P,Q,R$",
       "Model type must be one of L, P, C, R or T in ;Model=list"},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1;Model=P,,R$",
       "Model type must be one of L, P, C, R or T in ;Model=list"},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1;Model=P L,R$",
       "Expected comma after specification in ;Model=list"},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1;Model=PL,R$",
       "Expected comma after specification in ;Model=list"},
      {"MIMIC;Lhs=yp,yl,yr;Rhs=one,x1;Model=P,L$",
       "Number of models in ;Model=... must match number of LHS"},
      {"CREATE;b2=2*yp$\r\nMIMIC;Lhs=b2,yl;Rhs=one,x1;Model=P,L$",
       "Value for binary B2       must be zero or one."},
      {"MIMIC;Lhs=yrare,yl;Rhs=one,x1;Model=P,L$",
       "Not enough variation in binary  variable YRARE"},
      {"CREATE;c=yc+0.5$\r\nMIMIC;Lhs=c,yl;Rhs=one,x1;Model=C,L$",
       "Noninteger values found for discrete variable C"},
      {"CREATE;t=yt-1$\r\nMIMIC;Lhs=yp,t;Rhs=one,x1;Model=P,T$", "Variable T        Obs="},
      {"SAMPLE;1-10$\r\nMIMIC;Lhs=yp,yr;Rhs=one,x1;Model=P,R$",
       "Sample is too small to fit a MIMIC model"},
      // Start values that would take ln 0 or divide by 0.
      {"CREATE;z=0$\r\nMIMIC;Lhs=yp,z;Rhs=one,x1;Model=P,C$",
       "Count variable Z        is zero in every observation."},
      {"CREATE;k=3$\r\nMIMIC;Lhs=yp,k;Rhs=one,x1;Model=P,R$",
       "Not enough variation in linear  variable K"},
  };
  for (const Case& c : cases) {
    std::string commands = c.commands;
    if (commands.empty())
      commands =
          "MIMIC;Lhs=" + many + ";Rhs=one,x1;Model=P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P,P$";
    Run(commands);
    EXPECT_TRUE(h_.HasError(591, c.text)) << commands << "\n" << h_.Dump();
  }
  // Eleven valid rows pass the size check.
  Run("SAMPLE;1-11$\r\nMIMIC;Lhs=yp,yr;Rhs=one,x1;Model=P,R$");
  // Ten rows are refused in the table above, so this fixes the limit from the other side. Only the
  // size error is ruled out; another answer on so few rows would not fail the test.
  EXPECT_FALSE(h_.HasError(591, "Sample is too small")) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
