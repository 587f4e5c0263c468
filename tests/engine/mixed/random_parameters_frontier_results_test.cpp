// The frontiers' efficiency results: the inefficiency estimates of one period against R's
// integration of the conditional density of u, the random-parameters half-normal frontier's
// E[u|e] at each individual's conditional means against an R transcription with the same
// Halton draws (tests/oracle/mixed/make_frontier_efficiency_oracle.R; also the truncated-normal
// and normal-Rayleigh frontiers, and make_frontier_heteroscedastic_panel_oracle.R for the scale
// list of u), the variables and
// listings of the random-parameters and latent-class frontiers, and the listings of the
// truncated-normal frontier's predictions and of the panel frontier's two efficiencies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "platform/recio/format.h"
#include "tests/engine/mixed/random_parameters_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

// Indices here are counted in int, since rows, periods and individuals are computed with signed
// arithmetic, and this converts them for vector access without a sign warning. A negative argument
// would wrap to a huge index, so callers pass zero or more.
std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// Returned by reference, so a lookup copies nothing. The function is also handed as an argument to
// ExpectPeriodsAtEqualR, which takes any callable from a key to a vector.
const Vec& Ref(const std::string& key) {
  return MixedOracle("frontier_efficiency", key);
}

// The values of data variable name in the rows 1..n.
Vec Column(const char* name, int n) {
  // Variable numbers are one ahead of the data columns: number 2 reads column 1. A number of 1 or
  // less skips the loop and gives an empty vector, so a variable that was not created shows up as
  // a wrong size. Callers therefore check the size before indexing. Rows count from 1 but the
  // result from 0, so row 5 is out[4].
  const int v = FindVariable(EngineName(name));
  Vec out;
  for (int row = 1; row <= n && v > 1; ++row) out.push_back(FetchDataCell(row, v - 1));
  return out;
}

// Calls the one-period formulas directly, with no fit, so a failure here points at the formula
// rather than at the estimates or the draws. The fitted-model tests below go through the whole
// results path.
TEST(FrontierInefficiency, OnePeriodEqualsTheIntegratedConditionalMean) {
  // Half normal (S, e, sigma, lambda): theta = 1/sigma, z = e/sigma.
  const Vec& hn = Ref("hn.cases");
  // The cases are one flat vector with four numbers a case, so k = 2 reads elements 8 to 11. The
  // number of cases comes from the length of the expected values, not from the case vector.
  for (std::size_t k = 0; k < Ref("hn.u").size(); ++k) {
    const double S = hn[4 * k], e = hn[4 * k + 1], sigma = hn[4 * k + 2], lambda = hn[4 * k + 3];
    // The formula takes standardized arguments while the reference is on the data scale. With e =
    // 0.5 and sigma = 0.25 the call passes theta = 4 and z = 2, and the result must come back in
    // units of u.
    EXPECT_NEAR(HalfNormalPeriodInefficiency(S, 1.0 / sigma, lambda, e / sigma), Ref("hn.u")[k],
                1e-9)
        << "half normal " << k;
  }
  // Exponential (S, e, sv, mean of u): theta = 1/sv, delta = sv/mean, z = e/sv.
  const Vec& ex = Ref("ex.cases");
  for (std::size_t k = 0; k < Ref("ex.u").size(); ++k) {
    const double S = ex[4 * k], e = ex[4 * k + 1], sv = ex[4 * k + 2], mean = ex[4 * k + 3];
    // Theta and z are scaled by sv alone, and the mean of u enters only through delta. With sv =
    // 0.2 and mean = 0.4 the call passes theta = 5 and delta = 0.5.
    EXPECT_NEAR(ExponentialPeriodInefficiency(S, 1.0 / sv, sv / mean, e / sv), Ref("ex.u")[k], 1e-9)
        << "exponential " << k;
  }
  // Normal-Rayleigh (S, e, sv, su), two far in the kernel's tail.
  const Vec& ry = Ref("ry.cases");
  for (std::size_t k = 0; k < Ref("ry.u").size(); ++k) {
    const double u = Ref("ry.u")[k];
    // The tolerance is absolute up to u = 1 and relative above it, because a case in the tail can
    // have a large u for which 1e-9 absolute would ask for more digits than a double carries
    // reliably through the calculation.
    EXPECT_NEAR(RayleighPeriodInefficiency(ry[4 * k], ry[4 * k + 1], ry[4 * k + 2], ry[4 * k + 3]),
                u, 1e-9 * std::max(1.0, u))
        << "Rayleigh " << k;
  }
  // A zero noise deviation must answer with the missing value instead of dividing by zero and
  // returning a NaN or an infinity.
  EXPECT_TRUE(IsMissingValue(RayleighPeriodInefficiency(1.0, 0.2, 0.0, 0.5)));
  // Truncated normal (S, e, mu, su, sv): E[u|e] and E[exp(-u)|e].
  const Vec& tn = Ref("tn.cases");
  for (std::size_t k = 0; k < Ref("tn.u").size(); ++k) {
    // These cases have five numbers each, not four, so the stride changes to 5 * k. Both estimates
    // come back in one record, u and te.
    const FrontierInefficiency r = TruncatedNormalPeriodInefficiency(
        tn[5 * k], tn[5 * k + 1], tn[5 * k + 2], tn[5 * k + 3], tn[5 * k + 4]);
    EXPECT_NEAR(r.u, Ref("tn.u")[k], 1e-9) << "truncated " << k;
    EXPECT_NEAR(r.te, Ref("tn.te")[k], 1e-9) << "truncated " << k;
  }
  // Far in the tails the estimates stay finite and positive.
  EXPECT_GT(HalfNormalPeriodInefficiency(1.0, 1.0, 1.0, 50.0), 0.0);
  // With theta = 1 and delta = 0.5 the conditional distribution is a normal centred at -60 - 0.5 =
  // -60.5 with unit variance, cut at zero. Its mean is close to 1/60.5, about 0.017, which is why
  // the bound is 0.05 and not a rounding tolerance.
  EXPECT_NEAR(ExponentialPeriodInefficiency(1.0, 1.0, 0.5, 60.0), 0.0, 0.05);
  // The opposite tail: the centre is 60 - 0.5 = 59.5, so far above zero that the cut removes
  // practically nothing and the mean equals the centre.
  EXPECT_NEAR(ExponentialPeriodInefficiency(1.0, 1.0, 0.5, -60.0), 59.5, 1e-6);
}

// The keys are spliced in just before the closing $, so they must be empty or start with a
// semicolon. The ASSERT leaves only this helper when a command fails; the calling test still runs
// on after it.
void FitPanelFrontier(RegressHarness& h, const std::string& keys) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=50;HALTON;Pds=5" + keys + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
}

