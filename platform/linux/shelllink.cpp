/*
 * shelllink.cpp --
 *
 *	Shell links on Linux: an object with the setters of the Windows
 *	shell-link object, saved as a Windows shortcut file in the
 *	published binary shell-link format, so that Windows (and readers of
 *	the format) take it as the shortcut it describes:
 *
 *	    header     76 bytes: size, class identifier, flags, attributes,
 *	               three times, file size, icon index, show command,
 *	               hot key and reserved fields (little-endian)
 *	    link info  for a target with a root (a drive, a UNC name or a
 *	               leading slash): a fixed volume and the target as its
 *	               local base path, in the ANSI form and, for a wide
 *	               link, the Unicode form
 *	    strings    description, relative path (a target without a
 *	               root, which Windows takes relative to the shortcut),
 *	               working directory, arguments, icon location: a
 *	               16-bit character count and the characters, UTF-16
 *	               for a wide link, the ANSI code page's bytes (here
 *	               ISO 8859-1) for a narrow one
 *	    extra data the terminal block
 *
 *	The file is written under a new name in the shortcut's directory
 *	and renamed over the shortcut, so a failed save leaves the old file
 *	as it was. A shortcut path that is a symbolic link is saved to the
 *	file the link leads to, and the link stays; an existing file keeps
 *	its mode.
 */

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "platform/savename.h"

/* LinkFlags of the header. */
static constexpr std::uint32_t HAS_LINK_INFO = 0x02;
static constexpr std::uint32_t HAS_NAME = 0x04;
static constexpr std::uint32_t HAS_RELATIVE_PATH = 0x08;
static constexpr std::uint32_t HAS_WORKING_DIR = 0x10;
static constexpr std::uint32_t HAS_ARGUMENTS = 0x20;
static constexpr std::uint32_t HAS_ICON_LOCATION = 0x40;
static constexpr std::uint32_t IS_UNICODE = 0x80;

static constexpr std::uint32_t HEADER_SIZE = 0x4C;
/* The shell link's class identifier, 00021401-0000-0000-C000-000000000046,
 * as it is stored. */
static constexpr unsigned char LINK_CLSID[16] = {
    0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46
};
static constexpr std::uint32_t SW_SHOWNORMAL_STATE = 1;
/* LinkInfo: header sizes without and with the Unicode offsets, the flag
 * VolumeIDAndLocalBasePath, a fixed disk (DRIVE_FIXED). */
static constexpr std::uint32_t LINK_INFO_HEADER = 0x1C;
static constexpr std::uint32_t LINK_INFO_HEADER_UNICODE = 0x24;
static constexpr std::uint32_t VOLUME_AND_LOCAL_PATH = 0x01;
static constexpr std::uint32_t VOLUME_ID_SIZE = 0x11;	/* with "" label */
static constexpr std::uint32_t DRIVE_FIXED_TYPE = 3;

/*
 * A text property: set or not, in the link's form (UTF-16 units for a
 * wide link, bytes of ISO 8859-1 for a narrow one, kept as 16-bit units
 * either way).
 */
struct LinkString {
    bool set = false;
    std::u16string text;
};

struct PlatformShellLink {
    bool wide;
    LinkString path, description, arguments, directory, iconFile;
    std::int32_t iconIndex = 0;
    std::uint32_t showCommand = SW_SHOWNORMAL_STATE;
};

PlatformShellLink *
PlatformShellLinkCreate(bool wide)
{
    PlatformShellLink *link = new PlatformShellLink;
    link->wide = wide;
    return link;
}

void
PlatformShellLinkRelease(PlatformShellLink *link)
{
    delete link;
}

/*
 * The property a setter writes.
 */

static LinkString &
Property(PlatformShellLink *link, PlatformLinkText which)
{
    switch (which) {
    case LINK_DESCRIPTION:
	return link->description;
    case LINK_ARGUMENTS:
	return link->arguments;
    case LINK_DIRECTORY:
	return link->directory;
    case LINK_PATH:
	break;
    }
    return link->path;
}

static void
Store(LinkString &property, const char16_t *text)
{
    property.set = true;
    property.text = text;
}

