// The stochastic frontier forms of the random-parameters driver (see
// random_parameters_frontier.h).
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/limited/frontier_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_frontier_truncated.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Where the driver writes the ;FCN text of the linear frontiers: behind the command.
constexpr int kFcnTextPosition = 6001;
constexpr char kFcnText[] = "ONE(H)$";
// sqrt((pi - 2)/pi) and pi/sqrt(3): the standard deviations of the half-normal u and of the
// logistic v per unit of their scales.
constexpr double kHalfNormalSd = 0.6028103;
constexpr double kLogisticSd = 1.8137994;
// Stands in when the scalar DF is missing or not above 4; it enters the start vector halved, as
// 12.5.
constexpr double kDefaultDegreesOfFreedom = 25.0;
constexpr double kLowestStartDegreesOfFreedom = 4.0;
// The name slots of the frontier's ancillary labels.
constexpr int kSigmaUSlot = 996;
constexpr int kSigmaVSlot = 999;
constexpr int kLambdaSlot = 998;
constexpr double kLogTwo = 0.6931471805599453;
// The arguments of the two-deviation form's normal terms are held above -7.
constexpr double kDeviationClip = 7.0;

// A missing scalar comes back as 0, so the callers' tests for a value above 0 (or above 4 for DF)
// treat a missing scalar and a zero one alike.
double Scalar(const char* name) {
  double value = 0.0;
  int notfound = 0;
  GetScalarByName(EngineName(name), value, notfound);
  return notfound != 0 ? 0.0 : value;
}

}  // namespace

// The form word passes through only for the logistic and Student forms; any other form gives 0,
// which the set-up reads as "not a linear frontier".
int LinearFrontierFormWord() {
  const int form = ModelCommandSwitches.form(3);
  return form == kLogisticFrontierForm || form == kStudentFrontierForm ? form : 0;
}

// Returns the buffer position of the ;FCN text it wrote, or 0 when the model is not a linear
// frontier; M.linear_frontier is then 0 too if the type is 6, and untouched for other types.
int SetUpLinearFrontier(RandomParametersModelRecord& M) {
  if (M.type != 6) return 0;
  M.linear_frontier = LinearFrontierFormWord();
  if (M.linear_frontier == 0) return 0;
  M.sw.frontier_like = true;
  // M.sign is the S of the likelihoods: 1 for a production frontier, -1 for a cost frontier. A
  // switch of exactly 0 counts as production.
  M.sign = ModelCommandSwitches.Real(kCostSign) < 0.0 ? -1.0 : 1.0;
  PrepareLinearFrontierDraws(M.R, M.draw_type);
  // The text goes behind the command (at its usual place when the command leaves it free).
  int at = std::max(kFcnTextPosition, CommandBuffer.EndPosition() + 2);
  // sizeof counts the terminating null, which must not go into the buffer: 8 - 1 = 7 characters,
  // the closing $ included.
  const int length = static_cast<int>(sizeof(kFcnText)) - 1;
  // After a long command the text is moved back so that its last character falls at
  // kCommandBufferLength - 1, instead of running past the buffer's end.
  if (at + length > kCommandBufferLength) at = kCommandBufferLength - length;
  for (int i = 0; i < length; ++i) CommandBuffer[at + i] = kFcnText[i];
  return at;
}

// Both deviations are required and checked in turn, sigma(u) first, with false after the reported
// error. DF is optional and can't fail the read.
bool ReadLinearFrontierStartScalars(RandomParametersModelRecord& M) {
  int err = 0;
  M.start_sigma_u = Scalar("SIGMAU");
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // values.
  if (!(M.start_sigma_u > 0.0)) {
    ReportErrorText(0, "Did not find scalar start value for sigma(u)", err);
    return false;
  }
  M.start_sigma_v = Scalar("SIGMAV");
  if (!(M.start_sigma_v > 0.0)) {
    ReportErrorText(0, "Did not find scalar start value for sigma(v)", err);
    return false;
  }
  const double df = Scalar("DF");
  // The bound itself is excluded: DF = 4 gives 25, DF = 4.5 is kept.
  M.start_df = df > kLowestStartDegreesOfFreedom ? df : kDefaultDegreesOfFreedom;
  return true;
}

