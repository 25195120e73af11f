// Runs a program as a child process for the tests that watch a whole run from outside:
// its standard output is collected, and it is killed when it outlives a generous bound.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct ChildResult {
    int status = -1;      // exit status, or 128 + the signal that ended it
    bool killed = false;  // it outlived the bound
    std::string out;      // standard output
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

// Runs argv with `cwd` as its current directory; with uid >= 0 it first drops to that
// user and group (the caller is root then). Standard error is let through for diagnosis
// unless `quiet`.
inline ChildResult run_child(const std::vector<std::string>& argv, const std::string& cwd,
                             int uid = -1, bool quiet = false,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
    ChildResult result;
    int out_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (devnull >= 0 && quiet) dup2(devnull, STDERR_FILENO);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (uid >= 0) {
            const auto id = static_cast<uid_t>(uid);
            if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 ||
                setresuid(id, id, id) != 0)
                _exit(125);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        return result;
    }

    const auto deadline = start + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.killed = true;
            break;
        }
        pollfd p = {out_pipe[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;  // the child has closed its output: it has ended
        result.out.append(buf, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    // Output closed, so the end is near; the bound still holds for a child that closed
    // its output and went on.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            result.killed = true;
            waitpid(pid, &wstatus, 0);
            break;
        }
        pollfd none = {-1, 0, 0};
        poll(&none, 0, 5);
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}
