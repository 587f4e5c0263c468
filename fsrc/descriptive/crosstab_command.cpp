// CROSSTAB (see crosstab_command.h). The flow: options -> the work table (variables or a
// matrix) -> totals and the removal of leading empty categories -> tests -> the boxed table
// (five column categories or fewer) or the result display -> XTAB -> derived tables.
// The labels of rows and columns are handed to the display routines in a name table of the
// command's own; the variable name table is never borrowed.
#include "fsrc/descriptive/crosstab_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/matrix_listing_hook.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/fisher_exact.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kMaxCategories = 100;
constexpr int kBoxedColumnLimit = 5;
constexpr int kAlwaysZeroError = 316;
constexpr int kChiSquaredSlot = 12;
constexpr int kGSquaredSlot = 13;

// The print and store flags of the derived tables, in the order they are produced.
enum Derived {
  kTotalProportions,
  kPredicted,
  kPredictedProportions,
  kRowProportions,
  kColumnProportions,
  kDerivedCount
};
constexpr char kDerivedLetter[kDerivedCount] = {'T', 'P', 'E', 'R', 'C'};
constexpr const char* kDerivedName[kDerivedCount] = {"TTAB", "PTAB", "ETAB", "RTAB", "CTAB"};
constexpr const char* kDerivedTag[kDerivedCount] = {"TtlPrcnt", "Predctns", "PredPrpn", "RowPrcnt",
                                                    "ColPrcnt"};
constexpr const char* kDerivedTitle[kDerivedCount] = {
    "Observed sample proportions", "Predicted sample frequencies based on independence assumption",
    "Predicted sample proportions based on independence assumption", "Sample row proportions",
    "Sample column proportions"};

// The letters of an ;Output= or ;Store= value (its first 12 characters up to ";" or "$").
void ReadLetters(std::string_view key, bool (&flags)[kDerivedCount]) {
  std::string_view value;
  if (!FindSubcommandValue(key, value)) return;
  value = value.substr(0, std::min<std::size_t>(value.size(), 12));
  for (int d = 0; d < kDerivedCount; ++d)
    flags[d] = value.find(kDerivedLetter[d]) != std::string_view::npos;
}

// ;Labels=r1,r2,.../c1,c2,...: at most 100 of each, 8 characters kept. A side left empty
// ("a,b/" or "/c1,c2") gives no labels, so its categories keep their default names.
void ReadLabels(std::vector<std::string>& rows, std::vector<std::string>& cols, bool& given) {
  int pos = 0, end = 0;
  FindSubcommand("LAB", pos, end);
  if (pos == 0) return;
  int p = pos;
  while (p < end && CommandBuffer[p] != '=' && CommandBuffer[p] != ':') ++p;
  if (p >= end) return;
  given = true;
  std::vector<std::string>* list = &rows;
  std::string label;
  for (int i = p + 1;; ++i) {
    const char c = i < end ? CommandBuffer[i] : '$';
    if (c == ',' || c == '/' || c == ';' || c == '$') {
      const bool empty_side = c != ',' && list->empty() && label.empty();
      if (!empty_side && list->size() < static_cast<std::size_t>(kMaxCategories))
        list->push_back(label);
      label.clear();
      if (c == '/') list = &cols;
      if (c == ';' || c == '$') break;
      continue;
    }
    if (label.size() < 8) label += c;
  }
}

std::string RightJustified(std::string_view text) {
  std::string s(text);
  RightJustifyText(std::span<char>(s.data(), s.size()));
  return s;
}

void Place(std::string& line, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(col - 1) + i;
    if (at < line.size()) line[at] = text[i];
  }
}

// The definitions (DEFINE) that carry the variable's name.
bool WriteDefinitions(const EngineName& name) {
  bool any = false;
  for (int k = 1; k <= DefinitionTable.count; ++k) {
    if (DefinitionTable.name[At(k)].upper() != name.upper()) continue;
    WriteOutputFormat("(A8,': ',A64)", {name.padded(), DefinitionTable.text[At(k)]});
    any = true;
  }
  return any;
}

// The work table's side: category indices 1..100.
constexpr int kDim = kMaxCategories + 1;