// The three starts go in on different scales: sigma(u) as a logarithm in the random constant's
// scale, sigma(v) as it is, and the degrees of freedom halved (25 becomes 12.5). The logarithm
// needs the positive sigma(u) that ReadLinearFrontierStartScalars insists on.
void PlaceLinearFrontierStartValues(const RandomParametersModelRecord& M, Vec& b) {
  const RandomParametersLayout& Y = M.layout;
  b[Z(Y.Scale(1))] = std::log(M.start_sigma_u);
  b[Z(Y.Core() + 1)] = M.start_sigma_v;
  if (M.linear_frontier == kStudentFrontierForm) b[Z(Y.Core() + 2)] = M.start_df / 2.0;
}

// The one-sided u enters the residual as -S u, so the third moment should have the sign opposite
// to S. With S = 1 and m3 = 0.4 the product is positive and the box is built; with S = -1 and the
// same m3 it is empty. A zero or NaN moment gives no box either.
std::vector<std::string> FrontierSkewBox(double S, double m3) {
  if (!(S * m3 > 0.0)) return {};
  const std::string stars(65, '*');
  return {stars,
          "Warning: The OLS residuals have the wrong sign for your specified",
          recio::FormatLine("(9X,'stochastic frontier ',A10,' function model. Estimates')",
                            {S > 0.0 ? "production" : ">> cost <<"}),
          "         may be obtained in spite of this.  Check all results for",
          "         meaningful values.",
          stars};
}

// The cubes are summed without centring or dividing by the number of rows, as only the sign of the
// sum is used. b is read from b[1], while x holds KX values per row from 0. The return value is 1
// when the warning was written, which does not stop the estimation here.
int CheckFrontierResidualSkew(double S, const Vec& y, const Vec& x, int KX, const double* b) {
  double m3 = 0.0;
  for (std::size_t t = 0; t < y.size(); ++t) {
    double e = y[t];
    for (int k = 1; k <= KX; ++k) e -= x[t * Z(KX) + Z(k - 1)] * b[k];
    m3 += e * e * e;
  }
  const std::vector<std::string> box = FrontierSkewBox(S, m3);
  for (const std::string& line : box) WriteOutputLine(line);
  return box.empty() ? 0 : 1;
}

// Solves the normal equations: A collects the lower triangle of X'X and c collects X'y, then A is
// inverted in place and multiplied by c. The result is 1-based with b[0] unused.
Vec LeastSquaresCoefficients(const Vec& y, const Vec& x, int KX) {
  Vec A(Z(PackedIndex(KX, KX) + 1), 0.0), c(Z(KX + 1), 0.0), b(Z(KX + 1), 0.0);
  for (std::size_t t = 0; t < y.size(); ++t) {
    const double* r = x.data() + t * Z(KX);
    for (int i = 1; i <= KX; ++i) {
      c[Z(i)] += r[i - 1] * y[t];
      for (int j = 1; j <= i; ++j) A[Z(PackedIndex(i, j))] += r[i - 1] * r[j - 1];
    }
  }
  Vec work(Z(KX + 1), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, KX, A.data(), work.data(), 0, 0, status);
  // When the inversion reports a failure the coefficients are returned as zeros, so a caller sees
  // no separate error status.
  if (status != 0) return b;
  // Only elements with j <= i were accumulated, but the product runs over the full square, so
  // PackedIndex has to give (i, j) and (j, i) the same element.
  for (int i = 1; i <= KX; ++i)
    for (int j = 1; j <= KX; ++j) b[Z(i)] += A[Z(PackedIndex(i, j))] * c[Z(j)];
  return b;
}

