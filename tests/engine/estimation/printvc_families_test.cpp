// ;Printvc on the likelihood families: the covariance display under the coefficient table
// shows the covariance the model posted (the matrix VARB), row by row, for each family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// The K x K numbers of the display that follows the "Cov.[b^]" heading (after its rule).
std::vector<double> DisplayedCovariance(const std::vector<std::string>& lines, int K) {
  std::vector<double> v;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Cov.[b^]|", 0) != 0) continue;
    for (std::size_t r = i + 2; r < lines.size() && static_cast<int>(v.size()) < K * K; ++r) {
      std::istringstream row(lines[r].substr(lines[r].find('|') + 1));
      std::string item;
      while (row >> item) v.push_back(std::strtod(item.c_str(), nullptr));
    }
    break;
  }
  return v;
}

TEST(PrintvcFamilies, EachFamilyShowsItsPostedCovariance) {
  RegressHarness h;
  h.Run("IMPORT;FILE=" + RegressHarness::Fixture("userfunc/spector.csv") + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const char* commands[] = {
      "PROBIT;Lhs=grade;Rhs=one,gpa;Printvc$",          "LOGIT;Lhs=grade;Rhs=one,gpa,psi;Printvc$",
      "ORDERED;Lhs=grade;Rhs=one,gpa;Printvc$",         "POISSON;Lhs=tuce;Rhs=one,gpa;Printvc$",
      "TOBIT;Lhs=gpa;Rhs=one,tuce;Limits=2.5;Printvc$",
  };
  for (const char* command : commands) {
    h.bridge_.Clear();
    h.Run(command);
    ASSERT_TRUE(h.Errors().empty()) << command << "\n" << h.Dump();
    const std::vector<double> varb = RegressHarness::Matrix("VARB");
    const int K = static_cast<int>(std::lround(std::sqrt(static_cast<double>(varb.size()))));
    ASSERT_GT(K, 1) << command;
    const std::vector<double> shown = DisplayedCovariance(h.Lines(), K);
    ASSERT_EQ(shown.size(), varb.size()) << command << "\n" << h.Dump();
    for (std::size_t i = 0; i < shown.size(); ++i)
      EXPECT_NEAR(shown[i], varb[i], 1e-5 * std::fabs(varb[i]) + 1e-9) << command << " " << i;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
