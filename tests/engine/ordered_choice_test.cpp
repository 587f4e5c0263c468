// ORDERED end to end, against R (tests/oracle/choice/make_ordered_oracle.R): the ordered
// model of the MASS housing survey (one row per respondent, satisfaction 0-2) under the
// normal, logistic, extreme-value and Gompertz links, compared with ordinal::clm through the
// map constant = -theta(1), mu(j) = theta(j+1) - theta(1), and under the arctangent link
// against a direct maximisation in R; the cell-frequency table; the numbered errors of the
// data checks and the requests that answer 890.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace {

using testing::RegressHarness;

// The allowed gap is rel times the expected size plus abs, so entries near zero still get some
// room: for an expected 2 with rel 1e-6 and abs 1e-9 it is 2.001e-6. A length mismatch ends only
// this helper, and the calling test runs on.
void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, double rel,
                 double abs, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * std::fabs(want[i]) + abs) << what << " [" << i << "]";
}

class OrderedChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ref_ = testing::ReadReference("tests/oracle/choice/ordered_reference.txt");
    // A fatal failure here makes gtest skip the test body, so no test runs on an empty reference
    // map.
    ASSERT_FALSE(ref_.empty());
    // 1,681 and 2,000 rows: fewer variable slots per row leave room for them.
    DataAreaShape.ColumnsPerRow = 40;
  }
  // The slot count is a global that outlives the fixture, so it goes back to the default for later
  // tests in the same process.
  void TearDown() override { DataAreaShape.ColumnsPerRow = kDefaultColumnsPerRow; }
  void LoadHousing() {
    testing::LoadColumns(
        {"SAT", "INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONTH"},
        {ref_["data.sat"], ref_["data.inflm"], ref_["data.inflh"], ref_["data.apart"],
         ref_["data.atrium"], ref_["data.terrace"], ref_["data.conth"]});
  }
  // With no errors this gives an empty string, which fails a prefix check cleanly where front() on
  // an empty vector would be undefined.
  std::string FirstError() const {
    const auto e = h_.Errors();
    return e.empty() ? std::string() : e.front();
  }

  // Looking up an absent key with [] inserts an empty vector, so a misspelt key shows up as a size
  // mismatch in ExpectClose.
  std::map<std::string, std::vector<double>> ref_;
  RegressHarness h_;
};

// The text starts at the first semicolon and has no closing $, so a test puts the verb in front
// and appends options and the terminator.
constexpr const char* kHousing = ";Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,conth";

TEST_F(OrderedChoiceTest, HousingEqualsClmUnderEachLink) {
  LoadHousing();
  struct Case {
    const char* verb;
    const char* option;
    const char* link;
    const char* label;
  };
  // OLOG and ORDERED;Logit are held to the same logit reference, so the two spellings must give
  // the same fit.
  const Case cases[] = {
      {"ORDERED", "", "probit", "Normal"},
      {"OLOG", "", "logit", "Logistic"},
      {"ORDERED", ";Logit", "logit", "Logistic"},
      {"ORDERED", ";Model=Comploglog", "cloglog", "ExtValue"},
      {"ORDERED", ";Model=Gompertz", "loglog", "Gompertz"},
      {"ORDERED", ";Model=Invtan", "arctan", "ArcTngnt"},  // R's direct maximisation
  };
  for (const Case& c : cases) {
    // Output of the previous link is dropped first; otherwise its headings could satisfy the Has
    // checks below.
    h_.bridge_.Clear();
    h_.Run(std::string(c.verb) + kHousing + c.option + "$");
    const std::string key = c.link;
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ExpectClose(b, ref_[key + ".b"], 1e-6, 1e-9, key + " b");
    // The covariance is compared only for links whose reference holds one; contains asks without
    // inserting an empty entry.
    if (ref_.contains(key + ".varb"))
      ExpectClose(RegressHarness::Matrix("VARB"), ref_[key + ".varb"], 1e-5, 1e-10, key + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-8) << key;
    // Seven coefficients are followed by one threshold: three outcomes have two cut points, and
    // the constant absorbs the first. The check also guards the read of b[7].
    ASSERT_EQ(b.size(), 8u);
    ExpectClose(RegressHarness::Matrix("MU"), {b[7]}, 1e-15, 0.0, key + " MU");
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 1681.0) << key;
    EXPECT_TRUE(h_.Has("Ordered Probability Model")) << key;
    EXPECT_TRUE(h_.Has(std::string("Underlying probabilities based on ") + c.label)) << key << "\n"
                                                                                     << h_.Dump();
    EXPECT_TRUE(h_.Has("Threshold parameters for index")) << key << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has("Mu(01)|")) << key << "\n" << h_.Dump();
  }
  // The probit agrees with polr's independent fit too (its zeta are clm's theta).
  const std::vector<double> zeta = ref_["polr.probit.zeta"];
  // The loop ended on the arctangent link, so the probit is fitted again before its estimates are
  // compared.
  h_.bridge_.Clear();
  h_.Run(std::string("ORDERED") + kHousing + "$");
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 8u);
  // For example, cut points -0.5 and 0.7 would give a constant of 0.5 and a threshold of 1.2.
  EXPECT_NEAR(b[0], -zeta[0], 1e-5);
  EXPECT_NEAR(b[7], zeta[1] - zeta[0], 1e-5);
}

