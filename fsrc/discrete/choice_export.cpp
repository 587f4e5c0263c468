// The effects of a choice model as comma-separated tables and matrices in the open export file
// (;EXPORT, ;EXPORT=T, ;EXPORT=M) and as effect matrices on the screen (see choice_effects.h).
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// The format text is built from the arguments, so a width of 10 and 5 decimals give "(F10.5)". The
// width is fixed, so a value too large for it prints as asterisks, which EntriesMatrix relies on.
std::string Fixed(double v, int width, int decimals) {
  return recio::FormatLine("(F" + std::to_string(width) + "." + std::to_string(decimals) + ")",
                           {v});
}

// The name is padded or cut to exactly eight characters, so titles, header corners and screen
// labels all carry it at the same width.
std::string AttributeName(const ChoiceEffectSpec& spec) {
  std::string s(VariableNameTable[At(spec.variable)].padded());
  s.resize(8, ' ');
  return s;
}

// The lines of the export file; a failed write ends the export.
class ExportWriter {
 public:
  // With on false each line is dropped but ok() stays true, so the caller's loop still runs and
  // the screen matrices still appear when nothing is exported.
  explicit ExportWriter(bool on) : on_(on) {}
  bool ok() const { return !failed_; }
  void Line(std::string line) {
    if (!on_ || failed_) return;
    // The first nonzero status sets failed_, so the message is printed once and later lines return
    // at the test above without touching the unit.
    if (recio::WriteLine(ExportUnit, line) != 0) {
      failed_ = true;
      WriteOutputLine("An error occurred attempting to export to the file. Make sure");
      WriteOutputLine("the export file is not in use by Excel or some other program.");
    }
  }
  // A table line: the work line without its trailing blanks.
  void TableLine(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Line(std::move(line));
  }
  // A matrix line as built: a row keeps the blank after its last value; a blank line is
  // empty.
  void MatrixLine(std::string line, int) {
    if (line.find_first_not_of(' ') == std::string::npos) line.clear();
    Line(std::move(line));
  }

 private:
  bool on_;
  // Set by the first failed write and not cleared again, so one writer serves one export.
  bool failed_ = false;
};

// Alternative numbers 1 to nalt in ascending order without the excluded ones. Headers and values
// both take their columns from this list, which is what keeps them lined up.
std::vector<int> ResponseColumns(const ChoiceSetTablesRecord& choices) {
  std::vector<int> cols;
  for (int a = 1; a <= choices.nalt; ++a)
    if (!ExcludedFromEffects(choices, a)) cols.push_back(a);
  return cols;
}

// Names are separated by commas and the last is followed by a blank: first "Choice" with columns A
// and B gives "Choice,", A, a comma, B and a blank.
std::string HeaderLine(const ChoiceSetTablesRecord& choices, const std::string& first,
                       const std::vector<int>& cols) {
  std::string line = first + ",";
  for (std::size_t i = 0; i < cols.size(); ++i)
    line += ChoiceAlternativeName(choices, cols[i]) + (i + 1 < cols.size() ? "," : " ");
  return line;
}

void SummaryTable(const ChoiceSetTablesRecord& choices, ExportWriter& w, int t,
                  const ChoiceEffectSpec& spec, const ChoiceEffectResult& r) {
  w.TableLine(
      recio::FormatLine("('Table ',I3,': Partial effects of ',A8,' on all choice probabilities')",
                        {t, AttributeName(spec)}));
  w.TableLine("Choice,Mean,Standard Deviation");
  // The means and deviations are indexed by the alternative's number, not by its place in the
  // list, so leaving out an alternative does not shift the values of the others.
  for (int a : ResponseColumns(choices))
    w.TableLine(ChoiceAlternativeName(choices, a) + "," + Fixed(r.mean[Z(a)], 10, 5) + "," +
                Fixed(r.sd[Z(a)], 10, 5) + ",");
  w.TableLine("");
}