TEST(FrontierRandomParametersPass, InefficiencyAtTheConditionalMeansEqualsR) {
  RegressHarness h;
  FitPanelFrontier(h, "");
  // A reference to the last run's state, not a copy. RandomParametersCriterionAt takes no fit
  // argument and works on that state, so the sign and the estimates written through this reference
  // are the ones it sees.
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  const Vec& at = Ref("rpm.at");
  // Estimation vectors count from 1: slot 0 is unused padding and at[0] goes to theta[1]. Without
  // the shift each parameter would be read as its neighbour.
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  struct Case {
    double sign;
    const char* key;
  };
  for (const Case& c : {Case{1.0, "rpm.u"}, Case{-1.0, "rpm.cost.u"}}) {
    // The sign lives in two places, the sample's form for the criterion and the model record for
    // the results. Both must change together, or the conditional means would belong to one kind of
    // frontier and the inefficiencies to the other.
    fit.sample.form.frontier_sign = c.sign;
    RandomParametersModelRecord model = LastRandomParametersModel();
    model.sign = c.sign;
    // Starts at a value that is not success, so the check below also fails if the evaluation never
    // sets it.
    int err = -1;
    // The order of the next steps matters. The evaluation refreshes the conditional means at
    // theta, then fit.b takes the same vector, then the individuals' values are stored, and only
    // then are the periods evaluated. Evaluating the periods earlier would mix the fitted
    // estimates with the fixed vector.
    RandomParametersCriterionAt(theta, err, true);
    ASSERT_EQ(err, 0);
    fit.b = theta;
    StoreRandomParameterIndividuals(model, fit);
    const FrontierPeriodValues v = EvaluateFrontierPeriods(model, fit);
    const Vec& u = Ref(c.key);
    ASSERT_EQ(v.inefficiency.size(), u.size());
    for (std::size_t t = 0; t < u.size(); ++t)
      ASSERT_NEAR(v.inefficiency[t], u[t], 1e-8 * std::max(1.0, u[t])) << c.key << " " << t;
    // The reference holds conditional means for the production sign only, so the cost pass checks
    // just the inefficiencies.
    if (c.sign > 0.0) {
      // BETA_I holds the constant's conditional means on the data scale.
      const Vec beta = RegressHarness::Matrix("BETA_I");
      const Vec& mean = Ref("rpm.mean");
      ASSERT_EQ(beta.size(), mean.size());
      for (std::size_t i = 0; i < mean.size(); ++i) EXPECT_NEAR(beta[i], mean[i], 1e-9) << i;
    }
  }
}

// The logistic-noise frontier: an observation's inefficiency is its random constant's
// conditional distance below the constant's mean.
TEST(FrontierRandomParametersPass, LogisticFrontierInefficiencyEqualsR) {
  struct Case {
    const char* command;
    const char* key;
  };
  // The cost case gets its sign from ;Cost in the command, so unlike the test above nothing sets
  // the sign by hand. Production and cost also use different left-hand variables, y and c.
  const Case kCases[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;PTS=100;Eff=ul$", "logistic.u"},
      {"FRONTIER;Lhs=c;Rhs=one,x1,x2;Model=L;Cost;PTS=100;Eff=ul$", "logistic.cost.u"}};
  for (const Case& c : kCases) {
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/linear_frontier.csv$");
    h.Run("CALC;SIGMAU=0.5;SIGMAV=0.3$");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    // The fit's own values went to ;Eff=.
    const FrontierPeriodValues own = EvaluateFrontierPeriods(LastRandomParametersModel(), fit);
    // The stored column is compared while fit.b still holds the estimates. Further down the fixed
    // vector replaces them, after which the recomputed values would no longer match what the
    // command stored.
    const Vec stored = Column("UL", 400);
    ASSERT_EQ(stored.size(), own.inefficiency.size());
    for (std::size_t t = 0; t < stored.size(); ++t)
      EXPECT_NEAR(stored[t], own.inefficiency[t], 1e-12) << t;
    const Vec& at = Ref("logistic.at");
    Vec theta(Z(at.size() + 1), 0.0);
    for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
    int err = -1;
    RandomParametersCriterionAt(theta, err, true);
    ASSERT_EQ(err, 0);
    fit.b = theta;
    // Stored again after fit.b changed, so the individuals' values belong to the fixed vector and
    // not to the estimates left by the command.
    StoreRandomParameterIndividuals(LastRandomParametersModel(), fit);
    const FrontierPeriodValues v = EvaluateFrontierPeriods(LastRandomParametersModel(), fit);
    const Vec& u = Ref(c.key);
    ASSERT_EQ(v.inefficiency.size(), u.size());
    for (std::size_t t = 0; t < u.size(); ++t)
      ASSERT_NEAR(v.inefficiency[t], u[t], 1e-8 * std::max(1.0, u[t])) << c.key << " " << t;
  }
}

TEST(FrontierRandomParametersPass, VariablesAndListingFollowTheFit) {
  RegressHarness h;
  FitPanelFrontier(h, ";Res=ru;Keep=fr;Eff=uhat;Techeff=te;List");
  // Recomputed from the state the command left behind, then compared with the variables it stored.
  // This ties the stored columns to the evaluation but says nothing of its accuracy, which the
  // comparisons with R cover.
  const FrontierPeriodValues v =
      EvaluateFrontierPeriods(LastRandomParametersModel(), RandomParametersLastRun.fit);
  const int n = 500;
  const Vec ru = Column("RU", n), fr = Column("FR", n), uhat = Column("UHAT", n),
            te = Column("TE", n);
  // All four sizes are checked before the loop, since Column gives an empty vector for a variable
  // that does not exist and indexing it would be undefined.
  ASSERT_EQ(uhat.size(), Z(n));
  ASSERT_EQ(te.size(), Z(n));
  ASSERT_EQ(ru.size(), Z(n));
  ASSERT_EQ(fr.size(), Z(n));
  for (int t = 0; t < n; ++t) {
    EXPECT_NEAR(uhat[Z(t)], v.inefficiency[Z(t)], 1e-12) << t;
    // For this model ;Res= stores the inefficiency, the same values as ;Eff=, and not y less its
    // prediction.
    EXPECT_NEAR(ru[Z(t)], v.inefficiency[Z(t)], 1e-12) << t;
    // ;Techeff= is the exponential of minus the estimate, exp(-E[u|e]), and not the conditional
    // mean of exp(-u). An inefficiency of 0.25 is stored as about 0.7788.
    EXPECT_NEAR(te[Z(t)], std::exp(-v.inefficiency[Z(t)]), 1e-12) << t;
    EXPECT_NEAR(fr[Z(t)], v.frontier[Z(t)], 1e-12) << t;
    EXPECT_GT(uhat[Z(t)], 0.0);
  }
  EXPECT_TRUE(h.Has("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]")) << h.Dump();
  // The rule is 12 columns for the individual and period range plus 7 for each of the five
  // periods, 47 dashes in all.
  const std::string rule = std::string(12, '-') + std::string(35, '-');
  EXPECT_TRUE(h.Has(rule));
  // The items follow the format from left to right: first period, last period, then the five
  // values. The individual's number is not among them, as it is written out in the string the line
  // is compared with.
  std::vector<recio::FormatItem> first{1, 5};
  for (int t = 0; t < 5; ++t) first.emplace_back(v.inefficiency[Z(t)]);
  EXPECT_TRUE(h.Has("   1  " + recio::FormatLine("('|',I2.2,'-',I2.2,'|',F6.4,8F7.4)", first)))
      << h.Dump();
  // The word heads a column of the prediction listing, which this half-normal fit must not print;
  // its ;List gives the table of inefficiencies alone.
  EXPECT_FALSE(h.Has("Actual"));
}

