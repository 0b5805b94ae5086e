// SPDX-License-Identifier: GPL-3.0-or-later
// Device stops that can hang: PortAudio stopping or closing a stream on a sound server that no
// longer answers waits in the server's client library without end. Such a stop runs on a thread
// of its own, and its caller waits for it only up to a bound; a stop that did not end by then
// runs on alone, keeping what it stops alive, and the caller goes on.
//
// While such a stop still runs, a new sound stream is opened only once it has ended, waiting for
// that a short while (the sound library is not safe to enter twice at once); a program that ends
// does not wait for it.
#pragma once

#include <functional>

namespace nimbrel {

// How long a caller waits for a device to stop.
inline constexpr int DeviceStopBoundMs = 500;

// Runs stop on a thread of its own and waits up to boundMs for it. True when it ended in time.
// Whatever stop owns is released by stop itself, on its own thread.
bool RunBoundedStop(std::function<void()> stop, int boundMs = DeviceStopBoundMs);

// The stops that ran past their bound and have not ended yet.
int DeviceStopsPending();

// Waits up to ms for every such stop to end; true when none is left.
bool WaitForDeviceStops(int ms);

}  // namespace nimbrel
