// DRAW, bootstrap and jackknife replication and multiple imputation, end to end through the
// command loop. The jackknife's numbers come from R (tests/oracle/estimation/
// replication_reference.R); the bootstrap and the imputation combination are checked against
// the replicates and passes the engine itself stored or that the test reproduces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/replication/bootstrap_replication.h"
#include "fsrc/estimation/replication/draw_command.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Element i (1-based) of a vector stored from 0.
std::size_t Nth(int i) {
  return static_cast<std::size_t>(i - 1);
}

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/estimation/replication_reference.txt");
}

class ReplicationTest : public ::testing::Test {
 protected:
  std::vector<std::string> Errors() const {
    std::vector<std::string> e;
    for (const std::string& l : h_.Lines())
      if (l.starts_with("Error  ") || l.starts_with("Warning")) e.push_back(l);
    return e;
  }
  // The rows of the current sample, in the order walked.
  static std::vector<int> SampleRowList() {
    std::vector<int> rows;
    WalkSample(DataAreaShape.SampleCount, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
    return rows;
  }
  // 500 rows: x = 1..500.
  void FiveHundredRows() {
    std::vector<double> x(500);
    for (int i = 0; i < 500; ++i) x[static_cast<std::size_t>(i)] = i + 1;
    tbk::testing::LoadColumns({"x"}, {x});
  }
  void Mtcars() {
    h_.Run("READ;FILE=" + RegressHarness::Fixture("datafiles/mtcars.csv") + "$\n");
    h_.bridge_.Clear();
  }

  RegressHarness h_;
};

// ---------------------------------------------------------------- DRAW

TEST_F(ReplicationTest, DrawReplacesTheSampleAndRestoresIt) {
  FiveHundredRows();
  SetRandomSeed(12345);
  h_.Run("DRAW;N=100$\n");
  std::vector<int> rows = SampleRowList();
  ASSERT_EQ(rows.size(), 100u) << h_.Dump();
  EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 100u);
  EXPECT_EQ(DataAreaShape.SampleCount, 100);

  // Without replacement N must be below the sample size; nothing is drawn then.
  h_.bridge_.Clear();
  h_.Run("DRAW;N=500$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    452: Cannot sample   500 from    500 without replacement.");
  EXPECT_EQ(DataAreaShape.SampleCount, 500);
  EXPECT_EQ(DrawnSampleSwitch, 0);

  // With replacement: 500 rows, repeats included; a model uses them all.
  h_.bridge_.Clear();
  h_.Run("DRAW;N=500;REP$\n");
  rows = SampleRowList();
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_LT(std::set<int>(rows.begin(), rows.end()).size(), 500u);
  EXPECT_EQ(*std::max_element(rows.begin(), rows.end()) <= 500, true);

  // Every row can be drawn, the first and the last included.
  h_.Run("DRAW;N=20000;REP$\n");
  rows = SampleRowList();
  EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 500u);

  // A second DRAW draws from the base sample, not from the first draw.
  h_.Run("DRAW;N=400$\n");
  rows = SampleRowList();
  EXPECT_EQ(rows.size(), 400u);
  EXPECT_EQ(std::set<int>(rows.begin(), rows.end()).size(), 400u);

  // N=0 restores the base sample exactly.
  h_.Run("DRAW;N=0$\n");
  rows = SampleRowList();
  ASSERT_EQ(rows.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(DrawnSampleSwitch, 0);

  // The same seed gives the same draws.
  SetRandomSeed(12345);
  h_.Run("DRAW;N=100$\n");
  std::vector<int> again = SampleRowList();
  SetRandomSeed(12345);
  h_.Run("DRAW;N=100$\n");
  EXPECT_EQ(SampleRowList(), again);
}

TEST_F(ReplicationTest, DrawRefusals) {
  FiveHundredRows();
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"DRAW;N=100001;REP$", "Error    453: Invalid N for DRAW, < 0 or > 100000 (50000 for panel)"},
      {"DRAW;N=-3$", "Error    453: Invalid N for DRAW, < 0 or > 100000 (50000 for panel)"},
      {"DRAW;M=3$", "Error    453: Expected DRAW;N=number$ (;REP optional). Check syntax."},
      {"DRAW;N=abc$", "Error    453: Expected DRAW;N=number$ (;REP optional). Check syntax."},
      {"DRAW;N=10;PDS=0$", "Error    452: Counter for panel group sizes is nonpositive."},
      {"DRAW;N=10;PDS=nosuch$", "Error    452: DRAW ; PDS=spec. Could not identify spec."},
      {"DRAW;N=10;PDS=7$", "Error    452: Sum of counts is > full sample. Check variable."},
      {"DRAW;N=100;PDS=5$", "Error    452: Cannot sample   100 from    100 without replacement."},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + "\n");
    ASSERT_EQ(Errors().size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], c.error);
    EXPECT_EQ(DataAreaShape.SampleCount, 500) << c.command;
    EXPECT_EQ(DrawnSampleSwitch, 0) << c.command;
  }
  // A size variable whose group runs past the sample's end.
  h_.bridge_.Clear();
  h_.Run("CREATE;sz=3$\nDRAW;N=5;PDS=sz;REP$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    452: Sum of counts is > full sample. Check variable.");
  h_.bridge_.Clear();
  h_.Run("CREATE;sz=0$\nDRAW;N=5;PDS=sz;REP$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    452: Counter for panel group sizes is nonpositive.");
}

