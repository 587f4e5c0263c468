// CMyEditView: the base of every text window (the command editor, the output window's text, the
// procedure editor, the calculator). Plain text with character formats on QPlainTextEdit, so
// very long outputs stay fast, plus: a read-only switch that also blocks typing, the default
// format from the editor font, the line pane "Ln %d/%d", a right-button menu chosen by the
// derived class, Cut, Paste, Clear and Clear All with their enablers, printing one page at a
// time under a two-line header and a rule, print preview with the margins drawn, the view's own
// printer and page set-up, and the modeless Go To dialog.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <vector>

#include "gui/shell/editors/page_setup.h"

class QPrinter;

namespace tbk {

struct AppSettings;

// The two header lines of a printed page.
struct PageHeader {
  QString title;  // line 1, left: the document's title
  QString page;   // line 1, right: "Page %d", counted from the first page printed
  QString date;   // line 2, left: "%A, %#d %B %Y"
  QString time;   // line 2, right: "%#I:%M:%S %p"
};

// The header of page `page` of a print that starts at `first_page`, printed at `now`.
PageHeader MakePageHeader(const QString& title, int page, int first_page, const QDateTime& now);

// The line pane's text: "Ln %d/%d".
QString LineIndicatorText(int line, int count);

// The text of a command of res/commands.h ("" when it has none).
QString CommandText(int id);

class CMyEditView : public QPlainTextEdit {
 public:
  // settings: the editor font and options (nullptr: the system's fixed-pitch font).
  explicit CMyEditView(QWidget* parent = nullptr, const AppSettings* settings = nullptr);
  ~CMyEditView() override;

  // 1: no typing, and Cut, Paste, Clear and Clear All disabled (a derived view may still
  // change the text through its own commands).
  void SetReadOnly(int flag);
  int read_only() const { return read_only_; }
  // The font of the text; the default character format is the font's, without effects.
  void SetDefaultFont(const QFont& font);
  const QTextCharFormat& default_format() const { return default_format_; }

  // The 1-based line of the caret and the number of lines.
  int CaretLine() const;
  int LineCount() const;
  // Writes "Ln %d/%d" into the main window's line pane (status pane 59043), when it has one.
  void UpdateLineIndicator();

  // The menu resource whose entries make the right-button menu; 0: none.
  virtual int GetPopupMenuId() const { return 0; }
  // The right-button menu with each entry's enabler applied, or nullptr when there is none.
  std::unique_ptr<QMenu> CreatePopupMenu(QWidget* parent = nullptr);

  // The commands the view serves: whether it serves id, whether id is enabled now, and
  // running it (only when enabled).
  virtual bool HandlesCommand(int id) const;
  virtual bool IsCommandEnabled(int id) const;
  virtual void OnCommand(int id);
  // The text a command's menu entry shows now (the command table's by default).
  virtual QString CommandLabel(int id) const { return CommandText(id); }
  // Runs id when the view serves it and it is enabled; true when it ran.
  bool RunCommand(int id);

  // Selects line n (1-based) without its line break; past the last line: the last line.
  void GoToLine(int n);

  // Printing. The title printed in the header (the window's title without its modified mark).
  virtual QString DocumentTitle() const;
  // Prints the pages of the printer's range (all pages when it has none) one at a time, each
  // under its header and rule; in a preview the margins are drawn too. Returns the headers.
  std::vector<PageHeader> PrintPages(QPrinter& printer, bool preview = false);
  // The headers of the pages the last print or preview drew.
  const std::vector<PageHeader>& printed_headers() const { return printed_headers_; }
  // The view's own printer (made from the default printer when first asked for).
  QPrinter& printer();
  PageSetupValues& page_setup() { return page_setup_; }
  // The clock of the header's date and time (tests give a fixed one).
  void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
  // The page set-up dialog in the locale's units; true when the user confirmed it.
  bool OnFilePageSetup();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  virtual void OnCut();
  virtual void OnClear();
  void OnClearAll();
  void OnPaste();
  void OnGoTo();
  void OnFilePrint();
  void OnFilePrintPreview();

 private:
  void PreparePrinter(QPrinter& printer) const;

  int read_only_ = 0;
  QTextCharFormat default_format_;
  PageSetupValues page_setup_;
  std::unique_ptr<QPrinter> printer_;
  std::vector<PageHeader> printed_headers_;
  std::function<QDateTime()> clock_;
};

// The view that Go To works on: the active window's text view in the main window's
// multiple-document area, or nullptr.
CMyEditView* ActiveEditView(QWidget* main_window);

// "Go To" (template 523): modeless, deletes itself when closed; it works on whichever text
// view is active when it is activated or its button is pressed.
class CGoToLineDlg : public QDialog {
 public:
  // active_view: finds the view to work on (ActiveEditView of the parent by default).
  explicit CGoToLineDlg(QWidget* main_window, std::function<CMyEditView*()> active_view = {});
  // On activation: the line controls are enabled and show the caret's line when a text view is
  // active, disabled otherwise.
  void OnActivate();
  // "Go To": checks the number (a box tells the range) and selects that line.
  void OnGoTo();
  void reject() override;
  // The box of a number out of range (tests replace it).
  std::function<void(const QString& text)> show_box;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::function<CMyEditView*()> active_view_;
};

}  // namespace tbk
