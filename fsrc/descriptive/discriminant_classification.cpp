// CLASSIFY (see discriminant_classification.h). One walk gathers the observations that enter;
// the classes, priors and labels are checked before any output; each covariance block is
// factored by Cholesky, which gives its log-determinant and the quadratic forms.
#include "fsrc/descriptive/discriminant_classification.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/tables_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Classify clears this and appends G values for each row. A command refused before that point
// leaves the previous command's values in place.
std::vector<double> last_posteriors;  // LastClassifyPosteriors()

constexpr int kClassifyError = 772;
constexpr int kClassLimit = 100;
// The listing and the printed table share this limit, and their headings and the table's format
// are laid out for exactly five class columns. Changing it means changing those texts too.
constexpr int kShownClasses = 5;
constexpr const char* kNone = "=>none<=";

// The two forms of the weight serve different ends: f decides whether a row is in the class counts
// and is summed there, while w enters the means and covariances. A weight of 0.5 gives f = 1; a
// weight of 0.4 gives f = 0, and such a row is still classified.
struct Entrant {
  int row = 0;
  int code = 0;    // the truncated group code; below 1 out of sample
  int f = 0;       // the frequency, rounded
  double w = 1.0;  // the raw frequency value
  std::vector<double> x;
};

// A class is known by its index into codes, which is the order in which the codes first appear in
// the sample, not their numeric order. The vectors observations, frequencies, prior and labels run
// parallel to codes.
struct ClassifyData {
  int group = 0, frequency = 0;
  std::vector<int> vars;
  std::vector<Entrant> rows;
  std::vector<int> codes, observations, frequencies;  // the class table
  int N = 0, F = 0, out_count = 0, out_frequency = 0;
  std::vector<double> prior;
  std::vector<std::string> labels;  // G + 1, the last "=>none<="
};

std::string Squeezed(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Text is cut to 8 characters and its trailing blanks become leading ones, so a label of two
// letters gets six blanks in front. The cut keeps the padding count from going below zero.
std::string RightJustified(const std::string& s) {
  std::string t = s.substr(0, 8);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return std::string(8 - t.size(), ' ') + t;
}

// Returns the class index, or -1 for a code not in the table. While the sample is being gathered,
// -1 means the code is new; in Classify it means the code belongs to no class.
int ClassOf(const ClassifyData& d, int code) {
  const auto it = std::find(d.codes.begin(), d.codes.end(), code);
  return it == d.codes.end() ? -1 : static_cast<int>(it - d.codes.begin());
}

// The observations that enter and the class table; false after error 772.
bool GatherObservations(ClassifyData& d) {
  ModelVariableListRecord& L = ModelVariableList;
  d.group = std::abs(L.Entry(1));
  // Slot 1 is the constant ONE, so a weight slot of 1 or less means no weights and each row gets
  // weight 1. The same slot is left out of vars, since a constant column would make the covariance
  // singular.
  d.frequency = L.weight_variable > 1 ? L.weight_variable : 0;
  for (int i = 0; i < L.rhs_count; ++i) {
    const int v = std::abs(L.Entry(L.lhs_count + 1 + i));
    if (v != 1) d.vars.push_back(v);
  }
  if (L.lhs_count < 1 || d.group <= 1 || d.vars.empty())
    return RefuseWithText(kClassifyError,
                          "CLASSIFY needs ;Lhs=the group variable and ;Rhs=the variables.");
  // The walk's visitor can't return a refusal to the caller directly, so ok carries it out.
  bool ok = true;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const double g = X[d.group];
    const double w = d.frequency > 0 ? X[d.frequency] : 1.0;
    // A missing or negative group or weight drops the row entirely: it is neither counted nor
    // classified. A group value of 0.5 passes this test and truncates to code 0, which is out of
    // sample.
    if (IsMissingValue(g) || IsMissingValue(w) || g < 0.0 || w < 0.0) return true;
    Entrant e{.row = DataAreaShape.CurrentRow,
              .code = static_cast<int>(std::trunc(g)),
              .f = static_cast<int>(std::trunc(w + 0.5)),
              .w = w,
              .x = {}};
    // One missing variable drops the row. This comes before the counting, so the class table and
    // the stored rows agree on which observations entered.
    for (const int v : d.vars) {
      if (IsMissingValue(X[v])) return true;
      e.x.push_back(X[v]);
    }
    // Three kinds of row come through here: positive frequency with a code of 1 or more builds the
    // classes, positive frequency with code 0 goes to the out-of-sample counts, and zero frequency
    // is counted in neither. All three are stored below and later classified.
    if (e.f > 0 && e.code >= 1) {
      int c = ClassOf(d, e.code);
      if (c < 0) {
        // The limit is tested when a new code turns up, so 100 classes pass and the 101st distinct
        // code is refused.
        if (static_cast<int>(d.codes.size()) >= kClassLimit) {
          ok = RefuseWithText(kClassifyError, "CLASSIFY: At most 100 classes.");
          return false;
        }
        d.codes.push_back(e.code);
        d.observations.push_back(0);
        d.frequencies.push_back(0);
        c = static_cast<int>(d.codes.size()) - 1;
      }
      ++d.observations[static_cast<std::size_t>(c)];
      d.frequencies[static_cast<std::size_t>(c)] += e.f;
      ++d.N;
      d.F += e.f;
    } else if (e.f > 0) {
      ++d.out_count;
      d.out_frequency += e.f;
    }
    // The entrant is moved away here, so its code and frequency have to be read before this line.
    d.rows.push_back(std::move(e));
    return true;
  });
  // Passing this check guarantees at least one class and a positive F, which the later divisions
  // by G and F rely on.
  if (ok && d.codes.empty())
    return RefuseWithText(kClassifyError, "CLASSIFY: No observation of a class in the sample.");
  return ok;
}

