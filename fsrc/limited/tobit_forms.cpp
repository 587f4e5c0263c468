// The heteroscedastic tobit, the lognormal regression and the limited family's predictions
// (see tobit_forms.h).
#include "fsrc/limited/tobit_forms.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/double_hurdle_predictions.h"
#include "fsrc/limited/limited_options.h"
#include "fsrc/limited/limited_reports.h"
#include "fsrc/limited/tobit_het_effects.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits the limited dependent variable forms whose search runs in their own parameters and turns
// the solution into stored and printed results. The Take functions copy the command's variable
// lists into LimitedCommand, and FitExtendedLimitedModel then builds start values and searches.
// CovarianceOfExtendedLimitedModel evaluates once more at the solution and fills est, Vb, sigma
// and logL, which the later functions read, so it must come before them. The shared prediction
// routine takes its inputs from global records, which are overwritten for the call and put back
// afterwards. One variance list outlives a command in KeptHeteroscedasticityList.
constexpr int kSigmaLabelSlot = 901;
constexpr int kRatioLabelSlot = 902;
constexpr int kGammaLabelSlot = 903;
// Block numbers for the coefficient table of the non-extended forms. PublishExtendedTobit numbers
// its own blocks 1 to 6 with literals, so a change here does not reach it.
constexpr int kPrimaryBlock = 1;
constexpr int kHetBlock = 2;
constexpr int kLognormalBlock = 3;
constexpr int kSigmaBlock = 4;

// The ;Het list kept between commands.
std::vector<int> KeptHeteroscedasticityList;

// The scale takes the last place, and the joint form has the ratio s12/s22 just before it. With K
// = 3 and two z columns this gives 6 parameters, or 7 when joint, with the ratio at 6 and the
// scale at 7. The extended form counts through its sample, so K, nh and nq must already be set
// there.
int Np(const LimitedCommand& cmd) {
  if (cmd.extended) return cmd.xs.Parameters();
  return cmd.K + static_cast<int>(cmd.z_list.size()) + (cmd.joint ? 2 : 1);
}

// Weighted least squares of y on the nz columns of z (by observation): the coefficients
// (1-based). false when the moments are singular.
bool SecondEquationStart(const CensoredRegressionSample& d, std::vector<double>& pi) {
  const int nz = d.nz;
  // A is filled as a packed triangle but read back below through an nz by nz view, so it needs the
  // full square plus the unused slot 0.
  std::vector<double> A(static_cast<std::size_t>(nz) * nz + 1, 0.0),
      c(static_cast<std::size_t>(nz) + 1, 0.0), work(c.size(), 0.0);
  for (int i = 0; i < d.N; ++i) {
    // Rows of z are stored by observation and count from 0, while the moments count from 1, hence
    // z[r - 1].
    const double* z = d.z.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(nz);
    const double w = d.w[static_cast<std::size_t>(i)];
    for (int r = 1; r <= nz; ++r) {
      c[static_cast<std::size_t>(r)] += w * z[r - 1] * d.y2[static_cast<std::size_t>(i)];
      for (int q = 1; q <= r; ++q)
        A[static_cast<std::size_t>(PackedIndex(r, q))] += w * z[r - 1] * z[q - 1];
    }
  }
  double logdet = 0.0;
  int status = 0;
  // The inversion works in place: A holds the weighted moments before the call and their inverse
  // after it.
  InvertPackedSymmetricMatrix(logdet, nz, A.data(), work.data(), 1, 0, status);
  if (status != 0) return false;
  pi.assign(static_cast<std::size_t>(nz) + 1, 0.0);
  const Mat1<const double> ainv(A, nz, nz);
  for (int r = 1; r <= nz; ++r)
    for (int q = 1; q <= nz; ++q)
      pi[static_cast<std::size_t>(r)] += ainv(r, q) * c[static_cast<std::size_t>(q)];
  return true;
}

// dc/dv of the reported c = sqrt(e^v - 1): (c^2 + 1)/(2c).
double LognormalSlope(double c) {
  // From c^2 = e^v - 1 follows 2c dc = e^v dv, and e^v is c^2 + 1. At c = 0.5 the slope is 1.25. c
  // must not be zero, since it is the divisor.
  return (c * c + 1.0) / (2.0 * c);
}

}  // namespace

// The first list given stays the kept one: if a command brings list A and a later one list B, the
// later command uses B, but the next command without a list gets A again. An empty result switches
// het off.
void TakeHeteroscedasticityList(LimitedCommand& cmd) {
  const ModelVariableListRecord& M = ModelVariableList;
  std::vector<int> given;
  // The entries hold the dependent variable, then the regressors, then this list, so with three
  // regressors its first variable is entry 5.
  for (int j = 1; j <= M.instrument_count; ++j) given.push_back(M.entry[At(1 + M.rhs_count + j)]);
  if (given.empty())
    given = KeptHeteroscedasticityList;
  else if (KeptHeteroscedasticityList.empty())
    KeptHeteroscedasticityList = given;
  cmd.het = !given.empty();
  cmd.z_list = given;
}

