// The simulated term of the normal-gamma stochastic frontier: for one observation, the log of
// the simulated mean of v^(P-1) over R draws v of N(mu, sigmaV^2) truncated to v > 0, with
// mu = -(s eps + sigmaV^2 theta), its derivatives in P, eps, sigmaV and theta, and the ratio
// of the simulated means of v^P and v^(P-1). The frontier criterion and the user-function
// built-in call it; the draws (SimulatedTermDrawsRecord) travel in the frontier's sample.
#pragma once

#include <vector>

#include "fsrc/numerics/random.h"

namespace tbk {

struct SimulatedTermDrawsRecord {
  int draw_type = 0;       // 0 pseudo-random uniforms, any other value Halton (base 2)
  int replications = 100;  // R
  double seed_base = 0.0;
  double sign = 1.0;  // frontier sign s: 1 production, -1 cost
  // The uniforms the frontier's preparation stored for observations 1..stored_count:
  // observation n, draw r at (n-1) R + r - 1. Later observations draw their own.
  int stored_count = 0;
  std::vector<double> uniforms;
};

// The values of the term for observation n (its position in the sample loop); g is the
// generator reseeded (123 n + base, less 1 for even n) for an observation without stored
// uniforms under pseudo-random draws. Never fails: z = -mu/sigmaV is clipped to
// [-7.9, 7.9], phi(q) floored at 1.12e-14 and v at 1e-8.
void ComputeSimulatedLogLikelihoodTerm(const SimulatedTermDrawsRecord& d, int n,
                                       RandomGeneratorStateRecord& g, double eps, double P,
                                       double theta, double sigmaV, double& h, double& dP,
                                       double& dEps, double& dSigmaV, double& dTheta,
                                       double& ratio);

}  // namespace tbk
