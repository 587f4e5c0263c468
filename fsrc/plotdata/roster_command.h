// ROSTER: a list of up to 50 text items, each optionally with a value, kept for PLOT;List
// (which draws the values) and for the plot window (which shows the texts). ROSTER;List=
// item\item\...$ keeps texts; ROSTER;VALU;List=text = value\...$ keeps texts with values,
// put in descending order of the values. PENS: pen definitions between commands.
#pragma once

namespace tbk {

// The reading of a ROSTER command, which the pre-scan hands over whole (error 791 "Syntax
// error in ROSTER command").
void ParseRosterCommand();

// PENS;PENk=(colour,width,style);...$ or PENS;RESET$: each definition after the verb is
// read in turn (error 591 at the first that fails); the pens so defined are those every
// later plot starts from, until PENS;RESET$ or RESET.
void RunPensCommand();

}  // namespace tbk
