// SPDX-License-Identifier: GPL-3.0-or-later
// Which receiver the picture window shows: the exact receiver's RxPicture (the default) or the
// robust receiver's picture, with or without frame averaging. The robust receiver is fed from
// the same captured samples as the exact one, and only while it is shown. Both choices are kept
// in the settings ("receiver/robust", "receiver/average") from one run to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "app/picture_files.h"
#include "core/rx/robust/robust_receiver.h"

class QSettings;

namespace nimbrel {

// The two menu items, appended at the end of the "&Options" popup.
inline constexpr std::uint32_t CmdRobustReceiver = 41001;
inline constexpr std::uint32_t CmdFrameAveraging = 41002;

class ReceiverSwitch {
  public:
    static constexpr int AveragedFrames = 8;

    explicit ReceiverSwitch(const RxPictureBytesArray& exactPicture);

    // Takes both choices from the settings.
    void Load();

    bool Robust() const { return robust_; }
    bool Averaging() const { return averaging_; }
    // Each saves the choice into settings (the caller looks at whether it was written).
    // Switched on, the robust receiver starts afresh on a black picture.
    void SetRobust(bool on, QSettings& settings);
    void SetAveraging(bool on, QSettings& settings);

    // Samples of a drain, in capture order.
    void Feed(const std::uint8_t* bytes, std::size_t count);

    // What the picture window shows.
    const RxPictureBytesArray& Shown() const { return robust_ ? robustPicture_ : exactPicture_; }

    // Called with each robust picture while the robust receiver is shown, after it has become
    // the shown picture.
    std::function<void(const RxPictureBytesArray&)> robustFrame;

    const robust::Receiver& RobustReceiver() const { return receiver_; }

  private:
    const RxPictureBytesArray& exactPicture_;
    RxPictureBytesArray robustPicture_{};
    robust::Receiver receiver_;
    bool robust_ = false;
    bool averaging_ = false;
};

}  // namespace nimbrel
