// ORDERED end to end, against R (tests/oracle/choice/make_ordered_oracle.R): the ordered
// model of the MASS housing survey (one row per respondent, satisfaction 0-2) under the
// normal, logistic, extreme-value and Gompertz links, compared with ordinal::clm through the
// map constant = -theta(1), mu(j) = theta(j+1) - theta(1), and under the arctangent link
// against a direct maximisation in R; the cell-frequency table; the numbered errors of the
// data checks and the requests that answer 890.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/choice/ordered_test_fixture.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::Relative;
using testing::Tolerance;

using testing::kHousing;
using testing::LoadHousing;

class OrderedChoiceTest : public testing::OrderedTestFixture {
 protected:
  OrderedChoiceTest() : OrderedTestFixture("tests/oracle/choice/ordered_reference.txt") {}
};

TEST_F(OrderedChoiceTest, HousingEqualsClmUnderEachLink) {
  LoadHousing();
  struct Case {
    const char* verb;
    const char* option;
    const char* link;
    const char* label;
  };
  const Case cases[] = {
      {"ORDERED", "", "probit", "Normal"},
      {"OLOG", "", "logit", "Logistic"},
      {"ORDERED", ";Logit", "logit", "Logistic"},
      {"ORDERED", ";Model=Comploglog", "cloglog", "ExtValue"},
      {"ORDERED", ";Model=Gompertz", "loglog", "Gompertz"},
      {"ORDERED", ";Model=Invtan", "arctan", "ArcTngnt"},  // R's direct maximisation
  };
  for (const Case& c : cases) {
    h_.bridge_.Clear();
    h_.Run(std::string(c.verb) + kHousing + c.option + "$");
    const std::string key = c.link;
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ExpectClose(b, ref_[key + ".b"], {.relative = 1e-6, .absolute = 1e-9}, key + " b");
    if (ref_.contains(key + ".varb"))
      ExpectClose(RegressHarness::Matrix("VARB"), ref_[key + ".varb"],
                  {.relative = 1e-5, .absolute = 1e-10}, key + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref_[key + ".logl"][0], 1e-8) << key;
    ASSERT_EQ(b.size(), 8u);
    ExpectClose(RegressHarness::Matrix("MU"), {b[7]}, Relative(1e-15), key + " MU");
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key;
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 1681.0) << key;
    EXPECT_TRUE(h_.Has("Ordered Probability Model")) << key;
    EXPECT_TRUE(h_.Has(std::string("Underlying probabilities based on ") + c.label)) << key << "\n"
                                                                                     << h_.Dump();
    EXPECT_TRUE(h_.Has("Threshold parameters for index")) << key << "\n" << h_.Dump();
    EXPECT_TRUE(h_.Has("Mu(01)|")) << key << "\n" << h_.Dump();
  }
  // The probit agrees with polr's independent fit too (its zeta are clm's theta).
  const std::vector<double> zeta = ref_["polr.probit.zeta"];
  h_.bridge_.Clear();
  h_.Run(std::string("ORDERED") + kHousing + "$");
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 8u);
  EXPECT_NEAR(b[0], -zeta[0], 1e-5);
  EXPECT_NEAR(b[7], zeta[1] - zeta[0], 1e-5);
}

TEST_F(OrderedChoiceTest, CellFrequencyTableMatchesByCharacter) {
  LoadHousing();
  h_.Run(std::string("ORDERED") + kHousing + "$");
  const std::vector<std::string> want = {
      "+--------------------------------------------------------------------+",
      "|                CELL FREQUENCIES FOR ORDERED CHOICES                |",
      "+--------------------------------------------------------------------+",
      "|               Frequency        Cumulative  < =    Cumulative  > =  |",
      "|Outcome      Count    Percent   Count    Percent   Count    Percent |",
      "|----------- ------- ---------  ------- ---------  ------- --------- |",
      "|     SAT=00     567   33.7299      567   33.7299     1681  100.0000 |",
      "|     SAT=01     446   26.5318     1013   60.2617     1114   66.2701 |",
      "|     SAT=02     668   39.7383     1681  100.0000      668   39.7383 |",
      "+--------------------------------------------------------------------+",
  };
  const std::vector<std::string> lines = h_.Lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].find("CELL FREQUENCIES") == std::string::npos) ++at;
  ASSERT_GT(at, 0u) << h_.Dump();
  ASSERT_LE(at - 1 + want.size(), lines.size()) << h_.Dump();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[at - 1 + i], want[i]);
}

