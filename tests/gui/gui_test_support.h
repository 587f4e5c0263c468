// What every desktop test shares: the test environment (offscreen platform, DejaVu Sans, the
// settings and temporary files in the test's own folder under the build folder), and scripted
// receivers of the bridge: a run document that records its lines, a frame that counts its
// notifications, and boxes answered from a script.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/bridge/run_receivers.h"

class QWidget;

namespace tbk::testing {

// Creates the test's folders (CTest points the settings and temporary files there; the user's
// data folder is pointed there too) and fixes the font. Call from initTestCase.
void PrepareGuiTestEnvironment();

// Answers the next modal dialog: once a modal window is up, answer is called with it (from
// the event loop, while the dialog's exec runs); answer returns false to be asked again.
void AnswerModalDialog(std::function<bool(QWidget*)> answer);

// A PDF file read back: its pages and the drawing operators of its content (every compressed
// stream inflated), to count what was drawn.
struct PdfFile {
  int pages = 0;
  QByteArray content;
  int Count(const char* op) const { return static_cast<int>(content.count(op)); }
};
PdfFile ReadPdf(const QString& path);

class RecordingDocument : public RunDocument {
 public:
  explicit RecordingDocument(bool output_document = true) : output_(output_document) {}
  bool IsOutputDocument() const override { return output_; }
  void AppendOutputLines(const std::vector<OutputLine>& lines) override;
  void AppendTraceLines(const std::vector<std::string>& lines) override;
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void StartProgress(int n) override { events.push_back("progress " + std::to_string(n)); }
  void StepProgress() override { events.push_back("step"); }
  void HideProgress() override { events.push_back("hide"); }
  void BeginIterations(const std::string& header) override { events.push_back(header); }

  std::vector<OutputLine> lines;
  std::vector<std::string> trace;
  std::vector<std::string> status;
  std::vector<std::string> events;
  int batches = 0;
  std::function<void()> on_batch;  // runs after each batch (a test's hook)

 private:
  bool output_;
};

class CountingFrame : public RunNotifications {
 public:
  void OnRunStarted(bool async) override { started.push_back(async); }
  void OnRunFinished() override { ++run_done; }
  void OnAllRunsFinished() override { ++all_done; }
  void OnPlotRequest(std::unique_ptr<CPlotRequest> request) override {
    if (request) ++plots;
  }
  std::vector<bool> started;
  int run_done = 0;
  int all_done = 0;
  int plots = 0;
};

struct ShownBox {
  BoxKind kind;
  std::string text;
};

class ScriptedBoxes : public BridgeBoxes {
 public:
  void Show(BoxKind kind, const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  bool AskOpenFileName(const std::string& initial, std::string& path) override;

  std::vector<ShownBox> shown;
  std::deque<bool> answers;       // the next answers to questions (No when empty)
  std::deque<std::string> files;  // the next files chosen ("" cancels; cancelled when empty)
  std::function<void()> on_box;   // runs inside every box, question and file dialog
};

// An engine bridge of the test's own (no other thread), its output recorded and its boxes
// scripted, the engine started with room for cells values.
struct BridgeRig {
  RecordingDocument document;
  ScriptedBoxes boxes;
  CEngineBridge bridge;
  explicit BridgeRig(std::int64_t cells);
  // Runs text; fails the test when the engine showed an error box or answered an error.
  void Run(const std::string& text);
};

// The desktop tests are one program: each test file registers its test class under the
// file's name (TBK_GUI_TEST at the end of the file), and the program runs the class its first
// argument names ("grid_view_test"), with Qt Test's own options after it.
using GuiTestFactory = std::unique_ptr<QObject> (*)();
bool RegisterGuiTest(const char* source_file, GuiTestFactory make);

}  // namespace tbk::testing

#define TBK_GUI_TEST(TestClass)                                                          \
  [[maybe_unused]] const bool tbk_gui_test_registered = ::tbk::testing::RegisterGuiTest( \
      __FILE__, []() -> std::unique_ptr<QObject> { return std::make_unique<TestClass>(); })
