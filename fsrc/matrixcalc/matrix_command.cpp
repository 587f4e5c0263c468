// The MATRIX command processor (see matrix_command.h).
//
//   command   -> [FOR[...]] [TITLE=text;] statement {";" statement} "$"
//   statement -> LIST | NOLIST | PEEK | NODISPLAY | PAUSE | RESET | DELETE names
//              | IF[condition] | [ELSE] | [ENDIF] | C(j)=value | C(j)=NORM(b) | C(j)=CHNG(b[,b2])
//              | name(i,j)=A | name(*,j)=v | name(i,*)=v | name(*,*)=v | name(i,j)=value
//              | [target "="] term {operator term}
//   operator  -> "+" | "&" | "-" | "~" (sums) | "*" | "|" (products) | "@" (element by element)
//
// A term's result comes back in the term buffers' result; a pending product (its left operand) and
// a pending sum (the running sum) are kept here until the statement ends, when the result is
// stored and, after LIST, shown in the window and listed in the output file.
#include "fsrc/matrixcalc/matrix_command.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/loop_criteria.h"
#include "fsrc/core/records/matrix_temporaries.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/estimation/results/result_matrix_display.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_listing.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_save_file.h"
#include "fsrc/matrixcalc/matrix_statistics.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/matrix_term_forms.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/for_subsample.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// product (left_rows x cols, by rows) += L R, L left_rows x left_cols by rows from L[0], R
// left_cols x cols by rows from R[1].
void AddLeftProduct(const std::vector<double>& L, int left_rows, int left_cols, const double* R,
                    int cols, std::vector<double>& product) {
  // L and product count from 0 while R counts from 1, hence the + 1 in R's subscript alone.
  for (int i = 0; i < left_rows; ++i)
    for (int k = 0; k < left_cols; ++k) {
      const double a = L[static_cast<std::size_t>(i * left_cols + k)];
      for (int j = 0; j < cols; ++j)
        product[static_cast<std::size_t>(i * cols + j)] +=
            a * R[static_cast<long long>(k) * cols + j + 1];
    }
}

using matrixcalc::kAlreadyReported;

// Bounds the scans for separators and term ends, so a command without a "$" stops at the end of
// the buffer rather than running on.
constexpr int kScanLimit = kCommandBufferLength;
constexpr int kEchoWidth = 76;
constexpr int kEchoHeaderAfter = 50;
constexpr int kTitleSearch = 1000;
// A buffer position, not a length: the title starts at position 7, so at most 60 of its characters
// are printed.
constexpr int kTitleLast = 66;
constexpr int kIfConditionSlot = 1;
constexpr int kDeleteTextLimit = 9700;
constexpr int kListingLabels = 400;
constexpr std::size_t kSaveFileNameLength = 127;

// Message numbers that this processor hands to ReportError or ReportErrorText, mostly through Fail
// and FailText. Changing one changes which message the user gets.
constexpr int kNoClosingBrace = 25;
constexpr int kReservedMatrix = 68;
constexpr int kElementSyntax = 123;
constexpr int kReservedScalar = 124;
constexpr int kChangeDimensions = 146;
constexpr int kNotVectors = 147;
constexpr int kNotDefined = 148;
constexpr int kBadCriterion = 149;
constexpr int kNoTerminator = 150;
constexpr int kBadCriterionIndex = 152;
constexpr int kTableFull = 153;
constexpr int kNeedsComputedMatrix = 155;
constexpr int kSumDimensions = 177;
constexpr int kNotConformable = 178;
constexpr int kTooLarge = 193;
constexpr int kUnbalanced = 294;
constexpr int kNameConflict = 402;
constexpr int kBadRowColumn = 409;
constexpr int kElseWithoutIf = 582;
constexpr int kSeePrevious = 583;
constexpr int kSubmatrix = 601;
constexpr int kBadSubscript = 67;

// CHNG divides by the first vector's elements. One whose magnitude is at or below the floor cannot
// serve as a divisor, and the criterion then takes the large fixed value below, so that a loop
// testing for a small change does not take it for convergence.
constexpr double kChangeFloor = 1e-9;
constexpr double kChangeOfZero = 1000.0;

// Positions outside the buffer read as '\0', which matches no separator, digit or bracket. Callers
// rely on that to look one character before position 1 or a few past the end without range tests
// of their own.
char Ch(int p) {
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : '\0';
}
bool StartsAt(int p, std::string_view word) {
  return CommandBuffer.View(p, p + static_cast<int>(word.size()) - 1) == word;
}
bool IsOneOf(char c, std::string_view set) {
  return c != '\0' && set.find(c) != std::string_view::npos;
}

// The position of the first ";" or "$" at or after p (0 when none by the end).
int NextSeparator(int p) {
  for (; p <= kScanLimit; ++p)
    if (Ch(p) == ';' || Ch(p) == '$') return p;
  return 0;
}

// True when the sign at p belongs to the exponent of a number literal (1E-5, 2.5D+3).
bool IsExponentSign(int p) {
  const char e = Ch(p - 1);
  if ((e != 'E' && e != 'D') || !IsDigitChar(Ch(p + 1))) return false;
  int q = p - 2;
  bool digits = false;
  while (q >= 1 && (IsDigitChar(Ch(q)) || Ch(q) == '.')) {
    digits = digits || IsDigitChar(Ch(q));
    --q;
  }
  return digits && (q < 1 || !(std::isalnum(static_cast<unsigned char>(Ch(q))) || Ch(q) == '_'));
}

// C(j)= with j a number.
bool IsLoopCriterion(int s) {
  if (!StartsAt(s, "C(") || !IsDigitChar(Ch(s + 2))) return false;
  int p = s + 2;
  while (IsDigitChar(Ch(p))) ++p;
  return Ch(p) == ')' && Ch(p + 1) == '=';
}

// A matrix held by the processor: a pending product's left operand or the running sum.
struct Held {
  std::vector<double> v;  // by rows, v[0] the first element
  int rows = 0;
  int cols = 0;
  double one() const { return v.front(); }
  bool scalar() const { return rows == 1 && cols == 1; }
};

// Starts the command's statement context (the namelists hidden, their count kept in the
// context) and restores, on every way out of the command, what the command borrowed: the
// namelist count, the output switch, the FOR[] subsample and the temporaries.
class CommandScope {
 public:
  explicit CommandScope(MatrixStatementContextRecord& c) : c_(c) {
    // The order matters: the context is cleared first, then the namelist count is saved in it, and
    // the live count is zeroed last. The destructor reads the saved count back from the same
    // context, so nothing may reset the context while the command runs.
    c_ = MatrixStatementContextRecord{};
    c_.CommandRunning = 1;
    c_.KeptNamelistCount = NamelistTable.count;
    NamelistTable.count = 0;
  }
  ~CommandScope() {
    NamelistTable.count = c_.KeptNamelistCount;
    TemporaryMatrixCount = 0;
    OutputSwitches.OutputSuppressed = 0;
    ForSubsampleState.active = 0;
  }
  // A second copy would run the restoring destructor twice, so copying is ruled out.
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  MatrixStatementContextRecord& c_;
};

