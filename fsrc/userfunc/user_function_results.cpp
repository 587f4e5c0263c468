// The results report of the user-function estimators (see user_function_results.h).
#include "fsrc/userfunc/user_function_results.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kUserFunctionSetupType = 99;

// The headings of the blocks of a random-parameter table.
enum RandomParameterBlock : int {
  // Numbering starts at 1 because a block number is multiplied by 1000 into a row code, and block
  // 0 would look like a plain row number.
  kRandomMeans = 1,
  kNonrandomMeans,
  kHeterogeneity,
  kScales,
  kBelowDiagonal,
  kStandardDeviations,
};

// The box of a function integrated over a random term.
void WriteSimulationBox() {
  const UserFunctionSimulationRecord& sim = CompiledUserFunctions.Simulation;
  if (sim.mode == kNoSimulation) return;
  const std::string stars(50, '*');
  WriteOutputLine(stars);
  if (sim.mode == kLaguerreNodes || sim.mode == kHermiteNodes) {
    const bool laguerre = sim.mode == kLaguerreNodes;
    // The Hermite rule keeps half its node count, so a stored 10 is shown as 20 nodes.
    const int nodes = laguerre ? CurrentQuadratureRule.laguerre_count
                               : 2 * CurrentQuadratureRule.hermite_half_count;
    WriteOutputFormat("('* ',A8,' quadrature with ',I3,' nodes (points)    *')",
                      {laguerre ? "Laguerre" : "Hermite ", nodes});
  } else {
    WriteOutputFormat("('* Integration by simulation using ',I4,' draws.   *')", {sim.draws});
  }
  WriteOutputLine(stars);
}

// The heading of a block of a random-parameter table.
std::string RandomParameterHeading(int block, int correlated) {
  // Only the scales heading depends on correlated; an unknown block gets an empty heading.
  switch (block) {
    case kRandomMeans:
      return "Random parameters in optimized function";
    case kNonrandomMeans:
      return "Nonrandom parameters in optimized function";
    case kHeterogeneity:
      return "Heterogeneity in mean, Parameter:Variable";
    case kScales:
      return correlated != 0 ? "Diagonal values in Cholesky matrix, L."
                             : "Distns. of RPs. Std.Devs or limits of triangular.";
    case kBelowDiagonal:
      return "Below diagonal values in L matrix. V = L*Lt";
    case kStandardDeviations:
      return "Standard deviations of parameter distributions";
    default:
      return "";
  }
}

}  // namespace

