// Project > Export > Variables: after the file is chosen, a wizard whose page picks the
// variables, and the EXPORT command made of them. CExportVariablesPage lists every variable
// (template 178); its result is "*" when Select All chose them all and nothing changed since,
// else the selected names in list order joined by ",". CExportWizard shows the page with Back,
// Finish and Cancel; Back ends it with kWizardBack, so the caller asks for the file again.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "gui/shell/frame/tab_control.h"

class QListWidget;
class QPushButton;

namespace tbk {

class CDataArea;

// What CExportWizard's exec returns for Back (Finish: Accepted, Cancel: Rejected).
inline constexpr int kWizardBack = 2;

class CExportVariablesPage : public CTabPageEx {
 public:
  explicit CExportVariablesPage(CDataArea& data);

  // The variable part of the EXPORT command, made by Finish.
  const QString& result() const { return result_; }
  // Set when Select All chose every variable; any other change of the selection clears it.
  bool all_marked() const { return all_marked_; }
  QListWidget* list() const { return list_; }

  void SelectAll();
  void SelectNone();
  // "*" after Select All, else the selected names in list order joined by ",".
  QString ComposeResult() const;
  // The wizard's buttons follow the selection: Finish only with at least one variable chosen.
  void UpdateWizardButtons();
  // Tells the wizard whether Finish may be pressed.
  std::function<void(bool finish)> set_wizard_buttons;
  bool OnSetActive() override;
  // Composes the result.
  void OnWizardFinish();

 protected:
  void OnInitDialog() override;

 private:
  CDataArea& data_;
  QListWidget* list_ = nullptr;
  QString result_;
  bool all_marked_ = false;
  bool selecting_all_ = false;
};

class CExportWizard : public QDialog {
 public:
  // The page is shown inside the wizard and let go, not destroyed, with it.
  CExportWizard(CExportVariablesPage& page, QWidget* parent);
  ~CExportWizard() override;

  QPushButton* back_button() const { return back_; }
  QPushButton* finish_button() const { return finish_; }
  QPushButton* cancel_button() const { return cancel_; }
  // Back enabled; Finish enabled or not.
  void SetWizardButtons(bool finish);

 private:
  CExportVariablesPage& page_;
  QPushButton* back_ = nullptr;
  QPushButton* finish_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// "EXPORT;" + variables + ";File=" + the path in double quotes + "$" (the path must fit a
// command: PathFitsCommand).
QString ExportCommandText(const QString& variables, const QString& path);

}  // namespace tbk
