/*
 * tarwriter.cpp --
 *
 *	tar_add: appends one member to a tar stream that a script writes on
 *	an open channel: a 512-byte ustar header and, for a regular file,
 *	its data padded with zero bytes to a multiple of 512. The script
 *	writes the end-of-archive blocks itself.
 *
 *	The member's file is opened before anything is written, so a file
 *	that cannot be read leaves the archive as it was; every refusal
 *	comes before the first byte. A failed read or write fails the
 *	command, and a file that yields another number of bytes than its
 *	stat size gets its header's size field rewritten with the number
 *	actually copied. A tar stream needs no seeking otherwise, so the
 *	channel may be a pipe; there a file whose size changed while it was
 *	read fails the command instead.
 */

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "constants.h"
#include "platform/platform.h"
#include "tools/tools.h"

/* The type bits of a stat mode, in the C run time's numbering. */
#ifndef S_IFLNK
#define S_IFLNK 0xA000
#endif
#ifndef S_IFIFO
#define S_IFIFO 0x1000
#endif
#ifndef S_IFBLK
#define S_IFBLK 0x3000
#endif

namespace {

/* The POSIX ustar header; every field is a byte array, so no padding. */
struct TarHeader {
    char name[100];
    char mode[8];
    char uid[8];
    char gid[8];
    char size[12];
    char mtime[12];
    char chksum[8];
    char typeflag[1];
    char linkname[100];
    char magic[6];
    char version[2];
    char uname[32];
    char gname[32];
    char devmajor[8];
    char devminor[8];
    char prefix[155];
    char padding[12];
};
static_assert(sizeof(TarHeader) == 512, "a tar header is one block");

constexpr std::size_t TAR_BLOCK = 512;
constexpr std::size_t TAR_NAME_FIELD = sizeof(TarHeader::name);
constexpr std::size_t TAR_PREFIX_FIELD = sizeof(TarHeader::prefix);
constexpr std::size_t TAR_NAME_MAX = 255;
/* The largest time the 12-byte field holds: twelve octal digits. */
constexpr Tcl_WideInt TAR_MTIME_MAX = 0777777777777LL;

/* The keywords of tar_add, in their fixed order. */
const ToolsOption tarOptions[] = {
    {TOOLS_KW_BUFFERSIZE, TOOLS_VALUE_BUFFERSIZE},
    {TOOLS_KW_GID, TOOLS_VALUE_INT},
    {TOOLS_KW_GROUP, TOOLS_VALUE_STRING},
    {TOOLS_KW_MTIME, TOOLS_VALUE_WIDE},
    {TOOLS_KW_NAME, TOOLS_VALUE_STRING},
    {TOOLS_KW_MODE, TOOLS_VALUE_INT},
    {TOOLS_KW_UID, TOOLS_VALUE_INT},
    {TOOLS_KW_OWNER, TOOLS_VALUE_STRING},
    {nullptr, TOOLS_VALUE_ANY},
};
enum {
    TAR_OPT_BUFFERSIZE, TAR_OPT_GID, TAR_OPT_GROUP, TAR_OPT_MTIME,
    TAR_OPT_NAME, TAR_OPT_MODE, TAR_OPT_UID, TAR_OPT_OWNER
};

}

/*
 *----------------------------------------------------------------------
 *
 * TarOctalField --
 *
 *	Writes a number into a header field of the given width as octal
 *	digits: width-1 digits and a NUL when it fits them, width digits
 *	and no NUL when it needs exactly that many.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR (with a message when interp is not NULL) when
 *	the number needs more digits; the field is then left as it was.
 *
 * Side effects:
 *	Fills the field.
 *
 *----------------------------------------------------------------------
 */

