// SELECT after a held bivariate probit (kind -1) or partial-observability probit (kind -2):
// the regression over the observations whose two binary criteria A and B take the selected
// values (;Selection=a,b, both 1 by default; every observation with ;All), with the two
// selection terms
//
//   LAMBDA-A = qa Fa/F, LAMBDA-B = qb Fb/F, F = Phi2(za, zb, r*), Fa = phi(za) Phi((zb -
//   r* za)/sqrt(1 - r*^2)), za = qa gA'xA, zb = qb gB'xB, r* = qa qb rho, q = +-1 the sign
//   of the criterion,
//
// as its last two regressors. Their coefficients betaA and betaB are the covariances of the
// disturbance with the two criteria: sigma^2 is the residual variance plus the mean of the
// variance the selection removes, thetaA = betaA/sigma and thetaB = betaB/sigma. The
// covariance is corrected for the estimated terms and, through the derivatives of the terms,
// for the held first step: V = (X'X)^-1 [sigma^2 X'X - X'DX + R V1 R'] (X'X)^-1.
#pragma once

#include "fsrc/numerics/index.h"

namespace tbk {

void EstimateSelectionModel();

// The least-squares solution from the cross products XX = X'X (n x n, by rows from XX[0]) and
// Xy = X'y: XXi = (X'X)^-1 by rows at [1..] and b = XXi Xy; false, with the singular-matrix exit
// code, when X'X is singular.
bool SolveCrossProducts(const Vec& XX, const Vec& Xy, int n, Vec& XXi, Vec& b);

// A M A for A (n x n, by rows at A[1..]) and M (n x n, by rows from M[0]): the product by rows
// at [1..], A M formed first, each element summed over l in order.
Vec SandwichProduct(const Vec& A, const Vec& M, int n);

}  // namespace tbk
