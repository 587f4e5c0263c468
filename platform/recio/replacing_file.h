// Every file the engine and the runner write goes through ReplacingFile: the bytes are written
// to a temporary file in the target's folder, which is renamed over the target when it is
// complete. The target is therefore replaced by a whole file or not at all, and a symbolic
// link at the target's name is replaced by the new file: the file the link named is never
// written. A name that stands for a device or a pipe (/dev/null, /dev/stdout, a FIFO) is
// written in place, since it cannot be replaced.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tbk::recio {

// True when a write to path goes through a temporary file: the name is free, a regular file,
// or a symbolic link (whatever it names, a device excepted).
bool ReplacesByRenaming(std::string_view path);

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // An unfinished file is abandoned: its temporary file is removed, the target left alone.
  ~ReplacingFile();

  // Makes the temporary file beside target (empty, or with a copy of the target's bytes when
  // keep_contents and the target exists) and opens it as stream() in mode ("wb", "w+b", ...).
  // False with errno set when the folder takes no new file; nothing is then left behind.
  bool Begin(std::string_view target, const char* mode = "w+b", bool keep_contents = false);

  // Closes the stream when still open, gives the file the replaced file's permissions (or a
  // new file's under the umask) and renames it over the target; with on_disk its bytes are
  // pushed to the disk first when it replaces a regular file (a new name, or a symbolic link
  // there, loses nothing if a crash comes before the bytes reach the disk). False with errno
  // set: the temporary file is then removed and the target is as it was.
  bool Commit(bool on_disk = false);

  // True when a regular file stands at the target (not a symbolic link, not a new name).
  bool ReplacesExistingFile() const;

  // Closes and removes the temporary file; the target is left as it was.
  void Abandon();

  // Closes the stream (a writer that reopens the temporary file by name, such as a picture
  // library, calls this first); false with errno set when the close failed.
  bool CloseStream();

  bool active() const { return !temporary_.empty(); }
  std::FILE* stream() const { return stream_; }
  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }

 private:
  std::string target_, temporary_;
  std::FILE* stream_ = nullptr;
  bool close_failed_ = false;
  int close_error_ = 0;
};

// The whole of bytes written to path through a ReplacingFile (in place for a device); empty on
// success, else the system's reason.
std::string WriteWholeFile(std::string_view path, std::string_view bytes);

}  // namespace tbk::recio
