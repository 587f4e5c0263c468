// The command reader (see command_reader.h). One call assembles one command:
//   source     the base input unit, line by line, or the running procedure's next command
//   filters    echo prefixes, comment blocks, blank and "?" lines, the echo, tabs, characters
//   verb       first four non-blanks, the reader's own verbs, one-line verbs
//   complete   TYPE/TITLE/STRING, upper-casing, lookup, blank removal, recording, STRING texts
// A step that gives up the command "starts over" with the next one; the loop never sees it.
#include "fsrc/core/command_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/records/string_table.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "platform/recio/units.h"

namespace tbk {

InputUnitsRecord InputUnits;
CommandReaderStateRecord CommandReaderState;
int CurrentModelCode = 0;
ProcedureBufferRecord ProcedureBuffer;
ProcedureLibraryRecord ProcedureLibrary;

std::string ProcedureBufferRecord::Command(int i) const {
  if (i < 1 || i > kProcedureCommandSlots) return {};
  const int first = start[static_cast<std::size_t>(i)];
  const int last = end[static_cast<std::size_t>(i)];
  if (first < 1 || last < first || last > kProcedureTextLength) return {};
  return text.substr(static_cast<std::size_t>(first - 1),
                     static_cast<std::size_t>(last - first + 1));
}

int ProcedureLibraryRecord::Find(const EngineName& name) const {
  for (int p = 1; p <= count; ++p)
    if (procedure[static_cast<std::size_t>(p)].name == name) return p;
  return 0;
}

namespace {

enum class Outcome { kReturn, kStartOver };

constexpr std::string_view kVersionLine =
    "This is Version 6 of VOSKAR with TARBEK 11(9/21/2019:16:00).";
constexpr int kDefineShortLength = 100;
constexpr int kTraceLineWidth = 80;
constexpr int kProcedureTracePiece = 60;
constexpr int kDebugEchoPiece = 66;
constexpr int kProcDeleteWindow = 70;
constexpr int kReadErrorLimit = 10;
constexpr std::size_t kTypedWordLimit = 20;
constexpr int kUnfinishedCommandWarning = 1163;
constexpr int kOpenCommentWarning = 1162;

using VerbList = std::initializer_list<std::string_view>;

template <typename List>
bool InList(std::string_view verb, const List& list) {
  return std::find(std::begin(list), std::end(list), verb) != std::end(list);
}
bool OneOf(std::string_view verb, VerbList list) {
  return InList(verb, list);
}

bool IsAllowedCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("@!#$%^&*()_+-={}[]:;/?<>,.\\|~\"' ").find(c) != std::string_view::npos;
}

std::string_view WithoutLeadingBlanks(std::string_view s) {
  const std::size_t p = s.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string_view() : s.substr(p);
}

int LastNonBlank(std::string_view s) {  // 1-based position, 0 when blank
  const std::size_t p = s.find_last_not_of(' ');
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void Trace(std::string_view text, int kind) {
  const std::string_view t = text.substr(0, kTraceLineWidth);
  WriteTraceLine(t, static_cast<int>(t.size()), kind);
}

// The first word: from the first non-blank, the letters and digits that follow, upper-cased.
std::string FirstWord(std::string_view text) {
  auto word_char = [](char c) {
    const char u = UpperChar(c);
    return IsDigitChar(c) || (u >= 'A' && u <= 'Z');
  };
  std::string word;
  for (std::size_t k = text.find_first_not_of(' ');
       k < text.size() && word_char(text[k]) && word.size() < kTypedWordLimit; ++k)
    word += UpperChar(text[k]);
  return word;
}

// The first four non-blank characters, upper-cased and blank-padded.
std::string ExtractVerb(std::string_view text) {
  std::string verb;
  for (char c : text) {
    if (c == ' ') continue;
    verb += UpperChar(c);
    if (verb.size() == 4) break;
  }
  return PadVerb(verb);
}

// ---------------------------------------------------------------- line filters

// With the tab conversion on, a tab before a non-blank becomes ",", before a blank (or at the
// end of the line) "/".
void ConvertTabs(std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\t') continue;
    const bool nonblank_next = i + 1 < line.size() && line[i + 1] != ' ' && line[i + 1] != '\t';
    line[i] = nonblank_next ? ',' : '/';
  }
}

// A character outside the command language's set becomes a blank.
void BlankDisallowedCharacters(std::string& line) {
  for (char& c : line)
    if (!IsAllowedCharacter(c)) c = ' ';
}

// The echo, window only, wrapped into lines of at most 255 characters.
void EchoLine(std::string_view line, bool first_line) {
  std::string_view rest = WithoutLeadingBlanks(line);
  bool first = first_line;
  const std::size_t width = kReaderLineWidth - 4;
  do {
    std::string echo = first ? "|-> " : "    ";
    echo += rest.substr(0, width);
    rest = rest.substr(std::min(width, rest.size()));
    WriteOutputText(echo, kStyleEcho);
    first = false;
  } while (!rest.empty());
  OutputStyleWord = kStylePlain;
}

// ---------------------------------------------------------------- procedure recording

bool ValidProcedureName(const EngineName& name) {
  int conflict = 0;
  int err = 0;
  CheckNameValidity(name, kAnyNameKind, conflict, err);
  return err == 0;
}

// Reads the parameter list of a PROC=name{a,b}$ into the library entry; error 230 when the
// list does not end with "}$" or ")$" or names more than 15 parameters.
void FileProcedureParameters(const std::string& name_text, ProcedureLibraryEntry& entry) {
  const std::size_t open = name_text.find_first_of("{(");
  if (open == std::string::npos) return;
  const std::size_t dollar = name_text.find('$', open);
  const bool closed = dollar != std::string::npos && dollar >= 1 &&
                      (name_text[dollar - 1] == '}' || name_text[dollar - 1] == ')');
  if (!closed) {
    ReportError(230);
    return;
  }
  std::vector<EngineName> names;
  std::string item;
  const std::string list = name_text.substr(open + 1, dollar - 1 - (open + 1));
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',') {
      if (!item.empty()) names.emplace_back(std::string_view(item).substr(0, 8));
      item.clear();
    } else {
      item += list[i];
    }
  }
  if (static_cast<int>(names.size()) > kProcedureParameterLimit) {
    ReportError(230);
    return;
  }
  entry.parameter_count = static_cast<int>(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) entry.parameter[k + 1] = names[k];
  if (!names.empty())
    Trace(recio::FormatLine("('Procedure added to library, name=',A8)", {entry.name.padded()}), 3);
}

