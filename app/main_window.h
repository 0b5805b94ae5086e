// SPDX-License-Identifier: GPL-3.0-or-later
// The main window "AFSK NBTV 60 lines": its client layout (camera preview place, level bar,
// received picture), the menu commands (HandleCommand), the periodic tick that drains sound
// capture through the receive chain and shows the input level, and the way out. Everything here
// runs on the user-interface thread.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/picture_files.h"
#include "app/recording_player.h"
#include "sound_io/sound_writer.h"
#include "app/receiver_switch.h"
#include "app/station.h"
#include "app/station_devices.h"
#include "app/station_menu.h"
#include "app/station_settings.h"
#include "app/view_settings.h"
#include "core/rx/exact_lock.h"
#include "core/rx/scene_change.h"
#include "core/rx/whole_frames.h"

class QLabel;
class QProgressBar;
class QSettings;

namespace nimbrel {

class CaptureWindowSteps;
class OnAirIndicator;
class PictureHistory;
class TransmittedPreview;
class PictureWindow;
class TuningDisplay;

// Client-area layout, in client coordinates.
inline constexpr int ClientWidth = 360;
inline constexpr int ClientHeight = 140;
inline constexpr QRect PreviewPlace{10, 10, 160, 120};
inline constexpr QRect LevelBarPlace{175, 10, 10, 120};
inline constexpr QRect PicturePlace{190, 10, 160, 120};
inline constexpr QPoint MainWindowPosition{10, 10};
inline constexpr int TickMilliseconds = 500;

// Level bar colours, as the platform's 0x00BBGGRR colour values give them.
inline constexpr std::uint32_t LevelGood = 0x0000FF00;  // green
inline constexpr std::uint32_t LevelBad = 0x000000FF;   // red
std::uint32_t LevelBarColour(int level);
int LevelBarValue(int level);  // the level clamped to the bar's 0-100
QColor ColourFromColorRef(std::uint32_t colour);

class MainWindow : public QMainWindow {
  public:
    MainWindow(Station& station, StationDevices& devices, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The camera plugs in here, before OnCreate; see capture_window_steps.h.
    void SetCaptureWindow(CaptureWindowSteps* steps) { captureWindow_ = steps; }

    // Before OnCreate: the remembered settings are read from settings, and written back there
    // whenever they change. Without it nothing is read or written.
    void UseSettings(QSettings* settings);
    // The station settings as they stand, and the way the settings dialog's OK applies new ones.
    StationChoices CurrentChoices() const;
    void ApplyChoices(const StationChoices& choices);

    // The creation steps: capture window, menu, tick, sound capture.
    void OnCreate();
    // After the window has been shown: the picture window, then the level bar.
    void CreatePictureWindow();
    void CreateLevelBar();

    // Carries out a menu command; a command whose upper 16 bits are not zero matches nothing.
    int HandleCommand(std::uint32_t command);
    void PeriodicTick();

    // Called once the window is destroyed (Exit, or close); the program's loop ends there.
    std::function<void()> onDestroyed;

    bool HandleStored() const { return handleStored_; }
    bool Destroyed() const { return destroyed_; }
    Station& StationState() { return station_; }
    StationMenu& Menu() { return *menu_; }
    QWidget* Client() const { return client_; }
    PictureWindow* Picture() const { return picture_; }
    QProgressBar* LevelBar() const { return levelBar_; }
    std::uint32_t ShownLevelColour() const { return barColour_; }
    AutoSaver& PictureSaver() { return autoSaver_; }
    const ReceiverSwitch& Receivers() const { return receivers_; }
    QTimer& Tick() { return tick_; }
    // Null until the tuning display is first switched on.
    TuningDisplay* Tuning() const { return tuning_; }
    // The picture file's preview in the camera preview's place; null until a file is chosen.
    QLabel* FilePreview() const { return filePreview_; }
    const ViewSettings& View() const { return view_; }
    // The status bar's on-air mark and signal-quality line.
    OnAirIndicator* OnAir() const { return onAir_; }
    QLabel* SignalQuality() const { return quality_; }
    // The received pictures kept; it exists (and keeps them) while hidden too.
    PictureHistory* History() const { return history_; }
    // The grey picture as sent, in the camera preview's place while chosen; null until then.
    TransmittedPreview* AsSent() const { return asSent_; }
    // Brings the status bar up to date (its own timer does so four times a second).
    void ShowStationStatus();
    // Esc: drops PTT and stops a running transmitter, as the TX item does; nothing when off.
    void StopTransmitting();

    // What "Open Recording..." does once a file is chosen: plays it through the receiver, with
    // live receiving paused until it ends. False, with a box saying why, when it cannot be read.
    bool PlayRecording(const QString& path);
    RecordingPlayer& Player() { return player_; }
    // What "Record Audio..." does once a file is chosen: writes what the input hears until it
    // is chosen again. False, with a box saying why, when the file cannot be made.
    bool StartRecordingAudio(const QString& path);
    void StopRecordingAudio();
    const SoundWriter& AudioRecorder() const { return recorder_; }

    // Switches the transmitter off, PTT first, then the sound and the port; the one way TX goes
    // off (the TX command, a fault, the time-out, the way out). Says afterwards, without waiting
    // for anyone, how often the sound output ran dry. Does nothing while TX is off.
    void TransmitterOff();

    // The messages shown without stopping anything ("title: text", oldest first): faults found
    // while running, which appear in a box that nothing waits on.
    const QStringList& Notices() const { return notices_; }

    // Sends the picture at path instead of the camera's (what "Transmit Picture File..." does
    // once a file is chosen). False, with a box saying why, when it cannot be loaded; what was
    // sent before goes on then.
    bool TransmitPictureFile(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SwitchTransmitter();
    void StopTransmitterDevices();
    // Faults while running: a transmitter whose sound output or PTT port failed, or that has run
    // past the time-out, is switched off (PTT first) and the reason shown; capture that stopped
    // by itself is stopped and shown, with RX left checked and the level bar empty.
    void WatchTransmitter();
    void WatchCapture();
    // After the transmitter was switched off: the sound output's underruns, if there were any.
    void ReportUnderruns();
    void ChooseTxTimeout();
    void ChoosePort(std::uint32_t command);
    void SwitchReceiving();
    void ToggleTestPicture();
    void ShowDialog(int templateId);
    void ShowStationSettings();
    void SaveSettings();
    // After settings were changed: writes them out, and says once a run when they could not be
    // written (a read-only file, a folder in its place), so that no change is lost unnoticed.
    void SettingsWritten(QSettings& settings);
    void SavePictureCommand();
    void AutoSaveCommand();
    void UpdateAutoSaveTip();
    void FrameEnded(BoundaryCause cause);
    // A whole picture from the receiver being shown.
    void WholePicture(const RxPictureBytesArray& picture);
    // The added receiver items: appended after the specified items, marked from the settings.
    void AppendReceiverItems();
    void SwitchRobustReceiver();
    void SwitchFrameAveraging();
    void RobustFrame(const RxPictureBytesArray& picture);
    // Auto-save could not write a picture: its mark goes, and a box says why after the tick.
    void AutoSaveFailed(const QString& error);
    void MenuOpening();
    void AppendTransmittedPictureItems();
    void SetPictureScale(int scale);
    void SetTuningDisplay(bool on);
    void SetPictureHistory(bool on);
    void SetPreviewAsSent(bool on);
    void SwitchAutoSaveEveryFrame();
    void OpenRecordingCommand();
    void RecordAudioCommand();
    void RecordingEnded(const QString& problem);
    // The received bytes of the input into the recording, if one runs.
    void RecordBytes(const std::uint8_t* bytes, std::size_t count);
    QString RecordingText() const;
    // The quality line of the receiver shown, as the status bar has it.
    QString QualityText() const;
    void SaveView();
    // Places the picture window's and the tuning display's growth: the client area is the
    // specified 360 x 140 at x1 without the tuning display, and grows to hold them otherwise.
    void Relayout();
    // The client area that holds the children at the menu's picture size.
    QSize NeededClientSize() const;
    // Places the children in a client area of the given size.
    void LayoutChildren(QSize client);
    // The window's height beyond the client area: the menu bar and the status bar.
    int ChromeHeight() const;
    // The status bar with its on-air mark and signal-quality line; standard shortcuts on the
    // added items, and Esc.
    void CreateStatusBar();
    void AddShortcuts();
    void TransmitPictureFileCommand();
    void TransmitCamera();
    // The picture file with the identification drawn in, into the TxFrameStore.
    void StoreFilePicture();
    void IdentificationCommand();
    // A box with the given text and title; detail, when there is one, goes below the text.
    void MessageBox(const QString& text, const QString& title, const std::string& detail = {});
    // The same message in a box that does not wait: the tick, reception and auto-save go on
    // behind it. A message that is open already is not opened twice.
    void Notice(const QString& text, const QString& title);

    // Beyond the platform steps: every way out drops PTT, stops a running transmitter and stops
    // sound capture.
    void ReleaseDevices();
    void Destroy();

    // The capture steps for a station without a capture window.
    void NoCaptureWindowRefresh();
    void NoCaptureWindowMenuOpening();

    Station& station_;
    StationDevices& devices_;
    std::unique_ptr<StationMenu> menu_;
    QWidget* client_ = nullptr;
    PictureWindow* picture_ = nullptr;
    QProgressBar* levelBar_ = nullptr;
    std::uint32_t barColour_ = 0xFFFFFFFF;  // none set yet
    QTimer tick_;
    AutoSaver autoSaver_;
    ReceiverSwitch receivers_;
    QSettings* settings_ = nullptr;
    bool handleStored_ = false;
    bool destroyed_ = false;
    // Since the transmitter was switched on: for the time-out and the PTT checks.
    QElapsedTimer txClock_;
    qint64 nextPttCheckMs_ = 0;
    // Capture stopped by itself and has not been started again.
    bool captureLost_ = false;
    // The gaps in this run of capture have been said.
    bool overrunsShown_ = false;
    bool settingsErrorShown_ = false;
    ViewSettings view_;
    TuningDisplay* tuning_ = nullptr;
    QLabel* filePreview_ = nullptr;
    QString pictureFolder_;
    QStringList notices_;
    OnAirIndicator* onAir_ = nullptr;
    QLabel* quality_ = nullptr;
    QTimer statusTimer_;
    // The exact receiver's whole frames, and its lock told from them.
    WholeFrames wholeFrames_;
    ExactLock exactLock_;
    SceneChange scene_;
    PictureHistory* history_ = nullptr;
    RecordingPlayer player_;
    // Live capture was running when a recording began to play, and resumes after it.
    bool resumeCapture_ = false;
    SoundWriter recorder_;
    QString recordingPath_;
    QLabel* recording_ = nullptr;
    TransmittedPreview* asSent_ = nullptr;

    // ---- Capture window: the camera subsystem plugs in here. Null: no capture window. ----
    CaptureWindowSteps* captureWindow_ = nullptr;
};

}  // namespace nimbrel
