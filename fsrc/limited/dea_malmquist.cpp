// Malmquist productivity indices (see dea_malmquist.h).
#include "fsrc/limited/dea_malmquist.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/dea_simplex.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// Measures how each unit's productivity moves from one period to the next, from distances to the
// technologies of both periods. RunMalmquistIndices sizes the arrays, Distances regroups the data
// by period and calls PairIndex for each unit and pair, Summaries condenses the indices, and
// Report prints up to three tables and their CSV records. The data must be ordered unit by unit
// with T consecutive periods each. An index of 0 marks a pair that could not be computed, and the
// later steps treat it as such. The matrix is stored before the report, so an export failure does
// not lose it.
constexpr int kBlockColumns = 7;
constexpr std::size_t kRecordLength = 1000;

// The four distances of unit o and pair (t, t + 1) and its index; the rest of the pair's
// programs are skipped after one that does not count.
void PairIndex(const DeaRun& r, MalmquistIndices& m, const std::vector<std::vector<double>>& period,
               SimplexTableau& tableau, int o, int t, int& solved) {
  const int T = m.T, rows = r.p_in + r.p_out;
  // Each pair owns four consecutive places: with T = 3, unit 2 and t = 1 start at (1 * 2 + 0) * 4
  // = 8.
  double* e = &m.E[(Z(o - 1) * Z(T - 1) + Z(t - 1)) * 4];
  std::vector<int> peers;
  for (int ab = 0; ab < 4; ++ab) {
    // a chooses the period of the technology and b the period of the unit's own data, so ab = 0..3
    // runs through (1,1), (1,2), (2,1), (2,2). The index formula at the end relies on this order.
    const int a = ab / 2 + 1, b = ab % 2 + 1;
    DeaProgramData d;
    d.rows = rows;
    d.x = period[Z(t + a - 2)].data();
    // With T = 3, unit 2, t = 1 and b = 2 this is row 4 counted from 0, the second unit's second
    // period.
    d.v = &r.x[Z((o - 1) * T + t + b - 2) * Z(rows)];
    StepProgressBar();
    ++solved;
    double score = 0.0;
    int np = 0, status = 0, outcome = 0;
    SetupSimplexTableau(tableau, d, r.p_in, r.p_out, m.NF, 0, 0, kDeaDistanceMode, o);
    SolveSimplexPhase(tableau, score, kDeaDistanceMode, peers, np, status, outcome);
    // Anything but an optimum with a positive score voids the pair. The strict test on the score
    // also keeps zeros out of the denominator below.
    if (status != 0 || outcome != kSimplexOptimum || !(score > 0.0)) {
      m.M[Z(o - 1) * Z(T - 1) + Z(t - 1)] = 0.0;
      return;
    }
    e[ab] = score;
  }
  // This is the geometric mean of the move seen from each of the two technologies. Distances 0.8,
  // 1.0, 0.6 and 0.9 give sqrt(1.0 * 0.9 / (0.8 * 0.6)), about 1.37, a gain in productivity.
  m.M[Z(o - 1) * Z(T - 1) + Z(t - 1)] = std::sqrt(e[1] * e[3] / (e[0] * e[2]));
}

// The distances of every unit and pair; false when the user stopped.
bool Distances(DeaRun& r, MalmquistIndices& m) {
  const int T = m.T, NF = m.NF, rows = r.p_in + r.p_out;
  // Each period's technology: the NF units' data of that period, unit by unit.
  std::vector<std::vector<double>> period(Z(T));
  for (int t = 1; t <= T; ++t) {
    std::vector<double>& p = period[Z(t - 1)];
    // A program needs its NF units side by side, whereas in r.x the same period of two
    // neighbouring units lies T rows apart; hence the copies.
    p.resize(Z(NF) * Z(rows));
    for (int j = 1; j <= NF; ++j)
      std::copy_n(&r.x[Z((j - 1) * T + t - 1) * Z(rows)], rows, &p[Z(j - 1) * Z(rows)]);
  }
  SimplexTableau tableau;
  InitSimplexTolerances(tableau, r.tolerance, r.iteration_limit);
  tableau.iteration_limit = r.iteration_limit;
  int solved = 0;
  for (int o = 1; o <= NF; ++o) {
    // The observer is optional, and the stop flag is looked at once per unit, so a stop waits for
    // at most the programs of one unit.
    if (DeaObservers.program_block) DeaObservers.program_block(solved);
    if (DeaStopRequested()) return false;
    for (int t = 1; t <= T - 1; ++t) PairIndex(r, m, period, tableau, o, t, solved);
  }
  return true;
}

