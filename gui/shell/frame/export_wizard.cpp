/*
 * Lets the user mark variables in a list and turns the marks into the variable part of an EXPORT
 * command. A selection change goes from the page through set_wizard_buttons to the wizard, which
 * enables or disables Finish; Finish has the page store its result before the dialog is accepted.
 * The page outlives the wizard, which borrows it in its constructor and detaches it in its
 * destructor.
 */
#include "gui/shell/frame/export_wizard.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "fsrc/core/engine_bridge.h"
#include "gui/shell/bridge/command_text.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"

namespace tbk {

CExportVariablesPage::CExportVariablesPage(CDataArea& data)
    : CTabPageEx(res::kDialogExportVariables), data_(data) {}

void CExportVariablesPage::OnInitDialog() {
  list_ = DialogControl<QListWidget>(*this, res::kListExportVariables);
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  for (int v = 1; v <= data_.GetVariableCount(); ++v)
    list_->addItem(QString::fromStdString(data_.GetVariableName(v)));
  list_->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
  list_->clearSelection();
  // Connected after the list is filled and cleared, so setting up does not run it.
  QObject::connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    if (!selecting_all_) all_marked_ = false;
    UpdateWizardButtons();
  });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonExportSelectAll),
                   &QPushButton::clicked, this, [this] { SelectAll(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonExportSelectNone),
                   &QPushButton::clicked, this, [this] { SelectNone(); });
  all_marked_ = false;
}

void CExportVariablesPage::SelectAll() {
  selecting_all_ = true;
  list_->selectAll();
  selecting_all_ = false;
  // Set here and not by the signal, since selectAll sends none when the items were already
  // selected one by one.
  all_marked_ = true;
  UpdateWizardButtons();
}

void CExportVariablesPage::SelectNone() {
  list_->clearSelection();
  UpdateWizardButtons();
}

// With A, B and C listed, clicking C and then A gives "A,C"; marking all three by hand gives
// "A,B,C", not "*".
QString CExportVariablesPage::ComposeResult() const {
  if (all_marked_) return "*";
  QStringList names;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) names << list_->item(i)->text();
  return names.join(',');
}

void CExportVariablesPage::UpdateWizardButtons() {
  if (set_wizard_buttons) set_wizard_buttons(!list_->selectedItems().isEmpty());
}

bool CExportVariablesPage::OnSetActive() {
  // Drops only the mark: rows still selected are then composed name by name.
  all_marked_ = false;
  UpdateWizardButtons();
  return true;
}

void CExportVariablesPage::OnWizardFinish() {
  result_ = ComposeResult();
}

CExportWizard::CExportWizard(CExportVariablesPage& page, QWidget* parent)
    : QDialog(parent), page_(page) {
  setWindowTitle(page.GetCaption());
  page_.Create(this);
  page_.setFixedSize(page_.size());
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  back_ = new QPushButton("< &Back", this);
  finish_ = new QPushButton("&Finish", this);
  cancel_ = new QPushButton("Cancel", this);
  // Push buttons in a QDialog are auto-default, so Enter would press the focused one; with that
  // off, these three leave Enter to Finish.
  for (QPushButton* b : {back_, finish_, cancel_}) b->setAutoDefault(false);
  finish_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(back_);
  buttons->addWidget(finish_);
  buttons->addSpacing(8);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(&page_);
  layout->addWidget(line);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  QObject::connect(back_, &QPushButton::clicked, this, [this] { done(kWizardBack); });
  QObject::connect(finish_, &QPushButton::clicked, this, [this] {
    if (!finish_->isEnabled()) return;
    page_.OnWizardFinish();
    accept();
  });
  QObject::connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Set before OnSetActive, whose call through it gives Finish its first state.
  page_.set_wizard_buttons = [this](bool finish) { SetWizardButtons(finish); };
  page_.OnSetActive();
}

// The callback captures this wizard, so it is cleared first. The page must lose its parent before
// QDialog's destructor runs, which would delete it as a child.
CExportWizard::~CExportWizard() {
  page_.set_wizard_buttons = nullptr;
  page_.hide();
  page_.setParent(nullptr);
}

void CExportWizard::SetWizardButtons(bool finish) {
  back_->setEnabled(true);
  finish_->setEnabled(finish);
}

QString ExportCommandText(const QString& variables, const QString& path) {
  return "EXPORT;" + variables + ";File=" + QuotedPath(path) + "$";
}

}  // namespace tbk
