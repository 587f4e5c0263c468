// The multinomial logit criterion and estimator (see mnl.h).
#include "fsrc/discrete/mnl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_fit_steps.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_scale_grid.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/gme_choice.h"
#include "fsrc/discrete/iia_test.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/ranked_choices.h"
#include "fsrc/discrete/two_step_nested.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

MnlSituationStoreRecord MnlSituationStore;

namespace {

constexpr int kRowWidth = 39;

std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

bool RobustRequested(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t) {
  return t.choice_based_flag + form.robust >= 1;
}

// Full K x K by rows from a packed matrix of order K.
// Adds (h z_r) z_c to each element (r, c), c <= r, of the k1 x k1 lower triangle packed by
// rows in P.
void AddScaledOuterProduct(double* P, int k1, double h, const std::vector<double>& z) {
  for (int r = 1; r <= k1; ++r) {
    const double zr = h * z[At(r)];
    double* row = P + Packed(r, 1);
    for (int c = 1; c <= r; ++c) row[c - 1] += zr * z[At(c)];
  }
}

// The boxed rows under the likelihood header, each 39 characters or so.
class FitTable {
 public:
  FitTable() {
    rule_ = OutputPageBuffer.line[At(OutputPageBuffer.count)];
    --OutputPageBuffer.count;
  }
  void Row(std::string text) { AddBoxedTableRow(text); }
  void Rule() { Row(std::string(kRowWidth, '-')); }
  void Close() {
    if (OutputPageBuffer.count < kPageBufferLines - 1)
      OutputPageBuffer.line[At(++OutputPageBuffer.count)] = rule_;
  }

