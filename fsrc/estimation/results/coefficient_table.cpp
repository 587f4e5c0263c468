// The coefficient table (see coefficient_table.h). Flow of one call:
//   early exits (output held, quiet imputation pass) -> the estimator's box from the page
//   buffer -> heading -> one row per parameter (formats chosen by magnitude) -> closing rule
//   -> notes and date line -> stored matrices and the export block.
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/first_step_scores.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/restriction_tests.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/numlib/numlib.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {
// Written under the table when their first 12 characters are "Nested logit".
Table<std::string, kNestedLogitNoteLines> NestedLogitNotes;
// The row names of the last model's table (mode 0) and of the last partial effects' (mode 1).
std::vector<EngineName> ModelRowLabels;
std::vector<EngineName> PartialsRowLabels;
// The rows of the last table, as its result matrix stores them.
ResultMatrixRowsRecord TableRows;
}  // namespace

const ResultMatrixRowsRecord& ResultMatrixRows() {
  return TableRows;
}
const std::vector<EngineName>& LastModelLabels() {
  return ModelRowLabels;
}
const std::vector<EngineName>& LastPartialsLabels() {
  return PartialsRowLabels;
}

namespace {

constexpr int kSmallSample = 500;
constexpr int kDfCap = 32767;
constexpr int kLinesPerPage = 54;
constexpr int kPeriodCodeBase = 9000;
constexpr int kLastVariableCode = 900;  // codes above name interaction and product terms
constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
const std::string kRule =
    "--------+--------------------------------------------------------------------";

enum CoefficientFormat { kInteger = 0, kWhole = 1, kFixed = 2, kExponent = 3 };

// The text with every blank removed, right-justified in its width.
std::string RightJustified(std::string text) {
  std::span<char> s(text.data(), text.size());
  RightJustifyText(s);
  return text;
}

std::string LeftJustified(std::string text) {
  std::span<char> s(text.data(), text.size());
  SqueezeBlanksLeft(s);
  return text;
}

std::string Padded(std::string text, std::size_t n) {
  text.resize(n, ' ');
  return text;
}

// The format of the estimate's magnitude (kind) and its text descriptor.
std::string_view FixedFormatFor(double x) {
  if (x < 1e-20) return "(F11.3,5x)";
  if (x >= 9.999e-5 && x < 10.0) return "(F11.5,5x)";
  if (x >= 10.0 && x < 100.0) return "(F11.4,5x)";
  if (x >= 100.0 && x < 1000.0) return "(F11.3,5x)";
  if (x >= 1000.0 && x < 10000.0) return "(F11.2,5x)";
  if (x >= 10000.0 && x < 100000.0) return "(F11.1,5x)";
  return "(d11.5,5x)";
}

// The text of a value (an estimate or a limit) in the row's coefficient format.
std::string FormatInCoefficientFormat(double v, int kind, std::string_view fixed) {
  switch (kind) {
    case kInteger:
      return recio::FormatLine("(I11,5x)", {static_cast<long long>(std::trunc(v))});
    case kWhole:
    case kExponent:
      return recio::FormatLine("(d11.5,5x)", {v});
    default:
      return recio::FormatLine(fixed, {v});
  }
}

std::string SecondColumnText(double y) {
  const double a = std::fabs(y);
  std::string_view f = "(D11.4)";
  if (a < 1e-20 || (a >= 9.999e-5 && a < 100.0))
    f = "(F11.5)";
  else if (a >= 100.0 && a < 1000.0)
    f = "(F11.4)";
  else if (a >= 1000.0 && a < 10000.0)
    f = "(F11.3)";
  else if (a >= 10000.0 && a < 100000.0)
    f = "(F11.2)";
  else if (a >= 100000.0 && a < 1000000.0)
    f = "(F11.1)";
  return RightJustified(Padded(recio::FormatLine(f, {y}), 11));
}

// A lower limit: right-justified, a "D+00" exponent dropped.
std::string LowerLimitText(std::string t) {
  t = RightJustified(Padded(t.substr(0, 11), 11));
  if (t.substr(7, 4) == "D+00") {
    t.replace(7, 4, "    ");
    t = RightJustified(t);
  }
  return t;
}

std::string UpperLimitText(std::string t, int kind) {
  t = LowerLimitText(t);
  t = LeftJustified(t);
  if (kind != kExponent && kind != kWhole) {
    std::string head = RightJustified(t.substr(0, 8));
    t = head + t.substr(8);
  }
  return t;
}

// The variable ONE is shown as "Constant" (slot 1 names it, unless a caller such as
// MATRIX's STAT has put a label of its own there for the table).
std::string LabelOf(int c) {
  if (c > kPeriodCodeBase) return "Period" + recio::FormatLine("(I2.2)", {c - kPeriodCodeBase});
  EngineName name;
  GetVariableName(c, name);
  if (c == 1 && name == EngineName("ONE")) return "Constant";
  return std::string(name.padded());
}

EngineName RowNameOf(int c) {
  if (c > kPeriodCodeBase) return EngineName(LabelOf(c));
  EngineName name;
  GetVariableName(c, name);
  if (c == 1 && name == EngineName("ONE")) return EngineName("Constant");
  return name;
}

// The rows of the dummies of an EXPAND(name) or #name item: each is labelled by its category
// value, and the first of a list's rows in the table comes under a rule and a heading that
// names the categorical variable with its base category ("Base =") or, for #name*x, with x.
class ExpandedCategoryRows {
 public:
  // For row code c with the printed label: true when the row is a listed dummy; then label
  // becomes the category value and heading holds the lines to write before the row (none
  // after the list's first row).
  bool Relabel(int c, std::string& label, std::vector<std::string>& heading) {
    heading.clear();
    const ExpandListTableRecord& t = ExpandListTable;
    if (t.count <= 0 || c < 1 || c > kLastVariableCode || label.size() != 8) return false;
    constexpr std::string_view kMarks = "|-.%~!@^&";
    std::size_t equals = std::string::npos;
    for (std::size_t i = 4; i <= 6; ++i)
      if (label[i] == '=') equals = i;
    if (kMarks.find(label[7]) == std::string_view::npos && equals == std::string::npos)
      return false;
    for (int l = 1; l <= t.count && l <= kExpandLists; ++l) {
      const ExpandList& list = t.list[At(l)];
      for (int j = 1; j <= list.model_dummies + 1 && j <= kExpandCategories + 1; ++j) {
        if (list.dummy[At(j)] != c) continue;
        if (!headed_[At(l) - 1]) {
          headed_[At(l) - 1] = true;
          EngineName variable, multiplier;
          GetVariableName(list.variable, variable);
          heading.push_back(kRule);
          if (equals != std::string::npos) {
            heading.push_back(
                recio::FormatLine("(A8,'| Base =',I2)", {variable.padded(), list.value[0]}));
          } else {
            GetVariableName(list.multiplier, multiplier);
            heading.push_back(
                recio::FormatLine("(A8,'| * ',A8)", {variable.padded(), multiplier.padded()}));
          }
        }
        if (equals != std::string::npos)
          label = recio::FormatLine("(4x,i3,1x)", {std::atoi(label.c_str() + equals + 1)});
        else
          label = recio::FormatLine("(I7,1X)", {list.value[At(j)]});
        label.resize(8, ' ');  // the closing blank stands before the "|"
        return true;
      }
    }
    return false;
  }