// ;Rst= fixing conth's coefficient at 0.3 equals clm with offset(0.3 * conth); ;Rst= with one
// name for inflm and inflh, and ;Cml: b(2) - b(3) = 0, equal clm with the one regressor inflm
// + inflh (tests/oracle/choice/make_ordered_restrictions_oracle.R); a fixed parameter keeps
// variance 0 and its row says so. A list that leaves nothing free is refused (46).
TEST_F(OrderedChoiceTest, RestrictedParametersEqualClm) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_restrictions_reference.txt");
  LoadHousing();
  struct Case {
    const char* option;
    const char* key;
  };
  for (const Case& c :
       {Case{";Rst=b0,b1,b2,b3,b4,b5,0.3,m1", "fix"}, Case{";Rst=b0,bi,bi,b3,b4,b5,b6,m1", "equal"},
        Case{";Cml:b(2)-b(3)=0", "equal"}}) {
    h_.bridge_.Clear();
    h_.Run(std::string("ORDERED") + kHousing + c.option + "$");
    const std::string key = c.key;
    EXPECT_TRUE(h_.Errors().empty()) << c.option << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref[key + ".b"], {.relative = 1e-6, .absolute = 1e-9},
                c.option);
    std::vector<double> se;
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(V.size(), 64u) << c.option;
    for (std::size_t i = 0; i < 8; ++i) se.push_back(std::sqrt(std::max(V[i * 8 + i], 0.0)));
    ExpectClose(se, ref[key + ".se"], {.relative = 1e-5, .absolute = 1e-9}, c.option);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[key + ".logl"][0], 1e-8 * 1741.0) << c.option;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << c.option;
    EXPECT_EQ(h_.Has("(Fixed Parameter)"), key == "fix") << c.option << "\n" << h_.Dump();
  }
  h_.bridge_.Clear();
  h_.Run(std::string("ORDERED") + kHousing + ";Rst=1,0,0,0,0,0,0,0.5$");
  EXPECT_NE(FirstError().find("46"), std::string::npos) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
}

// Thresholds with covariates, mu(j) = exp[t(j) + d'z] (;HO1=) and exp[t(j) + d(j)'z] (;HO2=):
// b, LogL and the outer-product standard errors equal an R maximisation of that likelihood
// (tests/oracle/choice/make_ordered_hopit_oracle.R), and ;List's hits and probabilities R's at
// those estimates. Censoring, or a list of ONE alone, is refused (591).
TEST_F(OrderedChoiceTest, ThresholdCovariatesEqualRMaximum) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_hopit_reference.txt");
  std::vector<double> c(ref["data.y"].size(), 1.0);
  testing::LoadColumns({"Y", "X", "Z", "C"}, {ref["data.y"], ref["data.x"], ref["data.z"], c});
  struct Case {
    const char* command;
    const char* key;
    const char* row;
  };
  for (const Case& k : {Case{"ORDERED;Lhs=y;Rhs=one,x;Ho1=z;List$", "ho1", "       Z|"},
                        Case{"ORDERED;Lhs=y;Rhs=one,x;Ho2=one,z;List$", "ho2", "    d2_Z|"}}) {
    h_.bridge_.Clear();
    h_.Run(k.command);
    const std::string key = k.key;
    EXPECT_TRUE(h_.Errors().empty()) << k.command << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref[key + ".b"], {.relative = 1e-6, .absolute = 1e-9},
                k.command);
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const std::size_t n = ref[key + ".b"].size();
    ASSERT_EQ(V.size(), n * n) << k.command;
    std::vector<double> se;
    for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(V[i * n + i]));
    ExpectClose(se, ref[key + ".se"], {.relative = 1e-5, .absolute = 1e-9}, k.command);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[key + ".logl"][0], 1e-8 * 1640.0);
    EXPECT_TRUE(h_.Has("HOPIT (covariates in thresholds) model")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Theta(2)|")) << h_.Dump();
    EXPECT_TRUE(h_.Has(k.row)) << h_.Dump();
    // ;List with each observation's own thresholds: R's hits and probabilities.
    const std::vector<double> hits = ref[key + ".hits"];
    for (std::size_t m = 0; m < 3; ++m) {
      char count[32];
      std::snprintf(count, sizeof count, "%6d%9.2f%%", static_cast<int>(hits[m]),
                    100.0 * hits[m] / 1500.0);
      EXPECT_TRUE(h_.Has(count)) << count << "\n" << h_.Dump();
    }
    const std::vector<double> pfit = RegressHarness::Matrix("OPM_PFIT");
    ASSERT_EQ(pfit.size(), 1500u * 8u);
    ExpectClose({pfit.begin() + 16 * 8, pfit.begin() + 16 * 8 + 4}, ref[key + ".p17"],
                {.relative = 1e-6, .absolute = 1e-9}, key + " row 17");
  }
  EXPECT_TRUE(h_.Has("Threshold covariates mu(j)=exp[t(j)+d(j)*z]. d(j) in sets of  1"))
      << h_.Dump();
  for (const char* bad : {"ORDERED;Lhs=y,c;Rhs=one,x;Ho1=z$", "ORDERED;Lhs=y;Rhs=one,x;Ho1=one$"}) {
    h_.bridge_.Clear();
    h_.Run(bad);
    EXPECT_TRUE(FirstError().starts_with("Error    591:")) << bad << "\n" << h_.Dump();
    EXPECT_FALSE(h_.Has("Ordered Probability Model")) << bad;
  }
}

