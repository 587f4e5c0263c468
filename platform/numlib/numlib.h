// The numerical library adapter: the distribution and special-function routines the engine
// once took from a closed numerical library, here computed by Boost.Math. One function per
// library routine, named for what it computes. Every call is total: Boost runs under a
// policy that never throws, and arguments outside a routine's domain give the documented
// limiting value (or NaN where no value makes sense) instead of an exception.
#pragma once

namespace tbk::numlib {

// Standard normal distribution function Phi(x) (the library's DNORDF).
double NormalDistribution(double x);

// Standard normal quantile Phi^-1(p) (DNORIN); -inf/+inf at p = 0/1, NaN outside [0, 1].
double NormalInverse(double p);

// Digamma function psi(x) (DPSI); NaN at the poles x = 0, -1, -2, ...
double Psi(double x);

// F distribution function P(F <= x) with df1 and df2 degrees of freedom (DFDF);
// 0 for x <= 0, NaN when a degree of freedom is not positive.
double FDistribution(double x, double df1, double df2);

// ---- least squares, triangular inverse, symmetric eigenvalues and the t quantile (Eigen and
// Boost.Math). Arrays here are 0-based; matrices are column by column with the leading
// dimension given.

// Least squares of z (n values) on the n x k matrix a (column by column, leading dimension
// n) by Householder QR with column pivoting and tolerance 0 (DL2BRR): coef(0..k-1) in the
// unpivoted column order; rank, the number of nonzero pivots; r, the k x k upper-triangular
// factor of the pivoted columns (column by column, leading dimension ldr); perm(j), the
// 0-based original column in pivoted position j. Returns 0, or 1 when n < 1 or k < 1.
int HouseholderLeastSquares(const double* a, int n, int k, const double* z, double* coef, int& rank,
                            double* r, int ldr, int* perm);

// The inverse of the k x k upper-triangular r (column by column, leading dimension ld), in
// place (DLINRT); returns 1 and leaves r unchanged when a diagonal element is 0.
int InvertUpperTriangular(double* r, int k, int ld);

// The singular value decomposition of the n x k matrix a (column by column, leading
// dimension lda) by Eigen's Jacobi SVD (DLSVRR without the left vectors): s(0..k-1) the
// singular values, largest first (the last k - n zero when n < k); v, the k x k right
// singular vectors (column j belongs to s(j); column by column, leading dimension ldv);
// rank, the number of singular values above tolerance (absolute). Returns 0, or 1 when n < 1
// or k < 1.
int SingularValueDecomposition(const double* a, int n, int k, int lda, double tolerance, int& rank,
                               double* s, double* v, int ldv);

// The eigenvalues, ascending, of the symmetric n x n matrix whose lower triangle is packed
// by rows in packed (n(n+1)/2 values), into values(0..n-1).
void SymmetricEigenvalues(const double* packed, int n, double* values);

// The quantile of Student's t distribution with df degrees of freedom at probability p
// (DTIN); NaN when p is outside (0, 1) or df is not positive.
double StudentTInverse(double p, double df);

// Poisson probability P(Y = k) for the mean theta (DPOIPR); 0 for k < 0, NaN for theta < 0.
double PoissonProbability(int k, double theta);
// Poisson distribution function P(Y <= k) (DPOIDF); 0 for k < 0, NaN for theta < 0.
double PoissonDistribution(int k, double theta);

// Beta distribution function P(X <= x) with shapes a, b > 0 (DBETDF), and its inverse
// (DBETIN) for 0 <= p <= 1; NaN outside the domain.
double BetaDistribution(double x, double a, double b);
double BetaInverse(double p, double a, double b);

// A source of uniforms on (0, 1) and of standard normals for the deviate routines below, so
// that the caller's own generator (and its seed) drives every draw.
using UniformSource = double (*)();
using NormalSource = double (*)();

// A gamma deviate of shape a > 0 and scale 1 (DRNGAM), by Marsaglia and Tsang's squeeze
// method (shape below 1 boosted by U^(1/a)); NaN for a <= 0.
double GammaDeviate(double a, UniformSource uniform, NormalSource normal);

// A beta deviate with parameters a, b > 0 (DRNBET), as G_a / (G_a + G_b); NaN otherwise.
double BetaDeviate(double a, double b, UniformSource uniform, NormalSource normal);

}  // namespace tbk::numlib
