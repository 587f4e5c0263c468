// The simplex of the efficiency programs against COIN-OR CLP (SolveSparseLinearProgram) on
// every unit's programs of the RiceFarms fixture, and on small hand-made tableaus: the peers
// of a degenerate optimum, the tie rule of the ratio test, a program without phase 1, the
// iteration limit; and the quoted CSV record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/datafiles/engine_files.h"
#include "fsrc/limited/dea_simplex.h"
#include "platform/numlib/linear_program.h"
#include "platform/recio/units.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// The RiceFarms units: 4 inputs, 1 output, 4 prices, each input and output divided by its
// maximum (the analysis works on those), the prices multiplied by it.
struct RiceUnits {
  int n = 0, p = 4, q = 1;
  std::vector<double> x;      // (p + q) per unit
  std::vector<double> price;  // p per unit
};

const RiceUnits& Rice() {
  static const RiceUnits u = [] {
    RiceUnits r;
    std::vector<std::string> names;
    std::vector<std::vector<double>> cols;
    ReadCsvColumns(RegressHarness::Fixture("limited/dea_rice.csv"), names, cols);
    auto col = [&](const char* name) {
      for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return cols[k];
      return std::vector<double>{};
    };
    const char* vars[] = {"seed", "urea", "phosph", "totlabor", "goutput"};
    const char* prices[] = {"pseed", "purea", "pphosph", "wage"};
    r.n = static_cast<int>(col("goutput").size());
    r.x.assign(Z(r.n * 5), 0.0);
    r.price.assign(Z(r.n * 4), 0.0);
    for (int k = 0; k < 5; ++k) {
      const std::vector<double> c = col(vars[k]);
      const double mx = *std::max_element(c.begin(), c.end());
      for (int j = 0; j < r.n; ++j) r.x[Z(j * 5 + k)] = c[Z(j)] / mx;
      if (k < 4) {
        const std::vector<double> w = col(prices[k]);
        for (int j = 0; j < r.n; ++j) r.price[Z(j * 4 + k)] = w[Z(j)] * mx;
      }
    }
    return r;
  }();
  return u;
}

struct Rts {
  const char* name;
  int vrs, kind;
};
constexpr Rts kSettings[] = {{"vrs", 1, 0}, {"crs", 0, 0}, {"nrs", 0, 1}, {"nds", 0, 2}};

// The same program of unit o through CLP: its score (as the read-out gives it), with the
// lambdas outside `allowed` (when not empty) held at 0. NaN when CLP finds no optimum.
double ClpScore(const RiceUnits& u, const Rts& s, int mode, int o,
                const std::vector<int>& allowed = {}) {
  const int n = u.n, p = u.p, q = u.q;
  const int nv = mode == kDeaCostMode ? n + p : n + 1;
  const bool scale = s.vrs == 1 || s.kind != 0;
  const int m = p + q + (scale ? 1 : 0);
  std::vector<int> start{0}, index;
  std::vector<double> value;
  auto X = [&](int k, int j) { return u.x[Z((j - 1) * 5 + k - 1)]; };
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= p + q; ++k) {
      index.push_back(k - 1);
      value.push_back(X(k, j));
    }
    if (scale) {
      index.push_back(p + q);
      value.push_back(1.0);
    }
    start.push_back(static_cast<int>(index.size()));
  }
  if (mode == kDeaCostMode) {
    for (int k = 1; k <= p; ++k) {
      index.push_back(k - 1);
      value.push_back(-1.0);
      start.push_back(static_cast<int>(index.size()));
    }
  } else {
    for (int k = 1; k <= p + q; ++k) {
      const bool input = k <= p;
      if (mode == kDeaInputMode && input) {
        index.push_back(k - 1);
        value.push_back(-X(k, o));
      }
      if (mode == kDeaOutputMode && !input) {
        index.push_back(k - 1);
        value.push_back(-X(k, o));
      }
    }
    start.push_back(static_cast<int>(index.size()));
  }
  std::vector<double> lo(Z(m)), hi(Z(m)), clo(Z(nv), 0.0), chi(Z(nv), kInf), cost(Z(nv), 0.0);
  for (int k = 1; k <= p; ++k) {
    lo[Z(k - 1)] = -kInf;
    hi[Z(k - 1)] = mode == kDeaOutputMode ? X(k, o) : 0.0;
  }
  for (int k = p + 1; k <= p + q; ++k) {
    lo[Z(k - 1)] = mode == kDeaOutputMode ? 0.0 : X(k, o);
    hi[Z(k - 1)] = kInf;
  }
  if (scale) {
    lo[Z(m - 1)] = s.vrs == 1 || s.kind == 2 ? 1.0 : -kInf;
    hi[Z(m - 1)] = s.vrs == 1 || s.kind == 1 ? 1.0 : kInf;
  }
  if (!allowed.empty())
    for (int j = 1; j <= n; ++j)
      if (std::find(allowed.begin(), allowed.end(), j) == allowed.end()) chi[Z(j - 1)] = 0.0;
  if (mode == kDeaCostMode)
    for (int k = 1; k <= p; ++k) cost[Z(n + k - 1)] = u.price[Z((o - 1) * 4 + k - 1)];
  else
    cost[Z(n)] = mode == kDeaInputMode ? 1.0 : -1.0;
  std::vector<double> x(Z(nv));
  double obj = 0.0;
  const auto st = numlib::SolveSparseLinearProgram(m, nv, start.data(), index.data(), value.data(),
                                                   lo.data(), hi.data(), clo.data(), chi.data(),
                                                   cost.data(), 0, x.data(), obj, nullptr);
  if (st != numlib::LinearProgramStatus::kOptimal) return std::nan("");
  if (mode == kDeaInputMode) return std::clamp(obj, 0.0, 1.0);
  if (mode == kDeaOutputMode) return std::clamp(1.0 / -obj, 0.0, 1.0);
  return obj;
}

