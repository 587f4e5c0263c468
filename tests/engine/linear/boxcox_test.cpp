// BOXCOX on R's trees data against tests/oracle/linear/make_boxcox_oracle.R (MASS::boxcox for
// the grid, a profile maximisation of the same likelihood for the maximum-likelihood forms).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/numerics/random.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs BOXCOX commands on the trees data and compares the stored scalars, matrices and printed
// lines with references from R: the lambda grid, maximum likelihood, fixed lambda, weights,
// partial effects, imputation and errors. The reference file is read once, on the first call, and
// shared by the tests through a lookup by key. Each Run may replace the stored results, so a test
// copies what it needs before it runs the next command.
const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref = ReadReference("tests/oracle/linear/boxcox_reference.txt");
  return ref;
}

// A key that is absent records a failure with its name and yields an empty vector, so callers that
// compare sizes first stop there with a clear message.
std::vector<double> R(const std::string& key) {
  const auto it = Ref().find(key);
  EXPECT_NE(it, Ref().end()) << key;
  return it == Ref().end() ? std::vector<double>{} : it->second;
}

// Ends with a line break so that a BOXCOX command can be appended directly. The form that
// transforms only the dependent variable takes lg and lh as ready-made logs.
const char* kLogs = "CREATE;lg=Log(girth);lh=Log(height)$\r\n";

struct Trees : RegressHarness {
  Trees() { LoadCsv("linear/trees.csv"); }
};

// Searches for the digits anywhere in an error's text, so callers pass the full code: 39 would
// match 394 as well.
bool HasCode(const RegressHarness& h, int code) {
  for (const auto& e : h.Errors())
    if (e.find(std::to_string(code)) != std::string::npos) return true;
  return false;
}

