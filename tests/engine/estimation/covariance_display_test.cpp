// ;Printvc on a model command: the posted covariance of the estimates is shown under the
// coefficient table as the labelled "Cov.[b^]" matrix, or handed to the project window (and
// stored as COV.[B^]) when there are more than five parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

void LoadData() {
  std::vector<std::vector<double>> cols(7);
  for (int i = 0; i < 14; ++i) {
    const double t = i + 1.0;
    cols[0].push_back(1.0 + 0.5 * t + std::sin(3.0 * t));  // Y
    for (int j = 1; j <= 5; ++j)
      cols[static_cast<std::size_t>(j)].push_back(std::cos(j * t + 0.3 * j * j));
    cols[6].push_back(t);
  }
  LoadColumns({"Y", "X1", "X2", "X3", "X4", "X5", "T"}, cols);
}

TEST(CovarianceDisplay, PrintvcShowsThePostedCovariance) {
  RegressHarness h;
  LoadData();
  h.Run("REGRESS;Lhs=Y;Rhs=ONE,X1,T;Printvc$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> lines = h.Lines();
  std::size_t head = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Cov.[b^]|", 0) == 0) head = i;
  ASSERT_LT(head + 4, lines.size()) << h.Dump();
  EXPECT_EQ(lines[head], "Cov.[b^]|           ONE            X1             T");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 9u);
  const char* row_names[] = {"     ONE|", "      X1|", "       T|"};
  for (int r = 0; r < 3; ++r) {
    const std::string& row = lines[head + 2 + static_cast<std::size_t>(r)];
    EXPECT_EQ(row.substr(0, 9), row_names[r]) << row;
    for (int c = 0; c < 3; ++c) {
      const double shown = std::stod(row.substr(9 + 14 * static_cast<std::size_t>(c), 14));
      EXPECT_NEAR(shown, V[static_cast<std::size_t>(3 * r + c)],
                  1e-5 * std::fabs(V[static_cast<std::size_t>(3 * r + c)]))
          << row;
    }
  }
  // Without the request nothing follows the table.
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=Y;Rhs=ONE,X1,T$");
  EXPECT_FALSE(h.Has("Cov.[b^]")) << h.Dump();
}

TEST(CovarianceDisplay, MoreThanFiveParametersGoToTheProjectWindow) {
  RegressHarness h;
  LoadData();
  h.Run("REGRESS;Lhs=Y;Rhs=ONE,X1,X2,X3,X4,X5;Printvc$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Matrix COV.[B^] is displayed in project window.")) << h.Dump();
  EXPECT_FALSE(h.Has("Cov.[b^]|"));
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const std::vector<double> shown = RegressHarness::Matrix("COV.[B^]");
  ASSERT_EQ(V.size(), 36u);
  EXPECT_EQ(shown, V);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
