// Every file operation of a whole game made to fail in turn, by strace's fault injection
// against the scripted program; then a real read-only directory and a real full disk.
// Each run must end with the right report and status, keep the old record, and leave no
// temporary file that the game could have removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char* const LOGO_FILE_TEXT = "10\r\n5\r\n";
const std::string LOGO_MESSAGE = "Nelze pracovat se souborem LOGO.DAT";
const std::string SCORE_MESSAGE = "Nelze pracovat se souborem SCORE.DAT";

// The scripted game ends with 0 points: "-5" is beaten, "7" is not, and with no record
// file at all it is created holding "0".
struct Scenario {
    const char* name;
    std::optional<std::string> record;
};
const Scenario SCENARIOS[] = {
    {"new record", "-5"}, {"no new record", "7"}, {"no record file", std::nullopt}};

std::string strace_program() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

// One game directory, laid out afresh before every run.
struct GameDir {
    TempDir dir;
    const Scenario& scenario;

    explicit GameDir(const Scenario& s) : scenario(s) { lay_out(); }
    std::string path() const { return dir.path().string(); }
    void lay_out() {
        for (const char* name : {"score.dat", "score.dat.tmp", "kavrin.tmp"}) fs::remove(name);
        write_file("logo.dat", LOGO_FILE_TEXT);
        if (scenario.record) write_file("score.dat", *scenario.record);
    }
    std::optional<std::string> record() const {
        if (!file_exists("score.dat")) return std::nullopt;
        return read_file("score.dat");
    }
};

// The calls to watch: those on the game's own files and on the directory it syncs, by
// every name strace may see them under. Standard output and the loader are left alone.
std::vector<std::string> path_filter(const std::string& dir) {
    std::vector<std::string> args;
    for (const char* name : {"logo.dat", "score.dat", "score.dat.tmp", "kavrin.tmp", "."}) {
        args.insert(args.end(), {"-P", name, "-P", dir + "/" + name});
    }
    args.insert(args.end(), {"-P", dir});
    return args;
}

enum class Target { LOGO, RECORD, RECORD_TEMP, SCRATCH, DIRECTORY };

struct Call {
    std::string syscall;
    int occurrence = 0;  // 1-based, among the watched calls of this name
    Target target = Target::DIRECTORY;
    bool on_fd = false;
    bool written = false;  // fd calls: the file was opened for writing
    long result = 0;
    std::string line;
};

Target target_of(const std::string& args) {
    if (args.find("score.dat.tmp") != std::string::npos) return Target::RECORD_TEMP;
    if (args.find("score.dat") != std::string::npos) return Target::RECORD;
    if (args.find("kavrin.tmp") != std::string::npos) return Target::SCRATCH;
    if (args.find("logo.dat") != std::string::npos) return Target::LOGO;
    return Target::DIRECTORY;
}

// Reads strace's -y output: "PID name(args) = result", fds shown as "3</path>". A line
// of another form goes to `unread`, so that no call is left out unseen.
std::vector<Call> parse_trace(const std::string& text, std::vector<std::string>& unread) {
    std::vector<Call> calls;
    std::map<std::string, int> counts;
    std::map<long, bool> fd_written;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // strace pads the pid and short calls; the greedy match takes the last " = ".
        static const std::regex CALL(R"(^\d+ +(\w+)\((.*)\) +=( -?\d+))");
        std::smatch m;
        if (!std::regex_search(line, m, CALL)) {
            if (!line.empty()) unread.push_back(line);
            continue;
        }
        Call c;
        c.line = line;
        c.syscall = m[1];
        // The helper entering the game directory is not the game's.
        if (c.syscall == "chdir") continue;
        const std::string args = m[2];
        c.target = target_of(args);
        c.result = std::stol(m[3]);
        c.on_fd = std::isdigit(static_cast<unsigned char>(args[0])) != 0;
        if (c.on_fd) c.written = fd_written[std::strtol(args.c_str(), nullptr, 10)];
        if (c.syscall == "openat" && c.result >= 0) {
            fd_written[c.result] = args.find("O_WRONLY") != std::string::npos;
        }
        c.occurrence = ++counts[c.syscall];
        calls.push_back(c);
    }
    return calls;
}

