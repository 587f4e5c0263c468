// FRONTIER on a cross section: the half-normal, truncated-normal (constant mean and a mean list),
// exponential, heteroscedastic half-normal and heteroscedastic truncated frontiers of a
// Cobb-Douglas on plm's RiceFarms against R's maximisation of the same log-likelihoods
// (tests/oracle/limited/make_frontier_oracle.R); the efficiency estimates and their bounds
// against the Jondrow et al. and Horrace-Schmidt formulas; the criterion's derivatives against
// central differences; Kodde and Palm's critical values against R's root of their rule; the
// wrong-skewness strategies and COLS on the Electricity1970 cost function; the set-up errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/packed_block_diagonal.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random_stream.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"
#include "tests/support/reference_text.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Ref = std::map<std::string, std::vector<double>>;

const Ref& FrontierReference() {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_reference.txt");
  return ref;
}

constexpr const char* kRice = "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea";
constexpr std::int64_t kRiceCells = 900LL * 1100;

char Buffer[128];
std::string Fmt(const char* format, double v) {
  std::snprintf(Buffer, sizeof Buffer, format, v);
  return Buffer;
}

// Runs FRONTIER on RiceFarms with `options` and checks B (to 1e-6, or b_in_se standard errors
// where the likelihood is flat), the standard errors and LOGL against the reference `key`.
void ExpectRiceFit(RegressHarness& h, const Ref& ref, const std::string& key, const char* options,
                   double se_tolerance, double b_in_se) {
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(std::string(kRice) + options);
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& want = ref.at(key + ".b");
  const std::vector<double>& se = ref.at(key + ".se");
  ASSERT_EQ(b.size(), want.size());
  for (std::size_t k = 0; k < b.size(); ++k)
    EXPECT_NEAR(b[k], want[k], std::max(1e-6 * std::max(1.0, std::fabs(want[k])), b_in_se * se[k]))
        << "B " << k;
  ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(se_tolerance), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
}

// Every form against R (the scaling model's mean of u is mu0 exp(d llabor)): B and LOGL to 1e-6;
// the standard errors from the exact Hessian (half normal, exponential) to 1e-6, from the outer
// products of the scores to 1e-4; the least-squares log-likelihood and the LM statistic from R's
// moments.
TEST(Frontier, RiceFarmsFormsMatchRMaximisation) {
  const Ref& ref = FrontierReference();
  ASSERT_FALSE(ref.empty());
  struct Case {
    const char* key;
    const char* options;
    double se_tolerance;
    // The outer-product forms are flat along some directions, where R's numerical derivatives
    // pin the maximum less tightly: their estimates agree within this many standard errors.
    double b_in_se;
    const char* title;
  };
  const Case cases[] = {
      {"half", "$", 1e-6, 0.0, "Normal-Half Normal Stoch.Frontier Model"},
      {"trunc", ";Model=T$", 1e-4, 1e-5, "Normal-TruncatedNormal Stoch. Fr. Model"},
      {"truncmean", ";Model=T;Rh2=lsize$", 1e-4, 1e-5, "Normal-TruncatedNormal Stoch. Fr. Model"},
      {"expo", ";Model=E$", 1e-6, 0.0, "Normal-Exponential Stoc. Frontier Model"},
      {"het", ";Het;Hfu=lsize$", 1e-4, 0.0, "Normal-Half Normal Stoch.Frontier Model"},
      {"hettrunc", ";Model=T;Hfu=lsize$", 1e-4, 1e-5, "Normal-TruncatedNormal Stoch. Fr. Model"},
      {"scaling", ";Model=Scaling;Rh2=llabor$", 1e-4, 1e-5,
       "Amsler et al. SF Scaling Frontier Model"},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    SCOPED_TRACE(key);
    RegressHarness h(kRiceCells);
    ExpectRiceFit(h, ref, key, c.options, c.se_tolerance, c.b_in_se);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 1026.0);
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has(Fmt("LogL when sigma(u)=0        %11.5f", ref.at("rice.ols_logl")[0])))
        << h.Dump();
    EXPECT_TRUE(h.Has(Fmt("Chi-sq[1]=(N/6)*[m3/s^3]^2 %12.3f", ref.at("rice.lm")[0]))) << h.Dump();
    EXPECT_TRUE(h.Has("Stochastic Production Frontier, e = v-u")) << h.Dump();
  }
}

// B and VARB with and without ;Par, from a FRONTIER command and from a fit run on behalf of
// another routine (command number 0): that fit stores the frontier's coefficients alone unless
// ;Par keeps lambda and sigma; the heteroscedastic form keeps every parameter either way.
ModelRoutine FrontierRoutine = nullptr;
void FrontierForAnotherRoutine(ModelCommandRecord& command) {
  const RestoreOnExit number(CurrentCommandNumber, 0);
  FrontierRoutine(command);
}

TEST(Frontier, ParKeepsTheVarianceParametersInB) {
  const Ref& ref = FrontierReference();
  struct Case {
    const char* options;
    bool other_routine;
    const char* key;
    std::size_t kept;
  };
  const Case cases[] = {
      {"$", false, "half", 7},    {";Par$", false, "half", 7},         {"$", true, "half", 5},
      {";Par$", true, "half", 7}, {";Het;Hfu=lsize$", true, "het", 8},
  };
  std::vector<double> full_V;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.other_routine ? " (command number 0)" : ""));
    RegressHarness h(kRiceCells);
    RegressHarness::LoadCsv("limited/ricefarms.csv");
    FrontierRoutine = CommandDispatchTable.model[kModelFrontier];
    if (c.other_routine) CommandDispatchTable.model[kModelFrontier] = &FrontierForAnotherRoutine;
    h.Run(std::string(kRice) + c.options);
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<double>& want = ref.at(std::string(c.key) + ".b");
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), c.kept);
    for (std::size_t k = 0; k < c.kept; ++k)
      EXPECT_NEAR(b[k], want[k], 1e-6 * std::max(1.0, std::fabs(want[k]))) << k;
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(V.size(), c.kept * c.kept);
    if (full_V.empty()) full_V = V;
    // The shorter VARB is the leading block of the full one.
    if (c.kept == 5)
      for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j)
          EXPECT_NEAR(V[i * 5 + j], full_V[i * 7 + j], 1e-9 * std::fabs(full_V[i * 7 + j]));
    // The scalars keep lambda and sigma whatever B holds.
    if (std::string(c.key) == "half") {
      EXPECT_NEAR(RegressHarness::Scalar("LMDA"), want[5], 1e-5);
      EXPECT_NEAR(RegressHarness::Scalar("S"), want[6], 1e-5);
    }
  }
}

// ;Wts=: the weighted half normal's estimates and its standard errors from the weighted exact
// Hessian.
TEST(Frontier, WeightedHalfNormalMatchesWeightedHessian) {
  const Ref& ref = FrontierReference();
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(std::string(kRice) + ";Wts=w$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("weighted.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("weighted.se"), RelativeOrAbsolute(1e-6),
              "se");
}

// ;Cluster=: the half normal's scores in the clustered covariance, R's sandwich with the
// factor G/(G-1) (N-1)/(N-k).
TEST(Frontier, ClusteredHalfNormalMatchesSandwich) {
  const Ref& ref = FrontierReference();
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run("CREATE;g=int((_obsno-1)/6)+1$\r\n" + std::string(kRice) + ";Cluster=g$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Standard errors clustered on G        (  171 clusters)")) << h.Dump();
  ExpectClose(RegressHarness::StandardErrors(), ref.at("half.cluster_se"), RelativeOrAbsolute(1e-6),
              "se");
}

