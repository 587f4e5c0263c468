// The temporary file beside the target and its rename over the target (replacing_file.h).
#include "platform/recio/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tbk::recio {
namespace {

// The process's umask, read without changing it (another thread may be creating a file).
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// The permissions of the file that replaces target: those of the regular file it replaces,
// else those of a new file.
mode_t ReplacementMode(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

// Copies the bytes of the file at from to the descriptor to, then goes back to its start.
bool CopyInto(const std::string& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) return errno == ENOENT;
  char block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, block + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  const int saved = errno;
  ::close(in);
  errno = saved;
  return ok && ::lseek(to, 0, SEEK_SET) == 0;
}

}  // namespace

bool ReplacesByRenaming(std::string_view path) {
  const std::string name(path);
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return true;
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode)) return false;
  if (::stat(name.c_str(), &st) != 0) return true;  // a link to nothing
  return S_ISREG(st.st_mode);
}

ReplacingFile::~ReplacingFile() {
  Abandon();
}

bool ReplacingFile::Begin(std::string_view target, const char* mode, bool keep_contents) {
  Abandon();
  target_ = std::string(target);
  const std::size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // The temporary name stays within the system's limit on a name (255 bytes).
  if (base.size() > 200) base.resize(200);
  std::string pattern = folder + "." + base + ".tbk-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return false;
  temporary_ = pattern;
  if (keep_contents && !CopyInto(target_, fd)) {
    const int saved = errno;
    ::close(fd);
    Abandon();
    errno = saved;
    return false;
  }
  stream_ = ::fdopen(fd, mode);
  if (stream_ == nullptr) {
    const int saved = errno;
    ::close(fd);
    Abandon();
    errno = saved;
    return false;
  }
  close_failed_ = false;
  return true;
}

bool ReplacingFile::CloseStream() {
  if (stream_ != nullptr) {
    if (std::fclose(stream_) != 0) {
      close_failed_ = true;
      close_error_ = errno != 0 ? errno : EIO;
    }
    stream_ = nullptr;
  }
  if (close_failed_) errno = close_error_;
  return !close_failed_;
}

bool ReplacingFile::Commit(bool on_disk) {
  if (!active()) {
    errno = EINVAL;
    return false;
  }
  bool ok = CloseStream();
  int error = ok ? 0 : errno;
  if (ok) ::chmod(temporary_.c_str(), ReplacementMode(target_));
  // The sync keeps a crash from leaving the target renamed to a file whose bytes never reached
  // the disk; only a file that stands at the target has contents such a crash could lose.
  if (ok && on_disk && ReplacesExistingFile()) {
    const int fd = ::open(temporary_.c_str(), O_RDONLY);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (!ok) error = errno;
    if (fd >= 0) ::close(fd);
  }
  if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    Abandon();
    errno = error;
    return false;
  }
  temporary_.clear();
  return true;
}

bool ReplacingFile::ReplacesExistingFile() const {
  struct stat st {};
  return ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReplacingFile::Abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());  // the file Begin made, never the target
  temporary_.clear();
  close_failed_ = false;
}

std::string WriteWholeFile(std::string_view path, std::string_view bytes) {
  if (!ReplacesByRenaming(path)) {
    std::FILE* f = std::fopen(std::string(path).c_str(), "wb");
    if (f == nullptr) return std::strerror(errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int error = written ? 0 : errno;
    if (std::fclose(f) != 0 || !written) return std::strerror(error != 0 ? error : errno);
    return "";
  }
  ReplacingFile file;
  if (!file.Begin(path, "wb")) return std::strerror(errno);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    const int error = errno != 0 ? errno : EIO;
    file.Abandon();
    return std::strerror(error);
  }
  if (!file.Commit()) return std::strerror(errno);
  return "";
}

}  // namespace tbk::recio
