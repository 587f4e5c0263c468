// The kernel binary choice model (see semiparametric_logit.h).
#include "fsrc/choice/semiparametric_logit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/extended_choice_options.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/logit_start_values.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/logit_criteria_records.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kSemiparametricError = 542;
constexpr int kObservationLimit = 50000;
// The limit is on sample rows times Rhs variables, with ONE counted when it is listed: at 45,000
// rows five variables give exactly 225,000 and pass, while six give 270,000 and are refused.
constexpr long long kCellLimit = 225000;
constexpr double kSmallestBandwidth = 0.01;
constexpr double kBandwidthNotGiven = 1e10;
constexpr int kParameterLimit = 150;

// The restrictions of the form, tested together: the text of the last failing one is
// reported. False after the error.
bool CheckRestrictions(int N, int K, int het) {
  const ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const char* failing = nullptr;
  // The position starts at 0 and a key counts as given when the search leaves it nonzero, whatever
  // value follows the key.
  auto given = [](const char* key) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    return pos != 0;
  };
  // No test returns early, so a later failure replaces the text of an earlier one: with both ;Pds
  // and ;Cho= given, the choice-based sampling text is the one reported.
  if (L.lhs_count > 1) failing = "Only one LHS variable for semiparametric estimator";
  if (given("PDS")) failing = "Panel data estimators not available for semiparametric";
  // A weight scale of 0 is read as 1; a scale that differs from 1 by more than 0.00001 is refused
  // even when no weight variable is named.
  if (L.weight_variable > 1 ||
      std::fabs((L.weight_scale == 0.0 ? 1.0 : L.weight_scale) - 1.0) > 0.00001)
    failing = "Semiparametric estimator cannot use weights.";
  if (het != 0 || given("HFN") || L.instrument_count > 0)
    failing = "Semiparametric does not support heteroscedasticity";
  if (S.form(2) == 1 || S.Word(kArctangentSwitch) != 0)
    failing = "SCOBIT & ArcTan models not supported by semiparametric";
  if (given("RAN")) failing = "Semiparametric estimator cannot fit random effects.";
  if (given("HOL") || NonlinearModelType != 0)
    failing = "Cannot use semiparametric for selection model.";
  if (given("CHO")) failing = "Semiparametric cannot fit with choice based sampling.";
  if (N > kObservationLimit) failing = "The observation limit is 50000 for SEMIPARAMETRIC";
  // N is widened before the multiplication because an oversized N has not ended the function by
  // now, and the product could overflow an int.
  if (static_cast<long long>(N) * K > kCellLimit)
    failing = "SEMIPARAMETRIC is limited to n*K <= 225,000.";
  if (failing == nullptr) return true;
  int err = 0;
  ReportErrorText(kSemiparametricError, failing, err);
  return false;
}

// What the fit leaves for the results.
struct KernelFit {
  int y = 0;
  // The reference members point at the caller's vectors, so a KernelFit must not outlive them; it
  // is built as a temporary for the one call to PublishKernelFit. This one is 0-based with K
  // entries, while b is read from element 1.
  const std::vector<int>& reg;
  int K = 0;
  int nfree = 0;
  const Vec& b;
  const Vec& V;
  double logl = 0.0;
  double logl0 = 0.0;
  double h = 0.0;
  int kernel = 0;
  // Nonzero when the covariance could not be had in the regular way; the results are still
  // published, but with the singular-matrix exit code.
  int singular = 0;
  int Nu = 0;
  // The regressor values row by row, Nu rows of K: regressor k (from 1) of row i (from 0) is at i
  // * K + k - 1.
  const Vec& xs;
  // ;Marginal effects: the scaled coefficients, scale the slope of the kernel regression at
  // the mean index.
  bool marginal = false;
  double scale = 1.0;
};

