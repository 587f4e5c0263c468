/*
 * Shows the engine's output as read-only text that grows by one append per batch, and keeps trace
 * lines apart in memory.
 */
#include "gui/shell/output_window.h"

#include <QScrollBar>
#include <QTextCursor>

namespace tbk {

COutputEditorDocument::COutputEditorDocument(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  setWindowTitle("Untitled Output");
  setObjectName("output");
}

void COutputEditorDocument::AppendOutputLines(const std::vector<OutputLine>& lines) {
  // One insertion per batch: the text layout is updated once.
  QString block;
  for (const OutputLine& line : lines) {
    if (!block.isEmpty()) block += '\n';
    block += QString::fromStdString(line.text);
  }
  // The scroll position is read before the append, which can move the view to the new end, and is
  // put back when following is off.
  QScrollBar* bar = verticalScrollBar();
  const int kept = bar->value();
  appendPlainText(block);
  if (!scroll_to_end_) bar->setValue(kept);
}

void COutputEditorDocument::AppendTraceLines(const std::vector<std::string>& lines) {
  trace_.insert(trace_.end(), lines.begin(), lines.end());
}

}  // namespace tbk