void EntryTable(const ChoiceSetTablesRecord& choices, ExportWriter& w, int t,
                const ChoiceEffectSpec& spec, const ChoiceEffectEntry& e,
                const ChoiceEffectResult& r) {
  w.TableLine(recio::FormatLine("('Table ',I3,': Attribute is ',A8,' in choice ',A8)",
                                {t, AttributeName(spec), ChoiceAlternativeName(choices, e.alt)}));
  w.TableLine(recio::FormatLine("('Partial effects with respect to attribute ',A8)",
                                {AttributeName(spec)}));
  w.TableLine(EffectKindLabel(e.kind) + ": * = own");
  w.TableLine("  ,Choice,Mean,Standard Deviation");
  // Rows follow the tree's order, not the alternative numbers. p is only a position; the exclusion
  // test, the name and the values must all use a, the alternative found there.
  for (int p = 1; p <= choices.nalt; ++p) {
    const int a = choices.tree_order[At(p)];
    if (ExcludedFromEffects(choices, a)) continue;
    // The star marks the row where the responding alternative is the one whose attribute changes,
    // the own effect; the other rows are cross effects.
    w.TableLine(std::string(a == e.alt ? "*" : " ") + "," + ChoiceAlternativeName(choices, a) +
                "," + Fixed(r.mean[Z(a)], 12, 5) + "," + Fixed(r.sd[Z(a)], 12, 5));
  }
  w.TableLine("");
}

std::string SummaryTitle(const ChoiceEffectSpec& spec) {
  return recio::FormatLine("(A10,' of Choice Probabilities with Respect to ',A8)",
                           {EffectKindLabel(spec.kind), AttributeName(spec)});
}

std::string EntriesTitle(const ChoiceEffectSpec& spec) {
  return recio::FormatLine("(A10,' wrt change of X',' in row choice on Prob[column choice]')",
                           {EffectKindLabel(spec.kind)});
}

void SummaryMatrix(const ChoiceSetTablesRecord& choices, ExportWriter& w,
                   const ChoiceEffectSpec& spec, const ChoiceEffectResult& r) {
  const std::vector<int> cols = ResponseColumns(choices);
  const int width = 10 * static_cast<int>(cols.size()) + 9;
  w.MatrixLine("", width);
  w.MatrixLine(SummaryTitle(spec), width);
  w.MatrixLine(HeaderLine(choices, "Choice", cols), width);
  // The summary has a single row, headed by the kind of effect, with one mean for each column that
  // HeaderLine has just named.
  std::string row = EffectKindLabel(spec.kind) + ",";
  for (int a : cols) row += Fixed(r.mean[Z(a)], 9, 5) + ",";
  w.MatrixLine(row, width);
  w.MatrixLine("", width);
}

// The matrix of one specification's entries, plain values or (z) with z ratios.
void EntriesMatrix(const ChoiceSetTablesRecord& choices, ExportWriter& w,
                   const ChoiceEffectSpec& spec, bool z) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  const std::vector<int> cols = ResponseColumns(choices);
  const int n = static_cast<int>(cols.size());
  const int width = (z ? 18 : 10) * n + 9;
  w.MatrixLine("", width);
  w.MatrixLine(EntriesTitle(spec), width);
  // Kind 1 is described as an elasticity, log over log; the other kinds are described as a plain
  // derivative of the probability.
  std::string entry = spec.kind == 1 ? "Entry = dlogPr(Col_alt) / dlog(x|Row_alt)"
                                     : "Entry = dPr(Col_alt)/d(x|Row_alt)";
  if (z) entry += " (z ratio)";
  w.MatrixLine(entry, width);
  if (z) w.MatrixLine("(******) => a std. dev. of zero when the effect is always zero.", width);
  w.MatrixLine(HeaderLine(choices, AttributeName(spec), cols), width);
  for (int i = 0; i < spec.entry_count; ++i) {
    // The entries of a specification lie together from first_entry, and the same index e finds
    // both the entry and its result. The changed alternative names the row, the responding
    // alternatives are the columns.
    const int e = spec.first_entry + i;
    const ChoiceEffectResult& r = E.results[Z(e)];
    std::string row = ChoiceAlternativeName(choices, E.entries[Z(e)].alt) + ",";
    for (int c = 0; c < n; ++c) {
      const int a = cols[Z(c)];
      const std::string end = c + 1 < n ? "," : " ";
      row += Fixed(r.mean[Z(a)], 9, 5);
      if (!z) {
        row += end;
        continue;
      }
      // A mean of 0.30 with a deviation of 0.12 gives 2.50. With a zero deviation the ratio is set
      // to 1000000, which cannot fit six characters with two decimals and so prints as the
      // asterisks the note above explains.
      const double ratio = r.sd[Z(a)] > 0.0 ? r.mean[Z(a)] / r.sd[Z(a)] : 1000000.0;
      row += "(" + Fixed(ratio, 6, 2) + ")" + end;
    }
    w.MatrixLine(row, width);
  }
  w.MatrixLine("", width);
}

