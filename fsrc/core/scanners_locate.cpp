// Locating scanners: FindShortSubcommand and FindSubcommand find a sub-command key in the
// command text; FindCharInCommand finds a character in a stretch of it. All stop at the "$"
// and at the end of the buffer.
#include <algorithm>
#include <cctype>

#include "fsrc/core/scanners.h"
#include "fsrc/core/scanners_internal.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

using scan::TextView;

// True when key stands at p, wholly before the end of the command.
bool KeyAt(TextView t, int p, std::string_view key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = t(p + static_cast<int>(i));
    if (c == '\0' || c == '$' || UpperChar(c) != UpperChar(key[i])) return false;
  }
  return true;
}

// True when a sub-command may start at p: position 1, or after ";", "[" or "("; with
// KeepBlanksSwitch 1 also after ";" and blanks.
bool StartsSubcommand(TextView t, int p) {
  if (p == 1) return true;
  const char before = t(p - 1);
  if (before == ';' || before == '[' || before == '(') return true;
  if (KeepBlanksSwitch != 1 || before != ' ') return false;
  int q = p - 1;
  while (q >= 1 && t(q) == ' ') --q;
  return q == 0 || t(q) == ';';
}

// The key of a sub-command: its first four characters without trailing blanks.
std::string_view TrimmedKey(std::string_view key4) {
  std::string_view key = key4.substr(0, 4);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return key;
}

}  // namespace

bool FindShortSubcommand(std::string_view key3) {
  const TextView t = scan::CommandText();
  const std::string_view key = key3.substr(0, 3);
  if (key.empty()) return false;
  for (int p = 1; p <= t.size() && t(p) != '$'; ++p)
    if ((p == 1 || t(p - 1) == ';') && KeyAt(t, p, key)) return true;
  return false;
}

bool SubcommandGiven(std::string_view key4) {
  int pos = 0, end = 0;
  FindSubcommand(key4, pos, end);
  return pos != 0;
}

void FindSubcommand(std::string_view key4, int& pos, int& end) {
  const TextView t = scan::CommandText();
  pos = 0;
  end = 0;
  const std::string_view key = TrimmedKey(key4);
  if (key.empty()) return;
  for (int p = 1; p <= t.size() && t(p) != '$'; ++p) {
    if (!KeyAt(t, p, key) || !StartsSubcommand(t, p)) continue;
    pos = p;
    end = scan::FindFirstOf(t, p + static_cast<int>(key.size()), ";");
    if (KeepBlanksSwitch == 1) {
      // Move to the first non-blank after the sub-command's "=".
      const int equals = scan::FindFirstOf(t.Through(end - 1), p, "=");
      if (equals < end) {
        int q = equals + 1;
        while (q < end && t(q) == ' ') ++q;
        if (q < end) pos = q;
      }
    }
    return;
  }
}

void FindSubcommandAfter(int from, std::string_view key4, int& pos, int& end) {
  const TextView t = scan::CommandText();
  pos = 0;
  end = 0;
  const std::string_view key = TrimmedKey(key4);
  if (key.empty()) return;
  for (int p = std::max(from, 1) + 1; p <= t.size() && t(p - 1) != '$'; ++p) {
    if (t(p - 1) != ';' || !KeyAt(t, p, key)) continue;
    pos = p;
    end = scan::FindFirstOf(t, p + static_cast<int>(key.size()), ";");
    return;
  }
}

bool FindSubcommandValue(std::string_view key4, std::string_view& value, int* value_pos) {
  int pos = 0;
  int end = 0;
  FindSubcommand(key4, pos, end);
  if (pos == 0) return false;
  int eq = pos;
  while (eq < end && CommandBuffer[eq] != '=') ++eq;
  value = eq < end ? CommandBuffer.View(eq + 1, end - 1) : std::string_view();
  if (value_pos != nullptr) *value_pos = eq < end ? eq + 1 : 0;
  return true;
}

int MatrixNamedFirstIn(std::string_view key4) {
  int pos = 0, end = 0;
  FindSubcommand(key4, pos, end);
  if (pos == 0) return 0;
  int p = pos;
  while (p < end && CommandBuffer[p] != '=' && CommandBuffer[p] != ':') ++p;
  int q = ++p;
  while (q < end && CommandBuffer[q] != ',' && CommandBuffer[q] != '[') ++q;
  if (q <= p || CommandBuffer[p] == '*') return 0;
  const EngineName name = EngineName(CommandBuffer.View(p, q - 1)).upper();
  if (FindVariable(name) != 0) return 0;
  return FindMatrix(name);
}

void FindCharInCommand(std::string_view text, int from, int to, char ch, int& pos, int& notfound) {
  const TextView t{text};
  pos = 0;
  notfound = 1;
  if (from < 1) from = 1;
  if (to > t.size()) to = t.size();
  for (int p = from; p <= to; ++p) {
    const char c = t(p);
    if (c == ch) {
      pos = p;
      notfound = 0;
      return;
    }
    if (c == '$') return;
  }
}

void FindCharInCommand(int from, int to, char ch, int& pos, int& notfound) {
  FindCharInCommand(scan::CommandText().s, from, to, ch, pos, notfound);
}

}  // namespace tbk
