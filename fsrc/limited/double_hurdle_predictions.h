// Predictions of the extended tobit (TOBIT;Hurdle, ;Model=IHS): per observation the
// probability of a positive outcome P, E[y] (a 15-point integral over the positive outcomes)
// and E[y|y>0] = E/P. ;Keep takes E[y], ;Res y - E[y], ;List lists every 500th observation,
// and ;Marginal writes the sample averages, the values at the data means and three tables of
// average partial effects (on P, E[y] and E[y|y>0]) with standard errors from the covariance.
#pragma once

#include <vector>

#include "fsrc/limited/limited_command.h"

namespace tbk {

struct DoubleHurdleMoments {
  double P = 0.0, Pz = 0.0, Pa = 0.0;  // P and its derivatives in the hurdle and amount indexes
  double si = 0.0, xb = 0.0, r = 1.0, rho_r = 0.0;
  double E = 0.0, IB = 0.0, IC = 0.0, ey = 0.0;
};

// One observation: p the parameters (1-based, the layout of ExtendedTobitSample), x[0..K),
// z[0..nh), v[0..nq) its lists, y its outcome, ymax the sample's largest y (at least 0).
DoubleHurdleMoments EvaluateDoubleHurdleMoments(const ExtendedTobitSample& s, const double* p,
                                                const double* x, const double* z, const double* v,
                                                double y, double ymax);

// After the fit: V the covariance, full, by rows, 1-based. Does nothing without ;Keep, ;Res,
// ;List and ;Marginal.
void ListDoubleHurdlePredictions(const LimitedCommand& cmd, const std::vector<double>& V);

}  // namespace tbk
