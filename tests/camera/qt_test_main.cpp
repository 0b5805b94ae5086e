// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest main for tests that need a QApplication; runs offscreen unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Qt Multimedia's device monitor keeps a PulseAudio context, with a thread of its own, for the
// whole process and never frees it. The sanitizers are told to leave the sound server library
// alone: it is not built with them, so they can see neither its locks nor its ownership.
// GStreamer's FFmpeg plugin (gstreamer1.0-libav, which reads phone recordings) allocates through
// glib in its libraries' constructors when Qt Multimedia loads it, and keeps that for the whole
// process. glib has no frame pointers, so the quick unwind at each allocation ends at g_malloc
// and never reaches the constructor: allocations seen only as g_malloc are left alone (the
// program's own code never calls glib).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:g_malloc\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse.so\nrace:libpulsecommon\n";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
