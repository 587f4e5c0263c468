// The probit with an endogenous continuous regressor (see probit_endogenous_rhs.h).
#include "fsrc/choice/probit_endogenous_rhs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/probit_partial_effects.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a probit and a linear regression jointly and publishes the result. FitProbitEndogenousRhs
// loads the sample, takes start values from two separate fits and calls FitProbitIv, whose
// optimizer reaches the likelihood through the criterion code and the sample passed as data. The
// search works on (beta, gamma*, ln theta, t), and ToReportedForm turns its result into (beta,
// gamma, sigma, rho) only after the fit and the observation terms are done. Vectors are 1-based
// with slot 0 unused, except the sample's arrays and the pointers given to
// ProbitEndogenousRhsTerms, which count from 0.
constexpr double kLnTwoPi = 1.8378770664093454836;
constexpr int kSingularError = 143;
constexpr int kSigmaSlot = 901;
constexpr int kRhoSlot = 902;
constexpr int kProbitBlock = 1;
constexpr int kRegressionBlock = 2;
constexpr int kSigmaBlock = 3;
constexpr int kRhoBlock = 4;

}  // namespace

// The joint density is split into the density of y2 and the probability of y1 given y2's
// disturbance e, so one normal cdf is enough. The value and the derivatives are unweighted; the
// callers apply the weights.
double ProbitEndogenousRhsTerms(const ProbitEndogenousRhsSample& s, const double* p, int o,
                                double* G) {
  const int K = s.K, Kz = s.Kz;
  const double theta = std::exp(p[K + Kz]);
  const double t = p[K + Kz + 1];
  // The bound keeps et and its square finite. With an unbounded t above about 709, et would be
  // infinite and rho would become inf/inf.
  const double et = std::exp(std::clamp(t, -300.0, 300.0));
  // This is tanh(t/2), so an unbounded search over t keeps rho between -1 and 1: t = 0 gives 0,
  // and t = 2 gives 6.389/8.389 = 0.762.
  const double rho = (et - 1.0) / (et + 1.0);
  // For t beyond roughly 37 rho rounds to exactly 1 and 1 - rho^2 to 0; the floor then holds r at
  // 1e150 instead of infinity.
  const double r = 1.0 / std::sqrt(std::max(1.0 - rho * rho, 1e-300));
  const double* x = s.x.data() + Z(o) * Z(K);
  const double* z = s.z.data() + Z(o) * Z(Kz);
  double xb = 0.0, gz = 0.0;
  for (int k = 0; k < K; ++k) xb += p[k] * x[k];
  for (int k = 0; k < Kz; ++k) gz += p[K + k] * z[k];
  const double y2 = s.y2[Z(o)];
  const double e = theta * y2 - gz;
  const double a = (xb + rho * e) * r;
  // q is 1 for y1 = 1 and -1 for y1 = 0. As Phi(-a) = 1 - Phi(a), the single form Phi(q a) covers
  // both outcomes.
  const double q = 2.0 * s.y1[Z(o)] - 1.0;
  double pdf = 0.0, l0 = 0.0, l1 = 0.0;
  const double P = NormalCdfPdfMills(q * a, pdf, l0, l1);
  const double ell = std::log(P) + std::log(NormalPdf(e)) + std::log(theta);
  if (G == nullptr) return ell;
  // lambda is used as the derivative of ln Phi(q a) with respect to a; the gradient lines below
  // multiply it by the derivative of a in each parameter.
  const double lambda = q * l1;
  for (int k = 0; k < K; ++k) G[k] = lambda * r * x[k];
  // e falls by z for each unit of gamma*, so ln phi(e) contributes e z and the probit part -lambda
  // rho r z.
  for (int k = 0; k < Kz; ++k) G[K + k] = (e - rho * lambda * r) * z[k];
  // The bracket is the derivative with respect to theta, where e moves by y2; the leading theta
  // converts it to the derivative with respect to ln theta.
  G[K + Kz] = theta * (1.0 / theta + (rho * lambda * r - e) * y2);
  // The derivative of rho with respect to t, largest at t = 0, where it is 2/4 = 0.5.
  const double drho = 2.0 * et / ((1.0 + et) * (1.0 + et));
  // rho enters a twice, through rho e and through r, whose own derivative is rho r^3; the two
  // terms in the bracket are these two paths.
  G[K + Kz + 1] = lambda * r * (e + (rho * e + xb) * rho * r * r) * drho;
  return ell;
}

