// Runs a program as a child process for the tests that watch a whole run from outside:
// its standard output (and, when asked, its standard error) is collected, and it is killed
// when it outlives a generous bound.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct ChildResult {
    int status = -1;      // exit status, or 128 + the signal that ended it
    int term_signal = 0;  // the signal that ended it; 0 when it exited
    bool killed = false;  // it outlived the bound
    std::string out;      // standard output
    std::string err;      // standard error, when it was kept
    double seconds = 0;
};

// The leak checker cannot work under a tracer: in the sanitizer build it is left out of
// traced runs (the other checks stay).
inline void no_leak_check_under_tracer() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
}

// The helper programs are built next to the test executables.
inline std::string helper_program(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Runs `body` in a forked child of this process and returns its exit status (-1 when it
// did not exit).
template <typename Body>
int in_child(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// How a child is started.
struct ChildOptions {
    std::string cwd;  // its current directory; empty: ours
    int uid = -1;     // >= 0: it first drops to this user and group (the caller is root)
    // Its standard error: let through for diagnosis, thrown away, or kept in the result.
    enum class Err { SHOWN, QUIET, KEPT } err = Err::SHOWN;
    // Variables set in its environment (unset where there is no value).
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// A program started as a child process and left running while the test acts on it;
// finish() collects its output. Its standard input is /dev/null. Killed when the object
// goes while it still runs.
class ChildProcess {
   public:
    using Clock = std::chrono::steady_clock;

    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {})
        : start_(Clock::now()) {
        // Everything the child needs is made here: between fork and exec a process with
        // other threads may only make plain system calls.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string var = *e;
            bool replaced = false;
            for (const auto& [name, value] : options.env)
                replaced = replaced || var.compare(0, name.size() + 1, name + "=") == 0;
            if (!replaced) env_strings.push_back(var);
        }
        for (const auto& [name, value] : options.env)
            if (value) env_strings.push_back(name + "=" + *value);
        std::vector<char*> envp;
        for (std::string& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
        const bool quiet = options.err == ChildOptions::Err::QUIET;
        const bool keep_err = options.err == ChildOptions::Err::KEPT;

        int out_pipe[2] = {-1, -1};
        int err_pipe[2] = {-1, -1};
        if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
        if (keep_err && pipe2(err_pipe, O_CLOEXEC) != 0) {
            close(out_pipe[0]);
            close(out_pipe[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_pipe[1], STDOUT_FILENO);
            if (keep_err) dup2(err_pipe[1], STDERR_FILENO);
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) dup2(devnull, STDIN_FILENO);
            if (devnull >= 0 && quiet) dup2(devnull, STDERR_FILENO);
            if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
            if (options.uid >= 0) {
                const auto id = static_cast<uid_t>(options.uid);
                if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
                    setresuid(id, id, id) != 0)
                    _exit(125);
            }
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        close(out_pipe[1]);
        if (keep_err) close(err_pipe[1]);
        if (pid_ < 0) {
            close(out_pipe[0]);
            if (keep_err) close(err_pipe[0]);
            return;
        }
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !finished_) finish(Clock::now());
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // -1 when it could not be started.
    pid_t pid() const { return pid_; }

    // Collects its output until it has ended, or until `give_up`, when it is killed.
    ChildResult finish(Clock::time_point give_up) {
        ChildResult result;
        finished_ = true;
        if (pid_ <= 0) return result;
        char buf[4096];
        // Both pipes closed means the end is near; the bound still holds for a child that
        // closed its output and went on.
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
            if (left.count() <= 0) break;
            pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (p[i].revents == 0) continue;
                int& fd = i == 0 ? out_fd_ : err_fd_;
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) {
                    close(fd);
                    fd = -1;
                } else {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
                }
            }
        }
        for (int* fd : {&out_fd_, &err_fd_}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        int wstatus = 0;
        while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
            if (Clock::now() >= give_up) {
                kill(pid_, SIGKILL);
                result.killed = true;
                waitpid(pid_, &wstatus, 0);
                break;
            }
            pollfd none = {-1, 0, 0};
            poll(&none, 0, 5);
        }
        result.term_signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + result.term_signal;
        result.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return result;
    }

   private:
    Clock::time_point start_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool finished_ = false;
};

// Runs argv with `cwd` as its current directory to its end; with uid >= 0 it first drops
// to that user and group (the caller is root then). Standard error is let through for
// diagnosis unless `quiet`.
inline ChildResult run_child(const std::vector<std::string>& argv, const std::string& cwd,
                             int uid = -1, bool quiet = false,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
    ChildOptions options;
    options.cwd = cwd;
    options.uid = uid;
    options.err = quiet ? ChildOptions::Err::QUIET : ChildOptions::Err::SHOWN;
    ChildProcess child(argv, options);
    return child.finish(ChildProcess::Clock::now() + limit);
}