// The priors and the labels; false after error 772.
bool ReadPriorsAndLabels(ClassifyData& d) {
  const auto G = static_cast<int>(d.codes.size());
  // Equal priors stand unless ;Prior is given. With a single class the value is 1, which the range
  // check below refuses.
  d.prior.assign(static_cast<std::size_t>(G), 1.0 / G);
  std::string_view value;
  int at = 0;
  if (FindSubcommandValue("PRI", value, &at)) {
    // A zero position means ;Prior came without a list, and the sample shares are used:
    // frequencies of 30 and 10 give priors of 0.75 and 0.25.
    if (at == 0) {
      for (int c = 0; c < G; ++c)
        d.prior[static_cast<std::size_t>(c)] =
            static_cast<double>(d.frequencies[static_cast<std::size_t>(c)]) / d.F;
    } else {
      DynamicTable<double> values(static_cast<std::size_t>(G) + 2, 0.0);
      int count = 0, status = -7;
      ParseValueSpec(at, values, count, status);
      if (status != 0)
        return RefuseWithText(kClassifyError, "CLASSIFY: Bad values given for priors");
      if (count != G)
        return RefuseWithText(kClassifyError, "CLASSIFY: Wrong number of priors given");
      // The listed priors are matched to the classes in order of first appearance in the sample.
      // If code 3 is met before code 1, the first prior belongs to code 3. The parsed values start
      // at entry 1, hence c + 1.
      for (int c = 0; c < G; ++c) d.prior[static_cast<std::size_t>(c)] = values[At(c + 1)];
    }
  }
  double sum = 0.0;
  for (const double p : d.prior) {
    // The bounds are strict because the score takes the logarithm of the prior. Writing the test
    // as a negation also refuses a NaN.
    if (!(p > 0.0 && p < 1.0))
      return RefuseWithText(kClassifyError, "CLASSIFY: Priors must be between 0 and 1");
    sum += p;
  }
  // Rounded lists are tolerated up to 0.0001: three priors of 0.33333 pass, three of 0.333 sum to
  // 0.999 and are refused.
  if (std::fabs(sum - 1.0) > 1e-4)
    return RefuseWithText(kClassifyError, "Priors for classes do not sum to 1. Check values.");
  std::vector<std::string> given;
  if (FindSubcommandValue("LAB", value, &at) && at != 0) {
    // The value is cut at the end of its subcommand or of the command, so that commas further on
    // are not taken for label separators.
    value = value.substr(0, value.find_first_of(";$"));
    for (std::size_t p = 0;;) {
      // Splits at commas and keeps empty pieces, so "A,,B" counts as three labels. The last piece
      // has no comma after it and ends the loop.
      const std::size_t comma = value.find(',', p);
      given.emplace_back(value.substr(p, comma == std::string_view::npos ? comma : comma - p));
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    if (static_cast<int>(given.size()) != G)
      return RefuseWithText(
          kClassifyError,
          recio::FormatLine("(';Labels=list. Expected',I3,' names.',I3,' were given.')",
                            {G, static_cast<int>(given.size())}));
  }
  // Labels are blank-squeezed and left-justified in 8 characters.
  for (int c = 0; c < G; ++c) {
    // Without ;Labels the label joins the group variable's name and the code: TYPE with code 3 is
    // formatted as "TYPE = 3" and squeezed to "TYPE=3". Given labels follow the order of the class
    // table, as the priors do.
    std::string label =
        Squeezed(given.empty() ? recio::FormatLine("(A5,'=',I2)",
                                                   {PaddedVariableName(d.group), d.codes[At(c)]})
                               : given[At(c)]);
    label.resize(8, ' ');
    d.labels.push_back(label);
  }
  // This entry sits at index G, the index of the pseudo-class, so the listing can look up a label
  // for an observation whose code is no class.
  d.labels.emplace_back(kNone);
  return true;
}

// One covariance block, factored: the mean, the lower Cholesky factor (by rows) and the
// log-determinant.
struct Block {
  // The sum of the raw weights w, not of the rounded frequencies.
  double W = 0.0;
  std::vector<double> mean, chol;
  double logdet = 0.0;
};

// V (lower triangle) += w (x - m)(x - m)' for one observation.
void AddCrossProducts(const Entrant& e, const std::vector<double>& m, std::vector<double>& V) {
  // Just the lower triangle is filled; BlockCovariance mirrors it once the sums are complete.
  const std::size_t K = m.size();
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j <= i; ++j) V[i * K + j] += e.w * (e.x[i] - m[i]) * (e.x[j] - m[j]);
}

