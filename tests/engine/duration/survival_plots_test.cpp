// SURVIVAL;Plot: the curves of the product-limit estimator, the Cox model and the parametric
// models as the runner receives them, against R's survfit and survreg on the lung data
// (tests/oracle/duration/make_survival_oracle.R, make_survival_plots_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/records/plot_request.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference(const char* file) {
  return ReadReference(std::string("tests/oracle/duration/") + file);
}

std::vector<float> Column(const CPlotRequest& r, int k) {
  const auto n = static_cast<std::ptrdiff_t>(r.points);
  const auto first = r.values.begin() + k * n;
  return std::vector<float>(first, first + n);
}

// Single-precision values against a reference, from the given position of the curve on.
void ExpectCurve(const std::vector<float>& got, const std::vector<double>& want, std::size_t from,
                 double tolerance, const char* what) {
  ASSERT_EQ(got.size(), want.size() + from) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[from + i], want[i], tolerance * std::max(1.0, std::abs(want[i])))
        << what << " " << i;
}

// A plot of the duration with its names and title; Y from 0 to 1 when unit.
void ExpectPlot(const CPlotRequest& r, const std::string& title, const std::string& y_name,
                int series, bool unit) {
  EXPECT_EQ(r.title, title);
  EXPECT_EQ(r.x_name, "Duration");
  EXPECT_EQ(r.keyword, y_name);
  EXPECT_EQ(r.series, series);
  EXPECT_EQ(r.layout, 1);
  if (unit) {
    EXPECT_EQ(r.y_min, 0.0F);
    EXPECT_EQ(r.y_max, 1.0F);
  }
}

// The inverse Gaussian survival form draws its three curves at the means over 101 points of its
// grid: the survival on 0 .. 1, the hazard, and the integrated hazard -ln S of the same points.
TEST(SurvivalPlots, InverseGaussianFormDrawsItsThreeCurves) {
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=InverseGauss;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 3u) << h.Dump();
  ExpectPlot(h.bridge_.plots[0], "Estimated Survival Function for LOGT", "Survival", 1, true);
  ExpectPlot(h.bridge_.plots[1], "Estimated Hazard Function for LOGT", "HazardFn", 1, false);
  ExpectPlot(h.bridge_.plots[2], "Estimated Integrated Hazard Function for LOGT", "IntgHzrd", 1,
             false);
  const std::vector<float> t = Column(h.bridge_.plots[0], 0), s = Column(h.bridge_.plots[0], 1);
  const std::vector<float> t2 = Column(h.bridge_.plots[2], 0), H = Column(h.bridge_.plots[2], 1);
  ASSERT_EQ(t.size(), 101u);
  EXPECT_EQ(t, t2);
  EXPECT_NEAR(t[10] / t[0], 100.0, 1e-3);  // the first grid point, then every tenth
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_NEAR(H[i], -std::log(static_cast<double>(s[i])), 1e-5) << i;
    if (i > 0) EXPECT_LE(s[i], s[i - 1]) << i;
  }
}

