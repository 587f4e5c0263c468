// The partial effects of E[y] = x'b + c lambda(alpha'w) after SELECT (;Margin): the direct
// effects b_k of the regressors, the indirect effects c d lambda / d w_l of the selection
// variables at the held equation's means, and their totals for variables in both parts, with
// delta-method standard errors from the covariance of (b, c) and that of the held alpha.
#pragma once

#include <vector>

namespace tbk {

struct SelectionEffectsInput {
  std::vector<int> reg;        // the K regressors (variable numbers), 0-based
  std::vector<double> b;       // K slopes, then c (the coefficient of lambda)
  std::vector<double> V;       // (K + 1) x (K + 1) by rows: the covariance of (b, c)
  std::vector<double> xbar;    // the K regressors' means over the selected observations
  std::vector<int> W;          // the held equation's variables
  std::vector<double> alpha;   // its coefficients (a multinomial logit: L + 1 blocks)
  std::vector<double> Va;      // their covariance, by rows
  std::vector<double> wbar;    // the means of W (the sample of the held equation)
  bool logit = false;          // a binary logit held (Lee's a* = Phi^-1(Lambda(a)))
  int outcomes = 0;            // a multinomial logit: its highest outcome L (0: binary)
  int selected = 1;            // its selected outcome s
  bool zero_selected = false;  // the observations with z = 0 are the selected ones
};

// lambda's derivatives with respect to the selection variables at wbar (one per variable of W).
std::vector<double> SelectionLambdaSlopes(const SelectionEffectsInput& in,
                                          const std::vector<double>& alpha);

// Writes the explanatory box and the table of the three sections.
void ReportSelectionPartialEffects(const SelectionEffectsInput& in);

}  // namespace tbk
