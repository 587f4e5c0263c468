// MATRIX commands end to end: statements through the command loop to stored matrices, the
// window tables and the output-file listing; numbers against R
// (tests/oracle/matrixcalc/make_matrixcalc_oracle.R), the term forms and statement cases,
// IF blocks, loop criteria, DELETE and RESET, and the errors that end a command.
#include "fsrc/matrixcalc/matrix_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/records/loop_criteria.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/transform/for_subsample.h"
#include "platform/recio/units.h"
#include "tests/engine/regress_harness.h"
#include "tests/matrixcalc/matrix_reference.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::Ref;
using testing::RegressHarness;
using testing::RelativeToLargest;

// Writes the namelist straight into the engine's table instead of going through a command. Members
// are resolved to variable numbers here, once, so the data must be loaded first. The table is
// 1-based: the count is raised before it is used as the slot, At() turns the slot into an array
// index, and the members start at index 1.
void DefineNamelist(const char* name, const std::vector<std::string>& members) {
  NamelistTableRecord& t = NamelistTable;
  const int k = ++t.count;
  t.name[At(k)] = EngineName(name);
  t.size[At(k)] = static_cast<int>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i)
    t.member[At(k)][i + 1] = FindVariable(EngineName(UpperCased(members[i])));
}

// Each caller passes its own name, so the listing of one test does not overwrite that of another
// in the build directory.
std::string OutputPath(const std::string& name) {
  return std::string(TBK_BINARY_DIR) + "/matrix_command_" + name + ".lis";
}

// Call this once the commands that write the listing have run: it closes the file, reads it whole
// and deletes it. A file that cannot be opened comes back as an empty string, which then fails the
// caller's find checks.
std::string ReadAndRemove(const std::string& path) {
  // The units are closed before reading so that buffered lines reach the disk. Because this
  // bypasses the engine's own commands, the open flag is cleared by hand; otherwise the engine
  // would still take the output file as open.
  recio::CloseAllUnits();
  OutputFileState.open = 0;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

// Zero rows and columns stand for a matrix that is not in the names table.
struct Dims {
  int rows = 0;
  int cols = 0;
};
Dims Shape(const char* name) {
  const int slot = FindMatrix(EngineName(name));
  // Slot 0 means the name was not found. Returning here keeps 0 from being used as a table index,
  // and the caller's dimension check fails with a readable 0.
  if (slot == 0) return {};
  return {MatrixTable.rows[At(slot)], MatrixTable.columns[At(slot)]};
}

// Takes off the blanks that pad an error line, so that a whole message can be compared and not
// just its start.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(MatrixCommand, MtcarsMomentsInverseAndLeastSquaresMatchR) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  DefineNamelist("X", {"ONE", "wt", "hp"});
  const std::string out = OutputPath("mtcars");
  // The newline separates two commands. OPEN has to come first, since the listing goes to the
  // output file that is open when MATRIX runs. XI is used by the next statement of the same
  // command, so BB also shows that a result is stored before the following statement reads it.
  h.Run("OPEN;OUTPUT=" + out + "$\nMATRIX;LIST;XX=X'X;XI=<X'X>;BB=XI*X'mpg$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The tolerance is scaled by the largest element because the sums in X'X differ widely in size:
  // a count of rows stands beside a sum of squared hp.
  ExpectClose(RegressHarness::Matrix("XX"), Ref("mtcars.xx"), RelativeToLargest(1e-10), "XX");
  ExpectClose(RegressHarness::Matrix("XI"), Ref("mtcars.xi"), RelativeToLargest(1e-10), "XI");
  ExpectClose(RegressHarness::Matrix("BB"), Ref("mtcars.bb"), RelativeToLargest(1e-10), "BB");
  // X has three columns (ONE, wt, hp), so the inverse times X'mpg is 3 by 1, one coefficient for
  // each column.
  EXPECT_EQ(Shape("BB").rows, 3);
  // The window shows each result; the output file has the listings.
  EXPECT_TRUE(h.Has("      XX|             1             2             3")) << h.Dump();
  EXPECT_TRUE(h.Has("      XI|")) << h.Dump();
  EXPECT_TRUE(h.Has("      BB|             1")) << h.Dump();
  // The "has" line belongs to the file listing alone; finding it in the window would mean that the
  // listing was sent to both places.
  EXPECT_FALSE(h.Has("Matrix XX       has")) << h.Dump();
  const std::string file = ReadAndRemove(out);
  // The file holds the echoed statement, an "is ... by" line and a "has ... rows and" line, so a
  // change to one of these wordings shows up here.
  EXPECT_NE(file.find(" XX=X'X;\n"), std::string::npos) << file;
  EXPECT_NE(file.find(" Matrix XX       is    3 rows by    3 columns."), std::string::npos) << file;
  EXPECT_NE(file.find(" Matrix XX       has   3 rows and   3 columns."), std::string::npos) << file;
  EXPECT_NE(file.find(" Matrix BB       has   3 rows and   1 columns."), std::string::npos) << file;
}

TEST(MatrixCommand, ForSubsampleTitleAndWeights) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  // Two commands are run so that the reach of FOR can be seen: the first sums over the cyl=4 rows,
  // the second has no FOR and must use the whole sample again. The title is typed in mixed case
  // and expected in capitals.
  h.Run("MATRIX;FOR[cyl=4];WW=wt'wt$\nMATRIX;TITLE=Weights;WC=wt'<cyl>wt;ALL=wt'wt$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("WW"), Ref("mtcars.wtwt.cyl4"), RelativeToLargest(1e-13),
              "FOR[cyl=4]");
  ExpectClose(RegressHarness::Matrix("WC"), Ref("mtcars.wt.invcyl.wt"), RelativeToLargest(1e-13),
              "wt'<cyl>wt");
  // Element 4 of the 3 by 3 X'X is its centre, row 2 and column 2, which is wt'wt over the full
  // sample. A subsample left over from the first command would give a smaller sum.
  ExpectClose(RegressHarness::Matrix("ALL"), {Ref("mtcars.xx")[4]}, RelativeToLargest(1e-13),
              "after FOR");
  EXPECT_TRUE(h.Has("WEIGHTS")) << h.Dump();
  // The subsample state is global, so it has to be switched off by the time the command is over.
  EXPECT_EQ(ForSubsampleState.active, 0);
}

