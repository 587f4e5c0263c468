// The report steps of the bivariate probit driver (see bivariate_probit_reports.h).
#include "fsrc/choice/bivariate_probit_reports.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The effects of ReportConditionalMeanEffects in percent of P (SetConditionalMeanEffectsInPercent).
bool effects_in_percent = false;

// The name of variable v as an A8 field, and right-justified in its 8 characters.
std::string RightName(int v) {
  EngineName name;
  GetVariableName(v, name);
  std::string s = name.str();
  // The inner min keeps the unsigned subtraction from wrapping when a name has more than 8
  // characters; such a name is cut to its first 8. A name of 3 characters gets 5 leading blanks.
  return std::string(8 - std::min<std::size_t>(8, s.size()), ' ') + s.substr(0, 8);
}

// A signed count, because parameter positions and loop bounds here are computed in int.
int Count(const std::vector<int>& v) {
  return static_cast<int>(v.size());
}

// The variables of the model in parameter order (rhs1, rhs2, hf1, hf2).
std::vector<int> ParameterVariables(const BivariateFitView& f) {
  // A variable used in several lists appears once for each use, so that element k - 1 belongs to
  // coefficient k. Removing duplicates here would shift every later coefficient off its variable.
  std::vector<int> list;
  for (const auto* part : {&f.rhs1, &f.rhs2, &f.hf1, &f.hf2})
    list.insert(list.end(), part->begin(), part->end());
  return list;
}

// ---------------------------------------------------------------- the joint frequency table

// The index of one equation at the observation's values x (its K values, then its H variance
// values): x'b / exp(g'z) with the exponent within +-10 and then the index within +-7.5 when
// the equation has a variance list.
double ScaledIndex(const double* x, const double* b, int K, const double* z, const double* g,
                   int H) {
  double a = 0.0;
  for (int k = 0; k < K; ++k) a += b[k] * x[k];
  // An equation without a variance list returns its raw index; the bounds below apply to the
  // scaled index only.
  if (H == 0) return a;
  double h = 0.0;
  for (int k = 0; k < H; ++k) h += g[k] * z[k];
  // The exponent is bounded before exp, which keeps the divisor between exp(-10) and exp(10), so
  // it can neither overflow nor reach zero. With a = 3 and h = -2 the quotient is about 22.2,
  // which the second bound reduces to 7.5.
  h = std::clamp(h, -10.0, 10.0);
  return std::clamp(a / std::exp(h), -7.5, 7.5);
}

}  // namespace

