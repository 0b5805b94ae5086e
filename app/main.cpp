// nimbrel: the station window.
#include <QApplication>
#include <memory>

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
    QApplication app(argc, argv);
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
