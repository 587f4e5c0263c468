// NTOBIT and BTOBIT (see bivariate_tobit.h).
#include "fsrc/limited/bivariate_tobit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/equation_least_squares.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/scaled_score_steps.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits two tobit equations with correlated normal disturbances by maximum likelihood, in a nested
// and a bivariate form. EstimateBivariateTobit reads the usable rows into one sample, starts from
// two least-squares fits, runs the search, and then converts estimates and covariance for the
// report. The search works with each equation's coefficients divided by sigma, with t = 1/sigma,
// and with tau in place of rho unless restrictions are set. The criterion, the covariance step and
// the cluster sums share that sample, so its flags must be set before the evaluation that reads
// them. An outcome of 1e-4 or less counts as at its limit.
constexpr double kLimitValue = 1e-4;
constexpr double kLog2Pi = 1.8378770664093453;
constexpr double kRhoStartBound = 0.9999;
// The count held against this includes the two precisions and the correlation, so 147 coefficients
// over both equations already reach it.
constexpr int kParameterLimit = 150;

// The tanh form stays finite for large tau, where the exponentials of the quotient would overflow.
// It does round to exactly 1 far out, at tau = 40 for example, and the criterion then rejects the
// point.
double RhoOfTau(double tau) {
  return std::tanh(0.5 * tau);  // (e^tau - 1)/(e^tau + 1)
}

// Inverse of RhoOfTau: rho = 0.5 gives log(1.5/0.5) = 1.0986, and tanh(0.5493) returns 0.5. It is
// infinite at rho = 1 or -1, so the caller clamps first.
double TauOfRho(double rho) {
  return std::log((1.0 + rho) / (1.0 - rho));
}

// One observation's terms in the indices: ln L, d/da1, d/da2, d/dt1, d/dt2, d/drho.
struct TobitTerms {
  // Terms that a case does not touch stay at zero, which is the right derivative for a parameter
  // absent from that observation's likelihood.
  double ell = 0.0, d1 = 0.0, d2 = 0.0, dt1 = 0.0, dt2 = 0.0, dr = 0.0;
};

// One equation positive (e its residual, t its precision, y its value), the other (index a
// the other's) at its limit.
TobitTerms OnePositive(double e, double t, double y, double a_other, double rho, double q) {
  // The joint likelihood is split into the positive equation's density times the other's limit
  // probability given that residual. Given e, the other disturbance has mean rho e and standard
  // deviation 1/q, so the limit is reached with probability Phi(c).
  TobitTerms r;
  const double c = -(a_other + rho * e) * q;
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(c, pdf, l0, lambda);
  // The log(t) term is the Jacobian of moving from the scaled residual e = t y - a back to y.
  r.ell = std::log(P) - 0.5 * (e * e + kLog2Pi) + std::log(t);
  r.d1 = e + lambda * rho * q;  // d/d(own index)
  r.d2 = -lambda * q;           // d/d(other index)
  // t enters only through log(t) and e, and e moves by y per unit of t but by -1 per unit of the
  // index, hence the -y times r.d1.
  r.dt1 = 1.0 / t - y * r.d1;
  // Chain rule through c, where rho appears both directly and inside q, whose derivative in rho is
  // rho q^3.
  r.dr = -lambda * q * (e * (1.0 + rho * rho * q * q) + rho * q * q * a_other);
  return r;
}

