// SPDX-License-Identifier: GPL-3.0-or-later
// Device lists; see device_lists.h. The sound server is asked through libpulse with a private
// main loop, so that listing needs no event loop and no thread.
#include "platform/device_lists.h"

#ifndef _WIN32
#include <pulse/pulseaudio.h>

#include <QSerialPortInfo>
#endif

namespace nimbrel {

// Windows has no sound server to ask and no QSerialPortInfo here: device_lists_windows.cpp.
#ifndef _WIN32
namespace {

// Gathers what the sound server reports for one listing. The caller passes its address to libpulse
// as user data, the callbacks fill it in from within pa_mainloop_iterate, and RunUntil watches
// done. All of this happens on the calling thread, so no lock is needed. The server is asked for
// its default device's name first and for the devices second, because Add compares each device
// with that name.
struct ServerList {
    SoundDirection direction;
    std::vector<ListedDevice> devices;
    std::string defaultName;
    bool done = false;
};

void Add(ServerList& list, const char* name, const char* description) {
    ListedDevice d;
    d.id = std::string(SoundServerPrefix) + name;
    d.description = description != nullptr ? description : name;
    if (list.defaultName == name)
        d.description += " (the sound server's default)";
    list.devices.push_back(std::move(d));
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
    auto& list = *static_cast<ServerList*>(user);
    const char* name = list.direction == SoundDirection::Output ? info->default_sink_name
                                                                : info->default_source_name;
    // A std::string cannot be made from null, so a server that names no default leaves this empty
    // and no named device is marked.
    list.defaultName = name != nullptr ? name : "";
    list.done = true;
}

// One sink or source (pa_sink_info or pa_source_info) of the server's list, or its end.
template <class Info>
void OnDevice(pa_context*, const Info* info, int eol, void* user) {
    auto& list = *static_cast<ServerList*>(user);
    // libpulse calls once per device with eol 0, then once more with eol positive at the end of
    // the list or negative on an error. That last call describes no device, so info is not read.
    if (eol != 0) {
        list.done = true;
        return;
    }
    Add(list, info->name, info->description);
}

// Runs the loop until done is set or the context fails; false on failure.
bool RunUntil(pa_mainloop* loop, pa_context* context, const bool& done) {
    // done is a reference into the caller's ServerList: a callback run by the iteration below
    // changes it, and the next pass sees that.
    while (!done) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
            return false;
        // The 1 makes the call block until something happens, so the loop does not spin.
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0)
            return false;
    }
    return true;
}

// Connects the context to the sound server (never starting one); true once it is ready.
bool Connect(pa_mainloop* loop, pa_context* context) {
    // A null context is refused here, so callers pass on pa_context_new's result unchecked.
    if (context == nullptr ||
        pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    // pa_context_connect only begins the connection; the state advances to ready as the loop is
    // iterated.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop, 1, nullptr) < 0)
            return false;
    }
}

}  // namespace

bool SoundServerAnswers() {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr)
        return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "nimbrel server check");
    const bool ready = Connect(loop, context);
    // The context works through the loop's API table, so it is released before the loop is freed.
    if (context != nullptr) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return ready;
}

std::vector<ListedDevice> SoundServerDevices(SoundDirection direction) {
    ServerList list{direction, {}, {}, false};
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr)
        return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "nimbrel device list");
    if (Connect(loop, context)) {
        pa_operation* op = pa_context_get_server_info(context, OnServerInfo, &list);
        const bool known = op != nullptr && RunUntil(loop, context, list.done);
        if (op != nullptr)
            pa_operation_unref(op);
        // The first reply left done true; without this reset the second RunUntil would return at
        // once with no devices.
        list.done = false;
        op = !known ? nullptr
             : direction == SoundDirection::Output
                 ? pa_context_get_sink_info_list(context, OnDevice<pa_sink_info>, &list)
                 : pa_context_get_source_info_list(context, OnDevice<pa_source_info>, &list);
        if (op != nullptr) {
            // A connection lost midway gives an empty list rather than a partial one.
            if (!RunUntil(loop, context, list.done))
                list.devices.clear();
            pa_operation_unref(op);
        }
    }
    if (context != nullptr) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return list.devices;
}

#endif

std::vector<ListedDevice> ListSoundDevices(SoundDirection direction) {
    std::vector<ListedDevice> all{{"", direction == SoundDirection::Output
                                           ? "the sound system's default output"
                                           : "the sound system's default input"}};
    // The order here is the order of the list; a source that finds nothing adds nothing, so the
    // default entry is present even when both are empty.
    for (auto* part : {PortAudioDevices, SoundServerDevices}) {
        std::vector<ListedDevice> more = part(direction);
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

#ifndef _WIN32
std::vector<ListedDevice> ListSerialPorts() {
    std::vector<ListedDevice> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (description.isEmpty())
            description = QStringLiteral("serial port");
        // The maker is added only where the description lacks it: "UART" by "Acme" becomes "UART
        // (Acme)", while "Acme UART" stays as it is.
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer()))
            description += QStringLiteral(" (%1)").arg(info.manufacturer());
        ports.push_back({info.systemLocation().toStdString(), description.toStdString()});
    }
    return ports;
}

#endif

}  // namespace nimbrel
