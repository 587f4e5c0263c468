// The conditional mean of the inefficiency of the normal-Rayleigh frontier given the residuals
// of a group of T observations: the ratio of the second to the first truncated moment of u.
#pragma once

namespace tbk {

// s1 and s2 enter as their product (the sign S and the group's mean residual, in either order);
// T the group size (1 on a cross section); su2 the Rayleigh scale sigma(u)^2, sv2 the variance
// of v. a = -(su2/(T su2 + sv2)) s2 T s1, s = sqrt(su2 sv2/(sv2 + T su2)), z = a/s:
// [Phi(z)(s^2 + a^2) + phi(z) s a] / [phi(z) s + Phi(z) a].
double ComputeNormalRatioTerm(double s1, double T, double s2, double su2, double sv2);

}  // namespace tbk
