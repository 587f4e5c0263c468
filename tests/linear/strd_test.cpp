// The NIST StRD linear least-squares problems: each certified file is read, its model's
// regressors (powers of x or the listed predictors) are put in the data area, the
// least-squares core fits it, and every coefficient and standard error is scored by its log
// relative error against the certified values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/linear/least_squares.h"
#include "tests/linear/linear_fixture.h"
#include "tests/linear/strd_reader.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Certified;
using testing::kStrdCases;
using testing::LogRelativeError;
using testing::ReadStrd;
using testing::StrdCase;

class StrdTest : public testing::LinearDataFixture {};

TEST_F(StrdTest, EveryProblemMeetsItsDigits) {
  std::printf("%-9s %6s %6s %6s %6s %6s\n", "dataset", "minLRE", "b", "se", "s", "R2");
  for (const StrdCase& sc : kStrdCases) {
    SCOPED_TRACE(sc.name);
    SetUp();
    const Certified c =
        ReadStrd(std::string(TBK_SOURCE_DIR) + "/tests/oracle/linear/strd/" + sc.name + ".dat",
                 sc.predictors);
    ASSERT_FALSE(c.y.empty());
    std::vector<std::string> names{"Y"};
    std::vector<std::vector<double>> cols{c.y};
    if (sc.degree == 0) {
      for (int j = 0; j < sc.predictors; ++j) {
        names.push_back("X" + std::to_string(j + 1));
        cols.push_back(c.x[static_cast<std::size_t>(j)]);
      }
    } else {
      for (int d = 1; d <= sc.degree; ++d) {
        names.push_back("X" + std::to_string(d));
        std::vector<double> col;
        for (double x : c.x[0]) col.push_back(std::pow(x, d));
        cols.push_back(col);
      }
    }
    Load(names, cols);
    // The certified order is B0 (the constant) first.
    std::vector<int> list{0};
    if (sc.intercept) list.push_back(1);
    for (std::size_t j = 1; j < names.size(); ++j) list.push_back(static_cast<int>(j) + 2);
    const int K = static_cast<int>(list.size()) - 1;
    ASSERT_EQ(static_cast<std::size_t>(K), c.b.size());
    LeastSquaresRequestRecord request;
    request.dependent = 2;
    request.k = K;
    request.lower_limit = -1e30;
    request.upper_limit = 1e30;
    std::vector<double> means(K + 1), sds(K + 1), cp(K + 1), V(K * K + 1), b(K + 1);
    int status = 9;
    ComputeLeastSquares(request, list.data(), means.data(), sds.data(), cp.data(), V.data(),
                        b.data(), status);
    if (sc.refused) {
      EXPECT_EQ(status, 1);
      ASSERT_FALSE(bridge_.OutputTexts().empty());
      EXPECT_EQ(bridge_.OutputTexts().back(),
                "Error    131: Models - Regression; regressors are collinear.");
      std::printf("%-9s refused: error 131 (regressors are collinear)\n", sc.name);
      continue;
    }
    ASSERT_EQ(status, 0);
    double worst_b = 15, worst_se = 15;
    for (int i = 1; i <= K; ++i) {
      worst_b = std::min(worst_b, LogRelativeError(b[i], c.b[i - 1]));
      worst_se = std::min(worst_se, LogRelativeError(std::sqrt(V[(i - 1) * K + i]), c.se[i - 1]));
    }
    const double lre_s = LogRelativeError(request.s, c.sd);
    const double lre_r2 = LogRelativeError(request.r2, c.r2);
    std::printf("%-9s %6.1f %6.1f %6.1f %6.1f %6.1f\n", sc.name, sc.min_lre, worst_b, worst_se,
                lre_s, lre_r2);
    EXPECT_GE(worst_b, sc.min_lre);
    EXPECT_GE(worst_se, sc.min_lre);
  }
}

// A number as the tables print it ("1.00212", "0.73206D-06", "-.31608D-14", "1.0") and half
// a unit of its last printed digit: what a certified value may differ by and still print so.
// The whole-number form (digits and ".0") stands for a value within 1e-7 of that number.
bool ReadPrinted(std::string text, double& value, double& half_unit) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  text = text.substr(first, last - first + 1);
  const std::size_t d = text.find('D');
  const std::string mantissa = text.substr(0, d);
  const std::size_t point = mantissa.find('.');
  if (point == std::string::npos) return false;
  const int decimals = static_cast<int>(mantissa.size() - point - 1);
  int exponent = 0;
  if (d != std::string::npos) exponent = std::stoi(text.substr(d + 1));
  value = std::stod(mantissa) * std::pow(10.0, exponent);
  half_unit = 0.5 * std::pow(10.0, exponent - decimals);
  if (d == std::string::npos && text.size() > 2 && text.ends_with(".0")) half_unit = 1e-7;
  return true;
}

