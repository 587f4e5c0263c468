// The MATRIX term evaluator: literals, names, brackets, data matrices, moment forms and
// powers, checked against R (tests/oracle/matrixcalc/make_matrixcalc_oracle.R), and the
// errors each form reports.
#include "fsrc/matrixcalc/matrix_expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/workspace.h"
#include "tests/matrixcalc/matrix_fixture.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::Ref;
using testing::RelativeToLargest;

// Terms are evaluated one at a time against matrices, namelists and data columns that a test sets
// up first; the resulting Term carries a status, a slot and a copy of the values in row order.
// Status 0 comes with a result, 1 means the term was declined without a message, and 2 means it
// failed with error lines. Eval clears the recorded lines and, unless told to keep them, drops the
// temporaries, so Errors() must be read before the next Eval. Named matrices hold the low slots
// and temporaries follow them.
class MatrixExpressionTest : public testing::MatrixFixture {
 protected:
  // The evaluator's two lines for a failed term: the error, then 569 naming the term.
  void ExpectFails(const std::string& term, const std::string& first) {
    SCOPED_TRACE(term);
    // Eval must keep the temporaries here: if it zeroed the counter first, the closing comparison
    // could not show that a failed term gives back what it allocated.
    const int temporaries = TemporaryMatrixCount;
    const Term t = Eval(term, true);
    EXPECT_EQ(t.status, 2);
    const auto e = Errors();
    ASSERT_EQ(e.size(), 2u);
    // Callers may give just the opening of a long message, but the size check still demands
    // exactly two lines, so a failure that adds a note needs its own checks.
    EXPECT_EQ(e[0].substr(0, first.size()), first);
    EXPECT_EQ(e[1], "Error    569: Error is in " + term);
    EXPECT_EQ(TemporaryMatrixCount, temporaries);
  }
};

TEST_F(MatrixExpressionTest, ListLiteralsNumbersAndReciprocals) {
  struct Case {
    const char* term;
    int rows, cols;
    std::vector<double> values;
  };
  // The underscore separates columns and the bar separates rows, so 1_2_3 is 1 by 3 and 1|2|3 is 3
  // by 1. Angle brackets take the reciprocal: <4> is 0.25.
  const Case cases[] = {
      {"1_2_3", 1, 3, {1, 2, 3}},  {"1|2|3", 3, 1, {1, 2, 3}},       {"<4>", 1, 1, {0.25}},
      {"1/8", 1, 1, {0.125}},      {"-2.5", 1, 1, {-2.5}},           {"4_-1", 1, 2, {4, -1}},
      {"1E-2|3", 2, 1, {0.01, 3}}, {"PI", 1, 1, {std::numbers::pi}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const Term t = Eval(c.term);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.cols, c.cols);
    // The comparison is exact, so 1E-2 and PI must give the same doubles as the C++ constants.
    EXPECT_EQ(t.v, c.values);
  }
  ExpectFails("<0>", "Error    444: Matrix: <scalar>. Scalar is 0.");
}

TEST_F(MatrixExpressionTest, ABareNameIsItsOwnSlotAndATransposeATemporary) {
  Define("A", 2, 3, {1, 2, 3, 4, 5, 6});
  const int named = MatrixTable.count;
  Term t = Eval("A");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.slot, FindMatrix(EngineName("A")));
  EXPECT_EQ(TemporaryMatrixCount, 0);
  t = Eval("A'");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.slot, named + 1);
  EXPECT_EQ(TemporaryMatrixCount, 1);
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.v, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(MatrixTable.count, named);  // a temporary is no named matrix
  // A second term goes after the first temporary.
  t = Eval("A'", true);
  EXPECT_EQ(t.slot, named + 2);
  // A' has 3 * 2 = 6 elements, so the next temporary starts 6 places on; a smaller step would
  // overwrite the first.
  EXPECT_EQ(MatrixTable.start[At(named + 2)], MatrixTable.start[At(named + 1)] + 6);
  // Names holding an underscore stay names.
  Define("A_1", 1, 1, {7});
  // The underscore also joins list columns, so the name must be recognised before the term is
  // split, or this would read as A beside 1.
  t = Eval("A_1");
  EXPECT_EQ(t.slot, FindMatrix(EngineName("A_1")));
}

