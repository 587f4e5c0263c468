// The random-thresholds ordered criterion (code 39, kind 4) and ORDERED;RTM on ordinal's wine
// data, against R (tests/oracle/choice/make_random_thresholds_oracle.R, which writes the
// Halton radical inverse itself): F and g of three forms at given parameters, the analytic
// gradient against central differences, clm's log likelihood at tau = 0, the fits with and
// without panel groups, the averaged effects, the floor of a cell probability, the indirect
// effects' layout and the command's numbered errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/choice/random_thresholds_criterion.h"
#include "fsrc/choice/random_thresholds_ordered.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

using testing::RegressHarness;
using Vec = std::vector<double>;

// The index must not be negative, since a cast of -1 would become a huge subscript.
std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The reference file is read on the first call and kept in a function-local static, so every test
// in the program shares one map. Values are looked up with at(), which throws on an absent key
// instead of inserting an empty vector.
std::map<std::string, Vec>& Ref() {
  static std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/choice/random_thresholds_reference.txt");
  return ref;
}

// The tests fill this by position, so {"full", 8, 10, true, true, false, false, true} means groups
// of eight rows, ten draws, random coefficients and scale, no common draw, probit, with
// covariates. A field inserted in the middle would silently shift those values.
struct Form {
  const char* name;
  int group;  // rows per unit
  int R;
  bool rpm, random_scale, common, logistic;
  bool covariates;  // Z = resp; V = contact; M = resp, temp
};

// The wine sample of a form: x = one, temp, contact.
RandomThresholdsSample Wine(const Form& f) {
  const auto& r = Ref();
  RandomThresholdsSample s;
  s.K = 3;
  s.J = 3;
  s.random_coefficients = f.rpm;
  s.random_scale = f.random_scale;
  s.common_draw = f.common;
  s.logistic = f.logistic;
  // These counts have to match the number of values pushed per row below: one into tz, one into hc
  // and two into hm.
  if (f.covariates) {
    s.Z = 1;
    s.V = 1;
    s.M = 2;
  }
  s.N = static_cast<int>(r.at("data.y").size());
  for (int o = 0; o < s.N; ++o) {
    const double temp = r.at("data.temp")[Z(o)], contact = r.at("data.contact")[Z(o)];
    const double resp = r.at("data.resp")[Z(o)];
    s.y.push_back(static_cast<int>(r.at("data.y")[Z(o)]));
    s.w.push_back(1.0);
    // Rows lie one after another with K = 3 values each, so row o starts at x[3 * o].
    for (double v : {1.0, temp, contact}) s.x.push_back(v);
    if (f.covariates) {
      s.tz.push_back(resp);
      s.hc.push_back(contact);
      s.hm.push_back(resp);
      s.hm.push_back(temp);
    }
  }
  // The bound is inclusive so that the end of the last unit is stored too. With 72 rows and groups
  // of eight this gives 0, 8, ..., 72, ten entries for nine units. The closing entry appears only
  // when the group size divides N.
  for (int i = 0; i <= s.N; i += f.group) s.first.push_back(i);
  return s;
}

struct Evaluation {
  double F = 0.0;
  Vec g;
  int err = 0;
};

// The sample is taken by non-const reference because the criterion also leaves results in it: the
// averaged effects are read from its S after the call. The function returns F, the gradient and
// the error code by value, so later evaluations of the same sample cannot change an earlier
// result.
Evaluation Evaluate(RandomThresholdsSample& t, int R, const Vec& p, bool curvature = false) {
  SimulatedSelectionSample s;
  s.kind = kRandomThresholdsKind;
  s.thresholds = &t;
  s.N = t.N;
  s.draws.R = R;
  s.draws.halton = true;
  const int n = static_cast<int>(p.size());
  // The criterion's vectors count from 1, so each buffer has an unused slot 0. H is sized for the
  // larger case, curvature with its (n + 2) squared entries: nine parameters need 121, plus the
  // spare slot.
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 0; i < n; ++i) b[Z(i + 1)] = p[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n),
                      .H = Vec1<double>(H.data(), curvature ? (n + 2) * (n + 2) : n)};
  ComputeProbitTypeCriterion({.curvature = curvature}, Vec1<const double>(b.data(), n), out, s);
  // Dropping slot 0 brings the gradient back to the zero-based order of p.
  return {out.F, Vec(g.begin() + 1, g.end()), out.err};
}

class RandomThresholdsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test goes on to look up keys
  // in an empty map.
  void SetUp() override { ASSERT_FALSE(Ref().empty()); }
};