// The last fit's periods at the estimation vector at (the criterion's final evaluation there
// refreshes the conditional means), frontier sign S.
FrontierPeriodValues PeriodsAt(const Vec& at, double S) {
  // This changes the last run for good: the sign, fit.b and the stored individual matrices stay as
  // set here. A test that compares the fit's own values must evaluate them before its first call.
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  fit.sample.form.frontier_sign = S;
  // A local copy, so the sign set on it does not reach the last run's model record. The sample's
  // sign set just above does stay changed.
  RandomParametersModelRecord model = LastRandomParametersModel();
  model.sign = S;
  int err = -1;
  RandomParametersCriterionAt(theta, err, true);
  // An EXPECT, because the ASSERT forms return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(err, 0);
  fit.b = theta;
  StoreRandomParameterIndividuals(model, fit);
  return EvaluateFrontierPeriods(model, fit);
}

// The periods at the vector at_key as a production and a cost frontier against R's
// E[u|e] and E[exp(-u)|e] (keys prefix.u, .te, .cost.u, .cost.te) and the production
// frontier's values (prefix.frontier).
template <typename Ref>
void ExpectPeriodsAtEqualR(const Ref& ref, const std::string& at_key, const std::string& prefix) {
  // The template parameter hides the function Ref within this body, so lookups go through the
  // argument ref. That lets one helper serve tests whose references sit in different oracle sets.
  for (const double sign : {1.0, -1.0}) {
    // With prefix "tn.rpm" the production pass reads "tn.rpm.u" and the cost pass "tn.rpm.cost.u".
    // The vector at at_key is shared by both signs.
    const std::string key = prefix + (sign > 0.0 ? "" : ".cost");
    const FrontierPeriodValues v = PeriodsAt(ref(at_key), sign);
    const Vec &u = ref(key + ".u"), &e = ref(key + ".te");
    ASSERT_EQ(v.inefficiency.size(), u.size());
    for (std::size_t t = 0; t < u.size(); ++t) {
      ASSERT_NEAR(v.inefficiency[t], u[t], 1e-8 * std::max(1.0, u[t])) << key << " " << t;
      // The efficiency here is the conditional mean of exp(-u), a number between 0 and 1, so a
      // plain absolute tolerance does where u needs a relative one.
      ASSERT_NEAR(v.efficiency[t], e[t], 1e-8) << key << " " << t;
    }
    // Only the production pass has reference values for the frontier itself.
    if (sign < 0.0) continue;
    const Vec& frontier = ref(prefix + ".frontier");
    for (std::size_t t = 0; t < u.size(); ++t)
      ASSERT_NEAR(v.frontier[t], frontier[t], 1e-8 * std::max(1.0, std::fabs(frontier[t]))) << t;
  }
}

// The truncated-normal frontier: each period at the individual's conditional mean of the
// constant and its own mean of u (d z), against R's integration over u; its variables and the
// prediction listing follow the fit.
TEST(FrontierRandomParametersPass, TruncatedNormalAtTheConditionalMeansEqualsR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_truncated_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z$");
  h.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;RPM;FCN=one(N);PTS=50;HALTON;Pds=5;Res=ru;Keep=fr;"
      "Eff=uhat;Techeff=te;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  // Taken before anything replaces the estimates; the call at the end of the test overwrites them
  // in the last run.
  const FrontierPeriodValues own = EvaluateFrontierPeriods(LastRandomParametersModel(), fit);
  const int n = 500;
  ASSERT_EQ(own.efficiency.size(), Z(n));
  const Vec ru = Column("RU", n), fr = Column("FR", n), uhat = Column("UHAT", n),
            te = Column("TE", n);
  ASSERT_EQ(ru.size(), Z(n));
  for (int t = 0; t < n; ++t) {
    EXPECT_NEAR(uhat[Z(t)], own.inefficiency[Z(t)], 1e-12) << t;
    EXPECT_NEAR(ru[Z(t)], own.inefficiency[Z(t)], 1e-12) << t;
    // Stored as exp(-E[u|e]) although own.efficiency holds the mean of exp(-u) for this model. The
    // two differ: the exponential is convex, so the mean of exp(-u) is never below exp(-E[u|e]).
    // The listing checked below prints the mean.
    EXPECT_NEAR(te[Z(t)], std::exp(-own.inefficiency[Z(t)]), 1e-12) << t;
    EXPECT_NEAR(fr[Z(t)], own.frontier[Z(t)], 1e-12) << t;
  }
  EXPECT_TRUE(h.Has("Listing of Frontier Predictions and Estimated Inefficiency")) << h.Dump();
  // The last row of the listing: individual 100, period 5, which is observation 500 and so index
  // 499. Matching the end of the table shows that individuals and periods are still in step after
  // all the rows before it.
  EXPECT_TRUE(h.Has(recio::FormatLine("(I5,I4,F11.5,2F15.5,F14.5)",
                                      {100, 5, fit.sample.y[Z(n - 1)], own.frontier[Z(n - 1)],
                                       own.inefficiency[Z(n - 1)], own.efficiency[Z(n - 1)]})))
      << h.Dump();
  // With this model ;List prints predictions and inefficiencies row by row in place of the table
  // with one block for each individual.
  EXPECT_FALSE(h.Has("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"));
  // A fixed vector, production and cost.
  ExpectPeriodsAtEqualR(Ref, "tn.rpm.at", "tn.rpm");
}

// The heteroscedastic truncated-normal frontier (;Rh2=z;Hfn=h): each period at the
// individual's conditional mean of the constant with its own mean and scale of u, against R's
// integration over u (make_frontier_heteroscedastic_panel_oracle.R), production and cost; the
// kept variables follow the fit.
TEST(FrontierRandomParametersPass, ScaleListOfUAtTheConditionalMeansEqualsR) {
  // The return type is spelled out because a lambda would otherwise deduce a plain Vec and copy
  // the oracle's vector at each lookup.
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_heteroscedastic_panel", key);
  };
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_heteroscedastic_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Het;Hfu=h$");
  h.Run(
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Hfn=h;RPM;FCN=one(N);PTS=50;HALTON;Pds=5;Eff=uhat;"
      "Techeff=te$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The kept variables are checked against the estimates first, since ExpectPeriodsAtEqualR then
  // moves the last run to the fixed vector.
  const FrontierPeriodValues own =
      EvaluateFrontierPeriods(LastRandomParametersModel(), RandomParametersLastRun.fit);
  const int n = 500;
  const Vec uhat = Column("UHAT", n), te = Column("TE", n);
  ASSERT_EQ(uhat.size(), Z(n));
  ASSERT_EQ(te.size(), Z(n));
  for (int t = 0; t < n; ++t) {
    EXPECT_NEAR(uhat[Z(t)], own.inefficiency[Z(t)], 1e-12) << t;
    EXPECT_NEAR(te[Z(t)], std::exp(-own.inefficiency[Z(t)]), 1e-12) << t;
  }
  ExpectPeriodsAtEqualR(ref, "hettrn.at", "hettrn.eff");
}

