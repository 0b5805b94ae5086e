// SPDX-License-Identifier: GPL-3.0-or-later
// The frame callback: main-window test, wrong-size title, TX gate, reduction into the store.
#include "core/capture/frame_grabber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbrel {
namespace {

// Drives OnCameraFrame with made-up frames and checks its return value, the window titles it sets
// and the bytes that reach the TX store. The fixture owns the title recorder, the TX flag and the
// store, and the grabber holds pointers to them, so a test changes the conditions by writing those
// members between deliveries. A store that reads 0 throughout shows that no picture got in.
struct RecordingTitle : MainWindowTitle {
    std::vector<std::string> titles;
    void SetWindowText(const char* text) override { titles.emplace_back(text); }
};

struct GrabberFixture : ::testing::Test {
    RecordingTitle title;
    int txActive = 0;
    TxFrameStore store;
    FrameGrabber grabber{&title, &txActive, &store, {}};

    static std::vector<std::uint8_t> Frame(std::size_t bytes, std::uint8_t value) {
        return std::vector<std::uint8_t>(bytes, value);
    }
    // The header only points at the vector's bytes, so the frame has to live until the callback
    // returns; the temporaries the tests pass do.
    int Deliver(const std::vector<std::uint8_t>& frame) {
        const VideoHeader header{frame.data(), static_cast<std::uint32_t>(frame.size())};
        return OnCameraFrame(grabber, &header);
    }
    bool StoreIs(std::uint8_t value) const {
        for (std::size_t i = 0; i < TxPictureBytes; ++i)
            if (store.At(i) != value)
                return false;
        return true;
    }
};

TEST_F(GrabberFixture, NoMainWindowYetIgnoresTheFrame) {
    grabber.mainWindow = nullptr;
    txActive = 1;
    EXPECT_EQ(Deliver(Frame(CameraFrameBytes, 200)), 0);
    // One byte over 160 * 120 * 3 = 57600. With no main window a wrong size returns 0 just as the
    // right size does.
    EXPECT_EQ(Deliver(Frame(57601, 200)), 0);
    EXPECT_TRUE(StoreIs(0));
}

TEST_F(GrabberFixture, RightSizeFramesReachTheStoreOnlyWhileTransmitting) {
    // The result is 1 with TX off too, so it cannot tell whether a picture was stored; only the
    // store shows that.
    EXPECT_EQ(Deliver(Frame(CameraFrameBytes, 120)), 1);
    EXPECT_TRUE(StoreIs(0));
    txActive = 1;
    EXPECT_EQ(Deliver(Frame(CameraFrameBytes, 120)), 1);
    EXPECT_TRUE(StoreIs(120));
    txActive = 0;
    EXPECT_EQ(Deliver(Frame(CameraFrameBytes, 30)), 1);
    EXPECT_TRUE(StoreIs(120)) << "the store keeps the last picture sent";
    EXPECT_TRUE(title.titles.empty());
}

TEST_F(GrabberFixture, WrongSizeSetsTheTitleForGoodAndChangesNoPicture) {
    for (int tx : {0, 1}) {
        txActive = tx;
        // One byte over and one byte under 57600, four times that size, and an empty frame.
        for (std::size_t bytes :
             {std::size_t{57601}, std::size_t{57599}, std::size_t{230400}, std::size_t{0}}) {
            // Cleared before each delivery, so the count below proves that every wrong frame sets
            // the title again.
            title.titles.clear();
            EXPECT_EQ(Deliver(Frame(bytes, 99)), 1);
            ASSERT_EQ(title.titles.size(), 1u);
            EXPECT_EQ(title.titles[0], "Set Capture to 160 * 120, 24bit color");
            EXPECT_TRUE(StoreIs(0));
        }
    }
    // Right-size frames afterwards are taken again but never put the title back.
    title.titles.clear();
    // TX is still on from the loop's last pass, which is why this frame reaches the store.
    EXPECT_EQ(Deliver(Frame(CameraFrameBytes, 77)), 1);
    EXPECT_TRUE(StoreIs(77));
    EXPECT_TRUE(title.titles.empty());
}

TEST_F(GrabberFixture, FrameIsTurnedTheRightWayUp) {
    txActive = 1;
    std::vector<std::uint8_t> frame(CameraFrameBytes, 0);
    // A camera row is 160 * 3 = 480 bytes, so 960 bytes are two rows, which reduce to one picture
    // row: bytes 0 to 79 take the value and byte 80 begins the next row.
    std::fill(frame.end() - 960, frame.end(), 210);  // the top two rows are stored last
    Deliver(frame);
    EXPECT_EQ(store.At(0), 210);
    EXPECT_EQ(store.At(79), 210);
    EXPECT_EQ(store.At(80), 0);
    EXPECT_EQ(store.At(TxPictureBytes - 1), 0);
}

TEST_F(GrabberFixture, HeaderWithoutDataIsRefused) {
    txActive = 1;
    const VideoHeader header{nullptr, static_cast<std::uint32_t>(CameraFrameBytes)};
    EXPECT_EQ(OnCameraFrame(grabber, &header), 1);
    EXPECT_TRUE(StoreIs(0));
}

TEST_F(GrabberFixture, IdentificationGoesIntoTheStoreWithEveryFrame) {
    const Identification id{true, "K1", "", IdentificationCorner::TopLeft};
    grabber.identification = &id;
    txActive = 1;
    Deliver(Frame(CameraFrameBytes, 120));
    const IdentificationBox box = PlaceIdentification(id);
    TxPicture expected;
    // A camera frame of 120 in every byte reduces to grey 120, so the expected picture is that
    // flat grey with the box drawn over it.
    expected.fill(120);
    DrawIdentification(id, expected);
    int ink = 0;
    for (std::size_t i = 0; i < TxPictureBytes; ++i) {
        ASSERT_EQ(store.At(i), expected[i]) << i;
        ink += store.At(i) == IdentificationInk;
    }
    EXPECT_EQ(ink, 2 * (9 + 6)) << "K and 1, two columns a font pixel";
    // The box's top left pixel belongs to its margin, so it shows the ground and not the camera's
    // 120. For a box at (4, 1) the index is 1 * 80 + 4 = 84.
    EXPECT_EQ(store.At(static_cast<std::size_t>(box.y) * TxPictureWidth + box.x), 0);
}

TEST_F(GrabberFixture, CameraFramesStayOutWhileAPictureFileIsSent) {
    int fromFile = 1;
    // The grabber keeps a pointer to the flag, so clearing it later lets the next frame in without
    // another call.
    grabber.PictureFromFile = &fromFile;
    txActive = 1;
    Deliver(Frame(CameraFrameBytes, 120));
    EXPECT_TRUE(StoreIs(0));
    fromFile = 0;
    Deliver(Frame(CameraFrameBytes, 120));
    EXPECT_TRUE(StoreIs(120));
}

}  // namespace
}  // namespace nimbrel
