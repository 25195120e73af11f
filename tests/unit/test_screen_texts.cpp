// Every text that the game shows or prints is explained in English in the README and in
// the manual page: the texts are taken from the game's sources, so a new screen line or
// message without its English meaning fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The string literals on the game's lines that put text on a screen or the terminal:
// outtextxy and outtext, fail_with_message and its message constants, and the pieces of
// a text put together before it is shown ("Dosahl si " + score + " bodu").
std::set<std::string> shown_texts() {
    const std::regex showing(
        R"((outtextxy|outtext|fail_with_message)\s*\(|_MESSAGE\s*=|_text\s*=)");
    const std::regex literal(R"re("([^"\\]*)")re");
    std::set<std::string> texts;
    for (const auto& entry : fs::directory_iterator(fs::path(STRELNICE_SOURCE_DIR) / "game")) {
        if (entry.path().extension() != ".cpp") continue;
        std::istringstream lines(read_whole(entry.path()));
        for (std::string line; std::getline(lines, line);) {
            const std::string code = line.substr(0, line.find("//"));
            if (!std::regex_search(code, showing)) continue;
            for (auto m = std::sregex_iterator(code.begin(), code.end(), literal);
                 m != std::sregex_iterator(); ++m) {
                const std::string text = trimmed((*m)[1].str());
                if (!text.empty()) texts.insert(text);
            }
        }
    }
    return texts;
}

TEST(ScreenTexts, EveryOneIsExplainedInTheReadmeAndTheManualPage) {
    const std::set<std::string> texts = shown_texts();
    // The extraction itself still finds the screens: the title, a menu line, the status
    // line, the result and a console message.
    for (const char* known : {"Zacatek hry", "3 : Obtiznost cislo 3 (2x rychlejsi)",
                              "Zivotu:", "Dosahl si", "bodu", "Minuly rekord byl:", "KONEC hry",
                              "Tento program vyzaduje mys", "Nelze pracovat se souborem SCORE.DAT"})
        EXPECT_EQ(texts.count(known), 1u) << known;

    const fs::path source(STRELNICE_SOURCE_DIR);
    const struct {
        const char* name;
        std::string text;
    } documents[] = {
        {"README.md", read_whole(source / "README.md")},
        {"data/strelnice.6", read_whole(source / "data" / "strelnice.6")},
    };
    for (const auto& document : documents) {
        ASSERT_FALSE(document.text.empty()) << document.name;
        for (const std::string& text : texts)
            EXPECT_NE(document.text.find(text), std::string::npos)
                << "\"" << text << "\" is not explained in " << document.name;
    }
}

}  // namespace
