// FRONTIER;DEA;Nbt=n, the bootstrap of the efficiency scores: replicate scores of both
// resampling schemes in both orientations from a fixed stream of draws against an R
// recomputation with lpSolve (tests/oracle/limited/make_dea_bootstrap_oracle.R), the interval
// rules, and through the command: the refusals, the same replicates for the same seed on any
// number of lanes, the report, the abandonment and the export records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/dea_bootstrap.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/units.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The streams of the R script: Park-Miller uniforms; normals by Box-Muller from a second one.
class FixedStream : public DeaDrawSource {
 public:
  double Uniform() override { return Next(u_); }
  double Normal() override {
    const double u1 = Next(n_);
    const double u2 = Next(n_);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }

 private:
  static double Next(double& s) {
    s = std::fmod(16807.0 * s, 2147483647.0);
    return s / 2147483647.0;
  }
  double u_ = 12345.0;
  double n_ = 67890.0;
};

// Unit o's replicates in the four cases, from the same stream as R's, to 1e-6.
TEST(DeaBootstrap, ReplicatesEqualRecomputationFromAFixedStream) {
  const auto ref = ReadReference("tests/oracle/limited/dea_bootstrap_reference.txt");
  ASSERT_FALSE(ref.empty());
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("limited/dea_rice.csv"), names, cols);
  const int N = 12, rows = 4;
  std::vector<double> x(Z(N * rows));
  const char* vars[rows] = {"seed", "urea", "totlabor", "goutput"};
  for (int k = 0; k < rows; ++k) {
    const auto& c =
        cols[Z(static_cast<int>(std::find(names.begin(), names.end(), vars[k]) - names.begin()))];
    const double mx = *std::max_element(c.begin(), c.begin() + N);
    for (int j = 0; j < N; ++j) x[Z(j * rows + k)] = c[Z(j)] / mx;
  }
  std::vector<char> failed(Z(N), 0);
  failed[4] = 1;
  for (const char* orient : {"in", "out"}) {
    const std::vector<double>& theta = ref.at(std::string(orient) + ".theta");
    DeaBootstrapSetup s;
    s.N = N;
    s.p_in = 3;
    s.p_out = 1;
    s.x = x.data();
    s.theta = theta.data();
    s.failed = failed.data();
    s.output = std::string(orient) == "out";
    DeaBandwidth(theta, 0.0, s.mean, s.variance, s.h);
    EXPECT_NEAR(s.h, ref.at(std::string(orient) + ".h")[0], 1e-12) << orient;
    for (bool smoothed : {false, true}) {
      const std::string key = std::string(orient) + (smoothed ? ".smoothed" : ".naive");
      SCOPED_TRACE(key);
      const std::vector<double>& want = ref.at(key);
      ASSERT_EQ(want.size(), Z(N * 10));
      s.smoothed = smoothed;
      FixedStream draws;
      SimplexTableau t;
      InitSimplexTolerances(t, 1e-9, 100);
      DeaReplicateWork w;
      for (int o = 1; o <= N; ++o)
        for (int b = 1; b <= 10; ++b) {
          double score = 0.0;
          ASSERT_TRUE(DeaReplicateScore(s, o, draws, t, w, score));
          EXPECT_NEAR(score, want[Z((o - 1) * 10 + b - 1)], 1e-6) << "unit " << o << " rep " << b;
        }
    }
  }
}

// The interval rules: percentile positions, bias correction only when (bias/s)^2 > 4, normal
// limits theta -+ z s, every limit trimmed to [0, 1].
TEST(DeaBootstrap, IntervalRules) {
  {
    std::vector<double> reps;
    for (int k = 1000; k >= 1; --k) reps.push_back(k / 1000.0);
    const DeaBootstrapRow r = DeaBootstrapInterval(reps, 0.5, 0.95, false, false);
    EXPECT_EQ(r.lower, 0.026);
    EXPECT_EQ(r.upper, 0.976);
    EXPECT_NEAR(r.mean, 0.5005, 1e-12);
    EXPECT_NEAR(r.sd, std::sqrt((1000.0 * 1000.0 - 1.0) / 12.0) / 1000.0, 1e-9);
    EXPECT_EQ(r.corrected, 0.5);
  }
  std::vector<double> base;
  for (int k = 0; k < 10; ++k) base.push_back(0.60 + 0.01 * k);
  double m = 0.0, m2 = 0.0;
  for (double v : base) m += v / 10.0, m2 += v * v / 10.0;
  const double sd = std::sqrt(m2 - m * m);
  struct Case {
    double theta;
    bool bias, normal;
    double corrected, lower, upper;
  };
  const double z = InverseNormalCdfRefined(0.95);
  const Case cases[] = {
      {0.5, true, false, 2 * 0.5 - m, 2 * 0.60 - m, 2 * 0.69 - m},  // (bias/s)^2 = 25
      {0.6, true, false, 0.6, 0.60, 0.69},                          // (bias/s)^2 = 2.5
      {0.5, false, false, 0.5, 0.60, 0.69},                         // no ;Bia
      {0.98, false, true, 0.98, 0.98 - z * sd, 1.0},                // trimmed at 1
      {0.02, false, true, 0.02, 0.0, 0.02 + z * sd},                // trimmed at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    std::vector<double> reps = base;
    const DeaBootstrapRow r = DeaBootstrapInterval(reps, c.theta, 0.9, c.bias, c.normal);
    EXPECT_NEAR(r.mean, m, 1e-12);
    EXPECT_NEAR(r.sd, sd, 1e-12);
    EXPECT_NEAR(r.corrected, c.corrected, 1e-12);
    EXPECT_NEAR(r.lower, c.lower, 1e-12);
    EXPECT_NEAR(r.upper, c.upper, 1e-12);
  }
}

