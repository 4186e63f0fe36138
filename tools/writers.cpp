/*
 * writers.cpp --
 *
 *	The member writers of the system's own archive format:
 *	archive_add_stored and archive_add_deflated append one member's
 *	stored data (optionally deflated, optionally enciphered with RC4) at
 *	the archive channel's position and hand the member's 256-byte record
 *	to the script in its directory array; the script writes the records
 *	and the trailer itself (the directory layout).
 *
 *	The record reports what really happened: its size is the number of
 *	bytes read from the file and its stored size the number written to
 *	the archive. A failed read or write fails the command, and no
 *	record is handed over for data that did not reach the archive.
 */

#include <cstring>
#include <vector>
#include <zlib.h>

#include "archivefs/format.h"
#include "archivefs/rc4.h"
#include "constants.h"
#include "tools/tools.h"

namespace {

/* What the data phase of one member did. */
struct DataCounts {
    Tcl_WideInt read = 0;	/* bytes taken from the file */
    Tcl_WideInt written = 0;	/* bytes written to the archive */
};

/* The per-call state both data phases use. */
struct WriteJob {
    Tcl_Interp *interp;
    ToolsMember *member;
    Tcl_Obj *archiveName;	/* for messages */
    Tcl_Channel in;
    std::size_t bufferSize;
    int level;
    Rc4State *cipher;		/* NULL: not enciphered */
};

}

/*
 *----------------------------------------------------------------------
 *
 * ReadChunk, WriteChunk --
 *
 *	One read of the member file, one write to the archive (enciphered
 *	first when the member is enciphered), each leaving a POSIX message
 *	when it fails.
 *
 *----------------------------------------------------------------------
 */

static long long
ReadChunk(WriteJob *job, unsigned char *buf, std::size_t len)
{
    long long n = RawChannelRead(job->in, buf, len, job->member->throughTcl);

    if (n < 0) {
	ToolsPosixError(job->interp, TOOLS_READ_ERROR_HEAD, job->member->file);
    }
    return n;
}

