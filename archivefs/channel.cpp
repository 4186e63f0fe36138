/*
 * channel.cpp --
 *
 *	The read-only channel over one member of a mounted archive. Each
 *	member channel opens the archive file again as a binary channel of
 *	its own (the archive channel, which for a nested archive is itself a
 *	member channel), positions it at the member's data and, on every
 *	read, takes stored bytes from it, deciphers them when the member is
 *	enciphered and delivers them as they are, inflated or LZMA-decoded.
 *	Tcl's channel layer adds buffering and encoding on top, so source,
 *	gets and read work on members as on native files.
 *
 *	Reads never take more than the member's stored bytes from the
 *	archive channel. A failure to decode, or stored data that ends
 *	early, is sticky: every later read fails the same way until a seek
 *	restarts the member, so no read ever hands out bytes of a broken
 *	stream as data. Seeking a compressed member decodes again from the
 *	start (backward) or skips forward by decoding; seeking an enciphered
 *	member keeps the keystream in step with the data.
 */

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <zlib.h>

#include "archivefs/channel.h"
#include "archivefs/format.h"
#include "archivefs/lzma.h"
#include "archivefs/mount.h"
#include "archivefs/paths.h"
#include "archivefs/rc4.h"
#include "constants.h"

/*
 * Stored bytes taken from the archive channel per refill of a compressed
 * member (also the archive channel's buffer size), and the step of a
 * forward skip in a compressed member.
 */
static constexpr int REFILL_SIZE = 65536;
static constexpr int SKIP_SIZE = 65536;

/* Error code of a compressed stream or stored data that ends early. */
static constexpr int ERROR_SHORT = 1;

/* The instance record of one member channel. */
struct ArchiveChannel {
    Tcl_WideInt storedSize;	/* the member's stored bytes */
    Tcl_WideInt remaining;	/* member bytes not yet delivered */
    Tcl_WideInt storedLeft;	/* stored bytes not yet read */
    Tcl_WideInt position;	/* member bytes delivered so far */
    Tcl_WideInt dataStart;	/* file offset of the first stored byte */
    int method;			/* ARCHIVE_METHOD_* */
    int enciphered;		/* the member's flag */
    Tcl_Channel archiveChannel;	/* NULL once the exit handler has run */
    unsigned char *buffer;	/* stored bytes for the decoder */
    z_stream stream;		/* deflate members */
    LzmaDecoder decoder;	/* LZMA members */
    Rc4State cipher;		/* enciphered members */
    Tcl_Obj *key;		/* the key the cipher was keyed with at open,
				 * NULL when the member is not enciphered */
    int decoderReady;		/* stream or decoder made (compressed) */
    Tcl_Channel channel;	/* the member channel itself */
    int watchMask;		/* events Tcl waits for (TCL_READABLE) */
    Tcl_TimerToken timer;	/* pending readable notification */
    int error;			/* sticky error code; 0: none */
};

/* Makes channel names unique. */
static int archiveChannelCounter = 0;

static int	ArchiveChannelClose(ClientData instanceData, Tcl_Interp *interp);
static int	ArchiveChannelInput(ClientData instanceData, char *buf,
		    int toRead, int *errorCodePtr);
static int	ArchiveChannelOutput(ClientData instanceData, const char *buf,
		    int toWrite, int *errorCodePtr);
static int	ArchiveChannelSeek(ClientData instanceData, long offset,
		    int mode, int *errorCodePtr);
static Tcl_WideInt ArchiveChannelWideSeek(ClientData instanceData,
		    Tcl_WideInt offset, int mode, int *errorCodePtr);
static void	ArchiveChannelWatch(ClientData instanceData, int mask);
static int	ArchiveChannelGetHandle(ClientData instanceData,
		    int direction, ClientData *handlePtr);
static void	ArchiveChannelExitHandler(ClientData clientData);
static void	ArchiveChannelTimer(ClientData clientData);

/*
 * Version 5 of the channel type: Tcl 8.6 reads the slots after the handle
 * procedure (block mode, flush, handler, wide seek, ...) of every type
 * newer than version 1, so the type must be laid out in full.
 */