constexpr const char* kRice = "FRONTIER;Lhs=goutput;Rhs=seed,urea,phosph,totlabor;DEA";

// The refusals: 621 with their texts, nothing saved.
TEST(DeaBootstrap, Refusals) {
  struct Case {
    std::string command;
    const char* text;
  };
  const Case cases[] = {
      {std::string(kRice) + ";Nbt=9$", "Number of bootstraps must be between 10 and 1000."},
      {std::string(kRice) + ";Nbt=1001$", "Number of bootstraps must be between 10 and 1000."},
      {"SAMPLE;1-3$\n" + std::string(kRice) + ";Nbt=20$",
       "The bootstrap needs at least 4 complete observations."},
      {"CREATE;y=1;x=1$\nFRONTIER;Lhs=y;Rhs=x;DEA;Nbt=20$",  // every score 1
       "Unable to bootstrap enough valid observations."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(621, c.text)) << h.Dump();
    EXPECT_EQ(FindMatrix(EngineName("DEA_BOOT")), 0);
  }
}

struct BootRun {
  std::vector<std::string> lines;
  std::vector<double> boot;
};

BootRun RunWith(const std::string& options, int lanes, int seed) {
  const int saved = CriterionBlockSettings.threads;
  CriterionBlockSettings.threads = lanes;
  RegressHarness h;
  RegressHarness::LoadCsv("limited/dea_rice.csv");
  h.Run("CALC;Ran(" + std::to_string(seed) + ")$\n" + kRice + options + "$");
  CriterionBlockSettings.threads = saved;
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  return {h.Lines(), RegressHarness::Matrix("DEA_BOOT")};
}

// The same seed gives the same replicates on one lane and on three; another seed others.
// DEA_BOOT is N x 6, its first column the scores; the limits lie in [0, 1] around them.
TEST(DeaBootstrap, SameSeedSameResultsOnAnyNumberOfLanes) {
  const BootRun one = RunWith(";Nbt=20", 1, 4711);
  const BootRun three = RunWith(";Nbt=20", 3, 4711);
  const BootRun other = RunWith(";Nbt=20", 3, 815);
  EXPECT_EQ(one.lines, three.lines);
  EXPECT_EQ(one.boot, three.boot);
  EXPECT_NE(one.boot, other.boot);
  ASSERT_EQ(one.boot.size(), 171u * 6u);
  const std::vector<double> in = [] {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    h.Run(std::string(kRice) + "$");
    return RegressHarness::Matrix("DEA_EFFI");
  }();
  for (std::size_t o = 0; o < 171; ++o) {
    const double* r = &one.boot[o * 6];
    EXPECT_EQ(r[0], in[o]);
    EXPECT_EQ(r[2], r[0]);  // no ;Bia
    EXPECT_LE(0.0, r[4]);
    EXPECT_LE(r[4], r[5]);
    EXPECT_LE(r[5], 1.0);
  }
  for (const char* line : {"Results of Bootstrap Analysis of Technical Efficiency",
                           "Number of DMUs =  171; Number of replications          =       20",
                           "Bootstrap method = Lothgren and Tambour",
                           "Bootstrapping  INPUT oriented technical efficiency.",
                           "Width of estimated confidence interval                 =   95.00%"})
    EXPECT_NE(std::find(one.lines.begin(), one.lines.end(), line), one.lines.end()) << line;
}

// Under the Mersenne twister every replication draws its own units too: the replicates of a
// unit vary.
TEST(DeaBootstrap, TwisterReplicationsDrawTheirOwnUnits) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/dea_rice.csv");
  h.Run(std::string("CALC;Rng(2)$\nCALC;Ran(77)$\n") + kRice + ";Nbt=20$\nCALC;Rng(1)$");
  const std::vector<double> boot = RegressHarness::Matrix("DEA_BOOT");
  ASSERT_EQ(boot.size(), 171u * 6u) << h.Dump();
  int varying = 0;
  for (std::size_t o = 0; o < 171; ++o) varying += boot[o * 6 + 3] > 0.0 ? 1 : 0;
  EXPECT_GT(varying, 100);
}

