// Boost.Math behind the numerical library adapter. The policy turns every Boost error into
// a returned value (errno is left alone): domain and pole errors give NaN, overflow gives
// infinity, underflow 0. Callers in fsrc/numerics screen their arguments first, so these
// values only appear when a caller passes something outside the routine's domain.
#include "platform/numlib/numlib.h"

#include <cmath>
#include <limits>

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

double NormalDistribution(double x) {
  if (std::isnan(x)) return kNaN;
  if (std::isinf(x)) return x > 0 ? 1.0 : 0.0;
  return boost::math::cdf(boost::math::normal_distribution<double, NoThrow>(), x);
}

double NormalInverse(double p) {
  if (!(p >= 0.0 && p <= 1.0)) return kNaN;
  if (p == 0.0) return -kInf;
  if (p == 1.0) return kInf;
  return boost::math::quantile(boost::math::normal_distribution<double, NoThrow>(), p);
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

}  // namespace tbk::numlib
