// ;Effects: after the latent class logits (the elasticities of the class mixture with the
// class weights of the predictions) and the predictions of the regret form of the multinomial
// logit, against R (tests/oracle/discrete/make_latent_class_effects_oracle.R, at the same
// parameters through ;Start= and ;Maxit=0).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_effects.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kEffects = "tests/oracle/discrete/latent_class_effects_reference.txt";
constexpr const char* kLatent = "tests/oracle/discrete/latent_class_predictions_reference.txt";

std::string StartList(const std::vector<double>& values) {
  std::string start;
  for (double v : values) {
    char text[40];
    std::snprintf(text, sizeof text, "%s%.17g", start.empty() ? "" : ",", v);
    start += text;
  }
  return start;
}

std::vector<double> Slice(const std::vector<double>& v) {
  return {v.begin() + 1, v.end()};
}

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name).upper());
  EXPECT_GT(v, 1) << name;
  std::vector<double> out;
  for (int r = 1; r <= rows && v > 1; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// Two logit classes with a class model of ONE and inc, two regret classes and two classes with
// a random coefficient (simulated over the person's Halton draws): the mean and
// standard deviation over the 4,000 situations of the elasticity of every alternative's
// probability in x1 of each alternative.
TEST(LatentClassEffects, ElasticitiesOfTheClassMixtureMatchR) {
  struct Case {
    const char* tag;
    const char* model;
  };
  constexpr Tolerance kTol{.relative = 1e-6, .floor = 1e-7};
  for (const Case& c : {Case{"L", "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2"},
                        Case{"R", "LCRR;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Pts=2"},
                        Case{"P",
                             "LCRP;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Lcm=inc;Pts=2;Pds=8;"
                             "Fcn=x1(n);Halton;Draws=25"}}) {
    const std::string tag = c.tag;
    RegressHarness h(900 * 20000);
    RegressHarness::LoadCsv("discrete/latent_class.csv");
    h.Run(std::string(c.model) + ";Maxit=0;Start=" +
          StartList(ReferenceValues(kLatent, tag + ".theta")) + ";Effects:x1(*)$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const ChoiceEffectsRecord& E = ChoiceEffects;
    ASSERT_EQ(E.results.size(), 3u) << tag;
    EXPECT_EQ(E.situations, 4000) << tag;
    for (int J = 1; J <= 3; ++J) {
      const std::string key = tag + ".e" + std::to_string(J);
      const ChoiceEffectResult& r = E.results[static_cast<std::size_t>(J - 1)];
      ExpectClose(Slice(r.mean), ReferenceValues(kEffects, key + ".mean"), kTol, key + " mean");
      ExpectClose(Slice(r.sd), ReferenceValues(kEffects, key + ".sd"), kTol, key + " sd");
    }
    EXPECT_TRUE(h.Has("wrt change of X in row choice on Prob[column choice]")) << h.Dump();
  }
}

// The Krinsky-Robb draws use the latent class fit's covariance.
TEST(LatentClassEffects, KrinskyRobbDraws) {
  const std::string model = "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2";
  RegressHarness h(900 * 20000);
  RegressHarness::LoadCsv("discrete/latent_class.csv");
  h.Run(model + ";Maxit=5;Effects:x1(a);Full;K&R=20$");
  ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
  ASSERT_EQ(ChoiceEffects.results.size(), 1u);
  EXPECT_TRUE(ChoiceEffects.draws_ran);
  for (std::size_t a = 1; a <= 3; ++a) EXPECT_GT(ChoiceEffects.results[0].se[a], 0.0) << a;
}

// ;Means: one situation of the attribute means with the class model at the mean of inc; no
// choice is observed there, so the prior class probabilities weigh the classes (the random
// parameter classes over the first person's draws).
TEST(LatentClassEffects, AtTheMeansThePriorsWeighTheClasses) {
  constexpr Tolerance kTol{.relative = 1e-6, .floor = 1e-8};
  for (const auto& [tag, model] :
       {std::pair{"L", "LCLO;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Pds=8;Lcm=inc;Pts=2"},
        std::pair{"P",
                  "LCRP;Lhs=choice;Choices=a,b,c;Rhs=x1,x2,x3;Lcm=inc;Pts=2;Pds=8;Fcn=x1(n);"
                  "Halton;Draws=25"}}) {
    RegressHarness h(900 * 20000);
    RegressHarness::LoadCsv("discrete/latent_class.csv");
    h.Run(std::string(model) +
          ";Maxit=0;Start=" + StartList(ReferenceValues(kLatent, std::string(tag) + ".theta")) +
          ";Means;Effects:x1(*)$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(ChoiceEffects.situations, 1) << tag;
    for (int J = 1; J <= 3; ++J) {
      const std::string key = std::string(tag) + ".means.e" + std::to_string(J);
      ExpectClose(Slice(ChoiceEffects.results[static_cast<std::size_t>(J - 1)].mean),
                  ReferenceValues(kEffects, key), kTol, key);
    }
  }
}

// RRLO: ;Prob, ;Utility and ;Ivb of every row -- the regret utilities, their logit and
// ln sum exp(V) -- and the crosstab's percent right.
TEST(RegretLogitPredictions, ResultVariablesMatchR) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("RRLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;Maxit=0;Start=" +
        StartList(ReferenceValues(kEffects, "T.theta")) + ";Prob=pr;Utility=ut;Ivb=iv;Crosstab$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  for (const auto& [name, key] :
       {std::pair{"pr", "T.prob"}, std::pair{"ut", "T.utility"}, std::pair{"iv", "T.ivb"}})
    ExpectClose(Column(name, 840), ReferenceValues(kEffects, key), RelativeOrAbsolute(1e-9), name);
  EXPECT_TRUE(h.Has("Cross tabulation of actual choice vs. predicted P(j)")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