TEST_F(ReplicationTest, PanelDrawNumbersTheDrawnGroups) {
  std::vector<double> x(200);
  for (int i = 0; i < 200; ++i) x[static_cast<std::size_t>(i)] = i + 1;
  tbk::testing::LoadColumns({"x"}, {x});
  // 200 rows in groups of 5 are 40 groups.
  h_.Run("DRAW;N=41;PDS=5$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    452: Cannot sample    41 from     40 without replacement.");
  h_.bridge_.Clear();
  h_.Run("DRAW;N=10;PDS=5;REP$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(DataAreaShape.SampleCount, 50);
  EXPECT_EQ(DrawnGroupCount, 10);
  std::vector<int> numbers;
  std::vector<int> rows;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    numbers.push_back(static_cast<int>(CurrentObservation[At(kDrawNumberSlot)]));
    rows.push_back(DataAreaShape.CurrentRow);
  });
  ASSERT_EQ(numbers.size(), 50u);
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(numbers[static_cast<std::size_t>(k)], k / 5 + 1);
    // Each group is five consecutive rows starting on a multiple of five plus one.
    const int first = rows[static_cast<std::size_t>(k / 5 * 5)];
    EXPECT_EQ((first - 1) % 5, 0);
    EXPECT_EQ(rows[static_cast<std::size_t>(k)], first + k % 5);
  }
  h_.Run("DRAW;N=0$\n");
  EXPECT_EQ(DataAreaShape.SampleCount, 200);
  EXPECT_EQ(DrawnGroupCount, 0);
}

// ---------------------------------------------------------------- bootstrap and jackknife

TEST_F(ReplicationTest, BootstrapOfRegressionUsesItsReplicates) {
  Mtcars();
  SetRandomSeed(2024);
  h_.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\nENDPROC\n"
      "EXECUTE;N=50;Bootstrap=B$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Completed    50 bootstrap iterations.")) << h_.Dump();
  const std::vector<double> boot = RegressHarness::Matrix("BOOTSTRP");
  ASSERT_EQ(boot.size(), 150u);
  const int slot = FindMatrix(EngineName("BOOTSTRP"));
  EXPECT_EQ(MatrixTable.rows[At(slot)], 50);
  EXPECT_EQ(MatrixTable.columns[At(slot)], 3);
  // The covariance of the stored replicates.
  double mean[3] = {0, 0, 0};
  for (int r = 0; r < 50; ++r)
    for (int j = 0; j < 3; ++j) mean[j] += boot[static_cast<std::size_t>(r * 3 + j)] / 50;
  const std::vector<double> varb = RegressHarness::Matrix("VARB");
  ASSERT_EQ(varb.size(), 9u);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double c = 0.0;
      for (int r = 0; r < 50; ++r)
        c += (boot[static_cast<std::size_t>(r * 3 + i)] - mean[i]) *
             (boot[static_cast<std::size_t>(r * 3 + j)] - mean[j]);
      EXPECT_NEAR(varb[static_cast<std::size_t>(i * 3 + j)], c / 49, 1e-9 * (1 + std::fabs(c)));
    }
  // B holds the full-sample estimates; the table shows them with the bootstrap errors.
  const auto ref = Reference();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(b[static_cast<std::size_t>(i)], ref.at("full_b")[i], 1e-9);
  EXPECT_TRUE(h_.Has("Standard errors based on  50 bootstrap replications.")) << h_.Dump();
  // The sample is the full sample again.
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(DrawnSampleSwitch, 0);
  EXPECT_EQ(BootstrapAccumulator.number_of_runs, 0);
}

