// Multiple imputation: the table of imputation equations (IMPUTE;Lhs=variable;Rhs=list;
// Type=letter$ fits one, the coefficient table records it instead of printing), its listing
// (IMPUTE;List$), deletion (IMPUTE;Delete name$) and a single filled copy of one variable
// (IMPUTE;Lhs=new;Rhs=variable;Type=Fill$), and the steps of an EXECUTE;Impute run: the
// missing cells recorded at the start, new draws into them before every pass, the cells
// missing again at the end. The posting door (posting.h) combines the passes' estimates.
// The table travels with a project as the matrix ImputEqn.
//   command -> List | Delete name | segment {";" segment}
//   segment -> Lhs=list | Rhs=list | Type=(M | B | F | T | C | O | Fill)
#pragma once

#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kImputationEquations = 30;
inline constexpr int kImputationTerms = 50;            // RHS entries and coefficients per equation
inline constexpr int kImputationFactorValues = 1275;   // packed 50 x 50
inline constexpr int kImputationFillEquation = 99;     // the current-equation word of a fill
inline constexpr int kImputationPendingEquation = -1;  // IMPUTE accepted, slot not chosen yet
inline constexpr int kImputationSavedValues = 4 + 2 * kImputationTerms + kImputationFactorValues;

// Model codes of the equations.
inline constexpr int kImputeLinear = 1;
inline constexpr int kImputeLogit = 7;
inline constexpr int kImputeOrdered = 10;
inline constexpr int kImputePoisson = 26;

struct ImputationEquation {
  int lhs = 0;       // variable code of the imputed variable
  int count = 0;     // RHS entries k (coefficients the draw uses)
  int type = 0;      // model code: 1, 7, 10 or 26
  int category = 0;  // type 7: 0 binary, 1 fractional, J >= 2 multinomial; type 10: thresholds
  Table<int, kImputationTerms + 1> rhs{};             // linear: entry k + 1 holds N - k
  Table<double, kImputationTerms + 1> coefficient{};  // linear: entry k + 1 holds s
  Table<double, kImputationFactorValues> factor{};    // packed symmetric root of V
  EngineName name;
};

struct ImputationEquationTableRecord {
  int count = 0;
  // 0 normally; the slot being estimated while an IMPUTE model runs; 99 during a fill;
  // -1 between the acceptance of IMPUTE and the pre-scan's choice of the slot.
  int current_equation = 0;
  int fill_target = 0;    // the variable a fill draws into
  int fill_equation = 0;  // the equation it draws from
  // What the IMPUTE command asked for, kept until the equation is recorded.
  int pending_type = 0;
  int pending_category = 0;
  int pending_lhs = 0;
  int pending_count = 0;
  Table<int, kImputationTerms + 1> pending_rhs{};
  // The SKIP switch borrowed for the listwise deletion of the equation's estimation.
  int skip_borrowed = 0;
  int saved_skip = 0;
  Table<ImputationEquation, kImputationEquations> equation{};
};
extern ImputationEquationTableRecord ImputationEquationTable;

// The rows where an equation's variable is missing, with a bit per equation (bit j - 1 for
// equation j); it grows with the data. Recorded by RecordMissingPattern for the run's later
// steps; MissingPatterns reads it.
struct MissingPatternListRecord {
  std::vector<int> row;
  std::vector<unsigned int> mask;
};
const MissingPatternListRecord& MissingPatterns();

// IMPUTE at the pre-scan (the text after the verb in CommandBuffer). Returns the model number
// to estimate, 0 when nothing is (List, Delete, Fill, or a refusal it has reported).
int ParseImputeCommand();
// The pre-scan's closing step for an IMPUTE model: the equation of the LHS variable found or
// added, the lists recorded. False after a reported refusal (the model is not run).
bool SetUpImputationEquation(int lhs, const int* rhs, int k);
// After every model command: an IMPUTE whose model did not record its equation is given up;
// the borrowed SKIP switch goes back.
void FinishImputeCommand();

void ListImputationEquations();
void DeleteImputationEquation();
// The fill: lhs the target's name (a new or existing variable), rhs the source variable.
void FillImputedVariable(const EngineName& lhs_name, int rhs);

// Called by the coefficient table while an equation is being defined (K, b, V full K x K).
void RecordImputationEquation(int K, const double* b, const double* V);

// mode 0: the table as the matrix ImputEqn (before SAVE); otherwise taken back from it
// (after LOAD), the matrix then deleted.
void SaveOrRestoreImputationTable(int mode);

void RecordMissingPattern();
void DrawImputedValues();
void RestoreMissingCells();

// The command loop's hook (see ImputationStep).
int RunImputationStep(ImputationStep step);

void ResetImputationRecords();

}  // namespace tbk
