// The project's licence as the installed files state it: the Debian copyright file in
// machine-readable form with the text of LICENSE as "Expat", and the AppStream metadata
// naming MIT. Shared by the install and the package tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace e2e {

// LICENSE from its permission notice on, in the form of a copyright file's paragraph:
// each line indented by a space, an empty line as " .".
inline std::string debian_licence_text(const std::string& licence) {
    const size_t start = licence.find("Permission is hereby granted");
    if (start == std::string::npos) return "";
    std::istringstream lines(licence.substr(start));
    std::string text;
    std::string pending;  // empty lines, kept only when text follows them
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            pending += " .\n";
            continue;
        }
        text += pending + " " + line + "\n";
        pending.clear();
    }
    return text;
}

inline void expect_the_projects_licence(const std::string& licence, const std::string& copyright,
                                        const std::string& metainfo) {
    EXPECT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2026 The Strelnice authors\n\n", 0), 0u)
        << licence;
    const std::string text = debian_licence_text(licence);
    ASSERT_FALSE(text.empty()) << "no permission notice in LICENSE";

    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u)
        << copyright;
    EXPECT_NE(
        copyright.find("\n\nFiles: *\nCopyright: 2026 The Strelnice authors\nLicense: Expat\n"),
        std::string::npos)
        << copyright;
    // The stand-alone paragraph that the Files paragraph's "Expat" refers to, word for word.
    EXPECT_NE(copyright.find("\n\nLicense: Expat\n" + text), std::string::npos) << copyright;
    EXPECT_EQ(copyright.find("none-stated"), std::string::npos);

    EXPECT_NE(metainfo.find("<project_license>MIT</project_license>"), std::string::npos);
    EXPECT_NE(metainfo.find("<metadata_license>MIT</metadata_license>"), std::string::npos);
}

}  // namespace e2e