// A clustered regression under the bootstrap: the table after the replications carries the
// covariance of the replicates alone, equal to R's over the same drawn rows
// (tests/oracle/estimation/make_bootstrap_cluster_oracle.R), and claims nothing about clusters.
TEST_F(ReplicationTest, BootstrapOfClusteredRegressionStandsAlone) {
  Mtcars();
  const auto ref =
      testing::ReadReference("tests/oracle/estimation/bootstrap_cluster_reference.txt");
  // The rows R fitted are the rows the engine draws after the seed.
  SetRandomSeed(2024);
  for (int r = 1; r <= 20; ++r) {
    h_.Run("DRAW;N=32;REP$\n");
    const std::vector<double>& rows = ref.at((r < 10 ? "draw_0" : "draw_") + std::to_string(r));
    const std::vector<int> drawn = SampleRowList();
    ASSERT_EQ(std::vector<int>(rows.begin(), rows.end()), drawn) << "replicate " << r;
  }
  h_.Run("DRAW;N=0$\n");
  h_.bridge_.Clear();

  SetRandomSeed(2024);
  h_.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp;Cluster=cyl$\nENDPROC\n"
      "EXECUTE;N=20;Bootstrap=B$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(ResultMatrixRows().count, 3) << h_.Dump();
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = ResultMatrixRows().row[At(static_cast<int>(i) + 1)];
    EXPECT_NEAR(row[0], ref.at("full_b")[i], 1e-9) << i;
    EXPECT_NEAR(row[1], ref.at("boot_se")[i], 1e-9 * ref.at("boot_se")[i]) << i;
  }
  // The full-sample run is an ordinary clustered table; the bootstrap table's heading and notes
  // name the bootstrap only.
  const std::vector<std::string> lines = h_.Lines();
  const auto completed =
      std::find(lines.begin(), lines.end(), "Completed    20 bootstrap iterations.");
  ASSERT_NE(completed, lines.end()) << h_.Dump();
  const std::vector<std::string> before(lines.begin(), completed), after(completed, lines.end());
  auto holds = [](const std::vector<std::string>& part, const std::string& text) {
    return std::any_of(part.begin(), part.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(holds(before, "Standard errors clustered on CYL      (    3 clusters)"));
  EXPECT_TRUE(holds(after, "     Estimated    Bootstrap           Prob."));
  EXPECT_TRUE(holds(after, "Standard errors based on  20 bootstrap replications."));
  EXPECT_FALSE(holds(after, "Clustered"));
  EXPECT_FALSE(holds(after, "clustered on"));
  EXPECT_FALSE(holds(after, "adjusted for data clustering"));
}

TEST_F(ReplicationTest, JackknifeOfRegressionAgreesWithR) {
  Mtcars();
  const auto ref = Reference();
  h_.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\nENDPROC\n"
      "EXECUTE;Jackknife=B$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Completed    32 jackknife iterations.")) << h_.Dump();
  const std::vector<double> varb = RegressHarness::Matrix("VARB");
  ASSERT_EQ(varb.size(), 9u);
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(varb[static_cast<std::size_t>(i)], ref.at("jack_varb")[static_cast<std::size_t>(i)],
                1e-10);
  const std::vector<double> b = RegressHarness::Matrix("B");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(b[static_cast<std::size_t>(i)], ref.at("full_b")[i], 1e-10);
  // All rows back, the counter variable gone; the replicates stored.
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(FindVariable(EngineName("jacknife")), 0);
  const int slot = FindMatrix(EngineName("BOOTSTRP"));
  ASSERT_GT(slot, 0);
  EXPECT_EQ(MatrixTable.rows[At(slot)], 32);
  EXPECT_TRUE(h_.Has("JckKnife")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Jackknife samples have   31 observations.")) << h_.Dump();

  // With the bias switch the estimates are R theta - (R - 1) m.
  h_.bridge_.Clear();
  h_.Run("EXECUTE;Jackknife=B;Bias$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  const std::vector<double> bb = RegressHarness::Matrix("B");
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(bb[static_cast<std::size_t>(i)], ref.at("jack_bias_b")[i], 1e-9);
  EXPECT_TRUE(h_.Has("corrected estimates using the jackknife.")) << h_.Dump();
}

TEST_F(ReplicationTest, JackknifeOfAScalarShowsItsBox) {
  Mtcars();
  const auto ref = Reference();
  h_.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\nENDPROC\n"
      "EXECUTE;Jackknife=RSQRD$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Results of jackknife estimation of model.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Model has been reestimated      32 times.")) << h_.Dump();
  const double sd = std::sqrt(ref.at("jack_r2_var")[0]);
  char expect[80];
  std::snprintf(expect, sizeof expect, "%.5f%11.5f", ref.at("full_r2")[0], sd);
  EXPECT_TRUE(h_.Has(expect)) << expect << "\n" << h_.Dump();
  std::snprintf(expect, sizeof expect, "Minimum = %9.5f  Maximum = %9.5f", ref.at("jack_r2_min")[0],
                ref.at("jack_r2_max")[0]);
  EXPECT_TRUE(h_.Has(expect)) << expect << "\n" << h_.Dump();
  // The one-row table's standard error is the jackknife's.
  const std::vector<double> bootstrp = RegressHarness::Matrix("BOOTSTRP");
  EXPECT_EQ(bootstrp.size(), 32u);
  EXPECT_EQ(FindVariable(EngineName("jacknife")), 0);
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
}

