// SPDX-License-Identifier: GPL-3.0-or-later
// The three station dialogs (RX Settings, RX-TX Control, About), each laid out from its template
// in dialog units, and DialogProc, the one piece of logic that serves all three: a button press,
// Escape or the close box becomes a command that DialogProc carries out.
#pragma once

#include <QDialog>
#include <QSize>
#include <cstdint>
#include <functional>

#include "app/station.h"
#include "resources/dialog_templates.h"

class QAbstractButton;
class QFont;

namespace nimbrel {

// What the dialogs act on: the station's settings and flags, and the main window's command path
// (runs the command to its end before it returns).
struct DialogHost {
    Station& station;
    std::function<void(std::uint32_t command)> sendCommand;
};

// Pixels per 4 horizontal and per 8 vertical dialog units: the font's average character width
// (over A-Z and a-z, rounded) and its height.
QSize DialogBaseUnits(const QFont& font);
QRect DialogUnitsToPixels(const QSize& base, int x, int y, int cx, int cy);

class StationDialog : public QDialog {
  public:
    // ownerClient is the client area the template position counts from.
    StationDialog(const DialogTemplate& layout, DialogHost host, QWidget* owner,
                  QWidget* ownerClient);

    int TemplateId() const { return layout_.id; }
    DialogHost& Host() { return host_; }
    // The button with this control number, or null.
    QAbstractButton* Button(int id) const;
    void EndDialog(int result) { done(result); }

    // Escape, the close box and the system menu's Close all arrive here: command 2.
    void reject() override;

  private:
    const DialogTemplate& layout_;
    DialogHost host_;
};

// Carries out a dialog command (the control number, notification code 0 in the upper half).
// Returns true for the commands that end the dialog (1 and 2), false for every other.
bool DialogProc(StationDialog& dialog, std::uint32_t command);

}  // namespace nimbrel
