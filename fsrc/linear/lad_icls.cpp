// Least absolute deviations (REGRESS;Alg=LAD) and inequality-restricted least squares
// (REGRESS;Cls: with >= or <= rows), with bootstrap covariances (;Nbt=R). The flow: the
// checks (612, 613, 614, 615, 130), the restrictions (616), then R + 1 passes over the sample
// -- the first with every observation once, the others with N draws with replacement, each
// observation counting as often as it was drawn -- each solved as a linear program (LAD,
// through the numerical library's simplex adapter) or a strictly convex quadratic program
// (ICLS, by the dual active-set method); the results box, the coefficient table, the stored
// results. A failed solve is reported (729; 730 for inconsistent constraints) and nothing is
// posted.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/lad_icls.h"
#include "fsrc/linear/linear_program.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/least_absolute_deviations.h"
#include "fsrc/numerics/quadratic_program.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kMethodLad = 11;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr int kLadObservationLimit = 5000;
constexpr int kLadRegressorLimit = 15;
constexpr int kIclsRegressorLimit = 100;
constexpr int kIclsObservationLimit = 100000;

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("REGRESS;" + form);
}

// The sample: the regressors (ONE included as its column of ones) and y, row by row.
struct SampleData {
  int N = 0;
  int K = 0;              // columns of x
  std::vector<double> x;  // N x K by rows
  std::vector<double> y;
  std::vector<double> w;  // the observation weights (;Wts), 1 without
  double X(int i, int k) const { return x[static_cast<std::size_t>(i) * K + k]; }
};

// b (K values, 0-based) minimising sum c_i |y_i - x_i'b| over the observations with c_i > 0.
// false when the solver fails.
bool SolveLad(const SampleData& d, const std::vector<double>& counts, std::vector<double>& b,
              double& sum_abs) {
  b.assign(static_cast<std::size_t>(d.K), 0.0);
  return SolveLeastAbsoluteDeviations(d.N, d.K, d.x.data(), d.y.data(), counts.data(), b.data(),
                                      sum_abs);
}

// The constraints as rows a_i'b >= c_i (equalities first, a_i'b = c_i).
struct ConstraintRows {
  int m = 0;
  int meq = 0;
  std::vector<double> A;  // m x K by rows
  std::vector<double> c;
};

ConstraintRows SplitConstraints(const RestrictionSystem& sys, int K) {
  ConstraintRows out;
  const Mat1<const double> r(sys.R, sys.J, K);
  for (int pass = 0; pass < 2; ++pass)
    for (int j = 1; j <= sys.J; ++j) {
      const double dir = sys.rel[At(j)];
      const bool inequality = std::fabs(dir) >= 0.5;
      if (inequality != (pass == 1)) continue;
      const double s = inequality ? (dir > 0.0 ? 1.0 : -1.0) : 1.0;
      for (int k = 1; k <= K; ++k) out.A.push_back(s * r(j, k));
      out.c.push_back(s * sys.q[At(j)]);
      ++out.m;
      if (!inequality) ++out.meq;
    }
  return out;
}

// The least-squares quadratic form of counts c: H = 2 sum c x x', g = -2 sum c y x.
void LeastSquaresForm(const SampleData& d, const std::vector<double>& counts,
                      std::vector<double>& H, std::vector<double>& g) {
  const int K = d.K;
  H.assign(static_cast<std::size_t>(K) * K, 0.0);
  g.assign(static_cast<std::size_t>(K), 0.0);
  for (int i = 0; i < d.N; ++i) {
    const double c = counts[static_cast<std::size_t>(i)];
    if (c == 0.0) continue;
    for (int a = 0; a < K; ++a) {
      const double xa = 2.0 * c * d.X(i, a);
      g[static_cast<std::size_t>(a)] -= xa * d.y[static_cast<std::size_t>(i)];
      for (int b = 0; b <= a; ++b) H[static_cast<std::size_t>(a) * K + b] += xa * d.X(i, b);
    }
  }
  for (int a = 0; a < K; ++a)
    for (int b = 0; b < a; ++b)
      H[static_cast<std::size_t>(b) * K + a] = H[static_cast<std::size_t>(a) * K + b];
}