static const Tcl_ChannelType ArchiveChannelType = {
    ARCHIVE_CHANNEL_TYPE_NAME,	/* typeName */
    TCL_CHANNEL_VERSION_5,	/* version */
    ArchiveChannelClose,	/* closeProc */
    ArchiveChannelInput,	/* inputProc */
    ArchiveChannelOutput,	/* outputProc */
    ArchiveChannelSeek,		/* seekProc */
    nullptr,			/* setOptionProc */
    nullptr,			/* getOptionProc */
    ArchiveChannelWatch,	/* watchProc */
    ArchiveChannelGetHandle,	/* getHandleProc */
    nullptr,			/* close2Proc */
    nullptr,			/* blockModeProc */
    nullptr,			/* flushProc */
    nullptr,			/* handlerProc */
    ArchiveChannelWideSeek,	/* wideSeekProc */
    nullptr,			/* threadActionProc */
    nullptr,			/* truncateProc */
};

/*
 *----------------------------------------------------------------------
 *
 * OpenError --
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
 * StartDecoder, StopDecoder --
 *
 *	Make and free the decoder state of a compressed member.
 *
 * Results:
 *	StartDecoder: 1, or 0 when zlib has no memory.
 *
 * Side effects:
 *	StartDecoder leaves the decoder without input, at the start of the
 *	member's stream.
 *
 *----------------------------------------------------------------------
 */

static int
StartDecoder(ArchiveChannel *ch)
{
    if (ch->method == ARCHIVE_METHOD_DEFLATE) {
	std::memset(&ch->stream, 0, sizeof(ch->stream));
	/* The member holds raw deflate data: no header, no check value. */
	ch->decoderReady = inflateInit2(&ch->stream, -MAX_WBITS) == Z_OK;
    } else if (ch->method == ARCHIVE_METHOD_LZMA) {
	LzmaDecoderInit(&ch->decoder);
	/* Caps the dictionary: a hostile header cannot ask for 4 GiB. */
	ch->decoder.memberSize = (uint64_t) (ch->position + ch->remaining);
	ch->decoderReady = 1;
    } else {
	ch->decoderReady = 1;
    }
    return ch->decoderReady;
}

