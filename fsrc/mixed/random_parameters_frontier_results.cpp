// The efficiency results of the random-parameters and latent-class frontiers (see
// random_parameters_frontier_results.h).
#include "fsrc/mixed/random_parameters_frontier_results.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_frontier_truncated.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Matches the format in FrontierEfficiencyListing, F6.4 plus 8F7.4, which holds nine values;
// change the two together.
constexpr int kPeriodsPerLine = 9;
// Matches the repeat count in PanelEfficiencyListing's (7F7.4).
constexpr int kPanelPeriodsPerLine = 7;
// What ComputeMultivariateNormalTerm leaves for a value it cannot compute.
constexpr double kNotComputed = 1e6;

double Pdf(double z) {
  return std::exp(-0.5 * z * z - kHalfLogTwoPi);
}

// phi(q)/Phi(q), through the whole lower tail (the asymptotic series below -37).
double LowerMills(double q) {
  // Past about -38 both phi and Phi underflow and their quotient loses its meaning, so the switch
  // comes earlier. The series divides -q by the expansion of Phi(q)(-q)/phi(q) in r = 1/q^2: q =
  // -40 gives r = 0.000625 and about 40.025.
  if (q < -37.0) {
    const double r = 1.0 / (q * q);
    return -q / (1.0 - r + 3.0 * r * r - 15.0 * r * r * r);
  }
  return Pdf(q) / (0.5 * std::erfc(-q / std::sqrt(2.0)));
}

// The time-varying frontier's periods of individual i at its parameters beta (1..KX, data
// scale) and the tail (omega, gamma, sigma^2, eta or nu): every period's E[u(t)|e] comes from
// the individual's whole panel through h(t), with mu = omega'w at its last kept period.
void TimeVaryingPeriods(const RandomParametersSample& S, int i, const Vec& beta, const double* tail,
                        FrontierPeriodValues& out) {
  const int KX = S.layout.KX, t0 = S.first[Z(i - 1)], T = S.Periods(i);
  const int MW = S.form.tv_mean, PE = S.form.tv_decay;
  // beta counts from 1 and the block from 0, hence the shift by one. The tail must follow the KX
  // coefficients directly, because the block goes to the density as one parameter vector.
  Vec block(beta.begin() + 1, beta.begin() + 1 + KX);
  block.insert(block.end(), tail, tail + TimeVaryingTail(MW, PE));
  const double* x = S.x.data() + Z(t0) * Z(KX);
  FrontierTimeVaryingTerm(S.form.frontier_sign, S.y.data() + t0, x, T, KX, block.data(),
                          TimeVaryingListsOf(S.regime, MW, PE, t0, T),
                          out.inefficiency.data() + t0);
  // The coefficients are on the data scale here, so x'beta is the frontier as it stands, with no
  // division by theta.
  for (int t = 0; t < T; ++t) {
    double a = 0.0;
    for (int k = 0; k < KX; ++k) a += x[Z(t) * Z(KX) + Z(k)] * block[Z(k)];
    out.frontier[Z(t0 + t)] = a;
  }
}

}  // namespace

// z is the residual in sigma units, theta y - a. Given e, u is a normal cut at zero with standard
// scale star = sigma lambda/(1 + lambda^2) and mean -zeta star. With S = 1, theta = 2, lambda = 1,
// z = 0: star = 0.25, the ratio is 0.7979, and E[u|e] is about 0.199. The clamp limits the
// estimate to about 20 star on one side and keeps it above zero on the other.
double HalfNormalPeriodInefficiency(double S, double theta, double lambda, double z) {
  const double zeta = std::clamp(S * lambda * z, -20.0, 5.9);
  const double upper = std::max(0.5 * std::erfc(zeta / std::sqrt(2.0)), 1e-10);
  const double star = lambda / (theta * (1.0 + lambda * lambda));
  return star * (Pdf(zeta) / upper - zeta);
}

