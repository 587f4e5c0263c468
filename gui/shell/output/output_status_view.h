// The top pane of the output window: COutputStatusView2, a tab control with two pages. "Status"
// (COutputStatusPage) shows the command being run, the progress bar and the optimiser's display
// (iterations, function values, derivatives, changes, the line search's trial and step);
// "Trace" (COutputTracePage) collects the engine's trace lines, saved as the trace file when
// the output window closes. The bridge's status calls reach it on the GUI thread.
#pragma once

#include <QPlainTextEdit>
#include <QProgressBar>

#include <string>
#include <vector>

#include "gui/shell/bridge/run_receivers.h"
#include "gui/shell/frame/tab_control.h"

class QLabel;

namespace tbk {

struct AppSettings;

class COutputStatusPage : public CTabPageEx {
 public:
  COutputStatusPage();
  // The static of id, or nullptr.
  QLabel* Field(int id) const;
  QProgressBar* progress() const;
};

class COutputTracePage : public CTabPageEx {
 public:
  explicit COutputTracePage(const QFont& font);
  QPlainTextEdit* trace() const { return trace_; }

 protected:
  void OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont font_;
  QPlainTextEdit* trace_ = nullptr;
};

// The iteration display's texts for one record: which statics change and to what. Kinds
// outside 1 to 4 change nothing.
struct IterationTexts {
  std::vector<std::pair<int, QString>> fields;  // static id, text
};
IterationTexts IterationRecordTexts(const CIterationRecord& record);

class COutputStatusView2 : public QWidget {
 public:
  // settings: the tab shown first (output_Window_Tab) and the trace's font.
  explicit COutputStatusView2(AppSettings& settings, QWidget* parent = nullptr);
  ~COutputStatusView2() override;

  CTabCtrlEx& tab_control() { return *tabs_; }
  COutputStatusPage& status_page() { return status_; }
  COutputTracePage& trace_page() { return trace_; }

  void ShowIterationDisplay(bool show);
  void ShowProgressBar(bool show);
  QString GetTraceText() const;
  // Stores the current tab in output_Window_Tab and returns it.
  int StoreCurrentTab();

  // The bridge's eight calls.
  void OnProgressStart(int n);
  void OnProgressStep();
  // The steps taken since the start (the bar shows them to within a thousandth of its range).
  int progress_position() const { return progress_position_; }
  void OnProgressHide();
  void OnStatusText(const QString& text);
  void OnIterationBegin(const QString& header);
  void OnIterationEnd();
  void OnTraceLines(const std::vector<std::string>& lines);
  void OnIterationRecord(const CIterationRecord& record);

  // Select All (57642) and Clear (57632) of the trace: only while the Trace tab is current and
  // the trace has the focus.
  bool IsCommandEnabled(int id) const;
  void OnCommand(int id);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  AppSettings& settings_;
  CTabCtrlEx* tabs_ = nullptr;
  COutputStatusPage status_;
  COutputTracePage trace_;
  int progress_maximum_ = 0;
  int progress_position_ = 0;
  int progress_stride_ = 1;
};

}  // namespace tbk
