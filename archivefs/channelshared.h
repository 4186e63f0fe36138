/*
 * channelshared.h --
 *
 *	The parts of a read-only member channel that do not depend on the
 *	archive format: the open refusals and the loop guard, the archive
 *	channel's opening, channel naming, read errors, the input
 *	bookkeeping, seeking, the watch procedure and its timer, get-handle,
 *	the move to another thread and close. The own-format channel and the
 *	ZIP channel both use them.
 *
 *	The procedures are templates over a traits structure T that names
 *	the instance record (T::Channel) and supplies the format's own
 *	parts:
 *
 *	    T::SKIP_SIZE		the step of a forward skip
 *	    T::Read(ch, buf, n, err)	delivers n bytes (stored: up to n)
 *	    T::Readable(ch, err)	0 with *err set to refuse a read now
 *	    T::AtEnd(ch, err)		0 with *err set (MemberReadFailed)
 *					when the end of the member, met by
 *					a read, is an error after all
 *	    T::IsStored(ch)		the member's bytes are delivered as
 *					they are stored
 *	    T::StartDecoder(ch)		1, or 0 when out of memory
 *	    T::StopDecoder(ch)
 *	    T::Rewind(ch)		restarts what follows the stored bytes
 *					(the cipher) at the member's start
 *	    T::SeekStored(ch, from, to)	moves that state of a stored member
 *					from stored offset from to to
 *	    T::Refill(ch, err)		reads the next stored bytes of a
 *					compressed member into ch->buffer
 *					(MemberReadDeflate only)
 *
 *	The record itself has the fields below, under these names.
 *
 *	Threads: a member channel belongs to the thread that runs it, like
 *	any Tcl channel, and touches no process-wide state while it reads.
 *	Its archive channel belongs to it alone: it is in no thread's list of
 *	channels (MemberCreateChannel cuts it out), so when Tcl moves the
 *	member channel to another thread (thread::transfer) nothing is left
 *	behind in the thread it leaves, and neither a thread's end nor the
 *	process's exit closes the archive channel but through the member
 *	channel's own close. No exit handler is needed, and closing costs
 *	nothing that grows with the number of open channels.
 *
 *	Errors: a read that fails returns a POSIX error code meaning what
 *	happened (EIO for corrupt or truncated data) and gives Tcl a message
 *	for the channel that names the member and the reason
 *	(MemberReadFailed); the failure sticks until a seek restarts the
 *	member.
 */

#ifndef CAPSULE_ARCHIVEFS_CHANNELSHARED_H
#define CAPSULE_ARCHIVEFS_CHANNELSHARED_H

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <tcl.h>
#include <zlib.h>

#include "archivefs/paths.h"
#include "constants.h"

/*
 * The fields every member channel record has:
 *
 *	Tcl_WideInt storedSize, storedLeft	stored bytes in all, not read
 *	Tcl_WideInt remaining, position		member bytes to come, delivered
 *	Tcl_WideInt dataStart			file offset of the stored bytes
 *	Tcl_Channel archiveChannel		in no thread's channel list
 *	unsigned char *buffer			stored input of a decoder
 *	Tcl_Channel channel			the member channel itself
 *	int watchMask; Tcl_TimerToken timer	readable notification
 *	int error				sticky error code; 0: none
 *	std::string errorText			its message for Tcl
 *	std::string memberPath			the member's path, for messages
 *	z_stream stream				deflate members
 */

/* Error code of corrupt data, or of data that ends early. */
static constexpr int MEMBER_ERROR_DATA = EIO;

/* An archive file being opened by a member open of this thread. */
struct MemberOpening {
    const std::string *archivePath;
    MemberOpening *outer;
};

/* What each thread keeps of its member opens. */
struct MemberThreadData {
    MemberOpening *opening;	/* archive files being opened, innermost
				 * first */
};

inline Tcl_ThreadDataKey memberThreadKey;

static inline MemberThreadData *
MemberThread(void)
{
    return (MemberThreadData *) Tcl_GetThreadData(&memberThreadKey,
	    (int) sizeof(MemberThreadData));
}

