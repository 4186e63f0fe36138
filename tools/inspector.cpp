/*
 * inspector.cpp --
 *
 *	archive_info: tells a script whether a file or an open channel holds
 *	a directory-layout archive of the system's own format and where its
 *	parts lie, and hands it the records up to the boundary member. It
 *	only reads. Trailer and records come from the file as it is, so
 *	every field is read from a bounded, NUL-terminated copy.
 */

#include <cstdlib>
#include <cstring>

#include "archivefs/format.h"
#include "constants.h"
#include "tools/tools.h"

namespace {

/* What the walk found, for the elements set at its end. */
struct InspectResult {
    int formatVersion = 0;
    Tcl_WideInt trailerOffset = 0;
    Tcl_WideInt directoryOffset = 0;
    Tcl_WideInt dataOffset = -1;
    Tcl_WideInt boundaryEnd = -1;
    int anyEnciphered = 0;
    int memberCount = 0;
};

}

/*
 *----------------------------------------------------------------------
 *
 * TrailerVersion --
 *
 *	The trailer's version, the two characters of its field read as a
 *	decimal number (leading blanks and a sign allowed, as atoi reads
 *	them); nothing beyond them, in particular not the directory offset
 *	that follows.
 *
 * Results:
 *	The number: 2 for "02", 0 when the field holds no digits.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
TrailerVersion(const ArchiveTrailer &trailer)
{
    char copy[sizeof(trailer.version) + 1];

    std::memcpy(copy, trailer.version, sizeof(trailer.version));
    copy[sizeof(trailer.version)] = '\0';
    return std::atoi(copy);
}

/*
 *----------------------------------------------------------------------
 *
 * SetElement --
 *
 *	Sets one element of the script's array, replacing what it held;
 *	a failing set is not looked at.
 *
 *----------------------------------------------------------------------
 */

static void
SetElement(Tcl_Interp *interp, Tcl_Obj *arrayName, const char *element,
	Tcl_Obj *value, int flags)
{
    Tcl_Obj *elem = Tcl_NewStringObj(element, -1);

    Tcl_IncrRefCount(elem);
    Tcl_IncrRefCount(value);
    Tcl_ObjSetVar2(interp, arrayName, elem, value, flags);
    Tcl_DecrRefCount(value);
    Tcl_DecrRefCount(elem);
}

/*
 *----------------------------------------------------------------------
 *
 * Inspect --
 *
 *	Finds the trailer and walks the records as the directory layout
 *	lays them out, appending the records up to the boundary member to
 *	element records as it goes; at the end of the walk sets the eleven
 *	other elements.
 *
 * Results:
 *	TCL_OK with 1 in *foundPtr when the walk reached the trailer, 0
 *	when there is no archive or a block is not a record; TCL_ERROR with
 *	a POSIX message when a read fails.
 *
 * Side effects:
 *	Reads the channel (moving it); sets elements of the array.
 *
 *----------------------------------------------------------------------
 */

