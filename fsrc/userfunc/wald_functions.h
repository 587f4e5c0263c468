// WALD: nonlinear functions of estimated parameters (and of the data), their standard errors
// by the delta method or by Krinsky-Robb simulation, and the joint Wald test that all of them
// are zero. Also the sample pass that commands evaluating functions of the data run first:
// the weighted means of every variable over the current sample, loaded into the current
// observation so that an evaluation without an observation loop is made at the means.
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

struct UserFunctionSetupRecord;

// A data variable that receives values row by row: found, or made as the next variable; every
// row set missing. 0 after error 264 (no room for another variable).
int PrepareResultVariable(const EngineName& name);

// The weighted mean of every data variable (and ONE) over the observations of the current
// sample with a positive weight (the command's weight variable; missing values do not count
// for their variable), loaded into CurrentObservation. Returns the number of observations
// with a positive weight.
int LoadSampleMeans();

// WALD after the command set-up: the compiled functions ;Fn1=, ;Fn2=, ..., the parameters and
// their covariance of the set-up s, the options ;Average, ;K&R and ;Keep.
// Writes the report, posts the functions with their covariance, and stores WALDFNS, VARWALD,
// JACOBIAN and the result scalar WALD.
void ComputeWaldFunctions(const UserFunctionSetupRecord& s);

}  // namespace tbk
