// ORDERED;RTM (see random_thresholds_ordered.h).
#include "fsrc/choice/random_thresholds_ordered.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/choice/bhhh_fit.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/random_effects_probit.h"
#include "fsrc/choice/random_thresholds_criterion.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits the ordered choice model whose thresholds carry random terms, starting from a plain ordered
// fit of the same data. The command is read into an RtmCommand, the start fit runs on a
// temporarily altered command, and its coefficients become the start vector. The rows then go into
// a RandomThresholdsSample, which the optimizer reaches through a pointer and which also brings
// back the averaged effects that the report prints. Order matters: the start fit fixes the number
// of thresholds, hence the parameter layout, and the effects exist only after the pass at the
// final estimates.
constexpr int kNotAvailableError = 890;
constexpr int kThresholdsNotOrdered = 43;
constexpr int kUnusableStart = 779;
constexpr int kSingularBhhh = 143;
constexpr int kNoFreeParameterError = 46;
// Slots 901 to 999 give 99 text labels for rows that have no variable name; a row code below 901
// is taken as a variable number.
constexpr int kFirstLabelSlot = 901;
constexpr int kLastLabelSlot = 999;
constexpr int kDefaultDraws = 100;
// Bounds both the coefficients taken over from the start fit and the full parameter count n of
// this model.
constexpr int kParameterLimit = 150;
// Largest number of rows in one panel group, checked once the groups have been laid out.
constexpr int kGroupLimit = 100;

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("ORDERED;" + form);
}

// The command's lists and forms.
struct RtmCommand {
  std::vector<int> listwise_deleted_rows;         // the command's (ModelCommandRecord)
  RandomParametersSetupRecord random_parameters;  // the command's too
  ChoiceOptionsRecord keys;                       // the command's choice keys
  int y = 0;
  // K = K1 + K2, the ;Rhs= count plus the ;Rh2= count; only the first K1 coefficients get a free
  // standard deviation under ;Rpm.
  int K1 = 0, K2 = 0, K = 0;
  std::vector<int> reg;  // 1..K: ;Rhs= then ;Rh2=
  // Covariates of the thresholds, of the random coefficients' means and of the variance, in that
  // order; variable 1 is kept out of all three.
  std::vector<int> tz, hm, hc;
  bool rpm = false, random_scale = false, common = false, logistic = false;
  // 0 when each row is its own group; otherwise the period word as the panel setup holds it, sign
  // included.
  int panel = 0;
  EngineName lhs;
};

// The sub-commands the start fit must not see (they give ORDERED another form, or ask for
// reports that belong to this model), each blanked in place so that the positions of the
// others stay where the pre-scan found them.
constexpr std::string_view kSetAside[] = {"RTM", "RPM", "RVM", "RH2", "HO1", "HO2", "PDS", "PTS",
                                          "DRA", "HAL", "SHU", "COM", "MAR", "LIS", "KEE", "RES",
                                          "PRO", "STA", "RST", "CML", "CRO", "FUL"};

// Works on a copy of the text and overwrites in the buffer, so the caller must have saved
// CommandBuffer first. A segment is matched by its leading letters, so "PDS=5" is caught by the
// key "PDS".
void BlankSetAsideSubcommands() {
  const std::string text(CommandBuffer.View(1, kCommandBufferLength));
  // find gives npos when there is no '$'; the min turns that into the text's length, so the scan
  // still ends.
  const std::size_t dollar = std::min(text.find('$'), text.size());
  std::size_t start = 0;
  while (start < dollar) {
    const std::size_t end = std::min(text.find(';', start), dollar);
    const std::string_view segment(text.data() + start, end - start);
    const bool drop = std::any_of(std::begin(kSetAside), std::end(kSetAside),
                                  [&](auto key) { return segment.substr(0, key.size()) == key; });
    if (drop)
      for (std::size_t i = start; i < end; ++i) CommandBuffer[static_cast<int>(i) + 1] = '(';
    start = end + 1;
  }
}

