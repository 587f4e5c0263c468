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
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The name of variable v as an A8 field, and right-justified in its 8 characters.
std::string Name(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}
std::string RightName(int v) {
  EngineName name;
  GetVariableName(v, name);
  std::string s = name.str();
  return std::string(8 - std::min<std::size_t>(8, s.size()), ' ') + s.substr(0, 8);
}

int Count(const std::vector<int>& v) {
  return static_cast<int>(v.size());
}

// The variables of the model in parameter order (rhs1, rhs2, hf1, hf2).
std::vector<int> ParameterVariables(const BivariateFitView& f) {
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
  if (H == 0) return a;
  double h = 0.0;
  for (int k = 0; k < H; ++k) h += g[k] * z[k];
  h = std::clamp(h, -10.0, 10.0);
  return std::clamp(a / std::exp(h), -7.5, 7.5);
}

}  // namespace

void ReportJointFrequencyTables(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2), H1 = Count(f.hf1), H2 = Count(f.hf2);
  const Vec& b = *f.b;
  const double rho = b[Z(f.n)];
  std::vector<int> list{f.y1, f.y2};
  for (int v : ParameterVariables(f)) list.push_back(v);
  const int width = K1 + K2 + H1 + H2;
  // counts[k][i][j]: k 0 observed, 1 predicted; i, j the outcomes, 2 the totals.
  int counts[2][3][3] = {};
  int used = 0, neither = 0;
  int only1[2] = {0, 0}, only2[2] = {0, 0}, both[2][2] = {};
  const double* b1 = b.data() + 1;
  const double* b2 = b1 + K1;
  const double* g1 = b2 + K2;
  const double* g2 = g1 + H1;
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    if (f.selection && !(X[1] >= 0.5)) return true;
    for (int k = 0; k < width + 2; ++k)
      if (IsMissingValue(X[k])) return true;
    const int i = X[0] >= 1.0 ? 1 : 0;
    const int j = X[1] >= 1.0 ? 1 : 0;
    ++used;
    ++counts[0][i][j];
    const double* x = X + 2;
    const double z1 = ScaledIndex(x, b1, K1, x + K1 + K2, g1, H1);
    const double z2 = ScaledIndex(x + K1, b2, K2, x + K1 + K2 + H1, g2, H2);
    const double p11 = BivariateNormalCdfRho(z1, z2, rho);
    const double p10 = NormalCdf(z1) - p11;
    const double p01 = NormalCdf(z2) - p11;
    const double p00 = 1.0 - p01 - p10 - p11;
    // The first cell of largest probability in the order (0,0), (0,1), (1,0), (1,1).
    const std::array<double, 4> cell{p00, p01, p10, p11};
    int best = 0;
    double top = 0.0;
    for (int c = 0; c < 4; ++c)
      if (cell[Z(c)] > top) {
        top = cell[Z(c)];
        best = c;
      }
    const int pi = best / 2, pj = best % 2;
    ++counts[1][pi][pj];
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
  for (auto& c : counts) {
    for (int i = 0; i < 2; ++i) c[i][2] = c[i][0] + c[i][1];
    for (int j = 0; j < 3; ++j) c[2][j] = c[0][j] + c[1][j];
  }
  const int sample = DataAreaShape.SampleCount;
  const std::string n1 = Name(f.y1), n2 = Name(f.y2);
  const std::string rule = recio::FormatLine("('+',53('-'),'+')");
  const std::string inner =
      recio::FormatLine("('|',13('-'),'+-------------+------------+------------+')");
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
  const int n = K1 + K2 + 2;
  const Vec& b = *f.b;
  const Vec& V = *f.V;
  const Vec& means = *f.means;
  const double sigma = b[Z(n - 1)], rho = b[Z(n)];
  double z = 0.0;
  for (int j = 1; j <= K2; ++j) z += b[Z(K1 + j)] * means[Z(K1 + j)];
  double pdf = 0.0, l0 = 0.0, lambda = 0.0;
  NormalCdfPdfMills(z, pdf, l0, lambda);
  const double zc = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
  const double delta = -lambda * (lambda + zc);
  const double c = sigma * rho * delta;
  // The effects and their Jacobian in the n parameters (rows K1 + K2).
  const int m0 = K1 + K2;
  Vec M(Z(m0 + 1), 0.0), J(Z(m0 * n + 1), 0.0);
  auto jac = [&](int r, int col) -> double& { return J[Z((r - 1) * n + col)]; };
  for (int k = 1; k <= K1; ++k) {
    M[Z(k)] = b[Z(k)];
    jac(k, k) = 1.0;
  }
  // d delta / dz = -lambda' (lambda + z) - lambda (lambda' + 1), lambda' = -lambda (z + lambda).
  const double dlambda = -lambda * (zc + lambda);
  const double ddelta = -dlambda * (lambda + zc) - lambda * (dlambda + 1.0);
  for (int k = 1; k <= K2; ++k) {
    const double gk = b[Z(K1 + k)];
    M[Z(K1 + k)] = c * gk;
    for (int l = 1; l <= K2; ++l)
      jac(K1 + k, K1 + l) = (k == l ? c : 0.0) + sigma * rho * ddelta * gk * means[Z(K1 + l)];
    jac(K1 + k, n - 1) = rho * gk * delta;
    jac(K1 + k, n) = sigma * gk * delta;
  }
  // V_M = J V J'.
  auto quad = [&](int r, int s) {
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double ji = jac(r, i);
      if (ji == 0.0) continue;
      for (int j = 1; j <= n; ++j) sum += ji * V[Z((i - 1) * n + j)] * jac(s, j);
    }
    return sum;
  };
  // The total rows: a variable of both lists (not ONE), x outer.
  std::vector<std::pair<int, int>> both;
  for (int k = 1; k <= K1; ++k)
    for (int j = 1; j <= K2; ++j)
      if (f.rhs1[Z(k - 1)] == f.rhs2[Z(j - 1)] && f.rhs1[Z(k - 1)] != 1)
        both.emplace_back(k, K1 + j);
  const int m = m0 + static_cast<int>(both.size());
  // Each row as a combination of the effects rows (a total row sums two), so that every
  // covariance comes from J V J'.
  std::vector<std::vector<int>> parts(Z(m + 1));
  for (int r = 1; r <= m0; ++r) parts[Z(r)] = {r};
  for (std::size_t t = 0; t < both.size(); ++t)
    parts[Z(m0 + 1) + t] = {both[t].first, both[t].second};
  Vec VM(Z(m0 * m0 + 1), 0.0);
  for (int r = 1; r <= m0; ++r)
    for (int s = 1; s <= r; ++s) VM[Z((r - 1) * m0 + s)] = VM[Z((s - 1) * m0 + r)] = quad(r, s);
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
  for (int r = 1; r <= m; ++r) {
    for (int p : parts[Z(r)]) table.b[Z(r)] += M[Z(p)];
    const int first = parts[Z(r)][0];
    table.codes[Z(r)] = vars[Z(first - 1)];
    table.aux[Z(r)] = means[Z(first)];
    for (int s = 1; s <= m; ++s) {
      double v = 0.0;
      for (int p : parts[Z(r)])
        for (int q : parts[Z(s)]) v += VM[Z((p - 1) * m0 + q)];
      table.V[Z((r - 1) * m + s)] = v;
    }
  }
  table.blocks.push_back({1, 1, "Direct effects from regression equation"});
  table.blocks.push_back({K1 + 1, 2, "Indirect effects from selection equation"});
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
  PublishTable(table);
}