TEST_F(MatrixExpressionTest, BracketsGiveInversesAndDiagonals) {
  Define("A", 3, 3, Ref("rank2.a"));
  Define("P", 3, 3, Ref("pd.a"));
  Define("V", 1, 3, {2, -4, 0.5});
  Define("Z", 3, 1, {2, 0, 1});
  Define("R", 2, 3, Ref("rect.a"));
  // The brackets differ on a singular matrix: [A] returns a generalized inverse, while <A> is
  // refused with 438.
  Term t = Eval("[A]");
  ASSERT_EQ(t.status, 0);
  ExpectClose(t.v, Ref("rank2.ginv"), RelativeToLargest(1e-10), "[A] sweep inverse");
  ExpectFails("<A>", "Error    438: Matrix: <matrix>. Cannot invert.");
  ExpectClose(Eval("<P>").v, Ref("pd.inverse"), RelativeToLargest(1e-12), "<P>");
  ExpectClose(Eval("1/P").v, Ref("pd.inverse"), RelativeToLargest(1e-12), "1/P");
  // A vector in brackets becomes a diagonal matrix; angle brackets put the reciprocals there, so
  // -4 gives -0.25 and 0.5 gives 2.
  EXPECT_EQ(Eval("[V]").v, (std::vector<double>{2, 0, 0, 0, -4, 0, 0, 0, 0.5}));
  EXPECT_EQ(Eval("<V>").v, (std::vector<double>{0.5, 0, 0, 0, -0.25, 0, 0, 0, 2}));
  EXPECT_EQ(Eval("./Z").v, (std::vector<double>{0.5, 0, 1}));  // zero elements stay
  ExpectFails("<Z>", "Error    439: Matrix: <matrix>. No inverse.");
  ExpectFails("<R>", "Error    437: Matrix: <matrix> attempts to invert");
  ExpectFails("1/R", "Error    437: Matrix: <matrix> attempts to invert");
  // A transposed name in brackets is the transpose alone.
  EXPECT_EQ(Eval("[R']").v, (std::vector<double>{1, 0.5, -2, 4, 3, -1}));
}

TEST_F(MatrixExpressionTest, DiagonalsOfLongVectors) {
  std::vector<double> v150(150, 2.0), v221(221, 1.0);
  Define("V", 150, 1, v150);
  Define("W", 1, 221, v221);
  // 150 * 150 = 22500 elements draw a note but succeed, so error lines can accompany status 0. The
  // 221 by 221 case, 48841 elements, is refused.
  const Term t = Eval("[V]");
  ASSERT_EQ(t.status, 0);  // the note 435, and the matrix is built
  EXPECT_EQ(Errors(), (std::vector<std::string>{
                          "Error    435: You can use a different setup to avoid huge matrices."}));
  EXPECT_EQ(t.rows, 150);
  EXPECT_EQ(t.v[150 * 149 + 149], 2.0);
  Eval("[W]");
  const auto e = Errors();
  // The size note sits between the error and 569, which makes three lines and rules out
  // ExpectFails.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].substr(0, 17), "Error    434: Mat");
  EXPECT_EQ(e[1].substr(0, 17), "Error    435: You");
  EXPECT_EQ(e[2], "Error    569: Error is in [W]");
}

