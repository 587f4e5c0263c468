// DECOMPOSE: the driver that estimates a model on two samples and on both together, then
// decomposes the change of the average fitted function between the samples
// (DecomposeAverageFunction, fsrc/estimation/effects/decomposition.h).
//
//   DECOMPOSE ; Model = <model verb> ; <that model's sub-commands>
//             ; Group = <variable> [ = value a , value b ] [ ; Theta = w ] $
//   DECOMPOSE ; Function = <f> ; Labels = ... ; Start = ... ; Lhs = y ; Group = ... $
//
// Sample a holds the observations of the current sample whose group variable, truncated to an
// integer, is value a (1 unless given), sample b those where it is value b (0 unless given).
// The model command (the verb of ;Model= followed by every sub-command of DECOMPOSE but its
// own ;Model=, ;Group=, ;Theta= and ;Dec...) runs on sample a, on sample b and on the two
// together, each run leaving its estimates in the two-sample store of PartialsModelSetup; the
// decomposition then evaluates the stored model's fitted function with each coefficient set.
// With ;Function= the model is NLSQ with that function as its ;Fcn=, and the decomposition
// evaluates the user's function.
// With 0 < w < 1 the third set is w b(a) + (1 - w) b(b) instead of the pooled estimates. The
// current sample is the same again when the command ends.
#pragma once

#include <string>

namespace tbk {

// saved: the DECOMPOSE command text as it arrived. Reports its own errors (784).
void RunDecomposeCommand(const std::string& saved);

}  // namespace tbk
