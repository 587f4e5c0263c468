// The count models with normal heterogeneity (Poisson, NB2), underreporting (probit with rho,
// ;NoCorr, logit), ZIP and hurdle with heterogeneity, an exposure, and NB-X, on
// AER's NMES1988 and pscl's bioChemists, against likelihoods written in R with the same
// 64-point Hermite rule, maximised by optim and Newton steps, with outer-product standard
// errors carried to the reported parameters (tests/oracle/count/
// make_count_heterogeneity_oracle.R); and the criteria's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/numerics/quadrature.h"
#include "fsrc/numerics/special_functions.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref =
      testing::ReadReference("tests/oracle/count/count_heterogeneity_reference.txt");
  return ref;
}

constexpr const char* kBio = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
// Room for NMES1988's 4406 rows.
constexpr std::int64_t kNmesCells = 900 * 5000;

std::string Format(const char* format, double v) {
  char line[96];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

int Occurrences(const RegressHarness& h, const std::string& text) {
  int n = 0;
  for (const std::string& line : h.Lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

TEST(CountHeterogeneity, EachModelMatchesTheRLikelihood) {
  struct Case {
    const char* key;
    const char* data;
    std::string command;
    const char* title;
    std::vector<const char*> lines;
  };
  const std::string bio = kBio;
  const Case cases[] = {
      {"nmes.het",
       "count/nmes.csv",
       "POISSON;Lhs=visits;Rhs=one,hospital,chronic,male,school,insur;Het$",
       "Poisson Model with Normal Heterogeneity",
       {"Mean of LHS var. has normal heterogeneity", "Standard Deviation of Heterogeneity"}},
      {"bio.nbhet",
       "count/biochem.csv",
       "NEGBIN;" + bio + ";Het$",
       "Neg.Bin. Model with Normal Heterogeneity",
       {"Negative Binomial Regression Model", "Overdispersion parameter in NegBin"}},
      // NB1 and NB-P with ;Het become the same negative binomial with normal heterogeneity.
      {"bio.nbhet",
       "count/biochem.csv",
       "NEGBIN;" + bio + ";Model=NB1;Het$",
       "Neg.Bin. Model with Normal Heterogeneity",
       {"Overdispersion parameter in NegBin"}},
      {"bio.nbhet",
       "count/biochem.csv",
       "NEGBIN;" + bio + ";Model=NBP;Het$",
       "Neg.Bin. Model with Normal Heterogeneity",
       {"Overdispersion parameter in NegBin"}},
      {"bio.under.probit",
       "count/biochem.csv",
       "POISSON;" + bio + ";Rh2=one,fem,ment;Het$",
       "Poisson Model with Underreporting",
       {"Reporting equation is correlated with het.", "Model has PROBIT underreporting equation.",
        "Correlation of Hetero. and Reporting", "Parameters of Probit/Logit Reporting Model"}},
      {"bio.under.nocorr",
       "count/biochem.csv",
       "POISSON;" + bio + ";Rh2=one,fem,ment;Het;NoCorr$",
       "Poisson Model with Underreporting",
       {"Model specified has exogenous reporting."}},
      {"bio.under.logit",
       "count/biochem.csv",
       "POISSON;" + bio + ";Rh2=one,fem,ment;Het;Logit$",
       "Poisson Model with Underreporting",
       {"Model has LOGIT underreporting equation.", "Model specified has exogenous reporting."}},
      {"bio.zip.list",
       "count/biochem.csv",
       "POISSON;" + bio + ";ZIP;Rh2=one,fem,ment;Het$",
       "Zero Infl. Poisson with Normal Hetero.",
       {"ZIP model determines censoring (PROBIT)", "ZIP model is F[gamma * z(i)]",
        "Parameters of Probit/Logit ZIP/Hurdle Equation"}},
      {"bio.zip.cor",
       "count/biochem.csv",
       "POISSON;" + bio + ";ZIP;Rh2=one,fem,ment;Het;Cor$",
       "Zero Infl. Poisson with Normal Hetero.",
       {"Endogenous censoring model. See RHO below.",
        "Correlation between zero infl. and count eqns."}},
      {"bio.zip.tau",
       "count/biochem.csv",
       "POISSON;" + bio + ";ZIP;Het$",
       "Zero Infl. Poisson with Normal Hetero.",
       {"ZIP model is F[tau * beta * x(i)]", "Parameter of ZIP tau equation"}},
      {"bio.hurdle",
       "count/biochem.csv",
       "POISSON;" + bio + ";Hurdle;Rh2=one,fem,ment;Het$",
       "Hurdle Poisson with Normal Hetero.",
       {"Hurdle model determines truncation (PROBIT)",
        "Endogenous participation in hurdle model."}},
      {"bio.exposure",
       "count/biochem.csv",
       "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,ment;Het;Exposure=phd$",
       "Poisson Model with Normal Heterogeneity",
       {"Exposure variable for count data = PHD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv(c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const auto& ref = Reference();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-8);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    // (The box's title holds 43 characters.)
    EXPECT_TRUE(h.Has("Unrestricted Poisson Regression Start Value")) << h.Dump();
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    for (const char* line : c.lines) EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    if (ref.count(key + ".vuong") != 0) {
      EXPECT_TRUE(h.Has(Format("Vuong Stat. vs. Poisson = %13.5f", ref.at(key + ".vuong")[0])))
          << h.Dump();
    }
    if (ref.count(key + ".zeros") != 0) {
      const auto& z = ref.at(key + ".zeros");
      char line[96];
      std::snprintf(line, sizeof line, "Predicted zeros: Poisson=%6d, ZIP=%6d",
                    static_cast<int>(z[0]), static_cast<int>(z[1]));
      EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
      std::snprintf(line, sizeof line, "Actual zeros =%7d, proportion =%8.5f",
                    static_cast<int>(z[2]), z[2] / 915.0);
      EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    }
  }
}

TEST(CountHeterogeneity, PoissonWithHeterogeneityStoresItsResultsAndAgreesWithGlmer) {
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/nmes.csv");
  h.Run("POISSON;Lhs=visits;Rhs=one,hospital,chronic,male,school,insur;Het$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto& ref = Reference();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 7u);
  // glmer integrates each observation's effect by adaptive quadrature about its mode; the
  // fixed 64-point rule resolves the sharp integrands of the largest counts (up to 89 visits)
  // less finely, so the two maxima differ by up to 0.01 in b and 0.004 in sigma.
  const std::vector<double> slopes(b.begin(), b.begin() + 6);
  const auto& glmer = ref.at("nmes.glmer.b");
  for (std::size_t k = 0; k < glmer.size(); ++k) EXPECT_NEAR(slopes[k], glmer[k], 0.012) << k;
  EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at("nmes.het.b")[6], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at("nmes.glmer.sigma")[0], 5e-3);
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 7.0);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 4406.0);
  EXPECT_TRUE(h.Has("Mean of LHS Variable =")) << h.Dump();
}

// ;Rst= holding a slope in the middle of the vector at its estimate: the fit over the others
// stops where the free fit did, and the Vuong statistic, which the driver forms after the fit
// at all the parameters, is the free fit's.
TEST(CountHeterogeneity, SlopeHeldAtItsEstimateGivesTheFreeFit) {
  const auto& ref = Reference();
  const std::vector<double>& b = ref.at("bio.exposure.b");
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,ment;Het;Exposure=phd;Rst=b1,b2," +
        Format("%.15f", b[2]) + ",b4,b5,sg$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-6), "B");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("bio.exposure.logl")[0], 1e-8);
  EXPECT_EQ(RegressHarness::StandardErrors().at(2), 0.0);
  EXPECT_TRUE(h.Has(Format("Vuong Stat. vs. Poisson = %13.5f", ref.at("bio.exposure.vuong")[0])))
      << h.Dump();
}

TEST(CountHeterogeneity, StoredSecondEquationAndScalarsByModel) {
  const auto& ref = Reference();
  const std::string bio = kBio;
  {
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("POISSON;" + bio + ";Rh2=one,fem,ment;Het$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const auto& b = ref.at("bio.under.probit.b");
    ExpectClose(RegressHarness::Matrix("DELTAUR"), {b[6], b[7], b[8]}, RelativeOrAbsolute(1e-6),
                "DELTAUR");
    EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[9], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("S"), b[10], 1e-6);
  }
  {
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("POISSON;" + bio + ";ZIP;Het$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double tau = ref.at("bio.zip.tau.b")[6];
    EXPECT_NEAR(RegressHarness::Scalar("TAU"), tau, 1e-6 * std::fabs(tau));
  }
  {
    // NEGBIN with a second list and no ;Het is the negative binomial with heterogeneity: the
    // list is dropped, P = K1 + 2.
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("NEGBIN;" + bio + ";Rh2=one,fem,ment$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("bio.nbhet.b"), RelativeOrAbsolute(1e-6), "B");
    EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at("bio.nbhet.b")[6], 1e-6);
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 8.0);
  }
}

TEST(CountHeterogeneity, NegbinXMatchesRAndShowsItsHeader) {
  const auto& ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string("NEGBIN;") + kBio + ";Model=NBX;Rh2=one,ment$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("bio.nbx.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("bio.nbx.se"), RelativeOrAbsolute(1e-5),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("bio.nbx.logl")[0], 1e-8);
  EXPECT_TRUE(h.Has("Negative Binomial - X Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Parameters of Logarithmic Model in NB-X")) << h.Dump();
  EXPECT_EQ(Occurrences(h, "Mean of LHS Variable ="), 3) << h.Dump();
  EXPECT_EQ(Occurrences(h, "Vuong"), 0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("GAMMANBX"), {ref.at("bio.nbx.b")[6], ref.at("bio.nbx.b")[7]},
              RelativeOrAbsolute(1e-6), "GAMMANBX");
}

TEST(CountHeterogeneity, ErrorsOfTheShapeAndOfAVanishingScale) {
  struct Case {
    const char* data;
    const char* command;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"count/biochem.csv", "NEGBIN;Lhs=art;Rhs=one,fem,ment;ZIP;Het$", 505,
       "Negbin/ZIP/Het is over specified/inestimable. Use POISSON"},
      {"count/biochem.csv", "POISSON;Lhs=art;Rhs=one,fem,ment;ZIP;Logit$", 506,
       "Use POIS ; ZIP ; ... for LOGIT w/o heterogeneity."},
      {"count/count_nohet.csv", "POISSON;Lhs=y;Rhs=one,x1;Het$", 505,
       "Sigma(e) has converged to 0. Model is overspecified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    RegressHarness::LoadCsv(c.data);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
  // Forms the heterogeneity models do not take keep their 890.
  for (const char* c : {"POISSON;Lhs=art;Rhs=one,fem;Het;Normal$",
                        "POISSON;Lhs=art;Rhs=one,fem;Het;Truncation;Limit=0$",
                        "POISSON;Lhs=art;Rhs=one,fem;Hurdle;Het;Logit$",
                        "POISSON;Lhs=art;Rhs=one,fem;Het;RPM;FCN=fem(N)$"}) {
    SCOPED_TRACE(c);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(c);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    EXPECT_NE(h.Errors()[0].find("890"), std::string::npos) << h.Dump();
  }
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

// The rows of R's effects without those of ONE (the table leaves the constant out): the count
// list one,fem,mar,kid5,phd,ment, the second list one,fem,ment, then the combined rows of one,
// fem and ment.
std::vector<double> WithoutOne(const std::vector<double>& r) {
  std::vector<double> out;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (i != 0 && i != 6 && i != 9) out.push_back(r[i]);
  return out;
}

TEST(CountHeterogeneity, PartialEffectsMatchR) {
  const auto& ref = Reference();
  const std::string bio = kBio;
  struct Case {
    const char* key;
    std::string command;
    const char* box;
  };
  const Case cases[] = {
      {"bio.zip.list", "POISSON;" + bio + ";ZIP;Rh2=one,fem,ment;Het;Partial effects$",
       "| Separate effects are shown first followed  |"},
      {"bio.hurdle", "POISSON;" + bio + ";Hurdle;Rh2=one,fem,ment;Het;Partial effects$",
       "| which are in both Poisson and Probit models|"},
      {"bio.under.probit", "POISSON;" + bio + ";Rh2=one,fem,ment;Het;Partial effects$",
       "| Partial derivatives of expected val. with  |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(LastTable(0), WithoutOne(ref.at(key + ".effects")), RelativeOrAbsolute(1e-6),
                "effects");
    ExpectClose(LastTable(1), WithoutOne(ref.at(key + ".effects.se")), RelativeOrAbsolute(1e-5),
                "standard errors");
    EXPECT_TRUE(h.Has(c.box)) << h.Dump();
    EXPECT_TRUE(h.Has(Format("| means is%9.5f.", ref.at(key + ".effects.E")[0]))) << h.Dump();
    EXPECT_TRUE(h.Has("Combined effect of two terms")) << h.Dump();
  }
  // NB-X at the means: E, the Poisson part's effects E b_k and the logarithmic part's.
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("NEGBIN;" + bio + ";Model=NBX;Rh2=one,ment;Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto& e = ref.at("bio.nbx.effects");
  const auto& se = ref.at("bio.nbx.effects.se");
  EXPECT_TRUE(h.Has(Format("Expected Value of ART      at means of all variables =%9.4f", e[0])))
      << h.Dump();
  char line[96];
  // FEM: the Poisson part only; MENT: both parts and the total.
  std::snprintf(line, sizeof line, "Poisson Model    %11.5f%12.5f", e[2], se[2]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  std::snprintf(line, sizeof line, "Logarithmic Model%11.5f%12.5f", e[8], se[8]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
}

// ;Cluster= with clusters of five consecutive rows: the scores carried to the reported
// parameters (rho and the zero equation's gamma through their Jacobian) give R's J V M V J'.
TEST(CountHeterogeneity, ClusterCorrectedCovarianceMatchesR) {
  const auto& ref = Reference();
  const std::string bio = kBio;
  const std::pair<const char*, std::string> cases[] = {
      {"bio.zip.cor", "POISSON;" + bio + ";ZIP;Rh2=one,fem,ment;Het;Cor;Cluster=cl$"},
      {"bio.nbx", "NEGBIN;" + bio + ";Model=NBX;Rh2=one,ment;Cluster=cl$"},
  };
  for (const auto& [key, command] : cases) {
    SCOPED_TRACE(key);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("CREATE;cl=Int((_OBSNO-1)/5)$\n" + command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at(std::string(key) + ".b"),
                RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(std::string(key) + ".clse"),
                RelativeOrAbsolute(1e-5), "cluster se");
  }
  // The averaged effects of the underreporting model, formed in the criterion's parameters,
  // take the clustered covariance carried back to them: R's delta method with V M V.
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("CREATE;cl=Int((_OBSNO-1)/5)$\nPOISSON;" + bio +
        ";Rh2=one,fem,ment;Het;Cluster=cl;Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("bio.under.probit.cl.b"),
              RelativeOrAbsolute(1e-6), "B");
  ExpectClose(LastTable(0), WithoutOne(ref.at("bio.under.probit.cl.effects")),
              RelativeOrAbsolute(1e-6), "effects");
  ExpectClose(LastTable(1), WithoutOne(ref.at("bio.under.probit.cl.effects.se")),
              RelativeOrAbsolute(1e-5), "clustered standard errors");
}

// On a seeded sample of moderate counts (tests/oracle/count/count_het_moderate.csv, effect sd
// 0.5) the fixed 64-point Hermite rule and glmer's adaptive 25-point rule with an
// observation-level effect integrate alike: b and sigma agree to 1e-3 (on NMES1988, with counts
// up to 89, the fixed rule settles 0.012 away).
TEST(CountHeterogeneity, NormalHeterogeneityAgreesWithAdaptiveQuadrature) {
  const auto& ref = Reference();
  RegressHarness h;
  h.Run("READ;FILE=" + RegressHarness::Fixture("count/count_het_moderate.csv") + "$");
  h.Run("POISSON;Lhs=y;Rhs=one,x1,x2;Het$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ExpectClose(b, ref.at("moderate.het.b"), RelativeOrAbsolute(1e-6), "B");
  const std::vector<double>& glmer = ref.at("moderate.glmer.b");
  ASSERT_EQ(b.size(), glmer.size());
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], glmer[i], 1e-3) << i;
}

// ;Margin=: each evaluation set at its point. The Poisson model with heterogeneity at the
// overall means and at the matrix's point, the heterogeneity integrated (R's delta method at
// each point); the zero-inflated model over groups (;Margin=fem: the women, the men, all) side
// by side, its set of all observations at the overall means as without ;Margin=.
TEST(CountHeterogeneity, EffectsAtTheSetsOfMargin) {
  const auto& ref = Reference();
  {
    RegressHarness h;
    h.Run("READ;FILE=" + RegressHarness::Fixture("count/count_het_moderate.csv") + "$");
    h.Run("MATRIX;xm=[1/0.5/0]$\nPOISSON;Lhs=y;Rhs=one,x1,x2;Het;Margin=xm$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are XM         |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are All Obs.   |")) << h.Dump();
    for (const char* key : {"moderate.atmeans", "moderate.point"})
      EXPECT_TRUE(h.Has(Format("| means is%9.5f.", ref.at(std::string(key) + ".effects.E")[0])))
          << key << "\n"
          << h.Dump();
    const std::vector<double>& e = ref.at("moderate.point.effects");
    const std::vector<double>& se = ref.at("moderate.point.effects.se");
    ExpectClose(LastTable(0), {e[1], e[2]}, RelativeOrAbsolute(1e-6), "effects at the point");
    ExpectClose(LastTable(1), {se[1], se[2]}, RelativeOrAbsolute(1e-5), "standard errors");
  }
  const std::string zip = std::string("POISSON;") + kBio + ";ZIP;Rh2=one,fem,ment;Het";
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(zip + ";Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> at_means = LastTable(0);
  h.Run(zip + ";Margin=fem$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| Observations used for means are FEM=1      |")) << h.Dump();
  EXPECT_TRUE(h.Has("Marginal Effects for")) << h.Dump();
  ExpectClose(LastTable(0), at_means, RelativeOrAbsolute(1e-9), "all observations");
}

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// ;Keep=, ;Res= and ;Prob=: the kept probabilities of the observed counts are the likelihood's
// (their logs add up to LOGL), the residual is y - E[y], and E[y] averages the model's mean.
TEST(CountHeterogeneity, KeptPredictionsAreTheLikelihoodsOwn) {
  const std::string bio = kBio;
  for (const char* model : {";ZIP;Rh2=one,fem,ment;Het", ";Hurdle;Rh2=one,fem,ment;Het",
                            ";Rh2=one,fem,ment;Het", ";Model=NBX;Rh2=one,ment"}) {
    SCOPED_TRACE(model);
    RegressHarness h;
    RegressHarness::LoadCsv("count/biochem.csv");
    const std::string verb =
        std::string(model).find("NBX") != std::string::npos ? "NEGBIN;" : "POISSON;";
    h.Run(verb + bio + model + ";Keep=fit;Res=res;Prob=pr$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> fit = Column("FIT", 915), res = Column("RES", 915),
                              pr = Column("PR", 915), y = Column("ART", 915);
    ASSERT_EQ(pr.size(), 915u);
    double logl = 0.0, mean = 0.0, ymean = 0.0;
    for (std::size_t i = 0; i < pr.size(); ++i) {
      logl += std::log(pr[i]);
      EXPECT_NEAR(res[i], y[i] - fit[i], 1e-12) << i;
      mean += fit[i] / 915.0;
      ymean += y[i] / 915.0;
    }
    EXPECT_NEAR(logl, RegressHarness::Scalar("LOGL"), 1e-8);
    // At the maximum the fitted means average close to the mean count.
    EXPECT_NEAR(mean, ymean, 0.02);
  }
  // ;List: the heterogeneity models list the values they keep, under "Predicted Values".
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem,ment;Het;List;Keep=fit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_TRUE(h.Has("Predicted Values")) << h.Dump();
  const std::vector<double> fit = Column("FIT", 282);
  ASSERT_EQ(fit.size(), 282u);
  char cell[32];
  std::snprintf(cell, sizeof cell, "%12.7f", fit[272]);  // a mean between 1e-4 and 10
  EXPECT_TRUE(h.Has(cell)) << cell << "\n" << h.Dump();
}

TEST(CountHeterogeneity, VuongVerdictIsInconclusiveAtExactly196) {
  EXPECT_STREQ(CountHeterogeneityVuongLine(1.96), "Vuong test is inconclusive.");
  EXPECT_STREQ(CountHeterogeneityVuongLine(-1.96), "Vuong test is inconclusive.");
  EXPECT_STREQ(CountHeterogeneityVuongLine(1.9600001), "Vuong test favors extended model.");
  EXPECT_STREQ(CountHeterogeneityVuongLine(-1.9600001), "Vuong test favors Poisson model.");
}

// A one-observation sample for the criteria.
struct OneObservation {
  CountHeterogeneitySample s;
  OneObservation(double y, double x) {
    s.N = 1;
    s.K1 = 1;
    s.y = {y};
    s.w = {1.0};
    s.x = {x};
    s.logExposure = {0.0};
    s.row = {1};
  }
};

double Criterion(CountHeterogeneityData& d, std::vector<double> b, int* err = nullptr) {
  const int n = static_cast<int>(b.size()) - 1;
  std::vector<double> g(static_cast<std::size_t>(n + 1), 0.0), H(g);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  EvaluateCountHeterogeneityLikelihood({}, Vec1<const double>(b), out, d);
  if (err != nullptr) *err = out.err;
  return out.F;
}

TEST(CountHeterogeneityCriterion, EdgeCases) {
  SelectQuadratureRule(kQuadratureHermite, 64);
  // With s near 0 the likelihood is the Poisson probability at exp(eta).
  {
    OneObservation o(3.0, 1.0);
    CountHeterogeneityData d{.sample = o.s};
    d.shape.K1 = 1;
    d.shape.HeterogeneitySwitch = 1;
    d.b0 = {0.0, 0.2};
    TakeCountHermiteRule(d);
    const double eta = 0.7;
    const double lnP = 3.0 * eta - LogGamma(4.0) - std::exp(eta);
    EXPECT_NEAR(Criterion(d, {0.0, eta, 1e-9}), -lnP, 1e-12);
    // An index of 40 is evaluated as 15.
    EXPECT_DOUBLE_EQ(Criterion(d, {0.0, 40.0, 0.3}), Criterion(d, {0.0, 15.0, 0.3}));
    // A scale that is not positive: 141 before any observation.
    int err = 0;
    Criterion(d, {0.0, eta, 0.0}, &err);
    EXPECT_EQ(err, 141);
    Criterion(d, {0.0, eta, -0.2}, &err);
    EXPECT_EQ(err, 141);
  }
  {
    // The negative binomial's theta <= 0: 141.
    OneObservation o(2.0, 1.0);
    CountHeterogeneityData d{.sample = o.s};
    d.shape.K1 = 1;
    d.shape.HeterogeneitySwitch = 1;
    d.shape.negbin = 1;
    d.b0 = {0.0, 0.2};
    TakeCountHermiteRule(d);
    int err = 0;
    Criterion(d, {0.0, 0.5, 0.0, 0.3}, &err);
    EXPECT_EQ(err, 141);
    Criterion(d, {0.0, 0.5, 2.0, 0.3}, &err);
    EXPECT_EQ(err, 0);
  }
  {
    // A hurdle observation with y = 0 contributes P(q) whatever lambda; with tau form
    // q = tau * eta.
    OneObservation o(0.0, 1.0);
    CountHeterogeneityData d{.sample = o.s};
    d.shape.K1 = 1;
    d.shape.HeterogeneitySwitch = 1;
    d.shape.hurdleSwitch = 1;
    d.b0 = {0.0, 0.2};
    TakeCountHermiteRule(d);
    const double F1 = Criterion(d, {0.0, 0.4, 0.5, 0.8});
    EXPECT_NEAR(F1, -std::log(0.5 * std::erfc(-0.5 * 0.4 / std::sqrt(2.0))), 1e-9);
  }
}

TEST(NegbinXCriterion, ZeroCountsAndTheStartOfDelta) {
  // y = 0 contributes -lambda whatever delta.
  for (const double d : {-3.0, 0.0, 2.5})
    EXPECT_NEAR(NegbinXLogDensity(0.0, 0.4, d).logf, -std::exp(0.4), 1e-12);
  // At t = e^0 = 1, E[y] = lambda / ln 2.
  EXPECT_NEAR(NegbinXLogDensity(2.0, 0.4, 0.0).expected, std::exp(0.4) / std::log(2.0), 1e-12);
  // An index of 35 is evaluated as 30 for either part.
  EXPECT_EQ(NegbinXLogDensity(3.0, 35.0, 0.2).logf, NegbinXLogDensity(3.0, 30.0, 0.2).logf);
  EXPECT_EQ(NegbinXLogDensity(3.0, 0.2, 35.0).logf, NegbinXLogDensity(3.0, 0.2, 30.0).logf);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
