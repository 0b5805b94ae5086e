// SPDX-License-Identifier: GPL-3.0-or-later
// Frame grabber; see frame_grabber.h.
#include "core/capture/frame_grabber.h"

namespace nimbrel {

int OnCameraFrame(FrameGrabber& grabber, const VideoHeader* header) {
    if (grabber.mainWindow == nullptr)
        return 0;
    if (header == nullptr)
        return 1;
    if (header->dwBufferLength != CameraFrameBytes) {
        grabber.mainWindow->SetWindowText(WrongFrameSizeTitle);
        return 1;
    }
    if (grabber.TxActive == nullptr || *grabber.TxActive == 0)
        return 1;
    // A header of the right length with no data behind it would be read out of nowhere.
    if (header->lpData == nullptr || grabber.txFrameStore == nullptr)
        return 1;
    if (grabber.PictureFromFile != nullptr && *grabber.PictureFromFile != 0)
        return 1;
    ReduceCameraFrame(header->lpData, grabber.txPicture);
    if (grabber.identification != nullptr)
        DrawIdentification(*grabber.identification, grabber.txPicture);
    StoreTxPicture(*grabber.txFrameStore, grabber.txPicture.data(), TxPictureBytes);
    return 1;
}

}  // namespace nimbrel