TEST(BoxCox, GridLikelihoodDifferencesEqualMass) {
  const std::vector<double> grid = R("grid_lambda"), diff = R("grid_loglik_differences");
  ASSERT_EQ(grid.size(), 11u);
  Trees h;
  std::vector<double> logl;
  for (double l : grid) {
    // std::to_string writes six decimals, so a grid value such as -0.25 goes out as -0.250000
    // without loss.
    h.Run(std::string(kLogs) + "BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=" + std::to_string(l) + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    logl.push_back(RegressHarness::Scalar("LOGL"));
  }
  // Differences from the first grid point cancel any constant that one likelihood includes and the
  // other leaves out.
  for (std::size_t i = 0; i < grid.size(); ++i)
    EXPECT_NEAR(logl[i] - logl[0], diff[i], 1e-7) << grid[i];
  // The grid search picks MASS's best point.
  h.Run(std::string(kLogs) + "BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=-0.25,0.25;Pts=11$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Eleven points from -0.25 to 0.25 lie 0.05 apart, ends included, and LAMBDA has to be one of
  // them, not a value refined between two points.
  EXPECT_NEAR(RegressHarness::Scalar("LAMBDA"), R("grid_best_lambda")[0], 1e-12);
  EXPECT_TRUE(h.Has("BxCx transformations: RHS= ONE, LHS= Lambda")) << h.Dump();
  // Two points are the two ends; a lambda within 1e-6 of 0 takes logs.
  h.Run(std::string(kLogs) + "BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=0.2,0.25;Pts=2$");
  EXPECT_NEAR(RegressHarness::Scalar("LAMBDA"), 0.2, 1e-12);
  h.Run(std::string(kLogs) + "BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=0$");
  const std::vector<double> at_zero = RegressHarness::Matrix("B");
  h.Run(std::string(kLogs) + "BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=0.0000005$");
  const std::vector<double> near_zero = RegressHarness::Matrix("B");
  ASSERT_EQ(near_zero.size(), at_zero.size());
  // Equality is exact because both runs take the log branch. The last two entries of B are left
  // out, and writing the bound as i + 2 keeps the unsigned size from wrapping when B is short.
  for (std::size_t i = 0; i + 2 < at_zero.size(); ++i) EXPECT_EQ(near_zero[i], at_zero[i]) << i;
}

TEST(BoxCox, MaximumLikelihoodInEveryFormEqualsR) {
  struct Case {
    const char* command;
    const char* key;
  };
  // Form 1 transforms the dependent variable, form 2 the regressors, form 3 both with one
  // parameter, and form 4 both with separate lambda and theta. The values of 1 are where the
  // search begins.
  const Case cases[] = {
      {"BOXCOX;Lhs=volume;Rhs=one,lg,lh;Lambda=1;MLE$", "ml_form1"},
      {"BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=1;Model=2;MLE$", "ml_form2"},
      {"BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=1;Model=3;MLE$", "ml_form3"},
      {"BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=1;Theta=1;Model=4;MLE$", "ml_form4"},
  };
  for (const Case& c : cases) {
    Trees h;
    h.Run(std::string(kLogs) + c.command);
    ASSERT_TRUE(h.Errors().empty()) << c.key << "\n" << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B"), want = R(std::string(c.key) + "_b");
    ASSERT_EQ(b.size(), want.size()) << c.key;
    // The tolerance is absolute near zero and relative for large values: about 1e-5 for a
    // coefficient of 0.001 and about 1e-3 for one of 100.
    for (std::size_t i = 0; i < b.size(); ++i)
      EXPECT_NEAR(b[i], want[i], 1e-5 * (1.0 + std::fabs(want[i]))) << c.key << " b" << i;
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R(std::string(c.key) + "_logl")[0], 1e-6) << c.key;
    // The covariance: the inverse of the negative Hessian (R's is numerical).
    const std::vector<double> V = RegressHarness::Matrix("VARB"),
                              se = R(std::string(c.key) + "_se");
    // P counts the transformation parameters too, not just the regression coefficients. The
    // diagonal of the P by P matrix lies at i * P + i, so with P = 5 the third variance is element
    // 12.
    const std::size_t P = b.size();
    ASSERT_EQ(V.size(), P * P);
    for (std::size_t i = 0; i < P; ++i)
      EXPECT_NEAR(std::sqrt(V[i * P + i]), se[i], 1e-4 * se[i]) << c.key << " se" << i;
  }
}

TEST(BoxCox, NoIterationsTestTheGivenLambda) {
  Trees h;
  // With Maxit=0 the search does not move, so LAMBDA must come back exactly as given and LMSTAT
  // measures the slope of the likelihood at that point.
  h.Run("BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=1;Model=3;MLE;Maxit=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("LAMBDA"), 1.0);
  const double lm = RegressHarness::Scalar("LMSTAT");
  EXPECT_GT(lm, 3.84) << h.Dump();  // lambda = 1 is far from the maximum (-0.11)
  EXPECT_TRUE(h.Has("LM Stat. for Specified Lambda & Theta =")) << h.Dump();
  // At the maximum the statistic vanishes.
  const std::vector<double> ml = R("ml_form3_b");
  char command[160];
  // Element 3 is lambda, after the coefficients of one, girth and height.
  std::snprintf(command, sizeof command,
                "BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=%.15g;Model=3;MLE;Maxit=0$", ml[3]);
  h.Run(command);
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), 0.0, 1e-8) << h.Dump();
  // ;Start= gives every parameter in the table's order, lambda and theta among them, in place
  // of ;Lambda= and ;Theta=: at R's maximum of form 4 the statistic vanishes too.
  const std::vector<double> b4 = R("ml_form4_b");
  std::string start = "BOXCOX;Lhs=volume;Rhs=one,girth,height;Model=4;MLE;Maxit=0;Start=";
  for (std::size_t i = 0; i < b4.size(); ++i) {
    // Seventeen significant digits bring a double back unchanged, which lets LAMBDA and THETA be
    // compared for equality below. The buffer is reused for one number at a time, and the first
    // number takes no comma.
    std::snprintf(command, sizeof command, "%s%.17g", i == 0 ? "" : ",", b4[i]);
    start += command;
  }
  // Drops what the two earlier runs printed, so the error check and any dump concern the ;Start=
  // run.
  h.bridge_.Clear();
  h.Run(start + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("LAMBDA"), b4[3]);
  EXPECT_EQ(RegressHarness::Scalar("THETA"), b4[4]);
  EXPECT_NEAR(RegressHarness::Scalar("LMSTAT"), 0.0, 1e-6) << h.Dump();
}

