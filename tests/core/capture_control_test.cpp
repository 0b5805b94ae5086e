// SPDX-License-Identifier: GPL-3.0-or-later
// Driver choice and the capture commands, on a fake capture window, driver list and menu.
#include "core/capture/capture_control.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "tests/core/fake_menu.h"

namespace nimbrel {
namespace {

// Drives the capture functions against fakes and checks what they leave behind in a call log,
// plain fields and a menu. A Station holds the fakes and one CaptureState, and its Start runs the
// creation steps, the placing and the refresh in that order. Tests first fill in the driver names
// and the indices that can connect, then call Start, then send menu commands. The window fake
// appends to its log as calls arrive, so tests can check order as well as effect, while size,
// position and preview are read from its fields.
struct FakeDrivers : CaptureDriverList {
    std::map<int, std::string> names;
    std::vector<int> asked;
    std::optional<std::string> GetDriverDescription(int index) override {
        asked.push_back(index);
        auto it = names.find(index);
        if (it == names.end())
            return std::nullopt;
        return it->second;
    }
};

struct FakeWindow : CaptureWindow {
    std::set<int> connectable;  // driver indices whose connect succeeds
    std::vector<std::string> log;
    bool connected = false, preview = false, hasCallback = false, formatAccepted = true;
    unsigned imageWidth = 320, imageHeight = 240;
    int x = 0, y = 0, width = 320, height = 240;

    // The callback itself is not kept, so this fake delivers no frames. An empty function is
    // logged as a removal, which lets the closing test tell the two uses apart.
    void SetFrameCallback(FrameCallback callback) override {
        hasCallback = static_cast<bool>(callback);
        log.push_back(hasCallback ? "callback" : "no callback");
    }
    void ClearVideoStreamCallback() override { log.push_back("no stream callback"); }
    // The attempt is logged before its outcome is known, so failed connects show up in Connects()
    // too. A failed attempt also drops an earlier connection and its preview.
    bool DriverConnect(int index) override {
        log.push_back("connect " + std::to_string(index));
        connected = connectable.count(index) > 0;
        if (!connected)
            preview = false;
        return connected;
    }
    // Without a connection the capabilities are all zero. With one, the start-up test expects the
    // format and source items enabled, and the overlay and display items disabled.
    DriverCapabilities GetDriverCaps() override {
        if (!connected)
            return {};
        return {0, 1, 1, 0};
    }
    CaptureWindowStatus GetStatus() override {
        if (!connected)
            return {0, 0, 0, 0};
        return {imageWidth, imageHeight, preview ? 1 : 0, 0};
    }
    void SetPreviewRate(int ms) override { log.push_back("rate " + std::to_string(ms)); }
    // Preview stays off while no driver is connected. The call is not logged, so tests read the
    // flag instead.
    void SetPreview(bool on) override { preview = on && connected; }
    void SetOverlay(bool) override { log.push_back("overlay"); }
    bool DialogVideoFormat() override {
        log.push_back("format dialog");
        return formatAccepted;
    }
    void DialogVideoSource() override { log.push_back("source dialog"); }
    void DialogVideoDisplay() override { log.push_back("display dialog"); }
    void SetSize(int w, int h) override {
        width = w;
        height = h;
    }
    void Move(int nx, int ny, int w, int h) override {
        x = nx;
        y = ny;
        width = w;
        height = h;
    }
    void Destroy() override { log.push_back("destroy"); }

    // Filters by prefix, so "connect 0" is kept while "callback" and "destroy" are left out.
    std::vector<std::string> Connects() const {
        std::vector<std::string> c;
        for (const auto& l : log)
            if (l.rfind("connect", 0) == 0)
                c.push_back(l);
        return c;
    }
};

// The main window's start-up: the creation steps, then placing and refreshing.
struct Station {
    // After Start, state.captureWindow points at this Station's own window, so a copy of a started
    // Station would still refer to the original's window.
    FakeDrivers drivers;
    FakeWindow window;
    FakeMenu menu;
    CaptureState state;

