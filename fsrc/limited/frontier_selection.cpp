// The stochastic frontier with a held probit selection equation (see frontier_selection.h).
#include "fsrc/limited/frontier_selection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/simulated_selection_sample.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/frontier_skewness.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_block_diagonal.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a stochastic frontier to the rows chosen by an earlier, held probit, corrects the
// covariance for that first step, and publishes the results. EstimateFrontierSelection fills one
// SelectionFit and passes it through loading, start values, fitting, conversion to reported scale
// and printing. Each stage reads what the one before wrote, so their order is fixed, and loading,
// start values or fitting can end the run by returning false. The parameters are K coefficients,
// -ln su, ln sv and rho throughout. The criterion also leaves the two-step sums and the
// inefficiencies in the sample, where later steps pick them up.
constexpr int kFrontierSetupError = 665;
constexpr int kFirstLabelSlot = 901;

// b and V are on the scale the optimizer works in, est and Vest on the reported one. The parameter
// vectors and means start at index 1, while reg and rows start at 0; V and Vest are full n by n
// matrices, not packed.
struct SelectionFit {
  SimulatedSelectionSample s;
  std::vector<int> reg, rows;
  int y = 0, selvar = 0, K = 0, K2 = 0, n = 0;
  double S = 1.0;
  Vec means, b, V, est, Vest;
  double logL = 0.0;
};

// The rows with the selection equation's variables present; a selected row needs y and the
// regressors too (else it is left out).
bool LoadSelectionSample(SelectionFit& f) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  SimulatedSelectionSample& s = f.s;
  const ModelVariableListRecord& M = ModelVariableList;
  const int wv = M.weight_variable;
  // Every variable read through X in the walk below has to be listed here, the weight included
  // when there is one.
  std::vector<int> slots{f.selvar, f.y};
  if (wv > 1) slots.push_back(wv);
  slots.insert(slots.end(), f.reg.begin(), f.reg.end());
  slots.insert(slots.end(), h.variable.begin(), h.variable.end());
  f.means.assign(Z(f.K) + 1, 0.0);
  int selected = 0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    // Returning true moves on to the next row, so a row with a gap is left out without ending the
    // walk.
    if (IsMissingValue(X[f.selvar])) return true;
    for (int v : h.variable)
      if (IsMissingValue(X[v])) return true;
    const bool sel = X[f.selvar] > 0.5;
    if (sel) {
      if (IsMissingValue(X[f.y])) return true;
      for (int v : f.reg)
        if (IsMissingValue(X[v])) return true;
    }
    // An unselected row stays in the sample for its selection variables. Its y and regressors are
    // stored as zeros, so missing codes in them do not enter, and x keeps K values per row.
    s.y.push_back(sel ? X[f.y] : 0.0);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * M.weight_scale);
    for (int k = 0; k < f.K; ++k) {
      s.x.push_back(sel ? X[f.reg[Z(k)]] : 0.0);
      if (sel) f.means[Z(k) + 1] += X[f.reg[Z(k)]];
    }
    for (int v : h.variable) s.z.push_back(X[v]);
    s.selected.push_back(sel ? 1.0 : 0.0);
    // Records the data row of each kept observation, so that per-observation results can be put
    // back in place later.
    f.rows.push_back(row);
    selected += sel ? 1 : 0;
    return true;
  });
  s.N = static_cast<int>(s.y.size());
  s.selected_count = selected;
  int err = 0;
  // More selected rows than coefficients are required: K = 4 needs at least 5. This also keeps the
  // division for the means away from zero.
  if (selected <= f.K) {
    ReportError(130, err);
    return false;
  }
  for (int k = 1; k <= f.K; ++k) f.means[Z(k)] /= selected;
  return true;
}

