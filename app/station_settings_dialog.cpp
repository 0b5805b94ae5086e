// SPDX-License-Identifier: GPL-3.0-or-later
// The station settings dialog; see station_settings_dialog.h.
#include "app/station_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/ptt.h"
#include "platform/rig_control.h"

namespace nimbrel {

namespace {

// Serves both as the entry's id in the port box and as the complete name of a rigctld at its
// default host and port.
constexpr const char* Rigctld = "rigctld";
// The colon belongs to the prefix, so that a name which merely begins with the same letters is not
// taken for a rigctld address.
constexpr const char* RigctldPrefix = "rigctld:";
// The port box's entry for a radio keyed by Hamlib itself; the name is "hamlib:MODEL:PORT[:BAUD]".
constexpr const char* Hamlib = "hamlib";
constexpr const char* HamlibPrefix = "hamlib:";
// The speeds offered for a radio's control port; 0 is the model's own.
constexpr int RigSpeeds[] = {0, 4800, 9600, 19200, 38400, 57600, 115200};

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// A combo box wide enough for most device names, however long the longest.
QComboBox* WideBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(44);
    return box;
}

// A combo box of devices by id, the current one chosen; a current id that is not listed (a USB
// adapter unplugged since) is kept as an entry of its own.
QComboBox* DeviceBox(const std::vector<ListedDevice>& devices, const std::string& current,
                     QWidget* parent) {
    auto* box = WideBox(parent);
    for (const ListedDevice& d : devices) {
        const QString label = d.id.empty()
                                  ? QStringLiteral("Default (%1)").arg(Text(d.description))
                                  : QStringLiteral("%1 (%2)").arg(Text(d.description), Text(d.id));
        box->addItem(label, Text(d.id));
    }
    // After this the current id is in the list for certain, so the lookup that follows cannot
    // return -1 and leave the box without a choice.
    if (box->findData(Text(current)) < 0)
        box->addItem(current.empty() ? QStringLiteral("Default")
                                     : QStringLiteral("%1 (not listed now)").arg(Text(current)),
                     Text(current));
    box->setCurrentIndex(box->findData(Text(current)));
    return box;
}

QString Id(const QComboBox* box) {
    // The id travels as the item's data, apart from the label, so labels can be reworded without
    // touching what is saved.
    return box->currentData().toString();
}

// The host and port of a "rigctld[:HOST:PORT]" name; [::1] loses its brackets.
void SplitRigctld(const std::string& name, QString& host, int& port) {
    // The defaults go in first, so each early return below leaves a usable pair. The two are
    // replaced together or not at all.
    host = QString::fromLatin1(DefaultRigctldHost);
    port = DefaultRigctldPort;
    if (!name.starts_with(RigctldPrefix))
        return;
    const std::string rest = name.substr(std::string_view(RigctldPrefix).size());
    // The last colon is the one before the port, since an IPv6 host has colons of its own:
    // "[::1]:4532" splits into "[::1]" and 4532.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return;
    QString h = Text(rest.substr(0, colon));
    if (h.startsWith('[') && h.endsWith(']'))
        h = h.mid(1, h.size() - 2);
    bool ok = false;
    const int p = Text(rest.substr(colon + 1)).toInt(&ok);
    if (h.isEmpty() || !ok)
        return;
    host = h;
    port = p;
}

}  // namespace