// What each call is made to fail with.
std::vector<int> errnos_for(const std::string& syscall) {
    if (syscall == "openat") return {EACCES, EMFILE};
    if (syscall == "write") return {ENOSPC};
    if (syscall == "unlink" || syscall == "faccessat2") return {EACCES};
    if (syscall == "fchmod") return {EPERM};
    return {EIO};
}

// The run-time code a failed call must end the program with (0: the failure is harmless).
std::optional<int> runtime_code(const Call& c, int err) {
    const std::string& s = c.syscall;
    // With its lock file usable, the game opens the directory only after a rename, to remove
    // what lone copies left and to flush it: only the flush has anything to lose.
    if (c.target == Target::DIRECTORY && s != "fsync") return 0;
    if (s == "read") return IO_DISK_READ;
    if (s == "write" || s == "fsync" || s == "rename") return IO_DISK_WRITE;
    if (s == "close") return c.written ? IO_DISK_WRITE : IO_DISK_READ;
    if (s == "newfstatat") return c.on_fd ? IO_DISK_READ : io_code_from_errno(err);
    if (s == "openat") return io_code_from_errno(err);
    if (s == "unlink" || s == "faccessat2" || s == "fchmod") return io_code_from_errno(err);
    return std::nullopt;
}

struct Expectation {
    int status = 0;
    std::string message;  // what standard output must hold
    std::optional<std::string> record;
    bool scratch_left = false;
};

class FaultTable {
   public:
    FaultTable(const std::vector<Call>& calls, const Scenario& s,
               const std::optional<std::string>& record_after)
        : calls_(calls), scenario_(s), record_after_(record_after) {
        // The program's own checks: the logo file's open, and the record file's first open
        // with, when there was none, its creation up to the temporary file's open.
        std::optional<size_t> first_record_open;
        bool creating = false;
        bool scratch_exists = false;
        bool renamed = false;
        for (size_t i = 0; i < calls.size(); ++i) {
            const Call& c = calls[i];
            bool own =
                c.target == Target::LOGO && (c.syscall == "openat" || c.syscall == "newfstatat");
            if (!first_record_open && c.target == Target::RECORD && c.syscall == "openat") {
                first_record_open = i;
                own = true;
                creating = c.result < 0;
            } else if (creating) {
                own = true;
                if (c.target == Target::RECORD_TEMP && c.syscall == "openat") creating = false;
            } else if (first_record_open && i == *first_record_open + 1 &&
                       c.syscall == "newfstatat") {
                own = true;  // the open's check that it is a regular file
            }
            own_check_.push_back(own);
            scratch_before_.push_back(scratch_exists);
            renamed_before_.push_back(renamed);
            if (c.target == Target::SCRATCH && c.syscall == "openat" && c.result >= 0 &&
                c.line.find("O_CREAT") != std::string::npos) {
                scratch_exists = true;
            }
            if (c.target == Target::SCRATCH && c.syscall == "unlink" && c.result == 0)
                scratch_exists = false;
            if (c.syscall == "rename" && c.result == 0) renamed = true;
            if (c.target == Target::DIRECTORY && c.syscall == "openat") renamed = true;
        }
    }

    std::optional<Expectation> expect(size_t i, int err) const {
        const Call& c = calls_[i];
        std::optional<int> code = runtime_code(c, err);
        if (!code) return std::nullopt;
        Expectation e;
        if (*code == 0) {
            e.record = record_after_;
            return e;
        }
        if (own_check_[i]) {
            e.status = 1;
            e.message = c.target == Target::LOGO ? LOGO_MESSAGE : SCORE_MESSAGE;
        } else {
            e.status = *code;
            char text[32] = {};
            std::snprintf(text, sizeof text, "Runtime error %03d at ", *code);
            e.message = text;
        }
        // A failure after the rename finds the new record in place.
        e.record = renamed_before_[i] ? record_after_ : scenario_.record;
        e.scratch_left = scratch_before_[i];
        return e;
    }

   private:
    const std::vector<Call>& calls_;
    const Scenario& scenario_;
    std::optional<std::string> record_after_;
    std::vector<bool> own_check_;
    std::vector<bool> scratch_before_;
    std::vector<bool> renamed_before_;
};

