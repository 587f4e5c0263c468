// The result matrix display (see result_matrix_display.h). The table is the rule line
// ('--------+',5A14) written at once (twice in the labelled form), then the header, a rule,
// one line per row and a closing line, assembled in OutputPageBuffer and flushed. Cells are
// right-justified in 14 characters; a general-format cell that ends in E-01 or E-02 is
// written again in fixed form, so 0.05 reads 0.0500000.
#include "fsrc/estimation/results/result_matrix_display.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
ProjectMatrixLabelsRecord ProjectMatrixWindowLabels;
// The largest number of cells of a matrix the project window takes (the same limit under
// which a data set too large for a matrix is refused).
int MatrixCellLimit = kMaxMatrixValues;

constexpr int kTableColumns = 5;
constexpr int kTableRows = 48;
constexpr int kCellWidth = 14;

// Titles compared exactly, case and trailing blanks included.
constexpr std::array<std::string_view, 16> kLabelledTitles = {
    "COV.MAT.", "COR.MAT.", "Cholesky", "Crosstab", "Predctns", "RowPrcnt", "ColPrcnt", "TtlPrcnt",
    "Delta   ", "CrossTab", "Cor.Mat.", "Cov.[b^]", "Cov.Mat.", "XTab_Prb", "XTab_Frq", "PredPrpn"};
constexpr std::array<std::string_view, 10> kTableOffsetTitles = {
    "Crosstab", "Predctns", "Crstb_NL", "RowPrcnt", "ColPrcnt",
    "XTab_Prb", "XTab_Frq", "TtlPrcnt", "PredPrpn", "Delta   "};
constexpr std::array<std::string_view, 7> kWindowOffsetTitles = {
    "Crosstab", "Predctns", "RowPrcnt", "ColPrcnt", "TtlPrcnt", "AltAlloc", "PredPrpn"};
constexpr std::array<std::string_view, 2> kIntegerTitles = {"CrossTab", "Crstb_NL"};
constexpr std::array<std::string_view, 2> kCrossTabHeadingTitles = {"XTab_Prb", "XTab_Frq"};

