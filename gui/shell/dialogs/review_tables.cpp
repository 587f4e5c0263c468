/*
 * Lists the engine's stored result tables and shows the rows of the highlighted one. Highlight and
 * check marks are independent: a change of the current row goes to Refresh(), which reloads the
 * view through FillRows(), while the check marks decide whether the OK button is enabled. accept()
 * records the checked tables before the dialog closes, and DoModal() then shows the hint. Tables
 * are numbered from 1 and list rows from 0, so the code converts between them at each crossing.
 */
#include "gui/shell/dialogs/review_tables.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QStyle>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/project_dialogs.h"

namespace tbk {

namespace {

// A standard error below this marks a parameter held fixed.
constexpr double kSmallestStandardError = 1e-7;

enum Column { kVariable, kParameter, kStandardError };

QString Number(double value) {
  // "%g" keeps six significant digits and drops trailing zeros: 1234567 becomes "1.23457e+06" and
  // 0.5 stays "0.5".
  return QString::asprintf("%g", value);
}

}  // namespace

CReviewTablesDlg::CReviewTablesDlg(CEngineBridge& bridge, int table, QWidget* parent)
    : CEngineDialog(bridge, res::kDialogReviewTables, parent) {
  make_table_ = DialogControl<QPushButton>(*this, res::kIdOk);
  tables_ = DialogControl<QListWidget>(*this, res::kListReviewTables);
  type_ = DialogControl<QLineEdit>(*this, res::kEditReviewType);
  rows_ = DialogControl<QTreeWidget>(*this, res::kListReviewRows);
  name_ = DialogControl<QLineEdit>(*this, res::kEditReviewName);
  // The box belongs to the dialog's parent, since DoModal() shows it when the dialog itself is
  // already closed.
  show_information = [this](const QString& text) {
    QMessageBox::information(parentWidget(), "TARBEK", text);
  };

  for (int k = 1; k <= bridge_.GetResultTableCount(); ++k) {
    auto* item = new QListWidgetItem(bridge_.GetResultTableName(k), tables_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // A table number out of range is ignored and highlights nothing here.
  if (table >= 1 && table <= tables_->count()) tables_->setCurrentRow(table - 1);

  // Three columns of equal width: a third of the list less a vertical scroll bar.
  rows_->setHeaderLabels({"Variable", "Parameter", "Std.Err."});
  rows_->headerItem()->setTextAlignment(kParameter, Qt::AlignRight | Qt::AlignVCenter);
  rows_->headerItem()->setTextAlignment(kStandardError, Qt::AlignCenter);
  rows_->setSelectionBehavior(QAbstractItemView::SelectRows);
  rows_->header()->setSectionsMovable(false);
  // The frame counts on both sides: a list 320 wide with a frame of 1 and a scroll bar of 18
  // leaves 300, or 100 for each column.
  const int width = (rows_->width() - 2 * rows_->frameWidth() -
                     style()->pixelMetric(QStyle::PM_ScrollBarExtent)) /
                    3;
  for (int c = kVariable; c <= kStandardError; ++c) rows_->setColumnWidth(c, width);

  // Connected after the list is filled, so setting up the items calls no slot; the Refresh() at
  // the end shows the first table.
  connect(tables_, &QListWidget::currentRowChanged, this, [this] { Refresh(); });
  connect(tables_, &QListWidget::itemDoubleClicked, this,
          [this] { make_table_->setEnabled(AnyChecked()); });
  connect(tables_, &QListWidget::itemChanged, this,
          [this] { make_table_->setEnabled(AnyChecked()); });
  Refresh();
}

bool CReviewTablesDlg::AnyChecked() const {
  for (int row = 0; row < tables_->count(); ++row)
    if (tables_->item(row)->checkState() == Qt::Checked) return true;
  return false;
}

void CReviewTablesDlg::Refresh() {
  make_table_->setEnabled(AnyChecked());
  const int table = tables_->currentRow() + 1;
  // Without a current row currentRow() is -1 and table becomes 0, which leaves the view as it is.
  // The table already shown is not loaded again.
  if (table < 1 || table == shown_) return;
  shown_ = table;
  name_->setText(bridge_.GetResultTableName(table));
  type_->setText(bridge_.GetResultTableType(table));
  // Painting is held back while the rows are replaced, so the half-filled list is not drawn.
  rows_->setUpdatesEnabled(false);
  rows_->clear();
  FillRows(table);
  rows_->setUpdatesEnabled(true);
  rows_->viewport()->update();
}

void CReviewTablesDlg::FillRows(int table) {
  auto add = [this](const QString& name, const QString& value, const QString& error) {
    auto* row = new QTreeWidgetItem(rows_, {name, value, error});
    row->setTextAlignment(kParameter, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(kStandardError, Qt::AlignCenter);
  };
  // Statistics have no standard error, so their third column stays empty.
  for (int i = 1; i <= bridge_.GetResultTableStatisticCount(table); ++i)
    add(bridge_.GetResultTableStatisticName(i, table),
        Number(bridge_.GetResultTableStatistic(i, table)), {});
  for (int i = 1; i <= bridge_.GetResultTableCoefficientCount(table); ++i) {
    // The limit itself still counts as an estimate: 1e-7 is shown as "1e-07", 5e-8 as "FIXED".
    const double error = bridge_.GetResultTableStandardError(i, table);
    add(bridge_.GetResultTableCoefficientName(i, table),
        Number(bridge_.GetResultTableCoefficient(i, table)),
        error >= kSmallestStandardError ? Number(error) : QString("FIXED"));
  }
}

void CReviewTablesDlg::accept() {
  // Cleared first so that a second run of the same dialog does not add to the earlier numbers.
  checked_.clear();
  for (int row = 0; row < tables_->count(); ++row)
    if (tables_->item(row)->checkState() == Qt::Checked) checked_.push_back(row + 1);
  QDialog::accept();
}

int CReviewTablesDlg::DoModal() {
  const int result = exec();
  if (result == QDialog::Accepted) show_information(kMakeTableHint);
  return result;
}

}  // namespace tbk
