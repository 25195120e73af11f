// The result screen and the record file "score.dat".
#pragma once

#include "platform/textfile.h"

constexpr const char* RECORD_FILE = "score.dat";

// The record file's handle is program-wide.
extern TextFile record_file;

void show_result();
