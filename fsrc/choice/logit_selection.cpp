// The logit models with sample selection (see logit_selection.h).
#include "fsrc/choice/logit_selection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kNoHeldProbitError = 217;
constexpr int kBadDependentError = 88;
constexpr int kEmptyCellError = 101;
constexpr int kLogitDataError = 543;
constexpr int kWorkspaceError = 215;
constexpr int kNoFreeParameterError = 46;
constexpr int kSingularCovarianceError = 447;
constexpr int kHeldProbitKind = 1;
constexpr double kLargestOutcome = 25.0;
constexpr double kProportionLow = 0.001;
constexpr double kProportionHigh = 0.999;
// The binary form's parameter limit, and the restriction map's.
constexpr int kBinaryParameterLimit = 150;
// Label slots of the rows that are no variables.
constexpr int kFirstLabelSlot = 901;
constexpr int kThirdMatrixSlot = 3;
// The multinomial form's section titles: the first outcome blocks, then the utility weights,
// the probit and the correlation (a row code carries its title as 1000 t + slot, and titles
// above 8 would read as period codes).
constexpr int kOutcomeTitles = 4;
constexpr int kThetaTitle = 5;
constexpr int kProbitTitle = 6;
constexpr int kRhoTitle = 7;
// The draws when neither ;Pts nor DEFAULTS gives a count.
constexpr int kDefaultDraws = 100;
constexpr double kSigmaStart = 0.01;
constexpr double kThetaStart = 0.00001;

// The command's lists, the loaded rows and the fit.
struct SelectionLogitRun {
  int y = 0;
  int K = 0;
  std::vector<int> reg;  // 1-based
  int wv = 0;
  double scale = 1.0;
  int K2 = 0;
  int selector = 0;
  EngineName lhs, selector_name;
  int J = 2;
  SimulatedSelectionSample s;
  // The fit's restrictions: ;Rst=, ;Cml: and outcome 0's parameters, which the driver fixes.
  ParameterRestrictionTable restrictions;
  Vec means;  // the regressors' means over the selected rows, 1-based
  int selected = 0;
  int n = 0;
  int nfree = 0;
  Vec b, V;  // the full estimates and their covariance (n x n, by rows)
  double logl = 0.0;
};

