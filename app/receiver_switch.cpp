// SPDX-License-Identifier: GPL-3.0-or-later
// The picture window's receiver; see receiver_switch.h.
#include "app/receiver_switch.h"

#include <QSettings>

#include "app/view_settings.h"

namespace nimbrel {

namespace {

const char* const RobustKey = "receiver/robust";
const char* const AverageKey = "receiver/average";

QSettings StationSettings() {
    return QSettings(QString::fromLatin1(SettingsOrganisation),
                     QString::fromLatin1(SettingsApplication));
}

robust::Options OptionsFor(bool averaging) {
    robust::Options options;
    options.average = averaging ? ReceiverSwitch::AveragedFrames : 0;
    return options;
}

}  // namespace

ReceiverSwitch::ReceiverSwitch(const RxPictureBytesArray& exactPicture)
    : exactPicture_(exactPicture) {
    // The lambda captures this, so the object must stay at one address once built. The picture is
    // copied before robustFrame runs, so the callback gets the same bytes that Shown() returns
    // while robust_ is set.
    receiver_.frameReady = [this](const robust::Picture& picture) {
        robustPicture_ = picture;
        if (robustFrame)
            robustFrame(robustPicture_);
    };
}

void ReceiverSwitch::Load() {
    const QSettings settings = StationSettings();
    averaging_ = settings.value(AverageKey, false).toBool();
    // The options reach the receiver before robust_ lets Feed pass samples to it. A missing key
    // reads as false, so a first run shows the exact picture without averaging.
    receiver_.SetOptions(OptionsFor(averaging_));
    robust_ = settings.value(RobustKey, false).toBool();
}

void ReceiverSwitch::SetRobust(bool on, QSettings& settings) {
    // Only the step from off to on resets; a repeated on keeps the picture and what the receiver
    // has gathered.
    if (on && !robust_) {
        // It was not fed while off: what it knew is out of date.
        receiver_.Reset();
        robustPicture_.fill(0);
    }
    robust_ = on;
    settings.setValue(RobustKey, on);
}

void ReceiverSwitch::SetAveraging(bool on, QSettings& settings) {
    averaging_ = on;
    receiver_.SetOptions(OptionsFor(on));
    settings.setValue(AverageKey, on);
}

void ReceiverSwitch::Feed(const std::uint8_t* bytes, std::size_t count) {
    if (robust_)
        receiver_.Process(bytes, count);
}

}  // namespace nimbrel