// The parameters are found from the end of b: sigma(u), sigma(v) for the logistic form, and
// sigma(u), sigma(v), nu for the Student form, which is why the offsets differ by one between the
// branches. The absolute values keep the printed deviations positive whichever sign an estimate
// has.
std::vector<std::string> LinearFrontierHeaderRows(int form, const Vec& b, const Vec& V, int K) {
  const auto at = [&](int i) { return b[Z(i)]; };
  std::vector<std::string> rows;
  if (form == kLogisticFrontierForm) {
    rows.push_back(recio::FormatLine("('S.D.(u)=sqr[(pi-2)/pi]*sigmau=',F9.6)",
                                     {kHalfNormalSd * std::fabs(at(K - 1))}));
    rows.push_back(recio::FormatLine("('S.D.(v)=   ',A19,F9.6)",
                                     {"[pi/sqr(3)]*sigmav=", kLogisticSd * std::fabs(at(K))}));
    return rows;
  }
  // nu is half the degrees of freedom, so the estimate and its standard error are both doubled for
  // printing. With nu = 12.5 the table shows 25, and the factor for v is sqrt(12.5/11.5) =
  // sqrt(25/23), about 1.043. That factor needs nu above 1.
  const double nu = at(K);
  const Mat1<const double> v(V, K, K);
  // A variance that came out slightly negative is taken as 0, which keeps the square root defined.
  const double se = std::sqrt(std::max(v(K, K), 0.0));
  rows.push_back(std::string(39, '-'));
  rows.push_back("Degrees of freedom parameter for t dist");
  rows.push_back(
      recio::FormatLine("('Estimate:',F9.5,' with s.e (',F9.5,')')", {2.0 * nu, 2.0 * se}));
  rows.push_back(recio::FormatLine("('S.D.(u)=sqr[(pi-2)/pi]*sigmau=',F9.6)",
                                   {kHalfNormalSd * std::fabs(at(K - 2))}));
  rows.push_back(recio::FormatLine(
      "('S.D.(v)=',A22,F9.6)",
      {"sqr[df/(df-2)]*sigmav=", std::sqrt(nu / (nu - 1.0)) * std::fabs(at(K - 1))}));
  return rows;
}

// A label takes two entries: the row's code names a slot, and label_slots gives that slot its
// text. The rows come from the layout, Scale(1) for u and Core() + 1 for v, matching where the
// start values were placed.
void LinearFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const auto label = [&](int row, int slot, const char* text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  label(Y.Scale(1), kSigmaUSlot, "Sigma(u)");
  label(Y.Core() + 1, kSigmaVSlot, "Sigma(v)");
  r.blocks.push_back({Y.NFX + 1, 2, "Constant term in stochastic fronter equation"});
  r.blocks.push_back({Y.Scale(1), 3, "Sigma(u) for half normal term in logistic or T SF model"});
  r.blocks.push_back({Y.Core() + 1, 8, "Sigma(v) for logistic or Student T component in SF model"});
}

// Removes parameter K from every part of the table. The covariance has to be copied element by
// element because its row length changes: with K = 5, element (2, 1) follows five values before
// the cut and four after it.
void DropLastTableParameter(EstimationResult& r) {
  const int K = static_cast<int>(r.b.size()) - 1;
  // A table of one parameter is left as it is, so the result never becomes empty.
  if (K < 2) return;
  Vec V(Z((K - 1) * (K - 1) + 1), 0.0);
  const Mat1<double> v(V, K - 1, K - 1);
  const Mat1<const double> rv(r.V, K, K);
  for (int i = 1; i < K; ++i)
    for (int j = 1; j < K; ++j) v(i, j) = rv(i, j);
  // Comes after the copy because rv is a view of r.V and needs the old values until the loop has
  // ended.
  r.V = V;
  r.b.resize(Z(K));
  // The codes, like aux below, are only shortened; a vector that is empty or already short enough
  // is not padded.
  if (r.codes.size() > Z(K)) r.codes.resize(Z(K));
  if (r.aux.size() > Z(K)) r.aux.resize(Z(K));
  // A heading whose block starts at the removed row would have no rows left under it.
  std::erase_if(r.blocks, [K](const ParameterBlock& block) { return block.first >= K; });
}

// Leaves the scalars in the form ReadLinearFrontierStartScalars takes back: b must hold sigma(u)
// itself here, not its logarithm, and the Student parameter is doubled to give DF (12.5 becomes
// 25).
void StoreLinearFrontierScalars(const RandomParametersModelRecord& M, const Vec& b) {
  const RandomParametersLayout& Y = M.layout;
  int err = 0;
  SetScalarByName(EngineName("SIGMAU"), b[Z(Y.Scale(1))], err);
  SetScalarByName(EngineName("SIGMAV"), b[Z(Y.Core() + 1)], err);
  if (M.linear_frontier == kStudentFrontierForm)
    SetScalarByName(EngineName("DF"), 2.0 * b[Z(Y.Core() + 2)], err);
}

