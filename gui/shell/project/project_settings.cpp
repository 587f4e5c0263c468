/*
 * Shows the project's settings on four pages and carries the changes back to the engine. The
 * dialog's constructor copies the engine's state into the pages' fields, DoDataExchange moves them
 * between fields and controls, and ApplyChanges compares the result with the engine's state as it
 * then is. Data area and output switches are set through direct calls, dates and the skip switch
 * by running command text. On the data page the numbers also depend on each other while the user
 * types, through rules that set one another off.
 */
#include "gui/shell/project/project_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

#include "gui/shell/bridge/engine_bridge.h"
#include "gui/shell/frame/resource_builder.h"
#include "res/menus.h"
#include "res/settings_dialogs.h"

namespace tbk {

namespace {

constexpr char kDataAreaQuestion[] =
    "As a result of changes you have made to the 'Data Area' settings,\r\nTarbek will have to "
    "delete all variables.";
constexpr int kLastYear = 4000;

// Sets the edit's text only when it differs, so that an unchanged field raises no change and
// keeps the caret where the user left it.
void SetIfDifferent(QLineEdit* edit, const QString& text) {
  if (edit != nullptr && edit->text() != text) edit->setText(text);
}

}  // namespace

// The limit is the column count at the time the dialog opened. OnRowsChanged does not go above it,
// and it is at least 1 so that an area without columns still allows one.
CProjectDataPage::CProjectDataPage(int column_limit)
    : CPropertyPage(res::kDialogProjectDataArea), column_limit_(std::max(1, column_limit)) {}

// 131072 cells make one megabyte: 1000000 cells read as 7.629.
QString CProjectDataPage::MegabytesText(std::int64_t cells) {
  return QString::asprintf("%.3f", static_cast<double>(cells) / 131072.0);
}

void CProjectDataPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The warning's second line starts under its first line's text, as its tab stops put it.
  if (auto* note = DialogControl<QLabel>(*this, res::kTextDataAreaWarning)) {
    const QStringList parts = note->text().split(QRegularExpression("[\t\r]+"));
    // The text is rebuilt only when it splits into exactly three parts, a lead word and two lines;
    // otherwise the label keeps its text.
    if (parts.size() == 3)
      note->setText(
          QString("<table cellspacing=0 cellpadding=0><tr><td>%1&nbsp;&nbsp;</td><td>%2"
                  "<br>%3</td></tr></table>")
              .arg(parts[0].toHtmlEscaped(), parts[1].toHtmlEscaped(), parts[2].toHtmlEscaped()));
  }
  // The rules run only for changes after the page has shown its values.
  const std::pair<int, void (CProjectDataPage::*)()> rules[] = {
      {res::kEditProjectCells, &CProjectDataPage::OnCellsChanged},
      {res::kEditProjectRows, &CProjectDataPage::OnRowsChanged},
      {res::kEditProjectColumns, &CProjectDataPage::OnColumnsChanged}};
  for (const auto& [id, rule] : rules)
    QObject::connect(DialogControl<QLineEdit>(*this, id), &QLineEdit::textChanged, this,
                     [this, rule = rule] { (this->*rule)(); });
}

bool CProjectDataPage::DoDataExchange(bool save) {
  // Only the cell count can stop the exchange. Rows, columns and megabytes are worked out by the
  // page, so their results are not tested.
  if (!ExchangeInteger(save, res::kEditProjectCells, cells, 1, kMaxCells)) return false;
  ExchangeInteger(save, res::kEditProjectRows, rows, 0, INT_MAX);
  ExchangeInteger(save, res::kEditProjectColumns, columns, 0, INT_MAX);
  ExchangeText(save, res::kEditProjectMegabytes, megabytes);
  return true;
}

bool CProjectDataPage::ReadFields() {
  // Rows, columns and megabytes are the page's own (the user cannot type into them), so the
  // fields hold them already, also while a rule is part way through writing them back.
  bool ok = false;
  const qlonglong typed =
      DialogControl<QLineEdit>(*this, res::kEditProjectCells)->text().trimmed().toLongLong(&ok);
  // While the field is empty or out of range the rule stops here and the other fields keep their
  // last values, so half-typed input is not overwritten.
  if (!ok || typed < 1 || typed > kMaxCells) return false;
  cells = typed;
  return true;
}