// Must follow TakeHeteroscedasticityList, because nh is taken from the z_list left there. The
// three sizes set at the end decide the parameter count and with it every position in the
// parameter vector.
void TakeExtendedTobitForm(LimitedCommand& cmd) {
  const LimitedOptionsRecord& o = cmd.keys;
  cmd.extended = true;
  // Clearing het keeps this form out of the branches for the plain heteroscedastic tobit. The
  // variance variables stay in z_list and are counted by nh instead.
  cmd.het = false;
  ExtendedTobitSample& xs = cmd.xs;
  xs.hurdle = o.hurdle != 0;
  // Form word 2 at 1 (the shared readings of ;Tie and of the quadrature keys, and the
  // closing steps for the random parameters' ;Cor, set it) correlates them too.
  xs.correlated = xs.hurdle && (o.correlated != 0 || ModelCommandSwitches.form(2) == 1);
  xs.ihs = o.ihs != 0;
  cmd.hurdle_list.clear();
  if (xs.hurdle) {
    for (int j = 1; j <= o.hurdle_count; ++j)
      cmd.hurdle_list.push_back(o.hurdle_list[static_cast<std::size_t>(j)]);
    // Without a list the hurdle takes the regressors.
    if (cmd.hurdle_list.empty())
      for (int k = 1; k <= ModelVariableList.rhs_count; ++k)
        cmd.hurdle_list.push_back(ModelVariableList.entry[At(1 + k)]);
  }
  xs.K = ModelVariableList.rhs_count;
  xs.nh = static_cast<int>(cmd.z_list.size());
  xs.nq = static_cast<int>(cmd.hurdle_list.size());
}

// The extended tobit's sample and start values: least squares for b and sigma, 0 for the
// variance function, a probit of y > 0 on the hurdle list, rho 0.0001, theta 0.01.
bool StartExtendedTobit(LimitedCommand& cmd, std::vector<double>& p) {
  const CensoredRegressionSample& d = cmd.d;
  ExtendedTobitSample& xs = cmd.xs;
  const int K = cmd.K;
  // The extended criterion works on its own sample record, so the data already loaded for the
  // censored regression are handed over here.
  xs.N = d.N;
  xs.y = d.y;
  xs.w = d.w;
  xs.x = d.x;
  xs.z = d.z;
  xs.v.clear();
  // The hurdle variables are not in the loaded sample, so they are gathered by a walk over the
  // observations. Each observation appends nq values, which leaves v stored row by row; clearing
  // it first keeps an earlier fit's rows out.
  if (xs.hurdle)
    WalkSampleSlots(cmd.hurdle_list, d.N, [&](int, int, const double* X) {
      for (int v : cmd.hurdle_list) xs.v.push_back(X[v]);
      return true;
    });
  const int np = xs.Parameters();
  p.assign(static_cast<std::size_t>(np) + 2, 0.0);
  for (int k = 1; k <= K; ++k)
    p[static_cast<std::size_t>(k)] = cmd.ols[static_cast<std::size_t>(k)];
  p[static_cast<std::size_t>(K) + 1] = cmd.s0;
  // Here at is the last position filled so far. With K = 3, nh = 2, nq = 4 and both extra
  // parameters, sigma is 4, the variance terms 5 and 6, the hurdle 7 to 10, rho 11 and theta 12.
  // The variance terms keep the 0 from the assign above.
  int at = K + 1 + xs.nh;
  if (xs.hurdle) {
    const int nq = xs.nq;
    // The list is passed counting from 1, so a 0 fills the unused first slot.
    std::vector<int> list(1, 0);
    list.insert(list.end(), cmd.hurdle_list.begin(), cmd.hurdle_list.end());
    std::vector<double> a(static_cast<std::size_t>(nq) + 2, 0.0),
        V(static_cast<std::size_t>(nq) * nq + 2, 0.0), g(a.size()), step(a.size()), xbar(a.size());
    double ybar = 0.0, logL = 0.0, logL0 = 0.0;
    // The variable goes in as the choice of start model and is tested afterwards as the outcome,
    // where anything but 0 ends the start.
    int type = kStartProbitPositive;
    FitStartValueModel(cmd.controls.y_variable, list.data(), nq, a.data(), V.data(), g.data(),
                       step.data(), xbar.data(), ybar, logL, logL0, type);
    if (type != 0) return false;
    for (int j = 1; j <= nq; ++j)
      p[static_cast<std::size_t>(at + j)] = a[static_cast<std::size_t>(j)];
    at += nq;
    // The increment comes first, so at rests on rho and theta lands in the next place; without
    // rho, theta directly follows the hurdle coefficients.
    if (xs.correlated) p[static_cast<std::size_t>(++at)] = 1e-4;
  }
  if (xs.ihs) p[static_cast<std::size_t>(at) + 1] = 0.01;
  return true;
}