// Files the recorded procedure under the name of the PROC line: replaces one of the same
// name, else takes a free slot (error 422 when all 10 are used).
void FileProcedure() {
  const std::string& name_text = CommandReaderState.procedure_name_text;
  const std::size_t stop = name_text.find_first_of("{($");
  const EngineName name(std::string_view(name_text).substr(0, std::min<std::size_t>(stop, 8)));
  if (name.blank()) return;
  int slot = ProcedureLibrary.Find(name);
  if (slot == 0) {
    if (ProcedureLibrary.count >= kProcedureLibrarySize) {
      ReportError(422);
      return;
    }
    if (!ValidProcedureName(name)) return;
    slot = ++ProcedureLibrary.count;
  }
  ProcedureLibraryEntry& entry = ProcedureLibrary.procedure[static_cast<std::size_t>(slot)];
  entry = ProcedureLibraryEntry{};
  entry.name = name;
  entry.text =
      ProcedureBuffer.text.substr(0, static_cast<std::size_t>(CommandReaderState.recorded_length));
  entry.slots = ProcedureBuffer.next_slot;
  entry.start = ProcedureBuffer.start;
  entry.end = ProcedureBuffer.end;
  entry.line_number = ProcedureBuffer.line_number;
  FileProcedureParameters(name_text, entry);
}

void AppendToProcedure(std::string_view command, int line_number) {
  ProcedureBufferRecord& pb = ProcedureBuffer;
  const int first = CommandReaderState.recorded_length + 1;
  const int slot = pb.next_slot;
  pb.text.replace(static_cast<std::size_t>(first - 1), command.size(), command);
  pb.start[static_cast<std::size_t>(slot)] = first;
  pb.end[static_cast<std::size_t>(slot)] = first + static_cast<int>(command.size()) - 1;
  pb.line_number[static_cast<std::size_t>(slot)] = line_number;
  ++pb.next_slot;
  CommandReaderState.recorded_length += static_cast<int>(command.size());
}

// ENDPROC, the end of input while recording, or a full buffer: STOP$ closes the procedure.
void CloseRecording() {
  AppendToProcedure("STOP$", kProcedureStopLineNumber);
  CommandReaderState.recording = 0;
  if (!CommandReaderState.procedure_name_text.empty()) FileProcedure();
}

void StartRecording(const std::string& line) {
  ProcedureBufferRecord& pb = ProcedureBuffer;
  pb.next_slot = 1;
  pb.start.fill(0);
  pb.end.fill(0);
  pb.line_number.fill(0);
  pb.text.assign(kProcedureTextLength, ' ');
  CommandReaderState.recorded_length = 0;
  CommandReaderState.recording = 1;
  std::string text = line.substr(0, static_cast<std::size_t>(LastNonBlank(line)));
  if (text.empty() || text.back() != '$') text += '$';
  CommandReaderState.procedure_name_text.clear();
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return;
  std::string name;
  for (std::size_t i = eq + 1; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    name += UpperChar(text[i]);
    if (text[i] == '$') break;
  }
  CommandReaderState.procedure_name_text = name.substr(0, kProcedureNameTextLength);
}

// Stores one complete command of the recording (error 34 closes the recording when the
// text or the command table is full).
void StoreRecordedCommand(std::string_view command) {
  const int length = static_cast<int>(command.size());
  if (CommandReaderState.recorded_length + length + 5 > kProcedureTextLength ||
      ProcedureBuffer.next_slot > kProcedureCommandLimit) {
    ReportError(34);
    CloseRecording();
    return;
  }
  AppendToProcedure(command, 10 * ProcedureBuffer.next_slot);
}

// PROC;DELETE=name,...$: removes the named procedures and closes the gaps.
void DeleteProcedures(const std::string& line) {
  std::string text;
  for (char c : std::string_view(line).substr(0, kProcDeleteWindow))
    if (c != ' ') text += UpperChar(c);
  text += line.size() > kProcDeleteWindow ? line.substr(kProcDeleteWindow) : std::string();
  const std::size_t semi = text.find(';');
  if (semi == std::string::npos || text.compare(semi + 1, 3, "DEL") != 0) return;
  std::size_t p = text.find("DELETE", semi);
  p = p == std::string::npos ? semi + 4 : p + 6;
  if (p < text.size() && (text[p] == '=' || text[p] == ':')) ++p;
  const std::size_t stop = std::min(text.find_first_of(";$", p), text.size());
  std::string item;
  for (std::size_t i = p; i <= stop; ++i) {
    if (i == stop || text[i] == ',') {
      const int slot = ProcedureLibrary.Find(EngineName(std::string_view(item).substr(0, 8)));
      if (slot > 0) {
        for (int q = slot; q < ProcedureLibrary.count; ++q)
          ProcedureLibrary.procedure[static_cast<std::size_t>(q)] =
              ProcedureLibrary.procedure[static_cast<std::size_t>(q + 1)];
        ProcedureLibrary.procedure[static_cast<std::size_t>(ProcedureLibrary.count)] =
            ProcedureLibraryEntry{};
        --ProcedureLibrary.count;
      }
      item.clear();
    } else {
      item += text[i];
    }
  }
}

