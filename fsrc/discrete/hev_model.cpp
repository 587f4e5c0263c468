// The heteroscedastic extreme value model (see hev_model.h).
#include "fsrc/discrete/hev_model.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/choice_value_lists.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {

// Standard deviation of an extreme value variable with scale 1; a scale of theta divides it by
// theta.
constexpr double kGumbelScale = 1.2825498;  // pi / sqrt(6)

// Limits the magnitude and keeps the sign: with bound 100, -250 becomes -100. A NaN fails the
// comparison and passes through unchanged.
double Bounded(double x, double bound) {
  return std::fabs(x) > bound ? std::copysign(bound, x) : x;
}

// The scale heterogeneity variables: ;HF1=list, or without it the variance list ;HFN=list,
// without ONE.
bool HeterogeneityVariables(ChoiceModelSwitchesRecord& form, std::vector<int>& out) {
  // Returns false only when the HF1 list cannot be read; an absent list falls back to the variance
  // variables. Repeats and variable 1 (ONE) are dropped, so 1, 4, 7, 4 yields 4, 7. A constant
  // here would multiply all the scales together, which the utilities can offset, and so undo the
  // normalization by a held scale.
  std::vector<int> list;
  bool hf1 = false;
  if (!ReadSubcommandVariableList("HF1", list, &hf1)) return false;
  if (!hf1) {
    // The variance list serves the scales here, not the inclusive values.
    list = ModelCommandSwitches.variance_function_variables;
    form.covariance_heterogeneity = 0;
  }
  for (int v : list)
    if (v != 1 && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  return true;
}

}  // namespace

// Integrates over alternative i's own extreme value disturbance by Gauss-Laguerre quadrature. P
// receives n probabilities; D is n by 2n in rows, with dP_i/dV_k in column k and dP_i/ds_k in
// column n + k. These are derivatives of P, not of ln P. The scales must be positive, and the work
// arrays need n places each. With two alternatives, equal V and unit scales, f[j] is minus the
// node u, so the sum approximates the integral of exp(-2u), which is 1/2.
void ComputeHevProbabilities(const double* V, const double* s, int n, double* P, double* D,
                             double* work1, double* work2) {
  const QuadratureRuleRecord& rule = CurrentQuadratureRule;
  const double B = kHevExponentBound;
  const int width = 2 * n;
  std::fill(P, P + n, 0.0);
  std::fill(D, D + static_cast<std::ptrdiff_t>(n) * width, 0.0);
  double* f = work1;
  double* N = work2;
  for (int i = 0; i < n; ++i) {
    double* Di = D + static_cast<std::ptrdiff_t>(i) * width;
    for (int q = 1; q <= rule.laguerre_count; ++q) {
      const double w = rule.laguerre_weights[At(q)];
      // A node u stands for the disturbance -ln(u)/s[i], hence the minus sign of Lq in N[j].
      const double Lq = std::log(rule.laguerre_nodes[At(q)]) / s[i];
      double A = 0.0, Bv = 0.0, Bs = 0.0;
      for (int j = 0; j < n; ++j) {
        N[j] = Bounded(s[j] * (V[i] - V[j] - Lq), B);
        f[j] = -std::exp(-N[j]);
        // The product of distribution functions runs over the rivals only, so i adds nothing to A
        // or to its own derivative sums.
        if (j == i) continue;
        A += f[j];
        Bv -= f[j] * s[j];
        // s[i] enters N[j] only through Lq, and -Lq has derivative Lq/s[i].
        Bs -= f[j] * s[j] * Lq / s[i];
      }
      const double e = std::exp(Bounded(A, B));
      const double we = w * e;
      P[i] += we;
      for (int k = 0; k < n; ++k) {
        if (k == i) {
          Di[k] += Bv * we;
          Di[n + k] += Bs * we;
        } else {
          Di[k] += f[k] * s[k] * we;
          // N[k] is proportional to s[k], so its derivative is N[k]/s[k].
          Di[n + k] -= f[k] / s[k] * N[k] * we;
        }
      }
    }
  }
}