 private:
  std::string rule_;
};

// The fit table of the logit (options: the command's choice keys; ;MCS adds its note).
void PrintFitTable(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& tables,
                   const MnlFitSummaryRecord& s, const DiscreteOptionsRecord& options, double logL,
                   int n_estimated, int free_count, const std::string& covariance_note,
                   const std::vector<std::string>& iia_lines) {
  FitTable t;
  t.Rule();
  t.Row("            Log likelihood R-sqrd R2Adj");
  double logL0 = 0.0;
  bool have = false;
  if (MnlSituationStore.gme.M > 0) {
    logL0 = MnlSituationStore.gme.sums[1];
    have = true;
  } else if (s.closed_form == 1) {
    logL0 = s.logl_constants;
    have = true;
  } else if (PreviousChoiceModel.constants.flag == 1) {
    logL0 = PreviousChoiceModel.constants.logl;
    have = true;
  }
  if (!have && RankedChoiceData(L.form)) {
    // (The rank lines below say it.)
  } else if (!have) {
    t.Row("ASCs  only model must be fit separately");
    t.Row("               Use VOSKAR ;...;RHS=ONE$");
  } else if (logL0 < 0.0) {
    const double d1 = std::max(1.0, s.available - s.used);
    const double d2 = std::max(1.0, d1 - n_estimated);
    const double factor = d2 > 1.0 ? d1 / d2 : 0.0;
    t.Row(recio::FormatLine(
        "(A15,F10.4,1X,F6.4,1X,F6.4)",
        {"Constants only ", logL0, 1.0 - logL / logL0, 1.0 - (logL / logL0) * factor}));
  }
  if (L.k > L.nb) {
    const char* names[4] = {"Choice   model", "Branch   model", "Limb     model", "Trunk    model"};
    const int counts[4] = {1, L.na, L.ng, L.nt};
    for (int v = 0; v < 4; ++v)
      if (counts[v] > 0)
        t.Row(recio::FormatLine(
            "('Log-L for ',A14,' =',F13.4)",
            {std::string(names[v]), MnlSituationStore.level_logl[static_cast<std::size_t>(v)]}));
  }
  t.Row("Note: R-sqrd = 1 - logL/Logl(constants)");
  if (L.full_asc_set == 0) {
    t.Row("Warning:  Model does not contain a full");
    t.Row("set of ASCs. R-sqrd is problematic. Use");
    t.Row("model setup with ;RHS=one to get LogL0.");
  }
  t.Row(recio::FormatLine(
      "(A32,F7.4)", {"Root Likelihood:Geom. Mean of P^", std::exp(logL / std::max(1, s.used))}));
  t.Rule();
  const int in_play = tables.nalt - tables.iia_test_count - tables.iia_count;
  if (have && L.asc_count == in_play - 1 && L.nb > L.asc_count && logL > logL0) {
    const int df = free_count - L.asc_count;
    const double chi2 = 2.0 * (logL - logL0);
    double p = 0.0;
    ChiSquaredProbability(df, chi2, p);
    t.Row(recio::FormatLine("('Chi-squared[',I2,'](LR test) =',F13.4)", {df, chi2}));
    t.Row(recio::FormatLine("(A30,F9.5)", {"Prob [ chi squared > value ] =", p}));
  }
  if (!covariance_note.empty()) t.Row(covariance_note);
  if (RankedChoiceData(L.form)) {
    const ChoiceModelSwitchesRecord& c = L.form;
    if (BestWorstChoiceData(L.form)) {
      t.Row("Model fit with  Best/Worst data for LHS");
      t.Row(c.first_order != 0    ? "Sequential choices are best then worst."
            : c.second_order != 0 ? "Sequential choices are worst then best."
                                  : "Simultaneous choices of best and worst.");
    } else {
      t.Row("Model estimated using RANK data for LHS");
    }
    t.Row("ASCs only model  must be fit separately");
    t.Row("to compute pseudo RSQ.  Use ;RHS = ONE$");
  } else {
    const char* form = ChoiceResponseForm() == -1  ? "proportions."
                       : ChoiceResponseForm() == 1 ? "frequencies."
                                                   : "ind. choices";
    t.Row(std::string("Response data are given as ") + form);
  }
  if (options.mcs != 0) {
    EngineName lhs;
    GetVariableName(ChoiceDataVariables().choice_variable, lhs);
    t.Row(recio::FormatLine("('LHS variable simulated: UIJ=',A8,' + uij')",
                            {std::string(lhs.padded())}));
    t.Row("Simulated outcome = j s.t. UIj = MAX(UIJ).");
  }
  if (ScaleGrid().active != 0)
    t.Row(recio::FormatLine("('Data scaling factor is   =',F13.5)", {ScaleGrid().factor}));
  t.Row(recio::FormatLine("('Number of obs.=',I6,', skipped',I5,' obs')",
                          {s.used + s.skipped, s.skipped}));
  if (L.form.regret != 0) t.Row(">>> Random Regret Form of MNL Model <<<");
  for (const std::string& line : iia_lines) t.Row(line);
  t.Close();
}

// The upper levels of a tree with coefficients of their own (the start-value fit of a nested
// model): per level a logit over the nodes present in the situation, fitted jointly with the
// alternatives but independently (its own gradient block and Hessian block). Situation i of
// the nested store holds the level attributes. ll_level[1..3] gain the level sums; with
// second derivatives in the second of the two steps, cross gains the cross derivatives.
void AddUpperLevelTerms(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                        int i, double cstar, double total, double* full, std::vector<double>& grad,
                        std::vector<double>* hpacked, double* ll_level,
                        std::vector<double>& cross) {
  const NestedSituationStoreRecord& m = NestedSituationStore;
  if (L.k <= L.nb || i >= m.Situations()) return;
  const double U =
      OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
  const int first = m.first[static_cast<std::size_t>(i)],
            last = m.first[static_cast<std::size_t>(i) + 1];
  const double* level = m.level.data() + static_cast<std::size_t>(i) * m.level_width;
  // The second of the two steps: each branch's inclusive value at the held coefficients is its
  // last branch-level attribute.
  const bool second_step = L.form.stop_after_mnl == 2 && L.na > 0;
  std::vector<double> iv, xb, branch_attributes;
  if (second_step) {
    BranchInclusiveValues(t, i, full, iv, xb);
    branch_attributes.assign(level, level + static_cast<std::size_t>(t.branch_total) * L.na);
    for (int b = 1; b <= t.branch_total; ++b)
      branch_attributes[static_cast<std::size_t>(b * L.na - 1)] = iv[static_cast<std::size_t>(b)];
  }
  struct Level {
    int nodes, count, offset;  // offset: parameters before the level's block
    const double* attributes;
    const Table<int, kMaxAlternatives>* node_of;
  };
  const Level levels[3] = {
      {t.branch_total, L.na, L.nb, second_step ? branch_attributes.data() : level, &t.branch_of},
      {t.limb_total, L.ng, L.nb + L.na, level + t.branch_total * L.na, &t.limb_of},
      {t.trunk_count, L.nt, L.nb + L.na + L.ng, level + t.branch_total * L.na + t.limb_total * L.ng,
       &t.trunk_of}};
  std::vector<double> Y, E, wbar, d;
  for (int v = 0; v < 3; ++v) {
    const Level& lv = levels[v];
    if (lv.count == 0) continue;
    // The responses below each present node.
    Y.assign(static_cast<std::size_t>(lv.nodes) + 1, -1.0);
    for (int q = first; q < last; ++q) {
      const int a = t.tree_order[At(m.position[static_cast<std::size_t>(q)])];
      double& y = Y[static_cast<std::size_t>((*lv.node_of)[At(a)])];
      y = std::max(y, 0.0) + t.sampling_weight[At(a)] * m.y[static_cast<std::size_t>(q)];
    }
    E.assign(Y.size(), 0.0);
    wbar.assign(static_cast<std::size_t>(lv.count), 0.0);
    double S = 0.0, top = -kLargestChoiceUtility;
    for (int b = 1; b <= lv.nodes; ++b) {
      if (Y[static_cast<std::size_t>(b)] < 0.0) continue;
      const double* w = lv.attributes + (b - 1) * lv.count;
      double V = 0.0;
      for (int k = 0; k < lv.count; ++k) V += full[lv.offset + k + 1] * w[k];
      E[static_cast<std::size_t>(b)] = std::clamp(V, -kLargestChoiceUtility, kLargestChoiceUtility);
      top = std::max(top, E[static_cast<std::size_t>(b)]);
    }
    // As for the alternatives: the bound applies to the distance below the best node.
    for (int b = 1; b <= lv.nodes; ++b) {
      if (Y[static_cast<std::size_t>(b)] < 0.0) continue;
      const double* w = lv.attributes + (b - 1) * lv.count;
      E[static_cast<std::size_t>(b)] = std::exp(std::max(E[static_cast<std::size_t>(b)] - top, -U));
      S += E[static_cast<std::size_t>(b)];
      for (int k = 0; k < lv.count; ++k)
        wbar[static_cast<std::size_t>(k)] += E[static_cast<std::size_t>(b)] * w[k];
    }
    for (double& x : wbar) x /= S;
    // The cross derivatives of the second step: the mean of the first-level attributes over
    // the present branches at their probabilities.
    const bool second_level_cross = second_step && v == 0 && hpacked != nullptr;
    std::vector<double> xdot(second_level_cross ? static_cast<std::size_t>(L.nb) + 1 : 0, 0.0);
    if (second_level_cross)
      for (int b = 1; b <= lv.nodes; ++b) {
        if (Y[static_cast<std::size_t>(b)] < 0.0) continue;
        const double P = E[static_cast<std::size_t>(b)] / S;
        for (int k = 1; k <= L.nb; ++k)
          xdot[static_cast<std::size_t>(k)] += P * xb[static_cast<std::size_t>((b - 1) * L.nb + k)];
      }
    for (int b = 1; b <= lv.nodes; ++b) {
      const double y = Y[static_cast<std::size_t>(b)];
      if (y < 0.0) continue;
      const double* w = lv.attributes + (b - 1) * lv.count;
      const double P = E[static_cast<std::size_t>(b)] / S;
      d.assign(static_cast<std::size_t>(lv.count), 0.0);
      for (int k = 0; k < lv.count; ++k)
        d[static_cast<std::size_t>(k)] = w[k] - wbar[static_cast<std::size_t>(k)];
      if (y > 0.0) {
        ll_level[v + 1] += y * std::log(P);
        for (int k = 0; k < lv.count; ++k)
          grad[static_cast<std::size_t>(lv.offset + k + 1)] += y * d[static_cast<std::size_t>(k)];
      }
      if (second_level_cross && y > 0.0)
        AddSequentialCrossDerivatives(y * full[L.nb + L.na],
                                      xb.data() + static_cast<std::size_t>((b - 1) * L.nb),
                                      xdot.data(), d.data(), L.nb, L.na, cross);
      if (hpacked == nullptr) continue;
      const double h = P * cstar * total;
      for (int r = 0; r < lv.count; ++r)
        for (int c = 0; c <= r; ++c)
          (*hpacked)[Packed(lv.offset + r + 1, lv.offset + c + 1)] +=
              h * d[static_cast<std::size_t>(r)] * d[static_cast<std::size_t>(c)];
    }
  }
}

}  // namespace

