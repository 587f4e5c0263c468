/*
 * Sets up the folders and font of the desktop tests, answers modal dialogs from the event loop,
 * reads PDF files back and records what the bridge reports. Answers to questions and file dialogs
 * come from the front of queues that a test fills; each box is recorded first, then its hook runs,
 * then the answer is taken, so a hook can still queue one. BridgeRig connects its recorders to the
 * bridge before it starts the engine, and its Run judges a run by the boxes added and by the error
 * code.
 */
#include "tests/gui/gui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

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

// Returns at once, so it must be called before the code that opens the dialog.
void AnswerModalDialog(std::function<bool(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer = std::move(answer)] {
    QWidget* dialog = QApplication::activeModalWidget();
    // Ten seconds without an answer: the test fails on what it finds, not by hanging.
    if ((dialog != nullptr && answer(dialog)) || ++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

PdfFile ReadPdf(const QString& path) {
  PdfFile pdf;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return pdf;
  const QByteArray bytes = file.readAll();
  // The newline keeps "/Type /Pages", the page tree's node, out of the count.
  pdf.pages = static_cast<int>(bytes.count("/Type /Page\n"));
  for (qsizetype at = bytes.indexOf("stream\n"); at >= 0; at = bytes.indexOf("stream\n", at)) {
    at += 7;
    const qsizetype end = bytes.indexOf("endstream", at);
    if (end < 0) break;
    // qUncompress takes the zlib data behind its expected size (big-endian); it grows the
    // buffer when the guess is short.
    QByteArray packed(4, '\0');
    // For 100 packed bytes the guess is 1824 (0x720), written as the bytes 0, 0, 7, 0x20.
    const quint32 guess = static_cast<quint32>((end - at) * 8 + 1024);
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<char>((guess >> (24 - 8 * i)) & 0xff);
    packed += bytes.mid(at, end - at);
    pdf.content += qUncompress(packed);
    // Steps over the nine letters of "endstream", whose own tail would otherwise be found as the
    // next "stream\n".
    at = end + 9;
  }
  return pdf;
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

BridgeRig::BridgeRig(std::int64_t cells) {
  bridge.SetOutputDocument(&document);
  bridge.SetBoxes(&boxes);
  bridge.SetThreadsUsed(false);
  bridge.InitEngine(cells);
}

void BridgeRig::Run(const std::string& text) {
  // Only boxes added by this run count. QFAIL and QCOMPARE return from Run alone; the test that
  // called it goes on.
  const std::size_t boxes_before = boxes.shown.size();
  const int error = bridge.RunCommandsAndWait(text);
  if (boxes.shown.size() != boxes_before) QFAIL(boxes.shown.back().text.c_str());
  QCOMPARE(error, 0);
}

}  // namespace tbk::testing