static void
StopDecoder(ArchiveChannel *ch)
{
    if (!ch->decoderReady) {
	return;
    }
    ch->decoderReady = 0;
    if (ch->method == ARCHIVE_METHOD_DEFLATE) {
	inflateEnd(&ch->stream);
    } else if (ch->method == ARCHIVE_METHOD_LZMA) {
	LzmaDecoderFree(&ch->decoder);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveOpenFileChannel --
 *
 *	Opens a member of a mounted archive for reading. Write modes are
 *	refused (the archive is read-only), and so are directories and
 *	enciphered members while no archive key is set, which could only
 *	give undecipherable bytes.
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
ArchiveOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int)
{
    ArchiveEntry *entry = GetEntry<ArchiveEntry>(pathPtr, &ArchiveFilesystem);
    if (entry == nullptr) {
	return OpenError(interp, pathPtr, ENOENT, nullptr);
    }
    if (mode & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) {
	return OpenError(interp, pathPtr, EINVAL, nullptr);
    }
    if (entry->isDirectory) {
	return OpenError(interp, pathPtr, EISDIR, nullptr);
    }
    if (entry->enciphered && archiveKey == nullptr) {
	return OpenError(interp, pathPtr, EACCES, ARCHIVE_OPEN_NO_KEY_MSG);
    }

    /*
     * The archive file is opened through Tcl's filesystem layer, so an
     * archive may itself be a member of another. When a mount has put one
     * of its own members at the archive file's path, that open would
     * come back here for the same mount without end: refuse it instead.
     */
    ArchiveInfo *info = entry->archive;
    if (info->opening) {
	return OpenError(interp, pathPtr, ELOOP, ARCHIVE_OPEN_LOOP_MSG);
    }
    Tcl_Obj *archivePath = info->openPath ? info->openPath : info->archivePath;
    info->opening = 1;
    Tcl_Channel archiveChannel = Tcl_OpenFileChannel(interp,
	    Tcl_GetString(archivePath), "r", 0);
    info->opening = 0;
    if (archiveChannel == nullptr) {
	return nullptr;
    }
    /* Large enough for a refill; no larger than a small member needs. */
    Tcl_WideInt wanted = entry->storedSize < 4096 ? 4096
	    : entry->storedSize > REFILL_SIZE ? REFILL_SIZE : entry->storedSize;
    char bufferSize[TCL_INTEGER_SPACE];
    std::snprintf(bufferSize, sizeof(bufferSize), "%d", (int) wanted);
    if (Tcl_SetChannelOption(interp, archiveChannel, "-translation", "binary")
	    != TCL_OK
	    || Tcl_SetChannelOption(interp, archiveChannel, "-buffersize",
		    bufferSize) != TCL_OK) {
	Tcl_Close(nullptr, archiveChannel);
	return nullptr;
    }
    if (Tcl_Seek(archiveChannel, entry->dataOffset, SEEK_SET) < 0) {
	int err = Tcl_GetErrno();
	Tcl_Close(nullptr, archiveChannel);
	return OpenError(interp, pathPtr, err ? err : EINVAL, nullptr);
    }

    auto *ch = new ArchiveChannel();
    ch->method = entry->method;
    ch->enciphered = entry->enciphered;
    ch->storedSize = entry->storedSize > 0 ? entry->storedSize : 0;
    ch->storedLeft = ch->storedSize;
    ch->remaining = entry->size > 0 ? entry->size : 0;
    ch->position = 0;
    ch->archiveChannel = archiveChannel;
    ch->dataStart = Tcl_Tell(archiveChannel);
    if (ch->enciphered) {
	ch->key = archiveKey;
	Tcl_IncrRefCount(ch->key);
	Rc4Init(ch->key, &ch->cipher);
    }
    if (ch->method != ARCHIVE_METHOD_STORED) {
	ch->buffer = new unsigned char[REFILL_SIZE];
    }
    if (!StartDecoder(ch)) {
	delete[] ch->buffer;
	if (ch->key != nullptr) {
	    Tcl_DecrRefCount(ch->key);
	}
	delete ch;
	Tcl_Close(nullptr, archiveChannel);
	return OpenError(interp, pathPtr, ENOMEM, nullptr);
    }
    Tcl_CreateExitHandler(ArchiveChannelExitHandler, ch);

    char name[16 + 2 * TCL_INTEGER_SPACE];
    std::snprintf(name, sizeof(name), ARCHIVE_CHANNEL_NAME_FORMAT,
	    (long) ((intptr_t) entry >> 12), archiveChannelCounter);
    archiveChannelCounter++;
    Tcl_Channel chan = Tcl_CreateChannel(&ArchiveChannelType, name, ch,
	    TCL_READABLE);
    ch->channel = chan;
    /* Fewer, larger reads for large members (Tcl's default is 4 KiB). */
    Tcl_WideInt size = entry->size;
    Tcl_SetChannelBufferSize(chan, size < 4096 ? 4096
	    : size > REFILL_SIZE ? REFILL_SIZE : (int) size);
    return chan;
}

/*
 *----------------------------------------------------------------------
 *
 * Refill --
 *
 *	Reads the next stored bytes of a compressed member into its buffer
 *	and deciphers them.
 *
 * Results:
 *	The number of bytes read (at least 1), or -1 with *errorCodePtr
 *	set: Tcl's error number when the archive cannot be read, shortCode
 *	when the archive file ends before the member's stored bytes.
 *
 * Side effects:
 *	Advances the archive channel and the cipher; lowers storedLeft.
 *
 *----------------------------------------------------------------------
 */

static int
Refill(ArchiveChannel *ch, int shortCode, int *errorCodePtr)
{
    int want = ch->storedLeft < REFILL_SIZE ? (int) ch->storedLeft : REFILL_SIZE;
    int got = Tcl_Read(ch->archiveChannel, (char *) ch->buffer, want);
    if (got < 0) {
	*errorCodePtr = Tcl_GetErrno();
	return -1;
    }
    if (got == 0) {
	*errorCodePtr = shortCode;
	return -1;
    }
    if (ch->key != nullptr) {
	Rc4Crypt(&ch->cipher, ch->buffer, got);
    }
    ch->storedLeft -= got;
    return got;
}

/*
 *----------------------------------------------------------------------
 *
 * ReadStored, ReadDeflate, ReadLzma --
 *
 *	Deliver exactly toRead bytes of a member (ReadStored: up to toRead)
 *	into buf.
 *
 * Results:
 *	The number of bytes delivered, or -1 with *errorCodePtr set.
 *
 * Side effects:
 *	Consume stored bytes; advance the decoder and the cipher.
 *
 *----------------------------------------------------------------------
 */

static int
ReadStored(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    /* Never past the member's stored bytes, into the next member. */
    if (ch->storedLeft < toRead) {
	toRead = (int) ch->storedLeft;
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
    if (ch->key != nullptr) {
	Rc4Crypt(&ch->cipher, (unsigned char *) buf, got);
    }
    ch->storedLeft -= got;
    return got;
}

static int
ReadDeflate(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    z_stream *zs = &ch->stream;
    zs->next_out = (Bytef *) buf;
    zs->avail_out = (uInt) toRead;
    while (zs->avail_out > 0) {
	if (zs->avail_in == 0 && ch->storedLeft > 0) {
	    int got = Refill(ch, ERROR_SHORT, errorCodePtr);
	    if (got < 0) {
		return -1;
	    }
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
		&& ch->storedLeft == 0) {
	    /* No progress possible: the stored bytes are used up. */
	    *errorCodePtr = ERROR_SHORT;
	    return -1;
	} else if (result != Z_OK) {
	    *errorCodePtr = result;
	    return -1;
	}
    }
    return toRead;
}

static int
ReadLzma(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    LzmaDecoder *d = &ch->decoder;
    d->nextOut = (unsigned char *) buf;
    d->availOut = (uint32_t) toRead;
    while (d->availOut > 0) {
	if (d->availIn == 0 && ch->storedLeft > 0) {
	    int got = Refill(ch, EBADF, errorCodePtr);
	    if (got < 0) {
		return -1;
	    }
	    d->nextIn = ch->buffer;
	    d->availIn = (uint32_t) got;
	}
	int result = LzmaDecode(d);
	if (result == LZMA_DECODER_ERROR) {
	    *errorCodePtr = EBADF;
	    return -1;
	}
	if (result == LZMA_DECODER_END
		|| (d->availOut > 0 && d->len == -1)) {
	    /* The end marker came before the member's size. */
	    *errorCodePtr = ERROR_SHORT;
	    return -1;
	}
	if (d->availOut > 0 && d->availIn == 0 && ch->storedLeft == 0) {
	    /* The stored bytes ran out. */
	    *errorCodePtr = EBADF;
	    return -1;
	}
    }
    return toRead;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChannelInput --
 *
 *	Delivers up to toRead bytes of the member.
 *
 * Results:
 *	The number of bytes delivered, 0 at the end of the member, or -1
 *	with *errorCodePtr set: EACCES while an enciphered member's key is
 *	cleared; otherwise the error of a failed read, which stays until a
 *	seek restarts the member.
 *
 * Side effects:
 *	Advances the member's position.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveChannelInput(ClientData instanceData, char *buf, int toRead,
	int *errorCodePtr)
{
    auto *ch = (ArchiveChannel *) instanceData;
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
    /* Clearing the archive key stops every enciphered member. */
    if (ch->key != nullptr && archiveKey == nullptr) {
	*errorCodePtr = EACCES;
	return -1;
    }

    int errorCode = 0;
    int result;
    switch (ch->method) {
    case ARCHIVE_METHOD_DEFLATE:
	result = ReadDeflate(ch, buf, toRead, &errorCode);
	break;
    case ARCHIVE_METHOD_LZMA:
	result = ReadLzma(ch, buf, toRead, &errorCode);
	break;
    default:
	result = ReadStored(ch, buf, toRead, &errorCode);
	break;
    }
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
 * ArchiveChannelOutput --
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

static int
ArchiveChannelOutput(ClientData, const char *, int, int *errorCodePtr)
{
    *errorCodePtr = EINVAL;
    return -1;
}

/*
 *----------------------------------------------------------------------
 *
 * DiscardKeystream --
 *
 *	Advances a cipher by count bytes of keystream.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Changes the cipher state.
 *
 *----------------------------------------------------------------------
 */

static void
DiscardKeystream(Rc4State *cipher, Tcl_WideInt count)
{
    unsigned char scratch[4096];
    while (count > 0) {
	int n = count < (Tcl_WideInt) sizeof(scratch) ? (int) count
		: (int) sizeof(scratch);
	Rc4Crypt(cipher, scratch, n);
	count -= n;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * Restart --
 *
 *	Puts a member back at its start: the archive channel at the first
 *	stored byte, a fresh decoder, the cipher keyed again with the key
 *	of the open, no error.
 *
 * Results:
 *	1, or 0 with *errorCodePtr set when the archive channel cannot be
 *	positioned or zlib has no memory (the error then sticks).
 *
 * Side effects:
 *	Resets the counters.
 *
 *----------------------------------------------------------------------
 */

static int
Restart(ArchiveChannel *ch, int *errorCodePtr)
{
    Tcl_WideInt size = ch->position + ch->remaining;
    StopDecoder(ch);
    ch->position = 0;
    ch->remaining = size;
    ch->storedLeft = ch->storedSize;
    ch->error = 0;
    if (ch->key != nullptr) {
	Rc4Init(ch->key, &ch->cipher);
    }
    if (!StartDecoder(ch)) {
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
 * ArchiveChannelWideSeek --
 *
 *	Moves the member's position. A stored member moves its archive
 *	channel directly (and its keystream with it); a compressed member
 *	decodes forward to the target, after a restart from its start when
 *	the target lies behind the position or a read has failed.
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

static Tcl_WideInt
ArchiveChannelWideSeek(ClientData instanceData, Tcl_WideInt offset, int mode,
	int *errorCodePtr)
{
    auto *ch = (ArchiveChannel *) instanceData;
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
    if (ch->archiveChannel == nullptr) {
	*errorCodePtr = EBADF;
	return -1;
    }
    if (target == ch->position && ch->error == 0) {
	*errorCodePtr = 0;
	return target;
    }

    if (ch->method == ARCHIVE_METHOD_STORED) {
	Tcl_WideInt storedTarget = target < ch->storedSize ? target : ch->storedSize;
	if (Tcl_Seek(ch->archiveChannel, ch->dataStart + storedTarget,
		SEEK_SET) < 0) {
	    *errorCodePtr = Tcl_GetErrno() ? Tcl_GetErrno() : EINVAL;
	    return -1;
	}
	if (ch->key != nullptr) {
	    Tcl_WideInt from = ch->storedSize - ch->storedLeft;
	    if (storedTarget < from || ch->error != 0) {
		Rc4Init(ch->key, &ch->cipher);
		from = 0;
	    }
	    DiscardKeystream(&ch->cipher, storedTarget - from);
	}
	ch->position = target;
	ch->remaining = size - target;
	ch->storedLeft = ch->storedSize - storedTarget;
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
	    int got = ArchiveChannelInput(ch, scratch.get(), n, errorCodePtr);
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
 * ArchiveChannelSeek --
 *
 *	The seek procedure for callers that do not use the wide one.
 *
 * Results:
 *	As ArchiveChannelWideSeek; EOVERFLOW when the position does not fit
 *	an int.
 *
 * Side effects:
 *	As ArchiveChannelWideSeek.
 *
 *----------------------------------------------------------------------
 */

static int
ArchiveChannelSeek(ClientData instanceData, long offset, int mode,
	int *errorCodePtr)
{
    Tcl_WideInt result = ArchiveChannelWideSeek(instanceData, offset, mode,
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
 * ArchiveChannelWatch, ArchiveChannelTimer --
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

static void
ArchiveChannelWatch(ClientData instanceData, int mask)
{
    auto *ch = (ArchiveChannel *) instanceData;
    ch->watchMask = mask & TCL_READABLE;
    if (ch->watchMask && ch->timer == nullptr) {
	ch->timer = Tcl_CreateTimerHandler(0, ArchiveChannelTimer, ch);
    } else if (!ch->watchMask && ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
	ch->timer = nullptr;
    }
}

static void
ArchiveChannelTimer(ClientData clientData)
{
    auto *ch = (ArchiveChannel *) clientData;
    ch->timer = nullptr;
    if (ch->watchMask) {
	/* May close the channel: ch is not touched afterwards. */
	Tcl_NotifyChannel(ch->channel, TCL_READABLE);
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChannelGetHandle --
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

static int
ArchiveChannelGetHandle(ClientData, int, ClientData *)
{
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChannelClose --
 *
 *	Closes a member channel: frees the decoder and closes the archive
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
ArchiveChannelClose(ClientData instanceData, Tcl_Interp *)
{
    auto *ch = (ArchiveChannel *) instanceData;
    if (ch->timer != nullptr) {
	Tcl_DeleteTimerHandler(ch->timer);
    }
    StopDecoder(ch);
    delete[] ch->buffer;
    if (ch->archiveChannel != nullptr) {
	Tcl_DeleteExitHandler(ArchiveChannelExitHandler, ch);
	Tcl_Close(nullptr, ch->archiveChannel);
    }
    if (ch->key != nullptr) {
	Tcl_DecrRefCount(ch->key);
    }
    delete ch;
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChannelExitHandler --
 *
 *	At process exit Tcl closes every channel itself, the archive
 *	channels included, after the exit handlers: forget the archive
 *	channel so that the member's close does not close it again.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Detaches the archive channel.
 *
 *----------------------------------------------------------------------
 */

static void
ArchiveChannelExitHandler(ClientData clientData)
{
    ((ArchiveChannel *) clientData)->archiveChannel = nullptr;
}
