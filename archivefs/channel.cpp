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
#include <cstdio>
#include <cstring>
#include <string>
#include <zlib.h>

#include "archivefs/channel.h"
#include "archivefs/channelshared.h"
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

/* The instance record of one member channel (fields: channelshared.h). */
struct ArchiveChannel {
    Tcl_WideInt storedSize;	/* the member's stored bytes */
    Tcl_WideInt remaining;	/* member bytes not yet delivered */
    Tcl_WideInt storedLeft;	/* stored bytes not yet read */
    Tcl_WideInt position;	/* member bytes delivered so far */
    Tcl_WideInt dataStart;	/* file offset of the first stored byte */
    int method;			/* ARCHIVE_METHOD_* */
    int enciphered;		/* the member's flag: the cipher is keyed
				 * with `key` */
    Tcl_Channel archiveChannel;	/* the archive file, in no thread's
				 * channel list */
    unsigned char *buffer;	/* stored bytes for the decoder */
    z_stream stream;		/* deflate members */
    LzmaDecoder decoder;	/* LZMA members */
    Rc4State cipher;		/* enciphered members */
    std::string key;		/* the archive key at open */
    int decoderReady;		/* stream or decoder made (compressed) */
    Tcl_Channel channel;	/* the member channel itself */
    int watchMask;		/* events Tcl waits for (TCL_READABLE) */
    Tcl_TimerToken timer;	/* pending readable notification */
    int error;			/* sticky error code; 0: none */
    std::string errorText;	/* its message */
    std::string memberPath;	/* the member's path, for messages */
};

/* Makes channel names unique. */
static int archiveChannelCounter = 0;

static int	StartDecoder(ArchiveChannel *ch);
static void	StopDecoder(ArchiveChannel *ch);
static int	ReadMember(ArchiveChannel *ch, char *buf, int toRead,
		    int *errorCodePtr);
static void	DiscardKeystream(Rc4State *cipher, Tcl_WideInt count);
static int	Refill(ArchiveChannel *ch, int *errorCodePtr);
static void	KeyCipher(ArchiveChannel *ch);

/* The format's own parts of the member channel (see channelshared.h). */
struct ArchiveChannelTraits {
    using Channel = ArchiveChannel;
    static constexpr int SKIP_SIZE = ::SKIP_SIZE;

    static int Read(ArchiveChannel *ch, char *buf, int toRead,
	    int *errorCodePtr) {
	return ReadMember(ch, buf, toRead, errorCodePtr);
    }
    /* Clearing the archive key stops every enciphered member. */
    static int Readable(ArchiveChannel *ch, int *errorCodePtr) {
	if (ch->enciphered && !ArchiveKeyIsSet()) {
	    MemberReadRefused(ch, errorCodePtr, EACCES, MEMBER_ERR_NO_KEY,
		    MEMBER_WHY_KEY_CLEARED);
	    return 0;
	}
	return 1;
    }
    /* No check value: the end is the end. */
    static int AtEnd(ArchiveChannel *, int *) { return 1; }
    static int IsStored(const ArchiveChannel *ch) {
	return ch->method == ARCHIVE_METHOD_STORED;
    }
    static int StartDecoder(ArchiveChannel *ch) { return ::StartDecoder(ch); }
    static void StopDecoder(ArchiveChannel *ch) { ::StopDecoder(ch); }
    /* The cipher keyed again with the key of the open. */
    static void Rewind(ArchiveChannel *ch) {
	if (ch->enciphered) {
	    KeyCipher(ch);
	}
    }
    /* Keeps the keystream in step with the stored bytes. */
    static void SeekStored(ArchiveChannel *ch, Tcl_WideInt from,
	    Tcl_WideInt to) {
	if (ch->enciphered) {
	    if (to < from || ch->error != 0) {
		KeyCipher(ch);
		from = 0;
	    }
	    DiscardKeystream(&ch->cipher, to - from);
	}
    }
    static int Refill(ArchiveChannel *ch, int *errorCodePtr) {
	return ::Refill(ch, errorCodePtr);
    }
};

static const Tcl_ChannelType ArchiveChannelType =
	MemberChannelType<ArchiveChannelTraits>(ARCHIVE_CHANNEL_TYPE_NAME);

/*
 *----------------------------------------------------------------------
 *
 * KeyCipher --
 *
 *	Keys the cipher of an enciphered member afresh with the key of its
 *	open, for its first stored byte.
 *
 *----------------------------------------------------------------------
 */

