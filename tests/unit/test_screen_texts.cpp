// Every Czech text that the game shows or prints is explained in English in the README
// and in the manual page: the texts are taken from the game's sources, so a new screen
// line or message without its English meaning fails here.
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

// The Czech texts as the game keeps them: every string literal of the table CZECH in
// game/texts.cpp, pieces of a text put together before it is shown ("Dosahl si " + score
// + " bodu") included.
std::set<std::string> shown_texts() {
    const std::string source = read_whole(fs::path(STRELNICE_SOURCE_DIR) / "game" / "texts.cpp");
    const size_t begin = source.find("ScreenTexts CZECH{");
    const size_t end = source.find("};", begin);
    EXPECT_NE(begin, std::string::npos) << "no table CZECH in game/texts.cpp";
    if (begin == std::string::npos || end == std::string::npos) return {};
    const std::string table = source.substr(begin, end - begin);
    const std::regex literal(R"re("([^"\\]*)")re");
    std::set<std::string> texts;
    for (auto m = std::sregex_iterator(table.begin(), table.end(), literal);
         m != std::sregex_iterator(); ++m) {
        const std::string text = trimmed((*m)[1].str());
        if (!text.empty()) texts.insert(text);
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
