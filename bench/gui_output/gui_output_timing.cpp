// The time a run writing many output lines takes through the desktop application's bridge
// (worker thread, batches to the GUI thread, the output window appending them, offscreen),
// beside the same command file through tarbek-run (bench/gui_output/run.sh sets the two side
// by side). Prints "lines seconds window-seconds": the last is the time the output window spent
// taking the lines in, on the GUI thread.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gui/shell/engine_bridge.h"
#include "gui/shell/output_window.h"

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

// Forwards to the output window and adds up the time it takes.
class TimedWindow : public tbk::RunDocument {
 public:
  explicit TimedWindow(tbk::COutputEditorDocument& window) : window_(window) {}
  bool IsOutputDocument() const override { return true; }
  void AppendOutputLines(const std::vector<tbk::OutputLine>& lines) override {
    const auto start = std::chrono::steady_clock::now();
    window_.AppendOutputLines(lines);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  void AppendTraceLines(const std::vector<std::string>& lines) override {
    window_.AppendTraceLines(lines);
  }
  void SetStatusText(const std::string& text) override { window_.SetStatusText(text); }
  double seconds = 0;

 private:
  tbk::COutputEditorDocument& window_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_output_timing FILE.tbk [--bridge-only]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const bool bridge_only = argc > 2 && std::string(argv[2]) == "--bridge-only";
  tbk::COutputEditorDocument output;
  TimedWindow timed(output);
  CountingDocument counting;
  tbk::CEngineBridge bridge;
  YesBoxes boxes;
  if (bridge_only)
    bridge.SetOutputDocument(&counting);
  else
    bridge.SetOutputDocument(&timed);
  bridge.SetBoxes(&boxes);
  bridge.InitEngine(tbk::CDataArea::kDefaultCells);
  const auto start = std::chrono::steady_clock::now();
  bridge.RunCommandsAndWait(text.str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d %.3f %.3f\n", bridge_only ? counting.count : output.document()->blockCount(),
              seconds, timed.seconds);
  return 0;
}