// The moments of the observations of class c (-1: all in-sample observations); the covariance
// (S - W m m') / (W - 1) formed about the mean, 0 when W <= 1, then the ;Var adjustments.
std::vector<double> BlockCovariance(const ClassifyData& d, int c, int variance_form, Block& b) {
  const std::size_t K = d.vars.size();
  b.mean.assign(K, 0.0);
  auto member = [&](const Entrant& e) {
    // The same condition that admitted a row to the class table. Out-of-sample and zero-frequency
    // rows therefore never influence the means or covariances used to classify them.
    return e.f > 0 && e.code >= 1 && (c < 0 || e.code == d.codes[static_cast<std::size_t>(c)]);
  };
  for (const Entrant& e : d.rows)
    if (member(e)) {
      b.W += e.w;
      for (std::size_t i = 0; i < K; ++i) b.mean[i] += e.w * e.x[i];
    }
  for (double& m : b.mean) m = b.W > 0.0 ? m / b.W : 0.0;
  std::vector<double> V(K * K, 0.0);
  // With the identity form the mean is still needed for the distances, so the return comes after
  // the means are formed.
  if (variance_form == 2) {
    for (std::size_t i = 0; i < K; ++i) V[i * K + i] = 1.0;
    return V;
  }
  if (b.W > 1.0) {
    for (const Entrant& e : d.rows)
      if (member(e)) AddCrossProducts(e, b.mean, V);
    for (std::size_t i = 0; i < K; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        V[i * K + j] /= b.W - 1.0;
        // The upper triangle is filled from the lower one, giving a full symmetric matrix.
        V[j * K + i] = V[i * K + j];
      }
  }
  if (variance_form == 1)
    for (std::size_t i = 0; i < K; ++i)
      for (std::size_t j = 0; j < K; ++j)
        if (i != j) V[i * K + j] = 0.0;
  return V;
}

// The Cholesky factor of V; false when V is singular.
bool Factor(const std::vector<double>& V, std::size_t K, Block& b) {
  // The factor and log-determinant are written and b.mean is left alone, which lets a shared
  // covariance be factored into a block that holds a class's own mean. For V = [4 2; 2 5] the
  // factor's rows are (2, 0) and (1, 2), and logdet is log 4 + log 4 = log 16, the log of the
  // determinant.
  b.chol.assign(K * K, 0.0);
  b.logdet = 0.0;
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      double s = V[i * K + j];
      for (std::size_t k = 0; k < j; ++k) s -= b.chol[i * K + k] * b.chol[j * K + k];
      if (i == j) {
        // The pivot is compared with the variable's own variance, so the test doesn't depend on
        // units of measurement. The tiny floor covers a zero variance, and the negated form also
        // refuses a NaN.
        if (!(s > 1e-12 * std::max(V[i * K + i], 1e-300))) return false;
        b.chol[i * K + i] = std::sqrt(s);
        // s is the square of the diagonal element, so these logs sum to the log-determinant of V
        // itself, not of its factor.
        b.logdet += std::log(s);
      } else {
        // The divisor comes from an earlier row whose pivot has already passed the test, so it is
        // not zero.
        b.chol[i * K + j] = s / b.chol[j * K + j];
      }
    }
  return true;
}

