// The generalized mixed logit (GMXL, or ;GMX with ;FCN) on the mixed logit's individuals (see
// mixed_logit.h). Every random parameter k (in ;FCN; those of type C are scaled means) is
//   beta_k = sigma' bpre_k + g eta_k,   g = gamma + (1 - gamma) sigma',
// bpre_k its mean with its heterogeneity, eta_k its random part; the other betas are not
// scaled. The scale sigma = exp(tau w - c(tau)) exp(d'h) [exp(sum_k c_k clip(v_k))], w a standard
// normal draw of its own dimension (after the random parameters and the extra draws), c(tau) =
// tau^2/2, or with ;CEN ln of the mean of exp(tau w) over the centring draws (then every
// individual takes centring draw r as its w); d'h the ;HFN heteroscedasticity of the scale;
// ;SCV the scale's covariances with the draws v_k (clipped to [-2, 2]). In the willingness-to-pay
// space form (one ;FCN item marked "*") sigma' = (a + b wd) sigma, that item's row is a scaled
// mean and gamma is held at 0; with ;CEN its draw wd stays the individual's own. ;RPASC=list leaves
// the random constants and the parameters of the listed attributes unscaled (sigma' and g read 1
// for them). Parameters after the ;HFN block: "TauScale" (log tau; tau itself when held),
// "GammaMXL", then "Beta0WTP" and "S_b0_WTP" (a and b, held at 1 and 0) and the ;SCV block
// "CovS...".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// The start of gamma when ;Gamma= gives none.
constexpr double kDefaultGamma = 0.01;
// The most draws the centring table takes.
constexpr int kMaxCentringDraws = 5000;

// The names of ;RPASC=list (its text at pos) as variables; false when one is not a variable.
bool ReadRpascList(int pos, std::vector<int>& list) {
  std::string name;
  auto take = [&]() {
    if (name.empty()) return true;
    const int v = FindVariable(EngineName(name).upper());
    name.clear();
    if (v <= 0) return false;
    list.push_back(v);
    return true;
  };
  for (int p = pos; p > 0 && p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$' || c == '\0') break;
    if (c == ',') {
      if (!take()) return false;
    } else if (c != ' ') {
      name += c;
    }
  }
  return take();
}

// The random parameters the scale leaves alone: those of an attribute other than ONE listed in
// ;RPASC=list (its text at rpa_position, 0 without it), and the constants (ONE in exactly one
// alternative).
void MarkUnscaledParameters(ChoiceModelParameterLayoutRecord& L, int nalt, int rpa_position,
                            MixedLogitSetupRecord& m) {
  m.unscaled.assign(Z(m.nr) + 1, 0);
  if (rpa_position <= 0) return;
  std::vector<int> list;
  if (!ReadRpascList(rpa_position, list) || list.empty()) {
    int ignored = 0;
    ReportErrorText(1104, "Unknown name in ;RPASC=list. Spec. ignored.", ignored);
    return;
  }
  for (int k = 1; k <= m.nr; ++k) {
    int ones = 0;
    bool listed = false;
    for (int a = 1; a <= nalt; ++a) {
      const int v = L.Usage(a, k);
      if (v == 1) ++ones;
      if (v > 1 && std::find(list.begin(), list.end(), v) != list.end()) listed = true;
    }
    m.unscaled[Z(k)] = listed || ones == 1 ? 1 : 0;
  }
}

}  // namespace

bool GmxlFormInForce(const ChoiceModelSwitchesRecord& form) {
  const ChoiceModelSwitchesRecord& c = form;
  return c.generalized_mixed != 0 && c.nlrp == 0 && c.second_scale_word == 0 &&
         !ScaledMnlFormInForce(form);
}