// ---------------------------------------------------------------- the reader's own verbs

// Runs an internal command through a general verb's routine (SKIP and NOSKIP).
void RunInternalCommand(int slot, std::string_view text) {
  const RestoreOnExit command_number(CurrentCommandNumber, slot);
  CommandBuffer.Assign(text);
  CallGeneralRoutine(slot);
}

// The verbs carried out here. Returns true when the command is consumed.
bool CarryOutReaderVerb(const std::string& verb, const std::string& line) {
  CommandReaderStateRecord& st = CommandReaderState;
  if (st.recording && OneOf(verb, {"DEBU", "NODE", "SKIP", "NOSK"})) {
    StoreRecordedCommand(verb + "$");
    return true;
  }
  if (verb == "ANAL" || verb == "SILE") return true;
  if (verb == "TRAC") {
    if (TraceState.trace_switch == 0) {
      TraceState.trace_switch = 1;
      Trace("TRACE has been resumed.", 3);
    }
    TraceState.trace_switch = 1;
    return true;
  }
  if (verb == "NOTR") {
    Trace("NOTRACE: Trace has been turned off at this point.", 3);
    TraceState.trace_switch = 0;
    return true;
  }
  if (verb == "VERS") {
    WriteOutputLine(kVersionLine);
    ShowInfoMessage(kVersionLine);
    return true;
  }
  if (verb == "ENDP") {
    if (st.recording) CloseRecording();
    return true;
  }
  if (verb == "PROC") {
    if (std::string_view(line).substr(0, 10).find(';') == std::string_view::npos)
      StartRecording(line);
    else
      DeleteProcedures(line);
    return true;
  }
  if (verb == "NOSI") {
    OutputSwitches.OutputSuppressed = 0;
    return true;
  }
  if (verb == "DEBU") {
    OutputSwitches.DebugMode = 1;
    OutputSwitches.ErrorBoxesOff = 0;
    return true;
  }
  if (verb == "NODE") {
    OutputSwitches.DebugMode = 0;
    return true;
  }
  if (verb == "SKIP") {
    RunInternalCommand(kVerbCreate, "FILL;sample=0$");
    RunInternalCommand(kVerbCreate, "sample=1$");
    st.skip_switch = 1;
    return true;
  }
  if (verb == "NOSK") {
    if (st.skip_switch) RunInternalCommand(kVerbDelete, "sample$");
    st.skip_switch = 0;
    return true;
  }
  return false;
}

// Commands complete at the end of their first line.
bool IsOneLineCommand(const std::string& verb, std::string_view text) {
  if (OneOf(verb, {"ANAL", "STOP", "    ", "EXTR", "RESE", "DATA", "TIME"})) return true;
  return OneOf(verb, {"EXEC", "ROWS"}) && text.find(';') == std::string_view::npos;
}

// ---------------------------------------------------------------- upper-casing

constexpr std::string_view kProtectedTextVerbs[] = {
    "FPLO", "PLOT", "SPLO", "DSTA", "HIST", "KERN", "SPEC", "REVI", "MPLO", "ARMA",
    "SURV", "REGR", "LOGI", "NPRE", "LOGL", "CPLO", "LOWE", "BINA", "PART", "DISP",
    "SIMU", "CREA", "MAKE", "FRON", "BOXP", "MEAN", "PROB", "COMP", "ALPH", "ROST",
    "CROS", "HLOG", "GVOS", "GNLO", "RPLO", "LCLO", "MNPR", "ECLO", "GMXL", "BCLO",
    "SMNL", "LCRP", "NLRP", "RRLO", "SLCL", "DOGI", "CLOG", "VOSK", "VOCO", "SURE"};
// Verbs whose FILE= value keeps its case: the file system tells out.txt from OUT.TXT.
constexpr std::string_view kFileVerbs[] = {"READ", "APPE", "LOAD", "WRIT", "LIST",
                                           "SAVE", "MERG", "IMPO", "EXPO", "VOCO"};
constexpr std::string_view kTextKeys[] = {"TITL", "YAXI", "VAXI", "SUBT",
                                          "LEGE", "SOUR", "FOOT", "TEXT"};

bool StartsWithUpper(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (UpperChar(text[at + k]) != word[k]) return false;
  return true;
}

struct Span {
  std::size_t first;  // 0-based, inclusive
  std::size_t last;
};