// The normal-Rayleigh frontier: E[u|e] at each individual's conditional mean of the constant
// against R's integration, production and cost; ;Eff= and the listing follow the fit.
TEST(FrontierRandomParametersPass, RayleighAtTheConditionalMeansEqualsR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;RPM;FCN=one(N);PTS=50;HALTON;Pds=5;Eff=ur;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const FrontierPeriodValues own =
      EvaluateFrontierPeriods(LastRandomParametersModel(), RandomParametersLastRun.fit);
  const Vec ur = Column("UR", 500);
  // The size comparison covers both failures at once: an absent variable gives 0 rows, and an
  // evaluation that skips periods gives fewer than 500.
  ASSERT_EQ(ur.size(), own.inefficiency.size());
  for (std::size_t t = 0; t < ur.size(); ++t) {
    EXPECT_GT(ur[t], 0.0) << t;
    EXPECT_NEAR(ur[t], own.inefficiency[t], 1e-12) << t;
  }
  EXPECT_TRUE(h.Has("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]")) << h.Dump();
  struct Case {
    double sign;
    const char* at;
    const char* u;
  };
  // Unlike the truncated-normal test, each sign has its own fixed vector here, so the case carries
  // the key of the vector as well as that of the expected values.
  for (const Case& c :
       {Case{1.0, "ry.rpm.at", "ry.rpm.u"}, Case{-1.0, "ry.rpm.cost.at", "ry.rpm.cost.u"}}) {
    const FrontierPeriodValues v = PeriodsAt(Ref(c.at), c.sign);
    const Vec& u = Ref(c.u);
    ASSERT_EQ(v.inefficiency.size(), u.size());
    for (std::size_t t = 0; t < u.size(); ++t)
      ASSERT_NEAR(v.inefficiency[t], u[t], 1e-8 * std::max(1.0, u[t])) << c.u << " " << t;
  }
}

// The time-varying frontier, with and without its decay and mean lists: every period's
// E[u(t)|e] = h(t) E[U(i)|e] from the individual's whole panel at its conditional means, against
// R (make_frontier_time_varying_efficiency_oracle.R), production and cost; the variables and the
// listing follow the fit.
TEST(FrontierRandomParametersPass, TimeVaryingAtTheConditionalMeansEqualsR) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_time_varying_efficiency", key);
  };
  // Appended to both random-parameters commands, so it starts with a semicolon and carries the
  // closing $. The two cases then differ only in the model, and the checks on variables and
  // listing can be shared.
  const std::string requests = ";PTS=50;Halton;Res=ru;Keep=fr;Eff=uhat;Techeff=te;List$";
  struct Case {
    std::string plain, rpm, key;
  };
  const Case kCases[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM;FCN=one(N)" + requests, "tv"},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM=x1;FCN=x1(N);Rh2=x2" + requests, "lists"}};
  for (const Case& c : kCases) {
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
    h.Run(c.plain);
    // The count is taken after the plain fit, and only the random-parameters command must leave it
    // unchanged. A message from the first fit alone does not fail the test.
    const std::size_t errors = h.Errors().size();
    h.Run(c.rpm);
    ASSERT_EQ(h.Errors().size(), errors) << h.Dump();
    const FrontierPeriodValues own =
        EvaluateFrontierPeriods(LastRandomParametersModel(), RandomParametersLastRun.fit);
    const int n = 500;
    const Vec ru = Column("RU", n), fr = Column("FR", n), uhat = Column("UHAT", n),
              te = Column("TE", n);
    ASSERT_EQ(own.inefficiency.size(), Z(n));
    ASSERT_EQ(ru.size(), Z(n));
    ASSERT_EQ(fr.size(), Z(n));
    ASSERT_EQ(uhat.size(), Z(n));
    ASSERT_EQ(te.size(), Z(n));
    for (int t = 0; t < n; ++t) {
      EXPECT_GT(uhat[Z(t)], 0.0) << c.key << " " << t;
      EXPECT_NEAR(uhat[Z(t)], own.inefficiency[Z(t)], 1e-12) << c.key << " " << t;
      EXPECT_NEAR(ru[Z(t)], own.inefficiency[Z(t)], 1e-12) << c.key << " " << t;
      EXPECT_NEAR(te[Z(t)], std::exp(-own.inefficiency[Z(t)]), 1e-12) << c.key << " " << t;
      EXPECT_NEAR(fr[Z(t)], own.frontier[Z(t)], 1e-12) << c.key << " " << t;
    }
    EXPECT_TRUE(h.Has("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]")) << h.Dump();
    EXPECT_TRUE(h.Has(std::string(12 + 5 * 7, '-')));
    // The first and the last individual, to catch an offset that builds up along the panel as well
    // as one present from the start.
    for (const int i : {1, 100}) {
      std::vector<recio::FormatItem> line{i, 1, 5};
      // Observations run by individual, then period, so individual 100 starts at 5 * 99 = 495 and
      // its last value is the final one, index 499.
      for (int t = 0; t < 5; ++t) line.emplace_back(own.inefficiency[Z(5 * (i - 1) + t)]);
      EXPECT_TRUE(h.Has(recio::FormatLine("(I4,2X,'|',I2.2,'-',I2.2,'|',F6.4,8F7.4)", line)))
          << c.key << " " << i << "\n"
          << h.Dump();
    }
    // A fixed vector, production and cost: the conditional means (BETA_I), the frontier at
    // them and E[u(t)|e].
    for (const double sign : {1.0, -1.0}) {
      const std::string key = c.key + (sign > 0.0 ? "" : ".cost");
      // Both signs use the vector under c.key, not key: there is one fixed vector a case but
      // separate expected values for production and cost.
      const FrontierPeriodValues v = PeriodsAt(ref(c.key + ".at"), sign);
      const Vec& u = ref(key + ".u");
      ASSERT_EQ(v.inefficiency.size(), u.size());
      for (std::size_t t = 0; t < u.size(); ++t)
        ASSERT_NEAR(v.inefficiency[t], u[t], 1e-8 * std::max(1.0, u[t])) << key << " " << t;
      if (sign < 0.0) continue;
      // BETA_I is read right after PeriodsAt because that call stored it anew for the production
      // sign. The cost pass comes second and would overwrite it.
      ExpectVectorNear(RegressHarness::Matrix("BETA_I"), ref(key + ".mean"), 1e-8, "BETA_I");
      const Vec& frontier = ref(key + ".frontier");
      for (std::size_t t = 0; t < u.size(); ++t)
        ASSERT_NEAR(v.frontier[t], frontier[t], 1e-8 * std::max(1.0, std::fabs(frontier[t])))
            << key << " " << t;
    }
  }
}