// The Kodde-Palm line: one HFU variable and no mean list is the row of two degrees of freedom;
// the half normal's is the row of one.
TEST(Frontier, KoddePalmLineFollowsTheInefficiencyModel) {
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(std::string(kRice) + ";Het;Hfu=lsize$");
  EXPECT_TRUE(h.Has("Kodde-Palm C*: 95%: 5.138,  99%:  8.273")) << h.Dump();
  EXPECT_TRUE(h.Has("Deg. freedom for inefficiency model:  2")) << h.Dump();
  RegressHarness h2(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h2.Run(std::string(kRice) + "$");
  EXPECT_TRUE(h2.Has("Kodde-Palm C*: 95%: 2.706,  99%:  5.412")) << h2.Dump();
}

// The table equals R's root of the rule to three decimals; beyond 40 degrees of freedom the rule
// itself answers.
TEST(Frontier, KoddePalmTableIsTheRule) {
  const Ref& ref = FrontierReference();
  const std::vector<double>& kp5 = ref.at("kp5");
  const std::vector<double>& kp1 = ref.at("kp1");
  for (int d = 1; d <= 40; ++d) {
    EXPECT_NEAR(KoddePalmCriticalValue(d, 0.05), kp5[static_cast<std::size_t>(d - 1)], 6e-4) << d;
    EXPECT_NEAR(KoddePalmCriticalValue(d, 0.01), kp1[static_cast<std::size_t>(d - 1)], 6e-4) << d;
  }
  EXPECT_NEAR(KoddePalmCriticalValue(41, 0.05), kp5[40], 1e-6);
  EXPECT_NEAR(KoddePalmCriticalValue(41, 0.01), kp1[40], 1e-6);
  EXPECT_NEAR(KoddePalmRule(2, 0.05), kp5[1], 1e-6);
}

// E[u|e], the bounds of u and the exponential form's E[u|e] by formula, on R's cases.
TEST(Frontier, EfficiencyFormulasMatchR) {
  const Ref& ref = FrontierReference();
  for (int k = 1; k <= 5; ++k) {
    const std::vector<double>& c = ref.at("jlms." + std::to_string(k));
    SCOPED_TRACE(k);
    const double e = c[0], S = c[1], sv2 = c[2], su2 = c[3], mu = c[4], level = c[5];
    EXPECT_NEAR(FrontierConditionalInefficiency(e, S, sv2, su2, mu), c[6], 1e-8);
    double lo = 0.0, hi = 0.0;
    FrontierInefficiencyBounds(e, S, sv2, su2, mu, level, lo, hi);
    EXPECT_NEAR(lo, c[7], 1e-8);
    EXPECT_NEAR(hi, c[8], 1e-8);
    EXPECT_NEAR(ExponentialConditionalInefficiency(e, S, sv2, 1.0 / std::sqrt(su2)), c[9], 1e-8);
  }
}

// ;Techeff=, ;Eff= and CI(95,...): the stored efficiencies, E[u|e] and the efficiency bounds
// at the estimates equal R's at its estimates, every bound within (0, 1].
TEST(Frontier, StoredEfficienciesAndBounds) {
  const Ref& ref = FrontierReference();
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(std::string(kRice) + ";Techeff=te;Eff=eu;Res=e;CI(95,lo,hi)$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> te = Column("TE"), eu = Column("EU"), lo = Column("LO"),
                            hi = Column("HI");
  ASSERT_EQ(te.size(), 1026u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(eu[i], ref.at("half.eu_first5")[i], 1e-6) << i;
    EXPECT_NEAR(te[i], ref.at("half.eff_first5")[i], 1e-6) << i;
    EXPECT_NEAR(lo[i], ref.at("half.lower_first5")[i], 1e-6) << i;
    EXPECT_NEAR(hi[i], ref.at("half.upper_first5")[i], 1e-6) << i;
  }
  double mean = 0.0;
  for (std::size_t i = 0; i < te.size(); ++i) {
    mean += eu[i] / 1026.0;
    EXPECT_GT(lo[i], 0.0);
    EXPECT_LE(hi[i], 1.0);
    EXPECT_LE(lo[i], te[i]);
    EXPECT_GE(hi[i], te[i]);
  }
  EXPECT_NEAR(mean, ref.at("half.eu_mean")[0], 1e-6);
}

// A row with a missing regressor is listed as not selected and gets the missing-value code in
// every requested variable.
TEST(Frontier, MissingRegressorIsNotSelected) {
  RegressHarness h;
  const std::vector<double> x = {0.1, 0.5, 0.9, 1.3, 1.7, 2.1, 2.5, 2.9, 3.3, 3.7, 4.1, 4.5};
  const std::vector<double> y = {1.05, 1.12, 1.71, 1.64, 2.35, 2.02,
                                 2.81, 2.70, 3.36, 3.18, 3.52, 4.03};
  std::vector<double> xm = x;
  xm[3] = -999.0;
  LoadColumns({"y", "x"}, {y, xm});
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;Techeff=te;Res=r;List$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_TRUE(h.Has("--- Not selected")) << h.Dump();
  EXPECT_TRUE(h.Has("Observ Pd. Data row  Observed Y     Fitted Y   Y - Xb   E[u|e] Efficiency"))
      << h.Dump();
  const std::vector<double> te = Column("TE"), r = Column("R");
  ASSERT_EQ(te.size(), 12u);
  EXPECT_TRUE(IsMissingValue(te[3]));
  EXPECT_TRUE(IsMissingValue(r[3]));
  EXPECT_FALSE(IsMissingValue(te[4]));
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 11.0);
}

// Every stage that fills ;Eff= and ;Techeff= (the cross section, the random-effects panel, the
// method of moments, the pairwise differences) finds their names in its command's record.
TEST(Frontier, StagesReadTheKeysOfTheirOwnCommand) {
  const char* const cases[] = {
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Eff=eu;Techeff=te$",
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Eff=eu;Techeff=te$",
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;MOM;Eff=eu;Techeff=te$",
      "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;PDE;Pts=20;Eff=eu;Techeff=te$",
  };
  for (const char* command : cases) {
    SCOPED_TRACE(command);
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
    h.Run(command);
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<double> eu = Column("EU"), te = Column("TE");
    ASSERT_EQ(eu.size(), 500u);
    ASSERT_EQ(te.size(), 500u);
    EXPECT_GT(eu[0], 0.0);
    EXPECT_NEAR(te[0], std::exp(-eu[0]), 1e-12);
  }
}

// The Electricity1970 cost function has the wrong skewness (m3 < 0 for a cost frontier): 315,
// the warning lines and the exit line end the command; each ;315Fix= strategy estimates.
TEST(Frontier, WrongSkewnessStrategies) {
  constexpr const char* kCost = "FRONTIER;Lhs=lc;Rhs=one,lq,lq2;Cost";
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/electricity.csv");
    h.Run(std::string(kCost) + "$");
    EXPECT_TRUE(h.HasError(315, "OLS residuals have wrong skew")) << h.Dump();
    for (const char* line : {"WARNING! OLS residuals have the wrong skewness for SFM",
                             "Other forms of the model may also behave poorly.",
                             "In this case, one MLE for the half normal model is OLS",
                             "for beta and sigma and zero for the inefficiency term.",
                             "315Fix=Exit:No alternative strategy was specified. Exiting proc."})
      EXPECT_TRUE(h.Has(line)) << line;
    EXPECT_FALSE(h.Has("Deterministic Component of Stochastic Frontier Model"));
    EXPECT_EQ(RegressHarness::Scalar("WRNGSKEW"), 1.0);
  }
  struct Case {
    const char* option;
    const char* line;
  };
  const Case cases[] = {
      {";315Fix=neg$", "315Fix=neg.: Sign of skewness for starting values is reversed."},
      {";315Fix=0$", "315Fix=0; Skewness coefficient for starting setup set to 0.0"},
      {";315Fix=small$", "315Fix=small: Skewness coefficient for start setup set to 0.0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RegressHarness h;
    RegressHarness::LoadCsv("limited/electricity.csv");
    h.Run(std::string(kCost) + c.option);
    EXPECT_TRUE(h.Has(c.line)) << h.Dump();
    EXPECT_TRUE(h.Has("Stochastic Cost Frontier Model, e = v+u")) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  }
}

// COLS of the cost function: the constant shifted by the smallest residual, the skewness lines
// and the efficiency summary from R's moments.
TEST(Frontier, CorrectedLeastSquaresCostFunction) {
  const Ref& ref = FrontierReference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/electricity.csv");
  h.Run("FRONTIER;Lhs=lc;Rhs=one,lq,lq2;Cost;Model=C;Costeff=ce$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("elec.cols_b"), RelativeOrAbsolute(1e-8), "B");
  EXPECT_TRUE(h.Has("Corrected OLS Deterministic Frontier Cost Function")) << h.Dump();
  EXPECT_TRUE(h.Has(Fmt("Normalized skewness = m3/s^3      =    %11.5f", ref.at("elec.skew")[0])));
  EXPECT_TRUE(h.Has(Fmt("Chi squared test (1 degree of freedom) %11.5f", ref.at("elec.chi")[0])));
  const std::vector<double>& eff = ref.at("elec.costeff");
  char line[80];
  std::snprintf(line, sizeof line, "Cost Eff|%9.3f%12.3f%11.3f%9.3f", eff[0], eff[1], eff[2],
                eff[3]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  EXPECT_TRUE(h.Has("CostInef|")) << h.Dump();
  const std::vector<double> ce = Column("CE");
  ASSERT_EQ(ce.size(), 158u);
  double mean = 0.0;
  for (double v : ce) mean += v / 158.0;
  EXPECT_NEAR(mean, eff[0], 1e-10);
}

// Set-up errors: 665 for ;HET without lists and a scaling model without ;Rh2=, 666 for a stratum
// value of 0, 141 for a perfect fit, 890 for the forms of later versions.
TEST(Frontier, SetUpErrors) {
  struct Case {
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {";Het$", 665, "Frontier with ;HET must give ;HFv and/or ;HFu."},
      {";Model=Scaling$", 665, "Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v"},
      {";Model=Scaling;Rh2=one$", 665, "Scaling model requires ;RH2=list of variables (not ONE)"},
      {";Str=s0$", 666, "Str variable=S0      , Obs.=     1, value=   0 > 250-K"},
      {";Str=s1$", 666, "Stratum   2 is empty. Unable to continue."},
      {";Model=Q$", 890, "FRONTIER;Model=Q is not available"},
      {";Panel$", 665, "FRONTIER;Panel needs ;Pds= or a panel set up by SETPANEL."},
      {";Model=C;Rst=b0,b0$", 890, "FRONTIER;Model=C with Rst is not available"},
      {";315Fix=neg;Start=1,1,1,-1$", 141, "sigma nonpositive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    const std::vector<double> x = {0.1, 0.5, 0.9, 1.3, 1.7, 2.1, 2.5, 2.9};
    const std::vector<double> y = {1.05, 1.12, 1.71, 1.64, 2.35, 2.02, 2.81, 2.70};
    const std::vector<double> s0 = {0, 1, 1, 1, 2, 2, 2, 2};
    const std::vector<double> s1 = {1, 1, 1, 3, 3, 3, 3, 3};
    LoadColumns({"y", "x", "s0", "s1"}, {y, x, s0, s1});
    h.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x") + c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_FALSE(h.Has("Deterministic Component of Stochastic Frontier Model"));
  }
  RegressHarness h;
  const std::vector<double> x = {0.1, 0.5, 0.9, 1.3, 1.7, 2.1};
  LoadColumns({"y", "x"}, {{1.2, 2.0, 2.8, 3.6, 4.4, 5.2}, x});
  h.Run("FRONTIER;Lhs=y;Rhs=one,x$");
  EXPECT_TRUE(h.HasError(141, "sigma nonpositive")) << h.Dump();
}

// A small weighted sample of nine observations, K = 2 (ONE, x), for the criterion's own checks:
// the mean list is (ONE, z), the scaling form's (z); the het lists of the half normal carry ONE
// first, the exponential's are z for u and x for v, the scaling form's x z.
FrontierSample SmallFrontierSample(FrontierForm form, double S, int R, int U, int V) {
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1, 0.3};
  const double ys[] = {0.3, -0.3, 0.4, 1.1, 0.7, 2.2, 2.0, -1.5, 0.2};
  const double zs[] = {0.2, 1.0, -0.5, 0.3, 0.8, -1.1, 0.4, 0.0, 1.5};
  FrontierSample d;
  d.form = form;
  d.S = S;
  d.K = 2;
  d.R = R;
  d.U = U;
  d.V = V;
  d.N = 9;
  const bool het = form == FrontierForm::kHetHalfNormal, scaling = form == FrontierForm::kScaling;
  for (int i = 0; i < 9; ++i) {
    d.y.push_back(ys[i]);
    d.w.push_back(1.0 + 0.1 * i);
    d.x.push_back(1.0);
    d.x.push_back(xs[i]);
    const double row[] = {scaling ? zs[i] : 1.0, zs[i]};
    for (int j = 0; j < R; ++j) d.z.push_back(row[j]);
    for (int j = 0; j < U; ++j) d.hu.push_back(het ? row[j] : scaling ? xs[i] * zs[i] : zs[i]);
    for (int j = 0; j < V; ++j) d.hv.push_back(het ? row[j] : xs[i]);
  }
  return d;
}

// The analytic gradients (every analytic form) and exact Hessians (half normal, exponential)
// against central differences of F on a small weighted sample, production and cost.
TEST(Frontier, CriterionDerivativesMatchDifferences) {
  struct Case {
    FrontierForm form;
    int R, U, V;
    std::vector<double> b;
  };
  const Case cases[] = {
      {FrontierForm::kHalfNormal, 0, 0, 0, {0.2, 0.8, 1.3, 0.9}},
      {FrontierForm::kTruncated, 2, 0, 0, {0.2, 0.8, 0.3, -0.2, 1.3, 1.1}},
      {FrontierForm::kExponential, 0, 0, 0, {0.2, 0.8, 1.6, 0.5}},
      {FrontierForm::kExponential, 0, 1, 1, {0.2, 0.8, 1.6, 0.5, 0.3, -0.2}},
      {FrontierForm::kHetHalfNormal, 0, 2, 2, {0.2, 0.8, -1.0, 0.2, -0.5, 0.4}},
      {FrontierForm::kBc95, 2, 0, 0, {0.2, 0.8, 0.3, -0.2, 0.4, 1.3}},
  };
  // (The Rayleigh, het truncated and scaling scores are central differences themselves.)
  for (const Case& c : cases) {
    for (double S : {1.0, -1.0}) {
      SCOPED_TRACE(static_cast<int>(c.form) * 10 + c.U + (S < 0 ? 100 : 0));
      FrontierSample d = SmallFrontierSample(c.form, S, c.R, c.U, c.V);
      const int n = d.Parameters();
      ASSERT_EQ(n, static_cast<int>(c.b.size()));
      std::vector<double> b(c.b);
      b.insert(b.begin(), 0.0);
      auto evaluate = [&](const std::vector<double>& at, bool curvature, double& F,
                          std::vector<double>& g, std::vector<double>& H) {
        CriterionOutput out{.g = Vec1<double>(g.data(), n),
                            .H = Vec1<double>(H.data(), static_cast<int>(H.size()) - 1)};
        EvaluateStochasticFrontierCriterion({.curvature = curvature},
                                            Vec1<const double>(at.data(), n), out, d);
        F = out.F;
        return out.err;
      };
      double F = 0.0;
      std::vector<double> g(static_cast<std::size_t>(n) + 1),
          H(static_cast<std::size_t>((n + 2) * (n + 2)) + 1);
      ASSERT_EQ(evaluate(b, true, F, g, H), 0);
      std::vector<double> w(H.size());
      const auto rows = DifferenceValueAndGradient(
          [&](const std::vector<double>& at, double& Fa, std::vector<double>& ga) {
            return evaluate(at, false, Fa, ga, w) == 0;
          },
          b, FixedStep(1e-6));
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
      for (int j = 1; j <= n; ++j) {
        const std::size_t column = static_cast<std::size_t>(j - 1);
        EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][column], 1e-6) << "g " << j;
        if (d.ExactHessian()) {
          for (int i = j; i <= n; ++i) {
            EXPECT_NEAR(H[static_cast<std::size_t>(PackedIndex(i, j))],
                        rows[static_cast<std::size_t>(i)][column], 1e-5)
                << "H " << i << "," << j;
          }
        }
      }
    }
  }
  // A sigma of zero is outside the admissible region.
  FrontierSample d;
  d.K = 1;
  d.N = 1;
  d.y = {1.0};
  d.w = {1.0};
  d.x = {1.0};
  std::vector<double> b = {0.0, 0.5, 1.0, 0.0}, g(4), H(4);
  CriterionOutput out{.g = Vec1<double>(g.data(), 3), .H = Vec1<double>(H.data(), 3)};
  EvaluateStochasticFrontierCriterion({}, Vec1<const double>(b.data(), 3), out, d);
  EXPECT_EQ(out.err, 141);
}

// ;Rst= and ;Cml: are stated on the parameters as the table reports them: against R's
// maximisation over the free parameters (tests/oracle/limited/make_frontier_restricted_oracle.R).
// The half normal fixes lsize's coefficient and ties lseed's to lurea's (standard errors from
// the Hessian); the truncated model fixes sigma (the reciprocal of its criterion's theta) or
// imposes constant returns to scale (outer products). A fixed parameter has no variance.
TEST(Frontier, RestrictionsMatchRRestrictedMaximisation) {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_restricted_reference.txt");
  ASSERT_FALSE(ref.empty());
  struct Case {
    const char* key;
    const char* options;
    double se_tolerance;
    int free;
  };
  const Case cases[] = {
      {"rsthalf", ";Rst=b0,0.45,b2,b3,b3,lm,sg$", 1e-6, 5},
      {"rsttrunc", ";Model=T;Rst=b0,b1,b2,b3,b4,m0,lm,0.4$", 1e-4, 7},
      {"cmltrunc", ";Model=T;Cml:b(2)+b(3)+b(4)+b(5)=1$", 1e-4, 7},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    SCOPED_TRACE(key);
    RegressHarness h(kRiceCells);
    ExpectRiceFit(h, ref, key, c.options, c.se_tolerance, 1e-5);
    EXPECT_TRUE(h.Has(Fmt("Estimation based on N =   1026, K =%4.0f", c.free))) << h.Dump();
  }
  // ;Start= alone moves only where the search begins (the truncated model's Mu and Sigma as
  // reported).
  const Ref& full = FrontierReference();
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(std::string(kRice) + ";Model=T;Start=5,.4,.2,.2,.2,.5,1,.4$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), full.at("trunc.logl")[0], 1e-6);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& want = full.at("trunc.b");
  const std::vector<double>& se = full.at("trunc.se");
  ASSERT_EQ(b.size(), want.size());
  for (std::size_t k = 0; k < b.size(); ++k)
    EXPECT_NEAR(b[k], want[k], std::max(1e-6, 1e-5 * se[k])) << "B " << k;
  // The heteroscedastic half normal with its lsize coefficient fixed at 0 is the plain one.
  RegressHarness het(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  het.Run(std::string(kRice) + ";Het;Hfu=lsize;Rst=b0,b1,b2,b3,b4,v0,u0,0$");
  ASSERT_TRUE(ErrorLines(het).empty()) << het.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), full.at("half.logl")[0], 1e-6);
  const std::vector<double> bh = RegressHarness::Matrix("B");
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(bh[k], full.at("half.b")[k], 1e-5) << "B " << k;
}

// The criterion over the reported parameters (the truncated form's mean parameters and sigma,
// the scaling form's standard deviations in levels): the same F as at the criterion's own
// parameters, a gradient equal to central differences in the reported ones, and the outer
// products carried by the Jacobian of the map (taken here by differences).
TEST(Frontier, ReportedParametersCarryTheDerivatives) {
  struct Case {
    FrontierForm form;
    int R, U;
    std::vector<double> p;  // reported
  };
  const Case cases[] = {
      {FrontierForm::kTruncated, 2, 0, {0.2, 0.8, 0.3, -0.2, 1.3, 0.9}},
      {FrontierForm::kScaling, 1, 1, {0.2, 0.8, 0.4, 0.3, 0.7, -0.2, 0.6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    FrontierSample d = SmallFrontierSample(c.form, 1.0, c.R, c.U, 0);
    const int n = d.Parameters();
    ASSERT_EQ(n, static_cast<int>(c.p.size()));
    const auto N = static_cast<std::size_t>(n);
    std::vector<double> p(c.p);
    p.insert(p.begin(), 0.0);
    auto evaluate = [&](const std::vector<double>& at, bool reported, double& F,
                        std::vector<double>& g, std::vector<double>& H) {
      d.reported_form = reported;
      CriterionOutput out{.g = Vec1<double>(g.data(), n),
                          .H = Vec1<double>(H.data(), static_cast<int>(H.size()) - 1)};
      EvaluateStochasticFrontierCriterion({.curvature = true}, Vec1<const double>(at.data(), n),
                                          out, d);
      d.reported_form = false;
      F = out.F;
      return out.err;
    };
    const std::size_t room = (N + 2) * (N + 2) + 1;
    std::vector<double> b(N + 1), back(N + 1);
    ASSERT_TRUE(FrontierFromReported(d, p.data(), b.data()));
    FrontierToReported(d, b.data(), back.data());
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(back[static_cast<std::size_t>(j)], p[static_cast<std::size_t>(j)], 1e-14);
    double Fp = 0.0, Fb = 0.0;
    std::vector<double> gp(N + 1), Hp(room), gb(N + 1), Hb(room);
    ASSERT_EQ(evaluate(p, true, Fp, gp, Hp), 0);
    ASSERT_EQ(evaluate(b, false, Fb, gb, Hb), 0);
    EXPECT_NEAR(Fp, Fb, 1e-12);
    // J(i, k) = d b_i / d p_k by differences of the map.
    // Row 0 differences F in the reported form, row i the map's b_i.
    const auto rows = DifferenceJacobian(
        [&](const std::vector<double>& at, double* out) {
          std::vector<double> mapped(N + 1), w1(N + 1), w2(room);
          if (evaluate(at, true, out[0], w1, w2) != 0) return false;
          if (!FrontierFromReported(d, at.data(), mapped.data())) return false;
          for (int i = 1; i <= n; ++i) out[i] = mapped[static_cast<std::size_t>(i)];
          return true;
        },
        p, 1, n + 1, FixedStep(1e-6));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
    std::vector<double> J(N * N);
    for (int k = 1; k <= n; ++k) {
      const std::size_t column = static_cast<std::size_t>(k - 1);
      EXPECT_NEAR(gp[static_cast<std::size_t>(k)], rows[0][column], 1e-6) << "g " << k;
      for (int i = 1; i <= n; ++i)
        J[static_cast<std::size_t>((i - 1) * n + k - 1)] =
            rows[static_cast<std::size_t>(i)][column];
    }
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= j; ++k) {
        double want = 0.0;
        for (int i = 1; i <= n; ++i)
          for (int l = 1; l <= n; ++l)
            want += J[static_cast<std::size_t>((i - 1) * n + j - 1)] *
                    Hb[static_cast<std::size_t>(PackedIndex(i, l))] *
                    J[static_cast<std::size_t>((l - 1) * n + k - 1)];
        EXPECT_NEAR(Hp[static_cast<std::size_t>(PackedIndex(j, k))], want,
                    1e-6 * (1.0 + std::fabs(want)))
            << "H " << j << "," << k;
      }
    // A sigma (truncated) or standard deviation (scaling) that is not positive: 141.
    std::vector<double> bad = p, g(N + 1), H(room);
    bad[N] = -0.5;
    double F = 0.0;
    EXPECT_EQ(evaluate(bad, true, F, g, H), 141);
  }
}

const Ref& StrataReference() {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_strata_reference.txt");
  return ref;
}

constexpr const char* kSizeClasses = "CREATE;g=1+(lsize>-1.72)+(lsize>-0.97)$";

// ;Str=: the het half normal shifts ln sigma(u)^2 by stratum (against R: B without the shifts,
// its standard errors, ALPHA and LOGL); the truncated model shifts the mean of u, which is its
// mean list with the strata's dummies. The shifts are table rows labelled by the variable and
// the stratum, and leave B for ALPHA.
TEST(Frontier, StrataShiftTheVarianceOrTheMeanOfU) {
  const Ref& ref = StrataReference();
  ASSERT_FALSE(ref.empty());
  {
    RegressHarness h(kRiceCells);
    RegressHarness::LoadCsv("limited/ricefarms.csv");
    h.Run(kSizeClasses);
    h.Run(std::string(kRice) + ";Het;Hfu=lsize;Str=g$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<double>& want = ref.at("strhet.b");
    const std::vector<double>& se = ref.at("strhet.se");
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double> s = RegressHarness::StandardErrors();
    const std::vector<double> alpha = RegressHarness::Matrix("ALPHA");
    ASSERT_EQ(b.size(), 8u);
    ASSERT_EQ(s.size(), 8u);
    ASSERT_EQ(alpha.size(), 2u);
    for (std::size_t k = 0; k < 8; ++k) {
      // The variance of u is flat: within 1e-5 standard errors there.
      EXPECT_NEAR(b[k], want[k], std::max(1e-6 * std::max(1.0, std::fabs(want[k])), 1e-5 * se[k]))
          << k;
      EXPECT_NEAR(s[k], se[k], 1e-4 * se[k]) << k;
    }
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(alpha[k], want[8 + k], 1e-5 * se[8 + k]) << k;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("strhet.logl")[0], 1e-6);
    EXPECT_TRUE(h.Has("Stratified by G       ,   3 groups")) << h.Dump();
    EXPECT_TRUE(h.Has("    G001|")) << h.Dump();
    EXPECT_TRUE(h.Has("    G002|")) << h.Dump();
  }
  RegressHarness h(kRiceCells);
  RegressHarness::LoadCsv("limited/ricefarms.csv");
  h.Run(kSizeClasses);
  h.Run("CREATE;d1=(g=1);d2=(g=2)$");
  h.Run(std::string(kRice) + ";Model=T;Rh2=d1,d2$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> listed = RegressHarness::Matrix("B");
  const std::vector<double> listed_se = RegressHarness::StandardErrors();
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run(std::string(kRice) + ";Model=T;Str=g$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> alpha = RegressHarness::Matrix("ALPHA");
  ASSERT_EQ(listed.size(), 10u);
  ASSERT_EQ(b.size(), 8u);
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-7);
  // The mean list's order: d1, d2, ONE; the stratified model's: Mu, then the shifts. (Lambda
  // is small here and the likelihood flat: the two searches stop within 1e-3 standard errors.)
  const std::size_t from[] = {0, 1, 2, 3, 4, 7, 8, 9};
  for (std::size_t k = 0; k < 8; ++k)
    EXPECT_NEAR(b[k], listed[from[k]], 1e-3 * listed_se[from[k]]) << k;
  EXPECT_NEAR(alpha[0], listed[5], 1e-3 * listed_se[5]);
  EXPECT_NEAR(alpha[1], listed[6], 1e-3 * listed_se[6]);
}

// ;Model=SC: one scale function for the mean and sigma(u) (against R), its coefficient shown
// again under the list of u with the same standard error; restrictions on it are refused.
TEST(Frontier, TiedScalingFormMatchesR) {
  const Ref& ref = StrataReference();
  RegressHarness h(kRiceCells);
  ExpectRiceFit(h, ref, "sc", ";Model=SC;Rh2=llabor;Hfu=llabor$", 1e-4, 1e-5);
  EXPECT_TRUE(h.Has("Amsler et al. SF Scaling Frontier Model")) << h.Dump();
  h.Run(std::string(kRice) + ";Model=SC;Rh2=llabor;Hfu=llabor;Rst=b0,b1,b2,b3,b4,m,d,s,d,v$");
  EXPECT_TRUE(h.HasNotAvailable("FRONTIER;Model=SC with Rst")) << h.Dump();
  h.Run(std::string(kRice) + ";Model=SC;Rh2=llabor$");
  EXPECT_TRUE(h.HasError(665, "SC form of frontier scaling requires ;HFU=list")) << h.Dump();
}

// The set-up for partial effects: the stored efficiency function at each observation equals
// the efficiency the fit stored (;Techeff=), form by form, production and cost; a missing
// dependent variable is a missing value of the function.
TEST(Frontier, StoredEfficiencyFunctionIsTheFitsEfficiency) {
  struct Case {
    const char* options;
    int type;
  };
  const Case cases[] = {
      {"$", 201},
      {";Model=E$", 201},
      {";Model=E;Hfu=lsize;Hfv=lseed$", 203},
      {";Het;Hfu=lsize;Hfv=lseed$", 202},
      {";Model=T;Rh2=lsize$", 204},
      {";Model=T;Hfu=lsize$", 206},
      {";Model=BC95;Rh2=lsize$", 207},
      {";Model=Rayleigh;Het;Hfu=lsize$", 208},
      // (This search stops short, warning 1236, where the index of u passes 300 at row 1: the
      // function clamps it to [-10, 10] as the fit does rather than refuse the row.)
      {";Model=Gamma;Pts=20;Hfu=lsize$", 205},
  };
  for (const Case& c : cases)
    for (const bool cost : {false, true}) {
      SCOPED_TRACE(std::string(c.options) + (cost ? " cost" : ""));
      RegressHarness h(kRiceCells);
      RegressHarness::LoadCsv("limited/ricefarms.csv");
      if (cost) h.Run("CREATE;lq=-lq$");
      std::string options = c.options;
      options.insert(0, cost ? ";Cost;315Fix=neg;Techeff=te" : ";Techeff=te");
      h.Run(std::string(kRice) + options);
      ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
      ASSERT_EQ(PartialsModelSetup.type, c.type);
      ASSERT_TRUE(StoredModelFunctionAvailable(c.type));
      const std::vector<double> te = Column("TE");
      const std::vector<double> b = PartialsModelSetup.b;
      std::vector<double> X(kObservationSlots + 1, 0.0);
      FittedObservationScope scope(X.data());
      for (int row = 1; row <= 40; ++row) {
        LoadObservationRowInto(X.data(), row);
        SetFittedObservationOrdinal(row);  // the gamma form's draws are the row's
        double v = -1.0;
        int err = -1;
        ComputeStoredModelFunction(v, b.data(), err);
        // (An efficiency beyond the double range is stored as missing: the function refuses it.)
        const double want = te[static_cast<std::size_t>(row - 1)];
        if (IsMissingValue(want)) {
          EXPECT_EQ(err, 1) << row;
          continue;
        }
        ASSERT_EQ(err, 0) << row;
        EXPECT_NEAR(v, want, 1e-10) << row;
      }
      X[FindVariable(EngineName("LQ"))] = GetMissingValueCode();
      double v = -1.0;
      int err = 0;
      ComputeStoredModelFunction(v, b.data(), err);
      EXPECT_EQ(err, 999);
    }
}

// Battese-Coelli 1995 with the mean of u on (bimas, ONE) against R (B, LOGL, the inverse outer
// products); with the mean on ONE alone it is the truncated-normal frontier; at gamma = 1/2,
// sigma^2 = 2 and delta = 0 the observation's term holds ln Phi(0) = ln 1/2 (d = 0).
TEST(Frontier, Bc95MatchesRAndTheTruncatedModel) {
  const Ref& ref = StrataReference();
  {
    RegressHarness h(kRiceCells);
    RegressHarness::LoadCsv("limited/ricefarms_bimas.csv");
    h.Run(std::string(kRice) + ";Model=BC95;Rh2=bimas;Techeff=te$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double>& want = ref.at("bc95.b");
    const std::vector<double>& se = ref.at("bc95.se");
    ASSERT_EQ(b.size(), want.size());
    for (std::size_t k = 0; k < b.size(); ++k)
      EXPECT_NEAR(b[k], want[k], std::max(1e-6 * std::max(1.0, std::fabs(want[k])), 1e-5 * se[k]))
          << k;
    ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(1e-4), "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("bc95.logl")[0], 1e-6);
    EXPECT_TRUE(h.Has("Battese Coelli 95 Stoch. Frontier Model")) << h.Dump();
    EXPECT_TRUE(h.Has("Battese/Coelli 1995 truncated normal model")) << h.Dump();
    EXPECT_TRUE(h.Has("Offset [mean=z(i)*delta] parameters in one sided error")) << h.Dump();
    EXPECT_EQ(PartialsModelSetup.type, 207);
  }
  {
    RegressHarness h(kRiceCells);
    RegressHarness::LoadCsv("limited/ricefarms.csv");
    h.Run(std::string(kRice) + ";Model=BC95$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), FrontierReference().at("trunc.logl")[0], 1e-6);
  }
  for (const double S : {1.0, -1.0}) {
    const double x[] = {1.0, 0.7}, z[] = {1.0};
    const double p[] = {0.0, 0.3, 0.5, 0.0, 0.5, 2.0};
    const double y = 1.4, e = y - 0.3 - 0.5 * 0.7;
    double G[6] = {};
    const double logl = Bc95ObservationTerm(S, 2, 1, p, y, x, z, G);
    // sigma* = sqrt(0.5 0.5 2), mu* = -0.5 S e.
    const double ds = -0.5 * S * e / std::sqrt(0.5);
    const double want = -0.5 * std::log(2.0) - 0.25 * e * e - std::log(0.5) +
                        std::log(0.5 * std::erfc(-ds / std::sqrt(2.0))) -
                        0.5 * std::log(2.0 * 3.14159265358979323846);
    EXPECT_NEAR(logl, want, 1e-13) << S;
  }
}

// The normal-Rayleigh frontier after a half-normal first pass, plain and with ;Het;Hfu=lsize,
// against R (B, LOGL, the inverse outer products of the scores); E[u|e] is the ratio of the
// truncated moments and LOGL_OBS each observation's ln L. With a zero residual the ratio is
// s sqrt(pi/2).
TEST(Frontier, RayleighMatchesR) {
  const Ref& ref = StrataReference();
  struct Case {
    const char* key;
    const char* options;
  };
  for (const Case& c : {Case{"ray", ";Model=Rayleigh;Eff=eu$"},
                        Case{"rayhet", ";Model=Rayleigh;Het;Hfu=lsize;Eff=eu$"}}) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h(kRiceCells);
    ExpectRiceFit(h, ref, key, c.options, 1e-4, 1e-5);
    EXPECT_TRUE(h.Has("Normal-half normal values used as starting values for Rayleigh"))
        << h.Dump();
    EXPECT_TRUE(h.Has("Normal - Rayleigh Stoch. Frontier Model")) << h.Dump();
    EXPECT_EQ(PartialsModelSetup.type, 208);
    const std::vector<double> eu = Column("EU"), lo = Column("LOGL_OBS");
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_NEAR(eu[i], ref.at(key + ".eu_first5")[i], 1e-5) << i;
      if (key == "ray") {
        EXPECT_NEAR(lo[i], ref.at("ray.logl_first5")[i], 1e-6) << i;
      }
    }
    double total = 0.0;
    for (double v : lo) total += v;
    EXPECT_NEAR(total, ref.at(key + ".logl")[0], 1e-6);
  }
  const double su2 = 0.5, sv2 = 0.3, s = std::sqrt(su2 * sv2 / (su2 + sv2));
  EXPECT_NEAR(ComputeNormalRatioTerm(1.0, 1.0, 0.0, su2, sv2), s * std::sqrt(std::acos(-1.0) / 2),
              1e-14);
}

// The gamma form's sample: the small sample with R draws of the given type and seed base.
FrontierSample GammaSample(double S, int R, int type, std::size_t capacity) {
  FrontierSample d = SmallFrontierSample(FrontierForm::kGamma, S, 0, 0, 0);
  d.draws.replications = R;
  d.draws.draw_type = type;
  d.draws.seed_base = 0.0;
  d.draws.sign = S;
  d.generator = RandomGeneratorStateRecord{};
  PrepareFrontierDraws(d.draws, d.N, capacity, d.generator);
  return d;
}

double GammaCriterion(FrontierSample& d, const std::vector<double>& p, std::vector<double>& g) {
  const int n = d.Parameters();
  g.assign(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> H(static_cast<std::size_t>(n) + 1);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateStochasticFrontierCriterion({}, Vec1<const double>(p.data(), n), out, d);
  EXPECT_EQ(out.err, 0);
  return out.F;
}

// The gamma form's draws: observation i reseeded with 123 i + base (less 1 for even i), Halton
// draw r of observation i at index (i - 1) R + 10 + r; a buffer too small for the sample (the
// draws regenerated on demand) changes nothing, and two preparations are the same.
TEST(Frontier, GammaDrawsFollowTheirSeedsAndIndices) {
  SimulatedTermDrawsRecord d;
  d.replications = 100;
  d.seed_base = 7.0;
  const RandomGeneratorStateRecord generator{};
  PrepareFrontierDraws(d, 1000, kFrontierDrawCapacity, generator);
  ASSERT_EQ(d.stored_count, 1000);
  for (int i : {2, 3}) {
    RandomGeneratorStateRecord g = generator;
    SeedRandomState(g, 123.0 * i + 7.0 - (i == 2 ? 1.0 : 0.0));
    for (int r = 1; r <= 100; ++r)
      ASSERT_EQ(d.uniforms[static_cast<std::size_t>((i - 1) * 100 + r - 1)], UniformFrom(g))
          << i << " " << r;
  }
  SimulatedTermDrawsRecord again = d;
  PrepareFrontierDraws(again, 1000, kFrontierDrawCapacity, generator);
  EXPECT_EQ(again.uniforms, d.uniforms);
  d.draw_type = 1;
  PrepareFrontierDraws(d, 1000, 100 * 40, generator);
  ASSERT_EQ(d.stored_count, 40);
  for (int i : {1, 2, 40})
    for (int r : {1, 7, 100}) {
      double h = 0.0;
      int status = 0;
      HaltonValue(static_cast<std::int64_t>(i - 1) * 100 + 10 + r, 2, h, status);
      EXPECT_EQ(d.uniforms[static_cast<std::size_t>((i - 1) * 100 + r - 1)], h);
    }
  const std::vector<double> p = {0.0, 0.2, 0.8, 1.6, 1.7, 0.5};
  for (int type : {0, 1}) {
    FrontierSample all = GammaSample(1.0, 50, type, kFrontierDrawCapacity);
    FrontierSample some = GammaSample(1.0, 50, type, 50 * 4);
    FrontierSample none = GammaSample(1.0, 50, type, 0);
    ASSERT_EQ(some.draws.stored_count, 4);
    std::vector<double> ga, gs, gn;
    const double F = GammaCriterion(all, p, ga);
    EXPECT_EQ(GammaCriterion(some, p, gs), F) << type;
    EXPECT_EQ(GammaCriterion(none, p, gn), F) << type;
    EXPECT_EQ(gs, ga);
    EXPECT_EQ(gn, ga);
  }
}

// F and g of the gamma form on the small sample (50 pseudo-random draws an observation, seed
// base 0; the uniforms are the fixture frontier_gamma_uniforms.txt, which the test compares
// with the draws it prepares) against R's recomputation of the simulated likelihood and its
// numerical gradient (make_frontier_gamma_oracle.R), production and cost. With P = 1 the
// simulated term vanishes and F is the exponential frontier's.
TEST(Frontier, GammaLikelihoodMatchesRRecomputation) {
  const std::string file =
      std::string(TBK_SOURCE_DIR) + "/tests/oracle/limited/frontier_gamma_uniforms.txt";
  FrontierSample d = GammaSample(1.0, 50, 0, kFrontierDrawCapacity);
  if (std::getenv("TBK_WRITE_GAMMA_UNIFORMS") != nullptr) {
    std::ofstream out(file);
    out << "# uniforms of the gamma frontier's draws, written by "
           "tests/engine/limited/frontier_test.cpp"
           " (TBK_WRITE_GAMMA_UNIFORMS=1) and read by make_frontier_gamma_oracle.R\n";
    out.precision(17);
    for (double u : d.draws.uniforms) out << u << "\n";
  }
  std::istringstream in(testing::ReferenceText(file));
  std::vector<double> fixture;
  for (double u = 0.0; in >> u;) fixture.push_back(u);
  ASSERT_EQ(fixture.size(), d.draws.uniforms.size());
  for (std::size_t k = 0; k < fixture.size(); ++k)
    ASSERT_NEAR(d.draws.uniforms[k], fixture[k], 1e-16) << k;
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_gamma_reference.txt");
  ASSERT_FALSE(ref.empty());
  const std::vector<double> p = {0.0, 0.2, 0.8, 1.6, 1.7, 0.5};
  for (const double S : {1.0, -1.0}) {
    SCOPED_TRACE(S);
    FrontierSample s = GammaSample(S, 50, 0, kFrontierDrawCapacity);
    const std::string key = S > 0 ? "gamma.prod" : "gamma.cost";
    std::vector<double> g;
    EXPECT_NEAR(GammaCriterion(s, p, g), ref.at(key + ".F")[0], 1e-10);
    // (R's gradient is Richardson's extrapolation of its differences.)
    for (std::size_t k = 1; k < g.size(); ++k)
      EXPECT_NEAR(g[k], ref.at(key + ".g")[k - 1], 1e-9 * std::fabs(ref.at(key + ".g")[k - 1]))
          << k;
    // P = 1: the exponential frontier's criterion (theta, sv).
    std::vector<double> p1 = p;
    p1[4] = 1.0;
    FrontierSample e = SmallFrontierSample(FrontierForm::kExponential, S, 0, 0, 0);
    std::vector<double> ge(4), He(4);
    const std::vector<double> pe = {0.0, 0.2, 0.8, 1.6, 0.5};
    CriterionOutput out{.g = Vec1<double>(ge.data(), 4), .H = Vec1<double>(He.data(), 4)};
    EvaluateStochasticFrontierCriterion({}, Vec1<const double>(pe.data(), 4), out, e);
    EXPECT_NEAR(GammaCriterion(s, p1, g), out.F, 1e-12);
  }
}

// The gamma frontier on a normal-gamma sample (make_frontier_gamma_oracle.R): with P fixed at
// 1 (;Rst=) its LOGL is the exponential frontier's; with the same seed two fits are identical,
// Halton draws give a fit of their own; the title, P's row, PGAMMA and efficiencies in (0, 1].
TEST(Frontier, GammaFitOnASample) {
  RegressHarness h;
  RegressHarness::LoadCsv("limited/frontier_gamma_sample.csv");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;Model=E$");
  const double expo = RegressHarness::Scalar("LOGL");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=50;Rst=b0,b1,tt,1,vv$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), expo, 1e-6);
  EXPECT_TRUE(h.Has("Normal-Gamma Stochastic Frontier  Model")) << h.Dump();
  std::vector<double> first;
  for (int run = 0; run < 2; ++run) {
    h.Run("CALC;Ran(12345)$");
    h.Run("FRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=50;Techeff=te$");
    ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
    if (run == 0)
      first = RegressHarness::Matrix("B");
    else
      EXPECT_EQ(RegressHarness::Matrix("B"), first);
  }
  ASSERT_EQ(first.size(), 5u);
  EXPECT_NEAR(first[3], 2.0, 1.0);  // P of the sample's gamma u (shape 2)
  EXPECT_EQ(RegressHarness::Scalar("PGAMMA"), first[3]);
  EXPECT_EQ(RegressHarness::Scalar("THETA"), first[2]);
  for (double te : Column("TE")) {
    EXPECT_GT(te, 0.0);
    EXPECT_LE(te, 1.0);
  }
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;Model=Gamma;Pts=50;Halton$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_NE(RegressHarness::Matrix("B"), first);
}

// FRONTIER;Select: without a held probit, 665; after PROBIT;Hold, the frontier of the selected
// rows with the held coefficients fixed against R's maximisation of the closed form and its
// Murphy-Topel covariance (make_frontier_selection_oracle.R); efficiencies for the selected rows
// only. JoinPackedBlockDiagonal with n = 2, m = 1.
TEST(Frontier, SelectionMatchesMurphyTopelInR) {
  static const Ref ref = ReadReference("tests/oracle/limited/frontier_selection_reference.txt");
  ASSERT_FALSE(ref.empty());
  {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/frontier_selection.csv");
    h.Run("FRONTIER;Lhs=y;Rhs=one,x;Select$");
    EXPECT_TRUE(h.HasError(665, "You must fit PROBIT ; Hold before FRONTIER;SELECT")) << h.Dump();
  }
  RegressHarness h;
  RegressHarness::LoadCsv("limited/frontier_selection.csv");
  h.Run("PROBIT;Lhs=d;Rhs=one,w;Hold$");
  // (glm stops on its deviance at 1e-8.)
  ExpectClose(RegressHarness::Matrix("B"), ref.at("sel.probit"), RelativeOrAbsolute(1e-5),
              "probit");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x;Select;Techeff=te$");
  ASSERT_TRUE(ErrorLines(h).empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("WRNGSKEW"), 0.0);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& want = ref.at("sel.b");
  const std::vector<double>& se = ref.at("sel.se");
  ASSERT_EQ(b.size(), want.size());
  for (std::size_t k = 0; k < b.size(); ++k)
    EXPECT_NEAR(b[k], want[k], std::max(1e-6, 1e-5 * se[k])) << k;
  // The probabilities of the selected rows come from the library's bivariate normal, good to
  // some 1e-6 a row (R's TVPACK to 1e-14): LOGL agrees to 5e-4 over the 573 rows, the standard
  // errors to 5e-4 relative, while the estimates agree to 1e-6.
  ExpectClose(RegressHarness::StandardErrors(), se, RelativeOrAbsolute(5e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("sel.logl")[0], 5e-4);
  // The correction counts: the standard error of rho moves from the uncorrected one.
  EXPECT_GT(std::fabs(RegressHarness::StandardErrors()[4] - ref.at("sel.se_uncorrected")[4]), 1e-3);
  for (const char* line :
       {"Sample Selection Cor. St.Frontier Model", "Sample Selection/Frontier Model  <<<***",
        "Sample selection rule is 1[D       =1].", "Murphy/Topel Corrected VC Matrix <<<***",
        "Estimator is  2 step Maximum Likelihood", "---- Not useable in selection model ---",
        "Rho(w,v)"})
    EXPECT_TRUE(h.Has(line)) << line << h.Dump();
  const std::vector<double> te = Column("TE"), d = Column("D");
  for (std::size_t i = 0; i < te.size(); ++i) {
    if (d[i] > 0.5) {
      EXPECT_GT(te[i], 0.0) << i;
      EXPECT_LE(te[i], 1.0) << i;
    } else {
      EXPECT_TRUE(IsMissingValue(te[i])) << i;
    }
  }
  // The stored efficiency function (PARTIALS) is the fit's, row by row; a missing selection
  // variable gives err 999.
  {
    ASSERT_EQ(PartialsModelSetup.type, 209);
    ASSERT_TRUE(StoredModelFunctionAvailable(209));
    const std::vector<double> pb = PartialsModelSetup.b;
    std::vector<double> X(kObservationSlots + 1, 0.0);
    FittedObservationScope scope(X.data());
    int compared = 0;
    for (int row = 1; row <= 40; ++row) {
      if (d[static_cast<std::size_t>(row - 1)] < 0.5) continue;
      LoadObservationRowInto(X.data(), row);
      double v = -1.0;
      int err = -1;
      ComputeStoredModelFunction(v, pb.data(), err);
      ASSERT_EQ(err, 0) << row;
      EXPECT_NEAR(v, te[static_cast<std::size_t>(row - 1)], 1e-10) << row;
      ++compared;
    }
    EXPECT_GT(compared, 10);
    X[FindVariable(EngineName("W"))] = GetMissingValueCode();
    double v = -1.0;
    int err = 0;
    ComputeStoredModelFunction(v, pb.data(), err);
    EXPECT_EQ(err, 999);
  }
  // The selected rows' least-squares residuals are skewed for a production frontier, so the
  // cost frontier has the wrong skewness: 315 and the exit line end the command, a ;315Fix=
  // strategy fits.
  {
    RegressHarness w;
    RegressHarness::LoadCsv("limited/frontier_selection.csv");
    w.Run("PROBIT;Lhs=d;Rhs=one,w;Hold$\r\nFRONTIER;Lhs=y;Rhs=one,x;Select;Cost$");
    EXPECT_TRUE(w.HasError(315, "OLS residuals have wrong skew")) << w.Dump();
    EXPECT_TRUE(w.Has("315Fix=Exit:No alternative strategy was specified. Exiting proc."));
    EXPECT_FALSE(w.Has("Sample Selection Cor. St.Frontier Model")) << w.Dump();
    EXPECT_EQ(RegressHarness::Scalar("WRNGSKEW"), 1.0);
  }
  {
    RegressHarness w;
    RegressHarness::LoadCsv("limited/frontier_selection.csv");
    w.Run("PROBIT;Lhs=d;Rhs=one,w;Hold$\r\nFRONTIER;Lhs=y;Rhs=one,x;Select;Cost;315Fix=small$");
    EXPECT_TRUE(w.Has("315Fix=small: Skewness coefficient for start setup set to 0.0001"));
    EXPECT_TRUE(w.Has("Stochastic Cost Frontier Model, e = v+u")) << w.Dump();
  }
  // (a11, a21, a22) and (b11) joined: diag(A, B) in full.
  double A[10] = {0.0, 4.0, 1.5, 3.0};
  const double B[2] = {0.0, 7.0};
  JoinPackedBlockDiagonal(A, 2, B, 1);
  const double full[9] = {4.0, 1.5, 0.0, 1.5, 3.0, 0.0, 0.0, 0.0, 7.0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(A[k + 1], full[k]) << k;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
