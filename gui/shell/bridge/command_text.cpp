// The command-text helpers: the owned text and the path rule.
#include "gui/shell/bridge/command_text.h"

namespace tbk {

CCharString::CCharString(const char* text) : text_(text != nullptr ? text : "") {}

CCharString CCharString::Concat(const CCharString& other) const {
  return CCharString(text_ + other.text_);
}

bool PathFitsCommand(const QString& path) {
  // A ';' inside the quotes would still start a new option for the command reader, which
  // then upper-cases the rest of the name: the file would be written under another name.
  return !path.contains(QLatin1Char('"')) && !path.contains(QLatin1Char('$')) &&
         !path.contains(QLatin1Char(';'));
}

QString PathRefusedText(const QString& path) {
  return QStringLiteral(
             "The path\n%1\ncannot be put into a command: it holds a double quote, a semicolon or "
             "a dollar sign.")
      .arg(path);
}

QString QuotedPath(const QString& path) {
  return QLatin1Char('"') + path + QLatin1Char('"');
}

}  // namespace tbk