// Puts the true namelist count back while DELETE reads its list.
class NamelistsVisible {
 public:
  explicit NamelistsVisible(const MatrixStatementContextRecord& c)
      : count_(NamelistTable.count, c.KeptNamelistCount) {}

 private:
  RestoreOnExit<int> count_;
};

// One object serves one command, so LIST, PEEK and the IF state start afresh with each command.
// Between terms the unfinished expression lives in left_ and sum_, and Run decides from
// product_state_ and sum_sign_ whether the next piece of text is a new statement or a further
// term.
class MatrixCommand {
 public:
  explicit MatrixCommand(MatrixStatement& st) : st_(st), c_(st.context) {}
  void Run();

 private:
  // What Run does after a step: kNext continues after TermEnd, kJump continues at jump_, which
  // must have been set first, and kEnd leaves the command. kEnd serves both for errors and for
  // statements that finish the command normally, such as DELETE.
  enum class Step { kNext, kJump, kEnd };

  bool SetUp();
  void EchoStatement(int s);
  bool FindTermEnd(int s);
  Step Statement(int s);
  Step Keyword(int s, int length, bool& matched);
  Step SaveFileStatement(int s);
  Step Delete(int s);
  Step IfStatement(int s);
  Step ElseStatement(int s);
  Step EndIfStatement(int s);
  Step JumpToLast(std::string_view key, int from);
  Step LoopCriterion(int s);
  Step Assignment(int s, int eq);
  Step Insertion(int s, int eq, int open, int close, int slot);
  Step RowColumnAssignment(int s, int eq, int slot, bool column, bool row);
  Step ElementAssignment(int s, int eq, int slot);
  Step ResolveTarget(int eq);
  Step Term();
  Step CalcTerm(const std::string& text);
  Step Combine(int rows, int cols);
  Step Finish(int rows, int cols);
  bool Store(int rows, int cols);
  void Show(int rows, int cols);
  Step Fail(int code);
  Step FailText(int code, std::string_view text);
  double* Result() { return st_.result(); }
  // Skips the unused element 0 of the result buffer, giving a view that counts from 0. It is a
  // view, not a copy: writing to the result buffer changes what it shows.
  std::span<const double> ResultSpan(int rows, int cols) {
    return {Result() + 1, static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)};
  }

  MatrixStatement& st_;
  MatrixStatementContextRecord& c_;
  int jump_ = 0;             // where the next statement starts after a jump
  char operator_ = '$';      // the character at TermEnd
  int product_state_ = 0;    // 1 matrix product pending, 2 element by element
  Held left_;                // the pending product's left operand
  int sum_sign_ = 0;         // +1 or -1 while a sum is pending
  Held sum_;                 // the running sum
  double multiplier_ = 1.0;  // the current term's sign
  // False for an expression without "=", whose result is shown but not stored.
  bool has_target_ = false;
  EngineName target_name_;
  EngineName display_name_;
  // Index in ScalarTable of the scalar being assigned, 0 when the target is not a scalar.
  int target_scalar_ = 0;
  bool list_ = false;
  // Serves a single result: Show clears it after printing, whereas list_ holds until NOLIST or the
  // end of the command.
  bool peek_ = false;
  bool nodisplay_ = false;
  int if_state_ = 0;  // 1 the last IF[...] was true, -1 false
};

MatrixCommand::Step MatrixCommand::Fail(int code) {
  ReportError(code);
  return Step::kEnd;
}

MatrixCommand::Step MatrixCommand::FailText(int code, std::string_view text) {
  ReportErrorText(code, text);
  return Step::kEnd;
}

// Prepares the buffer so that the first statement starts at position 1. False means there is
// nothing to run: the FOR prefix failed or the command is just "$".
bool MatrixCommand::SetUp() {
  OutputSwitches.OutputSuppressed = IsImputationRunActive() ? 1 : 0;
  if (StartsAt(1, "FOR[")) {
    int status = 0;
    ApplyForSubsamplePrefix(status);
    if (status != 0) return false;
  }
  if (UpperCased(CommandBuffer.View(1, 6)) == "TITLE=") {
    int p = 0;
    for (int q = 1; q <= kTitleSearch; ++q)
      if (Ch(q) == ';') {
        p = q;
        break;
      }
    if (p != 0) {
      // Both pieces are copied out before Assign replaces the buffer. Dropping the title text is
      // what lets Run start scanning at position 1.
      const std::string title = CommandBuffer.Text(7, std::min(p - 1, kTitleLast));
      const std::string rest = CommandBuffer.Text(p + 1, kCommandBufferLength);
      CommandBuffer.Assign(rest);
      WriteOutputLine("");
      WriteOutputLine(title);
    }
  }
  for (int p = 1; p <= kCommandBufferLength - 2; ++p) {
    if (Ch(p) == '$') break;
    // A "/]" just before the "$" is shortened to "]", so the slash does not reach the scanners as
    // part of the last term.
    if (Ch(p) == '/' && Ch(p + 1) == ']' && Ch(p + 2) == '$') {
      CommandBuffer[p] = ']';
      CommandBuffer[p + 1] = '$';
      break;
    }
  }
  c_.DisplaySuppressed = 0;
  return Ch(1) != '$';
}

// Terms after an operator also pass through here, but only a start at position 1 or right after a
// ";" is echoed, so a statement of several terms is listed once. A long statement is cut into
// pieces of 76 characters: one of 200 takes three lines of 76, 76 and 48.
void MatrixCommand::EchoStatement(int s) {
  if (!list_ || (s != 1 && Ch(s - 1) != ';')) return;
  const int end = NextSeparator(s);
  const int last = end == 0 ? kScanLimit : end;
  for (int first = s; first <= last; first += kEchoWidth) {
    if (OutputFileState.lines_written > kEchoHeaderAfter) WriteResultsHeader(0);
    OutputWorkLine = OutputLine(CommandBuffer.Text(first, std::min(last, first + kEchoWidth - 1)));
    WriteWorkLineToFile();
  }
}

