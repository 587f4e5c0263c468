// TOBIT: the censored regression on AER's Affairs, checked against AER::tobit (survreg) with
// the standard errors carried from log(sigma) to sigma by the delta method
// (tests/oracle/limited/make_tobit_oracle.R), censored from below at zero, between 0 and 4, and
// from above at 5; the criterion's gradient and Hessian against
// central differences; the forms not built yet and the failures of the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/limited/limited_test_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> TobitReference() {
  return testing::ReadReference("tests/oracle/limited/tobit_reference.txt");
}

constexpr const char* kAffairs = "TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating";

TEST(Tobit, AffairsMatchesAerTobit) {
  const auto ref = TobitReference();
  struct Case {
    const char* key;
    const char* options;
    const char* thresholds;
  };
  const Case cases[] = {
      {"base", "$", "Lower =     0.0000    Upper =  +infinity"},
      {"both", ";Limits=0,4$", "Lower =     0.0000    Upper =     4.0000"},
      {"upper", ";Upper;Limits=5$", "Lower =  -infinity    Upper =     5.0000"},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(std::string(kAffairs) + c.options);
    ASSERT_TRUE(h.Errors().empty()) << key << "\n" << h.Dump();
    // The specification test runs with one finite limit only.
    if (ref.count(key + ".lm") != 0) {
      char line[64];
      std::snprintf(line, sizeof line, "LM test [df] for tobit=%11.3f[  6]",
                    ref.at(key + ".lm")[0]);
      EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    } else {
      EXPECT_FALSE(h.Has("LM test [df] for tobit")) << key << "\n" << h.Dump();
    }
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(RegressHarness::StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(1e-6),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
    EXPECT_EQ(RegressHarness::Scalar("NONLIMTS"), ref.at(key + ".nonlimits")[0]) << key;
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 6.0);
    EXPECT_EQ(RegressHarness::Scalar("NREG"), 601.0);
    EXPECT_NEAR(RegressHarness::Scalar("S"), ref.at(key + ".b")[6], 1e-6) << key;
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_TRUE(h.Has("Limited Dependent Variable Model - CENSORED")) << h.Dump();
    EXPECT_TRUE(h.Has("Threshold values for the model:")) << h.Dump();
    EXPECT_TRUE(h.Has(c.thresholds)) << key << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("Primary Index Equation for Model")) << h.Dump();
    EXPECT_TRUE(h.Has("Disturbance standard deviation")) << h.Dump();
    EXPECT_TRUE(h.Has("Sigma")) << h.Dump();
  }
}