// setText emits textChanged at once, so a changed field runs its own rule before the next line
// here. Take 1000 rows, 10 columns and a limit of 10: entering 5 cells makes rows 1, whose rule
// makes columns 5, whose rule computes 1 * 5 = 5 cells. Now the fields agree with the members,
// SetIfDifferent writes nothing more and the chain ends.
void CProjectDataPage::WriteFields() {
  SetIfDifferent(DialogControl<QLineEdit>(*this, res::kEditProjectCells), QString::number(cells));
  SetIfDifferent(DialogControl<QLineEdit>(*this, res::kEditProjectRows), QString::number(rows));
  SetIfDifferent(DialogControl<QLineEdit>(*this, res::kEditProjectColumns),
                 QString::number(columns));
  SetIfDifferent(DialogControl<QLineEdit>(*this, res::kEditProjectMegabytes), megabytes);
}

void CProjectDataPage::OnCellsChanged() {
  if (!ReadFields()) return;
  megabytes = MegabytesText(cells);
  // Whole rows only: 5005 cells in 10 columns give 500. Both lower bounds matter, one against
  // division by zero, the other so that fewer cells than columns still give a row.
  rows = static_cast<int>(std::max<std::int64_t>(1, cells / std::max(1, columns)));
  WriteFields();
}

void CProjectDataPage::OnRowsChanged() {
  if (!ReadFields()) return;
  // Raised to 1 before it divides. With 5005 cells, 500 rows and a limit of 4, the quotient 10 is
  // cut to 4 columns.
  rows = std::max(1, rows);
  columns = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(cells / rows, column_limit_)));
  WriteFields();
}

void CProjectDataPage::OnColumnsChanged() {
  if (!ReadFields()) return;
  // One factor is widened first so that the product is formed in 64 bits. The cell count becomes
  // exactly rows times columns, which can be less than what was typed.
  cells = static_cast<std::int64_t>(rows) * columns;
  megabytes = MegabytesText(cells);
  WriteFields();
}

CProjectTimeSeriesPage::CProjectTimeSeriesPage() : CPropertyPage(res::kDialogProjectDataType) {}

void CProjectTimeSeriesPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  QObject::connect(DialogControl<QComboBox>(*this, res::kListObservationKind),
                   &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
  // The list already has its value when the signal is connected, so the first state must be set by
  // hand.
  UpdateEnabling();
}

bool CProjectTimeSeriesPage::DoDataExchange(bool save) {
  ExchangeListIndex(save, res::kListObservationKind, kind);
  // One engine word holds the first quarter or month: a month past the fourth leaves the
  // quarter list at its first entry rather than at none.
  if (!save) {
    // The constructor takes 1 from the engine's number for both lists: a 7 arrives as index 6,
    // kept for the month and turned to 0 for the quarter, while a 0 arrives as -1 and becomes 0 in
    // both.
    month_index = std::clamp(month_index, 0, 11);
    quarter_index = quarter_index >= 0 && quarter_index <= 3 ? quarter_index : 0;
  }
  ExchangeListIndex(save, res::kListFirstMonth, month_index);
  ExchangeListIndex(save, res::kListFirstQuarter, quarter_index);
  return ExchangeInteger(save, res::kEditFirstYear, year, 0, kLastYear);
}

// Follows the kinds of DatesCommand: 1 to 3 need a year, 2 also a quarter, 3 also a month. Kind 0,
// or no choice at all (-1), disables all three fields.
void CProjectTimeSeriesPage::UpdateEnabling() {
  const int chosen = DialogControl<QComboBox>(*this, res::kListObservationKind)->currentIndex();
  DialogControl<QLineEdit>(*this, res::kEditFirstYear)->setEnabled(chosen >= 1 && chosen <= 3);
  DialogControl<QComboBox>(*this, res::kListFirstQuarter)->setEnabled(chosen == 2);
  DialogControl<QComboBox>(*this, res::kListFirstMonth)->setEnabled(chosen == 3);
}

