// The reader as the logo screen drives it: pairs of whole numbers, each followed by a
// skip to the next line, until twenty values or the end-of-file test says stop.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::InputFile input;
    const fuzz::FileBytes bytes = fuzz::file_bytes(data, size);
    fuzz::Model model(bytes);
    TextFile f;

    fuzz::expect_code("open", text_reset(f, input.fill(bytes)), 0);
    int values = 0;
    bool at_end = false;
    do {
        for (int k = 0; k < 2; ++k) {
            Int32 value = -12345;
            int32_t expected_value = 0;
            const int code = text_read_int(f, value);
            const int expected = model.read_int(expected_value);
            fuzz::expect_code("read_int code", code, expected);
            // The program stops at the first malformed number; so does the comparison.
            if (code != 0) {
                text_close(f);
                return 0;
            }
            if (value != expected_value) fuzz::mismatch("read_int value", value, expected_value);
            fuzz::expect_code("skip_line", text_skip_line(f), 0);
            model.skip_line();
            ++values;
        }
        if (values == 20) break;
        fuzz::expect_code("eof code", text_eof(f, at_end), 0);
        if (at_end != model.eof()) fuzz::mismatch("eof", at_end, model.eof());
    } while (!at_end);
    fuzz::expect_code("close", text_close(f), 0);
    return 0;
}
