// The time the desktop application's output window takes for many lines, offscreen.
//
//   gui_output_timing FILE.tbk [--bridge-only|--plain-window]
//     runs the command file through the bridge (worker thread, batches to the GUI thread, the
//     output window appending them); --bridge-only counts the lines instead of showing them,
//     --plain-window shows them in a window that appends plain text only (the first output
//     window, whose status calls did nothing).
//     bench/gui_output/run.sh sets it beside tarbek-run on the same file.
//   gui_output_timing --styled N [--plain-window]
//     appends N lines whose styles change from line to line (0 to 6 in turn) in batches of
//     5,000, as the bridge delivers them, to the output window; --plain-window to a window that
//     appends each batch as one plain text (the first output window, without styles).
// Prints "lines seconds".
#include <QApplication>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/app_settings.h"
#include "gui/shell/output/output_window.h"

namespace {

// The list's question ("Are you sure? ...") is answered yes, as tarbek-run's --yes does.
class YesBoxes : public tbk::BridgeBoxes {
 public:
  void Show(tbk::BoxKind, const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  bool AskOpenFileName(const std::string&, std::string&) override { return false; }
};

// --bridge-only: the lines are counted, not shown (the bridge's own share of the time).
class CountingDocument : public tbk::RunDocument {
 public:
  bool IsOutputDocument() const override { return true; }
  void AppendOutputLines(const std::vector<tbk::OutputLine>& lines) override {
    count += static_cast<int>(lines.size());
  }
  int count = 0;
};

// The first output window: one plain insertion per batch, no styles.
class PlainWindow : public QPlainTextEdit {
 public:
  PlainWindow() {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
  }
  void AppendOutputLines(const std::vector<tbk::OutputLine>& lines) {
    QString block;
    for (const tbk::OutputLine& line : lines) {
      if (!block.isEmpty()) block += '\n';
      block += QString::fromStdString(line.text);
    }
    appendPlainText(block);
  }
};

// The first output window as the bridge's run document (its status calls did nothing).
class PlainDocument : public tbk::RunDocument {
 public:
  bool IsOutputDocument() const override { return true; }
  void AppendOutputLines(const std::vector<tbk::OutputLine>& lines) override {
    window.AppendOutputLines(lines);
  }
  PlainWindow window;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int RunFile(const char* path, const std::string& mode, tbk::COutputEditorDocument& output) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  CountingDocument counting;
  PlainDocument plain;
  tbk::CEngineBridge bridge;
  YesBoxes boxes;
  const bool bridge_only = mode == "--bridge-only";
  if (bridge_only)
    bridge.SetOutputDocument(&counting);
  else if (mode == "--plain-window")
    bridge.SetOutputDocument(&plain);
  else
    bridge.SetOutputDocument(&output);
  bridge.SetBoxes(&boxes);
  bridge.InitEngine(tbk::CDataArea::kDefaultCells);
  const auto start = std::chrono::steady_clock::now();
  bridge.RunCommandsAndWait(text.str());
  const double seconds = Seconds(start);
  const int lines = bridge_only                ? counting.count
                    : mode == "--plain-window" ? plain.window.blockCount()
                                               : output.view()->blockCount() - 1;
  std::printf("%d %.3f\n", lines, seconds);
  return 0;
}

template <class Window>
int RunStyled(int n, Window& window) {
  constexpr int kBatch = 5000;
  std::vector<tbk::OutputLine> batch;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    batch.push_back(
        {"    " + std::to_string(i) + "     1.2345678     0.0012345     12.345", i % 7});
    if (static_cast<int>(batch.size()) == kBatch || i + 1 == n) {
      window.AppendOutputLines(batch);
      batch.clear();
      QApplication::processEvents();
    }
  }
  std::printf("%d %.3f\n", n, Seconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: gui_output_timing FILE.tbk [--bridge-only|--plain-window]\n"
                 "       gui_output_timing --styled N [--plain-window]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tbk::AppSettings settings;
  QMdiArea client;
  client.resize(900, 600);
  client.show();
  tbk::COutputEditorDocument* output = tbk::COutputEditorWnd::Create(client, settings);
  output->frame().show();
  const std::string first = argv[1];
  if (first == "--styled" && argc > 2) {
    const int n = std::atoi(argv[2]);
    if (argc > 3 && std::string(argv[3]) == "--plain-window") {
      PlainWindow plain;
      plain.resize(900, 400);
      plain.show();
      return RunStyled(n, plain);
    }
    return RunStyled(n, *output);
  }
  return RunFile(argv[1], argc > 2 ? argv[2] : "", *output);
}
