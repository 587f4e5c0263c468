// Fisher's exact test of independence for an r x c table of counts, by the network algorithm
// of Mehta and Patel: the tables with the observed margins are built column by column as
// paths through a network whose nodes are the row totals still to be filled; paths that meet
// at a node with the same past probability are merged, and a node's remaining paths are
// summed in closed form whenever bounds on their probabilities show that all of them, or
// none, lie at or below the observed table's probability. FisherExactTest screens the table
// and fixes the workspaces; FExact runs the network. Errors are numbered warnings 1201 to
// 1210 (the caller goes on without the test's results).
#pragma once

namespace tbk {

// The table's declared leading dimension (element (i, j) at (j-1)*101 + i).
inline constexpr int kFisherTableRows = 101;
// The workspaces: nodes of one stage of the network and the past paths kept for them.
inline constexpr int kFisherKeyTableSize = 500;
inline constexpr int kFisherStepTableSize = 30 * kFisherKeyTableSize;
// The value that stands for a probability not computed.
inline constexpr double kFisherMissingProbability = -12345.0;

// prt := the probability of the observed table given its margins; pre := the p-value, the
// total probability of the tables with those margins that are no more probable than the
// observed one. table is a base pointer (table[1] the first cell), counts truncated toward
// zero. expect, percnt, emin: with expect > 0 a subtable in which at least percnt per cent
// of the cells have an expected count of at least expect, and none below emin, is summed by
// the chi-squared approximation; expect <= 0 computes exactly throughout. status 0, or 1
// after a warning (prt and pre then -12345).
void FisherExactTest(int nrow, int ncol, const double* table, int ldtabl, double expect,
                     double percnt, double emin, double& prt, double& pre, int& status);

// The network algorithm on the screened table: ntot its total, nco the larger and nca the
// smaller of nrow and ncol, ldkey and ldstp the sizes of the workspaces.
void FExact(int nrow, int ncol, const double* table, int ldtabl, double expect, double percnt,
            double emin, double& prt, double& pre, int ldkey, int ldstp, int ntot, int nco,
            int nca);

}  // namespace tbk