// What CROSSTAB carries from one stage to the next: its options, the work table of counts, the
// base table with its totals, the predicted counts, the tests and the labels.
struct CrosstabState {
  bool matrix_input = false;
  int row_var = 0;
  int col_var = 0;
  bool print[kDerivedCount] = {};
  bool store[kDerivedCount] = {};
  std::vector<std::string> row_labels, col_labels;
  bool labels_given = false;
  bool exact = false;
  bool test = false;
  // The work table: cell (i, j) of category indices 1..100.
  std::vector<double> cell = std::vector<double>(static_cast<std::size_t>(kDim + 1) * (kDim + 1));
  int high_row = 0, high_col = 0;
  double N = 0.0;
  int row_out = 0, col_out = 0;
  EngineName row_name, col_name;
  bool fisher_note = false, fisher_done = false;
  double fisher_table_p = 0.0, fisher_p = 0.0;
  int first_row = 1, first_col = 1;
  int r = 0, c = 0, R1 = 0, C1 = 0;
  std::vector<double> base, predicted;
  double chi2 = 0.0, g2 = 0.0;
  int df = 0;
  double chi2_p = 0.0, g2_p = 0.0;
  std::vector<EngineName> names;
  std::vector<int> row_codes, col_codes, codes;

  double& W(int i, int j) {
    return cell[static_cast<std::size_t>(i) * (kDim + 1) + static_cast<std::size_t>(j)];
  }
  // The base table (r + 1) x (c + 1) by rows, totals last.
  double& B(int i, int j) {
    return base[static_cast<std::size_t>(i - 1) * C1 + static_cast<std::size_t>(j - 1)];
  }
  double& P(int i, int j) {
    return predicted[static_cast<std::size_t>(i - 1) * C1 + static_cast<std::size_t>(j - 1)];
  }
  int ValueOfRow(int i) const { return matrix_input ? i : first_row + i - 2; }
  int ValueOfCol(int j) const { return matrix_input ? j : first_col + j - 2; }
};

// The subcommands. False after an error.
bool ReadCrosstabOptions(CrosstabState& x) {
  if (RefuseUnbuiltSubcommand("CROSSTAB;",
                              {"LHS", "RHS", "WTS", "OUT", "STO", "LAB", "EXA", "TES", "TIT"}))
    return false;
  ReadLetters("OUT", x.print);
  ReadLetters("STO", x.store);
  ReadLabels(x.row_labels, x.col_labels, x.labels_given);
  x.exact = FindShortSubcommand("EXA");
  x.test = FindShortSubcommand("TES");
  return true;
}

// The work table from a matrix of counts; with ;Exact, Fisher's test of a 2x2 table.
void FillFromMatrix(CrosstabState& x) {
  GetMatrixName(x.row_var, x.row_name);
  x.col_name = x.row_name;
  const int slot = x.row_var;
  const int mr = MatrixTable.rows[At(slot)], mc = MatrixTable.columns[At(slot)];
  x.high_row = std::min(mr, kMaxCategories);
  x.high_col = std::min(mc, kMaxCategories);
  for (int i = 1; i <= x.high_row; ++i)
    for (int j = 1; j <= x.high_col; ++j) {
      x.W(i, j) = GetMatrixWorkElement(MatrixTable.start[At(slot)] + (i - 1) * mc + j - 1);
      x.N += x.W(i, j);
    }
  if (x.exact && (x.high_row > 2 || x.high_col > 2)) x.fisher_note = true;
  if (x.exact && x.high_row == 2 && x.high_col == 2) {
    std::vector<double> table(static_cast<std::size_t>(kFisherTableRows) * 2 + 1, 0.0);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) table[At((j - 1) * kFisherTableRows + i)] = x.W(i, j);
    int status = 0;
    FisherExactTest(2, 2, table.data(), kFisherTableRows, 0.0, 0.0, 0.0, x.fisher_table_p,
                    x.fisher_p, status);
    x.fisher_done = status == 0;
  }
}

// The work table from the current sample: the codes 0..99 of the two variables, weighted when
// ;Wts= is given; the values out of range are counted.
void FillFromData(CrosstabState& x) {
  ModelVariableListRecord& L = ModelVariableList;
  GetVariableName(x.row_var, x.row_name);
  GetVariableName(x.col_var, x.col_name);
  const int wv = std::max(std::abs(L.weight_variable), 1);
  const double scale = L.weight_scale;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double xv = CurrentObservation[At(x.row_var)];
    const double z = CurrentObservation[At(x.col_var)];
    const bool x_in = xv >= 0.0 && xv <= 99.0, z_in = z >= 0.0 && z <= 99.0;
    if (!x_in) ++x.row_out;
    if (!z_in) ++x.col_out;
    if (!x_in || !z_in) return;
    const int i = static_cast<int>(xv) + 1, j = static_cast<int>(z) + 1;
    x.W(i, j) += wv == 1 ? 1.0 : CurrentObservation[At(wv)] * scale;
    x.N += 1.0;
    x.high_row = std::max(x.high_row, i);
    x.high_col = std::max(x.high_col, j);
  });
}