// Picks the likelihood term from which outcomes are at their limits. The derivatives returned are
// in the two indices, the precisions and rho itself; the caller applies the regressors and, where
// needed, the tau scale.
TobitTerms ObservationCase(const BivariateTobitSample& s, int i, double a1, double a2, double t1,
                           double t2, double rho) {
  const double y1 = s.y1[Z(i)], y2 = s.y2[Z(i)];
  const bool limit1 = y1 <= kLimitValue, limit2 = y2 <= kLimitValue;
  // Infinite at rho = 1 or -1; EvaluateBivariateTobitLikelihood turns such values away before any
  // observation is computed.
  const double q = 1.0 / std::sqrt(1.0 - rho * rho);
  const double e1 = t1 * y1 - a1, e2 = t2 * y2 - a2;
  TobitTerms r;
  // This test must come first. In the nested form a y1 at its limit ends the observation's
  // contribution, and y2 and a2 may rest on zeros standing in for missing values, which the later
  // cases would treat as data.
  if (limit1 && !s.bivariate) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    r.ell = std::log(NormalCdfPdfMills(-a1, pdf, l0, l1));
    r.d1 = -l1;
  } else if (limit1 && limit2) {
    double F = 0.0, f = 0.0, F1 = 0.0, F2 = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
    // Both disturbances must fall below minus their indices. By symmetry that equals both
    // exceeding a1 and a2, so the upper orthant takes the indices unsigned, while the derivatives
    // in a1 and a2 change sign.
    BivariateNormalCdfGrad(-a1, -a2, rho, F, f, F1, F2, Px, px, Py, py);
    // The probability from the Gauss-Legendre orthant (about 1e-15; the 15-point rule's is
    // good to about 2e-7 relative), the derivatives in closed form.
    F = BivariateNormalUpper(a1, a2, rho);
    r.ell = std::log(F);
    r.d1 = -F1 / F;
    r.d2 = -F2 / F;
    r.dr = f / F;
  } else if (limit1) {
    // The second equation is the positive one here, so the roles are exchanged going in and the
    // index and precision derivatives are exchanged back in the next line.
    const TobitTerms o = OnePositive(e2, t2, y2, a1, rho, q);
    r = {o.ell, o.d2, o.d1, 0.0, o.dt1, o.dr};
  } else if (limit2) {
    r = OnePositive(e1, t1, y1, a2, rho, q);
  } else {
    const double Q = e1 * e1 - 2.0 * rho * e1 * e2 + e2 * e2, q2 = q * q;
    // The full log(2 pi) is subtracted once because each of the two normal densities supplies half
    // of it. With rho = 0, Q is e1^2 + e2^2 and the term becomes the sum of two separate
    // regression densities.
    r.ell = std::log(t1 * t2 * q) - 0.5 * Q * q2 - kLog2Pi;
    r.d1 = (e1 - rho * e2) * q2;
    r.d2 = (e2 - rho * e1) * q2;
    r.dt1 = 1.0 / t1 - y1 * r.d1;
    r.dt2 = 1.0 / t2 - y2 * r.d2;
    r.dr = q2 * (e1 * e2 + rho - rho * Q * q2);
  }
  return r;
}

}  // namespace

// Parameters and gradient count from 1, regressors from 0. With K1 = 2 and K2 = 3, slots 1-2 and
// 3-5 hold the coefficients, 6 and 7 the precisions t1 and t2, and 8 rho or tau, so n = 8. Returns
// the unweighted log likelihood and fills all n slots of G.
double BivariateTobitObservation(const BivariateTobitSample& s, const double* b, double rho, int i,
                                 double* G) {
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  const double* x1 = s.X1.data() + Z(i) * Z(K1);
  const double* x2 = s.X2.data() + Z(i) * Z(K2);
  double a1 = 0.0, a2 = 0.0;
  for (int k = 0; k < K1; ++k) a1 += b[k + 1] * x1[k];
  for (int k = 0; k < K2; ++k) a2 += b[K1 + 1 + k] * x2[k];
  const TobitTerms r = ObservationCase(s, i, a1, a2, b[n - 2], b[n - 1], rho);
  for (int k = 0; k < K1; ++k) G[k + 1] = r.d1 * x1[k];
  for (int k = 0; k < K2; ++k) G[K1 + 1 + k] = r.d2 * x2[k];
  G[n - 2] = r.dt1;
  G[n - 1] = r.dt2;
  // d rho / d tau = 2 e^tau / (e^tau + 1)^2 = (1 - rho^2) / 2.
  G[n] = s.rho_form ? r.dr : r.dr * 0.5 * (1.0 - rho * rho);
  return r.ell;
}

// The criterion the optimizer calls: checks the parameters, then sums over the sample. On a bad
// point it sets an error code and returns with the function value and derivatives unset.
void EvaluateBivariateTobitLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, BivariateTobitSample& s) {
  const int n = s.Parameters();
  const double rho = s.rho_form ? b[n] : RhoOfTau(b[n]);
  // Written as a negated comparison so that a NaN is rejected along with values outside the open
  // interval (-1, 1).
  if (!(std::fabs(rho) < 1.0)) {
    out.err = 142;
    return;
  }
  // Both precisions are logged and divided by, so zero, negative and NaN values stop here.
  if (!(b[n - 2] > 0.0) || !(b[n - 1] > 0.0)) {
    out.err = 141;
    return;
  }
  CriterionBlockSums total(n, request.curvature);
  // Also fills the per-observation log likelihoods, which EstimateBivariateTobit may store in the
  // data area, and the scores when keep_scores is on.
  SumWeightedLogLikelihood(s.N, s.w, s.logl, s.keep_scores ? &s.score : nullptr, total,
                           [&](int i, double& ell, double* G) {
                             ell = BivariateTobitObservation(s, b.base(), rho, i, G);
                             return 0;
                           });
  total.CopyTo(out.F, out.g.base(), request.curvature ? out.H.base() : nullptr);
}