// Two dependent variables lead the entries, so y2 is entry 2 and the z variables start after
// lhs_count + rhs_count. With three regressors the first z is entry 6.
void TakeJointEquation(LimitedCommand& cmd) {
  const ModelVariableListRecord& M = ModelVariableList;
  cmd.joint = true;
  cmd.y2_variable = M.entry[At(2)];
  cmd.z_list.clear();
  for (int j = 1; j <= M.instrument_count; ++j)
    cmd.z_list.push_back(M.entry[At(M.lhs_count + M.rhs_count + j)]);
}

// Reads the ratio and the scale from the last two places of est, so it is meaningful only after
// the covariance step. With ratio 0.5, sigma2^2 = 4 and s = 1, c is 2, sigma1^2 is 1 + 1 = 2 and
// rho is 2 / sqrt(8) = 0.707.
std::vector<std::string> JointTobitLines(const LimitedCommand& cmd) {
  if (!cmd.joint) return {};
  const int np = cmd.np;
  EngineName y2;
  GetVariableName(cmd.y2_variable, y2);
  // c = (s12/s22) sigma2^2, sigma1^2 = |c (s12/s22)| + s[e1:e2]^2.
  const double ratio = cmd.est[static_cast<std::size_t>(np - 1)];
  const double s = cmd.est[static_cast<std::size_t>(np)];
  const double s22 = cmd.d.y2_variance;
  const double c = ratio * s22;
  const double s11 = std::fabs(c * ratio) + s * s;
  // Because s^2 is added to the explained part of sigma1^2, rho cannot leave the range -1 to 1. A
  // zero variance product gives rho 0 instead of a division by zero.
  const double rho = s11 * s22 > 0.0 ? c / std::sqrt(s11 * s22) : 0.0;
  return {recio::FormatLine("(A33,A8)",
                            {"Tobit fit jointly with model for ", std::string(y2.padded())}),
          "Variance estimates:", recio::FormatLine("(10X,A18,F12.4)", {"Sigma-squared(1) =", s11}),
          recio::FormatLine("(10X,A18,F12.4)", {"Sigma-squared(2) =", s22}),
          recio::FormatLine("(10X,A18,F12.4)", {"Rho              =", rho})};
}

// Changes cmd.ols as well as setting s0, so it must run before FitExtendedLimitedModel takes its
// start from least squares.
bool StartLognormalVariance(LimitedCommand& cmd) {
  const CensoredRegressionSample& d = cmd.d;
  const int K = cmd.K;
  int err = 0;
  for (int i = 0; i < d.N; ++i) {
    // The test is for a positive value, so a NaN is refused along with zero and negative values.
    if (d.y[static_cast<std::size_t>(i)] > 0.0) continue;
    SetExitCode(ExitCode::kSettingUp);
    ReportError(45, err);
    return false;
  }
  // The coefficients are read through the command on each call, so calls made after the constant
  // is raised return the raised means.
  const auto mean = [&](int i) {
    double m = 0.0;
    for (int k = 1; k <= K; ++k)
      m += cmd.ols[static_cast<std::size_t>(k)] *
           d.x[static_cast<std::size_t>(i) * static_cast<std::size_t>(K) + k - 1];
    return m;
  };
  // The lognormal needs a positive mean at every observation: when least squares predicts one
  // that is not, the constant (if there is one) starts high enough that the lowest mean is a
  // tenth of the mean of y.
  const auto one = std::find(cmd.list.begin() + 1, cmd.list.end(), 1);
  // Slot 0 of the list is unused, so the search starts at 1 and the distance from begin() is the
  // coefficient's own index.
  if (one != cmd.list.end() && d.N > 0) {
    double lowest = mean(0);
    for (int i = 1; i < d.N; ++i) lowest = std::min(lowest, mean(i));
    // With a mean of y of 5 and a lowest prediction of -2, the constant rises by 0.5 + 2 = 2.5 and
    // the lowest prediction becomes 0.5. When the lowest is already positive, least squares
    // stands.
    if (lowest <= 0.0)
      cmd.ols[static_cast<std::size_t>(one - cmd.list.begin())] += 0.1 * cmd.ybar - lowest;
  }
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < d.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const double m = mean(i);
    // At or above the upper limit y does not show the true residual, and a zero mean cannot divide
    // it, so both kinds are left out of the average.
    if (d.y[u] >= d.upper[u] || m == 0.0) continue;
    const double r = (d.y[u] - m) / m;
    sum += r * r;
    ++count;
  }
  // This inverts c = sqrt(e^v - 1), with the root mean square relative residual as c. A mean
  // square of 0.25 gives v = ln 1.25 = 0.223. When no observation counts, the mean square is taken
  // as 1 and v starts at ln 2.
  cmd.s0 = std::log(1.0 + (count > 0 ? sum / count : 1.0));
  return true;
}

