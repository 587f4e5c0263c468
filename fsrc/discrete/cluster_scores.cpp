// The cluster score products of the choice models (see cluster_scores.h).
#include "fsrc/discrete/cluster_scores.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
// Collects weighted scores of choice situations by cluster and stratum and forms from them the
// packed products that go into ClusterSampleSpec.middle. SetUpChoiceClusters settles the design
// words, KeepSituationDesign then records the ids of each situation, and a pass runs from
// StartGroupScoreProducts through AccumulateGroupScoreProducts to FinishGroupScoreProducts.
// SituationDesign and Sums are shared by these functions, so only one pass can be open at a time.
// The situations of a stratum must arrive together, because a change of stratum closes the sums.
SituationDesignRecord SituationDesign;

// Place in a lower triangle stored by rows, for 1 <= j <= i: (1,1) gives 0 and (3,2) gives 3 + 2 -
// 1 = 4.
std::size_t Packed(int i, int j) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i - 1) / 2 +
         static_cast<std::size_t>(j) - 1;
}

// The sums of one pass: per cluster of the open stratum its score sum (a cluster whose id
// comes back within the stratum adds to its own sum), the stratum's products and the total.
struct GroupSums {
  // The number of parameters; 0 means that no pass is running, and the accumulating and finishing
  // steps then do nothing.
  int n = 0;
  int situations = 0;
  bool open = false;
  int stratum = 0;
  double population = 0.0;
  std::map<int, std::vector<double>> clusters;
  std::vector<double> total;  // Phi, packed
  int cluster_count = 0;
  int stratum_count = 0;
};
GroupSums Sums;

// The id of a design word in a row: the variable's value plus 0.1, truncated.
int DesignId(int word, int row) {
  // Without a design word all situations share the id 1, so a sample without strata is a single
  // stratum.
  if (word == 0) return 1;
  const int slot = word > 0 ? word : -word;
  // The 0.1 keeps a value stored just below a whole number, such as 2.99999, from being cut to 2.
  return static_cast<int>(std::trunc(FetchDataCell(row, slot - 1) + 0.1));
}

