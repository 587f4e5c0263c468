// ARMA and CALC's ADF end to end, against R (tests/oracle/timeseries/make_armax_oracle.R: the
// conditional least-squares iteration written out, stats::arima with method "CSS" and
// predict (also with the command's own coefficients fixed, for the level forecasts);
// make_adf_oracle.R: the Dickey-Fuller regression by lm, urca::ur.df and tseries::adf.test on the
// log real GNP of the Nelson-Plosser data).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/unit_root_test.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = [] {
    auto a = ReadReference("tests/oracle/timeseries/armax_reference.txt");
    const auto b = ReadReference("tests/oracle/timeseries/adf_reference.txt");
    a.insert(b.begin(), b.end());
    return a;
  }();
  return ref;
}

std::string Read(const std::string& file) {
  return "READ;FILE=" + RegressHarness::Fixture("timeseries/" + file) + "$\r\n";
}

double Relative(double a, double b) {
  return std::fabs(a - b) / std::max(1.0, std::fabs(b));
}

// ---------------------------------------------------------------- ARMA: the fit

struct FitCase {
  const char* name;
  std::string commands;
  const char* key;
  double arima_tolerance;
};

TEST(Armax, FitsEqualTheIterationAndTheConditionalMinimumOfArima) {
  const std::vector<FitCase> cases = {
      {"ARMA(2,0,1)", Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1$",
       "lake201", 1e-3},
      {"MA(1) with a trend",
       Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one,trend;Model=0,0,1$",
       "lakema1", 1e-3},
      {"ARIMA(1,1,1)", Read("wwwusage.csv") + "ARMA;Lhs=usage;Rhs=one;Model=1,1,1$", "www111",
       1e-3},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegressHarness h;
    h.Run(c.commands);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    const std::vector<double> b = RegressHarness::Matrix("B");
    const std::vector<double>& iteration = Ref().at(key + ".b");
    ASSERT_EQ(b.size(), iteration.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_LT(Relative(b[i], iteration[i]), 1e-8) << i;
      // The conditional sum of squares is flat along the constant: it agrees relatively.
      const double a = Ref().at(key + ".arima")[i];
      EXPECT_NEAR(b[i], a, c.arima_tolerance * std::max(1.0, std::fabs(a))) << i;
    }
    const double sse = RegressHarness::Scalar("SUMSQDEV");
    EXPECT_LT(Relative(sse, Ref().at(key + ".sse")[0]), 1e-9);
    EXPECT_LT(Relative(sse, Ref().at(key + ".arima.sse")[0]), 1e-6);
    const std::string iterations = std::to_string(static_cast<int>(Ref().at(key + ".iter")[0]));
    EXPECT_TRUE(h.Has("Number of iterations completed       " +
                      std::string(18 - iterations.size(), ' ') + iterations))
        << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  }
}

TEST(Armax, BoxLabelsAndStandardErrors) {
  RegressHarness h;
  h.Run(Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Raw data were differenced d =  0 times.")) << h.Dump();
  EXPECT_TRUE(h.Has("Number of observations in the sample                 98"));
  // sigma_e = sqrt(SSE / (T - d - q)).
  const double sse = Ref().at("lake201.sse")[0];
  EXPECT_NEAR(RegressHarness::Scalar("S"), std::sqrt(sse / 97.0), 1e-9);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 97.0);
  EXPECT_EQ(RegressHarness::Scalar("KREG"), 1.0);
  // The rows in order: the autoregressive terms, the regressors (ONE as Mu), the moving average.
  std::vector<std::string> rows;
  for (const auto& l : h.Lines())
    if (l.size() > 9 && l[8] == '|' && l.find_first_not_of(' ') < 8 &&
        l.find("Coefficient") == std::string::npos && l.find("Standard") == std::string::npos)
      rows.push_back(l.substr(0, 8));
  EXPECT_EQ(rows, (std::vector<std::string>{"  Phi(1)", "  Phi(2)", "      Mu", "Theta(1)"}))
      << h.Dump();
  // The labels as written, (A3,'(',I2,')') and (A5,'(',I1,')'), in the table of models.
  h.Run("ARMA;Lhs=level;Rhs=one;Model=2,0,1;Table=A1$\r\nMAKETABLE;A1$");
  EXPECT_TRUE(h.Has("| Phi( 1)  |")) << h.Dump();
  EXPECT_TRUE(h.Has("| Theta(1) |")) << h.Dump();
  const std::vector<double> se = RegressHarness::StandardErrors();
  const std::vector<double>& ref = Ref().at("lake201.se");
  ASSERT_EQ(se.size(), ref.size());
  for (std::size_t i = 0; i < se.size(); ++i) EXPECT_LT(Relative(se[i], ref[i]), 1e-6) << i;
}