// Finds the operator or separator that ends the term starting at s, leaving its position in
// TermEnd and the character in operator_. Characters within parentheses, brackets or braces do not
// count, so "(A+B)*C" ends its first term at the "*". An unbalanced bracket keeps the depth from
// returning to zero and so surfaces as a missing terminator, with a message of its own put first.
bool MatrixCommand::FindTermEnd(int s) {
  int parens = 0, brackets = 0, braces = 0;
  for (int p = s; p <= kScanLimit; ++p) {
    const char ch = Ch(p);
    if (parens == 0 && brackets == 0 && braces == 0 && IsOneOf(ch, ";$|&@~+*-")) {
      const char before = Ch(p - 1);
      // A "-" that opens the term or follows "=" is the term's own sign, and after "^" or "!" it
      // belongs to an exponent. In "D=-A-B" the first "-" is passed over and the second ends the
      // term.
      const bool sign = (ch == '-' || ch == '~') && (p == s || before == '=');
      const bool exponent = ch == '-' && (before == '^' || before == '!');
      if (!sign && !exponent && !((ch == '-' || ch == '+') && IsExponentSign(p))) {
        c_.TermEnd = p;
        operator_ = ch;
        return true;
      }
    }
    if (ch == '(') ++parens;
    if (ch == ')') --parens;
    if (ch == '[') ++brackets;
    if (ch == ']') --brackets;
    if (ch == '{') ++braces;
    if (ch == '}') --braces;
  }
  if (parens != 0 || brackets != 0 || braces != 0) ReportError(kUnbalanced);
  ReportError(kNoTerminator);
  return false;
}

// Works through the command one term at a time. For "D=A*B-C$", Statement handles "D=A" and A is
// held as the left operand. The next pass finds a product pending, so Term takes B, and A*B
// becomes the running sum with a minus waiting. The last pass subtracts C and, at "$", stores the
// result as D.
void MatrixCommand::Run() {
  if (!SetUp()) return;
  int s = 1;
  while (true) {
    EchoStatement(s);
    // A save file's name is no term: it may hold any character, and it ends the command.
    if (product_state_ == 0 && sum_sign_ == 0 && (StartsAt(s, "MPUT") || StartsAt(s, "MGET"))) {
      SaveFileStatement(s);
      return;
    }
    if (!FindTermEnd(s)) return;
    Step step = Step::kNext;
    if (c_.TermEnd == s && product_state_ == 0 && sum_sign_ == 0) {
      // An empty statement (";;" or a ";" before the "$") does nothing.
    } else if (product_state_ != 0 || sum_sign_ != 0) {
      c_.TermStart = s - 1;
      step = Term();
    } else {
      step = Statement(s);
    }
    // Temporaries made while evaluating a term do not outlive it. Whatever a later term needs has
    // been copied into left_ or sum_ by now.
    TemporaryMatrixCount = 0;
    if (step == Step::kEnd) return;
    if (step == Step::kJump) {
      if (jump_ < 1 || jump_ > kScanLimit || Ch(jump_) == '$') return;
      s = jump_;
      continue;
    }
    if (operator_ == '$') return;
    s = c_.TermEnd + 1;
    // A sum operator or ";" closes a product, but only ";" closes a sum. In "A+B*C" the sum A has
    // to stay pending while B is held and multiplied by C, after which the product is added to it.
    if (IsOneOf(operator_, ";&~+-")) product_state_ = 0;
    if (operator_ == ';') sum_sign_ = 0;
  }
}

// Called only with no product or sum pending. The fixed forms are tried before the search for "=",
// because EXPORT=, C(1)= and the statement after an IF[...] may hold an "=" that Assignment would
// misread.
MatrixCommand::Step MatrixCommand::Statement(int s) {
  const int length = c_.TermEnd - s;
  bool matched = false;
  const Step keyword = Keyword(s, length, matched);
  if (matched) return keyword;
  if (StartsAt(s, "DELE")) return Delete(s);
  if (StartsAt(s, "EXPORT=")) {
    NamelistsVisible visible(c_);
    // The list takes the rest of the command, separators included, so no statement can follow
    // EXPORT= and the command ends here.
    ExportMatrices(CommandBuffer.Text(s + 7, CommandBuffer.EndPosition()));
    return Step::kEnd;
  }
  if (StartsAt(s, "IF[") || StartsAt(s, "IF(")) return IfStatement(s);
  if (StartsAt(s, "[ELSE]") || StartsAt(s, "(ELSE)")) return ElseStatement(s);
  if (StartsAt(s, "[ENDIF]") || StartsAt(s, "(ENDIF)")) return EndIfStatement(s);
  if (IsLoopCriterion(s)) return LoopCriterion(s);
  if (StartsAt(s, "STAT(") || StartsAt(s, "DSTA(") || StartsAt(s, "HSMN(")) {
    const std::string statement = CommandBuffer.Text(s, c_.TermEnd - 1);
    const int code = StartsAt(s, "STAT(")   ? RunStatStatement(st_, statement)
                     : StartsAt(s, "DSTA(") ? RunDstaStatement(st_, statement)
                                            : RunHausmanStatement(st_, statement);
    if (code == kAlreadyReported) return Step::kEnd;
    return code == 0 ? Step::kNext : Fail(code);
  }
  // "=" at top level (outside brackets), up to a "{".
  int depth = 0;
  // Brackets are counted so that an "=" among a function's arguments is not taken for an
  // assignment. The scan stops at "{" because the text after it belongs to CALC and may hold
  // assignments of its own.
  for (int p = s; p < c_.TermEnd; ++p) {
    const char ch = Ch(p);
    if (ch == '{') break;
    if (ch == '(' || ch == '[') ++depth;
    if (ch == ')' || ch == ']') --depth;
    if (ch == '=' && depth == 0) return Assignment(s, p);
  }
  has_target_ = false;
  target_scalar_ = 0;
  c_.TargetSlot = c_.TargetIsNew = c_.TargetStart = c_.TargetNamelist = 0;
  const std::string whole = CommandBuffer.Text(s, c_.TermEnd - 1);
  // A name that is in the matrix table is shown under that name. The length is tested first, so
  // that a long expression is not made into an EngineName for the lookup.
  display_name_ = whole.size() <= static_cast<std::size_t>(EngineName::kLength) &&
                          FindMatrix(EngineName(whole)) != 0
                      ? EngineName(whole)
                      : EngineName("Result");
  // TermStart is the position before the term's first character, since Term reads from TermStart +
  // 1. After an assignment it is the position of the "=".
  c_.TermStart = s - 1;
  return Term();
}

// MPUT name or MGET name: the name runs from the character after the separator to the end of
// the statement, whatever it holds ("-" and "+" included); double quotes go. A name longer
// than a name may be is refused, never cut to a shorter one. The command ends.
MatrixCommand::Step MatrixCommand::SaveFileStatement(int s) {
  NamelistsVisible visible(c_);
  // The name starts five characters on, past the four letters and one separator character, so
  // "MPUT=my-file.mat$" gives "my-file.mat". With no terminator, or nothing between, the name is
  // empty.
  const int end = NextSeparator(s + 5);
  std::string file = end > s + 5 ? CommandBuffer.Text(s + 5, end - 1) : std::string();
  std::erase(file, '"');
  file = TrimmedFileName(file);
  if (file.size() > kSaveFileNameLength) {
    int err = 0;
    ReportErrorText(kFileNameTooLongError, FileNameTooLongText(kSaveFileNameLength), err);
    return Step::kEnd;
  }
  if (StartsAt(s, "MPUT"))
    WriteMatrixSaveFile(file);
  else
    ReadMatrixSaveFile(file);
  return Step::kEnd;
}