 private:
  std::array<bool, kExpandLists> headed_{};
};

// Restores the output style on every exit.
class StyleScope {
 public:
  StyleScope() { OutputStyleWord = kStyleHighlight; }
  ~StyleScope() { OutputStyleWord = kStylePlain; }
  StyleScope(const StyleScope&) = delete;
  StyleScope& operator=(const StyleScope&) = delete;
};

void PlainCodes(int K, int* codes) {
  for (int i = 1; i <= K; ++i) {
    int c = std::abs(codes[i]);
    if (c > 1000 && c < 51000) c %= 1000;
    codes[i] = c;
  }
}

std::string DateLine() {
  const EngineClockTime t = ReadEngineClock();
  const std::string month(kMonths.substr(At((std::clamp(t.month, 1, 12) - 1) * 3), 3));
  const std::string date = recio::FormatLine("(A3,' ',I2.2,', ',I4)", {month, t.day, t.year});
  int hour = t.hour;
  std::string ap = "A";
  if (hour >= 12) {
    ap = "P";
    hour -= 12;
  }
  const std::string time =
      recio::FormatLine("(I2.2,':',I2.2,':',I2.2,1X,A1,'M')", {hour, t.minute, t.second, ap});
  return recio::FormatLine("('Model was estimated on ',A12,' at ',A11)", {date, time});
}

void WriteExportBlock(const std::string& export_title) {
  if (ExportUnit == 0) return;
  std::vector<std::string> lines;
  std::string title = export_title;
  if (TrimmedLength(title) == 0) title = "Last Model Estimation Results";
  lines.push_back(recio::FormatLine("(A80)", {title}));
  std::vector<recio::FormatItem> head{std::string_view("Variable")};
  for (const EngineName& c : TableRows.column) head.emplace_back(c.padded());
  lines.push_back(recio::FormatLine("(6(A8,','),A8)", head));
  for (int i = 1; i <= TableRows.count; ++i) {
    std::vector<recio::FormatItem> items{TableRows.name[At(i)].padded()};
    for (double v : TableRows.row[At(i)]) items.emplace_back(v);
    lines.push_back(recio::FormatLine("(A8,',',5(G14.6,','),G14.6)", items));
  }
  lines.push_back(recio::FormatLine("(A80)", {std::string(80, ' ')}));
  for (const std::string& l : lines) recio::WriteLine(ExportUnit, l);
}

void StoreTableResults(int K, const double* b, int mode, const CoefficientTableSwitchesRecord& sw);

// The covariance display under the table. A table of form 2 has the K x K matrix to show in
// aux; otherwise the ;Printvc request shows the posted
// covariance itself (full or packed, after any cluster correction) of a coefficient table.
// Rows and columns are labelled with the parameters' variable names, a period as ONE.
void ShowCovarianceMatrix(int K, const double* V, const int* codes, const double* aux, int mode,
                          int form) {
  if (OutputFileState.open != 1 && OutputSwitches.InputMode == 0) return;
  std::vector<double> shown;
  if (form == 2) {
    shown.assign(aux + 1, aux + 1 + static_cast<std::size_t>(K) * K);
  } else if (ModelCommandSwitches.print_switch() == 1 && mode == 0 && form >= -1) {
    shown.resize(static_cast<std::size_t>(K) * K + 1);
    const Mat1<const double> Vfull(V, K, K);
    const Mat1<double> S(shown, K, K);
    for (int r = 1; r <= K; ++r)
      for (int c = 1; c <= K; ++c) S(r, c) = form == -1 ? V[PackedIndex(r, c)] : Vfull(r, c);
    shown.erase(shown.begin());
  } else {
    return;
  }
  std::vector<int> labels(At(K));
  for (int i = 1; i <= K; ++i) {
    const int c = std::abs(codes[i]);
    labels[At(i) - 1] = c > kPeriodCodeBase ? 1 : c;
  }
  DisplayResultMatrix(shown, K, K, {VariableNameTable.begin(), VariableNameTable.end()}, labels,
                      EngineName("Cov.[b^]"));
}

std::string CoefficientText(double b, int& kind);

}  // namespace