// The lists, the held probit and the rows; false after a reported error.
bool LoadSelectionRows(SelectionLogitRun& run) {
  int err = 0;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  // The criterion reads the held equation as a probit: nothing else will do.
  if (h.kind != kHeldProbitKind || h.count < 1 || static_cast<int>(h.variable.size()) < h.count ||
      static_cast<int>(h.coefficient.size()) < h.count) {
    ReportError(kNoHeldProbitError, err);
    return false;
  }
  if (RefuseUnbuiltOptimizerSubcommand(
          "LOGIT;Sel with ;",
          {"LHS", "RHS", "WTS", "SEL", "PTS", "HAL", "MAR", "RST", "CML", "STA", "LHS"}))
    return false;
  ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count > 1) {
    ReportFormNotAvailable("LOGIT;Sel with several Lhs variables");
    return false;
  }
  run.y = L.Entry(1);
  run.K = L.rhs_count;
  if (run.K < 1) {
    ReportFormNotAvailable("LOGIT;Sel with an empty Rhs");
    return false;
  }
  run.reg.assign(Z(run.K + 1), 0);
  for (int k = 1; k <= run.K; ++k) run.reg[Z(k)] = L.Entry(std::max(L.lhs_count, 1) + k);
  run.wv = L.weight_variable;
  run.scale = L.weight_scale == 0.0 ? 1.0 : L.weight_scale;
  run.K2 = h.count;
  run.selector = h.first_word;
  GetVariableName(run.y, run.lhs);
  GetVariableName(run.selector, run.selector_name);

  // Every row of the sample: y, the selection indicator, the weight, x and z.
  std::vector<int> list{run.y, run.selector, run.wv > 1 ? run.wv : 1};
  for (int k = 1; k <= run.K; ++k) list.push_back(run.reg[Z(k)]);
  for (int k = 0; k < run.K2; ++k) list.push_back(h.variable[Z(k)]);
  SimulatedSelectionSample& s = run.s;
  s.K = run.K;
  s.K2 = run.K2;
  run.means.assign(Z(run.K + 1), 0.0);
  bool bad = false, proportions = false;
  double largest = 0.0, smallest = kLargestOutcome + 1.0;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    const bool sel = X[1] >= 0.5;
    const double v = X[0];
    // A row whose selection variables (or, when selected, regressors) are missing is left out.
    const auto missing = [&](int from, int count) {
      return std::any_of(X + from, X + from + count, [](double x) { return IsMissingValue(x); });
    };
    if (IsMissingValue(X[1]) || missing(3 + run.K, run.K2) || (sel && missing(3, run.K)))
      return true;
    if (sel) {
      const bool off_integer = std::fabs(v - std::round(v)) > kProportionLow;
      if (!(v >= 0.0 && v <= kLargestOutcome) || (v > kProportionHigh && off_integer)) {
        bad = true;
        return false;
      }
      if (v > kProportionLow && v < kProportionHigh) proportions = true;
      largest = std::max(largest, std::floor(v));
      smallest = std::min(smallest, std::floor(v));
      for (int k = 1; k <= run.K; ++k) run.means[Z(k)] += X[2 + k];
      ++run.selected;
    }
    s.y.push_back(sel ? std::round(v) : 0.0);
    s.selected.push_back(sel ? 1.0 : 0.0);
    s.w.push_back((run.wv > 1 ? X[2] : 1.0) * run.scale);
    for (int k = 1; k <= run.K; ++k) s.x.push_back(X[2 + k]);
    for (int k = 1; k <= run.K2; ++k) s.z.push_back(X[2 + run.K + k]);
    return true;
  });
  if (bad) {
    ReportError(kBadDependentError, err);
    return false;
  }
  if (run.selected < 1) {
    ReportError(kEmptyCellError, err);
    return false;
  }
  run.J = std::max(2, 1 + static_cast<int>(largest));
  if (proportions) {
    ReportErrorText(kLogitDataError, "Sample selection model for MLOGIT needs individual data.",
                    err);
    return false;
  }
  if (smallest > 0.0) {
    ReportErrorText(kLogitDataError, "Individual data for logit models must be coded 0,1,...", err);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  for (int k = 1; k <= run.K; ++k) run.means[Z(k)] /= run.selected;
  // Every outcome must be observed among the selected rows.
  std::vector<int> cells(Z(run.J), 0);
  for (int o = 0; o < s.N; ++o)
    if (s.selected[Z(o)] >= 0.5) ++cells[Z(static_cast<int>(s.y[Z(o)]))];
  if (std::any_of(cells.begin(), cells.end(), [](int c) { return c == 0; })) {
    ReportError(kEmptyCellError, err);
    return false;
  }
  return true;
}

// The logit of J outcomes on the selected rows (code 2): the start values of the logit
// blocks, b(1..K (J - 1)). False when the fit fails.
bool FitStartLogit(const SelectionLogitRun& run, Vec& start) {
  const SimulatedSelectionSample& s = run.s;
  LogitSampleRecord ls;
  ls.K = run.K;
  ls.J = run.J;
  for (int o = 0; o < s.N; ++o) {
    if (s.selected[Z(o)] < 0.5) continue;
    ls.y.push_back(s.y[Z(o)]);
    ls.w.push_back(s.w[Z(o)]);
    for (int k = 0; k < run.K; ++k) ls.x.push_back(s.x[Z(o) * Z(run.K) + Z(k)]);
  }
  ls.N = static_cast<int>(ls.y.size());
  ls.active = true;
  const int n = run.K * (run.J - 1);
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  // The constants at the log odds of each outcome against outcome 0.
  Vec share(Z(run.J), 0.0);
  for (int o = 0; o < ls.N; ++o) share[Z(static_cast<int>(ls.y[Z(o)]))] += ls.w[Z(o)];
  for (int j = 1; j < run.J; ++j)
    for (int k = 1; k <= run.K; ++k)
      if (run.reg[Z(k)] == 1) b[Z((j - 1) * run.K + k)] = std::log(share[Z(j)] / share[0]);
  {
    // The start values' fit writes nothing; when it fails the constants at the log odds
    // serve.
    const RestoreOnExit quiet(OutputSwitches.OutputSuppressed, 1);
    const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(b, n),
                                                            .code = kLogitFamilyCriterionCode,
                                                            .data = ls,
                                                            .quiet = true});
    if (outcome.status == 0) outcome.CopyEstimatesTo(b);
  }
  start.assign(b.begin(), b.begin() + n + 1);
  return true;
}