// Given e, u is a normal with mean q/theta and standard deviation 1/theta, cut at zero. S = 1,
// theta = 2, delta = 1, z = 0 gives q = -1, a Mills ratio of 1.525 and an estimate of about 0.263.
double ExponentialPeriodInefficiency(double S, double theta, double delta, double z) {
  const double q = -(S * z + delta);
  return (LowerMills(q) + q) / theta;
}

// Takes the residual e on the data scale and unsigned; S is applied inside. Given e, u is normal
// with mean m and standard deviation star, cut at zero, so both E[u|e] and E[exp(-u)|e] follow
// from r = m/star. With S = 1, e = 0, mu = 0 and su = sv = 1, star is 0.7071, u about 0.564 and te
// about 0.616.
FrontierInefficiency TruncatedNormalPeriodInefficiency(double S, double e, double mu, double su,
                                                       double sv) {
  const double s2 = su * su + sv * sv;
  const double m = (mu * sv * sv - S * e * su * su) / s2;
  const double star = su * sv / std::sqrt(s2);
  const double r = m / star;
  FrontierInefficiency out;
  out.u = m + star * LowerMills(r);
  // Phi(r - s*)/Phi(r) on the log scale: both may lie deep in the lower tail.
  const auto log_cdf = [](double v) {
    // The leading tail term, phi(v)/(-v) in logs. The first correction it drops is about 1/v^2,
    // under 0.001 here, and much of that cancels in the difference of the two logs.
    if (v < -37.0) return -0.5 * v * v - std::log(-v) - kHalfLogTwoPi;
    return std::log(0.5 * std::erfc(-v / std::sqrt(2.0)));
  };
  out.te = std::exp(-m + 0.5 * star * star + log_cdf(r - star) - log_cdf(r));
  return out;
}

// Expects the unsigned residual y - x'b, since S is applied here. At e = 0 with sv = su = 1, z =
// 0, q = 1.2533 and the result is 0.7071 times 1.2533, about 0.886.
double RayleighPeriodInefficiency(double S, double e, double sv, double su) {
  // u given the signed residual S e is the Rayleigh kernel u exp(-u^2/(2 su^2)) times
  // phi((S e + u)/sv): with s = su sv/sigma and z = -su S e/(sigma sv), E[u|e] = s (z + q),
  // q = Phi(z)/(phi(z) + z Phi(z)), which the density's derivative by its residual holds.
  double d[3] = {};
  int err = 0;
  const double r = S * e;
  ComputeRayleighFrontierTerm(r, sv, su, d, err);
  // A scale of 1e-5 or less leaves d unfilled, so the period becomes missing instead of being
  // computed from zeros.
  if (err != 0) return MissingValueCode;
  const double s2 = su * su + sv * sv, sigma = std::sqrt(s2);
  const double z = -su * r / (sigma * sv);
  // Solves d[0] = q dz/de - r/s2 for q, with dz/de = -su/(sigma sv). This way the continued
  // fraction used for q in the far tail serves here too, and the divisor cannot be zero once the
  // scales have passed the check.
  const double q = (d[0] + r / s2) / (-su / (sigma * sv));
  return su * sv / sigma * (z + q);
}

// ---- the random-parameters pass

bool FrontierPassIsBuilt(const RandomParametersModelRecord& M) {
  if (M.latent_class != 0 || !M.sw.frontier_like) return false;
  // These forms read the inefficiency off the first random coefficient, so at least one must
  // exist.
  if (M.linear_frontier != 0) return M.layout.NRP >= 1;
  return IsFrontierHalfNormal(M) || IsFrontierExponential(M) || IsFrontierClosedSkewNormal(M) ||
         IsFrontierFixedManagement(M) || IsFrontierCommonEffect(M) || IsTruncatedFrontierForm(M) ||
         IsFrontierRayleigh(M) || IsFrontierTimeVarying(M);
}

