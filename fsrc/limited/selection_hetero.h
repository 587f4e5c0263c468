// SELECT;MLE;Hfn=list: the selection model whose outcome disturbance has the standard
// deviation sigma exp(delta'h), fitted by maximum likelihood after the homoscedastic fit, the
// probit coefficients held fixed (criterion code 3, heteroscedastic form). The covariance is
// the inverse of the outer products corrected for the estimated probit (Murphy-Topel), then
// carried by the delta method from the scaled parameters (beta/sigma, -delta, 1/sigma,
// rho/sqrt(1 - rho^2)) to beta, delta, sigma and rho. Under ;Rst=, ;Cml: or a cluster design
// the search runs over the reported parameters themselves.
#pragma once

#include <vector>

#include "fsrc/limited/selection_ml.h"
#include "fsrc/limited/selection_ml_criterion.h"

namespace tbk {

// The homoscedastic estimates that start the fit (in.beta, in.sigma, in.rho, for z even
// under ;Limits) unless ;Start= gives K + nH + 2 values; in.alpha and in.Va are the probit's.
// Reports its own errors; on success in.estimates holds beta, delta, sigma and rho as reported.
void FitHeteroscedasticSelection(SelectionMlInput& in);

// The forms that hold the probit fixed (heteroscedastic, attrition): the fit from b (1-based,
// the criterion's parameters) to the estimates, V (n x n by rows, 1-based) the inverse of the
// outer products, logL0 the log likelihood at the start. false after a reported failure.
bool FitWithHeldProbit(SelectionLikelihoodSample& s, std::vector<double>& b, std::vector<double>& V,
                       double& logL, double& logL0);

// The fit over the reported parameters (s.reported set here): the search reads ;Rst= and
// ;Cml: over the reported start p (room for (n + 2)^2 values) and leaves the estimates in
// p(1..n); V (n x n by rows, 1-based) the inverse of the outer products over the free
// parameters, a fixed one's row and column zero; logL0 the log likelihood at the start.
// Restricted or not, the search runs the shared optimiser (unrestricted, outer-product steps
// follow). false after a reported failure.
bool FitHeldProbitReported(SelectionLikelihoodSample& s, std::vector<double>& p,
                           std::vector<double>& V, double& logL, double& logL0);

// FitHeldProbitReported, then LOGL_OBS kept and the held probit's estimation allowed for: with
// clustered (;Cluster=) the corrected scores go into the cluster sums
// (AccumulateHeldProbitClusterScores), otherwise V is corrected (CorrectForHeldProbit); Va the
// probit's covariance. false after a reported failure of the fit.
bool FitHeldProbitCorrected(SelectionLikelihoodSample& s, std::vector<double>& p,
                            std::vector<double>& V, const std::vector<double>& Va, bool clustered,
                            double& logL, double& logL0);

// ;Cluster= on a held-probit form: each observation's score corrected for the estimated
// probit, u = w g - C Va w q lambda(q a) w_i (the term whose cross products make the
// Murphy-Topel covariance), into the cluster sums over the sample in order; the coefficient
// table's V M V, V the inverse of the outer products, is then the clustered two-step
// covariance. p as the criterion takes it (s.reported).
void AccumulateHeldProbitClusterScores(const SelectionLikelihoodSample& s,
                                       const std::vector<double>& p, const std::vector<double>& Va);

// V + V (C Va C' - R Va C' - C Va R') V: C and R the weighted cross products of the
// observations' gradients with d ln L / d alpha and with the probit's own scores, Va the
// probit's covariance (nW x nW by rows).
void CorrectForHeldProbit(const SelectionLikelihoodSample& s, const std::vector<double>& b,
                          const std::vector<double>& Va, std::vector<double>& V);

}  // namespace tbk
