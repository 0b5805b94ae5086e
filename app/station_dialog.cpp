// SPDX-License-Identifier: GPL-3.0-or-later
// The station dialogs; see station_dialog.h.
#include "app/station_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "resources/dialogs.h"
#include "resources/nimbrel_menu.h"

namespace nimbrel {

namespace {

// Rounded a * b / c, as the platform scales dialog units.
int MulDiv(int a, int b, int c) {
    // Adding half the divisor before the truncating division rounds halves up for products that
    // are not negative: 7 units at a base width of 6 give (42 + 2) / 4 = 11, where plain division
    // gives 10.
    return (a * b + c / 2) / c;
}

// The settings step without bound; integer steps wrap rather than overflow, after some hundred
// million presses.
std::int32_t Step(std::int32_t value, std::int32_t by) {
    // Signed overflow is undefined, so the sum is formed in unsigned arithmetic and converted
    // back. A negative step works too: 5 and -8 add up to 4294967293, which reads back as -3.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) +
                                     static_cast<std::uint32_t>(by));
}

}  // namespace

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // Dividing the advance of all 52 letters by 26 gives twice the average width, so adding 1 and
    // halving rounds the average: an advance of 338 gives 13, then 7 for an average of 6.5.
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((alphabet / 26 + 1) / 2, metrics.height());
}

QRect DialogUnitsToPixels(const QSize& base, int x, int y, int cx, int cy) {
    // At a base of 7 by 16, a control of 50 by 14 units becomes 88 by 28 pixels: (350 + 2) / 4 and
    // (224 + 4) / 8.
    return QRect(MulDiv(x, base.width(), 4), MulDiv(y, base.height(), 8),
                 MulDiv(cx, base.width(), 4), MulDiv(cy, base.height(), 8));
}

// The template is held by reference and TemplateId reads it later, so it must outlive the dialog.
StationDialog::StationDialog(const DialogTemplate& layout, DialogHost host, QWidget* owner,
                             QWidget* ownerClient)
    : QDialog(owner), layout_(layout), host_(std::move(host)) {
    // CustomizeWindowHint switches off the default title bar decorations, so just the ones named
    // here are asked for.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (!layout.modalFrame)
        flags |= Qt::WindowSystemMenuHint;
    setWindowFlags(flags);
    // An empty caption would make Qt show the program's name in the title bar instead.
    const QString caption = QString::fromUtf8(layout.caption);
    setWindowTitle(caption.isEmpty() ? QStringLiteral(" ") : caption);

    // The font goes on the dialog before the controls are made, which inherit it, and the base
    // units are measured from the same font; otherwise text and control sizes would not match.
    QFont font(QString::fromUtf8(DialogFontFamily));
    font.setPointSize(DialogFontPoints);
    setFont(font);
    const QSize base = DialogBaseUnits(font);

    QAbstractButton* first = nullptr;
    for (const ControlTemplate& control : layout.controls) {
        const QRect where = DialogUnitsToPixels(base, control.x, control.y, control.cx, control.cy);
        const QString text = QString::fromUtf8(control.text);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::PushButton:
            case ControlKind::DefPushButton: {
                auto* button = new QPushButton(text, this);
                button->setDefault(control.kind == ControlKind::DefPushButton);
                // The bare control number is the whole command, which is what DialogProc switches
                // on.
                const std::uint32_t command = static_cast<std::uint32_t>(control.id);
                connect(button, &QPushButton::clicked, this,
                        [this, command] { DialogProc(*this, command); });
                if (first == nullptr)
                    first = button;
                widget = button;
                break;
            }
            case ControlKind::StaticLeft:
            case ControlKind::StaticCentre: {
                auto* label = new QLabel(text, this);
                label->setAlignment(control.kind == ControlKind::StaticCentre
                                        ? Qt::AlignHCenter | Qt::AlignTop
                                        : Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
                // Plain text keeps Qt from taking a text that looks like markup for rich text.
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
        }
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
        // Button() finds a control by this property, so it has to be set on each one.
        widget->setProperty("controlId", control.id);
        widget->setGeometry(where);
    }

    const QRect frame = DialogUnitsToPixels(base, layout.x, layout.y, layout.cx, layout.cy);
    // The controls sit at fixed positions without a layout, so the window must not be resized.
    setFixedSize(frame.size());
    if (ownerClient != nullptr)
        move(ownerClient->mapToGlobal(frame.topLeft()));
    if (first != nullptr)
        first->setFocus();
}

QAbstractButton* StationDialog::Button(int id) const {
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->property("controlId").toInt() == id)
            return button;
    }
    return nullptr;
}

void StationDialog::reject() {
    // The base class's reject is not called: DialogProc ends the dialog through done(1), so Escape
    // and the close box give the same result as OK.
    DialogProc(*this, IDCANCEL);
}

bool DialogProc(StationDialog& dialog, std::uint32_t command) {
    Station& station = dialog.Host().station;
    RxSettings& settings = station.receiver.settings;
    const auto send = [&dialog](std::uint32_t c) { dialog.Host().sendCommand(c); };

    switch (command) {
        case IDOK:
        case IDCANCEL:
            dialog.EndDialog(1);
            return true;
        // Each flag is read only just before the send that depends on it, after the previous
        // send has returned, so the second test sees the state that the first command left.
        case IDC_RTX:
            if (station.TxActive == 0)
                send(CmdTx);
            if (station.RxEnabled == 0)
                send(CmdRx);
            return false;
        case IDC_TXONLY:
            // The same command switches a flag on and off, so it is sent just when the flag
            // differs from the wanted state. Reception is switched off before transmission starts.
            if (station.RxEnabled != 0)
                send(CmdRx);
            if (station.TxActive == 0)
                send(CmdTx);
            return false;
        case IDC_RXONLY:
            if (station.TxActive != 0)
                send(CmdTx);
            if (station.RxEnabled == 0)
                send(CmdRx);
            return false;
        case IDC_CONTRAST_MORE:
            settings.Contrast = Step(settings.Contrast, ContrastStep);
            return false;
        case IDC_CONTRAST_LESS:
            settings.Contrast = Step(settings.Contrast, -ContrastStep);
            return false;
        case IDC_BRIGHTNESS_MORE:
            settings.Brightness = Step(settings.Brightness, BrightnessStep);
            return false;
        case IDC_BRIGHTNESS_LESS:
            settings.Brightness = Step(settings.Brightness, -BrightnessStep);
            return false;
        case IDC_SYNCLEVEL_MORE:
            // The step is applied in double and the result is rounded to float once, when it is
            // stored.
            settings.SyncLevel = static_cast<float>(double{settings.SyncLevel} + SyncLevelStep);
            return false;
        case IDC_SYNCLEVEL_LESS:
            settings.SyncLevel = static_cast<float>(double{settings.SyncLevel} - SyncLevelStep);
            return false;
        default:
            return false;
    }
}

}  // namespace nimbrel