// One pass over the sample classifies each usable observation by its observed pair of outcomes and
// by its most probable pair. The same pass fills the counts of both printed tables, so the two
// agree on which observations they use.
void ReportJointFrequencyTables(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2), H1 = Count(f.hf1), H2 = Count(f.hf2);
  const Vec& b = *f.b;
  const double rho = b[Z(f.n)];
  // The outcomes come first, so X[0] and X[1] are y1 and y2, and the values from X + 2 on follow
  // the parameter order.
  std::vector<int> list{f.y1, f.y2};
  for (int v : ParameterVariables(f)) list.push_back(v);
  const int width = K1 + K2 + H1 + H2;
  // counts[k][i][j]: k 0 observed, 1 predicted; i, j the outcomes, 2 the totals.
  int counts[2][3][3] = {};
  int used = 0, neither = 0;
  int only1[2] = {0, 0}, only2[2] = {0, 0}, both[2][2] = {};
  // The coefficient vector is 1-based, hence the + 1; the four pointers then address their blocks
  // from 0. With K1 = 3 and K2 = 2 the blocks start at b[1], b[4] and b[6], and g2 follows after
  // H1 more.
  const double* b1 = b.data() + 1;
  const double* b2 = b1 + K1;
  const double* g1 = b2 + K2;
  const double* g2 = g1 + H1;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    // Under selection y1 counts only where y2 is 1, so the other observations are dropped before
    // anything is tallied. The negated comparison also drops a y2 that is not a number.
    if (f.selection && !(X[1] >= 0.5)) return true;
    // The width + 2 values are the two outcomes and every regressor; one missing value leaves the
    // observation out of both tables.
    for (int k = 0; k < width + 2; ++k)
      if (IsMissingValue(X[k])) return true;
    const int i = X[0] >= 1.0 ? 1 : 0;
    const int j = X[1] >= 1.0 ? 1 : 0;
    ++used;
    ++counts[0][i][j];
    const double* x = X + 2;
    // The values at x lie as rhs1, rhs2, hf1, hf2, so the variance values of the first equation
    // start K1 + K2 further on and those of the second another H1 beyond.
    const double z1 = ScaledIndex(x, b1, K1, x + K1 + K2, g1, H1);
    const double z2 = ScaledIndex(x + K1, b2, K2, x + K1 + K2 + H1, g2, H2);
    const double p11 = BivariateNormalCdfRho(z1, z2, rho);
    // Only the (1,1) cell needs the bivariate integral; the others follow from the two margins.
    // With both indices 0 and rho 0, p11 is 0.25 and so are the remaining three cells.
    const double p10 = NormalCdf(z1) - p11;
    const double p01 = NormalCdf(z2) - p11;
    const double p00 = 1.0 - p01 - p10 - p11;
    // The first cell of largest probability in the order (0,0), (0,1), (1,0), (1,1).
    const std::array<double, 4> cell{p00, p01, p10, p11};
    int best = 0;
    double top = 0.0;
    // The strict comparison leaves a tie with the earlier cell: four cells of 0.25 predict (0,0).
    // The cell number is 2i + j, which the division and remainder below undo, so cell 2 is the
    // pair (1,0).
    for (int c = 0; c < 4; ++c)
      if (cell[Z(c)] > top) {
        top = cell[Z(c)];
        best = c;
      }
    const int pi = best / 2, pj = best % 2;
    ++counts[1][pi][pj];
    // The four branches exclude one another, so each observation enters exactly one tally. The
    // tallies are indexed by the observed outcome, not the predicted one: observed (1,0) with
    // predicted (1,1) adds to only1[1].
    if (pi != i && pj != j)
      ++neither;
    else if (pi == i && pj != j)
      ++only1[i];
    else if (pi != i && pj == j)
      ++only2[j];
    else
      ++both[i][j];
    return true;
  });
  // Row totals must be formed before column totals, because the last column pass (j = 2) adds the
  // row totals to give the grand total in c[2][2].
  for (auto& c : counts) {
    for (int i = 0; i < 2; ++i) c[i][2] = c[i][0] + c[i][1];
    for (int j = 0; j < 3; ++j) c[2][j] = c[0][j] + c[1][j];
  }
  const int sample = DataAreaShape.SampleCount;
  const std::string n1 = PaddedVariableName(f.y1), n2 = PaddedVariableName(f.y2);
  const std::string rule = recio::FormatLine("('+',53('-'),'+')");
  const std::string inner =
      recio::FormatLine("('|',13('-'),'+-------------+------------+------------+')");
  // The lines are collected first, since their number is needed to decide whether the table still
  // fits on the current page.
  std::vector<std::string> lines = {
      rule,
      "| Joint Frequency Table for Bivariate Probit Model    |",
      "| Predicted cell is the one with highest probability  |",
      rule,
      recio::FormatLine("('|',25X,A8,20X,'|')", {n2}),
      recio::FormatLine("('+',13('-'),'+',39('-'),'+')"),
      recio::FormatLine("('|  ',A8,'   |       0            1         Total    |')", {n1}),
      inner};
  const char* heads[3] = {"     0", "     1", " Total"};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) lines.push_back(inner);
    lines.push_back(recio::FormatLine(
        "('|    ',A6,'   |',4X,I6,3X,'|',2(3X,I6,3X,'|'))",
        {std::string(heads[i]), counts[0][i][0], counts[0][i][1], counts[0][i][2]}));
    lines.push_back(recio::FormatLine(
        "('|    ',A6,'   |',3X,'(',I6,')  |',2('  (',I6,')  |'))",
        {std::string("Fitted"), counts[1][i][0], counts[1][i][1], counts[1][i][2]}));
  }
  lines.push_back(rule);
  if (f.selection) {
    lines.push_back(recio::FormatLine("('| Counts based on ',I6,' selected of ',I6,' in sample |')",
                                      {used, sample}));
    lines.push_back(rule);
  }
  // A table that would run past the page of the output file starts a new results page.
  if (OutputFileState.open != 0 &&
      OutputFileState.lines_written + static_cast<int>(lines.size()) + 1 > kPageBufferLines)
    WriteResultsHeader(0);
  else
    WriteOutputLine("");
  for (const std::string& line : lines) WriteOutputLine(line);

  // The prediction success box.
  const std::string bar = "+--------------------------------------------------------+";
  WriteOutputLine(bar);
  WriteOutputFormat("('| Bivariate Probit Predictions for ',A8,' and ',A8,' |')", {n1, n2});
  WriteOutputLine("| Predicted cell (i,j) is cell with largest probability  |");
  WriteOutputFormat("('| Neither ',A8,' nor ',A8,' predicted correctly      |')", {n1, n2});
  WriteOutputFormat("('|',23X,I7,' of ',I7,' observations  |')", {neither, sample});
  const char* digit[2] = {"0", "1"};
  WriteOutputFormat("('| Only    ',A8,' correctly predicted',19X,'|')", {n1});
  // Each line is set against the observed margin of its own outcome: row totals counts[0][v][2]
  // for y1 here, column totals counts[0][2][v] for y2 below.
  for (int v = 0; v < 2; ++v)
    WriteOutputFormat("('|',9X,A8,' = ',A1,': ',I7,' of ',I7,' observations  |')",
                      {n1, std::string(digit[v]), only1[v], counts[0][v][2]});
  WriteOutputFormat("('| Only    ',A8,' correctly predicted',19X,'|')", {n2});
  for (int v = 0; v < 2; ++v)
    WriteOutputFormat("('|',9X,A8,' = ',A1,': ',I7,' of ',I7,' observations  |')",
                      {n2, std::string(digit[v]), only2[v], counts[0][2][v]});
  WriteOutputFormat("('| Both    ',A8,' and ',A8,' correctly predicted      |')", {n1, n2});
  for (const auto& [i, j] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
    WriteOutputFormat(
        "('|',9X,A8,' = ',A1,1X,A8,' = ',A1,': ',I7,' of ',I7,'  |')",
        {n1, std::string(digit[i]), n2, std::string(digit[j]), both[i][j], counts[0][i][j]});
  WriteOutputLine(bar);
}

// ---------------------------------------------------------------- incidental truncation

