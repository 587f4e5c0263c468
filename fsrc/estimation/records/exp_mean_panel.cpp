// The exponential-mean panel's modes and parameter count, and its quadrature nodes (see
// exp_mean_panel.h).
#include "fsrc/estimation/records/exp_mean_panel.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/quadrature.h"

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
  TakeHermiteHalfRule(CurrentQuadratureRule, p.node, p.weight);
}

}  // namespace tbk