    // With false the state gets a null window, but the creation steps, the placing and the refresh
    // still run, so each of them has to cope with null.
    void Start(bool withWindow = true) {
        state.captureWindow = withWindow ? &window : nullptr;
        CreateCaptureWindowSteps(state, drivers, menu, [](const VideoHeader*) { return 1; });
        menu.DrawMenuBar();
        PlaceCaptureWindow(state);
        RefreshCaptureState(state, menu, state.CaptureDriverIndex);
    }
    // Expects the command to be reported as handled, which is also required when it has no effect,
    // as with no capture window.
    void Command(int id) { EXPECT_TRUE(HandleCaptureCommand(state, menu, id)); }
    // The fake starts at 0, 0 with 320x240, and only Move changes x and y, so this cannot pass on
    // the defaults.
    void ExpectPlaced() const {
        EXPECT_EQ(window.x, 10);
        EXPECT_EQ(window.y, 10);
        EXPECT_EQ(window.width, 160);
        EXPECT_EQ(window.height, 120);
    }
};

TEST(CaptureControl, DriverItemsAreListedByIndexWithTheirMnemonic) {
    Station s;
    s.drivers.names = {
        {0, "USB Camera"}, {2, "Laptop camera"}, {4, "never listed"}, {1, std::string(100, 'x')}};
    s.window.connectable = {0};
    s.Start();
    // Indices 0 to 3 are asked even though 3 has no name, and the driver at 4 is never reached.
    EXPECT_EQ(s.drivers.asked, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.menu.appended, (std::vector<int>{150, 151, 152}));
    EXPECT_EQ(s.menu.items[150].text, "&0 USB Camera");
    // The 100-character name is cut to 79 characters after the "&1 " prefix.
    EXPECT_EQ(s.menu.items[151].text, "&1 " + std::string(79, 'x'));
    EXPECT_EQ(s.menu.items[152].text, "&2 Laptop camera");
    EXPECT_EQ(s.window.log.front(), "callback") << "the callback comes before any connect";
    EXPECT_EQ(s.window.Connects(), (std::vector<std::string>{"connect 0"}));
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{150}));
    EXPECT_TRUE(s.window.preview);
    EXPECT_FALSE(s.menu.items[IdOverlay].enabled);
    EXPECT_TRUE(s.menu.items[IdVideoFormat].enabled);
    EXPECT_TRUE(s.menu.items[IdVideoSource].enabled);
    EXPECT_FALSE(s.menu.items[IdVideoDisplay].enabled);
    // Until the next move or resize the window has the image's size.
    EXPECT_EQ(s.window.width, 320);
    EXPECT_EQ(s.window.height, 240);
}

TEST(CaptureControl, FailingFirstConnectAtZeroTriesNoOtherDriver) {
    Station s;
    s.drivers.names = {{0, "a"}, {1, "b"}};
    s.window.connectable = {1};
    s.Start();
    EXPECT_EQ(s.window.Connects(), (std::vector<std::string>{"connect 0"}));
    EXPECT_EQ(s.state.CaptureDriverIndex, 0);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{150})) << "checked by the refresh";
    EXPECT_FALSE(s.menu.items[IdVideoFormat].enabled);

    s.Command(150);  // already chosen: no reconnect
    EXPECT_EQ(s.window.Connects().size(), 1u);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{150}));

    // Driver 1 could have connected all along, but it takes an explicit command to try it.
    s.Command(151);
    EXPECT_EQ(s.window.Connects().back(), "connect 1");
    EXPECT_EQ(s.state.CaptureDriverIndex, 1);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{151}));
    EXPECT_TRUE(s.menu.items[IdVideoFormat].enabled);
    s.ExpectPlaced();

    s.Command(150);  // driver 0 is tried again, fails, and is still the chosen one
    EXPECT_EQ(s.window.Connects(),
              (std::vector<std::string>{"connect 0", "connect 1", "connect 0"}));
    EXPECT_EQ(s.state.CaptureDriverIndex, 0);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{150}));
    // The failed connect to 0 also ended the working connection to 1, so the capabilities are zero
    // again.
    EXPECT_FALSE(s.menu.items[IdVideoFormat].enabled);
    s.ExpectPlaced();
}

TEST(CaptureControl, DriversOnlyAtOneAndTwo) {
    Station s;
    s.drivers.names = {{1, "b"}, {2, "c"}};
    s.Start();
    EXPECT_EQ(s.window.Connects(), (std::vector<std::string>{"connect 1"}));
    // The attempt went to driver 1, yet the index remains 0. Item 151 therefore counts as a new
    // choice below and connects again.
    EXPECT_EQ(s.state.CaptureDriverIndex, 0);
    EXPECT_TRUE(s.menu.CheckedDrivers().empty()) << "there is no item 150 to check";

    s.window.connectable = {1};
    s.Command(151);
    EXPECT_EQ(s.window.Connects().back(), "connect 1");
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{151}));
    s.Command(152);  // fails: the choice moves all the same
    EXPECT_EQ(s.state.CaptureDriverIndex, 2);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{152}));
    s.Command(152);
    // The three are the start-up attempt on 1, the command for 1 and the first command for 2.
    // Repeating 152 adds none, although that connect had failed.
    EXPECT_EQ(s.window.Connects().size(), 3u);
    EXPECT_EQ(s.menu.CheckedDrivers(), (std::vector<int>{152}));
}

