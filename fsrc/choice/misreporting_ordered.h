// ORDERED;QMZ: the self-assessed-health model with misreporting. The reported outcome y in
// 0..4 comes from an ordered probit of ;Rhs= (which must start with ONE) unless the
// respondent misreports (a probit of the namelist XR says who reports truthfully), in which
// case a probit of XM says whether 2 or 3 is reported (both namelists start with ONE; see
// fsrc/numerics/misreporting_terms.h for the probabilities). Parameters: the coefficients of
// the three equations without their constants, Mu(01..03), Rho(r,y), Rho(r,m) (estimated as
// theta with rho = tanh(theta/2), ;RhoRY= and ;RhoRM= fix them), Alpha(y), Alpha(r),
// Alpha(m). Start values: a matrix B0QMZ of T + 8, T + 11 or T + 14 values (T the
// coefficients), else B and MU of a plain ORDERED fit and BR and BM of the two probits. The
// fit is by the ordered family's criterion (code 4), its covariance the inverse of the BHHH
// matrix; B, VARB, KREG = n, NREG and LOGL are stored, and B0QMZ is deleted after a run.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/misreporting_terms.h"

namespace tbk {

struct ChoiceOptionsRecord;
struct RandomParametersSetupRecord;

// The sample of the misreporting model, filled by its driver: y (0..4) and the row of the
// N1 + N2 + N3 regressor values of each observation.
struct MisreportingSample {
  TwoIndexCounts counts;
  int N = 0;
  std::vector<int> y;
  std::vector<double> x;
  // Both correlations fixed at 0: the independent form.
  bool independent = false;
  int Parameters() const { return counts.N1 + counts.N2 + counts.N3 + 8; }
};

// F = minus the log likelihood (unweighted), g and, with curvature, the BHHH matrix over the
// free parameters of the fit's restrictions t. err = 43 unless 0 < Mu(01) < Mu(02) < Mu(03).
void ComputeMisreportingCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, const MisreportingSample& s,
                                  const ParameterRestrictionTable& t = NoParameterRestrictions());

// The start vector (1-based, T + 8 values, T the coefficients of the three lists) from
// B0QMZ when it holds T + 8, T + 11 or T + 14 values (with_scales: all of them, else the first
// T + 8), else from B (the coefficients, which may end with the three thresholds) and MU of a
// plain ORDERED fit and BR and BM of the two probits; false after error 699 (false without a
// message when report is off).
bool MisreportingStartValues(const TwoIndexCounts& counts, std::vector<double>& b,
                             bool with_scales = false, bool report = true);

// The command: the ORDERED stage hands over to it under ;QMZ, with the rows the command's
// listwise deletion took out (ModelCommandRecord), for the driver under ;RPM, ;REM or ;LCM,
// the command's choice keys (the fixed correlations) and its random-parameter set-up.
void RunMisreportingOrdered(const std::vector<int>& listwise_deleted_rows,
                            const ChoiceOptionsRecord& keys,
                            const RandomParametersSetupRecord& random_parameters);

}  // namespace tbk
