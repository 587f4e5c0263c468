// The panel count models (see panel_count_model.h).
#include "fsrc/count/panel_count_model.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/panel_count_likelihood.h"
#include "fsrc/count/panel_normal_adaptive.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/exp_mean_panel_loader.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/exp_mean_panel.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/group_values_variable.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kFirstLabelSlot = 901;
constexpr int kSecondLabelSlot = 902;
constexpr int kPriorLabelSlot = 900;  // Theta_nn in slots 900 + n
constexpr int kTimeInvariantError = 630;
constexpr int kPanelCountError = 451;
constexpr double kEmptyGroupEffect = -1e20;
constexpr int kCommonHeading = 6;
constexpr int kSplitHeading = 7;

std::string NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.trimmed());
}

// The fitted model: the criterion's parameters b (n), their covariance V (n x n by rows,
// 1-based) and F; est and Ve as reported.
struct PanelFit {
  int n = 0;
  Vec b, V, g, est, Ve;
  // The free parameters of the search under ;Rst= or ;Cml: (all n of b without them), where
  // the criterion, which expands them itself while the restrictions are in force, is evaluated.
  Vec free_b;
  double F = 0.0;
  int skipped = 0;
};

// The reported value of parameter j as alpha = 1/b_j.
void ReportReciprocal(PanelFit& f, int j) {
  const int n = f.n;
  const double alpha = 1.0 / f.b[Z(j)];
  f.est[Z(j)] = alpha;
  const Mat1<double> ve(f.Ve, n, n);
  for (int i = 1; i <= n; ++i) {
    if (i == j) continue;
    ve(j, i) *= -alpha * alpha;
    ve(i, j) *= -alpha * alpha;
  }
  ve(j, j) *= alpha * alpha * alpha * alpha;
}

// The reported value of parameter j as sigma = |b_j| / sqrt(2).
void ReportSigma(PanelFit& f, int j) {
  const int n = f.n;
  const double r = 1.0 / std::sqrt(2.0);
  f.est[Z(j)] = std::fabs(f.b[Z(j)]) * r;
  const Mat1<double> ve(f.Ve, n, n);
  for (int i = 1; i <= n; ++i) {
    if (i == j) continue;
    ve(j, i) *= r;
    ve(i, j) *= r;
  }
  ve(j, j) *= 0.5;
}

// The fit from f.b through the criterion of code; false after a report (EXITCODE set).
bool Fit(PanelFit& f, const CriterionData& data, int code, bool points) {
  OptimizerSettings.method = ChosenOptimizerMethod(kMethodBfgs);
  const int status = FitCriterionOfCode(f.n, f.b, f.V, f.F, f.g, data, code);
  if (status == 0) return true;
  if (status == 4 || status == 2) ReportError(status == 4 ? 137 : 131);
  if (points) ReportErrorText(0, "Try reducing the number of support points.");
  WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
  SetExitCode(status == 4 ? ExitCode::kCriterionNotComputable : ExitCode::kSingularMatrix);
  return false;
}

// How the table reports a criterion parameter: as it is, as alpha = 1/theta, or as sigma =
// |b| / sqrt(2). ;Start= and ;Rst= give values as the table reports them.
enum class Reported : char { kAsIs, kReciprocal, kSigma };

// The criterion's value of a reported value v; false when v has none.
bool CriterionValue(Reported metric, double& v) {
  if (metric == Reported::kAsIs) return std::isfinite(v);
  if (!(v > 0.0) || !std::isfinite(v)) return false;
  v = metric == Reported::kReciprocal ? 1.0 / v : v * std::sqrt(2.0);
  return true;
}