TEST_F(ReplicationTest, ScalarAndVectorRefusals) {
  Mtcars();
  // 19 replications are too few for a scalar; a scalar that never changes.
  SetRandomSeed(7);
  h_.Run(
      "PROC\nREGRESS;Lhs=mpg;Rhs=one,wt,hp$\nENDPROC\n"
      "EXECUTE;N=19;Bootstrap=RSQRD$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    503: Too few replications were run to finish analysis.");
  EXPECT_EQ(DataAreaShape.SampleCount, 32);
  EXPECT_EQ(DrawnSampleSwitch, 0);
  h_.bridge_.Clear();
  // KREG, the number of regressors, is the same in every replication.
  h_.Run("EXECUTE;N=20;Bootstrap=KREG$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    504: Estimated result, KREG     never changed.");
  h_.bridge_.Clear();
  h_.Run("EXECUTE;N=20;Bootstrap=nosuch$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    501: bootstrap could not find estimated parameter NOSUCH");
  EXPECT_EQ(DataAreaShape.SampleCount, 32);

  // Vectors: 299 elements run (VARB then keeps its own), 300 are refused.
  for (int n : {299, 300}) {
    h_.bridge_.Clear();
    std::vector<double> v(static_cast<std::size_t>(n), 1.0);
    StoreNamedMatrix(v, EngineName("V"), n, 1);
    BootstrapAccumulator = BootstrapAccumulatorRecord{};
    BootstrapAccumulator.result_name = EngineName("V");
    BootstrapAccumulator.number_of_runs = 3;
    BootstrapAccumulator.draw_size = 32;
    RunBootstrapOrJackknife();
    if (n == 300) {
      ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
      EXPECT_EQ(Errors()[0],
                "Error    502: Matrix specified in bootjack setup is too large (>300)");
      EXPECT_EQ(BootstrapAccumulator.number_of_runs, 0);
    } else {
      ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
      EXPECT_EQ(Errors()[0],
                "Error    502: Warning:Can only save 150x150 matrix in VARB for bootstrap");
      EXPECT_EQ(BootstrapAccumulator.number_of_runs, 3);
      EXPECT_EQ(DataAreaShape.SampleCount, 32);  // the first replication's draw
      for (int r = 2; r <= 3; ++r) {
        v.assign(static_cast<std::size_t>(n), 1.0 + r);
        StoreNamedMatrix(v, EngineName("V"), n, 1);
        RunBootstrapOrJackknife();
      }
      EXPECT_EQ(BootstrapAccumulator.number_of_runs, 0);
      const int slot = FindMatrix(EngineName("BOOTSTRP"));
      ASSERT_GT(slot, 0);
      EXPECT_EQ(MatrixTable.rows[At(slot)], 2);
      EXPECT_EQ(MatrixTable.columns[At(slot)], 299);
      EXPECT_EQ(DrawnSampleSwitch, 0);
    }
    OutputSwitches.OutputSuppressed = 0;
  }
}

// ---------------------------------------------------------------- imputation

// 60 rows: z = 1..60, x = 2 + 0.5 z + noise, missing in every fifth row; y = 1 + x + noise.
void ImputationData() {
  std::vector<double> z(60), x(60), y(60);
  for (int i = 0; i < 60; ++i) {
    const double e1 = std::sin(i * 1.7) * 2.0;
    const double e2 = std::cos(i * 2.3) * 1.5;
    z[static_cast<std::size_t>(i)] = i + 1;
    x[static_cast<std::size_t>(i)] = 2.0 + 0.5 * (i + 1) + e1;
    y[static_cast<std::size_t>(i)] = 1.0 + x[static_cast<std::size_t>(i)] + e2;
    if (i % 5 == 4) x[static_cast<std::size_t>(i)] = -999.0;
  }
  tbk::testing::LoadColumns({"z", "x", "y"}, {z, x, y});
}