// Fills c from the records of the pre-scan and from the command text. It returns false as soon as
// a form cannot be handled, leaving c partly filled, so the caller must drop it.
bool ReadRtmCommand(RtmCommand& c) {
  const std::string form = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "WTS", "LOG", "MOD", "MAR", "HET", "HFN", "HO1", "RTM", "RPM", "RVM",
       "COM", "PDS", "PTS", "DRA", "HAL", "PRIN"});
  if (!form.empty()) {
    NotAvailable("RTM with " + form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (L.lhs_count != 1) {
    NotAvailable("RTM with two LHS variables");
    return false;
  }
  // Form 0 gives the normal link and 1 the logistic link; any other value is refused.
  if (S.form(3) != 0 && S.form(3) != 1) {
    NotAvailable("RTM with Model=");
    return false;
  }
  c.logistic = S.form(3) == 1;
  c.y = L.Entry(1);
  GetVariableName(c.y, c.lhs);
  c.K1 = L.rhs_count;
  c.K2 = L.instrument_count;
  c.K = c.K1 + c.K2;
  if (c.K1 < 1) {
    NotAvailable("RTM with Rhs (empty)");
    return false;
  }
  c.reg.assign(Z(c.K + 1), 0);
  // The variable list holds the dependent variable first, then the ;Rhs= variables and directly
  // after them those of ;Rh2=, so one run of K entries covers both.
  for (int k = 1; k <= c.K; ++k) c.reg[Z(k)] = L.Entry(1 + k);
  bool present = false;
  std::vector<int> given;
  if (!ReadSubcommandVariableList("HO1", given, &present)) return false;
  for (int v : given)
    if (v != 1) c.tz.push_back(v);
  given.clear();
  // The switch is kept apart from the list: ;Rpm without variables still asks for random
  // coefficients, with M = 0 and so no Delta block.
  c.rpm = FindShortSubcommand("RPM");
  if (!ReadSubcommandVariableList("RPM", given, &present)) return false;
  for (int v : given)
    if (v != 1) c.hm.push_back(v);
  if (c.keys.het != 0) {
    if (!ReadVarianceList(c.hc)) return false;
    // The list is tested for being empty only after variable 1 is taken out, so a list of nothing
    // but variable 1 is refused too.
    c.hc.erase(std::remove(c.hc.begin(), c.hc.end(), 1), c.hc.end());
    if (c.hc.empty()) {
      NotAvailable("RTM with Het without Hfn");
      return false;
    }
  }
  c.random_scale = c.keys.rvm != 0;
  c.common = FindShortSubcommand("COM");
  // A period word of -1, 0 or 1 means no panel.
  c.panel = std::abs(PanelSetup.period_word) > 1 ? PanelSetup.period_word : 0;
  return true;
}

// The plain ordered model of the start values, with the forms of this model set aside (among
// the keys it runs on, a copy of the command's, ;Rtm and ;Rvm): B and the restricted log
// likelihood. False when it failed (it reported why).
bool FitStartModel(const RtmCommand& c, Vec& B, double& logl0) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  {
    // Saves the command text before BlankSetAsideSubcommands overwrites it. The inner braces end
    // the life of all these guards, so the command and switches are back in place before the
    // results are read, and on an early return.
    const RestoreOnExit command(CommandBuffer);
    // Counts all K regressors as ;Rhs= variables and none as ;Rh2=. This works because the two
    // lists lie next to each other, and it makes B start with K coefficients in the order of
    // c.reg.
    const RestoreOnExit rhs(L.rhs_count, c.K);
    const RestoreOnExit rh2(L.instrument_count, 0);
    const RestoreOnExit panel(PanelSetup.period_word, 0);
    const RestoreOnExit start(S.start_position(), 0);
    const RestoreOnExit rst(S.Word(kRstPosition), 0);
    const RestoreOnExit cml(S.Word(kCmlPosition), 0);
    const RestoreOnExit margin(S.Word(kMarketsPosition), 0);
    const RestoreOnExit list(S.Word(kListSwitch), 0);
    BlankSetAsideSubcommands();
    SetExitCode(ExitCode::kSettingUp);
    ChoiceOptionsRecord keys = c.keys;
    keys.rtm = 0;
    keys.rvm = 0;
    EstimateOrderedChoiceModel(c.listwise_deleted_rows, keys, c.random_parameters);
  }
  // The start fit returns no status, so the stored exit code is what tells success from failure.
  if (ResultScalar(kScalarExitcode) != 0.0) return false;
  std::vector<double> target(Z(kParameterLimit + 1), 0.0);
  // limit goes in as the capacity of target and comes back nonzero when the matrix could not be
  // delivered.
  int rows = 0, columns = 0, limit = kParameterLimit;
  MoveNamedMatrix(EngineName("B"), 0, target, rows, columns, limit);
  if (limit != 0) return false;
  // B counts from 1 with element 0 unused, so its size is one more than the number of
  // coefficients; the caller derives J from that.
  B.assign(Z(rows * columns + 1), 0.0);
  std::copy(target.begin(), target.begin() + rows * columns, B.begin() + 1);
  logl0 = ResultScalar(kScalarLogl);
  return true;
}

