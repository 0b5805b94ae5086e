// SPDX-License-Identifier: GPL-3.0-or-later
// The station settings dialog: the sound input and output, the PTT port (none, COM1, COM2, any
// serial port the system lists, rigctld at a host and port, or a radio model of Hamlib's list on
// its control port at a speed, keyed by Hamlib itself) with the lines that key the radio
// and their polarity, and the auto-save folder. Built with Qt's layouts; every field has a
// keyboard mnemonic. Nothing changes until OK, which checks the fields first; Cancel or Escape
// leaves everything as it was. While the transmitter runs, its output and PTT are shown but
// cannot be changed.
#pragma once

#include <QDialog>

#include "app/station_devices.h"
#include "app/station_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace nimbrel {

class StationSettingsDialog : public QDialog {
  public:
    StationSettingsDialog(const StationChoices& current, const DeviceLists& lists,
                          bool transmitting, QWidget* parent = nullptr);

    // What the fields say now; after OK, what was chosen.
    StationChoices Choices() const;

    // Checks the fields; closes with OK only when they are good, else says what is wrong.
    void accept() override;

    QComboBox* InputBox() const { return input_; }
    QComboBox* OutputBox() const { return output_; }
    QComboBox* PortBox() const { return port_; }
    QLineEdit* RigHost() const { return rigHost_; }
    QSpinBox* RigPort() const { return rigPort_; }
    QComboBox* ModelBox() const { return model_; }
    QComboBox* ControlPortBox() const { return control_; }
    QComboBox* SpeedBox() const { return speed_; }
    QComboBox* LinesBox() const { return lines_; }
    QCheckBox* InvertedBox() const { return inverted_; }
    QLineEdit* FolderEdit() const { return folder_; }
    QLabel* Problem() const { return problem_; }

  private:
    void PortChanged();
    void BrowseFolder();
    // The Hamlib model number the model box names, 0 when it names none of the list.
    int ChosenModel() const;

    QComboBox* input_;
    QComboBox* output_;
    QComboBox* port_;
    QLineEdit* rigHost_;
    QSpinBox* rigPort_;
    QComboBox* model_;
    QComboBox* control_;
    QComboBox* speed_;
    QComboBox* lines_;
    QCheckBox* inverted_;
    QLineEdit* folder_;
    QLabel* problem_;
};

}  // namespace nimbrel
