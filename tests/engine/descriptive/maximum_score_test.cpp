// MSCORE on PSID 1976 (participation on education) against a brute-force maximum over a fine
// grid of directions in R (tests/oracle/descriptive/make_mscore_reference.R), its settings and
// errors, and the line search's nodes against the list insertion they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/descriptive/maximum_score.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/random.h"
#include "platform/recio/units.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/mscore_reference.txt");
  return ref;
}

const std::string kPsid = "READ;FILE=" + RegressHarness::Fixture("limited/psid1976.csv") + "$\r\n";

TEST(MaximumScore, TwoParameterEstimateAttainsTheBruteForceMaximum) {
  RegressHarness h;
  h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ;Nbt=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("SCORE"), Ref().at("max.raw")[0], 1e-12);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0] * b[0] + b[1] * b[1], 1.0, 1e-12);
  const double angle = std::atan2(b[1], b[0]);
  EXPECT_GE(angle, Ref().at("arc")[0] - 1e-5);
  EXPECT_LE(angle, Ref().at("arc")[1] + 1e-5);
  // The score box: naive, start and maximum, raw and normalised.
  EXPECT_TRUE(h.Has("|            Raw     0.13679      0.13679       0.18194            |"))
      << h.Dump();
  EXPECT_TRUE(h.Has("|     Normalized     0.56839      0.56839       0.59097            |"));
  EXPECT_TRUE(h.Has("| End Game Iterations  =     1      Bootstrap Estimates  =     5   |"));
  // The prediction table is table(y, x'b > 0).
  const std::vector<double>& t = Ref().at("table");
  const std::string row0 = h.LinesStarting("|  0   |").at(0);
  const std::string row1 = h.LinesStarting("|  1   |").at(0);
  EXPECT_EQ(std::stoi(row0.substr(8, 7)), t[0]) << row0;
  EXPECT_EQ(std::stoi(row0.substr(25, 7)), t[1]) << row0;
  EXPECT_EQ(std::stoi(row1.substr(8, 7)), t[2]) << row1;
  EXPECT_EQ(std::stoi(row1.substr(25, 7)), t[3]) << row1;
}

// The seed is fixed: the same command gives the same output, bootstrap included, whatever the
// number of lanes the bootstrap's searches run on.
TEST(MaximumScore, RunsAreReproducible) {
  std::vector<std::string> runs;
  for (const int threads : {1, 4}) {
    const int saved = CriterionBlockSettings.threads;
    CriterionBlockSettings.threads = threads;
    RegressHarness h;
    h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ,age,kids5;Nbt=3$\r\n" +
          "MSCORE;Lhs=part;Rhs=one,educ,age,kids5;Nbt=3$");
    CriterionBlockSettings.threads = saved;
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    runs.push_back(h.Dump());
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Within one run the second command repeats the first.
  const std::string& r = runs[0];
  const std::size_t first = r.find("| Maximum Score Estimates");
  const std::size_t second = r.find("| Maximum Score Estimates", first + 1);
  ASSERT_NE(second, std::string::npos) << r;
  EXPECT_EQ(r.substr(first, 1500), r.substr(second, 1500));
}

TEST(MaximumScore, SettingsAndErrors) {
  {
    RegressHarness h;
    h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ;Nbt=0;Qnt=0.95$");
    // The quantile outside (0.1, 0.9) leaves 0.5, and the run is told.
    ASSERT_EQ(h.Errors().size(), 1u) << h.Dump();
    EXPECT_TRUE(h.HasError(1288, "MSCORE ;Qnt=q must lie in (0.1,0.9): q = 0.5 used."));
    EXPECT_TRUE(h.Has("| Quantile               0.500")) << h.Dump();
    EXPECT_TRUE(h.Has("| No bootstraps. Std. errors = 0 reported.  "));
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    for (double v : V) EXPECT_EQ(v, 0.0);
  }
  {
    RegressHarness h;
    h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ;Nbt=0;Qnt=0.25$");
    EXPECT_TRUE(h.Has("| Quantile               0.250")) << h.Dump();
  }
  {
    RegressHarness h;
    h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ;Start=1$");
    EXPECT_TRUE(h.HasError(32, "Start vals. unreadable or wrong # given.")) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  }
  {
    // A user start is normalised and reported as such.
    RegressHarness h;
    h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ;Nbt=0;Start=-3,0.3$");
    EXPECT_TRUE(h.Has("| Start values from user   (normalized)")) << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("SCORE"), Ref().at("max.raw")[0], 1e-12);
  }
  for (const int n : {10000, 10001}) {
    RegressHarness h(900LL * 10100);
    std::vector<double> y, x;
    for (int i = 0; i < n; ++i) {
      x.push_back((i % 101) - 50.0);
      y.push_back((i * 37) % 100 < 50 + x.back() ? 1.0 : 0.0);
    }
    testing::LoadColumns({"Y", "X"}, {y, x});
    h.Run("MSCORE;Lhs=y;Rhs=one,x;Nbt=0$");
    EXPECT_EQ(h.HasError(322, "MSCORE. Too many observations.(10000 is the limit.)"), n > 10000)
        << n << "\n"
        << h.Dump();
  }
}