// The plain variable numbers of the regressors (lag codes removed), 1-based.
std::vector<int> PlainVariables(int K, const int* reg) {
  std::vector<int> codes(reg + 1, reg + 1 + K), plain(static_cast<std::size_t>(K));
  DecodeLagCodes(codes, plain);
  plain.insert(plain.begin(), 0);
  return plain;
}

// Adds a line inside the results box, above its closing border.
void AddBoxLine(const std::string& line) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  const std::string border = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine(line);
  page.line[At(++page.count)] = border;
}

}  // namespace

bool HandOverToLadOrIcls(int K, const int* regressors) {
  if (CurrentModelCode != kModelLinearRegression) return false;
  const bool lad = OptimizerSettings.method == kMethodLad;
  bool icls = false;
  if (RestrictionMode() == kRestrictionModeImpose) {
    // The restrictions decide: inequality rows (or any rows under ;Alg=LAD) make an ICLS run.
    const std::vector<int> vars = PlainVariables(K, regressors);
    RestrictionSystem sys;
    double wald = 0.0;
    int err = 0;
    ParseRestrictionSpec(K, vars.data(), sys, nullptr, nullptr, wald, true, err);
    if (err != 0) {
      // The parser has reported the fault; under ;Alg=LAD the estimator adds its own.
      if (lad) ReportProgramError(616);
      return true;
    }
    icls = sys.J > 0 && (lad || sys.HasInequality());
  }
  if (!lad && !icls) return false;
  EstimateLadOrIcls();
  return true;
}

namespace {

// The state of one LAD or ICLS run: the sample, the constraints, the estimates of every pass
// and the fit of the full-sample estimates, as the stages below fill them in.
struct LadIclsRun {
  int y = 0;
  std::vector<int> reg;
  int K = 0;
  bool icls = false;
  bool lad = false;
  SampleData d;
  int N = 0;
  bool has_one = false;
  int R = 0;
  ConstraintRows rows;
  std::vector<double> counts;
  std::vector<double> b, b_r;
  std::vector<double> cov;
  double sum_abs = 0.0, ssr_u = 0.0;
  int active = 0;
  double ssr = 0.0, n = 0.0, ybar = 0.0, s_y = 0.0, r2 = 0.0, rho = 0.0, logl = 0.0, s2 = 0.0,
         s = 0.0;
};

// The sample. LAD keeps ONE out of the regressor count of its size check.
// With ;Wts the criteria weight each observation: sum w |e| and sum w e^2.
void LoadLadIclsSample(LadIclsRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int K = run.K;
  SampleData& d = run.d;
  d.K = K;
  const int wv = std::max(std::abs(L.weight_variable), 1);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int k = 1; k <= K; ++k) d.x.push_back(CurrentObservation[At(run.reg[At(k)])]);
    d.y.push_back(CurrentObservation[At(run.y)]);
    d.w.push_back(wv > 1 ? CurrentObservation[At(wv)] * L.weight_scale : 1.0);
    ++d.N;
  });
  run.N = d.N;
}

// The size checks and the number of bootstrap replications. false (error reported) when a
// limit is broken.
bool CheckLadIclsSizes(LadIclsRun& run) {
  const std::vector<int>& reg = run.reg;
  const int K = run.K;
  const int N = run.N;
  const int one_at = static_cast<int>(std::find(reg.begin() + 1, reg.end(), 1) - reg.begin());
  run.has_one = one_at <= K;
  const int k_other = run.has_one ? K - 1 : K;

  SetExitCode(ExitCode::kSettingUp);
  run.R = std::max(ModelCommandSwitches.form(1), 0);
  const int R = run.R;
  if (R > 0 && R <= K) {
    ReportProgramError(612);
    return false;
  }
  if (run.lad && (N > kLadObservationLimit || k_other > kLadRegressorLimit)) {
    ReportProgramError(613);
    return false;
  }
  if (run.icls && K > kIclsRegressorLimit) {
    ReportProgramError(614);
    return false;
  }
  if (run.icls && N > kIclsObservationLimit) {
    ReportProgramError(615);
    return false;
  }
  if (N - K <= 1) {
    ReportProgramError(130);
    return false;
  }
  return true;
}

