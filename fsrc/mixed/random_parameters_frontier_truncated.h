// The truncated-normal and heteroscedastic stochastic frontier of the random-parameters driver
// (base type 22): y = x'b + v - S u with v ~ N(0, sv^2) and u ~ N+(mu(i), su(i)^2), the mean
// mu(i) = z'd over the mean list (equation 2) and ln(su(i)/sv) = h'g over ONE and the scale
// list of u (equation 3). Estimated in sv units: the coefficients of equations 1 and 2 are
// b/sv and d/sv, theta = 1/sv closes the vector; equation 3 is unit-free.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct RandomParametersModelRecord;
struct RandomParametersSample;
struct EstimationResult;

// The truncated/heteroscedastic frontier with random parameters: a mean list or a scale list
// of u (also the true random-effects frontier with a scale function of u, ;TRE;Hf2=list).
bool IsTruncatedFrontierForm(const RandomParametersModelRecord& M);

// The form above with variables (other than ONE) in the scale list of u.
bool HasScaleListOfU(const RandomParametersModelRecord& M);

// Its title: the true random-effects frontier's, the heteroscedastic frontier's with a scale
// list of u, else title (the truncation title).
int TruncatedFrontierTitle(const RandomParametersModelRecord& M, int title);

// One period at the frontier index a (x'b/sv), the mean index m (mu/sv) and the scale index c
// (ln su/sv), theta = 1/sv: ln f with its derivatives by a, m, c (d[0..2]) and theta; Eu and
// TE (when given) receive E[u|e] and E[exp(-u)|e] of the period.
double TruncatedFrontierPeriod(double S, double y, double a, double m, double c, double theta,
                               double* d, double& dtheta, double* Eu = nullptr,
                               double* TE = nullptr);

// The sample's regressor rows cut to the main list (equation 1) when the model has equations
// (the truncated frontier), else as they are; K1 holds KX on entry and their width on return.
std::vector<double> FrontierMainListColumns(const RandomParametersSample& S, int& K1);

// Start values from the previous plain FRONTIER run with a mean list (B: its coefficients,
// the mean list's, lambda and sigma; LMDA and S when B holds only the coefficients): the
// coefficients of the same variables in equations 1 and 2 times 1/sv, theta = 1/sv and
// ln lambda as the constant of equation 3 (682 when B is missing or lambda or sigma is not
// positive). With variables in the scale list of u, from the plain heteroscedastic run
// (;Het;Hfu=list, with the same lists): the scale function of u, halved when it is that of su^2,
// su0 = exp of its constant, equations 1 and 2 times 1/su0, theta = 1/su0 and ln(1/su0) added to
// the constant of equation 3. K0 the parameters set.
bool PreviousTruncatedFrontierStartValues(const RandomParametersModelRecord& M,
                                          std::vector<double>& b, int& K0);

// The reported parameterisation: equations 1 and 2 (and the scales of their random
// parameters) times sv, theta replaced by sv, by the delta method; equation 3 as estimated.
void ReportTruncatedFrontierScale(const RandomParametersModelRecord& M, std::vector<double>& b,
                                  std::vector<double>& V);

// The header rows of the efficiency distribution: s(u), s(v), the averages of E[u|e] and
// E[TE|e] over the kept periods at the individuals' conditional means of the random
// parameters, lambda and gamma. theta (estimated b) from the fit's vector.
std::vector<std::string> TruncatedFrontierHeaderRows(const RandomParametersModelRecord& M,
                                                     const RandomParametersSample& S,
                                                     const std::vector<double>& estimated,
                                                     double& su, double& sv);

// The labels and headings of equations 2 and 3 and of sigma(v); the scalars S (sigma) and
// LMDA (lambda) from s(u) and s(v).
void TruncatedFrontierLabels(const RandomParametersModelRecord& M, EstimationResult& r);
void AddTruncatedFrontierScalars(double su, double sv, EstimationResult& r);

}  // namespace tbk