// The value after "=" on the first line of block that holds label, with half a unit.
bool PrintedAfter(const std::vector<std::string>& block, const std::string& label, double& value,
                  double& half_unit) {
  for (const std::string& line : block) {
    const std::size_t at = line.find(label);
    if (at == std::string::npos) continue;
    const std::size_t eq = line.find('=', at);
    return eq != std::string::npos && ReadPrinted(line.substr(eq + 1, 15), value, half_unit);
  }
  return false;
}

void ExpectPrinted(const std::string& text, double certified, const std::string& what) {
  double value = 0.0, half = 0.0;
  ASSERT_TRUE(ReadPrinted(text, value, half)) << what << ": '" << text << "'";
  EXPECT_LE(std::fabs(value - certified), half * (1.0 + 1e-9) + 1e-300)
      << what << ": printed '" << text << "', certified " << certified;
}

// The StRD problems run as commands (tests/scripts/strd_linear.tbk, READ of the CSV copies and
// REGRESS): every estimate, standard error, standard error of e and R-squared printed in the
// script's expected output agrees with NIST's certified value at the printed precision, so
// that expected output holds no number of the program's own making. The R-squared of the
// problems without a constant is not compared: the box prints the centred R-squared, NIST
// certifies the uncentred one. Where NIST certifies a standard error of 0 (an exact fit), the
// printed one must be negligible beside its estimate.
TEST(StrdScript, PrintedValuesAgreeWithTheCertifiedOnes) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/scripts/strd_linear.expected");
  ASSERT_TRUE(in.good());
  std::map<std::string, std::vector<std::string>> blocks;
  std::string line, current;
  while (std::getline(in, line)) {
    // "|-> READ;FILE=.../NAME.csv$" starts the block of NAME.
    if (line.starts_with("|-> READ;FILE=") && line.ends_with(".csv$")) {
      const std::size_t slash = line.find_last_of('/');
      current = line.substr(slash + 1, line.size() - slash - 1 - 5);
    }
    if (!current.empty()) blocks[current].push_back(line);
  }
  ASSERT_EQ(blocks.size(), std::size(kStrdCases));
  for (const StrdCase& sc : kStrdCases) {
    SCOPED_TRACE(sc.name);
    const std::vector<std::string>& block = blocks[sc.name];
    if (sc.refused) {
      EXPECT_NE(std::find(block.begin(), block.end(),
                          "Error    131: Models - Regression; regressors are collinear."),
                block.end());
      continue;
    }
    const Certified c =
        ReadStrd(std::string(TBK_SOURCE_DIR) + "/tests/oracle/linear/strd/" + sc.name + ".dat",
                 sc.predictors);
    // The coefficient rows follow the heading "LHS Var.|" and its rule, in the certified order.
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (!block[i].starts_with("LHS Var.|")) continue;
      for (std::size_t j = i + 2; j < block.size() && !block[j].starts_with("--------+"); ++j)
        rows.push_back(block[j]);
      break;
    }
    ASSERT_EQ(rows.size(), c.b.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_GE(rows[i].size(), 35u);
      ExpectPrinted(rows[i].substr(9, 11), c.b[i], "b" + std::to_string(i));
      if (c.se[i] != 0.0) {
        ExpectPrinted(rows[i].substr(24, 11), c.se[i], "se" + std::to_string(i));
      } else {
        // An exact fit (Wampler1 and 2): the residuals are rounding noise, not exactly 0, so
        // the standard errors print as noise many digits below the estimate.
        double se = 0.0, half = 0.0, b = 0.0;
        ASSERT_TRUE(ReadPrinted(rows[i].substr(24, 11), se, half));
        ASSERT_TRUE(ReadPrinted(rows[i].substr(9, 11), b, half));
        EXPECT_LT(se, 1e-8 * std::fabs(b)) << "se" << i;
      }
    }
    double v = 0.0, half = 0.0;
    ASSERT_TRUE(PrintedAfter(block, "Standard error of e", v, half));
    EXPECT_LE(std::fabs(v - c.sd), half * (1.0 + 1e-9)) << "s printed " << v;
    if (sc.intercept) {
      ASSERT_TRUE(PrintedAfter(block, "R-squared            =", v, half));
      EXPECT_LE(std::fabs(v - c.r2), half * (1.0 + 1e-9)) << "R2 printed " << v;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
