// The separation warnings of the panel, multi-equation, latent-class and switching models and the
// never-chosen alternative of the choice models: each command on a small data set built to
// separate (or to be fitted exactly) ends with the warning, naming what diverges; on a well-behaved
// data set the same command writes no warning or error at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

constexpr int kGroups = 12, kPeriods = 4;

double Fraction(double v) {
  return v - std::floor(v);
}

// 12 groups of 4 periods. X1 separates Y completely (Y = X1 > 0; every group has both signs) and
// YO (three cells cut at -0.7 and 0.7); Z is an ordinary regressor and YG an outcome it does
// not separate. YW is separated within every group by XW but not over the groups, whose levels
// of XW overlap; XA and XB separate it within the groups only together (XA + XB = XW). CNT is
// positive only in each group's period of largest X1 (the groups' Poisson slope diverges, the
// pooled one does not); CG ordinary counts. REG is the regime X1 > 0.5, in which Y is always 1.
// YL has two classes of groups, logits 1.5 + 2 Z (even groups) and -1.5 - 2 Z (odd groups): the
// two-class logit has its maximum inside (R's optim from 60 starts: ln L -28.5068, classes
// (1.80, 2.53) and (-1.33, -1.46)). On YG the two classes have no finite maximum but the one
// where they coincide, whose variance matrix is singular.
void LoadPanel() {
  std::vector<double> y, yo, yg, yw, yl, x1, z, xw, xa, xb, cnt, cg, reg;
  for (int g = 0; g < kGroups; ++g) {
    std::vector<double> x(kPeriods);
    for (int t = 0; t < kPeriods; ++t) {
      const double size = 0.2 + 1.8 * Fraction(0.618 * g + 0.37 * t);
      const double sign = t == 0   ? 1.0
                          : t == 1 ? -1.0
                                   : (Fraction(0.43 * g + 0.71 * t) < 0.5 ? 1.0 : -1.0);
      x[static_cast<std::size_t>(t)] = sign * size;
    }
    int top = 0;
    for (int t = 1; t < kPeriods; ++t)
      if (x[static_cast<std::size_t>(t)] > x[static_cast<std::size_t>(top)]) top = t;
    for (int t = 0; t < kPeriods; ++t) {
      const int r = g * kPeriods + t;
      const double v = x[static_cast<std::size_t>(t)];
      const double zz = std::sin(1.3 * r + 0.5);
      x1.push_back(v);
      z.push_back(zz);
      y.push_back(v > 0.0 ? 1.0 : 0.0);
      yo.push_back(v < -0.7 ? 0.0 : v < 0.7 ? 1.0 : 2.0);
      yg.push_back(t == 0   ? 1.0
                   : t == 1 ? 0.0
                            : (Fraction(0.754 * r) + 0.3 * zz > 0.6 ? 1.0 : 0.0));
      yw.push_back(t % 2 == 0 ? 1.0 : 0.0);
      const double index = g % 2 == 0 ? 1.5 + 2.0 * zz : -1.5 - 2.0 * zz;
      yl.push_back(Fraction(0.754 * r + 0.1) < 1.0 / (1.0 + std::exp(-index)) ? 1.0 : 0.0);
      xw.push_back(0.5 * g + (t % 2 == 0 ? 0.4 : -0.4) + 0.1 * t);
      xa.push_back(xw.back() + 1.5 * std::sin(2.1 * r));
      xb.push_back(-1.5 * std::sin(2.1 * r));
      cnt.push_back(t == top ? 1.0 + g % 3 : 0.0);
      cg.push_back(std::floor(4.0 * Fraction(0.377 * r + 0.1)));
      reg.push_back(v > 0.5 ? 1.0 : 0.0);
    }
  }
  testing::LoadColumns(
      {"Y", "YO", "YG", "YW", "YL", "X1", "Z", "XW", "XA", "XB", "CNT", "CG", "REG"},
      {y, yo, yg, yw, yl, x1, z, xw, xa, xb, cnt, cg, reg});
}

// 40 choice situations of 4 alternatives (air, train, bus, car): CHOICE never chooses bus,
// GOOD chooses each in turn.
void LoadChoices() {
  std::vector<double> choice, good, gcost;
  const int pick[] = {0, 1, 3, 0, 3, 1, 3};
  for (int i = 0; i < 40; ++i)
    for (int a = 0; a < 4; ++a) {
      choice.push_back(a == pick[i % 7] ? 1.0 : 0.0);
      good.push_back(a == i % 4 ? 1.0 : 0.0);
      gcost.push_back(20.0 + 100.0 * Fraction(0.618 * (4 * i + a) + 0.2 * a));
    }
  testing::LoadColumns({"CHOICE", "GOOD", "GCOST"}, {choice, good, gcost});
}