TEST_F(RandomThresholdsTest, CriterionAndGradientEqualR) {
  const Form forms[] = {
      {"plain", 8, 20, false, false, false, false, false},
      {"common_logit", 1, 15, false, false, true, true, false},
      {"full", 8, 10, true, true, false, false, true},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::string key = std::string("kind4.") + f.name;
    RandomThresholdsSample s = Wine(f);
    const Vec& p = Ref().at(key + ".p");
    // This stops a reference vector whose length differs from the form's parameter layout before
    // it is evaluated.
    ASSERT_EQ(static_cast<int>(p.size()), s.Parameters());
    const Evaluation e = Evaluate(s, f.R, p);
    ASSERT_EQ(e.err, 0);
    EXPECT_NEAR(e.F, Ref().at(key + ".F")[0], 1e-10 * std::fabs(e.F));
    // R's gradient is by central differences; the engine's is analytic: both against each
    // other and against the engine's own central differences.
    const Vec& gr = Ref().at(key + ".g");
    // Each difference evaluates F again on the same sample, with the parameters moved by a step of
    // 1e-6.
    const Vec num = DifferenceGradient([&](const Vec& at) { return Evaluate(s, f.R, at).F; }, p, 0,
                                       FixedStep(1e-6));
    ASSERT_EQ(num.size(), p.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
      EXPECT_NEAR(e.g[k], gr[k], 1e-6 * (1.0 + std::fabs(gr[k]))) << "parameter " << k + 1;
      const double cd = num[k];
      EXPECT_NEAR(e.g[k], cd, 1e-6 * (1.0 + std::fabs(cd))) << "parameter " << k + 1;
    }
  }
}

