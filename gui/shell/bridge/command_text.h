// Small helpers for the command text that the windows compose: an owned text that grows by
// appending, and the rule for paths put into a command. A path goes into a command in double
// quotes, and the command ends at the first "$": a path holding '"' or '$' would end the
// quoted path or the command early, so such a path is refused (the window shows
// PathRefusedText in a box and runs nothing).
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <utility>

namespace tbk {

// An owned, terminated text used to build command text piece by piece.
class CCharString {
 public:
  CCharString() = default;
  CCharString(const char* text);  // NOLINT(google-explicit-constructor): reads like a literal
  explicit CCharString(std::string text) : text_(std::move(text)) {}
  explicit CCharString(const QString& text) : text_(text.toStdString()) {}

  // The text followed by text.
  void Append(const char* text) { text_.append(text != nullptr ? text : ""); }
  void Append(std::string_view text) { text_.append(text); }
  void Append(const QString& text) { text_.append(text.toStdString()); }
  // A new text: this text followed by other's.
  CCharString Concat(const CCharString& other) const;

  const char* c_str() const { return text_.c_str(); }
  const std::string& str() const { return text_; }
  QString ToQString() const { return QString::fromStdString(text_); }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

// false when path holds '"' or '$' (they would end the quoted path or the command early) or
// ';' (the command reader would take the rest for an option and upper-case it).
bool PathFitsCommand(const QString& path);

// The box text for a path that PathFitsCommand refused.
QString PathRefusedText(const QString& path);

// path in double quotes (check PathFitsCommand first).
QString QuotedPath(const QString& path);

}  // namespace tbk