// The results box, the table with ONE appended at 0, the stored results and, for the normal
// kernel, the set-up for PARTIALS.
void PublishKernelFit(const KernelFit& f) {
  const int y = f.y;
  const std::vector<int>& reg = f.reg;
  const int K = f.K;
  const int n = K;
  const int nfree = f.nfree;
  const Vec& b = f.b;
  const Vec& V = f.V;
  const double logl = f.logl;
  const double logl0 = f.logl0;
  const double h = f.h;
  const int kernel = f.kernel;
  const int singular = f.singular;
  const int Nu = f.Nu;
  const Vec& xs = f.xs;
  EngineName lhs;
  GetVariableName(y, lhs);
  OutputPageBuffer.line[At(1)] = OutputLine("Semiparametric Binary Choice Model");
  // The second count is one less than the free parameters and is held at 0, so a fit with a single
  // free parameter does not pass a negative number.
  PrintModelResultsHeader(nfree, std::max(nfree - 1, 0), logl0, logl, lhs);
  AddResultsBoxLine(
      recio::FormatLine("(A8,' kernel fn. Bandwidth =',F8.5)",
                        {std::string(kernel == kLogisticKernel ? "Logistic" : "Normal  "), h}));

  // The table: the K coefficients, then ONE with 0 and no variance.
  const int nt = n + 1;
  EstimationResult r;
  r.b.assign(Z(nt + 1), 0.0);
  r.V.assign(Z(nt * nt + 1), 0.0);
  const Mat1<const double> v(V, n, n);
  const Mat1<double> table(r.V, nt, nt);
  for (int i = 1; i <= n; ++i) {
    r.b[Z(i)] = b[Z(i)];
    // Only the leading n by n block is filled; the last row and column stay 0, which gives ONE its
    // zero variance.
    for (int j = 1; j <= n; ++j) table(i, j) = v(i, j);
  }
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.codes.assign(Z(nt + 1), 0);
  // The codes are 1-based and the regressor list 0-based, hence the shift by one. Variable number
  // 1 is ONE, which the caller kept out of the list, so it cannot appear twice.
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = reg[Z(k - 1)];
  r.codes[Z(nt)] = 1;
  r.aux.assign(Z(nt + 1), 0.0);
  // The regressor means over the rows used. Each term is divided by Nu inside the loop, so with no
  // rows there is no division and the means stay 0.
  for (int i = 0; i < Nu; ++i)
    for (int k = 1; k <= K; ++k) r.aux[Z(k)] += xs[Z(i) * Z(K) + Z(k - 1)] / Nu;
  r.aux[Z(nt)] = 1.0;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, static_cast<double>(Nu)},
               {kScalarKreg, static_cast<double>(nt)},
               {kScalarLogl, logl}};
  r.labels.list.assign(Z(nt + 1), 0);
  for (int k = 1; k <= nt; ++k) r.labels.list[Z(k)] = r.codes[Z(k)];
  r.labels.names.assign(Z(nt + 1), EngineName());
  r.labels.prefixed.push_back({1, nt, "B", "", 1});
  r.table_entry.label = "KernelBC";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  // The normal kernel is saved for PARTIALS as a binary logit; the logistic one is not.
  if (kernel == kNormalKernel) {
    PartialsSetup& ps = r.partials;
    ps.type = FittedFunctionCode(FittedFunction::kLogit);
    ps.list = r.codes;
    ps.list.push_back(0);
    ps.m1 = nt;
    ps.m2 = nt;
  }
  // The callback captures by reference and reads the means in r, so it may run only while this
  // function is active.
  PublishEstimates(r, [&] {
    if (kernel == kNormalKernel) {
      PartialsModelSetup.outcome_form = 2;
      PartialsModelSetup.y1 = y;
      PartialsModelSetup.y2 = 0;
    }
    if (!f.marginal) return;
    // The effects cover the K estimated coefficients without ONE, so they get a 1-based list of
    // their own. The means hold nt entries, of which the first K line up with this list.
    std::vector<int> list(Z(K + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k - 1)];
    MultinomialEffectsInput in;
    in.K = K;
    in.list = list.data();
    in.b = b.data();
    in.V = V.data();
    in.means = r.aux.data();
    ReportScaledCoefficientEffects(in, f.scale);
  });
}

// ;Res, ;Keep and ;Prob: the criterion's fitted-value pass at the estimates (b_free, the free
// parameters) writes y - P_i, the predicted outcome 1[P_i >= 0.5] and P_i into the named
// variables, found or made.
void KeepKernelPredictions(SemiparametricLogitSampleRecord& s, const Vec& b_free, int nfree) {
  // Indexed 1 to 3 by keep slot, with element 0 unused; a column left at 0 means that the series
  // is not wanted.
  int column[4] = {0, 0, 0, 0};
  bool any = false;
  for (int k = 1; k <= 3; ++k) {
    int position = KeepSlot(k);
    // Slot value 1 marks a keyword without a name, which the estimator has already turned away.
    if (position <= 1) continue;
    int err = 0;
    FindOrCreateResultVariable(position, err);
    // A variable that cannot be found or made is passed over, and the remaining ones are still
    // written.
    if (err != 0 || position <= 0) continue;
    column[k] = position + 1;
    any = true;
  }
  if (!any) return;
  s.residual_column = column[1];
  s.outcome_column = column[2];
  s.probability_column = column[3];
  // The flag is raised for this one evaluation and lowered straight after, so that a later
  // evaluation with the same record is an ordinary one. The gradient and second-derivative arrays
  // only give the call somewhere to write; their contents are dropped here.
  s.fitted_pass = true;
  Vec g(Z(nfree + 2), 0.0), H(Z(nfree + 2), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), nfree)};
  EvaluateModelCriterion(kSemiparametricLogitCriterionCode, {},
                         Vec1<const double>(b_free.data(), nfree), out, s);
  s.fitted_pass = false;
}

}  // namespace

