// REGRESS;Alg=LAD (least absolute deviations), REGRESS;Cls: with inequalities (ICLS) and
// MINIMIZE/MAXIMIZE;Alg=SI (linear programs), against R (quantreg::rq, quadprog::solve.QP,
// lpSolve::lp): tests/oracle/linear/make_lad_icls_oracle.R wrote the reference values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Each test feeds command text to a RegressHarness and compares the matrices, scalars and printed
// lines it leaves with stored reference values. The data or matrices are set up first, the command
// runs next, and the results are read last. Matrix and Scalar are called on the class, not on the
// harness object, so they show what the latest command left behind. Error messages and output
// lines belong to the harness and add up until its bridge is cleared. The reference file is parsed
// on the first lookup and kept for all later ones.
const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref = ReadReference("tests/oracle/linear/lad_icls_reference.txt");
  return ref;
}

// A missing key is recorded as a non-fatal failure naming the key, and the empty vector avoids
// dereferencing end(). Callers that index the result need the key to be present.
std::vector<double> R(const std::string& key) {
  const auto it = Ref().find(key);
  EXPECT_NE(it, Ref().end()) << key;
  return it == Ref().end() ? std::vector<double>{} : it->second;
}

// The number after "=" on the first line that contains text.
double NumberAfter(const RegressHarness& h, const std::string& text) {
  for (const auto& l : h.Lines()) {
    const auto at = l.find(text);
    if (at == std::string::npos) continue;
    // The search for "=" starts at the label, so an earlier "=" on the line is ignored. stod then
    // skips the padding blanks and stops at the first character that is not part of the number.
    const auto eq = l.find('=', at);
    return std::stod(l.substr(eq + 1));
  }
  // A missing label fails the test with the whole output, and 0.0 lets the remaining checks run.
  ADD_FAILURE() << "no line with " << text << "\n" << h.Dump();
  return 0.0;
}

// The digits alone are searched for in the messages because the number is padded there, as in
// "Error    790:", which the tag with its single blank would not match. The tag covers an error
// that shows up in the output lines.
bool HasError(const RegressHarness& h, int code) {
  const std::string tag = "Error " + std::to_string(code);
  for (const auto& e : h.Errors())
    if (e.find(std::to_string(code)) != std::string::npos) return true;
  return h.Has(tag);
}

// ---------------------------------------------------------------- least absolute deviations

TEST(RegressLad, EngelMedianRegressionEqualsQuantreg) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/engel.csv");
  h.Run("REGRESS;Lhs=foodexp;Rhs=one,income;Alg=LAD$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("lad_engel_b"), {.relative = 1e-8, .absolute = 1e-8},
              "B");
  EXPECT_NEAR(NumberAfter(h, "Sum of absolute deviations"), R("lad_engel_sumabs")[0], 1e-6);
  // The sum of squares and R-squared are still posted for a LAD fit, computed from its own
  // residuals, next to the sum of absolute deviations it minimises.
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), R("lad_engel_ssr")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RSQRD"), R("lad_engel_r2")[0], 1e-9);
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // Without replications the covariance is zero, and the table says so.
  EXPECT_TRUE(h.Has("No bootstrap VC matrix was computed.")) << h.Dump();
  for (double v : RegressHarness::Matrix("VARB")) EXPECT_EQ(v, 0.0);
}

TEST(RegressLad, ConstantKeepsItsPositionInTheList) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/engel.csv");
  h.Run("REGRESS;Lhs=foodexp;Rhs=income,one;Alg=LAD$");
  // The reference holds the constant first and the slope second. With income listed before one, B
  // must come back as {b[1], b[0]}.
  const std::vector<double> b = R("lad_engel_b");
  ExpectClose(RegressHarness::Matrix("B"), {b[1], b[0]}, {.relative = 1e-8, .absolute = 1e-8}, "B");
}