static void
KeyCipher(ArchiveChannel *ch)
{
    Rc4InitBytes((const unsigned char *) ch->key.data(), ch->key.size(),
	    &ch->cipher);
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
 *	Opens the archive file again.
 *
 *----------------------------------------------------------------------
 */

Tcl_Channel
ArchiveOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int)
{
    ArchiveEntry *found = GetEntryRaw<ArchiveEntry>(pathPtr,
	    &ArchiveFilesystem);
    /* A copy of the entry, taken with the lock: another thread's mount
     * may take the entry over meanwhile. */
    ArchiveEntry entryCopy{};
    ArchiveEntry *entry = nullptr;
    std::string archivePath;
    {
	FsLock lock;
	if (EntryServed(found)) {
	    entry = &entryCopy;
	    entryCopy.isDirectory = found->isDirectory;
	    entryCopy.method = found->method;
	    entryCopy.dataOffset = found->dataOffset;
	    entryCopy.size = found->size;
	    entryCopy.storedSize = found->storedSize;
	    entryCopy.enciphered = found->enciphered;
	    archivePath = Tcl_GetString(found->archive->openPath);
	}
    }
    if (MemberOpenRefused(interp, pathPtr, entry, mode)) {
	return nullptr;
    }
    std::string key;
    if (entry->enciphered && !ArchiveKeyGet(&key)) {
	return MemberOpenError(interp, pathPtr, EACCES,
		ARCHIVE_OPEN_NO_KEY_MSG);
    }
    Tcl_Channel archiveChannel = MemberOpenArchive(interp, pathPtr,
	    archivePath, ARCHIVE_OPEN_LOOP_MSG);
    if (archiveChannel == nullptr) {
	return nullptr;
    }
    /* Large enough for a refill; no larger than a small member needs. */
    Tcl_WideInt wanted = entry->storedSize < 4096 ? 4096
	    : entry->storedSize > REFILL_SIZE ? REFILL_SIZE : entry->storedSize;
    char bufferSize[TCL_INTEGER_SPACE];
    std::snprintf(bufferSize, sizeof(bufferSize), "%d", (int) wanted);
    if (Tcl_SetChannelOption(interp, archiveChannel, "-buffersize",
	    bufferSize) != TCL_OK) {
	Tcl_Close(nullptr, archiveChannel);
	return nullptr;
    }
    if (Tcl_Seek(archiveChannel, entry->dataOffset, SEEK_SET) < 0) {
	int err = Tcl_GetErrno();
	Tcl_Close(nullptr, archiveChannel);
	return MemberOpenError(interp, pathPtr, err ? err : EINVAL, nullptr);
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
	ch->key = key;
	KeyCipher(ch);
    }
    if (ch->method != ARCHIVE_METHOD_STORED) {
	ch->buffer = new unsigned char[REFILL_SIZE];
    }
    if (!StartDecoder(ch)) {
	delete[] ch->buffer;
	delete ch;
	Tcl_Close(nullptr, archiveChannel);
	return MemberOpenError(interp, pathPtr, ENOMEM, nullptr);
    }
    Tcl_Channel chan = MemberCreateChannel<ArchiveChannelTraits>(ch,
	    &ArchiveChannelType, ARCHIVE_CHANNEL_NAME_FORMAT, found,
	    &archiveChannelCounter, pathPtr);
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
 *	The number of bytes read (at least 1), or -1 as MemberReadStored.
 *
 * Side effects:
 *	Advances the archive channel and the cipher; lowers storedLeft.
 *
 *----------------------------------------------------------------------
 */

static int
Refill(ArchiveChannel *ch, int *errorCodePtr)
{
    int got = MemberReadStored(ch, (char *) ch->buffer, REFILL_SIZE,
	    MEMBER_WHY_STORED_END, errorCodePtr);
    if (got > 0 && ch->enciphered) {
	Rc4Crypt(&ch->cipher, ch->buffer, got);
    }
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
    int got = MemberReadStored(ch, buf, toRead, MEMBER_WHY_STORED_SHORT,
	    errorCodePtr);
    if (got > 0 && ch->enciphered) {
	Rc4Crypt(&ch->cipher, (unsigned char *) buf, got);
    }
    return got;
}

static int
ReadDeflate(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    return MemberReadDeflate<ArchiveChannelTraits>(ch, buf, toRead,
	    errorCodePtr);
}

static int
ReadLzma(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    LzmaDecoder *d = &ch->decoder;
    d->nextOut = (unsigned char *) buf;
    d->availOut = (uint32_t) toRead;
    while (d->availOut > 0) {
	if (d->availIn == 0 && ch->storedLeft > 0) {
	    int got = Refill(ch, errorCodePtr);
	    if (got < 0) {
		return -1;
	    }
	    d->nextIn = ch->buffer;
	    d->availIn = (uint32_t) got;
	}
	int result = LzmaDecode(d);
	if (result == LZMA_DECODER_ERROR) {
	    return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		    MEMBER_ERR_CORRUPT_LZMA, MEMBER_WHY_LZMA);
	}
	if (result == LZMA_DECODER_END
		|| (d->availOut > 0 && d->len == -1)) {
	    /* The end marker came before the member's size. */
	    return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		    MEMBER_ERR_TRUNCATED, MEMBER_WHY_STREAM_ENDS);
	}
	if (d->availOut > 0 && d->availIn == 0 && ch->storedLeft == 0) {
	    /* The stored bytes ran out. */
	    return MemberReadFailed(ch, errorCodePtr, MEMBER_ERROR_DATA,
		    MEMBER_ERR_TRUNCATED, MEMBER_WHY_STORED_END);
	}
    }
    return toRead;
}

/*
 *----------------------------------------------------------------------
 *
 * ReadMember --
 *
 *	Delivers toRead bytes of a member (a stored one: up to toRead) by
 *	its method.
 *
 * Results:
 *	The number of bytes delivered, or -1 with *errorCodePtr set.
 *
 * Side effects:
 *	As ReadStored, ReadDeflate and ReadLzma.
 *
 *----------------------------------------------------------------------
 */

static int
ReadMember(ArchiveChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    switch (ch->method) {
    case ARCHIVE_METHOD_DEFLATE:
	return ReadDeflate(ch, buf, toRead, errorCodePtr);
    case ARCHIVE_METHOD_LZMA:
	return ReadLzma(ch, buf, toRead, errorCodePtr);
    default:
	return ReadStored(ch, buf, toRead, errorCodePtr);
    }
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
