// A whole file as a string: what the tests compare, and what a failing server wrote.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// Empty when the file cannot be opened.
inline std::string read_whole(const std::filesystem::path& p) {
    std::string s;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return s;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}