bool IsFrontierHalfNormal(const RandomParametersModelRecord& M) {
  // Latent classes with a mean of u are let through although the form word is not 0; for every
  // other model a nonzero word rules the half normal out.
  const bool classes_with_mean = M.latent_class != 0 && IsFrontierTruncationMean(M);
  if (!(M.type == 15 && M.sw.frontier && M.frontier_form == 0 &&
        (ModelCommandSwitches.form(3) == 0 || classes_with_mean) && !M.csn && M.common == 0 &&
        !M.true_random_effects))
    return false;
  // The closed skew normal's panel forms are models of their own. ;TRE without its lists is
  // this model: the random constant is the true random effect.
  if (M.frontier_keys.closed_skew_normal != 0 || M.csn_hetero) return false;
  // ;Model= names another form unless it is the half normal's (or, in the latent-class form,
  // the truncated normal's, whose classes carry the mean of u).
  std::string_view model;
  // Only the first letter counts, in either case. The empty test comes before model[0] is read,
  // and the cast keeps toupper defined for characters with a negative char value.
  return !FindSubcommandValue("MOD", model) || model.empty() ||
         std::toupper(static_cast<unsigned char>(model[0])) == 'H' ||
         (M.latent_class != 0 && IsFrontierTruncationMean(M));
}

// Goes by the command's ;Model= text and not by the form word. A list of variables for the mean of
// u disqualifies the model, since this form carries a single mean.
bool IsFrontierTruncationMean(const RandomParametersModelRecord& M) {
  std::string_view model;
  return M.type == 15 && M.u_means.empty() && FindSubcommandValue("MOD", model) && !model.empty() &&
         std::toupper(static_cast<unsigned char>(model[0])) == 'T';
}

// Requires frontier_form 4 where the half normal requires 0, so the two tests can't both hold; the
// header and scalar routines rely on that.
bool IsFrontierExponential(const RandomParametersModelRecord& M) {
  const int word = ModelCommandSwitches.form(3);
  if (!(M.type == 15 && M.sw.frontier && M.frontier_form == 4 && (word == 0 || word == 4) &&
        !M.csn && M.common == 0 && !M.true_random_effects && M.u_means.empty()))
    return false;
  return M.frontier_keys.closed_skew_normal == 0 && !M.csn_hetero;
}

// ln Phi(v) and phi(v)/Phi(v) through the whole lower tail: erfc to -37, the asymptotic series
// below. The exponential frontier's ln Phi(-(X + delta)) must cancel (delta/2 + X) delta for
// large residuals; a Phi held at a bound would let ln L grow without limit.
double LogNormalCdfTail(double v, double& mills) {
  // Just above -37 erfc still gives a normal double; a little further out it underflows and its
  // logarithm would be minus infinity.
  if (v < -37.0) {
    const double r = 1.0 / (v * v);
    const double series = 1.0 - r + 3.0 * r * r - 15.0 * r * r * r;
    // phi/Phi grows like -v in the tail: at v = -40 the series is about 0.99938 and the ratio
    // about 40.025.
    mills = -v / series;
    return -0.5 * v * v - std::log(-v) - kHalfLogTwoPi + std::log(series);
  }
  const double lnP = std::log(0.5 * std::erfc(-v / std::sqrt(2.0)));
  // The ratio is formed from logarithms, so two tiny numbers are never divided. At v = 0 it gives
  // exp(-0.9189 + 0.6931), about 0.798.
  mills = std::exp(-0.5 * v * v - kHalfLogTwoPi - lnP);
  return lnP;
}

// Works in scaled parameters, a being the index over sigma(v), theta = 1/sigma(v) and delta =
// theta(u) sigma(v); theta and delta must be positive for their logarithms. With S = 1, y = 2, a =
// 1 and theta = delta = 1, X is 1 and the result is ln Phi(-2) + 1.5, about -2.283.
double FrontierExponentialPeriod(double S, double y, double a, const double* tail, double& dlda,
                                 double* dtail) {
  const double theta = tail[0], delta = tail[1];
  const double X = S * (theta * y - a);
  double m = 0.0;
  const double lnP = LogNormalCdfTail(-(X + delta), m);
  // The derivative with respect to X, from which the chain rule gives the others: dX/da = -S and
  // dX/dtheta = S y.
  const double dX = delta - m;
  dlda = -S * dX;
  dtail[0] = S * y * dX + 1.0 / theta;
  dtail[1] = -m + X + delta + 1.0 / delta;
  return lnP + (0.5 * delta + X) * delta + std::log(delta) + std::log(theta);
}

