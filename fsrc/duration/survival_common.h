// What the three SURVIVAL estimators share: the not-available answer naming an unbuilt form,
// the rows of the data description box, the observation records they read and their
// criteria's passage between the free and the full parameters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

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

// A criterion's free parameters b_free expanded under the fit's restrictions to all n
// (b[1..n]), with the full gradient g and the work room for carrying it back; each vector
// holds room = (n+2)^2 + 1 values.
struct FullParameters {
  FullParameters(const ParameterRestrictionTable& restrictions, Vec1<const double> b_free, int n);
  // g and, when H is given, the packed Hessian H over all n parameters carried back to the
  // free ones into out.g and out.H.
  void CarryBack(double* H, CriterionOutput& out);

  const ParameterRestrictionTable& rt;
  int n = 0;
  int nfree = 0;
  std::size_t room = 0;
  std::vector<double> b, work, g;
};

}  // namespace tbk