// ;Table=name keeps ORDERED and PROBIT fits in the results store for MAKE: the estimates and
// standard errors the commands left in B and VARB (checked against clm above and against glm
// in the probit tests), LogL and LogL(0), and the threshold's own row name.
TEST_F(OrderedChoiceTest, TableStoresOrderedAndProbitFits) {
  std::vector<double> high;
  for (double v : ref_["data.sat"]) high.push_back(v == 2.0 ? 1.0 : 0.0);
  testing::LoadColumns(
      {"SAT", "INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONTH", "HIGH"},
      {ref_["data.sat"], ref_["data.inflm"], ref_["data.inflh"], ref_["data.apart"],
       ref_["data.atrium"], ref_["data.terrace"], ref_["data.conth"], high});
  struct Case {
    std::string command;
    const char* name;
    const char* label;
  };
  for (const Case& c :
       {Case{std::string("ORDERED") + kHousing + ";Table=ord$", "ORD", "Ordered "},
        Case{"PROBIT;Lhs=high;Rhs=one,inflm,inflh,conth;Table=pro$", "PRO", "Probit  "}}) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    EXPECT_TRUE(h_.Errors().empty()) << c.command << "\n" << h_.Dump();
    const int slot = FindStoredModel(EngineName(c.name));
    ASSERT_GT(slot, 0) << c.command;
    const StoredModel& m = ModelResultsStore.model[At(slot)];
    EXPECT_EQ(m.label, EngineName(c.label)) << c.command;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    const int n = static_cast<int>(b.size());
    ASSERT_EQ(m.parameter_count, n) << c.command;
    for (int i = 1; i <= n; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      // The store keeps single precision.
      EXPECT_NEAR(m.estimate[At(i)], b[k], 1e-6 * std::fabs(b[k])) << c.command << " " << i;
      const double se = std::sqrt(V[k * b.size() + k]);
      EXPECT_NEAR(m.standard_error[At(i)], se, 1e-6 * se) << c.command << " " << i;
    }
    const double logl = RegressHarness::Scalar("LOGL");
    EXPECT_NEAR(m.statistic_value[At(1)], logl, 1e-6 * std::fabs(logl)) << c.command;
  }
  const StoredModel& ord = ModelResultsStore.model[At(FindStoredModel(EngineName("ORD")))];
  EXPECT_EQ(ord.parameter_name[At(8)], EngineName("Mu(01)"));
}

// ;Marginal effects on the wine ratings (0-4) with two 0/1 regressors and a continuous one,
// against R's numerical derivatives and differences of clm's probabilities at the means
// (tests/oracle/choice/make_ordered_effects_oracle.R): effects and standard errors by outcome
// (the errors to the agreement of the two covariance matrices),
// ORDE_ME (regressor by outcome, summing to 0 over the outcomes), the box, the outcome block
// titles and, with ;Full, the summary table.
TEST_F(OrderedChoiceTest, MarginalEffectsEqualRAtTheMeans) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_effects_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"},
                       {ref["data.rating"], ref["data.warm"], ref["data.yes"], ref["data.judge"]});
  for (const char* link : {"probit", "logit"}) {
    const std::string key = link;
    h_.bridge_.Clear();
    h_.Run(std::string(key == "logit" ? "OLOG" : "ORDERED") +
           ";Lhs=rating;Rhs=one,warm,yes,judge;Marginal effects;Full$");
    EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref[key + ".b"], {.relative = 1e-6, .absolute = 1e-9},
                key + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), ref[key + ".varb"],
                {.relative = 1e-5, .absolute = 1e-10}, key + " varb");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref[key + ".logl"][0], 1e-8 * 90.0) << key;
    // The table's rows (the constant's left out): outcome by outcome, warm, yes, judge.
    const ResultMatrixRowsRecord& r = ResultMatrixRows();
    const std::vector<double>& e = ref[key + ".effects"];
    const std::vector<double>& se = ref[key + ".se"];
    ASSERT_EQ(r.count, 15) << h_.Dump();
    for (int i = 1; i <= 15; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      EXPECT_NEAR(r.row[static_cast<std::size_t>(i)][0], e[k], 1e-6 * std::fabs(e[k]) + 1e-10)
          << key << " effect " << i;
      EXPECT_NEAR(r.row[static_cast<std::size_t>(i)][1], se[k], 5e-5 * se[k]) << key << " se " << i;
    }
    const std::vector<double> me = RegressHarness::Matrix("ORDE_ME");
    ASSERT_EQ(me.size(), 15u);
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int y = 0; y < 5; ++y) {
        sum += me[static_cast<std::size_t>(k * 5 + y)];
        EXPECT_NEAR(me[static_cast<std::size_t>(k * 5 + y)], e[static_cast<std::size_t>(y * 3 + k)],
                    1e-6 * std::fabs(e[static_cast<std::size_t>(y * 3 + k)]) + 1e-10);
      }
      EXPECT_NEAR(sum, 0.0, 1e-12) << key << " regressor " << k;
    }
    EXPECT_TRUE(h_.Has("Marginal effects for ordered probability model")) << h_.Dump();
    EXPECT_TRUE(h_.Has("--------------[Partial effects on Prob[Y=04] at means]--------------"))
        << h_.Dump();
    EXPECT_TRUE(h_.Has(std::string("| Summary of Marginal Effects for Ordered Probability Model ") +
                       (key == "logit" ? "(logit) " : "(probit)") + "   |"))
        << h_.Dump();
    EXPECT_TRUE(h_.Has("Binary(0/1) Variable *WARM")) << h_.Dump();
    EXPECT_TRUE(h_.Has(" Continuous Variable JUDGE")) << h_.Dump();
  }
}

