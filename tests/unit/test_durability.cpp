// A record update seen through its system calls: the new record is written to the
// temporary file, flushed to disk, renamed over "score.dat", and the directory flushed
// too, in this order; and each of these failing keeps the record whole and leaves no
// temporary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The first executable path wins; an empty string means none was found, and SetUp turns that into
// a skip.
std::string strace_program() {
    for (const char* p : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return "";
}

const char* const WATCHED =
    "trace=openat,write,fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,close";

struct Call {
    std::string syscall;
    std::string args;
    int occurrence = 0;  // 1-based among the calls of this name, as strace counts for inject
};

std::vector<Call> parse_trace(const std::string& text) {
    // Matches lines such as `1234 write(3</d/score.dat.tmp>, "7", 1) = 1`, giving "write" and the
    // text between the outer brackets. A line without a leading pid or a decimal result is dropped
    // and not counted.
    static const std::regex CALL(R"(^\d+ +(\w+)\((.*)\) += -?\d+)");
    std::vector<Call> calls;
    std::map<std::string, int> counts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, CALL)) continue;
        // The count covers calls on all files, not just the temporary one, because the injected
        // run has no path filter either: if the third write of the process is the one to the
        // temporary file, it must be failed with when=3.
        calls.push_back({m[1], m[2], ++counts[m[1]]});
    }
    return calls;
}

// Where the steps of the update stand in the trace (-1: not there).
struct Steps {
    int last_temp_write = -1;
    int temp_sync = -1;
    int rename = -1;
    int dir_sync = -1;
};

// Puts a backslash before each regex metacharacter, so "/tmp/a.b" becomes "/tmp/a\.b" and its dot
// matches only a dot.
std::string regex_escaped(const std::string& text) {
    static const std::regex SPECIAL(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, SPECIAL, R"(\$&)");
}

// `temp` is the temporary file's name as a pattern.
Steps find_steps(const std::vector<Call>& calls, const std::string& dir, const std::string& temp) {
    const std::string d = regex_escaped(dir);
    const std::regex temp_fd("^\\d+<" + d + "/" + temp + ">");
    const std::regex dir_fd("^\\d+<" + d + ">$");
    Steps s;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        const Call& c = calls[static_cast<size_t>(i)];
        const bool on_temp = std::regex_search(c.args, temp_fd);
        const bool is_sync = c.syscall == "fsync" || c.syscall == "fdatasync";
        if (c.syscall == "write" && on_temp) s.last_temp_write = i;
        if (is_sync && on_temp && s.temp_sync < 0) s.temp_sync = i;
        if (c.syscall.starts_with("rename") && c.args.find("\"score.dat\"") != std::string::npos)
            s.rename = i;
        if (is_sync && std::regex_search(c.args, dir_fd)) s.dir_sync = i;
    }
    return s;
}

int temp_files(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with("score.dat.") && name.ends_with(".tmp")) ++n;
    }
    return n;
}

class Durability : public ::testing::Test {
   protected:
    void SetUp() override {
        strace_ = strace_program();
        if (strace_.empty()) GTEST_SKIP() << "strace is not installed (./check installs it)";
        helper_ = helper_program("record_update");
        ASSERT_TRUE(fs::exists(helper_)) << helper_ << " is not built";
        no_leak_check_under_tracer();
        // strace prints resolved paths, so a symlink left in the directory's name would keep
        // find_steps from matching anything.
        dir_ = fs::canonical(tmp_.path()).string();
    }

    // One update of the record "5" to "7" under strace, with `extra` options; with
    // `no_locks`, every flock refused as on a file system without locks.
    ChildResult update(const std::vector<std::string>& extra, bool no_locks) {
        write_file("score.dat", "5");
        std::vector<std::string> argv = {strace_, "-f", "-qq", "-y", "-o", trace_path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (no_locks) argv.insert(argv.end(), {"-e", "inject=flock:error=ENOLCK"});
        argv.insert(argv.end(), {helper_, dir_, "7", "5", "1"});
        return run_child(argv, dir_, -1, true);
    }
    std::string trace_path() const { return dir_ + ".trace"; }

    TempDir tmp_;
    std::string strace_;
    std::string helper_;
    std::string dir_;
};

// Under the lock the one temporary name serves; a copy with no lock at all writes a file
// of its own, in the same order.
TEST_F(Durability, WriteThenSyncTheFileThenRenameThenSyncTheDirectory) {
    struct Variant {
        const char* name;
        bool no_locks;
        const char* temp;
    };
    const Variant variants[] = {
        {"under the lock", false, R"(score\.dat\.tmp)"},
        {"with no lock at all", true, R"(score\.dat\.[0-9A-Za-z]{8}\.tmp)"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const ChildResult clean = update({"-e", std::string(WATCHED) + ",flock"}, v.no_locks);
        ASSERT_EQ(clean.status, 0) << clean.out;
        ASSERT_EQ(read_file("score.dat"), "7");
        const std::vector<Call> calls = parse_trace(read_file(trace_path()));
        const Steps s = find_steps(calls, dir_, v.temp);
        fs::remove(trace_path());

        EXPECT_GE(s.last_temp_write, 0) << "no write to the temporary file";
        EXPECT_GE(s.temp_sync, 0) << "the temporary file is not flushed";
        EXPECT_GE(s.rename, 0) << "no rename over score.dat";
        EXPECT_GE(s.dir_sync, 0) << "the directory is not flushed";
        EXPECT_LT(s.last_temp_write, s.temp_sync) << "written after the flush";
        EXPECT_LT(s.temp_sync, s.rename) << "renamed before the flush";
        EXPECT_LT(s.rename, s.dir_sync) << "the directory flushed before the rename";
        if (HasFailure()) return;

        // Each step failing in turn: reported with 101; the record is the old one unless
        // the rename was made; no temporary file stays.
        struct Case {
            const char* what;
            int at;
            const char* error;
            const char* record;
        };
        const Case cases[] = {
            {"write to the temporary file", s.last_temp_write, "ENOSPC", "5"},
            {"flush of the temporary file", s.temp_sync, "EIO", "5"},
            {"rename", s.rename, "EIO", "5"},
            {"flush of the directory", s.dir_sync, "EIO", "7"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Call& call = calls[static_cast<size_t>(c.at)];
            const std::string inject =
                call.syscall + ":error=" + c.error + ":when=" + std::to_string(call.occurrence);
            const ChildResult r =
                update({"-e", "trace=flock," + call.syscall, "-e", "inject=" + inject}, v.no_locks);
            EXPECT_FALSE(r.killed);
            EXPECT_EQ(r.status, IO_DISK_WRITE);
            EXPECT_EQ(read_file("score.dat"), c.record);
            EXPECT_EQ(temp_files(dir_), 0);
        }
        fs::remove(trace_path());
    }
}

}  // namespace