// Fit over the free parameters of f.b (all n, start values in the criterion's metric) under
// ;Start=, ;Rst=, ;Cml: and the caller's own fixed parameter (`fixed`, 0: none, held at 0),
// read into rt, the fit's table, which data hands the criterion: the panel criteria map the
// free parameters to all n themselves. ;Start= replaces every start value (n values, else
// 134), a fixed value of ;Rst= or ;Cml: is taken as reported (134 when it has no criterion
// value), and a linear restriction of ;Cml: may not touch a parameter reported in another
// metric (890). On return f holds all n parameters and their n x n covariance (none for a
// fixed parameter). false after a report.
bool FitRestricted(PanelFit& f, ParameterRestrictionTable& rt, const std::vector<Reported>& metric,
                   const CriterionData& data, int code, bool points, bool negbin, int fixed = 0) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int n = f.n;
  int err = 0;
  const auto refuse = [&](int code_, const char* what) {
    if (code_ == kNotAvailableError)
      ReportFormNotAvailable(std::string(negbin ? "NEGBIN;" : "POISSON;") + what);
    else
      ReportError(code_, err);
    SetExitCode(ExitCode::kSettingUp);
    return false;
  };
  if (S.start_position() != 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, read = -7;
    ParseValueSpec(S.start_position(), values, count, read);
    bool usable = read == 0 && count == n;
    for (int i = 1; usable && i <= n; ++i) {
      double v = values[At(i)];
      usable = CriterionValue(metric[Z(i)], v);
      f.b[Z(i)] = v;
    }
    if (!usable) return refuse(134, "");
  }
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bfree(big, 0.0);
  std::copy(f.b.begin(), f.b.begin() + n + 1, b.begin());
  int nfree = n, status = 0;
  {
    // The rows of ;Cml: are stated on the reported parameters: sigma = b/sqrt(2) scales its
    // column, alpha = 1/theta is restated on theta.
    std::vector<double> cml_metric(Z(n + 1), 1.0);
    for (int i = 1; i <= n; ++i)
      cml_metric[Z(i)] = metric[Z(i)] == Reported::kSigma        ? 1.0 / std::sqrt(2.0)
                         : metric[Z(i)] == Reported::kReciprocal ? 0.0
                                                                 : 1.0;
    const RestoreOnExit start(S.start_position(), 0);
    rt.driver_fixed.clear();
    rt.driver_values.clear();
    if (fixed > 0) {
      rt.driver_fixed.assign(1, fixed);
      rt.driver_values.assign(1, 0.0);
    }
    ParseRestrictionList(rt, b.data(), n, bfree.data(), nfree, status, cml_metric);
  }
  rt.driver_fixed.clear();
  rt.driver_values.clear();
  if (status != 0) {
    SetExitCode(ExitCode::kSettingUp);
    return false;
  }
  for (int i = 1; i <= n; ++i) {
    if (metric[Z(i)] == Reported::kAsIs) continue;
    if (rt.J == 0 && rt.active != 0 && rt.map[At(i)] <= 0 &&
        !CriterionValue(metric[Z(i)], rt.fixed_value[At(i)]))
      return refuse(134, "");
  }
  if (nfree < 1) return refuse(46, "");
  PanelFit free;
  free.n = nfree;
  free.b.assign(bfree.begin(), bfree.begin() + nfree + 1);
  if (!Fit(free, data, code, points)) return false;
  // Back to all n parameters: b expanded, V packed, expanded and unpacked.
  Vec full(big, 0.0), work(big, 0.0), Vp(big, 0.0);
  for (int i = 1; i <= nfree; ++i) full[Z(i)] = free.b[Z(i)];
  const Mat1<const double> free_v(free.V, nfree, nfree);
  for (int i = 1; i <= nfree; ++i)
    for (int j = 1; j <= i; ++j) Vp[Z(PackedIndex(i, j))] = free_v(i, j);
  if (nfree != n) {
    ExpandRestrictedParameters(rt, full.data(), work.data(), n, 1);
    ExpandRestrictedParameters(rt, Vp.data(), work.data(), n, 2);
  }
  f.b.assign(full.begin(), full.begin() + n + 1);
  f.free_b.assign(free.b.begin(), free.b.begin() + nfree + 1);
  f.V.assign(Z(n * n + 1), 0.0);
  const Mat1<double> v(f.V, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) v(i, j) = Vp[Z(PackedIndex(i, j))];
  f.F = free.F;
  return true;
}