// PARTIALS after ORDERED (tests/oracle/choice/make_ordered_partials_oracle.R): the stored
// function is Prob[y = 1] under each link and with a variance function (whose covariance, the
// inverse of the outer products of the scores, R forms too); the averaged effect of judge (a
// derivative) and of warm (a first difference) and their delta-method standard errors equal
// R's. A model with censoring keeps no set-up, so PARTIALS has nothing to work on.
TEST_F(OrderedChoiceTest, PartialsAfterOrderedEqualREachLink) {
  auto data = testing::ReadReference("tests/oracle/choice/ordered_effects_reference.txt");
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_partials_reference.txt");
  ASSERT_FALSE(ref.empty());
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"}, {data["data.rating"], data["data.warm"],
                                                            data["data.yes"], data["data.judge"]});
  struct Case {
    const char* command;
    const char* link;
    const char* title;
  };
  const Case cases[] = {
      {"ORDERED", "probit", "Ordered Probit"},
      {"OLOG", "logit", "Ordered Logit"},
      {"ORDERED;Model=Comploglog", "cloglog", "Ordered CompLogLog"},
      {"ORDERED;Model=Gompertz", "loglog", "Ordered Gompertz"},
      // judge in both lists: its effect runs through the index and the variance.
      {"ORDERED;Het;Hfn=judge", "het", "Ordered Probit     (Het)"},
  };
  for (const Case& c : cases) {
    const std::string key = c.link;
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + ";Lhs=rating;Rhs=one,warm,yes,judge$");
    ASSERT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref[key + ".b"], {.relative = 1e-6, .absolute = 1e-9},
                key + " b");
    if (ref.contains(key + ".varb"))
      ExpectClose(RegressHarness::Matrix("VARB"), ref[key + ".varb"],
                  {.relative = 1e-5, .absolute = 1e-10}, key + " varb");
    const std::vector<double>& e = ref[key + ".ape1"];
    const std::vector<double>& se = ref[key + ".apese1"];
    for (std::size_t k = 0; k < 2; ++k) {
      h_.bridge_.Clear();
      h_.Run(std::string("PARTIALS;Effects:") + (k == 0 ? "judge" : "warm") + "$");
      EXPECT_TRUE(h_.Errors().empty()) << key << "\n" << h_.Dump();
      ASSERT_EQ(PartialEffectRows.value.size(), 1u) << key << "\n" << h_.Dump();
      EXPECT_NEAR(PartialEffectRows.value[0], e[k], 1e-6) << key << " " << k;
      EXPECT_NEAR(PartialEffectRows.se[0], se[k], 5e-5 * se[k]) << key << " " << k;
      EXPECT_TRUE(h_.Has(c.title)) << key << "\n" << h_.Dump();
      EXPECT_TRUE(h_.Has("Prob[Y =  1]")) << key << "\n" << h_.Dump();
    }
  }
  // With censoring the model keeps no set-up, and the last model's is not used for it.
  h_.bridge_.Clear();
  h_.Run(
      "CREATE;cens=1$\nORDERED;Lhs=rating,cens;Rhs=one,warm,yes,judge$\nPARTIALS;Effects:judge$");
  EXPECT_TRUE(h_.Has("Previous model did not store model setup for PARTIALS.")) << h_.Dump();
}

// ;Outcome= chooses the probability PARTIALS differentiates after ORDERED: outcome 1 is the
// default's, the effects on the five outcome probabilities sum to zero, and an outcome above
// the last one is refused.
TEST_F(OrderedChoiceTest, PartialsOutcomeChoosesTheProbability) {
  auto data = testing::ReadReference("tests/oracle/choice/ordered_effects_reference.txt");
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_partials_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"}, {data["data.rating"], data["data.warm"],
                                                            data["data.yes"], data["data.judge"]});
  h_.Run("ORDERED;Lhs=rating;Rhs=one,warm,yes,judge$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  double sum = 0.0;
  for (int j = 0; j <= 4; ++j) {
    h_.bridge_.Clear();
    h_.Run("PARTIALS;Effects:judge;Outcome=" + std::to_string(j) + "$");
    ASSERT_TRUE(h_.Errors().empty()) << j << "\n" << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
    if (j == 1) {
      EXPECT_NEAR(PartialEffectRows.value[0], ref["probit.ape1"][0], 1e-6);
    }
    EXPECT_TRUE(h_.Has("Prob[Y =  " + std::to_string(j) + "]")) << h_.Dump();
    sum += PartialEffectRows.value[0];
  }
  EXPECT_NEAR(sum, 0.0, 1e-9);
  h_.bridge_.Clear();
  h_.Run("PARTIALS;Effects:judge;Outcome=5$");
  EXPECT_FALSE(h_.Errors().empty()) << h_.Dump();
}

