// CCommandBar: the one-line command entry docked in the main frame. Enter runs the text like
// a selection of the command editor (asynchronously, into the output window) and clears it;
// while a run is busy nothing runs and the text stays. Each command entered joins the list.
// The Delete key in the entry edits the entry (the frame's Edit > Clear does not take it); the
// "func" button is Insert > Command.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace tbk {

class CEngineBridge;
struct AppSettings;

class CCommandBar : public QToolBar {
 public:
  CCommandBar(CEngineBridge& bridge, AppSettings& settings, QWidget* parent);

  QComboBox* combo() { return combo_; }
  // What Enter does.
  void OnEnter();
  // Brings the output window forward (the frame sets it).
  std::function<void()> show_output_window;
  // The "func" button is enabled with Insert > Command and always inserts into this bar.
  void SetInsertCommandAction(QAction* action);
  // What the "func" button does: the Insert Command wizard's command into this bar.
  std::function<void()> insert_command;
  QToolButton* insert_button() { return insert_button_; }
  // Puts text in place of the entry's selection, the caret after it.
  void InsertAtCaret(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CEngineBridge& bridge_;
  AppSettings& settings_;
  QComboBox* combo_;
  QToolButton* insert_button_ = nullptr;
};

}  // namespace tbk