void ReportIncidentalTruncationEffects(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2);
  // The parameters are the two coefficient lists, then sigma at n - 1 and rho at n; this layout
  // has no room for variance lists.
  const int n = K1 + K2 + 2;
  const Vec& b = *f.b;
  const Vec& V = *f.V;
  const Vec& means = *f.means;
  const double sigma = b[Z(n - 1)], rho = b[Z(n)];
  // The selection index at the means. The means share the coefficients' positions, so one offset
  // K1 serves both.
  double z = 0.0;
  for (int j = 1; j <= K2; ++j) z += b[Z(K1 + j)] * means[Z(K1 + j)];
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  NormalCdfPdfMills(z, pdf, l0, lambda);
  const double zc = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
  // delta is the derivative in z of lambda = phi(z) / Phi(z). At z = 0, lambda is 0.7979 and delta
  // is -0.6366.
  const double delta = -lambda * (lambda + zc);
  // The conditional mean is x'b + sigma rho lambda(z), so a selection variable with coefficient g
  // moves it by sigma rho delta g; c is the part common to all of them.
  const double c = sigma * rho * delta;
  // The effects and their Jacobian in the n parameters (rows K1 + K2).
  const int m0 = K1 + K2;
  Vec M(Z(m0 + 1), 0.0), J(Z(m0 * n + 1), 0.0);
  const Mat1<double> jac(J, m0, n);
  // A direct effect is the regression coefficient itself, so its Jacobian row holds a single 1 and
  // its variance is the coefficient's own.
  for (int k = 1; k <= K1; ++k) {
    M[Z(k)] = b[Z(k)];
    jac(k, k) = 1.0;
  }
  // d delta / dz = -lambda' (lambda + z) - lambda (lambda' + 1), lambda' = -lambda (z + lambda).
  const double dlambda = -lambda * (zc + lambda);
  // The second derivative of lambda, needed because delta itself moves with the selection
  // coefficients. At z = 0 it is 0.6366 * 0.7979 - 0.7979 * 0.3634, about 0.218.
  const double ddelta = -dlambda * (lambda + zc) - lambda * (dlambda + 1.0);
  for (int k = 1; k <= K2; ++k) {
    const double gk = b[Z(K1 + k)];
    M[Z(K1 + k)] = c * gk;
    // A selection coefficient enters the effect c * gk twice: as gk itself, which gives c on the
    // diagonal, and through z, whose derivative in coefficient l is the mean of variable l.
    for (int l = 1; l <= K2; ++l)
      jac(K1 + k, K1 + l) = (k == l ? c : 0.0) + sigma * rho * ddelta * gk * means[Z(K1 + l)];
    jac(K1 + k, n - 1) = rho * gk * delta;
    jac(K1 + k, n) = sigma * gk * delta;
  }
  // V_M = J V J'.
  const Mat1<const double> cov(V, n, n);
  // Element (r, s) of the sandwich. Skipping zero entries matters because a direct row has one
  // nonzero entry, which reduces its double sum to a single inner loop.
  auto quad = [&](int r, int s) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double ji = jac(r, i);
      if (ji == 0.0) continue;
      for (int j = 1; j <= n; ++j) sum += ji * cov(i, j) * jac(s, j);
    }
    return sum;
  };
  // The total rows: a variable of both lists (not ONE), x outer.
  std::vector<std::pair<int, int>> both;
  // Variable 1 is ONE, whose intercepts have no marginal effect to add up. Each pair holds effect
  // rows, not list positions, hence the K1 added to the second member.
  for (int k = 1; k <= K1; ++k)
    for (int j = 1; j <= K2; ++j)
      if (f.rhs1[Z(k - 1)] == f.rhs2[Z(j - 1)] && f.rhs1[Z(k - 1)] != 1)
        both.emplace_back(k, K1 + j);
  const int m = m0 + static_cast<int>(both.size());
  // Each row as a combination of the effects rows (a total row sums two), so that every
  // covariance comes from J V J'.
  std::vector<std::vector<int>> parts(Z(m + 1));
  // Entry 0 stays empty so that rows count from 1 as in the tables. A row below the total rows
  // stands for itself alone.
  for (int r = 1; r <= m0; ++r) parts[Z(r)] = {r};
  for (std::size_t t = 0; t < both.size(); ++t)
    parts[Z(m0 + 1) + t] = {both[t].first, both[t].second};
  Vec VM(Z(m0 * m0 + 1), 0.0);
  const Mat1<double> vm(VM, m0, m0);
  // Only the lower triangle is computed and then mirrored, which also makes the matrix exactly
  // symmetric.
  for (int r = 1; r <= m0; ++r)
    for (int s = 1; s <= r; ++s) vm(r, s) = vm(s, r) = quad(r, s);
  EstimationResult table;
  table.b.assign(Z(m + 1), 0.0);
  table.V.assign(Z(m * m + 1), 0.0);
  table.codes.assign(Z(m + 2), 0);
  table.aux.assign(Z(m + 4), 0.0);
  const std::vector<int> vars = [&] {
    std::vector<int> v(f.rhs1);
    v.insert(v.end(), f.rhs2.begin(), f.rhs2.end());
    return v;
  }();
  const Mat1<double> tv(table.V, m, m);
  // Sums over parts give both the effect and its covariances. With K1 = K2 = 2 and the second
  // variable shared, row 5 has parts {2, 4}: its effect is M[2] + M[4] and its variance is vm(2,2)
  // + vm(2,4) + vm(4,2) + vm(4,4).
  for (int r = 1; r <= m; ++r) {
    for (int p : parts[Z(r)]) table.b[Z(r)] += M[Z(p)];
    // A total row takes its variable code and mean from its regression part; the selection part is
    // the same variable, so either would serve.
    const int first = parts[Z(r)][0];
    table.codes[Z(r)] = vars[Z(first - 1)];
    table.aux[Z(r)] = means[Z(first)];
    for (int s = 1; s <= m; ++s) {
      double sum = 0.0;
      for (int p : parts[Z(r)])
        for (int q : parts[Z(s)]) sum += vm(p, q);
      tv(r, s) = sum;
    }
  }
  table.blocks.push_back({1, 1, "Direct effects from regression equation"});
  table.blocks.push_back({K1 + 1, 2, "Indirect effects from selection equation"});
  // The block of totals is declared only when some variable is in both lists; otherwise it would
  // start at m0 + 1, past the last row.
  if (m > m0) table.blocks.push_back({m0 + 1, 3, "Total effect is direct + indirect"});
  ClearPageBuffer();
  for (const char* line : {"+-------------------------------------------+",
                           "| Marginal effects in incidental truncation |",
                           "| Partial derivatives of E[y|x,z=1] with    |",
                           "| respect to the vector of characteristics. |",
                           "| They are computed at the means of the Xs. |",
                           "+-------------------------------------------+"}) {
    OutputPageBufferRecord& page = OutputPageBuffer;
    page.line[At(++page.count)] = OutputLine(line);
  }
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  table.heading_labels = {EngineName(PaddedVariableName(f.y1)), EngineName("E[y|x,z]")};
  PublishTable(table);
}