// The covariance at the estimates: the inverse of the BHHH matrix over the nfree free
// parameters, expanded to all n (full, by rows). False after EXITCODE 4 or 2.
bool SelectionCovariance(SelectionLogitRun& run, Vec& bfree) {
  const int nfree = run.nfree, n = run.n;
  const std::size_t room = Z((n + 2) * (n + 2) + 1);
  Vec g(room, 0.0), H(room, 0.0), work(room, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  EvaluateModelCriterion(kSimulatedSelectionCriterionCode, {.curvature = true},
                         Vec1<const double>(bfree.data(), nfree), out, run.s);
  if (out.err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  run.logl = -out.F;
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, status);
  if (status != 0) {
    int err = 0;
    ReportError(kSingularCovarianceError, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  run.b.assign(room, 0.0);
  std::copy(bfree.begin(), bfree.begin() + nfree + 1, run.b.begin());
  FinishPackedFreeParameterFit(run.restrictions, g, nfree, n, run.b, H, work);
  run.V.assign(H.begin(), H.begin() + n * n + 1);
  run.b.resize(Z(n + 1));
  return true;
}

// The fit of code 39 from the start vector b (all n parameters); false when it fails.
bool FitSelectionModel(SelectionLogitRun& run, Vec& b) {
  const int n = run.n;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec work(big, 0.0);
  b.resize(big, 0.0);
  int nfree = n;
  if (!ReadFreeStartValues(run.restrictions, b.data(), n, big, nfree)) return false;
  run.nfree = nfree;
  run.s.restrictions = &run.restrictions;
  if (!SearchFreeParameters(kSimulatedSelectionCriterionCode, run.s, kMethodBfgs, nfree, b))
    return false;
  return SelectionCovariance(run, b);
}

// The simulation settings of the command: R, the draw type, the base seed and the generator.
void SetDraws(SimulatedSelectionSample& s, const RandomParametersSetupRecord& random_parameters) {
  s.draws.R = random_parameters.DrawsOr(kDefaultDraws);
  s.draws.halton = SimulationDrawSettings.drawType != 0;
  s.draws.base_seed = RandomGeneratorState.seed;
  s.draws.generator = RandomGeneratorState;
}

// The results of both forms, reports and stored values; m the leading logit coefficients
// that B keeps.
void PublishSelectionLogit(SelectionLogitRun& run, EstimationResult& r, int m, bool binary) {
  const int K = run.K;
  r.results_header = false;
  r.door = TableDoor::kReplication;
  // The criterion feeds no cluster sums: the table shows the covariance as estimated.
  r.form = CovarianceForm::kUnclustered;
  r.scalars = {{kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(run.s.N)},
               {kScalarLogl, run.logl}};
  r.stored.b.assign(run.b.begin(), run.b.begin() + m + 1);
  r.stored.V = LeadingBlock(r.V, static_cast<int>(r.b.size()) - 1, m);
  r.stored.k = m;
  // B_LOGIT: K zeros for outcome 0, then the blocks of outcomes 1..L.
  r.stored.third.assign(Z(run.J * K + 1), 0.0);
  for (int e = 1; e <= m; ++e) r.stored.third[Z(K + e)] = run.b[Z(e)];
  r.stored.third_name = "B_LOGIT";
  PartialsSetup& p = r.partials;
  p.list = run.reg;
  for (int j = 2; j < run.J; ++j) p.list.insert(p.list.end(), run.reg.begin() + 1, run.reg.end());
  p.list.resize(Z(m + 2), 0);
  p.type = FittedFunctionCode(binary ? FittedFunction::kLogit : FittedFunction::kMultinomialLogit);
  p.b.assign(run.b.begin(), run.b.begin() + m + 1);
  p.V = r.stored.V;
  p.m1 = binary ? m : K;
  p.m2 = binary ? m : run.J - 1;
  r.table_entry.label = "SelLogit";
  r.table_entry.k = m;
  r.table_entry.statistics = {{"Log-L   ", run.logl}};
  const bool marginal = FindShortSubcommand("MAR");
  std::vector<std::string> outcome;
  for (int j = 0; j < run.J; ++j)
    outcome.push_back(
        WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(run.lhs.padded()), j})));
  Vec rows;
  for (int o = 0; o < run.s.N; ++o)
    if (run.s.selected[Z(o)] >= 0.5)
      rows.insert(rows.end(), run.s.x.begin() + static_cast<std::ptrdiff_t>(Z(o) * Z(K)),
                  run.s.x.begin() + static_cast<std::ptrdiff_t>(Z(o + 1) * Z(K)));
  if (!PublishEstimates(r, [&] {
        if (!marginal) return;
        MultinomialEffectsInput in;
        in.J = run.J;
        in.K = K;
        in.list = run.reg.data();
        in.b = r.stored.b.data();
        in.V = r.stored.V.data();
        in.means = run.means.data();
        in.outcome = &outcome;
        in.dependent = run.lhs.str();
        in.rows = rows.data();
        in.N = run.selected;
        in.n = m;
        if (binary)
          ReportBinaryLogitEffects(in);
        else
          ReportMultinomialLogitEffects(in);
      }))
    return;
  MatrixTable.rows[At(kThirdMatrixSlot)] = run.J;
  MatrixTable.columns[At(kThirdMatrixSlot)] = K;
}

