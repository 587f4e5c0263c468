// Kept fitted values, residuals and probabilities (;Keep, ;Res, ;Prob, ;List) of the count
// forms beyond the plain Poisson and NB2: NB1, the gamma count and the zero-inflated Poisson
// and NB2 (against pscl::zeroinfl) on bioChemists, the
// zero-truncated NB2 and the Poisson censored at 10 on the trips of RecreationDemand, against
// the conditional means and densities of optim fits in R; and the averaged partial effects of
// the two limited models on those means, with delta-method standard errors
// (tests/oracle/count/make_count_keep_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/count/count_keep_reference.txt");
}

std::vector<double> Cells(const char* name, const std::vector<double>& rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (double r : rows) out.push_back(FetchDataCell(static_cast<int>(r), v - 1));
  return out;
}

bool NoErrors(const RegressHarness& h) {
  for (const std::string& e : h.Errors())
    if (e.find("Error") != std::string::npos) return false;
  return true;
}

constexpr const char* kBio = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
constexpr const char* kTrips = "Lhs=trips;Rhs=one,quality,ski,income,userfee,costc,costs,costh";

TEST(CountKeep, FittedResidualAndProbabilityMatchR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    std::string command;
    const char* fixture;
    const char* rows;
    bool residual;
  };
  const Case cases[] = {
      {"nb1", std::string("NEGBIN;") + kBio + ";Model=NB1", "count/biochem.csv", "nb1.rows", true},
      {"gamma", std::string("GAMMA;") + kBio, "count/biochem.csv", "nb1.rows", false},
      {"zip", std::string("POISSON;") + kBio + ";ZIP;Rh2=one,fem,mar,kid5,phd,ment",
       "count/biochem.csv", "nb1.rows", false},
      {"zinb", std::string("NEGBIN;") + kBio + ";ZIP;Rh2=one,fem,mar,kid5,phd,ment",
       "count/biochem.csv", "nb1.rows", false},
      {"ztnb", std::string("NEGBIN;") + kTrips + ";Truncation;Limit=0", "count/trips.csv",
       "ztnb.rows", true},
      {"cenp", std::string("POISSON;") + kTrips + ";Limit=10", "count/trips.csv", "cenp.rows",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv(c.fixture);
    h.Run(c.command + ";Keep=fit;Res=res;Prob=pr$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::vector<double>& rows = ref.at(c.rows);
    ExpectClose(Cells("FIT", rows), ref.at(key + ".fit"), RelativeOrAbsolute(2e-5), "fitted");
    ExpectClose(Cells("PR", rows), ref.at(key + ".prob"), RelativeOrAbsolute(2e-5), "probability");
    if (c.residual)
      ExpectClose(Cells("RES", rows), ref.at(key + ".res"), RelativeOrAbsolute(2e-5), "residual");
    // Each observation's ln L is kept too: over bioChemists it sums to LOGL.
    if (std::string(c.fixture) == "count/biochem.csv") {
      std::vector<double> all;
      for (int r = 1; r <= 915; ++r) all.push_back(r);
      double sum = 0.0;
      for (double v : Cells("LOGL_OBS", all)) sum += v;
      EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-6);
    }
  }
}