// ---------------------------------------------------------------- ARMA: refusals

TEST(Armax, RefusalsAndTheirExitCodes) {
  struct Case {
    std::string command;
    int code;
    const char* text;
    double exit_code;
  };
  // LakeHuron has 98 rows; ARMA(2,0,1) with ONE has NPAR 4: 14 observations are refused, 15 run.
  const std::vector<Case> cases = {
      {"ARMA;Lhs=level;Rhs=one;Model=1,0,0$", 413, "no MA terms", 5.0},
      {"ARMA;Lhs=level;Rhs=one;Model=11,0,1$", 412, "too many parameters", 5.0},
      {"ARMA;Lhs=level;Rhs=one;Model=1,0,11$", 412, "too many parameters", 5.0},
      {"SAMPLE;1-14$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1$", 414, "Not enough observations", 5.0},
      {"SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Start=0.2,0.2,100,1$", 411, "explosive",
       4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    h.Run(Read("lakehuron.csv") + c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), c.exit_code);
    EXPECT_FALSE(h.Has("Theta(1)"));
  }
  RegressHarness h;
  h.Run(Read("lakehuron.csv") + "SAMPLE;1-15$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1$");
  EXPECT_FALSE(h.HasError(414, "Not enough observations")) << h.Dump();
  EXPECT_TRUE(h.Has("Theta(1)"));
}