// Closes the open stratum: O = sum of c c' - T T' / G, scaled by the population, small-sample
// and degrees-of-freedom factors, into the total.
void CloseStratum() {
  GroupSums& w = Sums;
  const int G = static_cast<int>(w.clusters.size());
  if (G == 0) return;
  const int n = w.n;
  std::vector<double> T(static_cast<std::size_t>(n), 0.0);
  std::vector<double> O(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
  for (const auto& [id, c] : w.clusters)
    for (int i = 1; i <= n; ++i) {
      T[static_cast<std::size_t>(i - 1)] += c[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j <= i; ++j)
        O[Packed(i, j)] += c[static_cast<std::size_t>(i - 1)] * c[static_cast<std::size_t>(j - 1)];
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      O[Packed(i, j)] -=
          T[static_cast<std::size_t>(i - 1)] * T[static_cast<std::size_t>(j - 1)] / G;
  // With 2 clusters out of a population of 10 this factor is 0.8. It stays 1 when no population is
  // given or the clusters cover it.
  const double f1 = w.population > 0.0 && G < w.population ? 1.0 - G / w.population : 1.0;
  const double f2 =
      ClusterSampleSpecRecord::no_scaling() == 0 && G > 1 ? static_cast<double>(G) / (G - 1) : 1.0;
  const int S = w.situations;
  // S counts the situations of the whole pass, not of this stratum; n < S keeps the divisor
  // positive.
  const double f3 = ClusterSampleSpecRecord::df_switch() == 1 && n < S
                        ? static_cast<double>(S - 1) / (S - n)
                        : 1.0;
  for (std::size_t e = 0; e < O.size(); ++e) w.total[e] += f1 * f2 * f3 * O[e];
  // Clusters are counted per stratum, so an id that occurs in two strata counts twice.
  w.cluster_count += G;
  ++w.stratum_count;
  w.clusters.clear();
}

}  // namespace

bool ChoiceClustersRequested() {
  return ClusterSampleSpecRecord::cluster() != 0;
}

void SetUpChoiceClusters(int nalt, int& err) {
  err = 0;
  int& cluster = ClusterSampleSpecRecord::cluster();
  // Strata (or a population size) without clusters: each situation is a cluster of its own.
  if (cluster == 0 &&
      (ClusterSampleSpecRecord::stratum() != 0 || ClusterSampleSpecRecord::fpc() != 0))
    cluster = 1;
  if (cluster == 0) return;
  // A fixed cluster size is given in situations but needed in data rows: 3 situations with 4
  // alternatives become 12. The shared word itself is changed, so a second call would multiply it
  // again unless RestoreChoiceClusterWords has put back the old value.
  if (cluster > 0) cluster *= nalt;
  int e = 0;
  DescribeStratifiedSample(e);
  if (e == 0) return;
  SetChoiceModelMessage("See earlier diagnostic, problem setting up cluster.");
  err = 32;
}

void ClearSituationDesign() {
  SituationDesign.cluster.clear();
  SituationDesign.stratum.clear();
  SituationDesign.population.clear();
}

// Call once per situation, in order: the place in these parallel vectors is the zero-based
// situation number that AccumulateGroupScoreProducts receives.
void KeepSituationDesign(int row) {
  if (!ChoiceClustersRequested()) return;
  SituationDesign.cluster.push_back(DesignId(ClusterSampleSpecRecord::cluster(), row));
  SituationDesign.stratum.push_back(DesignId(ClusterSampleSpecRecord::stratum(), row));
  const int fpc = ClusterSampleSpecRecord::fpc();
  // A positive word is the population size itself, a negative one names the variable holding it,
  // and 0 means none, which leaves the factor in CloseStratum at 1.
  SituationDesign.population.push_back(fpc > 0   ? fpc
                                       : fpc < 0 ? std::trunc(FetchDataCell(row, -fpc - 1))
                                                 : 0.0);
}

void StartGroupScoreProducts(int n, int situations) {
  GroupSums& w = Sums;
  w = GroupSums{};
  if (!ChoiceClustersRequested() || n <= 0) return;
  w.n = n;
  w.situations = situations;
  w.total.assign(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
  ClusterSampleSpec.middle_order = 0;
}

// The weight multiplies the scores before the products are formed, so it enters them squared.
void AccumulateGroupScoreProducts(int situation, const double* s, double w) {
  GroupSums& g = Sums;
  if (g.n == 0 || situation < 0 ||
      static_cast<std::size_t>(situation) >= SituationDesign.cluster.size())
    return;
  const std::size_t i = static_cast<std::size_t>(situation);
  const int stratum = SituationDesign.stratum[i];
  // The old stratum must be closed before the lines below replace the population, which
  // CloseStratum still reads.
  if (g.open && stratum != g.stratum) CloseStratum();
  g.open = true;
  g.stratum = stratum;
  g.population = SituationDesign.population[i];
  std::vector<double>& c = g.clusters[SituationDesign.cluster[i]];
  if (c.empty()) c.assign(static_cast<std::size_t>(g.n), 0.0);
  for (int k = 0; k < g.n; ++k) c[static_cast<std::size_t>(k)] += w * s[k];
}

void FinishGroupScoreProducts() {
  GroupSums& g = Sums;
  if (g.n == 0) return;
  // The last stratum has no successor to trigger its closing, so it is closed here before the
  // total is copied.
  CloseStratum();
  ClusterSampleSpec.middle = g.total;
  ClusterSampleSpec.middle_order = g.n;
  ClusterSampleSpec.cluster_count = g.cluster_count;
  ClusterSampleSpec.stratum_count = g.stratum_count;
}

bool ApplyChoiceClusterCorrection(std::vector<double>& V, int K) {
  if (!ChoiceClustersRequested()) return false;
  ClusterSampleSpec.correction_done = 0;
  if (!AccumulatePackedClusterSums(V.data(), K)) return false;
  // The table must not apply it again.
  ClusterSampleSpec.correction_done = 1;
  return true;
}

ChoiceClusterWords KeepChoiceClusterWords() {
  return {ClusterSampleSpecRecord::cluster(), ClusterSampleSpecRecord::stratum(),
          ClusterSampleSpecRecord::fpc()};
}

// Undoes the changes of SetUpChoiceClusters to the shared words and clears the mark that the
// correction has been applied.
void RestoreChoiceClusterWords(const ChoiceClusterWords& words) {
  ClusterSampleSpecRecord::cluster() = words.cluster;
  ClusterSampleSpecRecord::stratum() = words.stratum;
  ClusterSampleSpecRecord::fpc() = words.fpc;
  ClusterSampleSpec.correction_done = 0;
}

void ReportChoiceClusterCorrection(int nalt, int situations) {
  const ClusterSampleSpecRecord& spec = ClusterSampleSpec;
  WriteOutputLine("Covariance matrix for the model is adjusted for data clustering.");
  WriteOutputLine(recio::FormatLine(
      "('Sample of ',I6,' choice situations contained ',I6,' clusters defined by')",
      {situations, spec.cluster_count}));
  // The command's size is in data rows, so dividing by nalt gives situations again, 12 / 4 = 3;
  // the maximum avoids a division by zero.
  if (spec.command_cluster > 0)
    WriteOutputLine(recio::FormatLine("(I5,' situations (fixed number) in each cluster.')",
                                      {spec.command_cluster / std::max(nalt, 1)}));
  else
    WriteOutputLine(
        recio::FormatLine("('variable ',A8,' which identifies by a value a cluster ID.')",
                          {std::string(spec.cluster_name.padded())}));
  if (spec.stratum_count > 1)
    WriteOutputLine(
        recio::FormatLine("('Sample of ',I6,' choice situations contained ',I6,"
                          "' strata defined by')",
                          {situations, spec.stratum_count}));
  if (spec.stratum_count > 1 && spec.command_stratum < 0)
    WriteOutputLine(
        recio::FormatLine("('variable ',A8,' which identifies by a value a stratum ID.')",
                          {std::string(spec.stratum_name.padded())}));
}

}  // namespace tbk