// Every unit, every returns-to-scale setting and all three programs: the tableau's score is
// CLP's optimum, and CLP held to the reported peers reaches the same score (the peers span
// the optimum).
TEST(DeaSimplex, EveryRiceProgramMatchesClpAndItsPeersSpanTheOptimum) {
  const RiceUnits& u = Rice();
  ASSERT_EQ(u.n, 171);
  SimplexTableau t;
  InitSimplexTolerances(t, 1e-9, 0);
  std::vector<int> peers;
  for (const Rts& s : kSettings) {
    for (int mode : {kDeaInputMode, kDeaOutputMode, kDeaCostMode}) {
      for (int o = 1; o <= u.n; ++o) {
        SCOPED_TRACE(std::string(s.name) + " mode " + std::to_string(mode) + " unit " +
                     std::to_string(o));
        DeaProgramData d;
        d.rows = 5;
        d.x = u.x.data();
        d.v = &u.price[Z((o - 1) * 4)];
        ASSERT_TRUE(SetupSimplexTableau(t, d, 4, 1, u.n, s.vrs, s.kind, mode, o));
        double score = 0.0;
        int np = 0, status = 0, outcome = 0;
        SolveSimplexPhase(t, score, mode, peers, np, status, outcome);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(outcome, kSimplexOptimum);
        const double want = ClpScore(u, s, mode, o);
        EXPECT_NEAR(score, want, 1e-7 * std::max(1.0, std::fabs(want)));
        if (mode == kDeaCostMode) continue;
        ASSERT_EQ(np, static_cast<int>(peers.size()));
        ASSERT_GT(np, 0);
        for (int j : peers) ASSERT_TRUE(j >= 1 && j <= u.n);
        EXPECT_NEAR(ClpScore(u, s, mode, o, peers), want, 1e-7);
      }
    }
  }
}

// A hand-made tableau: M1 <= rows, M2 >= rows, M3 = rows over N variables, rows given as
// {b, a_1..a_N} (the constraint's own coefficients) and the objective to maximise.
SimplexTableau Hand(int M1, int M2, int M3, const std::vector<double>& objective,
                    const std::vector<std::vector<double>>& rows) {
  SimplexTableau t;
  InitSimplexTolerances(t, 0.0, 0);
  const int N = static_cast<int>(objective.size());
  EXPECT_TRUE(ResizeSimplexTableau(t, M1, M2, M3, N));
  for (int j = 1; j <= N; ++j) t.At(1, j + 1) = objective[Z(j - 1)];
  for (int i = 1; i <= M1 + M2 + M3; ++i) {
    t.At(i + 1, 1) = rows[Z(i - 1)][0];
    for (int j = 1; j <= N; ++j) t.At(i + 1, j + 1) = -rows[Z(i - 1)][Z(j)];
  }
  return t;
}