std::string FormatCoefficientText(double b, int& kind) {
  return Padded(CoefficientText(b, kind), 16);
}

namespace {

std::string CoefficientText(double b, int& kind) {
  const double x = std::fabs(b);
  if (x >= 100000.0 && x < 1000000.0) {
    kind = kInteger;
    return recio::FormatLine("(I11,5x)", {static_cast<long long>(std::trunc(b))});
  }
  // A whole number prints as one; an estimate nearer 0 than 1e-7 but not 0 is no whole number
  // (-3.2e-15 with a standard error of 5e-17 is not "0.0").
  if (x < 1e8 && (x == 0.0 || x >= 1e-7) && std::fabs(x - std::trunc(b)) < 1e-7) {
    kind = kWhole;
    return recio::FormatLine("(i9,2h.0,5x)", {static_cast<long long>(std::trunc(b))});
  }
  const std::string_view f = FixedFormatFor(x);
  kind = f == "(d11.5,5x)" ? kExponent : kFixed;
  return recio::FormatLine(f, {b});
}

}  // namespace

void ResetCoefficientTableRecords() {
  NestedLogitNotes.fill(std::string());
  WaldFormState = WaldFormStateRecord{};
  TableRows = ResultMatrixRowsRecord{};
  ModelRowLabels.clear();
  PartialsRowLabels.clear();
}