// On success p and b hold the solution and F the minimised criterion; np and restrictions also
// stay in the command for the covariance step. The start values are built in layers, each
// overwriting part of the one before, so their order matters.
bool FitExtendedLimitedModel(LimitedCommand& cmd) {
  int err = 0;
  const int K = cmd.K;
  const int np = Np(cmd);
  CensoredRegressionSample& d = cmd.d;
  d.het = cmd.het;
  cmd.np = np;
  // Least squares for b, gamma = 0, and s (the tobit) or v0 (the lognormal).
  cmd.StartFromLeastSquares(np);
  std::vector<double>& p = cmd.p;
  if (cmd.extended && !StartExtendedTobit(cmd, p)) return false;
  d.joint = cmd.joint;
  // The second equation's coefficients take places K + 1 to K + nz, where the heteroscedastic form
  // has gamma. The ratio and the scale after them keep their first start values.
  if (cmd.joint) {
    // The second equation by least squares; rho starts at 0.
    std::vector<double> pi;
    if (!SecondEquationStart(d, pi)) {
      SetExitCode(ExitCode::kSingularMatrix);
      ReportError(131, err);
      return false;
    }
    for (int j = 1; j <= d.nz; ++j)
      p[static_cast<std::size_t>(K + j)] = pi[static_cast<std::size_t>(j)];
  }
  FreeParameterSearch& search = cmd.restrictions;
  // The code and the data must change together, since the extended criterion reads an
  // ExtendedTobitSample and the other two a CensoredRegressionSample.
  search.code = cmd.lognormal  ? kLognormalCriterionCode
                : cmd.extended ? kExtendedTobitCriterionCode
                               : kCensoredRegressionCriterionCode;
  if (cmd.extended)
    search.data = cmd.xs;
  else
    search.data = d;
  search.n = np;
  if (!SetUpFreeParameters(search, p.data())) return false;
  cmd.restricted = search.restricted;
  // The extended form has sigma right after b, because the hurdle, rho and theta follow it; in the
  // other forms the scale is last.
  const int scale_at = cmd.extended ? cmd.K + 1 : np;
  // Tested after the free parameters are set up, when p has passed through the command's own start
  // values. The negated comparison also catches NaN. A restricted search is let through without
  // this test.
  if (!(p[static_cast<std::size_t>(scale_at)] > 0.0) && !search.restricted) {
    ReportError(141, err);
    return false;
  }
  int status = 0;
  // The heteroscedastic and joint tobits search by DFP; the lognormal by BHHH on its outer
  // products (its line searches meet means that are not positive less often).
  const RestoreOnExit method(OptimizerSettings.method,
                             ChosenOptimizerMethod(cmd.lognormal  ? kMethodBhhh
                                                   : cmd.extended ? kMethodBfgs
                                                                  : kMethodDfp));
  // The method chosen above is in force until this function returns, and then the previous setting
  // comes back. A failed search leaves cmd.b as it was.
  RunFreeParameterSearch(search, p.data(), cmd.F, status);
  if (status != 0) return false;
  cmd.b = p;
  return true;
}

