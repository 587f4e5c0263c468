// Instrumental-variable estimation for REGRESS: two-stage least squares (2SLS;Lhs=y;Rhs=..;
// Inst=..$), limited-information maximum likelihood (LIML;Lhs=y,y1..;Rhs=..;Inst=..$) and the
// Wu test of exogeneity (REGRESS;...;Inst=..;Wut$). The first stage inverts
// the instruments' own cross-product Z'Z (a perfect first-stage fit is no failure), the second
// regresses y on the first-stage fits x^ = Pi'z; the residuals use the regressors themselves.
// Arrays are 1-based (p[1] the first element), as in the rest of the family.
#pragma once

#include <vector>

namespace tbk {

// The first stage of a two-stage least-squares fit, held by the command for the steps that use
// the fitted regressors (the robust covariance, the cluster scores, AR(1), ;Cls:).
struct InstrumentalFitRecord {
  int K = 0;                       // regressors
  int m = 0;                       // instruments
  std::vector<double> projection;  // P = X'Z (Z'Z)^-1, K x m by rows, 0-based
  std::vector<double> inverse;     // (X^'X^)^-1, K x K by rows, 0-based
};

// The outcome of the estimator.
enum class InstrumentalOutcome { kFitted, kFailed, kNotIdentified };

// Two-stage least squares of y on reg(1..K) with instruments inst(1..m), weights
// X(wv) * scale, over the current sample: b (K), and the first stage. kFailed: Z'Z or X^'X^
// is singular; kNotIdentified: fewer instruments than regressors (nothing estimated).
InstrumentalOutcome EstimateTwoStageLeastSquares(int y, const int* reg, int K, const int* inst,
                                                 int m, int wv, double scale,
                                                 std::vector<double>& b,
                                                 InstrumentalFitRecord& first_stage);

// Limited-information maximum likelihood of y on the included endogenous variables y1(1..G)
// and the included exogenous regressors x1(1..K1), with the instruments inst(1..m)
// (unweighted): z becomes the instruments followed by every x1 not among them. b (K1 + G) and
// the unscaled covariance V (K1 + G square, by rows, 1-based) in the order [x1, y1]; lambda
// the smallest root of W0^-1 W1; overidentifying the count m' - G - K1. Reports error 790
// (or 143) and returns false when the model cannot be estimated.
bool EstimateLimlCoefficients(int y, const int* y1, int G, const int* x1, int K1,
                              std::vector<int>& z, std::vector<double>& b, std::vector<double>& V,
                              double& lambda, int& overidentifying);

// The White covariance of LIML (;Het, ;HC1), the sandwich of the k-class estimator with k the
// smallest root lambda: V = A^-1 (sum e^2 x~ x~') A^-1, x~ = r - lambda (r - Pi'z) the rows
// r = reg(1..K) less lambda times their residuals on the instruments z(1..m'), A^-1 the unscaled
// covariance of EstimateLimlCoefficients (K x K by rows, 1-based), e = y - r'b; times n/(n - K)
// for HC1. V is K x K by rows, 1-based. False when Z'Z is singular.
bool ComputeLimlRobustCovariance(int y, const int* reg, int K, const std::vector<int>& z,
                                 double lambda, const std::vector<double>& a_inverse,
                                 const std::vector<double>& b, bool hc1, std::vector<double>& V);

// The fitted regressor row of the current observation under the first stage:
// out(k) = sum_j P(k, j) X(inst(j)).
void FittedRegressorRow(const InstrumentalFitRecord& first_stage, double* out, const int* inst);

// The Wu test after the ordinary fit with residual sum of squares ss0: the regressors not
// among the instruments (T) are added as their first-stage fits. Reports error 791 and
// returns false when the test cannot be made; else F, its degrees of freedom, its P-value and
// the first tested variable.
struct WuTestResult {
  double F = 0.0;
  double P = 1.0;
  int df1 = 0;
  int df2 = 0;
  int first = 0;  // variable number of the first regressor tested
};
bool ComputeWuTest(int y, const int* reg, int K, const int* inst, int m, int wv, double scale,
                   double n, double ss0, WuTestResult& result);
// The Wu test box, line by line.
void WriteWuTestBox(const WuTestResult& result);

// The instrument listing under the results box in the page buffer (jackknife: the heading
// of the JIVE estimators).
void ListInstrumentsUnderBox(const int* inst, int m, bool jackknife = false);

}  // namespace tbk
