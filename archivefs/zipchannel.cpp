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
 *
 *	The bytes delivered from the member's start on are checked against
 *	the CRC-32 its record gives: the read that reaches the end of the
 *	member (for an empty member its first read) fails when they do not
 *	match. Enciphered members and methods
 *	other than stored and deflate are refused when they are opened.
 */

#include <cerrno>
#include <cstring>
#include <string>
#include <zlib.h>

#include "archivefs/channelshared.h"
#include "archivefs/paths.h"
#include "archivefs/zipmount.h"
#include "constants.h"

/* Compressed bytes taken per refill; the step of a forward skip. */
static constexpr int REFILL_SIZE = 8192;
static constexpr int SKIP_SIZE = 8192;

static constexpr int LOCAL_HEADER_SIZE = 30;
static constexpr uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
static constexpr uint32_t METHOD_STORED = 0;
static constexpr uint32_t METHOD_DEFLATE = 8;
/* General-purpose flag: the member is enciphered. */
static constexpr uint32_t FLAG_ENCIPHERED = 0x0001;

/* The instance record of one member channel (fields: channelshared.h). */
struct ZipChannel {
    Tcl_WideInt remaining;	/* uncompressed bytes not yet delivered */
    Tcl_WideInt storedLeft;	/* compressed bytes not yet read */
    Tcl_WideInt storedSize;	/* the member's compressed bytes */
    Tcl_WideInt position;	/* uncompressed bytes delivered so far */
    Tcl_WideInt dataStart;	/* file offset of the member's data */
    int method;			/* 0 stored, anything else deflate */
    Tcl_Channel archiveChannel;	/* the archive file, in no thread's
				 * channel list */
    unsigned char *buffer;	/* compressed input (deflated members) */
    z_stream stream;
    int streamReady;		/* stream made (deflated members) */
    Tcl_Channel channel;	/* the member channel itself */
    int watchMask;		/* events Tcl waits for (TCL_READABLE) */
    Tcl_TimerToken timer;	/* pending readable notification */
    int error;			/* sticky error code; 0: none */
    std::string errorText;	/* its message */
    std::string memberPath;	/* the member's path, for messages */
    uint32_t expectedCrc;	/* the CRC-32 the record gives */
    uint32_t crc;		/* of the bytes delivered from the start */
    Tcl_WideInt crcCovered;	/* how many bytes crc covers */
};

static int zipChannelCounter = 0;

static int	StartStream(ZipChannel *ch);
static void	StopStream(ZipChannel *ch);
static int	CheckedRead(ZipChannel *ch, char *buf, int toRead,
		    int *errorCodePtr);
static int	CheckedEnd(ZipChannel *ch, int *errorCodePtr);

/*
 * The format's own parts of the member channel (see channelshared.h): no
 * cipher, so nothing follows the stored bytes but the inflate stream.
 */
struct ZipChannelTraits {
    using Channel = ZipChannel;
    static constexpr int SKIP_SIZE = ::SKIP_SIZE;

    static int Read(ZipChannel *ch, char *buf, int toRead,
	    int *errorCodePtr) {
	return CheckedRead(ch, buf, toRead, errorCodePtr);
    }
    static int Refill(ZipChannel *ch, int *errorCodePtr) {
	return MemberReadStored(ch, (char *) ch->buffer, REFILL_SIZE,
		MEMBER_WHY_STORED_END, errorCodePtr);
    }
    static int Readable(ZipChannel *, int *) { return 1; }
    static int AtEnd(ZipChannel *ch, int *errorCodePtr) {
	return CheckedEnd(ch, errorCodePtr);
    }
    static int IsStored(const ZipChannel *ch) { return ch->method == 0; }
    static int StartDecoder(ZipChannel *ch) { return StartStream(ch); }
    static void StopDecoder(ZipChannel *ch) { StopStream(ch); }
    static void Rewind(ZipChannel *) {}
    static void SeekStored(ZipChannel *, Tcl_WideInt, Tcl_WideInt) {}
};

static const Tcl_ChannelType ZipChannelType =
	MemberChannelType<ZipChannelTraits>(ZIP_CHANNEL_TYPE_NAME);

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
 * CheckedRead --
 *
 *	Delivers the next stored or inflated bytes of the member and keeps
 *	the CRC-32 of those delivered from its start on. The read that
 *	reaches the member's end fails when that CRC-32 is not the
 *	record's; bytes delivered before stay delivered.
 *
 * Results:
 *	The number of bytes delivered, or -1 (MemberReadFailed): EIO for a
 *	CRC-32 mismatch, the reader's error otherwise.
 *
 * Side effects:
 *	Reads the archive channel; advances the CRC-32.
 *
 *----------------------------------------------------------------------
 */