static void
Store(LinkString &property, const char *text)
{
    property.set = true;
    property.text.clear();
    for (const unsigned char *p = (const unsigned char *) text; *p; p++) {
	property.text += (char16_t) *p;
    }
}

bool
PlatformShellLinkSetText(PlatformShellLink *link, PlatformLinkText which,
	const char16_t *text)
{
    if (!link->wide) {
	return false;
    }
    Store(Property(link, which), text);
    return true;
}

bool
PlatformShellLinkSetText(PlatformShellLink *link, PlatformLinkText which,
	const char *text)
{
    if (link->wide) {
	return false;
    }
    Store(Property(link, which), text);
    return true;
}

bool
PlatformShellLinkSetShowCommand(PlatformShellLink *link, int showCommand)
{
    link->showCommand = (std::uint32_t) showCommand;
    return true;
}

bool
PlatformShellLinkSetIcon(PlatformShellLink *link, const char16_t *file,
	int index)
{
    if (!link->wide) {
	return false;
    }
    Store(link->iconFile, file);
    link->iconIndex = index;
    return true;
}

bool
PlatformShellLinkSetIcon(PlatformShellLink *link, const char *file,
	int index)
{
    if (link->wide) {
	return false;
    }
    Store(link->iconFile, file);
    link->iconIndex = index;
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformWideToAnsi --
 *
 *	See platform.h: each character up to U+00FF becomes its byte.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformWideToAnsi(const std::u16string &text, std::string *out)
{
    std::string bytes;
    for (char16_t unit : text) {
	if (unit > 0xFF) {
	    return false;
	}
	bytes += (char) unit;
    }
    *out = bytes;
    return true;
}

/* ---- The file's bytes ---------------------------------------------- */

static void
Put16(std::string &out, std::uint32_t value)
{
    out += (char) (value & 0xFF);
    out += (char) ((value >> 8) & 0xFF);
}

static void
Put32(std::string &out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

/*
 * Whether a target has a root: a drive ("C:"), a UNC name or a leading
 * slash or backslash.
 */

static bool
HasRoot(const std::u16string &path)
{
    if (!path.empty() && (path[0] == u'/' || path[0] == u'\\')) {
	return true;
    }
    return path.size() >= 2 && path[1] == u':'
	    && ((path[0] >= u'A' && path[0] <= u'Z')
		|| (path[0] >= u'a' && path[0] <= u'z'));
}

/*
 * Text in the form of the link's strings: UTF-16 units for a wide link,
 * one byte a unit for a narrow one (whose units are bytes).
 */

static void
PutText(std::string &out, const std::u16string &text, bool wide)
{
    for (char16_t unit : text) {
	if (wide) {
	    Put16(out, unit);
	} else {
	    out += (char) unit;
	}
    }
}

/*
 * The ANSI form of a target, for the link info's local base path: a
 * narrow link's bytes; for a wide one each character up to U+00FF (the
 * ISO 8859-1 of PlatformWideToAnsi) and "?" for the others, as Windows
 * writes this form, the exact Unicode form following.
 */

static void
PutAnsi(std::string &out, const std::u16string &text)
{
    for (char16_t unit : text) {
	out += unit <= 0xFF ? (char) unit : '?';
    }
}

/*
 *----------------------------------------------------------------------
 *
 * LinkInfo --
 *
 *	The link info block for a target with a root: a fixed volume with
 *	an empty label and the target as the local base path, with an
 *	empty common path suffix; the Unicode forms follow for a wide link.
 *
 *----------------------------------------------------------------------
 */

static std::string
LinkInfo(const PlatformShellLink *link)
{
    const std::u16string &target = link->path.text;
    std::uint32_t headerSize = link->wide ? LINK_INFO_HEADER_UNICODE
	    : LINK_INFO_HEADER;
    std::uint32_t volumeOffset = headerSize;
    std::uint32_t baseOffset = volumeOffset + VOLUME_ID_SIZE;
    std::uint32_t suffixOffset = baseOffset + (std::uint32_t) target.size() + 1;
    std::uint32_t end = suffixOffset + 1;
    std::uint32_t baseOffsetUnicode = 0, suffixOffsetUnicode = 0;
    if (link->wide) {
	baseOffsetUnicode = end;
	suffixOffsetUnicode = baseOffsetUnicode
		+ 2 * ((std::uint32_t) target.size() + 1);
	end = suffixOffsetUnicode + 2;
    }

    std::string out;
    Put32(out, end);
    Put32(out, headerSize);
    Put32(out, VOLUME_AND_LOCAL_PATH);
    Put32(out, volumeOffset);
    Put32(out, baseOffset);
    Put32(out, 0);			/* no network share */
    Put32(out, suffixOffset);
    if (link->wide) {
	Put32(out, baseOffsetUnicode);
	Put32(out, suffixOffsetUnicode);
    }
    Put32(out, VOLUME_ID_SIZE);
    Put32(out, DRIVE_FIXED_TYPE);
    Put32(out, 0);			/* serial number */
    Put32(out, 0x10);			/* label offset */
    out += '\0';			/* label */
    if (link->wide) {
	PutAnsi(out, target);
    } else {
	PutText(out, target, false);
    }
    out += '\0';
    out += '\0';			/* common path suffix */
    if (link->wide) {
	PutText(out, target, true);
	Put16(out, 0);
	Put16(out, 0);
    }
    return out;
}

/*
 * One string of the string data: its character count and characters.
 */

static void
PutString(std::string &out, const LinkString &value, bool wide)
{
    Put16(out, (std::uint32_t) value.text.size());
    PutText(out, value.text, wide);
}

/*
 *----------------------------------------------------------------------
 *
 * LinkFileBytes --
 *
 *	The whole shortcut file. A text property is written when it was
 *	set to a non-empty text (as the Windows object does); the strings
 *	are at most 8191 units, below the format's 16-bit counts.
 *
 *----------------------------------------------------------------------
 */

static std::string
LinkFileBytes(const PlatformShellLink *link)
{
    bool target = link->path.set && !link->path.text.empty();
    bool rooted = target && HasRoot(link->path.text);
    auto present = [](const LinkString &value) {
	return value.set && !value.text.empty();
    };
    std::uint32_t none = 0;
    std::uint32_t flags = (rooted ? HAS_LINK_INFO : none)
	    | (present(link->description) ? HAS_NAME : none)
	    | ((target && !rooted) ? HAS_RELATIVE_PATH : none)
	    | (present(link->directory) ? HAS_WORKING_DIR : none)
	    | (present(link->arguments) ? HAS_ARGUMENTS : none)
	    | (present(link->iconFile) ? HAS_ICON_LOCATION : none)
	    | (link->wide ? IS_UNICODE : none);

    std::string out;
    Put32(out, HEADER_SIZE);
    out.append((const char *) LINK_CLSID, sizeof LINK_CLSID);
    Put32(out, flags);
    Put32(out, 0);			/* file attributes */
    for (int i = 0; i < 6; i++) {
	Put32(out, 0);			/* creation, access, write times */
    }
    Put32(out, 0);			/* file size */
    Put32(out, (std::uint32_t) link->iconIndex);
    Put32(out, link->showCommand);
    Put16(out, 0);			/* hot key */
    Put16(out, 0);			/* reserved */
    Put32(out, 0);
    Put32(out, 0);

    if (rooted) {
	out += LinkInfo(link);
    }
    if (flags & HAS_NAME) {
	PutString(out, link->description, link->wide);
    }
    if (flags & HAS_RELATIVE_PATH) {
	PutString(out, link->path, link->wide);
    }
    if (flags & HAS_WORKING_DIR) {
	PutString(out, link->directory, link->wide);
    }
    if (flags & HAS_ARGUMENTS) {
	PutString(out, link->arguments, link->wide);
    }
    if (flags & HAS_ICON_LOCATION) {
	PutString(out, link->iconFile, link->wide);
    }
    Put32(out, 0);			/* terminal block */
    return out;
}

/* ---- Saving ------------------------------------------------------------ */

/* Links followed at most, as the kernel follows them in a path. */
static constexpr int MAX_LINK_HOPS = 40;

/*
 *----------------------------------------------------------------------
 *
 * SaveTarget --
 *
 *	The file that saving to a path replaces: the path itself, or, when
 *	it is a symbolic link, the file the link leads to (through further
 *	links), which need not exist yet, as opening the path for writing
 *	would create it.
 *
 * Results:
 *	The path, or an empty string with errno set (ELOOP, or readlink's
 *	error).
 *
 *----------------------------------------------------------------------
 */

static std::string
SaveTarget(const std::string &path)
{
    std::string name = path;
    for (int hops = 0; hops < MAX_LINK_HOPS; hops++) {
	struct stat st;
	if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
	    /* No such file yet (or one the save will report on). */
	    return name;
	}
	char target[PATH_MAX];
	ssize_t n = readlink(name.c_str(), target, sizeof target);
	if (n < 0) {
	    return std::string();
	}
	if ((std::size_t) n == sizeof target) {
	    errno = ENAMETOOLONG;
	    return std::string();
	}
	std::size_t slash = name.rfind('/');
	if (target[0] == '/' || slash == std::string::npos) {
	    name.assign(target, (std::size_t) n);
	} else {
	    name = name.substr(0, slash + 1) + std::string(target, (std::size_t) n);
	}
    }
    errno = ELOOP;
    return std::string();
}

/*
 *----------------------------------------------------------------------
 *
 * ReplaceFile --
 *
 *	Writes data to a file of a name no other file has, in the
 *	directory of path (SaveTemporaryName), with the mode of the
 *	regular file path names when there is one, and renames it over
 *	path. The directory is opened once and the two names taken
 *	within it, so the system's limit on a whole path bounds only the
 *	directory's path, which is shorter than path.
 *
 * Results:
 *	True; false with errno set, with the new file removed and the old
 *	one as it was.
 *
 *----------------------------------------------------------------------
 */

static bool
ReplaceFile(const std::string &path, const std::string &data)
{
    static std::atomic<unsigned> counter{0};
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path
	    : path.substr(slash + 1);
    int dir = AT_FDCWD;
    if (slash != std::string::npos) {
	dir = open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
		O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0) {
	    return false;
	}
    }
    struct stat old;
    bool keepMode = fstatat(dir, base.c_str(), &old, 0) == 0
	    && S_ISREG(old.st_mode);

    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
	name = SaveTemporaryName(base, "." + std::to_string(getpid()) + "-"
		+ std::to_string(counter++) + ".new");
	fd = openat(dir, name.c_str(),
		O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd < 0 && errno != EEXIST) {
	    break;
	}
    }
    int err = 0;
    if (fd < 0) {
	err = errno;
    } else {
	/*
	 * The old file's mode; a filesystem without modes of its own
	 * files refuses to change it, and then both have the same.
	 */
	if (keepMode) {
	    (void) fchmod(fd, old.st_mode & 07777);
	}
	if (PlatformWriteHandle((ClientData) (intptr_t) fd, data.data(),
		data.size()) < 0) {
	    err = errno;
	}
	if (close(fd) != 0 && err == 0) {
	    err = errno;
	}
	if (err == 0 && renameat(dir, name.c_str(), dir, base.c_str()) != 0) {
	    err = errno;
	}
	if (err != 0) {
	    unlinkat(dir, name.c_str(), 0);
	}
    }
    if (dir != AT_FDCWD) {
	close(dir);
    }
    errno = err;
    return err == 0;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformShellLinkSave --
 *
 *	See platform.h. The path is the file name's bytes; a symbolic link
 *	is saved through (SaveTarget).
 *
 *----------------------------------------------------------------------
 */

PlatformLinkSave
PlatformShellLinkSave(PlatformShellLink *link, const PlatformText &path,
	std::string *reason)
{
    const std::string &name = path;
    std::string target;
    if (name.empty()) {
	errno = ENOENT;
    } else {
	target = SaveTarget(name);
    }
    if (target.empty() || !ReplaceFile(target, LinkFileBytes(link))) {
	*reason = Tcl_ErrnoMsg(errno);
	return LINK_SAVE_FAILED;
    }
    return LINK_SAVED;
}