// ---------------------------------------------------------------- recursive decomposition

void DecomposeRecursiveEffects(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2);
  const Vec& b = *f.b;
  const double rho = b[Z(f.n)];
  // This relies on y1 being the last entry of RHS2, which makes its coefficient number K1 + K2.
  // The list below drops that entry for the same reason.
  const double gamma = b[Z(K1 + K2)];
  // The positions: RHS1 (K1), then x2 (the K2 - 1 entries of RHS2 before y1).
  std::vector<int> list(f.rhs1);
  list.insert(list.end(), f.rhs2.begin(), f.rhs2.end() - 1);
  const int P = K1 + K2 - 1;
  // Every position starts as a dummy and loses the flag at the first value that is neither 0 nor 1
  // within 0.0001. A constant keeps the flag, but ONE is left out when the rows are printed.
  std::vector<char> dummy(Z(P), 1);
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    for (int p = 0; p < P; ++p) {
      if (IsMissingValue(X[p])) break;
      if (std::fabs(X[p]) > 0.0001 && std::fabs(X[p] - 1.0) > 0.0001) dummy[Z(p)] = 0;
    }
    return true;
  });
  // The probability of y2 = 1 is summed over both values of y1. For y1 = 0 the first index and rho
  // change sign and gamma drops out. With all indices, gamma and rho at 0 this is 0.25 + 0.25 =
  // 0.5.
  const auto mean = [&](const double* x) {
    double a = 0.0, c = 0.0;
    for (int i = 0; i < K1; ++i) a += b[Z(i + 1)] * x[i];
    for (int j = 0; j < K2 - 1; ++j) c += b[Z(K1 + j + 1)] * x[K1 + j];
    return BivariateNormalCdfRho(a, c + gamma, rho) + BivariateNormalCdfRho(-a, c, -rho);
  };
  double count = 0.0;
  Vec direct(Z(K2), 0.0), indirect(Z(K1), 0.0), x(Z(P));
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    for (int p = 0; p < P; ++p)
      if (IsMissingValue(X[p])) return true;
    count += 1.0;
    // A writable copy, because the differences below overwrite values and X is read-only.
    std::copy(X, X + P, x.begin());
    double a = 0.0, c = 0.0;
    for (int i = 0; i < K1; ++i) a += b[Z(i + 1)] * x[Z(i)];
    for (int j = 0; j < K2 - 1; ++j) c += b[Z(K1 + j + 1)] * x[Z(K1 + j)];
    double d1p = 0.0, d2p = 0.0, d1m = 0.0, d2m = 0.0, dens = 0.0;
    // Besides the probability, the call returns its derivatives in the two indices. The second
    // call is made at -a, so its first derivative must change sign to be a derivative in a; that
    // is why d1m is subtracted further down and d2m added.
    BivariateNormalValue(a, c + gamma, rho, d1p, d2p, dens);
    BivariateNormalValue(-a, c, -rho, d1m, d2m, dens);
    // First differences move every appearance of the variable.
    const auto difference = [&](int p) {
      const int v = list[Z(p)];
      // A variable in both equations is switched at every position it holds, so its direct and
      // indirect entries both come out as the whole change.
      for (int q = 0; q < P; ++q)
        if (list[Z(q)] == v) x[Z(q)] = 1.0;
      const double e1 = mean(x.data());
      for (int q = 0; q < P; ++q)
        if (list[Z(q)] == v) x[Z(q)] = 0.0;
      const double e0 = mean(x.data());
      // The observation's own values must be restored before the next variable is switched;
      // otherwise that difference would be taken at a changed point.
      std::copy(X, X + P, x.begin());
      return e1 - e0;
    };
    for (int i = 0; i < K1; ++i)
      indirect[Z(i)] += dummy[Z(i)] != 0 ? difference(i) : (d1p - d1m) * b[Z(i + 1)];
    for (int j = 0; j < K2 - 1; ++j)
      direct[Z(j)] += dummy[Z(K1 + j)] != 0 ? difference(K1 + j) : (d2p + d2m) * b[Z(K1 + j + 1)];
    return true;
  });
  struct Row {
    int v;
    char mark;
    double d, i;
  };
  std::vector<Row> rows;
  // Without a single complete observation no averages are formed, which avoids a division by zero,
  // and the table prints with headings but no rows.
  if (count > 0.0) {
    for (double& v : direct) v /= count;
    for (double& v : indirect) v /= count;
    for (int j = 0; j < K2 - 1; ++j)
      rows.push_back({list[Z(K1 + j)], dummy[Z(K1 + j)] != 0 ? '*' : ' ', direct[Z(j)], 0.0});
    for (int i = 0; i < K1; ++i) {
      // A variable already entered from x2 receives its indirect effect in the same row. One found
      // only in x1 gets a new row with a direct effect of 0.
      auto it =
          std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.v == f.rhs1[Z(i)]; });
      if (it != rows.end())
        it->i = indirect[Z(i)];
      else
        rows.push_back({f.rhs1[Z(i)], dummy[Z(i)] != 0 ? '*' : ' ', 0.0, indirect[Z(i)]});
    }
  }
  const std::string rule(63, '-');
  WriteOutputLine(rule);
  WriteOutputLine("Decomposition of Partial Effects for Recursive Bivariate Probit");
  WriteOutputFormat("('Model is ',A8,' = F(x1b1), ',A8,' = F(x2b2+c*',A8,')')",
                    {RightName(f.y1), PaddedVariableName(f.y2), PaddedVariableName(f.y1)});
  WriteOutputFormat("('Conditional mean function is E[',A8,'|x1,x2] =')",
                    {PaddedVariableName(f.y2)});
  WriteOutputLine("            Phi2(x1b1,x2b2+gamma,rho) + Phi2(-x1b1,x2b2,-rho)  ");
  WriteOutputLine("Partial effects for continuous variables are derivatives.");
  WriteOutputLine("Partial effects for dummy variables (*) are first differences. ");
  WriteOutputLine("Direct effect is wrt x2, indirect is wrt x1, total is the sum.");
  WriteOutputLine("There is no distinction between direct and indirect for dummy  ");
  WriteOutputLine("variables.  Each of the two effects shown is the total effect. ");
  WriteOutputLine(rule);
  WriteOutputLine("Variable   Direct Effect   Indirect Effect    Total Effect");
  WriteOutputLine("---------+---------------+-----------------+-------------------");
  for (const Row& r : rows) {
    if (r.v == 1) continue;
    // The two parts add up only for a continuous variable. For a dummy in both equations each part
    // is already the total, so 0.12 and 0.12 report 0.12, not 0.24; one that is only in x2 has an
    // indirect part of 0 and takes the direct one.
    const double total = r.mark != '*' ? r.d + r.i : r.i != 0.0 ? r.i : r.d;
    WriteOutputFormat("(A8,A1,'|',F11.7,F16.7,F19.7)",
                      {RightName(r.v), std::string(1, r.mark), r.d, r.i, total});
  }
  WriteOutputFormat("(9('-'),'+',53('-'))", {});
  WriteOutputLine("");
}

