// ORDERED;QMZ (see misreporting_ordered.h).
#include "fsrc/choice/misreporting_ordered.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/choice/bhhh_fit.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/misreporting_setup.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Fits an ordered outcome 0..4 by maximum likelihood from three linear indexes, y, r and m, whose
// variables come from the command's main list and the namelists XR and XM. The driver checks the
// command, loads the sample, finds start values and runs the search, or hands the model on in the
// random-parameters form. The functions share one 1-based parameter order: T slopes (y, r, m),
// three thresholds at T+1..T+3, two transformed correlations at T+4 and T+5, three constants at
// T+6..T+8. The correlations are searched as theta = ln((1 + r)/(1 - r)) and become r again inside
// the criterion and before the estimates are published.
constexpr int kModelDataError = 789;
constexpr int kStartValuesError = 699;
constexpr int kThresholdsNotOrdered = 43;
constexpr int kSingularBhhh = 143;
constexpr int kNoFreeParameterError = 46;
constexpr int kFirstLabelSlot = 901;
constexpr int kParameterLimit = 150;
constexpr double kIntegerTolerance = 0.0001;

// The named matrix's values (1-based), or none.
bool NamedValues(const char* name, Vec& v) {
  // Holds 170 values, above the longest start vector that goes with the 150-parameter limit: T =
  // 142 slopes plus 14 further entries make 156.
  std::vector<double> target(Z(kParameterLimit + 20), 0.0);
  int rows = 0, columns = 0, limit = static_cast<int>(target.size());
  if (FindMatrix(EngineName(name)) == 0) return false;
  MoveNamedMatrix(EngineName(name), 0, target, rows, columns, limit);
  // The limit goes in as the room available and is tested as a status afterwards; a nonzero value
  // means no values are taken and v stays as the caller passed it.
  if (limit != 0) return false;
  // Slot 0 is padding, so v.size() - 1 is the number of values; the callers' length tests rely on
  // this.
  v.assign(Z(rows * columns + 1), 0.0);
  std::copy(target.begin(), target.begin() + rows * columns, v.begin() + 1);
  return true;
}

// ONE is left out of the lists because the three constants have places of their own after the
// thresholds. T() is therefore the number of slopes and the offset of the eight parameters that
// follow them.
struct QmzCommand {
  int y = 0;
  std::vector<int> xy, xr, xm;  // the three lists without ONE
  EngineName lhs;
  int T() const { return static_cast<int>(xy.size() + xr.size() + xm.size()); }
};

// Appends members 2 onwards and leaves the first out whatever it is, so the caller must refuse the
// command when first_one comes back false; otherwise a real variable would be dropped silently.
bool ReadNamelist(const char* name, std::vector<int>& list, bool& first_one) {
  const int slot = FindNamelist(EngineName(name));
  if (slot == 0) return false;
  const int size = NamelistTable.size[At(slot)];
  first_one = size > 0 && NamelistTable.member[At(slot)][At(1)] == 1;
  for (int i = 2; i <= size; ++i) list.push_back(NamelistTable.member[At(slot)][At(i)]);
  return true;
}