// The constraints of ICLS. false (error reported) when they cannot be read.
bool ReadIclsConstraints(LadIclsRun& run) {
  if (!run.icls) return true;
  const int K = run.K;
  const std::vector<int> vars = PlainVariables(K, run.reg.data());
  RestrictionSystem sys;
  double wald = 0.0;
  int err = 0;
  ParseRestrictionSpec(K, vars.data(), sys, nullptr, nullptr, wald, true, err);
  if (err != 0 || sys.J == 0) {
    ReportProgramError(616);
    return false;
  }
  run.rows = SplitConstraints(sys, K);
  return true;
}

// The counts of a bootstrap pass: N draws with replacement, each observation counting as
// often as it was drawn.
void DrawBootstrapCounts(LadIclsRun& run) {
  const int N = run.N;
  std::vector<double>& counts = run.counts;
  std::fill(counts.begin(), counts.end(), 0.0);
  for (int t = 0; t < N; ++t) {
    double u = 0.0;
    DrawRandom(u, 1);
    const int i = std::min(static_cast<int>(u * N), N - 1);
    counts[static_cast<std::size_t>(i)] += 1.0;
  }
}

// The quadratic program of pass r (ICLS); the first pass also keeps the number of active
// constraints and the unrestricted fit's sum of squares. false (error reported) when the
// solve fails.
bool SolveIclsPass(LadIclsRun& run, int r, std::vector<double>& target) {
  const int K = run.K;
  const int N = run.N;
  const SampleData& d = run.d;
  const ConstraintRows& rows = run.rows;
  std::vector<double> H, g;
  LeastSquaresForm(d, run.counts, H, g);
  const QuadraticProgramResult qp =
      SolveQuadraticProgram(K, H, g, rows.m, rows.meq, rows.A, rows.c);
  if (qp.status != QuadraticProgramStatus::kSolved) {
    SetExitCode(ExitCode::kPerfectFitInAr1);
    ReportProgramError(qp.status == QuadraticProgramStatus::kInfeasible ? 730 : 729);
    return false;
  }
  target = qp.b;
  if (r == 1) {
    run.active = static_cast<int>(qp.active.size());
    // The unrestricted fit's sum of squares: sum y^2 + g'b_u / 2.
    const QuadraticProgramResult u = SolveQuadraticProgram(K, H, g, 0, 0, {}, {});
    double syy = 0.0;
    for (int i = 0; i < N; ++i)
      syy += d.w[static_cast<std::size_t>(i)] * d.y[static_cast<std::size_t>(i)] *
             d.y[static_cast<std::size_t>(i)];
    run.ssr_u = syy;
    for (int k = 0; k < K; ++k)
      run.ssr_u += 0.5 * g[static_cast<std::size_t>(k)] * u.b[static_cast<std::size_t>(k)];
  }
  return true;
}

// The R + 1 passes over the sample: the first with every observation once, the others with
// bootstrap draws, whose estimates give the covariance. false (error reported) when a solve
// fails.
bool RunLadIclsPasses(LadIclsRun& run) {
  const int K = run.K;
  const int N = run.N;
  const int R = run.R;
  std::vector<double>& b = run.b;
  std::vector<double>& b_r = run.b_r;
  run.counts.assign(static_cast<std::size_t>(N), 1.0);
  run.cov.assign(static_cast<std::size_t>(K) * K, 0.0);
  run.sum_abs = 0.0;
  run.ssr_u = 0.0;
  run.active = 0;
  for (int r = 1; r <= R + 1; ++r) {
    if (r > 1) DrawBootstrapCounts(run);
    for (int i = 0; i < N; ++i)
      run.counts[static_cast<std::size_t>(i)] *= run.d.w[static_cast<std::size_t>(i)];
    std::vector<double>& target = r == 1 ? b : b_r;
    if (run.lad) {
      double sa = 0.0;
      if (!SolveLad(run.d, run.counts, target, sa)) {
        SetExitCode(ExitCode::kPerfectFitInAr1);
        ReportProgramError(729);
        return false;
      }
      if (r == 1) run.sum_abs = sa;
    } else if (!SolveIclsPass(run, r, target)) {
      return false;
    }
    if (r > 1)
      for (int a = 0; a < K; ++a)
        for (int c = 0; c < K; ++c)
          run.cov[static_cast<std::size_t>(a) * K + c] +=
              (b_r[static_cast<std::size_t>(a)] - b[static_cast<std::size_t>(a)]) *
              (b_r[static_cast<std::size_t>(c)] - b[static_cast<std::size_t>(c)]) / R;
  }
  return true;
}