MatrixCommand::Step MatrixCommand::Keyword(int s, int length, bool& matched) {
  matched = true;
  // Compares the statement's full length but only its first four letters, so RESET is any
  // five-character statement that starts with RESE. The length test is what keeps LISTING=A or a
  // matrix named PEEKS from being taken for a keyword.
  auto is = [&](std::string_view word) {
    return length == static_cast<int>(word.size()) && StartsAt(s, word.substr(0, 4));
  };
  if (is("PEEK")) {
    peek_ = true;
  } else if (is("NODISPLAY")) {
    nodisplay_ = true;
  } else if (is("PAUSE")) {
  } else if (is("LIST")) {
    list_ = true;
  } else if (is("NOLIST")) {
    list_ = false;
  } else if (is("RESET")) {
    // Lowering the count drops the matrices after the fixed slots without touching their entries.
    // New matrices then take those slots again.
    MatrixTable.count = kFixedMatrixSlots;
  } else if (StartsAt(s, "MPUT") || StartsAt(s, "MGET")) {
    return SaveFileStatement(s);
  } else {
    matched = false;
  }
  return Step::kNext;
}

// DELETE names: the listed matrices after the four fixed slots leave the table; the later
// ones move down over them.
MatrixCommand::Step MatrixCommand::Delete(int s) {
  NamelistsVisible visible(c_);
  const int first = s + 6;
  // The statement's upper case spelling is changed in the buffer to the mixed case one, so that
  // the list reader looks up that spelling.
  if (CommandBuffer.Text(first, first + 7) == "IMPUTEQN") {
    const std::string_view hidden = "ImputEqn";
    for (int k = 0; k < 8; ++k) CommandBuffer[first + k] = hidden[static_cast<std::size_t>(k)];
  }
  const int end = CommandBuffer.EndPosition();
  if (end < first || end - first > kDeleteTextLimit) return Fail(kNoTerminator);
  const std::string text = CommandBuffer.Text(first, end);
  DynamicTable<int> list(kMatrixSlots + 1, 0);
  int count = 0;
  int err = 0;
  Table<EngineName, kMatrixSlots> names = MatrixTable.name;
  ParseVariableList(text, names.base(), MatrixTable.count, count, list, err);
  if (err != 0) {
    OutputSwitches.OutputSuppressed = 0;
    return Step::kEnd;
  }
  // Names are gathered before the first deletion. Removing slot 6 moves slot 7 down to 6, so slot
  // numbers taken from the list would point at the wrong matrices after one removal, while names
  // still find the right ones.
  std::vector<EngineName> doomed;
  for (int k = 1; k <= count; ++k) {
    const int slot = list[tbk::At(k)];
    if (slot > kFixedMatrixSlots && slot <= MatrixTable.count)
      doomed.push_back(MatrixTable.name[tbk::At(slot)]);
  }
  for (const EngineName& name : doomed) {
    if (MatrixTable.count <= kFixedMatrixSlots) break;
    DeleteNamedMatrix(name);
  }
  return Step::kEnd;
}

// Evaluates the condition and sets jump_ to where execution goes on. The square form ends at the
// first "]". The round form counts nesting, so in "IF(A(1)>2)" the depth goes 1, 2, 1, 0 and the
// last ")" closes it.
MatrixCommand::Step MatrixCommand::IfStatement(int s) {
  int close = 0;
  if (Ch(s + 2) == '[') {
    for (int p = s + 3; p <= c_.TermEnd; ++p)
      if (Ch(p) == ']') {
        close = p;
        break;
      }
  } else {
    int depth = 0;
    for (int p = s + 2; p <= kScanLimit && Ch(p) != '$'; ++p) {
      if (Ch(p) == '(') ++depth;
      if (Ch(p) == ')' && --depth == 0) {
        close = p;
        break;
      }
    }
  }
  if (close == 0) return Fail(kNoTerminator);
  int status = 0;
  CompileCondition(kIfConditionSlot, s + 3, close - 1, status);
  if (status != 0) return Step::kEnd;
  int flag = 0;
  EvaluateCondition(kIfConditionSlot, flag);
  // A separator after the bracket means a block that runs to [ELSE] or [ENDIF]. Without one the
  // condition governs just the statement that follows directly.
  const bool separated = Ch(close + 1) == ';' || Ch(close + 1) == '|';
  jump_ = close + 1 + (separated ? 1 : 0);
  if (flag == 1) {
    if_state_ = 1;
    return Step::kJump;
  }
  // The state must be set before jumping: when the jump lands on [ELSE], ElseStatement reads -1
  // and runs the statements after it. In the one-statement form the same value lets a following
  // [ELSE] take effect.
  if_state_ = -1;
  if (!separated) {
    // A false one-statement IF skips to just after the next ";". If "$" comes first there is
    // nothing left to run.
    const int end = NextSeparator(close + 1);
    if (end == 0 || Ch(end) == '$') return Step::kEnd;
    jump_ = end + 1;
    return Step::kJump;
  }
  // With no [ELSE] ahead, control goes to [ENDIF], which clears the state. With neither, the
  // command ends.
  if (JumpToLast("ELSE", close + 1) == Step::kJump) return Step::kJump;
  return JumpToLast("ENDI", close + 1);
}

// Goes on at the last [key...] or (key...) of the command after from (the bracket's
// position); ends the command when there is none.
MatrixCommand::Step MatrixCommand::JumpToLast(std::string_view key, int from) {
  const int end = CommandBuffer.EndPosition();
  const int last = end == 0 ? kCommandBufferLength - 3 : end;
  int found = 0;
  // Distance from the opening bracket to the closing one. ELSE has four letters, so the bracket is
  // 5 on; ENDI is the start of ENDIF, so it is 6 on.
  const int width = static_cast<int>(key.size()) + (key == "ELSE" ? 1 : 2);
  for (int p = std::max(from, 1); p < last && p + width <= kCommandBufferLength; ++p) {
    if (!StartsAt(p + 1, key)) continue;
    const char open = Ch(p);
    const char close = Ch(p + width);
    if ((open == '[' && close == ']') || (open == '(' && close == ')')) found = p;
  }
  if (found == 0) return Step::kEnd;
  jump_ = found;
  return Step::kJump;
}