void ApplyScoreSandwich(const ParameterFreeMapRecord& F, int K, std::vector<double>& Vp, int n,
                        const std::vector<double>& outer_products) {
  std::vector<double> G(outer_products);
  G.resize(std::max(G.size(), Packed(K, K) + 1), 0.0);
  std::vector<double> gw(G.size(), 0.0);
  ContractChoiceModelParameters(F, G.data(), K, gw.data(), n, 2);
  const std::vector<double> Vf = Unpacked(Vp, n), Gf = Unpacked(G, n);
  std::vector<double> VG(static_cast<std::size_t>(n) * n + 1, 0.0);
  const Mat1<const double> vf(Vf, n, n), gf(Gf, n, n);
  const Mat1<double> vg(VG, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += vf(i, k) * gf(k, j);
      vg(i, j) = sum;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += vg(i, k) * vf(k, j);
      Vp[Packed(i, j)] = sum;
    }
}

void ClearMnlSituations(int k1) {
  MnlSituationStoreRecord& m = MnlSituationStore;
  m.k1 = k1;
  m.first.assign(1, 0);
  m.alt.clear();
  m.y.clear();
  m.mark.clear();
  m.x.clear();
  m.chosen_alt.clear();
  m.total.clear();
  m.absent.clear();
}

