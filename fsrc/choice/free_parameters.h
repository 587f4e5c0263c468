#pragma once
// The parameters of a choice model's fit under ;Rst= and ;Cml: (or ;Start= alone): the
// optimiser moves the nfree free ones, the criterion forms its sums over all n, and the sums
// and the results are carried between the two.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// True while the fit's restrictions t leave the optimiser other parameters than the n full
// ones (fewer, fixed or linearly restricted).
bool ParametersRestricted(const ParameterRestrictionTable& t, int nfree, int n);

// A criterion's parameters: b, g and H (base pointers: element 1 the first; H packed) over all
// n. Without restrictions they are the optimiser's own (out's gradient and Hessian filled in
// place); with them b is the full vector expanded from the free values under the fit's
// restrictions, and g and H have room for the full sums, carried back by MapBack.
struct FreeParameters {
  const ParameterRestrictionTable* table = nullptr;
  bool restricted = false;
  std::vector<double> b_full, g_full, H_full, work;
  const double* b = nullptr;
  double* g = nullptr;
  double* H = nullptr;

  FreeParameters(const ParameterRestrictionTable& t, Vec1<const double> b_free,
                 CriterionOutput& out, int n);

  // Whether a criterion over n parameters can be formed for the optimiser's nfree free ones: a
  // sample ready for it and 1 <= nfree <= n. Otherwise out.err := kCriterionNotComputable.
  static bool Formable(bool ready, int nfree, int n, CriterionOutput& out);

  // g and H (when asked) back to the nfree free parameters of out; packed, when given, holds
  // the packed outer products of the scores (order n), carried to the free parameters in place
  // with room made for the work. Nothing to do without restrictions.
  void MapBack(CriterionOutput& out, int n, int nfree, bool curvature,
               std::vector<double>* packed = nullptr);
  // The block sums over all n parameters: F, g and H (when asked) into out, carried back, and
  // the sums beside them, when packed is given, taken as the outer products of the scores.
  void TakeBlockSums(const CriterionBlockSums& total, CriterionOutput& out, int n, int nfree,
                     bool curvature, std::vector<double>* packed);
};

// The estimates b[1..nfree] and their covariance V (nfree x nfree, by rows) of a fit over the
// free parameters, carried to all n parameters under the restrictions t: b the full vector
// (nullptr: b left alone), V n x n by rows, where a fixed parameter has no variance. work:
// scratch of V's size.
void ExpandFreeEstimates(const ParameterRestrictionTable& t, int nfree, int n, double* b, double* V,
                         double* work);

// The covariance of a fit over the nfree free parameters at its estimates b, where a singular
// curvature is replaced as InvertOrFallback does (singular := its report): criterion `code` on
// `data` evaluated there with its curvature, F := the criterion, V := the inverse (room for
// `big` values), then b and V carried to all n parameters under restrictions. False, nothing
// reported, when the criterion cannot be computed there.
bool FallbackCovarianceAtEstimates(const ParameterRestrictionTable& t, int code,
                                   const CriterionData& data, int nfree, int n, std::size_t big,
                                   std::vector<double>& b, std::vector<double>& V, double& F,
                                   int& singular);

// Vr := J V J' (n x n by rows, Vr[1..n*n]; Vr has the room) for the Jacobian J (n x n by
// rows) of the reported parameters with respect to the estimated ones and their covariance V
// (n x n by rows). Each element sums over the nonzero J(i, k) in order.
void ReportedCovariance(const std::vector<double>& J, const std::vector<double>& V, int n,
                        std::vector<double>& Vr);

// The leading m x m block (the first m parameters, by rows, 1-based) of the n x n covariance V.
std::vector<double> LeadingBlock(const std::vector<double>& V, int n, int m);

// ;Start=, ;Rst= and ;Cml: over the n start values b[1..n] (b: room for `room` values, which
// the restrictions use as work), read into the fit's table t: nfree := the free count and
// b[1..nfree] := the free start values. False after a reported error (error 46 when no
// parameter is left free).
bool ReadFreeStartValues(ParameterRestrictionTable& t, double* b, int n, std::size_t room,
                         int& nfree);

// A parameter the driver fixes itself (1-based number, value), as ;Rst= would fix it.
struct DriverFixedParameter {
  int number = 0;
  double value = 0.0;
};

// ;Start=, ;Rst= and ;Cml: over the n start values b[1..n] with the parameters the driver fixes
// itself, read into the fit's table t (b's size is the room the restrictions use as work):
// nfree := the free count, and b := the free start values b[1..nfree], zero everywhere else.
// False after the restriction list's reported error; a fit with no parameter left free
// (nfree < 1) is the caller's to report.
bool TakeFreeStartValues(ParameterRestrictionTable& t, std::vector<double>& b, int n,
                         std::span<const DriverFixedParameter> fixed, int& nfree);

// The end of a fit over the nfree free parameters once their covariance V (nfree x nfree by
// rows, with room for n x n) is settled: the exit code "finished", LMSTAT from the search's
// final gradient and V, then b and V carried to all n parameters (ExpandFreeEstimates).
void FinishFreeParameterFit(const ParameterRestrictionTable& t, const std::vector<double>& gradient,
                            int nfree, int n, std::vector<double>& b, std::vector<double>& V);

// The same for a fit whose inverse curvature H over the nfree free parameters is packed (as
// InvertPackedSymmetricMatrix leaves it): LMSTAT from the gradient g and H, then b and H carried
// to all n parameters, H unpacked (n x n by rows). work: scratch of H's size.
void FinishPackedFreeParameterFit(const ParameterRestrictionTable& t, std::vector<double>& g,
                                  int nfree, int n, std::vector<double>& b, std::vector<double>& H,
                                  std::vector<double>& work);

// The search by the shared optimiser for criterion `code` on `data` over the nfree free
// parameters from b[1..nfree], by `method` (none: the method in force): b := its estimates and,
// when F is given, F := the criterion there. False when the search fails.
bool SearchFreeParameters(int code, const CriterionData& data, std::optional<int> method, int nfree,
                          std::vector<double>& b, double* F = nullptr);

// The covariance of a fit over the nfree free parameters at its estimates b: criterion `code`
// on `data` evaluated there with its curvature, which is inverted. H := the inverse (nfree x
// nfree, by rows) and g := the gradient, each with room for `big` values; F := the criterion.
// False, with the exit code set, when the criterion cannot be computed there (error
// failure_error reported first, unless 0) or the curvature is singular (error 143).
bool InvertCurvatureAtEstimates(int code, const CriterionData& data, int nfree, std::size_t big,
                                const std::vector<double>& b, std::vector<double>& H,
                                std::vector<double>& g, double& F, int failure_error);

}  // namespace tbk