std::string show(const std::optional<std::string>& record) {
    return record ? "\"" + *record + "\"" : "(none)";
}

}  // namespace

TEST(FaultInjection, EveryFileCallOfAWholeGameFailingInTurn) {
    const std::string strace = strace_program();
    if (strace.empty()) GTEST_SKIP() << "strace is not installed (./check installs it)";
    const std::string built = helper_program("scripted_game");
    ASSERT_TRUE(fs::exists(built)) << built << " is not built";
    no_leak_check_under_tracer();
    // Every run below must trace the very program the reference run traced: a build in
    // the same tree (another test run overlapping this one) relinks the shared helper in
    // place, and a run that starts it then finds it missing, half written or changed. So
    // all runs trace a private copy.
    TempDir helper_dir;
    const std::string game = (helper_dir.path() / "scripted_game").string();
    fs::copy_file(built, game);

    int runs = 0;
    std::map<std::string, int> runs_by_call;
    for (const Scenario& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        GameDir dir(scenario);
        const std::string trace_file = dir.path() + "/trace.txt";
        std::vector<std::string> argv = {strace, "-f", "-qq", "-y", "-o", trace_file};
        for (const std::string& a : path_filter(dir.path())) argv.push_back(a);
        argv.insert(argv.end(), {game, dir.path()});
        const ChildResult clean = run_child(argv, dir.path(), -1, true);
        ASSERT_EQ(clean.status, 0) << "the run without failures\n" << clean.out;
        const std::optional<std::string> record_after = dir.record();
        std::vector<std::string> unread;
        const std::vector<Call> calls = parse_trace(read_file(trace_file), unread);
        ASSERT_TRUE(unread.empty()) << "a trace line of unknown form: " << unread.front();
        fs::remove(trace_file);
        ASSERT_GT(calls.size(), 40u) << "strace saw too few of the game's file calls";
        const FaultTable table(calls, scenario, record_after);

        for (size_t i = 0; i < calls.size(); ++i) {
            const Call& c = calls[i];
            for (int err : errnos_for(c.syscall)) {
                const std::optional<Expectation> want = table.expect(i, err);
                ASSERT_TRUE(want) << "a file call the table does not know: " << c.line;
                dir.lay_out();
                const std::string inject = c.syscall + ":error=" + strerrorname_np(err) +
                                           ":when=" + std::to_string(c.occurrence);
                std::vector<std::string> args = {strace,
                                                 "-f",
                                                 "-qq",
                                                 "-o",
                                                 "/dev/null",
                                                 "-e",
                                                 "trace=" + c.syscall,
                                                 "-e",
                                                 "inject=" + inject};
                for (const std::string& a : path_filter(dir.path())) args.push_back(a);
                args.insert(args.end(), {game, dir.path()});
                const ChildResult r = run_child(args, dir.path(), -1, true);
                ++runs;
                ++runs_by_call[c.syscall];

                SCOPED_TRACE(testing::Message() << inject << " on " << c.line);
                EXPECT_FALSE(r.killed);
                EXPECT_EQ(r.status, want->status) << r.out;
                if (!want->message.empty()) {
                    EXPECT_NE(r.out.find(want->message), std::string::npos) << r.out;
                }
                EXPECT_EQ(show(dir.record()), show(want->record));
                EXPECT_FALSE(file_exists("score.dat.tmp"));
                EXPECT_EQ(file_exists("kavrin.tmp"), want->scratch_left);
                if (HasFailure()) return;
            }
        }
    }
    std::printf("fault injection: %d runs, each with one file call failing:", runs);
    for (const auto& [call, n] : runs_by_call) std::printf(" %s %d", call.c_str(), n);
    std::printf("\n");
    RecordProperty("runs", runs);
}