/*
 *----------------------------------------------------------------------
 *
 * MemberSetChannelError --
 *
 *	Gives Tcl the message of a failed read for the channel: Tcl's read,
 *	gets and the like report it in place of their own "error reading"
 *	text, with the error code POSIX, the code's name and its text. Tcl
 *	takes the message as return options followed by the result.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the channel's error message (Tcl_SetChannelError).
 *
 *----------------------------------------------------------------------
 */

static inline void
MemberSetChannelError(Tcl_Channel channel, int code, const std::string &text)
{
    Tcl_SetErrno(code);
    Tcl_Obj *errorCode[3] = {
	Tcl_NewStringObj("POSIX", -1),
	Tcl_NewStringObj(Tcl_ErrnoId(), -1),
	Tcl_NewStringObj(Tcl_ErrnoMsg(code), -1),
    };
    Tcl_Obj *options[7] = {
	Tcl_NewStringObj("-code", -1), Tcl_NewIntObj(TCL_ERROR),
	Tcl_NewStringObj("-level", -1), Tcl_NewIntObj(0),
	Tcl_NewStringObj("-errorcode", -1), Tcl_NewListObj(3, errorCode),
	Tcl_NewStringObj(text.data(), (int) text.size()),
    };
    Tcl_SetChannelError(channel, Tcl_NewListObj(7, options));
}

/*
 *----------------------------------------------------------------------
 *
 * MemberReadRefused, MemberReadFailed --
 *
 *	A read of the member that cannot be done: the POSIX error code the
 *	read returns, and the message Tcl reports for the channel, "what in
 *	<member path>: reason". A refusal is for this read only; a failure
 *	sticks (ch->error) until a seek restarts the member.
 *
 * Results:
 *	-1, with *errorCodePtr set to code.
 *
 * Side effects:
 *	Sets the channel's error message.
 *
 *----------------------------------------------------------------------
 */

template <typename Ch>
static int
MemberReadRefused(Ch *ch, int *errorCodePtr, int code, const char *what,
	const char *reason)
{
    Tcl_Obj *msg = Tcl_ObjPrintf(MEMBER_READ_ERROR_FORMAT, what,
	    ch->memberPath.c_str(), reason);
    Tcl_IncrRefCount(msg);
    ch->errorText = Tcl_GetString(msg);
    Tcl_DecrRefCount(msg);
    MemberSetChannelError(ch->channel, code, ch->errorText);
    *errorCodePtr = code;
    return -1;
}

template <typename Ch>
static int
MemberReadFailed(Ch *ch, int *errorCodePtr, int code, const char *what,
	const char *reason)
{
    ch->error = code;
    return MemberReadRefused(ch, errorCodePtr, code, what, reason);
}

/*
 *----------------------------------------------------------------------
 *
 * MemberOpenError --
 *
 *	Leaves Tcl's message for a failed open in the interpreter: the
 *	path, then the reason (the error number's text when reason is
 *	NULL).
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

static inline Tcl_Channel
MemberOpenError(Tcl_Interp *interp, Tcl_Obj *pathPtr, int errorCode,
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
 * MemberOpenRefused --
 *
 *	The refusals every member open makes before anything else: no
 *	entry (ENOENT), a write mode (EINVAL: the archive is read-only), a
 *	directory (EISDIR).
 *
 * Results:
 *	1 with the message in the interpreter when refused, 0 otherwise.
 *
 * Side effects:
 *	As MemberOpenError.
 *
 *----------------------------------------------------------------------
 */