TEST_F(MatrixExpressionTest, PowersMatchTheEigenDecomposition) {
  Define("P", 3, 3, Ref("pd.a"));
  Define("NEG", 3, 3, Ref("indef.a"));
  Define("R", 2, 3, Ref("rect.a"));
  Define("E", 2, 2, {1, 2, 3, 0.5});
  struct Case {
    const char* term;
    const char* key;
  };
  // The caret raises the matrix as a whole and the exclamation mark raises its elements one by
  // one, so R!2 works on a 2 by 3 matrix while R^2 is refused below.
  for (const Case& c :
       {Case{"P^0.5", "pd.sqrt"}, Case{"P^-0.5", "pd.invsqrt"}, Case{"P^1.5", "pd.pow1_5"},
        Case{"P^-2", "pd.invsq"}, Case{"P^3", "pd.cube"}, Case{"P!2", "pd.elementsq"},
        Case{"R!2", "rect.elementsq"}}) {
    const Term t = Eval(c.term);
    ASSERT_EQ(t.status, 0) << c.term;
    ExpectClose(t.v, Ref(c.key), RelativeToLargest(1e-12), c.term);
  }
  EXPECT_EQ(Eval("P^0").v, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  const Term p100 = Eval("P^100");
  EXPECT_EQ(p100.status, 0);
  // Finiteness is enough here: the point is that exponent 100 is accepted, whereas 150 is refused
  // below.
  EXPECT_TRUE(std::isfinite(p100.v[0]));
  const Term e = Eval("2^E");
  EXPECT_EQ(e.rows, 2);
  EXPECT_EQ(e.cols, 2);
  ExpectClose(e.v, {2, 4, 8, std::sqrt(2.0)}, RelativeToLargest(1e-14), "2^E");
  ExpectFails("NEG^0.5", "Error    720: Raising negative root to noninteger power.");
  // A negative exponent is reported ahead of a fractional one: NEG^-0.5 gets 719, not the 720 of
  // NEG^0.5.
  ExpectFails("NEG^-0.5", "Error    719: Cannot raise non PD matrix to negative power");
  ExpectFails("P^150", "Error    718: Matrix^power. Exponent is too large, > 10.");
  // Singular bases: a root that rounding leaves a little above or below zero is zero, so a
  // negative power is refused and a fractional one is the semidefinite root.
  Define("ONES", 2, 2, {1, 1, 1, 1});
  Define("RK2", 3, 3, Ref("rank2.a"));
  Define("XX", 3, 3, {2, 3, 5, 3, 5, 8, 5, 8, 13});  // X'X with the third column a sum
  // ONES has roots 2 and 0. If rounding turned the 0 into 1e-17 and it passed as positive, the
  // power -0.5 would bring in a factor near 3e8 instead of an error.
  for (const char* singular : {"ONES^-0.5", "RK2^-0.5", "XX^-0.5"})
    ExpectFails(singular, "Error    719: Cannot raise non PD matrix to negative power");
  const Term rk2root = Eval("RK2^0.5");
  ASSERT_EQ(rk2root.status, 0);
  // The tolerance is loose because a square root magnifies noise near zero: a root off by 1e-15
  // contributes about 3e-8.
  ExpectClose(rk2root.v, Ref("rank2.sqrt"), RelativeToLargest(1e-7), "RK2^0.5");
  ExpectFails("R^2", "Error    716: In MATRIX ^ power, MATRIX is not square.");
  ExpectFails("R!E", "Error    717: MATRIX^matrix power. Not same dimensions.");
  ExpectFails("P^Q", "Error    568: Cannot resolve exponent in matrix power.");
  ExpectFails("R!0.5", "Error    722: Raising negative value to noninteger power.");
}

TEST_F(MatrixExpressionTest, DataMomentsSkipIncompleteRowsWithOneWarning) {
  LoadCsv("matrixcalc/missing_rows.csv");
  DefineNamelist("X", {"x1", "x2", "x3"});
  const std::string warning =
      "Error      0: Warning: missing values skipped reduced number of rows.";
  Term t = Eval("X'X");
  ASSERT_EQ(t.status, 0);
  // X stands on both sides, yet the warning comes once for the term; evaluating X alone raises it
  // again.
  EXPECT_EQ(Errors(), std::vector<std::string>{warning});
  ExpectClose(t.v, Ref("missing.xx"), RelativeToLargest(1e-13), "X'X");
  t = Eval("X");
  EXPECT_EQ(t.rows, static_cast<int>(Ref("missing.kept")[0]));
  EXPECT_EQ(t.cols, 3);
  EXPECT_EQ(Errors(), std::vector<std::string>{warning});
  t = Eval("X'");  // a trailing apostrophe transposes the data matrix
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.cols, static_cast<int>(Ref("missing.kept")[0]));
  // The 1 acts as a column of ones, so 1'X is the row of column sums over the kept rows and X'1
  // holds the same numbers as a column.
  t = Eval("1'X");
  EXPECT_EQ(t.rows, 1);
  ExpectClose(t.v, Ref("missing.onex"), RelativeToLargest(1e-13), "1'X");
  t = Eval("X'1");
  EXPECT_EQ(t.cols, 1);
  ExpectClose(t.v, Ref("missing.onex"), RelativeToLargest(1e-13), "X'1");
  // The middle bracket weights the rows: [W^2] multiplies by the squared weight, <W> divides by
  // the weight.
  t = Eval("X1'[W^2]X1");
  ExpectClose(t.v, Ref("missing.x1w2x1"), RelativeToLargest(1e-13), "x1'[w^2]x1");
  t = Eval("X1'<W>X1");
  ExpectClose(t.v, Ref("missing.x1invwx1"), RelativeToLargest(1e-13), "x1'<w>x1");
  // The inverse of the moment matrix.
  t = Eval("<X'X>");
  ASSERT_EQ(t.status, 0);
  Define("M", 3, 3, Ref("missing.xx"));
  // t.v is a copy, so it outlives the temporaries that evaluating <M> discards.
  ExpectClose(t.v, Eval("<M>").v, RelativeToLargest(1e-12), "<X'X>");
  StoreDataCell(5, 4, 0.0);  // a zero weight
  ExpectFails("X1'<W>X1", "Error    444: Matrix: <scalar>. Scalar is 0.");
}

