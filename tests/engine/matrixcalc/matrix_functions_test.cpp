// MATRIX functions end to end: the algebra of the function engine against R (solve, chol,
// eigen, MASS::ginv, det, kronecker, crossprod, cov and cor with divisor n, polyroot), the
// argument signs, the checks and the size limit, the multivariate normal functions against
// mvtnorm, the generators and reshapers of the processor, the quadrature tables against a
// 200-bit computation, the random generators, STAT after REGRESS against lm, DSTA pages,
// the Hausman test against plm::phtest and the WHCI draws
// (tests/oracle/matrixcalc/make_matrix_functions_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_limits.h"
#include "fsrc/numerics/random.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/matrixcalc/matrix_reference.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::FunctionRef;
using testing::RegressHarness;
using testing::RelativeToLargest;

// Stores v, given by rows, under name in the engine's matrix table. The length is checked first,
// so a wrong number of values is reported here by name. A failed ASSERT returns from this helper
// but lets the calling test continue.
void Define(const char* name, int rows, int cols, const std::vector<double>& v) {
  ASSERT_EQ(v.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) << name;
  int err = 0;
  StoreNamedMatrix(v, EngineName(name), rows, cols, err);
  ASSERT_EQ(err, 0) << name;
}

// Adds a namelist directly to the engine's table. The member names are resolved to variable
// numbers during the call, so the data file must be loaded first. Positions within the list start
// at 1.
void DefineNamelist(const char* name, const std::vector<std::string>& members) {
  NamelistTableRecord& t = NamelistTable;
  const int k = ++t.count;
  t.name[At(k)] = EngineName(name);
  t.size[At(k)] = static_cast<int>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i)
    t.member[At(k)][i + 1] = FindVariable(EngineName(members[i]));
}

// The shape of a matrix as one value, so that a test compares rows and columns together. The
// default of 0 x 0 stands for a matrix that does not exist.
struct Dims {
  int rows = 0;
  int cols = 0;
  bool operator==(const Dims&) const = default;
};
Dims Shape(const char* name) {
  const int slot = FindMatrix(EngineName(name));
  // FindMatrix gives 0 for an unknown name. Returning 0 x 0 turns a missing result into a failed
  // shape comparison instead of a read of the table with no valid slot.
  if (slot == 0) return {};
  return {MatrixTable.rows[At(slot)], MatrixTable.columns[At(slot)]};
}

// Used on error lines and printed lines, so that expected text needs no trailing blanks. Leading
// blanks stay significant.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The operands of the R script, defined directly from its values.
class MatrixFunctionsTest : public ::testing::Test {
 protected:
  // The operands cover the cases the functions tell apart: S4 is symmetric and positive definite,
  // SG is symmetric with rank 2 of 3, and N4 is a general square matrix. A test may define one of
  // these names again with other values, as some do with SG and A22.
  void SetUp() override {
    Define("S4", 4, 4, FunctionRef("in.S4"));
    Define("SG", 3, 3, FunctionRef("in.SG"));
    Define("N4", 4, 4, FunctionRef("in.N4"));
    Define("X10", 10, 3, FunctionRef("in.X10"));
    Define("Z10", 10, 2, FunctionRef("in.Z10"));
    Define("B32", 3, 2, FunctionRef("in.B32"));
    Define("C22", 2, 2, FunctionRef("in.C22"));
    Define("A32", 3, 2, FunctionRef("in.A32"));
    Define("B43", 4, 3, FunctionRef("in.B43"));
    Define("A22", 2, 2, FunctionRef("in.A22"));
    const std::vector<double>& x = FunctionRef("in.X10");
    // X10 is stored by rows with 3 columns, so its first 12 values are its first 4 rows. That
    // makes Y 4 x 3, which fits S4 as the inner matrix of a quadratic form.
    Define("Y", 4, 3, std::vector<double>(x.begin(), x.begin() + 12));
  }
  // Runs one MATRIX command and expects no error.
  void Ok(const std::string& statements) {
    // Removes the output of earlier commands, so an error found below belongs to these statements.
    h_.bridge_.Clear();
    h_.Run("MATRIX;" + statements + "$");
    ASSERT_TRUE(h_.Errors().empty()) << statements << "\n" << h_.Dump();
  }
  // Runs one MATRIX command and gives its first error line, trailing blanks removed.
  std::string FirstError(const std::string& statements) {
    // An empty string means that the command raised no error, which fails a comparison with an
    // expected message.
    h_.bridge_.Clear();
    h_.Run("MATRIX;" + statements + "$");
    const auto e = h_.Errors();
    return e.empty() ? std::string() : Trimmed(e[0]);
  }

  RegressHarness h_;
};

