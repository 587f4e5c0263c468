// The recording test bridge (see recording_bridge.h).
#include "tests/support/recording_bridge.h"

#include <utility>

namespace tbk::testing {

RecordingBridge::RecordingBridge() : previous_(SetEngineBridge(this)) {}

RecordingBridge::~RecordingBridge() {
  SetEngineBridge(previous_);
}

void RecordingBridge::WriteOutputText(std::string_view text, int style) {
  output.push_back({std::string(text), style});
}
void RecordingBridge::WriteTraceText(std::string_view text) {
  trace.emplace_back(text);
}
void RecordingBridge::SetStatusText(std::string_view text) {
  status.emplace_back(text);
}
void RecordingBridge::ShowInfoMessage(std::string_view text) {
  info_boxes.emplace_back(text);
}
void RecordingBridge::ShowErrorMessage(std::string_view text) {
  error_boxes.emplace_back(text);
}
void RecordingBridge::HandOverPlot(std::unique_ptr<CPlotRequest> request) {
  if (request != nullptr) plots.push_back(std::move(*request));
}
char RecordingBridge::AskYesNo(std::string_view text) {
  questions.emplace_back(text);
  return yes_no_answer;
}
int RecordingBridge::AskFileName(std::string_view initial, std::string& path) {
  questions.emplace_back(initial);
  if (file_dialog_result == 1) path = file_dialog_path;
  return file_dialog_result;
}
void RecordingBridge::AdvanceRunPosition(int, int, int& done) {
  done = 0;
}
void RecordingBridge::StartProgressBar(int n) {
  progress_range = n;
}
void RecordingBridge::StepProgressBar() {
  ++progress_steps;
}
void RecordingBridge::HideProgressBar() {
  ++progress_hides;
}

std::vector<std::string> RecordingBridge::OutputTexts() const {
  std::vector<std::string> texts;
  for (const auto& line : output) {
    std::string t = line.text;
    t.erase(t.find_last_not_of(' ') + 1);
    texts.push_back(t);
  }
  return texts;
}

void RecordingBridge::Clear() {
  output.clear();
  trace.clear();
  status.clear();
  info_boxes.clear();
  error_boxes.clear();
  questions.clear();
  progress_range = -1;
  progress_steps = 0;
  progress_hides = 0;
  plots.clear();
}

}  // namespace tbk::testing