TEST_F(MatrixExpressionTest, MomentFormsOverMatricesAndTheirErrors) {
  LoadCsv("matrixcalc/missing_rows.csv");
  Define("R", 2, 3, {1, 2, 3, 4, 5, 6});
  Define("Q", 2, 2, {2, 1, 1, 3});
  Define("S", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  Define("U", 2, 1, {1, 2});
  // R'QR by hand.
  std::vector<double> want(9, 0.0);
  // Small whole numbers sum without rounding, which permits exact comparison. The first element is
  // 2*1 + 2*(1*4) + 3*16 = 58.
  const double r[2][3] = {{1, 2, 3}, {4, 5, 6}};
  const double q[2][2] = {{2, 1}, {1, 3}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          want[static_cast<std::size_t>(i * 3 + j)] += r[a][i] * q[a][b] * r[b][j];
  EXPECT_EQ(Eval("R'[Q]R").v, want);
  EXPECT_EQ(Eval("R'R").v, (std::vector<double>{17, 22, 27, 22, 29, 36, 27, 36, 45}));
  // The vector U serves as a diagonal matrix of 1 and 2, giving 1*1 + 2*16 = 33 first; the scalar
  // in [2] doubles R'R, so 17 becomes 34.
  EXPECT_EQ(Eval("R'[U]R").v, (std::vector<double>{33, 42, 51, 42, 54, 66, 51, 66, 81}));
  EXPECT_EQ(Eval("R'[2]R").v, (std::vector<double>{34, 44, 54, 44, 58, 72, 54, 72, 90}));
  ExpectFails("[R'R]", "Error    440: Matrix: [result].");
  ExpectFails("R'[QR", "Error    441: Matrix:..<..>..");
  ExpectFails("R'ZZ", "Error    442: Matrix: The expression contains an unknown name.");
  // R' is 3 by 2, so what follows it needs 2 rows; S has 3, both here and as the middle matrix.
  ExpectFails("R'S", "Error    446: Matrix: Matrices are not conformable");
  ExpectFails("R'[S]R", "Error    446: Matrix: Matrices are not conformable");
  ExpectFails("R'[1_2_3]R", "Error    442: Matrix: The expression");
  Define("V3", 3, 1, {1, 2, 3});
  ExpectFails("R'[V3]R", "Error    445: Matrix: Diagonal middle matrix");
  ExpectFails("R'<S>R", "Error    446");
  Define("Q23", 2, 3, {1, 2, 3, 4, 5, 6});
  // The shapes would multiply through, 3 by 2, 2 by 3, 3 by 3, so the refusal is for inverting a
  // matrix that is not square. R'Q, 3 by 2, fails likewise.
  ExpectFails("R'<Q23>S", "Error    437");
  ExpectFails("<R'Q>", "Error    437");
  // A panel moment form needs a namelist on the left.
  const Term t = Eval("X'[1]X");
  EXPECT_EQ(t.status, 2);
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors()[0], "Error    519: Panel moments. Cannot ID left side matrix");
}

TEST_F(MatrixExpressionTest, OneObservationAndOversizedDataMatrices) {
  LoadCsv("matrixcalc/missing_rows.csv");
  // The count and the flags are set by hand and must agree. One observation makes a data name a 1
  // by 1 matrix, so <X1> is a plain reciprocal.
  DataAreaShape.SampleCount = 1;
  std::int32_t none = 0;
  AccessSampleFlagWord(0, none, 2);
  SetSampleFlag(2, true);
  Term t = Eval("<X1>");
  ASSERT_EQ(t.status, 0);
  EXPECT_DOUBLE_EQ(t.v[0], 1.0 / 5.992);
  SetSampleFlag(2, false);
  SetSampleFlag(3, true);
  ExpectFails("X2", "Error    566: 1 x 1 data matrix in use is a missing value.");

  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  for (int j = 1; j <= 10; ++j) {
    names.push_back("v" + std::to_string(j));
    cols.emplace_back(6000, static_cast<double>(j));
  }
  // The data must be loaded before the namelist is defined, because DefineNamelist looks up its
  // members' variables at that moment.
  Load(names, cols);
  DefineNamelist("BIG", names);
  bridge_.Clear();
  t = Eval("BIG");
  EXPECT_EQ(t.status, 2);
  const auto e = Errors();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].substr(0, 17), "Error    436: Mat");
  EXPECT_EQ(e[1].substr(0, 17), "Error    435: You");
  // The moment matrix of the same namelist needs no such matrix.
  t = Eval("BIG'BIG");
  ASSERT_EQ(t.status, 0);
  // Column j is the constant j over 6000 rows, so the corners are 6000*1*1 and 6000*10*10.
  EXPECT_EQ(t.v[0], 6000.0);
  EXPECT_EQ(t.v[99], 600000.0);
}

