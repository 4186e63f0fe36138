// Command lines: quoting a word list and splitting it again gives the list
// back; the narrow splitter stays inside buffers of its documented sizes on
// any line; the UTF-16 splitter and the UTF conversions take any input, and
// valid text survives the conversions both ways.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "startup/cmdline.h"

// Splits into malloc'd buffers of exactly the sizes the splitter may use.
static std::vector<std::string>
SplitAnsi(const std::string &line)
{
    std::size_t slotCount = AnsiArgvSlotCount(line.c_str());
    char **slots = (char **) std::malloc(slotCount * sizeof(char *));
    char *area = (char *) std::malloc(line.size() + 1);
    int argc = SplitAnsiCommandLineInto(line.c_str(), slots, slotCount, area);
    if (argc < 0 || (std::size_t) argc >= slotCount || slots[argc] != nullptr) {
	std::abort();
    }
    std::vector<std::string> words(slots, slots + argc);
    std::free(slots);
    std::free(area);
    return words;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Words are separated by NUL bytes (which no word can hold).
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size; i++) {
	if (data[i] == 0) {
	    words.emplace_back();
	} else {
	    words.back().push_back((char) data[i]);
	}
    }
    std::vector<const char *> argv;
    for (const std::string &w : words) {
	argv.push_back(w.c_str());
    }
    std::string line = PlatformQuoteArguments((int) argv.size(), argv.data());
    if (SplitAnsi(line) != words) {
	std::abort();
    }

    // The raw bytes up to the first NUL as a line of their own.
    std::string raw((const char *) data, strnlen((const char *) data, size));
    (void) SplitAnsi(raw);

    // The UTF-16 form of the quoted line, as the runtime makes it.
    std::u16string wide = PlatformUtf8ToUtf16(line.data(), line.size());
    for (const std::u16string &w : SplitUnicodeCommandLine(wide.c_str())) {
	(void) PlatformUtf16ToUtf8(w.data(), w.size());
    }

    // Conversions: UTF-16 made from bytes is valid, so it survives the
    // round trip; valid UTF-8 survives the other way round.
    std::u16string units(size / 2, u'\0');
    std::memcpy(&units[0], data, units.size() * 2);
    std::string utf8 = PlatformUtf16ToUtf8(units.data(), units.size());
    std::u16string back = PlatformUtf8ToUtf16(utf8.data(), utf8.size());
    if (PlatformUtf16ToUtf8(back.data(), back.size()) != utf8) {
	std::abort();
    }
    std::string bytes((const char *) data, size);
    std::u16string fromBytes = PlatformUtf8ToUtf16(bytes.data(), bytes.size());
    bool hasReplacement = false;
    for (char16_t u : fromBytes) {
	hasReplacement |= (u == 0xFFFD);
    }
    if (!hasReplacement
	    && PlatformUtf16ToUtf8(fromBytes.data(), fromBytes.size()) != bytes) {
	std::abort();
    }
    return 0;
}