void FailAlwaysZero() {
  int err = 0;
  ReportError(kAlwaysZeroError, err);
  SetExitCode(ExitCode::kSettingUp);
}

// The extent of the table: leading empty categories removed. False (after the error) when
// fewer than two rows or columns are left.
bool FindTableExtent(CrosstabState& x) {
  if (x.high_row <= 1 || x.high_col <= 1) {
    FailAlwaysZero();
    return false;
  }
  // Totals of the used indices.
  auto integer_row = [&](int i) {
    double s = 0.0;
    for (int j = 1; j <= x.high_col; ++j) s += std::trunc(x.W(i, j));
    return s;
  };
  auto integer_col = [&](int j) {
    double s = 0.0;
    for (int i = 1; i <= x.high_row; ++i) s += std::trunc(x.W(i, j));
    return s;
  };
  while (x.first_row < x.high_row && integer_row(x.first_row) == 0.0) ++x.first_row;
  while (x.first_col < x.high_col && integer_col(x.first_col) == 0.0) ++x.first_col;
  x.r = x.high_row - x.first_row + 1;
  x.c = x.high_col - x.first_col + 1;
  if (x.r <= 1 || x.c <= 1) {
    FailAlwaysZero();
    return false;
  }
  return true;
}

// The base table (r + 1) x (c + 1) by rows, totals last.
void BuildBaseTable(CrosstabState& x) {
  const int r = x.r, c = x.c;
  x.R1 = r + 1;
  x.C1 = c + 1;
  const int R1 = x.R1, C1 = x.C1;
  x.base.assign(static_cast<std::size_t>(R1) * C1, 0.0);
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= c; ++j) {
      x.B(i, j) = x.W(x.first_row + i - 1, x.first_col + j - 1);
      x.B(i, C1) += x.B(i, j);
      x.B(R1, j) += x.B(i, j);
    }
  x.B(R1, C1) = x.N;
}

// The counts predicted under independence and the chi-squared and G-squared tests.
void ComputeIndependenceTests(CrosstabState& x) {
  const int r = x.r, c = x.c, R1 = x.R1, C1 = x.C1;
  const double N = x.N;
  x.predicted.assign(x.base.size(), 0.0);
  double chi2 = 0.0, g2 = 0.0;
  for (int i = 1; i <= r; ++i)
    for (int j = 1; j <= c; ++j) {
      const double E = N > 0.0 ? x.B(i, C1) * x.B(R1, j) / N : 0.0;
      const double O = x.B(i, j);
      x.P(i, j) = E;
      if (E > 0.0) chi2 += (O - E) * (O - E) / E;
      if (O > 0.0 && E > 0.0) g2 += 2.0 * O * std::log(O / E);
    }
  for (int i = 1; i <= r; ++i) x.P(i, C1) = x.B(i, C1);
  for (int j = 1; j <= c; ++j) x.P(R1, j) = x.B(R1, j);
  x.P(R1, C1) = N;
  x.chi2 = chi2;
  x.g2 = g2;
  x.df = (r - 1) * (c - 1);
  if (chi2 > 0.0) ChiSquaredProbability(x.df, chi2, x.chi2_p);
  if (g2 > 0.0) ChiSquaredProbability(x.df, g2, x.g2_p);
}

// The heading, then the results: DEGFRDM, CSQRD, GSQRD and the exit code.
void WriteHeadingAndResults(const CrosstabState& x) {
  WriteOutputLine("");
  WriteOutputLine("Cross Tabulation");
  WriteOutputLine(std::string(67, '='));
  const bool defined_row = WriteDefinitions(x.row_name);
  const bool defined_col = !x.matrix_input && WriteDefinitions(x.col_name);
  if (defined_row || defined_col) WriteOutputLine(std::string(67, '-'));

  ScalarTable.name[At(kChiSquaredSlot)] = EngineName("CSQRD");
  ScalarTable.name[At(kGSquaredSlot)] = EngineName("GSQRD");
  SetResultScalar(kScalarDegfrdm, x.df);
  SetResultScalar(kChiSquaredSlot, x.chi2);
  SetResultScalar(kGSquaredSlot, x.g2);
  SetExitCode(ExitCode::kFinished);
}