TEST(BoxCox, ElasticitiesAndFixedLambda) {
  Trees h;
  h.Run("BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=1;Model=3;MLE$");
  // EPSILON is copied here because the fixed-lambda run below is a new model.
  const std::vector<double> eps = RegressHarness::Matrix("EPSILON"), want = R("ml_form3_epsilon");
  ASSERT_EQ(eps.size(), want.size()) << h.Dump();
  for (std::size_t i = 0; i < eps.size(); ++i) EXPECT_NEAR(eps[i], want[i], 1e-5);
  // ;Fixed: least squares of the transformed data, OLS standard errors.
  h.Run("BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=0.5;Model=3;Fixed$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B"), wb = R("fixed_form3_b");
  ASSERT_EQ(b.size(), wb.size());
  for (std::size_t i = 0; i < b.size(); ++i)
    EXPECT_NEAR(b[i], wb[i], 1e-9 * (1.0 + std::fabs(wb[i])));
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("fixed_form3_logl")[0], 1e-9);
  const std::vector<double> V = RegressHarness::Matrix("VARB"), se = R("fixed_form3_se");
  for (std::size_t i = 0; i < b.size(); ++i)
    EXPECT_NEAR(std::sqrt(V[i * b.size() + i]), se[i], 1e-9 * (1.0 + se[i])) << i;
  EXPECT_TRUE(h.Has("NOTE: Standard errors are OLS, uncorrected.")) << h.Dump();
  // The names last until the next model.
  EXPECT_NEAR(RegressHarness::Scalar("THETA"), 0.5, 0.0);
  h.Run("REGRESS;Lhs=volume;Rhs=one,girth$");
  // REGRESS has dropped the Box-Cox names, and -12345.0 is what the accessor gives for LAMBDA once
  // it is gone.
  EXPECT_EQ(RegressHarness::Scalar("LAMBDA"), -12345.0);
}

// ;Marginal, ;Keep/;Res and ;Test: after a fixed-lambda fit: the slopes at the means and the
// elasticities equal numerical derivatives of the prediction (1 + theta f)^(1/theta), the kept
// predictions and residuals equal R's, and the Wald statistic uses the least-squares
// covariance (tests/oracle/linear/make_boxcox_extras_oracle.R).
TEST(BoxCox, PartialEffectsPredictionsAndWaldTest) {
  const auto ref = ReadReference("tests/oracle/linear/boxcox_extras_reference.txt");
  Trees h;
  h.Run(
      "BOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=0.5;Model=3;Fixed;Marginal;Keep=yh;Res=eh;"
      "Test:b(1)-b(2)=0$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> m = ref.at("fixed3_means"), slope = ref.at("fixed3_slopes"),
                            elast = ref.at("fixed3_elasticities");
  // Counts the matched lines, so a changed table layout fails the test instead of skipping the
  // comparisons in silence.
  int rows = 0;
  for (const auto& l : h.Lines()) {
    // rfind with position 0 tests for a prefix. GIRTH gives index 0 and HEIGHT index 1 into the
    // reference vectors, and other lines give -1.
    const int k = l.rfind("GIRTH", 0) == 0 ? 0 : (l.rfind("HEIGHT", 0) == 0 ? 1 : -1);
    // The coefficient table can also have lines that begin with these names. Length 51 is the
    // least that leaves a character at position 50, where the elasticity starts.
    if (k < 0 || l.size() < 51) continue;
    ++rows;
    const std::size_t K = static_cast<std::size_t>(k);
    // The columns are cut by position, 14 characters each: the mean from 8, the slope from 36 and
    // the elasticity from 50. The tolerances are multiples of the expected values, so these must
    // be positive.
    EXPECT_NEAR(std::stod(l.substr(8, 14)), m[K], 1e-5 * m[K]) << l;
    EXPECT_NEAR(std::stod(l.substr(36, 14)), slope[K], 1e-5 * slope[K]) << l;
    EXPECT_NEAR(std::stod(l.substr(50, 14)), elast[K], 1e-5 * elast[K]) << l;
  }
  EXPECT_EQ(rows, 2) << h.Dump();
  // FindVariable counts variables from 1, while FetchDataCell takes a row from 1 and a column from
  // 0; hence yh - 1 but r unchanged in the loop below.
  const int yh = FindVariable(EngineName("YH")), eh = FindVariable(EngineName("EH"));
  ASSERT_GT(yh, 0);
  ASSERT_GT(eh, 0);
  const std::vector<double> fit = ref.at("fixed3_yhat"), res = ref.at("fixed3_residual");
  for (int r = 1; r <= 31; ++r) {
    EXPECT_NEAR(FetchDataCell(r, yh - 1), fit[static_cast<std::size_t>(r - 1)], 1e-9) << r;
    EXPECT_NEAR(FetchDataCell(r, eh - 1), res[static_cast<std::size_t>(r - 1)], 1e-9) << r;
  }
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), ref.at("fixed3_wald")[0], 1e-8);
}

