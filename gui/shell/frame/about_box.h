// CAboutDlg: Help > About (dialog 512): the application's icon, the logo window with the
// product's name and version, and OK. When the settings name a support address (section
// "Help", value support_address), the logo's version block shows a hand cursor and a click
// there opens a mail to that address; without one it is plain text.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>

namespace tbk {

class CLogoWnd;

class CAboutDlg : public QDialog {
 public:
  CAboutDlg(const QString& support_address, QWidget* parent);

  CLogoWnd* logo() const { return logo_; }
  // The part of the logo that opens the mail (logo coordinates): the rule and the version line.
  QRect SupportRect() const;
  // Whether the support rectangle acts: a support address is set.
  bool SupportActive() const { return !support_address_.isEmpty(); }
  // Opens address through the system (tests replace it).
  std::function<void(const QString& address)> open_address;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString support_address_;
  CLogoWnd* logo_ = nullptr;
};

}  // namespace tbk