// Makes the scales nonnegative, marks in codes the row where each block starts and, for correlated
// parameters, appends a row per standard deviation. That last step replaces r.b and r.V, enlarges
// r.labels and codes and raises r.K, so a caller must read K again afterwards.
void PrepareRandomParameterBlocks(UserFunctionEstimatesRecord& r, std::vector<int>& codes) {
  const int R = r.random_count;
  const int H = r.heterogeneity_count;
  const int M = r.mean_count;
  const int K = r.K;
  const Mat1<double> V(r.V, K, K);
  // Changing the sign of a parameter changes the sign of its covariances. The diagonal element is
  // met twice in the loop and so keeps its sign, as a variance must.
  auto flip = [&](int p) {
    r.b[Z(p)] = -r.b[Z(p)];
    for (int j = 1; j <= K; ++j) {
      V(p, j) = -V(p, j);
      V(j, p) = -V(j, p);
    }
  };
  const int below = M + R + R * H;  // the below-diagonal terms follow the heterogeneity block
  // Rows of L below the diagonal are stored one after another: (2,1) is below + 1, (3,1) is below
  // + 2 and (3,2) is below + 3.
  auto lower = [&](int i, int j) { return below + (i - 1) * (i - 2) / 2 + j; };
  // Positive scales: a negative diagonal element reverses its row of L.
  for (int i = 1; i <= R; ++i) {
    if (r.b[Z(M + i)] >= 0.0) continue;
    flip(M + i);
    if (r.correlated != 0)
      for (int j = 1; j < i; ++j) flip(lower(i, j));
  }
  auto mark = [&](int p, int block) {
    // The code carries both block and row: scales starting at row 7 give 4007. Row numbers must
    // stay under 1000 for the two to be separable, and a block whose first row falls outside 1..K
    // is left unmarked.
    if (p >= 1 && p <= K) codes[Z(p)] = 1000 * block + p;
  };
  mark(1, kRandomMeans);
  // The first R means belong to the random parameters, so a nonrandom block exists only when M
  // exceeds R.
  if (M > R) mark(R + 1, kNonrandomMeans);
  mark(M + 1, kScales);
  if (H > 0) mark(M + R + 1, kHeterogeneity);
  if (r.correlated == 0 || R < 2) return;
  mark(below + 1, kBelowDiagonal);
  // The standard deviations sd_i = sqrt(sum over j <= i of L_ij^2), appended.
  const int K0 = K;
  const int K1 = K0 + R;
  // The enlarged arrays are filled separately because the loop below still reads r.b and, through
  // the view V, r.V. Covariances between the new rows and all others stay 0.
  std::vector<double> b1(Z(K1 + 1), 0.0), V1(Z(K1 * K1 + 1), 0.0);
  const Mat1<double> v1(V1, K1, K1);
  for (int i = 1; i <= K0; ++i) {
    b1[Z(i)] = r.b[Z(i)];
    for (int j = 1; j <= K0; ++j) v1(i, j) = V(i, j);
  }
  r.labels.resize(Z(K1 + 1));
  codes.resize(Z(K1 + 1));
  for (int i = 1; i <= R; ++i) {
    // pos collects the parameters in row i of L, its diagonal element last. With values 3 and 4
    // the standard deviation is 5.
    std::vector<int> pos;
    for (int j = 1; j < i; ++j) pos.push_back(lower(i, j));
    pos.push_back(M + i);
    double ss = 0.0;
    for (int p : pos) ss += r.b[Z(p)] * r.b[Z(p)];
    const double sd = std::sqrt(ss);
    // The variance follows from the delta method: the derivative of sd with respect to an element
    // is that element over sd, here 0.6 and 0.8 for 3 and 4. A zero sd would divide by zero, so
    // its variance is left at 0.
    double var = 0.0;
    if (sd > 0.0)
      for (int p : pos)
        for (int q : pos) var += r.b[Z(p)] / sd * V(p, q) * r.b[Z(q)] / sd;
    const int k = K0 + i;
    b1[Z(k)] = sd;
    v1(k, k) = var;
    const std::string label(r.labels[Z(i)].str());
    // Six characters of the mean's label after "sd" keep the new label within eight.
    r.labels[Z(k)] = EngineName("sd" + label.substr(0, std::min<std::size_t>(6, label.size())));
    codes[Z(k)] = k;
  }
  // Set after the loop, which gave this row its plain number; only the first of the appended rows
  // opens the block.
  codes[Z(K0 + 1)] = 1000 * kStandardDeviations + K0 + 1;
  r.b = b1;
  r.V = V1;
  r.K = K1;
}

void ExpandFreeEstimates(const UserCriterionSettingsRecord& cs, int K, int n,
                         const std::vector<double>& b_free, const std::vector<double>& V_free,
                         UserFunctionEstimatesRecord& r) {
  // Everything in r is cleared first, so settings such as the random-parameter counts must be
  // filled in after this call.
  r = UserFunctionEstimatesRecord{};
  r.K = K;
  r.b.assign(Z(K + 1), 0.0);
  r.V.assign(Z(K * K + 1), 0.0);
  r.labels.assign(Z(K + 1), EngineName());
  const Mat1<const double> v_free(V_free, n, n);
  const Mat1<double> v(r.V, K, K);
  for (int k = 1; k <= K; ++k) {
    // Every parameter first takes its starting value, which the fixed ones keep, with zero rows
    // and columns in V.
    r.b[Z(k)] = cs.start[At(k)];
    r.labels[Z(k)] = CompiledUserFunctions.ParameterLabels[At(k)];
  }
  for (int i = 1; i <= n; ++i) {
    // Free estimate i goes to its full position: if the free parameters are 1 and 3, b_free[2]
    // lands in b[3] and v_free(1,2) in V(1,3).
    const int ki = cs.free_parameter[At(i)];
    r.b[Z(ki)] = b_free[Z(i)];
    for (int j = 1; j <= n; ++j) v(ki, cs.free_parameter[At(j)]) = v_free(i, j);
  }
}