// Needs the p, np and restrictions left by a successful fit. p stays in the search's parameters,
// while est and Vb become the reported ones.
bool CovarianceOfExtendedLimitedModel(LimitedCommand& cmd) {
  const int np = cmd.np;
  CensoredRegressionSample& d = cmd.d;
  cmd.logl_obs = FindVariable(EngineName("LOGL_OBS"));
  cmd.clustered =
      ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0;
  // The flags must be set before the evaluation below, because that pass is the one that fills the
  // per-observation terms and scores. Variable numbers of 1 or less do not count as a place to
  // store the log likelihoods.
  d.keep_terms = cmd.logl_obs > 1;
  d.keep_scores = cmd.clustered;
  cmd.xs.keep_terms = d.keep_terms;
  cmd.xs.keep_scores = d.keep_scores;
  // The exit code is set ahead of each step that can fail, so an early return already carries the
  // right one; success replaces it last.
  SetExitCode(ExitCode::kCriterionNotComputable);
  std::vector<double> g(static_cast<std::size_t>(np) + 4, 0.0), H(cmd.square + 1, 0.0);
  int err = 0;
  EvaluateReportedParameters(cmd.restrictions, {.curvature = true}, cmd.p.data(), cmd.F, g.data(),
                             H.data(), err);
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  int singular = 0;
  InvertOverFreeParameters(cmd.restrictions, H.data(), 1, 143, singular);
  if (singular != 0) return false;
  SetExitCode(ExitCode::kFinished);
  // Takes H as already inverted, so it must stay below the inversion.
  StoreLmStatistic(g.data(), H.data(), np);
  cmd.est.assign(cmd.p.begin(), cmd.p.begin() + np + 1);
  cmd.Vb.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(np) * np + 1);
  if (cmd.lognormal) {
    // v is reported as c = sqrt(e^v - 1), its variance carried by (dc/dv)^2.
    const double v = cmd.est[static_cast<std::size_t>(np)];
    // expm1 keeps the digits that e^v - 1 would lose for a small v. With v = 0.223, c is 0.5 and
    // the slope 1.25, so the variance grows by 1.5625.
    const double c = std::sqrt(std::expm1(v));
    const double slope = LognormalSlope(c);
    cmd.est[static_cast<std::size_t>(np)] = c;
    const Mat1<double> vb(cmd.Vb, np, np);
    // At j = np both lines hit the same diagonal element, which gives it the squared slope, while
    // each covariance with another parameter is scaled once.
    for (int j = 1; j <= np; ++j) {
      vb(np, j) *= slope;
      vb(j, np) *= slope;
    }
  }
  cmd.sigma = cmd.est[static_cast<std::size_t>(cmd.extended ? cmd.K + 1 : np)];
  // The search minimises the negative log likelihood, hence the sign.
  cmd.logL = -cmd.F;
  cmd.nonlimit = d.nonlimit;
  if (cmd.extended)
    cmd.nonlimit =
        static_cast<int>(std::count_if(d.y.begin(), d.y.end(), [](double y) { return y > 0.0; }));
  return true;
}

// Uses the terms and scores filled during the covariance step, and returns at once when neither
// was asked for.
void KeepExtendedObservationTerms(LimitedCommand& cmd) {
  const CensoredRegressionSample& d = cmd.d;
  const int np = cmd.np;
  if (!d.keep_terms && !d.keep_scores) return;
  // The extended tobit keeps each observation's ln L unweighted, and its own scores.
  const std::vector<double>& term = cmd.extended ? cmd.xs.term : d.term;
  const std::vector<double>& score = cmd.extended ? cmd.xs.score : d.score;
  // For the lognormal cmd.sigma already holds c, which is what the slope expects. The other forms
  // use 1, so the division below leaves their scores alone.
  const double slope = cmd.lognormal ? LognormalSlope(cmd.sigma) : 1.0;
  StoreObservationTerms(d.N, d.keep_terms ? cmd.logl_obs : 0, cmd.clustered, np,
                        [&](int k, ObservationTermsOut& out) {
                          // The observation number k counts from 1 and the arrays from 0.
                          const auto i = static_cast<std::size_t>(k - 1);
                          out.logl = term[i];
                          // A NaN term marks an observation with no log likelihood to store.
                          out.store = !std::isnan(term[i]);
                          if (cmd.clustered) {
                            const double* s = score.data() + i * static_cast<std::size_t>(np);
                            // The stored scores are unweighted, so the weight is applied here,
                            // before they go into the cluster sums.
                            for (int j = 1; j <= np; ++j) out.g[j] = d.w[i] * s[j - 1];
                            // The lognormal's score in c: the score in v times dv/dc.
                            out.g[np] /= slope;
                          }
                          return true;
                        });
}

// Uses est and sigma, so it follows the covariance step. The extended form also gets an empty
// result, because its het flag is off.
std::vector<double> HeteroscedasticScales(const LimitedCommand& cmd) {
  std::vector<double> scales;
  if (!cmd.het) return scales;
  const CensoredRegressionSample& d = cmd.d;
  const int K = cmd.K, nz = d.nz;
  scales.resize(static_cast<std::size_t>(d.N));
  for (int i = 0; i < d.N; ++i) {
    double t = 0.0;
    for (int j = 1; j <= nz; ++j)
      t += cmd.est[static_cast<std::size_t>(K + j)] *
           d.z[static_cast<std::size_t>(i) * static_cast<std::size_t>(nz) + j - 1];
    // The exponent is bounded by the same limit as in the marginal effects, so both work with the
    // same scale and exp cannot run away. Within the limit, sigma = 1.5 and gamma'z = ln 2 give a
    // scale of 3.
    t = std::clamp(t, -kVarianceExponentLimit, kVarianceExponentLimit);
    scales[static_cast<std::size_t>(i)] = cmd.sigma * std::exp(t);
  }
  return scales;
}

