// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the main loop: creates the main window with the remembered settings (QSettings,
// organisation "Nimbrel", application "nimbrel"), runs its creation (which starts the tick and
// sound capture), shows it, adds the picture window and the level bar, and runs the event loop
// until the window is destroyed. SIGINT, SIGTERM and SIGHUP close the window like its close box, so
// that PTT drops and the sound stops on those ways out too. They are watched by a thread of their
// own, which has PTT dropped at once (the window's thread may be stuck in a device) and ends the
// process itself when the station has not ended SignalEndMs after the signal.
#pragma once

class QApplication;

namespace nimbrel {

struct Station;
class StationDevices;
class CaptureWindowSteps;

inline constexpr int SignalEndMs = 1000;

// Returns the program's exit code, 0 after a normal end.
int RunStation(QApplication& app, Station& station, StationDevices& devices,
               CaptureWindowSteps* captureWindow = nullptr);

}  // namespace nimbrel
