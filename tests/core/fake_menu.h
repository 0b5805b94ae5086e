// SPDX-License-Identifier: GPL-3.0-or-later
// A menu bar for tests: the capture items of "&Options" and the appended driver items, with
// their check marks and enabled states.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/capture/capture_control.h"

namespace nimbrel {

// Keeps each item's text, check mark and enabled state in a map keyed by id, which tests can read
// directly. The fixed items exist from construction, with the preview item already checked. Driver
// items join through AppendDriverItem and must be there before a check or enable call can affect
// them, since calls for unknown ids change nothing.
struct FakeMenu : CaptureMenu {
    struct Item {
        std::string text;
        bool checked = false, enabled = true;
    };
    std::map<int, Item> items{{IdPreview, {"&Preview", true}},
                              {IdOverlay, {"&Overlay"}},
                              {IdVideoFormat, {"Video &Format..."}},
                              {IdVideoSource, {"Video &Source..."}},
                              {IdVideoDisplay, {"Video &Display..."}}};
    std::vector<int> appended;

    // Appending an id again replaces its item with a fresh unchecked, enabled one, while the
    // appended list records both calls in order.
    void AppendDriverItem(int id, const std::string& text) override {
        appended.push_back(id);
        items[id] = {text};
    }
    void CheckMenuItem(int id, bool checked) override {
        if (auto it = items.find(id); it != items.end())
            it->second.checked = checked;
    }
    void EnableMenuItem(int id, bool enabled) override {
        if (auto it = items.find(id); it != items.end())
            it->second.enabled = enabled;
    }
    void DrawMenuBar() override {}

    // Ids come back in ascending order, the map's order, not the order of appending.
    std::vector<int> CheckedDrivers() const {
        std::vector<int> ids;
        for (const auto& [id, item] : items)
            if (id >= IdFirstDriver && item.checked)
                ids.push_back(id);
        return ids;
    }
};

}  // namespace nimbrel