// The file names of MATRIX's MPUT and MGET statements (0-based spans): a statement that starts
// after a ";" with the four letters MPUT or MGET names its file from the first non-blank after
// the one separator that follows them to the last non-blank before the statement's ";" or
// "$". The name keeps its case and blanks, as an OPEN file name does.
std::vector<Span> MatrixFileNameSpans(const std::string& text) {
  std::vector<Span> spans;
  for (std::size_t semi = text.find(';'); semi != std::string::npos;
       semi = text.find(';', semi + 1)) {
    std::size_t p = text.find_first_not_of(' ', semi + 1);
    if (p == std::string::npos || p + 5 > text.size()) break;
    if (!StartsWithUpper(text, p, "MPUT") && !StartsWithUpper(text, p, "MGET")) continue;
    const std::size_t separator = text.find_first_not_of(' ', p + 4);
    if (separator == std::string::npos) break;
    const std::size_t first = text.find_first_not_of(' ', separator + 1);
    const std::size_t stop = text.find_first_of(";$", separator + 1);
    if (first == std::string::npos || first >= stop) continue;
    std::size_t last = (stop == std::string::npos ? text.size() : stop) - 1;
    while (last > first && text[last] == ' ') --last;
    spans.push_back({first, last});
    if (stop == std::string::npos) break;
    semi = stop - 1;
  }
  return spans;
}

bool InSpans(const std::vector<Span>& spans, std::size_t p) {
  return std::any_of(spans.begin(), spans.end(),
                     [p](const Span& sp) { return p >= sp.first && p <= sp.last; });
}

// The last character other than a blank among the first `last` of the text (a blank when
// there is none).
char LastNonBlankBefore(const std::string& text, int last) {
  char before = ' ';
  for (int p = last; p >= 1; --p)
    if (text[static_cast<std::size_t>(p - 1)] != ' ') {
      before = text[static_cast<std::size_t>(p - 1)];
      break;
    }
  return before;
}

// Upper-cases the command outside its protected spans. V is the verb as typed.
void UpperCaseOutsideProtectedText(std::string& text, const std::string& v) {
  const int e = static_cast<int>(text.size());
  for (int i = 1; i <= std::min(4, e); ++i) text[i - 1] = UpperChar(text[i - 1]);
  const bool protected_verb = InList(v, kProtectedTextVerbs);
  const bool file_verb = InList(v, kFileVerbs);
  bool in_span = false;
  bool list_seen = false;
  bool choices_seen = false;
  bool category_seen = false;
  // MATRIX keeps the case of a text in double quotes and of the file names of MPUT and MGET.
  const bool quoted_text = v == "MATR";
  const std::vector<Span> file_names =
      quoted_text ? MatrixFileNameSpans(text) : std::vector<Span>{};
  bool in_quotes = false;
  for (int i = 5; i <= e; ++i) {
    char& c = text[static_cast<std::size_t>(i - 1)];
    if (InSpans(file_names, static_cast<std::size_t>(i - 1))) continue;
    if (quoted_text && (c == '"' || in_quotes)) {
      if (c == '"') in_quotes = !in_quotes;
      continue;
    }
    if (in_span) {
      if (c != ';') continue;
      in_span = false;
    } else {
      const std::string key = text.substr(static_cast<std::size_t>(i - 5), 4);
      const std::size_t at = static_cast<std::size_t>(i - 5);
      if (key == "LIST" &&
          text.substr(static_cast<std::size_t>(i - 1), 10).find('=') != std::string::npos)
        list_seen = true;
      if (key == "CHOI" && StartsWithUpper(text, at, "CHOICES=")) choices_seen = true;
      if (key == "CATE" && StartsWithUpper(text, at, "CATEGORY=")) category_seen = true;
      const bool equals_follows =
          text.find('=', static_cast<std::size_t>(i - 1)) != std::string::npos;
      bool starts = false;
      if (equals_follows) {
        const bool label_key = key == "LABE" && OneOf(v, {"PART", "DISP", "SIMU", "FPLO", "WALD"});
        const bool text_key =
            InList(key, kTextKeys) || (key == "LIST" && list_seen && v != "SURV") ||
            (key == "CHOI" && choices_seen) || (key == "CATE" && category_seen) || label_key;
        const bool withdrawn = key == "LABE" && OneOf(v, {"FPLO", "CPLO", "PART", "SIMU"});
        const char before = LastNonBlankBefore(text, i - 5);
        starts = (v == "OPEN" && OneOf(key, {"INPU", "OUTP", "EXPO"})) ||
                 (file_verb && key == "FILE") ||
                 (v == "HIST" && (key == "LABE" || (key == "CHOI" && choices_seen))) ||
                 (protected_verb && !withdrawn && text_key && before == ';');
      }
      // A span ends at the next ";": one that would start on a ";" (a key with no value of
      // its own, as in ;List;Keep=name) is empty.
      if (starts && c != ';') {
        in_span = true;
        continue;
      }
    }
    c = UpperChar(c);
  }
}

// ---------------------------------------------------------------- blank removal

bool ModelKeepsTextValues(int model) {
  static constexpr std::array kModels = {kModelLinearRegression,
                                         kModelTwoStageLeastSquares,
                                         kModelPlot,
                                         kModelLogit,
                                         kModelDescriptiveStatistics,
                                         kModelDiscreteChoice,
                                         kModelHistogram,
                                         kModelSurvival,
                                         kModelNonparametricRegression,
                                         kModelArmax,
                                         kModelMplot,
                                         kModelFplot,
                                         kModelSplot,
                                         kModelVoskar,
                                         kModelSpectralAnalysis,
                                         kModelKernelDensity,
                                         kModelReviewTables,
                                         kModelLogLinear,
                                         kModelBinaryChoiceAnalysis,
                                         kModelHeteroscedasticLogit,
                                         kModelGeneralizedNestedLogit,
                                         kModelRandomParametersLogit,
                                         kModelLatentClassLogit,
                                         kModelMultinomialProbit,
                                         kModelErrorComponentsLogit,
                                         kModelContourPlot,
                                         kModelLowess,
                                         kModelGeneralizedMixedLogit,
                                         kModelBoxCoxLogit,
                                         kModelScaledMultinomialLogit,
                                         kModelNonlinearRandomParameters,
                                         kModelRandomRegretLogit,
                                         kModelPartialEffects,
                                         kModelSimulate,
                                         kModelBoxPlot,
                                         kModelMeans,
                                         kModelRoster};
  return std::find(kModels.begin(), kModels.end(), model) != kModels.end();
}