// Results are indexed by the observation's position in the sample, counted from 0, with individual
// i holding first[i-1] up to but excluding first[i]. Slots that no branch fills stay missing.
FrontierPeriodValues EvaluateFrontierPeriods(const RandomParametersModelRecord& M,
                                             const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const std::size_t periods = S.y.size();
  const double missing = MissingValueCode;
  FrontierPeriodValues out;
  out.frontier.assign(periods, missing);
  out.inefficiency.assign(periods, missing);
  const bool truncated = IsTruncatedFrontierForm(M);
  // Left empty for the other forms; RunFrontierIndividualPass chooses its listing by whether this
  // vector is empty.
  if (truncated) out.efficiency.assign(periods, missing);
  const bool rayleigh = IsFrontierRayleigh(M);
  const bool time_varying = S.form.frontier_time_varying;
  const bool linear = IsLinearFrontierDensity(S.form.density);
  const double sign = linear ? M.sign : S.form.frontier_sign;
  // The fixed-management frontier: alpha_mm before theta and lambda, and each individual's
  // posterior management effect w in the frontier's alpha_mm w^2/2.
  const bool management = S.form.frontier_management;
  // Skipping alpha_mm makes tail[0] theta and tail[1] lambda with or without the management
  // effect. With Core() = 4 the tail starts at b[5] normally and at b[6] with management, where
  // tail[-1] is alpha_mm.
  const double* tail = fit.b.data() + Y.Core() + 1 + (management ? 1 : 0);
  const Vec effect = management ? FixedManagementEffects(fit) : Vec();
  // The conditional means are used only when the full N by NRP table is there.
  const bool means = S.mean.size() == Z(S.N) * Z(Y.NRP);
  for (int i = 1; i <= S.N; ++i) {
    if (S.Periods(i) == 0) continue;
    // A NaN log likelihood, or a table of the wrong length, means no conditional means can be used
    // for the individual; the parameters from IndividualParameters then stand.
    const bool vanished = S.logl.size() != Z(S.N) || std::isnan(S.logl[Z(i - 1)]);
    Vec beta = IndividualParameters(M, fit, i);
    // The conditional means themselves (the copy the parameters come from is single
    // precision).
    if (means && !vanished && i <= RandomParametersLastRun.individuals.copied)
      for (int k = 1; k <= Y.NRP; ++k) beta[Z(Y.Mean(k))] = S.mean[Z(i - 1) * Z(Y.NRP) + Z(k - 1)];
    // The linear frontiers: the inefficiency is the individual's random constant below its
    // mean; the frontier is the index at the constant's mean.
    double own = missing;
    if (linear) {
      const int c = Y.Mean(1);
      // One value serves the individual's whole panel. With sign 1, a mean constant of 2.0 and a
      // conditional mean of 1.7 give an inefficiency of 0.3. It stays missing if the likelihood
      // vanished.
      if (means && !vanished) own = sign * (fit.b[Z(c)] - S.mean[Z(i - 1) * Z(Y.NRP)]);
      // Puts the constant back at its mean; otherwise the individual's inefficiency would also
      // move the frontier it is measured from.
      beta[Z(c)] = fit.b[Z(c)];
    }
    // Handled once for the whole panel, since each period's estimate depends on the residuals of
    // the others.
    if (time_varying) {
      TimeVaryingPeriods(S, i, beta, tail, out);
      continue;
    }
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      const double* x = S.x.data() + Z(t) * Z(Y.KX);
      if (truncated) {
        // The frontier, the individual's own mean of u and its scale (equations 1 to 3).
        double index[4] = {0.0, 0.0, 0.0, 0.0}, d[3] = {}, dtheta = 0.0;
        // Each regressor adds to the index of the equation it belongs to, so one pass over the
        // list builds all three.
        for (int j = 1; j <= Y.KX; ++j) index[M.equation[Z(j - 1)]] += x[j - 1] * beta[Z(j)];
        // d and dtheta are there to satisfy the call; this pass uses just the two estimates
        // written through the pointers.
        TruncatedFrontierPeriod(sign, S.y[Z(t)], index[1], index[2], index[3], tail[0], d, dtheta,
                                &out.inefficiency[Z(t)], &out.efficiency[Z(t)]);
        // The index is in estimation units, so dividing by theta returns it to the scale of y.
        out.frontier[Z(t)] = index[1] / tail[0];
        continue;
      }
      double a = 0.0;
      for (int j = 1; j <= Y.KX; ++j) a += x[j - 1] * beta[Z(j)];
      // Must come before the division by theta below, because alpha_mm is in the same sigma units
      // as a. An individual without a posterior effect gets no quadratic term.
      if (management && !IsMissingValue(effect[Z(i - 1)]))
        a += 0.5 * tail[-1] * effect[Z(i - 1)] * effect[Z(i - 1)];
      if (rayleigh) {
        // Coefficients on the data's scale; sv and su close the vector.
        out.frontier[Z(t)] = a;
        out.inefficiency[Z(t)] = RayleighPeriodInefficiency(sign, S.y[Z(t)] - a, tail[0], tail[1]);
        continue;
      }
      if (linear) {
        out.frontier[Z(t)] = a;
        // The same estimate is repeated in every period of the individual.
        out.inefficiency[Z(t)] = own;
        continue;
      }
      // a is already in units of 1/theta, so y is scaled to meet it. With theta = 2, y = 3 and a =
      // 5, z is 1 and the frontier 2.5, which leaves the data residual 0.5 = z/theta.
      const double theta = tail[0], z = theta * S.y[Z(t)] - a;
      out.frontier[Z(t)] = a / theta;
      // tail[1] is delta for the exponential form and lambda for the half-normal one.
      out.inefficiency[Z(t)] = S.form.frontier_exponential
                                   ? ExponentialPeriodInefficiency(sign, theta, tail[1], z)
                                   : HalfNormalPeriodInefficiency(sign, theta, tail[1], z);
    }
  }
  return out;
}

