// The settings of the shared optimiser, the Hessian request word and the installed quadrature
// rules. Written by the estimation framework: DefaultsCommand copies the estimation defaults
// into OptimizerSettings at the start of every model command, the model pre-scan sets the
// method and overrides from the command's sub-commands, and the optimiser, its line search and
// the criterion dispatcher read them. Error reporting reads the iteration word (999 while the
// optimiser iterates: no message boxes then).
// Written by the estimation framework (fsrc/estimation).
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

// Method words of the optimiser.
inline constexpr int kMethodDfp = 3;
inline constexpr int kMethodNewton = 4;
inline constexpr int kMethodBhhh = 5;
inline constexpr int kMethodSteepestDescent = 6;
inline constexpr int kMethodBfgs = 7;
inline constexpr int kMethodAmoeba = 8;

// The value of the iteration word while the optimiser iterates.
inline constexpr int kOptimizerIterating = 999;

// Tries of one line search.
inline constexpr int kLineSearchTries = 20;

struct OptimizerSettingsRecord {
  int iteration_limit = 100;          // MAXIT
  int iteration_limit_override = -1;  // ;Maxit= of the command, applied when not negative
  int method = kMethodBfgs;  // 3 DFP, 4 Newton, 5 BHHH, 6 steepest descent, 7 BFGS, 8 Amoeba
  // The iteration word (IterationStateWord): 999 while the optimiser iterates, 0 otherwise.
  // Between model commands the pre-scan keeps its method-given flag in the same word (1 when
  // ;ALG= chose the method); the optimiser sets it when its iterations begin.
  int iteration_word = 0;
  int mxi_value = 10;                 // ;Mxi=: inner iteration limit of some estimators
  int auxiliary_option = 0;           // MET, COU, SHA, the ;Test/;Cls segment end, TSCS ;Model
  int current_iteration = 0;          // read by the trace and the convergence report
  int line_search_try = 0;            // try number of the running line search
  int output_level = 0;               // ;Output=n: 0 quiet .. 4 every line-search try
  double gradient_tolerance = 1e-6;   // TLG
  double function_tolerance = 0.0;    // TLF (below 1e-12: that test is off)
  double parameter_tolerance = 0.0;   // TLB (below 1e-12: that test is off)
  int information_criteria = 0;       // information criteria beyond AIC
  int simulation_replications = 100;  // draws of simulated models
  int ghk_replications = 100;         // replications of the GHK simulator
  double confidence_level = 0.95;
  double largest_utility = 100.0;  // largest utility in multinomial choice
  // The step word: the first trial step of a line search; the accepted step comes back in it
  // and it keeps its value from one search to the next.
  double step = 0.1;
  // The current convergence values of the last test: gradient norm, function change and
  // largest relative parameter change.
  Table<double, 3> convergence_values{};
  // 1 when the last search of the running model command that the user sees stopped without
  // meeting the convergence test (iteration limit, line search failure, a search stopped by
  // the user), 0 when it converged: the command loop clears it before the model routine and,
  // when it is 1 afterwards, makes a zero EXITCODE 1, so no model that did not converge
  // reports a clean exit. Searches the model runs for itself with its output suppressed (start
  // values, inner loops) and quiet searches leave it alone: their callers judge their stops.
  int unconverged_stop = 0;
  // While a driver settles its searches' outcome itself (SettledSearchScope): 1, and the stop
  // of the last search held back (0 none or converged, else its reason) with its limit.
  int settling = 0;
  int held_stop = 0;
  int held_limit = 0;
  // The output suppression the model command itself runs under (a procedure's quiet models),
  // set by the command loop: a search under suppression beyond it is an internal one.
  int model_output_suppressed = 0;
};

extern OptimizerSettingsRecord OptimizerSettings;

// The installed quadrature rules: Gauss-Laguerre nodes and weights with their count, and the
// non-negative half of the Gauss-Hermite rule with its half count. The optimiser's header
// shows the Laguerre count and twice the Hermite half count.
inline constexpr int kMaxLaguerrePoints = 68;
inline constexpr int kMaxHermiteHalfPoints = 48;

struct QuadratureRuleRecord {
  int laguerre_count = 20;
  Table<double, kMaxLaguerrePoints> laguerre_nodes{};
  Table<double, kMaxLaguerrePoints> laguerre_weights{};
  int hermite_half_count = 32;
  Table<double, kMaxHermiteHalfPoints> hermite_nodes{};
  Table<double, kMaxHermiteHalfPoints> hermite_weights{};
};

extern QuadratureRuleRecord CurrentQuadratureRule;

}  // namespace tbk
