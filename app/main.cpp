// SPDX-License-Identifier: GPL-3.0-or-later
// nimbrel: the station window.
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/command_line.h"
#include "app/run_station.h"
#include "app/station.h"
#include "app/station_devices.h"

#if NIMBREL_HAVE_PLATFORM
#include "app/platform_devices.h"
#endif
#if NIMBREL_HAVE_CAPTURE
#include "app/camera_steps.h"
#endif

int main(int argc, char** argv) {
    const nimbrel::CommandLineOutcome line =
        nimbrel::ReadCommandLine({argv + std::min(argc, 1), argv + argc});
    if (!line.start) {
        std::fputs(line.output.c_str(), stdout);
        std::fputs(line.error.c_str(), stderr);
        return line.exitCode;
    }
    // Qt sees the program name alone, so that none of its options reach the windows.
    char name[] = "nimbrel";
    char* qtArgv[] = {argc > 0 ? argv[0] : name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    // The remembered settings live under these two names (QSettings).
    QApplication::setOrganizationName(QStringLiteral("Nimbrel"));
    QApplication::setApplicationName(QStringLiteral("nimbrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("nimbrel"));

    auto station = std::make_unique<nimbrel::Station>();
#if NIMBREL_HAVE_PLATFORM
    nimbrel::PlatformDevices devices;
#else
    nimbrel::UnavailableDevices devices;
#endif
#if NIMBREL_HAVE_CAPTURE
    // The cameras are listed once, here; cameras that come or go later are not added.
    nimbrel::CameraSteps camera(*station);
    return nimbrel::RunStation(app, *station, devices, &camera);
#else
    return nimbrel::RunStation(app, *station, devices);
#endif
}
