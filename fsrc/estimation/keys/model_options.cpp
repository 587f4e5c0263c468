// The registry of the families' option tables (see model_options.h).
#include "fsrc/estimation/keys/model_options.h"

#include <algorithm>
#include <array>
#include <utility>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"

namespace tbk {
namespace {

// The table of each model number (0 unused).
std::array<const ModelOptionTable*, kModelVerbSlots + 1>& Tables() {
  // Built on the first call, with each entry null, so a registration run from another file's
  // static initialiser still finds the array in place.
  static std::array<const ModelOptionTable*, kModelVerbSlots + 1> tables{};
  return tables;
}

// The rules of each model number bound apart from the option tables (0 unused).
std::array<const ModelOptionTable*, kModelVerbSlots + 1>& Rules() {
  static std::array<const ModelOptionTable*, kModelVerbSlots + 1> rules{};
  return rules;
}

// The pointer to member picks which of the table's lists is searched, so one function serves them
// all. A null table lists nothing.
bool Lists(const ModelOptionTable* table, int model, std::vector<int> ModelOptionTable::*models) {
  if (table == nullptr) return false;
  const std::vector<int>& list = table->*models;
  return std::find(list.begin(), list.end(), model) != list.end();
}

// The row's key is a prefix of the typed key: a row "THE" takes "THE" and "THETA". A typed key
// shorter than the row's, such as "TH", does not match.
bool KeyMatches(std::string_view row_key, std::string_view key) {
  return key.substr(0, row_key.size()) == row_key;
}

}  // namespace

char ModelOptionContext::At(int offset) const {
  const int p = seg.start + offset;
  return p >= 1 && p <= kCommandBufferLength ? CommandBuffer[p] : ' ';
}

// The search stops before seg.end, so an '=' further on in the command is not found. When '=' is
// the segment's last character the result equals seg.end, and the value is empty.
int ModelOptionContext::AfterEquals() const {
  for (int p = seg.start; p < seg.end; ++p)
    if (CommandBuffer[p] == '=') return p + 1;
  return 0;
}

// code and err refer to the caller's variables, so the failure reaches the scan through them as
// well as through the outcome. An empty text leaves the message as it was.
OptionOutcome ModelOptionContext::Fail(int failure_code, std::string_view text) {
  code = failure_code;
  if (!text.empty()) SetMessage(text);
  err = 1;
  return OptionOutcome::kFailed;
}

bool ModelOptionContext::ReadNumber(int pos, double& value, int& ivalue, bool integer) const {
  int e = 0;
  ParseNumericValue(pos, value, ivalue, integer ? 1 : 0, e);
  return e == 0;
}

bool ModelOptionRow::Serves(int model) const {
  return models.empty() || std::find(models.begin(), models.end(), model) != models.end();
}

// The address is stored, not a copy. Numbers outside 1..kModelVerbSlots are skipped without an
// error.
void RegisterModelOptionTable(std::initializer_list<int> models, const ModelOptionTable& table) {
  for (int m : models)
    if (m >= 1 && m <= kModelVerbSlots) Tables()[static_cast<std::size_t>(m)] = &table;
}

void ClearModelOptionTables() {
  Tables().fill(nullptr);
  Rules().fill(nullptr);
}

void RegisterModelPrescanRules(std::initializer_list<int> models, const ModelOptionTable& rules) {
  for (int m : models)
    if (m >= 1 && m <= kModelVerbSlots) Rules()[static_cast<std::size_t>(m)] = &rules;
}

const ModelOptionTable* FindModelPrescanRules(int model) {
  if (model < 1 || model > kModelVerbSlots) return nullptr;
  return Rules()[static_cast<std::size_t>(model)];
}

const ModelOptionTable* FindModelOptionTable(int model) {
  if (model < 1 || model > kModelVerbSlots) return nullptr;
  return Tables()[static_cast<std::size_t>(model)];
}

// Either list is enough here, whereas FindModelPrescanHook lets the rules' hook hide the table's.
bool ModelTableLists(int model, std::vector<int> ModelOptionTable::*models) {
  return Lists(FindModelOptionTable(model), model, models) ||
         Lists(FindModelPrescanRules(model), model, models);
}

// The model asked about needs no table of its own, so every registered table is searched. The walk
// goes by model number, so if two tables alias the same number, the table met first wins.
const ModelFormAlias* FindModelFormAlias(int model) {
  for (const ModelOptionTable* t : Tables()) {
    if (t == nullptr) continue;
    for (const ModelFormAlias& a : t->aliases)
      if (a.model == model) return &a;
  }
  return nullptr;
}

int FindGlimDistributionModel(std::string_view name) {
  for (const ModelOptionTable* t : Tables()) {
    if (t == nullptr) continue;
    for (const GlimDistribution& d : t->glim_distributions)
      if (d.name == name) return d.model;
  }
  return 0;
}

// The first matching row wins, so a row limited to some models has to stand before a row of the
// same key and stage that serves them all.
const ModelOptionRow* FindModelOptionRow(int model, OptionStage stage, std::string_view key) {
  const ModelOptionTable* table = FindModelOptionTable(model);
  if (table == nullptr) return nullptr;
  for (const ModelOptionRow& row : table->rows)
    if (row.stage == stage && row.Serves(model) && KeyMatches(row.key, key)) return &row;
  return nullptr;
}

bool ReadFamilyOption(OptionStage stage, std::string_view key, int slot, SubcommandSegment& seg,
                      int& code, int& err, int* next_slot, LiteralHandOn* hand_on) {
  const int model = CurrentModelCode;
  const ModelOptionRow* row = FindModelOptionRow(model, stage, key);
  if (row == nullptr) return false;
  ModelOptionContext x{seg, model, slot, code, err};
  // A failed condition ends the family's reading at once: later rows with the same key are not
  // tried.
  if (row->applies != nullptr && !row->applies(x)) return false;
  // A row without a reader takes the segment as read, unless it has a synonym in `becomes`; then
  // the shared keys go on under that name.
  const OptionOutcome plain = row->becomes.empty() ? OptionOutcome::kDone : OptionOutcome::kShared;
  const OptionOutcome outcome = row->read != nullptr ? row->read(x, *row) : plain;
  if (outcome == OptionOutcome::kShared) {
    // A key the reader set itself takes precedence over the row's synonym.
    if (x.hand_on.key.empty()) x.hand_on.key = std::string(row->becomes);
    if (hand_on != nullptr) *hand_on = std::move(x.hand_on);
    return false;
  }
  // After a failure next_slot keeps its value and the result is still true, so the caller has to
  // test err before it goes on to a slot.
  if (outcome == OptionOutcome::kDone && next_slot != nullptr) *next_slot = row->slot;
  return true;
}

// A row whose field is empty passes all three tests and writes nothing. For a double field the
// integer row.value is converted.
OptionOutcome SetOptionField(ModelOptionContext& x, const ModelOptionRow& row) {
  if (int* const* f = std::get_if<int*>(&row.field)) **f = row.value;
  if (double* const* d = std::get_if<double*>(&row.field)) **d = row.value;
  if (const auto* c = std::get_if<int ChoiceModelSwitchesRecord::*>(&row.field))
    x.ChoiceSwitches().** c = row.value;
  return OptionOutcome::kDone;
}

OptionOutcome AcceptOption(ModelOptionContext&, const ModelOptionRow&) {
  return OptionOutcome::kDone;
}

OptionOutcome SetOptionFieldAndShare(ModelOptionContext& x, const ModelOptionRow& row) {
  SetOptionField(x, row);
  return OptionOutcome::kShared;
}

}  // namespace tbk