// TRUNCATION from below at zero: the observations with affairs = 0 drop out of the
// likelihood, which equals an optim of the truncated normal likelihood on the positive ones.
TEST(Tobit, TruncationMatchesOptimOfTruncatedNormal) {
  const auto ref = TobitReference();
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs.csv");
  h.Run("TRUNCATION;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating$");
  // The least-squares start over the whole sample sends Newton's method to BFGS first.
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("trunc.b"), RelativeOrAbsolute(1e-6), "B");
  ExpectClose(RegressHarness::StandardErrors(), ref.at("trunc.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("trunc.logl")[0], 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("NONLIMTS"), ref.at("trunc.nonlimits")[0]);
  EXPECT_TRUE(h.Has("Limited Dependent Variable Model - TRUNCATE")) << h.Dump();
  EXPECT_TRUE(h.Has("Observations after truncation       150")) << h.Dump();
  EXPECT_FALSE(h.Has("LM test [df] for tobit")) << h.Dump();
}

// The plain censored and truncated criterion on a small sample with both limits: its gradient and
// exact Hessian against central differences of F.
TEST(Tobit, CriterionDerivativesMatchDifferences) {
  CensoredRegressionSample d;
  d.K = 2;
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double ys[] = {0.0, -0.3, 0.4, 1.1, 3.0, 2.2, 3.0, 0.0};
  for (int i = 0; i < 8; ++i) {
    d.y.push_back(ys[i]);
    d.w.push_back(1.0 + 0.1 * i);
    d.lower.push_back(0.0);
    d.upper.push_back(3.0);
    d.x.push_back(1.0);
    d.x.push_back(xs[i]);
  }
  d.N = 8;
  const int n = 3;
  for (const int type : {kCensoredModelType, kTruncatedModelType}) {
    SCOPED_TRACE(type);
    d.model_type = type;
    ASSERT_NO_FATAL_FAILURE(ExpectCensoredDerivativesMatchDifferences(d));
    EXPECT_EQ(d.nonlimit, 3);
    // A scale parameter that is not positive is refused before any observation is read.
    const double bad[] = {0.0, 0.3, 0.8, 0.0};
    double F = 0.0;
    std::vector<double> g(n + 1), H(static_cast<std::size_t>((n + 2) * (n + 2)) + 1);
    EXPECT_EQ(EvaluateCensored(d, bad, n, false, F, g, H), 141);
  }
}

TEST(Tobit, UnbuiltFormsAndFailuresAreReported) {
  struct Case {
    const char* command;
    const char* expected;  // text of the first error line
  };
  const Case cases[] = {
      {"TOBIT;Lhs=affairs;Rhs=one,age;Hurdle=rating;Upper$", "TOBIT;Hurdle with Limits"},
      {"TOBIT;Lhs=affairs;Rhs=one,age;Pds=1;Het;Rh2=rating$", "TOBIT;Het with Pds"},
      {"TOBIT;Lhs=affairs;Rhs=one,age;Model=XYZ$", "TOBIT;Model"},
      {"TOBIT;Lhs=affairs,age;Rhs=one,rating;Het;Rh2=one,religion$", "Het with two Lhs"},
      {"TOBIT;Lhs=affairs,age;Rhs=one,rating;Rh2=one,religion;Keep=k$", "Keep with two Lhs"},
      {"TOBIT;Lhs=affairs;Rhs=one,age;Pds=1;Res=r$", "TOBIT;Pds with Keep"},
      {"TRUNCATION;Lhs=affairs;Rhs=one,age;Het;Rh2=rating$", "TRUNCATION;Het"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run(c.command);
    const auto errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << c.command << "\n" << h.Dump();
    EXPECT_NE(h.Dump().find("890"), std::string::npos) << c.command << "\n" << h.Dump();
    EXPECT_TRUE(h.Dump().find(c.expected) != std::string::npos || h.HasNotAvailable(c.expected))
        << c.command << "\n"
        << h.Dump();
  }
  {
    // A regressor without variation beside the constant: least squares fails, EXITCODE 2.
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    h.Run("CREATE;c5=5$\nTOBIT;Lhs=affairs;Rhs=one,age,c5$");
    EXPECT_FALSE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 2.0);
  }
}

// Samples that leave nothing to estimate end the command with a numbered error (not a
// warning), before any table, and leave B as it was.
TEST(Tobit, SamplesWithoutRegressionObservationsAreErrors) {
  struct Case {
    const char* commands;
    const char* expected;
  };
  const Case cases[] = {
      // Every observation at the limit, and every one below it.
      {"CREATE;y0=0$\nTOBIT;Lhs=y0;Rhs=one,age$", "Error    128"},
      {"CREATE;yn=-1-age$\nTOBIT;Lhs=yn;Rhs=one,age$", "Error    128"},
      {"CREATE;yu=age$\nTOBIT;Lhs=yu;Rhs=one,age;Upper;Limits=17$", "Error    128"},
      {"CREATE;y5=5$\nTOBIT;Lhs=y5;Rhs=one,age$", "Error    128"},
      // A perfect least-squares fit leaves no start value for sigma.
      {"CREATE;yy=2*age$\nTOBIT;Lhs=yy;Rhs=one,age$", "Error    223"},
      // Every observation truncated away.
      {"CREATE;yn=-1-age$\nTRUNCATION;Lhs=yn;Rhs=one,age$", "Error    130"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    const std::vector<double> b_before = RegressHarness::Matrix("B");
    h.Run(c.commands);
    EXPECT_EQ(ReportCounts.errors, 1) << c.commands << "\n" << h.Dump();
    EXPECT_EQ(ReportCounts.warnings, 0) << c.commands << "\n" << h.Dump();
    EXPECT_TRUE(h.Has(c.expected)) << c.commands << "\n" << h.Dump();
    EXPECT_FALSE(h.Has("Limited Dependent Variable Model")) << c.commands << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B"), b_before) << c.commands;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
