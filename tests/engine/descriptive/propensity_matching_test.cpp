// MATCH after LOGIT;Hold on lalonde and PSID 1976 against R: glm's scores, the partition and
// balance tests recomputed by the documented rules, the ATT of nearest-neighbour, caliper and
// kernel matching, and Matching::Match when no scores tie
// (tests/oracle/descriptive/make_match_reference.R).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/propensity_matching.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/match_reference.txt");
  return ref;
}

const std::string kLalonde =
    "READ;FILE=" + RegressHarness::Fixture("descriptive/lalonde.csv") + "$\r\n";
const std::string kHold = "LOGIT;Lhs=treat;Rhs=one,age,educ,black,hisp,married,re74,re75;Hold$\r\n";

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  const char* p = text.c_str();
  char* end = nullptr;
  for (;;) {
    while (*p != '\0' && std::strchr("0123456789.-", *p) == nullptr) ++p;
    if (*p == '\0') break;
    const double x = std::strtod(p, &end);
    if (end == p) {
      ++p;
      continue;
    }
    v.push_back(x);
    p = end;
  }
  return v;
}

TEST(PropensityMatching, LalondeScoresBlocksBalanceAndNearestNeighbourEqualR) {
  RegressHarness h;
  h.Run(kLalonde + kHold + "MATCH;Lhs=re78;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The scores are plogis of glm's index: their moments.
  const std::vector<std::string> avg = h.LinesStarting("|   0% -   5%");
  ASSERT_EQ(avg.size(), 1u) << h.Dump();
  EXPECT_NEAR(Numbers(avg[0].substr(avg[0].find("Average score") + 13))[0],
              Ref().at("score.moments")[0], 5e-7);
  // Partition: balanced at the first iteration; PSRANGES holds R's bounds.
  EXPECT_TRUE(h.Has("Mean PSCORES are tested equal within the blocks listed below.")) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("PSRANGES");
  const std::vector<double>& rb = Ref().at("partition.bounds");
  ASSERT_EQ(B.size(), rb.size());
  for (std::size_t j = 0; j < B.size(); ++j) EXPECT_NEAR(B[j], rb[j], 1e-7);
  // The partition's block rows (F8.2, F7.4) and the balance rows of every variable.
  const std::vector<std::string> rows = h.LinesStarting(" 0.20388");
  ASSERT_EQ(rows.size(), 1u) << h.Dump();
  EXPECT_NEAR(Numbers(rows[0]).at(8), Ref().at("partition.F")[0], 0.005);
  EXPECT_NEAR(Numbers(rows[0]).at(9), Ref().at("partition.P")[0], 5e-5);
  for (const char* v : {"age", "educ", "black", "hisp", "married", "re74", "re75"}) {
    std::string name = v;
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    const std::vector<std::string> lines = h.LinesStarting((name + "        ").substr(0, 8));
    ASSERT_EQ(lines.size(), 5u) << name << "\n" << h.Dump();
    for (std::size_t j = 0; j < 5; ++j) {
      const std::vector<double> x = Numbers(lines[j].substr(8));
      EXPECT_NEAR(x.at(3), Ref().at(std::string("balance.F.") + v)[j], 0.005) << lines[j];
      EXPECT_NEAR(x.at(4), Ref().at(std::string("balance.P.") + v)[j], 5e-5) << lines[j];
    }
  }
  EXPECT_TRUE(h.Has("Variables in index have satisfied balancing (of the means).")) << h.Dump();
  // The nearest-neighbour rule (equal distances take the lower control).
  EXPECT_NEAR(RegressHarness::Scalar("TRT_EFCT"), Ref().at("att.nn")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("NTREATED"), 185);
  EXPECT_EQ(RegressHarness::Scalar("NUSED"), 445);
  EXPECT_EQ(RegressHarness::Scalar("NCONTROL"), 260);
  EXPECT_GT(RegressHarness::Scalar("SD_TRTMT"), 0.0);
  // PS_RANGE: each observation's block.
  const int ps = FindVariable(EngineName("PS_RANGE"));
  ASSERT_NE(ps, 0);
  for (int row = 1; row <= 445; ++row) {
    const double b = FetchDataCell(row, ps - 1);
    EXPECT_TRUE(b >= 1.0 && b <= 5.0) << row;
  }
}

// Every matching rule's ATT equals R's; the treated observations a caliper or kernel leaves
// without a match are left out of the estimate.
TEST(PropensityMatching, CaliperAndKernelEstimatesEqualR) {
  struct Case {
    const char* options;
    const char* key;
    const char* method_line;
  };
  const Case cases[] = {
      {";Range=-5", "att.caliper5", "| Caliper           Using distance of 0.02149"},
      {";Range=0.001", "att.caliper.001", "| Caliper           Using distance of 0.00100"},
      {";Kernel", "att.kernel",
       "| Kernel            Using Epanechnikov kernel with bandwidth = 0.0600"},
      {";Kernel;Logistic;Smooth=0.02", "att.kernel.logistic.02",
       "| Kernel            Using Logistic pdf kernel with bandwidth = 0.0200"},
      {";Kernel;Normal;Smooth=0.001", "att.kernel.normal.narrow",
       "| Kernel            Using Normal   pdf kernel with bandwidth = 0.0010"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(kLalonde + kHold + "MATCH;Lhs=re78;Nbt=2" + c.options + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(c.method_line)) << c.options << "\n" << h.Dump();
    // LOGIT's coefficients agree with glm's to about 1e-8, and the narrow kernels magnify the
    // scores' differences: relative 1e-7 (the discrete rules agree to the last digit).
    const double ref = Ref().at(c.key)[0];
    EXPECT_NEAR(RegressHarness::Scalar("TRT_EFCT"), ref, 1e-7 * std::fabs(ref)) << c.options;
    // The results box counts only the treated that found a match.
    const std::vector<std::string> box = h.LinesStarting("| Number of Treated observations =");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(Numbers(box[0])[0], Ref().at(c.key)[1]) << box[0];
  }
}

TEST(PropensityMatching, WithoutTiedScoresNearestNeighbourEqualsMatchingPackage) {
  RegressHarness h;
  h.Run(kLalonde + "LOGIT;Lhs=treat;Rhs=one,age,educ,black,hisp,married,re74,re75,u;Hold$\r\n" +
        "MATCH;Lhs=re78;Nbt=1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("TRT_EFCT"), Ref().at("u.match.att")[0], 1e-6);
  // One replication: no standard error, the interval collapses to the estimate.
  EXPECT_EQ(RegressHarness::Scalar("SD_TRTMT"), 0.0);
  EXPECT_TRUE(h.Has("| t statistic (ATT/Est.S.E.)           =       0.000000")) << h.Dump();
}

TEST(PropensityMatching, CommonSupportDropsControlsBelowTheLowestTreatedScore) {
  RegressHarness h;
  h.Run(kLalonde + kHold + "MATCH;Lhs=re78;Common;Nbt=2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NUSED"), Ref().at("common.used")[0]);
  EXPECT_TRUE(h.Has("| Number used (in common support)  =    436")) << h.Dump();
  // The dropped controls keep 0 in PS_RANGE (in the sample, not used).
  int zeros = 0;
  const int ps = FindVariable(EngineName("PS_RANGE"));
  for (int row = 1; row <= 445; ++row) zeros += FetchDataCell(row, ps - 1) == 0.0 ? 1 : 0;
  EXPECT_EQ(zeros, 445 - 436);
}

// The bootstrap is drawn in order on the engine thread and matched on the worker pool: one seed
// gives one standard error, with any number of lanes.
TEST(PropensityMatching, BootstrapStandardErrorDependsOnTheSeedOnly) {
  std::vector<double> se;
  for (int threads : {1, 4, 1}) {
    const int saved = CriterionBlockSettings.threads;
    CriterionBlockSettings.threads = threads;
    RegressHarness h;
    h.Run(kLalonde + kHold + "CALC;Ran(4711)$\r\nMATCH;Lhs=re78;Kernel;Nbt=40$");
    CriterionBlockSettings.threads = saved;
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    se.push_back(RegressHarness::Scalar("SD_TRTMT"));
  }
  EXPECT_GT(se[0], 0.0);
  EXPECT_EQ(se[0], se[1]);
  EXPECT_EQ(se[0], se[2]);
}

// PSID 1976: the first attempt splits failing blocks at their midpoints until the means agree.
TEST(PropensityMatching, PartitionSplitsFailingBlocksLikeR) {
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("limited/psid1976.csv") + "$\r\n" +
        "LOGIT;Lhs=part;Rhs=one,educ,exper;Hold$\r\nMATCH;Lhs=faminc;List;Nbt=2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Iteration  1  Mean scores are not equal in at least one cell")) << h.Dump();
  EXPECT_TRUE(h.Has("Iteration  4. Partitioning range of propensity scores into  8 intervals."));
  EXPECT_FALSE(h.Has("Iteration  5."));
  const std::vector<double> B = RegressHarness::Matrix("PSRANGES");
  const std::vector<double>& rb = Ref().at("psid.bounds");
  ASSERT_EQ(B.size(), rb.size());
  for (std::size_t j = 0; j < B.size(); ++j) EXPECT_NEAR(B[j], rb[j], 1e-6);
}