template <typename Entry>
static int
MemberOpenRefused(Tcl_Interp *interp, Tcl_Obj *pathPtr, const Entry *entry,
	int mode)
{
    if (entry == nullptr) {
	MemberOpenError(interp, pathPtr, ENOENT, nullptr);
	return 1;
    }
    if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
	MemberOpenError(interp, pathPtr, EINVAL, nullptr);
	return 1;
    }
    if (entry->isDirectory) {
	MemberOpenError(interp, pathPtr, EISDIR, nullptr);
	return 1;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberOpenArchive --
 *
 *	Opens the archive file again as a binary channel. It is opened
 *	through Tcl's filesystem layer, so an archive may be a member of
 *	another. When a mount has put one of its own members at the archive
 *	file's path, that open would come back for the same archive without
 *	end: the thread keeps the archive files it is opening, and an open
 *	of one of them meanwhile is refused with ELOOP and loopMsg instead.
 *	(Other threads open the same archive at the same time freely.)
 *
 * Results:
 *	The archive channel, or NULL with a message in the interpreter.
 *
 * Side effects:
 *	Opens a channel.
 *
 *----------------------------------------------------------------------
 */

static inline Tcl_Channel
MemberOpenArchive(Tcl_Interp *interp, Tcl_Obj *pathPtr,
	const std::string &archivePath, const char *loopMsg)
{
    MemberThreadData *td = MemberThread();
    for (MemberOpening *o = td->opening; o != nullptr; o = o->outer) {
	if (*o->archivePath == archivePath) {
	    return MemberOpenError(interp, pathPtr, ELOOP, loopMsg);
	}
    }
    MemberOpening opening = {&archivePath, td->opening};
    td->opening = &opening;
    Tcl_Channel archiveChannel = Tcl_OpenFileChannel(interp,
	    archivePath.c_str(), "r", 0);
    td->opening = opening.outer;
    if (archiveChannel == nullptr) {
	return nullptr;
    }
    if (Tcl_SetChannelOption(interp, archiveChannel, "-translation", "binary")
	    != TCL_OK) {
	Tcl_Close(nullptr, archiveChannel);
	return nullptr;
    }
    return archiveChannel;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberCreateChannel --
 *
 *	Makes the Tcl channel of a newly opened member: names it from
 *	nameFormat with the entry's address and the running *counterPtr,
 *	keeps the member's path for messages and takes the archive channel
 *	out of the thread's list of channels (see the top of this file).
 *
 * Results:
 *	The new channel (also in ch->channel).
 *
 * Side effects:
 *	Advances the counter (with the lock).
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static Tcl_Channel
MemberCreateChannel(typename T::Channel *ch, const Tcl_ChannelType *typePtr,
	const char *nameFormat, const void *entry, int *counterPtr,
	Tcl_Obj *pathPtr)
{
    int counter;
    {
	FsLock lock;
	counter = (*counterPtr)++;
    }
    char name[16 + 2 * TCL_INTEGER_SPACE];
    std::snprintf(name, sizeof(name), nameFormat,
	    (long) ((intptr_t) entry >> 12), counter);
    Tcl_Obj *normal = Tcl_FSGetNormalizedPath(nullptr, pathPtr);
    ch->memberPath = Tcl_GetString(normal != nullptr ? normal : pathPtr);
    Tcl_CutChannel(ch->archiveChannel);
    ch->channel = Tcl_CreateChannel(typePtr, name, ch, TCL_READABLE);
    return ch->channel;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberChannelInput --
 *
 *	Delivers up to toRead bytes of the member.
 *
 * Results:
 *	The number of bytes delivered, 0 at the end of the member, or -1
 *	with *errorCodePtr set: the refusal of T::Readable; otherwise the
 *	error of a failed read or of T::AtEnd, which stays until a seek
 *	restarts the member.
 *
 * Side effects:
 *	Advances the member's position.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static int
MemberChannelInput(ClientData instanceData, char *buf, int toRead,
	int *errorCodePtr)
{
    auto *ch = (typename T::Channel *) instanceData;
    if (ch->error != 0) {
	/* The failure sticks, and so does its message. */
	if (!ch->errorText.empty()) {
	    MemberSetChannelError(ch->channel, ch->error, ch->errorText);
	}
	*errorCodePtr = ch->error;
	return -1;
    }
    if (toRead > ch->remaining) {
	toRead = (int) ch->remaining;
    }
    if (toRead <= 0) {
	if (ch->remaining == 0 && !T::AtEnd(ch, errorCodePtr)) {
	    return -1;
	}
	*errorCodePtr = 0;
	return 0;
    }
    if (!T::Readable(ch, errorCodePtr)) {
	return -1;
    }
    int errorCode = 0;
    int result = T::Read(ch, buf, toRead, &errorCode);
    if (result < 0) {
	if (ch->error == 0) {
	    /* A reader that gave no reason of its own. */
	    MemberReadFailed(ch, &errorCode, errorCode ? errorCode : EIO,
		    MEMBER_ERR_READ, Tcl_ErrnoMsg(errorCode ? errorCode : EIO));
	}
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
 * MemberReadStored --
 *
 *	Reads up to toRead stored bytes of a member into buf, never past
 *	the member's stored bytes into the next member.
 *
 * Results:
 *	The number of bytes read (at least 1), or -1 (MemberReadFailed):
 *	Tcl's error number when the archive cannot be read, EIO when no
 *	stored bytes are left (emptyWhy says why that is an error) or the
 *	archive file ends early.
 *
 * Side effects:
 *	Advances the archive channel; lowers storedLeft.
 *
 *----------------------------------------------------------------------
 */

template <typename Ch>
static inline int
MemberReadStored(Ch *ch, char *buf, int toRead, const char *emptyWhy,
	int *errorCodePtr)
{
    if (ch->storedLeft < toRead) {
	toRead = (int) ch->storedLeft;
    }
    if (toRead <= 0) {
	return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		MEMBER_ERR_TRUNCATED, emptyWhy);
    }
    int got = Tcl_Read(ch->archiveChannel, buf, toRead);
    if (got < 0) {
	int code = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
	return MemberReadFailed(ch, errorCodePtr, code, MEMBER_ERR_READ,
		Tcl_ErrnoMsg(code));
    }
    if (got == 0) {
	return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		MEMBER_ERR_TRUNCATED, MEMBER_WHY_FILE_ENDS);
    }
    ch->storedLeft -= got;
    return got;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberReadDeflate --
 *
 *	Delivers exactly toRead bytes of a deflated member into buf,
 *	inflating stored bytes that T::Refill provides.
 *
 * Results:
 *	toRead, or -1 (MemberReadFailed): the refill's error; EIO when the
 *	stream ends before the member's size, when the stored bytes are
 *	used up first and when the data is not deflate data (with zlib's
 *	reason); ENOMEM when zlib has no memory.
 *
 * Side effects:
 *	Consumes stored bytes; advances the stream.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static inline int
MemberReadDeflate(typename T::Channel *ch, char *buf, int toRead,
	int *errorCodePtr)
{
    z_stream *zs = &ch->stream;
    zs->next_out = (Bytef *) buf;
    zs->avail_out = (uInt) toRead;
    while (zs->avail_out > 0) {
	if (zs->avail_in == 0 && ch->storedLeft > 0) {
	    int got = T::Refill(ch, errorCodePtr);
	    if (got < 0) {
		return -1;
	    }
	    zs->next_in = ch->buffer;
	    zs->avail_in = (uInt) got;
	}
	int result = inflate(zs, Z_NO_FLUSH);
	if (result == Z_STREAM_END) {
	    if (zs->avail_out > 0) {
		return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
			MEMBER_ERR_TRUNCATED, MEMBER_WHY_STREAM_ENDS);
	    }
	} else if (result == Z_BUF_ERROR && zs->avail_in == 0
		&& ch->storedLeft == 0) {
	    /* No progress possible: the stored bytes are used up. */
	    return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		    MEMBER_ERR_TRUNCATED, MEMBER_WHY_STORED_END);
	} else if (result == Z_MEM_ERROR) {
	    return MemberReadFailed(ch, errorCodePtr, ENOMEM,
		    MEMBER_ERR_CORRUPT_DEFLATE, zError(result));
	} else if (result != Z_OK) {
	    return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		    MEMBER_ERR_CORRUPT_DEFLATE,
		    zs->msg != nullptr ? zs->msg : zError(result));
	}
    }
    return toRead;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberChannelOutput --
 *
 *	Members are read-only.
 *
 * Results:
 *	-1 with EINVAL.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static inline int
MemberChannelOutput(ClientData, const char *, int, int *errorCodePtr)
{
    *errorCodePtr = EINVAL;
    return -1;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberRestart --
 *
 *	Puts a member back at its start: the archive channel at the first
 *	stored byte, a fresh decoder, T::Rewind, no error.
 *
 * Results:
 *	1, or 0 with *errorCodePtr set when the archive channel cannot be
 *	positioned or the decoder has no memory (the error then sticks).
 *
 * Side effects:
 *	Resets the counters.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static int
MemberRestart(typename T::Channel *ch, int *errorCodePtr)
{
    Tcl_WideInt size = ch->position + ch->remaining;
    T::StopDecoder(ch);
    ch->position = 0;
    ch->remaining = size;
    ch->storedLeft = ch->storedSize;
    ch->error = 0;
    ch->errorText.clear();
    T::Rewind(ch);
    if (!T::StartDecoder(ch)) {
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
 * MemberChannelWideSeek --
 *
 *	Moves the member's position. A stored member moves its archive
 *	channel directly (and T::SeekStored the state that follows it); a
 *	compressed member decodes forward to the target, after a restart
 *	from its start when the target lies behind the position or a read
 *	has failed.
 *
 * Results:
 *	The new position, or -1 with *errorCodePtr set: EINVAL for a target
 *	before the start or beyond the end of the member (nothing changes);
 *	the read's error when decoding up to the target fails.
 *
 * Side effects:
 *	Reads and decodes stored bytes.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static Tcl_WideInt
MemberChannelWideSeek(ClientData instanceData, Tcl_WideInt offset, int mode,
	int *errorCodePtr)
{
    auto *ch = (typename T::Channel *) instanceData;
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
    /* base and size are at most 2^63 - 1: refuse what would overflow. */
    if ((offset < 0 && offset < -base) || (offset > 0 && offset > size - base)) {
	*errorCodePtr = EINVAL;
	return -1;
    }
    Tcl_WideInt target = base + offset;
    if (target == ch->position && ch->error == 0) {
	*errorCodePtr = 0;
	return target;
    }

    if (T::IsStored(ch)) {
	Tcl_WideInt storedTarget = target < ch->storedSize ? target
		: ch->storedSize;
	if (Tcl_Seek(ch->archiveChannel, ch->dataStart + storedTarget,
		SEEK_SET) < 0) {
	    *errorCodePtr = Tcl_GetErrno() ? Tcl_GetErrno() : EINVAL;
	    return -1;
	}
	T::SeekStored(ch, ch->storedSize - ch->storedLeft, storedTarget);
	ch->position = target;
	ch->remaining = size - target;
	ch->storedLeft = ch->storedSize - storedTarget;
	ch->error = 0;
	ch->errorText.clear();
	*errorCodePtr = 0;
	return target;
    }

    if ((target < ch->position || ch->error != 0)
	    && !MemberRestart<T>(ch, errorCodePtr)) {
	return -1;
    }
    if (target > ch->position) {
	std::unique_ptr<char[]> scratch(new char[T::SKIP_SIZE]);
	while (ch->position < target) {
	    Tcl_WideInt left = target - ch->position;
	    int n = left < T::SKIP_SIZE ? (int) left : T::SKIP_SIZE;
	    int got = MemberChannelInput<T>(ch, scratch.get(), n, errorCodePtr);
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
 * MemberChannelSeek --
 *
 *	The seek procedure for callers that do not use the wide one.
 *
 * Results:
 *	As MemberChannelWideSeek; EOVERFLOW when the position does not fit
 *	an int.
 *
 * Side effects:
 *	As MemberChannelWideSeek.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static int
MemberChannelSeek(ClientData instanceData, long offset, int mode,
	int *errorCodePtr)
{
    Tcl_WideInt result = MemberChannelWideSeek<T>(instanceData, offset, mode,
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
 * MemberChannelWatch, MemberChannelTimer --
 *
 *	A member, like a file, is always readable: while Tcl waits for it to
 *	become readable (fileevent, fcopy in the background), a timer tells
 *	it so at once. Tcl asks again after each notification.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Creates or deletes the timer; the timer notifies the channel.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static void
MemberChannelTimer(ClientData clientData)
{
    auto *ch = (typename T::Channel *) clientData;
    ch->timer = nullptr;
    if (ch->watchMask) {
	/* May close the channel: ch is not touched afterwards. */
	Tcl_NotifyChannel(ch->channel, TCL_READABLE);
    }
}

template <typename T>
static void
MemberChannelWatch(ClientData instanceData, int mask)
{
    auto *ch = (typename T::Channel *) instanceData;
    ch->watchMask = mask & TCL_READABLE;
    if (ch->watchMask && ch->timer == nullptr) {
	ch->timer = Tcl_CreateTimerHandler(0, MemberChannelTimer<T>, ch);
    } else if (!ch->watchMask && ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
	ch->timer = nullptr;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * MemberChannelGetHandle --
 *
 *	A member has no operating-system handle (the archive tools read
 *	members through Tcl's channel layer).
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static inline int
MemberChannelGetHandle(ClientData, int, ClientData *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberChannelClose --
 *
 *	Closes a member channel: frees the decoder and the record and
 *	closes the archive channel (put into the thread's list of channels
 *	first, from which Tcl closes it).
 *
 * Results:
 *	0.
 *
 * Side effects:
 *	Frees the record.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static int
MemberChannelClose(ClientData instanceData, Tcl_Interp *)
{
    auto *ch = (typename T::Channel *) instanceData;
    if (ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
    }
    T::StopDecoder(ch);
    delete[] ch->buffer;
    Tcl_SpliceChannel(ch->archiveChannel);
    Tcl_Close(nullptr, ch->archiveChannel);
    delete ch;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * MemberChannelThreadAction --
 *
 *	Tcl takes the member channel out of its thread (to move it to
 *	another, as thread::transfer does, or to close it): a pending
 *	readable timer belongs to that thread and goes; in the new thread
 *	Tcl asks again for what it waits for. The archive channel is in no
 *	thread's list and has nothing to move.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	May delete the timer.
 *
 *----------------------------------------------------------------------
 */

template <typename T>
static void
MemberChannelThreadAction(ClientData instanceData, int action)
{
    auto *ch = (typename T::Channel *) instanceData;
    if (action == TCL_CHANNEL_THREAD_REMOVE) {
	if (ch->timer != nullptr) {
	    Tcl_DeleteTimerHandler(ch->timer);
	    ch->timer = nullptr;
	}
	ch->watchMask = 0;
    }
}

/*
 * The channel type of a member channel. Version 5: Tcl 8.6 reads the
 * slots after the handle procedure (block mode, flush, handler, wide
 * seek, ...) of every type newer than version 1, so the type must be laid
 * out in full.
 */
template <typename T>
static constexpr Tcl_ChannelType
MemberChannelType(const char *typeName)
{
    return Tcl_ChannelType{
	typeName,			/* typeName */
	TCL_CHANNEL_VERSION_5,		/* version */
	MemberChannelClose<T>,		/* closeProc */
	MemberChannelInput<T>,		/* inputProc */
	MemberChannelOutput,		/* outputProc */
	MemberChannelSeek<T>,		/* seekProc */
	nullptr,			/* setOptionProc */
	nullptr,			/* getOptionProc */
	MemberChannelWatch<T>,		/* watchProc */
	MemberChannelGetHandle,		/* getHandleProc */
	nullptr,			/* close2Proc */
	nullptr,			/* blockModeProc */
	nullptr,			/* flushProc */
	nullptr,			/* handlerProc */
	MemberChannelWideSeek<T>,	/* wideSeekProc */
	MemberChannelThreadAction<T>,	/* threadActionProc */
	nullptr,			/* truncateProc */
    };
}

#endif /* CAPSULE_ARCHIVEFS_CHANNELSHARED_H */