// Looking up a name can change the workspace: a name not yet known is added as a new variable.
// Zero means not requested or no usable column. A repeated call finds the column made by the
// first, so the pass and the store can both ask.
FrontierEfficiencyVariables FindFrontierEfficiencyVariables() {
  const auto variable = [](std::string_view key) {
    std::string_view value;
    int at = 0;
    if (!FindSubcommandValue(key, value, &at) || at == 0) return 0;
    // The name ends at a space or comma and is cut at eight characters.
    std::size_t n = 0;
    while (n < value.size() && n < 8 && value[n] != ' ' && value[n] != ',') ++n;
    if (n == 0) return 0;
    const EngineName name = EngineName(value.substr(0, n)).upper();
    int v = FindVariable(name);
    // Index 1 cannot be a target, so it is refused below, and a variable's data column is its
    // index less one.
    if (v > 1) return v;
    if (v == 1) return 0;
    DataAreaShapeRecord& shape = DataAreaShape;
    // The new variable needs column VariableCount + 1 counted from 0. With 10 columns a count of 8
    // still fits, taking index 10 and column 9; a count of 9 is refused.
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) return 0;
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
    // Fills the column over the whole data area, not just the current sample, so rows without an
    // estimate read as missing.
    for (int row = 1; row <= std::max(shape.DataRowMark - 1, 0); ++row)
      SetDataCellMissing(row, v - 1);
    return v;
  };
  FrontierEfficiencyVariables out;
  out.inefficiency = variable("EFF");
  out.efficiency = variable("TEC");
  return out;
}

