// The parametric survival models of types 1 to 5 with a normal individual effect (;Normal) or
// with selection through a held probit equation (;Select), model code 35. The location of the
// duration carries s e with e ~ N(0, 1); under selection the same e enters the probit index
// with the coefficient rho, and only the selected observations' durations are used. Each
// observation's likelihood is integrated over e by the Gauss-Hermite rule installed in
// CurrentQuadratureRule, its nodes x_k entering as e = sqrt(2) x_k.
#pragma once

#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kSurvivalSelectionCriterionCode = 35;

// One duration observation y with location mu and scale sigma: L = (f/sigma)^d S^(1-d) of the
// log duration (types 1 to 4), or of the Gompertz duration (type 5 accelerated, 6 the
// proportional-hazards form), and the derivatives of ln L in mu (Lmu) and sigma (Lsigma).
void EvaluateSurvivalContribution(double y, double mu, double sigma, double d, double& L,
                                  double& Lmu, double& Lsigma, int type);

// The criterion of code 35 over m (normal_form 1 or 2): full parameters beta (K), s, then with
// selection gamma (msel) and rho, then sigma (none for the exponential). An observation whose
// integrated likelihood falls below 1e-10 contributes ln(1e-10) with no score. With curvature
// asked for, H holds the weighted score outer products.
void EvaluateSurvivalSelectionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                        CriterionOutput& out, SurvivalModelSetup& m);

}  // namespace tbk