TEST_F(MatrixExpressionTest, TemporariesAreRefusedBeforeTheTableOrTheWorkAreaOverflows) {
  Define("A", 2, 2, {1, 2, 3, 4});
  // 100 named matrices: no slot is left for a temporary.
  for (int k = MatrixTable.count + 1; k <= kMatrixSlots; ++k)
    Define(("M" + std::to_string(k)).c_str(), 1, 1, {0});
  ExpectFails("A'", "Error    153: MATRIX - names table is full");
  EXPECT_EQ(MatrixTable.count, kMatrixSlots);

  // The table is emptied so that this half runs out of work area, not of slots.
  SetUp();
  Define("A", 200, 200, std::vector<double>(40000, 1.0));
  // Positions count from 1 and both ends are included, hence the + 1: a start of 1 and an area of
  // 50000 would leave 10000. FILL takes all but 100, far less than the 40000 A' needs.
  const long long free =
      kMatrixWorkAreaSize - (MatrixTable.start[At(MatrixTable.count)] + 40000) + 1;
  Define("FILL", 1, static_cast<int>(free - 100),
         std::vector<double>(static_cast<std::size_t>(free - 100), 2.0));
  const std::vector<double> before = Values(FindMatrix(EngineName("FILL")));
  ExpectFails("A'", "Error    233: Matrix - Out of room.");
  EXPECT_EQ(Values(FindMatrix(EngineName("FILL"))), before);
  // Neither A nor FILL reaches this cell, and A holds ones, so a nonzero value would mean the
  // refused transpose was written anyway.
  EXPECT_EQ(MatrixWorkArea[static_cast<std::size_t>(kMatrixWorkAreaSize)], 0.0);
}

TEST_F(MatrixExpressionTest, FunctionCallsAndUnknownTermsAreLeftToTheProcessor) {
  Define("A", 2, 2, {1, 2, 3, 4});
  for (const char* term : {"SINV(A)", "GINV(A$", "A(1,2)", "NOSUCH", "[1,2/3,4]"}) {
    // Status 1 must stay silent, since the caller may still recognise the term; an error line here
    // would report a failure too early.
    const Term t = Eval(term);
    EXPECT_EQ(t.status, 1) << term;
    EXPECT_TRUE(Errors().empty()) << term;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