namespace {

// Everything one command carries from reading to publishing. The sample s is also the criterion's
// data, so changing its rho_form or keep_scores changes what later evaluations compute.
struct TobitCommand {
  bool bivariate = false;
  std::string title;  // "Nested    " or "Bivariate "
  // A weight variable of 1 means unweighted; only numbers above 1 are read as a weight column.
  int y1 = 0, y2 = 0, wv = 1;
  std::vector<int> x1, x2;
  BivariateTobitSample s;
  EquationLeastSquares ols1, ols2;
  std::vector<char> second_complete;  // by observation: the second equation's values exist
  FreeParameterSearch search;
  Vec b;  // the criterion's parameters at the estimates
  double F = 0.0;
};

// Returns false so that a caller can report the refusal and leave in one statement.
bool Refuse(const std::string& what) {
  const std::string verb = CurrentModelCode == kModelBivariateTobit ? "BTOBIT;" : "NTOBIT;";
  ReportFormNotAvailable(verb + what);
  return false;
}

// The lists, the refusals and the observations; false after a reported error.
bool ReadTobitCommand(TobitCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count != 2) {
    int err = 0;
    ReportError(54, err);
    return false;
  }
  // Subcommands outside this list are refused by name rather than silently ignored.
  const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "INS", "WTS", "TAB", "PRIN", "OLS", "CLU", "STR", "FPC", "DES"});
  if (!unbuilt.empty()) return Refuse(unbuilt);
  // The variable list is laid out as the two outcomes, then the first equation's regressors, then
  // the second's, which arrive as the instruments. Signs on the entries are dropped.
  c.y1 = std::abs(L.Entry(1));
  c.y2 = std::abs(L.Entry(2));
  c.wv = std::abs(L.weight_variable);
  for (int k = 1; k <= L.rhs_count; ++k) c.x1.push_back(std::abs(L.Entry(2 + k)));
  for (int k = 1; k <= L.instrument_count; ++k)
    c.x2.push_back(std::abs(L.Entry(2 + L.rhs_count + k)));
  BivariateTobitSample& s = c.s;
  s.bivariate = c.bivariate;
  s.K1 = static_cast<int>(c.x1.size());
  s.K2 = static_cast<int>(c.x2.size());
  int status = 0;
  CheckWorkspace(s.Parameters(), kParameterLimit, status);
  if (status != 0) return false;
  // The nested form keeps an observation whose y1 is at its limit even when its second
  // equation's values are missing (they do not enter its term; zeros stand in for them, and
  // the second least squares leaves it out).
  std::vector<int> first{c.y1}, second{c.y2};
  first.insert(first.end(), c.x1.begin(), c.x1.end());
  second.insert(second.end(), c.x2.begin(), c.x2.end());
  // The weight belongs with the first list because every kept row needs one, including rows whose
  // second equation is missing.
  if (c.wv > 1) first.push_back(c.wv);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    auto value = [](int v) { return CurrentObservation[At(v)]; };
    auto missing = [&](const std::vector<int>& list) {
      return std::any_of(list.begin(), list.end(), [&](int v) { return IsMissingValue(value(v)); });
    };
    if (missing(first)) return;
    const bool incomplete = missing(second);
    // Uses the same cutoff as ObservationCase. A row kept with zeros for its second equation must
    // land in the nested limit case there; if the two cutoffs differed, those zeros could enter
    // the likelihood.
    if (incomplete && (c.bivariate || value(c.y1) > kLimitValue)) return;
    for (int v : c.x1) s.X1.push_back(value(v));
    for (int v : c.x2) s.X2.push_back(incomplete ? 0.0 : value(v));
    s.y1.push_back(value(c.y1));
    s.y2.push_back(incomplete ? 0.0 : value(c.y2));
    s.w.push_back((c.wv > 1 ? value(c.wv) : 1.0) * ModelVariableList.weight_scale);
    // Records which data row each observation came from, in walk order; the cluster pass and the
    // storing of log likelihoods both rely on it.
    s.rows.push_back(DataAreaShape.CurrentRow);
    c.second_complete.push_back(incomplete ? 0 : 1);
  });
  s.N = static_cast<int>(s.y1.size());
  return true;
}