// Least squares over the selected rows and the moment start values: b, -ln su, ln sv, rho = 0.
bool SelectionStartValues(SelectionFit& f, const EngineName& lhs) {
  const SimulatedSelectionSample& s = f.s;
  LeastSquaresStartData ls;
  ls.N = s.N;
  ls.width = f.K;
  ls.K = f.K;
  ls.x = s.x.data();
  ls.w = s.w.data();
  ls.y = s.y;
  ls.use.assign(Z(s.N), 0);
  // x and y hold zeros for unselected rows, so the regression must be told to pass over them.
  for (int o = 0; o < s.N; ++o) ls.use[Z(o)] = s.selected[Z(o)] > 0.5 ? 1 : 0;
  ls.heading = recio::FormatLine("(A34,1X,A10,1X,'Regression')",
                                 {"Limited Dependent Variable Model -", "FRONTIER  "});
  // The regression helper takes a one-based list, while f.reg is zero-based.
  std::vector<int> reg(Z(f.K) + 1, 0);
  for (int k = 1; k <= f.K; ++k) reg[Z(k)] = f.reg[Z(k - 1)];
  Vec ols(Z(f.K) + 1, 0.0);
  if (!FitLeastSquaresStart(ls, reg, lhs, f.means, SubcommandGiven("OLS"), ols.data())) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  // N is the sum of the weights, not a row count, and the moments are taken about zero without
  // subtracting a mean.
  double N = 0.0, s2 = 0.0, s3 = 0.0;
  for (int o = 0; o < s.N; ++o) {
    if (s.selected[Z(o)] < 0.5) continue;
    double e = s.y[Z(o)];
    for (int k = 0; k < f.K; ++k) e -= ols[Z(k) + 1] * s.x[Z(o) * Z(f.K) + Z(k)];
    N += s.w[Z(o)];
    s2 += s.w[Z(o)] * e * e;
    s3 += s.w[Z(o)] * e * e * e;
  }
  s2 /= N;
  s3 /= N;
  bool wrong_skew = false;
  if (!CheckFrontierSkewness(f.S, s3, wrong_skew)) return false;
  // For half-normal u the third central moment of v - S u is -0.218 S su^3, and 4.587 is the
  // reciprocal of 0.218. S = 1 and s3 = -0.218 give su2 = 1. The max stops pow from returning NaN
  // for a negative base.
  double su2 = std::pow(std::max(-4.586869518 * f.S * s3, 0.0), 2.0 / 3.0);
  // A small positive value stands in when the skewness gives no usable variance, because its
  // logarithm is taken below.
  if (wrong_skew || !(su2 > 0.0)) su2 = 0.00001;
  // Half-normal u has variance (1 - 2 / pi) su2, which is removed from the residual variance. s2 =
  // 1 and su2 = 1 leave sv2 = 0.637; a result that is not positive is replaced by a small share of
  // s2.
  double sv2 = s2 - 0.363380228 * su2;
  if (!(sv2 > 0.0)) sv2 = 0.0001 * s2;
  f.n = f.K + 3;
  // The zero fill also sets the start value of rho, the last parameter, which no later line
  // assigns.
  f.b.assign(Z(f.n) + 1, 0.0);
  for (int k = 1; k <= f.K; ++k) f.b[Z(k)] = ols[Z(k)];
  const auto one = std::find(f.reg.begin(), f.reg.end(), 1);
  // The least squares constant has absorbed -S E[u], with E[u] = su sqrt(2 / pi), so that amount
  // is added back. Without the constant, variable 1, among the regressors there is nothing to
  // shift.
  if (one != f.reg.end()) f.b[Z(one - f.reg.begin()) + 1] += f.S * std::sqrt(su2) * 0.7978846;
  f.b[Z(f.K) + 1] = -0.5 * std::log(su2);
  f.b[Z(f.K) + 2] = 0.5 * std::log(sv2);
  return true;
}