// random_parameters: the command goes on to the random-parameters driver, which reads its
// own sub-commands and the panel.
bool ReadQmzCommand(QmzCommand& c, bool random_parameters = false) {
  // With random parameters the check is skipped and the form stays empty, since that driver
  // accepts sub-commands outside this list.
  const std::string form =
      random_parameters
          ? std::string()
          : FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "QMZ", "RHOR", "PDS", "PRIN", "WTS"});
  if (!form.empty()) {
    return RefuseFormNotAvailable("ORDERED;QMZ with " + form);
  }
  ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count != 1 || L.instrument_count > 0)
    return RefuseFormNotAvailable("ORDERED;QMZ with these lists");
  if (!random_parameters && std::abs(PanelSetup.period_word) > 1)
    return RefuseFormNotAvailable("ORDERED;QMZ with Pds");
  // The random-parameters form weighs each individual's likelihood (its start values come from
  // the unweighted fits).
  if (!random_parameters && L.weight_variable > 1)
    return RefuseFormNotAvailable("ORDERED;QMZ with Wts");
  c.y = L.Entry(1);
  GetVariableName(c.y, c.lhs);
  if (L.rhs_count < 1 || L.Entry(2) != 1)
    return RefuseWithText(kModelDataError, "RHS for this model must be ONE,...");
  // rhs_count includes ONE at Entry(2), so the slopes' variables are Entry(3) to Entry(1 +
  // rhs_count): with a count of 3, entries 3 and 4.
  for (int k = 2; k <= L.rhs_count; ++k) c.xy.push_back(L.Entry(1 + k));
  bool r_one = false, m_one = false;
  if (!ReadNamelist("XR", c.xr, r_one) || !ReadNamelist("XM", c.xm, m_one))
    return RefuseWithText(kModelDataError, "Did not find namelists XR and XM for QMZ model");
  if (!r_one || !m_one)
    return RefuseWithText(kModelDataError, "First name in XR and XM namelists must be ONE.");
  return true;
}

// The outcome and the rows; y must be 0..4 (within 0.0001 of an integer), each value seen.
bool LoadQmzSample(const QmzCommand& c, MisreportingSample& s, double& logl0) {
  // The order y, xy, xr, xm fixes the columns of s.x; the criterion picks each slope's index by
  // column position, so it must match the parameter order.
  std::vector<int> list = {c.y};
  list.insert(list.end(), c.xy.begin(), c.xy.end());
  list.insert(list.end(), c.xr.begin(), c.xr.end());
  list.insert(list.end(), c.xm.begin(), c.xm.end());
  const std::vector<int> rows = SampleRows(DataAreaShape.SampleCount);
  const int N = static_cast<int>(rows.size());
  const int T = c.T();
  Vec y(Z(N)), x(Z(N) * Z(T));
  std::vector<char> missing(Z(N), 0);
  // The callback writes only to the slots of its own row i, so the result does not depend on the
  // order in which rows arrive. Incomplete rows are just marked here and dropped in the next loop.
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    y[Z(i)] = X[0];
    for (int k = 0; k < T; ++k) {
      x[Z(i) * Z(T) + Z(k)] = X[k + 1];
      if (IsMissingValue(X[k + 1])) missing[Z(i)] = 1;
    }
    if (IsMissingValue(X[0])) missing[Z(i)] = 1;
  });
  std::vector<double> cells(5, 0.0);
  bool bad = false;
  for (int i = 0; i < N; ++i) {
    if (missing[Z(i)] != 0) continue;
    const double v = y[Z(i)];
    const double r = std::round(v);
    // The negated comparison also refuses a NaN. A value of 2.00005 passes as 2, while 2.3 or 5
    // ends the loop. Rows with a missing value were skipped before this test, so their outcome
    // cannot cause a refusal.
    if (!(std::fabs(v - r) <= kIntegerTolerance) || r < 0.0 || r > 4.0) {
      bad = true;
      break;
    }
    s.y.push_back(static_cast<int>(r));
    cells[Z(static_cast<int>(r))] += 1.0;
    s.x.insert(s.x.end(), x.begin() + static_cast<std::ptrdiff_t>(Z(i) * Z(T)),
               x.begin() + static_cast<std::ptrdiff_t>(Z(i + 1) * Z(T)));
  }
  // An empty cell would leave its threshold unidentified and put ln 0 in the sum below. An empty
  // sample is refused here too, as all five counts are then zero.
  if (bad || std::any_of(cells.begin(), cells.end(), [](double n) { return n == 0.0; }))
    return RefuseWithText(kModelDataError, "Y must take values 0,1,2,3,4 for QMZ SAH model");
  s.N = static_cast<int>(s.y.size());
  logl0 = 0.0;
  // The log likelihood of a model that knows only the sample shares. Counts 10, 20, 40, 20, 10 of
  // 100 give 20 ln 0.1 + 40 ln 0.2 + 40 ln 0.4 = -147.08.
  for (double n : cells) logl0 += n * std::log(n / s.N);
  return true;
}

}  // namespace

