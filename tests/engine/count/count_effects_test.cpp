// The count models' partial effects, kept predictions, per-observation log-likelihoods and
// cluster-robust covariance: Poisson on AER's NMES1988, NB2 on pscl's bioChemists and the
// Box-Cox mean on data drawn from that model, against average partial effects with
// delta-method standard errors formed in R, predict() and dpois()/dnbinom() values,
// sandwich::vcovCL and the cluster sums of the negative binomial's scores
// (tests/oracle/count/make_count_effects_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// The file is read anew on every call and returned by value, so each test holds its own map and
// may keep references into it. Keys join a model prefix and a quantity, such as pois.ape or
// nb2.clse. Lookups go through at(), so a missing key throws and fails the test instead of
// comparing against an empty vector.
std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/count/count_effects_reference.txt");
}

// Column c (0 the effect, 1 its standard error) of the last table printed.
std::vector<double> LastTable(int c) {
  // Reads shared engine state, not a harness, so call it after the run of interest and before
  // another run replaces the rows. Rows are numbered from 1 up to and including count, while
  // columns start at 0.
  std::vector<double> v;
  for (int r = 1; r <= ResultMatrixRows().count; ++r)
    v.push_back(ResultMatrixRows().row[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  return v;
}

// Copies the first rows cells of a named engine variable. An index of 1 or less yields an empty
// vector, and the cell lookup takes the index less one, so variable 2 is read as data column 1.
// Callers pass the row count themselves: 4406 for the NMES data and 915 for the biochemists.
std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// Only entries containing the capitalised word Error count, so other text gathered by the harness
// does not fail a run. Tests that expect a refusal look at Errors() directly instead.
bool NoErrors(const RegressHarness& h) {
  for (const std::string& e : h.Errors())
    if (e.find("Error") != std::string::npos) return false;
  return true;
}

// The format must consume exactly one double, but it may carry literal text around it, which lets
// a test build a whole printed label with its number. The result is cut at 63 characters.
std::string Fixed(double v, const char* format = "%8.4f") {
  char line[64];
  std::snprintf(line, sizeof line, format, v);
  return line;
}

// There is no closing $, so each test appends its options and then the terminator. Effects leave
// out the constant, which puts hospital at index 0 and insur at index 6 of an effect vector.
constexpr const char* kNmes =
    "POISSON;Lhs=visits;Rhs=one,hospital,hpoor,hexcel,chronic,male,school,insur";
constexpr std::int64_t kNmesCells = 900 * 5000;
// Also left open for options. The six mean coefficients take positions 0 to 5 of B, and the
// dispersion terms come after them.
constexpr const char* kBio = "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";

// One body checks three mean functions, so a change to the shared effect code shows up in each.
// The harness is built first, then the data are loaded, then the command runs; LoadCsv and the
// result getters are static and work on state shared between harnesses.
TEST(CountEffects, AveragedEffectsMatchDeltaMethod) {
  const auto ref = Reference();
  struct Case {
    const char* fixture;
    std::string command;
    const char* key;
  };
  const Case cases[] = {
      {"count/nmes.csv", std::string(kNmes) + ";Partial effects$", "pois"},
      {"count/biochem.csv", std::string(kBio) + ";Partial effects$", "nb2"},
      {"count/boxcox.csv", "POISSON;Lhs=yb;Rhs=one,x1,d1;Model=B;Partial effects$", "boxcox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv(c.fixture);
    h.Run(c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::string key = c.key;
    ExpectClose(LastTable(0), ref.at(key + ".ape"), RelativeOrAbsolute(1e-6), "effects");
    // Standard errors are allowed ten times the tolerance of the effects, here and in most tests
    // below.
    ExpectClose(LastTable(1), ref.at(key + ".se"), RelativeOrAbsolute(1e-5), "standard errors");
    EXPECT_TRUE(h.Has("| Effects are averaged over individuals.    |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are All Obs.  |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Sample average conditional mean  " + Fixed(ref.at(key + ".mean")[0])))
        << h.Dump();
    // 0/1 regressors (none in the Box-Cox form) are marked as discrete changes.
    EXPECT_EQ(h.Has("Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]"),
              key != "boxcox")
        << h.Dump();
    // Averaging over individuals gives a single set of effects, so the side-by-side table must not
    // appear.
    EXPECT_FALSE(h.Has("Marginal Effects for")) << h.Dump();
  }
  // The continuous regressors' Poisson effects are mean(lambda) b: hospital, chronic, school.
  const auto& e = ref.at("pois.ape");
  // Both sides come from the reference file, so this checks the oracle against itself and not the
  // engine. Only indices 0, 3 and 5 qualify: the other four regressors are 0/1, and their effect
  // is a difference of two means, to which mean(lambda) b does not apply.
  ExpectClose({e[0], e[3], e[5]}, ref.at("pois.meanlb"), RelativeOrAbsolute(1e-8),
              "mean(lambda) b");
}

TEST(CountEffects, EffectsAtPointsAndTheSideBySideTable) {
  const auto ref = Reference();
  // Two sets (the overall means and a matrix column): each at its point, no side-by-side table.
  std::string column;
  // Joins the point into a column literal, with / between rows: 1.5 and 2 become 1.5/2. Twelve
  // significant digits keep the rounding of the text far below the 1e-6 tolerance; the default
  // four decimals of Fixed would not.
  for (double v : ref.at("pois.menx")) column += (column.empty() ? "" : "/") + Fixed(v, "%.12g");
  {
    // The inner block ends this harness before the next one is built.
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run("MATRIX;xm=[" + column + "]$\n" + kNmes + ";Margin=xm$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    // The set at xm is printed after the one at the overall means, so LastTable sees xm only. The
    // numbers of the first set are not compared here.
    ExpectClose(LastTable(0), ref.at("pois.men"), RelativeOrAbsolute(1e-6), "effects");
    ExpectClose(LastTable(1), ref.at("pois.men.se"), RelativeOrAbsolute(1e-5), "standard errors");
    EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are XM        |")) << h.Dump();
    EXPECT_FALSE(h.Has("Marginal Effects for")) << h.Dump();
  }
  // Three sets (the women, the men, all): the table side by side.
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/nmes.csv");
  // A 0/1 variable after Margin splits the sample by its values, where a matrix name supplies a
  // point. With the overall set this makes three, which is what brings out the side-by-side table.
  h.Run(std::string(kNmes) + ";Margin=male$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_TRUE(h.Has("| Observations used for means are MALE=0    |")) << h.Dump();
  EXPECT_TRUE(h.Has("| Observations used for means are MALE=1    |")) << h.Dump();
  EXPECT_TRUE(h.Has("Marginal Effects for")) << h.Dump();
}

TEST(CountEffects, BoxCoxMeanMatchesOptim) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/boxcox.csv");
  h.Run("POISSON;Lhs=yb;Rhs=one,x1,d1;Model=B$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // The estimates are compared before the likelihood, so a shift in the optimum shows as a
  // coefficient difference. Near a maximum the likelihood is flat and would barely move for a
  // small error in B.
  ExpectClose(RegressHarness::Matrix("B"), ref.at("boxcox.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("boxcox.bse"), RelativeOrAbsolute(1e-5),
              "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("boxcox.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Poisson/Box-Cox Model")) << h.Dump();
}

TEST(CountEffects, KeptValuesAndObservationLogLikelihoods) {
  const auto ref = Reference();
  {
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run(std::string(kNmes) + ";Keep=fit;Res=res$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    // Engine names are looked up in upper case although the command spells them fit and res. Three
    // rows are enough to catch a shift by one observation, since row 1 must match the first
    // reference value.
    ExpectClose(Column("FIT", 3), ref.at("pois.fit3"), RelativeOrAbsolute(1e-6), "fitted");
    ExpectClose(Column("RES", 3), ref.at("pois.res3"), RelativeOrAbsolute(1e-6), "residuals");
    ExpectClose(Column("LOGL_OBS", 3), ref.at("pois.logl3"), RelativeOrAbsolute(1e-6), "LOGL_OBS");
    // Adding up all 4406 rows ties the kept column to the reported total, so rows beyond the three
    // compared above are covered as well. If the column were missing, the sum would stay 0 and the
    // comparison with LOGL would fail.
    double sum = 0.0;
    for (double v : Column("LOGL_OBS", 4406)) sum += v;
    EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-6);
  }
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kBio) + ";List$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_TRUE(h.Has("Predicted Values")) << h.Dump();
  // LOGL_OBS is read here after a run with List alone, without Keep or Res, so filling it must not
  // depend on those options.
  ExpectClose(Column("LOGL_OBS", 3), ref.at("nb2.logl3"), RelativeOrAbsolute(1e-6), "LOGL_OBS");
  double sum = 0.0;
  for (double v : Column("LOGL_OBS", 915)) sum += v;
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-6);
}

TEST(CountEffects, ClusteredCovarianceMatchesR) {
  const auto ref = Reference();
  struct Case {
    const char* fixture;
    std::string commands;
    const char* se;
  };
  // Clusters are blocks of consecutive rows. With a divisor of 10, rows 1 to 10 get 0 and row 11
  // gets 1, so 4406 rows form 441 clusters, the last holding 6. With 5, the 915 rows form 183 full
  // clusters. Subtracting 1 first keeps the first block as long as the others.
  const Case cases[] = {
      {"count/nmes.csv", "CREATE;cl=Int((_OBSNO-1)/10)$\n" + std::string(kNmes) + ";Cluster=cl$",
       "pois.clse"},
      {"count/biochem.csv", "CREATE;cl=Int((_OBSNO-1)/5)$\n" + std::string(kBio) + ";Cluster=cl$",
       "nb2.clse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv(c.fixture);
    h.Run(c.commands);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    // Clustering changes the covariance and not the estimates, so only the standard errors are
    // compared.
    ExpectClose(RegressHarness::StandardErrors(), ref.at(c.se), RelativeOrAbsolute(1e-6), "se");
    EXPECT_TRUE(h.Has("Standard errors clustered on")) << h.Dump();
  }
}

TEST(CountDispersion, HeterogeneousDispersionMatchesOptim) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(std::string(kBio) + ";Hfn=fem,ment;Table=hnb$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("hnb.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("hnb.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("hnb.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at("hnb.alpha")[0], 1e-6);
  const auto& b = ref.at("hnb.b");
  // With two Hfn variables B holds nine values: six mean coefficients at 0 to 5, the dispersion
  // constant at 6 and the two slopes at 7 and 8. DELTANB must repeat just those last two.
  ExpectClose(RegressHarness::Matrix("DELTANB"), {b[7], b[8]}, RelativeOrAbsolute(1e-6), "DELTANB");
  // The label is part of the format, so the number, its width and the 2 degrees of freedom, one
  // for each Hfn variable, are matched as one piece of text.
  EXPECT_TRUE(h.Has(Fixed(ref.at("hnb.wald")[0], "Wald test for dispersion %9.1f [ 2]")))
      << h.Dump();
  EXPECT_TRUE(h.Has("Heterogeneity in dispersion parameter")) << h.Dump();
  EXPECT_TRUE(h.Has("NB v. Poisson")) << h.Dump();
  // ;Table= keeps the model for MAKE.
  const int slot = FindStoredModel(EngineName("HNB"));
  // Slot 0 or below means that no model is stored under the name, so this has to stop the test
  // before the slot is used as an index.
  ASSERT_GT(slot, 0);
  const StoredModel& m = ModelResultsStore.model[static_cast<std::size_t>(slot)];
  EXPECT_EQ(m.label, EngineName("Neg.Bin."));
  // Six mean coefficients, one dispersion constant and two Hfn slopes make nine.
  EXPECT_EQ(m.parameter_count, 9);
}

TEST(PolyaAeppli, FitAndEffectsMatchOptim) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=P;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("pa.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("pa.bse"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("pa.logl")[0], 1e-6);
  EXPECT_TRUE(h.Has("Polya-Aeppli Model")) << h.Dump();
  // The ratio is matched as printed text, rounded to four decimals, so it checks the output line;
  // the estimate itself is covered by the comparison of B.
  EXPECT_TRUE(h.Has(Fixed(ref.at("pa.ratio")[0], "Overdispersion = Variance/Mean =%7.4f")))
      << h.Dump();
  // The effects: the Poisson ones over 1 - theta.
  ExpectClose(LastTable(0), ref.at("pa.ape"), RelativeOrAbsolute(1e-6), "effects");
  ExpectClose(LastTable(1), ref.at("pa.se"), RelativeOrAbsolute(1e-5), "effect standard errors");
}

// The probabilities against a sum over the number of clusters (also at lambda = 800, where
// exp(-lambda) underflows), and the derivatives against central differences.
TEST(PolyaAeppli, ProbabilitiesAndDerivatives) {
  const auto ref = Reference();
  const auto& c = ref.at("pa.cases");
  const auto& want = ref.at("pa.logp");
  // Cases are stored flat as triples of lambda, rho and y, so case 2 occupies entries 6, 7 and 8.
  // The number of expected values sets the loop length, so the case list needs three entries for
  // each.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double lambda = c[3 * i], rho = c[3 * i + 1];
    const int y = static_cast<int>(c[3 * i + 2]);
    SCOPED_TRACE(y);
    const PolyaAeppliTerm t = PolyaAeppliLogProbability(y, lambda, rho);
    // The tolerance is relative but never falls below 1e-8: a log probability of -800 allows 8e-6,
    // one of -0.5 allows 1e-8.
    EXPECT_NEAR(t.logp, want[i], 1e-8 * std::max(1.0, std::fabs(want[i])));
    // The derivatives are taken with respect to the log of lambda and the logit of rho, so rho =
    // 0.5 becomes a = 0. Rho must lie strictly between 0 and 1, or the logarithm is not finite.
    const double h = 1e-6, a = std::log(rho / (1.0 - rho));
    // Maps both unbounded parameters back to lambda and rho, so that one can be moved while the
    // other stays fixed.
    auto at = [&](double idx, double aa) {
      return PolyaAeppliLogProbability(y, std::exp(idx), 1.0 / (1.0 + std::exp(-aa))).logp;
    };
    const double idx = std::log(lambda);
    // The allowance grows with lambda, to 8e-3 at 800, because large log probabilities lose digits
    // when two nearby values are subtracted and divided by a tiny step.
    EXPECT_NEAR(t.didx, DifferenceQuotient([&](double x) { return at(x, a); }, idx, h),
                1e-5 * std::max(1.0, lambda));
    EXPECT_NEAR(t.da, DifferenceQuotient([&](double x) { return at(idx, x); }, a, h),
                1e-5 * std::max(1.0, lambda));
  }
}

TEST(GeneralizedPoisson, FormsMatchOptimWithEffectsAtTheMeans) {
  const auto ref = Reference();
  struct Case {
    const char* model;
    const char* key;
    const char* title;
  };
  // Model codes and reference keys do not line up by name: GP uses gp2, while GP2 uses gp2p. The
  // title with (P) does not contain the plain title, so the title check tells the two families
  // apart.
  const Case cases[] = {
      {"GP", "gp2", "Generalized Poisson Model"},
      {"GO", "gp5", "Generalized Poisson Model"},
      {"GP1", "gp1p", "Generalized Poisson (P) Model"},
      {"GP2", "gp2p", "Generalized Poisson (P) Model"},
      {"GPP", "gpp", "Generalized Poisson (P) Model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=") + c.model +
          ";Partial effects$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::string key = c.key;
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6), "B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".bse"), RelativeOrAbsolute(1e-5),
                "se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has("Tests of Model Restrictions on Gen.Pois")) << h.Dump();
    // Unlike the plain Poisson fit, these models answer Partial effects with effects at the means,
    // so the reference values under pe are taken at that point and are not averages.
    EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
    ExpectClose(LastTable(0), ref.at(key + ".pe"), RelativeOrAbsolute(1e-6), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".pese"), RelativeOrAbsolute(1e-5),
                "effect standard errors");
  }
}

// fem and ment are in both equations: each shows the sum of its two effects in both sections.
TEST(ZeroInflatedEffects, CombinedEffectsMatchDerivativesOfTheMean) {
  const auto ref = Reference();
  for (const char* link : {"logit", "probit"}) {
    SCOPED_TRACE(link);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/biochem.csv");
    // ZIP alone selects logit splitting and ZIP=N probit. The loop variable is a char pointer, so
    // it is wrapped in a string to compare text and not addresses.
    h.Run(std::string("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP") +
          (std::string(link) == "probit" ? "=N" : "") + ";Partial effects$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    const std::string key = std::string("zipe.") + link;
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-5), "B");
    ExpectClose(LastTable(0), ref.at(key + ".ape"), RelativeOrAbsolute(1e-5), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".se"), RelativeOrAbsolute(1e-4), "standard errors");
    EXPECT_TRUE(h.Has("| Effects of common variables in two part   |")) << h.Dump();
    EXPECT_TRUE(h.Has("| models are added to obtain partial effect.|")) << h.Dump();
    EXPECT_TRUE(h.Has("Zero Inflation Probability")) << h.Dump();
  }
}

TEST(HurdleListing, RowsAndKeptValuesMatchPredict) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(
      "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;List;Keep=hfit;Res=hres;"
      "Prob=hprob;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_TRUE(h.Has("List of outcomes and estimated probabilities")) << h.Dump();
  // The listing follows the effects.
  const std::string dump = h.Dump();
  // If the effects heading were absent, find would return npos and this would fail. An absent
  // listing would pass here, which is why its presence is checked first.
  EXPECT_LT(dump.find("Effects in Count Model Equation"),
            dump.find("List of outcomes and estimated probabilities"))
      << dump;
  EXPECT_TRUE(h.Has("Indiv.    Y(i)   Fitted   Residual  HurdleFi[0]  CountPi[0]   Prob[yi]"))
      << h.Dump();
  const int rows[] = {1, 2, 3, 600, 601, 602};
  std::vector<double> fit, res, prob;
  const std::vector<double> all_fit = Column("HFIT", 915), all_res = Column("HRES", 915),
                            all_prob = Column("HPROB", 915);
  // Guards the indexing below, which reaches element 601.
  ASSERT_EQ(all_fit.size(), 915u);
  for (int r : rows) {
    const auto u = static_cast<std::size_t>(r - 1);
    fit.push_back(all_fit[u]);
    res.push_back(all_res[u]);
    prob.push_back(all_prob[u]);
  }
  ExpectClose(fit, ref.at("hurdle.fit"), RelativeOrAbsolute(1e-6), "fitted");
  ExpectClose(res, ref.at("hurdle.res"), RelativeOrAbsolute(1e-6), "residual");
  ExpectClose(prob, ref.at("hurdle.prob"), RelativeOrAbsolute(1e-6), "probability");
  // The printed row of observation 600.
  char line[96];
  // Index 3 is observation 600, the fourth entry of rows. The widths add up to 70 characters, so
  // the line fits the buffer, and it must match the listing character for character.
  std::snprintf(line, sizeof line, "%6d%8.2f%9.2f%11.2f%13.6f%12.6f%11.6f", 600,
                ref.at("hurdle.y")[3], ref.at("hurdle.fit")[3], ref.at("hurdle.res")[3],
                ref.at("hurdle.p0h")[3], ref.at("hurdle.p0")[3], ref.at("hurdle.prob")[3]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
}

// Every regressor is in both equations: five count effects, five hurdle effects, five sums.
TEST(HurdleEffects, EffectsMatchDerivativesOfTheMean) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  // No Rh2 is given, so the hurdle equation takes over the count regressors, which is what puts
  // each of them in both equations.
  h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("hurdlee.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(LastTable(0), ref.at("hurdlee.ape"), RelativeOrAbsolute(1e-5), "effects");
  ExpectClose(LastTable(1), ref.at("hurdlee.se"), RelativeOrAbsolute(1e-4), "standard errors");
  EXPECT_TRUE(h.Has("Effects in Binary Hurdle Equation")) << h.Dump();
  EXPECT_TRUE(h.Has("Combined effect is the sum of the two parts")) << h.Dump();
}

// ;EPA=cat: the categories 1 to 3 of cat = 1 + kid5 as count-equation dummies; ALPHAFE holds
// b_ONE + delta_k and b_ONE, and the dummies leave B.
TEST(ZeroInflatedCategories, FixedEffectsMatchZeroinfl) {
  const auto ref = Reference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  // kid5 is left out of Rhs because the category dummies and the constant already determine it
  // exactly; with both, the coefficients would not be identified. Adding 1 moves the childless
  // rows into category 1.
  h.Run(
      "CREATE;cat=1+kid5$\nPOISSON;Lhs=art;Rhs=one,fem,mar,phd,ment;Rh2=one,fem,ment;ZIP;"
      "EPA=cat$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("epa.logl")[0], 1e-6);
  ExpectClose(RegressHarness::Matrix("B"), ref.at("epa.b"), RelativeOrAbsolute(1e-5), "B");
  ExpectClose(RegressHarness::Matrix("ALPHAFE"), ref.at("epa.alphafe"), RelativeOrAbsolute(1e-5),
              "ALPHAFE");
  EXPECT_TRUE(h.Has("Fixed effects based on index variable CAT")) << h.Dump();
  EXPECT_TRUE(h.Has("CAT001")) << h.Dump();
}

// Rows the sample skips (a missing regressor with SKIP) carry no category: the fit equals the
// one on the sample without those rows.
TEST(ZeroInflatedCategories, SkippedRowsAreLeftOutOfTheCategories) {
  const char* fit = "POISSON;Lhs=art;Rhs=one,fem,mar,phd2,ment;Rh2=one,fem,ment;ZIP;EPA=cat$";
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  // The missing code goes into a copy, so phd keeps its values. Exactly the rows with ment above
  // 40 are marked, the same rows the later REJECT removes.
  h.Run("CREATE;cat=1+kid5;phd2=phd$\nCREATE;if(ment>40)phd2=-999$\nSKIP$");
  h.Run(fit);
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // Saved now because the second fit overwrites these results.
  const double logl = RegressHarness::Scalar("LOGL");
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> alpha = RegressHarness::Matrix("ALPHAFE");
  h.Run("REJECT;ment>40$");
  h.Run(fit);
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  // Both fits use the same rows and the same model, so they should agree far more closely than an
  // engine fit agrees with R.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-9);
  ExpectClose(RegressHarness::Matrix("B"), b, RelativeOrAbsolute(1e-9), "B");
  ExpectClose(RegressHarness::Matrix("ALPHAFE"), alpha, RelativeOrAbsolute(1e-9), "ALPHAFE");
  h.Run("NOSKIP$");  // the setting outlives the harness
}

std::map<std::string, std::vector<double>> TwoPartReference() {
  return testing::ReadReference("tests/oracle/count/two_part_effects_reference.txt");
}

// ;Margin=matrix on the two-part models (zero-inflated Poisson with logit splitting, NB with
// probit splitting, Poisson logit hurdle): the point holds the count regressors, then the
// splitting (or hurdle) variables; the second set is evaluated at that point (the women's
// means; for the hurdle equation the men's), the common variables' effects added.
TEST(TwoPartEffects, EffectsAtAPointMatchCentralDifferences) {
  const auto ref = TwoPartReference();
  struct Case {
    const char* key;
    const char* point;
    const char* command;
  };
  // The negative binomial case borrows the point of the zero-inflated Poisson, since both have the
  // same count and splitting variables; its effects and errors have keys of their own.
  const Case cases[] = {
      {"zipm", "zipm",
       "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP;Margin=xm$"},
      {"zinbm", "zipm",
       "NEGBIN;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Rh2=one,fem,ment;ZIP=N;Margin=xm$"},
      {"hurdlem", "hurdlem", "POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Hurdle;Margin=xm$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string key = c.key;
    std::string column;
    for (double v : ref.at(std::string(c.point) + ".point"))
      column += (column.empty() ? "" : "/") + Fixed(v, "%.12g");
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run("MATRIX;xm=[" + column + "]$\n" + c.command);
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    ExpectClose(LastTable(0), ref.at(key + ".pe"), RelativeOrAbsolute(1e-5), "effects");
    ExpectClose(LastTable(1), ref.at(key + ".se"), RelativeOrAbsolute(1e-4), "standard errors");
    EXPECT_TRUE(h.Has("| They are computed at the means of the Xs. |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are XM        |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Conditional Mean at Sample Point " + Fixed(ref.at(key + ".mean")[0])))
        << h.Dump();
    EXPECT_TRUE(h.Has("| models are added to obtain partial effect.|")) << h.Dump();
    EXPECT_FALSE(h.Has("Marginal Effects for")) << h.Dump();
  }
}

// ;Margin=fem: the women, the men and all, three sets side by side, where the total of MENT
// (in both equations) is its combined effect, not twice it; a matrix with the wrong number of
// values for the effect list is refused and nothing is printed for it.
TEST(TwoPartEffects, GroupSetsAndABadPoint) {
  for (const char* model : {";Rh2=one,fem,ment;ZIP", ";Hurdle"}) {
    SCOPED_TRACE(model);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/biochem.csv");
    h.Run(std::string("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment") + model + ";Margin=fem$");
    ASSERT_TRUE(NoErrors(h)) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are FEM=0     |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are FEM=1     |")) << h.Dump();
    EXPECT_TRUE(h.Has("| Observations used for means are All Obs.  |")) << h.Dump();
    EXPECT_TRUE(h.Has("Marginal Effects for")) << h.Dump();
    // The last set printed is All Obs., the last column of the table; MENT's combined effect
    // is the last row of its table.
    const std::string dump = h.Dump();
    // Finds the first row with this label and cuts it at the line break, so the number sought next
    // cannot be found in another row.
    const std::size_t total = dump.find("| MENT    *|");
    ASSERT_NE(total, std::string::npos) << dump;
    const std::string line = dump.substr(total, dump.find('\n', total) - total);
    EXPECT_NE(line.find(Fixed(LastTable(0).back(), "%9.5f") + " |"), std::string::npos)
        << line << "\n"
        << dump;

    RegressHarness bad(kNmesCells);
    RegressHarness::LoadCsv("count/biochem.csv");
    // Three values cannot cover even the five count regressors, so the point is refused with
    // either second equation.
    bad.Run(std::string("MATRIX;xm=[1/2/3]$\nPOISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment") +
            model + ";Margin=xm$");
    ASSERT_FALSE(bad.Errors().empty()) << bad.Dump();
    EXPECT_FALSE(bad.Has("Conditional Mean at Sample Point")) << bad.Dump();
  }
}

// ;EPA=cat with effects: the category dummies are count regressors of the fitted model, so
// the averaged effects take them into the mean and list them; fem and ment (also splitting
// variables) show their combined effects in both sections.
TEST(TwoPartEffects, CategoryDummiesInTheZeroInflatedEffects) {
  const auto ref = TwoPartReference();
  RegressHarness h(kNmesCells);
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run(
      "CREATE;cat=1+kid5$\nPOISSON;Lhs=art;Rhs=one,fem,mar,phd,ment;Rh2=one,fem,ment;ZIP;"
      "EPA=cat;Partial effects$");
  ASSERT_TRUE(NoErrors(h)) << h.Dump();
  ExpectClose(LastTable(0), ref.at("epae.ape"), RelativeOrAbsolute(1e-5), "effects");
  ExpectClose(LastTable(1), ref.at("epae.se"), RelativeOrAbsolute(1e-4), "standard errors");
  EXPECT_TRUE(h.Has("| Sample average conditional mean  " + Fixed(ref.at("epae.mean")[0])))
      << h.Dump();
  // Category 3 is the last to get a dummy; the remaining category is the base carried by the
  // constant.
  EXPECT_TRUE(h.Has("CAT003")) << h.Dump();
}

TEST(CountEffects, FormsNotBuiltAnswer890) {
  // Each command joins options that work separately elsewhere or asks for a limit. EPA, for
  // instance, is accepted with averaged effects above but refused with Margin.
  const char* const commands[] = {
      "GAMMA;Lhs=visits;Rhs=one,chronic;Limit=3$",
      "POISSON;Lhs=visits;Rhs=one,chronic;ZIP;Hurdle$",
      "CREATE;cat=1+male$\nPOISSON;Lhs=visits;Rhs=one,chronic;ZIP;EPA=cat;Margin=male$",
      "POISSON;Lhs=visits;Rhs=one,chronic;Model=GP;Limit=3$",
  };
  for (const char* c : commands) {
    SCOPED_TRACE(c);
    RegressHarness h(kNmesCells);
    RegressHarness::LoadCsv("count/nmes.csv");
    h.Run(c);
    ASSERT_FALSE(h.Errors().empty()) << h.Dump();
    // The digits are sought anywhere in the dump, so the check that an error was raised has to
    // come first.
    EXPECT_NE(h.Dump().find("890"), std::string::npos) << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