bool ModelDropsListSpan(int model) {
  static constexpr std::array kModels = {kModelLinearRegression,
                                         kModelTwoStageLeastSquares,
                                         kModelLogit,
                                         kModelDiscreteChoice,
                                         kModelHistogram,
                                         kModelSurvival,
                                         kModelNonparametricRegression,
                                         kModelArmax,
                                         kModelVoskar,
                                         kModelHeteroscedasticLogit,
                                         kModelGeneralizedNestedLogit,
                                         kModelRandomParametersLogit,
                                         kModelLatentClassLogit,
                                         kModelMultinomialProbit,
                                         kModelErrorComponentsLogit,
                                         kModelLowess,
                                         kModelGeneralizedMixedLogit,
                                         kModelBoxCoxLogit,
                                         kModelScaledMultinomialLogit,
                                         kModelNonlinearRandomParameters,
                                         kModelPartialEffects};
  return std::find(kModels.begin(), kModels.end(), model) != kModels.end();
}

// Where a sub-command named key (4 characters) starts: after a ";" (or at position 1), as a
// 0-based index into text, looking from position from on; npos when absent.
std::size_t FindKeyAfterSemicolon(const std::string& text, std::string_view key,
                                  std::size_t from = 0) {
  for (std::size_t p = from; p + key.size() <= text.size(); ++p) {
    if (text.compare(p, key.size(), key) != 0) continue;
    if (p == 0 || text[p - 1] == ';') return p;
  }
  return std::string::npos;
}

// The value of the sub-command starting at `at`: from after its "=" to before the next ";"
// (or the final "$"), trimmed of blanks at both ends. False when it has no "=".
bool ValueSpan(const std::string& text, std::size_t at, Span& span) {
  std::size_t stop = text.find(';', at);
  if (stop == std::string::npos) stop = text.size() - 1;  // the final "$"
  const std::size_t eq = text.find('=', at);
  if (eq == std::string::npos || eq >= stop) return false;
  const std::size_t first = text.find_first_not_of(' ', eq + 1);
  if (first == std::string::npos || first >= stop) return false;
  std::size_t last = stop - 1;
  while (last > first && text[last] == ' ') --last;
  span = {first, last};
  return true;
}

// Removes blanks from position s on, keeping those inside protected spans; the result starts
// at position 1. `verb` is the aliased verb, `model` the model number (0 for other verbs).
std::string RemoveBlanks(const std::string& text, std::size_t s, const std::string& verb,
                         int model) {
  std::vector<Span> spans;
  std::vector<std::size_t> dropped_quotes;
  const bool text_values =
      (model > 0 && ModelKeepsTextValues(model)) || OneOf(verb, {"DISP", "CREA", "MAKE"});
  if (text_values) {
    std::vector<std::string_view> keys(std::begin(kTextKeys), std::end(kTextKeys));
    if (!(model > 0 && ModelDropsListSpan(model))) keys.push_back("LIST");
    for (std::string_view key : keys) {
      const std::size_t at = FindKeyAfterSemicolon(text, key);
      Span span{};
      if (at != std::string::npos && ValueSpan(text, at, span)) spans.push_back(span);
    }
  }
  if (OneOf(verb, {"READ", "WRIT", "MERG", "LOAD", "SAVE", "IMPO", "APPE", "OPEN", "DISP", "EXPO",
                   "VOCO"})) {
    std::size_t at = std::string::npos;
    // Only a sub-command is a key: EXPORT's own verb at the start is not its EXPO key.
    for (std::string_view key : {"FILE", "INPU", "OUTP", "EXPO"})
      at = std::min(at, FindKeyAfterSemicolon(text, key, 1));
    Span span{};
    if (at != std::string::npos && ValueSpan(text, at, span)) {
      const std::size_t q1 = text.find('"', span.first);
      const std::size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
      if (q2 != std::string::npos && q2 <= span.last) {
        dropped_quotes = {q1, q2};
        spans.push_back({q1 + 1, q2 - 1});
      } else if (verb != "DISP") {
        spans.push_back(span);
      }
    }
  }
  if (verb == "MATR") {
    const std::vector<Span> names = MatrixFileNameSpans(text);
    spans.insert(spans.end(), names.begin(), names.end());
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t p = s; p < text.size(); ++p) {
    if (std::find(dropped_quotes.begin(), dropped_quotes.end(), p) != dropped_quotes.end())
      continue;
    if (text[p] == ' ' && !InSpans(spans, p)) continue;
    out += text[p];
  }
  return out;
}

