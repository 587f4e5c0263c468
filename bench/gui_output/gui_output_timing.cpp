// The time a run writing many output lines takes through the desktop application's bridge
// (worker thread, batches to the GUI thread, the output window appending them, offscreen),
// beside the same command file through tarbek-run (bench/gui_output/run.sh sets the two side
// by side). Prints "lines seconds".
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "gui/shell/engine_bridge.h"
#include "gui/shell/output_window.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_output_timing FILE.tbk\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  tbk::COutputEditorDocument output;
  tbk::CEngineBridge bridge;
  bridge.SetOutputDocument(&output);
  bridge.InitEngine(tbk::CDataArea::kDefaultCells);
  const auto start = std::chrono::steady_clock::now();
  bridge.RunCommandsAndWait(text.str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d %.3f\n", output.document()->blockCount(), seconds);
  return 0;
}
