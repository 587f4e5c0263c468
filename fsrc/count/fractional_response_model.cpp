// The panel fractional probit, FRAC (see fractional_response_model.h).
#include "fsrc/count/fractional_response_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/fractional_response_sample.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/group_values_variable.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a panel fractional probit in one pass through Run, whose state lives in a FracRun. The
// regressors are first put into blocks and the sample read into rows and groups; then group means
// are stored as extra data columns and start values fitted. A working correlation taken at those
// start values goes with the sample to the criterion, which the optimizer works on and which is
// evaluated once more for the sandwich covariance. Each step reads what the one before left in
// FracRun, so their order is fixed. Tables, partial effects and kept variables come last, from the
// rows held in memory.
constexpr int kPanelRequired = 801;
constexpr int kFracError = 451;
constexpr int kNoRoomForVariable = 52;
constexpr int kDummyHeading = 2;

// The data-variable count raised by the group-mean columns while the command runs.
struct TemporaryColumns {
  // Only raises the count; the cells and names of the new columns must be filled beforehand, at
  // positions worked out from the old count.
  explicit TemporaryColumns(int n) : added(n) { DataAreaShape.VariableCount += n; }
  TemporaryColumns(const TemporaryColumns&) = delete;
  TemporaryColumns& operator=(const TemporaryColumns&) = delete;
  ~TemporaryColumns() { Drop(); }
  void Drop() {
    DataAreaShape.VariableCount -= added;
    // Zeroing added makes a second call harmless, so the destructor can still run after an
    // explicit Drop.
    added = 0;
  }
  int added = 0;
};

// One row of the sample: its data row, y and the n regressor values (group means included).
struct Row {
  int row = 0;
  double y = 0.0;
  // Zero-based, while the variable list and the coefficients count from 1: list[k] and b[k] belong
  // to x[k - 1].
  Vec x;
  bool valid = false;     // y and the K listed regressors present
  bool complete = false;  // y and all n regressors present
};

// The sizes obey K = NTI + NTV and n = K + NTV. With ONE and one other invariant variable plus two
// varying ones, NTI = 2, NTV = 2, K = 4 and n = 6, and x holds the invariant block at 0-1, the
// varying block at 2-3 and the means at 4-5. The list has K entries until Run appends the mean
// columns.
struct FracRun {
  int y = 0;
  int K = 0, NTI = 0, NTV = 0, n = 0;
  std::vector<int> list;  // 1..n
  std::vector<Row> rows;
  std::vector<int> first;  // group g: rows first[g] .. first[g + 1] - 1
};

// The groups of the sample (a fixed size, or the size variable on each group's first row).
// false after error 451 (a missing or non-positive group size).
bool GroupRows(FracRun& f, int periods) {
  // The offsets start with 0 and end with the row count, so six rows in groups of three give 0, 3,
  // 6. A sample that ends inside a group leaves a shorter last group.
  f.first.assign(1, 0);
  int left = 0;
  bool ok = true;
  // A negative period word is the size variable's number with its sign turned; a positive one is
  // the common group size.
  const int size_variable = periods < 0 ? -periods : 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // left counts down the rows still due in the current group; at zero this row opens the next
    // one, and only here is the size variable read.
    if (left == 0) {
      if (!f.rows.empty()) f.first.push_back(static_cast<int>(f.rows.size()));
      left = periods > 0 ? periods : 0;
      if (size_variable > 1) {
        const double v = CurrentObservation[At(size_variable)];
        if (IsMissingValue(v) || std::trunc(v) < 1.0) {
          ReportErrorOrText(
              kFracError,
              recio::FormatLine("('FRAC: the group size is missing or below 1 at row',I8,'.')",
                                {DataAreaShape.CurrentRow}));
          ok = false;
          return false;
        }
        // A fractional size is cut, so 3.7 gives a group of 3 rows.
        left = static_cast<int>(std::trunc(v));
      }
    }
    Row r;
    r.row = DataAreaShape.CurrentRow;
    r.y = CurrentObservation[At(f.y)];
    r.x.assign(Z(f.n), 0.0);
    for (int k = 1; k <= f.K; ++k) r.x[Z(k - 1)] = CurrentObservation[At(f.list[Z(k)])];
    // Tests only the first K values, since the places of the means still hold zeros. Invalid rows
    // are kept too, because they use up places in their group.
    r.valid = !IsMissingValue(r.y) && std::none_of(r.x.begin(), r.x.begin() + f.K,
                                                   [](double v) { return IsMissingValue(v); });
    f.rows.push_back(std::move(r));
    --left;
    return true;
  });
  if (!ok) return false;
  f.first.push_back(static_cast<int>(f.rows.size()));
  return true;
}