// The fit of the full-sample estimates.
// Weighted: the sums weight every observation by w, and the weighted residuals sqrt(w) e
// give rho.
void MeasureLadIclsFit(LadIclsRun& run) {
  const int N = run.N;
  const int K = run.K;
  const SampleData& d = run.d;
  const std::vector<double>& b = run.b;
  double ssr = 0.0, lagged = 0.0, last = 0.0, sy = 0.0, syy = 0.0, abs_sum = 0.0, sw = 0.0;
  for (int i = 0; i < N; ++i) {
    const double w = d.w[static_cast<std::size_t>(i)];
    double e = d.y[static_cast<std::size_t>(i)];
    for (int k = 0; k < K; ++k) e -= d.X(i, k) * b[static_cast<std::size_t>(k)];
    const double u = std::sqrt(std::max(w, 0.0)) * e;
    ssr += u * u;
    abs_sum += w * std::fabs(e);
    if (i > 0) lagged += u * last;
    last = u;
    sw += w;
    sy += w * d.y[static_cast<std::size_t>(i)];
    syy += w * d.y[static_cast<std::size_t>(i)] * d.y[static_cast<std::size_t>(i)];
  }
  if (run.lad) run.sum_abs = abs_sum;
  const double n = N;
  const double ybar = sw > 0.0 ? sy / sw : 0.0;
  const double sst = std::max(syy - sw * ybar * ybar, 0.0);
  run.ssr = ssr;
  run.n = n;
  run.ybar = ybar;
  run.s_y = std::sqrt(sst / (n - 1.0));
  run.r2 = sst > 0.0 ? 1.0 - ssr / sst : 0.0;
  run.rho = ssr > 0.0 ? lagged / ssr : 0.0;
  run.logl = ssr > 0.0 ? -n / 2.0 * (kLogTwoPiPlusOne + std::log(ssr / n)) : 0.0;
  run.s2 = ssr / (n - K);
  run.s = std::sqrt(run.s2);
}

// The results box, with the restricted model's F test (ICLS) or the sum of absolute
// deviations (LAD).
void PrintLadIclsBox(const LadIclsRun& run) {
  const int K = run.K;
  const int N = run.N;
  ClearPageBuffer();
  LeastSquaresBoxWordsRecord box;
  box.dw_switch = 1;
  box.dw = 2.0 * (1.0 - run.rho);
  box.rho = run.rho;
  box.no_constant = run.has_one ? 0 : 1;
  OutputPageBuffer.line[1] = OutputLine(run.lad ? "Least absolute deviations estimator"
                                                : "Inequality restricted least squares");
  OutputPageBuffer.count = 1;
  EngineName yname;
  GetVariableName(run.y, yname);
  PrintLeastSquaresResultsBox(K, yname, run.ybar, run.s_y, run.r2, run.s, run.n,
                              kOrdinaryLeastSquares, box);
  if (run.icls && run.active > 0) {
    AddBoxLine("| Note, with restrictions imposed,  Rsqd may be < 0. |");
    const int active = run.active;
    double F = ((run.ssr - run.ssr_u) / active) / (run.ssr_u / (N - K));
    if (!(F > 0.0)) F = 0.0;
    double P = 1.0;
    if (F > 0.0) FTailProbability(F, active, N - K, P);
    AddBoxLine(
        recio::FormatLine("('| Model test   F[',I3,',',I6,'] (prob) =',F7.2,' (',F5.4,') |')",
                          {active, N - K, F, P}));
  }
  if (run.lad)
    AddBoxLine(
        recio::FormatLine("('| Sum of absolute deviations        =',F15.7,' |')", {run.sum_abs}));
}