static int
TarOctalField(Tcl_Interp *interp, char *field, std::uint64_t value,
	std::size_t width)
{
    char digits[24];
    std::size_t n = 0;
    std::uint64_t v = value;

    do {
	digits[n++] = (char) ('0' + (v & 7));
	v >>= 3;
    } while (v != 0);
    if (n > width) {
	if (interp != nullptr) {
	    char number[24];
	    std::snprintf(number, sizeof(number), "%llu",
		    (unsigned long long) value);
	    Tcl_ResetResult(interp);
	    Tcl_AppendResult(interp, TAR_FIELD_TOO_SMALL_MSG, number,
		    (char *) nullptr);
	}
	return TCL_ERROR;
    }
    std::size_t ndigits = (n == width) ? width : width - 1;
    for (std::size_t i = 0; i < ndigits; i++) {
	field[ndigits - 1 - i] = i < n ? digits[i] : '0';
    }
    if (ndigits < width) {
	field[ndigits] = '\0';
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * TarTextField --
 *
 *	Copies text into a field the way a bounded string copy does: at most
 *	the field's width, the rest of the field left zero.
 *
 *----------------------------------------------------------------------
 */

static void
TarTextField(char *field, std::size_t width, const char *text,
	std::size_t length)
{
    std::memcpy(field, text, length < width ? length : width);
}

/*
 *----------------------------------------------------------------------
 *
 * TarChecksum --
 *
 *	Computes the header's checksum (the sum of its bytes with the
 *	checksum field taken as eight blanks) and stores it as six octal
 *	digits, a NUL and a blank.
 *
 *----------------------------------------------------------------------
 */

static void
TarChecksum(TarHeader *hdr)
{
    std::memset(hdr->chksum, ' ', sizeof(hdr->chksum));
    const unsigned char *p = (const unsigned char *) hdr;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < sizeof(*hdr); i++) {
	sum += p[i];
    }
    /* At most 512 * 255, which six octal digits hold. */
    TarOctalField(nullptr, hdr->chksum, sum, sizeof(hdr->chksum) - 1);
}

/*
 *----------------------------------------------------------------------
 *
 * TarSplitName --
 *
 *	Places the text of the name field (the member name, with a slash
 *	appended for a directory) into the name and prefix fields. A text
 *	of more than 100 bytes is split at its last slash (a final slash
 *	excepted); when the part before it does not fit the prefix field,
 *	the last earlier slash that leaves both parts within their fields
 *	is taken instead.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message naming the file.
 *
 * Side effects:
 *	Fills hdr->name and hdr->prefix.
 *
 *----------------------------------------------------------------------
 */

static int
TarSplitName(Tcl_Interp *interp, Tcl_Obj *file, const std::string &text,
	TarHeader *hdr)
{
    const std::size_t size = text.size();

    if (size <= TAR_NAME_FIELD) {
	TarTextField(hdr->name, TAR_NAME_FIELD, text.data(), size);
	return TCL_OK;
    }
    std::size_t last = text.rfind('/', size - 2);
    if (last == std::string::npos || size - last - 1 > TAR_NAME_FIELD) {
	Tcl_AppendResult(interp, TAR_NAME_HEAD, Tcl_GetString(file),
		TAR_COMPONENT_TOO_LONG_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    for (std::size_t p = last; p != std::string::npos
	    && size - p - 1 <= TAR_NAME_FIELD;
	    p = p == 0 ? std::string::npos : text.rfind('/', p - 1)) {
	if (p <= TAR_PREFIX_FIELD) {
	    TarTextField(hdr->prefix, TAR_PREFIX_FIELD, text.data(), p);
	    TarTextField(hdr->name, TAR_NAME_FIELD, text.data() + p + 1,
		    size - p - 1);
	    return TCL_OK;
	}
    }
    Tcl_AppendResult(interp, TAR_NAME_HEAD, Tcl_GetString(file),
	    TAR_PREFIX_TOO_LONG_TAIL, (char *) nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * TarCopyData --
 *
 *	Copies a regular file's bytes to the archive in chunks of the
 *	buffer size, then the zero bytes that pad them to a whole block.
 *
 * Results:
 *	TCL_OK with the bytes read in *readPtr, or TCL_ERROR with a
 *	message.
 *
 * Side effects:
 *	Writes the archive.
 *
 *----------------------------------------------------------------------
 */

static int
TarCopyData(Tcl_Interp *interp, ToolsMember *member, Tcl_Obj *archiveName,
	Tcl_Channel in, std::size_t bufferSize, Tcl_WideInt *readPtr)
{
    std::vector<unsigned char> buf(bufferSize < TAR_BLOCK ? TAR_BLOCK
	    : bufferSize);
    Tcl_WideInt count = 0;

    for (;;) {
	long long n = RawChannelRead(in, buf.data(), bufferSize,
		member->throughTcl);
	if (n < 0) {
	    ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, member->file);
	    return TCL_ERROR;
	}
	if (n == 0) {
	    break;
	}
	if (RawChannelWrite(member->archive, buf.data(), (std::size_t) n) < 0) {
	    ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, archiveName);
	    return TCL_ERROR;
	}
	count += n;
    }
    std::size_t pad = (std::size_t) ((TAR_BLOCK - count % TAR_BLOCK)
	    % TAR_BLOCK);
    if (pad > 0) {
	std::memset(buf.data(), 0, pad);
	if (RawChannelWrite(member->archive, buf.data(), pad) < 0) {
	    ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, archiveName);
	    return TCL_ERROR;
	}
    }
    *readPtr = count;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * TarAddObjCmd --
 *
 *	tar_add ignored channel file ?optionList?
 *
 *	Writes one tar member for the file: a regular file with its data, a
 *	directory, a symbolic link (the link itself, found with lstat), or
 *	a FIFO or device (header only, type flag a zero byte).
 *
 * Results:
 *	A standard Tcl result: for a regular file the bytes of data and
 *	padding written after the header, else empty.
 *
 * Side effects:
 *	Writes the archive channel's file through its handle.
 *
 *----------------------------------------------------------------------
 */

int
TarAddObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    ToolsMember member;

    if (ToolsMemberPrologue(interp, objc, objv, tarOptions, ~0u,
	    TOOLS_STRIP_NAME | TOOLS_STREAM_OK, &member) != TCL_OK) {
	return TCL_ERROR;
    }
    if (member.name.size() > TAR_NAME_MAX) {
	Tcl_AppendResult(interp, TAR_NAME_HEAD, Tcl_GetString(member.file),
		TAR_NAME_TOO_LONG_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }

    /*
     * The prologue's stat follows symbolic links; lstat tells a link from
     * what it points to, and the link's own fields describe the member.
     */
    Tcl_StatBuf *st = &member.stat;
    Tcl_StatBuf linkStat;
    std::memset(&linkStat, 0, sizeof(linkStat));
    if (Tcl_FSLstat(member.file, &linkStat) == 0
	    && (linkStat.st_mode & S_IFMT) == S_IFLNK) {
	st = &linkStat;
    }
    const unsigned type = (unsigned) st->st_mode & S_IFMT;

    /* The option values were checked while the list was read. */
    Tcl_Obj *const *opt = member.options.value;
    int bufferSize = TAR_BUFFER_SIZE;
    int mode = (int) (st->st_mode & 0xFFFF);
    int uid = (int) st->st_uid;
    int gid = (int) st->st_gid;
    Tcl_WideInt mtime = (Tcl_WideInt) st->st_mtime;
    if (opt[TAR_OPT_BUFFERSIZE] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TAR_OPT_BUFFERSIZE], &bufferSize);
    }
    if (opt[TAR_OPT_MODE] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TAR_OPT_MODE], &mode);
    }
    if (opt[TAR_OPT_UID] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TAR_OPT_UID], &uid);
    }
    if (opt[TAR_OPT_GID] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TAR_OPT_GID], &gid);
    }
    if (opt[TAR_OPT_MTIME] != nullptr) {
	Tcl_GetWideIntFromObj(nullptr, opt[TAR_OPT_MTIME], &mtime);
    }
    /* Another time than the one asked for would be written otherwise. */
    if (mtime < 0 || mtime > TAR_MTIME_MAX) {
	std::string text = TAR_MTIME_HEAD + std::to_string((long long) mtime)
		+ TAR_MTIME_TAIL;
	Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
	return TCL_ERROR;
    }

    TarHeader hdr;
    std::memset(&hdr, 0, sizeof(hdr));

    std::string text = member.name;
    if (type == S_IFDIR && (text.empty() || text.back() != '/')) {
	text += '/';
    }
    if (TarSplitName(interp, member.file, text, &hdr) != TCL_OK) {
	return TCL_ERROR;
    }

    /* Ids are taken as unsigned 32-bit numbers: a negative one never fits. */
    if (TarOctalField(interp, hdr.mode, (std::uint32_t) mode & 0xFFFF,
		sizeof(hdr.mode)) != TCL_OK
	    || TarOctalField(interp, hdr.uid, (std::uint32_t) uid,
		sizeof(hdr.uid)) != TCL_OK
	    || TarOctalField(interp, hdr.gid, (std::uint32_t) gid,
		sizeof(hdr.gid)) != TCL_OK
	    || TarOctalField(interp, hdr.size, 0, sizeof(hdr.size)) != TCL_OK
	    || TarOctalField(interp, hdr.mtime, (std::uint64_t) mtime,
		sizeof(hdr.mtime)) != TCL_OK) {
	return TCL_ERROR;
    }
    std::memcpy(hdr.magic, "ustar", 6);
    std::memcpy(hdr.version, "  ", 2);

    const char *owner = TAR_DEFAULT_OWNER;
    const char *group = TAR_DEFAULT_OWNER;
    if (opt[TAR_OPT_OWNER] != nullptr) {
	owner = Tcl_GetString(opt[TAR_OPT_OWNER]);
    }
    if (opt[TAR_OPT_GROUP] != nullptr) {
	group = Tcl_GetString(opt[TAR_OPT_GROUP]);
    }
    TarTextField(hdr.uname, sizeof(hdr.uname), owner, std::strlen(owner));
    TarTextField(hdr.gname, sizeof(hdr.gname), group, std::strlen(group));

    ToolsChannelGuard in;
    Tcl_WideInt statSize = (Tcl_WideInt) st->st_size;
    switch (type) {
    case S_IFREG:
	hdr.typeflag[0] = '0';
	if (TarOctalField(interp, hdr.size, (std::uint64_t) statSize,
		sizeof(hdr.size)) != TCL_OK) {
	    return TCL_ERROR;
	}
	/* Opened before the header is written: a failure writes nothing. */
	if (ToolsOpenMemberFile(interp, &member, &in.chan) != TCL_OK) {
	    return TCL_ERROR;
	}
	break;
    case S_IFDIR:
	hdr.typeflag[0] = '5';
	break;
    case S_IFLNK: {
	hdr.typeflag[0] = '2';
	Tcl_Obj *target = Tcl_FSLink(member.file, nullptr, 0);
	if (target == nullptr) {
	    ToolsPosixError(interp, TOOLS_STAT_ERROR_HEAD, member.file);
	    return TCL_ERROR;
	}
	ToolsObjRef hold(target);
	Tcl_DecrRefCount(target);	/* Tcl_FSLink gave one reference */
	int length = 0;
	const char *bytes = Tcl_GetStringFromObj(target, &length);
	/* A cut target would point elsewhere. */
	if ((std::size_t) length > sizeof(hdr.linkname)) {
	    Tcl_AppendResult(interp, TAR_NAME_HEAD, Tcl_GetString(member.file),
		    TAR_LINK_TOO_LONG_TAIL, (char *) nullptr);
	    return TCL_ERROR;
	}
	TarTextField(hdr.linkname, sizeof(hdr.linkname), bytes,
		(std::size_t) length);
	break;
    }
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
	hdr.typeflag[0] = '\0';
	break;
    default:
	Tcl_AppendResult(interp, TAR_TYPE_HEAD, Tcl_GetString(member.file),
		TAR_TYPE_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    TarChecksum(&hdr);

    if (RawChannelWrite(member.archive, &hdr, sizeof(hdr)) < 0) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, objv[2]);
	return TCL_ERROR;
    }
    if (type != S_IFREG) {
	Tcl_ResetResult(interp);
	return TCL_OK;
    }

    Tcl_WideInt count = 0;
    if (TarCopyData(interp, &member, objv[2], in.chan,
	    (std::size_t) bufferSize, &count) != TCL_OK) {
	return TCL_ERROR;
    }

    /*
     * The header promised the stat size; a file that grew or shrank since
     * gets the size of what was really copied, or the members after it
     * would be read from the wrong place.
     */
    if (count != statSize && member.position < 0) {
	Tcl_AppendResult(interp, TAR_TYPE_HEAD, Tcl_GetString(member.file),
		TAR_SIZE_CHANGED_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    if (count != statSize) {
	ClientData handle = nullptr;
	if (TarOctalField(interp, hdr.size, (std::uint64_t) count,
		sizeof(hdr.size)) != TCL_OK) {
	    return TCL_ERROR;
	}
	TarChecksum(&hdr);
	if (ToolsChannelHandle(member.archive, TCL_WRITABLE, &handle) != TCL_OK
		|| PlatformWriteHandleAt(handle, member.position, &hdr,
		    sizeof(hdr)) < 0) {
	    ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, objv[2]);
	    return TCL_ERROR;
	}
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(
	    (count + (Tcl_WideInt) TAR_BLOCK - 1) / (Tcl_WideInt) TAR_BLOCK
	    * (Tcl_WideInt) TAR_BLOCK));
    return TCL_OK;
}