// The forms beyond the plain model against R (tests/oracle/choice/make_ordered_forms_oracle.R):
// the variance function on housing against clm(scale = ~conth); censoring and grouped shares
// on generated data against a direct maximisation of the same likelihood (grouped rows add
// sum_j p_j ln P_j).
TEST_F(OrderedChoiceTest, VarianceFunctionCensoringAndGroupedSharesEqualR) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_forms_reference.txt");
  LoadHousing();
  h_.Run(std::string("ORDERED") + kHousing + ";Het;Hfn=conth$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["het.b"], {.relative = 1e-6, .absolute = 1e-9},
              "het b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["het.logl"][0], 1e-8 * 1737.0);
  ExpectClose(RegressHarness::Matrix("MU"), {ref["het.b"][8]}, Relative(1e-6), "het MU");
  EXPECT_TRUE(h_.Has("Variance function")) << h_.Dump();

  testing::LoadColumns({"Y", "X", "C"},
                       {ref["data.cens.y"], ref["data.cens.x"], ref["data.cens.c"]});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=y,c;Rhs=one,x$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["cens.b"], {.relative = 1e-6, .absolute = 1e-9},
              "censored b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["cens.logl"][0], 1e-8 * 753.0);
  EXPECT_TRUE(h_.Has("Censoring indicator is C")) << h_.Dump();
  double uncensored = 0.0;
  for (double c : ref["data.cens.c"]) uncensored += c;
  char line[64];
  std::snprintf(line, sizeof line, "Uncensored = %8.1f, censored = %8.1f", uncensored,
                800.0 - uncensored);
  EXPECT_TRUE(h_.Has(line)) << h_.Dump();

  testing::LoadColumns({"X", "P0", "P1", "P2"}, {ref["data.grp.x"], ref["data.grp.p0"],
                                                 ref["data.grp.p1"], ref["data.grp.p2"]});
  h_.bridge_.Clear();
  // BFGS stops here when its line search no longer improves the function at a gradient norm
  // near 2e-4, about 2e-5 from the maximum; the driver finishes the fit by Newton steps.
  h_.Run("OLOG;Lhs=p0,p1,p2;Rhs=one,x$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["grp.b"], {.relative = 1e-6, .absolute = 1e-9},
              "grouped b");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["grp.logl"][0], 1e-8 * 306.0);
  // LOGL_OBS holds each row's sum_j p_j ln P_j; they add up to LOGL.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl_obs, 1);
  double sum = 0.0;
  for (int r = 1; r <= 300; ++r) sum += FetchDataCell(r, logl_obs - 1);
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-9);
}

// ;Str=variable against a direct maximisation in R (tests/oracle/choice/
// make_ordered_strata_oracle.R): one set of thresholds per stratum, the covariance the inverse
// of the summed outer products of the scores; the strata and their counts in the results box,
// the threshold rows Mu(s,j) and the labels Mu(s,0j); MU holds every stratum's thresholds.
TEST_F(OrderedChoiceTest, StrataEqualRMaximum) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_strata_reference.txt");
  testing::LoadColumns({"Y", "X", "S"}, {ref["data.two.y"], ref["data.two.x"], ref["data.two.s"]});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=y;Rhs=one,x;Str=s$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["two.b"], {.relative = 1e-6, .absolute = 1e-9},
              "two strata b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref["two.varb"],
              {.relative = 1e-5, .absolute = 1e-12}, "two strata varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["two.logl"][0], 1e-8 * 686.0);
  ExpectClose(RegressHarness::Matrix("MU"),
              {ref["two.b"][2], ref["two.b"][3], ref["two.b"][4], ref["two.b"][5]},
              {.relative = 1e-6, .absolute = 1e-9}, "two strata MU");
  EXPECT_TRUE(h_.Has("   Stratification on S")) << h_.Dump();
  char pairs[64];
  std::snprintf(pairs, sizeof pairs, " 1 %5d       2 %5d", static_cast<int>(ref["two.counts"][0]),
                static_cast<int>(ref["two.counts"][1]));
  EXPECT_TRUE(h_.Has(pairs)) << pairs << "\n" << h_.Dump();
  EXPECT_TRUE(h_.Has(" Mu(1,2)|")) << h_.Dump();
  EXPECT_TRUE(h_.Has(" Mu(2,1)|")) << h_.Dump();
  const LabelList& labels = LabelListTable.list[At(kModelLabelList)];
  ASSERT_EQ(labels.size, 6);
  EXPECT_EQ(labels.entry[At(3)], EngineName("Mu(1,01)"));
  EXPECT_EQ(labels.entry[At(6)], EngineName("Mu(2,02)"));

  // The logistic link with a variance function and four strata of one threshold each: the
  // thresholds follow the variance term; the counts take two lines.
  testing::LoadColumns({"Y", "X", "Z", "S"}, {ref["data.four.y"], ref["data.four.x"],
                                              ref["data.four.z"], ref["data.four.s"]});
  h_.bridge_.Clear();
  h_.Run("OLOG;Lhs=y;Rhs=one,x;Het;Hfn=z;Str=s$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["four.b"], {.relative = 1e-6, .absolute = 1e-9},
              "four strata b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref["four.varb"],
              {.relative = 1e-5, .absolute = 1e-12}, "four strata varb");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref["four.logl"][0], 1e-8 * 712.0);
  const std::vector<double>& n4 = ref["four.counts"];
  std::snprintf(pairs, sizeof pairs, " 1 %5d       2 %5d       3 %5d", static_cast<int>(n4[0]),
                static_cast<int>(n4[1]), static_cast<int>(n4[2]));
  EXPECT_TRUE(h_.Has(pairs)) << pairs << "\n" << h_.Dump();
  std::snprintf(pairs, sizeof pairs, " 4 %5d", static_cast<int>(n4[3]));
  const std::vector<std::string> lines = h_.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.starts_with(pairs);
  })) << h_.Dump();
  EXPECT_TRUE(h_.Has(" Mu(4,1)|")) << h_.Dump();
}

