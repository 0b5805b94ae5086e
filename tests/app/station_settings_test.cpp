// SPDX-License-Identifier: GPL-3.0-or-later
// The station settings: the dialog (its fields, checks, keyboard reach, OK and Cancel), what OK
// changes in the running station, and the settings remembered between runs in a scratch file,
// with TX off at every start whatever was saved.
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "app/receiver_switch.h"
#include "app/station_settings_dialog.h"
#include "platform/rig_control.h"
#include "resources/dialogs.h"
#include "resources/nimbrel_menu.h"
#include "test_support.h"

using namespace nimbrel;
using namespace nimbrel::test;
using Calls = std::vector<std::string>;

namespace {

void Choose(QComboBox* box, const QString& id) {
    const int at = box->findData(id);
    QVERIFY2(at >= 0, qPrintable(id));
    box->setCurrentIndex(at);
}

bool Has(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A scratch settings file, removed with the test.
struct ScratchSettings {
    QTemporaryDir dir;
    QString Path() const { return dir.filePath(QStringLiteral("nimbrel.ini")); }
    std::unique_ptr<QSettings> Open() const {
        return std::make_unique<QSettings>(Path(), QSettings::IniFormat);
    }
};

}  // namespace

class StationSettingsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // What one run chooses, the next run starts with: devices, PTT, receiver values and the
    // auto-save folder; keys of other parts are left alone, and TX stays off.
    void choicesAreRememberedAndTxStaysOff() {
        ScratchSettings scratch;
        const QString folder = scratch.dir.filePath(QStringLiteral("pictures"));
        {
            auto settings = scratch.Open();
            settings->setValue(QStringLiteral("identification/callsign"), QStringLiteral("N0CALL"));
            ModalWatcher watcher;
            StartedStation s(0, true, settings.get());
            watcher.onOtherDialog = [&](QDialog& d) {
                auto& dialog = dynamic_cast<StationSettingsDialog&>(d);
                Choose(dialog.InputBox(), QStringLiteral("pulse:usb"));
                Choose(dialog.OutputBox(), QStringLiteral("pulse:usb"));
                Choose(dialog.PortBox(), QStringLiteral("/dev/ttyUSB0"));
                Choose(dialog.LinesBox(), QStringLiteral("rts"));
                dialog.InvertedBox()->setChecked(true);
                dialog.FolderEdit()->setText(folder);
                dialog.accept();
            };
            s.window->HandleCommand(CmdStationSettings);
            watcher.onDialog = [](StationDialog& d) {
                d.Button(IDC_CONTRAST_LESS)->click();
                d.Button(IDC_SYNCLEVEL_MORE)->click();
                d.Button(IDOK)->click();
            };
            s.window->HandleCommand(CmdRxSettings);
            QVERIFY(watcher.boxes.empty());
        }

        auto settings = scratch.Open();
        QCOMPARE(settings->value(QStringLiteral("ptt/port")).toString(),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(settings->value(QStringLiteral("ptt/lines")).toString(),
                 QStringLiteral("rts-inverted"));
        QCOMPARE(settings->value(QStringLiteral("identification/callsign")).toString(),
                 QStringLiteral("N0CALL"));

        StartedStation s(0, true, settings.get());
        QCOMPARE(s.station.SoundInput, std::string("pulse:usb"));
        QCOMPARE(s.station.SoundOutput, std::string("pulse:usb"));
        QCOMPARE(s.station.TxPort, TxPortOther);
        QCOMPARE(s.station.PttPortName, std::string("/dev/ttyUSB0"));
        QCOMPARE(s.station.receiver.settings.Contrast, 335);
        QCOMPARE(s.station.receiver.settings.Brightness, 130);
        QCOMPARE(s.station.receiver.settings.SyncLevel, 12.0f);
        QCOMPARE(s.window->PictureSaver().Folder(), folder);
        // The devices are chosen before sound capture starts; nothing touches PTT.
        QCOMPARE(s.startupCalls,
                 (Calls{"ChooseDevices pulse:usb pulse:usb rts-inverted", "StartCapture"}));
        QCOMPARE(s.station.TxActive, 0);
        QVERIFY(!s.window->Menu().IsChecked(CmdTx));
        for (std::uint32_t id : {CmdPortCom1, CmdPortCom2, CmdPortNone})
            QVERIFY(!s.window->Menu().IsChecked(id));

        s.window->HandleCommand(CmdTx);
        QVERIFY(Has(s.devices.Take(), "OpenPttPort /dev/ttyUSB0"));
        s.window->HandleCommand(CmdTx);

        // A port chosen from the menu is remembered too.
        s.window->HandleCommand(CmdPortCom2);
        QCOMPARE(scratch.Open()->value(QStringLiteral("ptt/port")).toString(),
                 QStringLiteral("COM2:"));
    }

    // Values that do not read as their kind leave the defaults in place; reading writes nothing.
    void unreadableValuesKeepTheDefaults() {
        ScratchSettings scratch;
        auto settings = scratch.Open();
        settings->setValue(QStringLiteral("receiver/contrast"), QStringLiteral("loud"));
        settings->setValue(QStringLiteral("receiver/syncLevel"), QStringLiteral("nan"));
        settings->setValue(QStringLiteral("ptt/lines"), QStringLiteral("sideways"));
        settings->setValue(QStringLiteral("ptt/port"), QStringLiteral("none"));
        settings->setValue(QStringLiteral("autosave/folder"), QString());
        const QString defaultFolder = AutoSaver().Folder();
        StartedStation s(0, true, settings.get());
        QCOMPARE(s.station.receiver.settings.Contrast, 350);
        QCOMPARE(s.station.receiver.settings.SyncLevel, 10.0f);
        QCOMPARE(s.station.PttKeyLines, PttLines{});
        QCOMPARE(s.station.TxPort, TxPortNone);
        QVERIFY(s.window->Menu().IsChecked(CmdPortNone));
        QCOMPARE(s.window->PictureSaver().Folder(), defaultFolder);
        QCOMPARE(settings->value(QStringLiteral("receiver/contrast")).toString(),
                 QStringLiteral("loud"));
        QVERIFY(!settings->contains(QStringLiteral("sound/input")));
    }

    // Cancel (Escape) changes nothing and saves nothing.
    void cancelLeavesEverythingAsItWas() {
        ScratchSettings scratch;
        auto settings = scratch.Open();
        ModalWatcher watcher;
        StartedStation s(0, true, settings.get());
        const QByteArray before = [&] {
            QFile f(scratch.Path());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        watcher.onOtherDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<StationSettingsDialog&>(d);
            Choose(dialog.OutputBox(), QStringLiteral("pulse:radio"));
            Choose(dialog.PortBox(), QStringLiteral("COM1:"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        };
        s.window->HandleCommand(CmdStationSettings);
        QCOMPARE(s.devices.Take(), Calls{});
        QCOMPARE(s.station.TxPort, TxPortNone);
        QCOMPARE(s.station.SoundOutput, std::string());
        QFile f(scratch.Path());
        QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), before);
    }

    // rigctld at a host and port of its own, as the command line names it; a host that is not
    // one keeps the dialog open with the reason.
    void rigctldAddressAndItsCheck() {
        StartedStation s;
        StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(), false);
        QVERIFY(!dialog.RigHost()->isEnabled());
        Choose(dialog.PortBox(), QStringLiteral("rigctld"));
        QVERIFY(dialog.RigHost()->isEnabled());
        QVERIFY(!dialog.LinesBox()->isEnabled());  // no serial lines on CAT
        QCOMPARE(dialog.RigHost()->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(dialog.RigPort()->value(), 4532);
        dialog.RigHost()->setText(QStringLiteral("radio host"));
        dialog.show();
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.Problem()->isVisible());
        QVERIFY(dialog.Problem()->text().contains(QStringLiteral("rigctld host")));

        dialog.RigHost()->setText(QStringLiteral("::1"));
        dialog.RigPort()->setValue(4600);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Choices().pttPort, std::string("rigctld:[::1]:4600"));
        s.window->ApplyChoices(dialog.Choices());
        QCOMPARE(PttPortOf(s.station), std::string("rigctld:[::1]:4600"));