// The two least-squares fits, their boxes and the start values in p(1..n); false after a
// reported error (EXITCODE 2).
bool TobitStartValues(TobitCommand& c, Vec& p) {
  BivariateTobitSample& s = c.s;
  const bool table = FindShortSubcommand("OLS");
  const std::string heading =
      recio::FormatLine("('OLS starting values for ',A10,'Tobit Model')", {c.title});
  // Holds references, so each fit is written straight into c.ols1 or c.ols2. Only the second
  // equation passes flags, to leave out the rows filled with zeros.
  struct Equation {
    const Vec& X;
    int K;
    const Vec& y;
    int yv;
    const std::vector<int>& x;
    const std::vector<char>& use;
    EquationLeastSquares& fit;
  };
  const std::vector<char> all;
  const Equation eqs[] = {{s.X1, s.K1, s.y1, c.y1, c.x1, all, c.ols1},
                          {s.X2, s.K2, s.y2, c.y2, c.x2, c.second_complete, c.ols2}};
  for (const Equation& e : eqs) {
    if (!FitEquationLeastSquares(e.X, e.K, e.y, s.w, e.use, e.fit)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    // The start values divide by this standard error, so a zero or NaN must end the command here.
    if (!(e.fit.s > 0.0)) {
      // A perfect fit leaves no start value for sigma.
      SetExitCode(ExitCode::kSingularMatrix);
      int err = 0;
      ReportError(141, err);
      return false;
    }
    std::vector<int> codes{0};
    codes.insert(codes.end(), e.x.begin(), e.x.end());
    EngineName lhs;
    GetVariableName(e.yv, lhs);
    WriteEquationLeastSquares(e.fit, codes, lhs, heading, "", table);
  }
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  p.assign(Z(n) + 2, 0.0);
  // Moves least squares to the search's scale: a slope of 2 with s = 4 starts at 0.5, and its
  // precision at 0.25.
  for (int k = 1; k <= K1; ++k) p[Z(k)] = c.ols1.b[Z(k)] / c.ols1.s;
  for (int k = 1; k <= K2; ++k) p[Z(K1 + k)] = c.ols2.b[Z(k)] / c.ols2.s;
  p[Z(n - 2)] = 1.0 / c.ols1.s;
  p[Z(n - 1)] = 1.0 / c.ols2.s;
  // Zero means no correlation whether the slot is later read as rho or as tau.
  p[Z(n)] = 0.0;
  return true;
}

// The restrictions and the search: c.b at the estimates; false when the search fails.
bool FitTobit(TobitCommand& c, Vec& p, const PausedClusterDesign& design) {
  const int n = c.s.Parameters();
  FreeParameterSearch& search = c.search;
  search.code = kBivariateTobitCode;
  search.data = CriterionData(c.s);
  search.n = n;
  // Must precede the two steps below: it settles whether the search is restricted, and the last
  // slot is still on the rho scale at this point.
  if (!SetUpFreeParameters(search, p.data())) return false;
  // Restricted, the last parameter is rho as the restrictions state it; otherwise the search
  // runs over tau from the (clamped) start value of rho.
  c.s.rho_form = search.restricted;
  // Clamping keeps tau finite: a start of 1 becomes 0.9999, or a tau of about 9.9.
  if (!search.restricted) p[Z(n)] = TauOfRho(std::clamp(p[Z(n)], -kRhoStartBound, kRhoStartBound));
  design.Resume();
  return SearchThenScaledScoreSteps(search, p, c.b, c.F,
                                    CriterionEvaluation(kBivariateTobitCode, c.s, n));
}

// The covariance of the criterion's parameters (full, by rows); false after a failure (the
// exit code set).
bool TobitCovariance(TobitCommand& c, Vec& V) {
  Vec g;
  // Scores are kept only when clustering is asked for. The setting is read here, after FitTobit
  // has resumed the design, and must be in place before the evaluations below.
  c.s.keep_scores = ClusterSampleSpecRecord::cluster() != 0;
  return OuterProductCovariance(
      c.search, c.b, CriterionEvaluation(kBivariateTobitCode, c.s, c.s.Parameters()), c.F, g, V);
}

// The reported parameters (b1, b2, s1, s2, rho) and the Jacobian of them in the criterion's.
void ToReportedForm(const BivariateTobitSample& s, const Vec& b, Vec& est, Vec& J) {
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  est.assign(Z(n) + 1, 0.0);
  J.assign(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> jac(J, n, n);
  // Undoes the scaling of one equation. With b = 0.5 and t = 0.25 the coefficient is 2, its
  // derivatives are 4 in b and -8 in t, and sigma is 4 with derivative -16 in t.
  auto equation = [&](int first, int K, int tslot) {
    const double t = b[Z(tslot)];
    for (int k = first; k < first + K; ++k) {
      est[Z(k)] = b[Z(k)] / t;
      jac(k, k) = 1.0 / t;
      jac(k, tslot) = -b[Z(k)] / (t * t);
    }
    est[Z(tslot)] = 1.0 / t;
    jac(tslot, tslot) = -1.0 / (t * t);
  };
  equation(1, K1, n - 2);
  equation(K1 + 1, K2, n - 1);
  const double rho = s.rho_form ? b[Z(n)] : RhoOfTau(b[Z(n)]);
  est[Z(n)] = rho;
  jac(n, n) = s.rho_form ? 1.0 : 0.5 * (1.0 - rho * rho);
}

// ;Cluster=: each observation's score carried to the reported parameters (the inverse of the
// Jacobian's transpose) into the cluster sums, over the sample in order.
void AccumulateTobitClusterScores(const BivariateTobitSample& s, const Vec& b, const Vec& est) {
  const int n = s.Parameters(), K1 = s.K1, K2 = s.K2;
  Vec g(Z(n) + 1, 0.0);
  int i = 0;
  const double rho = est[Z(n)];
  // Walks the whole sample, not just the rows used. A skipped row adds a zero score, so the
  // cluster sums still see each row in its place.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    std::fill(g.begin(), g.end(), 0.0);
    // Observations were stored in this same walk order, so one advancing index is enough to match
    // them to rows.
    if (i < s.N && s.rows[Z(i)] == DataAreaShape.CurrentRow) {
      const double* si = s.score.data() + Z(i) * Z(n);
      auto equation = [&](int first, int K, int tslot) {
        const double t = b[Z(tslot)];
        // In reported terms b = beta/sigma and t = 1/sigma, so the score in sigma collects a share
        // from each coefficient as well as from t: -t^2 times the score in t, less b t times each
        // coefficient's score.
        double gs = -si[tslot - 1] * t * t;
        for (int k = first; k < first + K; ++k) {
          g[Z(k)] = si[k - 1] * t;
          gs -= si[k - 1] * b[Z(k)] * t;
        }
        g[Z(tslot)] = gs;
      };
      equation(1, K1, n - 2);
      equation(K1 + 1, K2, n - 1);
      // Divides by d rho / d tau, the inverse of the last Jacobian entry; in rho form the score is
      // already in rho.
      g[Z(n)] = s.rho_form ? si[n - 1] : si[n - 1] * 2.0 / (1.0 - rho * rho);
      ++i;
    }
    AccumulateClusterSums(g.data(), n);
  });
}