TEST(RegressLad, BootstrapCountMustExceedK) {
  {
    // Here K = 2, so Nbt=2 is the largest count refused and Nbt=3 below the smallest accepted. The
    // inner block destroys the first harness before the second is built.
    RegressHarness h;
    RegressHarness::LoadCsv("linear/engel.csv");
    h.Run("REGRESS;Lhs=foodexp;Rhs=one,income;Alg=LAD;Nbt=2$");
    EXPECT_TRUE(HasError(h, 612)) << h.Dump();
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 5.0);
  }
  RegressHarness h;
  RegressHarness::LoadCsv("linear/engel.csv");
  h.Run("REGRESS;Lhs=foodexp;Rhs=one,income;Alg=LAD;Nbt=3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Covariance matrix based on    3 replications.")) << h.Dump();
  // The estimates stay the full-sample ones; the covariance comes from the replications.
  ExpectClose(RegressHarness::Matrix("B"), R("lad_engel_b"), {.relative = 1e-8, .absolute = 1e-8},
              "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 4u);
  // For K = 2 the four values are the 2 by 2 matrix: 0 and 3 are the variances, 1 and 2 the two
  // equal covariances. Only sign and symmetry are checked, since the values depend on the
  // replications drawn.
  EXPECT_GT(V[0], 0.0);
  EXPECT_GT(V[3], 0.0);
  EXPECT_DOUBLE_EQ(V[1], V[2]);
}

TEST(RegressLad, SizeLimitIsFiveThousandObservations) {
  // The two sizes sit on either side of the limit, so an off-by-one in the check fails one of
  // them.
  for (const int n : {5000, 5001}) {
    RegressHarness h(900LL * 5100);
    std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = i % 97;
      // The last terms are repeatable noise between -6 and 6. For i = 1, 7919 % 13 is 2, so y = 2
      // + 0.5 + 2 - 6 = -1.5.
      y[static_cast<std::size_t>(i)] = 2.0 + 0.5 * (i % 97) + ((i * 7919) % 13) - 6.0;
    }
    LoadColumns({"x", "y"}, {x, y});
    h.Run("REGRESS;Lhs=y;Rhs=one,x;Alg=LAD$");
    // One comparison covers both sizes: error 613 must be absent at 5000 and present at 5001.
    EXPECT_EQ(HasError(h, 613), n > 5000) << n << "\n" << h.Dump();
  }
}

// ;Wts: LAD minimises sum w |e| and ICLS sum w e^2 (quantreg::rq with weights, solve.QP on
// X'WX; tests/oracle/linear/make_weighted_lad_icls_oracle.R).
TEST(RegressLad, WeightedLadAndIclsEqualR) {
  const auto ref = ReadReference("tests/oracle/linear/weighted_lad_icls_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/engel.csv");
  h.Run("CREATE;w=income/1000$\r\nREGRESS;Lhs=foodexp;Rhs=one,income;Alg=LAD;Wts=w$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("wlad_engel_b"),
              {.relative = 1e-8, .absolute = 1e-8}, "B");
  EXPECT_NEAR(NumberAfter(h, "Sum of absolute deviations"), ref.at("wlad_engel_sumabs")[0], 1e-6);
  // The tolerance is scaled by the reference value, so it is relative here.
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("wlad_engel_ssr")[0],
              1e-8 * ref.at("wlad_engel_ssr")[0]);

  // Clearing the bridge drops the output of the LAD run, so the checks below see the ICLS run
  // alone.
  h.bridge_.Clear();
  RegressHarness::LoadCsv("linear/mtcars_lone.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:qsec<=0.3;Wts=cyl$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("wicls_mtcars_b"),
              {.relative = 1e-8, .absolute = 1e-8}, "B");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("wicls_mtcars_ssr")[0], 1e-7);
  const std::vector<double> F = ref.at("wicls_mtcars_F");
  char want[80];
  // The numerator has 1 degree of freedom for the one restriction; the denominator has 28, the 32
  // cars less 4 coefficients.
  std::snprintf(want, sizeof want, "Model test   F[  1,    28] (prob) =%7.2f (%5.4f)", F[0], F[1]);
  std::string text(want);
  // printf writes a zero before the decimal point and the engine's table does not, so "(0.6349)"
  // becomes "(.6349)". The replacement needs a probability that prints below 1, otherwise find has
  // no match.
  text.replace(text.find("(0."), 3, "(.");
  EXPECT_TRUE(h.Has(text)) << text << "\n" << h.Dump();
}

// ---------------------------------------------------------------- inequality-restricted LS

