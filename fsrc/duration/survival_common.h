// What the three SURVIVAL estimators share: the not-available answer naming an unbuilt form,
// the rows of the data description box and the observation records they read.
#pragma once

#include <string>

namespace tbk {

// Reports error 890: "SURVIVAL;<form> is not available in this version."
void SurvivalFormNotAvailable(const std::string& form);

// Reports error code (a code up to 450 with the message table's text, a higher one with
// text) and returns false.
bool ReportSurvivalError(int code, const std::string& text);

// A description box row: a 40-character label followed by a variable's name or a count.
std::string SurvivalNameRow(const std::string& label, int variable);
std::string SurvivalCountRow(const std::string& label, int count);

// Checks the durations and the status over the current sample before anything is estimated:
// with check_durations, a duration below zero ends the command with error 562; with a status
// variable (d_var > 1), a status other than 0 (censored) or 1 (failure) ends it with error 592
// (a 1/2 coding, a fraction or the missing-value code would otherwise be read as a failure or
// a censoring by a guess). Each message names the observation. false after the report.
bool CheckSurvivalData(int t_var, int d_var, bool check_durations);

}  // namespace tbk