// The index a and the parameter theta are over sigma, so z is the standardised residual. With
// lambda = 0 the normal probability is 1/2, which cancels ln 2 and leaves the plain normal
// regression density.
double FrontierHalfNormalPeriod(double S, double y, double a, const double* tail, double& dlda,
                                double* dtail) {
  const double theta = tail[0], lambda = tail[1];
  const double z = theta * y - a;
  // ln Phi(q) and its derivative phi/Phi at q = -S lambda z.
  double pdf = 0.0, l0 = 0.0, mills = 0.0;
  const double q = -S * lambda * z;
  const double P = NormalCdfPdfMills(q, pdf, l0, mills);
  // d ln f/dz = -z - S lambda mills.
  const double dz = -z - S * lambda * mills;
  dlda = -dz;
  dtail[0] = 1.0 / theta + y * dz;
  dtail[1] = -S * z * mills;
  return kLogTwo + std::log(theta) - 0.5 * z * z - kHalfLogTwoPi + std::log(P);
}

// Here a is in the units of y and the tail is (mu, sigma(v), sigma(u)), with mu the mean of u
// divided by sigma lambda. Multiplying it back gives lambda mu in z3, and mu sigma/sv in the
// normaliser.
double FrontierTruncatedDeviationsPeriod(double S, double y, double a, const double* tail,
                                         double& dlda, double* dtail, double* second) {
  const double mu = tail[0], sv = tail[1], su = tail[2];
  const double sigma = std::sqrt(su * su + sv * sv), theta = 1.0 / sigma, lambda = su / sv;
  const double e = S * (y - a);
  const double t3 = theta * theta * theta;
  // Both derivative pairs are ordered (sv, su), as the tail is. With sv = 4 and su = 3, theta is
  // 0.2 and lambda 0.75, so dth is (-0.032, -0.024) and dla is (-0.1875, 0.25).
  const double dth[2] = {-sv * t3, -su * t3};
  const double dla[2] = {-lambda / sv, 1.0 / sv};
  // z1 = sqrt(1 + lambda^2) mu = mu sigma/sv, the normaliser's argument.
  const double dz1[2] = {-mu * su * su / (sigma * sv * sv), mu * su / (sigma * sv)};
  const double r3 = lambda * mu + theta * e, r2 = mu - lambda * theta * e, r1 = mu * sigma / sv;
  const bool free3 = r3 > -kDeviationClip, free2 = r2 > -kDeviationClip,
             free1 = r1 > -kDeviationClip;
  const double z3 = free3 ? r3 : -kDeviationClip, z2 = free2 ? r2 : -kDeviationClip;
  const double z1 = free1 ? r1 : -kDeviationClip;
  double pdf = 0.0, l0 = 0.0, m2 = 0.0, m1 = 0.0;
  const double P2 = NormalCdfPdfMills(z2, pdf, l0, m2);
  const double P1 = NormalCdfPdfMills(z1, pdf, l0, m1);
  // A term held at the clip no longer changes with the parameters, so its slope is set to 0;
  // otherwise the gradient would disagree with the function value the optimiser sees.
  const double g3 = free3 ? -z3 : 0.0, g2 = free2 ? m2 : 0.0, g1 = free1 ? m1 : 0.0;
  dlda = g3 * (-S * theta) + g2 * (lambda * theta * S);
  // z1 does not depend on a, so P1 enters the derivatives only for mu and the two deviations.
  dtail[0] = g3 * lambda + g2 - g1 * sigma / sv;
  for (int k = 0; k < 2; ++k)
    dtail[k + 1] = dth[k] / theta + g3 * (mu * dla[k] + e * dth[k]) -
                   g2 * e * (lambda * dth[k] + theta * dla[k]) - g1 * dz1[k];
  // The conditional mean of u is computed only on request. zeta is z with its sign turned, and the
  // factor before the bracket equals su sv/sigma: for su = 3, sv = 4 it is 0.75/0.2/1.5625 = 2.4.
  // The cap at 10 keeps the bracket from becoming a difference of two large, nearly equal numbers.
  if (second != nullptr) {
    // E[u|e] = sigma* (z + phi(z)/Phi(z)) at z = mu - lambda theta e, sigma* = su sv/sigma.
    const double zeta = std::min(lambda * theta * e - mu, 10.0);
    *second = (lambda / theta) / (1.0 + lambda * lambda) * (NormalUpperMillsRatio(zeta) - zeta);
  }
  return std::log(theta) - 0.5 * z3 * z3 - kHalfLogTwoPi + std::log(P2) - std::log(P1);
}