// ---------------------------------------------------------------- conditional-mean effects

namespace {

// E[y1|y2=1] and what its derivatives need, at the list positions' values m (1-based, K1 + K2 +
// H1 + H2) and the parameters b (1-based, rho last).
struct ConditionalMean {
  // a and c are the raw indices of the two equations, s1 and s2 their standard deviations, as and
  // cs the scaled indices, and r is rho. The raw values are kept because the variance gradients
  // need them.
  double a = 0.0, c = 0.0, s1 = 1.0, s2 = 1.0, as = 0.0, cs = 0.0, r = 0.0;
  // P is the joint probability, F the margin of y2 = 1 and E their ratio. Pa and Pc are the
  // derivatives of P in as and cs, phic is the normal density at cs, and density is the bivariate
  // density, which is also the derivative of P in rho.
  double P = 0.0, F = 0.0, E = 0.0, Pa = 0.0, Pc = 0.0, phic = 0.0, density = 0.0;
};

ConditionalMean ConditionalMeanAt(const BivariateFitView& f, const double* b, const double* m) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2), H1 = Count(f.hf1), H2 = Count(f.hf2);
  ConditionalMean e;
  // Coefficients and values share one numbering across the four lists, so the same offset serves b
  // and m in each loop. An empty variance list leaves its exponent at 0 and its standard deviation
  // at 1.
  for (int i = 1; i <= K1; ++i) e.a += b[i] * m[i];
  for (int i = 1; i <= K2; ++i) e.c += b[K1 + i] * m[K1 + i];
  double h1 = 0.0, h2 = 0.0;
  for (int i = 1; i <= H1; ++i) h1 += b[K1 + K2 + i] * m[K1 + K2 + i];
  for (int i = 1; i <= H2; ++i) h2 += b[K1 + K2 + H1 + i] * m[K1 + K2 + H1 + i];
  e.s1 = std::exp(h1);
  e.s2 = std::exp(h2);
  e.as = e.a / e.s1;
  e.cs = e.c / e.s2;
  e.r = b[K1 + K2 + H1 + H2 + 1];
  double dummy = 0.0;
  e.P = BivariateNormalValue(e.as, e.cs, e.r, e.Pa, e.Pc, e.density);
  e.F = NormalCdfPdfMills(e.cs, e.phic, dummy, dummy);
  e.phic = NormalPdf(e.cs);
  // A margin of 0 gives E = 0 instead of a division by zero. The code that forms derivatives from
  // this result tests F in the same way.
  e.E = e.F > 0.0 ? e.P / e.F : 0.0;
  return e;
}

// The table rows: the distinct variables, RHS1's first, and for each the list position it has
// in each of the four lists (0: absent).
struct EffectRows {
  std::vector<int> variable;
  // Runs parallel to variable: entry r describes variable[r], and its positions are also
  // coefficient numbers.
  std::vector<std::array<int, 4>> at;
};

