// The layout of a panel regression's panel and the group loads its passes share. The panel
// driver (EstimatePanelRegression, panel_regression.h) fills the layout of its run and writes
// the row index in the two scratch columns beyond the last variable; a pass reads a group's
// means with LoadPanelGroupRows, handed the run's layout.
//
// Arrays are base pointers with p[1] the first element.
#pragma once

#include <cstddef>
#include <vector>

namespace tbk {

// The panel of one run. The weight scale is the factor every weight is multiplied by (the
// number of complete observations over the sum of the weights; 1.0 unweighted).
struct PanelLayoutRecord {
  int periods_word = 0;         // > 0 a fixed group size T; < 0 minus the count variable; 0 ;Str
  int group_count = 0;          // N, the groups found by the set-up
  int stratum_variable = 0;     // _STRATUM (999 for a drawn panel)
  int group_size_variable = 0;  // _GROUPTI or the ;Pds count variable (0 for a drawn panel)
  int period_variable = 0;      // two-way models (0 one-way)
  int period_count = 0;         // distinct period codes of a two-way model
  // The row index: column row_index_column (NVAR+3) holds in row k the data row of the k-th
  // observation of the current sample (a drawn row for a drawn panel); column group_end_column
  // (NVAR+4) holds in row g the number of observations of groups 1..g.
  int row_index_column = 0;
  int group_end_column = 0;
  double weight_scale = 1.0;
  int hausman_taylor = 0;
  int contiguous = 1;  // 1: each group's observations follow one another in the sample
};

// The layout of the last panel run, kept for the tests that load its groups afterwards.
const PanelLayoutRecord& LastPanelLayout();
void KeepLastPanelLayout(const PanelLayoutRecord& layout);

// What the pooled regression of the last panel run leaves behind, read by the tests: its
// coefficients (constant last) and full covariance, e'e, s2, R-squared, the one-way LM statistic
// (Breusch-Pagan), its Baltagi-Li form, the standardised Moulton-Randolph form, and the analysis of
// variance of y.
struct PanelPooledResultsRecord {
  std::vector<double> b, V;  // 1-based; V (K+1) x (K+1) by rows
  double ee = 0.0, s2 = 0.0, r2 = 0.0;
  double lm = 0.0, lm_baltagi_li = 0.0, slm = 0.0;
  double between_ss = 0.0, within_ss = 0.0, total_ss = 0.0;
  int between_df = 0, within_df = 0;
};
const PanelPooledResultsRecord& LastPanelPooledResults();
void KeepPanelPooledResults(PanelPooledResultsRecord results);

// Loads data row `row` into CurrentObservation as the observation loop would: X(1) = 1,
// X(j + 1) the cell of data column j, then the constructed terms.
void LoadPanelRowObservation(int row);

// Group g (1..N): the weighted mean of the dependent variable, the weighted means of the K
// listed regressors into means[1..K], the sum of the scaled weights of the group's complete
// observations and their count, read from its rows through the row index (a row with a
// missing value, or a missing weight, only lowers the count; no usable row leaves count 0 and
// zero sums). CurrentObservation is left as it was found.
void LoadPanelGroupRows(const PanelLayoutRecord& layout, int g, double& ymean, double* means,
                        double& wsum, double& ymean2, const int* varlist, int K, int lhs,
                        int& count);

// The complete rows of every group of the panel, read through the row index: the
// values of vars[0..nv-1] (ONE gives 1.0) of each row with none of them missing, row r from
// values[r * nv], group g's rows (g 0-based) from first[g] to first[g + 1] - 1; sample_rows[g]
// counts the group's rows in the sample, complete or not.
struct PanelGroupValues {
  int nv = 0;
  std::vector<double> values;
  std::vector<int> first, sample_rows;
  int Rows(int g) const {
    return first[static_cast<std::size_t>(g) + 1] - first[static_cast<std::size_t>(g)];
  }
  const double* Row(int r) const {
    return values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(nv);
  }
};
void LoadPanelGroupValues(const PanelLayoutRecord& layout, const std::vector<int>& vars,
                          PanelGroupValues& out);

// Empties the last run's layout and pooled results (workspace reset).
void ResetPanelGroupRecords();

}  // namespace tbk
