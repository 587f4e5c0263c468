// GMME: parameters from q moment conditions E[m_j(x, b)] = 0 written as ;Fn1= .. ;Fnq=. The
// shared optimiser minimises half the quadratic form m-bar'W m-bar of the moments' weighted
// sample mean, with W the identity or the inverse of the matrix named by ;SIGMA=name. The
// covariance is the sandwich (GWG')^-1 (G W S_m W G') (GWG')^-1 with S_m the moments'
// covariance, which is kept as the matrix SIGMA for an efficient second step
// (;SIGMA=SIGMA). The report gives J = m-bar'W m-bar with its chi-squared significance on
// q - K degrees of freedom.
#pragma once

namespace tbk {

// GMME after the command set-up.
void EstimateMomentModel();

}  // namespace tbk