// The coefficient table, the predictions and the stored results.
void PublishLadIclsResults(const LadIclsRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  const int K = run.K;
  const int N = run.N;
  const int R = run.R;
  const int y = run.y;
  const std::vector<int>& reg = run.reg;
  const double n = run.n;
  const double s = run.s;
  const double r2 = run.r2;
  // The restrictions are this routine's own: the table tests nothing further.
  if (run.icls) SetRestrictionMode(0);
  // The coefficient table (b and V 1-based, V full by rows).
  EstimationResult r;
  r.b.assign(At(K + 1), 0.0);
  r.V.assign(At(K * K + 1), 0.0);
  r.aux.assign(At(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) r.b[At(k)] = run.b[static_cast<std::size_t>(k - 1)];
  for (int i = 0; i < K * K; ++i) r.V[At(i + 1)] = run.cov[static_cast<std::size_t>(i)];
  for (int i = 0; i < N; ++i)
    for (int k = 1; k <= K; ++k) r.aux[At(k)] += run.d.X(i, k - 1) / n;
  r.codes = reg;
  r.least_squares = true;
  // The set-up for partial effects: the linear function, with s after the coefficients.
  r.partials.type = kPartialsLinearFunction;
  r.partials.b_tail = {s};
  r.partials.list = reg;
  r.partials.m1 = K;
  r.partials.m2 = K;
  r.table_entry.label = run.lad ? "MnSum|e|" : "IneqCOLS";
  r.table_entry.statistics = {{"Rsqrd", r2}, {"s.d.e(i)", s}, {"", s}};
  r.prediction_parameters = {{1, s}};
  r.parameters_before_reports = true;
  r.scalars = {{kScalarSsqrd, run.s2, ""},
               {kScalarRsqrd, r2, ""},
               {kScalarS, s, ""},
               {kScalarSumsqdev, run.ssr, ""},
               {kScalarRho, run.rho, ""},
               {kScalarDegfrdm, n - K, ""},
               {kScalarSy, run.s_y, ""},
               {kScalarYbar, run.ybar, ""},
               {kScalarKreg, static_cast<double>(K), ""},
               {kScalarNreg, n, ""},
               {kScalarLogl, run.logl, ""}};
  r.labels.names.assign(At(K + 1), EngineName());
  for (int k = 1; k <= K; ++k) GetVariableName(reg[At(k)], r.labels.names[At(k)]);
  r.labels.prefix1 = "b";
  auto replications_note = [&] {
    if (R == 0)
      WriteOutputLine("No bootstrap VC matrix was computed.");
    else
      WriteOutputFormat("('Covariance matrix based on',I5,' replications.')", {R});
  };
  // After the last pass of an imputation run r.b and r.V hold the combined estimates: the
  // predictions and the stored results use those.
  const bool published = PublishEstimates(r, [&] {
    replications_note();
    const RestoreOnExit y_word(L.lhs_count, y);
    const RestoreOnExit kind_word(L.instrument_count, kPredictLinearRegression);
    ComputePredictionsAndResiduals(reg.data(), r.b.data(), r.V.data());
  });
  if (!published) replications_note();
}

}  // namespace

void EstimateLadOrIcls() {
  ModelVariableListRecord& L = ModelVariableList;
  LadIclsRun run;
  run.y = L.Entry(1);
  const int lhs = std::max(L.lhs_count, 1);
  run.reg.assign(At(L.rhs_count + 1), 0);
  for (int i = 1; i <= L.rhs_count; ++i) run.reg[At(i)] = L.Entry(lhs + i);
  run.K = L.rhs_count;
  run.icls = RestrictionMode() == kRestrictionModeImpose;
  run.lad = !run.icls && OptimizerSettings.method == kMethodLad;
  if (!run.lad && !run.icls) return;
  const std::string unbuilt =
      FindUnbuiltSubcommand({"LHS", "RHS", "WTS", "ALG", "NBT", "CLS", "OUT", "TIT", "TAB", "RES",
                             "KEE", "LIS", "MAX", "TLG", "TLF", "TLB", "MLE", "IMP"});
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return;
  }
  LoadLadIclsSample(run);
  if (!CheckLadIclsSizes(run) || !ReadIclsConstraints(run) || !RunLadIclsPasses(run)) return;
  MeasureLadIclsFit(run);
  PrintLadIclsBox(run);
  PublishLadIclsResults(run);
}

}  // namespace tbk
