// The least-squares stage of LOGIT (see logit_start_values.h).
#include "fsrc/choice/logit_start_values.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Regresses the responses of outcomes 1 to J-1 on the same K regressors by weighted least squares,
// and writes the results as a box and table. Response decides both whether an observation enters
// and what stands on the left side, so the passes over the sample agree on the rows they use. The
// fit inverts one moment matrix and uses that inverse again for every outcome. The display takes
// the b and V of a successful fit, publishes them and copies them back as the table left them.
constexpr int kTooFewObservations = 130;
constexpr int kSingularMoments = 131;
// Coefficient blocks that carry their outcome's title in the table.
constexpr int kBlockTitles = 10;
// The inside of the box: 50 columns less "| " and " |".
constexpr std::size_t kBoxText = 46;

// The response of outcome j (1..J-1) at observation o; false when it does not enter.
bool Response(const LogitLeastSquaresInput& in, int o, int j, double& r) {
  const double y = in.y[Z(o)];
  // Shares come before the other two forms; column 0 holds outcome 0, which is not asked for as j
  // starts at 1.
  if (in.Y != nullptr) {
    r = in.Y[Z(o) * Z(in.J) + Z(j)];
    return true;
  }
  if (in.proportions) {
    // A proportion of 0 or 1 has no finite logit; the negated test also drops a NaN. For y = 0.75
    // the response is log(3) = 1.0986.
    if (!(y > 0.0 && y < 1.0)) return false;
    r = std::log(y / (1.0 - y));
    return true;
  }
  r = static_cast<int>(std::round(y)) == j ? 1.0 : 0.0;
  return true;
}

std::string BoxLine(const std::string& text) {
  std::string body = text.substr(0, kBoxText);
  body.resize(kBoxText, ' ');
  return "| " + body + " |";
}

}  // namespace

bool FitLogitLeastSquares(const LogitLeastSquaresInput& in, Vec& b, Vec& V) {
  const int K = in.K;
  const int L = in.J - 1;
  const int n = K * L;
  b.assign(Z(n + 1), 0.0);
  V.assign(Z(n * n + 1), 0.0);
  // X'WX over the observations that enter (all but the proportions 0 and 1 of logit(p)).
  Vec A(Z(K * K + 1), 0.0), work(Z(K + 1), 0.0);
  int used = 0;
  for (int o = 0; o < in.N; ++o) {
    double r = 0.0;
    // Whether an observation enters does not depend on j, so asking for outcome 1 settles the
    // count and the moment matrix of all outcomes.
    if (!Response(in, o, 1, r)) continue;
    ++used;
    // The offset of -1 lets x be read from x[1] to x[K].
    const double* x = in.x + Z(o) * Z(K) - 1;
    const double w = in.w[Z(o)];
    for (int p = 1; p <= K; ++p)
      for (int q = 1; q <= p; ++q) A[Z(PackedIndex(p, q))] += w * x[p] * x[q];
  }
  int err = 0;
  // At least K + 1 rows must enter, as used - K divides the residual sum of squares below.
  if (used <= K) {
    ReportError(kTooFewObservations, err);
    return false;
  }
  double logdet = 0.0;
  int singular = 0;
  // The lower triangle summed above is replaced by the inverse, which is then read as a full K by
  // K square; hence the K * K + 1 places of A.
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
  if (singular != 0) {
    ReportError(kSingularMoments, err);
    return false;
  }
  const Mat1<const double> inverse(A, K, K);
  const Mat1<double> v(V, n, n);
  for (int j = 1; j <= L; ++j) {
    Vec c(Z(K + 1), 0.0);
    for (int o = 0; o < in.N; ++o) {
      double r = 0.0;
      if (!Response(in, o, j, r)) continue;
      const double* x = in.x + Z(o) * Z(K) - 1;
      for (int k = 1; k <= K; ++k) c[Z(k)] += in.w[Z(o)] * x[k] * r;
    }
    // Shifted so that bj[1] starts block j: with K = 3 and j = 2 it is b[4].
    double* bj = b.data() + Z((j - 1) * K);
    for (int p = 1; p <= K; ++p)
      for (int q = 1; q <= K; ++q) bj[p] += inverse(p, q) * c[Z(q)];
    double ee = 0.0;
    for (int o = 0; o < in.N; ++o) {
      double r = 0.0;
      if (!Response(in, o, j, r)) continue;
      const double* x = in.x + Z(o) * Z(K) - 1;
      for (int k = 1; k <= K; ++k) r -= bj[k] * x[k];
      ee += in.w[Z(o)] * r * r;
    }
    // The covariances between different outcomes' blocks keep the zeros V was filled with.
    const double s2 = in.proportions ? 1.0 : ee / (used - K);
    const int first = (j - 1) * K;
    for (int p = 1; p <= K; ++p)
      for (int q = 1; q <= K; ++q) v(first + p, first + q) = s2 * inverse(p, q);
  }
  return true;
}

void PrintLogitLeastSquares(const LogitLeastSquaresInput& in, const LogitLeastSquaresDisplay& d,
                            Vec& b, Vec& V) {
  const int K = in.K;
  const int L = in.J - 1;
  const int n = K * L;
  const std::string rule = "+" + std::string(48, '-') + "+";
  std::vector<std::string> lines = {rule, BoxLine(d.title)};
  std::string name = d.dependent.substr(0, 8);
  name.resize(8, ' ');
  lines.push_back(
      recio::FormatLine("('| There are',I3,' outcomes for LHS variable ',A8,'|')", {in.J, name}));
  lines.push_back(BoxLine("These are the OLS estimates based on the"));
  lines.push_back(BoxLine(in.proportions && in.Y == nullptr
                              ? "inverse transformation logit(p) = beta*x."
                              : "binary variables for each outcome Y(i)=j."));
  if (L > 1) lines.push_back(BoxLine("Coefficients for LHS=0 outcome are set to 0.0"));
  lines.push_back(rule);
  ClearPageBuffer();
  OutputPageBuffer.count = 0;
  for (const std::string& line : lines)
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(line);
  EstimationResult table;
  table.codes.assign(Z(n + 2), 0);
  table.aux.assign(Z(n + 4), 0.0);
  for (int e = 1; e <= n; ++e) {
    // The variable numbers and means repeat in each block: with K = 3, row 5 takes entry 4 % 3 + 1
    // = 2.
    table.codes[Z(e)] = d.list[(e - 1) % K + 1];
    table.aux[Z(e)] = d.means[(e - 1) % K + 1];
  }
  if (L > 1)
    for (int j = 1; j <= std::min(L, kBlockTitles); ++j)
      table.blocks.push_back(
          {(j - 1) * K + 1, j, "Characteristics in numerator of Prob[" + (*d.outcome)[Z(j)] + "]"});
  table.b.assign(b.begin(), b.begin() + n + 1);
  table.V = V;
  table.door = TableDoor::kPlain;
  PublishTable(table);
  // b and V as the table used them (V after any cluster correction).
  std::copy(table.b.begin(), table.b.end(), b.begin());
  // Copies as many numbers as V holds, so table.V must not come back shorter.
  std::copy(table.V.begin(), table.V.begin() + static_cast<std::ptrdiff_t>(V.size()), V.begin());
}

}  // namespace tbk
