// The command language's vocabulary: the general verb table, the model verb table with the
// distribution names stored before it, the model title table, the verb aliases and the two
// lookups. The command reader finds a command's verb here; the command loop dispatches on the
// general slot number, and model verbs reach it as MODE with their model number.
//
// Entries are 4-character texts compared exactly (case included) after the reader has
// upper-cased the verb, so the few lower-case entries can never be matched: they hold their
// slots and keep the numbering.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

inline constexpr int kGeneralVerbSlots = 100;
inline constexpr int kModelVerbSlots = 150;
inline constexpr int kDistributionNameCount = 26;
inline constexpr int kModelTitleSlots = 100;
inline constexpr int kModelTitleLength = 20;

// General verb numbers the loop and the reader name.
inline constexpr int kVerbModel = 12;  // MODE: every model verb
inline constexpr int kVerbStop = 15;

// Slot contents, 1-based, always 4 characters (blank-padded); a blank text outside the range.
std::string_view GeneralVerbEntry(int slot);
std::string_view ModelVerbEntry(int slot);
std::string_view DistributionNameEntry(int k);
// The 20-character title of a model number (blank for 69 to 100 and outside the table).
std::string_view ModelTitleEntry(int model);

// A verb as the reader holds it: exactly 4 characters, blank-padded.
std::string PadVerb(std::string_view text);

// The reader's first alias stage (DUMP->SAVE, QUIT/EXIT->STOP, CLEA->CREA, MXCL->MATR).
std::string ApplyFirstVerbAlias(std::string_view verb);
// The second stage, on the complete command just before the lookup (CLEA->CREA, CLOG->DISC,
// MLOG/BLOG->LOGI, OPRO/MIOP->ORDE, BVPR->BIVA, MVPR->MPRO, ECLO->VOSK, CLCO->VOCO).
std::string ApplySecondVerbAlias(std::string_view verb);

// Result of the reader's lookup.
struct VerbLookup {
  bool found = false;    // known verb (general vocabulary or model verb)
  bool model = false;    // a model verb: the loop receives MODE
  int model_number = 0;  // slot of the model verb table, before the recodes
};

// The reader's lookup: for k = 1 to 150 the general vocabulary at position k (general slots,
// two never-matching positions, the distribution names, four blanks, model verbs 1 to 18)
// marks the verb as known, and the first model-table match at k ends the search.
VerbLookup LookUpReaderVerb(std::string_view verb);

// The loop's lookup: the first general slot 1 to 100 that matches, or 0.
int FindGeneralVerb(std::string_view verb);

// Recodes of model numbers after the lookup: REGR/OLSQ -> 1, NLSQ -> 20, PSMA -> 66.
int RecodeModelNumber(int model_number);

}  // namespace tbk
