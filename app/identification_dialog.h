// SPDX-License-Identifier: GPL-3.0-or-later
// "Station Identification": the callsign and a short second line drawn into the transmitted
// picture, the corner they go in, and whether they are drawn at all, with a preview of the
// transmitted picture as the other station will see it. Built with Qt layouts; every control has
// a mnemonic; the choice takes effect (and is remembered) on OK only.
#pragma once

#include <QDialog>

#include "core/capture/identification.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace nimbrel {

class IdentificationDialog : public QDialog {
  public:
    // ground is the picture that goes out now, without a new identification (a plain grey
    // picture when there is none); the preview draws the identification onto it.
    IdentificationDialog(const Identification& current, QWidget* parent = nullptr,
                         const TxPicture* ground = nullptr);

    // The identification as the controls show it now.
    Identification Value() const;

    QCheckBox* Enabled() const { return enabled_; }
    QLineEdit* Callsign() const { return callsign_; }
    QLineEdit* Text() const { return text_; }
    QComboBox* Corner() const { return corner_; }
    QDialogButtonBox* Buttons() const { return buttons_; }
    // The preview: the transmitted 80 x 60 picture at twice its size.
    const QImage& Preview() const { return preview_; }
    // "7/10" beside each line: how much of the box's line the text takes.
    QLabel* CallsignCount() const { return callsignCount_; }
    QLabel* TextCount() const { return textCount_; }

  private:
    void Changed();

    QCheckBox* enabled_;
    QLineEdit* callsign_;
    QLineEdit* text_;
    QComboBox* corner_;
    QLabel* previewLabel_;
    QLabel* callsignCount_;
    QLabel* textCount_;
    TxPicture ground_;
    QDialogButtonBox* buttons_;
    QImage preview_;
};

}  // namespace nimbrel