// The rows of the current sample, each its own group or in the panel's groups.
bool LoadRtmSample(const RtmCommand& c, RandomThresholdsSample& s) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int wv = L.weight_variable;
  const double scale = L.WeightScale();
  // This order is the column order of X in the fill below; the two must change together. The
  // dimensions of s must also be set before the call, since they size the arrays and steer the
  // reading.
  std::vector<int> list = {c.y, wv > 1 ? wv : 1};
  for (int k = 1; k <= c.K; ++k) list.push_back(c.reg[Z(k)]);
  list.insert(list.end(), c.tz.begin(), c.tz.end());
  list.insert(list.end(), c.hc.begin(), c.hc.end());
  list.insert(list.end(), c.hm.begin(), c.hm.end());
  const std::vector<int> rows = SampleRows(DataAreaShape.SampleCount);
  const int N = static_cast<int>(rows.size());
  s.N = N;
  s.y.assign(Z(N), 0);
  s.w.assign(Z(N), 0.0);
  s.x.assign(Z(N) * Z(s.K), 0.0);
  s.tz.assign(Z(N) * Z(s.Z), 0.0);
  s.hc.assign(Z(N) * Z(s.V), 0.0);
  s.hm.assign(Z(N) * Z(s.M), 0.0);
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    s.y[Z(i)] = static_cast<int>(X[0]);
    s.w[Z(i)] = X[1] * scale;
    // Columns 0 and 1 were the outcome and the weight; at then runs on through x, tz, hc and hm
    // without a gap.
    int at = 2;
    for (int k = 0; k < s.K; ++k) s.x[Z(i) * Z(s.K) + Z(k)] = X[at++];
    for (int m = 0; m < s.Z; ++m) s.tz[Z(i) * Z(s.Z) + Z(m)] = X[at++];
    for (int m = 0; m < s.V; ++m) s.hc[Z(i) * Z(s.V) + Z(m)] = X[at++];
    for (int m = 0; m < s.M; ++m) s.hm[Z(i) * Z(s.M) + Z(m)] = X[at++];
  });
  if (L.WeightsToMeanOne()) {
    double sum = 0.0;
    for (double w : s.w) sum += w;
    // Makes the weights sum to N: weights 1 and 3 over two rows have sum 4 and factor 0.5, and
    // become 0.5 and 1.5.
    for (double& w : s.w) w *= N / sum;
  }
  if (c.panel == 0) {
    // N + 1 starts for N groups, the last equal to N, so that the rows of group g are first[g] up
    // to but not including first[g + 1].
    s.first.resize(Z(N + 1));
    for (int i = 0; i <= N; ++i) s.first[Z(i)] = i;
    return true;
  }
  int skipped = 0;
  int err = 0;
  if (!RandomEffectsGroupStarts(c.panel, N, c.listwise_deleted_rows, s.first, skipped)) {
    ReportErrorText(kNotAvailableError, "ORDERED;RTM: panel groups do not cover the sample.", err);
    return false;
  }
  for (std::size_t g = 1; g < s.first.size(); ++g)
    if (s.first[g] - s.first[g - 1] > kGroupLimit) {
      NotAvailable("RTM with groups over 100 rows");
      return false;
    }
  return true;
}

