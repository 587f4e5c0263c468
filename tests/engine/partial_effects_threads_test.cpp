// PARTIALS and SIMULATE after a stored model sum the sample in blocks of rows on the worker
// pool: the printed output, the result rows and the saved values are the same bit for bit with
// one, two and eight lanes (small blocks, so that the sample spans many), and with the
// standard block size (one block) they are those of the walk over the rows. Rows that fail
// (a missing x, a missing regressor) lie in different blocks: their messages, counted and in
// row order, and their missing saved values are the walk's whatever the blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

struct Case {
  const char* name;
  const char* data;      // a CSV file under tests/oracle
  const char* model;     // the data's set-up and the model
  const char* commands;  // PARTIALS or SIMULATE
  const char* kept;      // a variable whose values are compared, or ""
  bool fails;            // rows fail: the run reports errors
};

const Case kCases[] = {
    {"ProbitDerivativeSaved", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion$",
     "PARTIALS;Effects:age/[yrsmarr];Save$", "PARTLFCT", false},
    {"LogitDummyAndScaledEffects", "limited/affairs.csv",
     "CREATE;d=affairs>0;old=age>40$\nLOGIT;Lhs=d;Rhs=one,old,yrsmarr,religion$",
     "PARTIALS;Effects:old/<yrsmarr>/{religion}/[old]$", "", false},
    {"ProbitCategory", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,#religion$",
     "PARTIALS;Effects:#religion$\nSIMULATE;Scenario:#religion$", "", false},
    {"ProbitCategoryProducts", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,#religion,#religion*yrsmarr$",
     "PARTIALS;Effects:yrsmarr$", "", false},
    {"ScenarioGridWeightsAndChanges", "limited/affairs.csv",
     "CREATE;d=affairs>0;old=age>40;w=1+rating/5$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr,religion,old$",
     "SIMULATE;Scenario:&age=20(10)50|religion=1,5;Set:yrsmarr+=1;Wts=w;Keep=fit$\nPARTIALS;"
     "Effects:yrsmarr@old;Wts=w;Set:religion=3;Adj$",
     "FIT", false},
    {"KrinskyRobbDraws", "limited/affairs.csv",
     "CREATE;d=affairs>0$\nPROBIT;Lhs=d;Rhs=one,age,yrsmarr$",
     "CALC;RAN(123)$\nSIMULATE;K&R;Pts=20$", "", false},
    {"DifferenceInDifferences", "limited/affairs.csv",
     "CREATE;p1=rating=5;p2=rating=4;p3=rating=3$\nREGRESS;Lhs=affairs;Rhs=one,age,p1,p2,p3$",
     "SIMULATE;DiD=p1,p2,p3$", "", false},
    {"PoissonEffectsSaved", "count/biochem.csv", "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment$",
     "PARTIALS;Effects:ment/fem;Save$\nSIMULATE;Set:kid5=0;Quantiles$", "PARTLFCT", false},
    {"OrderedEveryOutcome", "limited/affairs.csv",
     "CREATE;r0=rating-1$\nORDERED;Lhs=r0;Rhs=one,age,yrsmarr$", "PARTIALS;Effects:age;Outcome=*$",
     "", false},
    // The normal-gamma frontier's efficiency: each row simulates with its own draws.
    {"GammaFrontierEfficiency", "limited/frontier_gamma_sample.csv",
     "CALC;Ran(12345)$\nFRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=50$", "PARTIALS;Effects:x;Save$",
     "PARTLFCT", false},
    // The six rows with age 17.5 lose x after the fit: error 590 for the first two, the
    // others counted, and missing saved values.
    {"MissingEffectVariable", "limited/affairs.csv",
     "CREATE;d=affairs>0;agem=age$\nPROBIT;Lhs=d;Rhs=one,agem,yrsmarr$\nCREATE;IF(age<18)agem=-"
     "999$",
     "PARTIALS;Effects:agem;Save$", "PARTLFCT", true},
    // There the function itself cannot be computed: the evaluator's messages.
    {"MissingRegressor", "limited/affairs.csv",
     "CREATE;d=affairs>0;agem=age$\nPROBIT;Lhs=d;Rhs=one,agem,yrsmarr$\nCREATE;IF(age<18)agem=-"
     "999$",
     "SIMULATE;Keep=fit$", "FIT", true},
};

struct Computed {
  std::vector<double> value, se, kept;
  std::string output;
  std::vector<std::string> errors;
  long long passes = 0;
};

// The model is fitted as it always is (its estimates do not depend on the settings below), then
// the command runs with the given blocks and lanes.
Computed RunWith(const Case& c, int block_rows, int lanes, bool blocks = true) {
  RegressHarness h;
  RegressHarness::LoadCsv(c.data);
  h.Run(c.model);
  const RestoreOnExit size(CriterionBlockSettings.block_rows, block_rows);
  const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
  const RestoreOnExit enabled(PartialEffectsBlockSettings.enabled, blocks);
  const long long passes = PartialEffectsBlockSettings.passes;
  h.bridge_.Clear();  // the output of the command alone
  h.Run(c.commands);
  Computed run{PartialEffectRows.value,
               PartialEffectRows.se,
               {},
               h.Dump(),
               h.Errors(),
               PartialEffectsBlockSettings.passes - passes};
  if (*c.kept != '\0') {
    const int v = FindVariable(EngineName(c.kept));
    for (int row = 1; v > 0 && row <= DataAreaShape.RowCount; ++row)
      run.kept.push_back(FetchDataCell(row, v - 1));
  }
  return run;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSame(const Computed& a, const Computed& b, const std::string& what) {
  EXPECT_TRUE(SameBits(a.value, b.value)) << what << ": values";
  EXPECT_TRUE(SameBits(a.se, b.se)) << what << ": standard errors";
  EXPECT_TRUE(SameBits(a.kept, b.kept)) << what << ": saved values";
  EXPECT_EQ(a.output, b.output) << what;
}

class PartialEffectsThreads : public ::testing::TestWithParam<Case> {};

TEST_P(PartialEffectsThreads, SameResultsWithAnyNumberOfLanesAndAsTheWalk) {
  const Case& c = GetParam();
  const Computed one = RunWith(c, 64, 1);
  EXPECT_GT(one.passes, 0) << "the rows were not summed in blocks";
  EXPECT_EQ(one.errors.empty(), !c.fails) << one.output;
  ASSERT_FALSE(one.value.empty()) << one.output;
  ExpectSame(one, RunWith(c, 64, 2), "64-row blocks, 2 lanes");
  ExpectSame(one, RunWith(c, 64, 8), "64-row blocks, 8 lanes");
  const int standard = CriterionBlockSettingsRecord{}.block_rows;
  const Computed walk = RunWith(c, standard, 1, false);
  EXPECT_EQ(walk.passes, 0);
  ExpectSame(walk, RunWith(c, standard, 1), "one block");
  ExpectSame(walk, RunWith(c, standard, 8), "one block, 8 lanes");
  // Each row's saved value and the messages do not depend on the order of additions.
  EXPECT_TRUE(SameBits(one.kept, walk.kept));
  EXPECT_EQ(one.errors, walk.errors);
}

INSTANTIATE_TEST_SUITE_P(Commands, PartialEffectsThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