// A degenerate optimum: four rice farms (seed, urea; output), each divided by its maximum as
// the analysis does; farm 1 is efficient under variable returns (theta = 1, lambda_1 = 1), and
// the optimal basis also holds lambda_4 at level zero. Every basic lambda is a peer, in row
// order, the one at level zero too.
TEST(DeaSimplex, DegenerateOptimumListsEveryBasicLambdaAsPeer) {
  const double seed[] = {90, 50, 5, 10}, urea[] = {900, 120, 20, 50},
               out[] = {7980, 3840, 280, 1200};
  std::vector<double> data;
  for (int j = 0; j < 4; ++j) {
    data.push_back(seed[j] / 90.0);
    data.push_back(urea[j] / 900.0);
    data.push_back(out[j] / 7980.0);
  }
  DeaProgramData d;
  d.rows = 3;
  d.x = data.data();
  SimplexTableau t;
  InitSimplexTolerances(t, 0.0, 0);
  ASSERT_TRUE(SetupSimplexTableau(t, d, 2, 1, 4, 1, 0, kDeaInputMode, 1));
  double score = 0.0;
  int np = 0, status = 0, outcome = 0;
  std::vector<int> peers;
  SolveSimplexPhase(t, score, kDeaInputMode, peers, np, status, outcome);
  ASSERT_EQ(outcome, kSimplexOptimum);
  EXPECT_NEAR(score, 1.0, 1e-12);
  std::vector<int> basic_lambdas, zero_level;
  for (int i = 1; i <= t.M; ++i) {
    const int b = t.basic[Z(i)];
    if (b < 1 || b > 4) continue;
    basic_lambdas.push_back(b);
    if (std::fabs(t.At(i + 1, 1)) < 1e-12) zero_level.push_back(b);
  }
  EXPECT_EQ(peers, basic_lambdas);
  EXPECT_EQ(np, static_cast<int>(peers.size()));
  EXPECT_EQ(zero_level, std::vector<int>{4});
  EXPECT_NE(std::find(peers.begin(), peers.end(), 1), peers.end());
}

