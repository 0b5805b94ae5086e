// SPDX-License-Identifier: GPL-3.0-or-later
// The station identification dialog; see identification_dialog.h.
#include "app/identification_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace nimbrel {

namespace {

// Runs parallel to CornerTexts: the combo box is filled from the texts and its index is looked up
// here, so both arrays must keep the same order and length.
constexpr IdentificationCorner Corners[] = {
    IdentificationCorner::TopLeft, IdentificationCorner::TopRight, IdentificationCorner::BottomLeft,
    IdentificationCorner::BottomRight};
constexpr const char* CornerTexts[] = {"Top left", "Top right", "Bottom left", "Bottom right"};

// A line edit that takes only what the picture font can draw, in capitals, up to a line of the
// box.
QLineEdit* FontLineEdit(const std::string& text, QWidget* parent) {
    // The text given here is not turned into capitals, since textEdited fires for the user's edits
    // alone; setMaxLength cuts it if it is too long.
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setMaxLength(IdentificationMaxChars);
    // Lower case has to pass the validator, or the key press would be refused before the handler
    // below could raise it to a capital. The "-" stands last in the brackets so that it means
    // itself and not a range.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z0-9 /.,:!?+=#()'-]*")), edit));
    // setText emits textChanged but not textEdited, so the handler does not call itself, while the
    // dialog's own textChanged connection still runs.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& typed) {
        // setText moves the cursor to the end; without putting it back, typing in the middle of a
        // word would jump there after one letter.
        const int at = edit->cursorPosition();
        edit->setText(typed.toUpper());
        edit->setCursorPosition(at);
    });
    return edit;
}

// What goes on air of a plain grey picture: columns 0-2 carry the line sync and row 59 is never
// sent, so they show black.
TxPicture PreviewGround() {
    // The grey rises by one per row, from 90 in row 0 to 148 in row 58, the last row that is sent.
    TxPicture picture;
    for (int y = 0; y < TxPictureHeight; ++y)
        for (int x = 0; x < TxPictureWidth; ++x)
            picture[y * TxPictureWidth + x] =
                x < 3 || y == TxPictureHeight - 1 ? 0 : static_cast<std::uint8_t>(90 + y);
    return picture;
}

// "7/10", red once the line is full, so a text cut at the limit does not go unnoticed.
void ShowCount(QLabel* count, const QLineEdit* edit) {
    // The edit's maximum length stops the text at the limit, so "full" is the strongest state
    // there is to show: with a limit of 10, 9/10 is plain and 10/10 is red.
    const int used = static_cast<int>(edit->text().size());
    count->setText(QStringLiteral("%1/%2").arg(used).arg(IdentificationMaxChars));
    count->setStyleSheet(used >= IdentificationMaxChars ? QStringLiteral("color: #c00000;")
                                                        : QString());
    count->setToolTip(used >= IdentificationMaxChars
                          ? QStringLiteral("The line is full: %1 characters fit in the picture")
                                .arg(IdentificationMaxChars)
                          : QStringLiteral("%1 characters fit on a line of the picture")
                                .arg(IdentificationMaxChars));
}

// The row has no parent until the form takes it in. Adding the edit and the label to its layout
// makes them the row's children, and the stretch of 1 gives the spare width to the edit.
QWidget* WithCount(QLineEdit* edit, QLabel* count) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(count);
    return row;
}

}  // namespace

