// Command-line splitting: the narrow splitter of the argument vector, the
// UTF-16 splitter of app_command_line, the quoting by which Linux builds
// the narrow line from main's vector, and the UTF-8/UTF-16 conversions.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "startup/cmdline.h"

namespace {

using Words = std::vector<std::string>;
using Words16 = std::vector<std::u16string>;

// Splits into buffers of exactly the documented sizes, so that the
// sanitizers catch a write past either of them.
Words
SplitAnsi(const std::string &line)
{
    std::size_t slotCount = AnsiArgvSlotCount(line.c_str());
    std::vector<char *> slots(slotCount, (char *) 1);
    std::vector<char> area(line.size() + 1);
    int argc = SplitAnsiCommandLineInto(line.c_str(), slots.data(),
	    slotCount, area.data());
    EXPECT_GE(argc, 0);
    EXPECT_LT((std::size_t) argc, slotCount);
    EXPECT_EQ(slots[argc], nullptr);
    return Words(slots.begin(), slots.begin() + argc);
}

struct AnsiCase {
    const char *line;
    Words words;
};

TEST(AnsiSplit, Rules)
{
    const AnsiCase cases[] = {
	{"prog", {"prog"}},
	{"", {}},
	{" \t ", {}},
	{"prog   \t", {"prog"}},			// no empty last word
	{"  \t prog a", {"prog", "a"}},
	{"a\tb  c", {"a", "b", "c"}},
	{"a\nb\rc", {"a\nb\rc"}},			// CR, LF are no blanks
	{"prog \"\"", {"prog", ""}},		// empty word
	{"prog \"\" \"\"", {"prog", "", ""}},
	{"prog a\"\"b", {"prog", "ab"}},		// quotes inside a word
	{"prog \"a b", {"prog", "a b"}},		// never closed
	{"prog \"a b   ", {"prog", "a b   "}},
	{"prog a\"b c\"d e", {"prog", "ab cd", "e"}},
	{"prog \\\\\"a b\"", {"prog", "\\a b"}},	// \\" : one \, toggles
	{"prog \\\"a", {"prog", "\"a"}},		// \" : literal quote
	{"prog \\a \\\\b", {"prog", "\\a", "\\\\b"}},	// \ before a letter
	{"prog \\\\\\\\\"x\"", {"prog", "\\\\x"}},	// 4 \ + quote
	{"prog \\\\\\\"x", {"prog", "\\\"x"}},	// 3 \ + quote
	{"prog a\\\\", {"prog", "a\\\\"}},		// trailing backslashes
	{"prog \"a\"\"b\"", {"prog", "a\"b"}},	// "" inside quotes
	{"prog \"a\"\" b\"", {"prog", "a\" b"}},
	{"\"\"\"", {"\""}},
	{"\"\"\"\"", {"\""}},
	{"prog -f x", {"prog", "-f", "x"}},
    };
    for (const AnsiCase &c : cases) {
	EXPECT_EQ(SplitAnsi(c.line), c.words) << "line: " << c.line;
    }
}

TEST(AnsiSplit, SlotEstimate)
{
    EXPECT_EQ(AnsiArgvSlotCount(""), 2u);
    EXPECT_EQ(AnsiArgvSlotCount("a"), 2u);
    EXPECT_EQ(AnsiArgvSlotCount("a b"), 3u);
    EXPECT_EQ(AnsiArgvSlotCount(" a \t b "), 5u);
    // Quoted blanks count too; the estimate only ever over-counts.
    EXPECT_EQ(AnsiArgvSlotCount("\"a b\""), 3u);
}

TEST(AnsiSplit, OneTclBlock)
{
    int argc = -1;
    char **argv = SplitAnsiCommandLine("prog \"x y\" z", &argc);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "x y");
    EXPECT_STREQ(argv[2], "z");
    EXPECT_EQ(argv[3], nullptr);
}

struct UnicodeCase {
    std::u16string line;
    Words16 words;
};

