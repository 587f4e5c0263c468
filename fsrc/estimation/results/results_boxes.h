// The summary above a least-squares coefficient table, assembled in OutputPageBuffer and
// written out by the coefficient table: the least-squares results box (the dependent
// variable's mean and deviation, sample and model size, residual sum of squares, fit, the
// overall F test, and on request the log likelihood and information criteria, then the
// diagnostics the estimator recorded), or, for a plain ordinary least-squares fit with a
// constant, the open table with its analysis of variance.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/estimation/records/table_state.h"

namespace tbk {

// The diagnostic blocks of the box: each estimator fills its own and hands it to the box.
struct LeastSquaresBoxWordsRecord {
  int dw_switch = 0;  // 1: the Durbin-Watson block (type 7: the overidentifying count)
  double dw = 0.0;
  double rho = 0.0;
  int restriction_switch = 0;  // 1: a restricted fit's F test
  int restriction_count = 0;   // J
  int restriction_df = 0;
  double restriction_f = 0.0;
  double restriction_p = 0.0;
  int white_switch = 0;   // White / HC covariance
  int robust_switch = 0;  // the other robust-covariance switch
  int newey_west_periods = 0;
  double breusch_pagan = 0.0;
  int breusch_pagan_df = 0;
  int two_step = 0;             // covariance corrected for a two-step estimator
  int no_constant = 0;          // 1: no ONE among the regressors
  double log_likelihood = 0.0;  // the estimator's own log likelihood (negative weight word)
  int previous_test = 0;        // ;Test:(PR...): F test against the previous model
  int dfc_switch = 0;           // ;DFC (type 5 degrees of freedom)
  int reset_switch = 0;         // ;RESET: the RESET test line of the table
  double reset_statistic = 0.0;
  double reset_p = 0.0;
};

// Types of the box: 1 ordinary .. 7 limited-information maximum likelihood.
inline constexpr int kOrdinaryLeastSquares = 1;

// Builds the box (or hands over to the analysis-of-variance table) in OutputPageBuffer.
void PrintLeastSquaresResultsBox(int K, const EngineName& lhs, double mean, double sd, double r2,
                                 double s, double N, int type,
                                 const LeastSquaresBoxWordsRecord& words);
// The open table with the analysis of variance.
void PrintLeastSquaresAnovaTable(int K, const EngineName& lhs, double mean, double sd, double r2,
                                 double s, double N, const LeastSquaresBoxWordsRecord& words);

// True when the box would hand over to the analysis-of-variance table.
bool LeastSquaresAnovaApplies(int K, double r2, double s, double N, int type,
                              const LeastSquaresBoxWordsRecord& words);

// Writes lines framed by "+---+" rules and "| ... |" sides, width characters wide.
void WriteFramedBox(const std::vector<std::string>& lines, std::size_t width);

// Adds a line (at most 50 characters) at the foot of the least-squares box that ends the page
// buffer, above its closing rule.
void AddLeastSquaresBoxLine(const std::string& text);

}  // namespace tbk
