// The coefficient table in which every model's estimates end: one row per parameter with the
// estimate, its standard error, the t or z ratio, the P-value and a confidence interval,
// under a two-line heading and above its notes. The results box that the estimator left in
// OutputPageBuffer is written first, opened into a plain heading block. Estimators reach the
// table through the posting doors (posting.h). The table also keeps its rows as the matrices
// LASTOUTP and LASTBETA (or LASTPRTL for partial effects) when the command asks for them,
// and writes them to the export file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/records/table_state.h"

namespace tbk {

inline constexpr int kParameterGroupHeadings = 50;
inline constexpr int kNestedLogitNoteLines = 5;

// The label-column texts of the table's two heading lines (both blank: line 2 reads
// "LHS Var.").
struct TableHeadingLabels {
  EngineName first;
  EngineName second;
};

// The words an estimator sets for one table: its marks and the command's requests.
struct CoefficientTableSwitchesRecord {
  int function_table_mark = 0;       // 1: the coefficient head reads "  Function  "
  int marked_row_index = 0;          // a row marked " * ": no stars, no notes, nothing stored
  std::array<int, 4> row_elision{};  // ordered-choice counts A, B, C, D of hidden rows
  int no_leading_blank_mark = 0;
  int matrix_switch = 0;     // ;Matrix: keep LASTOUTP and LASTBETA (or LASTPRTL)
  int export_switch = 0;     // ;Export: the rows to the export file
  int reset_switch = 0;      // ;RESET: the RESET note
  std::string export_title;  // blank: "Last Model Estimation Results"
};

// What a table is told beside its rows. form: the storage of V (0 full k x k by rows, replaced
// by the cluster-robust covariance when the model is clustered; 1 full and never replaced; -1
// the packed lower triangle; -2 the k variances; 2 full, and aux holds the k x k matrix the
// covariance display shows). headings: a code 1000 g + c puts heading g above its row;
// heading 3 beginning "Dummy" marks the row "#" instead (partial effect of a dummy variable).
struct CoefficientTableLayout {
  int form = 0;
  Table<std::string, kParameterGroupHeadings> headings{};
  TableHeadingLabels heading_labels{};
  CoefficientTableSwitchesRecord switches{};
};

// The rows the table keeps for LASTOUTP / LASTPRTL and the export: per row its name and
// estimate, standard error, ratio, P-value, lower and upper limit.
struct ResultMatrixRowsRecord {
  int count = 0;
  std::vector<EngineName> name;            // 1-based: name[0] unused
  std::vector<std::array<double, 6>> row;  // 1-based
  std::array<EngineName, 6> column{EngineName("Coeff."),   EngineName("Std.Err."),
                                   EngineName("t-ratio"),  EngineName("P-value"),
                                   EngineName("LowerCIL"), EngineName("UpperCIL")};
};
const ResultMatrixRowsRecord& ResultMatrixRows();
// The row names of the last model (mode 0) and of the last partial effects (mode 1), kept for
// the desktop application's matrix window.
const std::vector<EngineName>& LastModelLabels();
const std::vector<EngineName>& LastPartialsLabels();

// Writes the table (see the file comment). k: number of parameters, negative for a
// least-squares model (t ratios in samples of at most 500); b, V (in layout.form), codes
// (ParameterCode entries, rewritten without group headings), aux (elasticities), work (k+3 doubles:
// k+1 at or below -1e30 marks the table not final, k+2 the column form, k+3 above 1e30 hides the
// row of ONE); mode 0 coefficients, 1 partial effects. Base pointers: b[1] is the first element.
void PrintCoefficientTable(int k, double* b, double* V, int* codes, double* aux, double* work,
                           int mode, const CoefficientTableLayout& layout = {});

// The 16-character coefficient text of x and whether its format is the exponent one (the
// limits then use the same format); exposed for the tests of the table's formats.
std::string FormatCoefficientText(double x, int& kind);

// Every record of this header to its start-up state.
void ResetCoefficientTableRecords();

}  // namespace tbk