// "ST0", "ST1" and "ST2" in double quotes become the STRING texts.
void SubstituteStrings(std::string& text) {
  for (std::size_t p = 0; p + 5 <= text.size();) {
    if (text[p] == '"' && text[p + 1] == 'S' && text[p + 2] == 'T' && text[p + 3] >= '0' &&
        text[p + 3] <= '2' && text[p + 4] == '"') {
      const std::string& value = StringTable.text[static_cast<std::size_t>(text[p + 3] - '0')];
      const std::string trimmed = value.substr(0, static_cast<std::size_t>(LastNonBlank(value)));
      text.replace(p, 5, trimmed);
      p += trimmed.size();
    } else {
      ++p;
    }
  }
  if (text.size() > static_cast<std::size_t>(kCommandBufferLength))
    text.resize(static_cast<std::size_t>(kCommandBufferLength));
}

// ---------------------------------------------------------------- assembling a command

void ReturnCommand(std::string text) {
  if (text.size() >= static_cast<std::size_t>(kCommandBufferLength)) {
    text.resize(static_cast<std::size_t>(kCommandBufferLength));
    text.back() = '$';
  }
  CommandBuffer.Assign(text);
}

void ReturnStop(std::string& verb) {
  verb = "STOP";
  CommandBuffer.Assign("$");
}

// The end of the input inside a comment or a command: said, never dropped in silence.
// pending is the text of a command that had not reached its "$".
void WarnAtEndOfInput(std::string_view pending) {
  int err = 0;
  if (!pending.empty()) {
    ReportErrorText(
        kUnfinishedCommandWarning,
        "The last command (" + FirstWord(pending).substr(0, 12) + ") has no $ and was not run.",
        err);
  }
  if (CommandReaderState.in_comment) ReportRegisteredError(kOpenCommentWarning, err);
}

// The end of the input (or a "no" to the debugging question).
Outcome EndOfInput(std::string& verb) {
  if (CommandReaderState.recording) CloseRecording();
  ReturnStop(verb);
  return Outcome::kReturn;
}

// A complete command text (ending with its "$"): a short DEFINE, the debugging question,
// TYPE/TITLE/STRING, upper-casing, the lookup, blank removal, recording and the STRING texts.
Outcome CompleteCommand(std::string& text, std::string& verb, std::string& verb2) {
  CommandReaderStateRecord& st = CommandReaderState;
  const std::string typed = ApplyFirstVerbAlias(ExtractVerb(text));
  // A short DEFINE keeps its text as typed.
  const std::size_t first_dollar = text.find('$');
  if (typed == "DEFI" && first_dollar != std::string::npos &&
      first_dollar < static_cast<std::size_t>(kDefineShortLength)) {
    text = std::string(WithoutLeadingBlanks(text));
    if (st.recording) {
      StoreRecordedCommand(text);
      return Outcome::kStartOver;
    }
    verb = "DEFI";
    ReturnCommand(text);
    return Outcome::kReturn;
  }
  if (OutputSwitches.DebugMode == 1 && OutputSwitches.OutputSuppressed == 0 && !st.recording) {
    char answer = 'N';
    AskYesNo("Do you want to continue?", answer);
    if (answer != 'Y') {
      // The repetitions left are cut to one: a running procedure ends at the STOP returned
      // here (a command of the procedure marks its run as cut short), and the command file
      // goes on; from the command file itself the answer ends the run.
      ProcedureRunStateRecord& run = ProcedureRunState;
      if (run.remaining_repetitions > 0) run.remaining_repetitions = 1;
      if (ProcedureBuffer.current_command != 0) {
        run.repetition_mode = kRepeatCutShort;
        run.remaining_repetitions = 1;
      }
      if (ProcedureBuffer.current_command == 0 && InputUnits.base == kCommandFileUnit)
        CommandLoopState.stopped_by_answer = 1;
      return EndOfInput(verb);
    }
  }
  // TYPE, TITLE and STRING.
  if (OneOf(typed, {"TYPE", "TITL", "STRI"})) {
    if (st.recording) {
      StoreRecordedCommand(text);
      return Outcome::kStartOver;
    }
    const std::size_t semi = text.find(';');
    if (semi == std::string::npos) {
      ReportError(1);
      return Outcome::kStartOver;
    }
    const std::string t = text.substr(semi + 1, text.size() - 1 - (semi + 1));
    if (typed == "TYPE") {
      Trace(t, 2);
      WriteOutputLine(std::string_view(t).substr(0, kOutputLineLength));
      return Outcome::kStartOver;
    }
    if (typed == "TITL") {
      TitleText = t.substr(0, kTitleLength);
      TitleText.resize(kTitleLength, ' ');
      return Outcome::kStartOver;
    }
    text.erase(0, semi + 1);
    for (std::size_t k = 0; k < 2 && k < text.size(); ++k) text[k] = "ST"[k];
    verb = "STRI";
    ReturnCommand(text);
    return Outcome::kReturn;
  }
  // Upper case outside the protected texts.
  UpperCaseOutsideProtectedText(text, typed);
  // The second alias stage and the lookup; a model verb reaches the loop as MODE.
  const std::string aliased = ApplySecondVerbAlias(typed);
  const VerbLookup found = LookUpReaderVerb(aliased);
  if (!found.found || aliased == "MODE") {
    ReportError(1);
    return Outcome::kStartOver;
  }
  int model = 0;
  if (found.model) {
    model = RecodeModelNumber(found.model_number);
    CurrentModelCode = model;
    if (found.model_number == kModelNonlinearLeastSquares)
      CommandReaderState.nonlinear_least_squares = kModelNonlinearLeastSquares;
    verb = "MODE";
    verb2 = OneOf(typed, {"CLCO", "VOCO"}) ? "    " : typed;
  } else {
    verb = aliased;
  }
  // Blanks are removed, except inside protected values (texts and file names).
  const std::size_t semi = text.find(';');
  const std::size_t s = (semi == std::string::npos || st.recording) ? 0 : semi + 1;
  text = RemoveBlanks(text, s, aliased, model);
  // A model command of its verb alone (REGRESS$) has no sub-commands: its verb must not be
  // read as one (REG... is a plot option).
  if (found.model && semi == std::string::npos && !st.recording && text.ends_with('$') &&
      FirstWord(text).size() + 1 == text.size())
    text = "$";
  // Inside a recording the command is stored, not returned.
  if (st.recording) {
    StoreRecordedCommand(text);
    return Outcome::kStartOver;
  }
  SubstituteStrings(text);
  ReturnCommand(text);
  return Outcome::kReturn;
}

