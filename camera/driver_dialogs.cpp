// SPDX-License-Identifier: GPL-3.0-or-later
// The drivers' dialogs; see driver_dialogs.h.
#include "camera/driver_dialogs.h"

#include <QCamera>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <utility>
#include <vector>

namespace nimbrel {
namespace {

// Pairs each enum value with its label, in the order a combo box lists them. The labels are plain
// pointers, so they have to be string literals or other text that outlives the table.
template <class Mode>
using ModeNames = std::vector<std::pair<Mode, const char*>>;

// The table is built on the first call and then shared, so the returned reference stays valid and
// CameraSettingCount and RunSourceDialog go by the same list.
const ModeNames<QCamera::FocusMode>& FocusModes() {
    static const ModeNames<QCamera::FocusMode> modes{
        {QCamera::FocusModeAuto, "Auto"},         {QCamera::FocusModeAutoNear, "Auto, near"},
        {QCamera::FocusModeAutoFar, "Auto, far"}, {QCamera::FocusModeHyperfocal, "Hyperfocal"},
        {QCamera::FocusModeInfinity, "Infinity"}, {QCamera::FocusModeManual, "Manual"}};
    return modes;
}

// Holds only some of Qt's exposure modes. One left out, such as ExposureBarcode, is neither
// counted nor offered, and a camera set to it leaves the box on its first entry.
const ModeNames<QCamera::ExposureMode>& ExposureModes() {
    static const ModeNames<QCamera::ExposureMode> modes{
        {QCamera::ExposureAuto, "Auto"},          {QCamera::ExposureManual, "Manual"},
        {QCamera::ExposurePortrait, "Portrait"},  {QCamera::ExposureNight, "Night"},
        {QCamera::ExposureSports, "Sports"},      {QCamera::ExposureSnow, "Snow"},
        {QCamera::ExposureBeach, "Beach"},        {QCamera::ExposureAction, "Action"},
        {QCamera::ExposureLandscape, "Landscape"}};
    return modes;
}

const ModeNames<QCamera::WhiteBalanceMode>& WhiteBalanceModes() {
    static const ModeNames<QCamera::WhiteBalanceMode> modes{
        {QCamera::WhiteBalanceAuto, "Auto"},
        {QCamera::WhiteBalanceManual, "Manual"},
        {QCamera::WhiteBalanceSunlight, "Sunlight"},
        {QCamera::WhiteBalanceCloudy, "Cloudy"},
        {QCamera::WhiteBalanceShade, "Shade"},
        {QCamera::WhiteBalanceTungsten, "Tungsten"},
        {QCamera::WhiteBalanceFluorescent, "Fluorescent"},
        {QCamera::WhiteBalanceFlash, "Flash"},
        {QCamera::WhiteBalanceSunset, "Sunset"}};
    return modes;
}

// Asks supported about each table entry. AddModeRow and CameraSettingCount both count through
// here, so a row and its share of the count follow the same rule of two or more.
template <class Mode, class Supported>
int SupportedCount(const ModeNames<Mode>& modes, Supported supported) {
    int n = 0;
    for (const auto& m : modes)
        n += supported(m.first) ? 1 : 0;
    return n;
}

// A combo box of the supported modes, shown only when there is a choice between two or more.
template <class Mode, class Supported, class Current, class Set>
void AddModeRow(QFormLayout* form, const char* label, const ModeNames<Mode>& modes,
                Supported supported, Current current, Set set) {
    if (SupportedCount(modes, supported) < 2)
        return;
    auto* box = new QComboBox;
    for (const auto& m : modes) {
        if (!supported(m.first))
            continue;
        // The enum value travels with the item, because skipped modes make box positions differ
        // from table positions: with both near and far focus unsupported, Hyperfocal is entry 3 of
        // the table but item 1 of the box.
        box->addItem(QString::fromLatin1(m.second), static_cast<int>(m.first));
        // The item just added is the last one, hence count() - 1. If no item matches, the box
        // stays on item 0, which Qt selects when the first item goes in.
        if (m.first == current())
            box->setCurrentIndex(box->count() - 1);
    }
    // Connected only after the box is filled, so choosing the initial item does not send a mode to
    // the camera. box and set are captured by value because the handler runs after this function
    // has returned.
    QObject::connect(box, &QComboBox::currentIndexChanged, box,
                     [box, set] { set(static_cast<Mode>(box->currentData().toInt())); });
    // The box was made without a parent; adding it to the form gives it to the dialog, which
    // deletes it.
    form->addRow(QString::fromLatin1(label), box);
}

}  // namespace

QList<QSize> DeliveredFrameSizes() {
    return {QSize(160, 120), QSize(176, 144), QSize(320, 240), QSize(352, 288), QSize(640, 480)};
}

// exec() runs its own event loop, so timers and camera events go on while the dialog is open, and
// a caller must check again whatever they may have changed. size and mode are read to preselect
// the boxes and written only after OK.
bool RunFormatDialog(QWidget* parent, QSize& size, const QStringList& modes, int& mode) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Video Format"));
    auto* form = new QFormLayout(&dialog);
    auto* sizes = new QComboBox;
    sizes->setObjectName(QStringLiteral("frameSize"));
    const QList<QSize> offered = DeliveredFrameSizes();
    for (const QSize& s : offered) {
        sizes->addItem(QStringLiteral("%1 x %2, 24-bit colour").arg(s.width()).arg(s.height()));
        // A size that is not on the list leaves the box on its first entry, 160 x 120, and OK then
        // returns that.
        if (s == size)
            sizes->setCurrentIndex(sizes->count() - 1);
    }
    form->addRow(QStringLiteral("Frame size"), sizes);
    auto* cameraModes = new QComboBox;
    cameraModes->setObjectName(QStringLiteral("cameraMode"));
    cameraModes->addItems(modes);
    // mode is an index into modes. One out of range, such as -1, leaves the first entry selected,
    // so OK returns 0.
    if (mode >= 0 && mode < modes.size())
        cameraModes->setCurrentIndex(mode);
    cameraModes->setEnabled(!modes.isEmpty());
    form->addRow(QStringLiteral("Camera mode"), cameraModes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Box positions match the offered list because every size was added in order. An index outside
    // the list keeps the old size.
    size = offered.value(sizes->currentIndex(), size);
    // With no modes the box is empty and its index is -1, so the caller's mode is kept instead.
    if (!modes.isEmpty())
        mode = cameraModes->currentIndex();
    return true;
}

// Each term repeats the condition under which RunSourceDialog adds a row, so the two must be
// changed together. A camera with zoom from 1 to 4, automatic and manual focus and nothing else
// counts 2; at 0 the dialog would hold just its Close button.
int CameraSettingCount(const QCamera& camera) {
    const QCamera::Features features = camera.supportedFeatures();
    int n = 0;
    n += camera.maximumZoomFactor() > camera.minimumZoomFactor() ? 1 : 0;
    n += SupportedCount(FocusModes(), [&](auto m) { return camera.isFocusModeSupported(m); }) > 1;
    n += features.testFlag(QCamera::Feature::FocusDistance) ? 1 : 0;
    n += SupportedCount(ExposureModes(),
                        [&](auto m) { return camera.isExposureModeSupported(m); }) > 1;
    n += features.testFlag(QCamera::Feature::ExposureCompensation) ? 1 : 0;
    n += features.testFlag(QCamera::Feature::ManualExposureTime) ? 1 : 0;
    n += features.testFlag(QCamera::Feature::IsoSensitivity) ? 1 : 0;
    n += SupportedCount(WhiteBalanceModes(),
                        [&](auto m) { return camera.isWhiteBalanceModeSupported(m); }) > 1;
    n += features.testFlag(QCamera::Feature::ColorTemperature) ? 1 : 0;
    n += camera.isTorchModeSupported(QCamera::TorchOn) ? 1 : 0;
    return n;
}

// Each control gets its range, then the camera's present value, and is connected last, so opening
// the dialog changes no setting. The values are read once, at opening.
void RunSourceDialog(QWidget* parent, QCamera& camera) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Video Source"));
    auto* form = new QFormLayout(&dialog);
    // The handlers copy this pointer. It is also the context of the connections made directly
    // below, which Qt drops if the camera is destroyed.
    QCamera* cam = &camera;
    const QCamera::Features features = camera.supportedFeatures();

