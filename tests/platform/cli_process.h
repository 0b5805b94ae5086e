// SPDX-License-Identifier: GPL-3.0-or-later
// A nimbrel-cli process for the tests that run the tool as a user does: its stderr kept in a
// file, its environment the test's own with some variables set anew, and a wait with a limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nimbrel::testing {

// A nimbrel-cli process with its stderr kept in a file.
class Cli {
  public:
    explicit Cli(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
        log_ = std::filesystem::temp_directory_path() /
               ("nimbrel-cli-test-" + std::to_string(getpid()) + "-" + std::to_string(count_++));
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> all{NIMBREL_CLI_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // The inherited environment, less the names that extraEnv sets anew.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& x : extraEnv)
                replaced = replaced || x.rfind(name, 0) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, NIMBREL_CLI_PATH, &files, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Cli() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove(log_);
    }
    bool running() const { return pid_ > 0; }
    void Signal(int s) { kill(pid_, s); }
    // The exit code, or -1 when it did not exit normally.
    int Wait() {
        if (pid_ > 0) {
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    // Whether the process has ended (then Wait gives its exit code at once).
    bool Ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ <= 0;
    }
    std::string Stderr() const {
        std::string s;
        if (FILE* f = std::fopen(log_.c_str(), "r")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }

  private:
    static inline int count_ = 0;
    pid_t pid_ = -1;
    int status_ = 0;
    std::filesystem::path log_;
};

inline bool WaitUntil(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return done();
}

}  // namespace nimbrel::testing