void Summaries(MalmquistIndices& m) {
  const int T = m.T, NF = m.NF;
  auto M = [&](int i, int t) { return m.M[Z(i - 1) * Z(T - 1) + Z(t - 1)]; };
  // A unit without a single positive index keeps the neutral mean of 1.
  m.GM.assign(Z(NF), 1.0);
  m.K.assign(Z(NF) * Z(T), 0.0);
  for (int i = 1; i <= NF; ++i) {
    double logs = 0.0;
    int count = 0;
    double k = 1.0;
    m.K[Z(i - 1) * Z(T)] = 1.0;
    for (int t = 1; t <= T - 1; ++t) {
      if (M(i, t) > 0.0) {
        logs += std::log(M(i, t));
        ++count;
      }
      // The chain starts at 1 and multiplies up: indices 1.1 and 0.9 give 1, 1.1, 0.99. A voided
      // pair is left out of the geometric mean but turns the chain to 0 from there on.
      k *= M(i, t);
      m.K[Z(i - 1) * Z(T) + Z(t)] = k;
    }
    if (count > 0) m.GM[Z(i - 1)] = std::exp(logs / count);
  }
  m.Q.assign(Z(T), 0.0);
  m.P.assign(Z(T), 0.0);
  m.X.assign(Z(T), 0.0);
  m.C.assign(Z(T), 0.0);
  m.V.assign(Z(T), 1.0);
  for (int t = 1; t <= T; ++t) {
    double sum = 0.0, logs = 0.0, chain = 0.0;
    int positive = 0;
    for (int i = 1; i <= NF; ++i) {
      // The last column holds no pair, so it summarises the units' geometric means instead.
      const double v = t < T ? M(i, t) : m.GM[Z(i - 1)];
      sum += v;
      if (v > 0.0) {
        logs += std::log(v);
        ++positive;
      }
      chain += m.K[Z(i - 1) * Z(T) + Z(t - 1)];
    }
    // The plain mean divides by all NF units, so a voided pair pulls it down, while the logs below
    // count only positive values.
    m.Q[Z(t - 1)] = sum / NF;
    // The minus sign makes this the reciprocal of the geometric mean. Indices 1.21 and 1.0 have
    // mean 1.1, so P is about 0.909 and the change X about 9.09 percent.
    m.P[Z(t - 1)] = positive > 0 ? std::exp(-logs / positive) : 0.0;
    m.X[Z(t - 1)] = (1.0 - m.P[Z(t - 1)]) * 100.0;
    m.C[Z(t - 1)] = chain / NF;
    // The previous column's Q was set one pass earlier, so the columns must be filled in rising
    // order. Means of 1.1 and 1.05 chain to 1, 1.1, 1.155.
    if (t > 1) m.V[Z(t - 1)] = m.V[Z(t - 2)] * m.Q[Z(t - 2)];
  }
}

// One row of a table: its label, its T values (NaN prints dashes) and the form of its lines.
struct TableRow {
  std::string label;  // 14 characters
  std::vector<double> values;
  // kChain prints like kValues; it differs only in the separator after the last value of its CSV
  // record.
  enum Kind { kValues, kPercent, kChain } kind = kValues;
};

// A TFP change of -10% or less, or of 100%, needs six places: the column keeps its width of
// eight and gives up a leading blank.
std::string Cell(double v, bool percent) {
  // All three forms are eight characters wide, which keeps the columns under their headings.
  if (std::isnan(v)) return "  ------";
  return percent ? ReportLine("(1X,F6.2,'%')", {v}) : ReportLine("(2X,F6.4)", {v});
}

std::string CsvCell(double v, bool percent) {
  if (std::isnan(v)) return " ------";
  if (!percent) return ReportLine("(F7.4)", {v});
  // Five places hold -9.99 to 99.99, and the bounds lie where rounding to two decimals would need
  // a sixth. Beyond them the width fits the number, so -12.5 comes out as -12.50%.
  return ReportLine(v > -9.995 && v < 99.995 ? "(F5.2,'%')" : "(F0.2,'%')", {v});
}