// The right-hand columns accumulate from the top outcome down: for SAT=01, 446 + 668 = 1114 of
// 1681, or 66.2701 percent, while the middle ones give 567 + 446 = 1013.
TEST_F(OrderedChoiceTest, CellFrequencyTableMatchesByCharacter) {
  LoadHousing();
  h_.Run(std::string("ORDERED") + kHousing + "$");
  const std::vector<std::string> want = {
      "+--------------------------------------------------------------------+",
      "|                CELL FREQUENCIES FOR ORDERED CHOICES                |",
      "+--------------------------------------------------------------------+",
      "|               Frequency        Cumulative  < =    Cumulative  > =  |",
      "|Outcome      Count    Percent   Count    Percent   Count    Percent |",
      "|----------- ------- ---------  ------- ---------  ------- --------- |",
      "|     SAT=00     567   33.7299      567   33.7299     1681  100.0000 |",
      "|     SAT=01     446   26.5318     1013   60.2617     1114   66.2701 |",
      "|     SAT=02     668   39.7383     1681  100.0000      668   39.7383 |",
      "+--------------------------------------------------------------------+",
  };
  const std::vector<std::string> lines = h_.Lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("CELL FREQUENCIES") == std::string::npos) ++at;
  ASSERT_GT(at, 0u) << h_.Dump();
  ASSERT_LE(at - 1 + want.size(), lines.size()) << h_.Dump();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[at - 1 + i], want[i]);
}

TEST_F(OrderedChoiceTest, BadDataAndUnbuiltFormsAreRefusedBeforeAnyEstimate) {
  std::vector<double> x, wide, rare, neg, y, c;
  for (int i = 0; i < 2000; ++i) {
    x.push_back(std::sin(i * 0.37));
    y.push_back(i % 3);
    wide.push_back(i % 51);              // 0..50: 51 outcomes
    rare.push_back(i == 5 ? 3 : i % 3);  // outcome 3 has one observation in 2000
    // Row 7 would be 1 by the cycle; this single negative outcome must be enough to refuse the
    // whole sample.
    neg.push_back(i == 7 ? -1 : i % 3);
    c.push_back(1);
  }
  testing::LoadColumns({"X", "Y", "WIDE", "RARE", "NEG", "C"}, {x, y, wide, rare, neg, c});
  struct Case {
    const char* command;
    const char* error;
    const char* line;  // a later error line that must appear, or ""
  };
  // The first three cases fail on the outcome's values. The other four use the valid y, so their
  // refusal comes from the option or the second Lhs name.
  const Case cases[] = {
      {"ORDERED;Lhs=wide;Rhs=one,x$", "Error    347:", ""},
      {"ORDERED;Lhs=rare;Rhs=one,x$", "Error     44:", "Empty cell:     RARE never takes value  3"},
      {"ORDERED;Lhs=neg;Rhs=one,x$", "Error    311:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Het;Hfn=x$", "Error    890:", ""},
      {"ORDERED;Lhs=y,c;Rhs=one,x$", "Error    890:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Marginal effects$", "Error    890:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Robust$", "Error    890:", ""},
  };
  for (const Case& k : cases) {
    h_.bridge_.Clear();
    // Cleared before each command, so the 5 expected below must come from this run and not from
    // the case before.
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(k.command);
    // The numbered error has to be the first one reported; the detail line, where a case names
    // one, may stand anywhere among the errors.
    EXPECT_TRUE(FirstError().starts_with(k.error)) << k.command << "\n" << h_.Dump();
    if (*k.line != '\0') {
      bool found = false;
      for (const std::string& e : h_.Errors()) found = found || e.find(k.line) != std::string::npos;
      EXPECT_TRUE(found) << k.command << "\n" << h_.Dump();
    }
    EXPECT_FALSE(h_.Has("Ordered Probability Model")) << k.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << k.command;
  }
}

}  // namespace
}  // namespace tbk