namespace {

// The predictions through the shared routine: kind 3 (censored; with ;Het the variance list
// after the regressors), 4 (truncated), 13 (grouped, by the cells' limits) or 10 (lognormal).
void RunLimitedPredictions(const LimitedCommand& cmd) {
  const LimitedModelControlsRecord& c = cmd.controls;
  const int K = cmd.K;
  const int nz = cmd.het ? static_cast<int>(cmd.z_list.size()) : 0;
  // The list has the same order as the coefficients: regressors first, then the variance
  // variables. Both arrays get two spare zeros at the end.
  std::vector<int> list(cmd.list.begin(), cmd.list.begin() + K + 1);
  list.insert(list.end(), cmd.z_list.begin(), cmd.z_list.end());
  list.resize(list.size() + 2, 0);
  std::vector<double> b(cmd.est);
  b.resize(b.size() + 2, 0.0);
  const int kind = cmd.lognormal    ? kPredictThresholdProbability
                   : cmd.grouped    ? kPredictIntervalRegression
                   : cmd.truncation ? kPredictTruncated
                                    : kPredictCensored;
  // The lognormal's sigma is c, and ln(1 + c^2) takes it back to v, so the routine gets sqrt(v),
  // the standard deviation of ln y. For c = 0.5 that is 0.472.
  PredictionParameters[1] =
      cmd.lognormal ? std::sqrt(std::log1p(cmd.sigma * cmd.sigma)) : cmd.sigma;
  // An infinite limit (+-1e10) goes over as one the predictions treat as infinite: read as a
  // finite number it would add (1 - Phi(7.9)) 1e10 to E[y].
  PredictionParameters[3] = c.L <= -kInfiniteLimit ? -kFramedLimit : c.L;
  PredictionParameters[4] = c.U >= kInfiniteLimit ? kFramedLimit : c.U;
  PredictionLimits limits;
  if (cmd.grouped) {
    // The framed limits of the cells: T(j) and T(j + 1) bound cell j.
    limits.value[1] = -kFramedLimit;
    for (int j = 1; j <= cmd.cut_count; ++j)
      limits.value[static_cast<std::size_t>(j) + 1] = cmd.cut_values[static_cast<std::size_t>(j)];
    limits.value[static_cast<std::size_t>(cmd.cut_count) + 2] = kFramedLimit;
    // A limit given by a variable is that variable's value at the observation.
    limits.variables.assign(static_cast<std::size_t>(cmd.cut_count) + 3, 0);
    for (int j = 1; j <= cmd.cut_count; ++j)
      limits.variables[static_cast<std::size_t>(j) + 1] =
          cmd.cut_variables[static_cast<std::size_t>(j)];
  }
  // The routine reads these words with meanings of its own for this call: instrument_count carries
  // the prediction kind, and first_variable and variant_word the variables of the upper and lower
  // limits. The named guards must live past the call; an unnamed one would restore its word before
  // the routine ran.
  ModelVariableListRecord& M = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const RestoreOnExit y_word(M.lhs_count, c.y_variable);
  const RestoreOnExit k_word(M.rhs_count, K);
  const RestoreOnExit kind_word(M.instrument_count, kind);
  const RestoreOnExit a_word(M.first_variable, c.upper_variable);
  const RestoreOnExit b_word(M.variant_word, c.lower_variable);
  const RestoreOnExit form2(S.form(2), 0);
  const RestoreOnExit form4(S.form(4), nz);
  const RestoreOnExit form5(S.form(5), cmd.het ? 1 : 0);
  const std::vector<double> none(static_cast<std::size_t>(K) * K + 1, 0.0);
  ComputePredictionsAndResiduals(list.data(), b.data(), none.data(), &limits);
}

}  // namespace

// Opens the shared prediction call to the plain forms; it needs est and sigma already filled.
void KeepLimitedPredictions(const LimitedCommand& cmd) {
  RunLimitedPredictions(cmd);
}