std::string Padded(std::string s, std::size_t width) {
  // Resizing cuts as well as pads: a 14-character label asked for at width 12 loses its last two.
  s.resize(width, ' ');
  return s;
}

// Writes one CSV record from its buffer, cut after the last non-blank; false on failure.
bool WriteRecord(DeaRun& r, std::string record) {
  // Without an export file this counts as success, so callers can test the result without asking
  // whether exporting is on.
  if (!r.exporting) return true;
  if (record.size() > kRecordLength) record.resize(kRecordLength);
  record.resize(Z(TrimmedLength(record)));
  if (recio::WriteLine(ExportUnit, record) == 0) return true;
  DeaExportFailed(r);
  return false;
}

bool WriteRow(DeaRun& r, const TableRow& row, int T) {
  const bool percent = row.kind == TableRow::kPercent;
  // With T = 10 the row takes two lines, periods 1 to 7 and 8 to 10, and only the first carries
  // the label. The CSV record below is not split.
  for (int first = 1; first <= T; first += kBlockColumns) {
    std::string line = first == 1 ? Padded(row.label, 12) : std::string(12, ' ');
    line += "  ";
    for (int t = first; t <= std::min(T, first + kBlockColumns - 1); ++t)
      line += Cell(row.values[Z(t - 1)], percent);
    WriteOutputLine(line);
  }
  std::string record = Padded(row.label, percent ? 12 : 14) + ",";
  for (int t = 1; t <= T; ++t) {
    record += CsvCell(row.values[Z(t - 1)], percent);
    record += row.kind == TableRow::kChain && t == T ? " " : ",";
  }
  return WriteRecord(r, record);
}

// Table 1, 2 or 3.
bool WriteTable(DeaRun& r, int table, const std::string& label, const std::string& subtitle,
                const std::vector<TableRow>& summary, const std::vector<TableRow>& units) {
  // The column count comes from the first summary row, so there must be one, and the unit rows
  // need as many values.
  const int T = static_cast<int>(summary[0].values.size());
  WriteOutputLine("");
  const std::string rule(70, '=');
  for (const std::string& s : {rule, subtitle, rule}) {
    WriteOutputLine(s);
    if (!DeaExportLine(r, s)) {
      DeaExportFailed(r);
      return false;
    }
  }
  for (int first = 1; first <= T; first += kBlockColumns) {
    std::string line = first == 1 ? label : std::string(14, ' ');
    for (int t = first; t <= std::min(T, first + kBlockColumns - 1); ++t) {
      if (table == 3)
        line += ReportLine("(I8)", {t});
      else
        line += t < T ? ReportLine("(2X,I2.2,'->',I2.2)", {t, t + 1}) : std::string("  Geo.Mn");
    }
    WriteOutputLine(line);
  }
  std::string header = label + ",";
  for (int t = 1; t <= (table == 3 ? T : T - 1); ++t) {
    if (table == 3) {
      header += ReportLine("(I3)", {t});
      header += t < T ? "," : " ";
    } else {
      header += ReportLine("(I2.2,'->',I2.2)", {t, t + 1});
      header += t < T - 1 ? "," : " ";
    }
  }
  // The geometric mean is not a period pair, so it is added by hand. For T = 3 the names after the
  // label are 01->02, 02->03 and Geo.Mn.
  if (table != 3) header += ",Geo.Mn";
  if (!WriteRecord(r, header)) return false;
  std::string dashes = std::string(12, '-') + "  ";
  for (int t = 1; t <= std::min(T, kBlockColumns); ++t) dashes += "  ------";
  WriteOutputLine(dashes);
  for (const TableRow& row : summary)
    if (!WriteRow(r, row, T)) return false;
  // The second rule separates the summary from the unit rows and is dropped when no units are
  // listed.
  if (table != 1 && !units.empty()) WriteOutputLine(dashes);
  for (const TableRow& row : units)
    if (!WriteRow(r, row, T)) return false;
  return true;
}