// Labels: rows 1..r, "Total", columns 1..c, "Total"; and the codes of rows and columns.
void BuildTableLabels(CrosstabState& x) {
  const int r = x.r, c = x.c, R1 = x.R1, C1 = x.C1;
  x.names.assign(static_cast<std::size_t>(R1 + C1), EngineName());
  auto default_label = [](const EngineName& v, int value) {
    return EngineName(recio::FormatLine("(A5,'=',I2)", {v.padded().substr(0, 5), value}));
  };
  for (int i = 1; i <= r; ++i)
    x.names[At(i - 1)] = i <= static_cast<int>(x.row_labels.size())
                             ? EngineName(x.row_labels[At(i - 1)])
                             : default_label(x.row_name, x.ValueOfRow(i));
  x.names[At(r)] = EngineName("Total");
  for (int j = 1; j <= c; ++j)
    x.names[At(R1 + j - 1)] = j <= static_cast<int>(x.col_labels.size())
                                  ? EngineName(x.col_labels[At(j - 1)])
                                  : default_label(x.col_name, x.ValueOfCol(j));
  x.names[At(R1 + C1 - 1)] = EngineName("Total");
  x.row_codes.assign(static_cast<std::size_t>(R1), 0);
  x.col_codes.assign(static_cast<std::size_t>(C1), 0);
  for (int i = 1; i <= R1; ++i) x.row_codes[At(i - 1)] = i;
  for (int j = 1; j <= C1; ++j) x.col_codes[At(j - 1)] = R1 + j;
  x.codes.insert(x.codes.end(), x.row_codes.begin(), x.row_codes.end());
  x.codes.insert(x.codes.end(), x.col_codes.begin(), x.col_codes.end());
}

void ShowTable(const CrosstabState& x, const std::vector<double>& m, const char* tag) {
  DisplayResultMatrix(m, -x.R1, -x.C1, x.names, x.codes, EngineName(tag));
}

void ListTable(const CrosstabState& x, const std::vector<double>& m, const char* tag) {
  ListMatrixInOutputFile(m, x.R1, x.C1, x.names, x.row_codes, x.col_codes, EngineName(tag));
}

// The boxed table of counts (five column categories or fewer).
void WriteBoxedCounts(CrosstabState& x) {
  const int c = x.c, R1 = x.R1, C1 = x.C1;
  const int width = 22 + 9 * c;
  std::string rule(static_cast<std::size_t>(width), '-');
  rule[0] = rule[9] = '+';
  rule[At(13 + 9 * c - 1)] = rule[At(22 + 9 * c - 1)] = '+';
  auto boxed = [&](std::string_view first, std::vector<std::string> fields) {
    std::string line(static_cast<std::size_t>(width), ' ');
    line[0] = line[9] = '|';
    Place(line, 2, first);
    for (std::size_t k = 0; k < fields.size(); ++k)
      Place(line, 12 + 9 * static_cast<int>(k), fields[k]);
    line[At(13 + 9 * c - 1)] = line[At(22 + 9 * c - 1)] = '|';
    WriteOutputLine(line);
  };
  auto count8 = [](double v) {
    return recio::FormatLine("(I8)", {static_cast<long long>(std::trunc(v))});
  };
  auto label8 = [](const EngineName& n) { return std::string(n.padded()); };
  WriteOutputFormat("(15X,A8)", {RightJustified(x.col_name.padded())});
  WriteOutputLine(rule);
  std::vector<std::string> head;
  for (int j = 1; j <= c; ++j)
    head.push_back(x.labels_given ? label8(x.names[At(R1 + j - 1)])
                                  : recio::FormatLine("(I8)", {x.ValueOfCol(j)}));
  head.push_back("   Total");
  boxed(RightJustified(x.row_name.padded()), head);
  WriteOutputLine(rule);
  for (int i = 1; i <= R1; ++i) {
    if (i == R1) WriteOutputLine(rule);
    std::vector<std::string> fields;
    for (int j = 1; j <= C1; ++j) fields.push_back(count8(x.B(i, j)));
    std::string first = i == R1          ? std::string("   Total")
                        : x.labels_given ? label8(x.names[At(i - 1)])
                                         : recio::FormatLine("(I8)", {x.ValueOfRow(i)});
    boxed(first, fields);
  }
  WriteOutputLine(rule);
  WriteOutputLine("");
}

// The box of independence tests (;Exact or ;Test), with Fisher's test when it was made.
void WriteIndependenceTests(const CrosstabState& x) {
  const std::string top = "+" + std::string(58, '-');
  const std::string inner = "| " + std::string(57, '-');
  WriteOutputLine(top);
  WriteOutputLine("| Independence tests");
  WriteOutputLine(inner);
  WriteOutputFormat("('| ',A11,'[',I4,'] =',F11.5,'  P value = ',F15.7)",
                    {"Chi-squared", x.df, x.chi2, x.chi2_p});
  WriteOutputFormat("('| ',A11,'[',I4,'] =',F11.5,'  P value = ',F15.7)",
                    {"G-squared  ", x.df, x.g2, x.g2_p});
  if (x.exact && x.fisher_note) {
    WriteOutputLine(inner);
    WriteOutputLine("| Fisher Exact Test is used for 2x2 tables.");
  } else if (x.exact && x.fisher_done) {
    WriteOutputLine(inner);
    WriteOutputLine("| Fisher Exact Test");
    WriteOutputLine(inner);
    WriteOutputFormat("('|',23X,A17,' = ',F15.7)", {"Table Probability", x.fisher_table_p});
    WriteOutputFormat("('|',23X,A17,' = ',F15.7)", {"          P value", x.fisher_p});
    WriteOutputFormat("('|',23X,A17,' = ',F15.7)", {"One tail  P value", x.fisher_p / 2.0});
  }
  WriteOutputLine(top);
}