EffectRows EffectTableRows(const BivariateFitView& f) {
  EffectRows rows;
  // The position runs on across the lists without restarting. With rhs1 = {1, 5} and rhs2 = {1, 5,
  // 7}, variable 5 gets {2, 4, 0, 0} and variable 7 gets {0, 5, 0, 0}.
  int position = 0;
  int part = 0;
  for (const auto* list : {&f.rhs1, &f.rhs2, &f.hf1, &f.hf2}) {
    for (int v : *list) {
      ++position;
      auto it = std::find(rows.variable.begin(), rows.variable.end(), v);
      if (it == rows.variable.end()) {
        rows.variable.push_back(v);
        rows.at.push_back({0, 0, 0, 0});
        // The iterator is taken afresh after push_back, which may have moved the storage and left
        // the old one invalid.
        it = rows.variable.end() - 1;
      }
      rows.at[Z(it - rows.variable.begin())][Z(part)] = position;
    }
    ++part;
  }
  return rows;
}

// Per row the four effects x1, x2, h1, h2 at (b, m), scaled by 100/P when asked.
std::vector<std::array<double, 4>> EffectColumns(const BivariateFitView& f, const EffectRows& rows,
                                                 const double* b, const double* m) {
  const ConditionalMean e = ConditionalMeanAt(f, b, m);
  // d1 and d2 are the derivatives of E = P / F in the scaled indices. F depends on cs alone, so
  // only d2 has the quotient-rule term. At as = cs = rho = 0, Pc and phic * E are both 0.1995, so
  // d2 is 0, while d1 is 0.3989.
  const double d1 = e.F > 0.0 ? e.Pa / e.F : 0.0;
  const double d2 = e.F > 0.0 ? (e.Pc - e.phic * e.E) / e.F : 0.0;
  const double scale = effects_in_percent && e.P > 0.0 ? 100.0 / e.P : 1.0;
  std::vector<std::array<double, 4>> out(rows.variable.size(), {0.0, 0.0, 0.0, 0.0});
  for (std::size_t r = 0; r < rows.variable.size(); ++r) {
    // The row of ONE stays in the result with zeros, so that row numbers keep matching the rows of
    // the caller.
    if (rows.variable[r] == 1) continue;
    const auto& at = rows.at[r];
    if (at[0] > 0) out[r][0] = b[at[0]] * d1 / e.s1 * scale;
    if (at[1] > 0) out[r][1] = b[at[1]] * d2 / e.s2 * scale;
    // A variance variable acts through as = a exp(-h1), whose derivative is -as times its
    // coefficient. No division by s1 is needed, since as already contains it.
    if (at[2] > 0) out[r][2] = b[at[2]] * (-e.as * d1) * scale;
    if (at[3] > 0) out[r][3] = b[at[3]] * (-e.cs * d2) * scale;
  }
  return out;
}

// C = J V J' for the m x n Jacobian J (by rows) and V (n x n by rows, 1-based).
Vec Sandwich(const Vec& J, int m, int n, const Vec& V) {
  // The storage differs by matrix: J counts from 0, while V and the result count from 1, hence the
  // + 1 in their subscripts.
  Vec C(Z(m * m + 1), 0.0);
  for (int i = 0; i < m; ++i)
    for (int k = 0; k <= i; ++k) {
      double sum = 0.0;
      for (int p = 0; p < n; ++p) {
        const double jp = J[Z(i * n + p)];
        if (jp == 0.0) continue;
        for (int q = 0; q < n; ++q) sum += jp * V[Z(p * n + q + 1)] * J[Z(k * n + q)];
      }
      C[Z(i * m + k + 1)] = C[Z(k * m + i + 1)] = sum;
    }
  return C;
}

void AddPageLine(std::string_view text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  // A line beyond the capacity of the page buffer is dropped instead of being written past its
  // end.
  if (page.count < kPageBufferLines) page.line[At(++page.count)] = OutputLine(text);
}

}  // namespace

