// Willingness-to-pay ratios of the conditional and random regret logits (;WTP=) kept in WTP_I,
// against R (tests/oracle/discrete/make_wtp_oracle.R), and the refusals of the ;WTP reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Fits one travel data set with two commands, VOSKAR and RRLO, and checks the matrix WTP_I that
// ;WTP fills, column 0 for the chosen alternative and column 1 for train. A second test hands the
// ;WTP reader bad ratios and expects a particular error for each. The $ that closes this shared
// tail ends the command, so the text put before it must not contain one.
constexpr const char* kTail =
    ";Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;WTP=wait/gcost,train[wait/gcost]$";

// Column c (0-based) of a matrix of two columns held by rows.
std::vector<double> Column(const std::vector<double>& m, std::size_t c) {
  std::vector<double> out;
  // Row r sits at positions 2r and 2r+1, so starting at c and stepping by 2 stays in one column:
  // {1,2,3,4} with c = 1 gives {2,4}.
  for (std::size_t i = c; i < m.size(); i += 2) out.push_back(m[i]);
  return out;
}

TEST(ChoiceWtp, RatiosEqualRsForTheLinearAndRegretForms) {
  const auto ref = ReadReference("tests/oracle/discrete/wtp_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string("VOSKAR;Lhs=choice") + kTail);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> linear = RegressHarness::Matrix("WTP_I");
  // 210 rows of 2 ratios. In the linear form the ratio is the same for all rows, so one reference
  // value is repeated 210 times; the regret form below has a reference value per row.
  ASSERT_EQ(linear.size(), 420u);
  // Kept in single precision.
  ExpectClose(Column(linear, 0), std::vector<double>(210, ref.at("linear")[0]),
              RelativeOrAbsolute(1e-6), "linear, chosen");
  ExpectClose(Column(linear, 1), std::vector<double>(210, ref.at("linear")[0]),
              RelativeOrAbsolute(1e-6), "linear, train");
  h.bridge_.Clear();
  h.Run(std::string("RRLO;Lhs=choice") + kTail);
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> regret = RegressHarness::Matrix("WTP_I");
  ExpectClose(Column(regret, 0), ref.at("regret.chosen"), RelativeOrAbsolute(2e-6),
              "regret, chosen");
  ExpectClose(Column(regret, 1), ref.at("regret.train"), RelativeOrAbsolute(2e-6), "regret, train");
}

TEST(ChoiceWtp, BadSpecsAreRefused) {
  const std::string head = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;WTP=";
  struct Case {
    std::string spec;
    int code;
    std::string text;
  };
  // The first two break the syntax, lacking the slash or the closing bracket; the others parse but
  // name an alternative or variable absent from head.
  const std::vector<Case> cases = {
      {"waitgcost", 1138, "WTP spec must be tvar/cvar or alt[tvar/cvar]."},
      {"train[wait/gcost", 1138, "WTP spec must be tvar/cvar or alt[tvar/cvar]."},
      {"plane[wait/gcost]", 1139, "Alt name in WTP spec is unknown"},
      {"time/gcost", 1140, "T variable name in  Tvar/Cvar is not in model"},
      {"wait/cost", 1141, "C variable name in  Tvar/Cvar is not in model"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(head + c.spec + "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.spec << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