TEST(MatrixCommand, AnErrorEndsTheCommandAfterTheTermIsNamed) {
  RegressHarness h;
  // A is singular: 1*(50-25) - 2*(20-15) + 3*(10-15) = 0. [A] can still be formed and G is stored,
  // while the ordinary inverse <A> fails. K follows the failure and serves as the marker for
  // statements that must not run.
  h.Run("MATRIX;A=[1,2,3/2,5,5/3,5,10];G=[A];H=<A>;K=I[2]$");
  ExpectClose(RegressHarness::Matrix("G"), Ref("rank2.ginv"), RelativeToLargest(1e-10), "[A]");
  const auto e = h.Errors();
  ASSERT_GE(e.size(), 2u) << h.Dump();
  // The order matters: the inversion reports its own error first, then a second error names the
  // term in which it happened.
  EXPECT_EQ(e[0].substr(0, 17), "Error    438: Mat");
  EXPECT_EQ(e[1].substr(0, 29), "Error    569: Error is in <A>");
  EXPECT_EQ(FindMatrix(EngineName("H")), 0);
  EXPECT_EQ(FindMatrix(EngineName("K")), 0);  // the statements after the error did not run
}

TEST(MatrixCommand, TermFormsBuildTheirMatrices) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  // These matrices are operands for the cases below and stay stored through the loop, which
  // assigns only R.
  h.Run(
      "MATRIX;A=[1,2,3/4,5,6/7,8,9];P2=[1,2/3,4];C=[1,2,3/4,5,6];V=[1/2/3];E=[2,1/0,3];"
      "F=[5,6/7,8]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  struct Case {
    const char* term;
    int rows, cols;
    std::vector<double> values;
  };
  // Values are listed row by row, and a single subscript counts the same way, so A(8) is 8. A
  // triangular list is filled out by symmetry: [1/2,3/4,5,6] has rows 1 2 4, 2 3 5 and 4 5 6.
  // [P2/E,F] does the same with blocks, putting E' at the upper right. A negative subscript leaves
  // that row or column out: A(-2,3) keeps rows 1 and 3 of column 3, giving 3 and 9. A(1,3:2) takes
  // rows 1 and 3 of column 2, giving 2 and 8.
  const Case cases[] = {
      {"1_2_3", 1, 3, {1, 2, 3}},
      {"<4>", 1, 1, {0.25}},
      {"[1,2/3,4]", 2, 2, {1, 2, 3, 4}},
      {"[1/2,3/4,5,6]", 3, 3, {1, 2, 4, 2, 3, 5, 4, 5, 6}},
      {"[P2,C]", 2, 5, {1, 2, 1, 2, 3, 3, 4, 4, 5, 6}},
      {"[P2/E,F]", 4, 4, {1, 2, 2, 0, 3, 4, 1, 3, 2, 1, 5, 6, 0, 3, 7, 8}},
      {"A(2,-3)", 1, 2, {4, 5}},
      {"A(-1,-1)", 2, 2, {5, 6, 8, 9}},
      {"A(-2,3)", 2, 1, {3, 9}},
      {"V(-2)", 2, 1, {1, 3}},
      {"A(2:3,1:2)", 2, 2, {4, 5, 7, 8}},
      {"A(1,3:2)", 2, 1, {2, 8}},
      {"A(2:4)", 3, 1, {2, 3, 4}},
      {"A(*,2)", 3, 1, {2, 5, 8}},
      {"A(3,*)", 1, 3, {7, 8, 9}},
      {"A(2,3)", 1, 1, {6}},
      {"A(8)", 1, 1, {8}},
      {"wt(3)", 1, 1, {2.32}},  // a variable's value at a row
      {"2[3,4]", 3, 4, std::vector<double>(12, 2.0)},
      {"I[3]", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"IDEN(2,-2)", 1, 2, {0, 1}},
      {"INIT(2,1,7)", 2, 1, {7, 7}},
      {"A(1,2)'", 1, 1, {2}},
      {"P2'", 2, 2, {1, 3, 2, 4}},
      {"2.5E-1*P2", 2, 2, {0.25, 0.5, 0.75, 1}},
      // "|" between terms is the product operator of a statement (a column 1|2|3 is a form of
      // the term evaluator, seen in list operands).
      {"1|2|3", 1, 1, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    // Clearing the captured lines makes the error check below speak for this case alone.
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;R=") + c.term + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // R is reused by each case with changing dimensions, so the shape is checked as well as the
    // values; 1 by 4 and 2 by 2 would otherwise look alike.
    EXPECT_EQ(Shape("R").rows, c.rows);
    EXPECT_EQ(Shape("R").cols, c.cols);
    // Exact equality works because the terms mostly pick or arrange stored values, and the few
    // that compute, such as <4> = 0.25 and 2.5E-1*P2, have results that are exact in binary.
    EXPECT_EQ(RegressHarness::Matrix("R"), c.values);
  }
}

