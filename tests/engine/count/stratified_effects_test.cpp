// The average partial effects of the negative binomial model with endogenous stratification,
// on an on-site sample drawn from that model, against the model fitted in R and effects
// averaged there with delta-method standard errors (numDeriv's Jacobian)
// (tests/oracle/count/make_stratified_effects_oracle.R).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/stratified_effects.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/count/stratified_effects_reference.txt");
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

constexpr const char* kModel = "NEGBIN;Lhs=y;Rhs=one,x1,d1,x2,d2;Model=NBE;Hfn=x1,d1";

TEST(StratifiedEffects, AveragedEffectsMatchDeltaMethod) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/stratified.csv");
  h.Run(std::string(kModel) + ";Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The dispersion coefficients as the model has them: alpha(i) = alpha exp(g'w).
  ExpectClose(RegressHarness::Matrix("B"), ref.at("nbe.b"), RelativeOrAbsolute(1e-6), "b");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("nbe.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("nbe.logl")[0], 1e-6);
  // The rows: x1, d1, x2, d2 (mean), x1, d1 (dispersion), x1, d1 (both added).
  ExpectClose(LastTable(0), ref.at("nbe.ape"), RelativeOrAbsolute(1e-6), "effects");
  ExpectClose(LastTable(1), ref.at("nbe.apese"), RelativeOrAbsolute(1e-5), "standard errors");
  for (const char* line :
       {"+---------------------------------------------------+",
        "|Partial effects for endogenous stratification model|",
        "|Effects are averaged over sample observations      |",
        "|Effects for dummy variables are first differences  |",
        "Effects for variables in mean lambda(i)", "Effects for variables in dispersion alpha(i)",
        "Effects for variables in both parts are added"})
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
}

TEST(StratifiedEffects, KeepWithoutEffectsStoresTheMeanAndPrintsNoBox) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/stratified.csv");
  h.Run(std::string(kModel) + ";Keep=mfit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("Partial effects for endogenous stratification model")) << h.Dump();
  const int v = FindVariable(EngineName("MFIT"));
  ASSERT_GT(v, 1);
  std::vector<double> m;
  for (int r = 1; r <= 3; ++r) m.push_back(FetchDataCell(r, v - 1));
  ExpectClose(m, ref.at("nbe.m3"), RelativeOrAbsolute(1e-6), "m(i)");
}

// AER's RecreationDemand (trips >= 1): ski and userfee are 0/1 (first differences), quality and
// ski are in both lists (a third, summed row). Its likelihood has no interior maximum along
// the two lists' quality and ski coefficients, so the effects are checked at a fixed b and V
// (tests/oracle/count/make_stratified_trips_oracle.R).
TEST(StratifiedEffects, RecreationDemandAtAGivenPoint) {
  const auto ref = testing::ReadReference("tests/oracle/count/stratified_trips_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("count/trips.csv");
  h.Run("REJECT;trips<1$");
  h.Run(
      "NEGBIN;Lhs=trips;Rhs=one,quality,ski,income,userfee,costc,costs,costh;Model=NBE;"
      "Hfn=quality,ski;Partial effects$");
  for (const char* line :
       {"|Partial effects for endogenous stratification model|",
        "Effects for variables in mean lambda(i)", "Effects for variables in dispersion alpha(i)",
        "Effects for variables in both parts are added"})
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  // Along the ridge alpha(i) grows past 1e9 for some visitors; ln L stays that of the density
  // (R's BFGS stops at -591.56), not the log-gamma function's floor (once +2.7e31).
  EXPECT_GT(RegressHarness::Scalar("LOGL"), -600.0);
  EXPECT_LT(RegressHarness::Scalar("LOGL"), -585.0);
  const char* const mean[] = {"QUALITY", "SKI", "INCOME", "USERFEE", "COSTC", "COSTS", "COSTH"};
  StratifiedEffectsInputs in;
  in.b.assign(1, 0.0);
  in.b.insert(in.b.end(), ref.at("trips.b").begin(), ref.at("trips.b").end());
  in.V.assign(1, 0.0);
  in.V.insert(in.V.end(), ref.at("trips.V").begin(), ref.at("trips.V").end());
  in.meanList = {0, 1};
  for (const char* name : mean) in.meanList.push_back(FindVariable(EngineName(name)));
  in.dispersionList = {0, in.meanList[2], in.meanList[3]};
  const int trips = FindVariable(EngineName("TRIPS"));
  for (int row = 1; row <= DataAreaShape.RowCount; ++row) {
    if (FetchDataCell(row, trips - 1) < 1.0) continue;
    ++in.N;
    in.x.push_back(1.0);
    for (std::size_t k = 2; k < in.meanList.size(); ++k)
      in.x.push_back(FetchDataCell(row, in.meanList[k] - 1));
    for (int k = 1; k <= 2; ++k) in.w.push_back(FetchDataCell(row, in.dispersionList[k] - 1));
  }
  ASSERT_EQ(in.N, 242);
  ReportEndogenousStratificationEffects(in);
  ExpectClose(LastTable(0), ref.at("trips.ape"), RelativeOrAbsolute(1e-9), "effects");
  ExpectClose(LastTable(1), ref.at("trips.apese"), RelativeOrAbsolute(1e-6), "standard errors");
}

TEST(StratifiedEffects, RequestsTheEffectsCannotServe) {
  // Evaluation points: the effects are averages over the sample only.
  RegressHarness h;
  RegressHarness::LoadCsv("count/stratified.csv");
  h.Run(std::string(kModel) + ";Margin=d2$");
  EXPECT_TRUE(h.HasError(890, "Model=NBE;Margin=")) << h.Dump();
  // Twenty effect columns: only the advice line.
  StratifiedEffectsInputs in;
  in.meanList.assign(16, 2);
  in.dispersionList.assign(6, 3);
  in.b.assign(22, 0.1);
  in.V.assign(22 * 21 + 1, 0.0);
  in.N = 1;
  in.x.assign(15, 1.0);
  in.w.assign(5, 1.0);
  ReportEndogenousStratificationEffects(in);
  EXPECT_TRUE(h.Has("Use PARTIALS for partial effects for this model.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
