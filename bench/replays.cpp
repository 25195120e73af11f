// Replays: the journal's size as its file is written, the time --verify-replay takes, and
// whether the bot's games replay to their frames. All of it on the scripted device and the
// replay device's virtual clock: minutes of play in seconds, the game the same.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/figures.h"
#include "platform/journal_file.h"
#include "platform/machine/host_clock.h"
#include "tests/support/replay_games.h"

// After our own headers: X11 defines macros that clash with them.
#include "bench/bench.h"

namespace bench {

namespace {

// A mouse reports a moving hand 125 times a second.
constexpr uint32_t POINTER_EVERY_MS = 8;
constexpr uint64_t FIVE_MINUTES_MS = 300000;

// A directory of its own under the working one, with the logo, for the files the games
// write on their way (the record, the status line's scratch file, the replays).
class GameDir {
   public:
    GameDir() {
        char name[] = "replays-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("strelnice-bench: a directory for the replays");
            std::exit(1);
        }
        path_ = std::filesystem::absolute(name);
        back_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        std::FILE* logo = std::fopen("logo.dat", "wb");
        if (logo == nullptr) {
            std::perror("strelnice-bench: logo.dat");
            std::exit(1);
        }
        std::fputs("10\r\n5\r\n", logo);
        std::fclose(logo);
    }
    ~GameDir() {
        std::filesystem::current_path(back_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
    std::filesystem::path back_;
};

// While it stands, what the games echo of their text screens (the program's terminal
// echo) goes to /dev/null instead of among the figures.
class QuietStdout {
   public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

   private:
    int saved_ = -1;
};

// From the menu's digit to the last answer of the result screen.
uint64_t journal_span_ms(const Journal& j) {
    uint64_t end = j.keys.empty() ? 0 : j.keys.back().moment_ms;
    if (!j.mouse.empty()) end = std::max<uint64_t>(end, j.mouse.back().moment_ms);
    return end;
}

// A player whose pointer never rests, shooting all game long.
BotGame restless(uint32_t seed, int level) {
    BotGame g;
    g.seed = seed;
    g.level = level;
    g.play_ms = 3600000;
    g.move_every_ms = POINTER_EVERY_MS;
    return g;
}

// Runs the program on a replay file to its end; its wall time in ms, or -1 when it did not
// end with status 0.
double verify_by_program(const std::string& file, const std::string& dir) {
    const uint64_t start = host_now_us();
    const pid_t pid = spawn({STRELNICE_EXE, "--verify-replay", file}, dir, nullptr);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return static_cast<double>(host_now_us() - start) / 1000.0;
}

// Level-1 games of the restless player back to back until five minutes of game time are
// played (a level-1 game lasts until its third man fires, a minute or so): their journals'
// bytes, and the time the program takes to verify each.
void five_minutes_at_level_1(const GameDir& dir) {
    std::vector<std::string> files;
    uint64_t played_ms = 0;
    uint64_t longest_ms = 0;
    size_t longest_bytes = 0;
    size_t bytes = 0;
    int not_played = 0;
    {
        const QuietStdout quiet;
        for (uint32_t seed = 1; played_ms < FIVE_MINUTES_MS && not_played < 10; ++seed) {
            const PlayedGame p = record_bot_game(restless(seed * 7919, 1));
            if (p.status != 0) {
                ++not_played;
                continue;
            }
            const std::string file = (dir.path() / ("level1-" + std::to_string(seed) + ".rep"));
            std::string why;
            if (!write_replay_file(file.c_str(), p.journal, STRELNICE_VERSION, why)) {
                std::fprintf(stderr, "strelnice-bench: %s: %s\n", file.c_str(), why.c_str());
                std::exit(1);
            }
            const size_t size = std::filesystem::file_size(file);
            const uint64_t span = journal_span_ms(p.journal);
            if (span > longest_ms) {
                longest_ms = span;
                longest_bytes = size;
            }
            bytes += size;
            played_ms += span;
            files.push_back(file);
        }
    }
    const std::string base = "replay_level1_5min_pointer_8ms";
    figure(base + "_journal_bytes", static_cast<double>(bytes), "bytes");
    figure(base + "_games", static_cast<double>(files.size()), "games");
    figure(base + "_played_s", static_cast<double>(played_ms) / 1000.0, "s");
    figure(base + "_games_not_played", not_played, "games");
    figure("replay_level1_pointer_8ms_longest_game_s", static_cast<double>(longest_ms) / 1000.0,
           "s");
    figure("replay_level1_pointer_8ms_longest_game_journal_bytes",
           static_cast<double>(longest_bytes), "bytes");

    // The program, each file three times, the median of each summed.
    double verify_ms = 0.0;
    int failed = 0;
    for (const std::string& file : files) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(verify_by_program(file, dir.path()));
        if (*std::min_element(runs.begin(), runs.end()) < 0.0) ++failed;
        verify_ms += quantile(runs, 0.5);
    }
    figure(base + "_verify_ms", verify_ms, "ms");
    figure(base + "_verify_x_real_time",
           verify_ms > 0.0 ? static_cast<double>(played_ms) / verify_ms : 0.0, "x");
    figure(base + "_verify_failed", failed, "games");

    // What of that is the program's 18 starts: a run that refuses a file at once (its
    // start, its settings, the file read), the median of five. One run of a single
    // 5-minute game would spend the rest and one start.
    const std::string not_a_replay = dir.path() / "not-a-replay.rep";
    {
        std::FILE* f = std::fopen(not_a_replay.c_str(), "w");
        if (f != nullptr) {
            std::fputs("not a replay\n", f);
            std::fclose(f);
        }
    }
    std::vector<double> starts;
    for (int i = 0; i < 5; ++i) {
        const uint64_t start = host_now_us();
        // Its one line of refusal is no figure: standard error goes where its output does.
        const int saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        const pid_t pid =
            spawn({STRELNICE_EXE, "--verify-replay", not_a_replay}, dir.path(), nullptr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(null);
        int status = 0;
        waitpid(pid, &status, 0);
        starts.push_back(static_cast<double>(host_now_us() - start) / 1000.0);
    }
    const double start_ms = quantile(starts, 0.5);
    const double one_run_ms = verify_ms - static_cast<double>(files.size() - 1) * start_ms;
    figure("replay_program_start_ms", start_ms, "ms");
    figure(base + "_verify_as_one_run_ms", one_run_ms, "ms");
    figure(base + "_verify_as_one_run_x_real_time",
           one_run_ms > 0.0 ? static_cast<double>(played_ms) / one_run_ms : 0.0, "x");
}

// Level-5 games of the restless player (each a few seconds): their journals' bytes.
void level_5_games() {
    std::vector<double> bytes;
    {
        const QuietStdout quiet;
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const PlayedGame p = record_bot_game(restless(seed * 104729, 5));
            if (p.status == 0)
                bytes.push_back(
                    static_cast<double>(journal_to_bytes(p.journal, STRELNICE_VERSION).size()));
        }
    }
    figure("replay_level5_pointer_8ms_journal_bytes_median", quantile(bytes, 0.5), "bytes");
    figure("replay_level5_pointer_8ms_journal_bytes_max", quantile(bytes, 1.0), "bytes");
    figure("replay_level5_pointer_8ms_games", static_cast<double>(bytes.size()), "games");
}

// 1,000 games of the test's bot, 200 a level, each from a random seed, shooting for a
// random time, picking up a random share of the boxes; each recorded, written, read back
// and replayed. A departure is a replay that does not reach its result screen's end.
void thousand_games() {
    std::mt19937 rng(20270102);
    int departures = 0;
    int games_differing = 0;
    size_t frames_differing = 0;
    int not_recorded = 0;
    int not_read_back = 0;
    const uint64_t start = host_now_us();
    {
        const QuietStdout quiet;
        for (int level = 1; level <= 5; ++level) {
            for (int i = 0; i < 200; ++i) {
                BotGame g;
                g.seed = rng() % 8640000;  // hundredths of a second in a day
                g.level = level;
                g.play_ms = 2000 + rng() % 18000;
                g.pick_up_in = 1 + static_cast<int>(rng() % 3);
                const ReplayCheck c = record_and_replay(g, STRELNICE_VERSION);
                if (c.original.status != 0) {
                    ++not_recorded;
                } else if (!c.read_back) {
                    ++not_read_back;
                } else {
                    if (c.replayed.status != 0) ++departures;
                    if (c.frames_differing != 0) ++games_differing;
                    frames_differing += c.frames_differing;
                }
            }
        }
    }
    const std::string base = "replay_1000_games";
    figure(base + "_departures", departures, "games");
    figure(base + "_frame_differences", static_cast<double>(frames_differing), "frames");
    figure(base + "_with_frame_differences", games_differing, "games");
    figure(base + "_not_recorded", not_recorded, "games");
    figure(base + "_not_read_back", not_read_back, "games");
    figure(base + "_s", static_cast<double>(host_now_us() - start) / 1e6, "s");
}

}  // namespace

void bench_replays() {
    const GameDir dir;
    five_minutes_at_level_1(dir);
    level_5_games();
    thousand_games();
}

}  // namespace bench