// The boxed table with its tests and notes (the numbers of rows and columns when labelled, the
// values out of range).
void WriteBoxedTable(CrosstabState& x) {
  WriteBoxedCounts(x);
  if (x.exact || x.test) WriteIndependenceTests(x);
  if (x.labels_given) {
    WriteOutputFormat("('Number of ',A4,' =',I3,2X,'(',A8,' = ',I2,' to ',I2,')')",
                      {"Rows", x.r, x.row_name.padded(), x.ValueOfRow(1), x.ValueOfRow(x.r)});
    WriteOutputFormat("('Number of ',A4,' =',I3,2X,'(',A8,' = ',I2,' to ',I2,')')",
                      {"Cols", x.c, x.col_name.padded(), x.ValueOfCol(1), x.ValueOfCol(x.c)});
  }
  if (x.row_out > 0)
    WriteOutputFormat("('* ',A3,' variable is ',A8,' (Out of range 0-49:',I7,')')",
                      {"Row", x.row_name.padded(), x.row_out});
  if (x.col_out > 0)
    WriteOutputFormat("('* ',A3,' variable is ',A8,' (Out of range 0-49:',I7,')')",
                      {"Col", x.col_name.padded(), x.col_out});
}

// The derived tables asked for by ;Output= and ;Store=: printed, stored, or both.
void WriteDerivedTables(CrosstabState& x) {
  const int R1 = x.R1, C1 = x.C1;
  const double N = x.N;
  for (int d = 0; d < kDerivedCount; ++d) {
    if (!x.print[d] && !x.store[d]) continue;
    std::vector<double> m(x.base.size(), 0.0);
    for (int i = 1; i <= R1; ++i)
      for (int j = 1; j <= C1; ++j) {
        const std::size_t k =
            static_cast<std::size_t>(i - 1) * C1 + static_cast<std::size_t>(j - 1);
        const double predicted_count = std::trunc(x.P(i, j) + 0.5);
        switch (d) {
          case kTotalProportions:
            m[k] = N > 0.0 ? x.B(i, j) / N : 0.0;
            break;
          case kPredicted:
            m[k] = predicted_count;
            break;
          case kPredictedProportions:
            m[k] = N > 0.0 ? predicted_count / N : 0.0;
            break;
          case kRowProportions:
            m[k] = x.B(i, j) / std::max(x.B(i, C1), 1.0);
            break;
          default:
            m[k] = x.B(i, j) / std::max(x.B(R1, j), 1.0);
            break;
        }
      }
    if (x.store[d]) StoreNamedMatrix(m, EngineName(kDerivedName[d]), R1, C1);
    if (x.print[d]) {
      WriteOutputLine(kDerivedTitle[d]);
      ShowTable(x, m, kDerivedTag[d]);
      ListTable(x, m, kDerivedTag[d]);
    }
  }
}

}  // namespace

void RunCrosstabCommand(ModelCommandRecord&) {
  ModelVariableListRecord& L = ModelVariableList;
  CrosstabState x;
  x.matrix_input = L.rhs_count == 0;
  x.row_var = L.Entry(1);
  x.col_var = L.Entry(2);
  if (!ReadCrosstabOptions(x)) return;
  if (x.matrix_input)
    FillFromMatrix(x);
  else
    FillFromData(x);
  if (!FindTableExtent(x)) return;
  BuildBaseTable(x);
  ComputeIndependenceTests(x);
  WriteHeadingAndResults(x);
  BuildTableLabels(x);
  if (x.c <= kBoxedColumnLimit)
    WriteBoxedTable(x);
  else
    ShowTable(x, x.base, "Crosstab");

  // XTAB, its copy in the output file.
  StoreNamedMatrix(x.base, EngineName("XTAB"), x.R1, x.C1);
  ListTable(x, x.base, "Crosstab");
  WriteOutputLine("");
  WriteDerivedTables(x);
}

}  // namespace tbk
