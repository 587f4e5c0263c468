// The extended tobit's predictions and average partial effects against R's evaluation of the
// same formulas at its estimates (tests/oracle/limited/make_extended_tobit_oracle.R: *.ey,
// *.res, *.avg, *.atmeans, *.ape1..3), and the moments of one observation in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/limited/double_hurdle_predictions.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  if (v <= 1) return out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

double Number(std::string text) {
  for (char& c : text)
    if (c == 'D') c = 'E';
  return std::strtod(text.c_str(), nullptr);
}

// The numbers of the line after `title` and its heading.
std::vector<double> LineAfter(const std::vector<std::string>& lines, const std::string& title) {
  std::vector<double> out;
  for (std::size_t i = 0; i + 2 < lines.size(); ++i)
    if (lines[i].find(title) != std::string::npos) {
      char* end = nullptr;
      const char* at = lines[i + 2].c_str();
      for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
        out.push_back(v);
        at = end;
      }
      break;
    }
  return out;
}

// The rows of the table titled `title`: five cells of 12 characters after the 8 of the name.
std::vector<double> TableRows(const std::vector<std::string>& lines, const std::string& title) {
  std::vector<double> out;
  std::size_t i = 0;
  while (i < lines.size() && lines[i].find(title) == std::string::npos) ++i;
  for (i += 4; i < lines.size() && lines[i].rfind("---", 0) != 0; ++i)
    for (int c = 0; c < 5; ++c)
      out.push_back(Number(lines[i].substr(8 + 12 * static_cast<std::size_t>(c), 12)));
  return out;
}

TEST(DoubleHurdlePredictions, MatchR) {
  const auto ref = testing::ReadReference("tests/oracle/limited/extended_tobit_reference.txt");
  struct Case {
    const char* key;
    const char* command;
    double tol;
  };
  // The correlated hurdle's estimates agree with R's only to 1e-3 (rho is barely identified).
  const Case cases[] = {
      {"hurdlehet", ";Het;Rh2=age,yrsmarr;Hurdle=one,religion,rating", 1e-5},
      {"hurdlecor", ";Hurdle=one,religion,rating;Cor", 2e-3},
      {"ihs", ";Model=IHS;List", 1e-5},
  };
  const char* titles[] = {"Average Partial Effects on Probability of Positive Outcome",
                          "Average Partial Effects on Unconditional Expected Value",
                          "Average Partial Effects on Conditional (on positive) Expected Value"};
  for (const Case& c : cases) {
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv("limited/affairs.csv");
    const std::string lhs =
        key == "ihs" ? "CREATE;a2=affairs*affairs$\nTOBIT;Lhs=a2" : "TOBIT;Lhs=affairs";
    h.Run(lhs + ";Rhs=one,age,yrsmarr,religion,occup,rating" + c.command +
          ";Keep=ey;Res=ue;Marginal$");
    ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << key << "\n" << h.Dump();
    const auto tol = RelativeOrAbsolute(c.tol);
    std::vector<double> ey = Column("EY", 20), ue = Column("UE", 20);
    ExpectClose(ey, ref.at(key + ".ey"), tol, key + " E[y]");
    ExpectClose(ue, ref.at(key + ".res"), tol, key + " y - E[y]");
    const auto lines = h.Lines();
    // Printed with 4 to 6 decimals.
    const auto printed = RelativeOrAbsolute(std::max(c.tol, 1e-4));
    const std::vector<double> avg = LineAfter(lines, "Results averaged over sample observations");
    ExpectClose(avg, ref.at(key + ".avg"), printed, key + " averages");
    std::vector<double> means = LineAfter(lines, "Results computed at data means");
    ASSERT_EQ(means.size(), 4u) << h.Dump();
    means.pop_back();
    ExpectClose(means, ref.at(key + ".atmeans"), printed, key + " at means");
    for (int t = 0; t < 3; ++t)
      ExpectClose(TableRows(lines, titles[t]), ref.at(key + ".ape" + std::to_string(t + 1)),
                  RelativeOrAbsolute(std::max(c.tol, 2e-6)),
                  key + " table " + std::to_string(t + 1));
    // ONE has no row; a variable of several equations one row that adds its parts.
    EXPECT_FALSE(h.Has("     ONE")) << key;
    if (key == "ihs") {
      // 601 observations: the heading and the row of observation 500 only.
      EXPECT_TRUE(h.Has("Predictions of A2       by Double Hurdle Model")) << h.Dump();
      EXPECT_EQ(h.LinesStarting("   500 ").size(), 1u) << h.Dump();
      EXPECT_TRUE(h.LinesStarting("  1000 ").empty());
    }
  }
  // Without ;Keep, ;Res, ;List and ;Marginal nothing is listed or kept.
  RegressHarness h;
  RegressHarness::LoadCsv("limited/affairs.csv");
  h.Run("TOBIT;Lhs=affairs;Rhs=one,age,yrsmarr,religion,occup,rating;Hurdle$");
  EXPECT_FALSE(h.Has("Results averaged over sample observations"));
  EXPECT_LE(FindVariable(EngineName("EY")), 1);
}

// Without a hurdle and with theta at 0 the moments are the tobit's: P = Phi(a) and
// E = P xb + s phi(a), to the accuracy of the 15-point rule (about 1%), even when the sample's
// largest y lies beyond xb + 8 s.
TEST(DoubleHurdlePredictions, TobitMomentsInClosedForm) {
  ExtendedTobitSample s;
  s.K = 1;
  s.ihs = true;
  const double x = 1.0;
  for (const double xb : {-1.0, 0.5, 2.0})
    for (const double ymax : {3.0, 40.0}) {
      const std::vector<double> p = {0.0, xb, 1.5, 0.0};
      const DoubleHurdleMoments m =
          EvaluateDoubleHurdleMoments(s, p.data(), &x, nullptr, nullptr, 1.0, ymax);
      const double a = xb / 1.5;
      EXPECT_NEAR(m.P, NormalCdf(a), 1e-12) << xb;
      const double E = NormalCdf(a) * xb + 1.5 * NormalPdf(a);
      EXPECT_NEAR(m.E, E, 0.015 * E) << xb << " " << ymax;
      EXPECT_NEAR(m.ey, (1.0 - xb) / 1.5, 1e-12);
    }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