// Reached in two ways: by a jump from a false IF, when its statements run, or by running on from a
// true IF's statements, when they are skipped. The state is cleared in both cases, so a second
// [ELSE] without a new IF is refused.
MatrixCommand::Step MatrixCommand::ElseStatement(int s) {
  const bool separated = Ch(s + 6) == ';' || Ch(s + 6) == '|';
  jump_ = s + 6 + (separated ? 1 : 0);
  if (if_state_ == 0)
    return FailText(kElseWithoutIf, "Found [ELSE], but no prior IF[...] was set.");
  if (if_state_ == -1) {
    if_state_ = 0;
    return Step::kJump;
  }
  if_state_ = 0;
  // A block is skipped up to its [ENDIF], the one-statement form up to the next ";".
  if (separated) return JumpToLast("ENDI", s + 6);
  const int end = NextSeparator(s + 6);
  if (end == 0 || Ch(end) == '$') return Step::kEnd;
  jump_ = end + 1;
  return Step::kJump;
}

MatrixCommand::Step MatrixCommand::EndIfStatement(int s) {
  if_state_ = 0;
  // The bracketed word is seven characters long, and a ";" after it is optional.
  jump_ = s + 7;
  if (Ch(jump_) == ';') ++jump_;
  if (Ch(jump_) == '$') return Step::kEnd;
  return Step::kJump;
}

// C(j)=value, C(j)=NORM(b), C(j)=CHNG(b) or C(j)=CHNG(b1,b2).
MatrixCommand::Step MatrixCommand::LoopCriterion(int s) {
  int p = s + 2;
  int j = 0;
  while (IsDigitChar(Ch(p))) j = std::min(j * 10 + (Ch(p++) - '0'), 1000);
  if (j < 1 || j > kLoopCriterionCount) return Fail(kBadCriterionIndex);
  double& criterion = LoopCriterionValues.value[static_cast<std::size_t>(j)];
  const int form = p + 2;
  const bool norm = StartsAt(form, "NORM(");
  if (!norm && !StartsAt(form, "CHNG(")) {
    double value = 0.0;
    int ivalue = 0;
    int err = 1;
    // err starts at 1, so a right side that names a matrix function is refused without being
    // parsed as a number.
    if (FindMatrixFunction(CommandBuffer.Text(form, c_.TermEnd - 1)) == 0)
      ParseNumericValue(form, value, ivalue, 0, err);
    if (err != 0) return Fail(kBadCriterion);
    criterion = value;
    return Step::kNext;
  }
  int count = 0;
  std::vector<int> slots;
  int status = 0;
  ExtractListItem(st_, CommandBuffer.Text(form + 5, c_.TermEnd - 1), count, slots, status);
  if (status != 0 || count < 1) return Fail(kNotDefined);
  struct Vector {
    double* v = nullptr;
    int rows = 0;
    int cols = 0;
  } b1{st_.buffers.work[2].base()}, b2{st_.buffers.work[3].base()};
  // The vectors go to work buffers 2 and 3, one each, so that fetching the second does not
  // overwrite the first.
  if (!matrixcalc::FetchMatrixSlot(slots[0], b1.v, b1.rows, b1.cols)) return Step::kEnd;
  if (b1.rows != 1 && b1.cols != 1) return Fail(kNotVectors);
  const int n = b1.rows * b1.cols;
  // NORM gives the root of the sum of squares, and CHNG with one vector the largest absolute
  // element. For (3, -4) these are 5 and 4.
  if (norm || count == 1) {
    double total = 0.0;
    for (int k = 1; k <= n; ++k)
      total = norm ? total + b1.v[k] * b1.v[k] : std::max(total, std::fabs(b1.v[k]));
    criterion = norm ? std::sqrt(total) : total;
    return Step::kNext;
  }
  if (!matrixcalc::FetchMatrixSlot(slots[1], b2.v, b2.rows, b2.cols)) return Step::kEnd;
  if (b2.rows != 1 && b2.cols != 1) return Fail(kNotVectors);
  if (b2.rows != b1.rows || b2.cols != b1.cols) return Fail(kChangeDimensions);
  criterion = 0.0;
  // The largest change relative to the first vector. With b1 = (2, 4) and b2 = (2.1, 3) the ratios
  // are 0.05 and 0.25, so the criterion becomes 0.25. A near-zero element of b1 settles the result
  // at once, whatever the others are.
  for (int k = 1; k <= n; ++k) {
    const double x1 = b1.v[k];
    if (std::fabs(x1) <= kChangeFloor) {
      criterion = kChangeOfZero;
      break;
    }
    criterion = std::max(criterion, std::fabs((b2.v[k] - x1) / x1));
  }
  return Step::kNext;
}

// Decides what the left side means: with a parenthesis it writes into an existing matrix,
// otherwise it names a whole target. A matrix that is not in the table gives slot 0, which each of
// the element forms refuses itself.
MatrixCommand::Step MatrixCommand::Assignment(int s, int eq) {
  EngineName name;
  int end = 0;
  int status = 1;
  ReadNameFromCommand(s, name, end, status);
  if (status != 0) return Fail(kElementSyntax);
  const int slot = FindMatrix(name);
  int open = 0;
  for (int p = s; p <= std::min(s + 17, eq - 1); ++p)
    if (Ch(p) == '(') {
      open = p;
      break;
    }
  if (open != 0) {
    // Every assignment into a matrix's elements must be the whole statement.
    if (operator_ != ';' && operator_ != '$') return Fail(kElementSyntax);
    // The fixed slots at the front of the table may not be changed by the user, here element by
    // element and in ResolveTarget as a whole.
    if (slot >= 1 && slot <= kFixedMatrixSlots) return Fail(kReservedMatrix);
    int close = 0;
    for (int p = open + 1; p <= std::min(open + 20, eq - 1); ++p)
      if (Ch(p) == ')') {
        close = p;
        break;
      }
    bool star = false;
    for (int p = open; p <= close; ++p) star = star || Ch(p) == '*';
    if (close != 0 && !star) return Insertion(s, eq, open, close, slot);
    // Both tests hold for name(*,*), which RowColumnAssignment takes as the diagonal. The column
    // form is recognised from the opening parenthesis and the row form backwards from the "=",
    // since the subscript between them may have any length.
    const bool column = Ch(open + 1) == '*' && Ch(open + 2) == ',';
    const bool row = Ch(eq - 3) == ',' && Ch(eq - 2) == '*' && Ch(eq - 1) == ')';
    if (column || row) return RowColumnAssignment(s, eq, slot, column, row);
    return ElementAssignment(s, eq, slot);
  }
  // The name must run right up to the "="; anything between them is a syntax error.
  if (end != eq) return Fail(kElementSyntax);
  target_name_ = name;
  return ResolveTarget(eq);
}

