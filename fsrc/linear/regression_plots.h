// The plots REGRESS draws after a fit: the residual plot of ;Plot (against the observation
// number or date, or against a named variable; raw or, with ;Standardized, standardised by s
// and the leverage) and the stability tests of ;CUS and ;ALL (CUSUM and CUSUM of squares of
// the recursive residuals: the table by period and two plots with their 5 percent lines).
#pragma once

#include <span>
#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// What the fit left for the plots: y, the regressors (1-based, K), the coefficients (1-based,
// K), their covariance (1-based, K x K by rows) and the residual standard deviation s.
struct FittedRegression {
  int y = 0;
  std::vector<int> reg;
  int K = 0;
  std::vector<double> b;
  std::vector<double> V;
  double s = 0.0;
  bool perfect_fit = false;  // the least-squares core found no residual variation
};

inline constexpr int kMaxResidualPlotPoints = 25000;
inline constexpr int kMaxCusumObservations = 800;

// The residual plot's subject from the ;Plot text the pre-scan recorded (form words 1 and 4):
// 0 no plot; 1 against the observation number; above 1 the number of the variable named in
// "(name)" after ;Plot (ONE or a data variable). A name that is not found plots against the
// observation number.
int ResidualPlotSubject();

// The smallest and largest residual, their mean and standard deviation (sum of squared
// deviations / n, floored at 1e-6 so that a perfect fit gives 0.001).
struct ResidualSummary {
  double min = 0.0, max = 0.0, mean = 0.0, sd = 0.0;
};
ResidualSummary SummarizeResiduals(std::span<const float> e);

// The residual plot. against: 1 the observation number, above 1 a variable's number;
// standardized: residuals e / (s sqrt(1 - h)), h the leverage (1 - h not above 0 counts as 1).
// Nothing happens during an imputation pass or with output suppressed. More than 25,000
// observations: error 314, and no plot. texts: the command's plot texts, which take the plot's
// own title and subtitle where the command gave none.
void PlotRegressionResiduals(const FittedRegression& fit, int against, bool standardized,
                             PlotRequestBlockRecord& texts);

// The CUSUM and CUSUM-of-squares tests on the first 800 observations of the sample: the table
// and the two plots. The sample's observation count and the model code are the caller's again
// on every way out. Errors: 131 when no start sample of full rank exists; 1121 when fewer than
// two recursive residuals are left; 1122 when they do not vary (or the fit was perfect). Nothing
// happens during an imputation pass or with output suppressed. texts: the command's plot texts
// (each plot has its own title and footer).
void PlotCusum(const FittedRegression& fit, const PlotRequestBlockRecord& texts);

// The 5 percent constant of the CUSUM-of-squares lines for m recursive residuals.
double CusumOfSquaresConstant(int m);

}  // namespace tbk
