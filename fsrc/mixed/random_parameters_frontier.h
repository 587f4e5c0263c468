// The stochastic frontier forms of the random-parameters driver: the linear model's frontier
// forms (a half-normal inefficiency u with logistic or Student t noise v, the forms 13 and 14
// that FRONTIER;Model=L and ;Model=S run as), the wrong-skew check of the least-squares
// residuals that every frontier form runs before its optimisation, and the frontier rows of
// the results (header rows, labels, scalars).
//
// The linear frontier is y = b'x + v - S u (S = +1 production, -1 cost): its constant is the
// random parameter with the one-sided draw w = -S |z|, so the constant of a draw is
// b0 + sigma(u) w. sigma(u) is estimated as its logarithm (the scale of the random constant),
// sigma(v) (and nu, half the degrees of freedom of the t) close the parameter vector.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct RandomParametersModelRecord;
struct EstimationResult;

inline constexpr int kLogisticFrontierForm = 13;
inline constexpr int kStudentFrontierForm = 14;

// The linear frontier form of a REGRESS command (its form word 3): 13, 14, or 0.
int LinearFrontierFormWord();

// At entry, for base type 6 in a frontier form: the form, the sign, an even number of Halton
// draws and the ;FCN text "ONE(H)$" written behind the command. Returns the position of that
// text (the first character after "FCN="); 0 when the command is not a linear frontier.
int SetUpLinearFrontier(RandomParametersModelRecord& M);

// The start scalars of an earlier run: SIGMAU and SIGMAV must be positive (else the message
// that names the missing one, and false: the command ends); DF is taken when found and above
// 4, else 25.
bool ReadLinearFrontierStartScalars(RandomParametersModelRecord& M);

// The start values after the least-squares start (b[1..KX], sigma in the tail): the scale of
// the random constant ln sigma(u), the tail sigma(v) and, for the t, DF/2.
void PlaceLinearFrontierStartValues(const RandomParametersModelRecord& M, std::vector<double>& b);

// The wrong-skew box for the sign S and the sum of the cubed least-squares residuals m3: the
// lines when S m3 > 0, else none.
std::vector<std::string> FrontierSkewBox(double S, double m3);

// The check itself over the least-squares residuals e = y - b'x (y and x as loaded, KX values
// per row): writes the box; 1 when the skew is wrong, else 0. Estimation goes on either way.
int CheckFrontierResidualSkew(double S, const std::vector<double>& y, const std::vector<double>& x,
                              int KX, const double* b);

// The least-squares coefficients (1..KX; zeros when X'X is singular) of y on x (KX values per
// row), for the check above.
std::vector<double> LeastSquaresCoefficients(const std::vector<double>& y,
                                             const std::vector<double>& x, int KX);

// The header rows of the logistic (13) and Student t (14) frontiers from the reported
// estimates b (1..K) and their covariance V (K x K by rows, 1-based).
std::vector<std::string> LinearFrontierHeaderRows(int form, const std::vector<double>& b,
                                                  const std::vector<double>& V, int K);

// The table's labels and headings of the linear frontier forms (in place of the linear
// model's), and, for the t, the degrees-of-freedom parameter dropped from the table and the
// stored B.
void LinearFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r);
void DropLastTableParameter(EstimationResult& r);

// SIGMAU, SIGMAV (and DF for the t) from the reported estimates b (1..K, K counting nu).
void StoreLinearFrontierScalars(const RandomParametersModelRecord& M, const std::vector<double>& b);

// ---- the half-normal frontier (base type 15) ----
// Estimated in (beta/sigma and the random parameters' blocks in the same units,
// theta = 1/sigma, lambda = su/sv): a period's density at the index a = x'(beta/sigma) is
// ln 2 + ln theta + ln phi(z) + ln Phi(-S lambda z), z = theta y - a.

// The half-normal frontier of the random-parameters and latent-class forms (not the
// exponential, normal-Rayleigh, time-varying, closed-skew-normal or common-effect forms).
bool IsFrontierHalfNormal(const RandomParametersModelRecord& M);

// The exponential frontier (;Model=E) with no other one-sided or panel form.
bool IsFrontierExponential(const RandomParametersModelRecord& M);