// Tied minimum ratios: column 1 enters; rows 1 (2 x1 + x2 <= 2) and 2 (x1 + 3 x2 <= 1) both
// allow x1 = 1. The first column where the tableau ratios -a_ij/a_i1 differ is column 2: -0.5
// for row 1, -3 for row 2, so row 2 wins; with the rows swapped the same constraint, now row 1.
TEST(DeaSimplex, TiedRatiosChooseTheRowOfTheSmallerNextColumnRatio) {
  for (bool swapped : {false, true}) {
    std::vector<std::vector<double>> rows{{2.0, 2.0, 1.0}, {1.0, 1.0, 3.0}};
    if (swapped) std::swap(rows[0], rows[1]);
    SimplexTableau t = Hand(2, 0, 0, {1.0, 0.0}, rows);
    int row = 0;
    bool failed = false;
    FindPivotRow(t, row, 1, failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(row, swapped ? 1 : 2);
  }
}

// Only <= rows: no phase-1 exchange; max x1 + x2 with x1 <= 2, x2 <= 3, x1 + x2 <= 4.
TEST(DeaSimplex, ProgramWithOnlyLessOrEqualRowsSkipsPhaseOne) {
  SimplexTableau t = Hand(3, 0, 0, {1.0, 1.0}, {{2, 1, 0}, {3, 0, 1}, {4, 1, 1}});
  t.At(t.M + 2, 2) = 123.0;  // the auxiliary row is never built nor read
  double score = 0.0;
  int np = 0, status = 0, outcome = 0;
  std::vector<int> peers;
  SolveSimplexPhase(t, score, kDeaOutputMode, peers, np, status, outcome);
  EXPECT_EQ(outcome, kSimplexOptimum);
  EXPECT_EQ(t.phase1_iterations, 0);
  EXPECT_GT(t.phase2_iterations, 0);
  EXPECT_NEAR(t.At(1, 1), 4.0, 1e-12);
  EXPECT_EQ(t.At(t.M + 2, 2), 123.0);
}

// max sum x_j with x_j <= 1, j = 1..27 takes 27 exchanges: the limit 26 stops at outcome 5
// (read as an optimum, status 0), 27 and the default reach the optimum.
TEST(DeaSimplex, IterationLimitGivesOutcomeFiveWithAUsableScore) {
  const int n = 27;
  std::vector<std::vector<double>> rows;
  for (int j = 1; j <= n; ++j) {
    std::vector<double> r(Z(n + 1), 0.0);
    r[0] = 1.0;
    r[Z(j)] = 1.0;
    rows.push_back(r);
  }
  struct Case {
    int limit, outcome;
    double value;
  };
  for (const Case& c : {Case{26, kSimplexIterationLimit, 26.0}, Case{27, kSimplexOptimum, 27.0},
                        Case{0, kSimplexOptimum, 27.0}}) {
    SimplexTableau t = Hand(n, 0, 0, std::vector<double>(Z(n), 1.0), rows);
    InitSimplexTolerances(t, 0.0, c.limit);
    double score = 0.0;
    int np = 0, status = 0, outcome = 0;
    std::vector<int> peers;
    SolveSimplexPhase(t, score, kDeaOutputMode, peers, np, status, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.limit;
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(t.At(1, 1), c.value, 1e-12);
    EXPECT_NEAR(score, 1.0 / c.value, 1e-12);
  }
  // Only limits of at least 26 other than 100 count.
  SimplexTableau t;
  for (auto [asked, used] : {std::pair{25, 100}, {26, 26}, {100, 100}, {250, 250}, {0, 100}}) {
    InitSimplexTolerances(t, 0.0, asked);
    EXPECT_EQ(t.iteration_limit, used) << asked;
  }
}

// The failures the caller sees: an infeasible program (x1 >= 2 and x1 <= 1), an unbounded one,
// a negative right-hand side and inconsistent counts.
TEST(DeaSimplex, OutcomeCodesOfFailedPrograms) {
  struct Case {
    const char* what;
    SimplexTableau t;
    int outcome, status;
  };
  std::vector<Case> cases;
  cases.push_back({"infeasible", Hand(1, 1, 0, {1.0}, {{1, 1}, {2, 1}}), kSimplexInfeasible, -1});
  cases.push_back({"unbounded", Hand(0, 1, 0, {1.0}, {{1, 1}}), kSimplexUnbounded, 1});
  cases.push_back({"negative rhs", Hand(1, 0, 0, {1.0}, {{-1, 1}}), kSimplexNegativeRhs, -1});
  Case bad{"bad counts", Hand(1, 0, 0, {1.0}, {{1, 1}}), kSimplexBadCounts, -1};
  bad.t.M1 = 2;
  cases.push_back(bad);
  for (Case& c : cases) {
    double score = 0.0;
    int np = 0, status = 0, outcome = 0;
    std::vector<int> peers;
    SolveSimplexPhase(c.t, score, kDeaOutputMode, peers, np, status, outcome);
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }
}

// The quoted record: blanks trimmed, at most 78 characters, 80 blanks give two quotes.
TEST(DeaSimplex, QuotedCsvRecords) {
  RegressHarness h;
  char dir[] = "/tmp/tbkdeacsvXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/out.csv";
  h.Run("OPEN;EXPORT=" + file + "$");
  ASSERT_NE(ExportUnit, 0);
  EXPECT_EQ(WriteQuotedCsvField(std::string(80, ' '), 80), 0);
  EXPECT_EQ(WriteQuotedCsvField("Data Envelopment Analysis" + std::string(55, ' '), 80), 0);
  EXPECT_EQ(WriteQuotedCsvField(std::string(80, 'x'), 80), 0);
  EXPECT_EQ(WriteQuotedCsvField("abcdef", 3), 0);
  recio::CloseAllUnits();
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "\"\"");
  EXPECT_EQ(lines[1], "\"Data Envelopment Analysis\"");
  EXPECT_EQ(lines[2], "\"" + std::string(78, 'x') + "\"");
  EXPECT_EQ(lines[3], "\"abc\"");
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