void ReportUserFunctionResults(UserFunctionEstimatesRecord& u, int K, double criterion) {
  std::vector<int> codes(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) codes[Z(i)] = i;
  if (u.random_count > 0) PrepareRandomParameterBlocks(u, codes);
  // Appended standard deviations have raised u.K, and the sizes and loops below must cover them.
  K = u.K;
  WriteSimulationBox();
  std::vector<int> plain(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) plain[Z(i)] = i;
  // The posted table names its rows by the parameter labels, held in the variable-name
  // slots for the posting; the block codes of a random-parameter table become its blocks.
  EstimationResult r;
  r.b.assign(u.b.begin(), u.b.begin() + K + 1);
  r.V = u.V;
  // Without a covariance matrix the posted copy has every sign reversed, so positive variances
  // turn negative there; the stored results below take u.V unchanged.
  const double mark = u.no_covariance != 0 ? -1.0 : 1.0;
  for (int i = 1; i <= K * K; ++i) r.V[Z(i)] *= mark;
  r.aux.assign(Z(K + 4), 0.0);
  r.codes = codes;
  for (int i = 1; i <= K; ++i) {
    // A code such as 4007 opens block 4 at row 7 and is then cut back to the plain 7.
    if (r.codes[Z(i)] > 1000) {
      const int block = r.codes[Z(i)] / 1000;
      r.blocks.push_back({i, block, RandomParameterHeading(block, u.correlated)});
      r.codes[Z(i)] %= 1000;
    }
    r.label_slots.push_back({i, std::string(u.labels[Z(i)].padded())});
  }
  r.restore_label_slots = true;
  r.results_header = false;  // the user-function table follows the optimiser's report directly
  r.stored.b = u.b;
  r.stored.V = u.V;
  r.stored.k = K;
  std::vector<EngineName> labels(u.labels);
  labels.resize(Z(K + 1));
  r.labels.names = labels;
  r.labels.list = plain;
  StoredModelEntry& t = r.table_entry;
  t.label = "UserMini";
  // The table entry holds the criterion with its sign reversed: 12.5 is filed as -12.5.
  t.statistics = {{"Function", -criterion}};
  t.k = K;
  t.names = u.labels;
  t.codes = plain;
  if (u.random_parameters == 0)
    r.partials = {kUserFunctionSetupType, u.b, u.V, std::vector<int>(Z(K + 1), 0), K, K};
  r.exit_code.reset();
  const bool stored = PublishEstimates(r, [&] {
    if (u.random_parameters == 0) PartialsModelSetup.labels = u.labels;  // PARTIALS;Function=
  });
  // If the estimates were not stored, no fitted values are computed either.
  if (!stored) return;
  // Fitted values and residuals of the function, when asked for.
  if (u.random_parameters == 0) {
    ModelVariableListRecord& L = ModelVariableList;
    // y is read before lhs_count is overwritten on the next line, since the choice depends on that
    // count. With no left-hand variable it falls back to variable 1.
    const int y = L.lhs_count > 0 ? L.Entry(1) : 1;
    // The counts of the model's variable list are borrowed to pass the dependent variable, the
    // parameter count and the kind of prediction; the guards put the old counts back when the
    // block ends.
    const RestoreOnExit y_word(L.lhs_count, y);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictUserFunction));
    ComputePredictionsAndResiduals(plain.data(), u.b.data(), u.V.data());
  }
}

void PutGmmBox(const GmmBoxFacts& box, const UserCriterionResultsRecord& results) {
  // Starting the count at 0 makes the box the first thing on the page, in place of lines counted
  // before.
  OutputPageBuffer.count = 0;
  const std::string rule = "+" + std::string(52, '-') + "+";
  PutPageLine(rule);
  PutPageLine("Instrumental Variables (NLGMM)   ");
  PutPageLine(recio::FormatLine("('GMM Estimator - Lags',6X,'=',I3,' Periods')", {box.lags}));
  PutPageLine("Value of the GMM criterion:");
  // The value shown is twice box.criterion, so 3.5 prints as 7; the three "t" arguments are the
  // transpose marks in the formula.
  PutPageLine(recio::FormatLine("('e(b)',A1,'Z inv(Z',A1,'WZ) Z',A1,'e(b)     =',G14.7)",
                                {"t", "t", "t", 2.0 * box.criterion}));
  PutPageLine(
      recio::FormatLine("('Sum of functions ',A8,' = ',G15.7)", {"[e(b)]^2", results.sum_squares}));
  PutPageLine(recio::FormatLine("('Criterion is computed with',I4,' moments.')", {box.moments}));
  if (results.weighting_singular != 0) {
    PutPageLine("Note: True GMM weight matrix was singular.");
    PutPageLine("Used inv(S Kronecker ZtZ) for wt matrix.");
    PutPageLine("This wt. matrix is NL3SLS, not true gmm.");
  }
  PutPageLine(recio::FormatLine("('Estimation problem for',I3,' parameters.')", {box.parameters}));
  PutPageLine(recio::FormatLine("('Sample size is',I6,' observations.')", {box.observations}));
  // The system R-squared is printed only for a system of equations, so box.mcelroy need not be set
  // otherwise.
  if (box.system)
    PutPageLine(recio::FormatLine("('McElroy R-squared for the system =',F8.5)", {box.mcelroy}));
  PutPageLine(rule);
}

}  // namespace tbk