TEST(RegressIcls, ActiveInequalityEqualsQuadprog) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/mtcars_lone.csv");
  // Names in Cls: stand for coefficients, not data values. Two inequalities are given, yet the
  // model test below has 1 numerator degree of freedom: only the binding one counts, and the slack
  // one leaves no trace.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:qsec<=0.3,wt>=-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("icls_mtcars_b"), {.relative = 1e-8, .absolute = 1e-8},
              "B");
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), R("icls_mtcars_ssr")[0], 1e-8);
  EXPECT_TRUE(h.Has("Inequality restricted least squares")) << h.Dump();
  // The box's own lines (the window shows them without the frame).
  EXPECT_TRUE(h.Has("Note, with restrictions imposed,  Rsqd may be < 0.")) << h.Dump();
  // "Model test   F[  1,    28] (prob) =   0.23 (.6349)"
  const std::vector<double> F = R("icls_mtcars_F");
  char want[80];
  std::snprintf(want, sizeof want, "Model test   F[  1,    28] (prob) =%7.2f (%5.4f)", F[0], F[1]);
  std::string text(want);
  text.replace(text.find("(0."), 3, "(.");
  EXPECT_TRUE(h.Has(text)) << text << "\n" << h.Dump();
}

TEST(RegressIcls, EqualityAndInequalityTogether) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/mtcars_lone.csv");
  // The equality ties two coefficients to a sum of -4.5 while the inequality caps a third, so both
  // kinds must be solved in one problem.
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:wt+hp=-4.5,qsec<=0.3$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("icls_mtcars_eq_b"),
              {.relative = 1e-8, .absolute = 1e-8}, "B");
}

TEST(RegressIcls, InactiveConstraintsGiveLeastSquares) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/mtcars_lone.csv");
  h.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:wt>=-10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("ols_mtcars_b"), {.relative = 1e-8, .absolute = 1e-8},
              "B");
  // The note about Rsqd goes with a restriction that binds. Its absence shows the fit was reported
  // as unrestricted.
  EXPECT_FALSE(h.Has("Rsqd may be < 0")) << h.Dump();
}

TEST(RegressIcls, FailuresAreErrorsAndPostNothing) {
  struct Case {
    const char* command;
    int code;
  };
  const Case cases[] = {
      // qsec >= 1 and qsec <= 0.5 cannot both hold.
      {"REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:qsec>=1,qsec<=0.5$", 730},
      // x2 = 2 wt: X'X is singular.
      {"CREATE;x2=2*wt$\r\nREGRESS;Lhs=mpg;Rhs=one,wt,x2;Cls:wt>=-10$", 729},
      // Four replications do not exceed K = 4.
      {"REGRESS;Lhs=mpg;Rhs=one,wt,hp,qsec;Cls:qsec<=0.3;Nbt=4$", 612},
  };
  for (const Case& c : cases) {
    // A new harness and a fresh load keep the x2 created in one case out of the next.
    RegressHarness h;
    RegressHarness::LoadCsv("linear/mtcars_lone.csv");
    h.Run(std::string("MATRIX;B=[7]$\r\n") + c.command);
    EXPECT_TRUE(HasError(h, c.code)) << c.command << "\n" << h.Dump();
    EXPECT_NE(RegressHarness::Scalar("EXITCODE"), 0.0) << c.command;
    EXPECT_FALSE(h.Has("Inequality restricted least squares")) << c.command;
  }
}

// ---------------------------------------------------------------- linear programs

const char* kTextbookProblem =
    "MATRIX;C=[3,5];XL=[0,0];XU=[1e20,1e20];A=[-1e20,1,0,4/-1e20,0,2,12/-1e20,3,2,18]$\r\n";

TEST(LinearProgram, TextbookMaximumEqualsLpSolve) {
  RegressHarness h;
  // A row of A is lower limit, coefficients, upper limit, and 1e20 in size means no limit. The
  // program is therefore max 3 x1 + 5 x2 with x1 <= 4, 2 x2 <= 12 and 3 x1 + 2 x2 <= 18. Its
  // solution is x1 = 2, x2 = 6, which gives 6 + 30 = 36.
  h.Run(std::string(kTextbookProblem) + "MAXIMIZE;Lhs=C;Rhs=A;Limits=XL,XU;Alg=SI$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("lp_max_solution"),
              {.relative = 1e-9, .absolute = 1e-9}, "B");
  EXPECT_NEAR(RegressHarness::Scalar("LPFUNCTN"), R("lp_max_objective")[0], 1e-9);
  EXPECT_EQ(RegressHarness::Scalar("KLP"), 2.0);
  ExpectClose(RegressHarness::Matrix("LPWEIGHT"), {3.0, 5.0}, Tolerance{}, "LPWEIGHT");
  EXPECT_TRUE(h.Has("Maximized function value =      36.00000      =======")) << h.Dump();
  // The names belong to this result only: the next model restores the usual ones.
  h.Run("REGRESS;Lhs=one;Rhs=one$");
  EXPECT_EQ(RegressHarness::Scalar("LPFUNCTN"), -12345.0);
}

