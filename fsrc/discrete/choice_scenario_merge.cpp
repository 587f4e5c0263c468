// The merge of revealed- and stated-preference data for the scenario simulation
// (;MergeRPSP(id=variable,type=variable), see choice_scenario.h): the request, the collection
// of the revealed-preference individuals and the report box. The situations themselves are
// merged where they are assembled (ChoiceMerge, choice_data.h).
#include <cctype>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_scenario.h"
#include "fsrc/discrete/one_line_data.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The merge of the current scenario simulation, from StartChoiceMerge to EndChoiceMerge.
ChoiceMergeRecord ChoiceMerge;

}  // namespace

// Gives a reference to the live record, not a copy, so the counters a caller reads keep moving
// while situations are assembled and go back to their initial values at EndChoiceMerge.
const ChoiceMergeRecord& ChoiceMergeState() {
  return ChoiceMerge;
}

// Notes the situation in the shared record, then decides whether it is used. Unless word is -3 the
// answer is true with rp null, which is what the collecting pass relies on. In matching mode a
// type 0 situation is refused without being counted, and an identifier outside the index is
// refused and counted as unmatched. On a match rp points into m.list, so it lasts only until the
// list is cleared or the record replaced.
bool NoteMergedSituation(int id, int type, int first_row, int rows,
                         const RevealedPreferenceEntry*& rp) {
  ChoiceMergeRecord& m = ChoiceMerge;
  rp = nullptr;
  m.id = id;
  m.type = type;
  m.first_row = first_row;
  m.rows = rows;
  if (m.word != -3) return true;
  if (m.type == 0) return false;
  const auto found = m.index.find(m.id);
  if (found == m.index.end()) {
    ++m.unmatched;
    return false;
  }
  rp = &m.list[found->second];
  return true;
}

namespace {

constexpr std::size_t kMaxRevealedPreferenceIds = 20000;

int Fail(std::string& message, int n, std::string_view text) {
  message = std::string(text);
  return n;
}

// "key=name": the variable named when the key is `key`, else 0.
int KeyedVariable(const std::string& item, std::string_view key) {
  // The key is compared in upper case after trimming, so the caller must pass `key` in capitals: "
  // id = person" matches "ID". A name that is empty or longer than 8 characters gives 0, and so
  // does one that resolves to variable 1 or below.
  const std::size_t eq = item.find('=');
  if (eq == std::string::npos || UpperCased(TrimmedText(item.substr(0, eq))) != key) return 0;
  const std::string name = TrimmedText(item.substr(eq + 1));
  if (name.empty() || name.size() > 8) return 0;
  const int v = FindVariable(EngineName(name).upper());
  return v > 1 ? v : 0;
}

// The text between the "(" after the key and its ")"; false when there is none.
bool MergeText(int key, std::string& text) {
  int p = key;
  // Skips the rest of the keyword, however far it is spelled out, and then blanks, so the
  // parenthesis may stand apart from it.
  while (p <= kCommandBufferLength && std::isalpha(static_cast<unsigned char>(CommandBuffer[p])))
    ++p;
  while (p <= kCommandBufferLength && CommandBuffer[p] == ' ') ++p;
  if (CommandBuffer[p] != '(') return false;
  text.clear();
  for (++p; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ')') return true;
    // A ";" or "$" before the ")" means the parenthesis was never closed; stopping here keeps the
    // scan from running into the next subcommand.
    if (c == ';' || c == '$' || c == '\0') return false;
    text += c;
  }
  return false;
}

// The order is fixed: the id item must stand before the first comma and the type item after it, so
// "(type=a,id=b)" gives error 32.
int ReadMergeVariables(int key, std::string& message) {
  const char* bad = "Check :MERGERPSP(id=variable, type=variable) for an error";
  std::string text;
  if (!MergeText(key, text)) return Fail(message, 32, bad);
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return Fail(message, 32, bad);
  ChoiceMergeRecord& m = ChoiceMerge;
  m.id_variable = KeyedVariable(text.substr(0, comma), "ID");
  m.type_variable = KeyedVariable(text.substr(comma + 1), "TYPE");
  if (m.id_variable == 0 || m.type_variable == 0) return Fail(message, 32, bad);
  return 0;
}