bool Report(DeaRun& r, const MalmquistIndices& m) {
  const int T = m.T, NF = m.NF;
  WriteOutputLine("");
  const std::string title = "Malmquist Total Factor Productivity Index and Productivity Change";
  const std::string panel = ReportLine(
      "('Panel data set  contains',I5,' firms each observed in',I4,' periods')", {NF, T});
  const std::string box[] = {std::string(70, '='), title, std::string(70, '-'), panel,
                             "Productivity growth results saved as Nx(T-1) matrix MALMQIST"};
  WriteDeaBox(box);
  if (r.exporting) {
    for (const std::string& s : {std::string(80, ' '), title, panel}) {
      if (WriteQuotedCsvField(Padded(s, 80), 80) != 0) {
        DeaExportFailed(r);
        return false;
      }
    }
  }
  // The unit labels: the observation's of period T when labels are in use.
  std::vector<std::string> labels;
  for (int i = 1; i <= NF; ++i)
    labels.push_back(
        Padded(DeaRowLabel(r, r.units[Z(i * T - 1)].row, ReportLine("('Firm =',I6)", {i})), 14));
  auto unit_rows = [&](auto value) {
    std::vector<TableRow> rows;
    // Without the listing option the tables consist of their summary rows alone.
    if (!r.list) return rows;
    for (int i = 1; i <= NF; ++i) {
      TableRow row;
      row.label = labels[Z(i - 1)];
      for (int t = 1; t <= T; ++t) row.values.push_back(value(i, t));
      rows.push_back(row);
    }
    return rows;
  };
  auto growth = [&](int i, int t) {
    return t < T ? m.M[Z(i - 1) * Z(T - 1) + Z(t - 1)] : m.GM[Z(i - 1)];
  };
  // NaN stands for a value that cannot be shown; Cell and CsvCell turn it into dashes.
  const double dash = std::nan("");
  auto summary = [](const char* label, const std::vector<double>& values, TableRow::Kind kind) {
    TableRow row;
    row.label = label;
    row.values = values;
    row.kind = kind;
    return row;
  };
  std::vector<TableRow> rows1, rows2, rows3;
  rows1.push_back(summary("Sample  Mean  ", m.Q, TableRow::kValues));
  rows2.push_back(summary("Sample  Mean  ", m.P, TableRow::kValues));
  rows2.push_back(summary("MalmquistTFP  ", m.X, TableRow::kPercent));
  rows3.push_back(summary("Sample  Mean  ", m.C, TableRow::kValues));
  rows3.push_back(summary("Chain->Means  ", m.V, TableRow::kChain));
  if (!WriteTable(r, 1, "TFP Growth--  ", "Period(t) -> period(t+1) productivity growth.", rows1,
                  unit_rows(growth)))
    return false;
  // Growth of 1.25 shows as 0.8. A voided pair has growth 0, and its reciprocal becomes dashes
  // instead of infinity.
  const auto reciprocal = [&](int i, int t) {
    const double g = growth(i, t);
    return g > 0.0 ? 1.0 / g : dash;
  };
  if (!WriteTable(r, 2, "MalmquistNdx  ", "Malmquist TFP change (1-index)", rows2,
                  unit_rows(reciprocal)))
    return false;
  const auto chain = [&](int i, int t) { return m.K[Z(i - 1) * Z(T) + Z(t - 1)]; };
  if (r.tfp && !WriteTable(r, 3, "TFP Index---  ", "Total factor productivity index period(t).",
                           rows3, unit_rows(chain)))
    return false;
  return true;
}

}  // namespace

void RunMalmquistIndices(DeaRun& r) {
  MalmquistIndices m;
  m.T = r.periods;
  // The division presumes a balanced panel, with N equal to the number of units times the periods.
  m.NF = r.N / r.periods;
  m.E.assign(Z(m.NF) * Z(m.T - 1) * 4, 0.0);
  // Starting from zeros means the distances skipped after a voided program read as 0.
  m.M.assign(Z(m.NF) * Z(m.T - 1), 0.0);
  StartProgressBar(4 * (m.T - 1) * m.NF);
  // A stop by the user ends here, before a partly filled matrix could be stored or reported.
  if (!Distances(r, m)) return;
  HideProgressBar();
  Summaries(m);
  int err = 0;
  StoreNamedMatrix(m.M, EngineName("MALMQIST"), m.NF, m.T - 1, err);
  SetExitCode(ExitCode::kFinished);
  if (DeaObservers.malmquist_indices) DeaObservers.malmquist_indices(m);
  Report(r, m);
}

}  // namespace tbk
