/*
 * zipchannel.cpp --
 *
 *	The read-only channel over one member of a mounted ZIP archive. Each
 *	member channel opens the archive file again as a binary channel of
 *	its own (for a nested archive itself a member channel), checks the
 *	member's local header, positions it at the member's data and, on
 *	every read, delivers stored bytes as they are or inflates deflated
 *	ones. Sizes come from the central directory, so members written with
 *	a data descriptor read in full.
 *
 *	Reads never take more than the member's compressed bytes from the
 *	archive channel. A failure to inflate, or data that ends early, is
 *	sticky: every later read fails the same way until a seek restarts
 *	the member. Seeking a deflated member inflates again from the start
 *	(backward) or skips forward by inflating.
 */

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <zlib.h>

#include "archivefs/paths.h"
#include "archivefs/zipmount.h"
#include "constants.h"

/* Compressed bytes taken per refill; the step of a forward skip. */
static constexpr int REFILL_SIZE = 8192;
static constexpr int SKIP_SIZE = 8192;

/* Error code of a compressed stream or stored data that ends early. */
static constexpr int ERROR_SHORT = 1;

static constexpr int LOCAL_HEADER_SIZE = 30;
static constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;

/* The instance record of one member channel. */
struct ZipChannel {
    Tcl_WideInt remaining;	/* uncompressed bytes not yet delivered */
    Tcl_WideInt compressedLeft;	/* compressed bytes not yet read */
    Tcl_WideInt compressedSize;	/* the member's compressed bytes */
    Tcl_WideInt position;	/* uncompressed bytes delivered so far */
    Tcl_WideInt dataStart;	/* file offset of the member's data */
    int method;			/* 0 stored, anything else deflate */
    Tcl_Channel archiveChannel;	/* NULL once the exit handler has run */
    unsigned char *buffer;	/* compressed input (deflated members) */
    z_stream stream;
    int streamReady;		/* stream made (deflated members) */
    Tcl_Channel channel;	/* the member channel itself */
    int watchMask;		/* events Tcl waits for (TCL_READABLE) */
    Tcl_TimerToken timer;	/* pending readable notification */
    int error;			/* sticky error code; 0: none */
};

static int zipChannelCounter = 0;

static int	ZipChannelClose(ClientData instanceData, Tcl_Interp *interp);
static int	ZipChannelInput(ClientData instanceData, char *buf,
		    int toRead, int *errorCodePtr);
static int	ZipChannelOutput(ClientData instanceData, const char *buf,
		    int toWrite, int *errorCodePtr);
static int	ZipChannelSeek(ClientData instanceData, long offset,
		    int mode, int *errorCodePtr);
static Tcl_WideInt ZipChannelWideSeek(ClientData instanceData,
		    Tcl_WideInt offset, int mode, int *errorCodePtr);
static void	ZipChannelWatch(ClientData instanceData, int mask);
static int	ZipChannelGetHandle(ClientData instanceData, int direction,
		    ClientData *handlePtr);
static void	ZipChannelExitHandler(ClientData clientData);
static void	ZipChannelTimer(ClientData clientData);

/*
 * Version 5 of the channel type: Tcl 8.6 reads the slots after the handle
 * procedure of every type newer than version 1, so the type is laid out
 * in full, with a wide seek for 64-bit targets.
 */
static const Tcl_ChannelType ZipChannelType = {
    ZIP_CHANNEL_TYPE_NAME,	/* typeName */
    TCL_CHANNEL_VERSION_5,	/* version */
    ZipChannelClose,		/* closeProc */
    ZipChannelInput,		/* inputProc */
    ZipChannelOutput,		/* outputProc */
    ZipChannelSeek,		/* seekProc */
    nullptr,			/* setOptionProc */
    nullptr,			/* getOptionProc */
    ZipChannelWatch,		/* watchProc */
    ZipChannelGetHandle,	/* getHandleProc */
    nullptr,			/* close2Proc */
    nullptr,			/* blockModeProc */
    nullptr,			/* flushProc */
    nullptr,			/* handlerProc */
    ZipChannelWideSeek,		/* wideSeekProc */
    nullptr,			/* threadActionProc */
    nullptr,			/* truncateProc */
};

