// KERNEL and NPREG end to end against direct sums written in R and R's density()
// (tests/oracle/descriptive/make_kernel_oracle.R): every kernel's grid and estimates, the
// moments and the normality statistic, the CDF and ;KDE= (the estimate at listed points), the
// Nadaraya-Watson fit with its leave-one-out criterion and kept values, and the sample and
// option edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/rows_cell.h"
#include "fsrc/numerics/kernel_estimation.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadReference;
using testing::RegressHarness;

const auto& Ref() {
  static const auto ref = ReadReference("tests/oracle/descriptive/kernel_reference.txt");
  return ref;
}

std::string Read(const char* file) {
  return std::string("READ;FILE=") + RegressHarness::Fixture(std::string("descriptive/") + file) +
         "$\r\n";
}

std::vector<double> Column(const char* name, int rows) {
  const int v = FindVariable(EngineName(name));
  std::vector<double> out;
  for (int r = 1; r <= rows; ++r) out.push_back(FetchDataCell(r, v - 1));
  return out;
}

// Column c of a matrix with `columns` columns.
std::vector<double> MatrixColumn(const std::vector<double>& m, int columns, int c) {
  std::vector<double> out;
  for (std::size_t i = static_cast<std::size_t>(c); i < m.size();
       i += static_cast<std::size_t>(columns))
    out.push_back(m[i]);
  return out;
}