// For each point set, the effects are evaluated, their Jacobians taken numerically, and one effect
// table and three result tables produced. The 0/1 variables follow in a table of their own, with
// analytic gradients.
void ReportConditionalMeanEffects(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2), H1 = Count(f.hf1), H2 = Count(f.hf2);
  const int K = K1 + K2 + H1 + H2;
  const int n = K + 1;
  const std::vector<int> vars = ParameterVariables(f);
  std::vector<int> slots(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) slots[Z(k)] = vars[Z(k - 1)];
  // The means of the list positions: the driver's, or over the sample when it formed none (cell
  // shares).
  Vec means(f.means->begin(), f.means->end());
  // Guarantees an entry for every position 1 to K, whatever length the supplied means have.
  means.resize(Z(K + 1), 0.0);
  if (f.shares) {
    std::fill(means.begin(), means.end(), 0.0);
    int count = 0;
    WalkSampleValues(vars, DataAreaShape.SampleCount, [&](int, int, const double* X) {
      for (int k = 0; k < K; ++k)
        if (IsMissingValue(X[k])) return true;
      ++count;
      for (int k = 0; k < K; ++k) means[Z(k + 1)] += X[k];
      return true;
    });
    // The divisor is at least 1, so a sample without a complete observation leaves means of 0 and
    // not undefined values.
    for (int k = 1; k <= K; ++k) means[Z(k)] /= std::max(count, 1);
  }
  int sets = 1, err = 0;
  // Room for the largest number of point sets, because the actual number is known only after
  // SetUpPartialEffects has returned it in sets. The first set is filled in beforehand with the
  // overall means.
  Vec points(Z(K * kPartialEffectsPoints + 1), 0.0);
  std::vector<EngineName> labels(Z(kPartialEffectsPoints + 1));
  for (int k = 1; k <= K; ++k) points[Z(k)] = means[Z(k)];
  labels[1] = EngineName("All Obs.");
  SetUpPartialEffects(K, slots.data(), means.data(), sets, points.data(), labels.data(), err);
  if (err != 0) return;
  const EffectRows rows = EffectTableRows(f);
  const int m = static_cast<int>(rows.variable.size());
  // A private copy, since the numerical derivatives step its elements; the model's stored
  // estimates stay untouched.
  Vec b(f.b->begin(), f.b->begin() + n + 1);
  const Vec& V = *f.V;
  const bool het = H1 + H2 > 0;
  const Mat1<const double> point(points, sets, K);
  Vec x(Z(K + 1), 0.0);
  for (int s = 1; s <= sets; ++s) {
    for (int k = 1; k <= K; ++k) x[Z(k)] = point(s, k);
    // Central differences of the totals, direct and indirect parts in each parameter.
    Vec JT(Z(m * n), 0.0), JD(Z(m * n), 0.0), JI(Z(m * n), 0.0);
    for (int j = 1; j <= n; ++j) {
      // The step is proportional to the coefficient, 0.0002 for a coefficient of 2, with a floor
      // of 0.000001. The floor keeps h positive, so the division by 2h is defined even for a
      // coefficient of 0.
      double h = b[Z(j)] * 0.0001;
      if (!(h > 0.000001)) h = 0.000001;
      const double keep = b[Z(j)];
      b[Z(j)] = keep + h;
      const auto up = EffectColumns(f, rows, b.data(), x.data());
      b[Z(j)] = keep - h;
      const auto down = EffectColumns(f, rows, b.data(), x.data());
      // The saved value is put back directly, because adding and subtracting h could leave a
      // rounding error behind in later columns.
      b[Z(j)] = keep;
      for (int r = 0; r < m; ++r) {
        if (rows.variable[Z(r)] == 1) continue;
        const auto& u = up[Z(r)];
        const auto& d = down[Z(r)];
        const std::size_t at = Z(r * n + j - 1);
        // Each entry differences a sum of columns, not the separate columns, so that the
        // covariance between the parts is carried into the variance of the sum.
        JT[at] = ((u[0] + u[1] + u[2] + u[3]) - (d[0] + d[1] + d[2] + d[3])) / (2.0 * h);
        JD[at] = ((u[0] + u[2]) - (d[0] + d[2])) / (2.0 * h);
        JI[at] = ((u[1] + u[3]) - (d[1] + d[3])) / (2.0 * h);
      }
    }
    const auto cols = EffectColumns(f, rows, b.data(), x.data());
    const ConditionalMean e = ConditionalMeanAt(f, b.data(), x.data());
    // The effect table.
    if (het) {
      for (const char* line : {"+------------------------------------------------------+",
                               "|              Partial Effects for Ey1|y2=1            |",
                               "+----------+---------------------+---------------------+",
                               "|          | Regression Function |  Heteroscedasticity |",
                               "|          +---------------------+---------------------+",
                               "|          |   Direct | Indirect |   Direct | Indirect |",
                               "| Variable | Efct  x1 | Efct  x2 | Efct  h1 | Efct  h2 |",
                               "+----------+----------+----------+----------+----------+"})
        WriteOutputLine(line);
    } else {
      for (const char* line :
           {"+--------------------------------+", "|  Partial Effects for Ey1|y2=1  |",
            "+----------+----------+----------+", "|          |   Direct | Indirect |",
            "| Variable | Efct  x1 | Efct  x2 |", "+----------+----------+----------+"})
        WriteOutputLine(line);
    }
    for (int r = 0; r < m; ++r) {
      if (rows.variable[Z(r)] == 1) continue;
      const auto& c = cols[Z(r)];
      if (het)
        WriteOutputFormat("('| ',A8,' |',4(F9.5,' |'))",
                          {RightName(rows.variable[Z(r)]), c[0], c[1], c[2], c[3]});
      else
        WriteOutputFormat("('| ',A8,' |',2(F9.5,' |'))",
                          {RightName(rows.variable[Z(r)]), c[0], c[1]});
    }
    WriteOutputLine(het ? "+----------+----------+----------+----------+----------+"
                        : "+----------+----------+----------+");
    // The three result tables.
    struct Part {
      const Vec* J;
      const char* line;
      int first, second;  // the columns summed (-1: none)
    };
    // Direct effects are columns 0 and 2 (x1 and h1), indirect ones columns 1 and 3 (x2 and h2). A
    // first column of -1 marks the total, which sums all four.
    const Part parts[3] = {{&JT, "| Total effects reported = direct+indirect. |", -1, -1},
                           {&JD, "| These  are the  direct marginal  effects. |", 0, 2},
                           {&JI, "| These are the indirect  marginal effects. |", 1, 3}};
    for (const Part& part : parts) {
      EstimationResult table;
      table.b.assign(Z(m + 1), 0.0);
      table.codes.assign(Z(m + 2), 0);
      table.aux.assign(Z(m + 4), 0.0);
      for (int r = 0; r < m; ++r) {
        const auto& c = cols[Z(r)];
        table.b[Z(r + 1)] =
            part.first < 0 ? c[0] + c[1] + c[2] + c[3] : c[Z(part.first)] + c[Z(part.second)];
        table.codes[Z(r + 1)] = rows.variable[Z(r)];
        const auto& at = rows.at[Z(r)];
        // The search cannot fail, because a row is created only when a variable is found at some
        // position. That first position also supplies the value shown beside the effect.
        const int first = *std::find_if(at.begin(), at.end(), [](int p) { return p > 0; });
        table.aux[Z(r + 1)] = x[Z(first)];
      }
      table.V = Sandwich(*part.J, m, n, V);
      ClearPageBuffer();
      AddPageLine("+-------------------------------------------+");
      AddPageLine("| Partial derivatives of  E[y1|y2=1]  with  |");
      AddPageLine("| respect to the vector of characteristics. |");
      AddPageLine("| They are computed at the means of the Xs. |");
      AddPageLine("| Effect shown is total of all parts above. |");
      AddPageLine(recio::FormatLine("('| Estimate of E[y1|y2=1] =',F8.6,'          |')", {e.E}));
      AddPageLine(recio::FormatLine("('| Observations used for means are  ',A8,' |')",
                                    {std::string(labels[Z(s)].padded())}));
      AddPageLine(part.line);
      AddPageLine("+-------------------------------------------+");
      table.results_header = false;
      table.door = TableDoor::kPartialEffects;
      table.marker = 0;
      // The indirect effects' table is labelled by the conditional mean, the others as the
      // model's table.
      table.heading_labels =
          &part == &parts[2]
              ? TableHeadingLabels{EngineName(PaddedVariableName(f.y1)), EngineName("E[y1|x,z")}
              : BivariateTableHeading(f);
      PublishTable(table);
    }
  }

  // The 0/1 variables: E at d = 1 less E at d = 0 (every place of the variable), with the
  // analytic gradients of E.
  std::vector<char> dummy(Z(K + 1), 1);
  // Entry 0 is no variable, and ONE would pass the 0/1 test below, so both are excluded in
  // advance.
  dummy[0] = 0;
  for (int k = 1; k <= K; ++k)
    if (vars[Z(k - 1)] == 1) dummy[Z(k)] = 0;
  WalkSampleValues(vars, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    for (int k = 1; k <= K; ++k)
      if (dummy[Z(k)] != 0 && std::fabs(X[k - 1]) > 0.000001 &&
          std::fabs(X[k - 1] - 1.0) > 0.000001)
        dummy[Z(k)] = 0;
    return true;
  });
  std::vector<int> shown;
  for (int k = 1; k <= K; ++k) {
    if (dummy[Z(k)] == 0) continue;
    bool first = true;
    // Only the first position of a variable is kept, since the difference switches all its places
    // at once. A variable at positions 2 and 4 is listed for 2 alone.
    for (int q = 1; q < k; ++q) first = first && vars[Z(q - 1)] != vars[Z(k - 1)];
    if (first) shown.push_back(k);
  }
  if (shown.empty()) return;
  const int d = static_cast<int>(shown.size());
  Vec effect(Z(d), 0.0), J(Z(d * n), 0.0);
  for (int i = 0; i < d; ++i) {
    const int v = vars[Z(shown[Z(i)] - 1)];
    // The weight w is +1 at d = 1 and -1 at d = 0, so that the effect and its gradient row both
    // accumulate as value at 1 less value at 0.
    for (const double at : {1.0, 0.0}) {
      const double w = at == 1.0 ? 1.0 : -1.0;
      Vec md = x;
      for (int k = 1; k <= K; ++k)
        if (vars[Z(k - 1)] == v) md[Z(k)] = at;
      const ConditionalMean e = ConditionalMeanAt(f, b.data(), md.data());
      effect[Z(i)] += w * e.E;
      // g1 and g2 are the derivatives of E in the raw indices a and c; multiplied by a regressor's
      // value they give the gradient in its coefficient. For a variance coefficient the factor
      // becomes -g1 * a or -g2 * c, as the index shrinks when its variance grows.
      const double g1 = e.F > 0.0 ? e.Pa / (e.s1 * e.F) : 0.0;
      const double g2 = e.F > 0.0 ? (e.Pc - e.E * e.phic) / (e.F * e.s2) : 0.0;
      double* row = J.data() + Z(i * n);
      for (int k = 1; k <= K1; ++k) row[k - 1] += w * md[Z(k)] * g1;
      for (int k = 1; k <= K2; ++k) row[K1 + k - 1] += w * md[Z(K1 + k)] * g2;
      for (int k = 1; k <= H1; ++k) row[K1 + K2 + k - 1] += w * md[Z(K1 + K2 + k)] * (-g1 * e.a);
      for (int k = 1; k <= H2; ++k)
        row[K1 + K2 + H1 + k - 1] += w * md[Z(K1 + K2 + H1 + k)] * (-g2 * e.c);
      // rho enters E only through the joint probability, whose derivative in rho is the bivariate
      // density; F does not depend on it.
      row[n - 1] += w * (e.F > 0.0 ? e.density / e.F : 0.0);
    }
  }
  const Vec C = Sandwich(J, d, n, V);
  const std::string rule = "+-----------------------------------------------------------+";
  for (const std::string& line :
       {rule, std::string("| Analysis of dummy variables in the model. The effects are |"),
        std::string("| computed using E[y1|y2=1,d=1] - E[y1|y2=1,d=0] where d is |"),
        std::string("| the variable. Variances use the delta method.  The effect |"),
        std::string("| accounts for all appearances of the variable in the model.|"), rule,
        std::string("|Variable      Effect   Standard error     t ratio          |"), rule})
    WriteOutputLine(line);
  for (int i = 0; i < d; ++i) {
    // The subscript is the i-th diagonal element in 1-based storage. The bound at 0 keeps a
    // slightly negative variance from rounding out of the square root, and a standard error of 0
    // prints a t ratio of 0.
    const double se = std::sqrt(std::max(C[Z(i * d + i + 1)], 0.0));
    WriteOutputFormat("(1X,A8,2F12.6,F17.3)",
                      {PaddedVariableName(vars[Z(shown[Z(i)] - 1)]), effect[Z(i)], se,
                       se > 0.0 ? effect[Z(i)] / se : 0.0});
  }
}

void SetConditionalMeanEffectsInPercent(bool percent) {
  // The setting persists until the next call. It scales the effect table and the three result
  // tables with their Jacobians, but not the table of 0/1 variables, which works from E directly.
  effects_in_percent = percent;
}

}  // namespace tbk