// The case of a zero mean of u, with the tail (sigma(v), sigma(u)) and a in the units of y. The
// normaliser is then Phi(0) = 1/2, so ln 2 takes the place of the -ln P1 in the truncated form.
double FrontierDeviationsPeriod(double S, double y, double a, const double* tail, double& dlda,
                                double* dtail, double* second) {
  const double sv = tail[0], su = tail[1];
  const double theta = 1.0 / std::sqrt(su * su + sv * sv), lambda = su / sv;
  const double e = S * (y - a);
  const double t3 = theta * theta * theta;
  const double dth[2] = {-sv * t3, -su * t3};
  const double dla[2] = {-lambda / sv, 1.0 / sv};
  // The same hold as in the truncated form: theta e = -9 is evaluated at -7 and passes no slope
  // through z3, while z2 is tested separately and may still be free.
  const bool free3 = theta * e > -7.0, free2 = -lambda * theta * e > -7.0;
  const double z3 = free3 ? theta * e : -7.0, z2 = free2 ? -lambda * theta * e : -7.0;
  double pdf = 0.0, l0 = 0.0, mills = 0.0;
  const double P = NormalCdfPdfMills(z2, pdf, l0, mills);
  // d ln P = d theta/theta - z3 dz3 + mills dz2.
  const double g3 = free3 ? -z3 : 0.0, g2 = free2 ? mills : 0.0;
  dlda = g3 * (-S * theta) + g2 * (lambda * theta * S);
  for (int k = 0; k < 2; ++k)
    dtail[k] = dth[k] / theta + g3 * e * dth[k] - g2 * e * (lambda * dth[k] + theta * dla[k]);
  if (second != nullptr) {
    const double zeta = std::min(e * lambda * theta, 10.0);
    *second = (lambda / theta) / (1.0 + lambda * lambda) * (NormalUpperMillsRatio(zeta) - zeta);
  }
  return kLogTwo + std::log(theta) - 0.5 * z3 * z3 - kHalfLogTwoPi + std::log(P);
}

namespace {

// The B the last random-parameters fit stored, with the variables of its coefficients.
struct StoredCoefficientOrder {
  Vec B;
  // variables[k] belongs to B[k]; entries of B beyond this list are not coefficients of a
  // variable.
  std::vector<int> variables;
};
StoredCoefficientOrder LastRandomParametersOrder;

}  // namespace

// Both parts are replaced together, because PreviousCoefficient recognises the fit by B and then
// trusts the list kept with it.
void KeepRandomParametersCoefficientOrder(const Vec& B, const std::vector<int>& variables) {
  LastRandomParametersOrder = {B, variables};
}

double PreviousCoefficient(const Vec& B, int v) {
  // A random-parameters fit puts its nonrandom coefficients first: B read in the command's
  // order would give each variable another's coefficient.
  const StoredCoefficientOrder& kept = LastRandomParametersOrder;
  // Exact equality of the whole vector shows that B is still the one that fit stored; once another
  // model has replaced it, the positions of the previous model's list apply.
  if (!B.empty() && B == kept.B) {
    for (std::size_t k = 0; k < kept.variables.size() && k < B.size(); ++k)
      if (kept.variables[k] == v) return B[k];
    // A variable the earlier fit did not have starts at 0. Falling through to the position lookup
    // would read B in the wrong order.
    return 0.0;
  }
  // The position counts from 1 and B from 0, hence the i - 1; a variable not found, or one beyond
  // the end of B, gives 0.
  const int i = PreviousModelPosition(v, ModelVariableList.rhs_count);
  return i > 0 && i <= static_cast<int>(B.size()) ? B[Z(i - 1)] : 0.0;
}