        // Shown again as it was chosen.
        StationSettingsDialog again(s.window->CurrentChoices(), s.devices.ListDevices(), false);
        QCOMPARE(again.PortBox()->currentData().toString(), QStringLiteral("rigctld"));
        QCOMPARE(again.RigHost()->text(), QStringLiteral("::1"));
        QCOMPARE(again.RigPort()->value(), 4600);
    }

    // The host as a user types it: with its port ("127.0.0.1:45321"), an IPv6 address bare or in
    // brackets; what is none of these keeps the dialog open.
    void rigctldHostAsTyped() {
        StartedStation s;
        const std::pair<const char*, const char*> cases[] = {
            {"127.0.0.1:45321", "rigctld:127.0.0.1:45321"},
            {" radio.local ", "rigctld:radio.local:4600"},
            {"[::1]:4601", "rigctld:[::1]:4601"},
            {"[fe80::1]", "rigctld:[fe80::1]:4600"},
            {"fe80::2", "rigctld:[fe80::2]:4600"},
            {"radio:", nullptr},
            {"radio:0", nullptr},
            {"radio:65536", nullptr},
            {"radio:45x", nullptr},
            {"[::1", nullptr},
            {"[::1]x", nullptr},
            {":4532", nullptr},
        };
        for (const auto& [typed, port] : cases) {
            StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(),
                                         false);
            Choose(dialog.PortBox(), QStringLiteral("rigctld"));
            dialog.RigHost()->setText(QString::fromLatin1(typed));
            dialog.RigPort()->setValue(4600);
            dialog.show();
            dialog.accept();
            if (port == nullptr) {
                QVERIFY2(dialog.isVisible(), typed);
                QVERIFY(dialog.Problem()->text().contains(QStringLiteral("rigctld host")));
                continue;
            }
            QVERIFY2(dialog.result() == QDialog::Accepted, typed);
            QCOMPARE(dialog.Choices().pttPort, std::string(port));
        }
    }

    // The auto-save folder: "~" is the home folder; a relative folder, which would land wherever
    // the station was started, is refused.
    void autoSaveFolderAsTyped() {
        StartedStation s;
        const QString home = QDir::homePath();
        const std::pair<QString, QString> cases[] = {
            {QStringLiteral("~/Pics"), home + QStringLiteral("/Pics")},
            {QStringLiteral("~"), home},
            {QStringLiteral("/srv/pictures/"), QStringLiteral("/srv/pictures")},
            {QStringLiteral("relpics"), QString()},
            {QStringLiteral("./pics"), QString()},
            {QStringLiteral("~user/pics"), QString()},
        };
        for (const auto& [typed, folder] : cases) {
            StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(),
                                         false);
            dialog.FolderEdit()->setText(typed);
            dialog.show();
            dialog.accept();
            if (folder.isEmpty()) {
                QVERIFY2(dialog.isVisible(), qPrintable(typed));
                QVERIFY(dialog.Problem()->text().contains(QStringLiteral("full path")));
                continue;
            }
            QVERIFY2(dialog.result() == QDialog::Accepted, qPrintable(typed));
            QCOMPARE(dialog.Choices().autoSaveFolder, folder);
        }
    }

    // Settings that cannot be written (a folder where the file should be) are said once, by
    // whichever change first fails to be written (here the receiver's choice), and the station
    // goes on with the changes.
    void settingsThatCannotBeWrittenAreSaidOnce() {
#ifdef _WIN32
        QSKIP("Windows keeps the settings in the registry, not in a file that can be locked");
#endif
        UseScratchSettings();
        QSettings probe(QString::fromLatin1(SettingsOrganisation),
                        QString::fromLatin1(SettingsApplication));
        const QString file = probe.fileName();
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file));
        {
            QSettings settings(QString::fromLatin1(SettingsOrganisation),
                               QString::fromLatin1(SettingsApplication));
            StartedStation s(0, false, &settings);
            s.window->HandleCommand(CmdRobustReceiver);
            QCOMPARE(s.window->Notices().size(), qsizetype{1});
            s.window->HandleCommand(CmdPortCom2);
            s.window->HandleCommand(CmdPortCom1);
            s.window->HandleCommand(CmdFrameAveraging);
            QCOMPARE(s.station.TxPort, TxPortCom1);
            QVERIFY(s.window->Receivers().Robust());
            QVERIFY(s.window->Receivers().Averaging());
            QCOMPARE(s.window->Notices().size(), qsizetype{1});
            QVERIFY2(s.window->Notices()[0].contains(QStringLiteral("could not be written")),
                     qPrintable(s.window->Notices()[0]));
        }
        QVERIFY(QDir(file).removeRecursively());
    }

    // A radio model of Hamlib's list, found by typing part of its name, on its control port at
    // a speed: named as the command line names it, and shown again as chosen. No model, or a
    // model the list lacks, keeps the dialog open with the reason.
    void hamlibModelPortAndSpeed() {
#ifdef _WIN32
        QSKIP("the Windows build has no Hamlib library, so no list of its radio models");
#endif
        StartedStation s;
        StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(), false);
        QVERIFY(!dialog.ModelBox()->isEnabled());
        Choose(dialog.PortBox(), QStringLiteral("hamlib"));
        QVERIFY(dialog.ModelBox()->isEnabled());
        QVERIFY(dialog.ControlPortBox()->isEnabled());
        QVERIFY(!dialog.RigHost()->isEnabled());
        QVERIFY(!dialog.LinesBox()->isEnabled());  // keyed over CAT, not by serial lines
        dialog.show();
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.Problem()->text().contains(QStringLiteral("model")));

        // Typing "ic-73" offers the Icom IC-7300 among the completions.
        QTest::keyClicks(dialog.ModelBox()->lineEdit(), QStringLiteral("ic-73"));
        QCompleter* completer = dialog.ModelBox()->completer();
        QStringList offered;
        for (int row = 0; completer->setCurrentRow(row); ++row)
            offered << completer->currentCompletion();
        QVERIFY2(offered.contains(QStringLiteral("Icom IC-7300 (3073)")),
                 qPrintable(offered.join('|')));
        dialog.ModelBox()->setEditText(QStringLiteral("Icom IC-7300 (3073)"));
        dialog.ControlPortBox()->setEditText(QStringLiteral("/dev/ttyUSB0"));
        dialog.SpeedBox()->setCurrentIndex(dialog.SpeedBox()->findData(19200));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Choices().pttPort, std::string("hamlib:3073:/dev/ttyUSB0:19200"));
        s.window->ApplyChoices(dialog.Choices());
        QCOMPARE(PttPortOf(s.station), std::string("hamlib:3073:/dev/ttyUSB0:19200"));

        StationSettingsDialog again(s.window->CurrentChoices(), s.devices.ListDevices(), false);
        QCOMPARE(again.PortBox()->currentData().toString(), QStringLiteral("hamlib"));
        QCOMPARE(again.ModelBox()->currentData().toInt(), 3073);
        QCOMPARE(again.ControlPortBox()->currentText(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(again.SpeedBox()->currentData().toInt(), 19200);

        // The dummy radio at the model's own speed: no speed in the name.
        again.ModelBox()->setEditText(QStringLiteral("Hamlib Dummy (1)"));
        again.SpeedBox()->setCurrentIndex(again.SpeedBox()->findData(0));
        QCOMPARE(again.Choices().pttPort, std::string("hamlib:1:/dev/ttyUSB0"));
        again.ModelBox()->setEditText(QStringLiteral("Acme Radio 1 (99999)"));
        again.show();
        again.accept();
        QVERIFY(again.Problem()->isVisible());
    }

    // A device saved earlier but not listed now (an adapter unplugged) stays chosen; the listed
    // on-board ports appear once, as COM1 and COM2.
    void unlistedDevicesStayChosen() {
        StartedStation s;
        StationChoices c = s.window->CurrentChoices();
        c.soundOutput = "pulse:gone";
        c.pttPort = "/dev/ttyACM7";
        StationSettingsDialog dialog(c, s.devices.ListDevices(), false);
        QCOMPARE(dialog.OutputBox()->currentData().toString(), QStringLiteral("pulse:gone"));
        QVERIFY(dialog.OutputBox()->currentText().contains(QStringLiteral("not listed")));
        QCOMPARE(dialog.PortBox()->currentData().toString(), QStringLiteral("/dev/ttyACM7"));
#ifndef _WIN32
        // The listed /dev/ttyS0 is COM1 (on Windows it is no port of the system's own).
        QCOMPARE(dialog.PortBox()->findText(QStringLiteral("/dev/ttyS0"), Qt::MatchStartsWith), -1);
#endif
        QVERIFY(dialog.PortBox()->findData(QStringLiteral("/dev/ttyUSB0")) >= 0);
        QCOMPARE(dialog.Choices(), c);
    }

    // The PTT ports are named as the system names them: COM1 and COM2 with their Linux devices,
    // plain COM ports on Windows, each port once. Hamlib's own entry and rows are there only
    // where Hamlib is built in; a hamlib name saved elsewhere stays as it was.
    void pttPortsAsTheSystemNamesThem() {
#ifdef _WIN32
        const std::vector<ListedDevice> ports{{"COM1", "serial port"}, {"COM3", "USB serial port"}};
        const QStringList expected{QStringLiteral("none"), QStringLiteral("COM1"),
                                   QStringLiteral("COM2"), QStringLiteral("COM3 (USB serial port)"),
                                   QStringLiteral("rigctld (Hamlib, keying over CAT)")};
#else
        const std::vector<ListedDevice> ports{{"/dev/ttyS0", "serial port"},
                                              {"/dev/ttyUSB0", "FT232R USB UART (FTDI)"}};
        const QStringList expected{
            QStringLiteral("none"), QStringLiteral("COM1 (/dev/ttyS0)"),
            QStringLiteral("COM2 (/dev/ttyS1)"),
            QStringLiteral("/dev/ttyUSB0 (FT232R USB UART (FTDI))"),
            QStringLiteral("rigctld (Hamlib, keying over CAT)"),
            QStringLiteral("Hamlib: a radio model, keying over CAT on its control port")};
#endif
        StartedStation s;
        const DeviceLists lists{{}, {}, ports};
        StationChoices c = s.window->CurrentChoices();
        c.pttPort = "COM1:";
        StationSettingsDialog dialog(c, lists, false);
        QStringList texts;
        for (int i = 0; i < dialog.PortBox()->count(); ++i)
            texts << dialog.PortBox()->itemText(i);
        QCOMPARE(texts, expected);
        QCOMPARE(dialog.PortBox()->currentText(), expected[1]);
        QCOMPARE(dialog.Choices().pttPort, std::string("COM1:"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.ModelBox()->isVisible(), HamlibBuiltIn());
        QCOMPARE(dialog.ControlPortBox()->isVisible(), HamlibBuiltIn());

        c.pttPort = "hamlib:3073:COM4:19200";
        StationSettingsDialog saved(c, lists, false);
        QCOMPARE(saved.Choices().pttPort, c.pttPort);
        if (!HamlibBuiltIn())
            QCOMPARE(saved.PortBox()->currentText(),
                     QStringLiteral("hamlib:3073:COM4:19200 (not listed now)"));
    }

    // While transmitting, the output and PTT are shown but cannot change; a new input takes over
    // the running sound capture at once.
    void whileTransmittingOnlyTheInputChanges() {
        StartedStation s;
        s.window->HandleCommand(CmdTx);
        s.devices.Take();
        StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(), true);
        QVERIFY(!dialog.OutputBox()->isEnabled());
        QVERIFY(!dialog.PortBox()->isEnabled());
        QVERIFY(dialog.InputBox()->isEnabled());

        StationChoices c = s.window->CurrentChoices();
        c.soundInput = "pulse:usb";
        c.soundOutput = "pulse:usb";
        c.pttPort = "COM1:";
        s.window->ApplyChoices(c);
        QCOMPARE(s.devices.Take(),
                 (Calls{"ChooseDevices pulse:usb  both", "StopCapture", "StartCapture"}));
        QCOMPARE(s.station.TxPort, TxPortNone);
        QCOMPARE(s.station.SoundOutput, std::string());
        QCOMPARE(s.station.TxActive, 1);
    }

    // Every field can be reached by Tab and has a mnemonic on its label; the input has the focus.
    void everyFieldIsKeyboardReachable() {
        StartedStation s;
        StationSettingsDialog dialog(s.window->CurrentChoices(), s.devices.ListDevices(), false);
        Choose(dialog.PortBox(), QStringLiteral("rigctld"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.InputBox());
        QSet<QWidget*> reached;
        for (int k = 0; k < 20; ++k) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget* field :
             {static_cast<QWidget*>(dialog.InputBox()), static_cast<QWidget*>(dialog.OutputBox()),
              static_cast<QWidget*>(dialog.PortBox()), static_cast<QWidget*>(dialog.RigHost()),
              static_cast<QWidget*>(dialog.RigPort()), static_cast<QWidget*>(dialog.FolderEdit())})
            QVERIFY2(reached.contains(field), qPrintable(field->metaObject()->className()));
        QSet<QChar> mnemonics;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            const QString text = label->text();
            const qsizetype amp = text.indexOf('&');
            if (amp < 0)
                continue;
            QVERIFY2(label->buddy() != nullptr, qPrintable(text));
            QVERIFY2(!mnemonics.contains(text[amp + 1].toLower()), qPrintable(text));
            mnemonics.insert(text[amp + 1].toLower());
        }
        QVERIFY(mnemonics.size() >= 6);
    }

    // The pictures of the operator's guide, into the folder NIMBREL_SCREENSHOTS names: a radio's
    // USB sound card keyed by a USB serial adapter, and a radio keyed over CAT, through rigctld
    // and through Hamlib itself.
    void screenshotsForTheGuide() {
        const QByteArray shots = qgetenv("NIMBREL_SCREENSHOTS");
        if (shots.isEmpty())
            QSKIP("NIMBREL_SCREENSHOTS names no folder");
        const std::string usbOut =
            "pulse:alsa_output.usb-Burr-Brown_USB_Audio_CODEC-00.analog-stereo";
        const std::string usbIn =
            "pulse:alsa_input.usb-Burr-Brown_USB_Audio_CODEC-00.analog-stereo";
        const DeviceLists lists{
            {{"", "the sound system's default output"},
             {"pulse", "pulse"},
             {"pulse:alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
             {usbOut, "USB Audio CODEC Analog Stereo"}},
            {{"", "the sound system's default input"},
             {"pulse", "pulse"},
             {usbIn, "USB Audio CODEC Analog Stereo"}},
            {{"/dev/ttyS0", "serial port"}, {"/dev/ttyUSB0", "FT232R USB UART (FTDI)"}}};
        const QDir folder(QString::fromLocal8Bit(shots));
        StationChoices serial{usbIn, usbOut, "/dev/ttyUSB0", PttLines{},
                              "/home/op/Pictures/Nimbrel"};
        StationChoices cat = serial;
        cat.pttPort = "rigctld:127.0.0.1:4532";
        StationChoices hamlib = serial;
        hamlib.pttPort = "hamlib:3073:/dev/ttyUSB0:19200";
        for (const auto& [choices, name] : {std::pair{serial, "station-settings.png"},
                                            std::pair{cat, "station-settings-rigctld.png"},
                                            std::pair{hamlib, "station-settings-hamlib.png"}}) {
            StationSettingsDialog dialog(choices, lists, false);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(dialog.grab().save(folder.filePath(QString::fromLatin1(name))));
        }
    }
};

QTEST_MAIN(StationSettingsTest)
#include "station_settings_test.moc"