// The smoothed scheme in the output orientation with bias correction and normal limits: the
// corrected score is 2 theta - m* exactly where (bias/s)^2 > 4, the limits are theta -+ z s
// (each L moved to 2L - m* when corrected) trimmed to [0, 1].
TEST(DeaBootstrap, SmoothedOutputOrientedWithBiasCorrectionAndNormalLimits) {
  const BootRun r = RunWith(";Nbt=50;Met;Bia;Nor;Output=3;Cle=0.9", 2, 99);
  for (const char* line : {"Bootstrap method = Simar and Wilson",
                           "Bootstrapping OUTPUT oriented technical efficiency.",
                           "S&W bias correction applied [to obs. when (bias/sigma)^2 > 4].",
                           "Normal approximation used for confidence limits.",
                           "Width of estimated confidence interval                 =   90.00%"})
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), line), r.lines.end()) << line;
  ASSERT_EQ(r.boot.size(), 171u * 6u);
  const double z = InverseNormalCdfRefined(0.95);
  int corrected = 0;
  for (std::size_t o = 0; o < 171; ++o) {
    const double* b = &r.boot[o * 6];
    const double bias = b[1] - b[0];
    const bool applies = b[3] > 0.0 && (bias / b[3]) * (bias / b[3]) > 4.0;
    corrected += applies ? 1 : 0;
    auto moved = [&](double L) { return applies ? 2.0 * L - b[1] : L; };
    EXPECT_NEAR(b[2], moved(b[0]), 1e-12) << o;
    EXPECT_NEAR(b[4], std::clamp(moved(b[0] - z * b[3]), 0.0, 1.0), 1e-12) << o;
    EXPECT_NEAR(b[5], std::clamp(moved(b[0] + z * b[3]), 0.0, 1.0), 1e-12) << o;
  }
  EXPECT_GT(corrected, 0);
}

// The stop flag raised during the replications: Y ends the command with EXITCODE 3 and
// nothing saved; N goes on to the replicates of an undisturbed run. The progress bar covers
// the ordinary programs and the replications.
TEST(DeaBootstrap, StopDuringReplicationsEndsOrGoesOn) {
  const BootRun clean = RunWith(";Nbt=20", 2, 31);
  for (char answer : {'Y', 'N'}) {
    RegressHarness h;
    h.bridge_.yes_no_answer = answer;
    RegressHarness::LoadCsv("limited/dea_rice.csv");
    int raised = 0;
    DeaObservers.program_block = [&](int solved) {
      if (solved > 2 * 171 + 100 && raised == 0) {
        StopFlag = 1;
        raised = 1;
      }
    };
    h.Run(std::string("CALC;Ran(31)$\n") + kRice + ";Nbt=20$");
    DeaObservers.program_block = nullptr;
    ASSERT_EQ(h.bridge_.questions.size(), 1u) << h.Dump();
    EXPECT_EQ(h.bridge_.progress_range, 22 * 171);
    if (answer == 'Y') {
      EXPECT_TRUE(h.Has("Exiting efficiency computations"));
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 3.0);
      EXPECT_EQ(FindMatrix(EngineName("DEA_BOOT")), 0);
      EXPECT_EQ(FindVariable(EngineName("DEAEFF_I")), 0);
    } else {
      EXPECT_EQ(RegressHarness::Matrix("DEA_BOOT"), clean.boot);
    }
  }
}

// More than half the units failed in the orientation: the note, the scores, no DEA_BOOT.
TEST(DeaBootstrap, AbandonedWhenMostUnitsFail) {
  RegressHarness h;
  LoadColumns({"y", "x"}, {{0, 0, 0, 2, 3}, {1, 2, 3, 4, 5}});
  h.Run("FRONTIER;Lhs=y;Rhs=x;DEA;Nbt=10;Output=3$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(
      h.Has("Note: Bootstrap abandoned because of the large number of unusable observations."));
  EXPECT_FALSE(h.Has("Results of Bootstrap Analysis of Technical Efficiency"));
  EXPECT_EQ(FindMatrix(EngineName("DEA_BOOT")), 0);
  EXPECT_NE(FindMatrix(EngineName("DEA_EFFO")), 0);
}

// The export records of twelve farms equal the stored file.
TEST(DeaBootstrap, ExportFileEqualsExpected) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/dea_rice.csv");
  const std::string got =
      Exported(h, "CALC;Ran(2024)$\nSAMPLE;1-12$\n", std::string(kRice) + ";Nbt=10;Bia");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(got, ReadFile(RegressHarness::Fixture("limited/dea_bootstrap_export_expected.csv")))
      << got;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