// The first line of a command (already placed in text): the verb, its first alias stage, the
// reader's own verbs and the one-line commands.
// Returns kReturn or kStartOver when the first line decides the command, and sets `decided`.
Outcome FirstLineSteps(std::string& text, std::string& verb, bool& decided) {
  decided = true;
  const std::string typed = ExtractVerb(text);
  CommandReaderState.typed_word = FirstWord(text);
  verb = ApplyFirstVerbAlias(typed);
  SetStatusText(verb);
  // A stop request raised while the command was read ends the run before the command runs
  // (TYPE and the reader's own verbs run here, inside the reader).
  if (StopFlag.load() == 1) return Outcome::kReturn;
  if (typed == "MXCL") {
    CommandReaderState.tab_conversion = 1;
    const std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && first + 4 <= text.size()) text.replace(first + 1, 3, "ATR");
  }
  if (CarryOutReaderVerb(verb, text)) return Outcome::kStartOver;
  if (IsOneLineCommand(verb, text)) {
    if (CommandReaderState.recording && verb != "STOP" && verb != "    ") {
      // Inside a recording a one-line command is stored whole.
      std::string stored = text.substr(0, static_cast<std::size_t>(LastNonBlank(text)));
      stored.erase(std::remove(stored.begin(), stored.end(), ' '), stored.end());
      for (char& c : stored) c = UpperChar(c);
      if (stored.empty() || stored.back() != '$') stored += '$';
      StoreRecordedCommand(stored);
      return Outcome::kStartOver;
    }
    CommandBuffer.Assign("$");
    return Outcome::kReturn;
  }
  decided = false;
  return Outcome::kReturn;
}

// The line's place in the run text, reported to the bridge (see ReadCommandStreamLine).
int ReportRunPosition(std::string_view line, int unit = InputUnits.base) {
  CommandReaderStateRecord& st = CommandReaderState;
  int first = 0;
  if (unit == kCommandFileUnit) {
    const int k = st.command_lines_read++;
    if (k < static_cast<int>(st.command_line_starts.size()))
      first = st.command_line_starts[static_cast<std::size_t>(k)];
  }
  int done = 0;
  if (first > 0) AdvanceRunPosition(first, first + static_cast<int>(line.size()) - 1, done);
  return done;
}

// After error 2 the rest of the over-long command is passed over up to its "$".
void SkipRestOfCommand(std::string_view line) {
  auto ends = [](std::string_view l) {
    const std::size_t q = l.find('?');
    return l.substr(0, q).find('$') != std::string_view::npos;
  };
  if (ends(line)) return;
  std::string next;
  while (recio::ReadLine(InputUnits.base, next) == recio::kOk) {
    ReportRunPosition(next);
    if (ends(next)) return;
  }
}

Outcome ReadFromProcedure(std::string& verb, std::string& verb2) {
  ProcedureBufferRecord& pb = ProcedureBuffer;
  const int i = pb.current_command;
  if (i < 1 || i >= pb.next_slot) {
    pb.current_command = 0;
    ReturnStop(verb);
    return Outcome::kReturn;
  }
  std::string text = pb.Command(i);
  ++pb.current_command;
  if (OutputSwitches.DebugMode == 1) {
    for (std::size_t at = 0; at < text.size(); at += kDebugEchoPiece)
      SendLineToOutputWindow((at == 0 ? "Command=" : "        ") +
                             text.substr(at, kDebugEchoPiece));
  }
  for (std::size_t at = 0; at < text.size(); at += kProcedureTracePiece)
    Trace(std::string_view(text).substr(at, kProcedureTracePiece), at == 0 ? 1 : 2);
  if (CommandReaderState.tab_conversion) ConvertTabs(text);
  BlankDisallowedCharacters(text);
  bool decided = false;
  const Outcome first = FirstLineSteps(text, verb, decided);
  if (decided) return first;
  if (text.find('$') == std::string::npos) text += '$';
  return CompleteCommand(text, verb, verb2);
}