StationSettingsDialog::StationSettingsDialog(const StationChoices& current,
                                             const DeviceLists& lists, bool transmitting,
                                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("StationSettings"));
    setWindowTitle(QStringLiteral("Station Settings"));

    // Sound.
    auto* sound = new QGroupBox(QStringLiteral("Sound"), this);
    auto* soundForm = new QFormLayout(sound);
    input_ = DeviceBox(lists.inputs, current.soundInput, sound);
    output_ = DeviceBox(lists.outputs, current.soundOutput, sound);
    soundForm->addRow(QStringLiteral("&Input (from the receiver):"), input_);
    soundForm->addRow(QStringLiteral("&Output (to the transmitter):"), output_);

    // PTT.
    auto* ptt = new QGroupBox(QStringLiteral("PTT (keying the transmitter)"), this);
    auto* pttForm = new QFormLayout(ptt);
    port_ = WideBox(ptt);
    port_->addItem(QStringLiteral("none"), QString());
    // COM1 and COM2 with the device they open where the system names it otherwise
    // ("COM1 (/dev/ttyS0)" on Linux; plain "COM1" on Windows).
    const std::string com1 = ParsePttName("COM1:").device;
    const std::string com2 = ParsePttName("COM2:").device;
    // The entry's id carries the trailing colon, "COM1:", because that is the spelling SetPttPort
    // compares with.
    for (const auto& [name, device] : {std::pair{"COM1", com1}, std::pair{"COM2", com2}})
        port_->addItem(device == name ? QString::fromLatin1(name)
                                      : QStringLiteral("%1 (%2)").arg(name, Text(device)),
                       QStringLiteral("%1:").arg(name));
    for (const ListedDevice& d : lists.serialPorts) {
        // The first two on-board ports are COM1 and COM2 already.
        if (d.id == com1 || d.id == com2)
            continue;
        port_->addItem(QStringLiteral("%1 (%2)").arg(Text(d.id), Text(d.description)), Text(d.id));
    }
    port_->addItem(QStringLiteral("rigctld (Hamlib, keying over CAT)"),
                   QString::fromLatin1(Rigctld));
    // Without Hamlib built in (Windows) a radio model is reached through rigctld only.
    const bool hamlibBuiltIn = HamlibBuiltIn();
    if (hamlibBuiltIn)
        port_->addItem(QStringLiteral("Hamlib: a radio model, keying over CAT on its control port"),
                       QString::fromLatin1(Hamlib));
    const bool rig = current.pttPort == Rigctld || current.pttPort.starts_with(RigctldPrefix);
    const PttTarget hamlib = ParsePttName(current.pttPort);
    // A hamlib:... name saved where Hamlib is not built in is shown (and kept) as it is, as a
    // device not listed now; transmitting with it says why it cannot key the radio.
    const bool direct = hamlibBuiltIn && hamlib.kind == PttTarget::Kind::Hamlib;
    // The port box has a single entry for rigctld and one for Hamlib, so a full name is cut down
    // to that entry's id here. Its host, model, control port and speed go into their own fields,
    // and Choices puts the name together again.
    const QString currentPort = rig      ? QString::fromLatin1(Rigctld)
                                : direct ? QString::fromLatin1(Hamlib)
                                         : Text(current.pttPort);
    // Keeps a saved port that is absent at the moment, so that pressing OK does not replace it
    // with another one.
    if (port_->findData(currentPort) < 0)
        port_->addItem(QStringLiteral("%1 (not listed now)").arg(currentPort), currentPort);
    port_->setCurrentIndex(port_->findData(currentPort));
    pttForm->addRow(QStringLiteral("&Port:"), port_);

    auto* rigRow = new QHBoxLayout;
    rigHost_ = new QLineEdit(ptt);
    rigPort_ = new QSpinBox(ptt);
    // The range has to come before the value: a new spin box ends at 99 and would cut a port such
    // as 4532 down to that.
    rigPort_->setRange(1, 65535);
    QString host;
    int rigPort = 0;
    // Any name that is not a rigctld address gives the defaults, so the two fields are already
    // filled in when the user switches to rigctld.
    SplitRigctld(current.pttPort, host, rigPort);
    rigHost_->setText(host);
    rigPort_->setValue(rigPort);
    auto* rigPortLabel = new QLabel(QStringLiteral("por&t:"), ptt);
    // The form layout ties a row's own label to its field, but this label sits inside the row, so
    // its shortcut needs the buddy set by hand.
    rigPortLabel->setBuddy(rigPort_);
    rigRow->addWidget(rigHost_, 1);
    rigRow->addWidget(rigPortLabel);
    rigRow->addWidget(rigPort_);
    auto* rigLabel = new QLabel(QStringLiteral("rigctld &host:"), ptt);
    rigLabel->setBuddy(rigHost_);
    pttForm->addRow(rigLabel, rigRow);

    // Hamlib's own list of models, searched by any part of the maker's or the model's name (or
    // its number) as one types.
    model_ = new QComboBox(ptt);
    // Editable so that one can type to search; NoInsert keeps the typed text from becoming an
    // entry that has no model number.
    model_->setEditable(true);
    model_->setInsertPolicy(QComboBox::NoInsert);
    model_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    model_->setMinimumContentsLength(30);
    for (const RigModel& m : ListRigModels())
        model_->addItem(QStringLiteral("%1 %2 (%3)")
                            .arg(Text(m.maker), Text(m.model), QString::number(m.number)),
                        m.number);
    // The default completion works inline from the start of the text. Matching in the middle of an
    // entry needs the popup, which lists the candidates.
    model_->completer()->setFilterMode(Qt::MatchContains);
    model_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    model_->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // A combo box selects the first item it is given. Index -1 undoes that, so accept asks for a
    // model instead of taking the first one in the list.
    model_->setCurrentIndex(direct ? model_->findData(hamlib.model) : -1);
    if (!direct)
        model_->setEditText(QString());
    auto* modelLabel = new QLabel(QStringLiteral("Radio &model:"), ptt);
    modelLabel->setBuddy(model_);
    pttForm->addRow(modelLabel, model_);

    auto* controlRow = new QHBoxLayout;
    control_ = new QComboBox(ptt);
    control_->setEditable(true);
    control_->setInsertPolicy(QComboBox::NoInsert);
    for (const ListedDevice& d : lists.serialPorts)
        control_->addItem(Text(d.id));
    // Without a saved Hamlib port the first listed serial port is suggested. The field stays
    // editable, so a port that is not listed can be typed.
    control_->setEditText(
        direct ? Text(hamlib.device)
               : (lists.serialPorts.empty() ? QString() : Text(lists.serialPorts[0].id)));
    speed_ = new QComboBox(ptt);
    for (int baud : RigSpeeds)
        speed_->addItem(baud == 0 ? QStringLiteral("the model's") : QString::number(baud), baud);
    // A speed that is not offered gives -1, which becomes entry 0 for the moment. The next step
    // then adds it: 1200, for instance, becomes the eighth entry, at index 7, and is chosen.
    speed_->setCurrentIndex(std::max(0, speed_->findData(direct ? hamlib.baud : 0)));
    if (direct && speed_->findData(hamlib.baud) < 0) {
        speed_->addItem(QString::number(hamlib.baud), hamlib.baud);
        speed_->setCurrentIndex(speed_->count() - 1);
    }
    auto* speedLabel = new QLabel(QStringLiteral("spee&d:"), ptt);
    speedLabel->setBuddy(speed_);
    controlRow->addWidget(control_, 1);
    controlRow->addWidget(speedLabel);
    controlRow->addWidget(speed_);
    auto* controlLabel = new QLabel(QStringLiteral("&Control port:"), ptt);
    controlLabel->setBuddy(control_);
    pttForm->addRow(controlLabel, controlRow);
    // The rows are hidden, not left out, because PortChanged, Choices and accept use these widgets
    // in either case.
    if (!hamlibBuiltIn) {
        pttForm->setRowVisible(model_, false);
        pttForm->setRowVisible(controlRow, false);
    }

    lines_ = new QComboBox(ptt);
    lines_->addItem(QStringLiteral("RTS and DTR"), QStringLiteral("both"));
    lines_->addItem(QStringLiteral("RTS only"), QStringLiteral("rts"));
    lines_->addItem(QStringLiteral("DTR only"), QStringLiteral("dtr"));
    // The box lists the lines without their polarity, so the inversion is taken off before the
    // lookup and shown by the check box instead.
    PttLines plain = current.pttLines;
    plain.inverted = false;
    lines_->setCurrentIndex(lines_->findData(Text(PttLinesName(plain))));
    pttForm->addRow(QStringLiteral("&Lines that key:"), lines_);
    inverted_ = new QCheckBox(QStringLiteral("In&verted: the lines drop to key"), ptt);
    inverted_->setChecked(current.pttLines.inverted);
    pttForm->addRow(QString(), inverted_);
    // Disabling the group also holds its fields disabled when PortChanged enables some of them
    // below. Their values can still be read, so Choices returns the PTT settings as they were. The
    // sound input stays open to change.
    if (transmitting) {
        output_->setEnabled(false);
        ptt->setEnabled(false);
        ptt->setTitle(ptt->title() + QStringLiteral(" - switch TX off to change"));
    }

    // Pictures.
    auto* pictures = new QGroupBox(QStringLiteral("Pictures"), this);
    auto* picturesForm = new QFormLayout(pictures);
    auto* folderRow = new QHBoxLayout;
    folder_ = new QLineEdit(current.autoSaveFolder, pictures);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), pictures);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);
    auto* folderLabel = new QLabel(QStringLiteral("&Auto-save folder:"), pictures);
    folderLabel->setBuddy(folder_);
    picturesForm->addRow(folderLabel, folderRow);

    problem_ = new QLabel(this);
    problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem_->setWordWrap(true);
    // Takes up no room until accept has something to report.
    problem_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sound);
    layout->addWidget(ptt);
    layout->addWidget(pictures);
    layout->addWidget(problem_);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &StationSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationSettingsDialog::reject);
    connect(browse, &QPushButton::clicked, this, &StationSettingsDialog::BrowseFolder);
    // Connected after the port was chosen above, so that choice sent no signal here. The direct
    // call brings the fields into line with it once.
    connect(port_, &QComboBox::currentIndexChanged, this, &StationSettingsDialog::PortChanged);
    PortChanged();
    input_->setFocus();
}