// Absolute values for the scales, their rows and columns of V by the sign.
void ShowAbsolute(Vec& b, Vec& V, int n, int p) {
  if (b[Z(p)] >= 0.0) return;
  b[Z(p)] = -b[Z(p)];
  const Mat1<double> v(V, n, n);
  for (int i = 1; i <= n; ++i) {
    v(p, i) = -v(p, i);
    v(i, p) = -v(i, p);
  }
}

std::vector<std::string> Names(const std::vector<int>& list) {
  std::vector<std::string> out;
  for (int v : list) {
    EngineName name;
    GetVariableName(v, name);
    out.emplace_back(name.str());
  }
  return out;
}

}  // namespace

// Each printed value is factors[y] * coefficients[v]: the averaged derivative of the outcome's
// probability with respect to a term, times the variable's coefficient in that term. Both arrays
// count from 0.
void PrintIndirectPartialEffects(int nOutcomes, int nVars,
                                 const std::vector<std::string>& variables, const double* factors,
                                 const double* coefficients, const std::string& title) {
  if (IsImputationRunActive() || nVars < 1) return;
  // Six variables to a panel: 6 give one panel and 7 give two. The return above is needed because
  // nVars = 0 would also give one, empty, panel.
  const int groups = 1 + (nVars - 1) / 6;
  for (int gi = 0; gi < groups; ++gi) {
    const int first = gi * 6, last = std::min(nVars, first + 6);
    WriteOutputLine(title);
    std::string head = "Outcome  ";
    for (int v = first; v < last; ++v) head += recio::FormatLine("(A8,3X)", {variables[Z(v)]});
    WriteOutputLine(head);
    for (int y = 0; y < nOutcomes; ++y) {
      std::string line = recio::FormatLine("('Y = ',I2.2)", {y});
      for (int v = first; v < last; ++v)
        line += recio::FormatLine("(3X,F8.6)", {factors[y] * coefficients[v]});
      WriteOutputLine(line);
    }
  }
}