// ;Keep, ;Res and ;Prob: the most probable outcome, its probability and the probability of the
// observed outcome, against clm's predictions with a variance function
// (make_ordered_predictions_oracle.R) and against each stratum's own thresholds
// (make_ordered_strata_oracle.R).
TEST_F(OrderedChoiceTest, KeptPredictionsEqualR) {
  auto column = [](const char* name, std::size_t rows) {
    const int v = FindVariable(EngineName(name));
    std::vector<double> c;
    if (v > 1)
      for (std::size_t r = 1; r <= rows; ++r)
        c.push_back(FetchDataCell(static_cast<int>(r), v - 1));
    return c;
  };
  auto pred = testing::ReadReference("tests/oracle/choice/ordered_predictions_reference.txt");
  LoadHousing();
  h_.bridge_.Clear();
  h_.Run(std::string("OLOG") + kHousing + ";Het;Hfn=conth;Keep=yh;Res=pmax;Prob=pobs$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::size_t n = pred["het.class"].size();
  ExpectClose(column("YH", n), pred["het.class"], Tolerance{}, "het most probable outcome");
  ExpectClose(column("PMAX", n), pred["het.maxprob"], {.relative = 1e-6, .absolute = 1e-9},
              "het its probability");
  ExpectClose(column("POBS", n), pred["het.prob"], {.relative = 1e-6, .absolute = 1e-9},
              "het observed outcome's");

  auto ref = testing::ReadReference("tests/oracle/choice/ordered_strata_reference.txt");
  testing::LoadColumns({"Y", "X", "S"}, {ref["data.two.y"], ref["data.two.x"], ref["data.two.s"]});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=y;Rhs=one,x;Str=s;Keep=yh;Res=pmax;Prob=pobs$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(column("YH", 600), ref["two.class"], Tolerance{}, "strata most probable outcome");
  ExpectClose(column("PMAX", 600), ref["two.maxprob"], {.relative = 1e-6, .absolute = 1e-9},
              "strata its probability");
  ExpectClose(column("POBS", 600), ref["two.prob"], {.relative = 1e-6, .absolute = 1e-9},
              "strata observed outcome's");
}

// ;Robust and ;Cluster= on housing against the sandwich forms written in R
// (tests/oracle/choice/make_ordered_forms_oracle.R).
TEST_F(OrderedChoiceTest, RobustAndClusteredCovarianceEqualR) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_forms_reference.txt");
  LoadHousing();
  struct Case {
    const char* option;
    const char* key;
    const char* line;
  };
  for (const Case& c : {Case{";Robust", "robust.varb", "Robust VC=<H>G<H> used for estimates."},
                        Case{";Cluster=41", "cluster.varb",
                             "Covariance matrix for the model is adjusted for data clustering."}}) {
    h_.bridge_.Clear();
    h_.Run(std::string("ORDERED") + kHousing + c.option + "$");
    EXPECT_TRUE(h_.Errors().empty()) << c.option << "\n" << h_.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref_["probit.b"], {.relative = 1e-6, .absolute = 1e-9},
                c.key);
    ExpectClose(RegressHarness::Matrix("VARB"), ref[c.key], {.relative = 1e-5, .absolute = 1e-10},
                c.key);
    EXPECT_TRUE(h_.Has(c.line)) << c.option << "\n" << h_.Dump();
  }
}

