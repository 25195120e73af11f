// The device probe (device_probe.cpp) run on an X server of the test's own, in a game
// directory of its own: its standard output read line by line as it comes, its standard
// input a pipe, its standard error kept in a file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/output_lines.h"

class ProbeRun {
   public:
    using Clock = std::chrono::steady_clock;

    ProbeRun(const std::string& display, const std::string& mode, const std::string& dir)
        : dir_(dir) {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
        const std::string exe = helper_program("device_probe");
        const std::string err = dir + "/stderr.txt";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(in[0], STDIN_FILENO);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (e >= 0) dup2(e, STDERR_FILENO);
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("DISPLAY", display.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), mode.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        out_.take(out[0]);
        in_ = in[1];
    }
    ~ProbeRun() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;

    pid_t pid() const { return pid_; }
    const std::vector<std::string>& lines() const { return out_.lines(); }

    void send(const std::string& line) {
        const std::string l = line + "\n";
        if (write(in_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return;
    }

    // Reads on until a line from `from` on satisfies `want` (its index then) or the bound
    // passes (-1), or the probe's output ends (-1).
    int wait_line(size_t from, const std::function<bool(const std::string&)>& want,
                  std::chrono::seconds bound = std::chrono::seconds(20)) {
        const auto give_up = Clock::now() + bound;
        for (size_t i = from;;) {
            for (; i < out_.lines().size(); ++i)
                if (want(out_.lines()[i])) return static_cast<int>(i);
            if (Clock::now() >= give_up || !read_some(20)) return -1;
        }
    }

    // Whether the probe has ended.
    bool ended() {
        return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_ && (pid_ = -1, true);
    }

   private:
    // Takes in what the probe has printed, waiting up to `ms` for something; false once
    // its output has closed.
    bool read_some(int ms) { return out_.read_some(ms); }

    std::string dir_;
    pid_t pid_ = -1;
    OutputLines out_;
    int in_ = -1;
};