void RunBinarySelectionLogit(SelectionLogitRun& run) {
  int err = 0;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = run.K, K2 = run.K2;
  SimulatedSelectionSample& s = run.s;
  s.kind = kLogitSelectionKind;
  s.J = 2;
  run.n = K + K2 + 2;
  const int n = run.n;
  if (n > kBinaryParameterLimit) {
    ReportError(kWorkspaceError, err);
    return;
  }
  Vec start;
  if (!FitStartLogit(run, start)) return;
  Vec b(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = start[Z(k)];
  for (int k = 1; k <= K2; ++k) b[Z(K + k)] = h.coefficient[Z(k - 1)];
  b[Z(n - 1)] = kSigmaStart;
  b[Z(n)] = 0.0;
  if (!FitSelectionModel(run, b)) return;

  // Sigma(e) as its absolute value, its row and column by the sign; t as rho.
  EstimationResult r;
  r.b = run.b;
  r.V = run.V;
  const double sign = r.b[Z(n - 1)] < 0.0 ? -1.0 : 1.0;
  r.b[Z(n - 1)] *= sign;
  const Mat1<double> v(r.V, n, n);
  for (int i = 1; i <= n; ++i) {
    v(n - 1, i) *= sign;
    v(i, n - 1) *= sign;
  }
  ReportSelectionCorrelation(r.b, r.V, n, n);
  const double rho = r.b[Z(n)];
  OutputPageBuffer.line[At(1)] = OutputLine("Selectivity Corrected Logit Model");
  PrintModelResultsHeader(run.nfree, 0, 0.0, run.logl, run.lhs);
  r.codes.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = run.reg[Z(k)];
  for (int k = 1; k <= K2; ++k) r.codes[Z(K + k)] = h.variable[Z(k - 1)];
  r.codes[Z(n - 1)] = kFirstLabelSlot;
  r.codes[Z(n)] = kFirstLabelSlot + 1;
  r.label_slots = {{kFirstLabelSlot, "Sigma(e)"}, {kFirstLabelSlot + 1, "Rho(u,e)"}};
  r.blocks = {{1, 1, "Coefficients in binary logit model"},
              {K + 1, 2, "Coefficients in Probit = Alpha/sqr(1-rho^2)"},
              {n - 1, 3, "Standard deviation of e(i) in logit model"},
              {n, 4, "Correlation of selection u(i) and logit e(i)"}};
  r.aux.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = run.means[Z(k)];
  PublishSelectionLogit(run, r, K, true);
  SetResultScalar(kScalarRho, rho);
}

void RunMultinomialSelectionLogit(SelectionLogitRun& run) {
  int err = 0;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = run.K, K2 = run.K2, J = run.J, L = J - 1;
  SimulatedSelectionSample& s = run.s;
  s.kind = kMultinomialSelectionKind;
  s.J = J;
  run.n = (K + 1) * J + K2 + 1;
  const int n = run.n;
  if (n > kRestrictedParameterLimit) {
    ReportError(kWorkspaceError, err);
    return;
  }
  Vec start;
  if (!FitStartLogit(run, start)) return;
  Vec b(Z(n + 1), 0.0);
  for (int e = 1; e <= K * L; ++e) b[Z(K + e)] = start[Z(e)];
  for (int j = 2; j <= J; ++j) b[Z(J * K + j)] = kThetaStart;
  for (int k = 1; k <= K2; ++k) b[Z(J * K + J + k)] = h.coefficient[Z(k - 1)];
  b[Z(n)] = kThetaStart;
  // Outcome 0's block and its utility weight are fixed at 0.
  ParameterRestrictionTable& t = run.restrictions;
  for (int k = 1; k <= K; ++k) t.driver_fixed.push_back(k);
  t.driver_fixed.push_back(J * K + 1);
  t.driver_values.assign(t.driver_fixed.size(), 0.0);
  if (!FitSelectionModel(run, b)) return;

  // The reported vector drops outcome 0's block: the L blocks, Theta_00..Theta_L, the probit
  // coefficients, rho.
  const int m = n - K;
  EstimationResult r;
  r.b.assign(Z(m + 1), 0.0);
  r.V.assign(Z(m * m + 1), 0.0);
  const Mat1<const double> all(run.V, n, n);
  const Mat1<double> reported(r.V, m, m);
  for (int i = 1; i <= m; ++i) {
    r.b[Z(i)] = run.b[Z(K + i)];
    for (int j = 1; j <= m; ++j) reported(i, j) = all(K + i, K + j);
  }
  ReportSelectionCorrelation(r.b, r.V, m, m);
  const double rho = r.b[Z(m)];
  // B and the partial effects read the L blocks.
  run.b.assign(r.b.begin(), r.b.end());
  OutputPageBuffer.line[At(1)] = OutputLine("Sample Selection/Multinomial Logit");
  PrintModelResultsHeader(run.nfree, 0, 0.0, run.logl, run.lhs);
  AddResultsBoxLine(recio::FormatLine("('| Sample observations selected:',A8,'=1|')",
                                      {std::string(run.selector_name.padded())}));
  r.codes.assign(Z(m + 1), 0);
  for (int j = 1; j <= L; ++j)
    for (int k = 1; k <= K; ++k) r.codes[Z((j - 1) * K + k)] = run.reg[Z(k)];
  std::vector<std::string> outcome;
  for (int j = 0; j < J; ++j)
    outcome.push_back(
        WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(run.lhs.padded()), j})));
  for (int j = 1; j <= std::min(L, kOutcomeTitles); ++j)
    r.blocks.push_back(
        {(j - 1) * K + 1, j, "Characteristics in numerator of Prob[" + outcome[Z(j)] + "]"});
  for (int j = 0; j <= L; ++j) {
    const int slot = kFirstLabelSlot + j;
    r.codes[Z(L * K + 1 + j)] = slot;
    r.label_slots.push_back({slot, recio::FormatLine("('Theta_',I2.2)", {j})});
  }
  r.blocks.push_back({L * K + 1, kThetaTitle, "Utility weights on latent heterogeneity"});
  for (int k = 1; k <= K2; ++k) r.codes[Z(L * K + J + k)] = h.variable[Z(k - 1)];
  r.blocks.push_back({L * K + J + 1, kProbitTitle, "Reestimated Probit Selection Equation"});
  r.codes[Z(m)] = kFirstLabelSlot + J;
  r.label_slots.push_back({kFirstLabelSlot + J, "Rho(e,u)"});
  r.blocks.push_back({m, kRhoTitle, "Correlation Between Heterogeneity and Selection"});
  r.aux.assign(Z(m + 1), 0.0);
  for (int e = 1; e <= K * L; ++e) r.aux[Z(e)] = run.means[Z((e - 1) % K + 1)];
  PublishSelectionLogit(run, r, K * L, false);
  SetResultScalar(kScalarRho, rho);
}

}  // namespace

void ReportSelectionCorrelation(std::vector<double>& b, std::vector<double>& V, int n, int p) {
  const double t = b[Z(p)];
  const double d = std::pow(1.0 + t * t, -1.5);
  b[Z(p)] = t / std::sqrt(1.0 + t * t);
  const Mat1<double> v(V, n, n);
  for (int i = 1; i <= n; ++i) {
    v(p, i) *= d;
    v(i, p) *= d;
  }
}

void EstimateSelectionLogitModel(const RandomParametersSetupRecord& random_parameters) {
  SetExitCode(ExitCode::kSettingUp);
  // The simulation leaves the generator as the command found it.
  const RestoreOnExit generator(RandomGeneratorState);
  SelectionLogitRun run;
  if (!LoadSelectionRows(run)) return;
  SetDraws(run.s, random_parameters);
  if (run.J <= 2)
    RunBinarySelectionLogit(run);
  else
    RunMultinomialSelectionLogit(run);
}

}  // namespace tbk