// ;List on 2,000 rows with 3 outcomes: no list lines, the hit counts of the three methods
// equal R's (tests/oracle/choice/make_ordered_list_oracle.R), OPM_PFIT 2000 x 7; 8,000 rows
// keep nothing; 10 outcomes with ;Crosstab print only the limit message.
TEST_F(OrderedChoiceTest, PredictionListCountsHitsAndKeepsOpmPfit) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_list_reference.txt");
  testing::LoadColumns({"Y", "X"}, {ref["data.y"], ref["data.x"]});
  h_.Run("ORDERED;Lhs=y;Rhs=one,x;List$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref["b"], {.relative = 1e-5, .absolute = 1e-9}, "b");
  EXPECT_TRUE(h_.Has("Can only list up to 1,000 observations.")) << h_.Dump();
  EXPECT_FALSE(h_.Has("List of model predictions")) << h_.Dump();
  const std::vector<double> hits = ref["hits"];
  const char* methods[] = {"1. Index of the most probable outcome        ",
                           "2. Interval (-inf,0],(0,mu1]... containing xb",
                           "3. Probability weighted average of outcomes  "};
  for (int k = 0; k < 3; ++k) {
    char line[96];
    // The labels are written in 44 characters ("(A44,I6,F9.2,'%')").
    std::snprintf(line, sizeof line, "%.44s%6d%9.2f%%", methods[k],
                  static_cast<int>(hits[static_cast<std::size_t>(k)]),
                  100.0 * hits[static_cast<std::size_t>(k)] / 2000.0);
    EXPECT_TRUE(h_.Has(line)) << line << "\n" << h_.Dump();
  }
  const std::vector<double> pfit = RegressHarness::Matrix("OPM_PFIT");
  ASSERT_EQ(pfit.size(), 2000u * 7u);
  ExpectClose({pfit.begin(), pfit.begin() + 7}, ref["row1"], {.relative = 1e-5, .absolute = 1e-9},
              "row 1");
  EXPECT_TRUE(h_.Has("Last 4 columns are:[Actual,Fitted by MaxProb,Interval,AvgY]"));

  // 8,000 rows: (3 + 4) x 8,000 values are more than the matrix keeps.
  std::vector<double> y8, x8;
  for (int r = 0; r < 4; ++r)
    for (std::size_t i = 0; i < 2000; ++i) {
      y8.push_back(ref["data.y"][i]);
      x8.push_back(ref["data.x"][i]);
    }
  testing::LoadColumns({"Y", "X"}, {y8, x8});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=y;Rhs=one,x;List$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("OPM_PFIT").size(), 2000u * 7u);  // the earlier one stays
  EXPECT_FALSE(h_.Has("Predictions will be stored in matrix OPM_PFIT")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Counts of Correct Predictions Out of        8000 Observations")) << h_.Dump();

  // Ten outcomes with ;Crosstab.
  std::vector<double> y10, x10;
  for (int i = 0; i < 500; ++i) {
    x10.push_back(std::sin(i * 0.7) * 3.0);
    y10.push_back(i % 10);
  }
  testing::LoadColumns({"Y", "X"}, {y10, x10});
  h_.bridge_.Clear();
  h_.Run("ORDERED;Lhs=y;Rhs=one,x;Crosstab$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Cross tabulation can only be computed for J up to 8.")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Counts of Correct Predictions")) << h_.Dump();
}