static int
WriteChunk(WriteJob *job, unsigned char *buf, std::size_t len,
	DataCounts *counts)
{
    if (len == 0) {
	return TCL_OK;
    }
    if (job->cipher != nullptr) {
	Rc4Crypt(job->cipher, buf, (long long) len);
    }
    if (RawChannelWrite(job->member->archive, buf, len) < 0) {
	ToolsPosixError(job->interp, TOOLS_WRITE_ERROR_HEAD, job->archiveName);
	return TCL_ERROR;
    }
    counts->written += (Tcl_WideInt) len;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * CopyStored --
 *
 *	The data phase of archive_add_stored: the file's bytes in chunks of
 *	the buffer size, enciphered when asked, written as they are.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Writes the archive; fills *counts.
 *
 *----------------------------------------------------------------------
 */

static int
CopyStored(WriteJob *job, DataCounts *counts)
{
    std::vector<unsigned char> buf(job->bufferSize);

    for (;;) {
	long long n = ReadChunk(job, buf.data(), buf.size());
	if (n < 0) {
	    return TCL_ERROR;
	}
	if (n == 0) {
	    return TCL_OK;
	}
	counts->read += n;
	if (WriteChunk(job, buf.data(), (std::size_t) n, counts) != TCL_OK) {
	    return TCL_ERROR;
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * CopyDeflated --
 *
 *	The data phase of archive_add_deflated: the file's bytes as one raw
 *	deflate stream (window bits -15, memory level 9), written through an
 *	output buffer of the buffer size. The stream must reach its end.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message carrying zlib's text.
 *
 * Side effects:
 *	Writes the archive; fills *counts.
 *
 *----------------------------------------------------------------------
 */

static int
CopyDeflated(WriteJob *job, DataCounts *counts)
{
    std::vector<unsigned char> in(job->bufferSize);
    std::vector<unsigned char> out(job->bufferSize);
    ToolsDeflateStream ds;
    z_stream *strm = &ds.strm;

    int ret = deflateInit2(strm, job->level, Z_DEFLATED, -MAX_WBITS, 9,
	    Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) {
	Tcl_AppendResult(job->interp, TOOLS_DEFLATE_ERROR_HEAD,
		strm->msg ? strm->msg : zError(ret), (char *) nullptr);
	return TCL_ERROR;
    }
    ds.live = true;

    int flush = Z_NO_FLUSH;
    do {
	if (strm->avail_in == 0 && flush == Z_NO_FLUSH) {
	    long long n = ReadChunk(job, in.data(), in.size());
	    if (n < 0) {
		return TCL_ERROR;
	    }
	    if (n == 0) {
		flush = Z_FINISH;
	    } else {
		counts->read += n;
	    }
	    strm->next_in = in.data();
	    strm->avail_in = (uInt) n;
	}
	strm->next_out = out.data();
	strm->avail_out = (uInt) out.size();
	ret = deflate(strm, flush);
	if (ret != Z_OK && ret != Z_STREAM_END) {
	    Tcl_AppendResult(job->interp, TOOLS_DEFLATE_ERROR_HEAD,
		    strm->msg ? strm->msg : TOOLS_DEFLATE_UNKNOWN,
		    (char *) nullptr);
	    return TCL_ERROR;
	}
	if (WriteChunk(job, out.data(), out.size() - strm->avail_out, counts)
		!= TCL_OK) {
	    return TCL_ERROR;
	}
    } while (ret != Z_STREAM_END);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveAddMember --
 *
 *	The body of both own-format writers: prologue and options, the
 *	record's fixed fields, the data phase, then the record with the
 *	sizes that were really read and written, appended to the
 *	directory array.
 *
 * Results:
 *	TCL_OK with the stored size as a wide integer, or TCL_ERROR with a
 *	message.
 *
 * Side effects:
 *	Writes member data to the archive channel; appends a record to
 *	element entries of the directory array.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveAddMember(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	int deflated)
{
    ToolsMember member;
    unsigned readMask = ~0u;

    if (!deflated) {
	readMask &= ~TOOLS_OPT_BIT(TOOLS_OPT_LEVEL);
    }
    if (ToolsMemberPrologue(interp, objc, objv, toolsMemberOptions, readMask,
	    1, &member) != TCL_OK) {
	return TCL_ERROR;
    }
    if (member.name.size() > ARCHIVE_NAME_SIZE) {
	Tcl_AppendResult(interp, TOOLS_NAME_TOO_LONG_HEAD, member.name.c_str(),
		TOOLS_NAME_TOO_LONG_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }

    /* The option values were checked while the list was read. */
    Tcl_Obj *const *opt = member.options.value;
    int bufferSize = deflated ? TOOLS_DEFLATED_BUFFER_SIZE
	    : TOOLS_STORED_BUFFER_SIZE;
    int level = Z_DEFAULT_COMPRESSION;
    int keepClear = 0;
    Tcl_WideInt mtime = (Tcl_WideInt) member.stat.st_mtime;
    if (opt[TOOLS_OPT_BUFFERSIZE] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TOOLS_OPT_BUFFERSIZE], &bufferSize);
    }
    if (deflated && opt[TOOLS_OPT_LEVEL] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[TOOLS_OPT_LEVEL], &level);
    }
    if (opt[TOOLS_OPT_KEEPCLEAR] != nullptr) {
	Tcl_GetBooleanFromObj(nullptr, opt[TOOLS_OPT_KEEPCLEAR], &keepClear);
    }
    if (opt[TOOLS_OPT_MTIME] != nullptr) {
	Tcl_GetWideIntFromObj(nullptr, opt[TOOLS_OPT_MTIME], &mtime);
    }

    ArchiveRecord rec;
    std::memset(&rec, 0, sizeof(rec));
    std::memcpy(rec.tag, ARCHIVE_RECORD_TAG, sizeof(rec.tag));
    std::memcpy(rec.method, deflated ? ARCHIVE_METHOD_TEXT_DEFLATE
	    : ARCHIVE_METHOD_TEXT_STORED, sizeof(rec.method));
    std::memcpy(rec.name, member.name.data(), member.name.size());
    /* Readers keep the low 32 bits of the time; negative times wrap. */
    ArchiveFormatNumber(rec.mtime, sizeof(rec.mtime), (uint32_t) mtime);
    if (!ArchiveFormatNumber(rec.dataOffset, sizeof(rec.dataOffset),
	    (uint64_t) member.position)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_TOO_LARGE_MSG, -1));
	return TCL_ERROR;
    }

    Rc4State cipher;
    Rc4State *cipherPtr = nullptr;
    if (keepClear) {
	rec.keepClear = 'C';
    } else if (opt[TOOLS_OPT_KEY] != nullptr) {
	rec.enciphered = 'E';
	Rc4Init(opt[TOOLS_OPT_KEY], &cipher);
	cipherPtr = &cipher;
    }

    ToolsChannelGuard in;
    if (ToolsOpenMemberFile(interp, &member, &in.chan) != TCL_OK) {
	return TCL_ERROR;
    }
    WriteJob job = {interp, &member, objv[2], in.chan,
	    (std::size_t) bufferSize, level, cipherPtr};
    DataCounts counts;
    if ((deflated ? CopyDeflated(&job, &counts) : CopyStored(&job, &counts))
	    != TCL_OK) {
	return TCL_ERROR;
    }

    /*
     * The record can only describe the data if it lies where the record
     * says: a channel opened for appending moves every write to the end.
     */
    if (Tcl_Tell(member.archive) != member.position + counts.written) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD,
		Tcl_GetChannelName(member.archive), TOOLS_POSITION_MOVED_TAIL,
		(char *) nullptr);
	return TCL_ERROR;
    }
    if (!ArchiveFormatNumber(rec.size, sizeof(rec.size),
	    (uint64_t) counts.read)
	    || !ArchiveFormatNumber(rec.storedSize, sizeof(rec.storedSize),
		(uint64_t) counts.written)) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_TOO_LARGE_MSG, -1));
	return TCL_ERROR;
    }
    if (DirectoryArrayAppend(interp, member.arrayArg, DIR_ENTRIES_ELEMENT,
	    Tcl_NewByteArrayObj((const unsigned char *) &rec, sizeof(rec)))
	    != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(counts.written));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveAddStoredObjCmd, ArchiveAddDeflatedObjCmd --
 *
 *	archive_add_stored arrayName channel file ?optionList?
 *	archive_add_deflated arrayName channel file ?optionList?
 *
 * Results:
 *	A standard Tcl result: the member's stored size.
 *
 * Side effects:
 *	See ArchiveAddMember.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveAddStoredObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    return ArchiveAddMember(interp, objc, objv, 0);
}

int
ArchiveAddDeflatedObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    return ArchiveAddMember(interp, objc, objv, 1);
}