// Turns the previous frontier's results into the scaled start vector: beta/sigma, then 1/sigma and
// lambda. A coefficient of 0.6 with sigma = 0.2 starts at 3, and 1/sigma at 5. The time-varying
// form has its own routine and leaves at once.
bool PreviousFrontierStartValues(const RandomParametersModelRecord& M, Vec& b, int& K0) {
  if (IsFrontierTimeVarying(M)) return PreviousTimeVaryingStartValues(M, b, K0);
  const RandomParametersLayout& Y = M.layout;
  const int KX = Y.KX;
  const Vec B = RandomParametersNamedMatrix("B");
  int err = 0;
  if (static_cast<int>(B.size()) < KX) {
    ReportErrorText(kFrontierStartError, "B vector is too short. Did you fit frontier for B0?",
                    err);
    return false;
  }
  const double sigma = ResultScalar(kScalarS);
  double lambda = 0.0;
  int notfound = 0;
  GetScalarByName(EngineName("LMDA"), lambda, notfound);
  // The named scalar LMDA has precedence; the stored result is used only when the name does not
  // exist.
  if (notfound != 0) lambda = ResultScalar(kScalarLmda);
  // Must precede the coefficient loop, which divides by sigma.
  if (!(sigma > 0.0)) {
    ReportErrorText(kStartNotPositive, "Start value for sigma, theta (or lambda) must be > 0.",
                    err);
    return false;
  }
  // The coefficients by variable, in the order of the command's list.
  const ModelVariableListRecord& L = ModelVariableList;
  for (int k = 1; k <= KX; ++k) b[Z(k)] = PreviousCoefficient(B, M.regressors[Z(k - 1)]) / sigma;
  // The truncated form's classes: the mean of u over sigma lambda (from the plain run's B, its
  // entry after the coefficients, else THETA) before sigma and lambda.
  const int m = M.latent_class != 0 && IsFrontierTruncationMean(M) ? 1 : 0;
  if (m == 1) {
    double mu = 0.0;
    notfound = 0;
    GetScalarByName(EngineName("THETA"), mu, notfound);
    // The entry after the coefficients is taken as the mean only when B is long enough to hold the
    // mean and two more parameters behind it; it then overrides THETA.
    if (static_cast<int>(B.size()) >= L.rhs_count + 3) mu = B[Z(L.rhs_count)];
    // A lambda of 0 or below leaves no scale to divide by, so the mean starts at 0.
    b[Z(Y.Core() + 1)] = lambda > 0.0 ? mu / (lambda * sigma) : 0.0;
  }
  // m moves sigma and lambda one place on when the mean of u stands before them.
  b[Z(Y.Core() + m + 1)] = 1.0 / sigma;
  b[Z(Y.Core() + m + 2)] = lambda;
  // The exponential frontier's second parameter is theta(u) times sigma.
  if (M.frontier_form == 4) {
    double theta = 0.0;
    notfound = 0;
    GetScalarByName(EngineName("THETA"), theta, notfound);
    if (notfound != 0) theta = ResultScalar(kScalarTheta);
    // Without a mean of u (m = 0) this replaces the lambda just stored in the same place.
    b[Z(Y.Core() + 2)] = theta * sigma;
  }
  K0 = KX + 2 + m;
  return true;
}

std::vector<std::string> FrontierVarianceComponentRows(double su, double sv) {
  return {recio::FormatLine("(A24,F15.5)", {"Sigma(uit) (1 sided)   =", su}),
          recio::FormatLine("(A24,F15.5)", {"Sigma(vit) (symmetric) =", sv})};
}

std::vector<std::string> FrontierVarianceRows(double sigma, double lambda) {
  // Splits sigma into its two parts through lambda = su/sv: sigma = 5 and lambda = 0.75 give sv =
  // 4 and su = 3.
  const double sv = sigma / std::sqrt(1.0 + lambda * lambda);
  // With lambda near 0 the difference can round to just below 0, so it is held at 0 before the
  // root.
  const double su = std::sqrt(std::max(sigma * sigma - sv * sv, 0.0));
  return FrontierVarianceComponentRows(su, sv);
}

bool IsFrontierHalfNormalOrExponential(const RandomParametersModelRecord& M) {
  return IsFrontierHalfNormal(M) || IsFrontierExponential(M);
}