// name(i,j)=A: A's elements replace the block of name that starts at (i, j); a number or
// scalar on the right makes it an element assignment.
MatrixCommand::Step MatrixCommand::Insertion(int s, int eq, int open, int close, int slot) {
  if (slot == 0) return FailText(kSubmatrix, "Error in matrix(i,j)= A. Target matrix not located");
  const std::string right = CommandBuffer.Text(eq + 1, c_.TermEnd - 1);
  // A matrix name is tried before a number or scalar, so a right side that is in the matrix table
  // is inserted as a block.
  const int source = right.size() <= static_cast<std::size_t>(EngineName::kLength) && !right.empty()
                         ? FindMatrix(EngineName(right))
                         : 0;
  if (source == 0) {
    double value = 0.0;
    if (matrixcalc::ReadTextValue(right, value)) return ElementAssignment(s, eq, slot);
  }
  DynamicTable<double> values(8);
  int count = 0;
  if (!matrixcalc::ReadTextValueList(CommandBuffer.Text(open + 1, close - 1), values, count,
                                     false) ||
      count > 2)
    return FailText(kSubmatrix, "Error in matrix(i,j)= A. i,j coordinates not useable");
  if (source == 0)
    return FailText(kSubmatrix, "Error in matrix(i,j)= A. Source matrix A not located.");
  const int rows = MatrixTable.rows[tbk::At(slot)];
  const int cols = MatrixTable.columns[tbk::At(slot)];
  // Subscripts are cut toward zero here but rounded in ElementAssignment: 2.7 means 2 for a block
  // and 3 for a single element.
  long long i = static_cast<long long>(std::trunc(values[1]));
  long long j = count == 2 ? static_cast<long long>(std::trunc(values[2])) : i;
  // With a single subscript the other is set to 1: for a one-row target the number given is the
  // column, otherwise the row.
  if (count == 1) (rows == 1 ? i : j) = 1;
  const int arows = MatrixTable.rows[tbk::At(source)];
  const int acols = MatrixTable.columns[tbk::At(source)];
  // The whole block is checked before the first write, so a refused insertion leaves the target
  // unchanged. A 2 x 2 block at (2, 3) of a 4 x 5 target ends at (3, 4) and fits; its rows then
  // start 7 and 12 elements from the target's start.
  if (i < 1 || j < 1 || i + arows - 1 > rows || j + acols - 1 > cols)
    return FailText(kSubmatrix, "Matrix(i,j)= A. Matrix A does not fit in target matrix.");
  const int to = MatrixTable.start[tbk::At(slot)];
  const int from = MatrixTable.start[tbk::At(source)];
  std::vector<double> block(static_cast<std::size_t>(arows) * static_cast<std::size_t>(acols));
  for (std::size_t k = 0; k < block.size(); ++k)
    block[k] = GetMatrixWorkElement(from + static_cast<int>(k));
  for (int r = 0; r < arows; ++r)
    for (int q = 0; q < acols; ++q)
      SetMatrixWorkElement(block[static_cast<std::size_t>(r * acols + q)],
                           to + static_cast<int>((i - 1 + r) * cols + (j - 1 + q)));
  return Step::kNext;
}

// name(*,j)=v, name(i,*)=v and name(*,*)=v: a column, a row or the diagonal from a vector.
MatrixCommand::Step MatrixCommand::RowColumnAssignment(int s, int eq, int slot, bool column,
                                                       bool row) {
  if (slot == 0) return Fail(kBadRowColumn);
  int term_slot = 0;
  int status = 0;
  // The right side must be something the evaluator handles itself: the function and special forms
  // that Term falls back on are not tried here.
  EvaluateMatrixExpression(st_, CommandBuffer.Text(eq + 1, c_.TermEnd - 1), term_slot, status);
  int vrows = 0, vcols = 0;
  if (status != kMatrixOk || !matrixcalc::FetchMatrixSlot(term_slot, Result(), vrows, vcols) ||
      (vrows != 1 && vcols != 1))
    return FailText(kSeePrevious, "Problem with matrix. See previous diagnostic.");
  const int rows = MatrixTable.rows[tbk::At(slot)];
  const int cols = MatrixTable.columns[tbk::At(slot)];
  const bool diagonal = column && row;
  int index = 0;
  if (!diagonal) {
    // The subscript: after "*," up to ")" for a column, after "(" up to "," for a row.
    const int open = s + static_cast<int>(CommandBuffer.Text(s, eq).find('('));
    const std::string sub =
        column ? CommandBuffer.Text(open + 3, eq - 2) : CommandBuffer.Text(open + 1, eq - 4);
    double value = 0.0;
    if (!matrixcalc::ReadTextValue(sub, value) || !std::isfinite(value))
      return FailText(kSeePrevious, "Problem with matrix. See previous diagnostic.");
    index = static_cast<int>(std::lround(value));
    // The subscript is checked against the dimension it selects: the number of columns for
    // name(*,j), the number of rows for name(i,*).
    if (index < 1 || index > (column ? cols : rows)) return Fail(kBadRowColumn);
  }
  // A vector that is too long is cut, and one that is too short leaves the remaining elements as
  // they were. Lengths that differ are no error. For a diagonal the smaller dimension is the
  // limit.
  int n = vrows * vcols;
  if (diagonal)
    n = std::min({n, rows, cols});
  else
    n = std::min(n, column ? rows : cols);
  const int start = MatrixTable.start[tbk::At(slot)];
  for (int k = 1; k <= n; ++k) {
    const int r = diagonal ? k : column ? k : index;
    const int q = diagonal ? k : column ? index : k;
    // Elements lie by rows. In a 3 x 4 matrix, column 2 is written at offsets 1, 5 and 9 from the
    // start.
    SetMatrixWorkElement(Result()[k], start + (r - 1) * cols + q - 1);
  }
  return Step::kNext;
}

// name(i,j)=value or name(k)=value.
MatrixCommand::Step MatrixCommand::ElementAssignment(int s, int eq, int slot) {
  if (slot == 0) return Fail(kElementSyntax);
  const std::string left = CommandBuffer.Text(s, eq - 1);
  const std::size_t open = left.find('(');
  if (open == std::string::npos || left.back() != ')') return Fail(kElementSyntax);
  DynamicTable<double> values(8);
  int count = 0;
  if (!matrixcalc::ReadTextValueList(left.substr(open + 1, left.size() - open - 2), values, count,
                                     false) ||
      count > 2)
    return Fail(kElementSyntax);
  const long long rows = MatrixTable.rows[tbk::At(slot)];
  const long long cols = MatrixTable.columns[tbk::At(slot)];
  // element is a position by rows counted from 1, with 0 standing for out of range. In a 3 x 4
  // matrix (2,3) gives 1 * 4 + 3 = 7, and the single subscript 7 names the same element.
  const long long i = std::llround(values[1]);
  long long element = i;
  if (count == 2) {
    const long long j = std::llround(values[2]);
    element = (i >= 1 && i <= rows && j >= 1 && j <= cols) ? (i - 1) * cols + j : 0;
  } else if (i < 1 || i > rows * cols) {
    element = 0;
  }
  if (element == 0) {
    ReportError(kBadSubscript);
    return Fail(kElementSyntax);
  }
  double value = 0.0;
  if (!matrixcalc::ReadTextValue(CommandBuffer.Text(eq + 1, c_.TermEnd - 1), value))
    return Fail(kElementSyntax);
  SetMatrixWorkElement(value, MatrixTable.start[tbk::At(slot)] + static_cast<int>(element) - 1);
  return Step::kNext;
}