// Appends one scale per alternative, then one slope per heterogeneity variable. With 3 betas, 4
// alternatives and 2 variables, iv_first is 3, the scales take positions 4 to 7 and the slopes 8
// and 9. ComputeHevSituation relies on this order.
void AddHevParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                      ParameterFreeMapRecord& F, int& err) {
  err = 0;
  if (L.na + L.ng + L.nt > 0) {
    FailChoiceSetUp(err, 53, "Nested models are not available with HEV, RPL, MNP, SMNL ");
    return;
  }
  std::vector<int> z;
  if (!HeterogeneityVariables(L.form, z)) {
    FailChoiceSetUp(err, 20, "Error in variable list given for HFN, HF1, or HF2.");
    return;
  }
  const int nalt = t.nalt;
  // Tested before the loops below write labels, starts and fixed flags at the new positions.
  if (L.k + nalt + static_cast<int>(z.size()) > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  L.nested = 1;
  L.iv_first = L.k;
  for (int a = 1; a <= nalt; ++a) {
    ++L.k;
    L.label[At(L.k)] = EngineName("s_" + t.name[At(a)].str().substr(0, 6)).upper();
    L.start[At(L.k)] = 1.0;
    // The last alternative's scale is held at 1 unless a later specification changes it.
    L.fixed[At(L.k)] = a == nalt ? 1 : 0;
  }
  L.chooser_variable = z;
  L.hev_g = static_cast<int>(z.size());
  for (int v : z) {
    ++L.k;
    EngineName name;
    GetVariableName(v, name);
    L.label[At(L.k)] = name.upper();
    L.start[At(L.k)] = 0.0;
    L.fixed[At(L.k)] = 0;
  }
  // ;SDV=list: the scales' start values, held values and labels (positive numbers).
  ApplyChoiceValueList(L, ValueListKind::kStandardDeviations,
                       std::max(0, SubcommandValuePosition("SDV")), {L.iv_first, nalt}, err);
  if (err != 0) return;
  ReadUsetStartValues(L, err);
  if (err != 0) return;
  // Labels are saved here and restored after the free map is built, before its error is tested, so
  // a failure there also leaves the original names.
  std::vector<EngineName> kept(Z(L.k) + 1);
  for (int k = 1; k <= L.k; ++k) kept[Z(k)] = L.label[At(k)];
  if (!ReadIvSetOverAlternatives(L, t, kept, err)) return;
  BuildParameterFreeMap(L, F, err);
  for (int k = 1; k <= L.k; ++k) L.label[At(k)] = kept[Z(k)];
  if (err != 0) return;
  // Doubling all the scales and halving the utilities leaves the probabilities unchanged, so one
  // scale must be held. The test comes last because the value lists above can change the fixed
  // flags.
  bool held = false;
  for (int a = 1; a <= nalt; ++a) held = held || L.fixed[At(L.iv_first + a)] != 0;
  if (!held) {
    FailChoiceSetUp(err, 79, "At least one variance in HEV model must be fixed.");
    return;
  }
  CheckStartValueCount(L, F, err);
}

// Here s counts from 0, theta from 1 and the gradient from 0. Request 0 stops at the
// probabilities, 1 adds the log likelihood, 2 the gradient and 3 the Hessian approximation. Status
// 1 reports a chosen probability that is too small or NaN, or no chosen alternative.
void ComputeHevSituation(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         const NestedSituationStoreRecord& m, int s, const double* theta,
                         int request, NestedKernelResult& out) {
  const int K = L.k, nb = m.nb, iv0 = L.iv_first, G = L.hev_g;
  const int first = m.first[Z(s)];
  const int n = m.first[Z(s) + 1] - first;
  thread_local std::vector<double> V, sc, P, D, w1, w2;
  thread_local std::vector<int> alt;
  V.assign(Z(n), 0.0);
  sc.assign(Z(n), 0.0);
  P.assign(Z(n), 0.0);
  D.assign(Z(n) * Z(2 * n), 0.0);
  w1.assign(Z(n), 0.0);
  w2.assign(Z(n), 0.0);
  alt.assign(Z(n), 0);
  const double bound =
      OptimizerSettings.largest_utility > 0.0 ? OptimizerSettings.largest_utility : 100.0;
  // The chooser's scale factor exp(delta'z).
  const double* z = m.nz > 0 ? m.chooser.data() + Z(s) * Z(m.nz) : nullptr;
  double index = 0.0;
  for (int g = 1; g <= G; ++g) index += theta[iv0 + t.nalt + g] * z[g - 1];
  const double factor = std::exp(Bounded(index, kHevExponentBound));
  for (int i = 0; i < n; ++i) {
    const double* x = m.x.data() + Z(first + i) * Z(nb);
    double u = 0.0;
    for (int k = 0; k < nb; ++k) u += theta[k + 1] * x[k];
    V[Z(i)] = Bounded(u, bound);
    // Scales belong to alternative numbers, not to places among the kept alternatives, so dropping
    // an alternative does not shift them.
    alt[Z(i)] = t.tree_order[At(m.position[Z(first + i)])];
    sc[Z(i)] = theta[iv0 + alt[Z(i)]] * factor;
  }
  ComputeHevProbabilities(V.data(), sc.data(), n, P.data(), D.data(), w1.data(), w2.data());
  out.status = 0;
  out.logl = 0.0;
  out.probability = P;
  if (request == 0) return;
  out.gradient.assign(Z(K), 0.0);
  double W0 = 0.0;
  int chosen = 0;
  for (int i = 0; i < n; ++i) {
    const double y = m.y[Z(first + i)];
    if (y == 0.0) continue;
    const double Wi = t.sampling_weight[At(alt[Z(i)])] * y;
    if (chosen == 0) chosen = alt[Z(i)];
    if (!(P[Z(i)] > 1e-300)) {
      out.status = 1;
      out.logl = 0.0;
      return;
    }
    W0 += Wi;
    out.logl += Wi * std::log(P[Z(i)]);
    if (request < 2) continue;
    const double* Di = D.data() + Z(i) * Z(2 * n);
    const double c = Wi / P[Z(i)];
    for (int j = 0; j < n; ++j) {
      const double* x = m.x.data() + Z(first + j) * Z(nb);
      for (int k = 0; k < nb; ++k) out.gradient[Z(k)] += c * x[k] * Di[j];
    }
    double r = 0.0;
    for (int j = 0; j < n; ++j) {
      // Chain rule: the scale used is theta times factor, so the derivative by theta carries
      // factor. A slope moves all the scales in proportion, which gives r times z below.
      out.gradient[Z(iv0 + alt[Z(j)] - 1)] += c * Di[n + j] * factor;
      r += sc[Z(j)] * Di[n + j];
    }
    for (int g = 1; g <= G; ++g) out.gradient[Z(iv0 + t.nalt + g - 1)] += c * r * z[g - 1];
  }
  if (chosen == 0) {
    out.status = 1;
    return;
  }
  ChosenAlternativeWeight = t.sampling_weight[At(chosen)];
  if (request < 2) return;
  // Cleared before the outer product, so the Hessian rows and columns of these attributes are zero
  // too.
  if (L.absent_attributes != 0 && !m.absent.empty())
    for (int k = 0; k < nb; ++k)
      if (m.absent[Z(s) * Z(nb) + Z(k)] != 0) out.gradient[Z(k)] = 0.0;
  if (request < 3) return;
  // Minus the outer product of the score of ln P, times the situation's weight.
  out.hessian.assign(Z(K) * Z(K), 0.0);
  if (W0 <= 0.0) return;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      out.hessian[Z(i) * Z(K) + Z(j)] = -out.gradient[Z(i)] * out.gradient[Z(j)] / W0;
}

// Returns 0 when the parameters are admissible. The negated comparison also rejects a NaN scale.
int ExtendedFormRangeError(const ChoiceModelParameterLayoutRecord& L, int nalt,
                           const double* theta) {
  if (L.form.hev == 1) {
    for (int a = 1; a <= nalt; ++a)
      if (!(theta[L.iv_first + a] > 0.0)) return 141;
  }
  if (L.form.gnl == 1 && !GnlNestParametersInRange(L, theta)) return 142;
  return 0;
}

bool BuildExtendedResultRows(const ChoiceModelParameterLayoutRecord& L,
                             const ChoiceSetTablesRecord& t, const std::vector<double>& b,
                             ExtendedResultRows& out) {
  out = ExtendedResultRows{};
  if (L.form.gnl == 1) return BuildGnlResultRows(L, out);
  if (L.form.hev != 1) return false;
  const int nalt = t.nalt;
  out.blocks.push_back({1, 1, "Attributes in the Utility Functions (beta)"});
  for (int k = 1; k <= L.k; ++k) out.rows.push_back(k);
  // With heterogeneity the scales vary by chooser, so no single standard deviation per alternative
  // is derived.
  if (L.hev_g > 0) {
    out.blocks.push_back({L.nb + 1, 2, "Scale Parameters of Extreme Value Distributions"});
    out.blocks.push_back({L.nb + nalt + 1, 3, "Heterogeneity in Scales of Ext.Value Distns."});
    return true;
  }
  out.blocks.push_back({L.nb + 1, 2, "Scale Parameters of Extreme Value Distns Minus 1.0"});
  out.blocks.push_back({L.k + 1, 3, "Std.Dev=pi/(theta*sqr(6)) for H.E.V. distribution."});
  for (int a = 1; a <= nalt; ++a) {
    const int k = L.iv_first + a;
    const double theta = b[Z(k)];
    DerivedResultRow d;
    d.label = EngineName("SD_" + t.name[At(a)].str().substr(0, 5)).upper();
    d.value = kGumbelScale / theta;
    // Derivative of the standard deviation by its scale: theta = 2 gives a value of 0.6413 and a
    // slope of -0.3206.
    d.slope = {{k, -kGumbelScale / (theta * theta)}};
    out.derived.push_back(d);
  }
  return true;
}

}  // namespace tbk
