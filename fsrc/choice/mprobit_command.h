// MPROBIT;Lhs=y1,...,yM;EQ1=list;...;EQM=list$: M binary probit equations with jointly normal
// disturbances and a free correlation matrix, by maximum simulated likelihood (GHK, model
// code 22, mprobit_criterion.h). ;Sel makes the last equation a selection rule (the others are
// observed where it is 1); ;Pds=T or ;Pds=variable makes the equations the periods of a
// group, each row using its first T equations. ;Pts=R sets the simulator's replications.
// At most 20 equations: the correlation rows past the 99th (more than 14 equations) are named
// R(j,i) like the others through variable-name slots lent for the table.
//
// Results: the coefficient table (the slopes by equation, then the correlations R(j,i)), B
// and VARB (the slopes), OMEGA (the M x M correlation matrix); with more than 150 slopes B_
// and VARB_ in place of B and VARB. ;Keep=name keeps each row's simulated probability of its
// observed outcomes, ;Utility=namelist the M indices.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

void RunMultivariateProbit(ModelCommandRecord& command);

}  // namespace tbk
