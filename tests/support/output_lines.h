// A child's standard output read line by line as it comes, without blocking longer than
// asked: for tests that answer a probe program while it runs.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

class OutputLines {
   public:
    OutputLines() = default;
    // Takes the read end of the pipe (owned from here).
    explicit OutputLines(int fd) : fd_(fd) {}
    ~OutputLines() {
        if (fd_ >= 0) close(fd_);
    }
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    void take(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    const std::vector<std::string>& lines() const { return lines_; }

    // Takes in what has come, waiting up to `ms` for something; false once the output has
    // closed.
    bool read_some(int ms) {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        partial_.append(buf, static_cast<size_t>(n));
        for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

   private:
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
};
