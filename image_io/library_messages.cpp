// SPDX-License-Identifier: GPL-3.0-or-later
// See library_messages.h.
#include "image_io/library_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace nimbrel::cli {

namespace {
std::atomic<bool> verbose{false};
thread_local LibraryWarnings* collecting = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (verbose.load())
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// While any LibraryWarnings lives, Qt's messages come through Collect, which keeps those of a
// thread that collects and hands every message on to the handler that was there before (the
// tool's filter, or Qt's own in the station window), so that the check works whoever installed
// what.
std::mutex installMutex;
int collectors = 0;
std::atomic<QtMessageHandler> previous{nullptr};

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (collecting != nullptr && type != QtDebugMsg && type != QtInfoMsg)
        collecting->Add(message.toStdString());
    if (const QtMessageHandler next = previous.load())
        next(type, context, message);
}
}  // namespace

void FilterLibraryMessages() {
    qInstallMessageHandler(Filter);
}

void SetVerbose(bool on) {
    verbose.store(on);
}

bool Verbose() {
    return verbose.load();
}

QuietLibraries::QuietLibraries() {
    if (verbose.load())
        return;
    std::fflush(stderr);
#ifdef _WIN32
    const int null = ::open("NUL", O_WRONLY | _O_NOINHERIT);
    if (null < 0)
        return;
    saved_ = ::_dup(STDERR_FILENO);
#else
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
#endif
    if (saved_ >= 0)
        ::dup2(null, STDERR_FILENO);
    ::close(null);
}

QuietLibraries::~QuietLibraries() {
    if (saved_ < 0)
        return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

LibraryWarnings::LibraryWarnings() : outer_(collecting) {
    collecting = this;
    std::lock_guard<std::mutex> lock(installMutex);
    if (collectors++ == 0)
        previous.store(qInstallMessageHandler(Collect));
}

LibraryWarnings::~LibraryWarnings() {
    collecting = outer_;
    std::lock_guard<std::mutex> lock(installMutex);
    if (--collectors == 0)
        qInstallMessageHandler(previous.exchange(nullptr));
}

}  // namespace nimbrel::cli