// One period of the exponential frontier in (beta/sv, theta = 1/sv, delta = theta(u) sv):
// with X = S (theta y - a), ln f = ln Phi(-(X + delta)) + (delta/2 + X) delta + ln delta +
// ln theta (ln Phi exact in its lower tail); derivatives by a, theta and delta.
double FrontierExponentialPeriod(double S, double y, double a, const double* tail, double& dlda,
                                 double* dtail);

// One period: ln f with its derivatives by a, theta and lambda.
double FrontierHalfNormalPeriod(double S, double y, double a, const double* tail, double& dlda,
                                double* dtail);

// One period of the half-normal frontier in its two standard deviations (the latent-class
// form under ;Rst=): coefficients on the scale of the data, tail = (sigma(v), sigma(u)); with
// theta = 1/sqrt(su^2 + sv^2), lambda = su/sv and e = S (y - a): ln 2 + ln theta +
// ln phi(max(theta e, -7)) + ln Phi(max(-lambda theta e, -7)), its derivatives by a and the
// tail, and the inefficiency estimate E[u|e] (second).
double FrontierDeviationsPeriod(double S, double y, double a, const double* tail, double& dlda,
                                double* dtail, double* second = nullptr);

// The same with the mean of u (the latent-class form of ;Model=T): tail = (mu, sigma(v),
// sigma(u)), mu the mean of u over sigma lambda; with z3 = lambda mu + theta e,
// z2 = mu - lambda theta e and z1 = sqrt(1 + lambda^2) mu (each held above -7):
// ln theta + ln phi(z3) + ln Phi(z2) - ln Phi(z1), its derivatives by a and the tail, and
// E[u|e] (second).
double FrontierTruncatedDeviationsPeriod(double S, double y, double a, const double* tail,
                                         double& dlda, double* dtail, double* second = nullptr);

// The frontier's latent classes with the mean of their truncated u (;Model=T).
bool IsFrontierTruncationMean(const RandomParametersModelRecord& M);

// The previous run's coefficient of variable v: B in the order of the command's Rhs list, or,
// when B is the one a random-parameters fit stored last, in that fit's order (nonrandom
// first); 0 when the list or B does not hold it.
double PreviousCoefficient(const std::vector<double>& B, int v);

// Keeps the B a random-parameters fit stored and the variable of each of its first
// coefficients, for PreviousCoefficient.
void KeepRandomParametersCoefficientOrder(const std::vector<double>& B,
                                          const std::vector<int>& variables);

// Start values from the previous FRONTIER run: its coefficients (B, in the command's list
// order) by variable, sigma (the scalar S) and lambda (LMDA), put on the estimation scale.
// 682 when B is shorter than KX, 702 when sigma is not positive. K0 the parameters set.
bool PreviousFrontierStartValues(const RandomParametersModelRecord& M, std::vector<double>& b,
                                 int& K0);

// The variance components' rows: of sigma(u) and sigma(v), and of sigma and lambda.
std::vector<std::string> FrontierVarianceComponentRows(double su, double sv);
std::vector<std::string> FrontierVarianceRows(double sigma, double lambda);

// The random-parameters frontiers estimated in (beta/sigma, theta = 1/sigma, a second
// asymmetry parameter): the half normal and the exponential.
bool IsFrontierHalfNormalOrExponential(const RandomParametersModelRecord& M);

// The title of the header box: the exponential frontier's (23), else title.
int FrontierTitleNumber(const RandomParametersModelRecord& M, int title);

// The header rows of the frontier forms after the generic ones (the variance components, the
// cost row), from the reported b (sigma at K - 1, lambda at K).
std::vector<std::string> FrontierHeaderRows(const RandomParametersModelRecord& M,
                                            const std::vector<double>& b);

// ln Phi(v) and phi(v)/Phi(v) (mills), exact through the lower tail.
double LogNormalCdfTail(double v, double& mills);

// The frontiers' headings of the coefficients, the random constant and its scale.
void FrontierBlockHeadings(const RandomParametersModelRecord& M, EstimationResult& r);

// The labels and headings of the half-normal and exponential frontiers over the generic ones,
// and their scalars (S and LMDA; S = sigma(v) and THETA for the exponential).
void FrontierHalfNormalLabels(const RandomParametersModelRecord& M, EstimationResult& r);
void AddFrontierScalars(const RandomParametersModelRecord& M, const std::vector<double>& b,
                        EstimationResult& r);

}  // namespace tbk
