// The posting doors: one table per ordinary posting, the codes a suppressed table leaves,
// the bootstrap covariance at the last replication and the combination of imputation passes.
#include "fsrc/estimation/results/posting.h"

#include <gtest/gtest.h>

#include <vector>

#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

// Runs the three posting functions on small made-up estimates and checks the printed lines, the
// codes and work cells left behind, and the covariances built up over repeated calls. A Posting
// holds 1-based arrays with a padding slot 0 and is built anew for each call, so what must survive
// from one replication or pass to the next lives in the global BootstrapAccumulator and
// ImputationRunState records. The tests set the records' counters before each call and read the
// combined result from the Posting of the last one.
struct Posting {
  std::vector<double> b, V, aux, work;
  std::vector<int> codes;
  Posting(std::vector<double> est, std::vector<int> c) {
    const int k = static_cast<int>(est.size());
    b = {0.0};
    b.insert(b.end(), est.begin(), est.end());
    codes = {0};
    codes.insert(codes.end(), c.begin(), c.end());
    V.assign(k * k + 1, 0.0);
    // Element (i, j) sits at (i - 1) * k + j. For k = 2 the variances 0.01 and 0.02 land at 1 and
    // 4.
    for (int i = 1; i <= k; ++i) V[(i - 1) * k + i] = 0.01 * i;
    aux.assign(k + 1, 0.0);
    work.assign(k + 4, 0.0);
  }
};

int CountHeadings(const TableLines& out) {
  int n = 0;
  for (const auto& l : out.lines)
    if (l.find("Interval") != std::string::npos) ++n;
  return n;
}

TEST(Posting, EveryDoorPrintsOnceInAnOrdinaryRun) {
  for (int door = 0; door < 3; ++door) {
    TableLines out;
    Posting p({1.0, 2.0}, {1, 2002});
    if (door == 0)
      PostModelResults(2, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(), p.work.data());
    if (door == 1)
      AccumulateReplicationEstimates(2, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(),
                                     p.work.data(), 1);
    if (door == 2)
      PostModelResultsWithMarker(2, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(),
                                 p.work.data(), 0);
    EXPECT_EQ(CountHeadings(out), 1) << door;
  }
}

TEST(Posting, SuppressedTableLeavesPlainCodes) {
  TableLines out;
  ImputationRunState.replication_mode = 1;
  ImputationRunState.pass_counter = 3;
  Posting p({1.0, 2.0}, {1, 2005});
  PostModelResults(2, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(), p.work.data());
  EXPECT_TRUE(out.lines.empty());
  // 2005 comes back as 5: the 2000 is taken off even though nothing is printed.
  EXPECT_EQ(p.codes[2], 5);
  EXPECT_EQ(p.work[3], -1e30);
}

TEST(Posting, BootstrapCovarianceAtTheLastReplication) {
  TableLines out;
  // 51 runs are the full-sample run at index 0 plus 50 replications.
  BootstrapAccumulator.number_of_runs = 51;
  const int R = 50;
  std::vector<std::vector<double>> reps;
  for (int i = 0; i <= R; ++i) {
    BootstrapAccumulator.replication_index = i;
    // The two remainders have different periods, so the columns do not move in step; i = 8 gives
    // 1.1 and 1.9.
    const std::vector<double> est =
        i == 0 ? std::vector<double>{1.0, 2.0}
               : std::vector<double>{1.0 + 0.1 * (i % 7), 2.0 - 0.05 * (i % 3)};
    if (i > 0) reps.push_back(est);
    Posting p(est, {1, 2});
    AccumulateReplicationEstimates(2, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(),
                                   p.work.data(), 1);
    EXPECT_EQ(BootstrapFlag, 1);
    if (i == R) {
      double m[2] = {0, 0};
      for (const auto& r : reps)
        for (int j = 0; j < 2; ++j) m[j] += r[j] / R;
      for (int a = 0; a < 2; ++a)
        for (int c = 0; c < 2; ++c) {
          double s = 0;
          for (const auto& r : reps) s += r[a] * r[c];
          // Covariance about the mean of the replications with divisor R - 1 = 49; the full-sample
          // run does not enter it.
          EXPECT_NEAR(p.V[a * 2 + c + 1], (s - R * m[a] * m[c]) / (R - 1), 1e-12);
        }
      EXPECT_EQ(p.b[1], 1.0);  // the full-sample estimates are printed, not the mean
      EXPECT_EQ(p.b[2], 2.0);
    }
  }
  EXPECT_TRUE(out.Has("Completed    50 bootstrap iterations."));
  EXPECT_TRUE(out.Has("Standard errors based on  50 bootstrap replications."));
}

TEST(Posting, ImputationPassesCombine) {
  TableLines out;
  const int M = 5;
  ImputationRunState.replication_mode = 1;
  ImputationRunState.number_of_passes = M + 1;
  ImputationRunState.label_index = 1;
  // Passes M..2 and 0 enter the combination; pass 1 is printed on its own.
  const double est[6] = {1.0, 1.2, 0.8, 1.1, 7.0, 0.9};
  std::vector<double> kept;
  // The pass counter runs downwards, so pass 5 takes est[0] and pass 0 takes est[5].
  for (int pass = M; pass >= 0; --pass) {
    ImputationRunState.pass_counter = pass;
    const double e = est[M - pass];
    // The 7.0 of pass 1 is left out. The kept values average 1.0; with it the mean would be 2.0.
    if (pass != 1) kept.push_back(e);
    Posting p({e}, {2});
    p.V[1] = 0.04;
    AccumulateReplicationEstimates(1, p.b.data(), p.V.data(), p.codes.data(), p.aux.data(),
                                   p.work.data(), 0);
    if (pass == 0) {
      double mean = 0, sq = 0;
      for (double x : kept) {
        mean += x / M;
        sq += x * x;
      }
      EXPECT_NEAR(p.b[1], mean, 1e-12);
      const double f = (1.0 + 1.0 / M) / (M - 1);
      // Between-pass variance times 1 + 1/M, plus the within-pass 0.04 shared by the passes: (5.10
      // - 5) * 0.3 + 0.04 = 0.07.
      EXPECT_NEAR(p.V[1], (sq - M * mean * mean) * f + 0.04, 1e-12);
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
