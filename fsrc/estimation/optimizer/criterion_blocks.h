// Sums of a criterion over the loaded observations, block by block on the worker pool.
//
// A likelihood is a sum over observations of each one's ln L, its gradient and its Hessian
// (or the outer product of its gradient). SumCriterionOverBlocks splits rows 0..rows-1 into
// fixed blocks of CriterionBlockSettings.block_rows, has the pool's lanes form each block's
// sums (each block summed from zero over its rows in order) and adds the blocks in block order
// on the calling thread. The order of additions is fixed by the block size alone, so the sums
// are the same bit for bit with any number of threads; a sample of one block sums exactly as
// a single loop over its rows does.
//
// The block routine runs on any lane: it reads only what the driver prepared (its sample),
// writes only its block's sums and per-observation slots indexed by row (never appends), and
// touches no engine record.
//
//   CriterionBlockSums total(n, request.curvature);
//   const int err = SumCriterionOverBlocks(sample.rows, total, [&](int first, int last,
//                                                                  CriterionBlockSums& s) {
//     for (int i = first; i < last; ++i) { s.F += ...; s.g[k] += ...; s.H[PackedIndex(..)] += ...;
//     } return 0;   // or an error code: the first failing block in block order is reported
//   });
#pragma once

#include <functional>
#include <vector>

namespace tbk {

class WorkerPool;

// The block size and the number of lanes (0: the machine's hardware threads, at most 16): the
// sums' tuning, which no command sets. Tests force the lane count, and the block size to see
// the sums of small blocks; the block size fixes the order of additions. A criterion whose
// blocks are its own hands their size to SumCriterionOverBlocks instead.
struct CriterionBlockSettingsRecord {
  int block_rows = 4096;
  int threads = 0;
};
extern CriterionBlockSettingsRecord CriterionBlockSettings;

// The lanes the settings ask for (at most 16), and the pool of that many lanes the criterion
// sums run on, kept between calls (engine thread only). Other independent per-unit work of an
// estimator (each unit's own program, written by unit index) runs on the same pool.
int CriterionLaneCount();
WorkerPool& CriterionWorkerPool(int lanes);

// The sums of one block, or of all: F, the gradient g(1..n) and, with curvature, the packed
// lower triangle H(1..n(n+1)/2) (element (i, j) at PackedIndex(i, j)); extra(1..extra_size),
// further sums the criterion keeps (the outer products beside an exact Hessian, a test's
// moments). Element 0 is unused.
struct CriterionBlockSums {
  CriterionBlockSums() = default;
  CriterionBlockSums(int n, bool curvature, int extra_size = 0);
  void Clear();
  // this += other, element by element.
  void Add(const CriterionBlockSums& other);
  // F, g(1..n) and, with curvature and H given, H(1..n(n+1)/2) := these sums (base pointers,
  // p[1] the first element).
  void CopyTo(double& F, double* g, double* H) const;

  int n = 0;
  bool curvature = false;
  double F = 0.0;
  std::vector<double> g;
  std::vector<double> H;
  std::vector<double> extra;
};

// packed(i, j) += w * G[i] * G[j] over the lower triangle (packed and G base pointers): one
// observation's weighted outer product of its score.
void AddWeightedOuterProduct(double* packed, int n, double w, const double* G);

// Adds the terms of rows first..last-1 (in order) into sums; 0, or an error code (the block's
// sums are then discarded).
using CriterionBlockTerms = std::function<int(int first, int last, CriterionBlockSums& sums)>;

// total := the sums of all rows (total's n and curvature say what is summed). Returns 0, or
// the error code of the first block (in block order) whose routine failed; total is then
// cleared.
int SumCriterionOverBlocks(int rows, CriterionBlockSums& total, const CriterionBlockTerms& terms);
// The same over blocks of block_rows rows (at least 1): a criterion whose blocks are its own
// (whole groups, or a size fitted to its data) names their size.
int SumCriterionOverBlocks(int rows, int block_rows, CriterionBlockSums& total,
                           const CriterionBlockTerms& terms);

// A panel likelihood sums over groups (individuals, persons, runs): groups 0..G-1 whose rows
// are first[g] .. first[g + 1] - 1 (first holds G + 1 offsets). GroupBlockStarts cuts them into
// fixed blocks of whole groups balanced by row count: block k holds groups starts[k] ..
// starts[k + 1] - 1. The cut depends on the groups' sizes and the block size alone, never on
// the lanes, and gives a panel of enough rows several blocks per lane of a large machine
// however few groups it has, so that every lane works. SumGroupsOverBlocks sums terms over
// those blocks as SumCriterionOverBlocks does over blocks of rows (first and last are groups).
std::vector<int> GroupBlockStarts(const std::vector<int>& first);
int SumGroupsOverBlocks(const std::vector<int>& first, CriterionBlockSums& total,
                        const CriterionBlockTerms& terms);

// A likelihood of weighted observations: term(i, ell, G) gives observation i's ln L into ell
// and its gradient into G(1..n) (base pointer, cleared by the caller as the term needs),
// returning 0 or an error code. total := the sums of -w ln L, -w G and, with curvature, the
// outer products w G G'; logl[i] := w ln L and, with score non-null, score[i n + j - 1] :=
// w G(j) (both sized here). Returns 0 or the first failing block's code (total cleared).
using WeightedObservationTerm = std::function<int(int i, double& ell, double* G)>;
int SumWeightedLogLikelihood(int N, const std::vector<double>& w, std::vector<double>& logl,
                             std::vector<double>* score, CriterionBlockSums& total,
                             const WeightedObservationTerm& term);

// A model's data pass on the pool. The rows of the sample's observations 1 .. count, in order
// (the walk left as a walk over them leaves it).
std::vector<int> SampleRows(int count);
// fill(i, X) for i = 0 .. rows.size() - 1, X[0 .. list.size() - 1] the values of list on row
// rows[i] (ONE is 1; every variable a plain column, PlainColumns), in blocks on the worker
// pool: fill writes only what belongs to observation i.
void FillFromRowsInBlocks(const std::vector<int>& rows, const std::vector<int>& list,
                          const std::function<void(int i, const double* X)>& fill);

}  // namespace tbk