// Runs in a fixed order: check the command, load the complete rows, get least-squares start
// values, reduce them to the free parameters, search, compute the covariance, publish, and last
// write the kept variables. One sample record serves the search, the covariance and the
// fitted-value pass.
void EstimateSemiparametricLogit(const FamilyOptionSlot& options, int het) {
  ModelVariableListRecord& L = ModelVariableList;
  SetExitCode(ExitCode::kSettingUp);
  // The list also names keys that the model does not support, such as PDS, RAN and CHO; they pass
  // here so that CheckRestrictions can answer them with its specific text.
  if (RefuseUnbuiltOptimizerSubcommand(
          "SEMIPARAMETRIC;", {"LHS", "RHS", "KER", "SMO", "BAN", "WTS", "PDS", "HET", "HFN", "RAN",
                              "HOL", "CHO", "TAB", "OLS", "KEE", "PRO", "RES", "MAR"}))
    return;
  // ;Res, ;Keep and ;Prob need the name of their variable.
  for (int k = 1; k <= 3; ++k)
    if (KeepSlot(k) == 1) {
      ReportFormNotAvailable("SEMIPARAMETRIC;Keep, ;Res or ;Prob without a name");
      return;
    }
  const int N = DataAreaShape.SampleCount;
  const int nlhs = std::max(L.lhs_count, 1);
  if (!CheckRestrictions(N, L.rhs_count, het)) return;
  // The bandwidth: N^(-1/6) unless a value of at least 0.01 was given (the switch holds 1e10
  // when none was).
  double h = options.Read<ExtendedChoiceOptionsRecord>().bandwidth;
  // The negated comparison also catches a bandwidth that is not a number. A given value below 0.01
  // is replaced by the default without a message. The default uses the whole sample count, before
  // rows with missing values are dropped: N = 4096 gives 0.25.
  if (!(h >= kSmallestBandwidth) || h >= kBandwidthNotGiven)
    h = std::pow(static_cast<double>(N), -1.0 / 6.0);
  const int kernel = L.extra_count == 2 ? kNormalKernel : kLogisticKernel;

  // The regressors without ONE.
  const int y = L.Entry(1);
  std::vector<int> reg;
  for (int i = 1; i <= L.rhs_count; ++i)
    if (L.Entry(nlhs + i) != 1) reg.push_back(L.Entry(nlhs + i));
  const int K = static_cast<int>(reg.size());
  int err = 0;
  // With the last coefficient fixed at 1, a single regressor would leave nothing to estimate.
  if (K < 2) {
    ReportErrorText(kNotAvailableError, "SEMIPARAMETRIC needs two Rhs variables besides ONE.", err);
    return;
  }
  // The count includes a place for ONE, so 149 regressors pass and 150 are refused.
  if (K + 1 > kParameterLimit) {
    ReportErrorText(215,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {K + 1, kParameterLimit}),
                    err);
    return;
  }
  // The data: y binary or a proportion.
  std::vector<int> list{y};
  // The dependent variable goes first, so in the walk X[0] is y and X[1] to X[K] are the
  // regressors.
  list.insert(list.end(), reg.begin(), reg.end());
  Vec ys, xs;
  bool bad = false, proportions = false;
  double largest = 0.0;
  WalkSampleValues(list, N, [&](int, int, const double* X) {
    // A row with a missing value is skipped before anything is stored, which keeps ys and xs in
    // step; returning true goes on to the next row.
    for (int k = 0; k <= K; ++k)
      if (IsMissingValue(X[k])) return true;
    const double v = X[0];
    // Written as a negation so that a value that is not a number fails too. A y of -1 or 30 stops
    // the walk with error 88, while a y of 3 passes here and is refused after the walk with error
    // 543.
    if (!(v >= 0.0 && v <= 25.0)) {
      bad = true;
      return false;
    }
    // One value strictly inside these bounds marks the whole sample as proportions.
    if (v > 0.001 && v < 0.999) proportions = true;
    largest = std::max(largest, std::floor(v));
    ys.push_back(v);
    for (int k = 1; k <= K; ++k) xs.push_back(X[k]);
    return true;
  });
  if (bad) {
    ReportError(88, err);
    return;
  }
  if (largest >= 2.0) {
    ReportErrorText(543, "Kernel estimator needs LHS binary or proportions data", err);
    return;
  }
  const int n = K;
  const int Nu = static_cast<int>(ys.size());

  // Least-squares start values; the last coefficient fixed at 1.
  Vec ls_b, ls_V;
  {
    LogitLeastSquaresInput in;
    in.K = K;
    in.J = 2;
    in.N = Nu;
    in.x = xs.data();
    in.y = ys.data();
    // Unit weights, since weighted estimation has been refused by now.
    Vec w(Z(Nu), 1.0);
    in.w = w.data();
    in.proportions = proportions;
    if (!FitLogitLeastSquares(in, ls_b, ls_V)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return;
    }
    // ;OLS only displays the least-squares fit; the start values are the same with or without it.
    if (ModelCommandSwitches.Word(kOlsSwitch) != 0) {
      EngineName lhs;
      GetVariableName(y, lhs);
      std::vector<std::string> outcome = {"", lhs.str()};
      Vec means(Z(K + 1), 0.0);
      for (int i = 0; i < Nu; ++i)
        for (int k = 1; k <= K; ++k) means[Z(k)] += xs[Z(i) * Z(K) + Z(k - 1)] / Nu;
      std::vector<int> rl(Z(K + 1), 0);
      for (int k = 1; k <= K; ++k) rl[Z(k)] = reg[Z(k - 1)];
      LogitLeastSquaresDisplay d;
      d.title = "LS values to start semiparametric estimator";
      d.dependent = lhs.str();
      d.outcome = &outcome;
      d.list = rl.data();
      d.means = means.data();
      PrintLogitLeastSquares(in, d, ls_b, ls_V);
    }
  }
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), V(big, 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = ls_b[Z(k)];
  int nfree = n;
  ParameterRestrictionTable t;
  {
    // A single-index model is identified only up to the scale of its coefficients, so one of them
    // is fixed. Restrictions given by the user take the place of this default, and then no
    // coefficient is fixed here.
    const bool user_fixes = ModelCommandSwitches.Word(kRstPosition) != 0 ||
                            ModelCommandSwitches.Word(kCmlPosition) != 0;
    std::vector<DriverFixedParameter> fixed;
    if (!user_fixes) fixed.push_back({n, 1.0});
    // From here b holds the free parameters in elements 1 to nfree: with K = 4 and the default
    // fix, nfree drops from 4 to 3.
    if (!TakeFreeStartValues(t, b, n, fixed, nfree)) return;
    if (nfree < 1) {
      ReportError(46, err);
      return;
    }
  }
  SemiparametricLogitSampleRecord s;
  s.K = K;
  s.bandwidth = h;
  s.kernel = kernel;
  s.built = false;
  s.dependent = y;
  s.regressors = reg;
  // The record keeps a pointer to the restriction table, so t must stay alive through the last
  // evaluation, the fitted-value pass.
  s.restrictions = &t;
  // Set ahead of the search, so that it cannot overwrite an exit code set by the search or by a
  // later step.
  SetExitCode(ExitCode::kFinished);
  if (!SearchFreeParameters(kSemiparametricLogitCriterionCode, s, std::nullopt, nfree, b)) return;
  // The covariance: the inverse of the outer products at the estimates.
  const Vec b_free(b.begin(), b.begin() + nfree + 1);
  double F = 0.0;
  int singular = 0;
  if (!FallbackCovarianceAtEstimates(t, kSemiparametricLogitCriterionCode, s, nfree, n, big, b, V,
                                     F, singular)) {
    ReportError(137, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return;
  }
  // The criterion is minimized, so the log likelihood is its negative.
  const double logl = -F;
  const double scale = s.scale;
  // LogL(0): the outcome shares.
  double p1 = 0.0;
  for (double v : ys) p1 += v;
  p1 /= std::max(Nu, 1);
  // With Nu = 100 and a share of ones of 0.3 this is 100 * (0.3 ln 0.3 + 0.7 ln 0.7), about
  // -61.09. A share of 0 or 1 would need the logarithm of 0, so the value is set to 0 directly.
  const double logl0 =
      p1 > 0.0 && p1 < 1.0 ? Nu * (p1 * std::log(p1) + (1.0 - p1) * std::log(1.0 - p1)) : 0.0;

  int mar_pos = 0, mar_end = 0;
  FindSubcommand("MAR", mar_pos, mar_end);
  PublishKernelFit(
      {y, reg, K, nfree, b, V, logl, logl0, h, kernel, singular, Nu, xs, mar_pos != 0, scale});
  // Takes the saved free parameters rather than b, because the criterion is evaluated in terms of
  // the free ones.
  KeepKernelPredictions(s, b_free, nfree);
}

}  // namespace tbk
