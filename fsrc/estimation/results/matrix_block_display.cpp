// The matrices printed in blocks on results pages (see matrix_block_display.h).
#include "fsrc/estimation/results/matrix_block_display.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// A name with its blanks squeezed out, right-justified in 8 characters.
std::string Squeezed(const std::string& name) {
  std::string s;
  for (char c : name)
    if (c != ' ') s += c;
  // A name still longer than 8 characters is cut here; a shorter one is padded so that it can be
  // justified in place: "X 1" becomes "X1" with six blanks before it.
  s.resize(8, ' ');
  RightJustifyText(std::span<char>(s.data(), 8));
  return s;
}

std::string NameOf(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

}  // namespace

void PrintCorrelationMatrix(std::span<const double> a, int nr, int nc, std::span<const int> rowidx,
                            std::span<const int> colidx, std::span<const std::string> names,
                            const std::string& title, int mode) {
  // Looks up a name by its 1-based index. An index outside the table gives an empty string, which
  // Squeezed turns into eight blanks, so the columns stay aligned.
  auto name = [&](int index) {
    return index >= 1 && index <= static_cast<int>(names.size()) ? names[At(index - 1)]
                                                                 : std::string();
  };
  // Rounds up to whole blocks: 10 rows give 9 / 8 + 1 = 2.
  const int rb = (nr - 1) / 8 + 1, cb = (nc - 1) / 8 + 1;
  if (mode == 1 && title.find_first_not_of(' ') != std::string::npos) WriteOutputLine(title);
  std::string corner = mode == 0 ? std::string("Cor.Mat.") : name(nr + nc + 1).substr(0, 8);
  corner.resize(8, ' ');
  for (int r = 1; r <= rb; ++r) {
    // Mode 0 stops at the diagonal block, as the blocks beyond it would repeat values by symmetry.
    // Diagonal blocks themselves are printed in full, on both sides of the diagonal.
    for (int c = 1; c <= (mode == 0 ? r : cb); ++c) {
      // With nc = 10, the second block covers columns 9 to 10, so m = 2. The first column takes 8
      // characters and later ones 9 with their leading blank, which gives 9m - 1 = 17 dashes.
      const int c0 = 8 * c - 7, c1 = std::min(8 * c, nc), m = c1 - c0 + 1;
      const std::string rule = "--------+" + std::string(static_cast<std::size_t>(9 * m - 1), '-');
      std::string head = corner + "|";
      for (int j = c0; j <= c1; ++j)
        head += (j == c0 ? "" : " ") + Squeezed(name(colidx[At(j - 1)]));
      WriteOutputLine(rule);
      WriteOutputLine(head);
      WriteOutputLine(rule);
      for (int i = 8 * r - 7; i <= std::min(8 * r, nr); ++i) {
        std::string line = Squeezed(name(rowidx[At(i - 1)])) + "|";
        for (int j = c0; j <= c1; ++j) {
          // rowidx and colidx choose only the names; the values are taken by position. In a matrix
          // with 4 columns, row 2, column 3 is element 1 * 4 + 2 = 6.
          const double v = a[static_cast<std::size_t>((i - 1) * nc + (j - 1))];
          line += recio::FormatLine(
              j == c0 ? (mode == 0 ? "(F8.5)" : "(F8.4)") : (mode == 0 ? "(F9.5)" : "(F9.4)"), {v});
        }
        WriteOutputLine(line);
      }
    }
  }
  WriteOutputLine("");
}

void PrintCovarianceMatrix(std::span<const double> a, int n, std::span<int> idx,
                           const std::string& label) {
  // The sign of n carries the kind of matrix, so it has to be read before n is made positive.
  const bool covariance = n > 0;
  n = std::abs(n);
  // This changes the caller's own array; negative variable numbers do not survive the call.
  for (int& v : idx) v = std::abs(v);
  std::string corner = label.substr(0, std::min<std::size_t>(label.size(), 8));
  // A blank label falls back on the name of matrix 3: SIGMA gives "   Sigma", another name gives
  // "Matrix  ".
  if (corner.find_first_not_of(' ') == std::string::npos) {
    EngineName third;
    GetMatrixName(3, third);
    corner = third.upper().trimmed() == "SIGMA" ? "   Sigma" : "Matrix  ";
  }
  corner.resize(8, ' ');
  // Fields of 12 characters over columns 9-20, 21-32, ..., the "|" in column 9.
  auto fields = [&](const std::string& first, const std::vector<std::string>& cells) {
    std::string line = first;
    line.resize(8, ' ');
    for (const std::string& cell : cells) {
      // G editing leaves blanks after a number in its fixed form, so both ends are stripped before
      // the text is right-justified; otherwise the columns would not line up.
      std::string t = cell;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(t.begin());
      if (t.size() > 12) t.resize(12);
      line += std::string(12 - t.size(), ' ') + t;
    }
    // A line with no cells holds only 8 characters, so it is lengthened before column 9 is set.
    // With cells, the bar takes the first character of the first field, which leaves that field 11
    // usable characters.
    if (line.size() < 9) line.resize(9, ' ');
    line[8] = '|';
    return line;
  };
  const int blocks = (n - 1) / 6 + 1;
  // 9 + 71 = 80 characters, the width of the name field and six columns of 12. The rule keeps this
  // length even when a block has fewer columns.
  const std::string rule = "--------+" + std::string(71, '-');
  bool first = true;
  for (int r = 1; r <= blocks; ++r) {
    const int r0 = 6 * r - 5, r1 = std::min(6 * r, n);
    for (int c = 1; c <= r; ++c) {
      const int c0 = 6 * c - 5, c1 = std::min(6 * c, n);
      // A fresh page before the first block and before a block that would not fit.
      if (first ||
          (OutputFileState.open != 0 && OutputFileState.lines_written + (r1 - r0 + 6) > 53))
        WriteResultsHeader(0);
      // In the page test above, a full block of six rows counts as 5 + 6 = 11 lines, so it stays
      // on the page while at most 42 lines have been written. With no output file open, only the
      // first block starts a page.
      if (!first) WriteOutputLine("");
      WriteOutputFormat("(A12,'matrix ',A12)",
                        {std::string(covariance ? "Covariance  " : "Correlation "),
                         std::string(first ? "            " : "continued   ")});
      first = false;
      std::vector<std::string> names;
      for (int j = c0; j <= c1; ++j) names.push_back(Squeezed(NameOf(idx[At(j - 1)])));
      WriteBlankLineToFile();
      WriteOutputLine(rule);
      WriteOutputLine(fields(corner, names));
      WriteOutputLine(rule);
      for (int i = r0; i <= r1; ++i) {
        std::vector<std::string> cells;
        // A diagonal block stops at the diagonal, while blocks to its left are full. For n = 8,
        // row 7 of the second diagonal block prints column 7 alone and row 8 prints columns 7 and
        // 8.
        const int last = r == c ? std::min(i, c1) : c1;
        for (int j = c0; j <= last; ++j)
          cells.push_back(recio::FormatLine(covariance ? "(G12.4)" : "(F12.5)",
                                            {a[static_cast<std::size_t>((i - 1) * n + (j - 1))]}));
        WriteOutputLine(fields(Squeezed(NameOf(idx[At(i - 1)])), cells));
      }
    }
  }
}

}  // namespace tbk