// The box lines that follow the header.
std::vector<std::string> BoxLines(const PanelCountInputs& in, int groups, int skipped, bool normal,
                                  int points) {
  std::vector<std::string> box;
  const int T = PanelSetup.period_word;
  box.push_back(
      T > 0 ? recio::FormatLine("('Sample is',I3,' pds. and',I7,' individuals')", {T, groups})
            : recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {groups}));
  if (in.exposure > 1)
    box.push_back(
        recio::FormatLine("('Exposure variable for count data = ',A8)", {NameOf(in.exposure)}));
  if ((in.kind == PanelCountKind::kFixed && !in.negbin) || skipped > 0)
    box.push_back(recio::FormatLine("('Missing or sumY=0, Skipped',I6,' groups')", {skipped}));
  if (points > 0) {
    box.push_back(recio::FormatLine("('Heterogeneity with',I2,' support points')", {points}));
  } else {
    box.push_back(recio::FormatLine(
        "(A12,' Regression - ',A14)",
        {in.negbin ? "Neg.Binomial" : "Poisson     ",
         in.kind == PanelCountKind::kFixed ? "Fixed Effects " : "Random Effects"}));
    if (normal) box.push_back("Normally distributed random effect");
  }
  return box;
}

// The common ending: header, box, table and stored results.
bool Publish(const PanelCountInputs& in, const PanelFit& f, const std::vector<int>& codes,
             const std::vector<std::string>& box, EstimationResult& r, const char* title,
             const std::vector<EngineName>& labels) {
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(f.n, 0, 0.0, -f.F, EngineName(NameOf(in.y)));
  AddCountBoxLines(box);
  r.b.assign(f.est.begin(), f.est.begin() + f.n + 1);
  r.V = f.Ve;
  r.codes = codes;
  r.codes.resize(Z(f.n + 2), 0);
  r.aux.assign(Z(f.n + 2), 0.0);
  r.results_header = false;
  r.stored.b = r.b;
  r.stored.V = f.Ve;
  r.labels.names = labels;
  r.table_entry.label = "CountPNL";
  r.table_entry.statistics = {{"Log-L   ", -f.F}};
  return PublishEstimates(r, [&] { StoreCountScalars(in.moments, f.n, -f.F); });
}

// ---------------------------------------------------------------- fixed and random effects

// values[i] into the variable `name` at data row rows[i]; the other observations of the sample
// receive the missing-value code. false after error 52.
bool StoreListingVariable(const EngineName& name, const std::vector<int>& rows, const Vec& values) {
  const std::vector<int> sample = SampleRows(DataAreaShape.SampleCount);
  Vec per_row(sample.size(), MissingValueCode);
  std::size_t i = 0;
  for (std::size_t k = 0; k < sample.size() && i < rows.size(); ++k)
    if (sample[k] == rows[i]) per_row[k] = values[i++];
  return StoreGroupValuesAsVariable(per_row, name, 1);
}

// The name a keep slot gives (;Res 1, ;Keep 2, ;Prob 3, ;Group 4, ;CProb 5), or fallback when
// the key has no name; empty when the slot is not set.
std::string KeptName(int slot, const char* fallback) {
  const int pos = KeepSlot(slot);
  if (pos == 0) return {};
  std::string name = fallback;
  if (pos > 1) {
    int end = pos;
    while (end <= kCommandBufferLength && CommandBuffer[end] != ';' && CommandBuffer[end] != '$' &&
           CommandBuffer[end] != ' ')
      ++end;
    if (end > pos) name = std::string(CommandBuffer.View(pos, end - 1));
  }
  return name;
}