TEST_F(RandomThresholdsTest, FixedThresholdsGiveTheOrderedProbit) {
  // tau = 0 without random parts: every draw gives the same probability, clm's.
  RandomThresholdsSample s = Wine({"rows", 1, 20, false, false, false, false, false});
  const Evaluation e = Evaluate(s, 20, Ref().at("clm.p"));
  // F is the negative of the log likelihood, hence the sign.
  EXPECT_NEAR(-e.F, Ref().at("clm.logLik")[0], 1e-9);
  // A cell probability below 1e-9 contributes ln(1e-9), with no slope.
  RandomThresholdsSample one = Wine({"one", 1, 5, false, false, false, false, false});
  // N, first, y and x are cut down together so that they describe a single unit with one row in
  // the lowest category.
  one.N = 1;
  one.first = {0, 1};
  one.y = {0};
  one.x = {1.0, 0.0, 0.0};
  // The constant's coefficient of 40 gives an index of 40, and the normal probability of the
  // lowest cell is then far below 1e-9. The expected F is -ln(1e-9), about 20.723.
  const Evaluation far = Evaluate(one, 5, {40.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
  EXPECT_NEAR(far.F, -std::log(1e-9), 1e-12);
  // The comparison is exact because a floored cell must contribute a slope of zero, not merely a
  // small one.
  EXPECT_EQ(far.g[0], 0.0);
}

TEST_F(RandomThresholdsTest, AveragedEffectsOfTheFit) {
  RandomThresholdsSample s = Wine({"rows", 1, 50, false, false, false, false, false});
  const Evaluation e = Evaluate(s, 50, Ref().at("fit.b"), true);
  ASSERT_EQ(e.err, 0);
  const Vec& S = Ref().at("fit.S");
  ASSERT_EQ(s.S.size(), S.size());
  for (std::size_t j = 0; j < S.size(); ++j) EXPECT_NEAR(s.S[j], S[j], 1e-10);
}

TEST_F(RandomThresholdsTest, SumsDoNotDependOnTheLaneCount) {
  // 72 units in blocks of groups: one lane and four give the same bits.
  const Form f = {"full", 1, 10, true, true, false, false, true};
  const Vec& p = Ref().at("kind4.full.p");
  Evaluation e[2];
  for (int lanes : {1, 4}) {
    // The setting is global, so it is put back at the end of each pass. The sample is rebuilt as
    // well, so that nothing written by the first run reaches the second.
    const RestoreOnExit threads(CriterionBlockSettings.threads, lanes);
    RandomThresholdsSample s = Wine(f);
    e[lanes == 1 ? 0 : 1] = Evaluate(s, f.R, p, true);
  }
  // Floating-point addition depends on its order, so exact equality holds only if the partial sums
  // are formed and combined the same way for any number of lanes.
  EXPECT_EQ(e[0].F, e[1].F);
  EXPECT_EQ(e[0].g, e[1].g);
}

class RandomThresholdsCommandTest : public RandomThresholdsTest {
 protected:
  void LoadWine() {
    const auto& r = Ref();
    testing::LoadColumns(
        {"Y", "TEMP", "CONTACT", "RESP"},
        {r.at("data.y"), r.at("data.temp"), r.at("data.contact"), r.at("data.resp")});
  }
  RegressHarness h_;
};

TEST_F(RandomThresholdsCommandTest, FitsEqualRMaximisation) {
  LoadWine();
  struct Case {
    const char* key;
    const char* options;
  };
  // The second case groups eight rows per unit and fixes the last two of the nine parameters at
  // zero, leaving seven free.
  const Case cases[] = {{"fit", ""}, {"pds", ";Pds=8;Rst=b1,b2,b3,b4,b5,b6,b7,0,0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string k = c.key;
    h_.Run(std::string("ORDERED;Lhs=y;Rhs=one,temp,contact;RTM;Halton;Pts=50") + c.options + "$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref().at(k + ".logL")[0], 1e-6);
    const Vec B = RegressHarness::Matrix("B");
    const Vec& b = Ref().at(k + ".b");
    ASSERT_EQ(B.size(), b.size());
    const Vec se = RegressHarness::StandardErrors();
    const Vec& rse = Ref().at(k + ".se");
    for (std::size_t i = 0; i < b.size(); ++i) {
      // tau is shown as its absolute value.
      const double want = i >= 6 ? std::fabs(b[i]) : b[i];
      EXPECT_NEAR(B[i], want, 1e-4) << "parameter " << i + 1;
      // The added 1e-8 keeps the tolerance positive where the reference standard error is zero.
      EXPECT_NEAR(se[i], rse[i], 1e-3 * rse[i] + 1e-8) << "parameter " << i + 1;
    }
    const Vec top = RegressHarness::Matrix("BETARTOP");
    ASSERT_EQ(top.size(), 3U);
    EXPECT_NEAR(top[1], b[1], 1e-4);
  }
  EXPECT_TRUE(h_.Has("Random Thresholds Ordered Choice Model"));
  EXPECT_TRUE(h_.Has("Standard Deviations of Random Thresholds"));
  EXPECT_TRUE(h_.Has("Alpha-03"));
  // This check must come before the run with Common below, which prints that heading.
  EXPECT_FALSE(h_.Has("Common Random Effects form for MU(j)"));
  h_.Run("ORDERED;Lhs=y;Rhs=one,temp,contact;RTM;Common;Halton;Pts=20$");
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h_.Dump();
  EXPECT_TRUE(h_.Has("Common Random Effects form for MU(j)"));
}

TEST_F(RandomThresholdsCommandTest, NumberedErrorsOfTheCommand) {
  LoadWine();
  const std::pair<const char*, const char*> cases[] = {
      {"ORDERED;Lhs=y;Rhs=one,temp;RTM;Model=Gompertz$", "RTM with Model="},
      {"ORDERED;Lhs=y;Rhs=one,temp;RTM;Selection$", "RTM with Selection"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    h_.Run(command);
    EXPECT_TRUE(h_.HasError(890, text)) << h_.Dump();
  }
}

TEST_F(RandomThresholdsCommandTest, IndirectEffectsPrintSixVariablesAGroup) {
  std::vector<std::string> names;
  Vec coef;
  for (int v = 1; v <= 9; ++v) {
    names.push_back("Z" + std::to_string(v));
    coef.push_back(0.1 * v);
  }
  // The factors sum to zero over the three outcomes, as effects on probabilities do.
  const Vec factors = {0.5, -0.25, -0.25};
  PrintIndirectPartialEffects(3, 9, names, factors.data(), coef.data(), "Variables in thresholds");
  // Nine variables at six a block make two blocks, Z1 to Z6 and Z7 to Z9, each with its own title
  // and heading line.
  const auto titles = h_.LinesStarting("Variables in thresholds");
  EXPECT_EQ(titles.size(), 2U);
  const auto heads = h_.LinesStarting("Outcome");
  ASSERT_EQ(heads.size(), 2U);
  EXPECT_NE(heads[0].find("Z6"), std::string::npos);
  EXPECT_EQ(heads[1].find("Z6"), std::string::npos);
  EXPECT_NE(heads[1].find("Z9"), std::string::npos);
  const auto rows = h_.LinesStarting("Y = 00");
  ASSERT_EQ(rows.size(), 2U);
  // The first outcome's effect of Z9 is 0.5 * 0.9 = 0.45, which belongs in the second block.
  EXPECT_NE(rows[1].find("0.450000"), std::string::npos) << rows[1];
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
