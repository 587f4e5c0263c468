// The state of one FRONTIER;DEA command, shared by the efficiency scores (dea_analysis.cpp),
// the Malmquist indices (dea_malmquist.cpp) and the bootstrap (dea_bootstrap.cpp), and the
// helpers they share: unit labels, the quoted export lines and the stop question.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbk {

inline constexpr int kDeaError = 621;
inline constexpr int kDeaReport = 622;

// One decision making unit.
struct DeaUnit {
  int row = 0;                     // its data row
  char flag[3] = {' ', ' ', ' '};  // ">" when the program of kind k failed
  double E[3] = {0.0, 0.0, 0.0};   // input, output, economic
  double ae = 0.0;                 // allocative
  int rank[4] = {0, 0, 0, 0};      // input, output, economic, allocative
  std::vector<int> peers[2];       // kinds 1 and 2
};

// The six bootstrap results of one unit (the columns of DEA_BOOT).
struct DeaBootstrapRow {
  double theta = 0.0;      // the unit's score
  double mean = 0.0;       // the replicates' mean
  double corrected = 0.0;  // the bias-corrected score
  double sd = 0.0;         // the replicates' standard deviation
  double lower = 0.0, upper = 0.0;
};

struct DeaRun {
  std::vector<int> outputs, inputs, prices;
  int p_in = 0, p_out = 0;
  bool with_prices = false;
  int vrs = 1, scale_kind = 0;
  const char* rts_word = "VARIABLE";
  bool list = false, peers = false, exporting = false;
  std::string title;
  double tolerance = 1e-4;
  int iteration_limit = 100;
  int sample_count = 0;
  std::vector<int> sample_rows;
  std::vector<char> complete;  // by sample position
  std::vector<DeaUnit> units;
  int N = 0;
  std::vector<double> x;      // (p_in + p_out) values per unit, scaled by the maxima
  std::vector<double> price;  // p_in prices per unit, in the scaled units of the inputs
  int failures[3] = {0, 0, 0};
  int at_limit = 0;         // programs stopped at the iteration limit
  double stats[4][4] = {};  // mean, deviation, minimum, maximum of I, O, E, AE
  std::string dmu_name;     // the ;DMU[...] label name (blank when none)
  int dmu_label = 0;        // 1 when it names the observation labels

  // ;Pds=T: the periods of the balanced panel (0 without), ;TFP the third table.
  int periods = 0;
  bool tfp = false;

  // ;Nbt=n: the replications (0 without), ;Met the smoothed scheme, ;Smo= (;Ban=) the user's
  // bandwidth, ;Bia, ;Nor, ;Cle= the confidence level, the orientation (0 input, 1 output).
  int replications = 0;
  bool smoothed = false;
  double user_bandwidth = 0.0;
  bool bias_correction = false;
  bool normal_limits = false;
  double level = 0.95;
  int orientation = 0;
  bool bootstrap_abandoned = false;
  bool bootstrapped = false;
  double bandwidth = 0.0;
  double score_mean = 0.0, score_sd = 0.0;  // of the units' scores (divisor N)
  double draw_mean = 0.0, draw_sd = 0.0;    // of N smoothed draws
  std::vector<DeaBootstrapRow> boot;        // by unit
};

// The 16-character label of unit i (1..N).
std::string DeaUnitLabel(const DeaRun& r, int i);
// The label of the observation in data row `row`, or `fallback` when no labels are in use.
std::string DeaRowLabel(const DeaRun& r, int row, const std::string& fallback);

// The lines of a results box written through the page buffer, which is left empty.
void WriteDeaBox(std::span<const std::string> lines);

// With export on, a non-blank text as a quoted record; false when the write failed.
bool DeaExportLine(DeaRun& r, const std::string& text);
// The two lines of a failed export write; export is switched off.
void DeaExportFailed(DeaRun& r);
// The records as lines of the export file, each cut after its last non-blank; false when a
// write failed (reported by DeaExportFailed).
bool DeaExportRecords(DeaRun& r, const std::vector<std::string>& records);

// With the stop flag raised, asks "Stop button pressed. Stop computations?": Y writes the
// exit line, hides the progress bar, sets EXITCODE 3 and returns true; N clears the flag.
bool DeaStopRequested();

struct SimplexTableau;

// Solves units 1..N in waves on the criterion worker pool, each lane with one simplex tableau
// set to the run's tolerance and iteration limit. A wave holds lanes * blocks_per_lane blocks
// of block_units units; lane l solves blocks l, l + lanes, ... of it through
// solve(tableau, lane, first, last). Before each wave the progress observer sees `solved` and a
// stop request ends the run (false); after it, settle(first, last) takes the wave's units on
// this thread in unit order, and its false ends the run.
bool SolveDeaUnitsInWaves(const DeaRun& r, int block_units, int blocks_per_lane, int& solved,
                          const std::function<void(SimplexTableau&, int, int, int)>& solve,
                          const std::function<bool(int, int)>& settle);

}  // namespace tbk
