// The ;Prob(...) sub-command of PARTIALS after a two-outcome model (the bivariate probit and
// its relatives): which outcome probability the partial effects are taken of, written into
// the outcome settings of the stored set-up (PartialsModelSetup). The key table's handler of
// ;Prob calls it.
#pragma once

namespace tbk {

// Reads ;Prob(name=v) or ;Prob(name=v,name=v) / (name=v|name=v) at position pos of
// CommandBuffer (the first character after "(") into the outcome settings. err 0; otherwise
// 1 no ")", 2 a value not 0 or 1, 3 a name that is no variable, 4 a name not among the two
// outcomes (or the same twice), 5 a joint or conditional form the model forbids, with the text
// of error 451 in MessageBuffer.
void ParseOutcomeProbabilityKey(int& err, int pos);

}  // namespace tbk