// The statement's target: a user scalar, a matrix, a namelist (for the data transforms) or a
// new matrix.
MatrixCommand::Step MatrixCommand::ResolveTarget(int eq) {
  has_target_ = true;
  display_name_ = target_name_;
  target_scalar_ = 0;
  c_.TargetSlot = c_.TargetIsNew = c_.TargetStart = c_.TargetNamelist = 0;
  if (const int k = FindScalar(target_name_); k != 0) {
    if (IsProtectedResultScalar(k, ScalarAssigner::kMatrix)) return Fail(kReservedScalar);
    target_scalar_ = k;
  } else if (const int k = FindMatrix(target_name_); k != 0) {
    if (k <= kFixedMatrixSlots) return Fail(kReservedMatrix);
    c_.TargetSlot = k;
    c_.TargetStart = MatrixTable.start[tbk::At(k)];
  } else if (const int k = FindMatrixNamelist(c_, target_name_); k != 0) {
    c_.TargetNamelist = k;
  } else {
    if (MatrixTable.count >= kMatrixSlots) return Fail(kTableFull);
    int conflict = 0;
    int err = 0;
    CheckNameValidity(target_name_, kMatrixKind, conflict, err);
    if (err != 0) return Fail(kNameConflict);
    c_.TargetIsNew = 1;
    c_.TargetSlot = MatrixTable.count + 1;
    // New elements follow the last matrix: if that one starts at 101 and is 3 x 4, this gives 113.
    c_.TargetStart =
        static_cast<int>(MatrixTable.start[tbk::At(MatrixTable.count)] +
                         static_cast<long long>(MatrixTable.rows[tbk::At(MatrixTable.count)]) *
                             MatrixTable.columns[tbk::At(MatrixTable.count)]);
  }
  c_.TermStart = eq;
  return Term();
}

// One term: its sign, its evaluation (evaluator, function or the processor's own forms) and
// its place in the running expression.
MatrixCommand::Step MatrixCommand::Term() {
  std::string text = CommandBuffer.Text(c_.TermStart + 1, c_.TermEnd - 1);
  // The sign is taken off the text and applied later by Combine. It has to be reset for each term,
  // or a minus on one would carry over to the next.
  multiplier_ = 1.0;
  if (!text.empty() && (text.front() == '-' || text.front() == '!')) {
    multiplier_ = -1.0;
    text.erase(0, 1);
  }
  if (!text.empty() && text.front() == '{') return CalcTerm(text);
  const int function = FindMatrixFunction(text);
  // A namelist as target stands for columns of data, so nothing but a data transform may be
  // assigned to it.
  if (c_.TargetNamelist != 0 && !IsDataTransformFunction(function))
    return Fail(kNeedsComputedMatrix);
  // The quote is removed before evaluation and the finished result is transposed instead, so A' is
  // evaluated as A and then turned.
  const bool transpose = !text.empty() && text.back() == '\'';
  if (transpose) text.pop_back();
  int slot = 0;
  int status = 0;
  EvaluateMatrixExpression(st_, text, slot, status);
  if (status == kMatrixReported)
    return FailText(kSeePrevious, "Problem with matrix. See previous diagnostic.");
  if (status == kMatrixOk) {
    if (!matrixcalc::FetchMatrixSlot(slot, Result(), c_.ResultRows, c_.ResultColumns))
      return Step::kEnd;
  } else {
    c_.MatrixFunctionCode = function;
    const int code = function != 0 ? EvaluateMatrixFunctionTerm(st_, text, function)
                                   : EvaluateProcessorTermForm(st_, text);
    if (code == kAlreadyReported) return Step::kEnd;
    if (code != 0) return Fail(code);
    // A data transform has rewritten the namelist's data: nothing to store or show.
    if (c_.TargetNamelist != 0) {
      TemporaryMatrixCount = 0;
      return Step::kNext;
    }
  }
  // By now the value is in the result buffer, so the temporaries that led to it can be given up.
  TemporaryMatrixCount = 0;
  if (transpose) {
    matrixcalc::TransposeInPlace(Result(), c_.ResultRows, c_.ResultColumns,
                                 st_.buffers.work[1].base());
    std::swap(c_.ResultRows, c_.ResultColumns);
  }
  return Combine(c_.ResultRows, c_.ResultColumns);
}

// {calc text}: CALC computes the term's 1 x 1 value; a failed CALC ends the command (CALC
// has reported why).
MatrixCommand::Step MatrixCommand::CalcTerm(const std::string& text) {
  // The length test comes first: a lone "{" would make size() - 2 wrap round to a huge count.
  if (text.size() < 2 || text.back() != '}') return Fail(kNoClosingBrace);
  double value = 0.0;
  if (!RunCalcText(c_, std::string_view(text).substr(1, text.size() - 2), value)) return Step::kEnd;
  Result()[1] = value;
  return Combine(1, 1);
}

