/*
 * A toolbar whose editable combo box sends the entered line to the engine when no run is in the
 * way, and keeps it in the drop-down list.
 */
#include "gui/shell/command_bar.h"

#include <QFontDatabase>
#include <QLineEdit>

#include "gui/shell/app_settings.h"
#include "gui/shell/engine_bridge.h"
#include "res/commands.h"

namespace tbk {

CCommandBar::CCommandBar(CEngineBridge& bridge, AppSettings& settings, QWidget* parent)
    : QToolBar("Command", parent), bridge_(bridge), settings_(settings), combo_(new QComboBox) {
  setObjectName(QString::number(res::kBarCommand));
  combo_->setObjectName(QString::number(res::kComboCommandBar));
  combo_->setEditable(true);
  // OnEnter adds the lines itself; Qt's own insertion would also add one refused during a run.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  combo_->setMinimumContentsLength(60);
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  addWidget(combo_);
  QObject::connect(combo_->lineEdit(), &QLineEdit::returnPressed, [this] { OnEnter(); });
}

void CCommandBar::OnEnter() {
  if (bridge_.IsBusy() || bridge_.IsRunActive()) return;  // the text stays
  const QString text = combo_->currentText();
  combo_->clearEditText();
  if (text.isEmpty()) return;
  combo_->addItem(text);
  // The first item added to an empty combo box becomes current and fills the edit field again, so
  // both are reset.
  combo_->setCurrentIndex(-1);
  combo_->clearEditText();
  if (settings_.select_Output_Window != 0 && show_output_window) show_output_window();
  bridge_.RunCommands(text.toStdString(), nullptr, true, 1);
}

}  // namespace tbk
