// The files a command file names for reading, found before it runs: the FILE= names of its
// READ, IMPORT, APPEND, MERGE and LOAD commands, and the nested command files of its
// OPEN;INPUT= commands. The runner reserves them (recio::ReserveForReading) before it opens
// --output or --trace, so that neither option, nor OPEN;OUTPUT= or OPEN;EXPORT= later in the
// run, cuts a data file to nothing before READ gets to it.
//
// The scan follows the reader's layout of a command file (a command runs to its "$"; "?"
// lines and "/* ... */" blocks are comments, and so is the rest of a line after "?"), line by
// line in bounded memory. A name built at run time (a STRING text, a procedure's argument)
// is not seen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbk {

class CommandFileReadScan {
 public:
  // One line of the command file, without its newline.
  void AddLine(std::string_view line);
  // Ends the scan: a last command without its "$" counts as well.
  void Finish();
  // Reads the regular file at path line by line (lines beyond 10,000 characters are cut) and
  // ends the scan; false when it is no regular file or cannot be opened.
  bool AddFile(const std::string& path);

  const std::vector<std::string>& data_files() const { return data_files_; }
  const std::vector<std::string>& input_files() const { return input_files_; }

 private:
  void AddSegment(std::string_view segment, bool ends_command);
  void EndCommand();

  std::vector<std::string> data_files_;
  std::vector<std::string> input_files_;
  std::string command_;  // the reading command being assembled (held up to 10,000 characters)
  int kind_ = 0;         // 0 none, 1 a reading command, 2 OPEN, 3 any other command
  bool in_comment_ = false;
};

}  // namespace tbk