// Fills b from B0QMZ when its length fits, otherwise from the separate fits in B, MU, BR and BM.
// With report false a missing piece returns false without a message, for a caller that has another
// source of start values.
bool MisreportingStartValues(const TwoIndexCounts& counts, Vec& b, bool with_scales, bool report) {
  const auto missing = [report](const char* text) {
    return report ? RefuseWithText(kStartValuesError, text) : false;
  };
  const int kY = counts.N1, kR = counts.N2, kM = counts.N3;
  const int T = kY + kR + kM;
  b.assign(Z(T + 9), 0.0);
  Vec v;
  if (NamedValues("B0QMZ", v)) {
    const int m = static_cast<int>(v.size()) - 1;
    // The lengths allow for none, three or six values after the T + 8 model parameters. Any other
    // length is passed over and the separate fits are tried.
    if (m == T + 8 || m == T + 11 || m == T + 14) {
      // Without with_scales the extra values are cut off, so b always ends at T + 8 for the plain
      // fit.
      const int kept = with_scales ? m : T + 8;
      b.resize(Z(kept + 1), 0.0);
      std::copy(v.begin() + 1, v.begin() + kept + 1, b.begin() + 1);
      return true;
    }
  }
  Vec B, MU, BR, BM;
  // B of a plain ORDERED fit holds its three thresholds after the K coefficients.
  const int nB = NamedValues("B", B) ? static_cast<int>(B.size()) - 1 : 0;
  if (nB != kY + 1 && nB != kY + 4) return missing("Did not find right start values from OPROBIT");
  // MU: the named matrix, else the thresholds B holds after its coefficients (each model
  // command's pre-scan gives the third result matrix its default name back).
  if (!NamedValues("MU", MU) && nB == kY + 4) MU.assign(B.begin() + kY + 1, B.end());
  if (MU.size() != 4) return missing("Did not find start vector MU with 3 values");
  if (!NamedValues("BR", BR) || static_cast<int>(BR.size()) - 1 != kR + 1)
    return missing("Did not find start vector BR with 1+kr values");
  if (!NamedValues("BM", BM) || static_cast<int>(BM.size()) - 1 != kM + 1)
    return missing("Did not find start vector BM with 1+km values");
  // Each fit has its constant first; the slopes move down by one place and the constants go to
  // T+6..T+8. Entries T+4 and T+5 keep their zeros, which in the theta scale is no correlation.
  for (int k = 1; k <= kY; ++k) b[Z(k)] = B[Z(k + 1)];
  for (int k = 1; k <= kR; ++k) b[Z(kY + k)] = BR[Z(k + 1)];
  for (int k = 1; k <= kM; ++k) b[Z(kY + kR + k)] = BM[Z(k + 1)];
  for (int j = 1; j <= 3; ++j) b[Z(T + j)] = MU[Z(j)];
  b[Z(T + 6)] = B[1];
  b[Z(T + 7)] = BR[1];
  b[Z(T + 8)] = BM[1];
  return true;
}

