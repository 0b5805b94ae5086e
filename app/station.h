// SPDX-License-Identifier: GPL-3.0-or-later
// The station's run state: the run flags that the menu commands set, the receive chain that the
// periodic tick drives, and the picture store that the transmitter sends from. One instance
// lives for the whole run; tests make fresh ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/capture/frame_reduction.h"
#include "core/capture/identification.h"
#include "core/rx/receiver.h"
#include "platform/ptt.h"
#include "platform/ptt_lines.h"
#include "core/tx/synthesiser.h"

namespace nimbrel {

// TxPort values: the serial port that keys the radio.
inline constexpr int TxPortNone = 0;
inline constexpr int TxPortCom1 = 1;
inline constexpr int TxPortCom2 = 2;
// Any other port: a serial device by path or rigctld, named by PttPortName.
inline constexpr int TxPortOther = 3;

struct Station {
    // Run flags. All but TestPicture are touched by the user-interface thread only.
    int TxActive = 0;
    int TxPort = TxPortNone;
    int RxEnabled = 1;
    int CaptureStopped = 1;  // 0 while sound capture runs
    // Read by the synthesiser on the feeder thread for every column it composes.
    std::atomic<int> TestPicture{0};

    // The level bar's figure, computed by each periodic tick from the receiver's LevelTracker.
    int InputLevel = 0;

    // The transmit time-out in seconds (0: none), set from the menu; the transmitter is stopped
    // once it has run this long.
    int TxTimeoutSeconds = DefaultTxTimeoutSeconds;
    // The station's devices, chosen in the station settings: sound input and output by id
    // (platform/device_lists.h, "" the default devices), the PTT port while TxPort is TxPortOther
    // (a serial device path, "rigctld" or "rigctld:HOST:PORT"), and the lines that key the radio.
    std::string SoundInput;
    std::string SoundOutput;
    std::string PttPortName;
    PttLines PttKeyLines;

    Receiver receiver;
    // Written by the frame grabber, read by the synthesiser on the feeder thread.
    TxFrameStore txFrameStore;

    // Drawn into every picture that goes out (camera frames and picture files alike).
    Identification identification;
    // Nonzero while a picture file, not the camera, goes out; filePicture is its grey picture.
    int PictureFromFile = 0;
    TxPicture filePicture{};

    TxSource Source() const { return TxSource{&txFrameStore, &TestPicture}; }
};

// The PTT port's name as OpenPttPort takes it: "COM1:", "COM2:", PttPortName, or "" for none.
std::string PttPortOf(const Station& station);
// Sets TxPort (and PttPortName) from such a name: "" or "none" is none.
void SetPttPort(Station& station, const std::string& name);

}  // namespace nimbrel
