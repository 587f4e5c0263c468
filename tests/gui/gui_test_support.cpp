#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFont>

namespace tbk::testing {

void PrepareGuiTestEnvironment() {
  // Run by hand, without CTest's environment, the settings still stay out of the user's own.
  QString home = qEnvironmentVariable("TBK_GUI_TEST_HOME");
  if (home.isEmpty()) {
    home = QDir::tempPath() + QString("/tbk-gui-test-%1").arg(QCoreApplication::applicationPid());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
  }
  QDir().mkpath(home + "/config");
  QDir().mkpath(home + "/tmp");
  // Files the application keeps in the user's data folder (the trace file) stay here too.
  qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
  QDir().mkpath(home + "/data");
  QApplication::setFont(QFont("DejaVu Sans", 9));
}

void RecordingDocument::AppendOutputLines(const std::vector<OutputLine>& batch) {
  ++batches;
  lines.insert(lines.end(), batch.begin(), batch.end());
  if (on_batch) on_batch();
}

void RecordingDocument::AppendTraceLines(const std::vector<std::string>& batch) {
  trace.insert(trace.end(), batch.begin(), batch.end());
}

void ScriptedBoxes::Show(BoxKind kind, const std::string& text) {
  shown.push_back({kind, text});
  if (on_box) on_box();
}

bool ScriptedBoxes::AskYesNo(const std::string& text) {
  shown.push_back({BoxKind::kPlain, "?" + text});
  if (on_box) on_box();
  if (answers.empty()) return false;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

bool ScriptedBoxes::AskOpenFileName(const std::string& initial, std::string& path) {
  shown.push_back({BoxKind::kPlain, "open " + initial});
  if (on_box) on_box();
  if (files.empty()) return false;
  const std::string chosen = files.front();
  files.pop_front();
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

}  // namespace tbk::testing