// Returns minus the log likelihood, its gradient and, on request, the summed outer products of the
// scores. The inner function works on the full parameter vector; the wrapper around it deals with
// the restrictions.
void ComputeMisreportingCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, const MisreportingSample& s,
                                  const ParameterRestrictionTable& t) {
  const int n = s.Parameters();
  const int T = n - 8;
  out.F = 0.0;
  if (s.N < 1) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  EvaluateOverFreeParameters(
      request, t, b_given, out, n, [&](const double* b, double& F, double* g, double* H) {
        // Thresholds must satisfy 0 < mu1 < mu2 < mu3, or the trial point is refused before any
        // probability is computed: 0.5, 1.2, 1.1 fails on the last pair. Written as a negation,
        // the test also refuses NaN.
        if (!(b[T + 1] > 0.0 && b[T + 2] > b[T + 1] && b[T + 3] > b[T + 2]))
          return kThresholdsNotOrdered;
        // The copy the probability routines read: the correlations in place of theta.
        Vec p(b, b + n + 1);
        // The slopes d rho / d theta are kept for the chain rule in the score below, because the
        // probability routines differentiate by rho.
        double slope1 = 0.0, slope2 = 0.0;
        p[Z(T + 4)] = MisreportingCorrelation(b[T + 4], slope1);
        p[Z(T + 5)] = MisreportingCorrelation(b[T + 5], slope2);
        const int N1 = s.counts.N1, N2 = s.counts.N2;
        CriterionBlockSums total(n, curvature);
        // Each block has its own row, term and sums and only reads p, so blocks share nothing they
        // write. Inside, t is the block's sums and hides the restriction table of the same name.
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec row(Z(n + 1), 0.0);
              TwoIndexTerm term;
              for (int o = first; o < last; ++o) {
                const double* x = s.x.data() + Z(o) * Z(T);
                int status = 0;
                // With both correlations fixed at zero the term without bivariate probabilities is
                // used; the derivative layout read below is the same for both routines.
                if (s.independent)
                  EvaluateTwoIndexNormalTerm(p.data(), x, s.y[Z(o)], status, s.counts, 0, term);
                else
                  EvaluateTwoIndexBivariateNormalTerm(p.data(), x, s.y[Z(o)], status, s.counts, 0,
                                                      term);
                const double* d = term.dlnP;
                // The derivatives by the y, r and m indexes are d[1..3], and a slope's score is
                // its variable times the derivative of its index. With N1 = 2 and N2 = 1, columns
                // 0 and 1 use d[1], column 2 uses d[2] and the rest d[3].
                for (int k = 0; k < T; ++k) {
                  const int e = k < N1 ? 1 : (k < N1 + N2 ? 2 : 3);
                  row[Z(k + 1)] = x[k] * d[e];
                }
                for (int j = 1; j <= 3; ++j) row[Z(T + j)] = d[3 + j];
                row[Z(T + 4)] = d[7] * slope1;
                row[Z(T + 5)] = d[8] * slope2;
                // A constant acts as a variable equal to 1, so its score is the index derivative
                // itself.
                for (int e = 1; e <= 3; ++e) row[Z(T + 5 + e)] = d[e];
                // F and g take the minus sign because the criterion is minimized; the outer
                // product needs none, as the sign cancels in the square.
                t.F -= term.lnP;
                for (int j = 1; j <= n; ++j) t.g[Z(j)] -= row[Z(j)];
                if (curvature) AddWeightedOuterProduct(t.H.data(), n, 1.0, row.data());
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
}

void RunMisreportingOrdered(const std::vector<int>& listwise_deleted_rows,
                            const ChoiceOptionsRecord& keys,
                            const RandomParametersSetupRecord& random_parameters) {
  SetExitCode(ExitCode::kSettingUp);
  QmzCommand c;
  if (FindShortSubcommand("RPM") || FindShortSubcommand("REM") || FindShortSubcommand("LCM")) {
    // The random-parameters form: the main list holds the three equations' variables, then
    // the three constants (the random parameters).
    if (!ReadQmzCommand(c, true)) return;
    ModelVariableListRecord& L = ModelVariableList;
    std::vector<int> list = c.xy;
    list.insert(list.end(), c.xr.begin(), c.xr.end());
    list.insert(list.end(), c.xm.begin(), c.xm.end());
    // Three copies of variable 1 (ONE) stand for the constants. With 2, 1 and 1 variables in the
    // equations the list has 7 entries, the last three being the random parameters.
    list.insert(list.end(), 3, 1);
    // Tested before anything is written to the shared variable list, so a refusal leaves that list
    // unchanged.
    if (1 + static_cast<int>(list.size()) >= static_cast<int>(L.entry.size()))
      return (void)RefuseFormNotAvailable("ORDERED;QMZ;RPM with these lists");
    // What the driver reads: the lists' sizes, the start values (with the scales a saved
    // B0QMZ may hold) and the correlations the command fixed.
    MisreportingSetupRecord setup;
    setup.listwise_deleted_rows = listwise_deleted_rows;
    setup.random_parameters = random_parameters;
    setup.counts = {static_cast<int>(c.xy.size()), static_cast<int>(c.xr.size()),
                    static_cast<int>(c.xm.size())};
    // ;Start= gives every value: no previous fits are needed. Without B0QMZ and the base fits,
    // the model's last random-parameters estimates for the same lists.
    const MisreportingEstimatesRecord& last = MisreportingEstimates;
    const bool last_fits = !last.b.empty() && last.counts.N1 == setup.counts.N1 &&
                           last.counts.N2 == setup.counts.N2 && last.counts.N3 == setup.counts.N3;
    if (ModelCommandSwitches.start_position() > 0) {
      // Only the size matters here: the zeros are placeholders for the values given with ;Start=.
      setup.start.assign(Z(setup.Coefficients() + 9), 0.0);
    } else if (!MisreportingStartValues(setup.counts, setup.start, true, !last_fits)) {
      if (!last_fits) return;
      setup.start = last.b;
    }
    const ChoiceOptionsRecord& o = keys;
    setup.independent = o.rho_ry_given != 0 && o.rho_rm_given != 0 && o.rho_ry_start == 0.0 &&
                        o.rho_rm_start == 0.0;
    setup.r1_given = o.rho_ry_given != 0;
    setup.r2_given = o.rho_rm_given != 0;
    setup.t1 = std::log((1.0 + o.rho_ry_start) / (1.0 - o.rho_ry_start));
    setup.t2 = std::log((1.0 + o.rho_rm_start) / (1.0 - o.rho_rm_start));
    // Entry(1) keeps the dependent variable. The list and its count must be in place before the
    // model is handed on.
    for (std::size_t k = 0; k < list.size(); ++k) L.Entry(2 + static_cast<int>(k)) = list[k];
    L.rhs_count = static_cast<int>(list.size());
    HandOnMisreportingModel(setup);
    return;
  }
  if (!ReadQmzCommand(c)) return;
  MisreportingSample s;
  s.counts = {static_cast<int>(c.xy.size()), static_cast<int>(c.xr.size()),
              static_cast<int>(c.xm.size())};
  double logl0 = 0.0;
  if (!LoadQmzSample(c, s, logl0)) return;
  Vec start;
  if (!MisreportingStartValues(s.counts, start)) return;
  const int T = c.T();
  const int n = T + 8;
  if (n > kParameterLimit)
    return (void)RefuseFormNotAvailable("ORDERED;QMZ with over 150 parameters");

  // The fixed correlations: theta = ln((1 + r)/(1 - r)).
  const ChoiceOptionsRecord& o = keys;
  // Both correlations must be fixed by the command, and at zero; a zero that is only a start value
  // still needs the bivariate form, because the search will move it.
  s.independent =
      o.rho_ry_given != 0 && o.rho_rm_given != 0 && o.rho_ry_start == 0.0 && o.rho_rm_start == 0.0;
  ParameterRestrictionTable t;
  // Maps (-1, 1) to the whole line, so a free correlation needs no bounds in the search: r = 0
  // gives 0 and r = 0.5 gives ln 3 = 1.0986.
  const auto theta = [](double r) { return std::log((1.0 + r) / (1.0 - r)); };
  if (o.rho_ry_given != 0) {
    // The position, the value and the start entry are set together and must agree, all in the
    // theta scale.
    t.driver_fixed.push_back(T + 4);
    t.driver_values.push_back(theta(o.rho_ry_start));
    start[Z(T + 4)] = theta(o.rho_ry_start);
  }
  if (o.rho_rm_given != 0) {
    t.driver_fixed.push_back(T + 5);
    t.driver_values.push_back(theta(o.rho_rm_start));
    start[Z(T + 5)] = theta(o.rho_rm_start);
  }
  // The record holds pointers to the local sample and restriction table, so both must outlive the
  // fit below.
  OrderedSampleRecord rec;
  rec.misreporting = &s;
  rec.restrictions = &t;
  // BHHH steps (the criterion's outer products): the quasi-Newton updates wander into
  // unordered thresholds from the usual start values and stall there.
  BhhhFit fit;
  if (!FitWithBhhhCovariance(t, rec, kOrderedChoiceCriterionCode, n, start, kMethodBhhh, fit))
    return;
  const double logl = fit.logl;
  const int nfree = fit.nfree;

  EstimationResult r;
  r.b = fit.b;
  r.V = fit.V;
  // The correlations, their whole rows and columns of V by d rho / d theta.
  const Mat1<double> v(r.V, n, n);
  // Scaling row p and column p changes the diagonal twice, giving slope squared: with slope 0.375
  // a variance of 0.04 becomes 0.005625. The covariance of the two correlations gets one slope
  // from each pass. The slope must be taken at theta, before r.b holds rho.
  for (int p : {T + 4, T + 5}) {
    double slope = 0.0;
    r.b[Z(p)] = MisreportingCorrelation(r.b[Z(p)], slope);
    for (int i = 1; i <= n; ++i) {
      v(p, i) *= slope;
      v(i, p) *= slope;
    }
  }

  OutputPageBuffer.line[At(1)] = OutputLine("SAH Model");
  // The baseline of sample shares already uses four free probabilities, five shares that sum to
  // one, so 12 free parameters leave 8 degrees of freedom. The floor of 0 covers heavily
  // restricted fits.
  PrintModelResultsHeader(nfree, std::max(nfree - 4, 0), logl0, logl, c.lhs);
  r.codes.assign(Z(n + 1), 0);
  const int kY = static_cast<int>(c.xy.size()), kR = static_cast<int>(c.xr.size());
  for (int k = 0; k < T; ++k) {
    const int e = k < kY ? 0 : (k < kY + kR ? 1 : 2);
    const std::vector<int>& list = e == 0 ? c.xy : (e == 1 ? c.xr : c.xm);
    // Turns the column into a position within its own list: with kY = 2 and kR = 1, k = 3 is the
    // first variable of xm.
    r.codes[Z(k + 1)] = list[Z(k - (e == 0 ? 0 : (e == 1 ? kY : kY + kR)))];
  }
  const char* names[] = {"Mu(01)",   "Mu(02)",   "Mu(03)",   "Rho(r,y)",
                         "Rho(r,m)", "Alpha(y)", "Alpha(r)", "Alpha(m)"};
  // The eight parameters after the slopes belong to no variable, so they get label slots 901 to
  // 908, in the order of the names above.
  for (int j = 0; j < 8; ++j) {
    r.codes[Z(T + 1 + j)] = kFirstLabelSlot + j;
    r.label_slots.push_back({kFirstLabelSlot + j, names[j]});
  }
  // A heading is given by the position of its first parameter; an equation without slopes gets
  // none, as it would share its position with the next heading.
  if (kY > 0) r.blocks.push_back({1, 1, "Index function for ordered choice (y)"});
  if (kR > 0) r.blocks.push_back({kY + 1, 2, "Index function for misreporting   (r)"});
  if (T > kY + kR) r.blocks.push_back({kY + kR + 1, 3, "Index function for inflation      (m)"});
  r.blocks.push_back({T + 1, 4, "Threshold parameters for ordered choice"});
  r.blocks.push_back({T + 4, 5, "Correlations of reporting with (y) and (m)"});
  r.blocks.push_back({T + 6, 6, "Means of random effects constant terms"});
  // The regressors' means for the table.
  r.aux.assign(Z(n + 1), 0.0);
  // Averages over the rows kept in the sample; entries after T have no variable and stay 0.
  for (int i = 0; i < s.N; ++i)
    for (int k = 0; k < T; ++k) r.aux[Z(k + 1)] += s.x[Z(i) * Z(T) + Z(k)] / s.N;
  r.results_header = false;
  r.form = CovarianceForm::kUnclustered;
  SetLikelihoodScalars(r, n, s.N, logl);
  const bool stored = PublishEstimates(r);
  // The next run starts from B, MU, BR and BM again.
  if (stored) DeleteNamedMatrix(EngineName("B0QMZ"));
}

}  // namespace tbk
