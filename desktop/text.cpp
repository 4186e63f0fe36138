/*
 * text.cpp --
 *
 *	Text between Tcl and the system, for the desktop commands and the
 *	process command. A Tcl value becomes the text the system takes
 *	(PlatformText: its UTF-16 on Windows, for the wide entry points;
 *	its bytes in Tcl's system encoding on Linux, as Tcl's own open and
 *	exec hand names to the system), and the system's text becomes a
 *	Tcl value again. A zero character, which would end the system's
 *	text early, and a character the system cannot take intact are
 *	refused with a reason that names the argument: nothing is cut or
 *	replaced.
 */

#include "desktop/desktop.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "constants.h"
#include "startup/cmdline.h"

/* Tcl 8.6 keeps its characters as UTF-16 units (TCL_UTF_MAX 3): one
 * beyond the BMP is a surrogate pair, as in the system's UTF-16. */
static_assert(sizeof(Tcl_UniChar) == 2, "Tcl characters are UTF-16 units");

/*
 *----------------------------------------------------------------------
 *
 * HasZero --
 *
 *	Whether Tcl text holds a zero character (Tcl keeps it as the two
 *	bytes C0 80).
 *
 *----------------------------------------------------------------------
 */

static bool
HasZero(const char *utf, int length)
{
    for (const char *p = utf, *end = utf + length; p < end; ) {
	Tcl_UniChar ch;
	p += Tcl_UtfToUniChar(p, &ch);
	if (ch == 0) {
	    return true;
	}
    }
    return false;
}

/*
 *----------------------------------------------------------------------
 *
 * Utf16Of --
 *
 *	The UTF-16 of Tcl text, unit for unit as Tcl keeps it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Replaces *out.
 *
 *----------------------------------------------------------------------
 */

template <typename Unit>
static void
Utf16Of(const char *utf, int length, std::basic_string<Unit> *out)
{
    static_assert(sizeof(Unit) == sizeof(Tcl_UniChar), "UTF-16 units");
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    const Tcl_UniChar *units = Tcl_UtfToUniCharDString(utf, length, &ds);
    out->assign(units, units + Tcl_DStringLength(&ds) / sizeof(Tcl_UniChar));
    Tcl_DStringFree(&ds);
}

/*
 *----------------------------------------------------------------------
 *
 * SystemBytesOf --
 *
 *	Converts Tcl text into the system encoding, stopping at the first
 *	character the encoding lacks (where Tcl's own conversion would put
 *	a replacement in its place).
 *
 * Results:
 *	True with *out set; false with the reason, which names the
 *	encoding, the character and the argument.
 *
 * Side effects:
 *	Replaces *out.
 *
 *----------------------------------------------------------------------
 */

static bool
SystemBytesOf(const char *utf, int length, const char *what,
	std::string *out, std::string *reason)
{
    Tcl_EncodingState state;
    int flags = TCL_ENCODING_START | TCL_ENCODING_END
	    | TCL_ENCODING_STOPONERROR;
    const char *p = utf, *end = utf + length;
    char buffer[256];

    out->clear();
    for (;;) {
	int read = 0, wrote = 0;
	int code = Tcl_UtfToExternal(nullptr, nullptr, p, (int) (end - p),
		flags, &state, buffer, (int) sizeof buffer, &read, &wrote,
		nullptr);
	out->append(buffer, (std::size_t) wrote);
	p += read;
	flags &= ~TCL_ENCODING_START;
	if (code == TCL_OK) {
	    return true;
	}
	if (code != TCL_CONVERT_NOSPACE || (read == 0 && wrote == 0)) {
	    break;
	}
    }

    /* The character it stopped at, both halves of a surrogate pair. */
    Tcl_UniChar ch = 0, low = 0;
    int n = p < end ? Tcl_UtfToUniChar(p, &ch) : 0;
    if (ch >= 0xD800 && ch <= 0xDBFF && p + n < end) {
	int m = Tcl_UtfToUniChar(p + n, &low);
	if (low >= 0xDC00 && low <= 0xDFFF) {
	    n += m;
	}
    }
    reason->assign(TEXT_ENCODING_HEAD).append(Tcl_GetEncodingName(nullptr))
	    .append(TEXT_ENCODING_MIDDLE).append(p, (std::size_t) n)
	    .append(TEXT_ENCODING_TAIL).append(what);
    return false;
}

/*
 *----------------------------------------------------------------------
 *
 * TextOf --
 *
 *	Tcl text as the system takes it: UTF-16 where the system's text is
 *	16-bit, else the bytes of the system encoding.
 *
 *----------------------------------------------------------------------
 */

