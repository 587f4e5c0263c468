// The last plain time-varying FRONTIER fit (;Model=B on a panel) kept for the random-parameters
// and latent-class forms of the same model (fsrc/mixed), which start from it: its estimates on
// the criterion's scale and the three lists it was fitted with. The panel frontier writes it
// (frontier_panel.cpp); RESET clears it.
#pragma once

#include <vector>

namespace tbk {

struct TimeVaryingFrontierFitRecord {
  bool fitted = false;
  // 0-based: the coefficients of the main list, those of the mean list, gamma, sigma^2, then
  // eta (no decay list) or the decay list's coefficients (the split form's: half of them and
  // the common alpha).
  std::vector<double> b;
  std::vector<int> main;   // the frontier's regressors, in the command's order
  std::vector<int> decay;  // the variables z(i,t) of the decay exp(z(i,t)'d), without ONE
  std::vector<int> mean;   // the variables of the mean of U(i), ONE among them (or empty)
  bool split = false;      // the split form of the decay list
  double logl = 0.0;       // its log-likelihood
};

// The kept fit (fitted false when there is none).
const TimeVaryingFrontierFitRecord& LastTimeVaryingFrontierFit();

// Forgets the kept fit (RESET).
void ResetTimeVaryingFrontierFit();

}  // namespace tbk