void EvaluateProbitEndogenousRhsLikelihood(const CriterionRequest& request,
                                           Vec1<const double> b_given, CriterionOutput& out,
                                           ProbitEndogenousRhsSample& s) {
  // FitProbitIv sets active just before its search, so a call with an unprepared sample ends here
  // with an error code instead of reading empty arrays.
  if (!s.active) {
    out.err = kCriterionNotComputable;
    return;
  }
  const int n = s.Parameters();
  const bool curvature = request.curvature;
  EvaluateOverFreeParameters(request, s.Restrictions(), b_given, out, n,
                             [&](const double* b, double& F, double* g, double* H) {
                               // b is 1-based and the terms function reads from 0, hence the shift
                               // by one.
                               const double* p = b + 1;
                               CriterionBlockSums total(n, curvature);
                               SumCriterionOverBlocks(
                                   s.N, total, [&](int first, int last, CriterionBlockSums& t) {
                                     // The scratch gradient belongs to this block alone, so blocks
                                     // never overwrite each other's derivatives.
                                     Vec G(Z(n), 0.0);
                                     for (int o = first; o < last; ++o) {
                                       const double w = s.w[Z(o)];
                                       // Besides saving work, the skip keeps an infinite log
                                       // likelihood term from turning into 0 times infinity, which
                                       // would make the whole sum NaN.
                                       if (w == 0.0) continue;
                                       // The optimizer minimizes, so F and g gather the negative
                                       // log likelihood; FitProbitEndogenousRhs flips the sign
                                       // back.
                                       t.F -= w * ProbitEndogenousRhsTerms(s, p, o, G.data());
                                       for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j - 1)];
                                       // H is the weighted sum of gradient outer products, in
                                       // which the minus sign of g cancels. The pointer is moved
                                       // back by one so that the 0-based G can be read with
                                       // 1-based indices.
                                       if (curvature)
                                         AddWeightedOuterProduct(t.H.data(), n, w, G.data() - 1);
                                     }
                                     return 0;
                                   });
                               total.CopyTo(F, g, H);
                               return 0;
                             });
}