// The screen matrix: rows named by row_names, columns by the responding alternatives, the
// attribute's name in the corner.
void ScreenMatrix(const ChoiceSetTablesRecord& choices, const std::string& title,
                  const std::vector<std::vector<double>>& rows,
                  const std::vector<std::string>& row_names, const std::string& corner) {
  const std::vector<int> cols = ResponseColumns(choices);
  const int nr = static_cast<int>(rows.size()), nc = static_cast<int>(cols.size());
  // One list holds the row names, then the column names, then the corner, and the index lists
  // point into it from 1. Two rows and three columns give rows 1 and 2, columns 3 to 5 and the
  // corner at 6. This needs row_names to be as long as rows.
  std::vector<std::string> names(row_names);
  std::vector<int> rowidx, colidx;
  for (int i = 1; i <= nr; ++i) rowidx.push_back(i);
  for (int a : cols) {
    names.push_back(ChoiceAlternativeName(choices, a));
    colidx.push_back(static_cast<int>(names.size()));
  }
  names.push_back(corner);
  std::vector<double> values;
  // The values are laid out row by row, and each row is cut to the columns kept, so there are nr
  // times nc of them in the order of rowidx and colidx.
  for (const auto& r : rows)
    for (int a : cols) values.push_back(r[Z(a)]);
  PrintCorrelationMatrix(values, nr, nc, rowidx, colidx, names, title, 1);
}

void ScreenMatrices(const ChoiceSetTablesRecord& choices, const ChoiceEffectSpec& spec, int k) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  // A summary specification has its result at its own position k in summaries; the others find
  // theirs through first_entry, one row for each entry.
  if (spec.summary != 0) {
    ScreenMatrix(choices, SummaryTitle(spec), {E.summaries[Z(k)].mean}, {AttributeName(spec)},
                 AttributeName(spec));
    return;
  }
  std::vector<std::vector<double>> rows;
  std::vector<std::string> names;
  for (int i = 0; i < spec.entry_count; ++i) {
    const int e = spec.first_entry + i;
    rows.push_back(E.results[Z(e)].mean);
    names.push_back(ChoiceAlternativeName(choices, E.entries[Z(e)].alt));
  }
  ScreenMatrix(choices, EntriesTitle(spec), rows, names, AttributeName(spec));
}

}  // namespace

// Walks the specifications once, writing each to the file and then to the screen. The screen
// matrices do not depend on a request, so they are printed also when export is off or no file is
// open.
void ExportChoiceEffects(const ChoiceSetTablesRecord& choices) {
  const ChoiceEffectsRecord& E = ChoiceEffects;
  const int request = E.request.export_request;
  const bool open = ExportUnit != 0 && recio::IsUnitOpen(ExportUnit);
  if (request != 0 && !open)
    WriteOutputLine("No export (csv) file is open. Unable to export results.");
  ExportWriter w(request != 0 && open);
  w.TableLine("Partial Effects for Multinomial Choice Model");
  // Request 1 writes tables, 2 matrices and 3 both.
  const bool tables = request == 1 || request == 3, matrices = request == 2 || request == 3;
  // Table numbers run on across specifications: a summary takes one and an entries specification
  // one for each entry not excluded. A summary followed by three entries gives tables 1 to 4.
  int t = 0;
  for (std::size_t k = 0; k < E.specs.size() && w.ok(); ++k) {
    const ChoiceEffectSpec& spec = E.specs[k];
    if (spec.summary != 0) {
      ++t;
      if (tables) SummaryTable(choices, w, t, spec, E.summaries[k]);
      if (matrices) SummaryMatrix(choices, w, spec, E.summaries[k]);
    } else {
      for (int i = 0; i < spec.entry_count && w.ok(); ++i) {
        const int e = spec.first_entry + i;
        if (ExcludedFromEffects(choices, E.entries[Z(e)].alt)) continue;
        ++t;
        if (tables) EntryTable(choices, w, t, spec, E.entries[Z(e)], E.results[Z(e)]);
      }
      if (matrices) {
        EntriesMatrix(choices, w, spec, false);
        EntriesMatrix(choices, w, spec, true);
      }
    }
    // A failed write leaves ok() false, which skips this specification's screen matrix and ends
    // the loop.
    if (w.ok()) ScreenMatrices(choices, spec, static_cast<int>(k));
  }
}

}  // namespace tbk