void ReserveMnlSituations(int situations, int alternatives) {
  MnlSituationStoreRecord& m = MnlSituationStore;
  const auto S = static_cast<std::size_t>(std::max(situations, 0));
  const auto A = static_cast<std::size_t>(std::max(alternatives, 0));
  m.first.reserve(S + 1);
  m.alt.reserve(A);
  m.y.reserve(A);
  m.mark.reserve(A);
  m.x.reserve(A * static_cast<std::size_t>(m.k1));
  m.chosen_alt.reserve(S);
  m.total.reserve(S);
  m.absent.reserve(S * static_cast<std::size_t>(m.k1));
}

void KeepAssembledSituation(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                            const ChoiceSituationDataRecord& s) {
  MnlSituationStoreRecord& m = MnlSituationStore;
  double total = 0.0;
  int chosen = 0;
  // Both of the two steps compare the alternatives of the chosen branch only (in the second
  // their coefficients are held, and the branches' logit carries the estimates).
  const int branch = form.stop_after_mnl != 0 ? s.chosen_branch : 0;
  for (int p = 1; p <= t.nalt; ++p) {
    if (s.present[At(p)] == 0) continue;
    const int a = t.tree_order[At(p)];
    if (branch != 0 && t.branch_of[At(a)] != branch) continue;
    double mark = ChoiceResponseForm() == -1 ? s.choice_value[At(p)] : s.choice_flag[At(p)];
    // Ranks count the first choice only; best/worst responses every marked one.
    if (RankedChoiceData(form))
      mark = BestWorstChoiceData(form) ? (mark > 0 ? 1.0 : 0.0) : (mark == 1);
    const double y = mark * s.weight;
    if (mark != 0.0) chosen = a;
    total += y;
    m.alt.push_back(a);
    m.y.push_back(y);
    m.mark.push_back(s.choice_flag[At(p)]);
    for (int k = 1; k <= m.k1; ++k) m.x.push_back(s.Attribute(p, k));
  }
  m.first.push_back(static_cast<int>(m.alt.size()));
  m.chosen_alt.push_back(chosen);
  m.total.push_back(total);
  for (int k = 1; k <= m.k1; ++k) m.absent.push_back(static_cast<char>(s.absent[At(k)]));
}

namespace {

// The regret R_j of alternative j among the count alternatives whose attributes x holds (k1 a
// row): the sum over the others i and the first KR coefficients b[1..KR] (not absent) of
// ln(1 + exp(b_k (x_ik - x_jk))); Gj[k - 1] gains its derivative in b_k.
double Regret(const double* x, int count, int j, int k1, int KR, const double* b,
              const char* absent, double* Gj) {
  const double* xj = x + static_cast<std::size_t>(j) * k1;
  double R = 0.0;
  for (int k = 1; k <= KR; ++k) {
    if (absent != nullptr && absent[k - 1] != 0) continue;
    for (int o = 0; o < count; ++o) {
      if (o == j) continue;
      const double d =
          x[static_cast<std::size_t>(o) * k1 + static_cast<std::size_t>(k - 1)] - xj[k - 1];
      const double t = b[k] * d;
      R += t > 0.0 ? t + std::log1p(std::exp(-t)) : std::log1p(std::exp(t));
      Gj[k - 1] += d / (1.0 + std::exp(-t));
    }
  }
  return R;
}

// score[0..k1-1] += a z[1..k1].
void AddToScore(double* score, double a, const std::vector<double>& z, int k1) {
  for (int k = 1; k <= k1; ++k) score[k - 1] += a * z[At(k)];
}

}  // namespace