// (x - m)' V^-1 (x - m) through the factor.
double Distance(const Block& b, const std::vector<double>& x) {
  // Forward substitution solves L z = x - m, and the sum of squares of z is the quadratic form,
  // with no inverse needed. With factor rows (2, 0) and (1, 2) and deviations (2, 3), z is (1, 1)
  // and the result is 2. The block must have been factored first.
  const std::size_t K = b.mean.size();
  std::vector<double> z(K);
  double d = 0.0;
  for (std::size_t i = 0; i < K; ++i) {
    double s = x[i] - b.mean[i];
    for (std::size_t k = 0; k < i; ++k) s -= b.chol[i * K + k] * z[k];
    z[i] = s / b.chol[i * K + i];
    d += z[i] * z[i];
  }
  return d;
}

// The blocks of the classes (one shared block with ;Pool); false after error 772.
bool FormBlocks(const ClassifyData& d, bool pool, std::vector<Block>& blocks) {
  const auto G = static_cast<long long>(d.codes.size());
  const auto K = static_cast<long long>(d.vars.size());
  const int variance_form = ModelCommandSwitches.form(5);
  // The size test counts stored triangles: one with ;Pool, otherwise one for each class and one
  // for the whole sample. With 2 classes and 300 variables, separate matrices need 3 * 45150 =
  // 135450 elements and are refused, while a pooled one passes. The arithmetic is in long long so
  // that large products don't overflow.
  const long long block_count = pool ? 1 : G + 1;
  if ((G + 1) * K > 10000 || block_count * K * (K + 1) / 2 > 100000)
    return RefuseWithText(kClassifyError, "CLASSIFY: Exceeding workspace. Too many variables");
  Block all;
  const std::vector<double> V = BlockCovariance(d, -1, variance_form, all);
  blocks.assign(static_cast<std::size_t>(G), Block{});
  for (int c = 0; c < G; ++c) {
    Block& b = blocks[static_cast<std::size_t>(c)];
    // This call is needed even with ;Pool, because it also sets the class mean in b. The pooled
    // matrix then replaces Vc alone, so the classes differ in their means and priors but share one
    // log-determinant.
    const std::vector<double> Vc = BlockCovariance(d, c, variance_form, b);
    if (!Factor(pool ? V : Vc, static_cast<std::size_t>(K), b))
      return RefuseWithText(kClassifyError, "CLASSIFY: Singular covariance matrix for a group");
  }
  return true;
}

// N counts observations while F sums their rounded frequencies, and the proportions are shares of
// F. The 40-character texts, the I7 field and the closing " |" add up to the 49 characters of the
// rule.
void WriteClassTable(const ClassifyData& d) {
  const std::string rule = "+-----------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Linear Discriminant Analysis                  |");
  const auto G = static_cast<int>(d.codes.size());
  const std::pair<const char*, int> lines[] = {
      {"| Full sample number of observations   =", d.N},
      {"| Sum of frequencies                   =", d.F},
      {"| Number of Classes in the sample      =", G},
      {"| Number of out of sample observations =", d.out_count},
      {"| Sum of frequencies for out of sample =", d.out_frequency}};
  for (const auto& [text, n] : lines) WriteOutputFormat("(A40,I7,' |')", {text, n});
  WriteOutputLine(rule);
  WriteOutputLine("   Class  Sample  Sum of wts  Proportion  Prior P");
  for (int c = 0; c < G; ++c)
    WriteOutputFormat("(A8,I8,I12,F12.4,F9.4)",
                      {d.labels[At(c)], d.observations[At(c)], d.frequencies[At(c)],
                       static_cast<double>(d.frequencies[At(c)]) / d.F, d.prior[At(c)]});
  WriteOutputLine("");
}

// Each class heading takes 8 characters and a blank, matching the 9 characters that
// WriteListingLine gives a posterior and its mark.
void WriteListingHeading(const ClassifyData& d) {
  WriteOutputLine("Analysis by observation             Posterior (6 - ... not shown)");
  std::string heading = "Indiv  Actual   Predicted    Prior  ";
  for (std::size_t c = 0; c < std::min<std::size_t>(d.codes.size(), kShownClasses); ++c)
    heading += RightJustified(d.labels[c]) + " ";
  WriteOutputLine(heading);
  WriteOutputLine(
      "-----  -------- ---------   ------  -------- -------- -------- -------- -------- ");
}