TEST(Armax, StartListsAndTheIterationLimit) {
  // A list of NPAR - 1 values is ignored: the fit is the default one.
  RegressHarness h;
  h.Run(Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Start=1,2,3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_LT(Relative(RegressHarness::Matrix("B")[0], Ref().at("lake201.b")[0]), 1e-8);
  // ;Maxit=0: the limit line and error 806, then the start vector's results.
  RegressHarness m;
  m.Run(Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Maxit=0$");
  EXPECT_TRUE(m.HasError(806, "Maximum iterations. Exit status for parameter search = 2."))
      << m.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& ref = Ref().at("lake201.maxit0.b");
  ASSERT_EQ(b.size(), ref.size());
  for (std::size_t i = 0; i < b.size(); ++i)
    EXPECT_NEAR(b[i], ref[i], 1e-8 * (1 + std::fabs(ref[i])));
  EXPECT_LT(Relative(RegressHarness::Scalar("SUMSQDEV"), Ref().at("lake201.maxit0.sse")[0]), 1e-9);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
}

// ---------------------------------------------------------------- ARMA: forecasts

TEST(Armax, ForecastsFollowTheRecursionIntoTheKeptVariable) {
  RegressHarness h;
  h.Run(Read("lakehuron.csv") +
        "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Pds=4;Keep=fc$\r\nSAMPLE;All$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int fc = FindVariable(EngineName("FC"));
  ASSERT_GT(fc, 1);
  const std::vector<double>& ref = Ref().at("lake201.forecast");
  const std::vector<double>& arima = Ref().at("lake201.predict");
  for (int k = 0; k < 4; ++k) {
    const double v = FetchDataCell(99 + k, fc - 1);
    EXPECT_LT(Relative(v, ref[static_cast<std::size_t>(k)]), 1e-9) << k;
    EXPECT_NEAR(v, arima[static_cast<std::size_t>(k)], 2e-3) << k;
  }
  // In the sample the kept variable holds the fitted values y - e.
  EXPECT_NE(FetchDataCell(50, fc - 1), MissingValueCode);
}

// ;Plot: series 1 the fitted values continued by the forecasts (the first p points actual),
// series 2 the actual values continued by the forecasts, lines at p + 1 and T.
TEST(Armax, PlotCarriesFittedActualAndForecasts) {
  RegressHarness h;
  h.Run(Read("lakehuron.csv") +
        "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Pds=4;Keep=fc;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 1u);
  const CPlotRequest& r = h.bridge_.plots[0];
  EXPECT_EQ(r.points, 102);
  EXPECT_EQ(r.series, 2);
  EXPECT_EQ(r.keyword, "Forecast");
  EXPECT_EQ(r.title, "Time Series Plot Based on ARMAX Model");
  EXPECT_EQ(r.subtitle, "Forecasted and Actual values of LEVEL");
  ASSERT_EQ(r.legend.size(), 2u);
  EXPECT_EQ(r.legend[0], "Forecast");
  EXPECT_EQ(r.legend[1], "Actual");
  EXPECT_EQ(r.extra_count, 0);
  ASSERT_EQ(r.extra_count_b, 2);
  EXPECT_EQ(r.extra_b[0], 3.0F);
  EXPECT_EQ(r.extra_b[1], 98.0F);
  const int fc = FindVariable(EngineName("FC"));
  const int level = FindVariable(EngineName("LEVEL"));
  auto at = [&](int series, int t) {
    return r.values[static_cast<std::size_t>(series * 102 + t - 1)];
  };
  for (int t : {1, 2, 3, 50, 98, 99, 102}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(at(0, t), static_cast<float>(t));
    const float actual = static_cast<float>(FetchDataCell(t, level - 1));
    const float fitted = static_cast<float>(FetchDataCell(t, fc - 1));
    EXPECT_EQ(at(1, t), t <= 2 ? actual : fitted);
    EXPECT_EQ(at(2, t), t <= 98 ? actual : fitted);
    EXPECT_GE(at(1, t), r.y_min);
    EXPECT_LE(at(1, t), r.y_max);
  }

  // Without autoregressive terms and forecasts, no lines.
  RegressHarness m;
  m.Run(Read("lakehuron.csv") + "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one;Model=0,0,1;Plot$");
  ASSERT_EQ(m.bridge_.plots.size(), 1u) << m.Dump();
  EXPECT_EQ(m.bridge_.plots[0].points, 98);
  EXPECT_EQ(m.bridge_.plots[0].extra_count_b, 0);
}

TEST(Armax, ForecastWithAMissingRegressorIsRefusedAfterTheTable) {
  // The trend runs to row 102: the fifth forecast from row 98 meets a missing regressor.
  RegressHarness h;
  h.Run(Read("lakehuron.csv") +
        "SAMPLE;1-98$\r\nARMA;Lhs=level;Rhs=one,trend;Model=0,0,1;Pds=5;Keep=fc$");
  EXPECT_TRUE(h.HasError(105, "Unable to forecast with missing data")) << h.Dump();
  EXPECT_TRUE(h.Has("Theta(1)"));
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 3u);
}

// A data area no larger than the file: READ of a file longer than the area makes the area's
// rows end one past the file's last row. The first 98 rows of LakeHuron, a sample ending three
// rows before the area's end: three forecasts fit, the fourth reaches past the area (after the
// table and the stored results).
TEST(Armax, ForecastPastTheLastRowOfTheDataAreaIsRefused) {
  char name[] = "/tmp/tbkarmaXXXXXX";
  ASSERT_GE(mkstemp(name), 0);
  {
    std::ifstream in(RegressHarness::Fixture("timeseries/lakehuron.csv"));
    std::ofstream out(name);
    std::string line;
    for (int k = 0; k <= 98 && std::getline(in, line); ++k) out << line << '\n';
  }
  for (int F : {3, 4}) {
    SCOPED_TRACE(F);
    RegressHarness h(900 * 50);
    h.Run(std::string("READ;FILE=") + name + "$");
    const int rows = DataAreaShape.ActiveRowCount;
    ASSERT_LE(rows, 99);
    h.Run("SAMPLE;1-" + std::to_string(rows - 3) +
          "$\r\nARMA;Lhs=level;Rhs=one;Model=2,0,1;Pds=" + std::to_string(F) + "$");
    EXPECT_TRUE(h.Has("Phi(2)")) << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B").size(), 4u);
    if (F == 3) {
      // The last forecast is in the area's last row, which holds no data: made, and said.
      EXPECT_EQ(h.Errors().size(), 1u) << h.Dump();
      EXPECT_TRUE(h.HasError(1306, "ARMA forecasts reach row 99; only 98 rows hold data."));
    } else {
      EXPECT_TRUE(h.HasError(417, "ARMAX: You tried to forecast beyond maximum ROWS of data."))
          << h.Dump();
      EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
    }
  }
  std::remove(name);
}

// With d = 1 the level forecasts go on from the last observed level (y(T) plus the cumulated
// forecast differences), as stats::arima's predict does with the same coefficients.
TEST(Armax, IntegratedForecastsStartFromTheLastObservedLevel) {
  RegressHarness h;
  h.Run(Read("wwwusage.csv") +
        "SAMPLE;1-96$\r\nARMA;Lhs=usage;Rhs=one;Model=1,1,1;Pds=4;Keep=fc$\r\nSAMPLE;All$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double>& ref_b = Ref().at("www111f.b");
  ASSERT_EQ(b.size(), ref_b.size());
  for (std::size_t i = 0; i < b.size(); ++i) EXPECT_LT(Relative(b[i], ref_b[i]), 1e-7) << i;
  const int fc = FindVariable(EngineName("FC"));
  ASSERT_GT(fc, 1);
  const std::vector<double>& arima = Ref().at("www111f.predict");
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(FetchDataCell(97 + k, fc - 1), arima[static_cast<std::size_t>(k)], 1e-6) << k;
}

TEST(Armax, IntegratedFitReturnsLevels) {
  RegressHarness h;
  h.Run(Read("wwwusage.csv") + "ARMA;Lhs=usage;Rhs=one;Model=1,1,1;Keep=fit$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int fit = FindVariable(EngineName("FIT"));
  ASSERT_GT(fit, 1);
  const std::vector<double>& ref = Ref().at("www111.fitted");
  const int rows[] = {2, 3, 50, 100};
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(FetchDataCell(rows[k], fit - 1), ref[static_cast<std::size_t>(k)], 1e-6) << rows[k];
}

// ---------------------------------------------------------------- ADF

TEST(AugmentedDickeyFuller, StatisticsEqualTheRegressionAndUrca) {
  struct Case {
    const char* call;
    const char* key;
    const char* form;
  };
  const std::vector<Case> cases = {
      {"ADF(lgnp,3,2)", "adf.3.2", "| Form: Random walk with drift and trend       |"},
      {"ADF(lgnp,2,2)", "adf.2.2", "| Form: Random walk with drift                 |"},
      {"ADF(lgnp,1,0)", "adf.1.0", "| Form: Random walk                            |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    RegressHarness h;
    h.Run(Read("nporg_lgnp.csv") + "CALC;List;r=" + c.call + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has(c.form)) << h.Dump();
    const AdfStatistics s = LastAdfStatistics();
    const std::vector<double>& ref = Ref().at(c.key);
    EXPECT_LT(Relative(s.tau, ref[0]), 1e-8);
    EXPECT_LT(Relative(s.tau, Ref().at(std::string(c.key) + ".urca")[0]), 1e-8);
    EXPECT_LT(Relative(s.gamma, ref[1]), 1e-8);
    EXPECT_EQ(s.n, static_cast<int>(ref[2]));
    EXPECT_EQ(RegressHarness::Scalar("R"), 0.0);
  }
  EXPECT_LT(Relative(Ref().at("adf.3.2")[0], Ref().at("adf.3.2.tseries")[0]), 1e-8);
}

TEST(AugmentedDickeyFuller, SizeClassSwitchesAtThirtyNine) {
  for (const int rows : {40, 41}) {
    RegressHarness h;
    h.Run(Read("nporg_lgnp.csv") + "SAMPLE;1-" + std::to_string(rows) +
          "$\r\nCALC;r=ADF(lgnp,2,1)$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double>& ref = Ref().at(rows == 40 ? "adf.first40" : "adf.first41");
    EXPECT_LT(Relative(LastAdfStatistics().tau, ref[0]), 1e-8);
    EXPECT_TRUE(h.Has(rows == 40 ? "| Critical values for    38 observations:      |"
                                 : "| Critical values for    39 observations:      |"))
        << h.Dump();
    EXPECT_TRUE(h.Has(rows == 40 ? "| 01 is  -3.75, .025 is  -3.33, .05 is  -2.99  |"
                                 : "| 01 is  -3.59, .025 is  -3.23, .05 is  -2.93  |"))
        << h.Dump();
  }
}

TEST(AugmentedDickeyFuller, RefusalsNameTheirCause) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CALC;r=ADF(lgnp,2)$", "ADF(.) needs 3 settings: Variable,Type,#lags."},
      {"CALC;r=ADF(lgnp,4,1)$", "ADF, type must = 1 (r.w), 2(drift), or 3(trend)."},
      {"CALC;r=ADF(lgnp,2,11)$", "Lags for ADF test must be one of 0,1,2,...,10"},
      // T = K + 3 (K = type + lags = 3): too few observations; T = K + 4 runs.
      {"SAMPLE;1-6$\r\nCALC;r=ADF(lgnp,2,1)$",
       "Sample has too few observations to carry out test."},
      {Read("lakehuron.csv") + "CREATE;z=3*trend$\r\nCALC;r=ADF(z,2,0)$",
       "Perfect fit in ADF regression equation. EstVar[c]=0."},
      {"CREATE;z=1$\r\nCALC;r=ADF(z,2,0)$", "Moment matrix for ADF (regression) test is singular"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command);
    RegressHarness h;
    h.Run(Read("nporg_lgnp.csv") + command);
    EXPECT_TRUE(h.HasError(808, text)) << h.Dump();
  }
  RegressHarness h;
  h.Run(Read("nporg_lgnp.csv") + "SAMPLE;1-7$\r\nCALC;r=ADF(lgnp,2,1)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  // Differences growing by 30% a period: the lagged difference's coefficient exceeds 1
  // (1 - c = -0.096 in R's lm).
  ASSERT_LT(Ref().at("adf.unstable.w")[0], 0.0);
  RegressHarness u;
  u.Run(Read("adf_unstable.csv") + "CALC;r=ADF(z,2,1)$");
  EXPECT_TRUE(u.HasError(808, "Unstable equation in lagged differences. Sum is >= 1")) << u.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
