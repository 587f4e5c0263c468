// SURE;Lhs=y1,...,yM;Rhs=x1,...,xK;Labels=a,b,...;Pattern=...$: M linear equations on one
// list of K regressors, fitted by maximum likelihood over L labelled parameters. The pattern
// gives the K cells of equation 1, then those of equation 2, ...: a label makes the cell that
// parameter (a label in several cells makes them equal), 0 excludes the regressor, and n*0
// stands for n excluded cells. The concentrated log-likelihood -n/2 (M (1 + ln 2pi) + ln|W|),
// W the residual moment matrix, is maximised by the method of scoring from zero.
// Results: B (the L parameters), VARB, SIGMA (W, M x M), B_SUR_ML (K x M), LOGL, TRACEOFS.
// The other forms of SURE (the ;Eq lists, a single LHS variable) go to the system routine.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

struct LinearOptionsRecord;

// The SURE model routine.
void RunSureCommand(ModelCommandRecord& command);

// The fit by maximum likelihood with a pattern (the ;Lhs/;Rhs form with two or more LHS
// variables).
void FitSurePatternModel(const LinearOptionsRecord& keys);

}  // namespace tbk