// actual and predicted are class indices from 0, and actual equal to G stands for no class. The
// caller folds the out-of-sample index G + 1 into G before the call.
void WriteListingLine(const ClassifyData& d, int k, int actual, int predicted,
                      const std::vector<double>& post) {
  const auto G = static_cast<int>(d.codes.size());
  std::string line = recio::FormatLine(
      "(I5,2X,A8,2X,A8)", {k, d.labels[At(std::min(actual, G))], d.labels[At(predicted)]});
  // The pseudo-class has no prior: its field is left blank.
  line += actual < G ? recio::FormatLine("(F10.4)", {d.prior[At(actual)]}) : std::string(10, ' ');
  for (int c = 0; c < std::min(G, kShownClasses); ++c) {
    // With actual class 0 and predicted class 1, the first posterior is followed by "A=" and the
    // second by "P="; a correct prediction shows "*=" once. Classes beyond the fifth have no
    // column, so their marks don't appear.
    const char* mark = c == actual && c == predicted ? "*="
                       : c == actual                 ? "A="
                       : c == predicted              ? "P="
                                                     : "  ";
    line += recio::FormatLine("(F7.4)", {post[At(c)]}) + mark;
  }
  WriteOutputLine(line);
}

// The printed table (five classes or fewer); T is (G + 2) columns by G + 1 rows, column G + 1
// the pseudo-class, G + 2 the out-of-sample column, row G + 1 the column totals.
void WriteClassificationTable(const ClassifyData& d, const std::vector<std::vector<double>>& T) {
  const auto G = static_cast<int>(d.codes.size());
  WriteOutputLine("");
  WriteOutputLine("            Classification Results.  Total Frequencies Based on Weights if Any");
  WriteOutputLine("              Actual                                                 Out of");
  std::string heading = "Predicted   ";
  // There are always five columns. With three classes they are the three labels, "=>none<=" and
  // "Not Used"; with five classes the pseudo-class has no column of its own.
  for (int c = 0; c < kShownClasses; ++c)
    heading += RightJustified(c < G ? d.labels[At(c)] : c == G ? kNone : "Not Used") + "  ";
  WriteOutputLine(heading + "Total  Sample");
  for (int r = 0; r <= G; ++r) {
    const std::vector<double>& row = T[At(r)];
    double total = 0.0;
    // The total covers the classes and the pseudo-class, so with five classes it can exceed the
    // sum of the columns shown. The out-of-sample column is left out and printed separately.
    for (int c = 0; c <= G; ++c) total += row[At(c)];
    // The item refers to the text, which must outlive the write.
    const std::string label = r < G ? RightJustified(d.labels[At(r)]) : std::string("   Total");
    std::vector<recio::FormatItem> items = {label};
    for (int c = 0; c < kShownClasses; ++c) items.emplace_back(c <= G ? row[At(c)] : 0.0);
    items.emplace_back(total);
    items.emplace_back(row[At(G + 1)]);
    WriteOutputFormat("(1X,A8,3X,4(F8.0,2X),F8.0,F7.0,F8.0)", items);
  }
}

// Six classes or more: the table kept as DISC_TBL.
void StoreClassificationTable(const ClassifyData& d, const std::vector<std::vector<double>>& T) {
  for (const char* note :
       {"Classification table kept as matrix DISC_TBL",
        "Rows correspond to predictions, Columns to actual.", "Last row is totals for predictions",
        "2nd to last column is totals for actuals",
        "Last column is for out of sample classifications."})
    WriteOutputLine(note);
  const auto G = static_cast<int>(d.codes.size());
  std::vector<double> M;
  // The elements are laid down row by row: G class columns, the total, then the out-of-sample
  // column. The pseudo-class has no column but is included in the total. Six classes give a 7 by 8
  // matrix.
  for (int r = 0; r <= G; ++r) {
    const std::vector<double>& row = T[At(r)];
    double total = 0.0;
    for (int c = 0; c <= G; ++c) total += row[At(c)];
    for (int c = 0; c < G; ++c) M.push_back(row[At(c)]);
    M.push_back(total);
    M.push_back(row[At(G + 1)]);
  }
  StoreNamedMatrix(M, EngineName("DISC_TBL"), G + 1, G + 2);
}

