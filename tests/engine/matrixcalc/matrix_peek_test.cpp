// Full precision: after REGRESS on each NIST StRD linear problem it fits, MATRIX;PEEK;B$
// lists the coefficients with all their digits. Read back from the listing, every value is
// the one held in memory, so its log relative error against the certified value is that of
// the estimate itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/linear/linear_fixture.h"
#include "tests/linear/strd_reader.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Certified;
using testing::LogRelativeError;
using testing::RegressHarness;

// The value of a PEEK line "name    [0001] = text": D exponents (and the Fortran form of
// three-digit exponents, which drops the letter) read as E.
double PeekValue(const std::string& line) {
  std::string text = line.substr(line.find("] = ") + 4);
  const std::size_t d = text.find('D');
  if (d != std::string::npos) {
    text[d] = 'E';
  } else if (const std::size_t sign = text.find_last_of("+-");
             sign != std::string::npos && sign > text.find('.')) {
    text.insert(sign, 1, 'E');
  }
  return std::strtod(text.c_str(), nullptr);
}

TEST(MatrixPeek, StrdCoefficientsLoseNoDigitInTheListing) {
  for (const testing::StrdCase& sc : testing::kStrdCases) {
    if (sc.refused) continue;
    SCOPED_TRACE(sc.name);
    RegressHarness h;
    const Certified c = testing::ReadStrd(
        std::string(TBK_SOURCE_DIR) + "/tests/oracle/linear/strd/" + sc.name + ".dat",
        sc.predictors);
    std::vector<std::string> names{"Y"};
    std::vector<std::vector<double>> cols{c.y};
    std::string rhs = sc.intercept ? "ONE" : "";
    const int k = sc.degree == 0 ? sc.predictors : sc.degree;
    for (int j = 1; j <= k; ++j) {
      names.push_back("X" + std::to_string(j));
      std::vector<double> col = c.x[static_cast<std::size_t>(sc.degree == 0 ? j - 1 : 0)];
      if (sc.degree != 0)
        for (double& x : col) x = std::pow(x, j);
      cols.push_back(col);
      rhs += (rhs.empty() ? "" : ",") + names.back();
    }
    testing::LoadColumns(names, cols);
    h.Run("REGRESS;Lhs=Y;Rhs=" + rhs + "$\nMATRIX;PEEK;B$");
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), c.b.size()) << h.Dump();
    std::vector<double> listed;
    for (const std::string& line : h.Lines())
      if (line.rfind("B       [", 0) == 0) listed.push_back(PeekValue(line));
    ASSERT_EQ(listed.size(), B.size()) << h.Dump();
    for (std::size_t i = 0; i < B.size(); ++i) {
      EXPECT_EQ(listed[i], B[i]) << "B(" << i + 1 << ")";
      EXPECT_EQ(LogRelativeError(listed[i], c.b[i]), LogRelativeError(B[i], c.b[i]));
      EXPECT_GE(LogRelativeError(listed[i], c.b[i]), sc.min_lre);
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