// ;Imputation: the passes of EXECUTE;Impute are combined as for every model: B is the mean of
// the passes' estimates (each pass re-run here on the same draws). The AR(1) regression stores
// its combined estimates the same way, and so do 2SLS and LAD.
TEST(BoxCox, ImputationCombinesThePasses) {
  RegressHarness h;
  std::vector<double> z(60), x(60), y(60);
  for (int i = 0; i < 60; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    z[k] = i + 1;
    x[k] = 12.0 + 0.5 * (i + 1) + std::sin(i * 1.7) * 2.0;
    // y is built from the complete x, so this has to come before the next line overwrites every
    // fifth x with the missing code. Both variables stay positive, as the Box-Cox transformation
    // requires: x is above 10 and y above 9.
    y[k] = 1.0 + x[k] + std::cos(i * 2.3) * 1.5;
    if (i % 5 == 4) x[k] = -999.0;
  }
  LoadColumns({"z", "x", "y"}, {z, x, y});
  h.Run("IMPUTE;Lhs=x;Rhs=one,z;Type=M$\n");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  for (const char* model :
       {"BOXCOX;Lhs=y;Rhs=one,x;Lambda=0.5;Model=3;Fixed", "REGRESS;Lhs=y;Rhs=one,x;AR1",
        "2SLS;Lhs=y;Rhs=one,x;Inst=one,z", "REGRESS;Lhs=y;Rhs=one,x;Alg=LAD"}) {
    // The same seed is set before EXECUTE and again before the manual passes, so both draw the
    // same imputed values.
    SetRandomSeed(99);
    h.Run(std::string("PROC\n") + model + ";Imputation$\nENDPROC\nEXECUTE;Impute;N=3$\n");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    SetRandomSeed(99);
    // The pattern is recorded before the first draw, while the missing cells can still be told
    // from the observed ones.
    RecordMissingPattern();
    std::vector<double> mean(b.size(), 0.0);
    // N=3 is matched by four draws: passes 1, 2 and 4 enter the mean with weight 1/3 each. Pass 3
    // is left out of the mean but must still draw, or pass 4 would use different random numbers.
    for (int pass = 1; pass <= 4; ++pass) {
      DrawImputedValues();
      h.Run(std::string(model) + "$\n");
      if (pass == 3) continue;  // printed on its own, not combined
      const std::vector<double> bp = RegressHarness::Matrix("B");
      ASSERT_EQ(bp.size(), b.size()) << model;
      for (std::size_t i = 0; i < b.size(); ++i) mean[i] += bp[i] / 3.0;
    }
    // Puts the missing cells back, so the next model in the list starts from the same incomplete
    // x.
    RestoreMissingCells();
    for (std::size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], mean[i], 1e-10) << model << i;
  }
}

