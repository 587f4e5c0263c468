// SEQL, the sequential logit, against VGAM::vglm(cratio(parallel = FALSE)) on MASS housing
// (tests/oracle/choice/make_sequential_logit_oracle.R).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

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

const Vec& Effects(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/logit_form_effects_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  return it == ref.end() ? none : it->second;
}

// The numbers of a table row after its name, the significance stars left out.
Vec Numbers(std::string row) {
  for (char& c : row)
    if (c == '*' || c == '|') c = ' ';
  std::istringstream in(row.substr(8));
  Vec v;
  for (double x = 0.0; in >> x;) v.push_back(x);
  return v;
}

// ;Marginal effects after SEQL are those of the sequential probabilities (not of a multinomial
// logit's): at the means, with delta-method standard errors, equal to R's numerical derivatives
// (make_logit_form_effects_oracle.R); PARTIALS holds them, and the averaged table R's averages.
// LOGL_OBS holds each observation's ln P of its outcome, summing to LogL.
TEST(LogitSequential, MarginalEffectsOfTheSequentialProbabilitiesEqualR) {
  ASSERT_FALSE(Effects("seq.effects").empty());
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/housing_expanded.csv");
  h.Run("SEQL;Lhs=sat;Rhs=one,inflm,inflh,apart,atrium,terrace,cont;Marginal effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec& probs = Effects("seq.probs");
  char line[80];
  std::snprintf(line, sizeof line, "0=%5.3f 1=%5.3f 2=%5.3f", probs[0], probs[1], probs[2]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  // PARTIALS: 3 outcomes by the 6 regressors other than ONE.
  const Vec partials = RegressHarness::Matrix("PARTIALS");
  ASSERT_EQ(partials.size(), 18u);
  const Vec& e = Effects("seq.effects");
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t k = 1; k < 7; ++k)
      EXPECT_NEAR(partials[j * 6 + k - 1], e[j * 7 + k], 1e-6) << j << " " << k;
  // The table: for each outcome the row of CONT, its effect and (from the 95% interval) its
  // standard error.
  const auto rows = h.LinesStarting("    CONT|");
  ASSERT_EQ(rows.size(), 5u) << h.Dump();
  const Vec& se = Effects("seq.effects.se");
  for (std::size_t j = 0; j < 3; ++j) {
    const Vec cells = Numbers(rows[2 + j]);
    ASSERT_EQ(cells.size(), 6u) << rows[2 + j];
    EXPECT_NEAR(cells[0], e[j * 7 + 6], 6e-6) << rows[2 + j];
    EXPECT_NEAR((cells[5] - cells[4]) / (2 * 1.959964), se[j * 7 + 6], 6e-6) << rows[2 + j];
  }
  // The averages over the observations, 4 decimals.
  const Vec& ame = Effects("seq.ame");
  const auto averaged = h.LinesStarting("CONT    |");
  ASSERT_EQ(averaged.size(), 2u) << h.Dump();
  std::istringstream avg(averaged[0].substr(9));
  for (std::size_t j = 0; j < 3; ++j) {
    double v = 0.0;
    char bar = 0;
    avg >> v >> bar;
    EXPECT_NEAR(v, ame[j * 7 + 6], 6e-5) << rows[5];
  }
  double sum = 0.0;
  const int ll = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(ll, 0);
  for (int r = 1; r <= 1681; ++r) sum += FetchDataCell(r, ll - 1);
  EXPECT_NEAR(sum, Ref("seq.logl")[0], 1e-6);
}

// The requests the sequential form has no stage for answer 890 before any estimate; so do the
// requests the nested form has none for; a bad tree is 543.
TEST(LogitSequential, UnbuiltRequestsAndTheNestedTree) {
  RegressHarness h(900 * 2000);
  RegressHarness::LoadCsv("choice/housing_expanded.csv");
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"SEQL;Lhs=sat;Rhs=one,cont;Keep=yf$", 890, "sequential form"},
      {"SEQL;Lhs=sat;Rhs=one,cont;Hold$", 890, "sequential form"},
      {"LOGIT;Lhs=sat;Rhs=one,cont;Tree=(1,2),(3);Prob=p$", 890, "with Tree"},
      {"LOGIT;Lhs=sat;Rhs=one,cont;Tree=(1,2)$", 543, "Error in tree specification"},
      {"LOGIT;Lhs=sat;Rhs=one,cont;Tree=(1,2),(2,3)$", 543, "Error in tree specification"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
  }
  h.bridge_.Clear();
  h.Run("CREATE;s0=(sat=0)*.5+.1;s1=(sat=1)*.3+.2;s2=1-s0-s1$");
  h.Run("LOGIT;Lhs=s0,s1,s2;Rhs=one,cont;Tree=(1,2),(3)$");
  EXPECT_TRUE(h.HasError(543, "Nested MNL model must be fit with individual data")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