namespace {

// A coefficient table being written: the caller's arrays and request, and what the stages
// find on the way (the covariance's source, the ratio's form, the heading lines, the notes).
struct CoefficientTable {
  CoefficientTable(int k_in, double* b_in, double* V_in, int* codes_in, double* aux_in,
                   double* work_in, int mode_in, const CoefficientTableLayout& layout_in)
      : k(k_in),
        K(std::abs(k_in)),
        b(b_in),
        V(V_in),
        codes(codes_in),
        aux(aux_in),
        work(work_in),
        mode(mode_in),
        form(layout_in.form),
        layout(layout_in) {}

  const int k;
  const int K;
  double* const b;
  double* const V;
  int* const codes;
  double* const aux;
  double* const work;
  const int mode;
  const int form;
  const CoefficientTableLayout& layout;
  const CoefficientTableSwitchesRecord& sw = layout.switches;
  bool bootstrap_table = false;
  bool clustered = false;
  bool t_form = false;  // t ratios (a small sample) rather than z
  int df = 0;
  bool final_table = false;
  bool odds = false;
  bool elasticity = false;
  bool wald_in_wide_box = false;
  double level = 0.0;  // the confidence level of the intervals
  std::string line1, line2;
  double crit = 0.0;  // the interval's critical value
  std::vector<EngineName>* labels = nullptr;
  bool dummy_note = false, fixed_note = false, exponent_note = false;
};

// An imputation equation being defined is stored instead of printed (true then).
bool StoreImputationEquation(const CoefficientTable& t) {
  const int j = ImputationEquationTable.current_equation;
  if (!(j > 0 && j != kImputationFillEquation)) return false;
  const int K = t.K, form = t.form;
  const double* V = t.V;
  const Mat1<const double> Vfull(V, K, K);
  std::vector<double> full(At(K * K + 1), 0.0);
  const Mat1<double> F(full, K, K);
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= K; ++c) {
      double v = 0.0;
      if (form == -1)
        v = V[PackedIndex(r, c)];
      else if (form == -2)
        v = r == c ? V[r] : 0.0;
      else
        v = Vfull(r, c);
      F(r, c) = v;
    }
  RecordImputationEquation(K, t.b, full.data());
  PlainCodes(K, t.codes);
  return true;
}

// The cluster-robust covariance replaces V before the standard errors are taken, unless V is
// the bootstrap covariance of the replicates: that one stands alone (the last replicate's
// cluster sums describe a drawn sample, not the estimates shown). False when the output is
// suppressed or held: nothing is written.
bool TakeCovarianceAndShow(CoefficientTable& t) {
  t.bootstrap_table = BootstrapFlag == 1 && BootstrapAccumulator.replication_index > 0;
  // A pending two-step correction comes first (a second finish changes nothing).
  if (!t.bootstrap_table) {
    if (t.form == -1)
      FinishFirstStepScoresPacked(t.V, t.K);
    else if (t.form == 0 || t.form == 1 || t.form == 2)
      FinishFirstStepScores(t.V, t.K);
  }
  t.clustered = !t.bootstrap_table && t.form == 0 && AccumulatePackedClusterSums(t.V, t.k);
  if (OutputSwitches.OutputSuppressed != 0 ||
      (ImputationRunState.replication_mode == 1 && ImputationRunState.pass_counter >= 1) ||
      ModelOutputHold == 1) {
    PlainCodes(t.K, t.codes);
    ClearClusterSpecification();
    return false;
  }
  return true;
}