/*
 *----------------------------------------------------------------------
 *
 * OpenError --
 *
 *	Leaves the message for a failed open in the interpreter: the path,
 *	then the reason (the error number's text when reason is NULL).
 *
 * Results:
 *	NULL, for the caller to return.
 *
 * Side effects:
 *	Sets the error number and, with an interpreter, its result and
 *	error code.
 *
 *----------------------------------------------------------------------
 */

static Tcl_Channel
OpenError(Tcl_Interp *interp, Tcl_Obj *pathPtr, int errorCode,
	const char *reason)
{
    Tcl_SetErrno(errorCode);
    if (interp != nullptr) {
	const char *text = Tcl_PosixError(interp);
	Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s%s%s%s",
		ARCHIVE_OPEN_MSG_HEAD, Tcl_GetString(pathPtr),
		ARCHIVE_OPEN_MSG_TAIL, reason != nullptr ? reason : text));
    }
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * StartStream, StopStream --
 *
 *	Make and free the inflate state of a deflated member. ZIP members
 *	hold raw deflate data: no zlib header, no check value.
 *
 * Results:
 *	StartStream: 1, or 0 when zlib has no memory.
 *
 *----------------------------------------------------------------------
 */

static int
StartStream(ZipChannel *ch)
{
    if (ch->method == 0) {
	ch->streamReady = 1;
	return 1;
    }
    std::memset(&ch->stream, 0, sizeof(ch->stream));
    ch->streamReady = inflateInit2(&ch->stream, -MAX_WBITS) == Z_OK;
    return ch->streamReady;
}

static void
StopStream(ZipChannel *ch)
{
    if (ch->streamReady && ch->method != 0) {
	inflateEnd(&ch->stream);
    }
    ch->streamReady = 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipOpenFileChannel --
 *
 *	Opens a member of a mounted ZIP archive for reading. Write modes
 *	are refused (EINVAL) and so are directories (EISDIR); a local
 *	header that is missing, not one, or whose data would run past the
 *	central directory gives the bad-header message.
 *
 * Results:
 *	The new channel, or NULL with a message in the interpreter.
 *
 * Side effects:
 *	Opens the archive file again; registers an exit handler.
 *
 *----------------------------------------------------------------------
 */

Tcl_Channel
ZipOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int)
{
    ZipEntry *entry = GetEntry<ZipEntry>(pathPtr, &ZipFilesystem);
    if (entry == nullptr) {
	return OpenError(interp, pathPtr, ENOENT, nullptr);
    }
    if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
	return OpenError(interp, pathPtr, EINVAL, nullptr);
    }
    if (entry->isDirectory) {
	return OpenError(interp, pathPtr, EISDIR, nullptr);
    }

    /*
     * The archive file is opened through Tcl's filesystem layer, so an
     * archive may be a member of another. When a mount has put one of its
     * own members at the archive file's path, that open would come back
     * here for the same mount without end: refuse it instead.
     */
    ZipArchive *archive = entry->archive;
    if (archive->opening) {
	return OpenError(interp, pathPtr, ELOOP, ZIP_OPEN_LOOP_MSG);
    }
    archive->opening = 1;
    Tcl_Channel archiveChannel = Tcl_OpenFileChannel(interp,
	    Tcl_GetString(archive->openPath), "r", 0);
    archive->opening = 0;
    if (archiveChannel == nullptr) {
	return nullptr;
    }
    if (Tcl_SetChannelOption(interp, archiveChannel, "-translation", "binary")
	    != TCL_OK) {
	Tcl_Close(nullptr, archiveChannel);
	return nullptr;
    }

    unsigned char header[LOCAL_HEADER_SIZE];
    if (Tcl_Seek(archiveChannel, entry->localHeaderOffset, SEEK_SET) < 0
	    || Tcl_Read(archiveChannel, (char *) header, LOCAL_HEADER_SIZE)
		    != LOCAL_HEADER_SIZE) {
	Tcl_Close(nullptr, archiveChannel);
	return OpenError(interp, pathPtr, EINVAL, ZIP_BAD_HEADER_MSG);
    }
    auto get16 = [&header](int at) {
	return (uint32_t) header[at] | ((uint32_t) header[at + 1] << 8);
    };
    uint32_t signature = get16(0) | (get16(2) << 16);
    Tcl_WideInt dataStart = (Tcl_WideInt) entry->localHeaderOffset
	    + LOCAL_HEADER_SIZE + get16(26) + get16(28);
    /* The local header's own name and extra lengths must not move the
     * data past the central directory either. */
    if (signature != LOCAL_HEADER_SIGNATURE
	    || dataStart + entry->compressedSize > archive->dataLimit
	    || Tcl_Seek(archiveChannel, dataStart, SEEK_SET) < 0) {
	Tcl_Close(nullptr, archiveChannel);
	return OpenError(interp, pathPtr, EINVAL, ZIP_BAD_HEADER_MSG);
    }

    auto *ch = new ZipChannel();
    ch->method = (int) get16(8);
    ch->remaining = entry->size;
    ch->compressedSize = entry->compressedSize;
    ch->compressedLeft = entry->compressedSize;
    ch->position = 0;
    ch->dataStart = dataStart;
    ch->archiveChannel = archiveChannel;
    if (ch->method != 0) {
	ch->buffer = new unsigned char[REFILL_SIZE];
    }
    if (!StartStream(ch)) {
	delete[] ch->buffer;
	delete ch;
	Tcl_Close(nullptr, archiveChannel);
	return OpenError(interp, pathPtr, ENOMEM, nullptr);
    }
    Tcl_CreateExitHandler(ZipChannelExitHandler, ch);

    char name[16 + 2 * TCL_INTEGER_SPACE];
    std::snprintf(name, sizeof(name), ZIP_CHANNEL_NAME_FORMAT,
	    (long) ((intptr_t) entry >> 12), zipChannelCounter);
    zipChannelCounter++;
    ch->channel = Tcl_CreateChannel(&ZipChannelType, name, ch, TCL_READABLE);
    return ch->channel;
}

