// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's file calls that the output files and nimbrel-cli's inputs make, in one
// place: on POSIX systems they are the system's own; on Windows (mingw-w64, whose C library has
// open, stat, isatty and the like but not these) each is built from the Win32 call that does the
// same job:
// - every file is opened binary (text mode would write each 0x0A byte as 0x0D 0x0A);
// - lstat is stat and realpath is _fullpath (a Windows link is followed like any file);
// - MoveIntoPlace is MoveFileEx, with or without MOVEFILE_REPLACE_EXISTING;
// - LockFolder takes a LockFileEx lock on a file of the temporary folder named after the folder,
//   so that nothing is left in the folder itself.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
// A folder has no execute permission to ask for (and Windows' access() refuses the bit).
#undef X_OK
#define X_OK 0
#ifndef S_ISLNK
#define S_ISLNK(m) 0
#endif

inline int lstat(const char* path, struct stat* st) {
    return ::stat(path, st);
}

inline char* realpath(const char* path, char* resolved) {
    return ::_fullpath(resolved, path, _MAX_PATH);
}
#endif

namespace nimbrel::cli {

// The characters that end a folder's name in a path.
#ifdef _WIN32
inline constexpr const char* PathSeparators = "/\\";
#else
inline constexpr const char* PathSeparators = "/";
#endif

// Moves the complete file `from` to `to`, replacing a file there only when `replace` is set;
// false with errno set otherwise (EEXIST when `to` exists and may not be replaced).
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace);

#ifdef _WIN32
// Locks the folder against other nimbrel-cli processes for as long as the returned descriptor
// is open (close it to unlock); -1 with errno set when it cannot (EWOULDBLOCK: another process
// holds it). POSIX systems flock the folder itself.
int LockFolder(const std::string& folder);
#endif

// Makes standard input and output carry bytes unchanged (Windows opens them in text mode).
void BinaryStandardStreams();

}  // namespace nimbrel::cli