namespace {

// The table, the stored results and the effects of the fit: b and H (the covariance, full by
// rows) over all n parameters, nfree of them estimated.
void ReportRandomThresholds(const RtmCommand& c, RandomThresholdsSample& s, const Vec& b,
                            const Vec& H, int nfree, double logl0, double logl) {
  const int K = c.K, J = s.J, Zc = s.Z, M = s.M, Vc = s.V, n = s.Parameters();
  // The at_ offsets count the parameters before a block, so its first row is the offset + 1, and
  // they must follow the criterion's Layout. With K = 2, J = 2, Zc = Vc = M = 1 and both random
  // forms, at_tau = 4, at_sigma = 7, at_gamma = 9, at_theta = 10, at_delta = 11 and n = 13.
  const int at_gamma = K + 2 * J + Zc + (c.rpm ? K : 0);
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V.assign(H.begin(), H.begin() + n * n + 1);
  const int at_tau = K + J, at_sigma = K + 2 * J + Zc;
  const int at_theta = at_gamma + Vc, at_delta = at_theta + (c.random_scale ? 1 : 0);
  // Only the copies in r are changed; the standard deviations enter the model times a draw centred
  // on 0, so the search may end at either sign.
  for (int j = 1; j <= J; ++j) ShowAbsolute(r.b, r.V, n, at_tau + j);
  if (c.rpm)
    for (int k = 1; k <= K; ++k) ShowAbsolute(r.b, r.V, n, at_sigma + k);
  if (c.random_scale) ShowAbsolute(r.b, r.V, n, at_theta + 1);

  // The results box.
  OutputPageBuffer.line[At(1)] = OutputLine("Random Thresholds Ordered Choice Model");
  // Counts what this model adds to the start model: the sigmas, Delta, the threshold covariates,
  // the taus and theta. With K = 2, J = 2, Zc = Vc = M = 1 and both random forms this is 4 + 1 + 2
  // + 1 = 8, which is n = 13 less the start fit's 5.
  const int restrictions = ((c.rpm ? 1 : 0) + M) * K + Zc + J + (c.random_scale ? 1 : 0);
  PrintModelResultsHeader(nfree, restrictions, logl0, logl, c.lhs);
  AddResultsBoxLine(recio::FormatLine("('Underlying probabilities based on ',A8)",
                                      {c.logistic ? "Logistic" : "Normal  "}));
  if (c.common) AddResultsBoxLine("Common Random Effects form for MU(j)");

  // The rows and their blocks.
  const int labels_needed = 2 * J + (c.random_scale ? 1 : 0) + K * M;
  if (kFirstLabelSlot + labels_needed - 1 > kLastLabelSlot) {
    NotAvailable("RTM with over 99 labelled rows");
    return;
  }
  r.codes.assign(Z(n + 1), 0);
  int slot = kFirstLabelSlot;
  // Ties a row to the next free slot and stores the text under it; each call uses up one slot, so
  // the total must agree with labels_needed.
  auto label = [&](int row, const std::string& text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
    ++slot;
  };
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = c.reg[Z(k)];
  for (int j = 1; j <= J; ++j) label(K + j, recio::FormatLine("('Alpha-',I2.2)", {j}));
  for (int j = 1; j <= J; ++j) label(at_tau + j, recio::FormatLine("('Alpha-',I2.2)", {j}));
  for (int m = 1; m <= Zc; ++m) r.codes[Z(K + 2 * J + m)] = c.tz[Z(m - 1)];
  if (c.rpm)
    for (int k = 1; k <= K; ++k) r.codes[Z(at_sigma + k)] = c.reg[Z(k)];
  for (int m = 1; m <= Vc; ++m) r.codes[Z(at_gamma + m)] = c.hc[Z(m - 1)];
  if (c.random_scale) label(at_theta + 1, "Tau(v)");
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= M; ++m)
      label(at_delta + (k - 1) * M + m, recio::FormatLine("('D[',I2.2,',',I2.2,']')", {k, m}));
  // Each block gives its first row, a fixed number and a title; blocks whose form was not asked
  // for are left out without renumbering the rest.
  r.blocks.push_back({1, 1, "Latent Regression Equation"});
  r.blocks.push_back({K + 1, 2, "Intercept Terms in Random Thresholds"});
  r.blocks.push_back({at_tau + 1, 3, "Standard Deviations of Random Thresholds"});
  if (Zc > 0) r.blocks.push_back({K + 2 * J + 1, 4, "Variables in Random Thresholds"});
  if (c.rpm)
    r.blocks.push_back({at_sigma + 1, 5, "Standard Deviations of Random Regression Parameters"});
  if (Vc > 0)
    r.blocks.push_back({at_gamma + 1, 6, "Heteroscedasticity in Latent Regression Equation"});
  if (c.random_scale)
    r.blocks.push_back({at_theta + 1, 7, "Latent Heterogeneity in Variance of Epsilon"});
  if (M > 0) r.blocks.push_back({at_delta + 1, 8, "DELTA matrix in mean of beta(i)"});