// The ratio's form, the marks the caller left in work, the restriction test's lines and the
// estimator's box from the page buffer.
void PrepareTable(CoefficientTable& t) {
  const int k = t.k, K = t.K;
  double* work = t.work;
  // Form of the ratio, fixed for the whole table.
  const int N = DataAreaShape.SampleCount;
  t.t_form = k < 0 && N <= kSmallSample;
  const int a = (k < 0 && K >= 1 && t.codes[K] > 0) ? 0 : 1;
  t.df = std::min(std::max(N - K + a, 1), kDfCap);

  // Preparation.
  t.final_table = !(work[K + 1] <= -1e30);
  work[K + 1] = 0.0;
  t.odds = work[K + 2] > 1e39;
  t.elasticity = !t.odds && work[K + 2] > 1e30;
  work[K + 2] = 0.0;
  // A ;Test: specification: its Wald (and F) lines go into the estimator's box.
  t.wald_in_wide_box = WriteRestrictionTestLines(K, t.b, t.V, t.codes, t.form);

  if (t.sw.no_leading_blank_mark == 0) WriteOutputLine("");
  if (OutputPageBuffer.count >= 3) {
    StartBoxedTable();
    --OutputPageBuffer.count;
  }
  AppendRestrictionFLine();
  if (OutputPageBuffer.count >= 1) {
    OutputPageBuffer.line[1] = OutputLine(std::string(77, '-'));
    WritePendingOutputLines();
    ReplayPageBuffer();
    if (K > 46 - 2 * OutputPageBuffer.count) ClearPageBuffer();
  }
}

// Heading. The bootstrap marks belong to the table with the bootstrap covariance, not to the
// full-sample run that starts the replications.
void WriteTableHeading(CoefficientTable& t) {
  const int mode = t.mode;
  const bool elasticity = t.elasticity, clustered = t.clustered;
  const bool bootstrap_table = t.bootstrap_table, t_form = t.t_form;
  t.level = OptimizerSettings.confidence_level;
  const TableHeadingLabels& heading = t.layout.heading_labels;
  std::string label1 = RightJustified(std::string(heading.first.padded()));
  std::string label2 = RightJustified(std::string(heading.second.padded()));
  if (heading.first.blank() && heading.second.blank()) label2 = "LHS Var.";
  std::string head18(18, ' ');
  if (mode == 1) head18 = "     Partial      ";
  if (bootstrap_table) head18 = "   Estimated    ";
  std::string head9 = "Standard";
  if (elasticity) head9 = " ";
  if (clustered) head9 = "Clustered";
  if (bootstrap_table) head9 = "Bootstrap";
  std::string coef_head = " Coefficient";
  if (t.sw.function_table_mark == 1) coef_head = "  Function  ";
  if (t.odds) coef_head = " Odds Ratio  ";
  if (mode == 1) coef_head = "     Effect";
  std::string err_head = "    Error ";
  if (elasticity) err_head = "Elasticity";
  if (clustered || bootstrap_table) err_head = "  Std.Error";
  const std::string r1 = t_form ? "  t   " : "  z   ";
  const std::string r2 = t_form ? "|t|>T*" : "|z|>Z*";
  const int percent = static_cast<int>((t.level + 0.005) * 100.0);
  t.line1 = recio::FormatLine("(A8,A1,A18,A9,11X,'Prob.',6X,I2,'% Confidence')",
                              {label1, "|", head18, head9, percent});
  t.line2 = recio::FormatLine("(A8,A1,1X,A12,3X,A11,3X,A6,1X,A6,9X,'Interval')",
                              {label2, "|", coef_head, err_head, r1, r2});
  WriteBlankLineToFile();
  if (!t.wald_in_wide_box) WriteOutputLine(kRule);
  WriteOutputLine(t.line1);
  WriteOutputLine(t.line2);
  WriteOutputLine(kRule);
}

