// The Hausman test of IIA and the restricted choice sets, against two conditional logit fits
// written out in R (tests/oracle/discrete/make_iia_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/discrete/mnl.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr const char* kModel = "VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one";

// ;IIA=air against the full fit, kept as BU and VU or left in B and VARB: the fit without
// air is R's (its constant held at 0) and so is the statistic over the four others.
TEST(ChoiceIia, HausmanTestAgainstTheFullFit) {
  const auto ref = ReadReference("tests/oracle/discrete/iia_reference.txt");
  const std::string line = "ChiSqrd[ 4] =  33.2954, Pr(C>c) =0.0000";
  for (const std::string keep : {"MATRIX;BU=B;VU=VARB$\r\n", ""}) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(std::string(kModel) + "$\r\n" + keep);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("full.b"), RelativeOrAbsolute(1e-6), "full");
    h.bridge_.Clear();
    h.Run(std::string(kModel) + ";IIA=air$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), ref.at("air.b"), RelativeOrAbsolute(1e-6), "air");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("air.logl")[0], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("NREG"), ref.at("air.used")[0], 0.0);
    EXPECT_TRUE(h.Has("Hausman test for IIA.  Excluded choices")) << h.Dump();
    EXPECT_TRUE(h.Has(line)) << h.Dump();
  }
}

// The random parameters logit leaves the ;IIA alternatives out as the logit does (situations
// that chose them skipped) and tests its betas against the full fit kept as BU and VU.
TEST(ChoiceIia, RandomParametersFitWithoutTheListedChoices) {
  const std::string model =
      "RPLO;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost,wait;Rh2=one;"
      "Fcn=gcost(n);Halton;Pts=25";
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(model + "$\r\nMATRIX;BU=B;VU=VARB$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.bridge_.Clear();
  h.Run(model + ";IIA=air$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 152.0);
  EXPECT_TRUE(h.Has("Hausman test for IIA.  Excluded choices")) << h.Dump();
  // The random parameters box holds its own test (the logit's start-value box has one too).
  const std::vector<std::string> lines = h.Lines();
  const auto title = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Random Parameters Multinom. Logit Model") != std::string::npos;
  });
  ASSERT_NE(title, lines.end()) << h.Dump();
  EXPECT_TRUE(std::any_of(title, lines.end(), [](const std::string& l) {
    return l.rfind("ChiSqrd[ 4] =", 0) == 0;
  })) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B")[2], 0.0);
}

// The test's failures are lines of the box; the fit goes on.
TEST(ChoiceIia, FailuresAndListsReportAndFitOn) {
  struct Case {
    std::string before, tail, expected;
    int warning;
  };
  const std::vector<Case> cases = {
      // A smaller full model: its B has too few rows.
      {"VOSKAR;Lhs=choice;Choices=air,train,bus,car;Rhs=gcost;Rh2=one$\r\n", ";IIA=air",
       "Previous model is not the right dimension.", 0},
      // A full-set covariance larger than the restricted one.
      {std::string(kModel) + "$\r\nMATRIX;BU=B;VU=100*VARB$\r\n", ";IIA=air",
       "Difference matrix is not positive definite.", 0},
      {"", ";IIA=plane", "", 1056},
      {"", ";IIA=air,train,bus,car,air,train", "", 1057},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("discrete/travelmode.csv");
    h.Run(c.before + kModel + c.tail + "$");
    if (!c.expected.empty()) {
      EXPECT_TRUE(h.Has("Could not carry out Hausman test for IIA.")) << c.tail << h.Dump();
      EXPECT_TRUE(h.Has(c.expected)) << c.tail << h.Dump();
      EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    }
    if (c.warning != 0) {
      EXPECT_TRUE(h.HasError(c.warning, "IIA list")) << h.Dump();
    }
    if (c.warning == 1056) {
      EXPECT_FALSE(h.Has("Hausman test for IIA."));
    }
  }
}

// Air in parentheses: the same restricted fit with the excluded choices named, no test.
TEST(ChoiceIia, ParenthesisedChoicesRestrictTheSet) {
  const auto ref = ReadReference("tests/oracle/discrete/iia_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run("VOSKAR;Lhs=choice;Choices=(air),train,bus,car;Rhs=gcost,wait;Rh2=one$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("air.b"), RelativeOrAbsolute(1e-6), "B");
  EXPECT_TRUE(h.Has("Restricted choice set. Excluded choices:")) << h.Dump();
  EXPECT_TRUE(h.Has("AIR"));
  EXPECT_FALSE(h.Has("Hausman test for IIA."));
}

// The information sum of the restricted fit is the Hessian of its log likelihood: over the
// coefficients it estimates (air's constant held at 0 has a zero row) it inverts VARB.
TEST(ChoiceIia, InformationSumInvertsTheRestrictedCovariance) {
  RegressHarness h;
  RegressHarness::LoadCsv("discrete/travelmode.csv");
  h.Run(std::string(kModel) + ";IIA=air$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& S = MnlSituationStore.iia_information;
  ASSERT_EQ(S.size(), 16u);  // packed order 5, element 1 first
  auto info = [&](int r, int c) { return S[r >= c ? r * (r - 1) / 2 + c : c * (c - 1) / 2 + r]; };
  for (int c = 1; c <= 5; ++c) EXPECT_EQ(info(3, c), 0.0);
  const int kept[] = {1, 2, 4, 5};
  for (int r : kept)
    for (int c : kept) {
      double product = 0.0;
      for (int k : kept) product += info(r, k) * V[static_cast<std::size_t>((k - 1) * 5 + c - 1)];
      EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-6) << r << "," << c;
    }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