// The ground is copied, so the caller's picture need not outlive the constructor.
IdentificationDialog::IdentificationDialog(const Identification& current, QWidget* parent,
                                           const TxPicture* ground)
    : QDialog(parent), ground_(ground != nullptr ? *ground : PreviewGround()) {
    setObjectName(QStringLiteral("identificationDialog"));
    setWindowTitle(QStringLiteral("Station Identification"));

    enabled_ = new QCheckBox(QStringLiteral("&Identify the station in the transmitted picture"));
    enabled_->setChecked(current.enabled);
    callsign_ = FontLineEdit(current.callsign, this);
    callsign_->setObjectName(QStringLiteral("callsign"));
    callsign_->setPlaceholderText(QStringLiteral("e.g. DL1ABC/P"));
    text_ = FontLineEdit(current.text, this);
    text_->setObjectName(QStringLiteral("idText"));
    text_->setPlaceholderText(QStringLiteral("optional, e.g. NBTV 73"));
    corner_ = new QComboBox;
    for (const char* text : CornerTexts)
        corner_->addItem(QString::fromLatin1(text));
    corner_->setCurrentIndex(static_cast<int>(
        std::find(std::begin(Corners), std::end(Corners), current.corner) - std::begin(Corners)));

    previewLabel_ = new QLabel;
    previewLabel_->setObjectName(QStringLiteral("identificationPreview"));
    previewLabel_->setFixedSize(2 * TxPictureWidth, 2 * TxPictureHeight);

    auto* form = new QFormLayout;
    form->addRow(enabled_);
    callsignCount_ = new QLabel;
    callsignCount_->setObjectName(QStringLiteral("callsignCount"));
    textCount_ = new QLabel;
    textCount_->setObjectName(QStringLiteral("idTextCount"));
    auto* callsignLabel = new QLabel(QStringLiteral("&Callsign:"));
    callsignLabel->setBuddy(callsign_);
    auto* textLabel = new QLabel(QStringLiteral("Second &line:"));
    textLabel->setBuddy(text_);
    form->addRow(callsignLabel, WithCount(callsign_, callsignCount_));
    form->addRow(textLabel, WithCount(text_, textCount_));
    form->addRow(QStringLiteral("C&orner:"), corner_);
    form->addRow(QStringLiteral("As sent:"), previewLabel_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
    // setTabOrder needs both widgets in the same window, so this waits until the layouts have made
    // them all part of the dialog.
    setTabOrder(enabled_, callsign_);
    setTabOrder(callsign_, text_);
    setTabOrder(text_, corner_);
    setTabOrder(corner_, buttons_);
    enabled_->setFocus();

    // Connected after the controls are filled and the buttons exist, because Changed() uses all of
    // them; an earlier signal would reach pointers not yet set. The direct call at the end then
    // brings the counts, the Ok button and the preview up to date once.
    connect(enabled_, &QCheckBox::toggled, this, [this] { Changed(); });
    connect(callsign_, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(text_, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(corner_, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    Changed();
}

Identification IdentificationDialog::Value() const {
    Identification id;
    id.enabled = enabled_->isChecked();
    // Trimmed, so a callsign of spaces alone counts as empty and keeps Ok disabled. The edit keeps
    // its spaces, and ShowCount counts them.
    id.callsign = callsign_->text().trimmed().toStdString();
    id.text = text_->text().trimmed().toStdString();
    // With nothing selected the index is -1, which the clamp turns into 0, the top left corner.
    id.corner = Corners[std::clamp(corner_->currentIndex(), 0, 3)];
    return id;
}

// Runs after each change of a control and derives everything from Value(), so the preview shows
// just what the caller would read after Ok.
void IdentificationDialog::Changed() {
    const Identification id = Value();
    callsign_->setEnabled(id.enabled);
    text_->setEnabled(id.enabled);
    corner_->setEnabled(id.enabled);
    // Identifying needs a callsign.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!id.enabled || !id.callsign.empty());

    ShowCount(callsignCount_, callsign_);
    ShowCount(textCount_, text_);
    // Starts from a fresh copy of the ground each time; drawing onto the last preview would leave
    // the old text under the new.
    TxPicture picture = ground_;
    DrawIdentification(id, picture);
    // As it goes out: the line sync's columns and the unsent last row are black.
    for (int y = 0; y < TxPictureHeight; ++y)
        for (int x = 0; x < TxPictureWidth; ++x)
            if (x < 3 || y == TxPictureHeight - 1)
                picture[y * TxPictureWidth + x] = 0;
    // This image only wraps the local picture's bytes, with the row length given because the rows
    // are packed without padding.
    QImage grey(picture.data(), TxPictureWidth, TxPictureHeight, TxPictureWidth,
                QImage::Format_Grayscale8);
    // Scaling makes an image with pixels of its own, so preview_ stays valid when the local
    // picture goes. The fast transformation repeats each pixel as a 2 x 2 block and does not blur
    // it.
    preview_ = grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    previewLabel_->setPixmap(QPixmap::fromImage(preview_));
}

}  // namespace nimbrel
