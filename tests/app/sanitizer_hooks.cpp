// SPDX-License-Identifier: GPL-3.0-or-later
// Suppressions that the sanitizers look up in the test executables' dynamic symbols.
//
// Qt Multimedia's device monitor keeps a PulseAudio context, with a thread of its own, for the
// whole process and never frees it. The sound server library is not built with the sanitizers,
// so they can see neither its locks nor its ownership: they are told to leave it alone.
// GStreamer's FFmpeg plugin (gstreamer1.0-libav, which reads phone recordings) allocates through
// glib in its libraries' constructors when Qt Multimedia loads it, and keeps that for the whole
// process. glib has no frame pointers, so the quick unwind at each allocation ends at g_malloc
// and never reaches the constructor: allocations seen only as g_malloc are left alone (the
// program's own code never calls glib).
// Hamlib's list of rig models (the Station Settings' model choice) is registered once for the
// whole process and never freed. Its rig_open keeps buffers of its own for the thread that
// calls it, which are left behind when that thread (the PTT supervisor's) ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:g_malloc\nleak:rig_register\nleak:libhamlib.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse.so\nrace:libpulsecommon\n";
}
