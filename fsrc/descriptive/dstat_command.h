// DSTAT: the descriptive table of the variables of ;Rhs= over the current sample, or of the
// columns of a named matrix: mean, standard deviation, minimum, maximum, valid cases and
// missing values per variable, weighted by ;Wts= (scaled so the weights sum to the number of
// observations with a valid weight, or as given with the ",N" form), with the skewness and
// kurtosis line of ;All, the normality test of ;Normal, the autocorrelation of ;AR1, the
// value counts of ;Values, the tests of zero mean of ;Conf (;CLEVEL=, ;SEM(T)), fixed digits
// (;FIX) and definitions (;DEF). Stores LASTDSTA (K x 8), writes the CSV lines to an open
// export file, then runs the correlation step (CORR), the percentile tables (;Quantiles,
// QUAN) and the box-and-whisker plot (;BoxPlots, BOXP: range_plot.h). ;Str=v hands the
// command to the tables by strata (stratified_descriptives.h).
#pragma once

#include "fsrc/core/records/model_command.h"

#include <string>
#include <vector>

namespace tbk {

// The command routine (model verb DSTAT, after the model pre-scan).
void RunDescriptiveStatistics(ModelCommandRecord& command);

// The 12-character text of a table number, its form chosen by magnitude: 3 as "3.0",
// 12345678 without a decimal point, 1.5 as "1.5" (trailing zeros blanked), tiny or huge
// values in exponent form; right-justified.
std::string FormatNumberByMagnitude(double value);

// The first-order autocorrelations (lag products of the deviations from the mean over their
// sum of squares) of the variables of the last DSTAT, in list order.
const std::vector<double>& LastAutocorrelations();

}  // namespace tbk
