// The results of one estimation as a value, and the one door that publishes them.
//
// Every estimator ends the same way: the results header, the coefficient table (through the
// replication door, which also collects bootstrap and imputation replications), nothing more
// in a quiet imputation pass, then the stored results: the set-up for later partial effects,
// the result scalars, B and VARB, the parameter labels, the ;TABLE= entry and the exit code.
// A driver fills an EstimationResult and calls PublishEstimates, which carries out those steps
// in that order; the driver's own reports (partial effects at the means, listings) come
// between the set-up for partial effects and the stored results, as a callable:
//
//   EstimationResult r;
//   r.b = ...; r.V = ...; r.codes = ...;          the table's rows
//   r.blocks = {{1, 1, "Primary Index Equation for Model"}, {n, 4, "Disturbance standard
//   deviation"}}; r.scalars = {{kScalarLogl, logL}, ...}; r.table_entry.label = "Tobit   ";
//   PublishEstimates(r, [&] { ... reports reading r.V, the covariance the table used ... });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/results_table.h"

namespace tbk {

// The storage form of a covariance handed to the coefficient table.
enum class CovarianceForm {
  kFull = 0,        // k x k by rows
  kPacked = -1,     // the lower triangle by rows
  kVariances = -2,  // the k variances only
  kFullShown = 2,   // k x k by rows, and the covariance display asked for
  // k x k by rows, never replaced by the cluster-corrected covariance (an estimator that
  // corrects its own).
  kUnclustered = 1,
};

// A heading of the coefficient table written above the row of parameter `first`: heading
// `number` (1..50) of the table's headings (an estimator's blocks keep their numbers; number
// 3 with a heading that begins "Dummy" marks the dummy-variable rows of a partial-effects table).
struct ParameterBlock {
  int first = 1;
  int number = 1;
  std::string heading;
};

// A variable-name slot the table's rows name by code (the labels of ancillary parameters,
// "Sigma", "Rho(1,2)"), with the name it takes for this table.
struct LabelSlot {
  int slot = 0;
  std::string name;
};

// The set-up later partial effects read (SaveModelSetupForPartials): the estimates, their
// covariance, the estimator's variable list and the two counts whose meaning the type gives.
struct PartialsSetup {
  int type = 0;
  std::vector<double> b;  // 1-based
  std::vector<double> V;  // 1-based, by rows; empty: the covariance as the table used it
  std::vector<int> list;  // 1-based
  int m1 = 0;
  int m2 = 0;
  // With b empty: the estimates as the table used them (after a bootstrap or imputation
  // combination), followed by b_tail (a linear model's s).
  std::vector<double> b_tail{};
};

// The set-up of a linear function for partial effects: (b, 0) (the set-up reads one value past
// the coefficients), V, the list, and P for both counts.
PartialsSetup LinearFunctionPartials(const std::vector<double>& b, const std::vector<double>& V,
                                     const std::vector<int>& list, int P);

// A result scalar slot and its value; name renames the slot first (NONLIMTS for THETA).
struct ResultScalarValue {
  ResultScalarValue(int slot_, double value_, std::string name_ = {})
      : slot(slot_), value(value_), name(std::move(name_)) {}
  int slot = 0;
  double value = 0.0;
  std::string name;
};

// Which door the table goes through: the replication door (bootstrap and imputation sums;
// every estimator's main table), the plain door (a table of an ordinary run only), or the
// partial-effects door (marker 1: elasticities column; marker 1e9: odds ratios column).
// kDirect writes the coefficient table itself in every run, with no replication bookkeeping
// (a report's own table); kNone posts no table at all: PublishEstimates then stores the
// results in every run, a quiet imputation pass included.
enum class TableDoor { kReplication, kPlain, kPartialEffects, kDirect, kNone };

// B, VARB and the third stored matrix (StoreEstimationVectors). Empty b or V: the table's
// estimates and the covariance as the table used it (after any cluster correction); k 0: the
// table's k. third[1..m] is SIGMA, or the matrix named third_name (LIMITS, THETA, ...).
struct StoredVectors {
  bool store = true;
  int k = 0;
  std::vector<double> b;
  std::vector<double> V;
  std::vector<double> third;
  std::string third_name;
};

// A run of labels made from the variable names before the labels are stored
// (BuildParameterLabels over names[first..first+count-1] with its list entries): mode 1
// prefix1 (one character), '_' and six characters of the name; mode 2 prefix2 (two
// characters), '_' and five.
struct LabelPrefix {
  int first = 1;
  int count = 0;
  std::string prefix1, prefix2;
  int mode = 1;
};

// The parameter labels of LSTMODEL (BuildParameterLabels): names[1..count], the list whose
// entries the modes read (empty: the table's codes), the prefixes and the mode. No names: the
// step is skipped.
struct StoredLabels {
  std::vector<EngineName> names;
  std::vector<int> list;
  std::string prefix1, prefix2;
  int mode = 0;
  // Runs of names made from the variable names first, in order (each count > 0).
  std::vector<LabelPrefix> prefixed;
};

// The ;TABLE= entry (StoreModelInTable); no label: none. k 0: the table's k (below 0: V
// holds standard errors); empty b, V, codes: the stored B, VARB and the table's codes; empty
// names: the variable names.
struct StoredModelEntry {
  std::string label;
  std::vector<std::pair<std::string, double>> statistics;
  int k = 0;
  std::vector<double> b;
  std::vector<double> V;
  std::vector<EngineName> names;
  std::vector<int> codes;
  // Stored right after the table (before the set-up for partial effects and the reports),
  // from the stored B and VARB as they are then.
  bool after_table = false;
};

struct EstimationResult {
  // ---- the coefficient table ----
  // k = b.size() - 1 parameters; b, V, codes and aux are 1-based (element 0 unused).
  std::vector<double> b;
  std::vector<double> V;
  CovarianceForm form = CovarianceForm::kFull;
  // The ParameterCode of each row (a variable slot, an interaction or product term, a period);
  // the blocks' heading numbers are added by the door.
  std::vector<int> codes;
  std::vector<ParameterBlock> blocks;
  std::vector<LabelSlot> label_slots;
  // The label column of the two heading lines (both blank: "LHS Var.").
  TableHeadingLabels heading_labels{};
  // The table's marks and the command's requests for it (;Matrix, ;Export, ;RESET's note).
  CoefficientTableSwitchesRecord table_switches{};
  // The means of the regressors (or the elasticities of the elasticity form).
  std::vector<double> aux;
  // A least-squares model: t ratios in small samples.
  bool least_squares = false;
  // The results header (WriteResultsHeader) before the table.
  bool results_header = true;
  TableDoor door = TableDoor::kReplication;
  int marker = 1;  // the partial-effects door's column form
  // Whether a bootstrap replication collects these estimates (replication door).
  bool bootstrappable = true;
  // The plain or replication door: b and V are odds ratios exp(b) and their covariance, and
  // the table shows them so.
  bool odds_ratios = false;
  // The label slots take back the names they held once the table is written (rows that
  // borrow the slots of variables for their labels).
  bool restore_label_slots = false;
  // The sample size the table's ratios take while it is printed (a regression whose
  // observations are not the sample's rows); 0: the current sample's.
  int table_observations = 0;