TEST(BoxCox, HeteroscedasticityWeights) {
  Trees h;
  // Dividing by 60 puts every weight above 1, since the smallest height in the data is 63.
  h.Run("CREATE;w=height/60$\r\nBOXCOX;Lhs=volume;Rhs=one,girth,height;Lambda=0.5;Model=3;Wts=w$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B"), want = R("wts_form3_b");
  ASSERT_EQ(b.size(), want.size());
  for (std::size_t i = 0; i < b.size(); ++i)
    EXPECT_NEAR(b[i], want[i], 1e-9 * (1.0 + std::fabs(want[i]))) << i;
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("wts_form3_logl")[0], 1e-8);
  EXPECT_TRUE(h.Has("Maximum likelihood estimator, Het.:W(i) = W")) << h.Dump();
  // A weight of 1 or less is refused with the observation.
  h.Run("CREATE;w=height/80$\r\nBOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;Wts=w$");
  EXPECT_TRUE(HasCode(h, 397)) << h.Dump();
  EXPECT_TRUE(h.Has("Obs:     1, Weight=      0.8750. Gradient not computable.")) << h.Dump();
}

TEST(BoxCox, UntransformedDependentVariableMayBeZero) {
  Trees h;
  // The third volume is 10.2, so v0 is exactly zero there. Model=2 leaves the dependent variable
  // alone, so the zero is accepted; the default form refuses the same variable with error 394 in
  // the next test.
  h.Run("CREATE;v0=volume-10.2$\r\nBOXCOX;Lhs=v0;Rhs=one,girth,height;Lambda=0.5;Model=2$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
}

TEST(BoxCox, Errors) {
  {
    Trees h;
    h.Run("CREATE;v0=volume-10.2$\r\nBOXCOX;Lhs=v0;Rhs=one,girth;Lambda=0.5$");
    EXPECT_TRUE(HasCode(h, 394)) << h.Dump();
    EXPECT_TRUE(h.Has("Obs:     3, V0=      0.0000. Gradient not computable.")) << h.Dump();
  }
  struct Case {
    const char* command;
    int code;
    // Null for cases that are checked by code alone; the 890 cases that share a code give the text
    // that tells them apart.
    const char* text = nullptr;
  };
  // Error 395 stands for a missing parameter: no lambda at all, or Model=4 without theta. Error
  // 396 is ;Pts with a single lambda, which gives no interval to divide.
  const Case cases[] = {
      {"BOXCOX;Lhs=volume;Rhs=one,girth$", 395},
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;Model=4$", 395},
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;Pts=5$", 396},
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;Cls:b(1)=1$", 890},
      // Start values and restrictions serve the maximum likelihood search alone, and a grid
      // would choose a start that ;Start= replaces.
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;Start=1,1,.5,1$", 890,
       "BOXCOX;Start without ;MLE is not available in this version."},
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0.5;MLE;Fixed;Rst=b1,b0,.5,s2$", 890,
       "BOXCOX;Rst with ;Fixed is not available in this version."},
      {"BOXCOX;Lhs=volume;Rhs=one,girth;Lambda=0,1;Pts=5;MLE;Start=1,1,.5,1$", 890,
       "BOXCOX;Start with ;Pts is not available in this version."},
  };
  for (const Case& c : cases) {
    Trees h;
    h.Run(c.command);
    EXPECT_TRUE(HasCode(h, c.code)) << c.command << "\n" << h.Dump();
    if (c.text != nullptr) {
      EXPECT_TRUE(h.Has(c.text)) << h.Dump();
    }
    // Each refusal must also leave a nonzero EXITCODE, so a command file can detect it without
    // reading the output.
    EXPECT_NE(RegressHarness::Scalar("EXITCODE"), 0.0);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
