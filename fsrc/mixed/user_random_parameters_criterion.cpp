// The simulated likelihood of code 46 (see user_random_parameters_criterion.h).
#include "fsrc/mixed/user_random_parameters_criterion.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"

namespace tbk {
namespace {

// Evaluates a simulated log likelihood whose per-observation term is a user function, together
// with its gradient and, on request, the summed outer products of the individual scores. The free
// parameters are expanded to the full vector theta. For each individual the draws are regenerated
// and the rows loaded, then every period and draw builds beta, evaluates the function and maps its
// numerical derivatives back to theta. Products over periods are averaged over draws before the
// log is taken. BuildBeta and MapDerivatives share one layout of theta and read
// s.heterogeneityValues, which must be filled for the individual first.
constexpr int kTypeNormal = -1, kTypeConstant = 0, kTypeLognormal = 1, kTypeUniform = 2,
              kTypeTriangular = 3, kTypeOneSided = 4, kTypeTruncated = 17;

// The truncated type is left out because its deviate starts from a uniform and is inverted later,
// in MakeUserRandomParameterDraws.
bool NormalBase(int type) {
  return type == kTypeNormal || type == kTypeLognormal;
}

// The individual's rows, each as the observation loop loads it.
struct Periods {
  int T = 0;
  int first = 1;          // the first period's ordinal in the sample
  std::vector<int> rows;  // their data rows
  std::vector<double> x;  // T x (kObservationSlots + 1)
  // t counts from 0. Each row keeps slot 0, so a variable number indexes it directly.
  const double* Row(int t) const { return &x[Z(t) * Z(kObservationSlots + 1)]; }
};

// s.first holds 1-based sample ordinals with one closing entry, and an individual's end is
// exclusive: with first = {1, 4, 6}, individual 2 has ordinals 4 and 5, so T = 2.
void LoadPeriods(const UserRandomParameterSettings& s, int i, Periods& p) {
  const int first = s.first[Z(i - 1)], last = s.first[Z(i)];
  p.T = last - first;
  p.first = first;
  p.rows.assign(s.row.begin() + first - 1, s.row.begin() + last - 1);
  p.x.resize(Z(p.T) * Z(kObservationSlots + 1));
  for (int k = first; k < last; ++k) {
    // The second argument is the data row of the preceding ordinal, even if it belongs to the
    // previous individual, and 0 at the start of the sample.
    LoadObservationAfter(k, k > 1 ? s.row[Z(k - 2)] : 0);
    // Each load overwrites the shared CurrentObservation, so the row is copied out before the next
    // one.
    std::copy(CurrentObservation.base(), CurrentObservation.base() + kObservationSlots + 1,
              p.x.begin() + static_cast<std::ptrdiff_t>(Z(k - first) * Z(kObservationSlots + 1)));
  }
}

// The function at the current observation for the labelled parameters beta (1..NB, theta's
// order), with the regression form's transform; err as the evaluator leaves it.
double Contribution(const UserRandomParameterSettings& s, const std::vector<double>& beta,
                    std::vector<double>& b, double y, double& residual, int& err) {
  const int NB = s.functionParameterCount;
  for (int j = 1; j <= NB; ++j) b[Z(s.function_position[Z(j - 1)])] = beta[Z(j)];
  double f = 0.0;
  err = 0;
  s.evaluate(f, b.data(), err);
  // In the regression form the function value is a fitted mean and f becomes a normal density: y =
  // 3, f = 1 and scale 2 give residual 2 and density 0.242 / 2 = 0.121. Otherwise residual keeps
  // the caller's value.
  if (s.dependentVariable > 0) {
    residual = y - f;
    f = NormalPdf(residual / s.residualScale) / s.residualScale;
  }
  return f;
}

// The failure of a contribution: 1 not positive (or not a number), 3 at or above 1e20. A small
// positive contribution is a legitimate probability of one period at one draw; the
// individual's likelihood is tested after the draws are averaged.
int CheckContribution(double f) {
  // Written as a negation because a comparison with NaN is false; positive infinity passes here
  // and is caught by the next test.
  if (!(f > 0.0)) return 1;
  if (f >= 1e20) return 3;
  return 0;
}

// The code picks both the text and the error number, so 3 reports 1153. The gradient and H are not
// written on this path.
void Fail(CriterionOutput& out, int code) {
  static constexpr std::string_view kTexts[] = {
      "User function in RPMIN/MAX could not be computed.",
      "User fn. in RPMIN/MAX is nonpositive. Using Log(.)?",
      "Numerical underflow Product ofF(i,r,t) is too small.",
      "Numerical overflow Product of F(i,r,t) is too large."};
  SetMessage(kTexts[code]);
  out.err = 1150 + code;
}

// f and e at beta, checked, and d(1..NB) := df/dbeta by central differences (chained through
// exp for a lognormal parameter). Returns -1, or the failure code (0: not computable).
int ContributionAndDerivatives(const UserRandomParameterSettings& s, std::vector<double>& beta,
                               std::vector<double>& b, double y, double& f, double& e,
                               std::vector<double>& d) {
  int err = 0;
  f = Contribution(s, beta, b, y, e, err);
  const int code = err != 0 ? 0 : CheckContribution(f);
  // Code 0 is itself a failure here, which is why success is returned as -1.
  if (err != 0 || code != 0) return code;
  for (int j = 1; j <= s.functionParameterCount; ++j) {
    const double keepj = beta[Z(j)];
    // The step is relative with a floor: a parameter of 2 moves by 0.0002, one of 0 by 0.000001,
    // so the divisor below never vanishes.
    const double h = std::max(0.0001 * std::fabs(keepj), 0.000001);
    double ignored = 0.0;
    beta[Z(j)] = keepj + h;
    const double up = Contribution(s, beta, b, y, ignored, err);
    beta[Z(j)] = keepj - h;
    // Contribution clears err on entry, so evaluating the lower point after a failed upper one
    // would hide that failure.
    const double down = err != 0 ? 0.0 : Contribution(s, beta, b, y, ignored, err);
    // Restored before the error return, since beta belongs to the caller and the next derivative
    // needs the unperturbed point.
    beta[Z(j)] = keepj;
    if (err != 0) return 0;
    d[Z(j)] = (up - down) / (2.0 * h);
    // For beta = exp(b), dbeta/db is beta itself, so d becomes the derivative with respect to the
    // exponent that theta enters linearly.
    if (j <= s.randomParameterCount && s.parameterType[Z(j - 1)] == kTypeLognormal)
      d[Z(j)] *= keepj;
  }
  return -1;
}

// The individual's labelled parameters at draw r: means, scale times draw, heterogeneity,
// correlation, lognormal exponentiation.
void BuildBeta(const UserRandomParameterSettings& s, const std::vector<double>& theta,
               const std::vector<double>& v, int r, std::vector<double>& beta) {
  const int NB = s.functionParameterCount, NRP = s.randomParameterCount, R = s.drawCount;
  const int H = s.heterogeneityCount;
  for (int j = 1; j <= NB; ++j) beta[Z(j)] = theta[Z(j)];
  // Theta holds NB means, NRP scales, NRP * H heterogeneity terms, then the below-diagonal
  // correlation terms by row. With NB = 4, NRP = 3 and H = 2, c starts at 13 and elements (2,1),
  // (3,1), (3,2) are 14, 15, 16.
  int c = NB + NRP + NRP * H;
  for (int k = 1; k <= NRP; ++k) {
    double b = theta[Z(k)] + theta[Z(NB + k)] * v[Z((k - 1) * R + r - 1)];
    for (int m = 1; m <= H; ++m)
      b += theta[Z(NB + NRP + (k - 1) * H + m)] * s.heterogeneityValues[Z(m - 1)];
    if (s.correlated > 0)
      for (int l = 1; l < k; ++l) {
        // Advanced for a constant parameter too, so that later rows keep their positions.
        ++c;
        if (s.parameterType[Z(k - 1)] != kTypeConstant)
          b += theta[Z(c)] * v[Z((l - 1) * R + r - 1)];
      }
    // The exponential comes last, so scale, heterogeneity and correlation all act on the log of a
    // lognormal parameter.
    beta[Z(k)] = s.parameterType[Z(k - 1)] == kTypeLognormal ? std::exp(b) : b;
  }
}

// d f / d theta from the derivatives d (1..NB) with respect to the labelled parameters.
void MapDerivatives(const UserRandomParameterSettings& s, const std::vector<double>& d,
                    const std::vector<double>& v, int r, std::vector<double>& G, double scale) {
  const int NB = s.functionParameterCount, NRP = s.randomParameterCount, R = s.drawCount;
  const int H = s.heterogeneityCount;
  // Adds into G, which the caller must clear. The indexing below has to follow BuildBeta term by
  // term, or derivatives land on the wrong parameters.
  for (int j = 1; j <= NB; ++j) G[Z(j)] += scale * d[Z(j)];
  int c = NB + NRP + NRP * H;
  for (int k = 1; k <= NRP; ++k) {
    const double dk = d[Z(k)];
    G[Z(NB + k)] += scale * v[Z((k - 1) * R + r - 1)] * dk;
    for (int m = 1; m <= H; ++m)
      G[Z(NB + NRP + (k - 1) * H + m)] += scale * s.heterogeneityValues[Z(m - 1)] * dk;
    if (s.correlated > 0)
      for (int l = 1; l < k; ++l) {
        ++c;
        if (s.parameterType[Z(k - 1)] != kTypeConstant)
          G[Z(c)] += scale * v[Z((l - 1) * R + r - 1)] * dk;
      }
  }
}

}  // namespace

std::vector<double> ExpandUserRandomParameters(const UserRandomParameterSettings& s,
                                               const double* b) {
  const int P = s.parameterCount;
  std::vector<double> theta(Z(P + 1), 0.0);
  for (int p = 1; p <= P; ++p) {
    // A positive free_of is a position in the free vector, 0 means held at s.held, and a negative
    // value names the theta entry to copy.
    const int f = s.free_of[Z(p)];
    theta[Z(p)] = f > 0 ? b[f] : s.held[Z(p)];
  }
  // A second pass, because a tied entry may come before the one it follows: free_of[2] = -5 needs
  // theta[5] filled first.
  for (int p = 1; p <= P; ++p)
    if (s.free_of[Z(p)] < 0) theta[Z(p)] = theta[Z(-s.free_of[Z(p)])];
  return theta;
}

void MakeUserRandomParameterDraws(const UserRandomParameterSettings& s, int i,
                                  std::vector<double>& v) {
  const int NRP = s.randomParameterCount, R = s.drawCount;
  v.assign(Z(NRP) * Z(R), 0.0);
  // Reseeding by individual reproduces the same draws at every evaluation, so the criterion
  // changes only through theta.
  if (s.drawType == 0) SetRandomSeed(IndividualSeed(i, s.seedBase));
  for (int k = 1; k <= NRP; ++k) {
    const int type = s.parameterType[Z(k - 1)];
    for (int r = 1; r <= R; ++r) {
      double u = 0.0;
      if (s.drawType == 0) {
        DrawRandom(u, NormalBase(type) ? 2 : 1);
      } else {
        int status = 0;
        // Individuals take adjoining blocks of R indices: with R = 100 the first uses 11 to 110
        // and the second starts at 111.
        HaltonValue(static_cast<std::int64_t>(i - 1) * R + r + 10, HaltonPrimeTable[Z(k)], u,
                    status);
        if (NormalBase(type)) {
          double z = u, pdf = 0.0;
          InverseNormalCdf(u, z, pdf, status);
          u = z;
        }
      }
      if (type == kTypeUniform) u = 2.0 * u - 1.0;
      // Inverse of the triangular distribution on [-1, 1]: u = 0.125 gives -0.5, 0.5 gives 0 and
      // 0.875 gives 0.5.
      if (type == kTypeTriangular || type == kTypeOneSided)
        u = u <= 0.5 ? std::sqrt(2.0 * u) - 1.0 : 1.0 - std::sqrt(2.0 * (1.0 - u));
      // Maps the uniform into the central 95 percent of the normal, about -1.96 to 1.96, without
      // rejecting draws.
      if (type == kTypeTruncated) u = InverseNormalCdfRaw(0.95 * u + 0.025);
      v[Z((k - 1) * R + r - 1)] = u;
    }
  }
}

void EvaluateUserRandomParametersLikelihood(const CriterionRequest& request,
                                            Vec1<const double> theta_free, CriterionOutput& out,
                                            UserRandomParameterSettings& s) {
  const int P = s.parameterCount, NB = s.functionParameterCount, NRP = s.randomParameterCount;
  const int R = s.drawCount, n = s.freeCount, C = s.listedParameterCount;
  const int NG = static_cast<int>(s.first.size()) - 1;
  const bool keep = request.curvature && s.keepIndividualParameters == 1;
  const std::vector<double> theta = ExpandUserRandomParameters(s, theta_free.base());
  std::vector<double> g(Z(P + 1), 0.0), beta(Z(NB + 1), 0.0), d(Z(NB + 1), 0.0);
  std::vector<double> b(Z(NB + 2), 0.0), dL(Z(P + 1), 0.0), G(Z(P + 1), 0.0), v;
  std::vector<double> gi(Z(n + 1), 0.0), sum1(Z(NRP + 1)), sum2(Z(NRP + 1)), resid;
  std::vector<double> Pr(Z(R + 1), 1.0), Gr(Z(R + 1) * Z(P + 1), 0.0);
  std::vector<double> H(request.curvature ? Z(n * (n + 1) / 2 + 1) : 0, 0.0);
  double F = 0.0;
  s.sumSquaredResiduals = 0.0;
  if (keep) {
    s.individualRows = 0;
    s.individualMeans.clear();
    s.individualDeviations.clear();
  }
  s.heterogeneityValues.assign(Z(s.heterogeneityCount), 0.0);
  Periods periods;
  const double invR = 1.0 / R;
  // Both globals are overwritten for every period below; these guards put them back on the failure
  // returns as well.
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  const RestoreOnExit current(DataAreaShape.CurrentRow);
  for (int i = 1; i <= NG; ++i) {
    MakeUserRandomParameterDraws(s, i, v);
    LoadPeriods(s, i, periods);
    // Taken from the first period only, so heterogeneity is constant within an individual.
    for (int m = 0; m < s.heterogeneityCount; ++m)
      s.heterogeneityValues[Z(m)] = periods.Row(0)[s.heterogeneityList[Z(m)]];
    std::fill(dL.begin(), dL.end(), 0.0);
    std::fill(sum1.begin(), sum1.end(), 0.0);
    std::fill(sum2.begin(), sum2.end(), 0.0);
    resid.assign(Z(periods.T), 0.0);
    // Periods outside, draws inside: each period's row is put back once; Pr(r) and G(r) carry
    // the product over the periods and its score for every draw.
    std::fill(Pr.begin(), Pr.end(), 1.0);
    std::fill(Gr.begin(), Gr.end(), 0.0);
    for (int t = 0; t < periods.T; ++t) {
      const double* row = periods.Row(t);
      std::copy(row, row + kObservationSlots + 1, CurrentObservation.base());
      DataAreaShape.CurrentRow = periods.rows[Z(t)];
      DataAreaShape.SampleOrdinal = periods.first + t;
      const double y = s.dependentVariable > 0 ? row[s.dependentVariable] : 0.0;
      for (int r = 1; r <= R; ++r) {
        BuildBeta(s, theta, v, r, beta);
        double e = 0.0, f = 0.0;
        const int code = ContributionAndDerivatives(s, beta, b, y, f, e, d);
        if (code >= 0) {
          out.F = F;
          return Fail(out, code);
        }
        resid[Z(t)] += e * invR;
        Pr[Z(r)] *= f;
        std::fill(G.begin(), G.end(), 0.0);
        // The factor 1 / f turns df into d ln f, so adding over periods gives the score of the
        // product Pr(r).
        MapDerivatives(s, d, v, r, G, 1.0 / f);
        double* gr = &Gr[Z(r) * Z(P + 1)];
        for (int p = 1; p <= P; ++p) gr[p] += G[Z(p)];
      }
    }
    double L = 0.0;
    for (int r = 1; r <= R; ++r) {
      // The derivative of a product is the product times its score, hence the weight on gr.
      // Products 0.2 and 0.4 with R = 2 give L = 0.3 and conditional weights 1/3 and 2/3.
      const double w = Pr[Z(r)] * invR;
      L += w;
      const double* gr = &Gr[Z(r) * Z(P + 1)];
      for (int p = 1; p <= P; ++p) dL[Z(p)] += w * gr[p];
      if (!keep) continue;
      // The period loop leaves beta at its last draw, so it is rebuilt to match the weight of draw
      // r.
      BuildBeta(s, theta, v, r, beta);
      for (int k = 1; k <= NRP; ++k) {
        sum1[Z(k)] += w * beta[Z(k)];
        sum2[Z(k)] += w * beta[Z(k)] * beta[Z(k)];
      }
    }
    // Every draw's product underflowed: the individual's likelihood vanished.
    if (!(L > 0.0)) {
      out.F = F;
      return Fail(out, 2);
    }
    F += s.optimizationSign * std::log(L);
    for (int t = 0; t < periods.T; ++t) s.sumSquaredResiduals += resid[Z(t)] * resid[Z(t)];
    // The individual's gradient on theta, then on the free parameters (a tied term adds into
    // the parameter it follows; held terms drop).
    for (int p = 1; p <= P; ++p) g[Z(p)] += s.optimizationSign * dL[Z(p)] / L;
    if (request.curvature) {
      std::fill(gi.begin(), gi.end(), 0.0);
      for (int p = 1; p <= P; ++p) {
        // A tie is followed one step, so its target must be free or held for the gradient to reach
        // the right place.
        int f = s.free_of[Z(p)];
        if (f < 0) f = s.free_of[Z(-f)];
        if (f > 0) gi[Z(f)] += dL[Z(p)] / L;
      }
      for (int a = 1; a <= n; ++a)
        for (int c = 1; c <= a; ++c) H[Z(PackedIndex(a, c))] += gi[Z(a)] * gi[Z(c)];
    }
    // Only whole rows of C values are stored; individuals beyond the limit still count in the
    // likelihood.
    if (keep && (s.individualRows + 1) * C <= kIndividualParameterValues) {
      ++s.individualRows;
      for (int j = 1; j <= NB; ++j) {
        if (s.listFlag[Z(j - 1)] != 1) continue;
        // A nonrandom parameter is the same at every draw, so the beta left by the last one
        // serves, with deviation 0.
        double mean = beta[Z(j)], sd = 0.0;
        if (j <= NRP) {
          mean = sum1[Z(j)] / L;
          // Rounding can make the variance slightly negative when the draws barely differ; the
          // floor keeps the root real.
          sd = std::sqrt(std::max(sum2[Z(j)] / L - mean * mean, 0.0));
        }
        s.individualMeans.push_back(mean);
        s.individualDeviations.push_back(sd);
      }
    }
  }
  out.F = F;
  // Cleared first because several theta entries may add into one free parameter.
  for (int k = 1; k <= n; ++k) out.g[k] = 0.0;
  for (int p = 1; p <= P; ++p) {
    int f = s.free_of[Z(p)];
    if (f < 0) f = s.free_of[Z(-f)];
    if (f > 0) out.g[f] += g[Z(p)];
  }
  if (request.curvature)
    for (int k = 1; k <= n * (n + 1) / 2; ++k) out.H.base()[k] = H[Z(k)];
  if (s.dependentVariable > 0) {
    s.negatedCriterion = -F;
    s.residualStandardError = std::sqrt(s.sumSquaredResiduals / s.residualDivisor);
    s.rSquared = 1.0 - s.sumSquaredResiduals / s.totalSumOfSquares;
  }
  out.err = 0;
}

}  // namespace tbk