// The header box of the estimates.
void WriteTobitHeader(const TobitCommand& c, double logL) {
  const int n = c.s.Parameters();
  WriteOutputLine(recio::FormatLine("('Maximum likelihood ests.: ',A10,'Tobit')", {c.title}));
  ClearPageBuffer();
  const std::string n1 = TrimmedVariableName(c.y1), n2 = TrimmedVariableName(c.y2);
  const std::string lhs = recio::FormatLine("(A3,':',A3,1X)", {n1, n2});
  PrintModelResultsHeader(n, 0, 0.0, logL, EngineName(lhs));
  const char* form = c.bivariate ? " equation " : " stage    ";
  AddResultsBoxLine(
      recio::FormatLine("(A6,A10,'LHS variable: Y',A1,' = ',A8)", {"First ", form, "1", n1}));
  AddResultsBoxLine(
      recio::FormatLine("(A6,A10,'LHS variable: Y',A1,' = ',A8)", {"Second", form, "2", n2}));
  const BivariateTobitSample& s = c.s;
  // Zeros standing in for a missing y2 fall below the cutoff, so they are not counted as nonlimit
  // observations.
  auto nonlimit = [](const Vec& y) {
    return static_cast<double>(
        std::count_if(y.begin(), y.end(), [](double v) { return v > kLimitValue; }));
  };
  AddResultsBoxLine(
      recio::FormatLine("('Nonlimit observations: ',A8,'--',F8.1)", {n1, nonlimit(s.y1)}));
  AddResultsBoxLine(
      recio::FormatLine("('Nonlimit observations: ',A8,'--',F8.1)", {n2, nonlimit(s.y2)}));
}