TEST(KernelCommand, EveryKernelEqualsTheDirectSumsOnItsGrid) {
  const std::vector<double>& z = Ref().at("eruptions.z");
  for (const char letter : std::string("ENLUBCTP")) {
    RegressHarness h;
    h.Run(Read("kernel_faithful.csv") + "KERNEL;Rhs=erupt;Kernel=" + letter + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> K = RegressHarness::Matrix("KERNEL");
    ASSERT_EQ(K.size(), 2 * z.size()) << letter;
    const std::vector<double> f = MatrixColumn(K, 2, 1), grid = MatrixColumn(K, 2, 0);
    const std::vector<double>& r = Ref().at(std::string("eruptions.") + letter);
    for (std::size_t i = 0; i < z.size(); ++i) {
      EXPECT_NEAR(grid[i], z[i], 1e-12) << letter << i;
      EXPECT_NEAR(f[i], r[i], 1e-12 * (1.0 + r[i])) << letter << i;
    }
    // R's density() with the same bandwidth (the kernels' scale is their standard deviation).
    if (letter == 'E' || letter == 'N') {
      const std::vector<double>& d =
          Ref().at(letter == 'E' ? "eruptions.density.epanechnikov" : "eruptions.density.gaussian");
      for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(f[i], d[i], 1e-3) << letter << i;
    }
    EXPECT_EQ(ResultScalar(kScalarExitcode), 0.0);
    const std::string name(KernelName(KernelFromLetter(letter)));
    EXPECT_EQ(h.LinesStarting("Kernel Function    = ").at(0),
              "Kernel Function    = " + std::string(13 - name.size(), ' ') + name);
  }
}

TEST(KernelCommand, TableShowsTheMomentsAndTheJarqueBeraStatistic) {
  RegressHarness h;
  h.Run(Read("kernel_faithful.csv") + "KERNEL;Rhs=erupt;Kernel=T$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double>& m = Ref().at("eruptions.moments");  // n, mean, s, S, K, chi2, ..., h
  const std::vector<std::pair<std::string, double>> rows = {
      {"Bandwidth          = ", m[8]}, {"Mean               = ", m[1]},
      {"Standard Deviation = ", m[2]}, {"Skewness           = ", m[3]},
      {"Kurtosis-3 (excess)= ", m[4]}, {"Chi2 normality test= ", m[5]},
      {"Minimum            = ", m[6]}, {"Maximum            = ", m[7]}};
  for (const auto& [label, value] : rows) {
    const std::vector<std::string> line = h.LinesStarting(label);
    ASSERT_EQ(line.size(), 1u) << label << "\n" << h.Dump();
    EXPECT_NEAR(std::stod(line[0].substr(21)), value, 5e-5) << line[0];
  }
  EXPECT_EQ(h.LinesStarting("Observations       =           272").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Points plotted     =           272").size(), 1u);
  EXPECT_EQ(h.LinesStarting("Computing kernel estimator for ERUPT   ...").size(), 1u);
}

TEST(KernelCommand, CdfIsTheDensityIntegratedOverThePointsEndingAtOne) {
  RegressHarness h;
  h.Run(Read("kernel_faithful.csv") + "KERNEL;Rhs=erupt;Kernel=E;CDF$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ASSERT_TRUE(h.Has("Kernel density integrated to   CDF")) << h.Dump();
  const std::vector<double> K = RegressHarness::Matrix("KERNEL");
  const std::vector<double> z = MatrixColumn(K, 2, 0), F = MatrixColumn(K, 2, 1);
  EXPECT_EQ(F.front(), 0.0);
  EXPECT_EQ(F.back(), 1.0);
  // The CDF is the trapezoid integral of the density, scaled to end at 1.
  const std::vector<double>& f = Ref().at("eruptions.E");
  double total = 0.0;
  std::vector<double> cum(1, 0.0);
  for (std::size_t i = 1; i < f.size(); ++i)
    cum.push_back(total += (f[i - 1] + f[i]) / 2 * (z[i] - z[i - 1]));
  for (std::size_t i = 0; i < F.size(); ++i) EXPECT_NEAR(F[i], cum[i] / total, 1e-12);
}

// ;KDE=list: the estimate summed at each listed point from the sample, whatever the evaluation
// points (the kernel sums in R, make_kernel_oracle.R); with ;CDF the estimate's distribution
// function at the points; weights scaled to sum to n.
TEST(KernelCommand, KdeEvaluatesTheEstimateAtTheListedPoints) {
  struct Case {
    const char* data;
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"kernel_faithful.csv", "KERNEL;Rhs=erupt;Kernel=E;KDE=1.6,2.5,3.5,4.5,9$", "kde.erupt.E"},
      {"kernel_faithful.csv", "KERNEL;Rhs=erupt;KDE=1.6,2.5,3.5,4.5,9$", "kde.erupt.L"},
      {"kernel_faithful.csv", "KERNEL;Rhs=erupt;Pts=500;KDE=1.6,2.5,3.5,4.5,9$", "kde.erupt.L"},
      {"kernel_faithful.csv", "KERNEL;Rhs=erupt;CDF;KDE=2,3.5,4.5$", "kde.erupt.cdf.L"},
      {"kernel_faithful.csv", "KERNEL;Rhs=erupt;Kernel=N;CDF;KDE=2,3.5,4.5$", "kde.erupt.cdf.N"},
      {"kernel_mtcars.csv", "KERNEL;Rhs=mpg;Wts=hp;Kernel=N;Smooth=2;KDE=12,20,33.9$",
       "kde.mpg.N.hp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    h.Run(Read(c.data) + c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> kde = RegressHarness::Matrix("KDE");
    const std::vector<double>& ref = Ref().at(c.key);
    ASSERT_EQ(kde.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i)
      EXPECT_NEAR(kde[i], ref[i], 1e-12 * std::max(1.0, std::fabs(ref[i]))) << i;
  }
}

TEST(KernelCommand, NpregEqualsLeaveOneOutSumsAndKeepsItsFits) {
  RegressHarness h;
  h.Run(Read("kernel_cars.csv") + "NPREG;Lhs=dist;Rhs=speed;Keep=fit;Res=e$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CVMSPE"), Ref().at("npreg.cv")[0], 1e-12 * 300);
  const std::vector<double> fit = Column("FIT", 50), e = Column("E", 50), y = Column("DIST", 50);
  const std::vector<double>& r = Ref().at("npreg.keep");
  for (std::size_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(fit[i], r[i], 1e-12 * 100) << i;
    EXPECT_NEAR(e[i], y[i] - r[i], 1e-12 * 100) << i;
  }
  EXPECT_TRUE(h.Has("Nonparametric Regression")) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("KERNEL").size(), 0u);  // a regression stores no KERNEL
  // KERNEL with ;Lhs= is the same regression.
  RegressHarness k;
  k.Run(Read("kernel_cars.csv") + "KERNEL;Lhs=dist;Rhs=speed$");
  ASSERT_TRUE(k.Errors().empty()) << k.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("CVMSPE"), Ref().at("npreg.cv")[0], 1e-12 * 300);
}

// A sample of n values 0, 1, ..., n - 1 (mod 97) in a data area large enough for it.
void LoadSample(int n) {
  std::vector<double> x, g;
  for (int i = 0; i < n; ++i) {
    x.push_back(static_cast<double>((i * 37) % 97));
    g.push_back(static_cast<double>(i % 6));
  }
  DataAreaShape.ColumnsPerRow = 4;
  testing::LoadColumns({"x", "g"}, {x, g});
}

TEST(KernelCommand, SampleAndOptionEdges) {
  struct Case {
    int n;
    std::string command;
    int code;          // 0: no error
    std::string text;  // the error's text, or the KERNEL rows expected
    int rows;
  };
  const std::vector<Case> cases = {
      {9, "KERNEL;Rhs=x$", 579, "Included sample =     9 is too small  for kernel", 0},
      {50001, "KERNEL;Rhs=x$", 579, "Included sample = 50001 is too large  for kernel", 0},
      {800, "KERNEL;Rhs=x$", 0, "", 800},
      {20000, "KERNEL;Rhs=x$", 0, "", 500},
      {800, "KERNEL;Rhs=x;Pts=50$", 0, "", 50},
      {800, "KERNEL;Rhs=x;Pts=9000$", 579, "Points for a density are limited to 5,000.", 5000},
      {800, "KERNEL;Rhs=x;Group=g$", 501, "KERNEL can only plot 5 groups at a time.", 0},
      {800, "KERNEL;Rhs=x;KDE=1,,b$", 451, "Unable to read list of abscissas in ;KDE=list", 800},
      {800, "KERNEL;Rhs=x;Pen(g)=(BLUE,2,DASH)$", 591, "is not one of the RHS variables", 0},
      {800, "KERNEL;Rhs=x;Pen(q)=(BLUE,2,DASH)$", 591, "is not in names table for data", 0},
      {800, "KERNEL;Rhs=x;Pen(x)(BLUE)$", 591, "Check PEN setup in KERNEL.", 0},
      {800, "KERNEL;Rhs=x,g;Pen(g)=(BLUE,2,DASH)/Pen(x)=(GREEN,3,DOT)$", 0, "",
       1600},  // two (point, estimate) pairs
      {800, "NPREG;Lhs=g;Rhs=x,g$", 890, "NPREG on several Rhs variables", 0},
  };
  for (const Case& c : cases) {
    RegressHarness h(static_cast<std::int64_t>(4) * 60000);
    LoadSample(c.n);
    h.Run(c.command);
    if (c.code == 0) {
      EXPECT_TRUE(h.Errors().empty()) << c.command << "\n" << h.Dump();
    } else {
      EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
    }
    // The estimate, the table and KERNEL stand before a ;KDE= failure.
    EXPECT_EQ(RegressHarness::Matrix("KERNEL").size(), static_cast<std::size_t>(2 * c.rows))
        << c.command;
    // Refused forms and pens stop before any output.
    if (c.code == 890 || c.code == 591) {
      EXPECT_FALSE(h.Has("Computing kernel")) << h.Dump();
    }
  }
  // A constant variable: error 128 and EXITCODE 5.
  RegressHarness h;
  testing::LoadColumns({"x"}, {std::vector<double>(50, 3.0)});
  h.Run("KERNEL;Rhs=x$");
  EXPECT_TRUE(h.HasError(128, "")) << h.Dump();
  EXPECT_EQ(ResultScalar(kScalarExitcode), 5.0);
}

// The sample read straight from the data rows equals the one the observation walk loads
// (the index 1 x of ;Start=1 takes the walk): observations with a missing x or y are left
// out, and the kept values go back to their rows. The rows span several of the blocks that
// the lanes read, and a sample beyond 50,000 values is refused with the same count.
TEST(KernelCommand, RowReadSampleEqualsTheWalkedSample) {
  const int n = 9000;
  std::vector<double> x, y, w;
  for (int i = 0; i < n; ++i) {
    x.push_back(i % 17 == 0 ? -999.0 : std::sin(i * 0.7) * 3.0);
    y.push_back(i % 23 == 0 ? -999.0 : std::cos(i * 0.3) + 0.01 * i);
    w.push_back(0.5 + (i % 4) * 0.25);
  }
  struct Case {
    const char* plain;
    const char* walked;
  };
  const Case cases[] = {
      {"KERNEL;Rhs=x;Wts=w;Keep=k1$", "KERNEL;Rhs=x;Start=1;Wts=w;Keep=k2$"},
      {"KERNEL;Rhs=x;Limits=-2,2.5;Keep=k1$", "KERNEL;Rhs=x;Start=1;Limits=-2,2.5;Keep=k2$"},
      {"NPREG;Lhs=y;Rhs=x;Wts=w;Keep=k1$", "NPREG;Lhs=y;Rhs=x;Start=1;Wts=w;Keep=k2$"},
  };
  for (const Case& c : cases) {
    RegressHarness h(std::int64_t{16} * n);
    ShapeEmptyDataArea(n);
    testing::LoadColumns({"x", "y", "w"}, {x, y, w});
    h.Run(c.plain);
    const std::vector<double> plain = RegressHarness::Matrix("KERNEL");
    const double plain_cv = RegressHarness::Scalar("CVMSPE");
    EXPECT_EQ(plain.empty(), c.plain[0] == 'N') << c.plain;  // a regression stores no KERNEL
    h.Run(c.walked);
    EXPECT_FALSE(h.Has("Error")) << c.plain << "\n" << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("KERNEL"), plain) << c.plain;
    EXPECT_EQ(RegressHarness::Scalar("CVMSPE"), plain_cv) << c.plain;
    const std::vector<double> k1 = Column("K1", n), k2 = Column("K2", n);
    EXPECT_EQ(k1, k2) << c.plain;
    // Rows with a missing x (or, in the regression, y) keep the missing-value code.
    EXPECT_EQ(k1[0], MissingValueCode) << c.plain;
    EXPECT_NE(k1[1], MissingValueCode) << c.plain;
  }
  std::vector<double> many;
  for (int i = 0; i < 52000; ++i) many.push_back(i % 997 == 0 ? -999.0 : std::sin(i * 0.3));
  for (const char* command : {"KERNEL;Rhs=x$", "KERNEL;Rhs=x;Start=1$"}) {
    RegressHarness h(std::int64_t{16} * 52000);
    ShapeEmptyDataArea(52000);
    testing::LoadColumns({"x"}, {many});
    h.Run(command);
    EXPECT_TRUE(h.Has("Included sample = 50001 is too large")) << command << "\n" << h.Dump();
  }
}