// The partial effects at the means of the slopes (est, Ve: n parameters, the first Kx the
// slopes of x): lambda = exp(xbar'b); a 0/1 regressor's effect is the difference of the means
// at 1 and at 0, the others lambda b_k; covariance G V G'.
void ReportEffectsAtMeans(const ExpMeanPanel& p, const std::vector<int>& x, const PanelFit& f,
                          int Kx) {
  const int n = f.n;
  const std::size_t N = p.y.size();
  if (N == 0) return;
  Vec xbar(Z(Kx), 0.0);
  std::vector<char> binary(Z(Kx), 1);
  for (std::size_t i = 0; i < N; ++i)
    for (int k = 0; k < Kx; ++k) {
      const double v = p.x[i * Z(p.K + p.C) + Z(k)];
      xbar[Z(k)] += v / static_cast<double>(N);
      if (v != 0.0 && v != 1.0) binary[Z(k)] = 0;
    }
  for (int k = 0; k < Kx; ++k)
    if (x[Z(k)] == 1) binary[Z(k)] = 0;
  const Vec& b = f.est;
  double index = 0.0;
  for (int k = 0; k < Kx; ++k) index += b[Z(k + 1)] * xbar[Z(k)];
  const double lambda = std::exp(index);
  Vec e(Z(Kx + 1), 0.0), G(Z(Kx * n + 1), 0.0);
  for (int k = 1; k <= Kx; ++k) {
    double* Gk = G.data() + Z((k - 1) * n);
    if (binary[Z(k - 1)] == 0) {
      e[Z(k)] = lambda * b[Z(k)];
      for (int j = 1; j <= Kx; ++j)
        Gk[j] = lambda * ((j == k ? 1.0 : 0.0) + b[Z(k)] * xbar[Z(j - 1)]);
      continue;
    }
    const double xk = xbar[Z(k - 1)];
    const double l1 = std::exp(index + b[Z(k)] * (1.0 - xk)), l0 = std::exp(index - b[Z(k)] * xk);
    e[Z(k)] = l1 - l0;
    for (int j = 1; j <= Kx; ++j) {
      const double v1 = j == k ? 1.0 : xbar[Z(j - 1)], v0 = j == k ? 0.0 : xbar[Z(j - 1)];
      Gk[j] = l1 * v1 - l0 * v0;
    }
  }
  // The table's rows (the constant's left out), the means beside them and the 0/1 regressors
  // marked.
  std::vector<int> codes(Z(Kx + 1), 0);
  Vec aux(Z(Kx + 1), 0.0);
  std::vector<ParameterBlock> blocks;
  for (int k = 1; k <= Kx; ++k) {
    codes[Z(k)] = x[Z(k - 1)];
    aux[Z(k)] = xbar[Z(k - 1)];
    if (binary[Z(k - 1)] != 0) blocks.push_back({k, kDummyEffectBlock, "Dummy"});
  }
  WriteMeanEffectsBox(false, "", lambda, lambda);
  PostCountEffects(Kx, e, EffectsCovariance(G, f.Ve, Kx, n), codes, aux, blocks);
}

// The fixed-effects Poisson's group effects ln(sum y / sum lambda) into ALPHAFE (-1e20 for a
// group without a count), and with ;Keep and ;Res exp(x'b + alpha_g) (the index bounded to
// +-20) and y minus it. false after error 52.
bool StoreGroupEffects(const ExpMeanPanel& p, const PanelFit& f, int Kx) {
  const int G = p.groups();
  const auto index = [&](int t) {
    double a = p.offset[Z(t)];
    for (int k = 0; k < Kx; ++k) a += f.b[Z(k + 1)] * p.x[Z(t) * Z(Kx) + Z(k)];
    return a;
  };
  // Each group's effect from its own sums, in blocks of whole groups on the lanes.
  Vec fe(Z(G), kEmptyGroupEffect);
  CriterionBlockSums unused(0, false);
  SumGroupsOverBlocks(p.first, unused, [&](int first, int last, CriterionBlockSums&) {
    for (int g = first; g < last; ++g) {
      double Y = 0.0, Lambda = 0.0;
      for (int t = p.first[Z(g)]; t < p.first[Z(g + 1)]; ++t) {
        Y += p.y[Z(t)];
        Lambda += std::exp(index(t));
      }
      if (Y > 0.0 && Lambda > 0.0) fe[Z(g)] = std::log(Y / Lambda);
    }
    return 0;
  });
  int err = 0;
  StoreNamedMatrix(fe, EngineName("ALPHAFE"), G, 1, err);
  const std::string names[2] = {KeptName(1, "RESID"), KeptName(2, "YFIT")};
  if (names[0].empty() && names[1].empty()) return true;
  Vec fitted(p.y.size());
  for (int g = 0; g < G; ++g)
    for (int t = p.first[Z(g)]; t < p.first[Z(g + 1)]; ++t)
      fitted[Z(t)] = std::exp(std::clamp(index(t) + fe[Z(g)], -20.0, 20.0));
  for (int slot = 1; slot <= 2; ++slot) {
    const std::string& name = names[slot - 1];
    if (name.empty()) continue;
    Vec values(fitted);
    if (slot == 1)
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = p.y[i] - fitted[i];
    if (!StoreListingVariable(EngineName(name), p.row, values)) return false;
  }
  return true;
}

