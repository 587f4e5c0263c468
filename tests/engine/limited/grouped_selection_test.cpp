// GROUPED with selection: the wage of PSID1976's participants known only by its cell among
// the limits 2, 4, 6, against R's maximisation of the same likelihood with the floor
// ln max(P, 1e-20) (optim, Newton steps, the covariance the inverse of the outer products of
// numDeriv's per-observation gradients; tests/oracle/limited/make_grouped_selection_oracle.R);
// the failures of the set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::vector<double> StandardErrorsOf(const std::vector<double>& V) {
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < n; ++i) se.push_back(std::sqrt(std::max(V[i * n + i], 0.0)));
  return se;
}

constexpr const char* kModel =
    "GROUPED;Lhs=wcell,part;Rhs=one,educ,exper;Rh2=one,age,educ,kids5,faminc;Limits=2,4,6$";

// R's figures (tests/oracle/limited/make_grouped_selection_oracle.R).
const std::map<std::string, std::vector<double>>& Reference() {
  static const auto ref = ReadReference("tests/oracle/limited/grouped_selection_reference.txt");
  return ref;
}

// The model on PSID1976's grouped wages, with options more before its "$".
void RunModel(RegressHarness& h, const std::string& more) {
  RegressHarness::LoadCsv("limited/psid_grouped.csv");
  std::string command = kModel;
  command.insert(command.size() - 1, more);
  h.Run(command);
}

TEST(GroupedSelection, MatchesRMaximisation) {
  const auto& ref = Reference();
  RegressHarness h;
  RunModel(h, "");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  ExpectClose(b, ref.at("grouped.b"), RelativeOrAbsolute(1e-6), "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& Vr = ref.at("grouped.V");
  ASSERT_EQ(V.size(), Vr.size());
  for (std::size_t i = 0; i * i < V.size(); ++i) {
    const std::size_t d = i * static_cast<std::size_t>(std::lround(std::sqrt(V.size()))) + i;
    EXPECT_NEAR(std::sqrt(V[d]), std::sqrt(Vr[d]), 1e-5 * std::sqrt(Vr[d])) << i;
  }
  // The engine's bivariate normal agrees with pbivnorm's to about 1e-8 per observation.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("grouped.logl")[0], 2e-5);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[8], 1e-12);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[9], 1e-12);
  EXPECT_TRUE(h.Has("GROUPED data with sample selection")) << h.Dump();
  EXPECT_TRUE(h.Has("Grouped data appear in  4 cells:")) << h.Dump();
  EXPECT_TRUE(h.Has(" 1 ********      2.0    2      2.0      4.0")) << h.Dump();
  EXPECT_TRUE(h.Has("Sample selection based on     PART =1.")) << h.Dump();
}

// ;Cluster=3 (three rows a cluster): R's V M V from the same per-observation scores in
// (beta, gamma, sigma, rho).
TEST(GroupedSelection, ClusterCorrectedCovariance) {
  const auto& ref = Reference();
  RegressHarness h;
  RunModel(h, ";Cluster=3");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("grouped.b"), RelativeOrAbsolute(1e-6), "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double>& Vr = ref.at("grouped.cluster.V");
  ASSERT_EQ(V.size(), Vr.size());
  const auto n = static_cast<std::size_t>(std::lround(std::sqrt(V.size())));
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_NEAR(std::sqrt(V[i * n + i]), std::sqrt(Vr[i * n + i]), 1e-5 * std::sqrt(Vr[i * n + i]))
        << i;
  EXPECT_TRUE(h.Has("Standard errors clustered on")) << h.Dump();
}

// The start values' least-squares table, with ;OLS its coefficients: R's regression of the
// cells' midpoints over the selected.
TEST(GroupedSelection, StartTableIsTheMidpointRegression) {
  const auto& ref = Reference();
  RegressHarness h;
  RunModel(h, ";OLS");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("OLS Estimates for GROUPED DATA with selection model")) << h.Dump();
  EXPECT_TRUE(h.Has("Coefficients for probit/selection part begin with      ONE")) << h.Dump();
  const char* names[] = {"Constant", "    EDUC", "   EXPER"};
  for (int k = 0; k < 3; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "%s|%11.5f", names[k], ref.at("grouped.ols.b")[k]);
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    std::snprintf(line, sizeof line, "%12.5f", ref.at("grouped.ols.se")[k]);
    EXPECT_TRUE(h.Has(line)) << line;
  }
}

// Restrictions are stated on the parameters as reported (beta, gamma, sigma, rho): rho fixed by
// ;Rst=, b(2) + b(3) = 0.4 by ;Cml:, against R's searches over the free parameters; ;Start=
// values (reported) lead to the unrestricted estimates.
TEST(GroupedSelection, RestrictionsAndStartValuesAsReported) {
  const auto& ref = Reference();
  std::string start = ";Start=";
  for (double v : ref.at("grouped.b")) start += std::to_string(v) + ",";
  start.back() = '$';
  const struct {
    const char* key;
    std::string options;
  } cases[] = {
      {"grouped.rst", ";Rst=b1,b2,b3,a1,a2,a3,a4,a5,sg,0.3$"},
      {"grouped.cml", ";Cml:b(2)+b(3)=0.4$"},
      {"grouped", start},
  };
  for (const auto& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid_grouped.csv");
    std::string command = kModel;
    command.replace(command.size() - 1, 1, c.options);
    h.Run(command);
    ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    const std::string key(c.key);
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(1e-6),
                key + " B");
    ExpectClose(StandardErrorsOf(RegressHarness::Matrix("VARB")),
                StandardErrorsOf(ref.at(key + ".V")), Relative(1e-5), key + " standard errors");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 2e-5) << key;
  }
}

TEST(GroupedSelection, FailuresOfTheSetUp) {
  struct Case {
    const char* what;
    const char* command;
    int code;
  };
  const Case cases[] = {
      {"two limits", "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;Limits=2,4$", 47},
      {"nineteen limits",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;"
       "Limits=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19$",
       47},
      {"a limit given by a variable",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;Limits=2,age,60$", 48},
      {"a selected observation in cell 0",
       "CREATE;wc=wcell-1$\r\nGROUPED;Lhs=wc,part;Rhs=one,educ;Rh2=one,age;Limits=2,4,6$", 49},
      {"one dependent variable", "GROUPED;Lhs=wcell;Rhs=one,educ;Rh2=one,age;Limits=2,4,6$", 54},
      {"no selection list", "GROUPED;Lhs=wcell,part;Rhs=one,educ;Limits=2,4,6$", 98},
      {"a start sigma of 0",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;Limits=2,4,6;Start=0,0.1,0,0,0,0$", 141},
      {"a start rho of 1",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;Limits=2,4,6;Start=0,0.1,0,0,2,1$", 142},
      {"a start list of the wrong length",
       "GROUPED;Lhs=wcell,part;Rhs=one,educ;Rh2=one,age;Limits=2,4,6;Start=0,0.1$", 134},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("limited/psid_grouped.csv");
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, "")) << c.what << "\n" << h.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
