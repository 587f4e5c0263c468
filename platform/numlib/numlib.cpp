// Boost.Math behind the numerical library adapter. The policy turns every Boost error into
// a returned value (errno is left alone): domain and pole errors give NaN, overflow gives
// infinity, underflow 0. Callers in fsrc/numerics screen their arguments first, so these
// values only appear when a caller passes something outside the routine's domain.
#include "platform/numlib/numlib.h"

#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/digamma.hpp>

namespace tbk::numlib {
namespace {

namespace bmp = boost::math::policies;
using NoThrow =
    bmp::policy<bmp::domain_error<bmp::ignore_error>, bmp::pole_error<bmp::ignore_error>,
                bmp::overflow_error<bmp::ignore_error>, bmp::underflow_error<bmp::ignore_error>,
                bmp::evaluation_error<bmp::ignore_error>, bmp::rounding_error<bmp::ignore_error>,
                bmp::indeterminate_result_error<bmp::ignore_error>>;

// The same policy computing in double throughout. Boost's default promotes double arguments
// to long double inside its special functions; for the normal distribution function the
// double evaluation agrees with the promoted one to 6e-16 relative (a few units in the last
// place) and takes a seventh of the time, which CREATE's PHI over millions of rows feels.
// The normal quantile likewise: in double it stays within 2 units in the last place of the
// exact value (the promoted one within 2 as well, R's qnorm within 5) at a quarter of the
// time, and the GHK simulator calls it for every draw of every row.
using NoThrowDouble = bmp::normalise<NoThrow, bmp::promote_double<false>>::type;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double NormalDistribution(double x) {
  if (std::isnan(x)) return kNaN;
  if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
  return boost::math::cdf(boost::math::normal_distribution<double, NoThrowDouble>(), x);
}

double NormalInverse(double p) {
  if (!(p >= 0.0 && p <= 1.0)) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  return boost::math::quantile(boost::math::normal_distribution<double, NoThrowDouble>(), p);
}

double Psi(double x) {
  if (std::isnan(x)) return kNaN;
  if (x <= 0.0 && x == std::floor(x)) return kNaN;
  return boost::math::digamma(x, NoThrow());
}

double FDistribution(double x, double df1, double df2) {
  if (std::isnan(x) || !(df1 > 0.0) || !(df2 > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (std::isinf(x)) return 1.0;
  return boost::math::cdf(boost::math::fisher_f_distribution<double, NoThrow>(df1, df2), x);
}

double PoissonProbability(int k, double theta) {
  if (std::isnan(theta) || theta < 0.0) return kNaN;
  if (k < 0) return 0.0;
  if (theta == 0.0) return k == 0 ? 1.0 : 0.0;
  return boost::math::pdf(boost::math::poisson_distribution<double, NoThrow>(theta),
                          static_cast<double>(k));
}

double GammaDeviate(double a, UniformSource uniform, NormalSource normal) {
  if (!(a > 0.0) || std::isinf(a)) return kNaN;
  if (a < 1.0) {
    // G(a) = G(a + 1) U^(1/a).
    double u = uniform();
    while (u <= 0.0) u = uniform();
    return GammaDeviate(a + 1.0, uniform, normal) * std::pow(u, 1.0 / a);
  }
  const double d = a - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    double x = 0.0;
    double v = 0.0;
    do {
      x = normal();
      v = 1.0 + c * x;
    } while (v <= 0.0);
    v = v * v * v;
    const double u = uniform();
    if (u < 1.0 - 0.0331 * x * x * x * x) return d * v;
    if (u > 0.0 && std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v))) return d * v;
  }
}

double BetaDeviate(double a, double b, UniformSource uniform, NormalSource normal) {
  if (!(a > 0.0) || !(b > 0.0)) return kNaN;
  const double x = GammaDeviate(a, uniform, normal);
  const double y = GammaDeviate(b, uniform, normal);
  return x + y > 0.0 ? x / (x + y) : (a >= b ? 1.0 : 0.0);
}

int HouseholderLeastSquares(const double* a, int n, int k, const double* z, double* coef, int& rank,
                            double* r, int ldr, int* perm) {
  rank = 0;
  if (n < 1 || k < 1) return 1;
  Eigen::Map<const Eigen::MatrixXd> A(a, n, k);
  Eigen::Map<const Eigen::VectorXd> y(z, n);
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(A);
  qr.setThreshold(0.0);
  rank = static_cast<int>(qr.rank());
  const Eigen::MatrixXd& qrm = qr.matrixQR();
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) r[i + j * ldr] = (i <= j && i < n) ? qrm(i, j) : 0.0;
  const auto& p = qr.colsPermutation().indices();
  for (int j = 0; j < k; ++j) perm[j] = p(j);
  if (rank < k) {
    for (int j = 0; j < k; ++j) coef[j] = 0.0;
    return 0;
  }
  const Eigen::VectorXd b = qr.solve(y);
  for (int j = 0; j < k; ++j) coef[j] = b(j);
  return 0;
}

int SingularValueDecomposition(const double* a, int n, int k, int lda, double tolerance, int& rank,
                               double* s, double* v, int ldv) {
  rank = 0;
  if (n < 1 || k < 1) return 1;
  Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>> A(a, n, k, Eigen::OuterStride<>(lda));
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeFullV);
  const Eigen::VectorXd& values = svd.singularValues();
  const Eigen::MatrixXd& right = svd.matrixV();
  for (int j = 0; j < k; ++j) {
    s[j] = j < values.size() ? values(j) : 0.0;
    if (s[j] > tolerance) ++rank;
    for (int i = 0; i < k; ++i) v[i + j * ldv] = right(i, j);
  }
  return 0;
}

int InvertUpperTriangular(double* r, int k, int ld) {
  for (int i = 0; i < k; ++i)
    if (r[i + i * ld] == 0.0) return 1;
  Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>> R(r, k, k, Eigen::OuterStride<>(ld));
  const Eigen::MatrixXd inverse =
      R.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(k, k));
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) R(i, j) = i <= j ? inverse(i, j) : 0.0;
  return 0;
}

void SymmetricEigenvalues(const double* packed, int n, double* values) {
  if (n < 1) return;
  Eigen::MatrixXd A(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) A(i, j) = A(j, i) = packed[i * (i + 1) / 2 + j];
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(A, Eigen::EigenvaluesOnly);
  for (int i = 0; i < n; ++i) values[i] = solver.eigenvalues()(i);
}

double StudentTInverse(double p, double df) {
  if (!(p > 0.0 && p < 1.0) || !(df > 0.0)) return kNaN;
  return boost::math::quantile(boost::math::students_t_distribution<double, NoThrow>(df), p);
}

double PoissonDistribution(int k, double theta) {
  if (std::isnan(theta) || theta < 0.0) return kNaN;
  if (k < 0) return 0.0;
  if (theta == 0.0) return 1.0;
  return boost::math::cdf(boost::math::poisson_distribution<double, NoThrow>(theta),
                          static_cast<double>(k));
}

double BetaDistribution(double x, double a, double b) {
  if (std::isnan(x) || !(a > 0.0) || !(b > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  return boost::math::cdf(boost::math::beta_distribution<double, NoThrow>(a, b), x);
}

double BetaInverse(double p, double a, double b) {
  if (!(p >= 0.0 && p <= 1.0) || !(a > 0.0) || !(b > 0.0)) return kNaN;
  return boost::math::quantile(boost::math::beta_distribution<double, NoThrow>(a, b), p);
}

}  // namespace tbk::numlib