TEST(MatrixCommand, TermFormErrors) {
  RegressHarness h;
  h.Run("MATRIX;A=[1,2,3/4,5,6/7,8,9];P2=[1,2/3,4];C=[1,2,3/4,5,6];V=[1/2/3]$");
  struct Case {
    const char* term;
    const char* error;
  };
  // The operands are chosen to miss by shape: P2 has 2 columns against 3 in C, and 2 rows against
  // 3 in V. INIT(300,300,1) asks for 90000 cells, more than the result buffer takes. Subscript 0
  // is refused, and so is leaving out row 4 of a matrix with three rows.
  const Case cases[] = {
      {"[1,2,3/4,5]", "Error    226: MATRIX; a list of values is given but not assigned"},
      // Rows of unequal length are refused even when the count divides evenly.
      {"[1,2,3/4]", "Error    226: MATRIX; a list of values is given but not assigned"},
      {"[P2/C]", "Error    169: MATRIX - A=B1/B2. Matrices must have same number of columns"},
      {"[P2,V]", "Error    170: MATRIX - A=B1,B2. Matrices must have same number of rows."},
      {"[A,A,A,A,A,A,A,A,A,A,A]", "Error    228: Matrix loaded with list/list/..."},
      {"[A,NOSUCH]", "Error    228: Matrix loaded with list/list/..."},
      {"<0>", "Error    444: Matrix: <scalar>. Scalar is 0. Cannot take reciprocal."},
      {"A(*,4)", "Error    583: Column number given is too large or < 1"},
      {"A(4,*)", "Error    583: Row number given is too large or < 1."},
      {"A(0,1)", "Error    583: Subscript is out of range for matrix."},
      {"A(-4,1)", "Error    583: Subscript is out of range for matrix."},
      {"A(-1)", "Error    583: Two subscripts required for a matrix"},
      {"V(-4)", "Error    583: Subscript out of range for vector"},
      {"V(0)", "Error    583: Subscript out of range for vector"},
      {"V(1,-1)", "Error    583: Two subscripts given for vector."},
      {"A(4:5,1:2)", "Error    583: Subscript is out of range for matrix."},
      {"NOSUCH", "Error    583: NOSUCH is not the name of a matrix or a scalar."},
      {"NOSUCH'+A", "Error    583: NOSUCH is not the name of a matrix or a scalar."},
      {"ZORK(A)", "Error    583: ZORK(...): ZORK is not a matrix or a function."},
      // A failed CALC term or item ends the command after CALC's own errors.
      {"{LOG(0)}", "Error    471: Cannot compute LOG; parameter 1 is < = 0"},
      {"[1,{LOG(0)}]", "Error    471: Cannot compute LOG; parameter 1 is < = 0"},
      {"{2+3}A", "Error     25: MATRIX;{calc command}expression. Did not find closing"},
      {"IDEN(0)", "Error    165: MATRIX - A=INIT(),IDEN(),IPDL(), row or column invalid."},
      {"INIT(2,2)", "Error    164: MATRIX - A=INIT(r,c,v),IDEN(r),IPDL(r,c). Bad or short"},
      {"INIT(300,300,1)", "Error    193: MATRIX - result is too large for buffer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    h.bridge_.Clear();
    // AFTER is a valid statement placed behind the failing one. If it gets stored, the command
    // went on after the error.
    h.Run(std::string("MATRIX;R=") + c.term + ";AFTER=[1]$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    // Only the start of the first error is compared: the message may run on, and further errors
    // may follow it.
    EXPECT_EQ(e[0].substr(0, std::string(c.error).size()), c.error);
    EXPECT_EQ(FindMatrix(EngineName("R")), 0);
    EXPECT_EQ(FindMatrix(EngineName("AFTER")), 0);
  }
}

TEST(MatrixCommand, StatementCases) {
  RegressHarness h;
  h.Run("MATRIX;B1=[1,2/3,4];C1=[0,1/1,0];D1=[2,0/0,2];E1=[1,1/1,1];R3=[1,2,3]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  struct Case {
    const char* statement;
    std::vector<double> values;
  };
  // Products are formed before sums: C1*D1 is 0 2/2 0, adding B1 gives 1 4/5 4, and subtracting
  // the ones of E1 leaves 0 3/4 3. A scalar in a sum is added to each element. "@" multiplies
  // element by element, so B1@D1 keeps only the diagonal, 2 and 8. In B1~E1&D1 the "~" subtracts
  // and "&" adds: 0 1/2 3 plus D1 is 2 1/2 5. A minus sign is accepted at the front or after "*".
  const Case cases[] = {
      {"P=B1+C1*D1-E1", {0, 3, 4, 3}},
      {"P=B1-C1*D1+E1", {2, 1, 2, 5}},
      {"P=1+B1", {2, 3, 4, 5}},
      {"P=B1+1+C1", {2, 4, 5, 5}},
      {"P=1+B1+C1", {2, 4, 5, 5}},
      {"P=B1@D1", {2, 0, 0, 8}},
      {"P=2*B1", {2, 4, 6, 8}},
      {"P=B1*2", {2, 4, 6, 8}},
      {"P=-B1*C1", {-2, -1, -4, -3}},
      {"P=B1*-C1", {-2, -1, -4, -3}},
      {"P=B1-2*C1", {1, 0, 1, 4}},
      {"P=B1'", {1, 3, 2, 4}},
      {"P=B1'C1", {3, 1, 4, 2}},
      {"P=B1~E1&D1", {2, 1, 2, 5}},
      {"P=R3*R3'", {14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;") + c.statement + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("P"), c.values);
  }
  // Storing shows nothing; LIST without "=" shows RESULT and stores nothing.
  h.bridge_.Clear();
  // The empty statements made by ";;" and by the ";" before "$" are passed over without an error
  // or a line of output.
  h.Run("MATRIX;Q=B1';;QQ=Q;$");
  EXPECT_EQ(h.Lines(), (std::vector<std::string>{"|-> MATRIX;Q=B1';;QQ=Q;$", "|-> STOP"}));
  EXPECT_EQ(RegressHarness::Matrix("QQ"), (std::vector<double>{1, 3, 2, 4}));
  const int count = MatrixTable.count;
  h.Run("MATRIX;LIST;B1'C1$");
  EXPECT_TRUE(h.Has("  RESULT|             1             2")) << h.Dump();
  EXPECT_EQ(MatrixTable.count, count);

  struct Failure {
    const char* statement;
    const char* error;
  };
  // R3 is 1 by 3, so it does not conform with the 2 by 2 B1 in a product, an element-wise product
  // or a sum. In "A B" the blank is dropped, so the name looked up is AB.
  const Failure failures[] = {
      {"P=B1@R3", "Error    178: MATRIX:MPRD(B1,B2,...) or MPLOT, matrices not conformable."},
      {"P=R3*B1", "Error    178: MATRIX:MPRD(B1,B2,...) or MPLOT, matrices not conformable."},
      {"P=B1+R3", "Error    177: MATRIX - MSUM or MDIF, matrices must have same dimensions."},
      {"B=B1", "Error     68: MATRIX;name=result. Name is a reserved MATRIX name (e.g. B)"},
      {"VARB=B1", "Error     68: MATRIX;name=result. Name is a reserved MATRIX name (e.g. B)"},
      {"LOGL=B1", "Error    124: MATRIX - name=result. Name is a reserved CALC name (e.g. S)"},
      {"B(1,1)=3", "Error     68: MATRIX;name=result. Name is a reserved MATRIX name (e.g. B)"},
      {"1P=B1", "Error    488: 1P       is an invalid name."},
      {"P=A B", "Error    583: AB is not the name of a matrix or a scalar."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.statement);
    h.bridge_.Clear();
    // P already exists from the cases above, so its presence would prove nothing; only AFTER shows
    // whether the command stopped.
    h.Run(std::string("MATRIX;") + f.statement + ";AFTER=[1]$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    EXPECT_EQ(e[0].substr(0, std::string(f.error).size()), f.error);
    EXPECT_EQ(FindMatrix(EngineName("AFTER")), 0);
  }
  // A user scalar receives the first element.
  int err = 0;
  // The scalar has to exist before the statement runs, for that is what sends the result to it
  // instead of to a new matrix. B1*3 is 3 6/9 12, and its first element is 3.
  SetScalarByName(EngineName("MYS"), 0.0, err);
  h.Run("MATRIX;MYS=B1*3$");
  EXPECT_EQ(RegressHarness::Scalar("MYS"), 3.0);
  EXPECT_EQ(FindMatrix(EngineName("MYS")), 0);
}

TEST(MatrixCommand, ElementRowColumnAndBlockAssignments) {
  RegressHarness h;
  h.Run(
      "MATRIX;M=[1,2,3/4,5,6/7,8,9];V=[10,20,30];W=[1/2];M(1,1)=-5;M(2)=K0;"
      "M(*,3)=V;M(3,*)=7_7;M(2,1)=W$");
  EXPECT_FALSE(h.Errors().empty());  // K0 is no value: the command ends there
  // M(1,1)=-5 ran before the failure and keeps its effect. The row, column and block assignments
  // after M(2)=K0 were not reached, so the rest of M is unchanged.
  EXPECT_EQ(RegressHarness::Matrix("M"), (std::vector<double>{-5, 2, 3, 4, 5, 6, 7, 8, 9}));
  h.bridge_.Clear();
  // Traced on M: column 3 becomes 10, 20, 30; the two values 7_7 fill only the first two places of
  // row 3; W, 2 by 1, lands with its top at (2,1) and puts 1 and 2 in column 1; M(*,*) sets the
  // diagonal, here its first two elements; M(3) counts along the rows and so is (1,3).
  h.Run("MATRIX;M(*,3)=V;M(3,*)=7_7;M(2,1)=W;M(*,*)=0_0;M(3)=PI$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("M"),
            (std::vector<double>{0, 2, std::numbers::pi, 1, 0, 20, 2, 7, 30}));
  struct Failure {
    const char* statement;
    const char* error;
  };
  // W at (3,3) would need a fourth row. M is not a vector, so it cannot fill a column. An element
  // takes a value but not an expression such as V*2.
  const Failure failures[] = {
      {"M(3,3)=W", "Error    601: Matrix(i,j)= A. Matrix A does not fit in target matrix."},
      {"Z(1,1)=W", "Error    601: Error in matrix(i,j)= A. Target matrix not located"},
      {"M(1,1)=ZZ", "Error    601: Error in matrix(i,j)= A. Source matrix A not located."},
      {"M(*,4)=V", "Error    409: Matr;name(*,J)=vec. Not a vector, unknown matrix, or bad J."},
      {"Z(*,1)=V", "Error    409: Matr;name(*,J)=vec."},
      {"M(*,1)=M", "Error    583: Problem with matrix. See previous diagnostic."},
      {"M(4,4)=1", "Error     67: Matrix element in an expression has an invalid subscript."},
      {"M(1,1)=V*2", "Error    123: MATRIX ; name(subscript) = value expected, bad syntax."},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.statement);
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;") + f.statement + "$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    EXPECT_EQ(e[0].substr(0, std::string(f.error).size()), f.error);
  }
}

TEST(MatrixCommand, TheNamesTableAndTheWorkArea) {
  RegressHarness h;
  // M1 grows from two cells to five and M3 from one to two after M2 was stored, so storing a name
  // again with a new size must leave the neighbours' values intact.
  h.Run("MATRIX;M1=[1,2];M2=[3,4,5];M3=[6];M1=[7,8,9,10,11];M3=[1,2]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("M2"), (std::vector<double>{3, 4, 5}));  // moved, kept
  EXPECT_EQ(RegressHarness::Matrix("M1"), (std::vector<double>{7, 8, 9, 10, 11}));
  h.Run("MATRIX;DELETE M1,M3$");
  EXPECT_EQ(FindMatrix(EngineName("M1")), 0);
  EXPECT_EQ(FindMatrix(EngineName("M3")), 0);
  EXPECT_EQ(RegressHarness::Matrix("M2"), (std::vector<double>{3, 4, 5}));
  h.Run("MATRIX;DELETE B$");
  // B sits in slot 1, one of the fixed slots, and DELETE leaves it there.
  EXPECT_EQ(FindMatrix(EngineName("B")), 1);
  h.Run("MATRIX;RESET;N1=[4]$");
  // RESET empties the user part of the table, so N1 takes the first slot after the fixed ones.
  EXPECT_EQ(MatrixTable.count, kFixedMatrixSlots + 1);
  EXPECT_EQ(RegressHarness::Matrix("N1"), std::vector<double>{4});
  // The 101st name.
  for (int k = MatrixTable.count + 1; k <= kMatrixSlots; ++k)
    StoreNamedMatrix(std::vector<double>{1.0}, EngineName("F" + std::to_string(k)), 1, 1);
  h.bridge_.Clear();
  // The loop filled each slot from the current count up to kMatrixSlots, so NEW is the first name
  // without a slot.
  h.Run("MATRIX;NEW=[1]$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]),
            "Error    153: MATRIX - names table is full (100 names).  Use DELETE.");
  // A result the work area cannot take is refused with the space note; nothing changes.
  h.Run("MATRIX;RESET$");
  // HUGE is stored directly, since a statement's result buffer could not hold it. With 460000
  // cells taken, the 100 * 200 = 20000 cells of G no longer fit.
  StoreNamedMatrix(std::vector<double>(460000, 1.0), EngineName("HUGE"), 1, 460000);
  h.bridge_.Clear();
  h.Run("MATRIX;G=2[100,200]$");
  const auto e = h.Errors();
  ASSERT_EQ(e.size(), 2u) << h.Dump();
  EXPECT_EQ(e[0].substr(0, 25), "Error    585: Total cells");
  EXPECT_EQ(e[1].substr(0, 17), "Error    233: Mat");
  EXPECT_EQ(FindMatrix(EngineName("G")), 0);
}

TEST(MatrixCommand, IfBlocksRunOneBranch) {
  RegressHarness h;
  h.Run("MATRIX;P=[1];Q=[2]$");
  int err = 0;
  // With X at 1 the first branch gives A the value of P, 1; with X at -1 the ELSE branch gives it
  // Q, 2. D=A stands after [ENDIF] and must run both times.
  for (double x : {1.0, -1.0}) {
    SCOPED_TRACE(x);
    SetScalarByName(EngineName("X"), x, err);
    h.bridge_.Clear();
    h.Run("MATRIX;IF[X>0];A=P;[ELSE];A=Q;[ENDIF];D=A$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::vector<double> want{x > 0 ? 1.0 : 2.0};
    EXPECT_EQ(RegressHarness::Matrix("A"), want);
    EXPECT_EQ(RegressHarness::Matrix("D"), want);
  }
  // Without a separator only the one statement after the condition depends on it.
  h.Run("MATRIX;IF[X>0]E=P;F=Q$");
  // X still holds -1 from the last pass of the loop, so E=P is skipped while F=Q runs.
  EXPECT_EQ(FindMatrix(EngineName("E")), 0);
  EXPECT_EQ(RegressHarness::Matrix("F"), std::vector<double>{2});
  h.bridge_.Clear();
  // The IF of the previous command does not carry over: an [ELSE] needs its IF in the same
  // command.
  h.Run("MATRIX;[ELSE];G=P$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(Trimmed(h.Errors()[0]), "Error    582: Found [ELSE], but no prior IF[...] was set.");
  EXPECT_EQ(FindMatrix(EngineName("G")), 0);
}

TEST(MatrixCommand, LoopCriteria) {
  RegressHarness h;
  h.Run("MATRIX;B1=[1,0,4];B2=[2,1,2];B3=[1,-2,4];B4=[2,2,6];M=[1,2/3,4]$");
  h.Run("MATRIX;C(1)=CHNG(B1,B2);C(2)=NORM(B3);C(3)=2.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // B1 has a zero as its second element, for which a change relative to B1 cannot be formed; the
  // criterion is then 1000.
  EXPECT_EQ(LoopCriterionValues.value[1], 1000.0);
  // NORM is the root of the sum of squares: 1 + 4 + 16 = 21.
  EXPECT_EQ(LoopCriterionValues.value[2], std::sqrt(21.0));
  EXPECT_EQ(LoopCriterionValues.value[3], 2.5);
  h.Run("MATRIX;C(1)=CHNG(B3,B4);C(2)=CHNG(B3)$");
  // CHNG of two vectors is the largest change relative to the first: 1/1, 4/2 and 2/4 give 2. With
  // one vector it takes the largest element in size, 4 among 1, 2 and 4.
  EXPECT_EQ(LoopCriterionValues.value[1], 2.0);
  EXPECT_EQ(LoopCriterionValues.value[2], 4.0);
  struct Failure {
    const char* statement;
    const char* error;
  };
  const Failure failures[] = {
      {"C(4)=1", "Error    152: MATRIX - MATRIX;C(j)=...$ j is not 1, 2, or 3."},
      {"C(1)=CHNG(B1,M)", "Error    147"},
      {"C(1)=CHNG(B1,1_2)", "Error    146: MATRIX - C(j)=CHNG(B1,B2). B1,B2 must have same"},
      {"C(1)=NORM(M)", "Error    147: MATRIX - C(j)=NORM(B1),CHNG(B1,B2). B1, B2 must be"},
      {"C(1)=NORM(NOSUCH)", "Error    148: MATRIX - C(j)=NORM(B1) or C(j)=CHNG(B1) - B1 not"},
      {"C(1)=SQRT(M)", "Error    149: MATRIX - C(j)=proc().proc() must be NORM, CHNG, or"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.statement);
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;") + f.statement + "$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    // The last error is compared here, not the first as in the other tables, so errors raised
    // earlier in the same statement do not disturb the check.
    EXPECT_EQ(e.back().substr(0, std::string(f.error).size()), f.error);
  }
}

TEST(MatrixCommand, NotAvailableFormsAndNamelistTargets) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  DefineNamelist("X", {"wt", "hp"});
  h.Run("MATRIX;P=[1,2/3,4]$");
  struct Case {
    const char* statement;
    const char* error;
  };
  // Most cases put one kind of matrix where the other is needed: P is computed, X is a namelist
  // over data columns. XDOT and KRNL want a namelist first, and X cannot be the target of a
  // result. The name wt is already taken by a variable.
  const Case cases[] = {
      {"MPUT", "Error    580: Error occurred attempting to open file for MGET/MPUT"},
      {"EXPORT=P", "Error    787: You must open an EXPORT file before exporting matrices"},
      {"Q=XDOT(P)", "Error    189: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ - namelist must be first."},
      // KRNL takes XCPI's road.
      {"Q=KRNL(P)", "Error    189: MATRIX - XDOT,XCPM,XVCM,XCOR,XLSQ - namelist must be first."},
      {"X=P", "Error    155: MATRIX - Procedure requires a computed, not a data matrix."},
      {"X=[1,2]", "Error    155: MATRIX - Procedure requires a computed, not a data matrix."},
      {"Q=XSTD", "Error    156: MATRIX - Procedure requires a data, not a computed matrix."},
      {"COPY(P)", "Error    155: MATRIX - Procedure requires a computed, not a data matrix."},
      {"wt=P", "Error    489: CONFLICT: MATRIX   name WT       already used as a VARIAB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;") + c.statement + "$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    EXPECT_EQ(e[0].substr(0, std::string(c.error).size()), c.error);
  }
}

TEST(MatrixCommand, PeekListsEveryDigit) {
  RegressHarness h;
  // PEEK applies to the statement after it, so it is repeated for each matrix. The value 0.1 has
  // no exact binary form and shows 0.10000000000000001 at 17 digits, while 12.5 is exact.
  h.Run("MATRIX;A=[1,2/3.5,4];V=[12.5/0.1];PEEK;A;PEEK;V;NODISPLAY;PEEK;V$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const auto lines = h.Lines();
  EXPECT_TRUE(Contains(lines, "Display of all internal digits of matrix A"));
  EXPECT_TRUE(Contains(lines, "A       [0002,0001] = 3.50000000000000000"));
  EXPECT_TRUE(Contains(lines, "V       [0001] =   0.12500000000000000D+02"));
  EXPECT_TRUE(Contains(lines, "V       [0002] =   0.10000000000000001D+00"));
  ASSERT_GE(lines.size(), 2u);
  // After NODISPLAY the value is printed without its name and subscript.
  EXPECT_EQ(lines[lines.size() - 2], "  0.10000000000000001D+00");  // NODISPLAY; then the STOP
}

TEST(MatrixCommand, ListingEchoesStatementsAndNeedsAnOutputFile) {
  RegressHarness h;
  // V has 21 rows, long enough to be called a long column vector once an output file is open; W
  // repeats it below with the file open.
  h.Run("MATRIX;LIST;V=[1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21]$");
  // Without an output file the window alone shows the result.
  EXPECT_FALSE(h.Has("Long column vector")) << h.Dump();
  EXPECT_FALSE(h.Has("Matrix V        has")) << h.Dump();
  EXPECT_TRUE(h.Has("       V|             1")) << h.Dump();
  const std::string out = OutputPath("listing");
  // This text has 83 characters, so its echo breaks into 76 and 7, with the closing ";" on the
  // second line.
  const std::string statement =
      "LONGNAME=1_2_3_4_5_6_7_8_9_10_11_12_13_14_15_16_17_18_19_20_21_22_23_24_25_26_27_28";
  h.Run("OPEN;OUTPUT=" + out + "$\nMATRIX;LIST;" + statement +
        ";W=[1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20/21]$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::string file = ReadAndRemove(out);
  // A statement of more than 76 characters is echoed in lines of 76.
  EXPECT_NE(file.find(" " + statement.substr(0, 76) + "\n " + statement.substr(76) + ";\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find(" Long column vector will be displayed as a row.\n"), std::string::npos)
      << file;
  EXPECT_NE(file.find(" Matrix LONGNAME has   1 rows and  28 columns."), std::string::npos) << file;
}

// A listed matrix too large for the window's table: the desktop application's project window
// shows it, and the note names it (the matrix's own name for a statement that is just that
// name, RESULT for an expression); the batch runner, which has no project window, lists it
// in tables of five columns with every row. Either way a bare name stores nothing new.
TEST(MatrixCommand, LargeListedMatrixInTheProjectWindowOrListed) {
  RegressHarness h;
  // The one element that differs, 9 in the last row and column, shows later that the listing
  // reaches the end of the matrix.
  h.Run("MATRIX;BIG=INIT(60,7,2.5);BIG(60,7)=9$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const int count = MatrixTable.count;
  h.bridge_.Clear();
  h.Run("MATRIX;LIST;BIG;BIG'$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Matrix BIG      is displayed in project window.")) << h.Dump();
  EXPECT_TRUE(h.Has("Matrix RESULT   is displayed in project window.")) << h.Dump();
  // A RESULT small enough for the window's table is not stored, as StatementCases checks; one
  // shown in the project window takes a slot in the names table.
  EXPECT_EQ(MatrixTable.count, count + 1);  // RESULT, the expression's
  h.bridge_.project_window = false;
  h.bridge_.Clear();
  h.Run("MATRIX;LIST;BIG$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("project window")) << h.Dump();
  const auto lines = h.Lines();
  EXPECT_TRUE(Contains(lines,
                       "     BIG|             1             2             3             4"
                       "             5"));
  EXPECT_TRUE(Contains(lines, "     BIG|             6             7"));
  EXPECT_TRUE(Contains(lines, "      60|       2.50000       9.00000"));
  int rows = 0;
  for (const std::string& line : lines)
    if (line.size() > 9 && line[8] == '|' && line.substr(9).find("2.50000") != std::string::npos)
      ++rows;
  // A row counts when "|" follows its eight-character label and a 2.50000 comes after it. Heading
  // lines hold only column numbers and drop out; row 60 of the second table still counts, because
  // its column 6 is 2.5.
  EXPECT_EQ(rows, 120) << h.Dump();  // 60 rows in each of the two tables
  EXPECT_EQ(MatrixTable.count, count + 1);
}

// Composed text run with the caller's statement state: the namelists it borrows are given
// back, and the last result and its shape stay in the caller's state.
TEST(MatrixCommand, ComposedTextRunsWithTheCallersState) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  DefineNamelist("X", {"wt", "hp"});
  MatrixStatement st;
  // The text has no MATRIX verb in front because RunMatrixCommand is called directly and reads the
  // statements from the buffer.
  CommandBuffer.Assign("NOLIST;Q9=X'X$");
  RunMatrixCommand(st);
  EXPECT_EQ(NamelistTable.count, 1);
  EXPECT_EQ(Shape("Q9").rows, 2);
  EXPECT_EQ(st.context.ResultRows, 2);
  EXPECT_EQ(st.context.ResultColumns, 2);
  const std::vector<double> q9 = RegressHarness::Matrix("Q9");
  ASSERT_EQ(q9.size(), 4u);
  // The result buffer is filled from index 1, while the vector from the harness starts at 0.
  for (std::size_t k = 0; k < q9.size(); ++k) EXPECT_EQ(st.buffers.result[k + 1], q9[k]) << k;
}

// {calc} terms and list items: CALC computes the value inside the running statement. A CALC
// function that itself runs MATRIX text (DET, RNK) leaves the statement's target, its
// pending product and sum, the namelists and the text after the term as they were.
TEST(MatrixCommand, CalcTermsAndListItems) {
  RegressHarness h;
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  DefineNamelist("X", {"wt", "hp"});
  h.Run("MATRIX;B2=[2,1/1,3];T=[9,9]$");
  struct Case {
    const char* statements;
    const char* name;
    std::vector<double> values;
  };
  // DET(B2) is 2*3 - 1*1 = 5. In SM the call comes while B2 is waiting in the sum: 7 6/6 8 less
  // ones is 6 5/5 7. In D a product is waiting in the same way. T starts as a 1 by 2 matrix and
  // must end up as the single value 5. In {X1=4;X1^2} the last expression supplies the value.
  const Case cases[] = {
      {"A={2+1}", "A", {3}},
      {"A=-{2}", "A", {-2}},
      {"A={X1=4;X1^2}", "A", {16}},
      {"L=[1,{2+3}];Q=L*2", "Q", {2, 10}},
      {"T={DET(B2)}", "T", {5}},
      {"D=B2*{DET(B2)}", "D", {10, 5, 5, 15}},
      {"SM=B2+{DET(B2)}-[1,1/1,1]", "SM", {6, 5, 5, 7}},
      {"R={RNK(X)}+[0]", "R", {2}},
      {"L=[{6/2},{ABS(-1)}/{1+1},4]", "L", {3, 1, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    h.bridge_.Clear();
    h.Run(std::string("MATRIX;") + c.statements + "$");
    EXPECT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectClose(RegressHarness::Matrix(c.name), c.values, RelativeToLargest(1e-12), c.statements);
  }
  // X is still the only namelist, although RNK(X) and DET ran MATRIX text of their own inside the
  // statements.
  EXPECT_EQ(NamelistTable.count, 1);
  // The scalar set inside the term stays; "*Result*" is left at 1 after a list item.
  EXPECT_EQ(RegressHarness::Scalar("X1"), 4);
  // This depends on the order of the table above: its last case is a list, so the value left
  // behind is that of a list item.
  EXPECT_EQ(ScalarTable.value[At(100)], 1.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