  // Stored results.
  r.results_header = false;
  r.form = CovarianceForm::kUnclustered;
  SetLikelihoodScalars(r, K, s.N, logl);
  r.stored.third.assign(r.b.begin(), r.b.begin() + K + 1);
  r.stored.third_name = "BETARTOP";
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = c.reg[Z(k)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  {
    std::vector<EngineName> names(Z(n + 1));
    // Names the labelled rows through their slots first; the next loop fills the rows still empty
    // from their variable numbers.
    for (const LabelSlot& ls : r.label_slots)
      for (int i = 1; i <= n; ++i)
        if (r.codes[Z(i)] == ls.slot) names[Z(i)] = EngineName(ls.name);
    for (int i = 1; i <= n; ++i)
      if (names[Z(i)].str().empty() && r.codes[Z(i)] < kFirstLabelSlot) {
        EngineName v;
        GetVariableName(r.codes[Z(i)], v);
        names[Z(i)] = v;
      }
    r.labels.names = std::move(names);
  }
  const bool marginal =
      ModelCommandSwitches.Word(kMarketsPosition) != 0 || FindShortSubcommand("MAR");
  PublishEstimates(r, [&] {
    if (!marginal) return;
    // The means of the regressors and of the variables in the means.
    Vec xbar(Z(K), 0.0), hbar(Z(M), 0.0);
    for (int o = 0; o < s.N; ++o) {
      for (int k = 0; k < K; ++k) xbar[Z(k)] += s.x[Z(o) * Z(K) + Z(k)] / s.N;
      for (int m = 0; m < M; ++m) hbar[Z(m)] += s.hm[Z(o) * Z(M) + Z(m)] / s.N;
    }
    // bprime is beta + Delta hbar, the mean coefficients at the average h, and A is Delta' xbar,
    // the change of the index per unit of each h. With beta = 0.5, Delta = 0.2, hbar = 3 and xbar
    // = 2, bprime is 1.1 and A is 0.4.
    Vec bprime(Z(K + 1), 0.0), A(Z(std::max(M, 1)), 0.0);
    for (int k = 1; k <= K; ++k) {
      bprime[Z(k)] = r.b[Z(k)];
      for (int m = 1; m <= M; ++m) {
        const double d = r.b[Z(at_delta + (k - 1) * M + m)];
        bprime[Z(k)] += d * hbar[Z(m - 1)];
        A[Z(m - 1)] += d * xbar[Z(k - 1)];
      }
    }
    const int outcomes = J + 2;
    // Moves the J + 2 averaged derivatives from counting from 0 to counting from 1. s.S must have
    // been filled by an evaluation with curvature.
    Vec S1(Z(outcomes + 1), 0.0);
    for (int y = 0; y < outcomes; ++y) S1[Z(y + 1)] = s.S[Z(y)];
    int mode = kOrderedEffectsAveraged;
    PrintOrderedMarginalEffects(bprime.data(), S1.data(), nullptr, c.reg.data(), K, J + 1,
                                c.logistic ? 1 : 0, mode);
    if (Zc + M + Vc == 0) return;
    WriteOutputLine("Indirect Partial Effects for Ordered Choice Model");
    // Each list goes with the derivative of its own term: S for the index, Sz for the threshold
    // term and Sv for the log scale, multiplied by A, delta and gamma.
    if (M > 0)
      PrintIndirectPartialEffects(outcomes, M, Names(c.hm), s.S.data(), A.data(),
                                  "Variables in means of random parameters");
    if (Zc > 0)
      PrintIndirectPartialEffects(outcomes, Zc, Names(c.tz), s.Sz.data(),
                                  r.b.data() + K + 2 * J + 1, "Variables in thresholds");
    if (Vc > 0)
      PrintIndirectPartialEffects(outcomes, Vc, Names(c.hc), s.Sv.data(), r.b.data() + at_gamma + 1,
                                  "Variables in disturbance variance");
  });
}

}  // namespace

