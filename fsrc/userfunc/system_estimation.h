// NLSURE: a system of M equations y_j = f_j(x, b) (;Fn1= .. ;FnM=, ;Lhs=y1,..,yM) with shared
// parameters, estimated by minimising half the weighted sum of e'W e: equation by equation
// least squares (;SIGMA=I, one pass; the covariance scaled by the pooled residual variance),
// with diagonal weighting (;SIGMA=D), or by GLS (the default; a given ;SIGMA=name matrix
// weights the first pass): after each pass but the last, W becomes the inverse of the
// residual covariance S of the pass. The covariance is the inverse of the Gauss-Newton matrix
// at the weighting of the last pass; the McElroy R-squared of the system is reported.
//
// GMME: parameters from q moment conditions E[m_j(x, b)] = 0 written as ;Fn1= .. ;Fnq=. The
// shared optimiser minimises half the quadratic form m-bar'W m-bar of the moments' weighted
// sample mean, with W the identity or the inverse of the matrix named by ;SIGMA=name. The
// covariance is the sandwich (GWG')^-1 (G W S_m W G') (GWG')^-1 with S_m the moments'
// covariance, which is kept as the matrix SIGMA for an efficient second step
// (;SIGMA=SIGMA). The report gives J = m-bar'W m-bar with its chi-squared significance on
// q - K degrees of freedom.
#pragma once

namespace tbk {

struct UserFunctionSetupRecord;

// NLSURE after the command set-up s.
void EstimateNonlinearSystem(const UserFunctionSetupRecord& s);

// GMME after the command set-up s.
void EstimateMomentModel(const UserFunctionSetupRecord& s);

}  // namespace tbk