void CheckGmxlSetup(ChoiceModelParameterLayoutRecord& L, int nalt, MixedLogitSetupRecord& m,
                    const DiscreteOptionsRecord& options, int& err) {
  err = 0;
  m.centring = options.centring != 0 ? 1 : 0;
  m.scv = options.scv != 0 ? 1 : 0;
  if (m.centring != 0 && m.draws > kMaxCentringDraws) {
    FailChoiceSetUp(err, 20, "Too many draws for ;Center w/ GMXL. (>5000)");
    return;
  }
  if (m.scv != 0)
    for (int k = 1; k <= m.nr; ++k) {
      const int code = m.code[Z(k)];
      if (code != kMixNormal && code != kMixConstant && code != kMixUniform &&
          code != kMixTriangular) {
        FailChoiceSetUp(err, 71, "Parameter type not valid with ;SCV. Use normal.");
        return;
      }
    }
  MarkUnscaledParameters(L, nalt, options.rpa_position, m);
}

void AppendGmxlBlocks(ChoiceModelParameterLayoutRecord& L, MixedLogitSetupRecord& m) {
  const ChoiceModelSwitchesRecord& c = L.form;
  double tau_start = 0.0;
  bool tau_held = false;
  ScaleTauStart(L.form, tau_start, tau_held);
  AddMixedLayoutParameter(L, "TauScale", tau_start, tau_held);
  m.tau_position = L.k;
  // gamma: free from 0.01 or ;Gamma=v, held by ;Gamma=[v]; 0 under the scaled request and in
  // the willingness-to-pay space, where every part takes the scale.
  double gamma = c.gamma_sign != 0 ? c.gamma_start : kDefaultGamma;
  bool gamma_held = c.gamma_sign < 0;
  if (c.scale_word != 0 || m.wtp != 0) {
    gamma = 0.0;
    gamma_held = true;
  }
  AddMixedLayoutParameter(L, "GammaMXL", gamma, gamma_held);
  m.gamma_position = L.k;
  m.wtp_first = L.k;
  if (m.wtp != 0) {
    AddMixedLayoutParameter(L, "Beta0WTP", 1.0, true);
    AddMixedLayoutParameter(L, "S_b0_WTP", 0.0, true);
  }
  m.scv_first = L.k;
  for (int k = 1; k <= m.nr && m.scv != 0; ++k)
    AddMixedLayoutParameter(L, "CovS" + L.label[At(k)].str().substr(0, 4), 0.0,
                            m.code[Z(k)] == kMixConstant);
}

int GmxlDimensions(const MixedLogitSetupRecord& m) {
  return m.gmxl == 0 ? 0 : (m.wtp != 0 ? 2 : 1);
}

void MakeCentringDraws(MixedLogitSetupRecord& m) {
  m.centre_draws.assign(Z(m.draws), 0.0);
  const int dim = std::min(m.nr + m.ne + m.nx + 1, kHaltonDimensions);
  for (int r = 1; r <= m.draws; ++r) {
    double h = 0.5;
    int status = 0;
    HaltonValue(r + 10, HaltonPrimeTable[Z(dim)], h, status);
    m.centre_draws[Z(r - 1)] = InverseNormalCdfRaw(h);
  }
}

void PrepareGmxlScale(const ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                      const MixedLogitUnit& u, const double* theta, GmxlScale& s) {
  s.tau_held = L.fixed[At(m.tau_position)] != 0;
  s.tau = ScaleTau(L, m, theta[m.tau_position]);
  if (m.centring != 0 && !m.centre_draws.empty()) {
    double S0 = 0.0, S1 = 0.0;
    for (double w : m.centre_draws) {
      const double e = std::exp(std::min(s.tau * w, 700.0));
      S0 += e;
      S1 += w * e;
    }
    s.c = std::log(S0 / static_cast<double>(m.centre_draws.size()));
    s.dc = S1 / S0;
  } else {
    s.c = 0.5 * s.tau * s.tau;
    s.dc = s.tau;
  }
  s.gamma = theta[m.gamma_position];
  if (m.wtp != 0) {
    s.a = theta[m.wtp_first + 1];
    s.b = theta[m.wtp_first + 2];
  }
  double e = 0.0;
  for (int j = 1; j <= m.nh; ++j) e += theta[m.hfn_first + j] * u.h[Z(j - 1)];
  s.hs = std::exp(std::min(e, 700.0));
}