TEST(SeparationWarningsTest, DivergingFitsWarnAndWellBehavedOnesDoNot) {
  RegressHarness h;
  const struct {
    bool panel;           // the panel data, else the choice data
    const char* command;  // a command on the data
    const char* warning;  // the last report, empty: no report at all
    const char* detail;   // a text of the line under it
  } cases[] = {
      {true, "LOGIT;Lhs=y;Rhs=x1,z;FEM;Pds=4$", "Warning 1220", "X1 (complete)"},
      {true, "PROBIT;Lhs=y;Rhs=x1,z;FEM;Pds=4$", "Warning 1220", "X1 (complete)"},
      {true, "ORDERED;Lhs=yo;Rhs=x1,z;FEM;Pds=4$", "Warning 1220", "X1 (complete)"},
      // Separated within the groups only, by one regressor or by two together (the fit then
      // predicts every outcome).
      {true, "LOGIT;Lhs=yw;Rhs=xw,z;FEM;Pds=4$", "Warning 1220", "XW (complete)"},
      {true, "LOGIT;Lhs=yw;Rhs=xa,xb;FEM;Pds=4$", "Warning 1220", "fitted probability of 1"},
      {true, "POISSON;Lhs=cnt;Rhs=x1,z;FEM;Pds=4$", "Warning 1220", "X1 (quasi-complete)"},
      // The conditional and the random-effects logit.
      {true, "LOGIT;Lhs=y;Rhs=x1,z;Pds=4$", "Warning 1220", "X1 (complete)"},
      {true, "LOGIT;Lhs=yw;Rhs=xa,xb;Pds=4$", "Warning 1220", "fitted probability of 1"},
      {true, "LOGIT;Lhs=y;Rhs=one,x1;Pds=4;Random$", "Warning 1220", "X1 (complete)"},
      {true, "BIVARIATE PROBIT;Lhs=yg,y;Rh1=one,z;Rh2=one,x1$", "Warning 1220", "X1 (complete)"},
      {true, "MPROBIT;Lhs=yg,y;Eq1=one,z;Eq2=one,x1;Pts=20$", "Warning 1220", "X1 (complete)"},
      {true, "LOGIT;Lhs=y;Rhs=one,x1;LCM;Pts=2;Pds=4$", "Warning 1220", "X1 (complete)"},
      {true, "SWITCHING;Lhs=y;Rhs=one,x1;Rh2=one,x1;Sep=reg$", "Warning 1220", "Sigma(1)"},
      {false, "VOSKAR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST$", "Warning 1292",
       "Never chosen: BUS"},
      {false, "RPLO;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST;Fcn=gcost(n);Pts=10$",
       "Warning 1292", "Never chosen: BUS"},
      {false, "HLOG;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST$", "Warning 1292",
       "Never chosen: BUS"},
      {false, "MNPR;Lhs=CHOICE;Choices=air,train,bus,car;Rhs=ONE,GCOST;Pts=10$", "Warning 1292",
       "Never chosen: BUS"},
      // The same models on data with finite estimates.
      {true, "LOGIT;Lhs=yg;Rhs=z;FEM;Pds=4$", "", ""},
      {true, "PROBIT;Lhs=yg;Rhs=z;FEM;Pds=4$", "", ""},
      {true, "LOGIT;Lhs=yg;Rhs=z;Pds=4$", "", ""},
      {true, "LOGIT;Lhs=yg;Rhs=one,z;Pds=4;Random$", "", ""},
      {true, "POISSON;Lhs=cg;Rhs=x1,z;FEM;Pds=4$", "", ""},
      {true, "BIVARIATE PROBIT;Lhs=yg,reg;Rh1=one,z;Rh2=one,z$", "", ""},
      {true, "MPROBIT;Lhs=yg,reg;Eq1=one,z;Eq2=one,z;Pts=20$", "", ""},
      {true, "LOGIT;Lhs=yl;Rhs=one,z;LCM;Pts=2;Pds=4$", "", ""},
      {true, "SWITCHING;Lhs=y;Rhs=one,z;Rh2=one,x1;Sep=yg$", "", ""},
      {false, "VOSKAR;Lhs=GOOD;Choices=air,train,bus,car;Rhs=ONE,GCOST$", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.panel)
      LoadPanel();
    else
      LoadChoices();
    h.bridge_.Clear();
    h.Run(c.command);
    const std::vector<std::string> reports = h.Reports();
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(h.Errors().empty()) << h.Dump();
      continue;
    }
    // The warning closes the command (a start-value fit may warn before).
    ASSERT_FALSE(reports.empty()) << h.Dump();
    const std::vector<std::string> errors = h.Errors();
    std::size_t last = errors.size();
    while (last > 0 && errors[last - 1].starts_with(" ")) --last;
    ASSERT_GT(last, 0u);
    const bool choice = std::string(c.warning) == "Warning 1292";
    // The never-chosen alternative is told before the fit, so it is the first report.
    const std::string& report = choice ? reports.front() : errors[last - 1];
    EXPECT_TRUE(report.starts_with(c.warning)) << h.Dump();
    std::string detail;
    for (std::size_t i = 0; i + 1 < errors.size(); ++i)
      if (errors[i] == report) detail = errors[i + 1];
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