// ---------------------------------------------------------------- recursive decomposition

void DecomposeRecursiveEffects(const BivariateFitView& f) {
  const int K1 = Count(f.rhs1), K2 = Count(f.rhs2);
  const Vec& b = *f.b;
  const double rho = b[Z(f.n)];
  const double gamma = b[Z(K1 + K2)];
  // The positions: RHS1 (K1), then x2 (the K2 - 1 entries of RHS2 before y1).
  std::vector<int> list(f.rhs1);
  list.insert(list.end(), f.rhs2.begin(), f.rhs2.end() - 1);
  const int P = K1 + K2 - 1;
  std::vector<char> dummy(Z(P), 1);
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    for (int p = 0; p < P; ++p) {
      if (IsMissingValue(X[p])) break;
      if (std::fabs(X[p]) > 0.0001 && std::fabs(X[p] - 1.0) > 0.0001) dummy[Z(p)] = 0;
    }
    return true;
  });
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
    std::copy(X, X + P, x.begin());
    double a = 0.0, c = 0.0;
    for (int i = 0; i < K1; ++i) a += b[Z(i + 1)] * x[Z(i)];
    for (int j = 0; j < K2 - 1; ++j) c += b[Z(K1 + j + 1)] * x[Z(K1 + j)];
    double d1p = 0.0, d2p = 0.0, d1m = 0.0, d2m = 0.0, dens = 0.0;
    BivariateNormalValue(a, c + gamma, rho, d1p, d2p, dens);
    BivariateNormalValue(-a, c, -rho, d1m, d2m, dens);
    // First differences move every appearance of the variable.
    const auto difference = [&](int p) {
      const int v = list[Z(p)];
      for (int q = 0; q < P; ++q)
        if (list[Z(q)] == v) x[Z(q)] = 1.0;
      const double e1 = mean(x.data());
      for (int q = 0; q < P; ++q)
        if (list[Z(q)] == v) x[Z(q)] = 0.0;
      const double e0 = mean(x.data());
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
  if (count > 0.0) {
    for (double& v : direct) v /= count;
    for (double& v : indirect) v /= count;
    for (int j = 0; j < K2 - 1; ++j)
      rows.push_back({list[Z(K1 + j)], dummy[Z(K1 + j)] != 0 ? '*' : ' ', direct[Z(j)], 0.0});
    for (int i = 0; i < K1; ++i) {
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
                    {RightName(f.y1), Name(f.y2), Name(f.y1)});
  WriteOutputFormat("('Conditional mean function is E[',A8,'|x1,x2] =')", {Name(f.y2)});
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
    const double total = r.mark != '*' ? r.d + r.i : r.i != 0.0 ? r.i : r.d;
    WriteOutputFormat("(A8,A1,'|',F11.7,F16.7,F19.7)",
                      {RightName(r.v), std::string(1, r.mark), r.d, r.i, total});
  }
  WriteOutputFormat("(9('-'),'+',53('-'))", {});
  WriteOutputLine("");
}

}  // namespace tbk