bool FixedOrRandomEffects(const PanelCountInputs& in) {
  const int K = static_cast<int>(in.list.size()) - 1;
  const bool fixed = in.kind == PanelCountKind::kFixed;
  const bool normal = !fixed && in.normal_mixing;
  // The regressors: the fixed-effects Poisson has no constant.
  std::vector<int> x;
  Vec start;
  for (int k = 1; k <= K; ++k) {
    if (fixed && !in.negbin && in.list[Z(k)] == 1) continue;
    x.push_back(in.list[Z(k)]);
    start.push_back(in.b[Z(k)]);
  }
  const int Kx = static_cast<int>(x.size());
  if (Kx < 1) {
    ReportErrorText(kPanelCountError, "Panel count model: no regressor other than ONE.");
    return false;
  }
  if (fixed && !in.negbin) {
    int flag = 1, nfailing = 0;
    std::vector<int> list(Z(Kx + 1), 0), failing(Z(Kx + 1), 0);
    for (int k = 1; k <= Kx; ++k) list[Z(k)] = x[Z(k - 1)];
    if (FamilyHandovers.linear_model.check_panel_for_fixed_effects == nullptr) {
      ReportCommandNotAvailable();
      return false;
    }
    FamilyHandovers.linear_model.check_panel_for_fixed_effects(
        list.data(), Kx, PanelSetup.period_word, flag, failing.data(), nfailing);
    if (nfailing > 0) {
      ReportErrorText(kTimeInvariantError, "Cannot fit FEM with time invariant variables.");
      return false;
    }
    if (flag != 0) return false;
  }
  ExpMeanPanelSpec spec;
  spec.y = in.y;
  spec.x = x;
  spec.exposure = in.exposure;
  const ModelVariableListRecord& M = ModelVariableList;
  spec.weight = M.weight_variable;
  spec.weight_scale = 0.0;  // the groups' weights scaled to add up to G
  spec.period_word = PanelSetup.period_word;
  spec.listwise_deleted_rows = in.listwise_deleted_rows;
  ExpMeanPanel p;
  if (!LoadExpMeanPanel(p, spec)) {
    ReportErrorText(676, "Panel groups do not fit the current sample. Check ;PDS=spec.");
    return false;
  }
  InstallExpMeanPanelNodes(p);
  p.random = fixed ? 0 : 1;
  p.negbin = in.negbin ? 1 : 0;
  p.mixing = normal ? 1 : 0;
  PanelFit f;
  f.n = p.Parameters();
  f.b.assign(Z(f.n + 1), 0.0);
  for (int k = 1; k <= Kx; ++k) f.b[Z(k)] = start[Z(k - 1)];
  if (!fixed) {
    if (!in.negbin) {
      f.b[Z(Kx + 1)] = normal ? 0.1 : in.theta;
    } else if (normal) {
      f.b[Z(Kx + 1)] = in.theta;
      f.b[Z(Kx + 2)] = 0.01;
    } else {
      f.b[Z(Kx + 1)] = 1.0;
      f.b[Z(Kx + 2)] = 1.0;
    }
  }
  // The table reports alpha = 1/theta and sigma = |b|/sqrt(2).
  std::vector<Reported> metric(Z(f.n + 1), Reported::kAsIs);
  if (!fixed && (!in.negbin || normal))
    metric[Z(Kx + 1)] = !in.negbin && normal ? Reported::kSigma : Reported::kReciprocal;
  if (!fixed && in.negbin && normal) metric[Z(Kx + 2)] = Reported::kSigma;
  // The normal-effect Poisson starts where the accurate (adaptive) likelihood peaks: the plain
  // rule's likelihood has several maxima when groups hold large counts, and its search then
  // ends at the one nearest the accurate estimates. Given start values and restrictions are
  // taken as they stand.
  const bool poisson_normal = !fixed && !in.negbin && normal;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (poisson_normal && S.start_position() == 0 && S.Word(kRstPosition) == 0 &&
      S.Word(kCmlPosition) == 0) {
    Vec accurate(f.b);
    accurate[Z(Kx + 1)] = 0.0;  // sigma from the moments of the Poisson means
    const auto one = std::find(x.begin(), x.end(), 1);
    const int one_at = one == x.end() ? 0 : static_cast<int>(one - x.begin()) + 1;
    if (FitAdaptiveNormalEffect(p, accurate, one_at)) f.b = accurate;
  }
  ParameterRestrictionTable table;
  p.restrictions = &table;
  if (!FitRestricted(f, table, metric, CriterionData(p), kPanelExpMeanCriterionCode, false,
                     in.negbin))
    return false;
  if (poisson_normal) WarnOfInexactQuadrature(p, f.b, -f.F);
  // The groups the criterion skipped at the estimates. The fixed-effects forms skip the groups
  // without observations (the Poisson also those without a positive count) whatever b is: the
  // fit's last evaluation, at the estimates, has counted them.
  if (!fixed) {
    const int nfree = static_cast<int>(f.free_b.size()) - 1;
    Vec g(Z(f.n + 1), 0.0), H(Z(f.n + 1), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H.data(), nfree)};
    EvaluateModelCriterion(kPanelExpMeanCriterionCode, {},
                           Vec1<const double>(f.free_b.data(), nfree), out, CriterionData(p));
  }
  f.skipped = p.skipped;
  f.est.assign(f.b.begin(), f.b.begin() + f.n + 1);
  f.Ve = f.V;
  std::vector<int> codes(Z(f.n + 1), 0);
  std::vector<EngineName> labels(Z(f.n + 1));
  for (int k = 1; k <= Kx; ++k) {
    codes[Z(k)] = x[Z(k - 1)];
    GetVariableName(x[Z(k - 1)], labels[Z(k)]);
  }
  EstimationResult r;
  const double logl = -f.F;
  (void)logl;
  if (!fixed) {
    codes[Z(Kx + 1)] = -kFirstLabelSlot;
    if (in.negbin) codes[Z(Kx + 2)] = -kSecondLabelSlot;
    if (!in.negbin && !normal) {
      ReportReciprocal(f, Kx + 1);
      r.label_slots = {{kFirstLabelSlot, "Alpha"}};
      labels[Z(Kx + 1)] = EngineName("ALPHA");
      r.scalars = {{kScalarLmda, f.est[Z(Kx + 1)], "ALPHA"}};
    } else if (!in.negbin) {
      ReportSigma(f, Kx + 1);
      r.label_slots = {{kFirstLabelSlot, "Sigma"}};
      labels[Z(Kx + 1)] = EngineName("SIGMA");
      r.scalars = {{kScalarLmda, f.est[Z(Kx + 1)], "SIGMAU"}};
    } else if (normal) {
      ReportReciprocal(f, Kx + 1);
      ReportSigma(f, Kx + 2);
      r.label_slots = {{kFirstLabelSlot, "Alpha"}, {kSecondLabelSlot, "Sigma"}};
      labels[Z(Kx + 1)] = EngineName("ALPHA");
      labels[Z(Kx + 2)] = EngineName("SIGMA");
      r.scalars = {{kScalarLmda, f.est[Z(Kx + 1)], "ALPHA"},
                   {kScalarTheta, f.est[Z(Kx + 2)], "SIGMAU"}};
    } else {
      r.label_slots = {{kFirstLabelSlot, "a"}, {kSecondLabelSlot, "b"}};
      labels[Z(Kx + 1)] = EngineName("A");
      labels[Z(Kx + 2)] = EngineName("B");
      r.scalars = {{kScalarLmda, f.est[Z(Kx + 1)], "AN"}, {kScalarTheta, f.est[Z(Kx + 2)], "BN"}};
    }
  }
  const std::vector<std::string> box = BoxLines(in, p.groups(), f.skipped, normal, 0);
  if (!Publish(in, f, codes, box, r, "Panel Model with Group Effects", labels)) return false;
  if (fixed && !in.negbin && !StoreGroupEffects(p, f, Kx)) return false;
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) ReportEffectsAtMeans(p, x, f, Kx);
  return true;
}

