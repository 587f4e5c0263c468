// The files a command file names for reading (see command_file_reads.h).
#include "fsrc/core/command_file_reads.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "fsrc/core/text_utils.h"

namespace tbk {

namespace {

constexpr std::size_t kHeldCommand = 10000;
constexpr std::size_t kLineLimit = 10000;

enum Kind { kNoCommand = 0, kReading = 1, kOpen = 2, kOther = 3 };

// The kind of the command that starts text: its first four non-blanks, upper-cased, as the
// reader finds a verb.
int KindOfCommand(std::string_view text) {
  std::string verb;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r') continue;
    verb += UpperChar(c);
    if (verb.size() == 4) break;
  }
  if (verb.empty()) return kNoCommand;
  for (std::string_view v : {"READ", "IMPO", "APPE", "MERG", "LOAD"})
    if (verb == v) return kReading;
  return verb == "OPEN" ? kOpen : kOther;
}

// The value of the sub-command key (4 letters, any case) that follows a ";" in command, as
// the reader would leave it: from after the key's "=" to the next ";" or "$", without its
// blanks at either end; a name in double quotes is the text between them. Empty when absent.
std::string KeyValue(std::string_view command, std::string_view key) {
  for (std::size_t p = 0; p < command.size(); ++p) {
    if (command[p] != ';') continue;
    std::size_t k = p + 1;
    while (k < command.size() && (command[k] == ' ' || command[k] == '\t')) ++k;
    if (k + key.size() > command.size()) break;
    bool match = true;
    for (std::size_t i = 0; i < key.size() && match; ++i)
      match = UpperChar(command[k + i]) == key[i];
    if (!match) continue;
    const std::size_t end = command.find_first_of(";$", k);
    const std::size_t eq = command.find('=', k);
    if (eq == std::string_view::npos || (end != std::string_view::npos && eq > end)) return {};
    std::string_view value = command.substr(
        eq + 1, end == std::string_view::npos ? std::string_view::npos : end - eq - 1);
    const std::size_t first = value.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    value.remove_prefix(first);
    if (value.front() == '"') {
      const std::size_t close = value.find('"', 1);
      return std::string(
          value.substr(1, close == std::string_view::npos ? value.size() - 1 : close - 1));
    }
    return std::string(value.substr(0, value.find_last_not_of(" \t\r") + 1));
  }
  return {};
}

}  // namespace

void CommandFileReadScan::AddLine(std::string_view line) {
  if (in_comment_) {
    if (line.find("*/") != std::string_view::npos) in_comment_ = false;
    return;
  }
  if (line.starts_with("/*")) {
    in_comment_ = line.find("*/", 2) == std::string_view::npos;
    return;
  }
  const std::size_t lead = line.find_first_not_of(" \t\r");
  if (lead == std::string_view::npos || line[lead] == '?') return;
  line = line.substr(0, line.find('?'));
  // A line may start a command of its own even when the one before it has no "$" (the
  // reader's one-line verbs, in-stream data): only a reading command or OPEN goes on.
  if (kind_ == kOther) EndCommand();
  for (;;) {
    const std::size_t dollar = line.find('$');
    if (dollar == std::string_view::npos) {
      AddSegment(line, false);
      return;
    }
    AddSegment(line.substr(0, dollar + 1), true);
    line.remove_prefix(dollar + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  }
}

void CommandFileReadScan::AddSegment(std::string_view segment, bool ends_command) {
  if (kind_ == kNoCommand) kind_ = KindOfCommand(segment);
  if (kind_ == kReading || kind_ == kOpen) {
    const std::size_t room = kHeldCommand - std::min(kHeldCommand, command_.size());
    command_.append(segment.substr(0, room));
  }
  if (ends_command) EndCommand();
}

void CommandFileReadScan::EndCommand() {
  if (kind_ == kReading || kind_ == kOpen) {
    const std::string name = KeyValue(command_, kind_ == kReading ? "FILE" : "INPU");
    if (!name.empty()) (kind_ == kReading ? data_files_ : input_files_).push_back(name);
  }
  command_.clear();
  kind_ = kNoCommand;
}

void CommandFileReadScan::Finish() {
  EndCommand();
  in_comment_ = false;
}

bool CommandFileReadScan::AddFile(const std::string& path) {
  // Only a regular file: a device or a pipe may never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string line;
  bool cut = false;
  for (int c; (c = getc_unlocked(f)) != EOF;) {
    if (c == '\n') {
      AddLine(line);
      line.clear();
      cut = false;
    } else if (!cut) {
      line.push_back(static_cast<char>(c));
      cut = line.size() >= kLineLimit;
    }
  }
  if (!line.empty()) AddLine(line);
  std::fclose(f);
  Finish();
  return true;
}

}  // namespace tbk
