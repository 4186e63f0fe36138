/*
 * zipwriter.cpp --
 *
 *	zip_add: appends one member to a ZIP file that a script writes on an
 *	open channel: a local file header, the member name and the file's
 *	data as raw deflate. The header goes out first with the CRC-32 and
 *	the compressed size unknown (the size is the file's stat size) and
 *	is rewritten in place once the data is out, so memory stays bounded
 *	by two buffers. Everything that refuses a member does so before
 *	the first byte is written. The member's central
 *	directory header and name are appended to the directory array and
 *	its count raised; the script writes the central directory and the
 *	end record itself.
 *
 *	Both headers report what really happened: the sizes are the bytes
 *	read from the file and written to the archive, and no directory
 *	entry is handed over for data that did not reach the archive.
 */

#include <cstdint>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "archivefs/dostime.h"
#include "constants.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace {

constexpr std::size_t ZIP_LOCAL_SIZE = 30;
constexpr std::size_t ZIP_CENTRAL_SIZE = 46;
constexpr std::uint32_t ZIP_LOCAL_SIGNATURE = 0x04034B50;
constexpr std::uint32_t ZIP_CENTRAL_SIGNATURE = 0x02014B50;
constexpr std::uint32_t ZIP_VERSION_NEEDED = 20;
constexpr std::uint32_t ZIP_METHOD_DEFLATE = 8;
/* General purpose flag: the name is UTF-8. */
constexpr std::uint32_t ZIP_FLAG_UTF8 = 0x800;
constexpr Tcl_WideInt ZIP_FIELD_MAX = 0xFFFFFFFFLL;

/* What the data phase did. */
struct ZipCounts {
    std::uint32_t crc = 0;
    Tcl_WideInt read = 0;
    Tcl_WideInt written = 0;
};

}

/*
 *----------------------------------------------------------------------
 *
 * PutLittleEndian --
 *
 *	Stores the low n bytes of a number, least significant first.
 *
 *----------------------------------------------------------------------
 */