/*
 *----------------------------------------------------------------------
 *
 * ReadStored, ReadDeflate --
 *
 *	Deliver exactly toRead bytes of a member (ReadStored: up to toRead)
 *	into buf.
 *
 * Results:
 *	The number of bytes delivered, or -1 with *errorCodePtr set.
 *
 * Side effects:
 *	Consume compressed bytes; advance the stream.
 *
 *----------------------------------------------------------------------
 */

static int
ReadStored(ZipChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    /* Never past the member's bytes, into the next member. */
    if (ch->compressedLeft < toRead) {
	toRead = (int) ch->compressedLeft;
    }
    if (toRead <= 0) {
	*errorCodePtr = ERROR_SHORT;
	return -1;
    }
    int got = Tcl_Read(ch->archiveChannel, buf, toRead);
    if (got < 0) {
	*errorCodePtr = Tcl_GetErrno();
	return -1;
    }
    if (got == 0) {
	*errorCodePtr = ERROR_SHORT;
	return -1;
    }
    ch->compressedLeft -= got;
    return got;
}

static int
ReadDeflate(ZipChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    z_stream *zs = &ch->stream;
    zs->next_out = (Bytef *) buf;
    zs->avail_out = (uInt) toRead;
    while (zs->avail_out > 0) {
	if (zs->avail_in == 0 && ch->compressedLeft > 0) {
	    int want = ch->compressedLeft < REFILL_SIZE
		    ? (int) ch->compressedLeft : REFILL_SIZE;
	    int got = Tcl_Read(ch->archiveChannel, (char *) ch->buffer, want);
	    if (got < 0) {
		*errorCodePtr = Tcl_GetErrno();
		return -1;
	    }
	    if (got == 0) {
		*errorCodePtr = ERROR_SHORT;
		return -1;
	    }
	    ch->compressedLeft -= got;
	    zs->next_in = ch->buffer;
	    zs->avail_in = (uInt) got;
	}
	int result = inflate(zs, Z_NO_FLUSH);
	if (result == Z_STREAM_END) {
	    if (zs->avail_out > 0) {
		*errorCodePtr = ERROR_SHORT;
		return -1;
	    }
	} else if (result == Z_BUF_ERROR && zs->avail_in == 0
		&& ch->compressedLeft == 0) {
	    /* No progress possible: the compressed bytes are used up. */
	    *errorCodePtr = ERROR_SHORT;
	    return -1;
	} else if (result != Z_OK) {
	    *errorCodePtr = result;
	    return -1;
	}
    }
    return toRead;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelInput --
 *
 *	Delivers up to toRead bytes of the member.
 *
 * Results:
 *	The number of bytes delivered, 0 at the end of the member, or -1
 *	with *errorCodePtr set; the error of a failed read stays until a
 *	seek restarts the member.
 *
 * Side effects:
 *	Advances the member's position.
 *
 *----------------------------------------------------------------------
 */

static int
ZipChannelInput(ClientData instanceData, char *buf, int toRead,
	int *errorCodePtr)
{
    auto *ch = (ZipChannel *) instanceData;
    if (ch->error != 0) {
	*errorCodePtr = ch->error;
	return -1;
    }
    if (toRead > ch->remaining) {
	toRead = (int) ch->remaining;
    }
    if (toRead <= 0) {
	*errorCodePtr = 0;
	return 0;
    }
    if (ch->archiveChannel == nullptr) {
	*errorCodePtr = EBADF;
	return -1;
    }
    int errorCode = 0;
    int result = ch->method == 0 ? ReadStored(ch, buf, toRead, &errorCode)
	    : ReadDeflate(ch, buf, toRead, &errorCode);
    if (result < 0) {
	ch->error = errorCode;
	*errorCodePtr = errorCode;
	return -1;
    }
    ch->remaining -= result;
    ch->position += result;
    *errorCodePtr = 0;
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelOutput --
 *
 *	Members are read-only.
 *
 * Results:
 *	-1 with EINVAL.
 *
 *----------------------------------------------------------------------
 */

static int
ZipChannelOutput(ClientData, const char *, int, int *errorCodePtr)
{
    *errorCodePtr = EINVAL;
    return -1;
}

/*
 *----------------------------------------------------------------------
 *
 * Restart --
 *
 *	Puts a member back at its start: the archive channel at the first
 *	data byte, a fresh stream, no error.
 *
 * Results:
 *	1, or 0 with *errorCodePtr set (the error then sticks).
 *
 *----------------------------------------------------------------------
 */

static int
Restart(ZipChannel *ch, int *errorCodePtr)
{
    Tcl_WideInt size = ch->position + ch->remaining;
    StopStream(ch);
    ch->position = 0;
    ch->remaining = size;
    ch->compressedLeft = ch->compressedSize;
    ch->error = 0;
    if (!StartStream(ch)) {
	ch->error = *errorCodePtr = ENOMEM;
	return 0;
    }
    if (Tcl_Seek(ch->archiveChannel, ch->dataStart, SEEK_SET) < 0) {
	ch->error = *errorCodePtr = Tcl_GetErrno() ? Tcl_GetErrno() : EINVAL;
	return 0;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelWideSeek --
 *
 *	Moves the member's position. A stored member moves its archive
 *	channel directly; a deflated member inflates forward to the target,
 *	after a restart from its start when the target lies behind the
 *	position or a read has failed.
 *
 * Results:
 *	The new position, or -1 with *errorCodePtr set: EINVAL for a target
 *	before the start or beyond the end of the member (nothing changes);
 *	the read's error when inflating up to the target fails.
 *
 * Side effects:
 *	Reads and inflates compressed bytes.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
ZipChannelWideSeek(ClientData instanceData, Tcl_WideInt offset, int mode,
	int *errorCodePtr)
{
    auto *ch = (ZipChannel *) instanceData;
    if (mode == SEEK_CUR && offset == 0) {
	/* A tell: no restart, no change, even after a failed read. */
	*errorCodePtr = 0;
	return ch->position;
    }
    Tcl_WideInt size = ch->position + ch->remaining;
    Tcl_WideInt base;
    switch (mode) {
    case SEEK_SET:
	base = 0;
	break;
    case SEEK_CUR:
	base = ch->position;
	break;
    case SEEK_END:
	base = size;
	break;
    default:
	*errorCodePtr = EINVAL;
	return -1;
    }
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > size - base)) {
	*errorCodePtr = EINVAL;
	return -1;
    }
    Tcl_WideInt target = base + offset;
    if (ch->archiveChannel == nullptr) {
	*errorCodePtr = EBADF;
	return -1;
    }
    if (target == ch->position && ch->error == 0) {
	*errorCodePtr = 0;
	return target;
    }

    if (ch->method == 0) {
	Tcl_WideInt dataTarget = target < ch->compressedSize ? target
		: ch->compressedSize;
	if (Tcl_Seek(ch->archiveChannel, ch->dataStart + dataTarget,
		SEEK_SET) < 0) {
	    *errorCodePtr = Tcl_GetErrno() ? Tcl_GetErrno() : EINVAL;
	    return -1;
	}
	ch->position = target;
	ch->remaining = size - target;
	ch->compressedLeft = ch->compressedSize - dataTarget;
	ch->error = 0;
	*errorCodePtr = 0;
	return target;
    }

    if ((target < ch->position || ch->error != 0)
	    && !Restart(ch, errorCodePtr)) {
	return -1;
    }
    if (target > ch->position) {
	std::unique_ptr<char[]> scratch(new char[SKIP_SIZE]);
	while (ch->position < target) {
	    Tcl_WideInt left = target - ch->position;
	    int n = left < SKIP_SIZE ? (int) left : SKIP_SIZE;
	    int got = ZipChannelInput(ch, scratch.get(), n, errorCodePtr);
	    if (got <= 0) {
		if (got == 0) {
		    *errorCodePtr = EINVAL;
		}
		return -1;
	    }
	}
    }
    *errorCodePtr = 0;
    return ch->position;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelSeek --
 *
 *	The seek procedure for callers that do not use the wide one.
 *
 * Results:
 *	As ZipChannelWideSeek (members are below 4 GiB, so every position
 *	fits a long; EOVERFLOW where it does not fit an int).
 *
 *----------------------------------------------------------------------
 */

static int
ZipChannelSeek(ClientData instanceData, long offset, int mode,
	int *errorCodePtr)
{
    Tcl_WideInt result = ZipChannelWideSeek(instanceData, offset, mode,
	    errorCodePtr);
    if (result > INT_MAX) {
	*errorCodePtr = EOVERFLOW;
	return -1;
    }
    return (int) result;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelWatch, ZipChannelTimer --
 *
 *	A member, like a file, is always readable: while Tcl waits for it
 *	to become readable, a timer tells it so at once.
 *
 *----------------------------------------------------------------------
 */

static void
ZipChannelWatch(ClientData instanceData, int mask)
{
    auto *ch = (ZipChannel *) instanceData;
    ch->watchMask = mask & TCL_READABLE;
    if (ch->watchMask && ch->timer == nullptr) {
	ch->timer = Tcl_CreateTimerHandler(0, ZipChannelTimer, ch);
    } else if (!ch->watchMask && ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
	ch->timer = nullptr;
    }
}

static void
ZipChannelTimer(ClientData clientData)
{
    auto *ch = (ZipChannel *) clientData;
    ch->timer = nullptr;
    if (ch->watchMask) {
	/* May close the channel: ch is not touched afterwards. */
	Tcl_NotifyChannel(ch->channel, TCL_READABLE);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelGetHandle --
 *
 *	A member has no operating-system handle.
 *
 * Results:
 *	TCL_ERROR.
 *
 *----------------------------------------------------------------------
 */

static int
ZipChannelGetHandle(ClientData, int, ClientData *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelClose --
 *
 *	Closes a member channel: frees the stream and closes the archive
 *	channel, unless Tcl closes that itself at process exit.
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Frees the record.
 *
 *----------------------------------------------------------------------
 */

static int
ZipChannelClose(ClientData instanceData, Tcl_Interp *)
{
    auto *ch = (ZipChannel *) instanceData;
    if (ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
    }
    StopStream(ch);
    delete[] ch->buffer;
    if (ch->archiveChannel != nullptr) {
	Tcl_DeleteExitHandler(ZipChannelExitHandler, ch);
	Tcl_Close(nullptr, ch->archiveChannel);
    }
    delete ch;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipChannelExitHandler --
 *
 *	At process exit Tcl closes every channel itself, the archive
 *	channels included, after the exit handlers: forget the archive
 *	channel so that the member's close does not close it again.
 *
 *----------------------------------------------------------------------
 */

static void
ZipChannelExitHandler(ClientData clientData)
{
    ((ZipChannel *) clientData)->archiveChannel = nullptr;
}