namespace {

constexpr int NOBODY = 65534;

struct RealRun {
    int status;
    std::string out;
};

// The scripted game in `dir` with the record "-5", which its 0 points beat.
RealRun run_game_in(const std::string& dir, int uid = -1,
                    const std::string& program = helper_program("scripted_game")) {
    const ChildResult r = run_child({program, dir}, dir, uid);
    EXPECT_FALSE(r.killed);
    return {r.status, r.out};
}

void lay_out_game(const fs::path& dir) {
    std::ofstream(dir / "logo.dat", std::ios::binary) << LOGO_FILE_TEXT;
    std::ofstream(dir / "score.dat", std::ios::binary) << "-5";
}

// A small tmpfs mounted for one test, taken away again whatever happens.
class SmallDisk {
   public:
    SmallDisk(const fs::path& where, const std::string& options) : where_(where) {
        fs::create_directory(where_);
        mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallDisk() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const char* why_not() const { return std::strerror(error_); }

   private:
    fs::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

// Writes a file until the disk says it is full; returns its size.
off_t fill_disk(const fs::path& file) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return -1;
    const std::string block(4096, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) break;
        size += n;
    }
    close(fd);
    return size;
}

}  // namespace

TEST(FaultInjection, ReadOnlyDirectoryEndsAtTheFirstStatusLineWithError5) {
    TempDir dir;
    lay_out_game(dir.path());
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    // Root may write anywhere, so it runs the game as an unprivileged user. The build
    // tree may lie below a folder that user cannot enter, so the helper is run from a
    // copy beside the game directory.
    const int uid = geteuid() == 0 ? NOBODY : -1;
    std::string game = helper_program("scripted_game");
    const fs::path bin = dir.path().string() + ".bin";
    if (uid >= 0) {
        fs::create_directory(bin);
        fs::permissions(bin, fs::perms(0755));
        fs::copy_file(game, bin / "scripted_game");
        game = (bin / "scripted_game").string();
    }

    const RealRun r = run_game_in(dir.path().string(), uid, game);
    std::error_code ec;
    fs::remove_all(bin, ec);
    ASSERT_NE(r.status, 125) << "could not drop to user " << NOBODY;
    EXPECT_EQ(r.status, IO_ACCESS_DENIED) << r.out;
    EXPECT_NE(r.out.find("Runtime error 005 at "), std::string::npos) << r.out;
    EXPECT_EQ(read_file("score.dat"), "-5");
    EXPECT_FALSE(file_exists("kavrin.tmp"));
    EXPECT_FALSE(file_exists("score.dat.tmp"));
}

// A real full disk: no room for data, no room for a new file, and room for just one file,
// which the game's scratch file and the new record take in turn.
TEST(FaultInjection, RealFullDisk) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Case {
        const char* name;
        const char* options;
        bool fill;
        bool leave_one_block;
        int status;
        const char* record;
        bool scratch_left;  // created, then its write failed: the rules leave it there
    };
    const Case cases[] = {
        {"no block left", "size=64k,nr_inodes=64", true, false, IO_DISK_WRITE, "-5", true},
        {"no inode left", "size=64k,nr_inodes=4", false, false, IO_DISK_WRITE, "-5", false},
        {"one block left", "size=64k,nr_inodes=64", true, true, 0, "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path disk = dir.path() / "disk";
        SmallDisk mount_point(disk, c.options);
        if (!mount_point.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << mount_point.why_not();
        lay_out_game(disk);
        if (c.fill) {
            const off_t size = fill_disk(disk / "filler");
            ASSERT_GT(size, 0);
            if (c.leave_one_block) {
                ASSERT_EQ(truncate((disk / "filler").c_str(), size - 4096), 0);
            }
        } else {
            // The root, the two game files and the one more the limit lets in.
            std::ofstream(disk / "filler") << "x";
        }

        const RealRun r = run_game_in(disk.string());
        EXPECT_EQ(r.status, c.status) << r.out;
        if (c.status != 0) {
            char text[32] = {};
            std::snprintf(text, sizeof text, "Runtime error %03d at ", c.status);
            EXPECT_NE(r.out.find(text), std::string::npos) << r.out;
        }
        EXPECT_EQ(read_file((disk / "score.dat").string()), c.record);
        EXPECT_EQ(file_exists((disk / "kavrin.tmp").string()), c.scratch_left);
        EXPECT_FALSE(file_exists((disk / "score.dat.tmp").string()));
    }
}
