// The damped (Levenberg-Marquardt) step of a least-squares problem inside a trust region, for
// minimising F(b) = 1/2 sum of squared residuals from its gradient g and Gauss-Newton matrix H
// (the sum of outer products of the residual derivatives). The step p solves
//     (H + lambda D^2) p = -g,
// with D the scale of each parameter (the norms of the derivative columns) and lambda >= 0
// the smallest damping for which the scaled length |D p| stays within the trust radius
// (lambda = 0 when the Gauss-Newton step itself fits). It is computed from H alone, so it
// also exists where H is singular and the Gauss-Newton step does not. The radius is the
// caller's: grow it after a step whose actual reduction of F matched the predicted one,
// shrink it after a poor one (TrustRegionState::Update does this).
#pragma once

#include <vector>

namespace tbk {

// Computes p for the packed H (1-based, lower triangle by rows: H[i(i-1)/2 + j], j <= i) of
// order n, the gradient g[1..n] and the scales D[1..n] (all positive). lambda carries the
// damping of the previous call in and the one used out. Returns false when no damping makes
// H + lambda D^2 positive definite (a non-finite H or g).
bool ComputeTrustRegionStep(int n, const double* H, const double* g, const double* D, double radius,
                            double& lambda, double* p);

// The predicted reduction of F by the step p: -(g'p + p'Hp/2).
double PredictedReduction(int n, const double* H, const double* g, const double* p);

// The scales, radius and damping carried from one step to the next.
struct TrustRegionState {
  std::vector<double> scale;  // 1-based
  double radius = 0.0;
  double lambda = 0.0;
  bool first_step = true;

  // Sets up or raises the scales from the diagonal of H (a scale never falls, and a zero
  // column takes the scale 1); the first call also sets the radius to 100 |D b|, or 100 when
  // that is zero.
  void Rescale(int n, const double* H, const double* b);
  // The scaled length |D p| of a step.
  double ScaledLength(int n, const double* p) const;
  // Adjusts the radius after a step of scaled length step_length with the given actual and
  // predicted reductions of F; true when the step is to be taken.
  bool Update(double actual, double predicted, double step_length);
};

}  // namespace tbk