void PublishTobit(const TobitCommand& c, const Vec& est, const Vec& V) {
  const BivariateTobitSample& s = c.s;
  const int K1 = s.K1, K2 = s.K2, n = s.Parameters();
  // The criterion is minimized, so F is minus the log likelihood.
  const double logL = -c.F;
  WriteTobitHeader(c, logL);
  EstimationResult r;
  r.b = est;
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K1; ++k) r.codes[Z(k + 1)] = c.x1[Z(k)];
  for (int k = 0; k < K2; ++k) r.codes[Z(K1 + 1 + k)] = c.x2[Z(k)];
  // These three parameters belong to no data variable; their negative codes pair with the label
  // slots below, and they get fixed names instead of a variable lookup.
  r.codes[Z(n - 2)] = -901;
  r.codes[Z(n - 1)] = -902;
  r.codes[Z(n)] = -903;
  r.label_slots = {{901, "Sigma(1)"}, {902, "Sigma(2)"}, {903, "RHO(1,2)"}};
  r.restore_label_slots = true;
  const char* heading = "('Equation (RHS) for ',A8,43X)";
  r.blocks = {{1, 1, recio::FormatLine(heading, {TrimmedVariableName(c.y1)})},
              {K1 + 1, 2, recio::FormatLine(heading, {TrimmedVariableName(c.y2)})},
              {n - 2, 3, "          Disturbance Variances and Correlation"}};
  r.aux.assign(Z(n) + 1, 0.0);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarLogl, logL},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(c.ols1.N)},
               {kScalarRho, est[Z(n)]},
               {kScalarLmda, est[Z(n - 2)], "SIGMA1"},
               {kScalarTheta, est[Z(n - 1)], "SIGMA2"}};
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int j = 1; j <= K1 + K2; ++j) GetVariableName(r.codes[Z(j)], r.labels.names[Z(j)]);
  r.labels.names[Z(n - 2)] = EngineName("SIGMA1");
  r.labels.names[Z(n - 1)] = EngineName("SIGMA2");
  r.labels.names[Z(n)] = EngineName("R12");
  r.labels.prefixed = {{1, K1, "", "B1", 2}, {K1 + 1, K2, "", "B2", 2}};
  r.table_entry.label = c.bivariate ? "BivTobit" : "NstTobit";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  PublishEstimates(r);
}

}  // namespace

// Runs the stages in a fixed order and leaves at the first that fails, so nothing is published
// from a partial fit.
void EstimateBivariateTobit(ModelCommandRecord&) {
  SetExitCode(ExitCode::kSettingUp);
  // The design words stay off through the least-squares starts.
  const PausedClusterDesign design;
  TobitCommand c;
  c.bivariate = CurrentModelCode == kModelBivariateTobit;
  c.title = c.bivariate ? "Bivariate " : "Nested    ";
  if (!ReadTobitCommand(c)) return;
  Vec p;
  if (!TobitStartValues(c, p)) return;
  if (!FitTobit(c, p, design)) return;
  Vec V;
  if (!TobitCovariance(c, V)) return;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (logl_obs > 1)
    for (int i = 0; i < c.s.N; ++i) StoreDataCell(c.s.rows[Z(i)], logl_obs - 1, c.s.logl[Z(i)]);
  Vec est, J;
  ToReportedForm(c.s, c.b, est, J);
  // Needs est from the line above for rho, and b for the scaling, so it cannot run before the
  // conversion.
  if (c.s.keep_scores) AccumulateTobitClusterScores(c.s, c.b, est);
  const int n = c.s.Parameters();
  Vec Vr(Z(n) * Z(n) + 1, 0.0);
  // Delta method: the covariance of the reported parameters is J V J', with J from ToReportedForm.
  CarryCovarianceByJacobian(n, J.data(), V.data(), Vr.data());
  PublishTobit(c, est, Vr);
}

}  // namespace tbk
