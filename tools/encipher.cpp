/*
 * encipher.cpp --
 *
 *	archive_encipher: enciphers the members of a finished inline-layout
 *	archive in place with RC4 and stores a label in its trailer. The
 *	whole record walk is checked before the first byte changes, so a
 *	damaged archive, one of the directory layout (whose records would be
 *	taken for data) or a member reaching past the end of the file is
 *	refused untouched. Everything is read and written at explicit
 *	offsets on the file's handle, so no Tcl buffer stands between the
 *	reads and the writes.
 */

#include <cstddef>
#include <cstring>
#include <vector>

#include "archivefs/format.h"
#include "archivefs/rc4.h"
#include "constants.h"
#include "platform/platform.h"
#include "tools/tools.h"

namespace {

/* A member the walk found to encipher. */
struct PendingMember {
    Tcl_WideInt recordOffset;
    Tcl_WideInt dataOffset;
    Tcl_WideInt storedSize;
};

}

/* An ArchiveSource over the file's handle. */
static Tcl_WideInt
HandleSourceSize(void *clientData)
{
    return PlatformHandleFileSize((ClientData) clientData);
}

static long long
HandleSourceReadAt(void *clientData, Tcl_WideInt offset, void *buf,
	std::size_t len)
{
    return PlatformReadHandleAt((ClientData) clientData, offset, buf, len);
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFailure --
 *
 *	Leaves the message archive "<path><tail> in the interpreter.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveFailure(Tcl_Interp *interp, Tcl_Obj *path, const char *tail)
{
    Tcl_AppendResult(interp, TOOLS_ARCHIVE_HEAD, Tcl_GetString(path), tail,
	    (char *) nullptr);
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * EncipherMember --
 *
 *	Marks one member enciphered and enciphers its stored bytes where
 *	they lie, the keystream starting afresh at the first byte.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a POSIX message.
 *
 * Side effects:
 *	Rewrites the record's enciphered byte and the member's data.
 *
 *----------------------------------------------------------------------
 */

static int
EncipherMember(Tcl_Interp *interp, Tcl_Obj *path, ClientData handle,
	const PendingMember &m, const Rc4State &keyed,
	std::vector<unsigned char> &buf)
{
    static const char mark = 'E';

    if (PlatformWriteHandleAt(handle,
	    m.recordOffset + (Tcl_WideInt) offsetof(ArchiveRecord, enciphered),
	    &mark, 1) < 0) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, path);
	return TCL_ERROR;
    }
    Rc4State state = keyed;
    Tcl_WideInt done = 0;
    while (done < m.storedSize) {
	std::size_t want = buf.size();
	if ((Tcl_WideInt) want > m.storedSize - done) {
	    want = (std::size_t) (m.storedSize - done);
	}
	Tcl_WideInt at = m.dataOffset + done;
	long long n = PlatformReadHandleAt(handle, at, buf.data(), want);
	if (n < 0) {
	    ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, path);
	    return TCL_ERROR;
	}
	if ((std::size_t) n != want) {
	    /* The file shrank under us since the walk was checked. */
	    return ArchiveFailure(interp, path, TOOLS_ENCIPHER_DAMAGED_TAIL);
	}
	Rc4Crypt(&state, buf.data(), n);
	if (PlatformWriteHandleAt(handle, at, buf.data(), want) < 0) {
	    ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, path);
	    return TCL_ERROR;
	}
	done += n;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveEncipherObjCmd --
 *
 *	archive_encipher archive key label
 *
 *	Enciphers, in an inline-layout archive in a file of its own, every
 *	member that is neither marked keep-clear nor enciphered already, and
 *	stores the label (at most 64 bytes) in the trailer.
 *
 * Results:
 *	A standard Tcl result, empty on success.
 *
 * Side effects:
 *	Rewrites records, member data and the trailer in place; the file's
 *	size does not change.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveEncipherObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    if (objc != 4) {
	Tcl_WrongNumArgs(interp, 1, objv, TOOLS_ENCIPHER_USAGE);
	return TCL_ERROR;
    }
    Tcl_Obj *path = objv[1];
    int keyLength = 0;
    Tcl_GetByteArrayFromObj(objv[2], &keyLength);
    if (keyLength < 1) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_EMPTY_KEY_MSG, -1));
	return TCL_ERROR;
    }
    if (!Rc4KeyIsBytes(objv[2])) {
	Tcl_SetObjResult(interp, Tcl_NewStringObj(RC4_WIDE_KEY_MSG, -1));
	return TCL_ERROR;
    }
    Rc4State keyed;
    Rc4Init(objv[2], &keyed);

    ToolsChannelGuard file;
    file.chan = Tcl_FSOpenFileChannel(nullptr, path, "r+", 0);
    if (file.chan == nullptr) {
	ToolsOpenFailure(interp, TOOLS_ARCHIVE_HEAD, path, nullptr);
	return TCL_ERROR;
    }
    ClientData handle = nullptr;
    if (ToolsChannelHandle(file.chan, TCL_WRITABLE, &handle) != TCL_OK) {
	return ArchiveFailure(interp, path, TOOLS_ENCIPHER_NOT_NATIVE_TAIL);
    }

    ArchiveSource src;
    src.clientData = handle;
    src.sizeProc = HandleSourceSize;
    src.readAtProc = HandleSourceReadAt;

    Tcl_WideInt size = src.sizeProc(handle);
    if (size < 0) {
	ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, path);
	return TCL_ERROR;
    }
    ArchiveTrailer trailer;
    Tcl_WideInt trailerOffset = size - (Tcl_WideInt) ARCHIVE_TRAILER_SIZE;
    if (size < (Tcl_WideInt) ARCHIVE_TRAILER_SIZE) {
	return ArchiveFailure(interp, path, TOOLS_ENCIPHER_NO_TRAILER_TAIL);
    }
    long long n = PlatformReadHandleAt(handle, trailerOffset, &trailer,
	    sizeof(trailer));
    if (n < 0) {
	ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, path);
	return TCL_ERROR;
    }
    if (n != (long long) sizeof(trailer) || !ArchiveIsTrailerBlock(&trailer)) {
	return ArchiveFailure(interp, path, TOOLS_ENCIPHER_NO_TRAILER_TAIL);
    }
    if (ArchiveIsDirectoryLayout(trailer.version)) {
	return ArchiveFailure(interp, path, TOOLS_ENCIPHER_DIRECTORY_TAIL);
    }

    /*
     * Walk and check every block first; the walk refuses a member whose
     * data would reach past the end of the file. The walk starts at the
     * directory offset itself, with no fall-back to offset 0.
     */
    uint64_t start = ARCHIVE_FIELD_NUMBER(trailer, directoryOffset);
    if (start > (uint64_t) trailerOffset) {
	return ArchiveFailure(interp, path, TOOLS_ENCIPHER_DAMAGED_TAIL);
    }
    ArchiveWalk walk;
    ArchiveWalkAt(&walk, src, size, (Tcl_WideInt) start, 0);
    std::vector<PendingMember> pending;
    for (;;) {
	ArchiveRecord rec;
	ArchiveWalkResult r = ArchiveWalkNext(&walk, &rec);
	if (r == ARCHIVE_WALK_END) {
	    break;
	}
	if (r == ARCHIVE_WALK_IOERROR) {
	    ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, path);
	    return TCL_ERROR;
	}
	if (r != ARCHIVE_WALK_RECORD) {
	    return ArchiveFailure(interp, path, TOOLS_ENCIPHER_DAMAGED_TAIL);
	}
	if (rec.keepClear != 'C' && rec.enciphered != 'E') {
	    pending.push_back({walk.recordOffset, walk.dataOffset,
		    (Tcl_WideInt) walk.storedSize});
	}
    }

    std::vector<unsigned char> buf(TOOLS_ENCIPHER_CHUNK);
    for (const PendingMember &m : pending) {
	if (EncipherMember(interp, path, handle, m, keyed, buf) != TCL_OK) {
	    return TCL_ERROR;
	}
    }

    int labelLength = 0;
    const char *label = Tcl_GetStringFromObj(objv[3], &labelLength);
    std::memset(trailer.label, 0, sizeof(trailer.label));
    std::memcpy(trailer.label, label,
	    labelLength < (int) sizeof(trailer.label) ? (std::size_t) labelLength
	    : sizeof(trailer.label));
    if (PlatformWriteHandleAt(handle, trailerOffset, &trailer, sizeof(trailer))
	    < 0) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, path);
	return TCL_ERROR;
    }

    Tcl_Channel chan = file.chan;
    file.chan = nullptr;
    if (Tcl_Close(interp, chan) != TCL_OK) {
	return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}
