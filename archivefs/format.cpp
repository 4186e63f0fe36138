/*
 * format.cpp --
 *
 *	Reading and writing the archive format: numbers as text, the block
 *	tests, finding the trailer and walking the member records. All
 *	offsets and sizes are 64-bit; every read is checked, and a record
 *	whose data would reach past the end of the file makes the archive
 *	malformed instead of sending a reader beyond it.
 */

#include "archivefs/format.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

/*
 *----------------------------------------------------------------------
 *
 * ArchiveParseNumber --
 *
 *	Parses a number field: at most `width` bytes, ended by the first NUL
 *	inside the field, with base detection (0x hexadecimal, a leading 0
 *	octal, else decimal) after leading blanks.
 *
 * Results:
 *	The value; 0 when the field holds no digits; UINT64_MAX when the
 *	value does not fit 64 bits.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

uint64_t
ArchiveParseNumber(const char *field, std::size_t width)
{
    /*
     * Plain decimal, as the writers write it, is read here at once; up
     * to 19 digits cannot overflow. Anything else goes to strtoull.
     */
    if (width > 0 && field[0] >= '1' && field[0] <= '9') {
	uint64_t value = 0;
	std::size_t i = 0;
	while (i < width && i < 19 && field[i] >= '0' && field[i] <= '9') {
	    value = value * 10 + (uint64_t) (field[i] - '0');
	    i++;
	}
	if (i == width || i < 19) {
	    return value;
	}
    }

    char copy[128];

    if (width >= sizeof(copy)) {
	width = sizeof(copy) - 1;
    }
    std::size_t n = 0;
    while (n < width && field[n] != '\0') {
	copy[n] = field[n];
	n++;
    }
    copy[n] = '\0';

    errno = 0;
    unsigned long long value = std::strtoull(copy, nullptr, 0);
    if (errno == ERANGE) {
	return UINT64_MAX;
    }
    return value;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFormatNumber --
 *
 *	Writes a value into a number field as plain decimal, NUL-padded.
 *
 * Results:
 *	1 on success; 0 when the digits and a terminating NUL do not fit.
 *
 * Side effects:
 *	Overwrites the field on success.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveFormatNumber(char *field, std::size_t width, uint64_t value)
{
    char digits[32];
    int len = std::snprintf(digits, sizeof(digits), "%llu",
	    (unsigned long long) value);

    if (len < 0 || (std::size_t) len + 1 > width) {
	return 0;
    }
    std::memset(field, 0, width);
    std::memcpy(field, digits, (std::size_t) len);
    return 1;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveIsTrailerBlock, ArchiveIsRecordBlock, ArchiveIsDirectoryLayout --
 *
 *	Classify a 256-byte block and a trailer's version characters.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveIsTrailerBlock(const void *block)
{
    return std::memcmp(block, ARCHIVE_MAGIC, ARCHIVE_MAGIC_LEN) == 0;
}

int
ArchiveIsRecordBlock(const void *block)
{
    return std::memcmp(block, ARCHIVE_RECORD_TAG, 4) == 0;
}

int
ArchiveIsDirectoryLayout(const char version[2])
{
    return version[1] == '2';
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveNameLength, ArchiveNameIs, ArchiveIsPauseMember --
 *
 *	The member name of a record: the bytes up to the first NUL, at most
 *	the whole 128-byte field. A record "is" a name only when the field
 *	holds exactly that name followed by a NUL.
 *
 *----------------------------------------------------------------------
 */

std::size_t
ArchiveNameLength(const ArchiveRecord &rec)
{
    const void *nul = std::memchr(rec.name, '\0', sizeof(rec.name));
    return nul ? (std::size_t) ((const char *) nul - rec.name) : sizeof(rec.name);
}

int
ArchiveNameIs(const ArchiveRecord &rec, const char *name)
{
    std::size_t len = std::strlen(name);
    return len < sizeof(rec.name) && std::memcmp(rec.name, name, len) == 0
	    && rec.name[len] == '\0';
}

int
ArchiveIsPauseMember(const ArchiveRecord &rec)
{
    return ArchiveNameIs(rec, PAUSE_MEMBER_NAME);
}

int
ArchiveRecordMethod(const ArchiveRecord &rec)
{
    switch (rec.method[0]) {
    case 'Z':
	return ARCHIVE_METHOD_DEFLATE;
    case 'L':
	return ARCHIVE_METHOD_LZMA;
    default:
	return ARCHIVE_METHOD_STORED;
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveChannelSource --
 *
 *	An ArchiveSource that reads a seekable binary Tcl channel. Each read
 *	seeks first, so readers never depend on the channel's position.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
ChannelSourceSize(void *clientData)
{
    return Tcl_Seek((Tcl_Channel) clientData, 0, SEEK_END);
}

static long long
ChannelSourceReadAt(void *clientData, Tcl_WideInt offset, void *buf,
	std::size_t len)
{
    Tcl_Channel chan = (Tcl_Channel) clientData;

    if (offset < 0 || Tcl_Seek(chan, offset, SEEK_SET) < 0) {
	return -1;
    }
    std::size_t got = 0;
    while (got < len) {
	std::size_t want = len - got;
	if (want > INT_MAX) {
	    want = INT_MAX;
	}
	int n = Tcl_Read(chan, (char *) buf + got, (int) want);
	if (n < 0) {
	    return -1;
	}
	if (n == 0) {
	    break;
	}
	got += (std::size_t) n;
    }
    return (long long) got;
}

ArchiveSource
ArchiveChannelSource(Tcl_Channel chan)
{
    ArchiveSource src;
    src.clientData = chan;
    src.sizeProc = ChannelSourceSize;
    src.readAtProc = ChannelSourceReadAt;
    return src;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveBlockReaderInit, ArchiveBlockSource, ArchiveBlockBytes --
 *
 *	A source that reads another in blocks of a fixed size. A read lying
 *	wholly inside the last block is copied from it; a read of more than
 *	a block goes to the inner source unbuffered; any other read first
 *	reads the block that begins at its offset (shorter at the end of the
 *	file). ArchiveBlockBytes lends the bytes where they lie in the
 *	block.
 *
 *----------------------------------------------------------------------
 */

static Tcl_WideInt
BlockSourceSize(void *clientData)
{
    ArchiveBlockReader *r = (ArchiveBlockReader *) clientData;
    return r->inner.sizeProc(r->inner.clientData);
}

const unsigned char *
ArchiveBlockBytes(ArchiveBlockReader *r, Tcl_WideInt offset, std::size_t len,
	int *readError)
{
    *readError = 0;
    if (len > r->block.size()) {
	return nullptr;
    }
    if (offset < r->blockStart || r->blockLen < len
	    || (uint64_t) (offset - r->blockStart) > r->blockLen - len) {
	r->blockLen = 0;
	long long n = r->inner.readAtProc(r->inner.clientData, offset,
		r->block.data(), r->block.size());
	if (n < 0) {
	    *readError = 1;
	    return nullptr;
	}
	r->blockStart = offset;
	r->blockLen = (std::size_t) n;
	if (r->blockLen < len) {
	    return nullptr;
	}
    }
    return r->block.data() + (offset - r->blockStart);
}

static long long
BlockSourceReadAt(void *clientData, Tcl_WideInt offset, void *buf,
	std::size_t len)
{
    ArchiveBlockReader *r = (ArchiveBlockReader *) clientData;
    int readError;
    const unsigned char *bytes = ArchiveBlockBytes(r, offset, len, &readError);

    if (bytes != nullptr) {
	std::memcpy(buf, bytes, len);
	return (long long) len;
    }
    if (readError) {
	return -1;
    }
    if (len > r->block.size()) {
	return r->inner.readAtProc(r->inner.clientData, offset, buf, len);
    }
    /* The file ends inside the block just read at offset. */
    std::memcpy(buf, r->block.data(), r->blockLen);
    return (long long) r->blockLen;
}

void
ArchiveBlockReaderInit(ArchiveBlockReader *reader, const ArchiveSource &inner,
	std::size_t blockSize)
{
    reader->inner = inner;
    reader->block.assign(blockSize, 0);
    reader->blockStart = 0;
    reader->blockLen = 0;
}

ArchiveSource
ArchiveBlockSource(ArchiveBlockReader *reader)
{
    ArchiveSource src;
    src.clientData = reader;
    src.sizeProc = BlockSourceSize;
    src.readAtProc = BlockSourceReadAt;
    return src;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveFindTrailer --
 *
 *	Finds the trailer: the last 256 bytes when they begin with the
 *	magic; otherwise the first position in the last 16 KiB at which the
 *	whole marker lies. A file shorter than 256 bytes has no trailer; a
 *	file shorter than 16 KiB whose last block is not a trailer has no
 *	archive. A trailer found through a marker near the end of the file
 *	is read from the file again; bytes beyond the end read as NUL.
 *
 * Results:
 *	1 (found, *info filled), 0 (no archive) or -1 (read error).
 *
 * Side effects:
 *	Reads the source.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveFindTrailer(const ArchiveSource &src, ArchiveTrailerInfo *info)
{
    std::memset(info, 0, sizeof(*info));
    Tcl_WideInt size = src.sizeProc(src.clientData);
    if (size < 0) {
	return -1;
    }
    info->fileSize = size;
    if (size < (Tcl_WideInt) ARCHIVE_TRAILER_SIZE) {
	return 0;
    }

    long long n = src.readAtProc(src.clientData,
	    size - (Tcl_WideInt) ARCHIVE_TRAILER_SIZE, &info->trailer,
	    ARCHIVE_TRAILER_SIZE);
    if (n != (long long) ARCHIVE_TRAILER_SIZE) {
	return -1;
    }
    if (ArchiveIsTrailerBlock(&info->trailer)) {
	info->trailerOffset = size - (Tcl_WideInt) ARCHIVE_TRAILER_SIZE;
	return 1;
    }
    if (size < (Tcl_WideInt) ARCHIVE_MARKER_WINDOW) {
	return 0;
    }

    std::vector<unsigned char> window(ARCHIVE_MARKER_WINDOW);
    Tcl_WideInt windowStart = size - (Tcl_WideInt) ARCHIVE_MARKER_WINDOW;
    n = src.readAtProc(src.clientData, windowStart, window.data(),
	    window.size());
    if (n != (long long) window.size()) {
	return -1;
    }
    for (std::size_t pos = 0; pos + ARCHIVE_MARKER_LEN <= window.size(); pos++) {
	if (window[pos] != (unsigned char) ARCHIVE_MARKER[0]
		|| std::memcmp(&window[pos], ARCHIVE_MARKER,
			ARCHIVE_MARKER_LEN) != 0) {
	    continue;
	}
	std::memset(&info->trailer, 0, sizeof(info->trailer));
	std::size_t avail = window.size() - pos;
	if (avail > ARCHIVE_TRAILER_SIZE) {
	    avail = ARCHIVE_TRAILER_SIZE;
	}
	std::memcpy(&info->trailer, &window[pos], avail);
	info->trailerOffset = windowStart + (Tcl_WideInt) pos;
	info->viaMarker = 1;
	return 1;
    }
    return 0;
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveWalkBegin, ArchiveWalkAt --
 *
 *	Start a record walk. ArchiveWalkBegin finds the first record: at the
 *	trailer's directory offset when a whole record lies there, else at
 *	offset 0 (an archive that is a file of its own). ArchiveWalkAt
 *	starts at a known block, e.g. to resume a paused mount.
 *
 *----------------------------------------------------------------------
 */

void
ArchiveWalkAt(ArchiveWalk *walk, const ArchiveSource &src,
	Tcl_WideInt fileSize, Tcl_WideInt position, int directoryLayout)
{
    std::memset(walk, 0, sizeof(*walk));
    walk->src = src;
    walk->fileSize = fileSize;
    walk->position = position;
    walk->directoryLayout = directoryLayout;
}

void
ArchiveWalkBegin(ArchiveWalk *walk, const ArchiveSource &src,
	const ArchiveTrailerInfo &info)
{
    uint64_t dirOffset = ARCHIVE_FIELD_NUMBER(info.trailer, directoryOffset);
    Tcl_WideInt start = 0;

    if (info.fileSize >= (Tcl_WideInt) ARCHIVE_RECORD_SIZE
	    && dirOffset <= (uint64_t) (info.fileSize
		    - (Tcl_WideInt) ARCHIVE_RECORD_SIZE)) {
	char block[ARCHIVE_RECORD_SIZE];
	long long n = src.readAtProc(src.clientData, (Tcl_WideInt) dirOffset,
		block, sizeof(block));
	if (n == (long long) sizeof(block) && ArchiveIsRecordBlock(block)) {
	    start = (Tcl_WideInt) dirOffset;
	}
    }
    ArchiveWalkAt(walk, src, info.fileSize, start,
	    ArchiveIsDirectoryLayout(info.trailer.version));
}

/*
 *----------------------------------------------------------------------
 *
 * ArchiveWalkNext --
 *
 *	Reads the block at the walk's position. A record fills *rec and the
 *	walk's member fields (data offset: right after the record in the
 *	inline layout, its dataOffset field in the directory layout) and
 *	moves the position to the next block. A record whose stored data or
 *	delivered size cannot be right (data beyond the end of the file, a
 *	size beyond 63 bits) makes the archive malformed.
 *
 * Results:
 *	ARCHIVE_WALK_RECORD, ARCHIVE_WALK_END (the position is left at the
 *	trailer), ARCHIVE_WALK_MALFORMED or ARCHIVE_WALK_IOERROR.
 *
 * Side effects:
 *	Reads the source; advances the walk.
 *
 *----------------------------------------------------------------------
 */

ArchiveWalkResult
ArchiveWalkNext(ArchiveWalk *walk, ArchiveRecord *rec)
{
    const Tcl_WideInt blockSize = (Tcl_WideInt) ARCHIVE_RECORD_SIZE;

    if (walk->position < 0 || walk->position > walk->fileSize - blockSize) {
	return ARCHIVE_WALK_MALFORMED;
    }
    long long n = walk->src.readAtProc(walk->src.clientData, walk->position,
	    rec, sizeof(*rec));
    if (n < 0) {
	return ARCHIVE_WALK_IOERROR;
    }
    if (n != (long long) sizeof(*rec)) {
	return ARCHIVE_WALK_MALFORMED;
    }
    if (ArchiveIsTrailerBlock(rec)) {
	return ARCHIVE_WALK_END;
    }
    if (!ArchiveIsRecordBlock(rec)) {
	return ARCHIVE_WALK_MALFORMED;
    }

    uint64_t size = ARCHIVE_FIELD_NUMBER(*rec, size);
    uint64_t storedSize = ARCHIVE_FIELD_NUMBER(*rec, storedSize);
    uint64_t dataOffset = walk->directoryLayout
	    ? ARCHIVE_FIELD_NUMBER(*rec, dataOffset)
	    : (uint64_t) (walk->position + blockSize);
    uint64_t fileSize = (uint64_t) walk->fileSize;

    if (size > (uint64_t) INT64_MAX || storedSize > fileSize
	    || dataOffset > fileSize - storedSize) {
	return ARCHIVE_WALK_MALFORMED;
    }
    walk->recordOffset = walk->position;
    walk->dataOffset = (Tcl_WideInt) dataOffset;
    walk->size = size;
    walk->storedSize = storedSize;
    walk->position = walk->directoryLayout
	    ? walk->position + blockSize
	    : (Tcl_WideInt) (dataOffset + storedSize);
    return ARCHIVE_WALK_RECORD;
}
