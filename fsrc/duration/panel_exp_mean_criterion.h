// The panel criteria of the exponential-mean models, group by group over a panel whose groups
// are runs of consecutive observations.
//
// Code 18 (EvaluatePanelExpMeanCriterion): seven forms in six modes chosen by four words
// (R random, NB negbin, M mixing, C2 second_list), with the parameters after the K slopes:
//   A  conditional (fixed-effects) Poisson: R 0, NB 0; none
//   B  conditional (fixed-effects) negative binomial: R 0, NB 1; none
//   C  random-effects Poisson, gamma effect: R 1, NB 0, M 0; theta
//   D  random-effects Poisson, normal effect: R 1, NB 0, M 1; theta
//   D  random-effects binomial, normal effect: R 1, NB 0, M 1, C2 1; theta, then the C
//      zero-inflation coefficients gamma
//   E  random-effects negative binomial, normal effect: R 1, NB 1, M 1; r, theta
//   F  random-effects negative binomial, gamma-type effect: R 1, NB 1, M 0; a, d
// Curvature: the exact Hessian in mode A, the groups' score outer products otherwise. The
// normal effect is integrated by the installed Gauss-Hermite rule, each node with both signs:
// L_i = (1/sqrt(pi)) sum_k omega_k prod_t f(index_t + theta z_k), so theta = sqrt(2) sigma_u.
//
// Code 41 (EvaluateRandomEffectsLoglinearCriterion): the exponential or geometric regression of
// LOGLINEAR with a normal effect per group, parameters the K slopes and theta; curvature the
// groups' score outer products.
//
// Failures of code 18 are error 246: the parameter guards (C: theta in (0, 1e5]; E: theta > 0,
// r > 0.001; F: a, d > 0.01), lambda or the group's running sum below 0.001 in the negative
// binomial modes, a group's sum of lambda below 1e-100, and u = theta/(theta + Lambda) outside
// (1e-80, 1 - 1e-15] in mode C. A group whose integrated likelihood falls to the floor (1e-80
// for code 18, 1e-100 for code 41) contributes w ln(floor) with a zero score. Numerical trouble
// inside a group (an effect-shifted lambda below 1e-90, q out of range in mode E, lambda below
// 1e-80 in mode C) leaves the group out. Groups without usable observations, and
// fixed-effects Poisson groups without a positive outcome, are skipped and counted in
// `skipped`, which every evaluation of code 18 sets afresh.
//
// With rows recorded (store_terms), every evaluation writes each usable row's share of its
// group's log likelihood, w ln L_i / m, into LOGL_OBS, and in code 18 with second_list 0 hands
// ln L_i to StoreExpValueInDataCell.
#pragma once

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/exp_mean_panel_loader.h"
#include "fsrc/estimation/records/exp_mean_panel.h"

namespace tbk {

// The criterion routines (full parameters as in the table above; the restrictions the panel
// carries are honoured through the free parameters).
void EvaluatePanelExpMeanCriterion(const CriterionRequest& request, Vec1<const double> b,
                                   CriterionOutput& out, ExpMeanPanel& panel);
void EvaluateRandomEffectsLoglinearCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, ExpMeanPanel& panel);

}  // namespace tbk