    if (camera.maximumZoomFactor() > camera.minimumZoomFactor()) {
        auto* zoom = new QDoubleSpinBox;
        zoom->setRange(camera.minimumZoomFactor(), camera.maximumZoomFactor());
        zoom->setSingleStep(0.1);
        zoom->setValue(camera.zoomFactor());
        QObject::connect(zoom, &QDoubleSpinBox::valueChanged, cam,
                         [cam](double v) { cam->setZoomFactor(static_cast<float>(v)); });
        form->addRow(QStringLiteral("Zoom"), zoom);
    }
    AddModeRow(
        form, "Focus", FocusModes(), [cam](auto m) { return cam->isFocusModeSupported(m); },
        [cam] { return cam->focusMode(); }, [cam](auto m) { cam->setFocusMode(m); });
    if (features.testFlag(QCamera::Feature::FocusDistance)) {
        auto* distance = new QDoubleSpinBox;
        // Qt gives focus distance as a fraction, 0 for the nearest and 1 for the farthest, not as
        // a length.
        distance->setRange(0.0, 1.0);
        distance->setSingleStep(0.05);
        distance->setValue(camera.focusDistance());
        QObject::connect(distance, &QDoubleSpinBox::valueChanged, cam,
                         [cam](double v) { cam->setFocusDistance(static_cast<float>(v)); });
        form->addRow(QStringLiteral("Focus distance"), distance);
    }
    AddModeRow(
        form, "Exposure", ExposureModes(),
        [cam](auto m) { return cam->isExposureModeSupported(m); },
        [cam] { return cam->exposureMode(); }, [cam](auto m) { cam->setExposureMode(m); });
    if (features.testFlag(QCamera::Feature::ExposureCompensation)) {
        auto* compensation = new QDoubleSpinBox;
        compensation->setRange(-4.0, 4.0);
        compensation->setSingleStep(0.5);
        compensation->setSuffix(QStringLiteral(" EV"));
        compensation->setValue(camera.exposureCompensation());
        QObject::connect(compensation, &QDoubleSpinBox::valueChanged, cam,
                         [cam](double v) { cam->setExposureCompensation(static_cast<float>(v)); });
        form->addRow(QStringLiteral("Exposure compensation"), compensation);
    }
    if (features.testFlag(QCamera::Feature::ManualExposureTime)) {
        auto* time = new QDoubleSpinBox;
        time->setRange(static_cast<double>(camera.minimumExposureTime()),
                       static_cast<double>(camera.maximumExposureTime()));
        // A double spin box shows two decimals by default, which would turn 1/500 s into 0.00;
        // four show 0.0020. This comes before setValue, which rounds to the decimals in force.
        time->setDecimals(4);
        time->setSuffix(QStringLiteral(" s"));
        time->setValue(camera.exposureTime());
        QObject::connect(time, &QDoubleSpinBox::valueChanged, cam,
                         [cam](double v) { cam->setManualExposureTime(static_cast<float>(v)); });
        form->addRow(QStringLiteral("Exposure time"), time);
    }
    if (features.testFlag(QCamera::Feature::IsoSensitivity)) {
        auto* iso = new QSpinBox;
        // The range has to come first: a spin box starts with 0 to 99 and would cut an ISO of 400
        // down to 99.
        iso->setRange(camera.minimumIsoSensitivity(), camera.maximumIsoSensitivity());
        iso->setValue(camera.isoSensitivity());
        QObject::connect(iso, &QSpinBox::valueChanged, cam,
                         [cam](int v) { cam->setManualIsoSensitivity(v); });
        form->addRow(QStringLiteral("ISO"), iso);
    }
    AddModeRow(
        form, "White balance", WhiteBalanceModes(),
        [cam](auto m) { return cam->isWhiteBalanceModeSupported(m); },
        [cam] { return cam->whiteBalanceMode(); }, [cam](auto m) { cam->setWhiteBalanceMode(m); });
    if (features.testFlag(QCamera::Feature::ColorTemperature)) {
        auto* temperature = new QSpinBox;
        // These limits are fixed here, not asked of the camera. A reported temperature outside
        // them shows as the nearer limit, and is not sent back because the handler is not yet
        // connected.
        temperature->setRange(1000, 10000);
        temperature->setSingleStep(100);
        temperature->setSuffix(QStringLiteral(" K"));
        temperature->setValue(camera.colorTemperature());
        QObject::connect(temperature, &QSpinBox::valueChanged, cam,
                         [cam](int v) { cam->setColorTemperature(v); });
        form->addRow(QStringLiteral("Colour temperature"), temperature);
    }
    // The row depends on TorchOn alone, since a light that cannot be switched on leaves nothing to
    // choose; Auto is added only where supported.
    if (camera.isTorchModeSupported(QCamera::TorchOn)) {
        auto* torch = new QComboBox;
        torch->addItem(QStringLiteral("Off"), static_cast<int>(QCamera::TorchOff));
        torch->addItem(QStringLiteral("On"), static_cast<int>(QCamera::TorchOn));
        if (camera.isTorchModeSupported(QCamera::TorchAuto))
            torch->addItem(QStringLiteral("Auto"), static_cast<int>(QCamera::TorchAuto));
        // Looks the mode up by its stored value. A mode that was not added gives -1, which leaves
        // the box with no selection.
        torch->setCurrentIndex(torch->findData(static_cast<int>(camera.torchMode())));
        QObject::connect(torch, &QComboBox::currentIndexChanged, cam, [cam, torch] {
            cam->setTorchMode(static_cast<QCamera::TorchMode>(torch->currentData().toInt()));
        });
        form->addRow(QStringLiteral("Light"), torch);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so it arrives as rejected. The result of exec() is not used:
    // changes are already applied, and closing undoes none.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.exec();
}

}  // namespace nimbrel