// The group means of the time-varying block over each group's valid rows, into the temporary
// columns (the other rows missing) and into the rows' values.
void StoreGroupMeans(FracRun& f) {
  // Must run before TemporaryColumns raises the count, or base would point past the intended
  // columns.
  const int base = DataAreaShape.VariableCount;  // before the columns are counted
  const int rows_in_area = DataAreaShape.DataRowMark > 1 ? DataAreaShape.DataRowMark - 1 : 0;
  // Clears the columns over the whole data area, not just the sample, so rows that get no mean
  // below read as missing and not as leftovers.
  for (int m = 1; m <= f.NTV; ++m)
    for (int r = 1; r <= rows_in_area; ++r) SetDataCellMissing(r, base + m);
  for (std::size_t g = 0; g + 1 < f.first.size(); ++g) {
    Vec sum(Z(f.NTV), 0.0);
    int valid = 0;
    for (int i = f.first[g]; i < f.first[g + 1]; ++i) {
      const Row& r = f.rows[Z(i)];
      // An invalid row adds nothing to the mean, even when its own time-varying values are
      // present.
      if (!r.valid) continue;
      ++valid;
      for (int m = 0; m < f.NTV; ++m) sum[Z(m)] += r.x[Z(f.NTI + m)];
    }
    for (int i = f.first[g]; i < f.first[g + 1]; ++i) {
      Row& r = f.rows[Z(i)];
      for (int m = 0; m < f.NTV; ++m) r.x[Z(f.K + m)] = MissingValueCode;
      r.complete = r.valid && valid > 0;
      if (!r.complete) continue;
      for (int m = 0; m < f.NTV; ++m) {
        // A complete row was itself counted in valid, so the divisor is at least 1.
        const double mean = sum[Z(m)] / valid;
        r.x[Z(f.K + m)] = mean;
        // m counts from 0 here and from 1 in the clearing loop above, hence the extra 1 for the
        // same column.
        StoreDataCell(r.row, base + m + 1, mean);
      }
    }
  }
}

// rho: the mean product of the standardised residuals at b0 over the ordered pairs of valid
// rows within groups; 0 with a note when there is no pair.
double WorkingCorrelation(const FracRun& f, const Vec& b0) {
  double S = 0.0;
  double pairs = 0.0;
  Vec e;
  for (std::size_t g = 0; g + 1 < f.first.size(); ++g) {
    e.clear();
    for (int i = f.first[g]; i < f.first[g + 1]; ++i) {
      const Row& r = f.rows[Z(i)];
      if (!r.complete) continue;
      double a = 0.0;
      // The index includes the group-mean terms, so b0 must hold all n coefficients, from element
      // 1.
      for (int k = 0; k < f.n; ++k) a += b0[Z(k + 1)] * r.x[Z(k)];
      const double p = NormalCdf(a);
      e.push_back((r.y - p) / std::sqrt(p * (1.0 - p)));
    }
    const double m = static_cast<double>(e.size());
    if (m < 2) continue;
    double sum = 0.0, squares = 0.0;
    for (double v : e) {
      sum += v;
      squares += v * v;
    }
    // The squared sum less the squares is the sum over ordered pairs. Residuals 1, 2 and -1 give 4
    // - 6 = -2 over 3 * 2 = 6 pairs, so alone they would make rho -1/3.
    S += sum * sum - squares;
    pairs += m * (m - 1.0);
  }
  if (pairs == 0.0) {
    WriteOutputLine("No group has two usable observations: the working correlation is 0.");
    return 0.0;
  }
  return S / pairs;
}