template <std::size_t N>
bool Among(const std::array<std::string_view, N>& titles, std::string_view title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// The text squeezed to the right of a field of its own width.
std::string RightJustified(std::string text) {
  SqueezeBlanksRight(std::span<char>(text.data(), text.size()));
  return text;
}

// The name of label code k, blank when it lies outside the name table.
std::string_view LabelName(std::span<const EngineName> names, std::span<const int> labels,
                           int position) {
  static const EngineName blank;
  if (position < 1 || position > static_cast<int>(labels.size())) return blank.padded();
  const int k = labels[static_cast<std::size_t>(position - 1)];
  if (k < 1 || k > static_cast<int>(names.size())) return blank.padded();
  return names[static_cast<std::size_t>(k - 1)].padded();
}

// One 14-character cell of a value.
std::string ValueCell(double v, bool integer_cells) {
  std::string cell = integer_cells ? recio::FormatLine("(I14)", {static_cast<long long>(v)})
                                   : recio::FormatLine("(G14.6)", {v});
  cell = RightJustified(cell);
  if (cell.ends_with("E-01"))
    cell = recio::FormatLine("(F14.7)", {v});
  else if (cell.ends_with("E-02"))
    cell = recio::FormatLine("(F14.8)", {v});
  return cell;
}

// Appends a line to the page. A full page is flushed and cleared first, so a table longer
// than the page (48 rows, or 47 with the cross-tabulation heading) goes out in two parts
// with every row.
void AddPageLine(const std::string& line) {
  if (OutputPageBuffer.count >= kPageBufferLines) {
    FlushPageBuffer();
    ClearPageBuffer();
  }
  OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(line);
}

std::string RuleLine(int C) {
  std::vector<recio::FormatItem> cells(static_cast<std::size_t>(C),
                                       recio::FormatItem(std::string_view("--------------")));
  return recio::FormatLine("('--------+',5A14)", cells);
}

// The table of columns first .. first + count - 1 (at most 5) of the R x C matrix A; the
// cross-tabulation heading goes above the table of the first columns only.
void ShowTable(std::span<const double> A, int R, int C, int first, int count, bool numbered,
               std::span<const EngineName> names, std::span<const int> labels,
               std::string_view title) {
  const std::string rule = RuleLine(count);
  WriteOutputLine(rule);
  ClearPageBuffer();
  if (first == 1 && Among(kCrossTabHeadingTitles, title))
    AddPageLine(recio::FormatLine(
        "('VOSKAR Cross Tabulation for ',I1,' outcome Multinomial Choice Model')", {R - 1}));
  const bool column_offset = Among(kTableOffsetTitles, title);
  if (numbered) {
    const std::string justified = RightJustified(std::string(title));
    if (justified == "S.D.Beta") {
      AddPageLine("Equation| Std.Dev.Alpha ");
    } else {
      std::vector<recio::FormatItem> items{justified};
      for (int j = first; j < first + count; ++j) items.emplace_back(j);
      AddPageLine(recio::FormatLine("(A8,'|',5I14)", items));
    }
  } else {
    WriteOutputLine(rule);
    std::string field(kTableColumns * kCellWidth, ' ');
    for (int j = first; j < first + count; ++j) {
      std::string cell =
          "      " + std::string(LabelName(names, labels, column_offset ? R + j : j));
      field.replace(static_cast<std::size_t>((j - first) * kCellWidth), kCellWidth,
                    RightJustified(cell));
    }
    AddPageLine(recio::FormatLine("(a8,1h|,a70)", {title, field}));
  }
  AddPageLine(rule);
  const bool integer_cells = !numbered && Among(kIntegerTitles, title);
  for (int i = 1; i <= R; ++i) {
    std::string field(kTableColumns * kCellWidth, ' ');
    for (int j = first; j < first + count; ++j)
      field.replace(static_cast<std::size_t>((j - first) * kCellWidth), kCellWidth,
                    ValueCell(A[static_cast<std::size_t>((i - 1) * C + j - 1)], integer_cells));
    if (numbered) {
      AddPageLine(recio::FormatLine("(a9,a70,1x)", {recio::FormatLine("(6x,i2,1h|)", {i}), field}));
    } else {
      std::string label(LabelName(names, labels, i));
      AddPageLine(recio::FormatLine("(a8,1h|,a70,1x)", {RightJustified(label), field}));
    }
  }
  AddPageLine(title == "Cor.Mat." ? rule : std::string());
  FlushPageBuffer();
}

void HandToProjectWindow(std::span<const double> A, int R, int C, int cols,
                         std::span<const int> labels, std::string_view title) {
  if (static_cast<long long>(R) * C > MatrixCellLimit) {
    WriteOutputFormat("('(',I4,' by ',I4,') matrix ',A8,' is too large to display.')",
                      {R, C, title});
    return;
  }
  const bool column_offset = Among(kWindowOffsetTitles, title);
  auto code = [&](int position) {
    return position >= 1 && position <= static_cast<int>(labels.size())
               ? labels[static_cast<std::size_t>(position - 1)]
               : 0;
  };
  std::vector<int>& codes = ProjectMatrixWindowLabels.code;
  codes.clear();
  for (int i = 1; i <= R; ++i) codes.push_back(code(i));
  for (int j = 1; j <= C; ++j) codes.push_back(code(column_offset ? R + j : j));
  const EngineName upper = EngineName(title).upper();
  if (cols > 0) StoreNamedMatrix(A, upper, R, C);
  WriteOutputFormat("('Matrix ',A8,' is displayed in project window.')", {upper.padded()});
}

// A runner without a project window (the batch runner) gets the matrix listed in the output
// instead: every row, in tables of five columns. It is stored as the project window's would be.
void ListInOutput(std::span<const double> A, int R, int C, int cols, bool numbered,
                  std::span<const EngineName> names, std::span<const int> labels,
                  std::string_view title) {
  if (cols > 0) StoreNamedMatrix(A, EngineName(title).upper(), R, C);
  for (int first = 1; first <= C; first += kTableColumns)
    ShowTable(A, R, C, first, std::min(kTableColumns, C - first + 1), numbered, names, labels,
              title);
}

}  // namespace

const ProjectMatrixLabelsRecord& ProjectMatrixLabels() {
  return ProjectMatrixWindowLabels;
}

void DisplayResultMatrix(std::span<const double> A, int rows, int cols,
                         std::span<const EngineName> names, std::span<const int> labels,
                         const EngineName& title) {
  // Bootstrap and imputation replications keep message boxes off: nothing is shown then.
  if (OutputSwitches.ErrorBoxesOff == 1 || OutputSwitches.OutputSuppressed == 1 ||
      OutputSwitches.InputMode == 0)
    return;
  const int R = std::abs(rows);
  const int C = std::abs(cols);
  if (R == 0 || C == 0 || A.size() < static_cast<std::size_t>(R) * static_cast<std::size_t>(C))
    return;
  const std::string_view t = title.padded();
  const bool numbered = rows > 0 && !Among(kLabelledTitles, t);
  if (C <= kTableColumns && R <= kTableRows)
    ShowTable(A, R, C, 1, C, numbered, names, labels, t);
  else if (static_cast<long long>(R) * C <= MatrixCellLimit && !HasProjectWindow())
    ListInOutput(A, R, C, cols, numbered, names, labels, t);
  else
    HandToProjectWindow(A, R, C, cols, labels, t);
}

}  // namespace tbk