TEST(FrontierLatentClassListing, InefficienciesListedAndStored) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;LCM;PTS=2;Pds=5;List;Eff=u2;Techeff=te2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // For the latent-class model the per-observation estimates are in the sample's second vector,
  // which both stored variables and the listing must agree with.
  const LatentClassModelSample& S = RandomParametersLastRun.latent_class.sample;
  const Vec u = Column("U2", 500), te = Column("TE2", 500);
  ASSERT_EQ(u.size(), 500U);
  ASSERT_EQ(S.second.size(), 500U);
  for (int t = 0; t < 500; ++t) {
    EXPECT_GT(S.second[Z(t)], 0.0) << t;
    EXPECT_NEAR(u[Z(t)], S.second[Z(t)], 1e-12) << t;
    EXPECT_NEAR(te[Z(t)], std::exp(-S.second[Z(t)]), 1e-12) << t;
  }
  EXPECT_TRUE(h.Has("Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]")) << h.Dump();
  // The five values of the first individual are joined to the period range as one string.
  // Searching for the whole block also checks their order and spacing, which five separate
  // searches would not.
  std::string block = "01 to 05";
  for (int t = 0; t < 5; ++t) block += recio::FormatLine("(F8.4)", {S.second[Z(t)]});
  EXPECT_TRUE(h.Has(block)) << h.Dump();
}

// The analytic gradient of the last fit's criterion at theta against central differences.
void ExpectGradientMatchesDifferences(const Vec& theta, RandomParametersSample& sample,
                                      const std::string& what) {
  // The sample passed in must be the last run's own: the analytic gradient is computed from this
  // argument, while the differences come from RandomParametersCriterionAt, which works on the last
  // run. Theta must have at least n + 1 entries, slot 0 unused.
  const int n = sample.layout.NPAR;
  int err = 0;
  // One slot more than the number of free parameters, because the elements used are g[1] to g[n].
  // The second-derivative buffer is given room to spare.
  Vec g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(theta.data(), n), out, sample);
  const Vec num =
      DifferenceGradient([&err](const Vec& at) { return RandomParametersCriterionAt(at, err); },
                         theta, 1, ScaledStep(1e-5));
  ASSERT_GE(num.size(), Z(n)) << what;
  for (int i = 1; i <= n; ++i) {
    const double d = num[Z(i - 1)];
    // The two sides have opposite signs, since g belongs to the negative of the value that
    // RandomParametersCriterionAt returns, hence -g. They are also indexed differently: g[1] is
    // compared with num[0].
    EXPECT_NEAR(-g[Z(i)], d, 1e-5 * std::max(1.0, std::fabs(d))) << what << " " << i;
  }
}

// ---- the closed-skew-normal panel frontier

const Vec& CsnRef(const std::string& key) {
  return MixedOracle("frontier_csn", key);
}

// No check for errors here, unlike FitPanelFrontier, because one test uses it for commands that
// are expected to fail. Tests that need a fit check the error list themselves.
void FitClosedSkewNormal(RegressHarness& h, const std::string& keys) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_csn.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=50;Pds=5" + keys + "$");
}