CProjectExecPage::CProjectExecPage() : CPropertyPage(res::kDialogProjectExecution) {}

bool CProjectExecPage::DoDataExchange(bool save) {
  ExchangeCheck(save, res::kCheckSkipMissing, skip);
  return true;
}

CProjectOutputPage::CProjectOutputPage() : CPropertyPage(res::kDialogProjectOutput) {}

bool CProjectOutputPage::DoDataExchange(bool save) {
  ExchangeCheck(save, res::kCheckModelTime, model_time);
  ExchangeCheck(save, res::kCheckShowOutput, show_output);
  return true;
}

// The indexes count from 0, the command from 1. For 1990 and index 2, kind 2 gives "dates;1990.3$"
// and kind 3 gives "dates;1990.03$", the month always in two digits. An unknown kind gives an
// empty text, which Run skips.
QString DatesCommand(int kind, int year, int quarter_index, int month_index) {
  switch (kind) {
    case 0:
      return "dates;undated$";
    case 1:
      return QString::asprintf("dates;%d$", year);
    case 2:
      return QString::asprintf("dates;%d.%d$", year, quarter_index + 1);
    case 3:
      return QString::asprintf("dates;%d.%02d$", year, month_index + 1);
    default:
      return {};
  }
}

CProjectDlg::CProjectDlg(CEngineBridge& bridge, QWidget* parent)
    : CPropertySheet(LoadString(res::kStringProjectSettings), parent),
      data(bridge.data_area().GetColumnCount()),
      bridge_(bridge) {
  CDataArea& area = bridge.data_area();
  data.cells = area.GetCellCount();
  data.rows = area.GetRowCount();
  data.columns = area.GetColumnCount();
  data.megabytes = CProjectDataPage::MegabytesText(data.cells);
  dates.kind = bridge.GetDataType();
  dates.quarter_index = bridge.GetFirstQuarter() - 1;
  dates.month_index = bridge.GetFirstMonth() - 1;
  dates.year = bridge.GetFirstYear();
  execution.skip = bridge.IsSkipOn() ? 1 : 0;
  output.model_time = bridge.GetOutputSwitch() ? 1 : 0;
  // The check box is the opposite of the engine's switch: ticked means not suppressed.
  // ApplyChanges turns it round again.
  output.show_output = bridge.IsOutputSuppressed() ? 0 : 1;
  ask_ok_cancel = [this](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, "TARBEK", QString(text).replace("\r\n", "\n"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel is the default, so pressing Enter without reading does not delete the variables.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
  };
  AddPages({&data, &dates, &execution, &output});
}

void CProjectDlg::Run(const QString& text) {
  if (text.isEmpty()) return;
  // Runs synchronously, so a command has finished before ApplyChanges compares the next setting
  // with the engine.
  bridge_.RunCommands(text.toStdString(), nullptr, /*async=*/false, 1);
}

void CProjectDlg::ApplyChanges() {
  CDataArea& area = bridge_.data_area();
  // Asked only when cells or rows differ from the engine's. Cancel skips just the data area; the
  // other pages are still applied.
  if ((data.cells != area.GetCellCount() || data.rows != area.GetRowCount()) &&
      ask_ok_cancel(kDataAreaQuestion)) {
    area.SetCellCount(data.cells);
    // The rows come from the cell count the area reports after the change, not from the one asked
    // for, and are at least 1.
    bridge_.SetRows(std::max(1, area.GetCellCount() / std::max(1, data.columns)));
  }
  if (dates.kind != bridge_.GetDataType())
    Run(DatesCommand(dates.kind, dates.year, dates.quarter_index, dates.month_index));
  // The check box value is turned into a bool first, so that any nonzero value compares equal to a
  // switch that is on.
  if ((execution.skip != 0) != bridge_.IsSkipOn()) Run(execution.skip != 0 ? "SKIP$" : "NOSKIP$");
  bridge_.SetOutputSwitch(output.model_time);
  bridge_.SetOutputSuppressed(output.show_output != 0 ? 0 : 1);
}

}  // namespace tbk
