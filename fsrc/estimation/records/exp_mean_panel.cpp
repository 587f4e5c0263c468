// The exponential-mean panel's modes and parameter count, and its quadrature nodes (see
// exp_mean_panel.h).
#include "fsrc/estimation/records/exp_mean_panel.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/index.h"

namespace tbk {

namespace {}  // namespace

PanelExpMeanMode ExpMeanPanel::mode() const {
  using M = PanelExpMeanMode;
  if (random != 1) return negbin == 1 ? M::kFixedNegbin : M::kFixedPoisson;
  if (negbin == 1) return mixing == 1 ? M::kNormalNegbin : M::kGammaNegbin;
  if (mixing != 1) return M::kGammaPoisson;
  return second_list == 1 ? M::kNormalBinomial : M::kNormalPoisson;
}

int ExpMeanPanel::Parameters() const {
  using M = PanelExpMeanMode;
  switch (mode()) {
    case M::kFixedPoisson:
    case M::kFixedNegbin:
      return K;
    case M::kGammaPoisson:
    case M::kNormalPoisson:
      return K + 1;
    case M::kNormalBinomial:
      return K + 1 + C;
    default:
      return K + 2;
  }
}

void InstallExpMeanPanelNodes(ExpMeanPanel& p) {
  const QuadratureRuleRecord& q = CurrentQuadratureRule;
  const int h = std::clamp(q.hermite_half_count, 1, kMaxHermiteHalfPoints);
  p.node.assign(Z(h), 0.0);
  p.weight.assign(Z(h), 0.0);
  for (int k = 1; k <= h; ++k) {
    p.node[Z(k - 1)] = q.hermite_nodes[At(k)];
    p.weight[Z(k - 1)] = q.hermite_weights[At(k)];
  }
}

}  // namespace tbk