TEST(FrontierClosedSkewNormal, EqualsTheTranscribedSimulatedLikelihood) {
  RegressHarness h;
  FitClosedSkewNormal(h, ";List");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x1, x2, the constant's mean, theta_f, sigma, lambda, theta_a.
  const Vec& b = CsnRef("csn.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), CsnRef("csn.se"), 1e-4, "standard errors");
  const double logl = CsnRef("csn.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  // The reported scalars are found by position in b, counted from 0: theta_a is b[6], the last,
  // although it is printed among the first.
  EXPECT_NEAR(RegressHarness::Scalar("THETA_AI"), b[6], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("THETA_FI"), b[3], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[4], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[5], 1e-5);
  EXPECT_TRUE(h.Has("Closed Skew Normal(LR/SR)Frontier Model")) << h.Dump();
  EXPECT_TRUE(h.Has("--------- Long Run Time Fixed ---------"));
  EXPECT_TRUE(h.Has("Theta_f_i = std. dev. of time fixed symmetric f(i)"));
  EXPECT_TRUE(h.Has(recio::FormatLine("(A24,F15.5)", {"Theta( ai) (1 sided)   =", b[6]})));
  // The criterion and its gradient at a fixed vector, production and cost.
  const Vec& at = CsnRef("csn.at");
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  // Must be a reference: the sign set in the loop has to reach the state on which the criterion is
  // evaluated.
  RandomParametersSample& sample = RandomParametersLastRun.fit.sample;
  const int n = sample.layout.NPAR;
  ASSERT_EQ(n, 7);
  for (const char* key : {"csn.logl.at", "csn.cost.logl.at"}) {
    // The key is a character pointer, so one side is made a string to compare the text; comparing
    // two pointers would only test their addresses.
    sample.form.frontier_sign = key == std::string("csn.logl.at") ? 1.0 : -1.0;
    int err = -1;
    const double want = CsnRef(key)[0];
    EXPECT_NEAR(RandomParametersCriterionAt(theta, err), want, 1e-9 * std::fabs(want)) << key;
    EXPECT_EQ(err, 0);
    ExpectGradientMatchesDifferences(theta, sample, key);
  }
}

TEST(FrontierClosedSkewNormal, EfficienciesOfTheFourComponentsStoredAndListed) {
  RegressHarness h;
  FitClosedSkewNormal(h, ";List");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Read from the fit and not from R, since the stored efficiencies were computed at these
  // estimates. The order is x1, x2, constant, theta_f, sigma, lambda, theta_a.
  const Vec B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 7U);
  const double sigma = B[4], lambda = B[5];
  FrontierVarianceComponentsRecord c;
  // The slots count from 1: the time-fixed one-sided and symmetric deviations, then the
  // time-varying one-sided and symmetric ones. B has them in another order, so theta_a at B[6]
  // goes to the first slot.
  c.sd[1] = B[6];
  c.sd[2] = B[3];
  // Sigma and lambda are split into two deviations whose squares sum to sigma squared and whose
  // ratio is lambda. With sigma = 1 and lambda = 0.75 the root is 1.25, so slot 4 is 0.8 and slot
  // 3 is 0.6. Slot 4 is set first because slot 3 is built from it.
  c.sd[4] = sigma / std::sqrt(1.0 + lambda * lambda);
  c.sd[3] = c.sd[4] * lambda;
  const Vec y = Column("Y", 500), x1 = Column("X1", 500), x2 = Column("X2", 500);
  const Vec sr = Column("EFF_SR", 500), lr = Column("EFF_LR", 500);
  ASSERT_EQ(sr.size(), 500U);
  for (int i = 0; i < 100; ++i) {
    Vec eps;
    for (int t = 0; t < 5; ++t) {
      const std::size_t r = Z(5 * i + t);
      // The residual takes off the constant's mean only; the individual's own effect stays in it,
      // since the efficiencies are drawn from how the five residuals move together.
      eps.push_back(y[r] - B[2] - B[0] * x1[r] - B[1] * x2[r]);
    }
    PanelEfficiencies want;
    ASSERT_TRUE(ComputePanelEfficiencies(eps, c, want));
    for (int t = 0; t < 5; ++t) {
      EXPECT_NEAR(sr[Z(5 * i + t)], want.short_run[Z(t)], 1e-6) << i << " " << t;
      // The long-run efficiency is one number for an individual, repeated in the variable for each
      // of its five rows.
      EXPECT_NEAR(lr[Z(5 * i + t)], want.long_run, 1e-6) << i;
    }
    if (i == 0) {
      std::vector<recio::FormatItem> line{1, 1, 5, want.long_run};
      for (int t = 0; t < 5; ++t) line.emplace_back(want.short_run[Z(t)]);
      EXPECT_TRUE(h.Has(recio::FormatLine("(I4,2X,I2.2,'-',I2.2,F8.4,' |',5F7.4)", line)))
          << h.Dump();
    }
  }
  EXPECT_TRUE(h.Has("Estimated efficiencies: E[exp(-u1(i))|e] and E[exp(-u2(i,t))|e]"));
}

TEST(FrontierClosedSkewNormal, LongRunTermHeldByLriEqualsR) {
  RegressHarness h;
  FitClosedSkewNormal(h, ";Lri");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // theta_a held at 1e-8: six free parameters, theta_a reported as its held value.
  const Vec& b = CsnRef("lri.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(se.size(), 7U);
  // Theta_a comes last, so the first six standard errors are those of the free parameters and can
  // be compared with R's shorter vector.
  ExpectVectorNear(Vec(se.begin(), se.begin() + 6), CsnRef("lri.se"), 1e-4, "standard errors");
  // Exactly zero, because a held parameter is not estimated and has no sampling error.
  EXPECT_EQ(se[6], 0.0);
  const double logl = CsnRef("lri.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  // Counts free parameters only, so it is one less than the seven values reported in B.
  EXPECT_EQ(RandomParametersLastRun.fit.sample.layout.NPAR, 6);
  EXPECT_TRUE(h.Has("(Fixed Parameter)")) << h.Dump();
}

TEST(FrontierClosedSkewNormal, FormsNotEstimatedAnswerTheirErrors) {
  struct Case {
    const char* keys;
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {";Eff=u", 890, "FRONTIER;Rpm;Eff is not available in this version."},
      {";Means", 693, "Closed skew normal unavailable for mgt. model."},
  };
  for (const Case& c : kCases) {
    // A fresh session for each case, so an error left by one command cannot satisfy the check for
    // the next.
    RegressHarness h;
    FitClosedSkewNormal(h, c.keys);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.keys << "\n" << h.Dump();
  }
}

// ---- its heteroscedastic form: ;Hf1 scales the random effect f(i), ;Hf2 theta_a

const Vec& HetRef(const std::string& key) {
  return MixedOracle("frontier_csn_hetero", key);
}

TEST(FrontierClosedSkewNormal, HeteroscedasticTimeFixedTermsEqualR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_csn_hetero.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  // ;Lri cannot hold theta_a when it has a scale function: warned, then switched off.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=50;Pds=5;Hf1=z1;Hf2=z2;Lri;List$");
  // The message does not stop the command. The estimates are still compared below, so this test
  // does not require an empty error list.
  EXPECT_TRUE(h.HasError(690, "Heteroscedastic CSN model cannot fix LR terms.")) << h.Dump();
  // x1, x2, the constant, theta_f, sigma, lambda, theta_a, then z1's and z2's exponents.
  const Vec& b = HetRef("het.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), HetRef("het.se"), 1e-4, "standard errors");
  const double logl = HetRef("het.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RegressHarness::Scalar("THETA_AI"), b[6], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[4], 1e-5);
  // The header's averages of the two time-fixed deviations, one-sided then symmetric.
  const Vec& avg = HetRef("het.avg.sd");
  // Both rows carry the same label, so only their order tells the one-sided average from the
  // symmetric one. The count is checked first because the rows are then indexed directly.
  const std::vector<std::string> rows = h.LinesStarting("Avg heteroscedastic sd =");
  ASSERT_EQ(rows.size(), 2U) << h.Dump();
  EXPECT_EQ(rows[0], recio::FormatLine("(A24,F15.5)", {"Avg heteroscedastic sd =", avg[0]}));
  EXPECT_EQ(rows[1], recio::FormatLine("(A24,F15.5)", {"Avg heteroscedastic sd =", avg[1]}));
  EXPECT_TRUE(h.Has("Heteroscedasticity in Time Fixed Normal Component F(i)"));
  EXPECT_TRUE(h.Has("Heteroscedasticity in Time Fixed Half Normal Component A(i)"));
  // The criterion and its gradient at a fixed vector, production and cost.
  const Vec& at = HetRef("het.at");
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  RandomParametersSample& sample = RandomParametersLastRun.fit.sample;
  // The seven parameters of the plain form plus one exponent for each of the two scale variables.
  ASSERT_EQ(sample.layout.NPAR, 9);
  for (const char* key : {"het.logl.at", "het.cost.logl.at"}) {
    sample.form.frontier_sign = key == std::string("het.logl.at") ? 1.0 : -1.0;
    int err = -1;
    const double want = HetRef(key)[0];
    EXPECT_NEAR(RandomParametersCriterionAt(theta, err), want, 1e-9 * std::fabs(want)) << key;
    EXPECT_EQ(err, 0);
    ExpectGradientMatchesDifferences(theta, sample, key);
  }
  // The loop ends on the cost sign, so this puts the last run back to the production form in which
  // it was fitted.
  sample.form.frontier_sign = 1.0;
  // The efficiencies with each individual's own time-fixed deviations: theta_a exp(d2 z2) and
  // theta_f exp(d1 zbar1), zbar1 its mean of z1 over the periods.
  const Vec& zbar1 = HetRef("het.zbar1");
  const Vec y = Column("Y", 500), x1 = Column("X1", 500), x2 = Column("X2", 500);
  const Vec z2 = Column("Z2", 500);
  const Vec sr = Column("EFF_SR", 500), lr = Column("EFF_LR", 500);
  ASSERT_EQ(sr.size(), 500U);
  ASSERT_EQ(zbar1.size(), 100U);
  for (int i = 0; i < 100; ++i) {
    FrontierVarianceComponentsRecord c;
    // The exponents are in the order z1, z2, while the slots are one-sided first, so b[8] is used
    // before b[7]. A scale variable equal to zero leaves the deviation at its base value. The z2
    // used is that of the individual's first row, 5 * i.
    c.sd[1] = b[6] * std::exp(b[8] * z2[Z(5 * i)]);
    c.sd[2] = b[3] * std::exp(b[7] * zbar1[Z(i)]);
    c.sd[4] = b[4] / std::sqrt(1.0 + b[5] * b[5]);
    c.sd[3] = c.sd[4] * b[5];
    Vec eps;
    for (int t = 0; t < 5; ++t) {
      const std::size_t r = Z(5 * i + t);
      eps.push_back(y[r] - b[2] - b[0] * x1[r] - b[1] * x2[r]);
    }
    PanelEfficiencies want;
    ASSERT_TRUE(ComputePanelEfficiencies(eps, c, want));
    for (int t = 0; t < 5; ++t) {
      EXPECT_NEAR(sr[Z(5 * i + t)], want.short_run[Z(t)], 1e-8) << i << " " << t;
      EXPECT_NEAR(lr[Z(5 * i + t)], want.long_run, 1e-8) << i;
    }
  }
}

TEST(FrontierClosedSkewNormal, ScaleVariablesAreTheMeansOverTheKeptPeriods) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_csn_hetero.csv$");
  // Read before the CREATE below wipes the third value of z1, so the expected means are built from
  // the original data.
  const Vec z1 = Column("Z1", 10), z2 = Column("Z2", 10);
  // The first individual's third period loses its z1: it leaves the likelihood, and the
  // individual's time-fixed terms use the mean of z1 over its four other periods.
  h.Run("CREATE;If(_obsno=3)z1=_MV_$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  // No iterations are wanted: the test looks only at how the sample was set up, which does not
  // depend on the estimates.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=10;Pds=5;Hf1=z1;Hf2=z2;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const RandomParametersSample& S = RandomParametersLastRun.fit.sample;
  // Two values for each of the 100 individuals, stored side by side: the mean of z1, then z2.
  // Individual 2 therefore starts at index 2.
  ASSERT_EQ(S.skew_z.size(), 200U);
  EXPECT_EQ(S.Periods(1), 4);
  // Index 2, the third period, is left out and the divisor is 4. Dividing by 5, or counting the
  // blanked value, would give a different scale.
  EXPECT_NEAR(S.skew_z[0], (z1[0] + z1[1] + z1[3] + z1[4]) / 4.0, 1e-12);
  EXPECT_EQ(S.skew_z[1], z2[0]);
  // The second individual has all five periods, which shows that the dropped row neither shifts
  // the rows that follow nor changes their divisor.
  EXPECT_NEAR(S.skew_z[2], (z1[5] + z1[6] + z1[7] + z1[8] + z1[9]) / 5.0, 1e-12);
}

// ---- the fixed-management frontier

const Vec& MgtRef(const std::string& key) {
  return MixedOracle("frontier_management", key);
}

TEST(FrontierFixedManagement, EqualsTheTranscribedSimulatedLikelihood) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Common;Mgt;PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x2, the means of ONE and x1, their alphas, alpha_mm, sigma, lambda.
  const Vec& b = MgtRef("mgt.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), MgtRef("mgt.se"), 1e-4, "standard errors");
  const double logl = MgtRef("mgt.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[6], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[7], 1e-5);
  // Three values, b[3] to b[5]: the alphas of the constant and of x1, then alpha_mm. The end of
  // the range is exclusive.
  ExpectVectorNear(RegressHarness::Matrix("ALPHA_M"), Vec(b.begin() + 3, b.begin() + 6), 1e-5,
                   "ALPHA_M");
  // In this form the alphas are reported in ALPHA_M, and no matrix of standard deviations is
  // stored.
  EXPECT_TRUE(RegressHarness::Matrix("SDRPM").empty());
  EXPECT_TRUE(h.Has("Coefficients on unobservable fixed management")) << h.Dump();
  EXPECT_TRUE(h.Has("All parameters have the same random effect"));
  // FIXEDMGT: each individual's posterior mean of w, at the estimates.
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  const Vec stored = RegressHarness::Matrix("FIXEDMGT");
  // Computed while fit.b still holds the estimates, to match what the command stored. The same
  // function is called again further down, once the fixed vector is in place.
  const Vec own = FixedManagementEffects(fit);
  ASSERT_EQ(stored.size(), 100U);
  for (std::size_t i = 0; i < own.size(); ++i) EXPECT_NEAR(stored[i], own[i], 1e-12) << i;
  // At a fixed vector: ln L, its gradient and the posterior means against R.
  const Vec& at = MgtRef("mgt.at");
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  int err = -1;
  const double want = MgtRef("mgt.logl.at")[0];
  EXPECT_NEAR(RandomParametersCriterionAt(theta, err, true), want, 1e-9 * std::fabs(want));
  ASSERT_EQ(err, 0);
  // FixedManagementEffects works from the fit, so the new vector is put there after the criterion
  // has been evaluated at it and before the second call.
  fit.b = theta;
  const Vec w = FixedManagementEffects(fit);
  const Vec& wr = MgtRef("mgt.w.at");
  ASSERT_EQ(w.size(), wr.size());
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], wr[i], 1e-8) << i;
  // One fixed coefficient, two means, three alphas, sigma and lambda.
  ASSERT_EQ(fit.sample.layout.NPAR, 8);
  ExpectGradientMatchesDifferences(theta, fit.sample, "mgt");
}

TEST(FrontierFixedManagement, MeansOfTheRandomVariablesShiftTheCommonDrawEqualsR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Common;Mgt;Means;PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // As the fixed-management fit, then delta on the mean of x1 after lambda.
  const Vec& b = MgtRef("means.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), MgtRef("means.se"), 1e-4, "standard errors");
  const double logl = MgtRef("means.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  // Sigma and lambda keep the positions they have without ;Means, because delta is added at the
  // end as b[8].
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[6], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[7], 1e-5);
  EXPECT_TRUE(h.Has("Variable Means in Unobserved Management")) << h.Dump();
  EXPECT_TRUE(h.Has("  X1_bar|"));
  // At a fixed vector: ln L and its gradient (delta's through the shifted draw).
  const Vec& at = MgtRef("means.at");
  Vec theta(Z(at.size() + 1), 0.0);
  for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
  int err = -1;
  const double want = MgtRef("means.logl.at")[0];
  EXPECT_NEAR(RandomParametersCriterionAt(theta, err, true), want, 1e-9 * std::fabs(want));
  ASSERT_EQ(err, 0);
  ASSERT_EQ(RandomParametersLastRun.fit.sample.layout.NPAR, 9);
  ExpectGradientMatchesDifferences(theta, RandomParametersLastRun.fit.sample, "means");
  // ;Means belongs to the fixed-management form only.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Means;PTS=50;Pds=5$");
  // The commands that are to be refused run last, after the fit has been shown to be free of
  // errors and its state has been used.
  EXPECT_TRUE(h.HasError(890, "FRONTIER;Rpm;Means is not available in this version.")) << h.Dump();
  // ;Lri fixes the closed skew normal's long-run terms: refused on any other frontier.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);Lri;PTS=50;Pds=5$");
  EXPECT_TRUE(h.HasError(890, "FRONTIER;Rpm;Lri is not available in this version.")) << h.Dump();
}

TEST(FrontierFixedManagement, CommonDrawWithoutManagementEqualsR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N),x1(N);Common;PTS=50;HALTON;Pds=5;Eff=u$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x2, the means of ONE and x1, their scales (signs kept), sigma, lambda.
  const Vec& b = MgtRef("common.b");
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), MgtRef("common.se"), 1e-4, "standard errors");
  const double logl = MgtRef("common.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  // One place earlier than in the management form: without alpha_mm the two scales at b[3] and
  // b[4] are followed directly by sigma.
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[5], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[6], 1e-5);
  // Without ;Mgt the scales are reported as standard deviations in SDRPM, the matrix that the
  // management form leaves empty.
  ExpectVectorNear(RegressHarness::Matrix("SDRPM"), Vec(b.begin() + 3, b.begin() + 5), 1e-5,
                   "SDRPM");
  EXPECT_TRUE(h.Has("All parameters have the same random effect")) << h.Dump();
  EXPECT_FALSE(h.Has("Dorvanek/Imbrosk/Quorvath Fixed Mgt. SF Model"));
  EXPECT_EQ(Column("U", 500).size(), 500U);
}

TEST(FrontierListings, PredictionAndPanelEfficiencyFormats) {
  const std::vector<std::string> d = FrontierPredictionListing(
      {{1, 1, 2.5, 2.75, 0.31234, 0.74}, {12, 3, -1.0, -0.5, 0.0012, 0.9988}});
  // The title, the headings and one line for each of the two records.
  ASSERT_EQ(d.size(), 4U);
  EXPECT_EQ(d[0], "Listing of Frontier Predictions and Estimated Inefficiency");
  EXPECT_EQ(d[1], "Obs.  Pd.   Actual Y    Predicted Y     Est.E[u|e]     Est[TE|e]");
  EXPECT_EQ(d[2], "    1   1    2.50000        2.75000        0.31234       0.74000");
  // Two-digit individual numbers stay right-aligned, and 0.0012 is filled out to five decimals as
  // 0.00120.
  EXPECT_EQ(d[3], "   12   3   -1.00000       -0.50000        0.00120       0.99880");

  // Twelve periods: two lines of nine and three, each with the rule after it.
  std::vector<Vec> values{Vec(12, 0.25), Vec(2, 0.5)};
  const std::vector<std::string> l = FrontierEfficiencyListing(values, "title");
  // The title, the headings and the opening rule, then three lines of values each followed by a
  // rule: 3 + 2 * 3 = 9.
  ASSERT_EQ(l.size(), 9U);
  // The width follows the longest line of values, which holds at most nine periods: 9 * 7 = 63
  // after the 12 leading columns. The five-period panels above get 12 + 35.
  EXPECT_EQ(l[2], std::string(12 + 63, '-'));
  EXPECT_EQ(l[3], "   1  |01-09|0.2500 0.2500 0.2500 0.2500 0.2500 0.2500 0.2500 0.2500 0.2500");
  // A continuation line leaves the individual's number blank and carries on the period range from
  // 10.
  EXPECT_EQ(l[5], "      |10-12|0.2500 0.2500 0.2500");
  EXPECT_EQ(l[7], "   2  |01-02|0.5000 0.5000");
  EXPECT_EQ(l[8], l[2]);

  // The panel frontier: the long-run and short-run efficiencies of ComputeMultivariateNormalTerm.
  FrontierVarianceComponentsRecord c;
  c.sd[1] = 0.4;
  c.sd[2] = 0.3;
  c.sd[3] = 0.5;
  c.sd[4] = 0.2;
  // Eight periods, one more than a listing line holds, so that the check of the listing below also
  // covers a continuation line.
  const Vec eps{-0.3, 0.2, 0.1, -0.5, 0.0, 0.4, -0.1, 0.3};
  PanelEfficiencies firm;
  ASSERT_TRUE(ComputePanelEfficiencies(eps, c, firm));
  // The lower-level routine counts from 1, so the residuals start at e[1]. Its output has the
  // long-run efficiency at out[1] and the short-run ones from out[2], which needs 8 + 2 = 10 slots
  // for eight periods.
  Vec e(eps.size() + 1, 0.0), out(eps.size() + 2, 0.0);
  std::copy(eps.begin(), eps.end(), e.begin() + 1);
  // Starts at a failure value, so a routine that returned without setting it would not pass.
  int status = 1;
  ComputeMultivariateNormalTerm(static_cast<int>(eps.size()), e.data(), c, out.data(), status);
  ASSERT_EQ(status, 0);
  // Compared exactly and not within a tolerance: the wrapper is expected to hand on the routine's
  // numbers unchanged.
  EXPECT_EQ(firm.long_run, out[1]);
  ASSERT_EQ(firm.short_run.size(), eps.size());
  for (std::size_t s = 0; s < eps.size(); ++s) EXPECT_EQ(firm.short_run[s], out[s + 2]);
  PanelEfficiencies none;
  // An individual without residuals has no efficiencies, and the answer is false rather than a
  // result with empty lists.
  EXPECT_FALSE(ComputePanelEfficiencies({}, c, none));
  // A zero deviation of the time-fixed symmetric term is refused as well. The record is changed
  // here, so anything that needs the four positive values has to come before this.
  c.sd[2] = 0.0;
  EXPECT_FALSE(ComputePanelEfficiencies(eps, c, none));

  // The flags run parallel to the records and decide which are printed. The second record was
  // never filled, and its flag makes the listing print the message instead of its values.
  const std::vector<std::string> p = PanelEfficiencyListing({firm, none}, {true, false});
  ASSERT_EQ(p.size(), 8U);
  EXPECT_EQ(p[1], "Estimated efficiencies: E[exp(-u1(i))|e] and E[exp(-u2(i,t))|e]");
  EXPECT_EQ(p[2], "Firm Observ Long Run| Short Run (time varying)");
  EXPECT_EQ(p[3], "--------------------+" + std::string(56, '-'));
  // Period range 1 to 7, since a line holds seven short-run values; the eighth goes to the next
  // line.
  std::vector<recio::FormatItem> first{1, 1, 7, firm.long_run};
  for (int s = 0; s < 7; ++s) first.emplace_back(firm.short_run[Z(s)]);
  EXPECT_EQ(p[4], recio::FormatLine("(I4,2X,I2.2,'-',I2.2,F8.4,' |',7F7.4)", first));
  // The continuation line repeats neither the firm's number nor the long-run efficiency, which
  // belongs to the firm as a whole. A single remaining period is still written as a range, 08-08.
  EXPECT_EQ(p[5], "      08-08         |" + recio::FormatLine("(F7.4)", {firm.short_run[7]}));
  EXPECT_EQ(p[6], p[3]);
  EXPECT_EQ(p[7], "******* Efficiencies cannot be computed when there are missing values.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