// Enables just the fields that the chosen port uses: host and port for rigctld, model, control
// port and speed for Hamlib, the lines and their polarity for other ports, and nothing for "none".
// Disabled fields keep their values, so switching back and forth loses nothing.
void StationSettingsDialog::PortChanged() {
    const QString port = Id(port_);
    const bool rig = port == QLatin1String(Rigctld);
    rigHost_->setEnabled(rig);
    rigPort_->setEnabled(rig);
    const bool direct = port == QLatin1String(Hamlib);
    model_->setEnabled(direct);
    control_->setEnabled(direct);
    speed_->setEnabled(direct);
    const bool serial = !rig && !direct && !port.isEmpty();
    lines_->setEnabled(serial);
    inverted_->setEnabled(serial);
}

int StationSettingsDialog::ChosenModel() const {
    // The entry as listed, or the one whose text was typed in full.
    const int at = model_->findText(model_->currentText().trimmed(), Qt::MatchFixedString);
    return at >= 0 ? model_->itemData(at).toInt() : 0;
}

void StationSettingsDialog::BrowseFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Auto-save Folder"), folder_->text());
    // Cancelling the folder dialog gives an empty string, and the folder typed before stays.
    if (!chosen.isEmpty())
        folder_->setText(QDir::toNativeSeparators(chosen));
}