TEST_F(MatrixFunctionsTest, AlgebraMatchesR) {
  struct Case {
    const char* term;
    const char* key;
    Dims dims;
  };
  // Some terms share a key to show that two routes agree: GINV and SINV on a positive definite
  // matrix, INNR(X10) and MTPR(X10,X10), STKC and VECM. Shapes tell the operand order:
  // MTTP(A32,B43) is A'B', (2 x 3)(3 x 4) = 2 x 4, and MIPR(S4,Y) solves a 4 x 4 system for 3
  // columns. VECH(S4) keeps one triangle, 4 * 5 / 2 = 10 elements. DTRM and LOGD accept the
  // singular SG, while GINV refuses it.
  const Case cases[] = {
      {"GINV(S4)", "S4.solve", {4, 4}},
      {"SINV(S4)", "S4.solve", {4, 4}},
      {"GINV(N4)", "N4.solve", {4, 4}},
      {"CHOL(S4)", "S4.chol", {4, 4}},
      {"SQRT(S4)", "S4.sqrt", {4, 4}},
      {"ISQR(S4)", "S4.isqr", {4, 4}},
      {"ROOT(S4)", "S4.values", {4, 1}},
      {"MPNV(SG)", "SG.ginv", {3, 3}},
      {"DTRM(S4)", "S4.det", {1, 1}},
      {"DTRM(N4)", "N4.det", {1, 1}},
      {"DTRM(SG)", "SG.det", {1, 1}},
      {"LOGD(S4)", "S4.logdet", {1, 1}},
      {"LOGD(N4)", "N4.logdet", {1, 1}},
      {"LOGD(SG)", "SG.logd", {1, 1}},
      {"NORM(X10)", "X10.norm", {1, 1}},
      {"TRCE(S4)", "S4.trace", {1, 1}},
      {"KRON(SG,A22)", "SG.kron.A22", {6, 6}},
      {"INNR(X10)", "X10.crossprod", {3, 3}},
      {"MTPR(X10,X10)", "X10.crossprod", {3, 3}},
      {"OUTR(X10)", "X10.tcrossprod", {10, 10}},
      {"PROJ(X10)", "X10.proj", {10, 10}},
      {"ORTH(X10)", "X10.orth", {10, 3}},
      {"QFRM(Y,S4)", "Y.S4.qfrm", {3, 3}},
      {"QFRI(Y,S4)", "Y.S4.qfri", {3, 3}},
      {"QFII(Y,S4)", "Y.S4.qfii", {3, 3}},
      {"QFIM(Y,S4)", "Y.S4.qfim", {3, 3}},
      {"QROW(Y',S4)", "Y.S4.qrow", {3, 1}},
      {"MIPR(S4,Y)", "Y.S4.mipr", {4, 3}},
      {"MPRI(Y',Y)", "Y.mpri", {3, 3}},
      {"MPRD(X10,B32,C22)", "X10.mprd", {10, 2}},
      {"MTTP(A32,B43)", "A32.B43.mttp", {2, 4}},
      {"MCOR(S4)", "S4.cor", {4, 4}},
      {"VSDV(S4)", "S4.sd", {4, 1}},
      {"MDVC(X10)", "X10.cov.n", {3, 3}},
      {"MDCR(X10)", "X10.cor", {3, 3}},
      {"MDVC(X10,Z10)", "X10.Z10.cov.n", {3, 2}},
      {"MDCR(X10,Z10)", "X10.Z10.cor", {3, 2}},
      {"STKC(X10)", "X10.stkc", {30, 1}},
      {"VECM(X10)", "X10.stkc", {30, 1}},
      {"VECH(S4)", "S4.vech", {10, 1}},
      {"DIRP(X10,X10)", "X10.dirp", {10, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Ok(std::string("R=") + c.term);
    // Checked before the values, which are compared as a flat list by rows and would not show that
    // a result came out as 1 x 4 instead of 4 x 1.
    EXPECT_EQ(Shape("R"), c.dims);
    ExpectClose(RegressHarness::Matrix("R"), FunctionRef(c.key), RelativeToLargest(1e-10), c.term);
  }
  // The singular matrix: rank 2 and a determinant of rounding size, without an error.
  Ok("R=RANK(SG);R2=RANK(X10);R3=RANK(S4);RT=RANK(X10')");
  // A rank is a count, so exact equality is right. X10 and its transpose must agree: both have
  // rank 3 although one has 10 rows and the other 3.
  EXPECT_EQ(RegressHarness::Matrix("R"), std::vector<double>{2.0});
  EXPECT_EQ(RegressHarness::Matrix("R2"), std::vector<double>{3.0});
  EXPECT_EQ(RegressHarness::Matrix("R3"), std::vector<double>{4.0});
  EXPECT_EQ(RegressHarness::Matrix("RT"), std::vector<double>{3.0});
  // The standard deviations on the diagonal.
  Ok("R=MSDV(S4)");
  // MSDV puts on a diagonal what VSDV gives as a column, so the same reference vector serves, with
  // zeros elsewhere.
  const std::vector<double> r = RegressHarness::Matrix("R");
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(r[static_cast<std::size_t>(i * 4 + j)], i == j ? FunctionRef("S4.sd")[i] : 0.0,
                  1e-12);
}

TEST_F(MatrixFunctionsTest, EigenvectorsAreColumnsAndOrthTheirColumnsOrthonormal) {
  Ok("V=CVEC(S4);Q=ORTH(X10);QQ=INNR(Q)");
  const std::vector<double> v = RegressHarness::Matrix("V");
  const std::vector<double>& want = FunctionRef("S4.vectors");
  for (int k = 0; k < 4; ++k) {
    // Column k equals R's eigenvector k up to its sign.
    double dot = 0.0;
    for (int i = 0; i < 4; ++i)
      dot += v[static_cast<std::size_t>(i * 4 + k)] * want[static_cast<std::size_t>(i * 4 + k)];
    // An eigenvector may come out with either sign. The dot product with the reference column
    // decides it once for the whole column, so a vector with mixed sign errors still fails.
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(sign * v[static_cast<std::size_t>(i * 4 + k)],
                  want[static_cast<std::size_t>(i * 4 + k)], 1e-10)
          << "column " << k + 1;
  }
  // ORTH is checked by what it must achieve: the cross product of its columns is the identity,
  // whichever orthonormal columns were chosen.
  ExpectClose(RegressHarness::Matrix("QQ"), {1, 0, 0, 0, 1, 0, 0, 0, 1}, RelativeToLargest(1e-12),
              "Q'Q");
}

// Complex values as (real, imaginary) pairs, compared as sets.
void ExpectSameRoots(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  // One flag for each wanted value. A value that has been matched cannot be matched again, so a
  // double root must turn up twice in the result and not just once near both entries.
  std::vector<bool> used(want.size() / 2, false);
  for (std::size_t i = 0; i < got.size(); i += 2) {
    const std::complex<double> z(got[i], got[i + 1]);
    bool found = false;
    for (std::size_t j = 0; j < want.size() && !found; j += 2) {
      // The distance is measured in the complex plane, so a root with the right real part and the
      // wrong sign of the imaginary part does not match.
      if (used[j / 2] || std::abs(z - std::complex<double>(want[j], want[j + 1])) > 1e-10) continue;
      used[j / 2] = found = true;
    }
    EXPECT_TRUE(found) << z;
  }
}

TEST_F(MatrixFunctionsTest, GeneralEigenvaluesAndPolynomialRootsMatchR) {
  // ROOT gives eigenvalues for a symmetric matrix but polynomial roots for a vector of
  // coefficients. C2 is a row and C3 a column, and both are accepted. Each root is a row with its
  // real and imaginary parts, so three coefficients give a 3 x 2 result.
  Define("C2", 1, 2, {0.5, 0.3});
  Define("C3", 3, 1, {0.4, -0.3, 0.2});
  Define("ONE1", 1, 1, {7.25});
  Ok("E=CXRT(N4);P2=ROOT(C2);P3=ROOT(C3);P1=ROOT(ONE1)");
  EXPECT_EQ(Shape("E"), (Dims{4, 2}));
  ExpectSameRoots(RegressHarness::Matrix("E"), FunctionRef("N4.eigen"));
  // In decreasing modulus, the complex pair next to each other.
  const std::vector<double> e = RegressHarness::Matrix("E");
  // The matrix is 4 x 2 by rows, so the real part of root k is at 2(k - 1): index 0 for the first
  // and index 6 for the fourth. These two positions pin the order, which the comparison as sets
  // leaves open.
  EXPECT_NEAR(e[0], 2.8217650579456737, 1e-10);
  EXPECT_NEAR(e[6], 0.56251798987610691, 1e-10);
  EXPECT_EQ(Shape("P2"), (Dims{2, 2}));
  ExpectSameRoots(RegressHarness::Matrix("P2"), FunctionRef("root2"));
  EXPECT_EQ(Shape("P3"), (Dims{3, 2}));
  ExpectSameRoots(RegressHarness::Matrix("P3"), FunctionRef("root3"));
  // A 1 x 1 argument comes back as it is: a single number, without an imaginary part beside it.
  EXPECT_EQ(RegressHarness::Matrix("P1"), std::vector<double>{7.25});
}

TEST_F(MatrixFunctionsTest, SmallFunctionsSignsAndRearrangements) {
  Define("A", 2, 2, {1, 2, 3, 4});
  Define("B", 2, 2, {5, -6, 0, 8});
  Define("C", 2, 2, {1, 1, 1, 1});
  // Holds positive, zero and negative elements to show the treatment outside the domain. LOGE
  // gives 0 for -2, 0 and -9, ESQR gives 0 for the negatives, and DIRI gives 0 for the zero, none
  // of them with an error. TRCE adds 1 and 0.25, so a trace needs no square matrix.
  Define("M23", 2, 3, {1, -2, 0, 4, 0.25, -9});
  Define("V3", 1, 3, {1, 2, 3});
  // The third column is 5 times the first less the second, so the matrix is singular. G2NV inverts
  // the leading block {1, 2; 2, 5}, whose determinant is 1, to {5, -2; -2, 1} and fills the rest
  // with zeros.
  Define("SG2", 3, 3, {1, 2, 3, 2, 5, 5, 3, 5, 10});
  // These values lie on both sides of the range of EXPN. 88 is still computed, while 89 and -102
  // give 0 without an error.
  Define("EX", 1, 4, {1, 89, -102, 88});
  struct Case {
    const char* term;
    Dims dims;
    std::vector<double> want;
  };
  const double e = std::numbers::e;
  // A minus sign belongs to its operand and is applied before the function: MDIF(A,-B) is A + B,
  // so its first element is 1 + 5 = 6. NVSM inverts the sum: A - C = {0, 1; 2, 3} has determinant
  // -2 and the inverse {-1.5, 0.5; 1, 0}. IPRD inverts the product: AB = {5, 10; 15, 14} has
  // determinant -80, so the first element is 14 / -80 = -0.175.
  const Case cases[] = {
      {"MSUM(A,B,C)", {2, 2}, {7, -3, 4, 13}},
      {"MDIF(A,B,C)", {2, 2}, {-5, 7, 2, -5}},
      {"MDIF(A,-B)", {2, 2}, {6, -4, 3, 12}},
      {"MSUM(-A,B)", {2, 2}, {4, -8, -3, 4}},
      {"MDIF(-A,B)", {2, 2}, {-6, 4, -3, -12}},
      {"NVSM(A,-C)", {2, 2}, {-1.5, 0.5, 1, 0}},
      {"MPRD(A,-B)", {2, 2}, {-5, -10, -15, -14}},  // the sign negates its operand
      {"IPRD(A,B)", {2, 2}, {-0.175, 0.125, 0.1875, -0.0625}},
      {"DIRP(A,B,C)", {2, 2}, {5, -12, 0, 32}},
      {"LOGE(M23)", {2, 3}, {0, 0, 0, std::log(4.0), std::log(0.25), 0}},
      {"EXPN(EX)", {1, 4}, {e, 0, 0, std::exp(88.0)}},
      {"DIRI(M23)", {2, 3}, {1, -0.5, 0, 0.25, 4, -1.0 / 9.0}},
      {"ESQR(M23)", {2, 3}, {1, 0, 0, 2, 0.5, 0}},
      {"SIGN(M23)", {2, 3}, {1, -1, 0, 1, 1, -1}},
      {"VECD(A)", {2, 1}, {1, 4}},
      {"DIAG(V3)", {3, 3}, {1, 0, 0, 0, 2, 0, 0, 0, 3}},
      {"DIAG(A)", {2, 2}, {1, 0, 0, 4}},
      {"VCTR(M23)", {1, 6}, {1, -2, 0, 4, 0.25, -9}},
      {"RUNR(M23)", {1, 6}, {1, -2, 0, 4, 0.25, -9}},
      {"RUNC(M23)", {1, 6}, {1, 4, -2, 0.25, 0, -9}},
      {"STKR(M23)", {6, 1}, {1, -2, 0, 4, 0.25, -9}},
      {"TRCE(M23)", {1, 1}, {1.25}},
      {"TRCE(M23')", {1, 1}, {1.25}},
      {"G2NV(SG2)", {3, 3}, {5, -2, 0, -2, 1, 0, 0, 0, 0}},
      {"KRON(V3,A)", {2, 6}, {1, 2, 2, 4, 3, 6, 3, 4, 6, 8, 9, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Ok(std::string("R=") + c.term);
    EXPECT_EQ(Shape("R"), c.dims);
    ExpectClose(RegressHarness::Matrix("R"), c.want, RelativeToLargest(1e-12), c.term);
  }
}

TEST_F(MatrixFunctionsTest, ChecksAndLimitsEndTheCommandWithNothingStored) {
  Define("M23", 2, 3, {1, 2, 3, 4, 5, 6});
  Define("A22", 2, 2, {1, 2, 2, 4});  // singular
  Define("IND", 2, 2, {1, 2, 2, 1});  // eigenvalues 3 and -1
  // With the identity I2 as inner matrix, QFIM(S23,I2) has a 3 x 3 quadratic form of rank 2. The
  // inner matrix can be inverted and the form cannot, which separates error 121 from error 119.
  Define("S23", 2, 3, {1, 0, 0, 0, 1, 0});
  // One column of three ones fits SG, whose singularity must be reported as that of the inner
  // matrix.
  Define("W3", 3, 1, {1, 1, 1});
  Define("I2", 2, 2, {1, 0, 0, 1});
  struct Case {
    const char* term;
    const char* error;
  };
  // Several functions share a message, so its text may name others: MCOR of a matrix that is not
  // square answers "procedure requires two matrices", and VECH and ROOT answer with the text for
  // VECD. The number and the text are what the engine prints and are matched as such.
  const Case cases[] = {
      {"QFRM(X10)", "Error    175: MATRIX - procedure requires two matrices."},
      {"MSUM(A22,M23)", "Error    177: MATRIX - MSUM or MDIF, matrices must have same dimensions."},
      {"MDIF(A22,A22,M23)",
       "Error    177: MATRIX - MSUM or MDIF, matrices must have same dimensions."},
      {"SINV(IND)", "Error    185: MATRIX - GINV,SINV,CHOL  singular, not P.D. if SINV or CHOL"},
      {"GINV(SG)", "Error    185: MATRIX - GINV,SINV,CHOL  singular, not P.D. if SINV or CHOL"},
      {"GINV(M23)", "Error    171: MATRIX - GINV, SINV, SQRT, ISQR, DTRM - nonsquare matrix."},
      {"VECH(M23)", "Error    172: MATRIX - VECD(B) or RNDM(,sigma) - matrix B is not square."},
      {"ROOT(M23)", "Error    172: MATRIX - VECD(B) or RNDM(,sigma) - matrix B is not square."},
      {"DIAG(M23)", "Error    173: MATRIX - DIAG(B) - matrix B is not a row or column vector."},
      {"QFRM(M23,S4)", "Error    176: MATRIX - QFRM/QROW-B1 and B2 not conformable for QFRM/QRO"},
      {"MPRD(M23,M23)", "Error    178: MATRIX:MPRD(B1,B2,...) or MPLOT, matrices not conformable."},
      {"MTPR(M23,S4)", "Error    179: MATRIX - MTPR or MTTP(B1,B2)  matrices are not conformable"},
      {"MIPR(M23,M23)", "Error    181: MATRIX - MIPR(B1,B2) - B1*B2 is not square - cannot invert"},
      {"MIPR(S4,M23)", "Error    183: MATRIX - MIPR(B1,B2) - B1 and B2 are not conformable."},
      {"MPRI(M23,A22)", "Error    178: MATRIX:MPRD(B1,B2,...) or MPLOT, matrices not conformable."},
      {"MPRI(X10,B32)", "Error    182: MATRIX - MPRI(B1,B2) - B1tB2 is not square; cannot invert"},
      {"CHOL(IND)", "Error    186: MATRIX - SQRT, ISQR, or, ORTH - nonpositive root."},
      {"SQRT(IND)", "Error    186: MATRIX - SQRT, ISQR, or, ORTH - nonpositive root."},
      {"MCOR(IND)", "Error    186: MATRIX - SQRT, ISQR, or, ORTH - nonpositive root."},
      {"MCOR(M23)", "Error    175: MATRIX - procedure requires two matrices."},
      {"QFRI(M23,A22)", "Error    119: MATRIX - QFRI or QFII. Inner matrix of q-form is singular."},
      {"QFII(W3,SG)", "Error    119: MATRIX - QFRI or QFII. Inner matrix of q-form is singular."},
      {"QFIM(S23,I2)", "Error    121: MATRIX - QFRI or QFII. Quadratic form is singular."},
      {"MIPR(A22,A22)", "Error    187: MATRIX - MIPR(B1,B2) - B1 is singular; unable to proceed."},
      {"MPRI(A22,A22)", "Error    188: MATRIX - MPRI(B1,B2) - B1tB2 is singular."},
      {"MDVC(X10,M23)", "Error    170: MATRIX - A=B1,B2. Matrices must have same number of rows."},
      {"GINV(NOSUCH)", "Error    163: MATRIX - A=proc(B...)$ B is not the  table of matrix names."},
      {"MSUB(X10,A22)",
       "Error    255: MATRIX; Matrices not conformable for operation. Check sizes"},
      {"MSUB(A22)", "Error    175: MATRIX - procedure requires two matrices."},
      {"MVNP(X10,S23)",
       "Error    255: MATRIX; Matrices not conformable for operation. Check sizes"},
      {"MVND(X10,NOSUCH)", "Error    167: MATRIX - matrix name in proc(list) is not in table."},
      {"MVNP(X10)", "Error    150: MATRIX - expected ; or $ or }, ], or )not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    // The expected text is compared as a prefix, so a long message may continue after the part
    // listed here. The extra statement AFTER=S4 would succeed by itself; it follows the failing
    // one to see whether the command goes on.
    EXPECT_EQ(
        FirstError(std::string("R=") + c.term + ";AFTER=S4").substr(0, std::string(c.error).size()),
        c.error);
    // Neither matrix may exist: the failing statement stored no result and the statement after it
    // was not run.
    EXPECT_EQ(FindMatrix(EngineName("R")), 0);
    EXPECT_EQ(FindMatrix(EngineName("AFTER")), 0);
  }
}

TEST_F(MatrixFunctionsTest, ResultSizeLimitIsFiftyThousandElements) {
  // The sizes are chosen to sit at the limit. The Kronecker product of O3 and O16 has 3 * 16667 =
  // 50001 elements, one too many, and that of O2 and O25 has 2 * 25000 = 50000, which must pass.
  Ok("O3=ONES(3);O2=ONES(2);O16=ONES(16667);O25=ONES(25000)");
  // Twelve characters cover the word Error, the padding and the three-digit number, so the wording
  // is left out of this check.
  EXPECT_EQ(FirstError("R=KRON(O3,O16)").substr(0, 12), "Error    193");
  EXPECT_EQ(FindMatrix(EngineName("R")), 0);
  Ok("R=KRON(O2,O25)");
  EXPECT_EQ(Shape("R"), (Dims{50000, 1}));
  // A vector of 224 elements has a cross product of 50,176 elements.
  Ok("V=ONES(224)");
  EXPECT_EQ(FirstError("R2=OUTR(V)").substr(0, 12), "Error    193");
}

TEST_F(MatrixFunctionsTest, MultivariateNormalFunctionsMatchMvtnorm) {
  RegressHarness::LoadCsv("matrixcalc/mvn_rows.csv");
  DefineNamelist("XL", {"X1", "X2", "X3"});
  Define("S3", 3, 3, FunctionRef("in.S3"));
  // XM=XL copies the data rows into a matrix, so the same points reach MVNP once as a namelist and
  // once as a matrix.
  Ok("P=MVNP(XL,S3);D=MVND(XL,S3);XM=XL;PM=MVNP(XM,S3)");
  EXPECT_EQ(Shape("P"), (Dims{10, 1}));
  const std::vector<double> p = RegressHarness::Matrix("P");
  const std::vector<double>& want = FunctionRef("mvnp");
  // The probabilities are simulated, so they are compared with the reference within an absolute
  // 0.005. The density has a closed form and is held to 1e-10.
  for (std::size_t t = 0; t < want.size(); ++t) EXPECT_NEAR(p[t], want[t], 5e-3) << "row " << t + 1;
  // The tolerance is 0: data rows and matrix rows must give the same numbers to the last bit. That
  // requires MVNP to use the same draws in both calls.
  ExpectClose(RegressHarness::Matrix("PM"), p, RelativeToLargest(0.0), "matrix rows");
  ExpectClose(RegressHarness::Matrix("D"), FunctionRef("mvnd"), RelativeToLargest(1e-10), "MVND");
  // More replications come closer.
  MvnReplicationCount = 5000;
  Ok("P=MVNP(XL,S3)");
  const std::vector<double> p5 = RegressHarness::Matrix("P");
  // With 5000 replications the same ten probabilities must lie within 0.001, a fifth of the
  // allowance before.
  for (std::size_t t = 0; t < want.size(); ++t)
    EXPECT_NEAR(p5[t], want[t], 1e-3) << "row " << t + 1;
  // The replication count is a global setting. Resetting the workspace puts the default back,
  // which is checked here and also keeps 5000 from reaching later tests.
  ResetWorkspace();
  EXPECT_EQ(MvnReplicationCount, kDefaultMvnReplications);
}

TEST_F(MatrixFunctionsTest, GeneratorsAndReshapers) {
  Define("B6", 1, 6, {1, 2, 3, 4, 5, 6});
  Define("B5", 1, 5, {1, 2, 3, 4, 5});
  Define("AA", 2, 2, {1, 2, 3, 4});
  Define("BB", 3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3});
  // Element (i, j) is 10i + j, so each number in an ABND result tells where it came from. The rows
  // do not overlap: type 0 uses 3 + 5 = 8 columns, type 1 uses 4 + 5 = 9 and type -1 uses 3 + 4 =
  // 7, and the unused places are 0.
  Define("W", 3, 2, {11, 12, 21, 22, 31, 32});
  struct Case {
    const char* term;
    Dims dims;
    std::vector<double> want;
  };
  // F5 holds 1 to 25 by rows, so element (r, c) is 5(r - 1) + c. PART(F5,2,3) takes rows 2 and 3
  // of the first column, 6 and 11. With four bounds, rows 2 to 3 and columns 4 to 5 give 9, 10,
  // 14, 15. The bounds 1.5 and 2.4 both round to 2.
  std::vector<double> f5(25);
  for (int k = 0; k < 25; ++k) f5[static_cast<std::size_t>(k)] = k + 1;
  Define("F5", 5, 5, f5);
  // A negative first argument of IDEN puts ones beside the diagonal; a second argument picks one
  // unit vector, as a row if negative. IPDL(2,2) has the powers 0 to 2 of 0, 1, 2 in its rows,
  // with 0 to the power 0 taken as 1. HLTN uses base 2 in its first column and base 3 in its
  // second: 3 is 11 in base 2, hence 3/4, and 10 in base 3, hence 1/9. A number in BLKD is a 1 x 1
  // block, so 2 + 1 + 3 = 6 rows.
  const Case cases[] = {
      {"IDEN(-3)", {3, 3}, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {"IDEN(5,2)", {5, 1}, {0, 1, 0, 0, 0}},
      {"IDEN(5,-2)", {1, 5}, {0, 1, 0, 0, 0}},
      {"IPDL(2,2)", {3, 3}, {1, 0, 0, 1, 1, 1, 1, 2, 4}},
      {"MVEC(B6,2,3)", {2, 3}, {1, 2, 3, 4, 5, 6}},
      {"MVEC(B6',3,2)", {3, 2}, {1, 2, 3, 4, 5, 6}},
      {"MVEC(AA)", {2, 2}, {1, 2, 3, 4}},
      {"PART(B6,2,3)", {1, 2}, {2, 3}},
      {"PART(F5,2,3)", {2, 1}, {6, 11}},
      {"PART(F5,2,3,4,5)", {2, 2}, {9, 10, 14, 15}},
      {"PART(F5,1.5,2.4,1,1)", {1, 1}, {6}},
      {"BLKD(AA,2,BB)", {6, 6}, {1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3}},
      // Row 1: W(1,1), W(1,2), W(2,2); row 2 from column 4: W(1,1), W(2,1), W(1,2), W(2,2),
      // W(3,2).
      {"ABND(W,0)", {2, 8}, {11, 12, 22, 0, 0, 0, 0, 0, 0, 0, 0, 11, 21, 12, 22, 32}},
      {"ABND(W,1)", {2, 9}, {11, 12, 22, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 21, 12, 22, 32}},
      {"ABND(W,-1)", {2, 7}, {11, 12, 22, 0, 0, 0, 0, 0, 0, 0, 11, 21, 22, 32}},
      {"HLTN(3,2)", {3, 2}, {0.5, 1.0 / 3, 0.25, 2.0 / 3, 0.75, 1.0 / 9}},
      {"ONES(3)", {3, 1}, {1, 1, 1}},
      {"EVEC(4,2)", {4, 1}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Ok(std::string("R=") + c.term);
    EXPECT_EQ(Shape("R"), c.dims);
    // The tolerance is close to rounding because the expected values are small integers or simple
    // fractions.
    ExpectClose(RegressHarness::Matrix("R"), c.want, RelativeToLargest(1e-15), c.term);
  }
}

TEST_F(MatrixFunctionsTest, GeneratorErrors) {
  // Five elements are one short of the six that a 2 x 3 result needs and one more than a 2 x 2
  // result can hold, so MVEC must refuse both.
  Define("B5", 1, 5, {1, 2, 3, 4, 5});
  // A matrix of ones has rank 1. It is square and symmetric, so RNDM gets past the check of the
  // shape and fails at the Cholesky factor.
  Define("F5", 5, 5, std::vector<double>(25, 1.0));
  Define("AA", 2, 2, {1, 2, 3, 4});
  Define("A23", 2, 3, {1, 2, 3, 4, 5, 6});
  // W51 and W26 exceed one ABND limit each: 51 periods against 50, and 26 instruments against 25.
  // W50 is within both, but its rows of instruments, set side by side, run past 1,000 columns. W1
  // has a single period.
  Define("W51", 51, 1, std::vector<double>(51, 1.0));
  Define("W26", 2, 26, std::vector<double>(52, 1.0));
  Define("W50", 50, 1, std::vector<double>(50, 1.0));
  Define("W1", 1, 2, {1, 2});
  struct Case {
    const char* term;
    const char* error;
  };
  // The limit cases sit just beyond what is allowed. BOOT accepts at most 50,000 elements and is
  // given 50,001. Blocks of size 4 pass 223 rows from the 56th copy on, since 55 * 4 = 220 and 56
  // * 4 = 224. IPDL(300,300) has valid arguments, but its 301 x 301 result is too large to store.
  const Case cases[] = {
      {"MVEC(B5,2,3)", "Error    295: MATRIX MVEC(name,r,c). Too few elements to make rxc matrix."},
      {"MVEC(B5,2,2)", "Error    296: MATRIX MVEC(name,r,c). Too many elements for an rxc matr"},
      {"MVEC(B5,-1,-5)", "Error    296: MATRIX MVEC(name,r,c). Too many elements for an rxc matr"},
      {"MVEC(B5,1,2,3)", "Error    161: MATRIX - A=PART(B,list)$ list must contain 2 or 4 values."},
      {"PART(F5,0,2)", "Error    162: MATRIX - A=PART(B,r1,r2,c1,c2)$ invalid for dimensions of"},
      {"PART(F5,3,2)", "Error    162: MATRIX - A=PART(B,r1,r2,c1,c2)$ invalid for dimensions of"},
      {"PART(F5,1,6,1,1)",
       "Error    162: MATRIX - A=PART(B,r1,r2,c1,c2)$ invalid for dimensions of"},
      {"PART(NOSUCH,1,2)", "Error    167: MATRIX - matrix name in proc(list) is not in table."},
      {"BOOT(0)", "Error    164: MATRIX - A=INIT(r,c,v),IDEN(r),IPDL(r,c). Bad or short list"},
      {"BOOT(50001)", "Error    164: MATRIX - A=INIT(r,c,v),IDEN(r),IPDL(r,c). Bad or short list"},
      {"EVEC(4,5)", "Error    164: MATRIX - A=INIT(r,c,v),IDEN(r),IPDL(r,c). Bad or short list"},
      {"ONES(0)", "Error    165: MATRIX - A=INIT(),IDEN(),IPDL(), row or column invalid.  0?"},
      {"HLTN(3,99)", "Error    164: MATRIX - A=INIT(r,c,v),IDEN(r),IPDL(r,c). Bad or short list"},
      {"IPDL(300,300)", "Error    193: MATRIX - result is too large for buffer. (rows*cols> 500"},
      {"RNDM(0,2)", "Error    157: MATRIX - A=proc(list)$ There is a bad value in list."},
      {"RNDM(AA,AA)", "Error    180: MATRIX - RNDM(mu,sigma). Mismatch of dimensions of mu&sigm"},
      {"RNDM(A23)", "Error    172: MATRIX - VECD(B) or RNDM(,sigma) - matrix B is not square."},
      {"RNDM(F5)", "Error    185: MATRIX - GINV,SINV,CHOL  singular, not P.D. if SINV or CHOL"},
      {"BLKD(AA,NOSUCH)", "Error    788: Matrix in BLKD list is not in matrix table."},
      {"BLKD(AA,A23)", "Error    788: Matrices in block diagonal list must be square"},
      {"BLKD(S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,"
       "S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4,S4)",
       "Error    788: Block diagonal matrix exceeds 223x223"},
      {"QUAD(11,L)", "Error    584: Quad points not one of the available set."},
      {"QUAD(11,H)", "Error    584: Quad points not one of the available set."},
      {"QUAD(2,X)", "Error    584: Expected L or H in Quad(points,type) not found"},
      {"QUAD(Z,L)", "Error    584: Expected number in Quad(points,type) not found"},
      {"ABND(NOSUCH,0)", "Error    601: ABND(matrix,type). Did not find matrix or namelist."},
      {"ABND(W51,0)", "Error    601: ABND(matrix,type). Limit is 50 periods in instruments."},
      {"ABND(W26,0)", "Error    601: ABND(matrix,type). Limit is 25 basic instruments"},
      {"ABND(W50,0)", "Error    601: ABND(matrix,type). Instruments exceed 1,000 columns."},
      {"ABND(W1,0)", "Error    601: ABND(matrix,type). Source needs 2 or more periods."},
      {"ABND(W1)", "Error    601: ABND(matrix,type). Did not find comma in parens."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    // As in the checks above, the listed text is a prefix of the message, and AFTER=S4 shows
    // whether the command stops at the failing statement.
    EXPECT_EQ(
        FirstError(std::string("R=") + c.term + ";AFTER=S4").substr(0, std::string(c.error).size()),
        c.error);
    EXPECT_EQ(FindMatrix(EngineName("R")), 0);
    EXPECT_EQ(FindMatrix(EngineName("AFTER")), 0);
  }
  // ABND needs a target matrix.
  EXPECT_EQ(FirstError("ABND(W1,0)"),
            "Error    156: MATRIX - Procedure requires a data, not a computed matrix.");
}

TEST_F(MatrixFunctionsTest, QuadratureTablesMatchTheReferenceForEveryCount) {
  // The point counts with a stored table differ between the types: 15, 40 and 68 are in this list
  // alone, and 16, 32, 64 and 96 in the next one alone. 11 is in neither, and the error test uses
  // it for that reason.
  const int laguerre[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 20, 40, 68};
  const int hermite[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20, 32, 64, 96};
  // The lambda builds the command and the reference key from the same two arguments: n = 12 and
  // type L give QUAD(12,L) and quad.L.12.
  auto check = [&](int n, char type) {
    SCOPED_TRACE(std::to_string(n) + type);
    Ok("Q=QUAD(" + std::to_string(n) + "," + type + ")");
    EXPECT_EQ(Shape("Q"), (Dims{n, 2}));
    const std::vector<double> q = RegressHarness::Matrix("Q");
    const std::vector<double>& want =
        FunctionRef(std::string("quad.") + type + "." + std::to_string(n));
    ASSERT_EQ(q.size(), want.size());
    for (std::size_t k = 0; k < q.size(); ++k) {
      // An odd Hermite rule has a node at exactly 0, where a relative tolerance would allow no
      // error, so an absolute 1e-14 is used there. Elsewhere the bound is relative to each value,
      // which keeps the very small weights in the outer tails under test.
      const double tol = want[k] == 0.0 ? 1e-14 : 1e-10 * std::fabs(want[k]);
      // The n x 2 matrix is read by rows, so even positions are nodes and odd ones weights; k = 5
      // is the weight of point 3.
      EXPECT_NEAR(q[k], want[k], tol) << (k % 2 == 0 ? "node " : "weight ") << k / 2 + 1;
    }
  };
  for (int n : laguerre) check(n, 'L');
  for (int n : hermite) check(n, 'H');
}

TEST_F(MatrixFunctionsTest, RandomDrawsAreReproducibleAndHaveTheirMoments) {
  Define("MU", 2, 1, {1.0, -2.0});
  Define("SG", 2, 2, {2.0, 0.6, 0.6, 1.0});
  // The same seed is set before both commands, and both draw D and then N in the same order.
  // Putting another random function ahead of one of them would shift the stream and break the
  // equality.
  SetRandomSeed(12345);
  Ok("D1=RNDM(MU,SG);N1=RNDM(3,2);BT=BOOT(40)");
  SetRandomSeed(12345);
  Ok("D2=RNDM(MU,SG);N2=RNDM(3,2)");
  // Equal seeds must give identical numbers, so there is no tolerance.
  EXPECT_EQ(RegressHarness::Matrix("D1"), RegressHarness::Matrix("D2"));
  EXPECT_EQ(RegressHarness::Matrix("N1"), RegressHarness::Matrix("N2"));
  EXPECT_EQ(Shape("D1"), (Dims{2, 1}));
  // BOOT(40) gives counts of how often each observation was drawn. With 40 draws the counts add to
  // 40, and sums of small whole numbers are exact in floating point.
  const std::vector<double> bt = RegressHarness::Matrix("BT");
  double drawn = 0.0;
  for (double c : bt) drawn += c;
  EXPECT_EQ(drawn, 40.0);

  // 20,000 draws in a procedure: mean and covariance within sampling error.
  Ok("S1=[0/0];S2=[0,0/0,0]");
  h_.bridge_.Clear();
  // The procedure runs 20,000 times and adds each draw to S1 and its outer product to S2. Both
  // were set to zero just before, and MU and SG stay as defined.
  h_.Run("PROC\nMATRIX;D=RNDM(MU,SG);S1=S1+D;S2=S2+D*D'$\nENDPROC\nEXEC;N=20000;Silent$\n");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const double n = 20000.0;
  const std::vector<double> s1 = RegressHarness::Matrix("S1");
  const std::vector<double> s2 = RegressHarness::Matrix("S2");
  const double m1 = s1[0] / n, m2 = s1[1] / n;
  // Standard errors of the means: sqrt(2/n) and sqrt(1/n).
  EXPECT_NEAR(m1, 1.0, 4.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(m2, -2.0, 4.0 * std::sqrt(1.0 / n));
  // S2 / n estimates the mean of xx', so the product of the means is taken off to get covariances.
  // S2 is stored by rows: index 1 is the element (1, 2) and index 3 is (2, 2).
  const double v11 = s2[0] / n - m1 * m1, v12 = s2[1] / n - m1 * m2, v22 = s2[3] / n - m2 * m2;
  // Standard errors of the moments: sqrt((s_ii s_jj + s_ij^2)/n).
  EXPECT_NEAR(v11, 2.0, 4.0 * std::sqrt(8.0 / n));
  // Four standard errors are allowed. For the first variance that is 4 * sqrt(8 / 20000) = 0.08,
  // for the covariance about 0.043. The seed set above fixes the draws, so the outcome does not
  // change from run to run.
  EXPECT_NEAR(v12, 0.6, 4.0 * std::sqrt((2.0 + 0.36) / n));
  EXPECT_NEAR(v22, 1.0, 4.0 * std::sqrt(2.0 / n));
}

TEST_F(MatrixFunctionsTest, StatPrintsTheCoefficientTableOfAnyEstimates) {
  RegressHarness::LoadCsv("numerics/mtcars.csv");
  // The regression leaves its coefficients in B and their covariance matrix in VARB, which STAT
  // then reads like matrices from elsewhere. It knows nothing else of the model, hence the z
  // ratios in the table and not t.
  h_.Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  DefineNamelist("XN", {"ONE", "WT", "HP"});
  h_.bridge_.Clear();
  h_.Run("MATRIX;STAT(B,VARB)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Number of observations in current sample =      32")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Number of parameters computed here       =       3"));
  EXPECT_TRUE(h_.Has("Number of degrees of freedom             =      29"));
  EXPECT_TRUE(h_.Has("  Matrix|  Coefficient        Error      z    |z|>Z*")) << h_.Dump();
  // 37.2273 / 1.59879 = 23.28. Without a namelist the rows are labelled with the name of the
  // matrix and a counter.
  EXPECT_TRUE(h_.Has("    B_01|    37.2273***     1.59879    23.28 0.0000"));
  // Asserted because the loop reads three rows of the table.
  ASSERT_EQ(ResultMatrixRows().count, 3);
  const char* labels[] = {"B_01", "B_02", "B_03"};
  for (int i = 1; i <= 3; ++i) {
    const auto& row = ResultMatrixRows().row[At(i)];
    const std::size_t k = static_cast<std::size_t>(i - 1);
    EXPECT_EQ(ResultMatrixRows().name[At(i)], EngineName(labels[k]));
    EXPECT_NEAR(row[0], FunctionRef("stat.b")[k], 1e-9 * std::fabs(FunctionRef("stat.b")[k]));
    EXPECT_NEAR(row[1], FunctionRef("stat.se")[k], 1e-9 * FunctionRef("stat.se")[k]);
    EXPECT_NEAR(row[2], FunctionRef("stat.ratio")[k],
                1e-8 * std::fabs(FunctionRef("stat.ratio")[k]));
    const double p = FunctionRef("stat.p.normal")[k];
    // The table holds 0 for a p value of 1e-8 or less, so the reference value is cut in the same
    // way before the comparison.
    EXPECT_NEAR(row[3], p <= 1e-8 ? 0.0 : p, 1e-9);
  }
  // The variable names are back; with a namelist the rows carry its names.
  EXPECT_EQ(VariableNameTable[At(1)], EngineName("ONE"));
  h_.bridge_.Clear();
  h_.Run("MATRIX;STAT(B,VARB,XN)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  // With a namelist the constant ONE is labelled Constant, and the other rows carry the names of
  // their variables in the order of the list.
  EXPECT_EQ(ResultMatrixRows().name[At(1)], EngineName("Constant"));
  EXPECT_EQ(ResultMatrixRows().name[At(2)], EngineName("WT"));
  EXPECT_EQ(ResultMatrixRows().name[At(3)], EngineName("HP"));
  // B has 3 elements and S4 is 4 x 4. The two calls after this one show that leaving out the
  // second name and giving an unknown one lead to the same message.
  EXPECT_EQ(FirstError("STAT(B,S4)"),
            "Error    219: MATRIX;STAT(B,VB)  B or VB has inappropriate dimensions");
  EXPECT_EQ(FirstError("STAT(B)"), "Error    218: MATRIX;STAT(B,VB)  problem with names B or VB");
  EXPECT_EQ(FirstError("STAT(B,NOSUCH)"),
            "Error    218: MATRIX;STAT(B,VB)  problem with names B or VB");
}

TEST_F(MatrixFunctionsTest, DstaWritesPagesOfTwentyThreeMatrices) {
  std::string list;
  for (int k = 1; k <= 30; ++k) {
    const std::string name = "M" + std::to_string(k);
    // Matrix k is (k, 2k, 3k), with mean 2k and standard deviation k for the divisor n - 1. The
    // printed line of each matrix can therefore be worked out from its number.
    Define(name.c_str(), 1, 3, {1.0 * k, 2.0 * k, 3.0 * k});
    list += (k > 1 ? "," : "") + name;
  }
  Ok("DSTA(" + list + ")");
  const auto lines = h_.Lines();
  std::vector<std::size_t> heads;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "DESCRIPTIVE STATISTICS FOR MATRIX ELEMENTS") heads.push_back(i);
  // 30 matrices at 23 to a page need two pages, the second with the remaining 7.
  ASSERT_EQ(heads.size(), 2u) << h_.Dump();
  EXPECT_EQ(heads[1] - heads[0], 25u);  // two heading lines and 23 matrices
  EXPECT_EQ(lines[heads[0] + 1],
            "Matrix        Mean     Standard Deviation     Rows    Columns     Elements");
  // M2 = (2, 4, 6): mean 4, standard deviation 2.
  EXPECT_EQ(Trimmed(lines[heads[0] + 3]),
            "M2         0.40000E+01     0.20000E+01           1         3           3");
  // The second page starts with M24 two lines below its heading, so M30 is at 2 + 6 = 8. Its mean
  // is 60 and its standard deviation 30.
  EXPECT_EQ(Trimmed(lines[heads[1] + 8]),
            "M30        0.60000E+02     0.30000E+02           1         3           3");
  EXPECT_EQ(heads[1] + 9, lines.size() - 1);  // the seven of the second page, then STOP's line
}

TEST_F(MatrixFunctionsTest, HausmanTestMatchesPhtest) {
  // One coefficient vector is a row and the other a column, so the test also shows that HSMN
  // accepts both directions.
  Define("BRE", 1, 2, FunctionRef("hsmn.b.re"));
  Define("VRE", 2, 2, FunctionRef("hsmn.v.re"));
  Define("BFE", 2, 1, FunctionRef("hsmn.b.fe"));
  Define("VFE", 2, 2, FunctionRef("hsmn.v.fe"));
  Ok("HSMN(BRE,VRE,BFE,VFE)");
  // The line of figures is built with the engine's own format from the reference statistic and p
  // value, so the columns must match as well as the digits.
  const std::string values = recio::FormatLine(
      "(21X,F11.2,F12.4)", {FunctionRef("hsmn.stat")[0], FunctionRef("hsmn.p")[0]});
  const std::vector<std::string> want = {std::string(49, '-'),
                                         "Hausman Test Statistic",
                                         "                        Estimator      Covariance",
                                         "Efficient   Estimator   BRE            VRE",
                                         "Inefficient Estimator   BFE            VFE",
                                         "Degrees of freedom  2   Chi squared    P value",
                                         values,
                                         std::string(49, '-')};
  const auto lines = h_.Lines();
  // The block is found by its first line of 49 dashes, and the eight lines from there are compared
  // in order. The length is asserted first so that the loop stays inside the output.
  const auto at = std::find(lines.begin(), lines.end(), want[0]);
  ASSERT_NE(at, lines.end()) << h_.Dump();
  ASSERT_GE(lines.end() - at, 8);
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(Trimmed(*(at + k)), want[k]);
  // Pins the reference line as text. Without this, a change in the formatting routine would alter
  // both sides of the comparison above and go unnoticed.
  EXPECT_EQ(values, "                            2.33      0.3119");

  // Equal covariances: D = 0, whose generalised inverse is 0.
  Ok("HSMN(BRE,VRE,BFE,VRE)");
  // The statistic is 0 here. The command prints a remark and goes on: Ok has already made sure
  // that no error was raised.
  EXPECT_TRUE(h_.Has("nonpostive Hausman statistic"));
  // A negative root of v2 - v1 explains itself and refuses.
  EXPECT_EQ(FirstError("HSMN(BFE,VFE,BRE,VRE)"),
            "Error    451: Matrix for Hausman test is not PD. It has a negative root.");
  // The two estimators were exchanged, which turns the sign of the difference of the covariance
  // matrices and so gives negative roots. The explanation is printed in addition to the error
  // line.
  EXPECT_TRUE(h_.Has("Difference of covariance matrices has a negative root."));
  EXPECT_TRUE(h_.Has("The Hausman chi squared test cannot be computed."));
  EXPECT_TRUE(h_.Has("(This does not imply that the chi squared is zero.)"));
  // A 2 x 2 matrix in the place of the first vector is refused by shape; in the next call S4 is 4
  // x 4 and does not fit vectors of two elements.
  EXPECT_EQ(FirstError("HSMN(VRE,VRE,BFE,VFE)"),
            "Error    451: HSMN(b1,v1,b2,v2) b1 and b2 must be vectors");
  EXPECT_EQ(FirstError("HSMN(BRE,S4,BFE,VFE)"),
            "Error    451: HSMN(b1,v1,b2,v2) Matrices are not conformable");
  EXPECT_EQ(FirstError("HSMN(BRE,VRE,BFE)"),
            "Error    451: Hausman test HSMN(...) requires 4 matrices");
  EXPECT_EQ(FirstError("HSMN(BRE,VRE,BFE,NOSUCH)"),
            "Error    451: List in HSMN(b1,v1,b2,v2) unidentified name");
}

TEST_F(MatrixFunctionsTest, WhciDrawsLieInsideTheEllipsoid) {
  Define("BV", 3, 1, {1.0, -1.0, 0.5});
  Define("VV", 3, 3, {2.0, 0.3, 0.1, 0.3, 1.0, -0.2, 0.1, -0.2, 0.5});
  SetRandomSeed(4141);
  Ok("W=WHCI(BV,VV,100,0.05)");
  EXPECT_EQ(Shape("W"), (Dims{100, 3}));
  // WHCI_MS reports how many draws were made to get the 100 rows that were kept. It cannot be
  // below 100, and at this seed and level it must not exceed twice that number.
  const double made = RegressHarness::Scalar("WHCI_MS");
  EXPECT_GE(made, 100.0);
  EXPECT_LE(made, 200.0);
  // Every row inside the 95% ellipsoid: (w - b)' V^-1 (w - b) <= qchisq(0.95, 3).
  const double bound = 7.8147279032511765;
  Ok("VI=GINV(VV)");
  const std::vector<double> w = RegressHarness::Matrix("W");
  const std::vector<double> vi = RegressHarness::Matrix("VI");
  const double b[] = {1.0, -1.0, 0.5};
  for (int r = 0; r < 100; ++r) {
    // The quadratic form is computed here with V^-1 from GINV, apart from whatever WHCI uses
    // itself. The factor 1 + 1e-9 leaves room for rounding at a point on the boundary.
    double q = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        q += (w[static_cast<std::size_t>(r * 3 + i)] - b[i]) *
             vi[static_cast<std::size_t>(i * 3 + j)] *
             (w[static_cast<std::size_t>(r * 3 + j)] - b[j]);
    EXPECT_LE(q, bound * (1.0 + 1e-9)) << "row " << r + 1;
  }
  // 99.95 is rounded to 100 rows, and 0.25 is the largest level allowed, so the end of the range
  // is included. The call after this one uses 0.3 and must fail.
  Ok("W2=WHCI(BV,VV,99.95,0.25)");
  EXPECT_EQ(Shape("W2"), (Dims{100, 3}));
  EXPECT_EQ(FirstError("W3=WHCI(BV,VV,100,0.3)"),
            "Error    701: Alpha must be in [0.25,0.01] for WHCI function.");
  EXPECT_EQ(FirstError("W3=WHCI(VV,VV,100,0.05)"),
            "Error    701: First entry in WHCI(.) list must be a vector.");
  EXPECT_EQ(FirstError("W3=WHCI(BV,S4,100,0.05)"),
            "Error    701: Second entry in WHCI list is not a conformable VC matrix");
  EXPECT_EQ(FirstError("W3=WHCI(BV,VV,100)"),
            "Error    701: List of parameters for WHCI function is incorrect.");
  EXPECT_EQ(FirstError("W3=WHCI(BV,NOSUCH,100,0.05)"),
            "Error    701: WHCI list must begin with vector,covar.matrix.");
  // Three coefficients times 20,000 rows would need 60,000 elements, more than the 50,000 that a
  // matrix may have.
  EXPECT_EQ(FirstError("W3=WHCI(BV,VV,20000,0.05)"),
            "Error    701: K*M is too large to store. Cannot compute WHCI matrix");
  // Checked once after the whole group: none of the refused calls stored a matrix under their
  // common target name.
  EXPECT_EQ(FindMatrix(EngineName("W3")), 0);
  EXPECT_EQ(FirstError("WHCI(BV,VV,100,0.05)"),
            "Error    156: MATRIX - Procedure requires a data, not a computed matrix.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
