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

/* The instance record of one member channel (fields: channelshared.h). */
struct ZipChannel {
    Tcl_WideInt remaining;	/* uncompressed bytes not yet delivered */
    Tcl_WideInt storedLeft;	/* compressed bytes not yet read */
    Tcl_WideInt storedSize;	/* the member's compressed bytes */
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
    std::string errorText;	/* its message */
    std::string memberPath;	/* the member's path, for messages */
    MemberLink link;		/* in its thread's channel list */
};

static int zipChannelCounter = 0;

static int	StartStream(ZipChannel *ch);
static void	StopStream(ZipChannel *ch);

/*
 * The format's own parts of the member channel (see channelshared.h): no
 * cipher, so nothing follows the stored bytes but the inflate stream.
 */
struct ZipChannelTraits {
    using Channel = ZipChannel;
    static constexpr int SKIP_SIZE = ::SKIP_SIZE;

    static int Read(ZipChannel *ch, char *buf, int toRead,
	    int *errorCodePtr) {
	return ch->method == 0 ? MemberReadStored(ch, buf, toRead,
		MEMBER_WHY_STORED_SHORT, errorCodePtr)
		: MemberReadDeflate<ZipChannelTraits>(ch, buf, toRead,
			errorCodePtr);
    }
    static int Refill(ZipChannel *ch, int *errorCodePtr) {
	return MemberReadStored(ch, (char *) ch->buffer, REFILL_SIZE,
		MEMBER_WHY_STORED_END, errorCodePtr);
    }
    static int Readable(ZipChannel *, int *) { return 1; }
    static int IsStored(const ZipChannel *ch) { return ch->method == 0; }
    static int StartDecoder(ZipChannel *ch) { return StartStream(ch); }
    static void StopDecoder(ZipChannel *ch) { StopStream(ch); }
    static void Rewind(ZipChannel *) {}
    static void SeekStored(ZipChannel *, Tcl_WideInt, Tcl_WideInt) {}
    static void Free(ZipChannel *) {}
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
	    archivePath = Tcl_GetString(found->archive->openPath);
	    dataLimit = found->archive->dataLimit;
	}
    }
    if (MemberOpenRefused(interp, pathPtr, entry, mode)) {
	return nullptr;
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
    ch->method = (int) get16(8);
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