TEST(CaptureControl, NoCaptureWindowOrNoDriver) {
    Station noWindow;
    noWindow.drivers.names = {{0, "a"}, {3, "d"}};
    noWindow.window.connectable = {0, 3};
    noWindow.Start(false);
    // Item ids are 150 plus the driver index, so the gap at 1 and 2 stays a gap and driver 3 gets
    // 153.
    EXPECT_EQ(noWindow.menu.appended, (std::vector<int>{150, 153}));
    EXPECT_TRUE(noWindow.window.log.empty());
    for (int id : {IdOverlay, IdVideoFormat, IdVideoSource, IdVideoDisplay})
        EXPECT_FALSE(noWindow.menu.items[id].enabled) << id;
    for (int id : {IdPreview, IdOverlay, IdVideoFormat, IdVideoSource, IdVideoDisplay, 153})
        noWindow.Command(id);
    CaptureMenuOpening(noWindow.state, noWindow.menu);
    CloseCaptureWindow(noWindow.state);
    EXPECT_TRUE(noWindow.window.log.empty());

    Station noDriver;
    noDriver.Start();
    EXPECT_TRUE(noDriver.menu.appended.empty());
    // The log is not compared as a whole here because a window exists and may receive calls other
    // than connects.
    EXPECT_TRUE(noDriver.window.Connects().empty());
    EXPECT_FALSE(noDriver.menu.items[IdVideoFormat].enabled);
}

TEST(CaptureControl, PreviewToggleAndItsMarkReadBackWhenTheMenuOpens) {
    Station s;
    s.drivers.names = {{0, "a"}};
    s.window.connectable = {0};
    s.Start();
    s.Command(IdPreview);
    EXPECT_FALSE(s.window.preview);
    EXPECT_TRUE(s.menu.items[IdPreview].checked) << "the command itself sets no mark";
    CaptureMenuOpening(s.state, s.menu);
    EXPECT_FALSE(s.menu.items[IdPreview].checked);
    s.Command(IdPreview);
    EXPECT_TRUE(s.window.preview);
    CaptureMenuOpening(s.state, s.menu);
    EXPECT_TRUE(s.menu.items[IdPreview].checked);
    // The overlay mark stays clear while the preview mark is switched back on.
    EXPECT_FALSE(s.menu.items[IdOverlay].checked);
}

TEST(CaptureControl, FormatDialogPlacesTheWindowOnlyWhenItEndsWithAFormat) {
    Station s;
    s.drivers.names = {{0, "a"}};
    s.window.connectable = {0};
    s.Start();
    s.window.formatAccepted = false;
    s.Command(IdVideoFormat);
    EXPECT_EQ(s.window.log.back(), "format dialog");
    EXPECT_EQ(s.window.width, 320) << "a cancelled dialog changes nothing";
    s.window.formatAccepted = true;
    // The new image size must reach CaptureStatus, while the window still goes to the fixed
    // 160x120.
    s.window.imageWidth = 640;
    s.window.imageHeight = 480;
    s.Command(IdVideoFormat);
    EXPECT_EQ(s.state.CaptureStatus.uiImageWidth, 640u);
    s.ExpectPlaced();
    s.Command(IdVideoSource);
    EXPECT_EQ(s.window.log.back(), "source dialog");
    // The command is still reported as handled, but the log must end with the earlier source
    // dialog.
    s.Command(IdVideoDisplay);  // the driver has no display dialog
    EXPECT_EQ(s.window.log.back(), "source dialog");
}

TEST(CaptureControl, CloseRemovesTheCallbacksThenDestroys) {
    Station s;
    s.drivers.names = {{0, "a"}};
    s.window.connectable = {0};
    s.Start();
    // Start-up entries are dropped so that the exact comparison below covers the closing calls
    // alone.
    s.window.log.clear();
    CloseCaptureWindow(s.state);
    EXPECT_EQ(s.window.log,
              (std::vector<std::string>{"no callback", "no stream callback", "destroy"}));
    EXPECT_EQ(s.state.captureWindow, nullptr);
    // 149 and 154 lie just outside the driver items 150 to 153. The missing window is not the
    // reason for false, since driver commands are handled without one.
    EXPECT_FALSE(HandleCaptureCommand(s.state, s.menu, 149));
    EXPECT_FALSE(HandleCaptureCommand(s.state, s.menu, 154));
}

}  // namespace
}  // namespace nimbrel