namespace {

// The data pass: y1 (0 or 1, else 311), y2, the weights, x and z, and the means of x and z.
// False after a reported error (130: fewer observations than parameters).
bool LoadProbitIvSample(ProbitEndogenousRhsSample& s, int y1, int y2, const std::vector<int>& reg,
                        const std::vector<int>& inst, Vec& xmeans, Vec& zmeans) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int K = s.K, Kz = s.Kz;
  int err = 0;
  const int wv = L.weight_variable;
  const double scale = L.weight_scale;
  std::vector<int> slots{y1, y2};
  // A weight variable counts only when its number is above 1; otherwise each observation has
  // weight 1 times the scale. The lists are appended from their second element because slot 0 is
  // unused.
  if (wv > 1) slots.push_back(wv);
  slots.insert(slots.end(), reg.begin() + 1, reg.end());
  slots.insert(slots.end(), inst.begin() + 1, inst.end());
  bool bad = false;
  const int count = DataAreaShape.SampleCount;
  // X is indexed by variable number, so every variable read in the body has to be in slots. The
  // flag bad carries a wrong y1 out of the walk, and the error is reported afterwards.
  WalkSampleSlots(slots, count, [&](int, int, const double* X) {
    const double v = X[y1];
    if (v != 0.0 && v != 1.0) {
      bad = true;
      return false;
    }
    s.y1.push_back(v);
    s.y2.push_back(X[y2]);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    // Values are appended row by row, which is why the terms function finds observation o at
    // offset o K in x and o Kz in z.
    for (int k = 1; k <= K; ++k) {
      s.x.push_back(X[reg[Z(k)]]);
      xmeans[Z(k)] += X[reg[Z(k)]];
    }
    for (int k = 1; k <= Kz; ++k) {
      s.z.push_back(X[inst[Z(k)]]);
      zmeans[Z(k)] += X[inst[Z(k)]];
    }
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return false;
  }
  s.N = static_cast<int>(s.y1.size());
  // Equality is refused too: K = 3 and Kz = 4 make 9 parameters, so 9 observations fail and 10
  // pass. The test also keeps N = 0 away from the divisions below.
  if (s.N <= s.Parameters()) {
    ReportError(130, err);
    return false;
  }
  // These are plain averages over N, without the weights, unlike the mean of y2 taken later for
  // the restricted likelihood.
  for (double& m : xmeans) m /= s.N;
  for (double& m : zmeans) m /= s.N;
  return true;
}

// The estimates b (beta, gamma*, ln theta, t) and their covariance V (n x n by rows) as
// reported: br = (beta, gamma, sigma, rho), Vr = J V J' with J the map's Jacobian.
void ToReportedForm(int K, int Kz, const Vec& b, const Vec& V, Vec& br, Vec& Vr) {
  const int n = K + Kz + 2;
  const double sigma = std::exp(-b[Z(K + Kz + 1)]);
  const double t = b[Z(n)];
  const double et = std::exp(std::clamp(t, -300.0, 300.0));
  const double rho = (et - 1.0) / (et + 1.0);
  Vec Jm(Z(n * n + 1), 0.0);
  const Mat1<double> jac(Jm, n, n);
  // Starting from the identity lets beta and its covariance pass through unchanged.
  for (int i = 1; i <= n; ++i) jac(i, i) = 1.0;
  for (int i = 1; i <= Kz; ++i) {
    jac(K + i, K + i) = sigma;
    // gamma = gamma* exp(-ln theta) depends on two parameters, so its row has two entries. With
    // sigma = 2 and gamma* = 1.5, gamma is 3, with derivatives 2 for gamma* and -3 for ln theta.
    jac(K + i, K + Kz + 1) = -b[Z(K + i)] * sigma;
  }
  jac(K + Kz + 1, K + Kz + 1) = -sigma;
  jac(n, n) = 2.0 * et / ((1.0 + et) * (1.0 + et));
  Vr.assign(Z(n * n + 1), 0.0);
  ReportedCovariance(Jm, V, n, Vr);
  br.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) br[Z(k)] = b[Z(k)];
  for (int i = 1; i <= Kz; ++i) br[Z(K + i)] = b[Z(K + i)] * sigma;
  br[Z(K + Kz + 1)] = sigma;
  br[Z(n)] = rho;
}

// From the start values in b: the restrictions of the command (read into the fit's table t,
// which s then carries to the criterion), the fit and the covariance (the inverse of the outer
// products after DFP or BFGS), b and V (n x n by rows) expanded to all n parameters, F at the
// estimates. False when a stage failed (reported, EXITCODE set).
bool FitProbitIv(ProbitEndogenousRhsSample& s, ParameterRestrictionTable& t, Vec& b, Vec& V,
                 double& F) {
  const int n = s.Parameters();
  // The caller gives b room for a full matrix, and V takes the same size so that the free block
  // can later be expanded in place.
  const std::size_t big = b.size();
  int nfree = n;
  if (!TakeFreeStartValues(t, b, n, {}, nfree)) return false;
  // s holds only a pointer, so t must outlive each evaluation of the criterion.
  s.restrictions = &t;
  if (nfree < 1) {
    ReportFormNotAvailable("PROBIT;Rst with every parameter fixed");
    return false;
  }
  // This must come before the search, as the criterion refuses an inactive sample.
  s.active = true;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, nfree), .code = kProbitEndogenousRhsCriterionCode, .data = s});
  outcome.CopyEstimatesTo(b);
  F = outcome.criterion;
  if (outcome.status != 0) return false;
  // Newton and BHHH leave the inverse Hessian, the quasi-Newton methods their own matrix.
  V.assign(big, 0.0);
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), V.begin());
  if (outcome.curvature.form == SearchCurvatureForm::kQuasiNewton) {
    Vec H, gg;
    if (!InvertCurvatureAtEstimates(kProbitEndogenousRhsCriterionCode, s, nfree, big, b, H, gg, F,
                                    0))
      return false;
    // Only the nfree by nfree block and its unused slot 0 are meaningful here; the rest is
    // refilled with zeros up to the full size.
    V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
    V.resize(big, 0.0);
  }
  // This comes last because the inversion above still works on the free parameters alone.
  FinishFreeParameterFit(t, outcome.gradient, nfree, n, b, V);
  return true;
}