  // ---- the stored results (PublishEstimates only) ----
  // Result scalars: the slots from clear_first to clear_last are set to 0 first (none when
  // clear_first is 0), then each value in order.
  int clear_first = 0;
  int clear_last = 0;
  std::vector<ResultScalarValue> scalars;
  StoredVectors stored;
  StoredLabels labels;
  StoredModelEntry table_entry;
  // The set-up for partial effects (type 0: none is stored).
  PartialsSetup partials;
  // The fitted function's parameters p1..p5 (PredictionParameters) this model sets.
  std::vector<std::pair<int, double>> prediction_parameters;
  // EXITCODE after publishing (no value: left as it is).
  std::optional<ExitCode> exit_code = ExitCode::kFinished;
  // A quiet imputation pass stores the results all the same (a first stage's table through
  // the plain door, outside the imputation sums): PublishEstimates goes on.
  bool stores_in_quiet_pass = false;
  // The prediction parameters are set before the reports too (the driver's predictions and
  // residuals read them), not only with the stored results.
  bool parameters_before_reports = false;
  // Run after the table (not in a quiet imputation pass) and before the set-up for partial
  // effects is saved: fills what derives from the covariance the table used (r.V, after any
  // cluster correction), such as a set-up in another parameterisation or the stored results
  // of a reduced parameter set.
  std::function<void(EstimationResult&)> after_table;
};

// A result that publishes no table, stores no B and VARB and leaves EXITCODE as it is: a
// posting made only for its ;TABLE= entry or its set-up for partial effects, which the caller
// fills in.
EstimationResult QuietPosting();

// Names rows 1 .. k of r's table (k = labels.size()) by labels[0 .. k - 1], which borrow the
// first k variable slots while the table is written and give them back afterwards: codes
// 1 .. k and the means column (aux) cleared.
void LabelRowsBySlots(EstimationResult& r, const std::vector<std::string>& labels);

// The result scalars of a likelihood model: SSQRD .. THETA cleared, then KREG, NREG and LOGL.
void SetLikelihoodScalars(EstimationResult& r, int kreg, int nreg, double logl);

// Publishes r: the steps above in their order, with reports (when given) after the set-up for
// partial effects. The stored results follow in this order: scalars, B/VARB, labels, the
// ;TABLE= entry, the prediction parameters, the exit code. r.b and r.V afterwards hold the
// estimates and covariance as the table used them. Returns false when a quiet imputation pass
// ends the estimation after the table (nothing is stored then, no report runs, and the driver
// returns).
bool PublishEstimates(EstimationResult& r, const std::function<void()>& reports = {});

// A table only, through r.door (a secondary table: partial effects, a second equation, a
// test's coefficients): label slots, blocks, the header when r.results_header, the table.
// Nothing is stored. r.b and r.V afterwards hold what the table used.
void PublishTable(EstimationResult& r);

// Labels the published estimates anew (a command that runs an estimator and then names its
// parameters itself); labels.list must be given.
void PublishParameterLabels(const StoredLabels& labels);

}  // namespace tbk