// ordinal[t] is the sample position of the kept observation t, and u runs parallel to it. The
// efficiency stored is exp(-u) of the estimate: u = 0.2 gives 0.8187.
void StoreFrontierEfficiencies(const std::vector<int>& ordinal, const Vec& u) {
  const FrontierEfficiencyVariables vars = FindFrontierEfficiencyVariables();
  if (vars.inefficiency == 0 && vars.efficiency == 0) return;
  const int N = DataAreaShape.SampleCount;
  // Inverts ordinal so that the walk over data rows can find its observation; -1 marks positions
  // that were not kept.
  std::vector<int> period(Z(N + 1), -1);
  for (std::size_t t = 0; t < ordinal.size(); ++t)
    if (ordinal[t] >= 1 && ordinal[t] <= N) period[Z(ordinal[t])] = static_cast<int>(t);
  WalkSampleRows(N, [&](int k, int row) {
    const int t = k <= N ? period[Z(k)] : -1;
    // Rows without an estimate are left alone, so an existing variable keeps its earlier values
    // there.
    if (t < 0 || IsMissingValue(u[Z(t)])) return true;
    if (vars.inefficiency > 0) StoreDataCell(row, vars.inefficiency - 1, u[Z(t)]);
    if (vars.efficiency > 0) StoreDataCell(row, vars.efficiency - 1, std::exp(-u[Z(t)]));
    return true;
  });
}

void RunFrontierIndividualPass(const RandomParametersModelRecord& M,
                               const RandomParametersFit& fit) {
  // The closed-skew-normal frontier: its long-run and short-run efficiencies.
  if (IsFrontierClosedSkewNormal(M)) return RunClosedSkewNormalEfficiencies(M, fit);
  const bool listing = FindShortSubcommand("LIS") && !IsImputationRunActive();
  const bool keep = KeepSlot(1) != 0 || KeepSlot(2) != 0 || KeepSlot(3) != 0;
  const FrontierEfficiencyVariables vars = FindFrontierEfficiencyVariables();
  const bool stored = vars.inefficiency != 0 || vars.efficiency != 0;
  // Evaluating the periods is skipped when no listing, kept variable or EFF/TEC column would use
  // them.
  if ((!listing && !keep && !stored) || !FrontierPassIsBuilt(M)) return;
  const RandomParametersSample& S = fit.sample;
  const FrontierPeriodValues v = EvaluateFrontierPeriods(M, fit);
  if (listing && !v.efficiency.empty()) {
    std::vector<FrontierPredictionRow> rows;
    // The period printed is the place among the individual's kept periods, starting at 1, not a
    // period number from the data.
    for (int i = 1; i <= S.N; ++i)
      for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t)
        rows.push_back({i, t - S.first[Z(i - 1)] + 1, S.y[Z(t)], v.frontier[Z(t)],
                        v.inefficiency[Z(t)], v.efficiency[Z(t)]});
    for (const std::string& line : FrontierPredictionListing(rows)) WriteOutputLine(line);
  } else if (listing) {
    std::vector<Vec> values;
    // An individual with no kept periods still gets an empty entry, which keeps the numbering of
    // those after it.
    for (int i = 1; i <= S.N; ++i)
      values.emplace_back(v.inefficiency.begin() + S.first[Z(i - 1)],
                          v.inefficiency.begin() + S.first[Z(i)]);
    for (const std::string& line :
         FrontierEfficiencyListing(values, "Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"))
      WriteOutputLine(line);
  }
  StoreFrontierEfficiencies(S.ordinal, v.inefficiency);
  if (!keep) return;
  // ;Keep the frontier, ;Res and ;Prob E[u|e], by the sample's ordinal.
  const int N = DataAreaShape.SampleCount;
  // Five blocks of N values counted from 1, slot 0 unused: y, then frontier and inefficiency twice
  // over. With N = 100, position 7 fills slots 7, 107, 207, 307 and 407. Positions not kept stay
  // missing.
  Vec aux(Z(5 * N + 1), MissingValueCode);
  for (std::size_t t = 0; t < S.y.size(); ++t) {
    const int k = S.ordinal[t];
    if (k < 1 || k > N) continue;
    aux[Z(k)] = S.y[t];
    aux[Z(N + k)] = v.frontier[t];
    aux[Z(2 * N + k)] = v.inefficiency[t];
    aux[Z(3 * N + k)] = v.frontier[t];
    aux[Z(4 * N + k)] = v.inefficiency[t];
  }
  StoreSuppliedPredictions(M, aux);
}