// The fit, and the covariance V2 + V2 (C V1 C' - C V1 R' - R V1 C') V2 of the frontier's
// parameters (V2 the inverse of the outer products, V1 the held probit's covariance, C and R
// the criterion's two-step sums).
bool FitSelectionFrontier(SelectionFit& f) {
  const int n = f.n, K2 = f.K2;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), g(big);
  std::copy(f.b.begin(), f.b.end(), b.begin());
  int status = 0;
  {
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, n),
                               .code = kSimulatedSelectionCriterionCode,
                               .data = f.s,
                               .settings = {.method = ChosenOptimizerMethod(kMethodBfgs)}});
    outcome.CopyEstimatesTo(b);
    status = outcome.status;
  }
  // The estimates have been copied out by now, but f.b is left at the start values unless the
  // whole fit succeeds.
  if (status != 0) return false;
  Vec H(big, 0.0), work(big, 0.0);
  std::fill(g.begin(), g.end(), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), big - 1)};
  // Evaluates once more at the final estimates with curvature on. This fills H and leaves the sums
  // C and R read below, so it must follow the search and precede the covariance.
  EvaluateModelCriterion(kSimulatedSelectionCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), n), out, f.s);
  if (out.err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  // The criterion is a minimised F, so the log likelihood is its negative.
  f.logL = -out.F;
  double logdet = 0.0;
  int singular = 0;
  // The inversion overwrites H; from here on it holds V2 and is read as a full n by n matrix.
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  // V1 full, M = C V1 C' - C V1 R' - R V1 C'.
  Vec V1(Z(K2) * Z(K2) + 1, 0.0);
  const Mat1<double> v1(V1, K2, K2);
  const std::vector<double>& packed = HeldSelectionEquation.covariance;
  for (int i = 1; i <= K2; ++i)
    for (int j = 1; j <= i; ++j) {
      // PackedIndex counts from one and the held vector from zero, hence the - 1. Elements beyond
      // the end of the held covariance are taken as zero.
      const double v =
          Z(PackedIndex(i, j)) <= packed.size() ? packed[Z(PackedIndex(i, j)) - 1] : 0.0;
      v1(i, j) = v1(j, i) = v;
    }
  const Vec& C = f.s.two_step_C;
  const Vec& R = f.s.two_step_R;
  // C and R are stored by rows, K2 values for each frontier parameter, from index zero. With K2 =
  // 3, element (2, 1) is at index 3.
  auto c = [&](const Vec& A, int i, int k) { return A[Z((i - 1) * K2 + k - 1)]; };
  Vec CV(Z(n) * Z(K2) + 1, 0.0), RV(Z(n) * Z(K2) + 1, 0.0);
  const Mat1<double> cv(CV, n, K2), rv(RV, n, K2);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= K2; ++j)
      for (int k = 1; k <= K2; ++k) {
        // C V1 and R V1 are formed once, since the middle matrix uses the first of them twice.
        cv(i, j) += c(C, i, k) * v1(k, j);
        rv(i, j) += c(R, i, k) * v1(k, j);
      }
  Vec Mid(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> mid(Mid, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      // Indexing C and R by row j supplies the transposes. The last two products are transposes of
      // each other, so the result is symmetric.
      for (int k = 1; k <= K2; ++k)
        sum += cv(i, k) * c(C, j, k) - cv(i, k) * c(R, j, k) - rv(i, k) * c(C, j, k);
      mid(i, j) = sum;
    }
  Vec V2(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> v2(V2, n, n);
  const Mat1<const double> h(H, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) v2(i, j) = h(i, j);
  Vec T(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> t(T, n, n);
  // T = V2 M is kept apart so that the correction takes two cubic products instead of a fourfold
  // sum per element.
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k) t(i, j) += v2(i, k) * mid(k, j);
  f.V.assign(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> fv(f.V, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      // Starts from the uncorrected V2 and adds the correction, so a zero first-step covariance
      // would leave V2 unchanged.
      double sum = v2(i, j);
      for (int k = 1; k <= n; ++k) sum += t(i, k) * v2(k, j);
      fv(i, j) = sum;
    }
  // Drops the optimizer's spare room, keeping the unused slot 0 and the n estimates.
  f.b.assign(b.begin(), b.begin() + n + 1);
  return true;
}

// sigma(u) = exp(-omega_u), sigma(v) = exp(omega_v), by the delta method.
void ReportedSelectionParameters(SelectionFit& f) {
  const int n = f.n, K = f.K;
  f.est = f.b;
  // The transformation works on each parameter alone, so its Jacobian is diagonal; the
  // coefficients and rho keep 1.
  Vec J(Z(n) + 1, 1.0);
  f.est[Z(K) + 1] = std::exp(-f.b[Z(K) + 1]);
  // The derivative of exp(-x) is minus itself. b = 0.693 gives su = 0.5 and J = -0.5, so the
  // variance is multiplied by 0.25 and covariances with the untransformed parameters change sign
  // as well.
  J[Z(K) + 1] = -f.est[Z(K) + 1];
  f.est[Z(K) + 2] = std::exp(f.b[Z(K) + 2]);
  J[Z(K) + 2] = f.est[Z(K) + 2];
  f.Vest.assign(f.V.size(), 0.0);
  const Mat1<double> vest(f.Vest, n, n);
  const Mat1<const double> fv(f.V, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) vest(i, j) = J[Z(i)] * fv(i, j) * J[Z(j)];
}

void ReportSelectionFrontier(const SelectionFit& f, const EngineName& lhs) {
  const int K = f.K;
  // Needs est on the reported scale, so ReportedSelectionParameters has to run first.
  const double su = f.est[Z(K) + 1], sv = f.est[Z(K) + 2];
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Sample Selection Cor. St.Frontier Model");
  PrintModelResultsHeader(f.n, 0, 0.0, f.logL, lhs);
  const ResultsBoxLines box_lines;
  PutBoxLine(ReportLine("('Variances: Sigma-squared(v)=',F11.5)", {sv * sv}));
  PutBoxLine(ReportLine("('           Sigma-squared(u)=',F11.5)", {su * su}));
  PutBoxLine(ReportLine("('           Sigma(',A1,')        =',F11.5)", {"v", sv}));
  PutBoxLine(ReportLine("('           Sigma(',A1,')        =',F11.5)", {"u", su}));
  PutBoxLine(ReportLine("('           ',A7,'         =',F11.5)",
                        {"Sigma  ", std::sqrt(su * su + sv * sv)}));
  PutBoxLine(ReportLine("('           ',A7,'         =',F11.5)", {"Lambda ", su / sv}));
  PutBoxLine("Sample Selection/Frontier Model  <<<***");
  EngineName sel;
  GetVariableName(f.selvar, sel);
  PutBoxLine(ReportLine("('Sample selection rule is 1[',A8,'=1].')", {std::string(sel.padded())}));
  PutBoxLine(
      ReportLine("('Selected sample is',I5,' of',I6,A7)", {f.s.selected_count, f.s.N, " indivs"}));
  // The number of draws is printed only when the likelihood was simulated.
  if (f.s.closed_form)
    PutBoxLine("Estimator is  2 step Maximum Likelihood");
  else
    PutBoxLine(ReportLine("('Estimator is 2 step Mx.Sm.Lik[',I4,' pts]')", {f.s.draws.R}));
  PutBoxLine("Murphy/Topel Corrected VC Matrix <<<***");
  PutBoxLine(f.S > 0.0 ? "Stochastic Production Frontier, e = v-u"
                       : "Stochastic Cost Frontier Model, e = v+u");
  PutBoxLine("---- Not useable in selection model ---");
  box_lines.Close();
}

}  // namespace

void EstimateFrontierSelection(const std::vector<int>& reg, int y, const EngineName& lhs, double S,
                               const SelectionEfficiencyStore& store) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  int err = 0;
  if (h.kind != 1) {
    ReportErrorText(kFrontierSetupError, "You must fit PROBIT ; Hold before FRONTIER;SELECT", err);
    return;
  }
  // These options are refused before any data are read, so nothing has been estimated or stored
  // when the command stops.
  for (const char* key : {"STA", "RST", "CML", "CLU"})
    if (SubcommandGiven(key)) {
      std::string name = key[0] == 'S'   ? "Start"
                         : key[0] == 'R' ? "Rst"
                         : key[1] == 'M' ? "Cml"
                                         : "Cluster";
      ReportFormNotAvailable("FRONTIER;Select with " + name);
      return;
    }
  SelectionFit f;
  f.reg = reg;
  f.y = y;
  f.S = S;
  f.K = static_cast<int>(reg.size());
  f.K2 = static_cast<int>(h.variable.size());
  f.selvar = h.first_word;
  SimulatedSelectionSample& s = f.s;
  s.kind = kFrontierSelectionKind;
  s.K = f.K;
  s.K2 = f.K2;
  s.sign = S;
  s.gamma = h.coefficient;
  // Pads with zeros, or cuts, to exactly one coefficient for each held selection variable.
  s.gamma.resize(Z(f.K2), 0.0);
  // The closed form is the default; asking for points or Halton draws switches to simulation.
  s.closed_form = !SubcommandGiven("PTS") && !SubcommandGiven("HAL");
  const int points = ModelCommandSwitches.Word(kQuadraturePoints);
  // Without a positive setting, 100 points are used.
  s.draws.R = points > 0 ? points : 100;
  s.draws.halton = SimulationDrawSettings.drawType != 0;
  s.draws.base_seed = RandomGeneratorState.seed;
  s.draws.generator = RandomGeneratorState;
  // Evaluation stops at the first failure, so a later stage does not run on a half-filled fit. A
  // selection variable numbered 1 or lower is refused before the sample is read.
  if (f.selvar <= 1 || !LoadSelectionSample(f) || !SelectionStartValues(f, lhs) ||
      !FitSelectionFrontier(f))
    return;
  ReportedSelectionParameters(f);
  ReportSelectionFrontier(f, lhs);
  const int n = f.n, K = f.K;
  EstimationResult r;
  // ReportSelectionFrontier has already printed the header.
  r.results_header = false;
  r.form = CovarianceForm::kUnclustered;
  r.b = f.est;
  r.V = f.Vest;
  r.codes.assign(Z(n) + 1, 0);
  r.aux.assign(Z(n) + 1, 0.0);
  r.labels.names.assign(Z(n) + 1, EngineName());
  r.blocks = {{1, 1, "Deterministic Component of Stochastic Frontier Model"},
              {K + 1, 2, "Variance parameters for compound error"}};
  for (int k = 1; k <= K; ++k) {
    r.codes[Z(k)] = reg[Z(k - 1)];
    r.aux[Z(k)] = f.means[Z(k)];
    GetVariableName(reg[Z(k - 1)], r.labels.names[Z(k)]);
  }
  const char* labels[] = {"Sigma(u)", "Sigma(v)", "Rho(w,v)"};
  const char* stored[] = {"SIGMAU", "SIGMAV", "RHO"};
  for (int j = 0; j < 3; ++j) {
    // The three variance parameters belong to no variable, so they take label slots as codes. With
    // K = 3, parameters 4, 5 and 6 get 901, 902 and 903.
    r.codes[Z(K + 1 + j)] = kFirstLabelSlot + j;
    r.label_slots.push_back({kFirstLabelSlot + j, labels[j]});
    r.labels.names[Z(K + 1 + j)] = EngineName(stored[j]);
  }
  const double su = f.est[Z(K) + 1], sv = f.est[Z(K) + 2];
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, std::sqrt(su * su + sv * sv)},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(s.selected_count)},
               {kScalarLogl, f.logL},
               {kScalarLmda, su / sv}};
  r.table_entry.label = "Frontier";
  r.table_entry.statistics = {{"Log-L   ", f.logL}};
  // The set-up for partial effects: the frontier's estimates and the held probit's appended,
  // the covariance block diagonal with the probit's block cleared.
  {
    PartialsSetup& p = r.partials;
    p.type = FittedFunctionCode(FittedFunction::kFrontierSelection);
    p.b = f.est;
    // est has an unused slot 0 and the held coefficients have none, so appending puts them at n +
    // 1 to n + m.
    p.b.insert(p.b.end(), h.coefficient.begin(), h.coefficient.end());
    const int m = f.K2, total = n + m;
    // B stays zero, so the joined covariance treats the probit coefficients as fixed.
    Vec A(Z(total) * Z(total) + 1, 0.0), B(Z(m) * Z(m + 1) / 2 + 1, 0.0);
    const Mat1<const double> vest(f.Vest, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) A[Z(PackedIndex(i, j))] = vest(i, j);
    JoinPackedBlockDiagonal(A.data(), n, B.data(), m);
    p.V = A;
    // Entries K + 1 to n stay zero because the variance parameters have no variable. With K = 3
    // and m = 2, n = 6 and total = 8: the regressors take 1 to 3, the selection variables 7 and 8,
    // y is at 9 and K at 10.
    p.list.assign(Z(total) + 4, 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = reg[Z(k - 1)];
    for (int j = 1; j <= m; ++j) p.list[Z(n + j)] = h.variable[Z(j - 1)];
    p.list[Z(total) + 1] = y;
    p.list[Z(total) + 2] = K;
    p.m1 = total;
    p.m2 = static_cast<int>(S);
  }
  r.exit_code.reset();
  PublishEstimates(r, [&] {
    SetScalarByName(EngineName("SIGMAU"), su, err);
    SetScalarByName(EngineName("SIGMAV"), sv, err);
    SetScalarByName(EngineName("RHO"), f.est[Z(n)], err);
    // E[u|e] as the criterion estimated it at the estimates (its last evaluation).
    if (store) store(f.rows, s.inefficiency);
  });
}

}  // namespace tbk
