// BIVARIATE PROBIT, TCOR and INCIDENTAL, and PROBIT;Rh2=...;Treatment=d: the driver that reads
// the two equations, checks the data, starts the estimates by least squares, fits the model
// under criterion code 8 (the bivariate probit family) or 10 (incidental truncation,
// bivariate_probit_criterion.h) and posts the results.
//
// Forms of BIVARIATE PROBIT;Lhs=y1,y2;Rh1=list;Rh2=list: the general model; the recursive model
// (y2 among the Rh1 variables, or y1 among the Rh2 variables: the equations are put in the order
// y1 = F(x1'b1), y2 = F(x2'b2 + gamma y1)); ;Hf1=/;Hf2= variances exp(z'g); ;Selection (y1
// seen only where y2 = 1); ;Model=Partial observability (only y1 y2 seen); ;Choice based
// sampling (the sandwich covariance); four left-hand shares of the cells (0,0), (1,0), (0,1),
// (1,1) in that order. TCOR;Lhs=y1,y2 estimates the tetrachoric correlation (both equations a
// constant). PROBIT;Lhs=y;Rhs=list;Rh2=list;Treatment=d is the recursive model with the
// treatment equation first. INCIDENTAL;Lhs=y;Rh1=list;Rh2=list is the regression observed
// under a probit selection, fitted over the current (selected) sample.
//
// Each posts B, VARB, LOGL, RHO, VARRHO (the variance of rho), KREG, NREG, EXITCODE and, for
// the binary forms, B_BPROBT (beta1 and beta2 side by side); INCIDENTAL also S = sigma. ;Hold
// keeps both equations and rho (the treatment form: its treatment equation) for the later
// selection models. Requests not built yet answer error 890 before any estimate.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <array>
#include <string>
#include <vector>

namespace tbk {

// The driver's working record, shared by its stages.
struct BivariateProbitWorkRecord {
  int treatment_form = 0;  // 1: the PROBIT treatment hand-off
  int recursive_form = 0;  // 1: one outcome among the other equation's regressors
  int parameter_count = 0;
  int saved_cluster_request = 0;
  int selected_count = 0;  // ;Selection: the rows with y2 = 1
  int start_count = 0;     // values read from ;Start=
  int status = 0;
  std::string model_label;
};

// Model routine of BIVARIATE PROBIT, INCIDENTAL and TCOR; PROBIT hands its ;Treatment= form
// with ;Rh2= to it. No arguments.
void EstimateBivariateProbit(ModelCommandRecord& command);

// Whether the running PROBIT command is the treatment form the driver above takes over: one
// left-hand variable, ;Rh2= and ;Treatment= naming a variable other than ONE.
bool IsProbitTreatmentForm();

}  // namespace tbk
