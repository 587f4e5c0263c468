// The least-squares core: the weighted least-squares routine that REGRESS and about twenty
// other estimators call for a fit or for start values. It walks the current sample up to
// three times (sums and means; centred moments, variation checks and the stored rows of a
// small problem; residual variance), optionally transforming the dependent variable first
// (indicator of a category, empirical logit or probit of a proportion, midpoint of a
// grouped-data cell) and screening out observations at limits. Small unweighted problems
// are solved by Householder QR with column pivoting; larger or weighted ones through the
// normal equations with a Crout LU decomposition (DecomposeLu / SolveLu).
//
// Arrays are base pointers with p[1] the first element (Table::base()).
#pragma once

#include <functional>

namespace tbk {

inline constexpr int kLeastSquaresMaxRegressors = 150;
inline constexpr int kLeastSquaresMaxStoredValues = 33000;  // small-problem data matrix
inline constexpr int kLeastSquaresMaxStoredRows = 6000;

struct LeastSquaresObserverRecord;

// The request a caller fills and hands to ComputeLeastSquares, and reads afterwards.
struct LeastSquaresRequestRecord {
  LeastSquaresObserverRecord* observer = nullptr;  // the caller's pass-3 observer, or none
  double weight_scale = 1.0;                       // w = X(weight variable) * weight_scale
  double lower_limit = -1e30;  // types 0, -1: multiplier of the lower limit; binary: sum 1 out
  double upper_limit = 1e30;   // types 0, -1: multiplier of the upper limit; binary: sum 2 out
  double mean_z = 0.0;         // out: weighted mean of the (transformed) dependent variable
  double sd_z = 0.0;           // out: its standard deviation
  double sum_weights = 0.0;    // out
  double s2 = 0.0;             // out: residual variance (type -1: weight strictly inside)
  double s = 0.0;              // out
  double r2 = 0.0;             // out; -1 after a collinearity failure
  int dependent = 1;           // variable number of y (1 = ONE)
  int weight_variable = 1;     // 1 = unweighted
  int k = 0;                   // regressors, 1..150
  int lower_variable = 1;      // types 0, -1: lower-limit variable; 1-5: proportions switch;
                               // below -1: the selecting variable
  int upper_variable = 1;      // types 0, -1: upper-limit variable; 1-5: second variable;
                               // below -1: the value the selecting variable must have
  int transformation = 0;      // -1, 0 (and below), 1 to 6
};

// The shared words of other estimators the core reads: the form word (2 = complementary
// log-log for the probit-form proportions), the grouped-data limits (type 6) and the
// selection set-up that makes a type-4 request skip observations. Their owners set them;
// the defaults leave every transformation in its plain form.
struct LeastSquaresInputsRecord {
  int model_form_word = 0;
  int grouped_limit_count = 0;
  double grouped_limits[52] = {};  // t(1..count+1)
  int selection_in_force = 0;      // 1: type 4 skips observations whose indicator is <= 0.5
  int selection_indicator = 0;     // variable number of the selection indicator (method -2 too)
};

// A caller that walks the fit's observations again right after it (REGRESS's residuals) can
// ride on pass 3 instead. A large sample read from the rows is cut into fixed blocks of
// observations whose sums are formed apart (on several threads) and added in block order:
// start(blocks) comes first, on the calling thread, with the number of blocks; then pass3 gets
// each block's observations in sample order, a piece at a time: the block's number (0 ..
// blocks-1), n observations with their weights w[0 .. n-1], values z[0 .. n-1] and regressor
// values x (observation r's K values at x[r*K .. r*K + K-1], in working order: the first ONE
// moved last), with the coefficients in working order (coefficients[1..K]). Calls for
// different blocks may come at once from different threads; the observer keeps each block's
// sums apart and adds them in block order. complete tells afterwards whether pass 3 read every
// observation of the sample straight from the data rows and handed each over, none left out.
// The caller owns the record, points its request at it for the call and clears it after.
struct LeastSquaresObserverRecord {
  std::function<void(int blocks)> start;
  std::function<void(int block, const double* coefficients, int n, const double* w, const double* z,
                     const double* x)>
      pass3;
  int seen = 0;           // out: observations handed over
  bool complete = false;  // out
};

// Least squares of request.dependent on regressors(1..K) over the current sample; the results
// go back into the request's "out" fields.
// means, stddevs, crossproducts, coefficients: K doubles; covariance: room for K*K doubles,
// full by rows on return, in the caller's order (crossproducts stay in working order).
// status: 0 success; -2 perfect fit accepted (only while CurrentCommandNumber is -1); 1 a
// failure already reported. The regressor list is back in the caller's order on success.
void ComputeLeastSquares(LeastSquaresRequestRecord& request, int* regressors, double* means,
                         double* stddevs, double* crossproducts, double* covariance,
                         double* coefficients, int& status);

// Crout LU decomposition with implicit row scaling and partial pivoting of the n x n matrix a
// (by rows), in place; pivots(i) is the row interchanged with row i. status 1 when a row is
// entirely zero (the routine stops at once), else 0.
void DecomposeLu(double* a, int n, int* pivots, int& status);
// Solves with the factors of DecomposeLu; b is left unchanged, x receives the solution.
void SolveLu(const double* lu, int n, const int* pivots, double* b, double* x);

// The private work storage back to its empty state (workspace reset and tests).
void ResetLeastSquaresWork();

}  // namespace tbk
