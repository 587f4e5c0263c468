// The Model dialog: one command's pages as tabs, "Run", "Cancel" and "?". Every page's window
// is made when the dialog is, so that the command can read all of them. Run validates the page
// shown, composes the command's text wrapped at 75 characters, brings the output window
// forward when the user's option says so, runs the text synchronously and closes only when the
// engine reported no error: after an engine error, or while the engine is busy, the dialog
// stays open with every input as it was.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

namespace tbk {

class CCommand;
class CEngineBridge;
class CTabCtrlEx;

struct ModelDialogServices {
  CEngineBridge* bridge = nullptr;
  // The execution option "Bring output window to front", and how the output window comes.
  bool bring_output_to_front = false;
  std::function<void()> show_output_window;
  // The box of a request this version cannot serve (help); the shared box when empty.
  std::function<void(const QString& text)> show_not_available;
};

class CModelDlg : public QDialog {
 public:
  // command: not owned; it outlives the dialog.
  CModelDlg(CCommand* command, ModelDialogServices services, QWidget* parent = nullptr);
  // The dialog owns command (the Model menu's dialogs).
  CModelDlg(std::unique_ptr<CCommand> command, ModelDialogServices services,
            QWidget* parent = nullptr);
  ~CModelDlg() override;

  // "Run".
  void accept() override;
  // "?": the command's help (enabled only when it has a help context).
  void OnHelp();

  CCommand& command() const { return *command_; }
  CTabCtrlEx& tab_control() const { return *tabs_; }
  // The text the last Run composed, and what its run returned (0 no error, 1 an engine
  // error, kRunNotStarted nothing ran; -2 before any run).
  const QString& last_text() const { return last_text_; }
  int last_result() const { return last_result_; }

 private:
  void OnInitDialog();

  std::unique_ptr<CCommand> owned_;
  CCommand* command_;
  ModelDialogServices services_;
  CTabCtrlEx* tabs_ = nullptr;
  QString last_text_;
  int last_result_ = -2;
};

}  // namespace tbk