template <typename Unit>
static bool
TextOf(const char *utf, int length, const char *what,
	std::basic_string<Unit> *text, std::string *reason)
{
    if (HasZero(utf, length)) {
	reason->assign(TEXT_ZERO_HEAD).append(what);
	return false;
    }
    if constexpr (sizeof(Unit) == 1) {
	return SystemBytesOf(utf, length, what, text, reason);
    } else {
	Utf16Of(utf, length, text);
	return true;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * CommandOf --
 *
 *	A command line as the system starts programs with it: the line's
 *	text where the system takes a line; else its words, split by the
 *	start-up's narrow rules in Tcl's UTF-8 (where a byte of a space,
 *	quote or backslash is always that character) and each converted.
 *
 *----------------------------------------------------------------------
 */

template <typename Command>
static bool
CommandOf(const char *utf, int length, const char *what, Command *command,
	std::string *reason)
{
    if constexpr (std::is_same_v<Command, PlatformText>) {
	return TextOf(utf, length, what, command, reason);
    } else {
	if (HasZero(utf, length)) {
	    reason->assign(TEXT_ZERO_HEAD).append(what);
	    return false;
	}
	/* No zero byte inside: the splitter reads up to the first. */
	std::string line(utf, (std::size_t) length);
	std::size_t slotCount = AnsiArgvSlotCount(line.c_str());
	std::vector<char *> slots(slotCount, nullptr);
	std::vector<char> area(line.size() + 1, '\0');
	int count = SplitAnsiCommandLineInto(line.c_str(), slots.data(),
		slotCount, area.data());
	command->assign((std::size_t) count, PlatformText());
	for (int i = 0; i < count; i++) {
	    if (!TextOf(slots[i], (int) std::strlen(slots[i]), what,
		    &(*command)[i], reason)) {
		return false;
	    }
	}
	return true;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Refuse --
 *
 *	Sets the interpreter result to a refusal: the reason, a blank and
 *	the value in quotes.
 *
 * Results:
 *	TCL_ERROR.
 *
 *----------------------------------------------------------------------
 */

static int
Refuse(Tcl_Interp *interp, const std::string &reason, Tcl_Obj *value)
{
    Tcl_Obj *message = Tcl_NewStringObj(reason.data(), (int) reason.size());
    Tcl_AppendToObj(message, " \"", 2);
    Tcl_AppendObjToObj(message, value);
    Tcl_AppendToObj(message, "\"", 1);
    Tcl_SetObjResult(interp, message);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * DesktopToSystemText, DesktopToSystemCommand --
 *
 *	See desktop.h.
 *
 * Results:
 *	True with the text; false with the reason.
 *
 * Side effects:
 *	Replaces *text or *command.
 *
 *----------------------------------------------------------------------
 */

bool
DesktopToSystemText(const char *utf, int length, const char *what,
	PlatformText *text, std::string *reason)
{
    return TextOf(utf, length, what, text, reason);
}

bool
DesktopToSystemCommand(const char *utf, int length, const char *what,
	PlatformCommand *command, std::string *reason)
{
    return CommandOf(utf, length, what, command, reason);
}

/*
 *----------------------------------------------------------------------
 *
 * ValueOf --
 *
 *	Converts the string of a Tcl value with one of the conversions
 *	above.
 *
 * Results:
 *	TCL_OK with *out set; TCL_ERROR with the refusal in the
 *	interpreter result.
 *
 * Side effects:
 *	Replaces *out.
 *
 *----------------------------------------------------------------------
 */

template <typename Out>
static int
ValueOf(Tcl_Interp *interp, Tcl_Obj *value, const char *what, Out *out,
	bool (*convert)(const char *, int, const char *, Out *,
	    std::string *))
{
    int length;
    const char *utf = Tcl_GetStringFromObj(value, &length);
    std::string reason;
    if (!convert(utf, length, what, out, &reason)) {
	return Refuse(interp, reason, value);
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * DesktopSystemText, DesktopSystemCommand, DesktopSystemBytes,
 * DesktopUtf16Text --
 *
 *	See desktop.h.
 *
 *----------------------------------------------------------------------
 */

int
DesktopSystemText(Tcl_Interp *interp, Tcl_Obj *value, const char *what,
	PlatformText *text)
{
    return ValueOf(interp, value, what, text, TextOf<PlatformChar>);
}

int
DesktopSystemCommand(Tcl_Interp *interp, Tcl_Obj *value, const char *what,
	PlatformCommand *command)
{
    return ValueOf(interp, value, what, command, CommandOf<PlatformCommand>);
}

int
DesktopSystemBytes(Tcl_Interp *interp, Tcl_Obj *value, const char *what,
	std::string *bytes)
{
    return ValueOf(interp, value, what, bytes, TextOf<char>);
}

int
DesktopUtf16Text(Tcl_Interp *interp, Tcl_Obj *value, const char *what,
	std::u16string *text)
{
    return ValueOf(interp, value, what, text, TextOf<char16_t>);
}

/*
 *----------------------------------------------------------------------
 *
 * DesktopTextToUtf --
 *
 *	See desktop.h: UTF-16 unit for unit into Tcl's characters, or the
 *	bytes of the system encoding converted as Tcl converts a name the
 *	system gives it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Initialises *utf and fills it; the caller frees it.
 *
 *----------------------------------------------------------------------
 */

template <typename Unit>
static void
TextToUtf(const std::basic_string<Unit> &text, Tcl_DString *utf)
{
    if constexpr (sizeof(Unit) == 1) {
	Tcl_ExternalToUtfDString(nullptr, text.data(), (int) text.size(), utf);
    } else {
	static_assert(sizeof(Unit) == sizeof(Tcl_UniChar), "UTF-16 units");
	Tcl_DStringInit(utf);
	Tcl_UniCharToUtfDString(
		reinterpret_cast<const Tcl_UniChar *>(text.data()),
		(int) text.size(), utf);
    }
}

void
DesktopTextToUtf(const PlatformText &text, Tcl_DString *utf)
{
    TextToUtf(text, utf);
}
