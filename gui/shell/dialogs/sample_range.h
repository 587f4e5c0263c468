// Two dialogs of Project > Set Sample. Set Sample Range restricts the sample to a range of
// rows (SAMPLE;from-to$) or, for dated data, of periods (PERIOD;from-to$), both fields preset
// to the first observation's label; Include adds the observations that satisfy an expression
// to the sample or makes them the new sample (INCLUDE[;New];expression$). The texts go in as
// typed; each closes only when the engine reported no error.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>

#include "gui/shell/dialogs/dialog_lists.h"

namespace tbk {

class CEngineBridge;

class CSampleRangeDlg : public CCommandDlg {
 public:
  CSampleRangeDlg(CEngineBridge& bridge, QWidget* parent);

  QString CommandText() const override;

 private:
  bool dated_ = false;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
};

class CIncludeDlg : public CCommandDlg {
 public:
  CIncludeDlg(CEngineBridge& bridge, QWidget* parent);

  QString CommandText() const override;

 private:
  QRadioButton* new_sample_ = nullptr;
  QLineEdit* expression_ = nullptr;
};

}  // namespace tbk
