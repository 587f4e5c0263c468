// The shared optimiser over the free parameters of a model whose criterion works on all its
// parameters. ;Start= gives the start values, ;Rst= fixes or equates parameters and ;Cml:
// restricts them linearly (ParseRestrictionList, parameter_restrictions.h); the optimiser then
// searches over the free ones while the criterion keeps seeing the whole vector: the
// criterion of kFreeParameterCriterionCode expands the free parameters, evaluates the model's
// own code and carries the gradient and Hessian back to the free ones. An estimator calls
// SetUpFreeParameters with its start values, RunFreeParameterSearch in place of
// RunIterativeOptimizer, and InvertOverFreeParameters for the covariance of its Hessian.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The model code of the criterion over the free parameters (registered by dispatch).
inline constexpr int kFreeParameterCriterionCode = 61;

// How a parameter of the criterion follows from the parameter as the estimator reports it
// (and as ;Start=, ;Rst= and ;Cml: give it): unchanged, its reciprocal, its negative, its
// log-odds ln(p / (1 - p)), or a correlation's ln((1 + r) / (1 - r)).
enum class ReportedForm { kSame, kReciprocal, kNegated, kLogOdds, kCorrelation };

// One model's search: its criterion (code and the driver's data for it) over n parameters
// and the free count.
struct FreeParameterSearch {
  int code = 0;
  CriterionData data;
  int n = 0;
  int nfree = 0;
  // The fit's restrictions: the driver's own fixed parameters (set before SetUpFreeParameters)
  // and what SetUpFreeParameters reads from ;Rst=, ;Cml: and ;Start=.
  ParameterRestrictionTable restrictions;
  bool restricted = false;  // the optimiser works on fewer or other parameters than the n
  // Per parameter (1-based; empty: all kSame) the form the restrictions are stated in; the
  // search then runs over the reported parameters.
  std::vector<ReportedForm> reported;
  // Work of the criterion over the free parameters.
  std::vector<double> full, gradient, hessian, work;
};

// Reads ;Start=, ;Rst= and ;Cml: over the n start values b(1..n) (b: a base pointer with room
// for n + 2 values); b(1..nfree) become the free start values. false after a reported error
// (the restriction list, or error 46 when no parameter is left free).
bool SetUpFreeParameters(FreeParameterSearch& search, double* b);

// RunIterativeOptimizer from the free start values b(1..nfree) (b: room for n + 2 values),
// then b(1..n) := all n parameters at the estimates, as reported. F and status as the
// optimiser's. Unrestricted with no reported forms, the model's own criterion runs directly.
void RunFreeParameterSearch(FreeParameterSearch& search, double* b, double& F, int& status);

// The criterion of kFreeParameterCriterionCode over the free parameters theta: the model's
// criterion at the parameters they stand for.
void EvaluateFreeParameterCriterion(const CriterionRequest& request, Vec1<const double> theta,
                                    CriterionOutput& out, FreeParameterSearch& search);

// The criterion at all n parameters p(1..n) as reported: F, g (n + 3 values) and, with
// curvature asked for, the packed Hessian H (room for (n + 2)^2 values). err as the routine's.
void EvaluateReportedParameters(FreeParameterSearch& search, const CriterionRequest& request,
                                const double* p, double& F, double* g, double* H, int& err);

// The criterion's parameters b(1..n) from the reported p(1..n) (b may be p). false when a
// value lies outside its form's range.
bool CriterionFromReported(const FreeParameterSearch& search, const double* p, double* b);

// A covariance V (full n x n, by rows) of the reported parameters carried to the criterion's
// parameters at the reported p: V(j, k) times db(j)/dp(j) db(k)/dp(k).
void CovarianceToCriterionForm(const FreeParameterSearch& search, const double* p, double* V);

// H: the packed Hessian of all n parameters (room for (n + 2)^2 values). Inverted over the
// free parameters and expanded: H becomes the covariance of all n, a fixed parameter with no
// variance; full (n x n) with mode 1, packed otherwise. Unrestricted, the plain inversion.
// status 0, or 1 when the Hessian is singular (error `report` reported when above 0).
void InvertOverFreeParameters(const FreeParameterSearch& search, double* H, int mode, int report,
                              int& status);

}  // namespace tbk