// The first matching form decides, so the Rayleigh, truncated and time-varying titles win over the
// true random effect's. The caller's title comes back when none applies.
int FrontierTitleNumber(const RandomParametersModelRecord& M, int title) {
  constexpr int kExponentialFrontierTitle = 23, kRayleighFrontierTitle = 24;
  constexpr int kTimeVaryingFrontierTitle = 25;
  if (IsFrontierRayleigh(M)) return kRayleighFrontierTitle;
  if (IsTruncatedFrontierForm(M)) return TruncatedFrontierTitle(M, title);
  if (IsFrontierTimeVarying(M)) return kTimeVaryingFrontierTitle;
  // ;TRE names the half-normal and exponential frontiers' random constant the true random effect.
  constexpr int kTrueRandomEffectsTitle = 21;
  if (M.frontier_keys.true_random_effects != 0 && IsFrontierHalfNormalOrExponential(M))
    return kTrueRandomEffectsTitle;
  return IsFrontierExponential(M) ? kExponentialFrontierTitle : title;
}

// Reads the last two entries of b, whose meaning depends on the form: (sigma, lambda) for the half
// normal, (sigma(v), theta(u) sigma(v)) for the exponential. b must therefore already be in the
// reported parameterisation.
std::vector<std::string> FrontierHeaderRows(const RandomParametersModelRecord& M, const Vec& b) {
  std::vector<std::string> rows;
  const int K = M.layout.K;
  if (IsFrontierHalfNormal(M)) rows = FrontierVarianceRows(b[Z(K - 1)], b[Z(K)]);
  // The exponential frontier reports sigma(v) and theta(u) sigma(v): sigma(u) = 1/theta(u).
  if (IsFrontierExponential(M) && b[Z(K)] > 0.0)
    rows = FrontierVarianceComponentRows(b[Z(K - 1)] / b[Z(K)], b[Z(K - 1)]);
  // The normal-Rayleigh frontier reports (sigma(v), sigma(u)) as estimated.
  if (IsFrontierRayleigh(M)) rows = FrontierVarianceComponentRows(b[Z(K)], b[Z(K - 1)]);
  // Appended after the variance rows, so a cost frontier of a form that has none of them still
  // gets this line.
  if (M.sw.frontier_like && M.sign < 0.0) rows.push_back("***** Cost Frontier Specification *****");
  return rows;
}

// Only rewords blocks that already exist, found by their number. The scale block is renamed for a
// single random parameter only, as with more of them it covers other deviations too.
void FrontierBlockHeadings(const RandomParametersModelRecord& M, EstimationResult& r) {
  for (ParameterBlock& block : r.blocks) {
    if (block.number == 1) block.heading = "Production / Cost parameters, nonrandom first";
    if (block.number == 2) block.heading = "Constant term in stochastic fronter equation";
    if (block.number == 3 && M.layout.NRP == 1)
      block.heading = "Standard deviation of true random effect in frontier";
  }
}

// The two forms share rows K - 1 and K and the name slots, and differ only in their texts.
void FrontierHalfNormalLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  FrontierBlockHeadings(M, r);
  const bool exponential = IsFrontierExponential(M);
  r.codes[Z(K - 1)] = kSigmaVSlot;
  r.label_slots.push_back({kSigmaVSlot, exponential ? "Sigma(v)" : "Sigma"});
  r.codes[Z(K)] = kLambdaSlot;
  r.label_slots.push_back({kLambdaSlot, exponential ? "Theta*sv" : "Lambda"});
  r.blocks.push_back({K - 1, 8, "Variance parameters for v +/- u"});
  r.blocks.push_back({K, 9,
                      exponential ? "Exponential Distribution Parameter, theta*s(v)"
                                  : "Asymmetry parameter, lambda"});
}

// Leaves what PreviousFrontierStartValues reads for a later command, so the names and scales of
// the two have to agree.
void AddFrontierScalars(const RandomParametersModelRecord& M, const Vec& b, EstimationResult& r) {
  const int K = M.layout.K;
  if (IsFrontierHalfNormal(M)) {
    r.scalars.push_back({kScalarS, b[Z(K - 1)]});
    r.scalars.push_back({kScalarLmda, b[Z(K)], "LMDA"});
  } else if (IsFrontierExponential(M)) {
    // S is sigma(v); THETA = theta(u), what a plain exponential frontier run leaves.
    r.scalars.push_back({kScalarS, b[Z(K - 1)]});
    // Undoes the scaling by sigma(v): 0.8 with sigma(v) = 0.2 is stored as 4, and the start-value
    // routine multiplies it by sigma again to recover 0.8.
    r.scalars.push_back({kScalarTheta, b[Z(K)] / b[Z(K - 1)], "THETA"});
  }
}

}  // namespace tbk