TEST(UnicodeSplit, Rules)
{
    const UnicodeCase cases[] = {
	{u"", {}},
	{u" \t\r\n", {}},
	{u"prog", {u"prog"}},
	{u"prog \"\" x", {u"prog", u"", u"x"}},	// empty word
	{u"a\"b c\"d e", {u"ab cd", u"e"}},	// quote mid-word
	{u"a\"b c", {u"ab c"}},			// runs to the end
	{u"a\r\nb\tc d", {u"a", u"b", u"c", u"d"}},	// CR, LF separate
	{u"a\\\"b c\"", {u"a\\b c"}},		// backslash is ordinary
	{u"\\\\ x\\", {u"\\\\", u"x\\"}},
	{u"\"\"\"\"", {u""}},
	{u"\"a\"\"b\"", {u"ab"}},
	{u"x \"\"", {u"x", u""}},
	{u"\"a\nb\"", {u"a\nb"}},		// blanks kept inside quotes
	{u"\u00e9t\u00e9 \U0001F600", {u"\u00e9t\u00e9", u"\U0001F600"}},
    };
    for (const UnicodeCase &c : cases) {
	EXPECT_EQ(SplitUnicodeCommandLine(c.line.c_str()), c.words);
    }
}

// What Linux hands the splitters is main's vector quoted; the narrow
// splitter must give the vector back.
TEST(QuoteArguments, RoundTrip)
{
    const Words vectors[] = {
	{"prog"},
	{"prog", ""},
	{"", "", ""},
	{"prog", "a b", "\tc\t"},
	{"prog", "\"", "\"\"", "a\"b", "\"a b\""},
	{"prog", "\\", "\\\\", "a\\", "a\\\\", "a b\\", "a b\\\\"},
	{"prog", "\\\"", "\\\\\"", "a\\\"b c", "\\\"\\"},
	{"prog", "x\ny", "\r\n", "a\rb c"},
	{"prog", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80 x", "\xff\xfe"},
	{"/path with blanks/prog", "-f", "--", "-"},
    };
    for (const Words &v : vectors) {
	std::vector<const char *> argv;
	for (const std::string &w : v) {
	    argv.push_back(w.c_str());
	}
	std::string line = PlatformQuoteArguments((int) argv.size(),
		argv.data());
	EXPECT_EQ(SplitAnsi(line), v) << "line: " << line;
    }
}

TEST(QuoteArguments, PlainWordsStandAsTheyAre)
{
    const char *argv[] = {"prog", "a\\b", "x", ""};
    EXPECT_EQ(PlatformQuoteArguments(4, argv), "prog a\\b x \"\"");
}

TEST(Utf, Utf16ToUtf8)
{
    const std::u16string pair = u"\U0001F600";
    EXPECT_EQ(PlatformUtf16ToUtf8(pair.data(), pair.size()),
	    "\xf0\x9f\x98\x80");			// one 4-byte sequence
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(PlatformUtf16ToUtf8(lone, 4),
	    "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    const char16_t highAtEnd[] = {0xD83D};
    EXPECT_EQ(PlatformUtf16ToUtf8(highAtEnd, 1), "\xef\xbf\xbd");
    const std::u16string mixed = u"A\u00e9\u20ac";
    EXPECT_EQ(PlatformUtf16ToUtf8(mixed.data(), mixed.size()),
	    "A\xc3\xa9\xe2\x82\xac");
    // A word far longer than a fixed 263-byte buffer converts whole.
    std::u16string longWord(1000, u'\u20ac');
    EXPECT_EQ(PlatformUtf16ToUtf8(longWord.data(), longWord.size()).size(),
	    3000u);
}

TEST(Utf, Utf8ToUtf16)
{
    struct Case {
	std::string in;
	std::u16string out;
    };
    const Case cases[] = {
	{"abc", u"abc"},
	{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
	{"\xff", u"\ufffd"},
	{"\xc3", u"\ufffd"},				// cut short
	{"\xc3(", u"\ufffd("},
	{"\xc0\xaf", u"\ufffd\ufffd"},		// overlong
	{"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},	// encoded surrogate
	{"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},	// > U+10FFFF
    };
    for (const Case &c : cases) {
	EXPECT_EQ(PlatformUtf8ToUtf16(c.in.data(), c.in.size()), c.out)
		<< "input: " << c.in;
    }
}

}  // namespace
