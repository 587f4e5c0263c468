// REGRESS;...;PPT;Pds=L$: the Phillips-Perron statistics and the Dickey-Fuller critical values,
// on log real GDP of AER's USMacroG. The reference values come from R
// (tests/oracle/linear/make_pp_oracle.R: the formulas written out from lm's residuals, and
// tseries::pp.test).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/linear/unit_root_test.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

PhillipsPerronResult Rerun(int lags) {
  const int reg[] = {0, 1, FindVariable(EngineName("TREND")), FindVariable(EngineName("LGDP1"))};
  return RunPhillipsPerronTest(FindVariable(EngineName("LGDP")), reg, 3, lags);
}

// Z(tau) and Z(rho) equal the formulas to 1e-9 and tseries' Z(t_alpha) and Z(alpha) to 1e-4;
// the critical values come from the row of the sample size (n = 38: 25; n = 39: 50; n = 200
// and 203: 250).
TEST(PhillipsPerron, StatisticsAndCriticalValues) {
  const auto ref = testing::ReadReference("tests/oracle/linear/pp_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  struct Case {
    const char* sample;
    int lags;
    const char* key;
    const char* case4;  // the line of the third case
  } cases[] = {
      {"5-204", 4, "pp.full",
       "| 4. y(t)=a+ry(t-1)+dt+u(t)  -3.99  -3.43  -3.13|-28.40 -21.30 -18.00 |"},
      {"2-39", 2, "pp.n38",
       "| 4. y(t)=a+ry(t-1)+dt+u(t)  -4.38  -3.60  -3.24|-22.50 -17.90 -15.60 |"},
      {"2-40", 3, "pp.n39",
       "| 4. y(t)=a+ry(t-1)+dt+u(t)  -4.15  -3.50  -3.18|-25.70 -19.80 -16.80 |"},
      // 203 observations with ;Pds=4: the lag count is no panel, so n need not divide by it.
      {"2-204", 4, "pp.n203",
       "| 4. y(t)=a+ry(t-1)+dt+u(t)  -3.99  -3.43  -3.13|-28.40 -21.30 -18.00 |"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("SAMPLE;") + c.sample +
          "$\r\nREGRESS;Lhs=lgdp;Rhs=one,trend,lgdp1;PPT;Pds=" + std::to_string(c.lags) + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.sample << "\n" << h.Dump();
    EXPECT_TRUE(h.Has("| Phillips - Perron tests for unit root")) << h.Dump();
    EXPECT_TRUE(h.Has(c.case4)) << c.sample << "\n" << h.Dump();
    // ;Pds=L is the test's lag count, not the Newey-West covariance.
    EXPECT_FALSE(h.Has("Newey-West")) << h.Dump();
    const PhillipsPerronResult r = Rerun(c.lags);
    const std::vector<double>& want = ref.at(c.key);
    EXPECT_NEAR(r.z_tau, want[0], 1e-9) << c.sample;
    EXPECT_NEAR(r.z_rho, want[1], 1e-9) << c.sample;
    if (std::string(c.key) == "pp.full") {
      EXPECT_TRUE(h.Has("| Sample statistics:        Z(tau) =    -2.4125 |Z(rho) =   -11.1852  |"))
          << h.Dump();
      const std::vector<double>& tseries = ref.at("pp.tseries");
      EXPECT_NEAR(r.z_tau, tseries[0], 1e-4 * std::fabs(tseries[0]));
      EXPECT_NEAR(r.z_rho, tseries[1], 1e-4 * std::fabs(tseries[1]));
    }
  }
  h.bridge_.Clear();
  h.Run("SAMPLE;5-204$\r\nREGRESS;Lhs=lgdp;Rhs=one,trend,lgdp1;PPT;Pds=4;Wts=trend$");
  const std::vector<std::string> e = h.Errors();
  ASSERT_FALSE(e.empty()) << h.Dump();
  EXPECT_EQ(e[0].substr(0, e[0].find_last_not_of(' ') + 1),
            "Error    890: REGRESS;Wts with PPT is not available in this version.");
}

TEST(PhillipsPerron, SampleSizeRows) {
  const int rows[][2] = {{10, 0},  {38, 0},  {39, 1},  {75, 1},  {76, 2},  {175, 2},
                         {176, 3}, {375, 3}, {376, 4}, {500, 4}, {501, 5}, {100000, 5}};
  for (const auto& r : rows) EXPECT_EQ(DickeyFullerRow(r[0]), r[1]) << r[0];
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
