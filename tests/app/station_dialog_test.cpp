// SPDX-License-Identifier: GPL-3.0-or-later
// The three dialogs: layout from the templates, the RX-TX Control table from every starting
// state, the settings steps, and Escape closing each dialog.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "resources/dialogs.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;
using Calls = std::vector<std::string>;

namespace {

// A dialog on a started station whose commands go through the main window's command path,
// recording each command sent.
struct DialogOn {
    // Held by reference, so the station has to outlive this object.
    StartedStation& s;
    // Declared before the dialog, so the list exists before the dialog's command function can run
    // and is destroyed after the dialog.
    std::vector<std::uint32_t> sent;
    StationDialog dialog;

    // The command function captures this, so a DialogOn must stay where it was built: a copied or
    // moved one would still record into the old object.
    DialogOn(StartedStation& station, const DialogTemplate& layout)
        : s(station),
          dialog(layout,
                 DialogHost{station.station,
                            [this](std::uint32_t c) {
                                // Recorded before it is carried out, so a command that fails still
                                // appears in the list. The test with the failing transmitter
                                // relies on this.
                                sent.push_back(c);
                                s.window->HandleCommand(c);
                            }},
                 station.window.get(), station.window->Client()) {}

    // Goes through the button's own click handling, as a mouse click would. The id must belong to
    // a button of the template, since the result is used unchecked.
    void Press(int id) { dialog.Button(id)->click(); }
};

}  // namespace