// A truncated model leaves the observations outside its range out: their kept values are
// missing; the listing shows the index and the probability columns.
TEST(CountKeep, TruncatedRowsAreMissingAndListed) {
  RegressHarness h;
  RegressHarness::LoadCsv("count/trips.csv");
  h.Run(std::string("NEGBIN;") + kTrips + ";Truncation;Limit=0;Keep=fit;Res=res;List$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_TRUE(IsMissingValue(Cells("FIT", {1.0})[0]));
  EXPECT_TRUE(IsMissingValue(Cells("RES", {1.0})[0]));
  EXPECT_FALSE(IsMissingValue(Cells("FIT", {418.0})[0]));
  EXPECT_TRUE(h.Has("Predicted Values")) << h.Dump();
  EXPECT_TRUE(h.Has("x(i)b    Pr[Y*=y]")) << h.Dump();
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

// The effects on the mean over the kept range (truncated NB2) and on E[min(y, 10)] (censored
// Poisson), the 0/1 regressors SKI and USERFEE by their discrete change.
TEST(CountLimitedEffects, AveragedEffectsMatchR) {
  const auto ref = Reference();
  struct Case {
    const char* key;
    std::string command;
  };
  const Case cases[] = {
      {"ztnb", std::string("NEGBIN;") + kTrips + ";Truncation;Limit=0;Partial effects$"},
      {"cenp", std::string("POISSON;") + kTrips + ";Limit=10;Partial effects$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/trips.csv");
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Has("Effects are averaged over individuals.")) << h.Dump();
    EXPECT_TRUE(h.Has("Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]")) << h.Dump();
    ExpectClose(LastTable(0), ref.at(key + ".ape"), RelativeOrAbsolute(1e-5), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".apese"), RelativeOrAbsolute(1e-3), "standard errors");
    char mean[64];
    std::snprintf(mean, sizeof mean, "%8.4f |", ref.at(key + ".mean")[0]);
    EXPECT_TRUE(h.Has(std::string("Sample average conditional mean  ") + mean)) << h.Dump();
  }
}

// ;Margin=matrix on the same two models: the effects at the skiers' means, SKI and USERFEE by
// their change from 0 to 1 at that point (tests/oracle/count/make_limited_points_oracle.R); a
// limit variable has no value at a point and is refused.
TEST(CountLimitedEffects, EffectsAtAPointMatchR) {
  const auto ref = testing::ReadReference("tests/oracle/count/limited_points_reference.txt");
  std::string column;
  for (double v : ref.at("point")) {
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", v);
    column += (column.empty() ? "" : "/") + std::string(text);
  }
  struct Case {
    const char* key;
    std::string command;
  };
  const Case cases[] = {
      {"ztnb", std::string("NEGBIN;") + kTrips + ";Truncation;Limit=0;Margin=xs$"},
      {"cenp", std::string("POISSON;") + kTrips + ";Limit=10;Margin=xs$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/trips.csv");
    h.Run("MATRIX;xs=[" + column + "]$\n" + c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are XS        |")) << h.Dump();
    ExpectClose(LastTable(0), ref.at(key + ".pe"), RelativeOrAbsolute(1e-5), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".pese"), RelativeOrAbsolute(1e-3), "standard errors");
    char mean[64];
    std::snprintf(mean, sizeof mean, "%8.4f |", ref.at(key + ".mean")[0]);
    EXPECT_TRUE(h.Has(std::string("Conditional Mean at Sample Point ") + mean)) << h.Dump();
  }
  RegressHarness h;
  RegressHarness::LoadCsv("count/trips.csv");
  h.Run(std::string("CREATE;lim=10$\nPOISSON;") + kTrips + ";Limit=lim;Margin=ski$");
  ASSERT_FALSE(h.Errors().empty()) << h.Dump();
  EXPECT_NE(h.Dump().find("890"), std::string::npos) << h.Dump();
}

// The set-up each count model leaves for PARTIALS: its type, the size of its first index and
// of its second block, and for the two-part models the count kind (or dispersion flag) and
// the link behind the list.
TEST(CountPartialsSetup, TypesAndBlocks) {
  struct Case {
    std::string command;
    int type, K, K1, K2, second1, second2;
  };
  const Case cases[] = {
      {std::string("POISSON;") + kBio, 2, 6, 6, 0, 0, 0},
      {std::string("NEGBIN;") + kBio, 21, 6, 6, 0, 0, 0},
      {std::string("NEGBIN;") + kBio + ";Hurdle;Rh2=one,fem,kid5;Normal", 22, 10, 6, 3, 1, 1},
      {std::string("POISSON;") + kBio + ";ZIP;Rh2=one,ment", 23, 8, 6, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(c.command + "$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const PartialsModelSetupRecord& p = PartialsModelSetup;
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.K, c.K);
    EXPECT_EQ(p.K1, c.K1);
    EXPECT_EQ(p.K2, c.K2);
    EXPECT_EQ(p.second_counts[1], c.second1);
    EXPECT_EQ(p.second_counts[2], c.second2);
    // The slopes are stored as estimated: the first equals B's first.
    EXPECT_DOUBLE_EQ(p.b[1], RegressHarness::Matrix("B")[0]);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