static int
Inspect(Tcl_Interp *interp, Tcl_Channel chan, Tcl_Obj *arrayName,
	int *foundPtr)
{
    ArchiveSource src = ArchiveChannelSource(chan);
    ArchiveTrailerInfo info;
    InspectResult r;

    *foundPtr = 0;
    int found = ArchiveFindTrailer(src, &info);
    if (found < 0) {
	goto readError;
    }
    if (found == 0) {
	return TCL_OK;
    }
    r.trailerOffset = info.trailerOffset;
    r.formatVersion = TrailerVersion(info.trailer);
    r.directoryOffset =
	    (Tcl_WideInt) ARCHIVE_FIELD_NUMBER(info.trailer, directoryOffset);

    {
	ArchiveWalk walk;
	int collecting = 1;

	ArchiveWalkBegin(&walk, src, info);
	walk.directoryLayout = 1;
	for (;;) {
	    ArchiveRecord rec;
	    ArchiveWalkResult step = ArchiveWalkNext(&walk, &rec);

	    if (step == ARCHIVE_WALK_END) {
		break;
	    }
	    if (step == ARCHIVE_WALK_IOERROR) {
		goto readError;
	    }
	    if (step != ARCHIVE_WALK_RECORD) {
		return TCL_OK;
	    }
	    if (r.memberCount == 0) {
		r.dataOffset = walk.dataOffset;
	    }
	    r.memberCount++;
	    if (rec.enciphered == 'E') {
		r.anyEnciphered = 1;
	    }
	    if (collecting) {
		SetElement(interp, arrayName, INFO_RECORDS,
			Tcl_NewByteArrayObj((const unsigned char *) &rec,
			    sizeof(rec)), TCL_APPEND_VALUE);
		if (ArchiveNameIs(rec, BOUNDARY_MEMBER_NAME)) {
		    collecting = 0;
		    r.boundaryEnd = walk.dataOffset
			    + (Tcl_WideInt) walk.storedSize;
		}
	    }
	}
    }

    {
	/* Set in this order, after the records. */
	const struct {
	    const char *element;
	    Tcl_Obj *value;
	} elements[] = {
	    {INFO_FORMAT_VERSION, Tcl_NewIntObj(r.formatVersion)},
	    {INFO_TRAILER_OFFSET, Tcl_NewWideIntObj(r.trailerOffset)},
	    {INFO_DIRECTORY_OFFSET, Tcl_NewWideIntObj(r.directoryOffset)},
	    {INFO_DATA_OFFSET, Tcl_NewWideIntObj(r.dataOffset)},
	    {INFO_BOUNDARY_END, Tcl_NewWideIntObj(r.boundaryEnd)},
	    {INFO_ANY_ENCIPHERED, Tcl_NewIntObj(r.anyEnciphered)},
	    {INFO_MEMBER_COUNT, Tcl_NewIntObj(r.memberCount)},
	    {INFO_HEAD_SIZE, Tcl_NewIntObj((int32_t) (uint32_t) r.dataOffset)},
	    {INFO_DATA_SIZE,
		Tcl_NewWideIntObj(r.directoryOffset - r.dataOffset)},
	    {INFO_DIRECTORY_SIZE, Tcl_NewIntObj((int32_t) ((uint32_t)
	    	r.trailerOffset - (uint32_t) r.directoryOffset))},
	    {INFO_DATA_END, Tcl_NewWideIntObj(r.directoryOffset)},
	};
	for (const auto &e : elements) {
	    SetElement(interp, arrayName, e.element, e.value, 0);
	}
    }
    *foundPtr = 1;
    return TCL_OK;

  readError:
    {
	Tcl_Obj *name = Tcl_NewStringObj(Tcl_GetChannelName(chan), -1);
	Tcl_IncrRefCount(name);
	ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, name);
	Tcl_DecrRefCount(name);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveInfoObjCmd --
 *
 *	archive_info file arrayName
 *	archive_info word channel arrayName
 *
 *	Inspects an archive in a file (opened and closed here) or on an
 *	open channel (whose position is restored; its translation is left
 *	binary).
 *
 * Results:
 *	A standard Tcl result: 1 when an archive was found and walked to
 *	its trailer, else 0.
 *
 * Side effects:
 *	Sets elements of the named array.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveInfoObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    Tcl_Channel chan = nullptr;
    Tcl_Obj *arrayName = nullptr;
    Tcl_WideInt savedPosition = -1;
    int found = 0;
    int code;

    if (objc == 3) {
	chan = Tcl_FSOpenFileChannel(interp, objv[1], "r", 0);
	if (chan == nullptr) {
	    return TCL_ERROR;
	}
	arrayName = objv[2];
    } else if (objc == 4) {
	chan = Tcl_GetChannel(interp, Tcl_GetString(objv[2]), nullptr);
	if (chan == nullptr) {
	    return TCL_ERROR;
	}
	arrayName = objv[3];
	savedPosition = Tcl_Tell(chan);
    } else {
	Tcl_WrongNumArgs(interp, 1, objv, TOOLS_INFO_USAGE);
	return TCL_ERROR;
    }
    Tcl_IncrRefCount(arrayName);

    code = Tcl_SetChannelOption(interp, chan, "-translation", "binary");
    if (code == TCL_OK) {
	code = Inspect(interp, chan, arrayName, &found);
    }
    if (objc == 3) {
	Tcl_Close(nullptr, chan);
    } else if (savedPosition >= 0) {
	Tcl_Seek(chan, savedPosition, SEEK_SET);
    }
    Tcl_DecrRefCount(arrayName);
    if (code == TCL_OK) {
	Tcl_SetObjResult(interp, Tcl_NewBooleanObj(found));
    }
    return code;
}