static int
CheckedRead(ZipChannel *ch, char *buf, int toRead, int *errorCodePtr)
{
    const Tcl_WideInt at = ch->position;
    const Tcl_WideInt size = ch->position + ch->remaining;
    int n = ch->method == 0 ? MemberReadStored(ch, buf, toRead,
	    MEMBER_WHY_STORED_SHORT, errorCodePtr)
	    : MemberReadDeflate<ZipChannelTraits>(ch, buf, toRead,
		errorCodePtr);

    if (n <= 0) {
	return n;
    }
    /* Only bytes that continue what the CRC-32 covers extend it (a seek
     * in a stored member may jump); bytes read again are covered. */
    if (at == ch->crcCovered) {
	ch->crc = (uint32_t) crc32(ch->crc, (const Bytef *) buf, (uInt) n);
	ch->crcCovered += n;
    }
    if (at + n == size && !CheckedEnd(ch, errorCodePtr)) {
	return -1;
    }
    return n;
}

/*
 *----------------------------------------------------------------------
 *
 * CheckedEnd --
 *
 *	Checks, at the member's end, the CRC-32 of the bytes delivered from
 *	its start on against the record's, when they are all covered. An
 *	empty member is checked by the read that meets its end at once: its
 *	record must give the CRC-32 of no bytes, 0.
 *
 * Results:
 *	1 when they match or not all are covered; 0 (MemberReadFailed, EIO)
 *	when they do not match.
 *
 * Side effects:
 *	A mismatch sticks until a seek restarts the member.
 *
 *----------------------------------------------------------------------
 */

static int
CheckedEnd(ZipChannel *ch, int *errorCodePtr)
{
    const Tcl_WideInt size = ch->position + ch->remaining;

    if (ch->crcCovered == size && ch->crc != ch->expectedCrc) {
	MemberReadFailed(ch, errorCodePtr, EIO, ZIP_CRC_MISMATCH_MSG,
		ZIP_WHY_CRC_MISMATCH);
	return 0;
    }
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * ZipOpenFileChannel --
 *
 *	Opens a member of a mounted ZIP archive for reading. Write modes
 *	are refused (EINVAL) and so are directories (EISDIR); enciphered
 *	members and compression methods other than stored and deflate
 *	(ENOTSUP, with the reason); a local header that is missing, not
 *	one, or whose data would run past the central directory gives the
 *	bad-header message. The method is the central directory's.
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
ZipOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr, int mode, int)
{
    ZipEntry *found = GetEntryRaw<ZipEntry>(pathPtr, &ZipFilesystem);
    /* A copy of the entry, taken with the lock: another thread's mount
     * may take the entry over meanwhile. */
    ZipEntry entryCopy{};
    ZipEntry *entry = nullptr;
    std::string archivePath;
    Tcl_WideInt dataLimit = 0;
    {
	FsLock lock;
	if (EntryServed(found)) {
	    entry = &entryCopy;
	    entryCopy.isDirectory = found->isDirectory;
	    entryCopy.localHeaderOffset = found->localHeaderOffset;
	    entryCopy.size = found->size;
	    entryCopy.compressedSize = found->compressedSize;
	    entryCopy.crc32 = found->crc32;
	    entryCopy.flags = found->flags;
	    entryCopy.method = found->method;
	    archivePath = Tcl_GetString(found->archive->openPath);
	    dataLimit = found->archive->dataLimit;
	}
    }
    if (MemberOpenRefused(interp, pathPtr, entry, mode)) {
	return nullptr;
    }
    if (entry->flags & FLAG_ENCIPHERED) {
	return MemberOpenError(interp, pathPtr, ENOTSUP, ZIP_ENCIPHERED_MSG);
    }
    if (entry->method != METHOD_STORED && entry->method != METHOD_DEFLATE) {
	std::string reason = ZIP_METHOD_HEAD + std::to_string(entry->method)
		+ ZIP_METHOD_TAIL;
	return MemberOpenError(interp, pathPtr, ENOTSUP, reason.c_str());
    }
    Tcl_Channel archiveChannel = MemberOpenArchive(interp, pathPtr,
	    archivePath, ZIP_OPEN_LOOP_MSG);
    if (archiveChannel == nullptr) {
	return nullptr;
    }

    unsigned char header[LOCAL_HEADER_SIZE];
    if (Tcl_Seek(archiveChannel, entry->localHeaderOffset, SEEK_SET) < 0
	    || Tcl_Read(archiveChannel, (char *) header, LOCAL_HEADER_SIZE)
		    != LOCAL_HEADER_SIZE) {
	Tcl_Close(nullptr, archiveChannel);
	return MemberOpenError(interp, pathPtr, EINVAL, ZIP_BAD_HEADER_MSG);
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
	    || dataStart + entry->compressedSize > dataLimit
	    || Tcl_Seek(archiveChannel, dataStart, SEEK_SET) < 0) {
	Tcl_Close(nullptr, archiveChannel);
	return MemberOpenError(interp, pathPtr, EINVAL, ZIP_BAD_HEADER_MSG);
    }

    auto *ch = new ZipChannel();
    ch->method = entry->method == METHOD_STORED ? 0 : 1;
    ch->expectedCrc = entry->crc32;
    ch->remaining = entry->size;
    ch->storedSize = entry->compressedSize;
    ch->storedLeft = entry->compressedSize;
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
	return MemberOpenError(interp, pathPtr, ENOMEM, nullptr);
    }
    return MemberCreateChannel<ZipChannelTraits>(ch, &ZipChannelType,
	    ZIP_CHANNEL_NAME_FORMAT, found, &zipChannelCounter, pathPtr);
}