// Scores each stored row against the classes, turns the scores into posteriors and records the
// largest. The posteriors go to last_posteriors, the prediction to the table, the listing and the
// kept variable; the table is written or stored after the last row. Each block must already be
// factored.
void Classify(const ClassifyData& d, const std::vector<Block>& blocks, int keep, bool list) {
  const auto G = static_cast<int>(d.codes.size());
  std::vector<std::vector<double>> T(static_cast<std::size_t>(G) + 1,
                                     std::vector<double>(static_cast<std::size_t>(G) + 2, 0.0));
  std::vector<double> score(static_cast<std::size_t>(G)), post(score.size());
  last_posteriors.clear();
  for (const Entrant& e : d.rows) {
    // Out of sample (code below 1): the last column; a code that is no class: the pseudo-class.
    const int known = e.code >= 1 ? ClassOf(d, e.code) : -1;
    // The pseudo-class arises from a row whose weight rounds to zero and whose code no positively
    // weighted row shares: it was stored for classification but added no class to the table.
    const int actual = e.code < 1 ? G + 1 : known < 0 ? G : known;
    double top = -HUGE_VAL;
    for (int c = 0; c < G; ++c) {
      const Block& b = blocks[static_cast<std::size_t>(c)];
      // The log of prior times normal density. The term in 2 pi is the same for each class and
      // cancels when the posteriors are normalized, so it is left out.
      score[At(c)] = std::log(d.prior[At(c)]) - 0.5 * b.logdet - 0.5 * Distance(b, e.x);
      top = std::max(top, score[At(c)]);
    }
    double sum = 0.0;
    // Subtracting the largest score before exponentiating keeps at least one term at 1, so the sum
    // can't underflow to zero. Scores of -1000 and -1001 would both give 0 directly; shifted, they
    // give 1 and 0.3679, hence posteriors of 0.7311 and 0.2689.
    for (int c = 0; c < G; ++c) sum += post[At(c)] = std::exp(score[At(c)] - top);
    int predicted = 0;
    for (int c = 0; c < G; ++c) {
      post[At(c)] /= sum;
      // The comparison is between normalized values, as predicted never exceeds c. Being strict,
      // it gives a tie to the class that appeared first in the sample.
      if (post[At(c)] > post[At(predicted)]) predicted = c;
    }
    last_posteriors.insert(last_posteriors.end(), post.begin(), post.end());
    T[At(predicted)][At(actual)] += 1.0;
    // Row G collects the column totals as the rows are classified.
    T[At(G)][At(actual)] += 1.0;
    if (list) WriteListingLine(d, e.row, std::min(actual, G), predicted, post);
    // The stored value is the class number from 1, not the group code: if code 7 was the first
    // code met, its class is stored as 1. Rows that did not enter keep the missing-value code that
    // PrepareKeptVariable filled in.
    if (keep > 1) StoreDataCell(e.row, keep - 1, predicted + 1);  // data columns skip ONE
  }
  if (G <= kShownClasses)
    WriteClassificationTable(d, T);
  else
    StoreClassificationTable(d, T);
}

}  // namespace

void RunClassifyCommand(ModelCommandRecord& command) {
  // Nothing to do in the passes of an imputation or a bootstrap replication.
  if (IsImputationRunActive() ||
      (BootstrapAccumulator.number_of_runs > 0 && BootstrapAccumulator.replication_index > 0))
    return;
  if (RefuseUnbuiltSubcommand("CLASSIFY;",
                              {"LHS", "RHS", "WTS", "PRI", "LAB", "POO", "VAR", "LIS", "KEE"}))
    return;
  ClassifyData d;
  // The order matters: the priors and labels are checked against the number of classes, which is
  // known after the observations have been gathered.
  if (!GatherObservations(d) || !ReadPriorsAndLabels(d)) return;
  std::vector<Block> blocks;
  if (!FormBlocks(d, command.family_options.Read<TablesOptionsRecord>().pooled != 0, blocks))
    return;
  const bool list = ModelCommandSwitches.Word(kListSwitch) != 0;
  const std::string keep_name = KeptVariableName();
  // The kept variable is created after the checks on classes, priors, labels and covariances, so
  // those refusals do not create or reset it. A value of 0 tells Classify to store nothing.
  const int keep = keep_name.empty() ? 0 : PrepareKeptVariable(keep_name);
  WriteClassTable(d);
  if (list) WriteListingHeading(d);
  Classify(d, blocks, keep, list);
}

// The reference is to storage that the next classification overwrites, so a caller needing the
// values for longer must copy them.
const std::vector<double>& LastClassifyPosteriors() {
  return last_posteriors;
}

}  // namespace tbk