// ---- the listings

std::vector<std::string> FrontierEfficiencyListing(const std::vector<Vec>& values,
                                                   const std::string& title) {
  std::size_t Tmax = 0;
  for (const Vec& v : values) Tmax = std::max(Tmax, v.size());
  std::vector<std::string> lines{"", title};
  // Twelve dashes and seven per value match the printed width: 6 for the lead, 7 for the period
  // range with its bars, 6 for the first value and 7 for each later one, so nine values make 75.
  std::string rule(12, '-');
  for (std::size_t g = 0; g < std::min<std::size_t>(Tmax, kPeriodsPerLine); ++g)
    rule += std::string(7, '-');
  lines.push_back(rule);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int T = static_cast<int>(values[i].size());
    // Long panels wrap: 20 periods print as 1-9, 10-18 and 19-20, with the individual's number on
    // the first line alone.
    for (int first = 1; first <= T; first += kPeriodsPerLine) {
      const int last = std::min(first + kPeriodsPerLine - 1, T);
      std::string lead =
          first == 1 ? recio::FormatLine("(I4)", {static_cast<int>(i) + 1}) : std::string();
      // Pads the number, or its absence on continuation lines, to one width so that the bars line
      // up.
      lead.resize(6, ' ');
      std::vector<recio::FormatItem> line{first, last};
      for (int t = first; t <= last; ++t) line.emplace_back(values[i][Z(t - 1)]);
      lines.push_back(lead + recio::FormatLine("('|',I2.2,'-',I2.2,'|',F6.4,8F7.4)", line));
      lines.push_back(rule);
    }
  }
  return lines;
}

std::vector<std::string> FrontierPredictionListing(const std::vector<FrontierPredictionRow>& rows) {
  std::vector<std::string> lines{
      "Listing of Frontier Predictions and Estimated Inefficiency",
      "Obs.  Pd.   Actual Y    Predicted Y     Est.E[u|e]     Est[TE|e]"};
  for (const FrontierPredictionRow& r : rows)
    lines.push_back(recio::FormatLine("(I5,I4,F11.5,2F15.5,F14.5)",
                                      {r.individual, r.period, r.y, r.predicted, r.u, r.te}));
  return lines;
}

// ---- the four-component panel frontier

bool ComputePanelEfficiencies(const Vec& eps, const FrontierVarianceComponentsRecord& c,
                              PanelEfficiencies& out) {
  const int T = static_cast<int>(eps.size());
  out = PanelEfficiencies{};
  // An empty panel, or one longer than the normal term is allowed to handle, is reported as not
  // computed, with out already cleared.
  if (T == 0 || T > kMaxFrontierPeriods) return false;
  // Both arrays count from 1. On return v[1] is the long-run efficiency and v[2] to v[T+1] the
  // short-run ones, so T = 3 needs five slots.
  Vec e(Z(T + 1), 0.0), v(Z(T + 2), 0.0);
  std::copy(eps.begin(), eps.end(), e.begin() + 1);
  // Starts as failure, so only a call that sets it to zero is accepted.
  int status = 1;
  ComputeMultivariateNormalTerm(T, e.data(), c, v.data(), status);
  if (status != 0) return false;
  out.long_run = v[1];
  out.short_run.assign(v.begin() + 2, v.end());
  return true;
}