TEST(PropensityMatching, ErrorsStoreNothing) {
  struct Case {
    std::string commands;
    std::string text;
  };
  const Case cases[] = {
      {kLalonde + "MATCH;Lhs=re78$", "MATCHing command must be preceded by PROBIT or LOGIT ;Hold"},
      {kLalonde + kHold + "SAMPLE;1-100$\r\nMATCH;Lhs=re78$",
       "100 valid obs. is too small for matching analysis"},
      {kLalonde + kHold + "CREATE;IF(re78>24909 & re78<24910)treat=2$\r\nMATCH;Lhs=re78$",
       "Invalid treatment dummy: Obs/Row=     3/     3=    2.0000"},
      {kLalonde + kHold + "MATCH;Lhs=re78;Range=0.7$",
       "Unuseable value of range given with ;RANGE=value"},
      {kLalonde + kHold + "MATCH;Lhs=one$", "ONE is not a valid outcome variable."},
  };
  for (const Case& c : cases) {
    HeldSelectionEquation = HeldSelectionEquationRecord{};  // no equation held before READ
    RegressHarness h;
    h.Run(c.commands);
    EXPECT_TRUE(h.HasError(770, c.text)) << c.text << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("TRT_EFCT"), -12345.0) << c.text;
    EXPECT_EQ(RegressHarness::Matrix("PSRANGES").size(), 0u) << c.text;
  }
  // 101 valid observations are enough.
  RegressHarness h;
  h.Run(kLalonde + kHold + "SAMPLE;1-101$\r\nMATCH;Lhs=re78;Nbt=2$");
  EXPECT_FALSE(h.Has("too small for matching")) << h.Dump();
}

TEST(PropensityMatching, ConstructedIndexVariableWritesTheBoxAndStops) {
  RegressHarness h;
  h.Run(kLalonde + "LOGIT;Lhs=treat;Rhs=one,age,age*educ;Hold$\r\nMATCH;Lhs=re78$");
  EXPECT_TRUE(h.Has("* must all be existing variables, not interactions or   *")) << h.Dump();
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("Propensity Score Matching Analysis"));
}

// The rule on small samples: equal distances take the lower control; a second treated may reuse
// a control.
TEST(PropensityMatching, NearestNeighbourTiesTakeTheLowerControl) {
  MatchingSample s;
  s.score = {0.25, 0.5, 0.75, 0.875};
  s.outcome = {1.0, 10.0, 3.0, 7.0};
  s.treated = {0, 1, 0, 1};
  const MatchingOutcome o = MatchTreatedPositions(s, MatchingRule{});
  // Treated 0.5: controls 0.25 and 0.75 at 0.25 each (the lower, y = 1); treated 0.875: 0.75.
  EXPECT_DOUBLE_EQ(o.estimate, ((10.0 - 1.0) + (7.0 - 3.0)) / 2.0);
  EXPECT_EQ(o.matched_treated, 2);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