// Folds the term in the result buffer into the expression in the order sign, pending product, then
// sum, which gives products precedence over sums. The operator after the term decides whether the
// value is held or finished. Products go from left to right: in A*B*C the left operand becomes A*B
// before C is read.
MatrixCommand::Step MatrixCommand::Combine(int rows, int cols) {
  double* R = Result();
  const long long size = static_cast<long long>(rows) * cols;
  // A suppressed display holds for a term that is the whole result. Once a sign, product or sum
  // has changed the value, the result is a new one and may be shown.
  if (multiplier_ != 1.0 || product_state_ != 0 || sum_sign_ != 0) c_.DisplaySuppressed = 0;
  if (multiplier_ != 1.0)
    for (long long k = 1; k <= size; ++k) R[k] *= multiplier_;
  if (product_state_ == 1) {
    // A 1 x 1 operand on either side scales the other matrix instead of having to conform.
    // Otherwise the left operand's columns must equal the right one's rows.
    if (left_.scalar()) {
      for (long long k = 1; k <= size; ++k) R[k] *= left_.one();
    } else if (!(rows == 1 && cols == 1)) {
      if (rows != left_.cols) return Fail(kNotConformable);
      if (static_cast<long long>(left_.rows) * cols > MatrixResultLimit) return Fail(kTooLarge);
      // The right operand is still being read from the result buffer while the product forms, so
      // the product is built apart and copied over afterwards.
      std::vector<double> product(
          static_cast<std::size_t>(left_.rows) * static_cast<std::size_t>(cols), 0.0);
      AddLeftProduct(left_.v, left_.rows, left_.cols, R, cols, product);
      std::copy(product.begin(), product.end(), R + 1);
      rows = left_.rows;
    } else {
      const double r = R[1];
      for (std::size_t k = 0; k < left_.v.size(); ++k) R[k + 1] = left_.v[k] * r;
      rows = left_.rows;
      cols = left_.cols;
    }
  } else if (product_state_ == 2) {
    // The element by element product has no scalar exception: a 1 x 1 operand needs a 1 x 1
    // partner.
    if (rows != left_.rows || cols != left_.cols) return Fail(kNotConformable);
    for (long long k = 1; k <= size; ++k) R[k] *= left_.v[static_cast<std::size_t>(k - 1)];
  }
  if (product_state_ != 0) product_state_ = 0;
  const std::span<const double> result = ResultSpan(rows, cols);
  if (operator_ == '*' || operator_ == '|' || operator_ == '@') {
    left_.v.assign(result.begin(), result.end());
    left_.rows = rows;
    left_.cols = cols;
    product_state_ = operator_ == '@' ? 2 : 1;
    return Step::kNext;
  }
  // Adds sign times the current result to the sum. A 1 x 1 value on one side is added to all
  // elements of the other: with 5 as the sum and (1, 2) to subtract, the sum becomes (4, 3). False
  // means the dimensions differ and neither side is 1 x 1.
  auto add_to_sum = [&](int sign) -> bool {
    if (sum_.scalar() && !(rows == 1 && cols == 1)) {
      const double s0 = sum_.one();
      sum_.v.assign(result.begin(), result.end());
      for (double& x : sum_.v) x = sign * x + s0;
      sum_.rows = rows;
      sum_.cols = cols;
    } else if (rows == 1 && cols == 1 && !sum_.scalar()) {
      for (double& x : sum_.v) x += sign * result[0];
    } else {
      if (rows != sum_.rows || cols != sum_.cols) return false;
      for (std::size_t k = 0; k < sum_.v.size(); ++k) sum_.v[k] += sign * result[k];
    }
    return true;
  };
  if (IsOneOf(operator_, "+&-~")) {
    if (sum_sign_ == 0) {
      sum_.v.assign(result.begin(), result.end());
      sum_.rows = rows;
      sum_.cols = cols;
    } else if (!add_to_sum(sum_sign_)) {
      return Fail(kSumDimensions);
    }
    // The operator just read belongs to the next term, so its sign is stored only after the
    // current term has been added with the previous one.
    sum_sign_ = operator_ == '+' || operator_ == '&' ? 1 : -1;
    return Step::kNext;
  }
  if (sum_sign_ != 0) {
    if (!add_to_sum(sum_sign_)) return Fail(kSumDimensions);
    std::copy(sum_.v.begin(), sum_.v.end(), R + 1);
    rows = sum_.rows;
    cols = sum_.cols;
    sum_sign_ = 0;
  }
  return Finish(rows, cols);
}

// The end of a statement: the result goes to the target scalar, or is stored under the
// target's name, and is shown.
MatrixCommand::Step MatrixCommand::Finish(int rows, int cols) {
  c_.ResultRows = rows;
  c_.ResultColumns = cols;
  if (target_scalar_ != 0) {
    ScalarTable.value[tbk::At(target_scalar_)] = Result()[1];
    return Step::kNext;
  }
  // A failed store ends the command before Show, so a matrix that was not stored is not displayed.
  if (has_target_ && !Store(rows, cols)) return Step::kEnd;
  Show(rows, cols);
  return Step::kNext;
}

bool MatrixCommand::Store(int rows, int cols) {
  int err = 0;
  StoreNamedMatrix(ResultSpan(rows, cols), target_name_, rows, cols, err);
  return err == 0;
}

// Prints the result after PEEK or LIST, and nothing otherwise. PEEK takes precedence, ignores the
// suppression flag and writes one line per element.
void MatrixCommand::Show(int rows, int cols) {
  const EngineName& name = display_name_;
  const std::span<const double> result = ResultSpan(rows, cols);
  if (peek_) {
    WriteOutputLine("Display of all internal digits of matrix " + std::string(name.trimmed()));
    const bool vector = rows == 1 || cols == 1;
    for (int i = 1; i <= rows; ++i)
      for (int j = 1; j <= cols; ++j) {
        WriteMatrixElementText(name, i, j, std::max(i, j),
                               result[static_cast<std::size_t>((i - 1) * cols + j - 1)], nodisplay_,
                               vector);
        WriteOutputLine(OutputWorkLine);
      }
    peek_ = false;
    return;
  }
  if (!list_ || c_.DisplaySuppressed != 0) return;
  // Every row and column is labelled by the one blank placeholder label.
  const int labelled = std::min(std::max(rows, cols), kListingLabels);
  const std::vector<EngineName> placeholder(static_cast<std::size_t>(labelled));
  // The labels stop at kListingLabels but the codes do not: they run 1, 2, 3 and so on up to the
  // larger dimension, because the row and column spans below are both cut from this one vector.
  std::vector<int> codes(static_cast<std::size_t>(std::max(rows, cols)));
  for (std::size_t k = 0; k < codes.size(); ++k) codes[k] = static_cast<int>(k) + 1;
  // A statement that is just a matrix's name shows that matrix under its name (nothing to
  // store); any other statement without a target shows RESULT.
  const bool bare = !has_target_ && display_name_ != EngineName("Result");
  const EngineName shown = has_target_ || bare ? name : EngineName("RESULT");
  // The negated column count is a signal to DisplayResultMatrix for a new target or a bare matrix
  // name. The two calls after it take the true count.
  DisplayResultMatrix(result, rows, c_.TargetIsNew != 0 || bare ? -cols : cols, placeholder, codes,
                      shown);
  const MatrixListingLabels labels{
      placeholder, std::span<const int>(codes).first(static_cast<std::size_t>(rows)),
      std::span<const int>(codes).first(static_cast<std::size_t>(cols))};
  DisplayMatrix(result, rows, cols, labels, shown);
  WriteLineToOutputFile(recio::FormatLine("('Matrix ',A8,' has',I4,' rows and',I4,' columns.')",
                                          {shown.padded(), rows, cols}));
  c_.DisplaySuppressed = 0;
}

}  // namespace

void RunMatrixCommand(MatrixStatement& st) {
  // The evaluators' buffers hold the largest result the limit allows.
  assert(MatrixResultLimit <= kDefaultMatrixResultLimit);
  // Declared before the command so that it is destroyed after it, with the borrowed state put back
  // however Run ends. It also clears the context before MatrixCommand starts using it.
  CommandScope scope(st.context);
  MatrixCommand command(st);
  command.Run();
}

// For callers with no statement of their own to share: the buffers and context last just for this
// command.
void RunMatrixCommand() {
  MatrixStatement st;
  RunMatrixCommand(st);
}

}  // namespace tbk