TEST_F(ReplicationTest, ImputationCombinesThePassesByRubinsRules) {
  ImputationData();
  h_.Run("IMPUTE;Lhs=x;Rhs=one,z;Type=M$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(ImputationEquationTable.count, 1);
  EXPECT_TRUE(h_.Has("Equation stored for imputing missing values of   X")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Missing observations on X        in data set   =       12")) << h_.Dump();
  EXPECT_EQ(DataAreaShape.SampleCount, 60);
  // The listwise deletion the equation used leaves no trace: SKIP is off again and the sample
  // commands' own indicator was not made.
  EXPECT_EQ(CommandReaderState.skip_switch, 0);
  EXPECT_EQ(FindVariable(EngineName("sample")), 0);
  const int x = FindVariable(EngineName("X"));
  std::vector<int> missing_rows;
  for (int r = 1; r <= 60; ++r)
    if (IsMissingValue(FetchDataCell(r, x - 1))) missing_rows.push_back(r);
  ASSERT_EQ(missing_rows.size(), 12u);

  // The run: 6 passes, the combination printed at the last.
  h_.bridge_.Clear();
  SetRandomSeed(99);
  h_.Run(
      "PROC\nREGRESS;Lhs=y;Rhs=one,x;Imputation$\nENDPROC\n"
      "EXECUTE;Impute;N=5$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b.size(), 2u);
  for (int r : missing_rows) EXPECT_TRUE(IsMissingValue(FetchDataCell(r, x - 1))) << r;

  // The same draws again, pass by pass, each pass estimated on its own.
  h_.bridge_.Clear();
  SetRandomSeed(99);
  RecordMissingPattern();
  std::vector<std::vector<double>> bs, Vs;
  for (int pass = 1; pass <= 6; ++pass) {
    DrawImputedValues();
    h_.Run("REGRESS;Lhs=y;Rhs=one,x$\n");
    if (pass == 5) continue;  // printed on its own, not combined
    bs.push_back(RegressHarness::Matrix("B"));
    Vs.push_back(RegressHarness::Matrix("VARB"));
  }
  RestoreMissingCells();
  const double M = 5;
  double mean[2] = {0, 0};
  for (const auto& bi : bs)
    for (int i = 0; i < 2; ++i) mean[i] += bi[static_cast<std::size_t>(i)] / M;
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(b[static_cast<std::size_t>(i)], mean[i], 1e-10);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      double within = 0.0, between = 0.0;
      for (std::size_t p = 0; p < bs.size(); ++p) {
        within += Vs[p][static_cast<std::size_t>(i * 2 + j)] / M;
        between += (bs[p][static_cast<std::size_t>(i)] - mean[i]) *
                   (bs[p][static_cast<std::size_t>(j)] - mean[j]) / (M - 1);
      }
      EXPECT_NEAR(V[static_cast<std::size_t>(i * 2 + j)], within + (1 + 1 / M) * between, 1e-10);
    }
  // Between the passes the imputed values differ.
  EXPECT_NE(bs[0][1], bs[1][1]);
}

// The non-linear types: each equation is fitted by its estimator on the complete rows (the
// coefficients R fits, tests/oracle/estimation/make_impute_types_oracle.R) and stored with
// the root of its covariance; with the posterior spread taken out, the draws at the missing
// rows follow the probabilities and means of the fitted equation.
TEST_F(ReplicationTest, EachImputationTypeDrawsFromItsFittedEquation) {
  const auto ref = testing::ReadReference("tests/oracle/estimation/impute_types_reference.txt");
  h_.Run("READ;FILE=" + RegressHarness::Fixture("estimation/impute_types.csv") + "$\n");
  struct Type {
    const char* command;
    const char* key;
    int model;
    int category;
  };
  const Type types[] = {
      {"IMPUTE;Lhs=yb;Rhs=one,z1,z2;Type=B$", "b_yb", kImputeLogit, 0},
      {"IMPUTE;Lhs=yf;Rhs=one,z1,z2;Type=F$", "b_yf", kImputeLogit, 1},
      {"IMPUTE;Lhs=ym;Rhs=one,z1,z2;Type=T$", "b_ym", kImputeLogit, 2},
      {"IMPUTE;Lhs=yc;Rhs=one,z1,z2;Type=C$", "b_yc", kImputePoisson, 0},
      {"IMPUTE;Lhs=yo;Rhs=one,z1,z2;Type=O$", "b_yo", kImputeOrdered, 2},
  };
  int j = 0;
  for (const Type& t : types) {
    h_.bridge_.Clear();
    h_.Run(std::string(t.command) + "\n");
    ASSERT_TRUE(Errors().empty()) << t.command << "\n" << h_.Dump();
    ASSERT_EQ(ImputationEquationTable.count, ++j) << t.command;
    const ImputationEquation& e = ImputationEquationTable.equation[At(j)];
    const std::vector<double>& b = ref.at(t.key);
    const int K = static_cast<int>(b.size());
    EXPECT_EQ(e.type, t.model) << t.command;
    EXPECT_EQ(e.category, t.category) << t.command;
    ASSERT_EQ(e.count, K) << t.command;
    for (int i = 1; i <= K; ++i) EXPECT_NEAR(e.coefficient[At(i)], b[Nth(i)], 1e-5) << t.key;
    // The stored root P, read as symmetric, has P P = VARB.
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(V.size(), static_cast<std::size_t>(K * K));
    auto P = [&](int r, int c) { return e.factor[At(PackedIndex(r, c))]; };
    for (int r = 1; r <= K; ++r)
      for (int c = 1; c <= K; ++c) {
        double pp = 0.0;
        for (int m = 1; m <= K; ++m) pp += P(r, m) * P(m, c);
        EXPECT_NEAR(pp, V[Nth((r - 1) * K + c)], 1e-12) << t.key << " " << r << "," << c;
      }
  }

  // Draws at the point estimates: the stored roots set to zero.
  for (int i = 1; i <= ImputationEquationTable.count; ++i)
    ImputationEquationTable.equation[At(i)].factor.fill(0.0);
  const std::vector<double>& rows = ref.at("missing_rows");
  const std::size_t n = rows.size();
  const int yb = FindVariable(EngineName("YB")), yf = FindVariable(EngineName("YF"));
  const int ym = FindVariable(EngineName("YM")), yc = FindVariable(EngineName("YC"));
  const int yo = FindVariable(EngineName("YO"));
  SetRandomSeed(2026);
  RecordMissingPattern();
  ASSERT_EQ(MissingPatterns().row.size(), n);
  const int draws = 4000;
  std::vector<double> ones(n), counts(n), fractions(n);
  std::vector<std::vector<double>> ml(n, std::vector<double>(3)), ol(n, std::vector<double>(4));
  for (int d = 0; d < draws; ++d) {
    DrawImputedValues();
    for (std::size_t i = 0; i < n; ++i) {
      const int row = static_cast<int>(rows[i]);
      ones[i] += FetchDataCell(row, yb - 1);
      counts[i] += FetchDataCell(row, yc - 1);
      fractions[i] = FetchDataCell(row, yf - 1);
      ASSERT_NEAR(fractions[i], ref.at("m_yf")[i], 1e-6) << row;
      ml[i].at(static_cast<std::size_t>(FetchDataCell(row, ym - 1))) += 1;
      ol[i].at(static_cast<std::size_t>(FetchDataCell(row, yo - 1))) += 1;
    }
  }
  RestoreMissingCells();
  // Four standard errors of a frequency (or mean) over the draws, and the small difference
  // between the two packages' estimates.
  auto expect_share = [&](double observed, double p, const char* what, std::size_t i) {
    EXPECT_NEAR(observed / draws, p, 4 * std::sqrt(p * (1 - p) / draws) + 1e-4)
        << what << " row " << rows[i];
  };
  for (std::size_t i = 0; i < n; ++i) {
    expect_share(ones[i], ref.at("p_yb")[i], "binary", i);
    const double mean = ref.at("m_yc")[i];
    EXPECT_NEAR(counts[i] / draws, mean, 4 * std::sqrt(mean / draws) + 1e-4) << rows[i];
    for (std::size_t q = 0; q < 3; ++q) expect_share(ml[i][q], ref.at("p_ym")[3 * i + q], "ML", i);
    for (std::size_t q = 0; q < 4; ++q) expect_share(ol[i][q], ref.at("p_yo")[4 * i + q], "OL", i);
  }
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_TRUE(IsMissingValue(FetchDataCell(static_cast<int>(rows[i]), yo - 1)));

  // The fit decides the outcomes: the four values of yo as a multinomial outcome make three
  // blocks of coefficients, and the equation takes the place of yo's ordered one.
  h_.bridge_.Clear();
  h_.Run("IMPUTE;Lhs=yo;Rhs=one,z1,z2;Type=T$\n");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(ImputationEquationTable.count, 5);
  const ImputationEquation& e = ImputationEquationTable.equation[5];
  EXPECT_EQ(e.category, 3);
  ASSERT_EQ(e.count, 9);
  for (int i = 1; i <= 9; ++i)
    EXPECT_NEAR(e.coefficient[At(i)], ref.at("b_yo_ml")[Nth(i)], 1e-5) << i;
}

TEST_F(ReplicationTest, PosteriorDrawsHaveTheEquationsCovariance) {
  // A linear equation with s = 1, df = 10 and a 2 x 2 covariance: b* - b has covariance
  // df/(df - 2) V.
  ImputationEquation e;
  e.lhs = 2;
  e.count = 2;
  e.type = kImputeLinear;
  const double V[2][2] = {{0.5, 0.2}, {0.2, 0.3}};
  // The symmetric root of V.
  const double a = V[0][0], c = V[1][1], bb = V[0][1];
  const double t = std::sqrt(a + c + 2 * std::sqrt(a * c - bb * bb));
  const double root[3] = {(a + std::sqrt(a * c - bb * bb)) / t, bb / t,
                          (c + std::sqrt(a * c - bb * bb)) / t};
  e.factor[1] = root[0];
  e.factor[2] = root[1];
  e.factor[3] = root[2];
  e.coefficient[1] = 1.0;
  e.coefficient[2] = -2.0;
  e.coefficient[3] = 1.0;
  e.rhs[1] = 1;
  e.rhs[2] = 1;
  e.rhs[3] = 10;
  // Draws through the equation's posterior: with both regressors ONE the drawn value is
  // (b1* + b2*) + s* z0, so the draws of b* themselves are taken through the same routine.
  SetRandomSeed(4321);
  const int n = 20000;
  double sum[2] = {0, 0}, cross[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    double w = 0.0;
    DrawChiSquared(10, w);
    const double s = std::sqrt(10.0 / w);
    double b[3] = {0, 1.0, -2.0}, bstar[3] = {0, 0, 0};
    DrawPosteriorCoefficients(b, e.factor.base(), 2, bstar);
    const double d0 = s * (bstar[1] - b[1]), d1 = s * (bstar[2] - b[2]);
    sum[0] += d0;
    sum[1] += d1;
    cross[0] += d0 * d0;
    cross[1] += d0 * d1;
    cross[2] += d1 * d1;
  }
  const double f = 10.0 / 8.0;
  const double m0 = sum[0] / n, m1 = sum[1] / n;
  EXPECT_NEAR((cross[0] / n - m0 * m0) / (f * V[0][0]), 1.0, 0.03);
  EXPECT_NEAR((cross[1] / n - m0 * m1) / (f * V[0][1]), 1.0, 0.03);
  EXPECT_NEAR((cross[2] / n - m1 * m1) / (f * V[1][1]), 1.0, 0.03);
}

TEST_F(ReplicationTest, ImputeCommandsListDeleteAndFill) {
  ImputationData();
  // The empty table lists its header and closing rule only.
  h_.Run("IMPUTE;List$\n");
  std::vector<std::string> lines = h_.Lines();
  auto at = std::find(lines.begin(), lines.end(), "Imputation Equations");
  ASSERT_NE(at, lines.end()) << h_.Dump();
  ASSERT_GE(lines.end() - at, 14);
  EXPECT_EQ(*(at + 2), "The full sample contains          60 observations");
  EXPECT_EQ(*(at + 11), "---------------------+--------------+---------------------+");
  EXPECT_EQ(*(at + 12), "---------------------+--------------+---------------------+");
  EXPECT_EQ(*(at + 13), "|-> STOP");

  // Refusals.
  struct Case {
    const char* command;
    const char* error;
  };
  const Case cases[] = {
      {"IMPUTE;Lhs=x;Rhs=one,z;Type=Q$",
       "Error    798: TYPE must be M, B, F, C, T or O in IMPUTE command"},
      {"IMPUTE;Lhs=x;Rhs=one,z$",
       "Error    798: IMPUTE must contain LHS, RHS and Type specifications;"},
      {"IMPUTE;Lhs=x;Rhs=one,z;Type=M;Wts=z$",
       "Error    798: IMPUTE allows only LHS, RHS and Type specifications"},
      {"IMPUTE;Lhs=xx;Rhs=x;Type=Fill$",
       "Error    801: No imputation model was fit for RHS variable in IMPUTE;Fill"},
      {"IMPUTE;Lhs=xx;Rhs=x,z;Type=Fill$",
       "Error    851: IMPUTE;LHS=.;RHS=.;Type=Fill$ must have 1 var on L and R."},
      {"IMPUTE;Lhs=one;Rhs=x;Type=Fill$", "Error    851: Cannot impute from or to ONE."},
      {"EXECUTE;Impute;N=5$",
       "Error    851: EXEC;Impute... must be preceded by IMPUTE command(s)."},
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(std::string("PROC\nREGRESS;Lhs=y;Rhs=one,x$\nENDPROC\n") + c.command + "\n");
    ASSERT_EQ(Errors().size(), 1u) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(Errors()[0], c.error);
  }
  EXPECT_EQ(ImputationEquationTable.count, 0);

  // Three equations; the first and the last deleted.
  h_.bridge_.Clear();
  h_.Run(
      "CREATE;w=x*2;v=x+1$\n"
      "IMPUTE;Lhs=x;Rhs=one,z;Type=M$\nIMPUTE;Lhs=w;Rhs=one,z;Type=M$\n"
      "IMPUTE;Lhs=v;Rhs=one,z,y;Type=M$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  ASSERT_EQ(ImputationEquationTable.count, 3);
  h_.Run("IMPUTE;List$\n");
  EXPECT_TRUE(h_.Has("X         LR       12|   2         0|    48     60      48|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("V         LR       12|   3         0|    48     60      48|")) << h_.Dump();
  h_.Run("EXECUTE;Impute;N=1$\n");
  EXPECT_TRUE(h_.Has("Error    851: Multiple imputation requires M > 1.")) << h_.Dump();
  // IMPUTE is refused while a run goes on; the run ends and the cells are missing again.
  h_.bridge_.Clear();
  h_.Run("PROC\nIMPUTE;Lhs=x;Rhs=one,y;Type=M$\nENDPROC\nEXECUTE;Impute;N=2$\n");
  ASSERT_FALSE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    798: IMPUTE;Lhs= . . . must precede EXEC;Imputation ...");
  EXPECT_TRUE(IsMissingValue(FetchDataCell(5, FindVariable(EngineName("X")) - 1)));
  EXPECT_EQ(ImputationRunState.replication_mode, 0);
  h_.Run("IMPUTE;Delete X$\nIMPUTE;Delete V$\nIMPUTE;Delete Q$\n");
  EXPECT_TRUE(h_.Has("Imputation equation for X        has been deleted.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Name in IMPUTE;Delete name $ is not in the table.")) << h_.Dump();
  ASSERT_EQ(ImputationEquationTable.count, 1);
  EXPECT_EQ(ImputationEquationTable.equation[1].name, EngineName("W"));

  // The fill copies w and fills only the copy.
  h_.bridge_.Clear();
  h_.Run("IMPUTE;Lhs=wfill;Rhs=w;Type=Fill$\n");
  EXPECT_TRUE(Errors().empty()) << h_.Dump();
  const int w = FindVariable(EngineName("W"));
  const int f = FindVariable(EngineName("WFILL"));
  ASSERT_GT(f, 1);
  for (int r = 1; r <= 60; ++r) {
    const double source = FetchDataCell(r, w - 1);
    const double copy = FetchDataCell(r, f - 1);
    EXPECT_FALSE(IsMissingValue(copy)) << r;
    if (!IsMissingValue(source)) EXPECT_EQ(copy, source) << r;
  }
  EXPECT_TRUE(IsMissingValue(FetchDataCell(5, w - 1)));
  // Filling into a variable of an equation is refused.
  h_.bridge_.Clear();
  h_.Run("IMPUTE;Lhs=z;Rhs=w;Type=Fill$\n");
  ASSERT_EQ(Errors().size(), 1u) << h_.Dump();
  EXPECT_EQ(Errors()[0], "Error    801: LHS var in IMPUTE;fill may not be in an imputation model");
}

TEST_F(ReplicationTest, ImputationTableTravelsAsAMatrix) {
  ImputationData();
  h_.Run("IMPUTE;Lhs=x;Rhs=one,z;Type=M$\n");
  ASSERT_EQ(ImputationEquationTable.count, 1);
  const ImputationEquation before = ImputationEquationTable.equation[1];
  // The stored factor P, read as symmetric, has P P = V of the equation's estimates (VARB),
  // and s and N - K follow the coefficients and the regressors.
  const std::vector<double> varb = RegressHarness::Matrix("VARB");
  ASSERT_EQ(varb.size(), 4u);
  const double p11 = before.factor[1], p21 = before.factor[2], p22 = before.factor[3];
  EXPECT_NEAR(p11 * p11 + p21 * p21, varb[0], 1e-12);
  EXPECT_NEAR(p11 * p21 + p21 * p22, varb[1], 1e-12);
  EXPECT_NEAR(p21 * p21 + p22 * p22, varb[3], 1e-12);
  EXPECT_NEAR(before.coefficient[3], RegressHarness::Scalar("S"), 1e-12);

  // Through a project file: SAVE, RESET, LOAD gives the table back and no ImputEqn.
  char dir[] = "/tmp/tbkimpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/imp";
  h_.Run("SAVE;FILE=" + path + "$\nRESET$\n");
  EXPECT_EQ(ImputationEquationTable.count, 0);
  h_.Run("LOAD;FILE=" + path + ".tpj$\n");
  (void)std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  ASSERT_EQ(ImputationEquationTable.count, 1) << h_.Dump();
  EXPECT_EQ(FindMatrix(EngineName("ImputEqn")), 0);
  EXPECT_EQ(ImputationEquationTable.equation[1].name, EngineName("X"));
  EXPECT_EQ(ImputationEquationTable.equation[1].coefficient[2], before.coefficient[2]);
  SaveOrRestoreImputationTable(0);
  ASSERT_GT(FindMatrix(EngineName("ImputEqn")), 0);
  ImputationEquationTable.count = 0;
  SaveOrRestoreImputationTable(1);
  EXPECT_EQ(FindMatrix(EngineName("ImputEqn")), 0);
  ASSERT_EQ(ImputationEquationTable.count, 1);
  const ImputationEquation& e = ImputationEquationTable.equation[1];
  EXPECT_EQ(e.lhs, before.lhs);
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.name, EngineName("X"));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(e.coefficient[At(i)], before.coefficient[At(i)]);
  EXPECT_EQ(e.rhs[3], 48 - 2);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(e.factor[At(i)], before.factor[At(i)]);
  // An absent matrix means an empty table.
  SaveOrRestoreImputationTable(1);
  EXPECT_EQ(ImputationEquationTable.count, 0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
