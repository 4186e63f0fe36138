/*
 * dll_version_fuzz.cpp --
 *
 *	libFuzzer target for the library probe's reading of a file-version
 *	text (a library's version resource on Windows, the version in its
 *	file name on Linux): arbitrary bytes up to the first zero, cut to
 *	the probe's buffer. Checked against the text the probe gives back:
 *	either no version (0 and the text untouched) or "major.minor",
 *	whose numbers make the version number.
 */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "tests/fuzz/fuzz_util.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data),
	    size < 255 ? size : 255);
    input.resize(std::strlen(input.c_str()));
    std::string work = input;
    char text[32];
    std::memset(text, 'x', sizeof text);
    std::uint32_t version = DllVersionFromText(&work[0], text, sizeof text);

    unsigned long major, minor;
    char end;
    if (text[0] == 'x') {
	FuzzCheck(version == 0, "no text, no version");
	return 0;
    }
    FuzzCheck(std::memchr(text, '\0', sizeof text) != nullptr,
	    "text ends within its buffer");
    FuzzCheck(std::sscanf(text, "%lu.%lu%c", &major, &minor, &end) == 2,
	    "text is major.minor");
    FuzzCheck(version == (std::uint32_t) ((major << 16) | (minor & 0xFFFF)),
	    "number made of the text's numbers");
    return 0;
}
