// The engine's dialog module in the desktop application: the dialogs that commands show
// themselves (CELL, ROWS, EXECUTE;Query), built from their definitions in res/dialogs.h (a
// title, a line of text, one edit control, OK and Cancel; each control's objectName is its
// id). The engine calls from its thread; every step runs on the GUI thread through the
// bridge, so the dialog is modal over the main frame while the engine waits.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "fsrc/core/engine_dialog.h"

namespace tbk {

class CEngineBridge;

class CEngineDialogModule : public DialogModule {
 public:
  // Installs itself (SetDialogModule) and puts the previous module back when it goes.
  CEngineDialogModule(CEngineBridge& bridge, QWidget*& parent);
  ~CEngineDialogModule() override;

  int InitializeDialog(int resource_id) override;
  void SetControlText(int control_id, std::string_view text) override;
  int RunDialogModal() override;
  std::string ControlText(int control_id) override;
  void ReleaseDialog() override;

  // When set, answers a dialog in place of the user (tests): returns the id of the button
  // that closes it.
  std::function<int(QDialog&)> answer;

 private:
  CEngineBridge& bridge_;
  QWidget*& parent_;
  std::unique_ptr<QDialog> dialog_;
  int ok_ = 0;
  int cancel_ = 0;
  DialogModule* previous_ = nullptr;
};

}  // namespace tbk
