/*
 * Runs a modal sheet whose pages exchange values between fields and controls. Filling happens in
 * OnInitDialog; taking happens through OnKillActive, which the sheet's accept calls for the page
 * on show. The Exchange helpers work in both directions on one control id, so a page lists each
 * value once, and they skip an id the page does not have. DoModal calls ApplyChanges only after
 * acceptance, so Cancel leaves the owner's data alone.
 */
#include "gui/shell/frame/property_sheet.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/shell/frame/resource_builder.h"

namespace tbk {

CPropertyPage::CPropertyPage(int template_id) : CTabPageEx(template_id) {
  show_message = [this](const QString& text) {
    QMessageBox::warning(this, "TARBEK", text, QMessageBox::Ok);
  };
}

QString CPropertyPage::RangeText(std::int64_t low, std::int64_t high) {
  return QString("Please enter an integer between %1 and %2.").arg(low).arg(high);
}

// Before the controls exist there is nothing to exchange. Reporting success then keeps the fields
// as the owner set them and does not block the sheet.
bool CPropertyPage::UpdateData(bool save) {
  if (!IsCreated()) return true;
  return DoDataExchange(save);
}

void CPropertyPage::OnInitDialog() {
  UpdateData(false);
}

bool CPropertyPage::ExchangeInteger(bool save, int id, std::int64_t& value, std::int64_t low,
                                    std::int64_t high) {
  auto* edit = DialogControl<QLineEdit>(*this, id);
  if (edit == nullptr) return true;
  if (!save) {
    edit->setText(QString::number(value));
    return true;
  }
  bool ok = false;
  // Empty text, stray characters and numbers too large for 64 bits all leave ok false, so they are
  // refused with the same message as a value out of range. Spaces around the number are allowed.
  const qlonglong v = edit->text().trimmed().toLongLong(&ok);
  if (!ok || v < low || v > high) {
    show_message(RangeText(low, high));
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  value = v;
  return true;
}

// Goes through the 64-bit form; the cast back loses nothing on save, because the accepted value
// lies between two int limits.
bool CPropertyPage::ExchangeInteger(bool save, int id, int& value, int low, int high) {
  std::int64_t wide = value;
  if (!ExchangeInteger(save, id, wide, low, high)) return false;
  value = static_cast<int>(wide);
  return true;
}

namespace {

// value into the control id of page (write) or from it (read, when save); nothing when the page
// has no such control.
template <class Control, class Value, class Read, class Write>
void ExchangeControl(const QWidget& page, bool save, int id, Value& value, Read read, Write write) {
  auto* control = DialogControl<Control>(page, id);
  if (control == nullptr) return;
  if (save)
    value = read(*control);
  else
    write(*control, value);
}

}  // namespace

// Any nonzero value shows as checked but is read back as 1, so a field of 5 becomes 1 on save.
void CPropertyPage::ExchangeCheck(bool save, int id, int& value) {
  ExchangeControl<QCheckBox>(
      *this, save, id, value, [](const QCheckBox& check) { return check.isChecked() ? 1 : 0; },
      [](QCheckBox& check, int on) { check.setChecked(on != 0); });
}

void CPropertyPage::ExchangeText(bool save, int id, QString& value) {
  ExchangeControl<QLineEdit>(
      *this, save, id, value, [](const QLineEdit& edit) { return edit.text(); },
      [](QLineEdit& edit, const QString& text) { edit.setText(text); });
}

void CPropertyPage::ExchangeListIndex(bool save, int id, int& value) {
  ExchangeControl<QComboBox>(
      *this, save, id, value, [](const QComboBox& list) { return list.currentIndex(); },
      [](QComboBox& list, int index) {
        // An index outside the list shows no selection, and saving then yields -1, not the old
        // index: 3 in a list of three items comes back as -1.
        list.setCurrentIndex(index >= 0 && index < list.count() ? index : -1);
      });
}

void CPropertyPage::ExchangeRadio(bool save, std::initializer_list<int> ids, int& value) {
  int index = 0;
  // Stays -1 when no radio of the group is checked.
  if (save) value = -1;
  for (int id : ids) {
    auto* radio = DialogControl<QAbstractButton>(*this, id);
    if (radio != nullptr && save && radio->isChecked()) value = index;
    if (radio != nullptr && !save) radio->setChecked(index == value);
    // Counts missing controls too, so the later radios keep their values: with the second of four
    // absent, the third still means 2.
    ++index;
  }
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  setSizeGripEnabled(false);
  tabs_ = new CTabCtrlEx(this);
  auto* ok = new QPushButton("OK", this);
  // The buttons are named by their ids, in the way BuildDialog names the controls of a template.
  ok->setObjectName(QString::number(res::kIdOk));
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName(QString::number(res::kIdCancel));
  // An auto-default button would become the default when it gets the focus; this way OK stays the
  // default.
  cancel->setAutoDefault(false);
  QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  auto* column = new QVBoxLayout(this);
  column->addWidget(tabs_, 1);
  column->addLayout(row);
  // Ties the dialog to its layout's size hint, so the sheet grows when AddPage raises the tabs'
  // minimum size.
  column->setSizeConstraint(QLayout::SetFixedSize);
}

CPropertySheet::~CPropertySheet() = default;

// A null page is ignored, and one without a template is added but does not count towards the size.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page == nullptr) return;
  if (const res::DialogTemplate* t = res::FindDialogTemplate(page->GetTemplateId())) {
    const QSize size = DialogUnitsToPixels(font(), 0, 0, t->cx, t->cy).size();
    // Width and height grow separately: pages of 200x100 and 150x180 make room for 200x180.
    largest_page_ = largest_page_.expandedTo(size);
  }
  tabs_->AddPage(page);
  // The tabs above the largest page and the frame of two pixels around it.
  tabs_->setMinimumSize(largest_page_ + QSize(4, tabs_->tab_bar()->sizeHint().height() + 4));
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  // The cast holds because AddPage takes only CPropertyPage; a page put in directly through
  // tab_control() must be one as well.
  return static_cast<CPropertyPage*>(tabs_->GetPage(index));
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return GetPage(tabs_->GetCurSel());
}

void CPropertySheet::AddPages(std::initializer_list<CPropertyPage*> pages) {
  for (CPropertyPage* page : pages) AddPage(page);
  SetActivePage(0);
}

// A caller that uses exec() directly gets the result but no ApplyChanges.
int CPropertySheet::DoModal() {
  const int result = exec();
  if (result == QDialog::Accepted) ApplyChanges();
  return result;
}

bool CPropertySheet::SetActivePage(int index) {
  return tabs_->SelectPage(index);
}

void CPropertySheet::accept() {
  // Returning without the base call keeps the modal loop running with the refusing page in front.
  if (CPropertyPage* page = GetActivePage(); page != nullptr && !page->OnKillActive()) return;
  QDialog::accept();
}

}  // namespace tbk
