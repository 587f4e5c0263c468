// REGRESS;Panel: the panel regression driver. REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$ (or
// ;Pds=T) builds the group indicators _STRATUM and _GROUPTI and the row index, prints the
// pooled least-squares regression with its analysis of variance and LM tests for individual
// effects, and estimates the one-way fixed-effects (LSDV) model with its group summary,
// optional cluster-robust covariance (;Robust), restricted fit (;Cls:) and listed effects
// (;Output=2 or 4).
//   set-up (;Pds / ;Str / ;NON / ;REO, weights) -> moments -> pooled regression -> LSDV ->
//   within-variation check -> posting -> restricted fit -> effects -> stored results
//   [;Random: random effects by FGLS with the Hausman and LM tests -> ;Keep/;Res/;List
//   (x'b and y - x'b)]
// ;Keep and ;Res outside the random-effects models (but for the ;Output=5 fitted values),
// AR(1) and the other estimators on a panel answer "not available" (890).
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/linear/panel_run.h"

namespace tbk {

// The driver of model codes 28 (REGRESS;Panel) and 64 (2SLS;Panel).
void EstimatePanelRegression(ModelCommandRecord& command);

// What 2SLS;Panel asks for: y, the regressors and the instruments (variable numbers) and
// the variant switches.
struct PanelIvRequest {
  int y = 1;
  std::vector<int> regressors, instruments;
  bool fixed = false, random = false, differences = false, between = false;
  bool unrestricted = false;  // REFGLS
  bool cluster = false;       // ;Robust
};

// The panel instrumental-variable estimator on the panel the driver set up (its row index):
// the pooled pass, then the variant's pass, its box, posting and stored results (ALPHAFE for
// the within variant, SIGMA for REFGLS, SIGMASQE and SIGMASQU for random effects). Errors 704.
void EstimatePanel2sls(const PanelIvRequest& request, const PanelLayoutRecord& layout);

// REGRESS;Panel;RCM on the panel the driver set up: the random coefficients model with its
// homogeneity test, GAMMA, BETA_HAT and the group predictions BT. Errors 638-641, 131.
void FitRandomCoefficientsModel(const PanelLayoutRecord& layout);

// The within-group variation of the variables list[1..n] (CurrentObservation entries), group
// by group: periods_word > 0 is a fixed group size, <= 0 minus the variable holding each
// group's size at its first observation. flag in: 1 to write the messages and report the
// structural failures (error 816); out: 0 when every variable varies within groups and the
// structure is sound, else 1. failing[1..nfailing] receives the positions of the variables
// without within variation. Nothing is tested (flag 0) under the ;New switch.
void CheckPanelForFixedEffects(const int* list, int n, int periods_word, int& flag, int* failing,
                               int& nfailing);

// The criterion code of the random-effects regression by maximum likelihood (;Random;MLE).
inline constexpr int kRandomEffectsCriterionCode = 34;

// Its negative log-likelihood over b(1..K+1) (the constant last), b(K+2) = 1/s2e and b(K+3) =
// s2u/s2e, with the gradient and, with curvature asked for, the exact Hessian (packed). run is
// the panel run of the driver (its kept observations); err 141 when 1/s2e or s2u/s2e is not
// positive, 140 when no group has data.
void ComputeRandomEffectsRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, PanelRun& run);

}  // namespace tbk