namespace {

// The extended tobit's table and stored results: b, sigma, the variance function, the hurdle,
// rho and theta in their blocks; RHO and GAMMA.
void PublishExtendedTobit(LimitedCommand& cmd) {
  // Codes and label names are appended in parameter order after an unused slot 0, so codes.size()
  // is always the position of the next parameter. A block added out of order would shift every
  // name after it.
  const ExtendedTobitSample& xs = cmd.xs;
  const int K = cmd.K, np = cmd.np;
  EstimationResult r;
  r.b.assign(cmd.est.begin(), cmd.est.begin() + np + 1);
  r.V = cmd.Vb;
  r.codes.assign(1, 0);
  r.labels.names.assign(1, EngineName());
  const auto add = [&](int code, const EngineName& name) {
    r.codes.push_back(code);
    r.labels.names.push_back(name);
  };
  const auto variable = [&](int v) {
    EngineName name;
    GetVariableName(v, name);
    add(v, name);
  };
  r.blocks = {{1, kPrimaryBlock, "Primary Index Equation for Model"}};
  for (int k = 1; k <= K; ++k) variable(cmd.list[static_cast<std::size_t>(k)]);
  r.blocks.push_back({K + 1, 2, "Disturbance standard deviation"});
  add(kSigmaLabelSlot, EngineName("SIGMA"));
  r.label_slots = {{kSigmaLabelSlot, "Sigma"}};
  if (xs.nh > 0) r.blocks.push_back({K + 2, 3, "Heteroscedasticity terms in disturbance variance"});
  for (int v : cmd.z_list) variable(v);
  if (xs.hurdle) {
    r.blocks.push_back({K + 2 + xs.nh, 4, "Hurdle Equation for IHS/Hurdle Model"});
    for (int v : cmd.hurdle_list) variable(v);
  }
  double rho = 0.0, theta = 0.0;
  if (xs.hurdle && xs.correlated) {
    // Must be read before add(), which moves codes.size() on. With K = 3, nh = 2 and nq = 4 the
    // size is 11, which is rho's place in est.
    rho = cmd.est[r.codes.size()];
    r.blocks.push_back(
        {static_cast<int>(r.codes.size()), 5, "Correlation Between Hurdle and Latent Regression"});
    r.label_slots.push_back({kRatioLabelSlot, "Rho(u,e)"});
    add(kRatioLabelSlot, EngineName("RHO"));
  }
  if (xs.ihs) {
    theta = cmd.est[r.codes.size()];
    r.blocks.push_back(
        {static_cast<int>(r.codes.size()), 6, "Parameter for inverse hyperbolic sine"});
    r.label_slots.push_back({kGammaLabelSlot, "Gamma"});
    add(kGammaLabelSlot, EngineName("GAMMA"));
  }
  // The means of the regressors and of the other lists' variables.
  r.aux.assign(static_cast<std::size_t>(np) + 1, 0.0);
  for (int k = 1; k <= K; ++k)
    r.aux[static_cast<std::size_t>(k)] = cmd.means[static_cast<std::size_t>(k)];
  SetLimitedScalars(r, cmd.sigma, cmd.sdy, cmd.ybar, K, cmd.d.N, cmd.logL,
                    {{kScalarRho, rho}, {kScalarTheta, theta, "GAMMA"}});
  r.table_entry.label = "Tobit   ";
  r.table_entry.statistics = {{"Log-L   ", cmd.logL}};
  r.exit_code.reset();
  // The listing is handed r.V when it is called, so it works with the covariance as publishing
  // left it, including any cluster correction.
  PublishEstimates(r, [&] { ListDoubleHurdlePredictions(cmd, r.V); });
}

}  // namespace

