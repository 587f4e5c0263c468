// The step-hazard form of the parametric survival models (three left-hand variables, or
// ;Pds=): each individual's history is a run of records, record r covering (t_(r-1), t_r] with
// its own covariates, so the hazard steps between records. The log likelihood of a run is the
// sum over its records of ln S(t_(r-1)) - ln S(t_r), plus the log hazard at the last record's
// end when it is a failure. The Weibull and exponential models (also with gamma heterogeneity),
// the logistic and the Gompertz models take this form.
#pragma once

#include <string>
#include <vector>

namespace tbk {

struct SurvivalModelSetup;

// Where the records of an individual are counted: the variable whose value in the run's first
// row gives the count (variable > 0), or a fixed count per individual.
struct StepHazardRecords {
  int variable = 0;
  int fixed = 0;
};

// The start regression of the step-hazard form: least squares of the last record's y (ln t;
// for the Gompertz model the log of its duration) on its covariates, over the individuals.
struct StepHazardStart {
  std::vector<double> coef;  // 1-based
  double s = 1.0;            // the residual standard error
  double r2 = 0.0;           // its R-squared
  double ybar = 0.0, sdy = 0.0;
  std::vector<double> xbar;  // 1-based, means over the individuals
  int records = 0, individuals = 0;
  int skipped = 0;  // individuals whose run met missing data under SKIP
};

// Reads the sample's rows into m as records (m.y, m.d, m.w = 1, m.x; m.run_first the first
// record of each individual and a closing entry), checking each run (errors 560, 558 or 275,
// 559, 561), and fits the start regression (130, 135, 223, 128). x_vars are the K regressors;
// gompertz: y is the duration itself. With skip_missing (SKIP), a record with a missing
// duration, status or regressor ends its individual's usable history: it and the run's later
// records stay in place (one record per row) but are marked unused in m.record_unused, the
// individual is counted in start.skipped and its run, cut short, gives no start-regression row
// and no final hazard term. false after a report.
bool LoadStepHazardRecords(SurvivalModelSetup& m, int y_var, int d_var,
                           const std::vector<int>& x_vars, const StepHazardRecords& records,
                           bool gompertz, bool skip_missing, StepHazardStart& start);

// The negative log likelihood of the record runs at the full parameters b (b[1..n]: beta, theta
// with gamma heterogeneity, sigma but for the exponential) into F, its gradient into g[1..n]
// and, with hessian, the records' score outer products into the packed H; with keep, each
// record's log likelihood and score into m.obs_logl and m.obs_score. err 141 for sigma, 137
// for theta not positive.
void EvaluateStepHazard(SurvivalModelSetup& m, const double* b, int n, bool hessian, bool keep,
                        double& F, double* g, double* H, int& err);

}  // namespace tbk