void ComputeMnlCriterion(const CriterionRequest& request, Vec1<const double> b,
                         CriterionOutput& out, const MnlCriterionData& data) {
  const MnlSituationStoreRecord& m = data.sample;
  const ParameterFreeMapRecord& F = data.free_map;
  const ChoiceModelParameterLayoutRecord& L = data.layout;
  const ChoiceSetTablesRecord& t = data.tables;
  const int n = b.size();
  const int K = L.k;
  const int k1 = m.k1;
  const double U =
      OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
  out.err = 0;
  // The full parameter vector.
  std::vector<double> full = FullChoiceParameters(F, b.begin(), n, K);
  std::vector<double> work(full.size(), 0.0);
  const bool hess = request.curvature;
  const bool robust = hess && RobustRequested(L.form, t);
  std::vector<double> grad(static_cast<std::size_t>(K) + 1, 0.0);
  std::vector<double> hpacked(hess ? Packed(K, K) + 1 : 0, 0.0);
  if (robust) m.robust_outer_products.assign(Packed(k1, k1) + 1, 0.0);
  std::vector<double> v, e, xbar(static_cast<std::size_t>(k1) + 1), z(xbar.size());
  double ll = 0.0;
  const bool absent_switch = L.absent_attributes != 0;
  // The random regret form: the first KR coefficients enter through regret,
  // R_j = sum over the other alternatives i and k <= KR of ln(1 + exp(b_k (x_ik - x_jk))),
  // V_j = (the linear part) - R_j; G(j, k) = dR_j/db_k.
  const int KR = L.form.regret != 0 ? std::min(L.regret_count, k1) : 0;
  std::vector<double> G;
  const int S = m.Situations();
  // ;Cluster=: each situation's score over the K parameters, summed by cluster in order after
  // the pass.
  const bool clustered = hess && ChoiceClustersRequested();
  std::vector<double> scores(clustered ? static_cast<std::size_t>(S) * K : 0, 0.0);
  const bool ranked = RankedChoiceData(L.form);
  // The maximum entropy form: its sums start afresh with every evaluation.
  const bool gme = m.gme.M > 0 && !ranked;
  if (gme) m.gme.sums.fill(0.0);
  const bool iia = t.iia_test_count > 0 && !ranked;
  if (iia) m.iia_information.assign(Packed(k1, k1) + 1, 0.0);
  std::vector<double> bounded;
  for (int i = 0; i < S; ++i) {
    const int first = m.first[static_cast<std::size_t>(i)];
    const int count = m.first[static_cast<std::size_t>(i) + 1] - first;
    if (count <= 0) continue;
    // In the first of the two steps a branch of one alternative says nothing.
    if (count == 1 && L.form.stop_after_mnl == 1) continue;
    if (ranked) {
      // The exploded or best/worst logit; the robust sum takes the situation's score.
      const char* flags = absent_switch && !m.absent.empty()
                              ? m.absent.data() + static_cast<std::size_t>(i) * k1
                              : nullptr;
      z.assign(static_cast<std::size_t>(k1) + 1, 0.0);
      ll += AddRankedSituation(L.form, m, i, full.data(), k1, U, flags, grad.data(),
                               hess ? hpacked.data() : nullptr, z.data() + 1);
      if (robust) AddScaledOuterProduct(m.robust_outer_products.data(), k1, 1.0, z);
      if (clustered) AddToScore(scores.data() + static_cast<std::size_t>(i) * K, 1.0, z, k1);
      continue;
    }
    v.assign(static_cast<std::size_t>(count), 0.0);
    e.assign(static_cast<std::size_t>(count), 0.0);
    // The probabilities depend on the differences of the utilities only: the bound applies to
    // each one's distance below the situation's best, so a common level passes untouched.
    double sum = 0.0, top = -kLargestChoiceUtility;
    // Under ;888 a coefficient whose attribute some alternative lacks takes no part here.
    const char* absent = absent_switch && !m.absent.empty()
                             ? m.absent.data() + static_cast<std::size_t>(i) * k1
                             : nullptr;
    if (KR > 0) G.assign(static_cast<std::size_t>(count) * KR, 0.0);
    for (int j = 0; j < count; ++j) {
      const double* x = m.x.data() + static_cast<std::size_t>(first + j) * k1;
      double u = 0.0;
      for (int k = KR + 1; k <= k1; ++k) u += full[static_cast<std::size_t>(k)] * x[k - 1];
      if (KR > 0)
        u -= Regret(m.x.data() + static_cast<std::size_t>(first) * k1, count, j, k1, KR,
                    full.data(), absent, G.data() + static_cast<std::size_t>(j) * KR);
      u = std::clamp(u, -kLargestChoiceUtility, kLargestChoiceUtility);
      e[static_cast<std::size_t>(j)] = u;
      top = std::max(top, u);
    }
    if (gme) bounded = e;
    for (int j = 0; j < count; ++j) {
      double& u = e[static_cast<std::size_t>(j)];
      u = std::exp(std::max(u - top, -U));
      sum += u;
    }
    std::fill(xbar.begin(), xbar.end(), 0.0);
    for (int j = 0; j < count; ++j) {
      const double* x = m.x.data() + static_cast<std::size_t>(first + j) * k1;
      const double P = e[static_cast<std::size_t>(j)] / sum;
      v[static_cast<std::size_t>(j)] = P;
      // (Under regret the first KR entries hold the mean of G instead.)
      for (int k = 1; k <= k1; ++k)
        xbar[static_cast<std::size_t>(k)] +=
            P * (k <= KR ? G[static_cast<std::size_t>(j) * KR + static_cast<std::size_t>(k - 1)]
                         : x[k - 1]);
    }
    const int chosen = m.chosen_alt[static_cast<std::size_t>(i)];
    const double cstar = chosen > 0 ? t.sampling_weight[At(chosen)] : 1.0;
    const double total = m.total[static_cast<std::size_t>(i)];
    for (int j = 0; j < count; ++j) {
      const std::size_t q = static_cast<std::size_t>(first + j);
      const double* x = m.x.data() + q * k1;
      const double P = v[static_cast<std::size_t>(j)];
      const double a = t.sampling_weight[At(m.alt[q])] * m.y[q];
      for (int k = 1; k <= k1; ++k)
        z[static_cast<std::size_t>(k)] =
            absent != nullptr && absent[k - 1] != 0 ? 0.0
            : k <= KR                               ? xbar[static_cast<std::size_t>(k)] -
                            G[static_cast<std::size_t>(j) * KR + static_cast<std::size_t>(k - 1)]
                      : x[k - 1] - xbar[static_cast<std::size_t>(k)];
      if (a != 0.0) {
        ll += a * std::log(P);
        for (int k = 1; k <= k1; ++k) grad[static_cast<std::size_t>(k)] += a * z[At(k)];
        if (clustered) AddToScore(scores.data() + static_cast<std::size_t>(i) * K, a, z, k1);
      }
      if (hess) {
        const double h = P * cstar * total;
        AddScaledOuterProduct(hpacked.data(), k1, h, z);
      }
      if (robust && a != 0.0) AddScaledOuterProduct(m.robust_outer_products.data(), k1, a, z);
      if (iia) AddScaledOuterProduct(m.iia_information.data(), k1, P, z);
    }
    if (gme)
      ll += AddGmeSituation(m, i, bounded.data(), v.data(), k1, absent, grad.data(),
                            hess ? hpacked.data() : nullptr,
                            clustered ? scores.data() + static_cast<std::size_t>(i) * K : nullptr);
  }
  // The upper levels of a nested tree's start-value fit: F is minus the total of all levels.
  m.level_logl.fill(0.0);
  m.level_logl[0] = ll;
  if (L.k > k1) {
    if (hess && L.form.stop_after_mnl == 2)
      m.sequential_cross_derivatives.assign(static_cast<std::size_t>(L.nb) * L.na + 1, 0.0);
    std::vector<double> own;
    for (int i = 0; i < S; ++i) {
      const int chosen = m.chosen_alt[static_cast<std::size_t>(i)];
      const double cstar = chosen > 0 ? t.sampling_weight[At(chosen)] : 1.0;
      own.assign(grad.size(), 0.0);
      AddUpperLevelTerms(L, t, i, cstar, m.total[static_cast<std::size_t>(i)], full.data(), own,
                         hess ? &hpacked : nullptr, m.level_logl.data(),
                         m.sequential_cross_derivatives);
      for (int k = k1 + 1; k <= K; ++k) {
        grad[static_cast<std::size_t>(k)] += own[static_cast<std::size_t>(k)];
        if (clustered)
          scores[static_cast<std::size_t>(i) * K + static_cast<std::size_t>(k - 1)] =
              own[static_cast<std::size_t>(k)];
      }
    }
  }
  if (clustered) {
    StartGroupScoreProducts(K, S);
    for (int i = 0; i < S; ++i)
      AccumulateGroupScoreProducts(i, scores.data() + static_cast<std::size_t>(i) * K, 1.0);
    FinishGroupScoreProducts();
  }
  for (int v = 1; v <= 3; ++v) ll += m.level_logl[static_cast<std::size_t>(v)];
  out.F = -ll;
  for (int k = 1; k <= K; ++k)
    grad[static_cast<std::size_t>(k)] = -grad[static_cast<std::size_t>(k)];
  const int nf = F.active != 0 ? n : K;
  ContractChoiceModelParameters(F, grad.data(), K, work.data(), nf, 1);
  std::copy(grad.begin() + 1, grad.begin() + n + 1, out.g.begin());
  if (hess) {
    std::vector<double> w(hpacked.size(), 0.0);
    ContractChoiceModelParameters(F, hpacked.data(), K, w.data(), nf, 2);
    std::copy(hpacked.begin() + 1, hpacked.begin() + static_cast<std::ptrdiff_t>(Packed(n, n)) + 1,
              out.H.begin());
  }
}

