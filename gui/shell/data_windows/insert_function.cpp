/*
 * Fills a two-list dialog from the string table and hands back the call form the user picks. The
 * constructor loads the categories and makes the first fill. After that, a category change
 * rebuilds the function list and its form-to-description hash together, and a row change looks the
 * form up in that hash. Insert and a double click share one path, which stores the form before
 * closing the dialog.
 */
#include "gui/shell/data_windows/insert_function.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "gui/shell/frame/resource_builder.h"
#include "res/dialog_templates.h"

namespace tbk {

std::pair<QString, QString> SplitFunctionEntry(const QString& entry) {
  const qsizetype feed = entry.indexOf('\n');
  // indexOf gives -1 without a line feed and 0 for a leading one, so one test keeps both entries
  // whole. For "F(x)\nText" feed is 4: left(4) is "F(x)" and mid(5) is "Text".
  if (feed <= 0) return {entry, QString()};
  return {entry.left(feed), entry.mid(feed + 1)};
}

QStringList FunctionEntries(int first_id) {
  QStringList entries;
  for (int id = first_id;; ++id) {
    const QString text = LoadString(id);
    if (text.isEmpty()) break;
    entries << text;
  }
  return entries;
}

void SortCallForms(QStringList& forms) {
  std::stable_sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
}

void EndSortedRefill(QListWidget& list, QStringList names) {
  SortCallForms(names);
  list.addItems(names);
  if (list.count() > 0) list.setCurrentRow(0);
  list.setUpdatesEnabled(true);
  list.update();
}

CInsertFunctionDlg::CInsertFunctionDlg(int base, QWidget* parent, int category)
    : QDialog(parent), base_(base), category_(category) {
  BuildDialog(*this, res::kDialogInsertFunction);
  categories_ = DialogControl<QListWidget>(*this, res::kListFunctionCategories);
  functions_ = DialogControl<QListWidget>(*this, res::kListFunctionNames);
  name_ = DialogControl<QLabel>(*this, res::kTextFunctionName);
  description_ = DialogControl<QLabel>(*this, res::kTextFunctionDescription);
  // Call forms and descriptions hold "<" and ">" (inverses): never rich text.
  name_->setTextFormat(Qt::PlainText);
  description_->setTextFormat(Qt::PlainText);
  description_->setWordWrap(true);
  description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  show_not_available = [this](const QString& text) {
    QMessageBox::information(this, "TARBEK", text);
  };
  categories_->addItems(FunctionEntries(base_ - 1));
  // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs low <=
  // high. With three rows, category 5 selects row 2.
  categories_->setCurrentRow(std::clamp(category_, 0, std::max(categories_->count() - 1, 0)));
  QFont bold = name_->font();
  bold.setWeight(QFont::Bold);
  name_->setFont(bold);
  // Runs before the connections below, so the first fill has to be called directly.
  FillFunctionList();
  QObject::connect(categories_, &QListWidget::currentRowChanged, this,
                   [this] { FillFunctionList(); });
  QObject::connect(functions_, &QListWidget::currentRowChanged, this,
                   [this] { OnFunctionChanged(); });
  QObject::connect(functions_, &QListWidget::itemDoubleClicked, this, [this] { OnInsert(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonInsertFunction),
                   &QPushButton::clicked, this, [this] { OnInsert(); });
  QObject::connect(DialogControl<QPushButton>(*this, res::kButtonInsertFunctionHelp),
                   &QPushButton::clicked, this, [this] {
                     show_not_available(LoadString(res::kStringNotAvailable).replace("%s", "Help"));
                   });
}

void CInsertFunctionDlg::FillFunctionList() {
  functions_->setUpdatesEnabled(false);
  functions_->clear();
  descriptions_.clear();
  const int chosen = categories_->currentRow();
  QStringList forms;
  auto add = [&](int c) {
    // Categories lie 100 ids apart: a run that filled all 100 would read on into the next
    // category.
    const QStringList entries = FunctionEntries(base_ + 100 * c);
    for (const QString& entry : entries) {
      const auto [form, description] = SplitFunctionEntry(entry);
      forms << form;
      descriptions_.insert(form, description);
    }
    return !entries.isEmpty();
  };
  if (chosen > 0) {
    add(chosen);
  } else {
    // The first category without entries ends the loop, so category numbers must have no gaps.
    for (int c = 1; add(c); ++c) {
    }
  }
  EndSortedRefill(*functions_, std::move(forms));
  // Needed even with the signal connected: an empty list sets no current row, and the texts must
  // still be cleared.
  OnFunctionChanged();
}

void CInsertFunctionDlg::OnFunctionChanged() {
  const QListWidgetItem* item = functions_->currentItem();
  const QString form = item != nullptr ? item->text() : QString();
  name_->setText(form);
  description_->setText(descriptions_.value(form));
}

void CInsertFunctionDlg::OnInsert() {
  const QListWidgetItem* item = functions_->currentItem();
  if (item == nullptr) return;
  chosen_ = item->text();
  done(res::kButtonInsertFunction);
}

}  // namespace tbk