// A parameter of a group with a heading (code g * 1000 + c): the heading's line before the
// row, or the dummy marker of a partial-effects table; the code becomes plain. Returns the
// row's marker.
std::string MarkParameterGroup(CoefficientTable& t, int i, int& c) {
  std::string marker = " ";
  // Codes 9001..9099 are periods, not heading 9 (the period's number has two digits).
  const bool period = c > kPeriodCodeBase && c < kPeriodCodeBase + 100;
  if (period || c <= 1000 || c >= 51000) return marker;
  const int g = c / 1000;
  c %= 1000;
  t.codes[i] = t.codes[i] < 0 ? -c : c;
  const std::string& heading = t.layout.headings[At(g)];
  if (g == 3 && heading.substr(0, 5) == "Dummy") {
    marker = "#";
    t.dummy_note = true;
  } else {
    std::string h = recio::FormatLine("('        |',A68)", {Padded(heading, 68)});
    const int len = TrimmedLength(h);
    if (TrimmedLength(heading) < 68)
      for (int col = len + 1; col <= 73; ++col) h[At(col - 1)] = '.';
    WriteOutputLine(h);
  }
  return marker;
}

// The two-sided probability of the ratio (t or normal); the normal form keeps its density in
// work(i).
double RatioProbability(const CoefficientTable& t, int i, double ratio) {
  double p = 0.0;
  if (t.t_form) {
    FTailProbability(ratio * ratio, 1, t.df, p);
  } else {
    double pdf = 0, l0 = 0, l1 = 0;
    p = 2.0 * (1.0 - NormalCdfPdfMills(std::fabs(ratio), pdf, l0, l1));
    t.work[i] = pdf;
  }
  return p;
}