// The blocks of the regressor list. false after a report.
bool ArrangeRegressors(FracRun& f) {
  // The entries lie in the order Lhs, Rhs, Rh2, so each list starts after the counts of those
  // before it.
  const ModelVariableListRecord& M = ModelVariableList;
  f.y = M.entry[At(1)];
  std::vector<int> rhs, rh2;
  for (int k = 1; k <= M.rhs_count; ++k) rhs.push_back(M.entry[At(M.lhs_count + k)]);
  for (int k = 1; k <= M.instrument_count; ++k)
    rh2.push_back(M.entry[At(M.lhs_count + M.rhs_count + k)]);
  std::vector<int> ti, tv;
  if (!rh2.empty()) {
    // With an Rh2 list the split is taken as given: no test of variation is made and ONE is not
    // added.
    ti = rhs;
    tv = rh2;
  } else {
    // ONE is put first and any ONE in the user's list skipped, so it occurs exactly once.
    std::vector<int> list{1};
    for (int v : rhs)
      if (v != 1) list.push_back(v);
    const int K = static_cast<int>(list.size());
    // The panel check takes a list counted from 1 and returns positions in that list, not variable
    // numbers; the flags below are therefore set by position.
    std::vector<int> padded(Z(K + 1), 0), failing(Z(K + 1), 0);
    for (int k = 1; k <= K; ++k) padded[Z(k)] = list[Z(k - 1)];
    if (FamilyHandovers.linear_model.check_panel_for_fixed_effects == nullptr) {
      ReportCommandNotAvailable();
      return false;
    }
    int flag = 0, nfailing = 0;
    FamilyHandovers.linear_model.check_panel_for_fixed_effects(
        padded.data(), K, PanelSetup.period_word, flag, failing.data(), nfailing);
    std::vector<char> invariant(Z(K + 1), 0);
    for (int j = 1; j <= nfailing; ++j) invariant[Z(failing[Z(j)])] = 1;
    // The constant goes to the invariant block whether or not the check names it.
    invariant[1] = 1;  // ONE
    for (int k = 1; k <= K; ++k) (invariant[Z(k)] != 0 ? ti : tv).push_back(list[Z(k - 1)]);
  }
  f.NTI = static_cast<int>(ti.size());
  f.NTV = static_cast<int>(tv.size());
  f.K = f.NTI + f.NTV;
  f.n = f.K + f.NTV;
  f.list.assign(1, 0);
  f.list.insert(f.list.end(), ti.begin(), ti.end());
  f.list.insert(f.list.end(), tv.begin(), tv.end());
  // Without a varying regressor there would be no group means to add.
  if (f.NTV == 0) {
    ReportErrorText(kFracError, "FRAC: no regressor varies within the groups.");
    return false;
  }
  DataAreaShapeRecord& s = DataAreaShape;
  // Checked before a cell is written. The name table needs one slot more than there are columns,
  // because variable number 1 is ONE.
  if (s.VariableCount + f.NTV > s.ColumnsPerRow ||
      s.VariableCount + f.NTV + 1 > kVariableNameSlots) {
    ReportError(kNoRoomForVariable);
    return false;
  }
  return true;
}

