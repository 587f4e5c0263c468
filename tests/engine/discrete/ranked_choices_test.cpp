// Ranked and best/worst responses: the exploded and best/worst logits equal survival::clogit on
// the exploded strata of simulated data (tests/oracle/discrete/make_ranks_oracle.R), and bad
// marks stop the command with their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Fits ranked and best/worst responses from simulated data and compares them with reference
// estimates, then feeds in marks that must be refused. Each case is one block of command text: the
// import, any edits to the marks, then the model command, all run in a fresh harness. Because the
// import comes first in each block, edits made for one case do not reach the next.
constexpr const char* kData = "discrete/ranks.csv";
// Ends with a line break so that further commands can be joined on directly.
std::string Import() {
  return "IMPORT;FILE=" + RegressHarness::Fixture(kData) + "$\r\n";
}
// Starts with a semicolon and has no closing $, so it fits between the ;Lhs part and a case's own
// options.
constexpr const char* kUtility = ";Choices=a,b,c,d;Rhs=x1,x2;Rh2=one";

TEST(RankedChoices, FitsEqualClogitOnTheExplodedStrata) {
  const auto ref = ReadReference("tests/oracle/discrete/ranks_reference.txt");
  // The key is the prefix of the reference entries: "bw" reads bw.b and bw.logl.
  struct Case {
    std::string command, key, line;
  };
  // VOSKAR with ;Bestworst and the BWMN command share the key "sim", since both must reach the
  // same simultaneous fit. The two ;Seq orders have references of their own.
  const std::vector<Case> cases = {
      {std::string("VOSKAR;Lhs=rank") + kUtility + ";Ranks", "ranks",
       "Model estimated using RANK data for LHS"},
      {std::string("VOSKAR;Lhs=bw") + kUtility + ";Bestworst", "sim",
       "Simultaneous choices of best and worst."},
      {std::string("BWMN;Lhs=bw") + kUtility, "sim", "Simultaneous choices of best and worst."},
      {std::string("VOSKAR;Lhs=bw") + kUtility + ";Bestworst;Seq=BW", "bw",
       "Sequential choices are best then worst."},
      {std::string("VOSKAR;Lhs=bw") + kUtility + ";Bestworst;Seq=WB", "wb",
       "Sequential choices are worst then best."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Import() + c.command + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(c.key + ".b"), RelativeOrAbsolute(1e-6),
                c.command);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(c.key + ".logl")[0], 1e-6) << c.command;
    EXPECT_TRUE(h.Has(c.line)) << c.command << "\n" << h.Dump();
  }
}

// The first situation's marks rewritten: ties above the lowest rank, a rank beyond the
// alternatives, best/worst marks that are not one best and one worst; then a tree.
TEST(RankedChoices, BadMarksStopTheCommand) {
  // The edit runs between the import and the command; an empty one leaves the data as imported.
  struct Case {
    std::string edit, command;
    int code;
    std::string text;
  };
  const std::string ranks = std::string("VOSKAR;Lhs=rank") + kUtility + ";Ranks$";
  const std::string bw = std::string("VOSKAR;Lhs=bw") + kUtility + ";Bestworst$";
  // Later CREATE commands override earlier ones. The first case ends with ranks 1, 1, 2, 3, a tie
  // at the top; the second gives rank 7 among four alternatives; the third ends with marks 1, 2,
  // 2, 0, one best and two worst. The last two leave the data alone and fail on the model
  // requested.
  const std::vector<Case> cases = {
      {"CREATE;if(_obsno<=4)rank=1$\r\nCREATE;if(_obsno=4)rank=3$\r\n"
       "CREATE;if(_obsno=3)rank=2$\r\n",
       ranks, 1050, "CLOGIT with Ranks. Obs=     1Tied ranks are not lowest."},
      {"CREATE;if(_obsno=2)rank=7$\r\n", ranks, 1050,
       "CLOGIT w/ RANKS or B/W. Obs=     1. Alt= 2. Bad rank given"},
      {"CREATE;if(_obsno<=4)bw=0$\r\nCREATE;if(_obsno=1)bw=1$\r\nCREATE;if(_obsno>=2&_obsno<=3)bw="
       "2$"
       "\r\n",
       bw, 1050, "i=    1: B/W data must be 1 for B, 2+ for W and else 0."},
      {"", std::string("VOSKAR;Lhs=rank") + kUtility + ";Ranks;Tree=ab(a,b),cd(c,d)$", 1102,
       "RANK data can only be used for 1 level (nonested) models"},
      {"", std::string("VOSKAR;Lhs=rank") + kUtility + ";Ranks;RRM$", 1052,
       "Minimum Random Regret may not use ranks or frequency data"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(Import() + c.edit + c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.edit << c.command << "\n" << h.Dump();
    // Exactly one error: the refusal must end the command without others following from it.
    EXPECT_EQ(h.Errors().size(), 1u) << h.Dump();
  }
  // Ties at the lowest rank are accepted: 1, 2, 3, 3.
  RegressHarness h;
  // Rows 1 to 4 get ranks 3, 3, 2, 1. The tie is on the largest number, which is the lowest rank,
  // so it says only that both come after the others.
  h.Run(Import() +
        "CREATE;if(_obsno=1)rank=3$\r\nCREATE;if(_obsno=2)rank=3$\r\n"
        "CREATE;if(_obsno=3)rank=2$\r\nCREATE;if(_obsno=4)rank=1$\r\n" +
        ranks);
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