void PublishExtendedLimitedResult(LimitedCommand& cmd) {
  if (cmd.extended) {
    PublishExtendedTobit(cmd);
    return;
  }
  const int K = cmd.K;
  const int np = cmd.np;
  const int nz = static_cast<int>(cmd.z_list.size());
  const CensoredRegressionSample& d = cmd.d;
  // Codes are variable numbers for coefficients and label slots for the ratio and the scale, which
  // have no variable behind them.
  std::vector<int> codes(static_cast<std::size_t>(np) + 2, 0);
  if (cmd.joint) codes[static_cast<std::size_t>(np - 1)] = kRatioLabelSlot;
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = cmd.list[static_cast<std::size_t>(k)];
  for (int j = 1; j <= nz; ++j)
    codes[static_cast<std::size_t>(K + j)] = cmd.z_list[static_cast<std::size_t>(j - 1)];
  codes[static_cast<std::size_t>(np)] = kSigmaLabelSlot;
  EstimationResult r;
  r.b.assign(cmd.est.begin(), cmd.est.begin() + np + 1);
  r.V = cmd.Vb;
  r.codes = codes;
  // The means of the regressors and of the variance list's variables.
  r.aux.assign(static_cast<std::size_t>(np) + 1, 0.0);
  for (int k = 1; k <= K; ++k)
    r.aux[static_cast<std::size_t>(k)] = cmd.means[static_cast<std::size_t>(k)];
  // These means are unweighted, and an empty sample leaves them at 0.
  for (int j = 1; j <= nz && d.N > 0; ++j) {
    double sum = 0.0;
    for (int i = 0; i < d.N; ++i)
      sum += d.z[static_cast<std::size_t>(i) * static_cast<std::size_t>(nz) + j - 1];
    r.aux[static_cast<std::size_t>(K + j)] = sum / d.N;
  }
  r.label_slots = {{kSigmaLabelSlot, cmd.joint ? "s[e1:e2]" : "Sigma"}};
  r.blocks = {{1, kPrimaryBlock, "Primary Index Equation for Model"}};
  if (cmd.het) r.blocks.push_back({K + 1, kHetBlock, "Heteroscedasticity Term"});
  if (cmd.joint) {
    r.label_slots.push_back({kRatioLabelSlot, "s12/s22"});
    r.blocks.push_back({K + 1, kHetBlock, "Regression Equation"});
    r.blocks.push_back({np - 1, kLognormalBlock, "Variance parameters"});
    // B and VARB hold b and sigma; PI2 the second equation.
    r.stored.b.assign(cmd.est.begin(), cmd.est.begin() + K + 1);
    // Sigma moves from place np to K + 1, right after b, which skips the second equation and the
    // ratio.
    r.stored.b.push_back(cmd.est[static_cast<std::size_t>(np)]);
    // VARB from the covariance as the table used it (after any cluster correction).
    r.after_table = [K, np](EstimationResult& table) {
      table.stored.V.assign(static_cast<std::size_t>(K + 1) * static_cast<std::size_t>(K + 1) + 1,
                            0.0);
      // Maps a stored index to its place in the full covariance. With K = 3 and np = 7, indexes 1
      // to 3 stay and 4 becomes 7, so sigma's row and column are picked from the end.
      const auto full = [&](int i) { return i <= K ? i : np; };
      for (int i = 1; i <= K + 1; ++i)
        for (int j = 1; j <= K + 1; ++j)
          table.stored.V[static_cast<std::size_t>((i - 1) * (K + 1) + j)] =
              table.V[static_cast<std::size_t>((full(i) - 1) * np + full(j))];
    };
    r.stored.k = K + 1;
    // The ;Table= entry keeps every parameter.
    r.table_entry.k = np;
    r.table_entry.b = cmd.est;
    r.table_entry.V = cmd.Vb;
    r.stored.third_name = "PI2";
    // The copy starts one place early, at K, so that the second equation's first coefficient lands
    // at index 1; the stray value in slot 0 is then cleared.
    r.stored.third.assign(cmd.est.begin() + K, cmd.est.begin() + K + nz + 1);
    r.stored.third[0] = 0.0;
  } else if (cmd.lognormal)
    r.blocks.push_back({np, kLognormalBlock, "Variance for lognormal distribution"});
  else
    r.blocks.push_back({np, kSigmaBlock, "Disturbance standard deviation"});
  // The count of nonlimit observations travels in the theta scalar's place under the name
  // NONLIMTS.
  SetLimitedScalars(r, cmd.sigma, cmd.sdy, cmd.ybar, K, d.N, cmd.logL,
                    {{kScalarTheta, static_cast<double>(cmd.nonlimit), "NONLIMTS"}});
  // The names must match the stored vector, which for the joint form is b and one scale; the other
  // forms store all np parameters.
  if (cmd.joint) {
    r.labels.names.assign(static_cast<std::size_t>(K) + 2, EngineName());
    for (int k = 1; k <= K; ++k)
      GetVariableName(codes[static_cast<std::size_t>(k)],
                      r.labels.names[static_cast<std::size_t>(k)]);
    r.labels.names[static_cast<std::size_t>(K) + 1] = EngineName("S1_2");
  } else {
    r.labels.names.assign(static_cast<std::size_t>(np) + 1, EngineName());
    for (int k = 1; k < np; ++k)
      GetVariableName(codes[static_cast<std::size_t>(k)],
                      r.labels.names[static_cast<std::size_t>(k)]);
    r.labels.names[static_cast<std::size_t>(np)] = EngineName("SIGMA");
  }
  r.table_entry.label = cmd.lognormal ? "Lognorml" : "Tobit   ";
  r.table_entry.statistics = {{"Log-L   ", cmd.logL}};
  r.exit_code.reset();
  // The effects get r.V and not cmd.Vb, so they see the covariance as publishing left it. They
  // need the heteroscedastic form and the marginal effects switch; the joint form gets no
  // predictions.
  PublishEstimates(r, [&] {
    if (cmd.het && ModelCommandSwitches.Word(kMarketsPosition) != 0)
      ReportHeteroscedasticTobitEffects(cmd, r.V);
    if (!cmd.joint) RunLimitedPredictions(cmd);
  });
}

}  // namespace tbk
