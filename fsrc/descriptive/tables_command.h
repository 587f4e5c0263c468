// TABLES;Rhs=list;... has two uses. With ;Category it prints one-way frequency tables of
// integer codes 0 to 99 (a product term x*z in the list gives the two-way table of x and z);
// with ;Pds= each code (or pair) is also counted in how many groups it occurs. Without it, it
// prints the means and standard deviations of up to ten variables for the whole sample and for
// each unit of the design: the strata of ;Str=v, the groups of ;Pds=, or the clusters of
// ;Cluster= (with ;Stratum= and ;FPC=), for which the standard error of the mean is corrected
// for the design. Every refusal is error 816 with its text, before any output.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// The design-corrected standard errors of the means of the last clustered TABLES command, one
// per variable (empty after any other use).
const std::vector<double>& LastTablesStandardErrors();

// The command routine (model verb TABLES, after the model pre-scan).
void RunTablesCommand(ModelCommandRecord& command);

}  // namespace tbk