// The average partial effects of the K listed regressors over the complete rows, with their
// covariance and E[y|x] per row; printed and stored as APE and VAPE without the constant.
void ReportAveragePartialEffects(const FracRun& f, const Vec& b, const Vec& V, bool print) {
  const int K = f.K, n = f.n;
  // Each regressor starts as binary and turns continuous at the first complete row whose value is
  // neither 0 nor 1 within 0.0001.
  std::vector<int> kind(Z(K + 1), 1);  // -1 constant, 1 binary, 0 continuous
  double N = 0.0;
  for (const Row& r : f.rows) {
    if (!r.complete) continue;
    N += 1.0;
    for (int k = 1; k <= K; ++k) {
      const double v = r.x[Z(k - 1)];
      if (std::fabs(v) > 0.0001 && std::fabs(v - 1.0) > 0.0001) kind[Z(k)] = 0;
    }
  }
  // Comes after the scan because ONE would pass as binary there.
  for (int k = 1; k <= K; ++k)
    if (f.list[Z(k)] == 1) kind[Z(k)] = -1;
  if (N == 0.0) return;
  Vec ape(Z(K + 1), 0.0), G(Z(K * n + 1), 0.0);
  double mean_ey = 0.0;
  Vec x1, x0;
  for (const Row& r : f.rows) {
    if (!r.complete) continue;
    double xb = 0.0;
    for (int j = 0; j < n; ++j) xb += b[Z(j + 1)] * r.x[Z(j)];
    mean_ey += NormalCdf(xb) / N;
    for (int k = 1; k <= K; ++k) {
      // Points one element before row k of the K by n Jacobian, so that Gk[1] to Gk[n] are its
      // entries.
      double* Gk = G.data() + Z((k - 1) * n);
      // The constant's effect and its Jacobian row stay zero, and it is left out of the stored
      // matrices.
      if (kind[Z(k)] == -1) continue;
      if (kind[Z(k)] == 0) {
        // The effect is pdf(xb) * b[k]. As the normal pdf has derivative -xb * pdf(xb), its slope
        // in b[j] is pdf(xb) * ((j == k) - b[k] * xb * x[j]). A varying regressor's group mean is
        // held fixed.
        const double d = UnboundedNormalPdf(xb);
        ape[Z(k)] += d * b[Z(k)] / N;
        for (int j = 1; j <= n; ++j)
          Gk[j] += d * ((j == k ? 1.0 : 0.0) - b[Z(k)] * xb * r.x[Z(j - 1)]) / N;
        continue;
      }
      const double xk = r.x[Z(k - 1)];
      // Moves only regressor k to 1 and to 0: with xb = 0.5, b[k] = 0.3 and xk = 1, xb1 is 0.5 and
      // xb0 is 0.2.
      const double xb1 = xb + b[Z(k)] * (1.0 - xk), xb0 = xb - b[Z(k)] * xk;
      ape[Z(k)] += (NormalCdf(xb1) - NormalCdf(xb0)) / N;
      for (int j = 1; j <= n; ++j) {
        const double v1 = j == k ? 1.0 : r.x[Z(j - 1)];
        const double v0 = j == k ? 0.0 : r.x[Z(j - 1)];
        Gk[j] += (UnboundedNormalPdf(xb1) * v1 - UnboundedNormalPdf(xb0) * v0) / N;
      }
    }
  }
  // Delta method: the Jacobian of the averaged effects around the covariance of all n
  // coefficients, group means included.
  const Vec VA = EffectsCovariance(G, V, K, n);
  if (print) {
    std::vector<std::string> box = {
        "+--------------------------------------------+",
        "| Partial derivatives of expected val. with  |",
        "| respect to the vector of characteristics.  |",
        "| Avg. partial effect over all observations. |",
        "| Estimated value of E[y|x] averaged over    |",
        recio::FormatLine("('| all individuals is ',F9.5,'.              |')", {mean_ey}),
        "+--------------------------------------------+"};
    ClearPageBuffer();
    for (const std::string& line : box) WriteOutputLine(line);
    EstimationResult table;
    table.b = ape;
    table.V = VA;
    table.codes.assign(f.list.begin(), f.list.begin() + K + 1);
    table.aux.assign(Z(K + 4), 0.0);
    for (int k = 1; k <= K; ++k)
      if (kind[Z(k)] == 1)
        table.blocks.push_back(
            {k, kDummyHeading, "Partial effect for dummy variable is P|1 - P|0."});
    table.results_header = false;
    table.door = TableDoor::kPartialEffects;
    table.marker = 0;
    PublishTable(table);
  }
  // Stored without the constant's element (when the list has ONE).
  std::vector<int> keep;
  for (int k = 1; k <= K; ++k)
    if (kind[Z(k)] != -1) keep.push_back(k);
  const int m = static_cast<int>(keep.size());
  if (m == 0) return;
  Vec a(Z(m)), va(Z(m * m));
  for (int i = 0; i < m; ++i) {
    a[Z(i)] = ape[Z(keep[Z(i)])];
    // VA counts from 1 by rows of length K and va from 0 by rows of length m. With K = 3 and keep
    // = 2, 3, va[1] takes VA[6], the element (2,3).
    for (int j = 0; j < m; ++j) va[Z(i * m + j)] = VA[Z((keep[Z(i)] - 1) * K + keep[Z(j)])];
  }
  int err = 0;
  StoreNamedMatrix(a, EngineName("APE"), m, 1, err);
  StoreNamedMatrix(va, EngineName("VAPE"), m, m, err);
}

