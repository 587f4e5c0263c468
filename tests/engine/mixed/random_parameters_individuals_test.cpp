// The individual results of the random-parameters forms and their effects at the means: the
// conditional means and standard deviations of the random parameters (BETA_I, SDBETA_I, the dot
// mark, the capacity), the fitted values, predictions and residuals at each individual's own
// parameters, the kept variables and the listing, and the partial effects at the means with
// their delta-method errors, against R
// (tests/oracle/mixed/make_random_parameters_individuals_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

// Converts the int positions used here to an index type. The argument must not be negative,
// because the conversion would wrap it to a huge index.
std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// A missing key is reported as a non-fatal failure that names it, since gtest's fatal assertions
// need a function returning void. The empty vector is still returned, so the caller's comparison
// runs on.
const Vec& Ref(const std::string& key) {
  const Vec& v =
      ReferenceValues("tests/oracle/mixed/random_parameters_individuals_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

// The estimates and covariances come from a separate reference file. EffectsAtTheMeansEqualR takes
// its b and varb from here and the effects computed at them from Ref.
const Vec& FitRef(const std::string& key) {
  return ReferenceValues("tests/oracle/mixed/random_parameters_reference.txt", key);
}

// The name is relative to tests/scripts, so a data set kept elsewhere is reached with a path such
// as ../oracle/mixed/negbinx_panel.csv.
void Load(RegressHarness& h, const std::string& file) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/" + file + "$");
}

// The last fit's criterion evaluated with curvature at the full vector p (0-based, no
// restrictions), which leaves the individuals' tables; fit.b becomes p.
void EvaluateAt(const Vec& p) {
  // Bound by reference to the global last run, so what is written here is what PeriodValues and
  // the tests read afterwards.
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  const int n = static_cast<int>(p.size());
  // Slot 0 is a filler that puts parameter j at fit.b[j]. n counts the parameters without it.
  fit.b.assign(1, 0.0);
  fit.b.insert(fit.b.end(), p.begin(), p.end());
  // Slot 0 is spare here too. With n = 5, g gets 6 entries and H gets 7 * 7 + 1 = 50, all starting
  // at zero.
  Vec g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({.curvature = true}, Vec1<const double>(fit.b.data(), n), out,
                                    fit.sample);
  // A fatal assertion leaves only this helper, not the test that called it. After an error the
  // store below is skipped and the test still goes on to its comparisons.
  ASSERT_EQ(out.err, 0);
  // Has to follow the pass above, whose tables it stores. The tests then read the individuals'
  // record and the matrices BETA_I and SDBETA_I as values at p.
  StoreRandomParameterIndividuals(LastRandomParametersModel(), fit);
}

// Every kept period's values at the individuals' parameters.
std::vector<IndividualPeriodValues> PeriodValues() {
  // Works from whatever the global last run holds at the moment of the call. Tests that overwrite
  // fit.b or the individuals' copy must do so before calling this.
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const RandomParametersSample& S = fit.sample;
  std::vector<IndividualPeriodValues> v;
  // Individuals count from 1 while S.first is indexed from 0, so individual i owns the periods
  // from first[i - 1] up to but not including first[i]. With first = 1, 5, ... individual 1 has
  // periods 1 to 4.
  for (int i = 1; i <= S.N; ++i) {
    // Computed once per individual, since all its periods share the same parameters.
    const Vec beta = IndividualParameters(LastRandomParametersModel(), fit, i);
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t)
      v.push_back(EvaluateIndividualPeriod(LastRandomParametersModel(), fit, t, beta));
  }
  return v;
}

// The pointer to member picks one value out of each period, in the order of v, so a whole column
// can be compared with a reference vector in one call.
Vec Field(const std::vector<IndividualPeriodValues>& v, double IndividualPeriodValues::*f) {
  Vec out;
  for (const auto& p : v) out.push_back(p.*f);
  return out;
}

// ---- the conditional means and the values at them ----

struct IndividualCase {
  const char* data;
  const char* command;
  // Prefix of the entries in the reference file, such as epil.beta_i and epil.fitted.
  const char* key;
};

