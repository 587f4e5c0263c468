// SEQL, the sequential logit, against VGAM::vglm(cratio(parallel = FALSE)) on MASS housing
// (tests/oracle/choice/make_sequential_logit_oracle.R).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace {

using testing::ExpectClose;
using testing::RegressHarness;
using Vec = std::vector<double>;

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/sequential_logit_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// b by stage and LogL equal VGAM's, the standard errors (the inverse of the exact Hessian)
// those of glm on each stage's observations; LogL(0) is that of the outcome shares; the box and
// the block titles name the transitions; B_LOGIT has a zero first row; PARTIALS after the fit
// (E[outcome]) equals R's averaged effect; the ;Prob variables equal VGAM's fitted values.
TEST(LogitSequential, EqualsContinuationRatioFitOfR) {
  ASSERT_FALSE(Ref("seq.b").empty());
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/housing_expanded.csv");
  h.Run("SEQL;Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,cont;Prob=sp$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), Ref("seq.b"), {.relative = 1e-6, .absolute = 1e-7}, "b");
  ExpectClose(RegressHarness::StandardErrors(), Ref("seq.glm.se"), {.relative = 1e-5}, "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("seq.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Sequential Multinomial Logit Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Transition from SAT=00   to SAT=01   etc"));
  EXPECT_TRUE(h.Has("Transition from SAT=01   to SAT=02   etc"));
  char line[80];
  std::snprintf(line, sizeof line, "%.4f", Ref("seq.logl0")[0]);
  EXPECT_TRUE(h.Has(line)) << line;
  const Vec bl = RegressHarness::Matrix("B_LOGIT");
  ASSERT_EQ(bl.size(), 21u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bl[static_cast<std::size_t>(k)], 0.0);
  EXPECT_NEAR(bl[7], Ref("seq.b")[0], 1e-7);

  // ;Prob: the outcome probabilities equal VGAM's fitted values.
  const int p0 = FindVariable(EngineName("SPPR00"));
  const int p2 = FindVariable(EngineName("SPPR02"));
  ASSERT_GT(p0, 0) << h.Dump();
  ASSERT_GT(p2, 0);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_NEAR(FetchDataCell(i, p0 - 1), Ref("seq.p0.head")[static_cast<std::size_t>(i - 1)], 1e-7)
        << i;
    EXPECT_NEAR(FetchDataCell(i, p2 - 1), Ref("seq.p2.head")[static_cast<std::size_t>(i - 1)], 1e-7)
        << i;
  }

  // PARTIALS after it (E[outcome], type 66): the averaged first difference of the 0/1 cont.
  h.bridge_.Clear();
  h.Run("PARTIALS;Effects:cont$");
  const auto lines = h.LinesStarting("APE. Function");
  ASSERT_EQ(lines.size(), 1u) << h.Dump();
  EXPECT_NEAR(std::stod(lines[0].substr(13, 13)), Ref("seq.ape.cont")[0], 6e-6) << lines[0];
  EXPECT_TRUE(h.Has("E[Outcome] in Sequential Logit Model"));
}

// The requests the sequential form has no stage for answer 890 before any estimate.
TEST(LogitSequential, UnbuiltRequestsAnswer890) {
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/housing_expanded.csv");
  for (const char* c : {"SEQL;Lhs=sat;Rhs=one,cont;Marginal effects$",
                        "SEQL;Lhs=sat;Rhs=one,cont;Keep=yf$", "SEQL;Lhs=sat;Rhs=one,cont;Hold$"}) {
    h.bridge_.Clear();
    h.Run(c);
    EXPECT_TRUE(h.HasError(890, "sequential form")) << c << "\n" << h.Dump();
  }
}

}  // namespace
}  // namespace tbk