static void
PutLittleEndian(unsigned char *dst, std::uint32_t value, int n)
{
    for (int i = 0; i < n; i++) {
	dst[i] = (unsigned char) (value >> (8 * i));
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ZipDeflateData --
 *
 *	Reads the member file in chunks of the buffer size, computing its
 *	CRC-32, and writes it to the archive as one raw deflate stream
 *	(window bits -15, memory level 9) that must reach its end.
 *
 * Results:
 *	TCL_OK with *counts filled, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Writes the archive.
 *
 *----------------------------------------------------------------------
 */

static int
ZipDeflateData(Tcl_Interp *interp, ToolsMember *member, Tcl_Obj *archiveName,
	Tcl_Channel in, std::size_t bufferSize, int level, ZipCounts *counts)
{
    std::vector<unsigned char> inBuf(bufferSize);
    std::vector<unsigned char> outBuf(bufferSize);
    ToolsDeflateStream ds;
    z_stream *strm = &ds.strm;

    int ret = deflateInit2(strm, level, Z_DEFLATED, -MAX_WBITS, 9,
	    Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) {
	Tcl_AppendResult(interp, TOOLS_DEFLATE_ERROR_HEAD,
		strm->msg ? strm->msg : zError(ret), (char *) nullptr);
	return TCL_ERROR;
    }
    ds.live = true;

    int flush = Z_NO_FLUSH;
    do {
	if (strm->avail_in == 0 && flush == Z_NO_FLUSH) {
	    long long n = RawChannelRead(in, inBuf.data(), inBuf.size(),
		    member->throughTcl);
	    if (n < 0) {
		ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, member->file);
		return TCL_ERROR;
	    }
	    if (n == 0) {
		flush = Z_FINISH;
	    } else {
		counts->read += n;
		counts->crc = (std::uint32_t) crc32(counts->crc, inBuf.data(),
			(uInt) n);
	    }
	    strm->next_in = inBuf.data();
	    strm->avail_in = (uInt) n;
	}
	strm->next_out = outBuf.data();
	strm->avail_out = (uInt) outBuf.size();
	ret = deflate(strm, flush);
	if (ret != Z_OK && ret != Z_STREAM_END) {
	    Tcl_AppendResult(interp, TOOLS_DEFLATE_ERROR_HEAD,
		    strm->msg ? strm->msg : TOOLS_DEFLATE_UNKNOWN,
		    (char *) nullptr);
	    return TCL_ERROR;
	}
	std::size_t have = outBuf.size() - strm->avail_out;
	if (have > 0) {
	    if (RawChannelWrite(member->archive, outBuf.data(), have) < 0) {
		ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, archiveName);
		return TCL_ERROR;
	    }
	    counts->written += (Tcl_WideInt) have;
	}
    } while (ret != Z_STREAM_END);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipIncrCount --
 *
 *	Raises element count of the directory array by one when it holds
 *	an integer; an absent or non-integer element is left alone.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message when the new value cannot
 *	be set.
 *
 * Side effects:
 *	Sets the element.
 *
 *----------------------------------------------------------------------
 */

static int
ZipIncrCount(Tcl_Interp *interp, Tcl_Obj *arrayArg)
{
    ToolsObjRef name(DirectoryArrayName(arrayArg));
    ToolsObjRef elem(Tcl_NewStringObj(DIR_COUNT_ELEMENT, -1));
    Tcl_WideInt count = 0;

    Tcl_Obj *value = Tcl_ObjGetVar2(interp, name.obj, elem.obj, 0);
    if (value == nullptr
	    || Tcl_GetWideIntFromObj(nullptr, value, &count) != TCL_OK) {
	return TCL_OK;
    }
    if (Tcl_ObjSetVar2(interp, name.obj, elem.obj, Tcl_NewWideIntObj(count + 1),
	    TCL_LEAVE_ERR_MSG) == nullptr) {
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipAddObjCmd --
 *
 *	zip_add arrayName channel file ?optionList?
 *
 * Results:
 *	A standard Tcl result: the number of deflated bytes written.
 *
 * Side effects:
 *	Writes the local header, the name and the data to the archive
 *	channel's file through its handle; appends the central directory
 *	header and the name to element entries of the directory array and
 *	raises its element count.
 *
 *----------------------------------------------------------------------
 */

int
ZipAddObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    ToolsMember member;
    const unsigned readMask = TOOLS_OPT_BIT(TOOLS_OPT_BUFFERSIZE)
	    | TOOLS_OPT_BIT(TOOLS_OPT_LEVEL) | TOOLS_OPT_BIT(TOOLS_OPT_MTIME)
	    | TOOLS_OPT_BIT(TOOLS_OPT_NAME);

    if (ToolsMemberPrologue(interp, objc, objv, toolsMemberOptions, readMask,
	    0, &member) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_Obj *const *opt = member.options.value;
    int bufferSize = TOOLS_DEFLATED_BUFFER_SIZE;
    int level = Z_DEFAULT_COMPRESSION;
    Tcl_WideInt mtime = (Tcl_WideInt) member.stat.st_mtime;
    if (opt[TOOLS_OPT_BUFFERSIZE] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TOOLS_OPT_BUFFERSIZE], &bufferSize);
    }
    if (opt[TOOLS_OPT_LEVEL] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TOOLS_OPT_LEVEL], &level);
    }
    if (opt[TOOLS_OPT_MTIME] != nullptr) {
	Tcl_GetWideIntFromObj(nullptr, opt[TOOLS_OPT_MTIME], &mtime);
    }

    const std::string &name = member.name;
    if (name.size() > 0xFFFF) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(ZIP_NAME_TOO_LONG_MSG, -1));
	return TCL_ERROR;
    }
    if (member.position > ZIP_FIELD_MAX
	    || (Tcl_WideInt) member.stat.st_size > ZIP_FIELD_MAX) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(ZIP_TOO_LARGE_MSG, -1));
	return TCL_ERROR;
    }
    std::uint32_t flags = 0;
    for (unsigned char c : name) {
	if (c >= 0x80) {
	    flags = ZIP_FLAG_UTF8;
	}
    }
    PlatformTimeZoneRefresh();
    const std::uint32_t dosTime = DosTimeFromSeconds(mtime);
    const std::uint32_t nameLength = (std::uint32_t) name.size();

    /* Opened before the header is written: a failure writes nothing. */
    ToolsChannelGuard in;
    if (ToolsOpenMemberFile(interp, &member, &in.chan) != TCL_OK) {
	return TCL_ERROR;
    }

    std::vector<unsigned char> local(ZIP_LOCAL_SIZE + name.size(), 0);
    unsigned char *lh = local.data();
    PutLittleEndian(lh + 0, ZIP_LOCAL_SIGNATURE, 4);
    PutLittleEndian(lh + 4, ZIP_VERSION_NEEDED, 2);
    PutLittleEndian(lh + 6, flags, 2);
    PutLittleEndian(lh + 8, ZIP_METHOD_DEFLATE, 2);
    PutLittleEndian(lh + 10, dosTime, 4);
    PutLittleEndian(lh + 22, (std::uint32_t) member.stat.st_size, 4);
    PutLittleEndian(lh + 26, nameLength, 2);
    std::memcpy(lh + ZIP_LOCAL_SIZE, name.data(), name.size());

    if (RawChannelWrite(member.archive, local.data(), local.size()) < 0) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, objv[2]);
	return TCL_ERROR;
    }

    ZipCounts counts;
    if (ZipDeflateData(interp, &member, objv[2], in.chan,
	    (std::size_t) bufferSize, level, &counts) != TCL_OK) {
	return TCL_ERROR;
    }
    if (counts.read > ZIP_FIELD_MAX || counts.written > ZIP_FIELD_MAX) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(ZIP_TOO_LARGE_MSG, -1));
	return TCL_ERROR;
    }

    /* The size too, should the file have yielded other than its stat
     * size: the headers say what the data holds. */
    PutLittleEndian(lh + 14, counts.crc, 4);
    PutLittleEndian(lh + 18, (std::uint32_t) counts.written, 4);
    PutLittleEndian(lh + 22, (std::uint32_t) counts.read, 4);
    ClientData handle = nullptr;
    if (ToolsChannelHandle(member.archive, TCL_WRITABLE, &handle) != TCL_OK
	    || PlatformWriteHandleAt(handle, member.position, lh,
		ZIP_LOCAL_SIZE) < 0) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, objv[2]);
	return TCL_ERROR;
    }

    std::vector<unsigned char> central(ZIP_CENTRAL_SIZE + name.size(), 0);
    unsigned char *ch = central.data();
    PutLittleEndian(ch + 0, ZIP_CENTRAL_SIGNATURE, 4);
    PutLittleEndian(ch + 4, 0, 2);
    PutLittleEndian(ch + 6, ZIP_VERSION_NEEDED, 2);
    PutLittleEndian(ch + 8, flags, 2);
    PutLittleEndian(ch + 10, ZIP_METHOD_DEFLATE, 2);
    PutLittleEndian(ch + 12, dosTime, 4);
    PutLittleEndian(ch + 16, counts.crc, 4);
    PutLittleEndian(ch + 20, (std::uint32_t) counts.written, 4);
    PutLittleEndian(ch + 24, (std::uint32_t) counts.read, 4);
    PutLittleEndian(ch + 28, nameLength, 2);
    PutLittleEndian(ch + 42, (std::uint32_t) member.position, 4);
    std::memcpy(ch + ZIP_CENTRAL_SIZE, name.data(), name.size());

    /* The name's bytes as in the local header, one character per byte. */
    if (DirectoryArrayAppend(interp, member.arrayArg, DIR_ENTRIES_ELEMENT,
	    Tcl_NewByteArrayObj(central.data(), (int) central.size()))
	    != TCL_OK
	    || ZipIncrCount(interp, member.arrayArg) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(counts.written));
    return TCL_OK;
}