// The row of parameter i: written (unless elided) and kept in the result rows.
void WriteParameterRow(CoefficientTable& t, ExpandedCategoryRows& expanded, int i) {
  const int K = t.K, form = t.form, mode = t.mode;
  const double* b = t.b;
  const double* V = t.V;
  const CoefficientTableSwitchesRecord& sw = t.sw;
  if (OutputFileState.open == 1 && OutputFileState.lines_written >= kLinesPerPage) {
    WriteResultsHeader(0);
    WriteLineToOutputFile(t.line1);
    WriteLineToOutputFile(t.line2);
    WriteBlankLineToFile();
  }
  double v = 0.0;
  if (form == -1)
    v = V[i * (i + 1) / 2];
  else if (form == -2)
    v = V[i];
  else
    v = Mat1<const double>(V, K, K)(i, i);
  const double s = v > 0.0 ? std::sqrt(v) : 0.0;
  double ratio = 1e10;
  if (s > 0.0) {
    if (t.odds)
      ratio = b[i] > 0.0 ? std::log(b[i]) / s * b[i] : 1e10;
    else
      ratio = b[i] / s;
  }
  int c = std::abs(t.codes[i]);
  if (c == 1 && t.work[K + 3] > 1e30) return;
  const std::string marker = MarkParameterGroup(t, i, c);
  double p = 0.0;
  if (s > 0.0) p = RatioProbability(t, i, ratio);
  // Every blank of the label goes (the names of EXPAND dummies hold some).
  std::string label = RightJustified(Padded(WithoutBlanks(LabelOf(c)), 8));
  std::vector<std::string> category_heading;
  expanded.Relabel(c, label, category_heading);
  int kind = kFixed;
  std::string coef = FormatCoefficientText(b[i], kind);
  const std::string fixed = std::string(FixedFormatFor(std::fabs(b[i])));
  double lower = b[i], upper = b[i];
  std::string lower_text(11, ' '), upper_text(11, ' ');
  if (s > 0.0) {
    upper = b[i] + t.crit * s;
    lower = b[i] - t.crit * s;
    lower_text = LowerLimitText(FormatInCoefficientFormat(lower, kind, fixed));
    upper_text = UpperLimitText(FormatInCoefficientFormat(upper, kind, fixed), kind);
  }
  std::string stars = "   ";
  if (sw.marked_row_index != 0)
    stars = sw.marked_row_index == i ? " * " : "   ";
  else if (s > 0.0)
    stars = p <= 0.01 ? "***" : p <= 0.05 ? "** " : p <= 0.10 ? "*  " : "   ";
  const EngineName row_name = RowNameOf(c);
  // The partial-effects table leaves out the estimators' own ancillary parameters (named in
  // mixed case, so a user's SIGMA stays).
  if (mode == 1 && (row_name == EngineName("Sigma") || row_name == EngineName("Theta") ||
                    row_name == EngineName("Rho")))
    return;
  std::string row;
  // Only a parameter without a positive variance is fixed: a tiny standard error is printed.
  if (s <= 0.0) {
    row = recio::FormatLine("(A8,'|',A11,4X,'.....(Fixed Parameter).....',1X,A10)",
                            {label, coef.substr(0, 11), std::string(10, ' ')});
    // The constant's row of a partial-effects table (an effect of 0) is not shown.
    if (mode != 1 || row_name != EngineName("Constant")) t.fixed_note = true;
  } else {
    const double second = t.elasticity ? t.aux[i] : s;
    row = recio::FormatLine("(A8,'|',A14,1X,A11,1X,F8.2,1X,F6.4,1X,A11,'  ',A11,A1)",
                            {label, coef.substr(0, 11) + stars, SecondColumnText(second), ratio, p,
                             lower_text, upper_text, marker});
  }
  if (row.size() >= 33 && (row[17] == '+' || row[17] == '-' || row[32] == '+' || row[32] == '-'))
    t.exponent_note = true;
  ++TableRows.count;
  const int r = TableRows.count;
  TableRows.name[At(r)] = row_name;
  TableRows.row[At(r)] = {b[i],
                          s,
                          ratio,
                          std::fabs(p) <= 1e-8 ? 0.0 : p,
                          s > 0.0 ? lower : b[i],
                          s > 0.0 ? upper : b[i]};
  t.labels->push_back(row_name);
  const auto& el = sw.row_elision;
  const bool hidden = (el[0] + el[1] > 0) && ((i > el[0] + 2 && i <= el[0] + el[1] - 2) ||
                                              (i > el[0] + el[1] + el[2] + el[3] + 1 && i < K - 1));
  if (hidden) return;
  if (mode == 1 && row_name == EngineName("Constant")) return;
  for (const std::string& line : category_heading) WriteOutputLine(line);
  WriteOutputLine(row);
}

// Rows.
void WriteTableRows(CoefficientTable& t) {
  TableRows.count = 0;
  TableRows.name.assign(At(t.K + 1), EngineName());
  TableRows.row.assign(At(t.K + 1), std::array<double, 6>{});
  t.labels = t.mode == 0 ? &ModelRowLabels : &PartialsRowLabels;
  t.labels->clear();
  t.dummy_note = false;
  t.fixed_note = false;
  t.exponent_note = false;
  t.crit = InverseNormalCdfRefined((1.0 + t.level) / 2.0);
  if (t.t_form && t.df <= 100) t.crit = numlib::StudentTInverse((1.0 + t.level) / 2.0, t.df);
  ExpandedCategoryRows expanded;
  for (int i = 1; i <= t.K; ++i) WriteParameterRow(t, expanded, i);
}