namespace {

// The rigctld host as typed: a name or address, "HOST:PORT" (the port typed with it wins over
// the port box), "[IPv6]" or "[IPv6]:PORT", or an IPv6 address by itself. False when it is none
// of these.
bool SplitRigHost(const QString& typed, int boxPort, QString& host, int& port) {
    host = typed.trimmed();
    // The box's port holds unless one is typed with the host; portOf writes it only once the
    // digits have passed.
    port = boxPort;
    const auto portOf = [&port](const QString& digits) {
        bool ok = false;
        const int p = digits.toInt(&ok);
        // The conversion accepts a leading sign, so "+4532" has to be turned away separately.
        if (!ok || p < 1 || p > 65535 || digits.startsWith('+') || digits.startsWith('-'))
            return false;
        port = p;
        return true;
    };
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        // This covers a missing bracket, at -1, and an empty pair "[]", where the closing one is
        // at 1.
        if (close < 2)
            return false;
        // For "[::1]:4533" the closing bracket is at 4, which leaves ":4533" as the rest and "::1"
        // as the host. Anything after the bracket other than a colon and a valid port is refused.
        const QString rest = host.mid(close + 1);
        host = host.mid(1, close - 1);
        if (!rest.isEmpty() && !(rest.startsWith(':') && portOf(rest.mid(1))))
            return false;
    } else if (host.count(':') == 1) {
        // Exactly one colon means HOST:PORT. With two or more the text is taken as a bare IPv6
        // address, which stays whole and uses the port from the box.
        const qsizetype colon = host.indexOf(':');
        if (!portOf(host.mid(colon + 1)))
            return false;
        host = host.left(colon);
    }
    // This checks the form alone; the name is not looked up here.
    return !host.isEmpty() && !host.contains(' ') && !host.contains('[') && !host.contains(']');
}