// ---------------------------------------------------------------- support points

bool SupportPoints(const PanelCountInputs& in) {
  const int NSP = in.support_points;
  // ;ZIP: the held PROBIT or LOGIT is the population split (participation) equation.
  const bool zip = FindShortSubcommand("ZIP");
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  if (zip && held.kind != 1 && held.kind != 2) {
    ReportErrorText(627, "You must fit the PROBIT or LOGIT model to use ZIP.");
    SetExitCode(ExitCode::kSettingUp);
    return false;
  }
  std::vector<int> w;
  if (zip) w = held.variable;
  // ONE leaves both lists: the class constants are the support points.
  std::vector<int> x, z;
  Vec bx;
  const int K = static_cast<int>(in.list.size()) - 1;
  for (int k = 1; k <= K; ++k)
    if (in.list[Z(k)] != 1) {
      x.push_back(in.list[Z(k)]);
      bx.push_back(in.b[Z(k)]);
    }
  double b_one = 0.0;
  for (int k = 1; k <= K; ++k)
    if (in.list[Z(k)] == 1) b_one = in.b[Z(k)];
  z.push_back(1);
  for (std::size_t j = 1; j < in.second.size(); ++j)
    if (in.second[j] != 1) z.push_back(in.second[j]);
  // The merged lists hold no variable twice.
  std::vector<int> merged(x);
  for (int v : z)
    if (v != 1) merged.push_back(v);
  for (int v : w)
    if (v != 1) merged.push_back(v);
  for (std::size_t i = 0; i < merged.size(); ++i)
    if (std::find(merged.begin() + static_cast<std::ptrdiff_t>(i) + 1, merged.end(), merged[i]) !=
        merged.end()) {
      ReportErrorText(628, "A variable name appears more than once in list.");
      SetExitCode(ExitCode::kSettingUp);
      return false;
    }
  PanelCountSample s;
  s.M = NSP;
  s.link = held.kind == 2 ? 0 : 1;
  if (!LoadPanelCountSample(s, in.y, x, z, w, PanelSetup.period_word, in.listwise_deleted_rows)) {
    ReportErrorText(676, "Panel groups do not fit the current sample. Check ;PDS=spec.");
    return false;
  }
  const int Kp = s.K, KS = s.R, S = s.S, n = s.Parameters();
  const int q0 = Kp + NSP * KS;   // the priors follow
  const int fixed_at = q0 + NSP;  // the last prior, held at 0
  Vec b(Z(n + 1), 0.0);
  for (int k = 1; k <= Kp; ++k) b[Z(k)] = bx[Z(k - 1)];
  // Class 1 starts at the Poisson estimates (its constant at the pooled constant).
  for (int r = 1; r <= KS; ++r) {
    const int v = z[Z(r - 1)];
    double start = 0.0;
    if (v == 1) start = b_one;
    for (int k = 1; k <= K; ++k)
      if (v != 1 && in.list[Z(k)] == v) start = in.b[Z(k)];
    b[Z(Kp + r)] = start;
  }
  b[Z(q0 + 1)] = 10.0;
  for (int j = 1; j <= S; ++j) b[Z(fixed_at + j)] = held.coefficient[Z(j - 1)];
  ParameterRestrictionTable table;
  s.restrictions = &table;
  PanelFit e;
  e.n = n;
  e.b = b;
  if (!FitRestricted(e, table, std::vector<Reported>(Z(n + 1), Reported::kAsIs), CriterionData(s),
                     kPanelCountCriterionCode, true, false, fixed_at))
    return false;
  e.est = e.b;
  e.Ve = e.V;
  // Labels and headings.
  std::vector<int> codes(Z(n + 1), 0);
  std::vector<EngineName> labels(Z(n + 1));
  EstimationResult r;
  for (int k = 1; k <= Kp; ++k) {
    codes[Z(k)] = x[Z(k - 1)];
    GetVariableName(x[Z(k - 1)], labels[Z(k)]);
  }
  // (Headings 9 and above would turn the label codes into period labels: the common block takes
  // heading 6, and classes beyond the fifth have no heading.)
  if (Kp > 0) r.blocks.push_back({1, kCommonHeading, "Fixed Poisson Regression Model"});
  for (int m = 1; m <= NSP; ++m) {
    const int first = Kp + (m - 1) * KS + 1;
    if (m < kCommonHeading)
      r.blocks.push_back({first, m, recio::FormatLine("('Slope parameters in support',I2)", {m})});
    for (int j = 1; j <= KS; ++j) {
      codes[Z(first + j - 1)] = z[Z(j - 1)];
      GetVariableName(z[Z(j - 1)], labels[Z(first + j - 1)]);
    }
  }
  r.blocks.push_back({q0 + 1, 8, "Prior probabilities for support points"});
  for (int m = 1; m <= NSP; ++m) {
    const std::string label = recio::FormatLine("('Theta_',I2.2)", {m});
    r.label_slots.push_back({kPriorLabelSlot + m, label});
    codes[Z(q0 + m)] = -(kPriorLabelSlot + m);
    labels[Z(q0 + m)] = EngineName(label);
  }
  if (S > 0)
    r.blocks.push_back({fixed_at + 1, kSplitHeading, "Parameters of population split model"});
  for (int j = 1; j <= S; ++j) {
    codes[Z(fixed_at + j)] = w[Z(j - 1)];
    GetVariableName(w[Z(j - 1)], labels[Z(fixed_at + j)]);
  }
  r.scalars = {{kScalarLmda, static_cast<double>(NSP), "NSP"},
               {kScalarTheta, static_cast<double>(KS), "KSP"}};
  std::vector<std::string> box = BoxLines(in, s.groups(), s.empty_groups, false, NSP);
  if (zip) {
    box.push_back(recio::FormatLine("('ZIP Model specifies ',A6,' probability.')",
                                    {s.link == 1 ? "Probit" : "Logit "}));
    box.push_back(recio::FormatLine("('Estimates for ZIP model follow Theta_',I2)", {NSP}));
  }
  if (!Publish(in, e, codes, box, r, "Semiparametric Panel Poisson Model", labels)) return false;
  // The listing mode: the most likely class and its posterior, fitted mean, residual and the
  // period's likelihood, in the variables the command names.
  const PanelCountListing list = ListPanelCountClasses(s, e.b);
  struct Kept {
    int slot;
    const char* fallback;
  };
  const Kept kept[] = {{1, "RESID"}, {2, "YFIT"}, {3, "PROB"}, {4, "CLASS"}, {5, "CLASSPRB"}};
  for (const Kept& k : kept) {
    const std::string name = KeptName(k.slot, k.fallback);
    if (name.empty()) continue;
    Vec values(list.cls.size(), 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double y = s.y[i];
      switch (k.slot) {
        case 1:
          values[i] = y - list.fitted[i];
          break;
        case 2:
          values[i] = list.fitted[i];
          break;
        case 3:
          values[i] = list.probability[i];
          break;
        case 4:
          values[i] = list.cls[i];
          break;
        default:
          values[i] = list.posterior[i];
          break;
      }
    }
    if (!StoreListingVariable(EngineName(name), s.row, values)) return false;
  }
  return true;
}

}  // namespace

