// DECOMPOSE: the difference between the averages of a fitted function in two samples, a and
// b, defined by two values of a sample variable, split into the parts due to the data and to
// the coefficients. The model has been estimated three times under the DECOMPOSE driver (on
// sample a, on sample b, pooled), each estimation leaving its coefficients in the two-sample
// store of PartialsModelSetup and the second the Wald test of their difference
// (partials_setup.h). DecomposeAverageFunction evaluates the fitted function (the user
// function behind PredictionHooks.evaluate_user_function, which reads its coefficients from
// PartialsModelSetup.b) with each coefficient set on each sample and writes the two-fold
// decompositions (Oaxaca, Blinder, Daymont, Andrisani), the three-fold one and that with
// pooled or weighted coefficients (Ransom, Oaxaca-Neumark).
#pragma once

namespace tbk {

// Installs coefficient set i into PartialsModelSetup (theta1, theta2, the first 300
// coefficients): 1 sample a, 2 sample b, 3 the weighted set w a + (1 - w) b when 0 < w < 1,
// otherwise the pooled estimates.
void InstallDecompositionSetup(int i, double w);

// The averages F(c, s) (c = 1 a, 2 b, 3 pooled or weighted; s = 1 a, 2 b) and the sample
// sizes the last decomposition used.
struct DecompositionAverages {
  double F[4][3] = {};
  int Na = 0;
  int Nb = 0;
};
const DecompositionAverages& LastDecomposition();

// variable: the slot of the sample variable in CurrentObservation; an observation is in
// sample a when its value, truncated to an integer, is va, in b when it is vb. w: the weight
// of the third coefficient set. err 0, or 1 after error 784 (no three stored estimations, or
// a sample of 3 observations or fewer).
void DecomposeAverageFunction(int variable, int va, int vb, double w, int& err);

}  // namespace tbk
