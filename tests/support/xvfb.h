// An X server of a test's or the benchmark's own: Xvfb on a display number it picks itself
// (-displayfd), with a screen of the given size, a connection to it, and XTEST checked.
// Stopped with the object, or earlier by stop() (a test of the server's loss).
#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/read_file.h"

// After our headers: X.h defines names of its own as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class XServer {
   public:
    explicit XServer(int width = 1920, int height = 1080) {
        // Requests may name a window that has just gone with its program; such errors are
        // expected and must not end the process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        char log_tmpl[] = "/tmp/strelnice-xvfb-XXXXXX";
        const int log_fd = mkstemp(log_tmpl);
        log_ = log_tmpl;
        int fds[2];
        if (log_fd < 0 || pipe(fds) != 0) {
            error_ = "cannot make the pipe for Xvfb's display number";
            return;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd_arg = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            dup2(log_fd, STDOUT_FILENO);
            dup2(log_fd, STDERR_FILENO);
            setpgid(0, 0);
            execlp("Xvfb", "Xvfb", "-displayfd", fd_arg.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            std::fprintf(stderr, "cannot run Xvfb: %s\n", std::strerror(errno));
            _exit(127);
        }
        close(fds[1]);
        close(log_fd);
        std::string number;
        const auto give_up = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < give_up && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            error_ =
                "Xvfb did not start (is Debian's xvfb installed?); its output: " + read_whole(log_);
            return;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        while (Clock::now() < give_up && dpy_ == nullptr) {
            dpy_ = XOpenDisplay(name_.c_str());
            if (dpy_ == nullptr) usleep(20000);
        }
        if (dpy_ == nullptr) {
            error_ = "Xvfb started on " + name_ +
                     " but takes no connection; its output: " + read_whole(log_);
            return;
        }
        int event_base = 0;
        int error_base = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
            error_ = "Xvfb on " + name_ + " has no XTEST extension";
        }
    }

    ~XServer() {
        stop();
        if (!log_.empty()) std::remove(log_.c_str());
    }

    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    Display* dpy() const { return dpy_; }

    // Ends the server now: our connection is closed first, so that only its other
    // clients see it go.
    void stop() {
        if (dpy_ != nullptr) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        const auto give_up = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > give_up) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(5000);
        }
        pid_ = -1;
    }

   private:
    using Clock = std::chrono::steady_clock;

    pid_t pid_ = -1;
    Display* dpy_ = nullptr;
    std::string name_;
    std::string log_;
    std::string error_;
};
