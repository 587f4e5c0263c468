// The CALC functions of matrices and of the multivariate normal distribution: inner products
// and quadratic forms of matrices, the rank, trace, determinant, norms and condition numbers
// computed by running composed MATRIX text, the multivariate normal rectangle probabilities
// (simulated and by the lattice rule) and density, and the bivariate normal distribution with
// its derivatives.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_command.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"

namespace tbk {

bool RunMatrixScalar(std::string_view function, std::string_view argument, double& value) {
  constexpr int kCalcVerb = 9;
  std::string text = "NOLIST;" + std::string(function) + "(" + std::string(argument) + ")$";
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int errors = ReportCounts.errors;
  // The composed text runs as a MATRIX command of its own, with its own statement state; its
  // one result is left in the result buffer.
  MatrixStatement st;
  {
    const CallerCommandState caller(kCalcVerb);
    CommandBuffer.Assign(text);
    RunMatrixCommand(st);
  }
  value = st.buffers.result[1];
  return ReportCounts.errors == errors;
}

namespace calclib {
namespace {

int Slot(const CalcArgumentListRecord& args, int i) {
  return i <= args.count && args.kind[At(i)] > 900 ? args.kind[At(i)] - 900 : 0;
}
int Rows(int m) {
  return MatrixTable.rows[At(m)];
}
int Columns(int m) {
  return MatrixTable.columns[At(m)];
}
double Element(int m, int k) {  // k counted by rows from 0
  return GetMatrixWorkElement(MatrixTable.start[At(m)] + k);
}
bool IsVector(int m) {
  return std::min(Rows(m), Columns(m)) == 1;
}
int Length(int m) {
  return std::max(Rows(m), Columns(m));
}
int Shape() {
  int err = 0;
  ReportError(115, err);
  return 1;
}
std::string MatrixName(int m) {
  return std::string(MatrixTable.name[At(m)].trimmed());
}

// Upper limits u, the covariance S (packed, with work room) and lower limits l of MVN, MVD
// and GNP; false when the shapes break the rules (115 reported) or a third argument is no
// matrix of M elements.
bool NormalArguments(const CalcArgumentListRecord& args, int& m, std::vector<double>& u,
                     std::vector<double>& packed, std::vector<double>& full, std::vector<double>& l,
                     bool& has_lower) {
  const int a = Slot(args, 1), s = Slot(args, 2);
  if (a == 0 || s == 0 || !IsVector(a) || Rows(s) != Length(a) || Columns(s) != Length(a)) {
    Shape();
    return false;
  }
  m = Length(a);
  const auto mm = static_cast<std::size_t>(m);
  u.assign(2 * mm + 1, 0);
  l.assign(mm + 1, -1e10);
  full.assign(mm * mm, 0);
  packed.assign(mm * (mm + 1) / 2 + mm * mm + mm + 1, 0);
  for (std::size_t i = 0; i < mm; ++i) u[i + 1] = Element(a, static_cast<int>(i));
  std::size_t k = 1;
  for (std::size_t i = 0; i < mm; ++i)
    for (std::size_t j = 0; j < mm; ++j) {
      full[i * mm + j] = Element(s, static_cast<int>(i * mm + j));
      if (j <= i) packed[k++] = full[i * mm + j];
    }
  has_lower = args.count >= 3;
  if (has_lower) {
    const int b = Slot(args, 3);
    if (b == 0 || Rows(b) * Columns(b) != m) {
      Shape();
      return false;
    }
    for (std::size_t i = 0; i < mm; ++i) l[i + 1] = Element(b, static_cast<int>(i));
  }
  return true;
}

int MatrixScalar(const CalcArgumentListRecord& a, int code, double& r) {
  const int kind = a.count >= 1 ? a.kind[1] : 0;
  std::string name;
  if (kind > 900) name = MatrixName(kind - 900);
  if (kind < 0 && code == 64) name = std::string(NamelistTable.name[At(-kind)].trimmed());
  if (name.empty()) return Fail(473, "Cannot compute matrix function with this parameter");
  if (code != 64 && Rows(kind - 900) != Columns(kind - 900)) {
    int err = 0;
    ReportError(171, err);
    return 1;
  }
  const char* function = code == 64 ? "RANK" : code == 65 ? "TRCE" : "DTRM";
  return RunMatrixScalar(function, name, r) ? 0 : 1;
}

}  // namespace

int MatrixScalarFunction(const CalcArgumentListRecord& args, int code, double p1, double p2,
                         double p3, double& r) {
  switch (code) {
    case 37: {  // DOT of two vectors
      const int x = Slot(args, 1), y = Slot(args, 2);
      if (x == 0 || y == 0 || !IsVector(x) || !IsVector(y) || Length(x) != Length(y))
        return Shape();
      r = 0;
      for (int k = 0; k < Length(x); ++k) r += Element(x, k) * Element(y, k);
      return 0;
    }
    case 54: {  // QFR: c'Ac
      const int c = Slot(args, 1), m = Slot(args, 2);
      if (c == 0 || m == 0 || !IsVector(c) || Rows(m) != Length(c) || Columns(m) != Length(c))
        return Shape();
      const int n = Length(c);
      r = 0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r += Element(c, i) * Element(c, j) * Element(m, i * n + j);
      return 0;
    }
    case 64:
    case 65:
    case 66:
      return MatrixScalar(args, code, r);
    case 70:
    case 71:
    case 152: {
      int m = 0;
      std::vector<double> u, packed, full, l;
      bool has_lower = false;
      if (!NormalArguments(args, m, u, packed, full, l, has_lower)) return 1;
      if (code == 71) {
        int status = 0;
        std::vector<double> y(static_cast<std::size_t>(m) + 1);
        std::vector<double> v(static_cast<std::size_t>(m * (m + 1)) + 1);
        std::copy(packed.begin(), packed.begin() + m * (m + 1) / 2 + 1, v.begin());
        MultivariateNormalDensity(u.data(), v.data(), y.data(), m, r, status);
        return status == 0 ? 0 : Shape();
      }
      if (code == 70) {
        MultivariateNormalProbabilityWithGradient(r, MvnReplicationCount, m, packed.data(),
                                                  l.data(), u.data(), 0);
        return 0;
      }
      int inform = 0;
      PrepareMultivariateNormalLimits(m, l.data(), u.data(), packed.data(), inform, r, 0);
      return 0;
    }
    case 147: {  // PBR(n): n independent standard normals all at most 0
      const auto n = static_cast<int>(p1);
      if (n > 40) {
        ParameterFailure(code, 1, "too big");
        return 1;
      }
      const auto nn = static_cast<std::size_t>(n);
      std::vector<double> x(nn + 1, 0.0), v(nn * nn + 1, 0.0);
      for (std::size_t i = 0; i < nn; ++i) v[1 + i * nn + i] = 1;
      int status = 0;
      RectangleProbabilityFromCovariance(x.data(), v.data(), n, 100, r, status, 0);
      return 0;
    }
    case 90:
    case 91:
    case 92:
    case 93: {
      double F = 0, f = 0, d1 = 0, d2 = 0, P1 = 0, f1 = 0, P2 = 0, f2 = 0;
      BivariateNormalCdfGrad(p1, p2, p3, F, f, d1, d2, P1, f1, P2, f2);
      r = code == 90 ? F : code == 91 ? f : code == 92 ? d1 : d2;
      return 0;
    }
    case 151:
      r = BivariateNormalUpper(-p1, -p2, p3);
      return 0;
    case 150:
      PrintMvndstTest();
      r = 0;
      return 0;
    case 159:
    default:
      return -1;
  }
}

}  // namespace calclib
}  // namespace tbk