// The auto-save folder as typed: "~" and "~/..." are the home folder; anything else must be a
// full path (a relative one would land wherever the station happened to be started). Empty when
// it is neither.
QString FullFolder(const QString& typed) {
    QString folder = QDir::fromNativeSeparators(typed.trimmed());
    // Only the user's own "~" is expanded. For "~/pictures" the slash is kept and follows the home
    // path, while "~name/pictures" stays relative and so gives the empty result.
    if (folder == QStringLiteral("~"))
        folder = QDir::homePath();
    else if (folder.startsWith(QStringLiteral("~/")))
        folder = QDir::homePath() + folder.mid(1);
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : QString();
}

}  // namespace

StationChoices StationSettingsDialog::Choices() const {
    StationChoices c;
    c.soundInput = Id(input_).toStdString();
    c.soundOutput = Id(output_).toStdString();
    c.pttPort = Id(port_).toStdString();
    if (c.pttPort == Rigctld) {
        QString host;
        int port = rigPort_->value();
        // accept refuses a host that does not split. If the choices are read all the same, the
        // text goes in as typed.
        if (!SplitRigHost(rigHost_->text(), rigPort_->value(), host, port))
            host = rigHost_->text().trimmed();
        // An IPv6 host gets its brackets back so that its colons cannot be mistaken for the one
        // before the port: "::1" and 4532 become "rigctld:[::1]:4532", which SplitRigctld takes
        // apart again when the dialog next opens.
        if (host.contains(':'))
            host = QStringLiteral("[%1]").arg(host);
        c.pttPort = RigctldPrefix + host.toStdString() + ":" + std::to_string(port);
    } else if (c.pttPort == Hamlib) {
        c.pttPort = HamlibPrefix + std::to_string(ChosenModel()) + ":" +
                    control_->currentText().trimmed().toStdString();
        // Speed 0, the model's own, is left out of the name. Model 1234 on /dev/ttyUSB0 at 19200
        // gives "hamlib:1234:/dev/ttyUSB0:19200".
        if (const int baud = speed_->currentData().toInt(); baud > 0)
            c.pttPort += ":" + std::to_string(baud);
    }
    // The result is used without a test, so each id in the lines box must be a name that
    // ParsePttLines accepts. Polarity comes from the check box alone.
    c.pttLines = *ParsePttLines(Id(lines_).toStdString());
    c.pttLines.inverted = inverted_->isChecked();
    c.autoSaveFolder = FullFolder(folder_->text());
    // A folder that is not a full path is returned as typed, not as an empty one; accept stops it
    // before the dialog can close with OK.
    if (c.autoSaveFolder.isEmpty())
        c.autoSaveFolder = QDir::fromNativeSeparators(folder_->text().trimmed());
    return c;
}

void StationSettingsDialog::accept() {
    QString problem;
    QString host;
    int port = 0;
    // The first problem found is the one shown. The tests use the same helpers as Choices, so the
    // two agree on what the fields mean. When the control port is tested, model 1 only fills the
    // model's place in the name, as the real model was tested just before.
    if (Id(port_) == QLatin1String(Rigctld) &&
        !SplitRigHost(rigHost_->text(), rigPort_->value(), host, port))
        problem = QStringLiteral("The rigctld host is not a host name or address "
                                 "(HOST or HOST:PORT).");
    else if (Id(port_) == QLatin1String(Hamlib) && ChosenModel() == 0)
        problem = QStringLiteral("Choose the radio's model from Hamlib's list.");
    else if (Id(port_) == QLatin1String(Hamlib) &&
             ParsePttName(HamlibPrefix + std::string("1:") +
                          control_->currentText().trimmed().toStdString())
                     .kind != PttTarget::Kind::Hamlib)
        problem = QStringLiteral("The radio's control port is not a port name.");
    else if (folder_->text().trimmed().isEmpty())
        problem = QStringLiteral("The auto-save folder is empty.");
    else if (FullFolder(folder_->text()).isEmpty())
        problem = QStringLiteral("The auto-save folder must be a full path (starting with / or ~).");
    // Returning without the base class's accept keeps the dialog open with its fields as typed, so
    // the user can correct them and press OK again.
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        problem_->show();
        return;
    }
    QDialog::accept();
}

}  // namespace nimbrel