// Returns false as soon as a step fails. The returns after TemporaryColumns is built also give the
// columns back.
bool Run() {
  SetExitCode(ExitCode::kSettingUp);
  const int periods = PanelSetup.period_word;
  if (std::abs(periods) <= 1) {
    ReportErrorText(kPanelRequired, "This fractional response estimator requires panel data");
    return false;
  }
  // The panel scan of the fixed-effects estimator.
  if (FamilyHandovers.random_parameters.scan_fixed_effects_panel == nullptr) {
    ReportCommandNotAvailable();
    return false;
  }
  NonlinearModelType = 0;
  FixedEffectsPanelScanRecord found;
  // Only the scan's success matters here; GroupRows builds the groups itself.
  if (!FamilyHandovers.random_parameters.scan_fixed_effects_panel(found)) return false;
  FracRun f;
  if (!ArrangeRegressors(f)) return false;
  if (!GroupRows(f, periods)) return false;
  StoreGroupMeans(f);
  // The group-mean columns, named like the time-varying variables.
  const int base = DataAreaShape.VariableCount;
  for (int m = 1; m <= f.NTV; ++m) {
    EngineName name;
    GetVariableName(f.list[Z(f.NTI + m)], name);
    // Numbers run one ahead of columns because 1 is ONE: with base 10 the first mean sits in
    // column 11 and is variable 12.
    SetVariableName(base + m + 1, name);
    f.list.push_back(base + m + 1);
  }
  // From here the means count as data variables, which the start-value fit needs to read them by
  // number.
  TemporaryColumns columns(f.NTV);
  const int n = f.n;
  // Start values.
  Vec b(Z((n + 3) * (n + 3) + 1), 0.0), V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0),
      xbar(Z(n + 1), 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  // type carries the request in and comes back as 0 on success.
  int type = kStartFractional;
  FitStartValueModel(f.y, f.list.data(), n, b.data(), V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, logL0, type);
  if (type != 0) return false;
  FractionalResponseSample s;
  s.np = n;
  s.b0.assign(b.begin() + 1, b.begin() + n + 1);
  // rho comes from the start values and is not recomputed in this routine as the estimates move.
  s.rho = WorkingCorrelation(f, b);
  s.first = f.first;
  for (const Row& r : f.rows) {
    // Incomplete rows stay in the sample because the offsets in first count them. Their x values
    // are all set to missing, and the 0.0 for a missing y is only a filler.
    s.y.push_back(IsMissingValue(r.y) ? 0.0 : r.y);
    for (int j = 0; j < n; ++j) s.x.push_back(r.complete ? r.x[Z(j)] : MissingValueCode);
  }
  // The estimating equations by BFGS.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec bfree(big, 0.0);
  int nfree = n, status = 0;
  // The fit's restrictions, which the sample carries to the criterion of code 45.
  ParameterRestrictionTable table;
  // The sample keeps a pointer, so the table must live as long as the criterion is evaluated on
  // it.
  s.restrictions = &table;
  // Turns the n start values into nfree free parameters; the optimizer and the sandwich work on
  // those alone.
  ParseRestrictionList(table, b.data(), n, bfree.data(), nfree, status);
  if (status != 0) return false;
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  double F = 0.0;
  status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(bfree, nfree),
                                                          .code = kFractionalResponseCriterionCode,
                                                          .data = CriterionData(s)});
  outcome.CopyEstimatesTo(bfree);
  F = outcome.criterion;
  status = outcome.status;
  if (status != 0) return false;
  // The sandwich H^-1 M H^-1 at the estimates.
  Vec H(big, 0.0), g1(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(g1.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  // Evaluated at the final estimates so that the curvature in H and the meat held by the sample
  // belong to the same point.
  EvaluateModelCriterion(kFractionalResponseCriterionCode, {.curvature = true},
                         Vec1<const double>(bfree.data(), nfree), out, CriterionData(s));
  if (out.err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  Vec work(big, 0.0);
  double logdet = 0.0;
  int singular = 0;
  // Inverts in place: H is the packed inverse from here on.
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 0, 0, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  Vec Hi(Z(nfree * nfree + 1), 0.0);
  const Mat1<double> hi(Hi, nfree, nfree);
  for (int i = 1; i <= nfree; ++i)
    for (int j = 1; j <= nfree; ++j) hi(i, j) = H[Z(PackedIndex(i, j))];
  // H^-1 is symmetric, so the sandwich is G V G' with G = H^-1 and V the meat.
  const Vec Vs = EffectsCovariance(Hi, s.meat, nfree, nfree);
  const Mat1<const double> vs(Vs, nfree, nfree);
  // To all parameters: b expanded, V packed, expanded and unpacked.
  Vec full(big, 0.0);
  for (int i = 1; i <= nfree; ++i) full[Z(i)] = bfree[Z(i)];
  ExpandRestrictedParameters(table, full.data(), work.data(), n, 1);
  Vec Vp(big, 0.0);
  for (int i = 1; i <= nfree; ++i)
    for (int j = 1; j <= i; ++j) Vp[Z(PackedIndex(i, j))] = vs(i, j);
  // Without restrictions the packed covariance already covers all n parameters and is used as it
  // is.
  if (nfree != n) ExpandRestrictedParameters(table, Vp.data(), work.data(), n, 2);
  Vec Vfull(Z(n * n + 1), 0.0);
  const Mat1<double> vfull(Vfull, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) vfull(i, j) = Vp[Z(PackedIndex(i, j))];
  Vec est(full.begin(), full.begin() + n + 1);
  // The results.
  int N = 0;
  for (const Row& r : f.rows) N += r.complete ? 1 : 0;
  EngineName lhs;
  GetVariableName(f.y, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Fractional Response Model - Panel Data");
  PrintModelResultsHeader(nfree, 0, 0.0, F, lhs);
  EstimationResult r;
  r.b = est;
  r.V = Vfull;
  r.codes.assign(f.list.begin(), f.list.begin() + n + 1);
  r.codes.resize(Z(n + 2), 0);
  r.aux.assign(Z(n + 2), 0.0);
  r.results_header = false;
  r.blocks = {{1, 1, "Time Invariant Variables in Conditional Mean"},
              {f.NTI + 1, 2, "Time Varying Variables in Conditional Mean"},
              {f.K + 1, 3, "Group Means of Time Varying Variables"}};
  // With no invariant block its heading and the next would both start at row 1.
  if (f.NTI == 0) r.blocks.erase(r.blocks.begin());
  r.stored.b = est;
  r.stored.V = Vfull;
  r.labels.names.resize(Z(n + 1));
  for (int j = 1; j <= n; ++j) GetVariableName(f.list[Z(j)], r.labels.names[Z(j)]);
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  r.labels.list = std::vector<int>(f.list.begin(), f.list.begin() + n + 1);
  const double rho = s.rho;
  if (!PublishEstimates(r, [&] {
        // The group means are gone after the command: PARTIALS has nothing to read them from.
        ResetPartialsModelSetup();
        // Cleared first, so that no value of an earlier model stays behind and the scalars set
        // next are not wiped.
        for (int slot = kScalarSsqrd; slot <= kScalarTheta; ++slot) SetResultScalar(slot, 0.0);
        SetResultScalar(kScalarRho, rho);
        SetResultScalar(kScalarKreg, n);
        SetResultScalar(kScalarLogl, F);
        SetResultScalar(kScalarNreg, N);
      }))
    return false;
  // An imputation run needs the published estimates only; the columns are given back by the
  // destructor.
  if (IsImputationRunActive()) return true;
  const bool effects = ModelCommandSwitches.Word(kMarketsPosition) != 0;
  // The switch governs printing only; APE and VAPE are stored either way.
  ReportAveragePartialEffects(f, est, Vfull, effects);
  // The means leave the count before new variables are stored; the loop below takes them from the
  // rows in memory.
  columns.Drop();
  // Fitted values and residuals.
  const char* names[] = {"RESID", "YFIT"};
  for (int slot = 1; slot <= 2; ++slot) {
    // 0 means the variable was not asked for, and a value above 1 is where its name starts in the
    // command. A name UHAT at 20 followed by a semicolon stops end at 24 and takes 20 to 23; an
    // empty name keeps the default.
    const int pos = KeepSlot(slot);
    if (pos == 0) continue;
    std::string name = names[slot - 1];
    if (pos > 1) {
      int end = pos;
      while (end <= kCommandBufferLength && CommandBuffer[end] != ';' &&
             CommandBuffer[end] != '$' && CommandBuffer[end] != ' ')
        ++end;
      if (end > pos) name = std::string(CommandBuffer.View(pos, end - 1));
    }
    Vec values;
    for (const Row& row : f.rows) {
      if (!row.complete) {
        // Each sample row gets a value, missing if need be, so the list stays in step with the
        // rows.
        values.push_back(MissingValueCode);
        continue;
      }
      double xb = 0.0;
      for (int j = 0; j < n; ++j) xb += est[Z(j + 1)] * row.x[Z(j)];
      values.push_back(slot == 2 ? NormalCdf(xb) : row.y - NormalCdf(xb));
    }
    if (!StoreGroupValuesAsVariable(values, EngineName(name), 1)) return false;
  }
  SetExitCode(ExitCode::kFinished);
  return true;
}

}  // namespace

void EstimatePanelFractionalResponse(ModelCommandRecord&) {
  Run();
}

}  // namespace tbk