PanelCountKind RequestedPanelCountKind(int support_points) {
  const int T = PanelSetup.period_word;
  if (!(T >= 2 || T <= -2)) return PanelCountKind::kNone;
  if (support_points >= 2 && FindShortSubcommand("PTS")) return PanelCountKind::kPoints;
  if (FindShortSubcommand("FIX")) return PanelCountKind::kFixed;
  if (FindShortSubcommand("RAN")) return PanelCountKind::kRandom;
  return PanelCountKind::kNone;
}

std::string UnbuiltPanelCountRequest(PanelCountKind kind, bool negbin, int mixing_form) {
  const bool points = kind == PanelCountKind::kPoints;
  const bool fixed_poisson = kind == PanelCountKind::kFixed && !negbin;
  // ;Model= may name the plain form (NB2, or the Poisson), the only one that gets here.
  std::string unbuilt =
      points
          ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "PDS", "PTS", "EXP", "TAB", "PRIN",
                                            "RES", "KEE", "PRO", "GRO", "CPR", "ZIP", "MOD"})
      : fixed_poisson
          ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "PDS", "FIX", "EXP", "WTS", "TAB", "PRIN",
                                            "MAR", "PAR", "KEE", "RES", "MOD"})
      : mixing_form == 1
          ? FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "PDS", "FIX", "RAN", "NOR", "EXP", "WTS",
                                            "TAB", "PRIN", "MAR", "PAR", "HPT", "MOD"})
          : FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "PDS", "FIX", "RAN", "NOR", "EXP", "WTS",
                                            "TAB", "PRIN", "MAR", "PAR", "MOD"});
  if (!unbuilt.empty()) return unbuilt;
  if (points && negbin) return "Pts with NEGBIN";
  if (kind == PanelCountKind::kFixed && mixing_form != 0) return "Fixed;Normal";
  return {};
}

bool EstimatePanelCountModel(const PanelCountInputs& in) {
  {
    int mode_err = 0, warned = 0, minT = 0, maxT = 0;
    CheckPanelGroupCounts(mode_err, warned, minT, maxT);
    if (mode_err != 0 && warned == 0) return false;
  }
  const RestoreOnExit method(OptimizerSettings.method);
  if (in.kind == PanelCountKind::kPoints) return SupportPoints(in);
  return FixedOrRandomEffects(in);
}

}  // namespace tbk
