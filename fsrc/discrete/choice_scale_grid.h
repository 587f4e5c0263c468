// The ;SCALE(list[choices])=Lo,Hi,N[,N2] grid of data scaling factors: the model is fitted at
// N points from Lo to Hi, then at N2 points between the neighbours of the best one, and once
// more at the best point, whose fit is reported. While a point is fitted, the listed variables
// of the listed alternatives' rows (all alternatives without [choices]) are multiplied by its
// factor as the situations are assembled.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/discrete/choice_tables.h"

namespace tbk {

inline constexpr int kMaxScaledVariables = 40;
inline constexpr int kMaxGridPoints = 20;

struct ScaleGridRequestRecord {
  int requested = 0;  // ;SCALE was given and read
  double lo = 0.0, hi = 0.0;
  int first_points = 0, refine_points = 0;
  std::vector<int> variables;         // variable numbers
  std::vector<int> alternative_flag;  // by alternative (1-based): 1 when its rows are scaled
  int active = 0;                     // the current factor applies to the rows
  double factor = 1.0;                // the current point's factor
  int fits = 0;                       // fits made over the grid by the last command
};
// The current command's request (read by ReadScaleGrid) and the grid's current point.
const ScaleGridRequestRecord& ScaleGrid();

// Reads ;SCALE of the current command, its alternatives named in tables (nothing when absent).
// err := 0, or 55 with its text in the message slot.
void ReadScaleGrid(const ChoiceSetTablesRecord& tables, int& err);

// The points of the first sweep, and of the refinement around point `best` (0-based) of sweep.
std::vector<double> FirstGridSweep();
std::vector<double> GridRefinement(const std::vector<double>& sweep, int best);

// Multiplies the scaled variables in a row of alternative a, variable v standing at
// row[index_of[v]], by the current factor (missing values stay).
void ScaleGridRow(int a, double* row, const std::vector<int>& index_of);

// A fit at one factor: false on failure, else logl := its log likelihood.
using GridPointFit = std::function<bool(double factor, bool quiet, double& logl)>;
// Fits over the grid: the sweeps quietly, then the best point (the first of equal log
// likelihoods) once more aloud. Without a grid one aloud fit at factor 1. false when a fit
// failed (the failing fit's error stands).
bool FitOverScaleGrid(const GridPointFit& fit);

}  // namespace tbk
