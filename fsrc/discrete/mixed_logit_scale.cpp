// The scaled multinomial logit on the mixed logit's individuals (see mixed_logit.h): its
// parameter, its draws and the moments of its scale.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

namespace {

// The Halton base of the scale's draws.
constexpr int kScaleBase = 5;
// The start of tau when ;Tau= gives none.
constexpr double kDefaultTau = 0.1;

}  // namespace

bool ScaledMnlFormInForce(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  return c.scale_word != 0 && c.second_scale_word == 0 && c.nlrp == 0 &&
         !FindShortSubcommand("FCN");
}

void AddScaledMnlParameters(ChoiceModelParameterLayoutRecord& L, MixedLogitSetupRecord& m,
                            ParameterFreeMapRecord& F, int& err, std::string& unbuilt) {
  ChoiceModelSwitchesRecord& c = L.form;
  err = 0;
  // The scale's heterogeneity is ;HFN=list (sigma times exp(d'h)); ;RPL=list gives every beta
  // heterogeneity in its mean (beta_k = sigma (b_k + d_k'z)); the random parameters' forms are
  // not part of this model. ;HF2 is the error components' (none here).
  if (m.nhe > 0) return (void)RefuseUnbuiltForm(err, unbuilt, "SMNL with HF2");
  if (c.error_components != 0 || FindShortSubcommand("COR") || FindShortSubcommand("AR1"))
    return (void)RefuseUnbuiltForm(err, unbuilt, "SMNL with ECM, COR or AR1");
  m.scaled = 1;
  m.nr = m.ne = m.nx = 0;
  m.ar1 = m.corr = 0;
  m.code.assign(1, 0);
  m.uniform_mark = m.bracket = m.tie = m.extra_index = m.code;
  m.sign.assign(1, 1.0);
  m.tie_value = m.sign;
  // Shuffled draws become Halton.
  if (m.draw_type == 2) m.draw_type = 1;
  if (L.k + L.nb * m.t + 1 + m.nh > kMaxChoiceParameters) {
    SetChoiceModelMessage("Model is too large: Number of parameters up to 300.");
    err = 60;
    return;
  }
  L.iv_first = L.nb;
  m.het_first = L.k;
  for (int k = 1; k <= L.nb; ++k)
    for (int j = 1; j <= m.t; ++j) {
      EngineName v;
      GetVariableName(m.rpl_variable[static_cast<std::size_t>(j - 1)], v);
      AddMixedLayoutParameter(L, L.label[At(k)].str().substr(0, 4) + ":" + v.str().substr(0, 3),
                              0.0, false);
    }
  m.spread_first = m.chol_first = m.ar_first = m.hfn_first = L.k;
  m.ec_first = m.hfe_first = m.theta_first = L.k;
  double start = 0.0;
  bool held = false;
  ScaleTauStart(L.form, start, held);
  ++L.k;
  L.label[At(L.k)] = EngineName("TAUSCALE");
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = held ? 1 : 0;
  m.tau_position = L.k;
  // "Tau" and the variable's first five characters: d_j of the scale's heterogeneity.
  m.hfn_first = L.k;
  for (int j = 1; j <= m.nh; ++j) {
    EngineName v;
    GetVariableName(m.hfn_variable[static_cast<std::size_t>(j - 1)], v);
    AddMixedLayoutParameter(L, "Tau" + v.str().substr(0, 5), 0.0, false);
  }
  c.scaled_mnl_switch = 1;
  c.error_components_only = 0;
  // The driver runs the simulated fit for a positive count (the model has no random betas).
  c.random_parameter_count = 1;
  c.random_parameter_draws = m.draws;
  if (!L.start_list.empty()) {
    if (static_cast<int>(L.start_list.size()) != L.k) {
      SetChoiceModelMessage("Wrong number of starting values given");
      err = 65;
      return;
    }
    for (int k = 1; k <= L.k; ++k) L.start[At(k)] = L.start_list[static_cast<std::size_t>(k - 1)];
    L.start_list.clear();
    L.start_given = 2;
  }
  ReadUsetAndBuildFreeMap(L, F, err);
}

void ScaleTauStart(const ChoiceModelSwitchesRecord& form, double& start, bool& held) {
  const ChoiceModelSwitchesRecord& c = form;
  // ;Tau=value starts tau there (its log is the parameter); ;Tau=[value] holds tau itself.
  start = std::log(kDefaultTau);
  held = false;
  if (c.tau_sign == 0) return;
  double tau = c.tau_start;
  if (tau < 0.0) {
    int ignored = 0;
    if (c.nlrp != 0)
      ReportErrorText(1104, "Negative value in NLRP;Tau=value is ignored", ignored);
    else
      ReportErrorText(1103, "Negative value in GMXL;Tau=value is ignored", ignored);
    tau = kDefaultTau;
  }
  held = c.tau_sign < 0;
  start = held ? tau : std::log(std::max(tau, 1e-5));
}

void MakeScaleDraws(const MixedLogitSetupRecord& m, MixedLogitUnit& u) {
  const int R = m.draws;
  u.scale_draw.assign(static_cast<std::size_t>(R), 0.0);
  RandomGeneratorStateRecord g;
  if (m.draw_type == 0) {
    g.generator = RandomGeneratorState.generator;
    double seed = 123.0 * u.ordinal + m.seed_base;
    if (u.ordinal % 2 == 0) seed -= 1.0;
    SeedRandomState(g, seed);
  }
  for (int r = 1; r <= R; ++r) {
    double w = 0.0;
    if (m.draw_type == 0) {
      w = NormalFrom(g);
    } else {
      double h = 0.5;
      int status = 0;
      HaltonValue(static_cast<std::int64_t>(u.ordinal - 1) * R + r + 10, kScaleBase, h, status);
      w = InverseNormalCdfRaw(h);
    }
    u.scale_draw[static_cast<std::size_t>(r - 1)] = w;
  }
}

double ScaledMnlHeterogeneity(const MixedLogitSetupRecord& m, const MixedLogitUnit& u,
                              const double* theta) {
  double e = 0.0;
  for (int j = 1; j <= m.nh; ++j)
    e += theta[m.hfn_first + j] * u.h[static_cast<std::size_t>(j - 1)];
  return std::exp(std::min(e, 700.0));
}

double ScaleTau(const ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                double value) {
  return L.fixed[At(m.tau_position)] != 0 ? value : std::exp(value);
}

void ScaleDrawMoments(const ChoiceModelParameterLayoutRecord& L, const MixedLogitModelRecord& model,
                      const double* theta, double& mean, double& sd) {
  const MixedLogitSetupRecord& m = model.setup;
  const double tau = ScaleTau(L, m, theta[m.tau_position]);
  double s1 = 0.0, s2 = 0.0, n = 0.0;
  for (const MixedLogitUnit& u : model.sample.units) {
    const double hs = ScaledMnlHeterogeneity(m, u, theta);
    for (double w : u.scale_draw) {
      const double sigma = std::exp(tau * w - 0.5 * tau * tau) * hs;
      s1 += sigma;
      s2 += sigma * sigma;
      n += 1.0;
    }
  }
  mean = n > 0.0 ? s1 / n : 0.0;
  sd = n > 0.0 ? std::sqrt(std::fabs(s2 / n - mean * mean)) : 0.0;
}

}  // namespace tbk
