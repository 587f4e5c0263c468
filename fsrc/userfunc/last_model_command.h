// LASTMODEL and DISPLAY: one routine for the two general verbs. Without sub-commands it names
// the last estimated model (the stored set-up of PartialsModelSetup). With ;Parameters=,
// ;Covariance= and ;Labels= it takes a model typed by the user: LASTMODEL stores it as a
// user-specified set-up (type 99) that PARTIALS and SIMULATE analyse; DISPLAY posts it as a
// coefficient table (;Title=, ;LOgl=) and, with ;TABLE=, keeps it in the model-results store
// as "UsrModel". Every refusal is error 783 with its text; nothing is stored then.
#pragma once

namespace tbk {

// mode 0 LASTMODEL, 1 DISPLAY.
void ShowOrDefineLastModel(int mode);

// The general-verb routines of the two commands.
void RunLastModelCommand();
void RunDisplayCommand();

}  // namespace tbk
