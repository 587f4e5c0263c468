// The results door: one table, then the set-up for partial effects, the driver's reports and
// the stored results in that order; nothing after the table in a quiet imputation pass unless
// there is no table; headings and the covariance form travel with their own table.
#include "fsrc/estimation/results/estimation_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

EstimationResult TwoParameters() {
  EstimationResult r;
  r.b = {0.0, 1.5, -0.5};
  r.V = {0.0, 0.04, 0.0, 0.0, 0.09};
  r.codes = {0, 2, 3};
  r.scalars = {{kScalarLogl, -12.5}};
  r.partials = LinearFunctionPartials(r.b, r.V, r.codes, 2);
  return r;
}

int TableCount(const TableLines& out) {
  int n = 0;
  for (const auto& l : out.lines)
    if (l.find("Interval") != std::string::npos) ++n;
  return n;
}

TEST(EstimationResultDoor, PublishesTableSetUpReportsAndStoredResultsInOrder) {
  TableLines out;
  SetResultScalar(kScalarLogl, 7.0);
  SetResultScalar(kScalarExitcode, 3.0);
  EstimationResult r = TwoParameters();
  int reports = 0;
  const bool published = PublishEstimates(r, [&] {
    ++reports;
    // The table is out and the set-up stored; the scalars are not stored yet.
    EXPECT_EQ(TableCount(out), 1) << out.Dump();
    EXPECT_EQ(PartialsModelSetup.type, kPartialsLinearFunction);
    EXPECT_EQ(ResultScalar(kScalarLogl), 7.0);
  });
  EXPECT_TRUE(published);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ResultScalar(kScalarLogl), -12.5);
  EXPECT_EQ(ResultScalar(kScalarExitcode), 0.0);
  EXPECT_TRUE(out.Has("      X1|")) << out.Dump();
}

TEST(EstimationResultDoor, QuietImputationPassStopsAfterTheTableUnlessThereIsNone) {
  struct Case {
    TableDoor door;
    bool stores_in_quiet_pass;
    bool published;
  };
  for (const Case c : {Case{TableDoor::kReplication, false, false},
                       Case{TableDoor::kPlain, true, true}, Case{TableDoor::kNone, false, true}}) {
    TableLines out;
    ImputationRunState.replication_mode = 1;
    ImputationRunState.pass_counter = 3;
    ImputationRunState.number_of_passes = 6;
    SetResultScalar(kScalarLogl, 7.0);
    EstimationResult r = TwoParameters();
    r.door = c.door;
    r.stores_in_quiet_pass = c.stores_in_quiet_pass;
    bool reported = false;
    EXPECT_EQ(PublishEstimates(r, [&] { reported = true; }), c.published);
    EXPECT_EQ(reported, c.published);
    EXPECT_EQ(ResultScalar(kScalarLogl), c.published ? -12.5 : 7.0);
    EXPECT_EQ(TableCount(out), 0) << out.Dump();  // a quiet pass prints no table
    ImputationRunState = ImputationRunStateRecord{};
  }
}

TEST(EstimationResultDoor, HeadingsAndFormBelongToTheirTable) {
  TableLines out;
  EstimationResult first = TwoParameters();
  first.blocks = {{1, 2, "First equation"}, {2, 3, "Second equation"}};
  first.results_header = false;
  PublishTable(first);
  EXPECT_TRUE(out.Has("        |First equation.")) << out.Dump();
  EXPECT_TRUE(out.Has("        |Second equation.")) << out.Dump();

  // A later table with only variances (room for k of them) names only its own heading.
  out.lines.clear();
  EstimationResult second;
  second.b = {0.0, 2.0, 4.0};
  second.V = {0.0, 0.25, 1.0};
  second.codes = {0, 2, 3};
  second.form = CovarianceForm::kVariances;
  second.door = TableDoor::kPartialEffects;
  second.blocks = {{2, 3, "Dummy variables"}};
  second.results_header = false;
  PublishTable(second);
  EXPECT_FALSE(out.Has("First equation")) << out.Dump();
  EXPECT_EQ(TableCount(out), 1) << out.Dump();
  EXPECT_EQ(second.V.size(), 3u);  // no k x k room taken for a variances-only table
  bool dummy_row = false;
  for (const auto& l : out.lines)
    if (l.substr(0, 9) == "      X2|" && !l.empty() && l.back() == '#') dummy_row = true;
  EXPECT_TRUE(dummy_row) << out.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