// A matrix named in ;Rhs= is data: its columns give the same estimates as the variables they
// hold; missing and huge (above 1e10) elements are left out; a name that is also a variable's
// stays the variable.
TEST(KernelCommand, MatrixColumnsAreAnalysedLikeTheVariablesTheyHold) {
  RegressHarness h;
  h.Run(Read("kernel_faithful.csv") + "KERNEL;Rhs=erupt,waiting;Kernel=E$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> both = RegressHarness::Matrix("KERNEL");
  const std::vector<double> erupt = Column("ERUPT", 272), waiting = Column("WAITING", 272);
  std::vector<double> m;
  for (std::size_t i = 0; i < erupt.size(); ++i) {
    m.insert(m.end(), {erupt[i], waiting[i]});
    if (i == 5) m.insert(m.end(), {-999.0, 2e10});  // a row left out of both columns
  }
  StoreNamedMatrix(m, EngineName("M"), 273, 2);
  h.Run("KERNEL;Rhs=M;Kernel=E$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> from_matrix = RegressHarness::Matrix("KERNEL");
  ASSERT_EQ(from_matrix.size(), both.size());
  for (std::size_t i = 0; i < both.size(); ++i) EXPECT_EQ(from_matrix[i], both[i]) << i;
  EXPECT_EQ(h.LinesStarting("Variables Analyzed =  M    :01 M    :02").size(), 1u) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Observations       =           272").size(), 2u);

  // One column by [j], with ;KDE=: as the variable alone.
  h.Run("KERNEL;Rhs=erupt;Kernel=E;KDE=3$");
  const std::vector<double> kde = RegressHarness::Matrix("KDE");
  const std::vector<double> one = RegressHarness::Matrix("KERNEL");
  h.Run("KERNEL;Rhs=M[1];Kernel=E;KDE=3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("KERNEL"), one);
  EXPECT_EQ(RegressHarness::Matrix("KDE"), kde);

  // A matrix named like a variable: the variable is analysed.
  StoreNamedMatrix(std::vector<double>(40, 1.0), EngineName("ERUPT"), 40, 1);
  h.Run("KERNEL;Rhs=erupt;Kernel=E$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("KERNEL"), one);
}

TEST(KernelCommand, MatrixShapesAndOptionsItCannotTake) {
  struct Case {
    int rows, columns;
    std::string command;
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {50, 7, "KERNEL;Rhs=M$", 579, "Maximum number kernels in one command is 6."},
      {50, 2, "KERNEL;Rhs=M[3]$", 451, "KERNEL;Rhs=M[j]$ Column     3 is not in the matrix"},
      {9, 1, "KERNEL;Rhs=M$", 579, "Included sample =     9 is too small  for kernel"},
      {50001, 1, "KERNEL;Rhs=M[1]$", 579, "Included sample = 50001 is too large  for kernel"},
      {50, 1, "KERNEL;Rhs=M;Wts=x$", 890, "KERNEL;Rhs=matrix with ;Wts"},
      {50, 1, "KERNEL;Lhs=x;Rhs=M$", 890, "KERNEL;Rhs=matrix with ;Lhs"},
      {50, 1, "KERNEL;Rhs=M;Keep=k$", 890, "KERNEL;Rhs=matrix with ;Keep"},
      {50, 1, "KERNEL;Rhs=M;Pen(M)=(BLUE,2,DASH)$", 890, "KERNEL;Rhs=matrix with ;PEN"},
      {50, 2, "KERNEL;Rhs=M;KDE=1$", 890, "KDE=list is available for one Rhs variable alone."},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    std::vector<double> x(50);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2.0 + std::sin(static_cast<double>(i));
    testing::LoadColumns({"x"}, {x});
    std::vector<double> m(static_cast<std::size_t>(c.rows * c.columns));
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = std::cos(static_cast<double>(i));
    StoreNamedMatrix(m, EngineName("M"), c.rows, c.columns);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(c.code, c.text)) << c.command << "\n" << h.Dump();
    EXPECT_TRUE(RegressHarness::Matrix("KERNEL").empty()) << c.command;
  }
}

TEST(KernelCommand, GroupsAndTheNormalReferenceAreAnalysedAsVariables) {
  RegressHarness h;
  h.Run(Read("kernel_faithful.csv") +
        "CREATE;long=erupt>3$\r\nKERNEL;Rhs=waiting;Group=long$\r\nKERNEL;Rhs=erupt;Normal;Kernel="
        "E$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Subsample of WAITING  is  LONG")) << h.Dump();
  EXPECT_TRUE(h.Has("Variables Analyzed =  LONG  =1 LONG  =0")) << h.Dump();
  // The reference forces the normal kernel; its sample is the normal quantiles.
  EXPECT_TRUE(h.Has("Variables Analyzed =  ERUPT    Normal_X")) << h.Dump();
  EXPECT_EQ(h.LinesStarting("Kernel Function    =        Normal").size(), 1u);
  EXPECT_EQ(RegressHarness::Matrix("KERNEL").size(), 272u * 4);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
