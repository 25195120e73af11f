// The reader as the result screen drives it: the first whole number and a skip to the
// next line; then, from the start again, the first line. The status line's read-back
// (line, skip, line, skip ...) follows over the rest of the file, up to its end.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputFile input;
    const fuzz::FileBytes bytes = fuzz::file_bytes(data, size);
    fuzz::Model model(bytes);
    TextFile f;
    const char* name = input.fill(bytes);

    fuzz::expect_code("open", text_reset(f, name), 0);
    Int32 record = -12345;
    int32_t expected_record = 0;
    const int code = text_read_int(f, record);
    fuzz::expect_code("read_int code", code, model.read_int(expected_record));
    if (code != 0) {
        text_close(f);
        return 0;
    }
    if (record != expected_record) fuzz::mismatch("read_int value", record, expected_record);
    fuzz::expect_code("skip_line", text_skip_line(f), 0);
    model.skip_line();
    fuzz::expect_code("close", text_close(f), 0);

    fuzz::expect_code("reopen", text_reset(f, name), 0);
    model.rewind();
    bool at_end = false;
    do {
        Str255 line;
        fuzz::expect_code("read_line", text_read_line(f, line), 0);
        const uint8_t* expected_line = nullptr;
        const size_t expected_len = model.read_line(expected_line);
        fuzz::expect_line("read_line", line, expected_line, expected_len);
        fuzz::expect_code("skip_line", text_skip_line(f), 0);
        model.skip_line();
        fuzz::expect_code("eof code", text_eof(f, at_end), 0);
        if (at_end != model.eof()) fuzz::mismatch("eof", at_end, model.eof());
    } while (!at_end);
    fuzz::expect_code("close", text_close(f), 0);
    return 0;
}