// computed runs parallel to firms; a firm it marks false, or does not reach, is left out and leads
// to the single note at the end. Numbers printed are positions in firms, so omitted firms leave
// gaps.
std::vector<std::string> PanelEfficiencyListing(const std::vector<PanelEfficiencies>& firms,
                                                const std::vector<bool>& computed) {
  std::size_t Tmax = 0;
  for (const PanelEfficiencies& f : firms) Tmax = std::max(Tmax, f.short_run.size());
  std::vector<std::string> lines{"",
                                 "Estimated efficiencies: E[exp(-u1(i))|e] and E[exp(-u2(i,t))|e]",
                                 "Firm Observ Long Run| Short Run (time varying)"};
  // The plus sits in column 21, under the bar of the rows: 4 for the firm, 7 for the range, 8 for
  // the long-run value, then a blank and the bar.
  std::string rule = "--------------------+";
  for (std::size_t g = 0; g < std::min<std::size_t>(Tmax, 8); ++g) rule += "-------";
  lines.push_back(rule);
  bool missing = false;
  for (std::size_t i = 0; i < firms.size(); ++i) {
    if (i >= computed.size() || !computed[i]) {
      missing = true;
      continue;
    }
    const Vec& sr = firms[i].short_run;
    const int T = static_cast<int>(sr.size());
    for (int first = 1; first <= T; first += kPanelPeriodsPerLine) {
      const int last = std::min(first + kPanelPeriodsPerLine - 1, T);
      std::string lead =
          first == 1 ? recio::FormatLine("(I4)", {static_cast<int>(i) + 1}) : std::string(4, ' ');
      // Continuation lines keep the range but blank the firm and the long-run value, which is one
      // number per firm.
      std::string range = recio::FormatLine("(2X,I2.2,'-',I2.2)", {first, last});
      std::string lr =
          first == 1 ? recio::FormatLine("(F8.4)", {firms[i].long_run}) : std::string(8, ' ');
      std::vector<recio::FormatItem> values;
      for (int t = first; t <= last; ++t) values.emplace_back(sr[Z(t - 1)]);
      lines.push_back(lead + range + lr + " |" + recio::FormatLine("(7F7.4)", values));
    }
    lines.push_back(rule);
  }
  if (missing)
    lines.push_back("******* Efficiencies cannot be computed when there are missing values.");
  return lines;
}

// Fills EFF_SR and EFF_LR just where variables of those names already exist; unlike EFF and TEC,
// neither is created. first holds the start of each firm's observations plus a closing end, and
// ordinal their sample positions.
void StorePanelEfficiencies(const std::vector<PanelEfficiencies>& firms,
                            const std::vector<bool>& computed, const std::vector<int>& first,
                            const std::vector<int>& ordinal) {
  const int sr = FindVariable(EngineName("EFF_SR")), lr = FindVariable(EngineName("EFF_LR"));
  // An index below 2 is not a usable target; either variable alone is enough to go on.
  if (sr < 2 && lr < 2) return;
  const int N = DataAreaShape.SampleCount;
  // The individual and period of each observation.
  std::vector<int> owner(Z(N + 1), -1), period(Z(N + 1), -1);
  for (std::size_t i = 0; i < firms.size() && i + 1 < first.size(); ++i)
    for (int t = first[i]; t < first[i + 1]; ++t) {
      const int k = ordinal[Z(t)];
      if (k < 1 || k > N) continue;
      owner[Z(k)] = static_cast<int>(i);
      // Counted from 0 within the firm, so it indexes short_run directly; the residuals must have
      // been passed in this same order.
      period[Z(k)] = t - first[i];
    }
  WalkSampleRows(N, [&](int k, int row) {
    // Rows outside the kept observations, and below those of firms not computed, keep what they
    // held.
    if (k > N || owner[Z(k)] < 0) return true;
    const std::size_t i = Z(owner[Z(k)]);
    if (i >= computed.size() || !computed[i]) return true;
    const double s = firms[i].short_run[Z(period[Z(k)])], l = firms[i].long_run;
    // The marker is assigned, not calculated, so an exact comparison is right. Each value is
    // tested on its own: a failed short-run term does not block the long-run one.
    if (sr > 1 && s != kNotComputed) StoreDataCell(row, sr - 1, s);
    if (lr > 1 && l != kNotComputed) StoreDataCell(row, lr - 1, l);
    return true;
  });
}

}  // namespace tbk
