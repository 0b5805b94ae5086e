// Suppressions that the sanitizers look up in the test executables' dynamic symbols.
//
// Qt Multimedia's device monitor keeps a PulseAudio context, with a thread of its own, for the
// whole process and never frees it. The sound server library is not built with the sanitizers,
// so they can see neither its locks nor its ownership: they are told to leave it alone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse.so\nrace:libpulsecommon\n";
}