// The cross tabulations on the wine ratings: the most-probable-cell table's diagonal marks and
// totals.
TEST_F(OrderedChoiceTest, CrossTabulationsOfPredictions) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_effects_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"},
                       {ref["data.rating"], ref["data.warm"], ref["data.yes"], ref["data.judge"]});
  h_.Run("ORDERED;Lhs=rating;Rhs=one,warm,yes,judge;Crosstab;List$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("List of model predictions (+ --> Method predicts correctly.)    Prediction"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("Cross tabulation of predictions and actual outcomes")) << h_.Dump();
  EXPECT_TRUE(h_.Has("|  RATING|    0|    1|    2|    3|    4*Total|")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Row = actual, Column = Prediction, # = Correct, Model = Probit"))
      << h_.Dump();
  // Every table's grand total is the 72 observations.
  int totals = 0;
  for (const std::string& l : h_.Lines())
    if (l.starts_with("|  Total |") && l.ends_with("   72|")) ++totals;
  EXPECT_EQ(totals, 3) << h_.Dump();
}

// PARTIALS;Crosstab and ;List after ORDERED hand the command to the ordered listing with the
// stored set-up: the cross tabulations equal ORDERED's own, line for line; ;List lists the
// predictions (and no partial effects are computed). ;Crosstab after another model is refused.
TEST_F(OrderedChoiceTest, PartialsCrosstabAndListRepeatTheOrderedListing) {
  auto ref = testing::ReadReference("tests/oracle/choice/ordered_effects_reference.txt");
  testing::LoadColumns({"RATING", "WARM", "YES", "JUDGE"},
                       {ref["data.rating"], ref["data.warm"], ref["data.yes"], ref["data.judge"]});
  // The lines from the first cross tabulation to the rule after the last table's totals.
  auto tables = [&] {
    std::vector<std::string> lines = h_.Lines(), block;
    bool in = false;
    std::size_t last = 0;
    for (const std::string& l : lines) {
      in = in || l.starts_with("Cross tabulation");
      if (!in) continue;
      block.push_back(l);
      if (l.starts_with("|  Total |")) last = block.size() + 1;
    }
    block.resize(std::min(block.size(), last));
    return block;
  };
  for (const char* model :
       {"ORDERED", "OLOG", "ORDERED;Model=Comploglog", "ORDERED;Model=Gompertz"}) {
    SCOPED_TRACE(model);
    h_.bridge_.Clear();
    h_.Run(std::string(model) + ";Lhs=rating;Rhs=one,warm,yes,judge;Crosstab$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<std::string> own = tables();
    ASSERT_GT(own.size(), 20u) << h_.Dump();
    h_.bridge_.Clear();
    h_.Run("PARTIALS;Crosstab$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_EQ(tables(), own) << h_.Dump();
  }
  h_.bridge_.Clear();
  h_.Run("PARTIALS;Effects:judge;List$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("List of model predictions (+ --> Method predicts correctly.)    Prediction"))
      << h_.Dump();
  EXPECT_FALSE(h_.Has("Cross tabulation")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Partial Effects  Analysis")) << h_.Dump();
  // Not after another model, nor after a variance function (the listing has none).
  for (const char* model : {"REGRESS;Lhs=rating;Rhs=one,judge$",
                            "ORDERED;Het;Hfn=judge;Lhs=rating;Rhs=one,warm,yes,judge$"}) {
    SCOPED_TRACE(model);
    h_.bridge_.Clear();
    h_.Run(std::string(model) + "\nPARTIALS;Effects:judge;Crosstab$");
    EXPECT_TRUE(h_.HasNotAvailable("Crosstab")) << h_.Dump();
  }
}

TEST_F(OrderedChoiceTest, BadDataAndUnbuiltFormsAreRefusedBeforeAnyEstimate) {
  std::vector<double> x, wide, rare, neg, y, c, cbad, czero, y4, s10, sgap;
  for (int i = 0; i < 2000; ++i) {
    s10.push_back(i == 9 ? 10 : 1 + i % 2);  // a stratum 10
    sgap.push_back(i % 2 == 0 ? 1 : 3);      // stratum 2 empty
    x.push_back(std::sin(i * 0.37));
    y.push_back(i % 3);
    wide.push_back(i % 51);              // 0..50: 51 outcomes
    rare.push_back(i == 5 ? 3 : i % 3);  // outcome 3 has one observation in 2000
    neg.push_back(i == 7 ? -1 : i % 3);
    c.push_back(1);
    cbad.push_back(i == 8 ? 2 : 1);
    y4.push_back(i % 4);
    czero.push_back(i % 25 == 0 ? 1 : 0);  // 4% uncensored
  }
  testing::LoadColumns({"X", "Y", "WIDE", "RARE", "NEG", "C", "CBAD", "CZERO", "Y4", "S10", "SGAP"},
                       {x, y, wide, rare, neg, c, cbad, czero, y4, s10, sgap});
  struct Case {
    const char* command;
    const char* error;
    const char* line;  // a later error line that must appear, or ""
  };
  const Case cases[] = {
      {"ORDERED;Lhs=wide;Rhs=one,x$", "Error    347:", ""},
      {"ORDERED;Lhs=rare;Rhs=one,x$", "Error     44:", "Empty cell:     RARE never takes value  3"},
      {"ORDERED;Lhs=neg;Rhs=one,x$", "Error    311:", ""},
      {"ORDERED;Lhs=y,c;Rhs=one,x;Het;Hfn=x$", "Error    591:", ""},
      {"ORDERED;Lhs=y,cbad;Rhs=one,x$",
       "Error    592:", "Censoring indicator     CBAD=   2.00000 at obs     9"},
      {"ORDERED;Lhs=y,czero;Rhs=one,x$", "Error    593:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Margin=c$", "Error    890:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Str=s10$", "Error    312:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Str=sgap$",
       "Error    594:", "Stratum  2 is empty. Unable to continue."},
      {"ORDERED;Lhs=y,c;Rhs=one,x;Str=sgap$", "Error    591:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Str=sgap;Ho1=x$", "Error    591:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Str=sgap;Marginal effects$", "Error    890:", ""},
      {"ORDERED;Lhs=y;Rhs=one,x;Stratum=sgap$", "Error    890:", ""},
  };
  for (const Case& k : cases) {
    h_.bridge_.Clear();
    SetResultScalar(kScalarExitcode, 0.0);
    h_.Run(k.command);
    EXPECT_TRUE(FirstError().starts_with(k.error)) << k.command << "\n" << h_.Dump();
    if (*k.line != '\0') {
      bool found = false;
      for (const std::string& e : h_.Errors()) found = found || e.find(k.line) != std::string::npos;
      EXPECT_TRUE(found) << k.command << "\n" << h_.Dump();
    }
    EXPECT_FALSE(h_.Has("Ordered Probability Model")) << k.command;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0) << k.command;
  }
  // Start thresholds 0.5, 0.5 are not ordered: the criterion refuses them (43) and nothing is
  // estimated.
  h_.bridge_.Clear();
  SetResultScalar(kScalarExitcode, 0.0);
  h_.Run("ORDERED;Lhs=y4;Rhs=one,x;Start=0,0,0.5,0.5$");
  EXPECT_TRUE(FirstError().starts_with("Warning   43:")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Ordered Probability Model")) << h_.Dump();
  EXPECT_NE(RegressHarness::Scalar("EXITCODE"), 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
