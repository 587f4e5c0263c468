// The Cox model with ;Cluster=: the clustered sandwich over the observations' score
// residuals, checked against coxph(..., cluster = id) with Breslow ties
// (tests/oracle/duration/make_cox_cluster_oracle.R). coxph applies no small-sample factor; the
// coefficient table applies the framework's G/(G-1) (n-1)/(n-K) to the middle matrix, so the
// R standard errors are multiplied by the square root of that factor here. The contiguous
// path also centres the cluster sums on their mean, which at the estimates is the score / G,
// zero to the convergence tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/duration/cox_cluster_reference.txt");
}

std::vector<double> StandardErrors() {
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(std::max(0.0, V[i * k + i])));
  return se;
}

// The framework's factor on the middle matrix: G/(G-1) (n-1)/(n-K).
double SeFactor(double G, double n, double K) {
  return std::sqrt(G / (G - 1.0) * (n - 1.0) / (n - K));
}

constexpr const char* kClusters = "CREATE;cl=1+int((_obsno-1)/4);cl7=1+_obsno-7*int(_obsno/7)$\n";

// Contiguous clusters (by variable and by fixed size), scattered clusters, and the
// stratified, weighted and delayed-entry models; the group effects of ;Fix, normalised to
// G a_g, whose four reported parameters (the last alpha held at 0) are the K of the factor;
// a coefficient held fixed by ;Rst= (an offset in coxph), which keeps no variance.
TEST(SurvivalCoxCluster, ClusteredCovarianceEqualsCoxph) {
  const auto ref = Reference();
  const double n = ref.at("n")[0];
  const double blocks = ref.at("clusters")[0], scattered = ref.at("clusters")[1];
  struct Case {
    const char* key;
    const char* command;
    double clusters;
    const char* note;
  };
  const Case cases[] = {
      {"blocks", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=cl$", blocks, "variable CL"},
      {"blocks", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=4$", blocks,
       "4 observations (fixed number) in each cluster."},
      {"scattered", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=cl7$", scattered, "variable CL7"},
      {"strata", "SURVIVAL;Lhs=time,died;Rhs=age;Str=sex;Cluster=cl$", blocks, "variable CL"},
      {"weights", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Wts=w;Cluster=cl$", blocks, "variable CL"},
      {"entry", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Entry=entry;Cluster=cl$", blocks,
       "variable CL"},
      {"fix", "SURVIVAL;Lhs=time,died;Rhs=sex;Str=agegrp;Fix;Cluster=cl$", blocks, "variable CL"},
      {"rst", "SURVIVAL;Lhs=time,died;Rhs=age,sex;Rst=ba,0.5;Cluster=cl$", blocks, "variable CL"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string(kClusters) + c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    const std::string key = c.key;
    const auto b = ref.at(key + ".b");
    std::vector<double> se = ref.at(key + ".se");
    const double f = SeFactor(c.clusters, n, static_cast<double>(b.size()));
    for (double& s : se) s *= f;
    ExpectClose(RegressHarness::Matrix("B"), b, Relative(1e-6), c.command);
    ExpectClose(StandardErrors(), se, Relative(1e-5), c.command);
    EXPECT_TRUE(h.Has("Covariance matrix for the model is adjusted for data clustering."))
        << c.command << "\n"
        << h.Dump();
    EXPECT_TRUE(h.Has(c.note)) << c.command << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("Clustered")) << c.command << "\n" << h.Dump();
  }
}

// ;Hazard: exp(b) with the clustered errors exp(b) se(b); VARB keeps the off-diagonal
// elements on the scale of b, as without ;Cluster=. (The ;Hazard word of SURVIVAL is no panel
// switch: the command is not refused as a panel model with ;Cluster=.) With ;Fix as well,
// the same holds for the slope; the group effects are unchanged. ;Robust with ;Cluster=: the
// clustered covariance alone.
TEST(SurvivalCoxCluster, HazardRatiosAndRobust) {
  const auto ref = Reference();
  const double f = SeFactor(ref.at("clusters")[0], ref.at("n")[0], 2.0);
  const auto b = ref.at("blocks.b");
  const auto se = ref.at("blocks.se");
  RegressHarness plain;
  RegressHarness::LoadCsv("duration/lung.csv");
  plain.Run(std::string(kClusters) + "SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=cl$");
  ASSERT_TRUE(plain.Errors().empty()) << plain.Dump();
  const std::vector<double> V = RegressHarness::Matrix("VARB");

  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(std::string(kClusters) + "SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=cl;Hazard$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), {std::exp(b[0]), std::exp(b[1])}, Relative(1e-6),
              "exp(b)");
  ExpectClose(StandardErrors(), {f * se[0] * std::exp(b[0]), f * se[1] * std::exp(b[1])},
              Relative(1e-5), "se");
  const std::vector<double> Vh = RegressHarness::Matrix("VARB");
  ASSERT_EQ(Vh.size(), 4u);
  EXPECT_NEAR(Vh[1], V[1], 1e-9 * std::fabs(V[1])) << h.Dump();
  EXPECT_NEAR(Vh[2], V[2], 1e-9 * std::fabs(V[2])) << h.Dump();
  EXPECT_TRUE(h.Has("Coefficients are hazard ratios = exp(b) for each.")) << h.Dump();
  EXPECT_TRUE(h.Has("adjusted for data clustering")) << h.Dump();

  // With ;Fix the group effects' rows keep their covariance; only the slope's variance moves.
  RegressHarness fix, fix_hazard;
  RegressHarness::LoadCsv("duration/lung.csv");
  fix.Run(std::string(kClusters) + "SURVIVAL;Lhs=time,died;Rhs=sex;Str=agegrp;Fix;Cluster=cl$");
  ASSERT_TRUE(fix.Errors().empty()) << fix.Dump();
  const std::vector<double> Vf = RegressHarness::Matrix("VARB");
  const double slope = std::exp(RegressHarness::Matrix("B")[0]);
  RegressHarness::LoadCsv("duration/lung.csv");
  fix_hazard.Run(std::string(kClusters) +
                 "SURVIVAL;Lhs=time,died;Rhs=sex;Str=agegrp;Fix;Hazard;Cluster=cl$");
  ASSERT_TRUE(fix_hazard.Errors().empty()) << fix_hazard.Dump();
  const std::vector<double> Vfh = RegressHarness::Matrix("VARB");
  ASSERT_EQ(Vfh.size(), 16u);
  ASSERT_EQ(Vf.size(), 16u);
  for (std::size_t e = 0; e < 16; ++e) {
    const double want = e == 0 ? Vf[0] * slope * slope : Vf[e];
    EXPECT_NEAR(Vfh[e], want, 1e-9 * std::max(std::fabs(want), 1e-6)) << e;
  }

  RegressHarness r;
  RegressHarness::LoadCsv("duration/lung.csv");
  r.Run(std::string(kClusters) + "SURVIVAL;Lhs=time,died;Rhs=age,sex;Robust;Cluster=cl$");
  ASSERT_TRUE(r.Errors().empty()) << r.Dump();
  ExpectClose(StandardErrors(), {f * se[0], f * se[1]}, Relative(1e-5), "robust with cluster");
  EXPECT_FALSE(r.Has("Robust Covariance Matrix Computed")) << r.Dump();
}

// The life tables have no clustered covariance and ;Cluster without = names no clusters
// (890); a bad design is the framework's error 743; design strata are refused (890).
TEST(SurvivalCoxCluster, LifeTablesAndDesignErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"SURVIVAL;Lhs=time,died;Cluster=cl$", "890"},
      {"SURVIVAL;Lhs=time,died;Rhs=age;Cluster$", "SURVIVAL;Cluster without a value"},
      {"SURVIVAL;Lhs=time,died;Rhs=age,sex;Cluster=5$",
       "Sample is not an even multiple of fixed cluster size."},
      // The strata of a sample design are not the model's strata: refused, not run unstratified.
      {"SURVIVAL;Lhs=time,died;Rhs=age;Strata=sex$", "SURVIVAL;Stratum= (use ;Str=)"},
  };
  for (const auto& [command, expected] : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string(kClusters) + command);
    EXPECT_TRUE(h.Has(expected)) << command << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
