/*
 * Assembles a tabbed dialog from one command's pages and, on Run, hands the command's text to the
 * engine. Both constructors end in OnInitDialog, which fills the tab control. accept stops early
 * when the shown page fails its check or when there is no bridge. The command is either borrowed
 * or held in owned_, and the code reaches it through command_ in both cases.
 */
#include "gui/shell/commands/model_dialog.h"

#include <QPushButton>

#include <utility>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/commands/command_builder.h"
#include "gui/shell/dialogs/dialog_lists.h"
#include "gui/shell/frame/resource_builder.h"
#include "gui/shell/frame/tab_control.h"
#include "res/command_builder_dialogs.h"

namespace tbk {

CModelDlg::CModelDlg(CCommand* command, ModelDialogServices services, QWidget* parent)
    : QDialog(parent), command_(command), services_(std::move(services)) {
  OnInitDialog();
}

// owned_ is declared before command_, so it is initialized first and owned_.get() already yields
// the moved-in command.
CModelDlg::CModelDlg(std::unique_ptr<CCommand> command, ModelDialogServices services,
                     QWidget* parent)
    : QDialog(parent),
      owned_(std::move(command)),
      command_(owned_.get()),
      services_(std::move(services)) {
  OnInitDialog();
}

CModelDlg::~CModelDlg() {
  // The pages are the command's members: they leave the tab control before the command goes.
  tabs_->RemoveAllPages();
}

void CModelDlg::OnInitDialog() {
  BuildDialog(*this, res::kDialogModel);
  tabs_ = new CTabCtrlEx(this);
  tabs_->setObjectName(QString::number(res::kTabModelPages));
  const int* r = res::kModelTabRect;
  tabs_->setGeometry(DialogUnitsToPixels(font(), r[0], r[1], r[2], r[3]));
  // Puts the tab control beneath its siblings, so that it does not cover the dialog's other
  // controls where they overlap.
  tabs_->lower();
  command_->SetEngine(services_.bridge);
  for (int i = 0; i < command_->GetPageCount(); ++i) tabs_->AddPage(command_->GetPage(i));
  setWindowTitle(command_->GetTitle());
  auto* help = DialogControl<QPushButton>(*this, res::kButtonBuilderHelp);
  help->setEnabled(command_->help_context_id() != -1);
  connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
}

void CModelDlg::accept() {
  const int shown = tabs_->GetCurSel();
  if (shown >= 0) {
    auto* page = static_cast<CCBPage*>(tabs_->GetPage(shown));
    if (!page->UpdateData(true)) return;
  }
  last_text_ = command_->WrapCommandText(75);
  if (services_.bring_output_to_front && services_.show_output_window)
    services_.show_output_window();
  // Without a bridge the text is still composed and kept in last_text_, but nothing runs and the
  // dialog stays open.
  if (services_.bridge == nullptr) return;
  last_result_ = services_.bridge->RunCommandsAndWait(last_text_.toStdString());
  if (last_result_ == 0) done(QDialog::Accepted);
}

// Public, so it tests the help context itself and does not rely on the disabled button.
void CModelDlg::OnHelp() {
  if (command_->help_context_id() == -1) return;
  // No help file comes with this version: the box says so.
  if (services_.show_not_available)
    services_.show_not_available(HelpNotAvailableText());
  else
    ShowNotAvailableBox(this, HelpNotAvailableText());
}

}  // namespace tbk