// Tests that only look at a dialog give it a host with an empty command function; those that press
// buttons mostly use DialogOn, so that they can check both the commands sent and the state the
// station ends in.
class StationDialogTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void layoutComesFromTheTemplateInDialogUnits() {
        StartedStation s;
        for (const DialogTemplate* layout : DialogTemplates) {
            StationDialog dialog(*layout, DialogHost{s.station, {}}, s.window.get(),
                                 s.window->Client());
            // The base units are taken from the font the dialog really has, so the expected pixel
            // places follow whatever font the machine supplies.
            const QSize base = DialogBaseUnits(dialog.font());
            QVERIFY(base.width() > 0 && base.height() > 0);
            QCOMPARE(dialog.windowTitle().trimmed(), QString::fromUtf8(layout->caption));
            QCOMPARE(dialog.size(), DialogUnitsToPixels(base, 0, 0, layout->cx, layout->cy).size());
            // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

            // Controls in template order (the tab order), each at its converted place.
            const QList<QWidget*> children =
                dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            // Has to hold before the loop, which uses one index for both the template's controls
            // and the dialog's children.
            QCOMPARE(children.size(), static_cast<qsizetype>(layout->controls.size()));
            QAbstractButton* firstButton = nullptr;
            for (std::size_t k = 0; k < layout->controls.size(); ++k) {
                const ControlTemplate& c = layout->controls[k];
                QWidget* w = children[static_cast<qsizetype>(k)];
                QCOMPARE(w->property("controlId").toInt(), c.id);
                QCOMPARE(w->geometry(), DialogUnitsToPixels(base, c.x, c.y, c.cx, c.cy));
                if (auto* button = qobject_cast<QPushButton*>(w)) {
                    QCOMPARE(button->text(), QString::fromUtf8(c.text));
                    QCOMPARE(button->isDefault(), c.kind == ControlKind::DefPushButton);
                    // Keeps the first push button in template order for the focus check after the
                    // loop; labels are passed over.
                    if (firstButton == nullptr)
                        firstButton = button;
                } else {
                    auto* label = qobject_cast<QLabel*>(w);
                    QVERIFY(label != nullptr);
                    QCOMPARE(label->text(), QString::fromUtf8(c.text));
                    // The text fits its place in the dialog font.
                    QVERIFY2(label->heightForWidth(w->width()) <= w->height() ||
                                 label->sizeHint().width() <= w->width(),
                             c.text);
                }
            }
            // Focus starts on the first button: "Done", "RTX" or "OK".
            dialog.show();
            // The dialog is waited for on screen before the focus is read, as showing it is what
            // settles the initial focus.
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QCOMPARE(dialog.focusWidget(), firstButton);
            dialog.hide();
        }
    }

    void aboutReadsTopToBottom() {
        StartedStation s;
        StationDialog about(AboutDialog, DialogHost{s.station, {}}, s.window.get(), nullptr);
        QList<QLabel*> labels = about.findChildren<QLabel*>();
        // Sorting by vertical position checks what a reader sees, whatever order the template
        // lists its labels in.
        std::sort(labels.begin(), labels.end(),
                  [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
        QStringList texts;
        for (QLabel* l : labels)
            texts << l->text();
        QCOMPARE(texts,
                 (QStringList{"Nimbrel " NIMBREL_VERSION_STRING, "video over AFSK test", "Quadrature FM discriminator",
                              "Use 160 * 120 24 Bit Color or Crash"}));
        QCOMPARE(about.windowTitle(), QStringLiteral("Nimbrel"));
    }

    // The RX-TX Control buttons from each of the four starting states.
    void rxTxControl_data() {
        // tx and rx are the states before the press, button is the one pressed, and sent lists the
        // exact commands expected, in order.
        QTest::addColumn<int>("tx");
        QTest::addColumn<int>("rx");
        QTest::addColumn<int>("button");
        QTest::addColumn<std::vector<std::uint32_t>>("sent");
        using Sent = std::vector<std::uint32_t>;
        // CmdTx and CmdRx are toggles, so a button may send only those whose state has to change,
        // and none when the state is already right. Order matters too: "TX from off/on" sends
        // CmdRx to switch receiving off before CmdTx switches transmitting on, and "RX from
        // on/off" likewise stops TX first, so neither change passes through a moment with both on.
        const struct {
            const char* name;
            int tx, rx, button;
            Sent sent;
        } cases[] = {
            {"RTX from off/off", 0, 0, IDC_RTX, {CmdTx, CmdRx}},
            {"RTX from on/off", 1, 0, IDC_RTX, {CmdRx}},
            {"RTX from off/on", 0, 1, IDC_RTX, {CmdTx}},
            {"RTX from on/on", 1, 1, IDC_RTX, {}},
            {"TX from off/off", 0, 0, IDC_TXONLY, {CmdTx}},
            {"TX from on/off", 1, 0, IDC_TXONLY, {}},
            {"TX from off/on", 0, 1, IDC_TXONLY, {CmdRx, CmdTx}},
            {"TX from on/on", 1, 1, IDC_TXONLY, {CmdRx}},
            {"RX from off/off", 0, 0, IDC_RXONLY, {CmdRx}},
            {"RX from on/off", 1, 0, IDC_RXONLY, {CmdTx, CmdRx}},
            {"RX from off/on", 0, 1, IDC_RXONLY, {}},
            {"RX from on/on", 1, 1, IDC_RXONLY, {CmdTx}},
        };
        for (const auto& c : cases)
            QTest::newRow(c.name) << c.tx << c.rx << c.button << c.sent;
    }
    void rxTxControl() {
        QFETCH(int, tx);
        QFETCH(int, rx);
        QFETCH(int, button);
        QFETCH(std::vector<std::uint32_t>, sent);
        StartedStation s;
        // A started station has TX off and RX on. CmdTx is therefore sent when TX is wanted, but
        // CmdRx when RX is not wanted.
        if (tx)
            s.window->HandleCommand(CmdTx);
        if (!rx)
            s.window->HandleCommand(CmdRx);
        // Built only after the starting state is set, so the commands used for the set-up do not
        // get into the sent list.
        DialogOn d(s, RxTxControlDialog);
        d.dialog.show();
        d.Press(button);
        QCOMPARE(d.sent, sent);
        // The end state depends on the button alone, not on the start: RTX gives TX 1 and RX 1, TX
        // only gives 1 and 0, RX only gives 0 and 1.
        const int wantTx = button != IDC_RXONLY;
        const int wantRx = button != IDC_TXONLY;
        QCOMPARE(s.station.TxActive, wantTx);
        QCOMPARE(s.station.RxEnabled, wantRx);
        // The same marks as the menu items leave.
        QCOMPARE(s.window->Menu().IsChecked(CmdTx), wantTx == 1);
        QCOMPARE(s.window->Menu().IsChecked(CmdRx), wantRx == 1);
        // The PTT port items can be chosen only while TX is off.
        QCOMPARE(s.window->Menu().IsEnabled(CmdPortNone), wantTx == 0);
        QVERIFY(d.dialog.isVisible());  // no button of this dialog closes it
    }

    void rtxWhenTheTransmitterCannotStart() {
        ModalWatcher watcher;
        StartedStation s;
        // Switches receiving off, so that the press starts from off/off and has both commands to
        // send.
        s.window->HandleCommand(CmdRx);
        // Makes the next attempt to start the transmitter fail.
        s.devices.startTransmitterResult = 0;
        DialogOn d(s, RxTxControlDialog);
        d.Press(IDC_RTX);
        QCOMPARE(watcher.boxes, std::vector<std::string>{"error: dsinit failed"});
        QCOMPARE(s.station.TxActive, 0);
        QCOMPARE(s.station.RxEnabled, 1);
        // The failed start does not cut the sequence short: CmdRx still follows CmdTx, which is
        // why receiving is on although transmitting is not.
        QCOMPARE(d.sent, (std::vector<std::uint32_t>{CmdTx, CmdRx}));
        s.devices.startTransmitterResult = 1;
        // Now the start is off/on, so TX is the only state left to change.
        d.Press(IDC_RTX);  // a second press tries again
        QCOMPARE(s.station.TxActive, 1);
    }

    // The settings start at contrast 350, brightness 130 and sync level 10, and one press moves
    // them by 15, 5 and 2. So 24 presses of contrast less give 350 - 360 = -10, and 30 of
    // brightness less give 130 - 150 = -20. Each row also checks that the other two settings stay
    // as they were.
    void settingsSteps_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<float>("syncLevel");
        QTest::newRow("contrast less x24") << IDC_CONTRAST_LESS << 24 << -10 << 130 << 10.0f;
        QTest::newRow("contrast more x2") << IDC_CONTRAST_MORE << 2 << 380 << 130 << 10.0f;
        QTest::newRow("brightness less x30") << IDC_BRIGHTNESS_LESS << 30 << 350 << -20 << 10.0f;
        QTest::newRow("brightness more") << IDC_BRIGHTNESS_MORE << 1 << 350 << 135 << 10.0f;
        // Five presses land exactly on zero and the sixth goes on to -2: the sync level does not
        // stop at zero.
        QTest::newRow("sync less x5") << IDC_SYNCLEVEL_LESS << 5 << 350 << 130 << 0.0f;
        QTest::newRow("sync less x6") << IDC_SYNCLEVEL_LESS << 6 << 350 << 130 << -2.0f;
        QTest::newRow("sync more x3") << IDC_SYNCLEVEL_MORE << 3 << 350 << 130 << 16.0f;
    }
    void settingsSteps() {
        QFETCH(int, button);
        QFETCH(int, presses);
        QFETCH(int, contrast);
        QFETCH(int, brightness);
        QFETCH(float, syncLevel);
        StartedStation s;
        DialogOn d(s, RxSettingsDialog);
        d.dialog.show();
        for (int k = 0; k < presses; ++k)
            d.Press(button);
        // A reference to the station's own settings, so these are the values the receiver works
        // with, not a copy kept by the dialog.
        const RxSettings& settings = s.station.receiver.settings;
        QCOMPARE(settings.Contrast, contrast);
        QCOMPARE(settings.Brightness, brightness);
        // QCOMPARE allows floats a small relative difference, which leaves no room when zero is
        // expected. Steps of 2 are exact in a float, so the row ending at 0 does meet it.
        QCOMPARE(settings.SyncLevel, syncLevel);
        // The buttons of this dialog change the settings directly; no menu command is sent.
        QVERIFY(d.sent.empty());
        QVERIFY(d.dialog.isVisible());
    }

    void doneAndOkEndTheDialog() {
        StartedStation s;
        // Both templates give their closing button the id IDOK, whatever its text, so one loop
        // covers the two.
        for (const DialogTemplate* layout : {&RxSettingsDialog, &AboutDialog}) {
            DialogOn d(s, *layout);
            d.dialog.show();
            d.Press(IDOK);
            QVERIFY(!d.dialog.isVisible());
            // The result 1 is QDialog's Accepted, which tells this ending from a rejected one.
            QCOMPARE(d.dialog.result(), 1);
        }
    }

    // Each dialog command opens its dialog modally; Escape closes it, RX-TX Control included.
    void escapeClosesEachDialog_data() {
        // The template id tells which dialog really opened, so a command that opens the wrong one
        // fails the test.
        QTest::addColumn<std::uint32_t>("command");
        QTest::addColumn<int>("templateId");
        QTest::newRow("RX Settings") << CmdRxSettings << IDD_RXSETTINGS;
        QTest::newRow("RX-TX Control") << CmdRxTxControl << IDD_RXTXCONTROL;
        QTest::newRow("About") << CmdAbout << IDD_ABOUT;
    }
    void escapeClosesEachDialog() {
        QFETCH(std::uint32_t, command);
        QFETCH(int, templateId);
        StartedStation s;
        ModalWatcher watcher;
        int seen = 0;
        int ticksWhileOpen = 0;
        // Cleared before the dialog opens, so that a later nonzero value shows that a tick has run
        // since.
        s.station.receiver.picture.RepaintDue = 0;
        // Runs while HandleCommand is still blocked in the modal dialog. As long as no tick has
        // marked a repaint it returns and leaves the dialog open for a later call; after that it
        // sends Escape. Were the tick held up by the dialog, Escape would not be sent.
        watcher.onDialog = [&](StationDialog& dialog) {
            seen = dialog.TemplateId();
            // The tick goes on while a dialog is open.
            if (s.station.receiver.picture.RepaintDue == 0)
                return;
            ++ticksWhileOpen;
            QTest::keyClick(&dialog, Qt::Key_Escape);
        };
        // A short interval keeps the wait for the first tick brief. The timer must be running
        // before the command, which does not return while the dialog is open.
        s.window->Tick().setInterval(20);
        s.window->Tick().start();
        s.window->HandleCommand(command);  // returns once the dialog has closed
        QCOMPARE(seen, templateId);
        // Exactly one: Escape closed the dialog at the first try, and the handler was not called
        // for it again.
        QCOMPARE(ticksWhileOpen, 1);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // Return clicks a dialog's default button, so the command it sends shows that RTX is that
    // button. IDOK is not involved, and the dialog stays open.
    void rtxIsTheDefaultButtonAndReturnDoesNotClose() {
        StartedStation s;
        DialogOn d(s, RxTxControlDialog);
        d.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d.dialog));
        QTest::keyClick(&d.dialog, Qt::Key_Return);
        QCOMPARE(d.sent, (std::vector<std::uint32_t>{CmdTx}));  // RX was already on
        QVERIFY(d.dialog.isVisible());
    }

    // DialogProc returns true only for a command that ends the dialog here. A handled step such as
    // contrast more gives false, just as an unknown id does.
    void dialogProcResults() {
        StartedStation s;
        DialogOn d(s, RxSettingsDialog);
        d.dialog.show();
        QVERIFY(!DialogProc(d.dialog, IDC_CONTRAST_MORE));
        QVERIFY(!DialogProc(d.dialog, 999));
        // The low 16 bits are IDOK, but the high part is 1 instead of 0, so the whole value must
        // be compared, not the low half alone.
        QVERIFY(!DialogProc(d.dialog, 0x10000u | IDOK));  // a notification code: not a command
        QVERIFY(d.dialog.isVisible());
        // Called directly, without a button press, and closes the dialog before it returns.
        QVERIFY(DialogProc(d.dialog, IDCANCEL));
        QVERIFY(!d.dialog.isVisible());
    }
};

// Supplies the main function with the QApplication that widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(StationDialogTest)
#include "station_dialog_test.moc"
