// A test bridge that records everything the engine sends through the engine bridge:
// window lines with their styles, trace lines, status texts, message boxes, questions and
// progress calls. Constructing one installs it; destroying it puts the previous bridge back.
// It is part of the test support library that every engine test executable links.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_bridge.h"

namespace tbk::testing {

struct RecordedLine {
  std::string text;
  int style;
};

class RecordingBridge : public EngineBridge {
 public:
  RecordingBridge();
  ~RecordingBridge() override;
  RecordingBridge(const RecordingBridge&) = delete;
  RecordingBridge& operator=(const RecordingBridge&) = delete;

  void WriteOutputText(std::string_view text, int style) override;
  void WriteTraceText(std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void ShowInfoMessage(std::string_view text) override;
  void ShowErrorMessage(std::string_view text) override;
  char AskYesNo(std::string_view text) override;
  int AskFileName(std::string_view initial, std::string& path) override;
  void AdvanceRunPosition(int first, int last, int& done) override;
  void StartProgressBar(int n) override;
  void StepProgressBar() override;
  void HideProgressBar() override;
  void HandOverPlot(std::unique_ptr<CPlotRequest> request) override;
  bool HasProjectWindow() const override { return project_window; }

  // The window lines' texts with trailing blanks removed (as the window shows them).
  std::vector<std::string> OutputTexts() const;
  // Forgets everything recorded so far.
  void Clear();

  std::vector<RecordedLine> output;
  std::vector<std::string> trace;
  std::vector<std::string> status;
  std::vector<std::string> info_boxes;
  std::vector<std::string> error_boxes;
  std::vector<std::string> questions;
  char yes_no_answer = 'N';      // what AskYesNo answers
  int file_dialog_result = 0;    // what AskFileName returns (1 = confirmed)
  std::string file_dialog_path;  // the path it gives when confirmed
  int progress_range = -1;       // the last StartProgressBar
  int progress_steps = 0;
  int progress_hides = 0;
  std::vector<CPlotRequest> plots;  // every plot handed over, in order
  // Whether it answers as the desktop application, with a project window (true), or as the
  // batch runner (false).
  bool project_window = true;

 private:
  EngineBridge* previous_;
};

}  // namespace tbk::testing