// The command supplies the sample, the draws and the model, while the parameters are replaced by
// the reference's fixed vector. Agreement with R therefore does not hinge on where the optimizer
// stopped.
TEST(RandomParametersIndividuals, ConditionalMeansAndFittedValuesEqualR) {
  const IndividualCase cases[] = {
      {"random_parameters_epil.csv",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=1000;HALTON;Pds=4$", "epil"},
      {"random_parameters_ohio.csv",
       "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$", "ohio"},
  };
  for (const IndividualCase& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    EvaluateAt(Ref(key + ".fixed"));
    const RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
    ExpectVectorNear(R.mean, Ref(key + ".beta_i"), 1e-8, "E[beta_i]");
    ExpectVectorNear(R.sd, Ref(key + ".sdbeta_i"), 1e-8, "sd[beta_i]");
    // The same numbers are checked twice, in the record and in the matrices the user sees, so a
    // slip in copying one to the other shows up.
    ExpectVectorNear(RegressHarness::Matrix("BETA_I"), Ref(key + ".beta_i"), 1e-8, "BETA_I");
    ExpectVectorNear(RegressHarness::Matrix("SDBETA_I"), Ref(key + ".sdbeta_i"), 1e-8, "SDBETA_I");
    const auto v = PeriodValues();
    ExpectVectorNear(Field(v, &IndividualPeriodValues::fitted), Ref(key + ".fitted"), 1e-8,
                     "fitted");
    ExpectVectorNear(Field(v, &IndividualPeriodValues::residual), Ref(key + ".residual"), 1e-8,
                     "residual");
    if (key == "epil")
      ExpectVectorNear(Field(v, &IndividualPeriodValues::prediction), Ref(key + ".prediction"),
                       1e-8, "prediction");
  }
}

// The censored regression and the ordered model at given individual constants.
TEST(RandomParametersIndividuals, TobitAndOrderedValuesAtGivenParametersEqualR) {
  // before is a plain command to run first, or an empty string for none. N * T is the number of
  // periods expected back.
  struct Case {
    const char* data;
    const char* before;
    const char* command;
    const char* key;
    int N, T;
    double first, step;  // the constants: first + (i - 1) step
  };
  // The constants are multiples of 1/64 or 1/8, so the later cast to float loses nothing. Tobit
  // runs from -0.515625 at i = 1 to 1.03125 at i = 100, and ordered from -0.875 to 0.125 at i = 9.
  const Case cases[] = {
      {"random_parameters_tobit.csv", "", "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=5;Pds=5$",
       "tobit", 100, 5, 0.25 - 49.0 / 64.0, 1.0 / 64.0},
      {"random_parameters_wine.csv", "ORDERED;Lhs=r;Rhs=one,temp,contact$",
       "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;HALTON;Pds=8$", "ordered", 9, 8,
       -1.0 + 1.0 / 8.0, 1.0 / 8.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h, c.data);
    if (*c.before != 0) h.Run(c.before);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    // Comes before the constants are set by hand, because this call stores the individuals of its
    // own pass.
    EvaluateAt(Ref(key + ".fixed"));
    RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
    // Guards the writes below: the copy must hold one entry for each of the N individuals, which
    // is one random parameter apiece.
    ASSERT_EQ(R.copied, c.N);
    for (int i = 1; i <= c.N; ++i)
      R.copy[Z(i - 1)] = static_cast<float>(c.first + (i - 1) * c.step);
    const auto v = PeriodValues();
    // Checks that no period was dropped, 500 for tobit and 72 for ordered, before values are
    // matched by position.
    ASSERT_EQ(v.size(), Z(c.N * c.T));
    ExpectVectorNear(Field(v, &IndividualPeriodValues::fitted), Ref(key + ".fitted"), 1e-8,
                     "fitted");
    ExpectVectorNear(Field(v, &IndividualPeriodValues::residual), Ref(key + ".residual"), 1e-8,
                     "residual");
    if (key == "tobit")
      ExpectVectorNear(Field(v, &IndividualPeriodValues::prediction), Ref(key + ".prediction"),
                       1e-8, "prediction");
  }
}

// The grouped regression, NB-X and the selection model at given parameters (by variable and
// equation; the tail from the reference) with individual i's constant -0.5 + (i - 1) / 128
// (tests/oracle/mixed/make_random_parameters_pass_oracle.R).
TEST(RandomParametersIndividuals, GroupedNegbinXAndSelectionValuesAtGivenParametersEqualR) {
  // Reads a third reference file and returns the vector by value. As in Ref, a missing key is a
  // non-fatal failure.
  const auto ref = [](const std::string& key) {
    const Vec& v = ReferenceValues("tests/oracle/mixed/random_parameters_pass_reference.txt", key);
    EXPECT_FALSE(v.empty()) << key;
    return v;
  };
  struct Coefficient {
    const char* name;
    // Compared only when the sample carries an equation list; the entries of one-equation forms
    // hold 0 here and are matched by name alone.
    int equation;
    double value;
  };
  struct Case {
    const char* data;
    const char* before;
    const char* command;
    const char* key;
    int N;
    std::vector<Coefficient> fixed;
    // Values for the parameters that follow the layout's core, in order; empty when the form has
    // none to set.
    Vec tail;
    double tolerance;  // the engine's normal cdf (~1e-9); the selection index its own probit's
  };
  // The cells are built with the same cut points that Limits passes: y = 1.0 gives 1 + 1 + 0 = 2,
  // so the codes run from 1 to 3.
  const Case cases[] = {
      {"random_parameters_tobit.csv",
       "CREATE;cell=1+(y>0.5)+(y>1.5)$\r\nGROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5$",
       "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=5;Pds=5$",
       "grouped",
       100,
       {{"X1", 0, 0.8}, {"X2", 0, -0.4}},
       {0.9},
       1e-8},
      {"../oracle/mixed/negbinx_panel.csv",
       "",
       "NEGBIN;Lhs=y;Rhs=one,x1;Model=NBX;Rh2=one,x2;RPM;FCN=one(N);PTS=5;Pds=5$",
       "nbx",
       200,
       {{"X1", 1, 0.5}, {"ONE", 2, -0.4}, {"X2", 2, 0.7}},
       {},
       1e-12},
      {"random_parameters_bivariate.csv",
       "PROBIT;Lhs=d;Rhs=one,z;Hold$",
       "SELECT;Lhs=ys;Rhs=one,x1;RPM;FCN=one(N);PTS=5;Pds=5$",
       "selection",
       200,
       {{"X1", 0, 0.6}},
       {0.8, 0.5},
       1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h, c.data);
    if (*c.before != 0) h.Run(c.before);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    // Parameters are overwritten in place and the criterion is not evaluated again. PeriodValues
    // reads fit.b and the copy directly, and entries not set below keep the fitted values.
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    const RandomParametersModelRecord& M = LastRandomParametersModel();
    const RandomParametersLayout& Y = fit.sample.layout;
    const bool two = !fit.sample.equation.empty();
    for (const Coefficient& f : c.fixed) {
      // Position counted from 1, with 0 meaning not found. The name alone is not enough in a
      // two-equation form: NB-X has a constant in both equations, and only the one of equation 2
      // is to become -0.4.
      int at = 0;
      for (int j = 1; j <= Y.KX; ++j)
        if (M.regressors[Z(j - 1)] == FindVariable(EngineName(f.name)) &&
            (!two || fit.sample.equation[Z(j - 1)] == f.equation))
          at = j;
      ASSERT_GT(at, 0) << f.name;
      fit.b[Z(at)] = f.value;
    }
    // The tail starts just past the core in 1-based positions. For the selection model, 0.8 goes
    // to Core() + 1 and 0.5 to Core() + 2.
    for (std::size_t m = 0; m < c.tail.size(); ++m) fit.b[Z(Y.Core() + 1) + m] = c.tail[m];
    RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
    ASSERT_EQ(R.copied, c.N);
    // Steps of 1/128 are exact in float: individual 1 gets -0.5 and individual 200 gets 1.0546875.
    for (int i = 1; i <= c.N; ++i) R.copy[Z(i - 1)] = static_cast<float>(-0.5 + (i - 1) / 128.0);
    const auto v = PeriodValues();
    ExpectVectorNear(Field(v, &IndividualPeriodValues::prediction), ref(key + ".prediction"),
                     c.tolerance, "prediction");
    // The grouped form gives only a prediction. Its fitted value and residual must both be the
    // missing code in every period, so there is nothing further to compare.
    if (key == "grouped") {
      for (const auto& p : v) EXPECT_TRUE(IsMissingValue(p.fitted) && IsMissingValue(p.residual));
      continue;
    }
    ExpectVectorNear(Field(v, &IndividualPeriodValues::fitted), ref(key + ".fitted"), c.tolerance,
                     "fitted");
    if (key == "selection")
      ExpectVectorNear(Field(v, &IndividualPeriodValues::residual), ref(key + ".residual"),
                       c.tolerance, "residual");
  }
}

// ;Par on the random-parameters frontier (plain, with a mean list of u) and grouped regression,
// as on TOBIT and REGRESS: the fit is the one without it, B and VARB hold every parameter (the
// variance parameters included) and BETA_I the individuals' conditional means.
TEST(RandomParametersIndividuals, ParKeepsEveryParameterAndTheIndividuals) {
  struct Case {
    const char* data;
    const char* before;
    const char* command;
    // Expected length of BETA_I; 0 means that only its not being empty is checked.
    std::size_t individuals;
  };
  // The commands leave off the closing $, because the loop below adds either "$" or ";Par$".
  const Case cases[] = {
      {"frontier_panel.csv", "FRONTIER;Lhs=y;Rhs=one,x1,x2$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=10;HALTON;Pds=5", 0},
      {"frontier_truncated_panel.csv", "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Par$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;RPM;FCN=one(N);PTS=10;HALTON;Pds=5", 0},
      {"random_parameters_tobit.csv",
       "CREATE;cell=1+(y>0.5)+(y>1.5)$\r\nGROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5$",
       "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=5;Pds=5", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Holds B, VARB and BETA_I of the run without ;Par. It is empty until that run has finished,
    // which is how the loop tells the two runs apart.
    std::vector<Vec> without;
    for (const char* par : {"$", ";Par$"}) {
      // A fresh harness for each run, with the data and the plain model loaded again, so that ;Par
      // is the only difference between the two.
      RegressHarness h;
      Load(h, c.data);
      h.Run(c.before);
      h.Run(std::string(c.command) + par);
      // Error 1236 is tolerated here; any other ends the test.
      ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
      const Vec b = RegressHarness::Matrix("B"), V = RegressHarness::Matrix("VARB"),
                beta = RegressHarness::Matrix("BETA_I");
      // K comes from the fitted layout, so a B holding only the regression coefficients would fail
      // the size check.
      const std::size_t K = Z(LastRandomParametersModel().layout.K);
      EXPECT_EQ(b.size(), K);
      EXPECT_EQ(V.size(), K * K);
      EXPECT_FALSE(beta.empty());
      if (c.individuals > 0) EXPECT_EQ(beta.size(), c.individuals);
      if (without.empty()) {
        without = {b, V, beta};
        continue;
      }
      // Zero tolerance: ;Par may change what is kept but not a single digit of the results.
      ExpectVectorNear(b, without[0], 0.0, "B");
      ExpectVectorNear(V, without[1], 0.0, "VARB");
      ExpectVectorNear(beta, without[2], 0.0, "BETA_I");
    }
  }
}

// The kept variables hold the pass's values; an individual's rows all take its parameters.
// ;Prob= beside ;Keep= on the limited commands keeps both names (it once took ;Keep's place).
TEST(RandomParametersIndividuals, KeptVariablesHoldThePassValues) {
  struct Case {
    const char* data;
    const char* before;
    const char* command;
    // Rows are individuals times periods: 59 * 4 = 236 and 100 * 5 = 500.
    int rows, individuals;
  };
  // The last case writes Prob before Keep and the others after it, so both orders of the options
  // are covered.
  const Case cases[] = {
      {"random_parameters_epil.csv", "",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=100;HALTON;Pds=4;"
       "Keep=yk;Res=yr;Prob=yp$",
       236, 59},
      {"random_parameters_tobit.csv", "",
       "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=5;Pds=5;Keep=yk;Res=yr;Prob=yp$", 500, 100},
      {"random_parameters_tobit.csv",
       "CREATE;cell=1+(y>0.5)+(y>1.5)$\r\nGROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5$",
       "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=5;Pds=5;"
       "Prob=yp;Keep=yk;Res=yr$",
       500, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    if (*c.before != 0) h.Run(c.before);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // No parameters are replaced here, so this recomputes the values at the very estimates the
    // command used to fill the kept variables.
    const auto v = PeriodValues();
    // FindVariable counts from 1, hence the checks for a positive number and the - 1 in the column
    // argument below. The row argument stays 1-based.
    const int yk = FindVariable(EngineName("YK")), yr = FindVariable(EngineName("YR")),
              yp = FindVariable(EngineName("YP"));
    ASSERT_GT(yk, 0);
    ASSERT_GT(yr, 0);
    ASSERT_GT(yp, 0);
    ASSERT_EQ(v.size(), Z(c.rows));
    for (int row = 1; row <= c.rows; ++row) {
      // Data row and period match by position. That holds because the size check above shows every
      // row was kept.
      const IndividualPeriodValues& p = v[Z(row - 1)];
      // The allowance grows with predictions above 1: a predicted count of 50 may differ by 5e-11,
      // one of 0.2 by 1e-12.
      EXPECT_NEAR(FetchDataCell(row, yk - 1), p.prediction,
                  1e-12 * std::max(1.0, std::abs(p.prediction)))
          << row;
      EXPECT_NEAR(FetchDataCell(row, yr - 1), p.residual, 1e-10) << row;
      EXPECT_NEAR(FetchDataCell(row, yp - 1), p.fitted, 1e-14) << row;
      // The identity residual = y - prediction has no meaning where the residual is the missing
      // code, as in the grouped form.
      if (!IsMissingValue(p.residual)) {
        EXPECT_NEAR(p.y - p.prediction, p.residual, 1e-12);
      }
    }
    // BETA_I is the user's: the constant's conditional means, one per individual.
    EXPECT_EQ(RegressHarness::Matrix("BETA_I").size(), Z(c.individuals));
  }
}

// The dot mark keeps the marked columns; a table above the capacity is not stored while the
// pass still uses the conditional means.
TEST(RandomParametersIndividuals, DotMarksAndCapacity) {
  {
    // The inner scope ends this harness before the second one below is created.
    RegressHarness h;
    Load(h, "random_parameters_epil.csv");
    h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N),v4(.N);PTS=50;HALTON;Pds=4$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
    ASSERT_EQ(R.NRP, 2);
    Vec marked;
    // With two random parameters the means are interleaved by individual. Entry 2i + 1 is the
    // second of the pair, the marked v4, so the picks run over 1, 3, ..., 117.
    for (int i = 0; i < 59; ++i) marked.push_back(R.mean[Z(2 * i + 1)]);
    ExpectVectorNear(RegressHarness::Matrix("BETA_I"), marked, 0.0, "marked BETA_I");
  }
  RegressHarness h;
  // Without Pds each row is its own individual, which gives 60000 conditional means. Ran(119)
  // fixes the seed so that the simulated data repeat.
  h.Run("ROWS;60000$\r\nCALC;Ran(119)$\r\nCREATE;x=Rnn(0,1);yb=(0.5*x+Rnn(0,1))>0$");
  h.Run("PROBIT;Lhs=yb;Rhs=one,x;RPM;FCN=one(N);PTS=3;HALTON;Prob=pb$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // An empty matrix is the sign that the table was not stored, while the record checked next still
  // holds all 60000 values.
  EXPECT_TRUE(RegressHarness::Matrix("BETA_I").empty());
  const RandomParametersIndividualsRecord& R = RandomParametersLastRun.individuals;
  ASSERT_EQ(R.copied, 60000);
  const int pb = FindVariable(EngineName("PB")), x = FindVariable(EngineName("X"));
  const Vec B = RegressHarness::Matrix("B");
  for (int row : {1, 777, 60000}) {
    // The index is built by hand from the fixed coefficient of x and the row's own constant. 0.5 *
    // erfc(-a / sqrt(2)) is the normal cdf, so a = 0 gives 0.5. Matching the kept probability
    // shows that the pass used the individual's constant and not the common mean.
    const double a = B[0] * FetchDataCell(row, x - 1) + R.copy[Z(row - 1)];
    EXPECT_NEAR(FetchDataCell(row, pb - 1), 0.5 * std::erfc(-a / std::sqrt(2.0)), 1e-12) << row;
  }
}

// ---- the listing ----

TEST(RandomParametersIndividuals, ListingWritesNinePeriodsALine) {
  RegressHarness h;
  Load(h, "random_parameters_probit12.csv");
  // Twelve periods do not fit on one line of nine, so each individual needs a second line for
  // periods 10 to 12.
  h.Run("PROBIT;Lhs=yb;Rhs=one,x;RPM;FCN=one(N);PTS=20;HALTON;Pds=12;List$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_TRUE(h.Has("Obs.  Periods Fitted probabilities and actual outcomes"));
  const auto first = h.LinesStarting("   1  |01-09|");
  ASSERT_EQ(first.size(), Z(1));
  // Line width by parts: 6 for the individual, 7 for the period range, 6 for the first value and 7
  // for each of the other eight, 75 in all.
  EXPECT_EQ(first[0].size(), Z(6 + 7 + 6 + 8 * 7));
  // One continuation line for each of 15 individuals, and two lines of actual outcomes apiece,
  // which makes 30.
  EXPECT_EQ(h.LinesStarting("      |10-12|").size(), Z(15));
  EXPECT_EQ(h.LinesStarting("      Actual").size(), Z(30));
  // The rule is 12 + 63 = 75 characters, as wide as a full line.
  EXPECT_TRUE(h.Has("------------" + std::string(63, '-')));
}

// The listing leaves the ordered model's outcome count as it was: the kept probabilities of the
// observed outcomes (the top outcome's among them, for every individual after the first) are
// those of the same model without the listing.
TEST(RandomParametersIndividuals, OrderedListingKeepsTheOutcomeCount) {
  RegressHarness h;
  Load(h, "random_parameters_wine.csv");
  // (Each random-parameters fit starts from the plain model run just before it.)
  const std::string plain = "ORDERED;Lhs=r;Rhs=one,temp,contact$";
  // Left without the closing $ so that each run can append its own options.
  const std::string model = "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;HALTON;Pds=8";
  h.Run(plain);
  h.Run(model + ";Prob=pn$");
  h.Run(plain);
  h.Run(model + ";List;Prob=pl$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_TRUE(h.Has("Obs.  Periods Fitted probabilities and actual outcomes"));
  const int r = FindVariable(EngineName("R")), pn = FindVariable(EngineName("PN"));
  const int pl = FindVariable(EngineName("PL"));
  ASSERT_GT(pl, 0);
  int top = 0;
  for (int row = 1; row <= 72; ++row) {
    // Rows 1 to 8 are the first individual. Counting top outcomes only after them makes sure the
    // data contain the case this test is about, which the last check requires.
    if (row > 8 && FetchDataCell(row, r - 1) == 4.0) ++top;
    // Exact equality is intended, since the two runs differ only in the listing.
    EXPECT_EQ(FetchDataCell(row, pl - 1), FetchDataCell(row, pn - 1)) << row;
  }
  EXPECT_GT(top, 0);
}

// ---- effects at the means ----

TEST(RandomParametersEffects, ScaleFactorsAtTheIndex) {
  struct Case {
    MeanEffectsBase base;
    double eta, E, g, dg;
  };
  // The count case asks for an index of 150 but expects exp(100), so the exponent is held at 100
  // and E, g and dg all equal that bound.
  const double e100 = std::exp(100.0);
  const Case cases[] = {
      {MeanEffectsBase::kProbit, 0.0, 0.5, 0.3989422804014327, 0.0},
      {MeanEffectsBase::kLogit, 0.0, 0.5, 0.25, 0.0},
      {MeanEffectsBase::kCount, 150.0, e100, e100, e100},
      {MeanEffectsBase::kCompLogLog, 0.0, 1.0 - std::exp(-1.0), std::exp(-1.0), 0.0},
  };
  for (const Case& c : cases) {
    const MeanEffectsScale s = MeanEffectsScaleAt(c.base, c.eta);
    // Tolerances are relative because the expected values reach about 2.7e43. The slope adds a
    // floor of 1e-15, since several expected slopes are exactly zero.
    EXPECT_NEAR(s.E, c.E, 1e-12 * std::fabs(c.E));
    EXPECT_NEAR(s.g, c.g, 1e-8 * std::fabs(c.g));  // the density's constant to 8 digits
    EXPECT_NEAR(s.dg, c.dg, 1e-12 * std::fabs(c.dg) + 1e-15);
  }
  // dg/d eta and dg/d sigma against central differences (the truncated forms).
  for (MeanEffectsBase base : {MeanEffectsBase::kTruncatedCount, MeanEffectsBase::kTobit,
                               MeanEffectsBase::kTruncation, MeanEffectsBase::kArcTangent}) {
    for (double c : {1.0, -1.0}) {
      const double eta = 0.3, sigma = 1.3, L = -0.2, h = 1e-6;
      const MeanEffectsScale s = MeanEffectsScaleAt(base, eta, {sigma, L, c});
      // g is tested as the slope of E and s.dg as the slope of g, so the analytic forms are
      // checked against each other without outside reference values.
      const double dE = DifferenceQuotient(
          [&](double e) {
            return MeanEffectsScaleAt(base, e, {sigma, L, c}).E;
          },
          eta, h);
      const double dg = DifferenceQuotient(
          [&](double e) {
            return MeanEffectsScaleAt(base, e, {sigma, L, c}).g;
          },
          eta, h);
      EXPECT_NEAR(s.g, dE, 1e-7) << static_cast<int>(base) << " " << c;
      EXPECT_NEAR(s.dg, dg, 1e-7) << static_cast<int>(base) << " " << c;
      if (base == MeanEffectsBase::kTobit || base == MeanEffectsBase::kTruncation) {
        // Here eta stays at 0.3 and sigma moves, which tests the cross term of g with the
        // ancillary parameter.
        const double ds = DifferenceQuotient(
            [&](double sg) {
              return MeanEffectsScaleAt(base, eta, {sg, L, c}).g;
            },
            sigma, h);
        EXPECT_NEAR(s.dancillary, ds, 1e-7) << static_cast<int>(base) << " " << c;
      }
    }
  }
}

TEST(RandomParametersEffects, ClassAverageWeighsTheBlocks) {
  const Vec pi = {0.3, 0.7};
  // Two blocks of two: b = (1, 2 | 3, 4); V's four blocks hold 1, 2, 3 and 4 everywhere.
  const Vec b = {0.0, 1.0, 2.0, 3.0, 4.0};
  // Sixteen entries stored by rows after the filler in slot 0. The block value differs by class
  // pair, so a wrongly weighted block changes the average.
  Vec V(17, 0.0);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) V[Z((i - 1) * 4 + j)] = (i <= 2 ? 0 : 2) + (j <= 2 ? 1 : 2);
  Vec bbar, Vbar;
  AverageClassBlocks(pi, 2, b, V, 4, bbar, Vbar);
  // Class weights times class coefficients: 0.3 * 1 + 0.7 * 3 = 2.4 and 0.3 * 2 + 0.7 * 4 = 3.4.
  ExpectVectorNear(Vec(bbar.begin() + 1, bbar.end()), {0.3 + 2.1, 0.6 + 2.8}, 1e-15, "bbar");
  // Each block is weighted by the product of its two class weights: 0.09 + 0.42 + 0.63 + 1.96 =
  // 3.1, the same for all four entries.
  const double v = 0.09 * 1 + 0.21 * 2 + 0.21 * 3 + 0.49 * 4;
  ExpectVectorNear(Vec(Vbar.begin() + 1, Vbar.end()), {v, v, v, v}, 1e-15, "Vbar");
  Vec block;
  // A 2 by 2 block starting at row 3, column 4 would need column 5 of a 4 by 4 matrix, so 1 is
  // returned. Starting at 3, 3 it just fits and 0 is returned.
  EXPECT_EQ(ExtractSubmatrix(V, 4, 4, block, 2, 2, 3, 4), 1);
  EXPECT_EQ(ExtractSubmatrix(V, 4, 4, block, 2, 2, 3, 3), 0);
  ExpectVectorNear(Vec(block.begin() + 1, block.end()), {4, 4, 4, 4}, 0.0, "block");
}

TEST(RandomParametersEffects, EffectsAtTheMeansEqualR) {
  const IndividualCase cases[] = {
      {"random_parameters_epil.csv",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4;"
       "Partial effects$",
       "epil.poisson"},
      {"random_parameters_ohio.csv",
       "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=50;HALTON;Pds=4;Partial effects$",
       "ohio.probit"},
  };
  for (const IndividualCase& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // The headings come from the command's own output. The numbers below are computed again at R's
    // estimates, so they do not depend on the 50-draw fit.
    EXPECT_TRUE(h.Has("| Partial derivatives of expected val. with |"));
    EXPECT_TRUE(h.Has("| Conditional Mean at Sample Point "));
    const std::string key = c.key;
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    // b and V are rebuilt with the filler in slot 0 before R's 0-based values are appended, as the
    // 1-based engine arrays need.
    fit.b.assign(1, 0.0);
    const Vec& b = FitRef(key + ".b");
    fit.b.insert(fit.b.end(), b.begin(), b.end());
    fit.V.assign(1, 0.0);
    const Vec& V = FitRef(key + ".varb");
    fit.V.insert(fit.V.end(), V.begin(), V.end());
    const MeanEffectsTable t = ComputeMeanEffects(
        RandomParametersEffectsInput(LastRandomParametersModel(), fit, fit.b, fit.V));
    const int KX = static_cast<int>(t.effect.size()) - 1;
    Vec se;
    // Diagonal of a KX by KX matrix stored from slot 1: for KX = 3 the positions are 1, 5 and 9.
    for (int i = 1; i <= KX; ++i) se.push_back(std::sqrt(t.V[Z((i - 1) * KX + i)]));
    ExpectVectorNear(Vec(t.effect.begin() + 1, t.effect.end()), Ref(key + ".me"), 1e-8, "effects");
    ExpectVectorNear(se, Ref(key + ".me.se"), 1e-6, "standard errors");
    ExpectVectorNear(Vec(t.elasticity.begin() + 1, t.elasticity.end()), Ref(key + ".me.elasticity"),
                     1e-8, "elasticities");
    EXPECT_NEAR(t.E, Ref(key + ".me.E")[0], 1e-10);
  }
}

TEST(RandomParametersEffects, LatentClassPoissonEffectsEqualR) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/latent_class_npreg.csv$");
  h.Run("POISSON;Lhs=yp;Rhs=one,x;LCM;PTS=2;Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("| B for latent class model is a wghted avrg.|"));
  const Vec& b = Ref("lcm.b");
  const Vec& V = Ref("lcm.V");
  Vec bb(1, 0.0), VV(1, 0.0), bbar, Vbar;
  bb.insert(bb.end(), b.begin(), b.end());
  VV.insert(VV.end(), V.begin(), V.end());
  // Collapses the two classes' parameters and their 4 by 4 covariance to one set of two, weighted
  // by the prior class probabilities.
  AverageClassBlocks(Ref("lcm.prior"), 2, bb, VV, 4, bbar, Vbar);
  MeanEffectsInput in;
  in.base = MeanEffectsBase::kCount;
  in.KX = in.K = 2;
  in.b = bbar;
  in.V = Vbar;
  // Filler, then 1 for the constant, then the mean of x taken from the run.
  in.means = {0.0, 1.0, LastRandomParametersModel().means[1]};
  in.regressors = LastRandomParametersModel().regressors;
  in.coefficient = bbar;
  // A 2 by 2 identity after the filler: each coefficient is itself a parameter, so its derivative
  // is 1 for its own and 0 for the other.
  in.dcoefficient = {0.0, 1.0, 0.0, 0.0, 1.0};
  // The index is linear in the parameters, so its derivatives are the means themselves.
  in.deta = {0.0, 1.0, in.means[2]};
  const MeanEffectsTable t = ComputeMeanEffects(in);
  ExpectVectorNear(Vec(t.effect.begin() + 1, t.effect.end()), Ref("lcm.me"), 1e-8, "effects");
  ExpectVectorNear({std::sqrt(t.V[1]), std::sqrt(t.V[4])}, Ref("lcm.me.se"), 1e-8, "errors");
}

TEST(RandomParametersEffects, OrderedAndUnbuiltForms) {
  RegressHarness h;
  Load(h, "random_parameters_wine.csv");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact$");
  h.Run(
      "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=20;HALTON;Pds=8;"
      "Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The ordered model reports effects on each outcome's probability, so the table for a single
  // expected value must not appear.
  EXPECT_FALSE(h.Has("| Partial derivatives of expected val. with |"));
  // The effects on the five outcome probabilities of temp and contact.
  EXPECT_EQ(OrderedEffectsStore.outcomes, 5);
  EXPECT_EQ(OrderedEffectsStore.count, 2);
  // At R's estimates: the first differences of the 0/1 regressors on every probability.
  const Vec& w = Ref("wine.b");
  // The call takes 3 + 3 parameters, so w[3] is left out and the rest move up to 1-based slots.
  const Vec bw = {0.0, w[0], w[1], w[2], w[4], w[5], w[6]};
  // The covariance is all zeros because only the effects are compared here, not their errors.
  PostOrderedMeanEffects(bw, Vec(Z(6 * 6 + 1), 0.0), LastRandomParametersModel().regressors, 3, 3,
                         OrderedDensityLink::kNormal);
  ExpectVectorNear(OrderedEffectsStore.effect, Ref("wine.effects"), 1e-8, "ordered effects");
  // Ten outcomes: a line, no effects.
  RegressHarness t;
  // Two coefficients and eight further parameters make ten, plus the filler slot.
  const Vec b(Z(2 + 8 + 1), 0.5), V(Z(10 * 10 + 1), 0.0);
  PostOrderedMeanEffects(b, V, {1, 2}, 2, 8, OrderedDensityLink::kNormal);
  EXPECT_TRUE(t.Has("RP cannot compute ME for ORDERED when J > 9..")) << t.Dump();
  EXPECT_FALSE(t.Has("Partial effects on Prob"));
  // A form without effects at the means names the request: the censored Poisson whose counts
  // are their own limits (a censoring indicator).
  RegressHarness u;
  Load(u, "random_parameters_epil.csv");
  u.Run("CREATE;c=(y>=10)$");
  u.Run(
      "POISSON;Lhs=y,c;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4;"
      "Partial effects$");
  EXPECT_TRUE(u.HasError(890, "Partial effects")) << u.Dump();
  // Evaluation points and the latent-class form's parameter variables are refused.
  for (const char* request : {"Margin=trt", "Par=trt"}) {
    RegressHarness w;
    Load(w, "random_parameters_epil.csv");
    w.Run(std::string("POISSON;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=one(N);PTS=20;HALTON;Pds=4;") +
          request + "$");
    // The error has to name the option up to and including the equals sign: "Margin=trt" is looked
    // for as "Margin=".
    EXPECT_TRUE(w.HasError(890, std::string(request).substr(0, std::string(request).find('=') + 1)))
        << w.Dump();
  }
}

// The multinomial logit with random effects keeps its set-up for PARTIALS: one block per
// outcome (its coefficient of x1, then its constant), which PARTIALS then evaluates.
TEST(RandomParametersEffects, MultinomialLogitKeepsItsPartialsSetup) {
  RegressHarness h;
  Load(h, "random_parameters_bivariate.csv");
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1$");
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1;RPM;PTS=20;HALTON;Pds=5;Partial effects$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Use PARTIALS for partial effects for this model.")) << h.Dump();
  const PartialsModelSetupRecord& p = PartialsModelSetup;
  EXPECT_EQ(p.type, 6);
  // Four parameters and the filler must be there before slots 1 to 4 are read.
  ASSERT_GE(p.b.size(), Z(5));
  const Vec& b = RandomParametersLastRun.fit.b;  // x1 of outcomes 1 and 2, then the constants
  // The fit orders its parameters by kind and the set-up by outcome, so slots 2 and 3 trade
  // places: outcome 1 takes b[1] and b[3], outcome 2 takes b[2] and b[4].
  ExpectVectorNear({p.b[1], p.b[2], p.b[3], p.b[4]}, {b[1], b[3], b[2], b[4]}, 0.0, "blocks");
  // Runs in the same harness, since it works from the set-up the LOGIT command left behind.
  h.Run("PARTIALS;Effects:x1;Summary$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