Outcome ReadFromFile(std::string& verb, std::string& verb2) {
  CommandReaderStateRecord& st = CommandReaderState;
  std::string text;
  bool first_line = true;
  for (;;) {
    std::string line;
    const int status = recio::ReadLine(InputUnits.base, line);
    if (status == recio::kEndOfFile) {
      WarnAtEndOfInput(text);
      return EndOfInput(verb);
    }
    if (status == recio::kLineTooLong) {
      // A line beyond the whole buffer: the command cannot fit.
      ReportRunPosition(line);
      ReportError(2);
      SkipRestOfCommand(line);
      return Outcome::kStartOver;
    }
    if (status != recio::kOk) {
      ReportError(222);
      // A unit that keeps failing is treated as ended rather than read for ever.
      if (++st.consecutive_read_errors >= kReadErrorLimit) {
        st.consecutive_read_errors = 0;
        return EndOfInput(verb);
      }
      return Outcome::kStartOver;
    }
    st.consecutive_read_errors = 0;
    if (line.starts_with("--> ") || line.starts_with("|-> ")) line.erase(0, 4);
    const int done = ReportRunPosition(line);
    if (StopFlag.load() == 1) return Outcome::kReturn;  // stopped: the line is not used
    // The bridge's own closing line (no run text is left after it) never joins a command
    // the user left without its "$": that command ends the run, with a warning.
    if (done == 1 && !text.empty() && !st.in_comment) {
      WarnAtEndOfInput(text);
      return EndOfInput(verb);
    }
    if (st.in_comment) {
      if (line.find("*/") != std::string::npos) st.in_comment = 0;
      Trace(WithoutLeadingBlanks(line), 2);
      continue;
    }
    if (line.starts_with("/*")) {
      st.in_comment = line.find("*/", 2) == std::string::npos ? 1 : 0;
      Trace(line, 2);
      continue;
    }
    const std::string_view lead = WithoutLeadingBlanks(line);
    if (lead.empty() || lead.find_first_not_of(" \r") == std::string_view::npos) continue;
    Trace(lead, first_line ? 1 : 2);
    if (lead.front() == '?') continue;
    if (OutputSwitches.InputMode == 1 && done == 0) EchoLine(line, first_line);
    if (st.tab_conversion) ConvertTabs(line);
    BlankDisallowedCharacters(line);
    // "?" starts an end-of-line comment; the line ends at its last non-blank.
    const std::size_t question = line.find('?');
    if (question != std::string::npos) line.resize(question);
    line.resize(static_cast<std::size_t>(LastNonBlank(line)));
    const std::size_t last_dollar = line.rfind('$');
    if (last_dollar != std::string::npos) line.resize(last_dollar + 1);
    if (text.size() + line.size() > static_cast<std::size_t>(kCommandBufferLength)) {
      ReportError(2);
      SkipRestOfCommand(line);
      return Outcome::kStartOver;
    }
    text += line;
    if (first_line) {
      bool decided = false;
      const Outcome outcome = FirstLineSteps(text, verb, decided);
      if (decided) return outcome;
      first_line = false;
    }
    if (last_dollar != std::string::npos) return CompleteCommand(text, verb, verb2);
    if (text.size() >= static_cast<std::size_t>(kCommandBufferLength)) {
      ReportError(2);
      SkipRestOfCommand("");
      return Outcome::kStartOver;
    }
  }
}

Outcome ReadOneCommand(std::string& verb, std::string& verb2) {
  CommandReaderState.nonlinear_least_squares = 0;
  CommandBuffer.Clear();
  verb = "    ";
  verb2 = "    ";
  CommandReaderState.tab_conversion = 0;
  if (StopFlag.load() == 1) return Outcome::kReturn;
  if (ProcedureBuffer.current_command != 0) return ReadFromProcedure(verb, verb2);
  if (OutputSwitches.InputMode == 2) {
    OutputSwitches.InputMode = 1;
    ReturnStop(verb);
    return Outcome::kReturn;
  }
  return ReadFromFile(verb, verb2);
}

}  // namespace

void ReadNextCommand(std::string& verb, std::string& verb2) {
  while (ReadOneCommand(verb, verb2) == Outcome::kStartOver) {
  }
}

int SkipBlanks(int pos) {
  while (pos < kCommandBufferLength && CommandBuffer[pos] == ' ') ++pos;
  return pos;
}

char PreviousNonBlank(int pos) {
  for (int p = std::min(pos - 1, kCommandBufferLength); p >= 1; --p)
    if (CommandBuffer[p] != ' ') return CommandBuffer[p];
  return ' ';
}

int ReadCommandStreamLine(int unit, std::string& line, int& done) {
  const int status = recio::ReadLine(unit, line);
  done = 0;
  if (status == recio::kOk || status == recio::kLineTooLong) done = ReportRunPosition(line, unit);
  return status;
}

int UnreadCommandStreamLine(int unit) {
  const int status = recio::BackspaceUnit(unit);
  if (status == recio::kOk && unit == kCommandFileUnit && CommandReaderState.command_lines_read > 0)
    --CommandReaderState.command_lines_read;
  return status;
}

void IndexCommandFileLines(const std::string& path) {
  CommandReaderStateRecord& st = CommandReaderState;
  st.command_line_starts.clear();
  st.command_lines_read = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  int offset = 1;
  bool at_line_start = true;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    for (std::size_t k = 0; k < n; ++k, ++offset) {
      if (at_line_start) st.command_line_starts.push_back(offset);
      at_line_start = buffer[k] == '\n';
    }
  }
  std::fclose(f);
}

void ClearProcedureRecords() {
  ProcedureBuffer = ProcedureBufferRecord{};
  ProcedureLibrary = ProcedureLibraryRecord{};
  CommandReaderState.recording = 0;
  CommandReaderState.recorded_length = 0;
  CommandReaderState.procedure_name_text.clear();
}

void ResetCommandReader() {
  CommandReaderState = CommandReaderStateRecord{};
  InputUnits = InputUnitsRecord{};
  CurrentModelCode = 0;
  ClearProcedureRecords();
}

}  // namespace tbk
