// Fixed, equal and linearly restricted parameters of likelihood models, and two safe
// inverses. A model command may fix or equate its parameters with ;RST=list (a value fixes
// the next parameter, a name makes it free, equal names are one parameter, k_v / k_() /
// k_name cover k parameters), impose linear restrictions R b = q with ;CML:spec (the forms
// of ;Cls:), and give start values with ;Start=list; a driver may fix parameters of its own.
// ParseRestrictionList fills a fit's own ParameterRestrictionTable and returns the free parameters
// theta: under the list b(i) = theta(map(i)) or a fixed value, under linear restrictions
// b = Zt' theta + q0 with Zt an orthonormal basis of the null space of R (rows) and
// R q0 = q. MapToFreeParameters carries a vector, a gradient or a packed Hessian over to the
// free parameters; ExpandRestrictedParameters maps back. The table belongs to the fit that read
// it: the fit hands it to its criterion with the criterion's data, so that every evaluation,
// in the search or around it, states which parameters it is given.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

// The map holds this many parameters; a model with more takes no restrictions (error 819).
inline constexpr int kRestrictedParameterLimit = 150;

struct ParameterRestrictionTable {
  // The driver's own fixed parameters: numbers and values.
  std::vector<int> driver_fixed;
  std::vector<double> driver_values;
  // The variable slot of each coefficient, in parameter order, for the variable form of
  // ;CML:; empty: only the coefficient-number forms B(j) and Bj are read.
  std::vector<int> coefficient_variables;
  // Per parameter: > 0 the free parameter it equals, <= 0 fixed (-i: fixed_value(i)).
  std::array<int, kRestrictedParameterLimit + 1> map{};
  std::array<double, kRestrictedParameterLimit + 1> fixed_value{};
  int active = 0;  // 1 while the map is in force
  // Linear restrictions: J, n, n - J, Zt ((n - J) x n by rows), q0 (n), all 1-based.
  int J = 0;
  int n = 0;
  int nfree = 0;
  std::vector<double> Zt;
  std::vector<double> q0;
  std::array<EngineName, kRestrictedParameterLimit + 1> label{};
};
// The table of a fit that reads no restrictions (a criterion handed none).
const ParameterRestrictionTable& NoParameterRestrictions();

// The table a criterion's data points at, or none when it points at none.
const ParameterRestrictionTable& RestrictionsOrNone(const ParameterRestrictionTable* t);

// True while the table holds restrictions: the fixed-value map or linear restrictions.
bool RestrictionsInForce(const ParameterRestrictionTable& t);

// Expands the free parameters (mode 1) or their packed covariance (mode 2) to the full set
// under the table (ExpandRestrictedParametersWith, matrix_kernels.h).
void ExpandRestrictedParameters(const ParameterRestrictionTable& t, double* theta, double* out,
                                int n, int mode);

// b (n start values; work, its first nfree entries become theta), bfree (out: theta in its
// first nfree entries), nfree (out), status (0, or 1 after a reported error). metric: for a fit
// whose own parameters differ from the ones its table reports, how the rows of ;CML: state each
// parameter 1..n (index 0 unused): v > 0, a row's coefficient is on v*b; 0, on 1/b, which a row
// may only give alone (c/b = q is imposed as q b = c). Empty: every parameter as it is.
// t: the fit's table (its driver_fixed and driver_values, and coefficient_variables, as the
// driver set them; the rest is filled here).
void ParseRestrictionList(ParameterRestrictionTable& t, double* b, int n, double* bfree, int& nfree,
                          int& status, std::span<const double> metric = {});

// mode 0: X (b, n values) becomes theta; 1: X (a gradient in b) becomes the gradient in
// theta; 2: X (packed n x n) becomes the packed nfree x nfree matrix. W: work of X's size.
// Nothing happens without linear restrictions and with the map not in force.
void MapToFreeParameters(const ParameterRestrictionTable& t, double* X, int n, double* W, int nfree,
                         int mode);

// InvertPackedSymmetricMatrix with the same arguments; when A is singular, error 447 is
// reported, A := 1e6 I (packed; full n x n for mode 1) and status := 1. A caller that must not
// post the substitute reads status.
void InvertOrFallback(double& logdet, int n, double* A, double* work, int mode, int code,
                      int& status);

}  // namespace tbk
