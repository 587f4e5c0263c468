// The distribution function, density and density slope of the ordered models' asymmetric and
// heavy-tailed links (the extreme-value, Gompertz and arctangent distributions), shared by the
// ordered choice criterion and the fixed-effects ordered likelihood.
#pragma once

namespace tbk {

// Each sets F(t), its density f(t) and the density's slope f'(t), with t first bounded as the
// link requires (to [-100, 100] for the extreme-value and Gompertz links, whose exp(t) is
// also held to 100 at the most, and to [-15, 15] for the arctangent link).
// Extreme value: F = 1 - exp(-exp(t)).
void ExtremeValueLinkValues(double t, double& F, double& f, double& df);
// Gompertz: F = exp(-exp(-t)).
void GompertzLinkValues(double t, double& F, double& f, double& df);
// Arctangent: F = (2/pi) atan(exp(t)).
void ArctangentLinkValues(double t, double& F, double& f, double& df);

}  // namespace tbk
