// SPDX-License-Identifier: GPL-3.0-or-later
// See system_files.h.
#include "image_io/system_files.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <functional>
#endif

namespace nimbrel::cli {

#ifdef _WIN32
namespace {

// Supplies the file operations whose system calls differ between Windows and POSIX, with one set
// of definitions chosen at build time. Both forms of MoveIntoPlace return false with errno set, so
// callers need only one kind of error handling. On Windows this function provides that by
// translating Win32 error codes, with EIO for those it does not list. LockFolder exists in the
// Windows half only and uses the same translation.
void SetErrnoFromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
            errno = EACCES;
            break;
        case ERROR_LOCK_VIOLATION:
        case ERROR_SHARING_VIOLATION:
            errno = EWOULDBLOCK;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
            break;
    }
}

}  // namespace

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    // Without the replace flag, an existing target makes the call fail, and the translation turns
    // that into EEXIST, which OutputFile::Commit looks for.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(from.c_str(), to.c_str(), flags))
        return true;
    SetErrnoFromWindows(GetLastError());
    return false;
}

int LockFolder(const std::string& folder) {
    // The lock file's name comes from the folder's full path, in lower case as Windows compares
    // names, so that every way of naming the folder meets the same lock.
    std::error_code ec;
    std::wstring full = std::filesystem::absolute(std::filesystem::path(folder), ec).wstring();
    if (ec) {
        errno = ENOENT;
        return -1;
    }
    // "C:\out\" and "C:\out" become the same text. The limit of 3 keeps the separator of a drive's
    // root such as "C:\", which means something else without it.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/'))
        full.pop_back();
    for (wchar_t& c : full)
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // When the buffer is too small, GetTempPathW returns the size it needs, so a value above
    // MAX_PATH means temp was not filled.
    if (n == 0 || n > MAX_PATH) {
        errno = ENOENT;
        return -1;
    }
    wchar_t name[32];
    std::swprintf(name, 32, L"nimbrel-cli-%016llx.lock",
                  static_cast<unsigned long long>(std::hash<std::wstring>{}(full)));
    const std::wstring path = std::wstring(temp) + name;
    // Full sharing lets a second process open the file as well, so that the lock below decides who
    // holds the folder. Delete sharing is needed for that, because the file is opened to be
    // deleted on close.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetErrnoFromWindows(GetLastError());
        return -1;
    }
    OVERLAPPED at{};
    // Locks a single byte and does not wait: when another process holds it, the call fails at once
    // and errno becomes EWOULDBLOCK.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        SetErrnoFromWindows(GetLastError());
        // Kept across CloseHandle so that the caller sees the reason the lock failed.
        const int saved = errno;
        CloseHandle(h);
        errno = saved;
        return -1;
    }
    // On success the descriptor owns the handle, so closing it also ends the lock. On failure the
    // handle is still ours and is closed here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
    if (fd < 0)
        CloseHandle(h);
    return fd;
}

void BinaryStandardStreams() {
    _setmode(STDIN_FILENO, _O_BINARY);
    _setmode(STDOUT_FILENO, _O_BINARY);
}
#else
// RENAME_NOREPLACE makes the existence check and the move one step in the kernel, so no file can
// slip in between them.
bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace) {
    return (replace
                ? ::rename(from.c_str(), to.c_str())
                : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)) == 0;
}

void BinaryStandardStreams() {}
#endif

}  // namespace nimbrel::cli