// Each step returns early on failure, and the guards undo their changes on every such path. The
// arguments are copied into c, so the caller's records are not altered by the start fit.
void RunRandomThresholdsOrdered(const std::vector<int>& listwise_deleted_rows,
                                const ChoiceOptionsRecord& keys,
                                const RandomParametersSetupRecord& random_parameters) {
  SetExitCode(ExitCode::kSettingUp);
  int err = 0;
  RtmCommand c;
  c.listwise_deleted_rows = listwise_deleted_rows;
  c.random_parameters = random_parameters;
  c.keys = keys;
  if (!ReadRtmCommand(c)) return;
  const int K = c.K, Zc = static_cast<int>(c.tz.size()), M = static_cast<int>(c.hm.size());
  const int Vc = static_cast<int>(c.hc.size());
  // The simulation leaves the generator as the command found it.
  const RestoreOnExit generator(RandomGeneratorState);
  Vec B;
  double logl0 = 0.0;
  if (!FitStartModel(c, B, logl0)) return;
  const int nB = static_cast<int>(B.size()) - 1;
  // The start fit's B holds K coefficients, Vc variance coefficients and then the thresholds, so
  // what is left over is J. With 6 values, K = 3 and Vc = 1, J = 2 and the outcomes are 0 to 3.
  const int J = nB - K - Vc;
  if (J < 1) {
    ReportErrorText(kUnusableStart, "Unusable starting values. Cannot continue", err);
    return;
  }
  // The start thresholds: positive and increasing.
  const double* mu = B.data() + K + Vc;
  // The start vector takes logs of the first threshold and of the steps, so each must be above 0.
  // A NaN fails these comparisons as well and is turned away here.
  bool ordered = mu[1] > 0.0;
  for (int j = 2; j <= J; ++j) ordered = ordered && mu[j - 1] < mu[j];
  if (!ordered) {
    ReportErrorText(kThresholdsNotOrdered,
                    "ORDERED PROBIT - Current estimated thresholds  not ordered.", err);
    ReportErrorText(kUnusableStart, "Unusable starting values. Cannot continue", err);
    return;
  }

  RandomThresholdsSample s;
  s.K = K;
  s.J = J;
  s.Z = Zc;
  s.V = Vc;
  s.M = M;
  s.random_coefficients = c.rpm;
  s.random_scale = c.random_scale;
  s.common_draw = c.common;
  s.logistic = c.logistic;
  const int n = s.Parameters();
  if (n > kParameterLimit) {
    NotAvailable("RTM with over 150 parameters");
    return;
  }
  if (!LoadRtmSample(c, s)) return;
  SimulatedSelectionSample sample;
  sample.kind = kRandomThresholdsKind;
  // The sample holds only a pointer, so the criterion writes its draw cache and averaged effects
  // into s itself, where the report finds them.
  sample.thresholds = &s;
  sample.N = s.N;
  sample.draws.R = c.random_parameters.DrawsOr(kDefaultDraws);
  sample.draws.halton = SimulationDrawSettings.drawType != 0;
  sample.draws.base_seed = RandomGeneratorState.seed;
  sample.draws.generator = RandomGeneratorState;

  // The start vector: beta, alpha from the thresholds' steps, gamma; the rest 0.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = B[Z(k)];
  // With tau and delta at 0, exp(alpha_j) is the step itself, so the search starts at the plain
  // model's thresholds. For mu = 0.8 and 2.0 the alphas are ln 0.8 = -0.223 and ln 1.2 = 0.182.
  b[Z(K + 1)] = std::log(mu[1]);
  for (int j = 2; j <= J; ++j) b[Z(K + j)] = std::log(mu[j] - mu[j - 1]);
  const int at_gamma = K + 2 * J + Zc + (c.rpm ? K : 0);
  for (int m = 1; m <= Vc; ++m) b[Z(at_gamma + m)] = B[Z(K + m)];

  // Restrictions; the scales of the second list's coefficients are fixed at 0.
  ParameterRestrictionTable t;
  if (c.rpm)
    for (int k = c.K1 + 1; k <= K; ++k) t.driver_fixed.push_back(K + 2 * J + Zc + k);
  t.driver_values.assign(t.driver_fixed.size(), 0.0);
  // s keeps only the address of this local table, so the table must stay in place for as long as
  // the criterion runs.
  s.restrictions = &t;
  // The fit; the BHHH pass at the estimates also leaves the averaged effects.
  BhhhFit fit;
  if (!FitWithBhhhCovariance(t, sample, kSimulatedSelectionCriterionCode, n, b, kMethodBfgs, fit))
    return;
  ReportRandomThresholds(c, s, fit.b, fit.V, fit.nfree, logl0, fit.logl);
}

}  // namespace tbk