TEST(SurvivalPlots, ProductLimitHazardAndSurvivalAreSurvfits) {
  const auto ref = Reference("survival_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("SURVIVAL;Lhs=time,died;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 2u);
  const CPlotRequest& hz = h.bridge_.plots[0];
  const CPlotRequest& sv = h.bridge_.plots[1];
  ExpectPlot(hz, "Kaplan-Meier Hazard Function for TIME", "HazardFn", 1, false);
  ExpectPlot(sv, "Estimated Survival Function for TIME", "Survival", 1, true);
  std::vector<double> hazard;
  for (std::size_t i = 0; i < ref.at("km.time").size(); ++i)
    hazard.push_back(ref.at("km.nevent")[i] / ref.at("km.nrisk")[i]);
  ExpectCurve(Column(hz, 0), ref.at("km.time"), 0, 1e-7, "t");
  ExpectCurve(Column(hz, 1), hazard, 0, 1e-6, "hazard");
  ExpectCurve(Column(sv, 1), ref.at("km.surv"), 0, 1e-6, "survival");
  // Several strata: the tables and tests, no plots, and a line that says so.
  h.bridge_.Clear();
  h.Run("SURVIVAL;Lhs=time,died;Str=sex;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.bridge_.plots.empty());
  EXPECT_NE(h.Dump().find("with several strata ;Plot draws no plot."), std::string::npos)
      << h.Dump();
}

TEST(SurvivalPlots, CoxSurvivalAtTheMeansAndAtGivenRegressorsAreSurvfits) {
  const auto ref = Reference("survival_plots_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  // Hazard ratios change the table, not the curves.
  h.Run("MATRIX;given=[50,1/70,2]$\nSURVIVAL;Lhs=time,died;Rhs=age,sex;Hazard;Plot=given$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 3u);
  const CPlotRequest& means = h.bridge_.plots[0];
  const CPlotRequest& given = h.bridge_.plots[1];
  const CPlotRequest& integrated = h.bridge_.plots[2];
  ExpectPlot(means, "Estimated Survival Function for TIME", "Survival", 1, true);
  EXPECT_EQ(means.subtitle, "Cox Model");
  ExpectPlot(given, "Estimated Survival Function for TIME", "Survival", 2, true);
  ExpectPlot(integrated, "Estimated Integrated Hazard Function for TIME", "IntgHzrd", 1, false);
  EXPECT_EQ(given.legend, (std::vector<std::string>{"GIVEN 01", "GIVEN 02"}));
  // Each curve starts at duration 0 with survival 1.
  for (const CPlotRequest* r : {&means, &given}) {
    EXPECT_EQ(Column(*r, 0)[0], 0.0F);
    EXPECT_EQ(Column(*r, 1)[0], 1.0F);
  }
  ExpectCurve(Column(means, 0), ref.at("cox.time"), 1, 1e-7, "t");
  ExpectCurve(Column(means, 1), ref.at("cox.surv"), 1, 1e-6, "at the means");
  ExpectCurve(Column(given, 1), ref.at("cox.given1"), 1, 1e-6, "row 1");
  ExpectCurve(Column(given, 2), ref.at("cox.given2"), 1, 1e-6, "row 2");
  std::vector<double> H;
  for (const double s : ref.at("cox.surv")) H.push_back(-std::log(s));
  ExpectCurve(Column(integrated, 1), H, 1, 1e-5, "integrated hazard");
}

TEST(SurvivalPlots, WeibullCurvesAtTheMeansAreSurvregs) {
  const auto ref = Reference("survival_plots_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Plot$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_EQ(h.bridge_.plots.size(), 3u);
  const CPlotRequest& S = h.bridge_.plots[0];
  const CPlotRequest& hz = h.bridge_.plots[1];
  const CPlotRequest& H = h.bridge_.plots[2];
  ExpectPlot(S, "Estimated Survival Function for LOGT", "Survival", 1, true);
  ExpectPlot(hz, "Estimated Hazard Function for LOGT", "HazardFn", 1, false);
  ExpectPlot(H, "Estimated Integrated Hazard Function for LOGT", "IntgHzrd", 1, false);
  EXPECT_EQ(H.legend, std::vector<std::string>{"IngtHzrd"});
  // 100 points from 0 to the longest duration; the first stands at 0 with survival 1.
  const std::vector<double>& t = ref.at("weibull.t");
  const std::vector<float> x = Column(S, 0);
  ASSERT_EQ(x.size(), 100u);
  EXPECT_EQ(x[0], 0.0F);
  EXPECT_EQ(Column(S, 1)[0], 1.0F);
  const std::vector<double> rest_t(t.begin() + 1, t.end());
  ExpectCurve(x, rest_t, 1, 1e-6, "t");
  // The engine's estimates agree with survreg's to about 1e-6.
  const std::vector<double>& s = ref.at("weibull.S");
  ExpectCurve(Column(S, 1), std::vector<double>(s.begin() + 1, s.end()), 1, 1e-5, "S");
  const std::vector<double>& h_ref = ref.at("weibull.h");
  const std::vector<float> h_got = Column(hz, 1);
  for (std::size_t i = 1; i < 100; ++i) EXPECT_NEAR(h_got[i], h_ref[i], 1e-4 * h_ref[i]) << i;
  const std::vector<float> H_got = Column(H, 1);
  for (std::size_t i = 1; i < 100; ++i) EXPECT_NEAR(H_got[i], -std::log(s[i]), 1e-5) << i;
}

TEST(SurvivalPlots, MatrixFormsAreCheckedOrRefused) {
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=time,died;Rhs=age,sex;Plot=nothere$",
       "259: SURV;PLOT.. Unable to find regressor vector(s) for plotting"},
      {"MATRIX;one3=[1,2,3]$\nSURVIVAL;Lhs=time,died;Rhs=age,sex;Plot=one3$",
       "260: SURV;PLOT Regressor vectors have wrong number of elements."},
      {"MATRIX;m=[50,1]$\nSURVIVAL;Lhs=time,died;Plot=m$", "890"},
      {"MATRIX;m=[50,1]$\nCREATE;logt=log(time)$\n"
       "SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Plot=m$",
       "890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(c.command);
    EXPECT_NE(h.Dump().find(c.expected), std::string::npos) << h.Dump();
    // The survival at the means goes out before the matrix is read; nothing after it.
    EXPECT_LE(h.bridge_.plots.size(), 1u);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