// Every recorded tie is an arc of directions with the estimate's score (recording began
// again when the search moved on), at most 1000 of them; in the report the estimate's own
// arc, around angle 0, opens region 1.
TEST(MaximumScore, TiedIntervalsHoldTheEstimatesScore) {
  MaximumScoreData d;
  d.K = 4;
  for (int i = 0; i < 400; ++i) {
    const double x1 = (i % 7) - 3.0, x2 = 2.0 * std::sin(0.37 * i), x3 = ((i * 5) % 11) - 5.0;
    d.w.push_back((x1 + x2 - 0.3 * x3 + ((i * 7919) % 9) - 4.0 > 0.0) ? 1000 : -1000);
    d.x.insert(d.x.end(),
               {1.0F, static_cast<float>(x1), static_cast<float>(x2), static_cast<float>(x3)});
  }
  d.n = 400;
  d.W = 400.0;
  // Several random streams, so that some end games move on after recording ties.
  for (int seed = 1; seed <= 9; ++seed) {
    const int E = seed < 9 ? 10 : 600;
    SetRandomSeed(seed);
    MaximumScoreSearch s;
    s.b = {0.0, 1.0, 0.0, 0.0};
    s.end_game_limit = E;
    s.record_ties = true;
    RunMaximumScoreSearch(d, s);
    ASSERT_FALSE(s.ties.empty()) << E;
    // With E above the iteration limit the end game never completes and the table fills up.
    EXPECT_EQ(s.ties_overflowed, E == 600) << E;
    EXPECT_LE(s.ties.size(), static_cast<std::size_t>(kTiedIntervalLimit));
    bool around_estimate = false;
    for (const TiedInterval& t : s.ties) {
      const double mid = 0.5 * (static_cast<double>(t.low) + t.high);
      std::vector<double> dir(4);
      for (int k = 0; k < 4; ++k) dir[k] = std::cos(mid) * s.b[k] + std::sin(mid) * t.v[k];
      ASSERT_EQ(MaximumScoreOf(d, dir), s.score) << E << " " << t.low << " " << t.high;
      around_estimate = around_estimate || (t.low <= 0.0F && t.high > 0.0F);
    }
    EXPECT_TRUE(around_estimate) << E;
  }

  const std::string out = std::string(TBK_BINARY_DIR) + "/mscore_ties.lis";
  std::remove(out.c_str());
  RegressHarness h;
  h.Run(kPsid + "MSCORE;Lhs=part;Rhs=one,educ,age;Nbt=0$\r\nOPEN;OUTPUT=" + out +
        "$\r\nMSCORE;Lhs=part;Rhs=one,educ,age;Nbt=0;Ties$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  recio::CloseAllUnits();
  OutputFileState.open = 0;
  std::ifstream in(out);
  std::vector<std::string> lines;
  // The file's lines start with the carriage-control blank.
  for (std::string l; std::getline(in, l);)
    lines.push_back(l.erase(l.find_last_not_of(' ') + 1).substr(l.empty() ? 0 : 1));
  std::remove(out.c_str());
  // Only the command with ;Ties writes the analysis, and to the file alone.
  EXPECT_FALSE(h.Has("Analysis of score maximizing")) << h.Dump();
  const auto at =
      std::find(lines.begin(), lines.end(), "Analysis of score maximizing parameter values.");
  ASSERT_NE(at, lines.end()) << lines.size();
  const auto region = std::find(at, lines.end(), "Region number  1");
  ASSERT_GE(lines.end() - region, 5);
  EXPECT_EQ(region[1], "Low/High      Psi      Parameter Values");
  ASSERT_EQ(region[2].substr(0, 4), "LOW ") << region[2];
  ASSERT_EQ(region[3].substr(0, 4), "HIGH") << region[3];
  EXPECT_LE(std::stod(region[2].substr(6, 9)), 0.0) << region[2];
  EXPECT_GE(std::stod(region[3].substr(6, 9)), 0.0) << region[3];
}

// Chained near-ties: angles 1e-10 apart merge as in the list when they arrive in ascending
// order; exact ties merge whatever the order.
TEST(MaximumScore, SortedMergeBuildsTheListsNodes) {
  const std::vector<CriticalAngle> chain = {
      {0.5, 2}, {0.5 + 0.6e-10, -2}, {0.5 + 1.2e-10, 4}, {0.9, 2}, {0.9, 6}, {0.1, -2}};
  std::vector<CriticalAngle> ascending = chain;
  std::sort(ascending.begin(), ascending.end(),
            [](const CriticalAngle& a, const CriticalAngle& b) { return a.angle < b.angle; });
  const std::vector<CriticalAngle> list = InsertCriticalAnglesIntoList(ascending);
  const std::vector<CriticalAngle> merged = MergeCriticalAngles(chain);
  ASSERT_EQ(merged.size(), list.size());
  ASSERT_EQ(merged.size(), 4u);  // 0.1; 0.5 with 0.5+0.6e-10; 0.5+1.2e-10; 0.9 twice
  for (std::size_t i = 0; i < merged.size(); ++i) {
    EXPECT_EQ(merged[i].angle, list[i].angle) << i;
    EXPECT_EQ(merged[i].tag, list[i].tag) << i;
  }
  EXPECT_EQ(merged[1].tag, 0);
  EXPECT_EQ(merged[3].tag, 8);
  // And a whole search gives the same estimate either way.
  MaximumScoreData d;
  d.K = 2;
  for (int i = 0; i < 200; ++i) {
    const double x = (i % 17) - 8.0;
    d.w.push_back(((i * 7919) % 5 < 3) == (x > -1.0) ? 1000 : -1000);
    d.x.push_back(1.0F);
    d.x.push_back(static_cast<float>(x));
  }
  d.n = 200;
  d.W = 200.0;
  std::vector<double> b[2];
  for (int k = 0; k < 2; ++k) {
    SetRandomSeed(1.0);
    MaximumScoreSearch s;
    s.b = {std::sqrt(0.5), std::sqrt(0.5)};
    s.end_game_limit = 1;
    s.list_insertion = k == 1;
    RunMaximumScoreSearch(d, s);
    b[k] = s.b;
    EXPECT_EQ(s.score, MaximumScoreOf(d, s.b));
  }
  EXPECT_EQ(b[0], b[1]);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
