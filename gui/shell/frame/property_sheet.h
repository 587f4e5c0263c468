// CPropertySheet: a modal dialog of tabbed pages with OK and Cancel, the form of Tools > Options
// and Project > Settings. CPropertyPage: a page that moves its values between its fields and
// its controls. A page's values are taken when it is left and when the sheet is accepted; a
// page that refuses a value says why, keeps its tab and keeps the sheet open. The sheet only
// collects: what OK changes is done by the sheet's owner once it has closed.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gui/shell/frame/tab_control.h"

namespace tbk {

class CPropertyPage : public CTabPageEx {
 public:
  explicit CPropertyPage(int template_id);

  // save: the controls' values into the fields (false when one is refused, after its message);
  // otherwise the fields into the controls.
  virtual bool DoDataExchange(bool save) = 0;
  bool UpdateData(bool save);
  bool OnKillActive() override { return UpdateData(true); }

  // The box of a refused value (tests replace it).
  std::function<void(const QString& text)> show_message;

  // "Please enter an integer between %1 and %2."
  static QString RangeText(std::int64_t low, std::int64_t high);

 protected:
  // Shows the fields once the controls exist.
  void OnInitDialog() override;
  // Moves an integer between value and edit id: on save, text outside low..high is refused
  // with the range message and the edit takes the focus.
  bool ExchangeInteger(bool save, int id, std::int64_t& value, std::int64_t low, std::int64_t high);
  bool ExchangeInteger(bool save, int id, int& value, int low, int high);
  void ExchangeCheck(bool save, int id, int& value);
  void ExchangeText(bool save, int id, QString& value);
  // A drop-down list's selected index (-1: none).
  void ExchangeListIndex(bool save, int id, int& value);
  // The index of the checked one of a group of radio buttons (-1: none).
  void ExchangeRadio(bool save, std::initializer_list<int> ids, int& value);
};

class CPropertySheet : public QDialog {
 public:
  explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);
  ~CPropertySheet() override;

  // Adds page with its tab; the sheet is as large as its largest page.
  void AddPage(CPropertyPage* page);
  // Adds pages in order and shows the first.
  void AddPages(std::initializer_list<CPropertyPage*> pages);
  CTabCtrlEx& tab_control() { return *tabs_; }
  int GetPageCount() const { return tabs_->GetPageCount(); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  bool SetActivePage(int index);

  // OK: the shown page's values are taken first; the sheet stays open when one is refused.
  void accept() override;

  // Runs the sheet; on OK applies the changes (ApplyChanges). Returns the sheet's result.
  int DoModal();
  // What OK changes, after the pages have taken their values.
  virtual void ApplyChanges() {}

 private:
  CTabCtrlEx* tabs_ = nullptr;
  QWidget* buttons_ = nullptr;
  QSize largest_page_;
};

}  // namespace tbk