// LOGL_OBS and the cluster sums at the estimates b (1-based, all n parameters).
void KeepProbitIvObservationTerms(const ProbitEndogenousRhsSample& s, const Vec& b) {
  KeepChoiceObservationTerms(s.N, s.w.data(), s.Parameters(), DataAreaShape.SampleCount,
                             ClusterSampleSpecRecord::cluster() != 0, [&] {
                               return [&](int o, double& ell, Vec& G) {
                                 // Both b and G are 1-based here, so each is passed from its
                                 // second element.
                                 ell = ProbitEndogenousRhsTerms(s, b.data() + 1, o, G.data() + 1);
                                 return true;
                               };
                             });
}

}  // namespace

void FitProbitEndogenousRhs() {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  SetExitCode(ExitCode::kSettingUp);
  if (RefuseUnbuiltOptimizerSubcommand(
          "PROBIT;", {"LHS", "RHS", "INS", "RH2", "WTS", "MAR", "PAR", "TAB", "PRIN"}))
    return;
  ProbitEndogenousRhsSample s;
  const int y1 = L.Entry(1), y2 = L.Entry(2);
  s.K = L.rhs_count;
  s.Kz = L.instrument_count;
  const int K = s.K, Kz = s.Kz, n = s.Parameters();
  std::vector<int> reg(Z(K + 1), 0), inst(Z(Kz + 1), 0);
  // The variable list holds the left-hand variables, then the regressors, then the instruments:
  // with two on the left and K = 3, the regressors are entries 3 to 5 and the instruments start at
  // 6.
  for (int k = 1; k <= K; ++k) reg[Z(k)] = L.Entry(L.lhs_count + k);
  for (int k = 1; k <= Kz; ++k) inst[Z(k)] = L.Entry(L.lhs_count + K + k);
  Vec zmeans(Z(Kz + 1), 0.0), xmeans(Z(K + 1), 0.0);
  if (!LoadProbitIvSample(s, y1, y2, reg, inst, xmeans, zmeans)) return;
  EngineName y1name, y2name;
  GetVariableName(y1, y1name);
  GetVariableName(y2, y2name);

  // Start values: a probit of y1 on x; least squares of y2 on z, whose box and table are
  // written.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  double probit_logl = 0.0;
  {
    Vec bp(Z(K + 2), 0.0), Vp(Z(K * K + 1), 0.0), gp(Z(K + 2), 0.0), step(Z(K + 2), 0.0),
        xbar(Z(K + 2), 0.0);
    double ybar = 0.0, logl0 = 0.0;
    // type goes in as the kind of model and comes back as a status, where anything but 0 ends the
    // estimation.
    int type = kStartProbit;
    FitStartValueModel(y1, reg.data(), K, bp.data(), Vp.data(), gp.data(), step.data(), xbar.data(),
                       ybar, probit_logl, logl0, type);
    ClearPageBuffer();
    if (type != 0) return;
    for (int k = 1; k <= K; ++k) b[Z(k)] = bp[Z(k)];
  }
  double sw = 0.0, ybar2 = 0.0;
  for (int o = 0; o < s.N; ++o) {
    sw += s.w[Z(o)];
    ybar2 += s.w[Z(o)] * s.y2[Z(o)];
  }
  ybar2 /= sw;
  {
    LeastSquaresStartData d;
    d.N = s.N;
    d.width = Kz;
    d.K = Kz;
    d.x = s.z.data();
    d.w = s.w.data();
    d.y = s.y2;
    d.use.assign(Z(s.N), 1);
    WriteOutputLine(recio::FormatLine("('OLS Starting Values for ',A8,20X)", {y2name.padded()}));
    Vec g0(Z(Kz + 2), 0.0);
    if (!FitLeastSquaresStart(d, inst, y2name, zmeans, true, g0.data())) {
      SetExitCode(ExitCode::kSingularMatrix);
      return;
    }
    double rss = 0.0;
    for (int o = 0; o < s.N; ++o) {
      double e = s.y2[Z(o)];
      for (int k = 1; k <= Kz; ++k) e -= g0[Z(k)] * s.z[Z(o) * Z(Kz) + Z(k - 1)];
      rss += s.w[Z(o)] * e * e;
    }
    // The residual variance divides by the sum of weights less Kz, but by no less than 1, so a
    // small weight total cannot make the divisor zero or negative.
    const double sd = std::sqrt(rss / std::max(sw - Kz, 1.0));
    // Starts are put in the optimizer's scale: a coefficient of 3 with sd = 2 becomes gamma* = 1.5
    // and ln theta = -0.693.
    for (int k = 1; k <= Kz; ++k) b[Z(K + k)] = g0[Z(k)] / sd;
    b[Z(K + Kz + 1)] = std::log(1.0 / sd);
    // t = 0 means rho = 0, where the two equations separate and the single-equation estimates are
    // the natural start.
    b[Z(n)] = 0.0;
  }
  // The restricted log likelihood: the start probit and the normal distribution of y2 alone.
  double v = 0.0;
  for (int o = 0; o < s.N; ++o) v += s.w[Z(o)] * (s.y2[Z(o)] - ybar2) * (s.y2[Z(o)] - ybar2);
  // The variance here divides by the full weight sum, as maximum likelihood does, which is what
  // reduces the normal log likelihood to the closed form below. With sw = 100 and v = 1 that part
  // is -50 (1 + 1.8379) = -141.9.
  v /= sw;
  const double logl_restricted = probit_logl - sw / 2.0 * (1.0 + kLnTwoPi + std::log(v));

  // The restrictions of the command, then the fit and the covariance.
  Vec V;
  double F = 0.0;
  ParameterRestrictionTable restrictions;
  if (!FitProbitIv(s, restrictions, b, V, F)) return;
  const double logl = -F;

  // This needs b in the optimizer's form, so it is given b and not the reported br.
  KeepProbitIvObservationTerms(s, b);

  // The reported form: gamma = gamma* sigma, sigma = 1/theta, rho; V through the Jacobian.
  Vec br, Vr;
  ToReportedForm(K, Kz, b, V, br, Vr);
  const double sigma = br[Z(K + Kz + 1)];
  const double rho = br[Z(n)];

  // The header and the table.
  OutputPageBuffer.line[At(1)] = OutputLine("Probit with Endogenous RHS Variable");
  PrintModelResultsHeader(K + Kz, Kz, logl_restricted, logl, y1name);
  EstimationResult r;
  r.b = br;
  r.V = Vr;
  r.results_header = false;
  r.codes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = reg[Z(k)];
  for (int k = 1; k <= Kz; ++k) r.codes[Z(K + k)] = inst[Z(k)];
  // Sigma and rho belong to no variable, so their rows carry reserved codes whose labels are
  // supplied here.
  r.label_slots = {{kSigmaSlot, "Sigma(w)"}, {kRhoSlot, "Rho(e,w)"}};
  r.codes[Z(K + Kz + 1)] = kSigmaSlot;
  r.codes[Z(n)] = kRhoSlot;
  // Each block starts at a row number: with K = 3 and Kz = 4 the headings fall at rows 1, 4, 8 and
  // 9.
  r.blocks = {
      {1, kProbitBlock,
       recio::FormatLine("('Coefficients in Probit Equation for ',A8)", {y1name.padded()})},
      {K + 1, kRegressionBlock,
       recio::FormatLine("('Coefficients in Linear Regression for ',A8)", {y2name.padded()})},
      {K + Kz + 1, kSigmaBlock, "Standard Deviation of Regression Disturbances"},
      {n, kRhoBlock, "Correlation Between Probit and Regression Disturbances"}};
  r.aux.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = xmeans[Z(k)];
  for (int k = 1; k <= Kz; ++k) r.aux[Z(K + k)] = zmeans[Z(k)];

  // The set-up for PARTIALS and SIMULATE: the probit equation.
  const bool imputing = IsImputationRunActive();
  if (!imputing) {
    PartialsSetup& p = r.partials;
    p.type = static_cast<int>(FittedFunction::kProbit);
    // The copy runs one element past beta and so picks up the first gamma; the next line sets it
    // to zero, leaving only the probit equation.
    p.b.assign(br.begin(), br.begin() + K + 2);
    p.b[Z(K + 1)] = 0.0;
    p.V = LeadingBlock(Vr, n, K);
    p.list.assign(reg.begin(), reg.end());
    p.list.resize(Z(K + 2), 0);
    p.m1 = K;
    p.m2 = K;
  }

  // B and VARB: the two equations' K + Kz coefficients with their covariance block, or with
  // ;Parameters all n estimates (sigma and rho too). ;Parameters shares its first letters
  // with ;Partial effects, so the two are told apart by their fourth.
  const auto given = [](std::string_view key) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    return pos > 0;
  };
  const bool all_parameters = given("PARA");
  const bool effects = given("MAR") || given("PART");
  // With K = 3 and Kz = 4 this keeps 7 coefficients, or 9 with ;Parameters; the stored vector,
  // covariance and labels are all cut to this size.
  const int kb = all_parameters ? n : K + Kz;
  r.stored.k = kb;
  r.stored.b.assign(br.begin(), br.begin() + kb + 1);
  r.stored.V = LeadingBlock(Vr, n, kb);
  r.labels.list.assign(Z(kb + 1), 0);
  std::vector<EngineName> names(Z(kb + 1));
  if (all_parameters) {
    names[Z(K + Kz + 1)] = EngineName("SIGMAE");
    names[Z(n)] = EngineName("RHO");
  }
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = reg[Z(k)];
  for (int k = 1; k <= Kz; ++k) r.labels.list[Z(K + k)] = inst[Z(k)];
  r.labels.names = names;
  r.labels.prefixed = {{1, K, "B", "", 1}, {K + 1, Kz, "C", "", 1}};
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSsqrd, sigma * sigma},
               {kScalarS, sigma},
               {kScalarRho, rho},
               {kScalarKreg, static_cast<double>(kb)},
               {kScalarNreg, static_cast<double>(s.N)},
               {kScalarLogl, logl}};
  r.table_entry.label = "ProbitIV";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl_restricted}};
  PublishEstimates(r, [&] {
    // Imputation runs still publish their estimates but get no prediction tables or effects.
    if (imputing) return;
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = y1;
    // The prediction tables of the probit equation at 0.5.
    BinaryPredictionControls c;
    c.outcome = y1;
    c.K = K;
    c.threshold = 0.5;
    ReportBinaryPredictions(br.data(), reg.data(), kBinaryProbitPredictions, c);
    // ;Marginal effects of the probit equation, from its K x K block of the covariance.
    if (effects && S.Word(kMarketsPosition) != 0) {
      // The model below keeps a bare pointer to this block, so Vb has to live until the report
      // returns.
      Vec Vb = LeadingBlock(r.V, n, K);
      ProbitEffectsModel m;
      m.type = kProbitEffectsPlain;
      m.K = K;
      m.list = reg.data();
      m.b = br.data();
      m.V = Vb.data();
      ReportProbitPartialEffects(m);
    }
  });
}

}  // namespace tbk