TEST(LinearProgram, MinimumOfMinusCIsMinusTheMaximum) {
  RegressHarness h;
  // M is C with its signs turned, so the minimum lies at the same point (2, 6) and the objective
  // is -36.
  h.Run(std::string(kTextbookProblem) +
        "MATRIX;M=[-3,-5]$\r\nMINIMIZE;Lhs=M;Rhs=A;Limits=XL,XU;Alg=SI$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LPFUNCTN"), R("lp_min_objective")[0], 1e-9);
  ExpectClose(RegressHarness::Matrix("B"), R("lp_max_solution"),
              {.relative = 1e-9, .absolute = 1e-9}, "B");
  // NLSQ;Alg=SI solves the same program as a minimum.
  h.bridge_.Clear();
  // M, A, XL and XU are still defined from the first run; clearing the bridge removes output, not
  // matrices.
  h.Run("NLSQ;Lhs=M;Rhs=A;Limits=XL,XU;Alg=SI$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LPFUNCTN"), R("lp_min_objective")[0], 1e-9);
  ExpectClose(RegressHarness::Matrix("B"), R("lp_max_solution"),
              {.relative = 1e-9, .absolute = 1e-9}, "B");
}

// Ones(3) gives "1,1,1", the element list for a matrix literal; the cases use it to make C too
// long.
std::string Ones(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i > 0 ? ",1" : "1";
  return s;
}

TEST(LinearProgram, ErrorsBeforeAndAfterTheSolve) {
  struct Case {
    std::string commands;
    int code;
  };
  const std::string lp = "MAXIMIZE;Lhs=C;Rhs=A;Limits=XL,XU;Alg=SI$";
  // Each case runs after the textbook matrices and replaces only those it names. The early cases
  // break the number or shape of the operands. For 617 the second lower bound, 3, is above its
  // upper bound, 2. For 619 the other rows keep x1 + x2 at 8 or less, reached at (2, 6), so 20 is
  // out of reach. For 618, x1 = x2 = t satisfies x1 - x2 <= 1 for every t, so the objective has no
  // maximum.
  const std::vector<Case> cases = {
      {"MAXIMIZE;Lhs=C,C;Rhs=A;Limits=XL,XU;Alg=SI$", 383},
      {"MATRIX;XL=[0,0,0]$\r\n" + lp, 384},
      {"MAXIMIZE;Lhs=C;Rhs=A;Limits=XL;Alg=SI$", 386},
      {"MATRIX;C=[" + Ones(301) + "]$\r\n" + lp, 388},
      {"MATRIX;A=[1,2/3,4]$\r\n" + lp, 391},
      {"MATRIX;XL=[0,3];XU=[1e20,2]$\r\n" + lp, 617},
      // x1 + x2 >= 20 cannot hold with the other rows.
      {"MATRIX;A=[-1e20,1,0,4/-1e20,0,2,12/-1e20,3,2,18/20,1,1,1e20]$\r\n" + lp, 619},
      // max x1 + x2 with x1 - x2 <= 1 only.
      {"MATRIX;C=[1,1];A=[-1e20,1,-1,1]$\r\n" + lp, 618},
      // A row whose lower limit exceeds its upper one.
      {"MATRIX;A=[5,1,0,4]$\r\n" + lp, 622},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    h.Run(std::string(kTextbookProblem) + c.commands);
    EXPECT_TRUE(HasError(h, c.code)) << c.commands << "\n" << h.Dump();
    EXPECT_NE(RegressHarness::Scalar("EXITCODE"), 0.0) << c.commands;
    // No objective line may be printed, not even when the failure shows up only during the solve.
    EXPECT_FALSE(h.Has("function value")) << c.commands;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