void GmxlDrawScale(const MixedLogitSetupRecord& m, const MixedLogitUnit& u, int r,
                   const double* theta, const double* v, GmxlScale& s) {
  s.w = m.centring != 0 ? m.centre_draws[Z(r - 1)] : u.scale_draw[Z(r - 1)];
  s.wd = m.wtp != 0 ? u.wtp_draw[Z(r - 1)] : 0.0;
  double x = s.tau * s.w - s.c;
  for (int k = 1; k <= m.nr && m.scv != 0; ++k)
    x += theta[m.scv_first + k] * std::clamp(v[k - 1], -2.0, 2.0);
  s.sigma = std::exp(std::min(x, 700.0)) * s.hs;
  s.sigma_p = m.wtp != 0 ? (s.a + s.b * s.wd) * s.sigma : s.sigma;
  s.g = (1.0 - s.gamma) * s.sigma_p + s.gamma;
}

void ChainGmxlScale(const MixedLogitSetupRecord& m, const MixedLogitUnit& u, const double* v,
                    const GmxlScale& s, double S1, double S2, double* G) {
  const double sp = s.sigma_p * S2;
  for (int j = 1; j <= m.nh; ++j) G[m.hfn_first + j] += sp * u.h[Z(j - 1)];
  if (!s.tau_held) G[m.tau_position] += (s.w - s.dc) * s.tau * sp;
  G[m.gamma_position] += (1.0 - s.sigma_p) * S1;
  if (m.wtp != 0) {
    G[m.wtp_first + 1] += s.sigma * S2;
    G[m.wtp_first + 2] += s.wd * s.sigma * S2;
  }
  for (int k = 1; k <= m.nr && m.scv != 0; ++k)
    G[m.scv_first + k] += sp * std::clamp(v[k - 1], -2.0, 2.0);
}

namespace {

// The labelled estimates of the last random parameters or error components fit (not GMXL nor
// the scaled logit), for ;USE on a generalized model.
struct SavedRandomParametersFit {
  std::vector<EngineName> label;
  std::vector<double> estimate;
};
SavedRandomParametersFit SavedFit;

}  // namespace

void KeepRandomParametersFit(const ChoiceModelParameterLayoutRecord& L,
                             const MixedLogitSetupRecord& m, const std::vector<double>& estimate) {
  if (m.gmxl != 0 || m.scaled != 0) return;
  SavedFit.label.assign(1, EngineName());
  SavedFit.estimate.assign(1, 0.0);
  for (int k = 1; k <= L.k; ++k) {
    SavedFit.label.push_back(L.label[At(k)]);
    SavedFit.estimate.push_back(estimate[Z(k)]);
  }
}

bool StartFromRandomParametersFit(const ChoiceModelParameterLayoutRecord& L,
                                  std::vector<double>& start) {
  if (SavedFit.label.size() <= 1) return false;
  for (int k = 1; k <= L.k; ++k) {
    if (L.fixed[At(k)] != 0) continue;
    for (std::size_t j = 1; j < SavedFit.label.size(); ++j)
      if (SavedFit.label[j] == L.label[At(k)]) start[Z(k)] = SavedFit.estimate[j];
  }
  return true;
}

void GmxlSigmaMoments(const ChoiceModelParameterLayoutRecord& L, const MixedLogitModelRecord& model,
                      const double* theta, double& mean, double& sd) {
  const MixedLogitSetupRecord& m = model.setup;
  const int D = m.nr + m.ne;
  double s1 = 0.0, s2 = 0.0, n = 0.0;
  GmxlScale s;
  for (const MixedLogitUnit& u : model.sample.units) {
    PrepareGmxlScale(L, m, u, theta, s);
    for (int r = 1; r <= m.draws; ++r) {
      GmxlDrawScale(m, u, r, theta, u.v.data() + Z(r - 1) * Z(D), s);
      s1 += s.sigma;
      s2 += s.sigma * s.sigma;
      n += 1.0;
    }
  }
  mean = n > 0.0 ? s1 / n : 0.0;
  sd = n > 0.0 ? std::sqrt(std::fabs(s2 / n - mean * mean)) : 0.0;
}

}  // namespace tbk