void FitMultinomialLogit(ChoiceFitRecord& fit, double& F, int& error) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const ChoiceSetTablesRecord& tables = fit.tables;
  const MnlFitSummaryRecord& s = fit.sample;
  const ParameterFreeMapRecord& free_map = fit.free_map;
  const int n = free_map.nf;
  const int K = L.k;
  error = 0;
  F = 0.0;
  int err = 0;
  if (L.form.stop_after_mnl != 0) CountTwoStepSituations(tables, fit.sample, L.form.stop_after_mnl);
  if (n == 0) {
    ReportErrorText(1049, "Model has no free parameters among slopes!", err);
    error = 1;
    return;
  }
  // Ranks and best/worst responses are checked before the fit; the GME form sets its support.
  if (RankedChoiceData(L.form) &&
      !CheckRankedChoiceData(fit.layout.form, tables, MnlSituationStore)) {
    error = 1;
    return;
  }
  if (!SetUpGmeChoice(tables.nalt, MnlSituationStore)) {
    MnlSituationStore.gme.M = -1;
    error = 1;
    return;
  }
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(square + 1, 0.0), g(b.size() + 3);
  // Start values: 0, or those of ;Start= for the free coefficients. ;Rst= and ;Cml: restrict
  // the free coefficients further (their lists run over the free coefficients in order).
  if (L.start_given != 0)
    for (int k = 1; k <= K; ++k) {
      const int j = free_map.map[static_cast<std::size_t>(k)];
      if (j > 0 && j <= n) b[static_cast<std::size_t>(j)] = L.start[static_cast<std::size_t>(k)];
    }
  const MnlCriterionData data{MnlSituationStore, free_map, L, tables};
  FreeParameterSearch restrictions;
  restrictions.code = kMnlCriterionCode;
  restrictions.data = data;
  restrictions.n = n;
  // (The layout has read the ;Start= values.)
  ModelCommandSwitches.start_position() = 0;
  if (!SetUpFreeParameters(restrictions, b.data())) {
    error = 1;
    return;
  }
  const int nfree = restrictions.nfree;
  int status = 0;
  RunFreeParameterSearch(restrictions, b.data(), F, status);
  if (status != 0 && OptimizerSettings.iteration_limit != 0) {
    error = 1;
    return;
  }
  // The covariance: the Hessian at the estimates, inverted (also after a run with no
  // iterations, so that the table at the start values is a real one).
  std::vector<double> H(square + 1, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
    EvaluateModelCriterion(kMnlCriterionCode, {.curvature = true}, Vec1<const double>(b.data(), n),
                           out, restrictions.data);
    F = out.F;
    err = out.err;
  }
  if (err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    error = 1;
    return;
  }
  if (OptimizerSettings.iteration_limit == 0) {
    // The LM statistic at the start values: g'Vg with V the inverse Hessian there.
    std::vector<double> Vi(H.begin(), H.end());
    int failed = 0;
    InvertOverFreeParameters(restrictions, Vi.data(), 1, 0, failed);
    if (failed == 0) StoreLmStatistic(g.data(), Vi.data(), n);
  }
  int failed = 0;
  InvertOverFreeParameters(restrictions, H.data(), 0, 0, failed);
  if (failed != 0) {
    ReportErrorText(1051, "Singular VC matrix trying to fit MNL model.", err);
    SetExitCode(ExitCode::kSingularMatrix);
    error = 1;
    return;
  }
  std::vector<double> Vp(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Packed(n, n)) + 1);
  std::string note;
  // Clustered standard errors take the place of the robust sandwich.
  const bool clustered = ChoiceClustersRequested();
  if (RobustRequested(L.form, tables) && !clustered) {
    ApplyScoreSandwich(free_map, K, Vp, n, MnlSituationStore.robust_outer_products);
    note = L.form.robust >= 1 ? "Using robust VC matrix, V = <H>*GtG<<G>"
                              : "V[b] adjusted for choice based sampling";
  }

  // The full vectors.
  std::vector<double> bf, Vfull;
  ExpandChoiceFit(free_map, b, Vp, n, K, bf, Vfull);
  std::vector<double> V2 = Unpacked(Vfull, K);
  const double logL = -F;
  // V := V M V over the full parameters, M the cluster sums of the evaluation at the estimates.
  const bool cluster_corrected = clustered && ApplyChoiceClusterCorrection(V2, K);
  // The second step: the joint covariance with the first step's coefficients.
  if (L.form.stop_after_mnl == 2 &&
      !CorrectSecondStepCovariance(L, free_map, V2, K,
                                   MnlSituationStore.sequential_cross_derivatives)) {
    ReportErrorText(1051, "Singular VC matrix trying to fit MNL model.", err);
    SetExitCode(ExitCode::kSingularMatrix);
    error = 1;
    return;
  }
  KeepChoiceFitCovariance(V2, K, false);

  // Title, header and fit table.
  ClearPageBuffer();
  OutputPageBuffer.line[1] =
      OutputLine(MnlSituationStore.gme.M > 0  ? "Generalized Maximum Entropy LOGIT Estimator"
                 : L.form.stop_after_mnl == 1 ? "Conditional logit model for choices only"
                 : L.form.stop_after_mnl == 2 ? "Second step estimates of nested logit model"
                                              : "Discrete choice (multinomial logit) model");
  {
    const RestoreOnExit count(DataAreaShape.SampleCount, s.used);
    PrintModelResultsHeader(nfree, nfree, s.logl_none, logL, s.lhs_name);
  }
  PrintFitTable(L, tables, s, fit.options, logL, nfree, n, note,
                TestIiaHausman(L, tables, bf, V2, K, L.nb));
  // EXITCODE is 0 from the table on, also in a quiet imputation pass that ends there.
  SetExitCode(ExitCode::kFinished);

  // The labels stand in the name slots 1..K for the command; the plain model is final.
  EstimationResult r;
  r.b.assign(bf.begin(), bf.begin() + K + 1);
  r.V = V2;
  r.codes.assign(static_cast<std::size_t>(K) + 2, 0);
  for (int k = 1; k <= K; ++k) r.codes[static_cast<std::size_t>(k)] = k;
  if (K > L.nb) {
    r.blocks.push_back({1, 1, "Model for Choice Among Alternatives"});
    if (L.na > 0) r.blocks.push_back({L.nb + 1, 2, "Model for Choice Among Branches"});
    if (L.ng > 0) r.blocks.push_back({L.nb + L.na + 1, 3, "Model for Choice Among Limbs"});
    if (L.nt > 0) r.blocks.push_back({L.nb + L.na + L.ng + 1, 4, "Model for Choice Among Trunks"});
  }
  r.stored.b = bf;
  r.stored.V = V2;
  SetLikelihoodScalars(r, K, s.used, logL);
  r.table_entry.label = "CondLogt";
  r.table_entry.statistics = {{"Log L", logL}};
  r.exit_code.reset();
  fit.logit_estimates = bf;
  if (!PublishEstimates(r, [&] {
        if (cluster_corrected) ReportChoiceClusterCorrection(tables.nalt, s.used);
        if (const GmeChoiceRecord& gme = MnlSituationStore.gme; gme.M > 0)
          for (const std::string& line : GmeInformationBox(gme, tables.nalt, nfree))
            WriteOutputLine(line);
      }))
    return;
  if (L.constants_only == 1) {
    PreviousChoiceModel.constants.flag = 1;
    PreviousChoiceModel.constants.logl = logL;
  } else {
    PreviousChoiceModel.constants.flag = 0;
  }
}

