// The output window: for now a read-only text window that appends each line the engine
// writes (the full output window with its styles and status view replaces it in place). It
// is the default run document of the engine bridge.
#pragma once

#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "gui/shell/run_receivers.h"

namespace tbk {

class COutputEditorDocument : public QPlainTextEdit, public RunDocument {
 public:
  explicit COutputEditorDocument(QWidget* parent = nullptr);

  bool IsOutputDocument() const override { return true; }
  void AppendOutputLines(const std::vector<OutputLine>& lines) override;
  void AppendTraceLines(const std::vector<std::string>& lines) override;
  void SetStatusText(const std::string& text) override { status_text_ = text; }

  const std::string& status_text() const { return status_text_; }
  const std::vector<std::string>& trace() const { return trace_; }
  void set_scroll_to_end(bool on) { scroll_to_end_ = on; }

 private:
  std::string status_text_;
  std::vector<std::string> trace_;
  bool scroll_to_end_ = true;
};

}  // namespace tbk