// The revealed-preference individuals of the sample, each with its observation's rows.
int CollectRevealedPreferenceIds(ChoiceModelParameterLayoutRecord& L,
                                 const ChoiceSetTablesRecord& t, std::string& message) {
  // Walks through all the situations once with word at -2, so that NoteMergedSituation records
  // them without matching, and keeps those of type 0. Matching can start only when the list is
  // complete.
  ChoiceMergeRecord& m = ChoiceMerge;
  m.word = -2;
  m.list.clear();
  m.index.clear();
  RewindChoiceSituations();
  ChoiceSituationDataRecord s;
  for (int k = 1; k <= ChoiceDataVariables().situations; ++k) {
    int skip = 0, reason = 0;
    // Cleared before each assembly so that a situation for which nothing was noted shows as 0 rows
    // and is skipped, instead of being taken for the one before.
    m.rows = 0;
    AssembleChoiceSetData(L, t, s, skip, reason);
    if (m.rows == 0 || m.type != 0) continue;
    if (m.index.count(m.id) != 0)
      return Fail(message, 33,
                  recio::FormatLine("('Indiv.',I6,' with ID=',I6,' has same ID as another indiv.')",
                                    {k, m.id}));
    // Tested before the entry is added, so 20,000 individuals fit and the next one fails. A
    // repeated identifier is reported first.
    if (m.list.size() >= kMaxRevealedPreferenceIds)
      return Fail(message, 33, "Too many RP individuals to merge (limit 20,000).");
    m.index[m.id] = m.list.size();
    m.list.push_back({m.id, m.first_row, m.rows});
  }
  // From here on NoteMergedSituation matches against the finished list; the unmatched count starts
  // with the first simulation pass.
  m.word = -3;
  m.unmatched = 0;
  return 0;
}

}  // namespace

bool ChoiceMergeRequested() {
  return SubcommandGiven("MERG");
}

int StartChoiceMerge(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& t,
                     std::string& message) {
  // Starts from a fresh record, so nothing of an earlier merge survives, even when this command
  // has no request and returns 0 below.
  ChoiceMerge = ChoiceMergeRecord();
  message.clear();
  int key = 0, end = 0;
  FindSubcommand("MERG", key, end);
  if (key <= 0) return 0;
  if (OneLineLayout(t))
    return Fail(message, 32, "Merging SP and RP data. Not possible with 1 line data setup.");
  const ChoiceDataSetupRecord& d = ChoiceDataVariables();
  // The product is 0 when either variable is missing, so one test covers both: 0 * 5 is refused, 2
  // * 3 = 6 passes.
  if (d.count_variable * d.alternative_variable <= 1)
    return Fail(message, 32, "Merging SP and RP data requires LHS=choice,NALTi,ALTij form.");
  if (const int n = ReadMergeVariables(key, message); n != 0) return n;
  return CollectRevealedPreferenceIds(layout, t, message);
}

void EndChoiceMerge() {
  ChoiceMerge = ChoiceMergeRecord();
}

// The RP count is read from the merge record, so the box has to be printed before EndChoiceMerge
// empties the list.
void PrintChoiceMergeBox(int matched, int unmatched) {
  const std::string rule = "+-------------------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("|REVEALED PREFERENCE (RP) / STATED PREFERENCE (SP) DATA |");
  WriteOutputLine(rule);
  WriteOutputLine("| This scenario is based on merged RP and SP data sets  |");
  WriteOutputLine(recio::FormatLine("('| The sample contains',I7,' observations marked as RP. |')",
                                    {static_cast<int>(ChoiceMerge.list.size())}));
  WriteOutputLine(
      recio::FormatLine("('| Data search located',I7,' SP scenarios that matched  |')", {matched}));
  WriteOutputLine(recio::FormatLine("('| IDs with an RP observation and',I7,' SP scenarios    |')",
                                    {unmatched}));
  WriteOutputLine("| with IDs that did not match any RP observation in the |");
  WriteOutputLine(recio::FormatLine("('| full sample of',I7,' total observations. Any remain- |')",
                                    {ChoiceDataVariables().situations}));
  WriteOutputLine("| ing observations were erroneous or unuseable.         |");
  WriteOutputLine(rule);
}

}  // namespace tbk