void AddChoiceFitRows(const ChoiceFitRecord& fit, double logL, double logl_start, int nfree) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const MnlFitSummaryRecord& s = fit.sample;
  const NestedFitSummaryRecord& ns = fit.full;
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  const double nn = std::max(1.0, s.available - s.used);
  const double dd = std::max(1.0, nn - nfree);
  const double a = dd > 1.0 ? nn / dd : 0.0;
  auto fit_row = [&](const char* label, double l0) {
    row(recio::FormatLine("(A15,1X,F10.4,1X,F6.4,1X,F6.4)",
                          {std::string(label), l0, 1.0 - logL / l0, 1.0 - a * logL / l0}));
  };
  row(std::string(kRowWidth, '-'));
  row("            Log likelihood R-sqrd R2Adj");
  fit_row("No coefficients", s.logl_none);
  if (s.closed_form == 1) {
    fit_row("Constants only ", s.logl_constants);
  } else if (ns.saved_constants_flag == 1) {
    fit_row("Constants only ", ns.saved_constants);
  } else {
    row("Constants only can be computed directly");
    row("               Use VOSKAR ;...;RHS=ONE$");
  }
  int e = 0;
  SetScalarByName(EngineName("PSEUDOR2"), 1.0 - logL / logl_start, e);
  fit_row("At start values", logl_start);
  row("Note: R-sqrd = 1 - logL/Logl(constants)");
  row(recio::FormatLine(
      "(A32,F7.4)", {"Root Likelihood:Geom. Mean of P^", std::exp(logL / std::max(1, s.used))}));
  if (L.full_asc_set == 0) {
    row("Warning:  Model does not contain a full");
    row("set of ASCs. R-sqrd is problematic. Use");
    row("model setup with ;RHS=one to get LogL0.");
  }
  row(std::string(kRowWidth, '-'));
}

}  // namespace tbk