// Closing rule, notes and the date line. False for a table with a row marked " * ": it ends
// at its closing rule, with no notes and nothing stored.
bool WriteTableNotes(CoefficientTable& t) {
  const CoefficientTableSwitchesRecord& sw = t.sw;
  WriteOutputLine("--------+--------------------------------------------------------------------");
  if (sw.marked_row_index != 0) {
    ClearClusterSpecification();
    return false;
  }
  if (t.dummy_note)
    WriteOutputLine("#  Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]");
  if (t.elasticity)
    WriteOutputLine("z, prob values and confidence intervals are given for the partial effect");
  if (t.exponent_note) WriteOutputLine("nnnnn.D-xx or D+xx => multiply by 10 to -xx or +xx.");
  WriteOutputLine("***, **, * ==>  Significance at 1%, 5%, 10% level.");
  // A table after a search that stopped short says so itself (warning 1236 above it).
  if (OptimizerSettings.unconverged_stop > 0)
    WriteOutputLine("Not converged: these values are where the iterations stopped.");
  if (t.clustered)
    WriteOutputFormat("('Standard errors clustered on ',A8,' (',I5,' clusters)')",
                      {ClusterSampleSpec.cluster_name.padded(), ClusterSampleSpec.cluster_count});
  if (t.bootstrap_table) {
    WriteOutputFormat("('Standard errors based on',I4,' bootstrap replications.')",
                      {BootstrapAccumulator.number_of_runs - 1});
    WriteOutputFormat("('Bootstrap replications use',I5,' draws.')",
                      {BootstrapAccumulator.draw_size});
  }
  if (t.odds) WriteOutputLine("Odds ratio = exp(beta); z is computed for the original beta");
  if (t.fixed_note) {
    WriteOutputLine("Fixed parameter ... is constrained to equal the value or ");
    WriteOutputLine("had a nonpositive st.error because of an earlier problem.");
  }
  if (sw.reset_switch == 1)
    WriteOutputLine("RESET = test of c1=c2=c3=0 in regression of e(i) on [bx^2,bx^3,bx^4,1]");
  WriteOutputLine(DateLine());
  for (int j = 1; j <= kNestedLogitNoteLines; ++j) {
    std::string& note = NestedLogitNotes[At(j)];
    if (note.substr(0, 12) == "Nested logit") {
      note.replace(0, 12, 12, ' ');
      WriteOutputLine(note);
    }
  }
  WriteOutputLine(std::string(77, '-'));
  if (RestrictionGroupListingPending())
    WriteRestrictionGroupListing();
  else
    WriteOutputLine("");
  if (t.clustered && ClusterSampleSpec.cluster_count > 1) ReportRobustCovariance(t.K);
  ClearClusterSpecification();
  return true;
}

}  // namespace

void PrintCoefficientTable(int k, double* b, double* V, int* codes, double* aux, double* work,
                           int mode, const CoefficientTableLayout& layout) {
  CoefficientTable t(k, b, V, codes, aux, work, mode, layout);
  StyleScope style;
  if (StoreImputationEquation(t)) return;
  if (!TakeCovarianceAndShow(t)) return;
  PrepareTable(t);
  WriteTableHeading(t);
  WriteTableRows(t);
  if (!WriteTableNotes(t)) return;

  // Stored results and the export block, then the covariance display.
  if (t.final_table) StoreTableResults(t.K, b, mode, t.sw);
  ShowCovarianceMatrix(t.K, V, codes, aux, mode, t.form);
}

namespace {

void StoreTableResults(int K, const double* b, int mode, const CoefficientTableSwitchesRecord& sw) {
  if (mode == 1) {
    int kept = 0;
    for (int r = 1; r <= TableRows.count; ++r) {
      if (TableRows.name[At(r)] == EngineName("Constant")) continue;
      ++kept;
      TableRows.name[At(kept)] = TableRows.name[At(r)];
      TableRows.row[At(kept)] = TableRows.row[At(r)];
    }
    TableRows.count = kept;
    PartialsRowLabels.assign(TableRows.name.begin() + 1, TableRows.name.begin() + 1 + kept);
  }
  if (sw.matrix_switch == 1) {
    WriteOutputLine("Estimation results: matrix LASTOUTP or LASTPRTL in project.");
    std::vector<double> values;
    for (int r = 1; r <= TableRows.count; ++r)
      for (double x : TableRows.row[At(r)]) values.push_back(x);
    int err = 0;
    StoreNamedMatrix(values, EngineName(mode == 0 ? "LASTOUTP" : "LASTPRTL"), TableRows.count, 6,
                     err);
    if (mode == 0 && err == 0) StoreNamedMatrix({b + 1, At(K)}, EngineName("LASTBETA"), K, 1, err);
  }
  if (sw.export_switch == 1) WriteExportBlock(sw.export_title);
}

}  // namespace

}  // namespace tbk
