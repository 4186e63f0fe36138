/*
 * format.h --
 *
 *	The archive format: the 256-byte member record and trailer, numbers
 *	as text, the pause member, finding the trailer and walking the
 *	records. Every reader and writer of the format goes through here:
 *	the mount, the member channel, the inspector, the in-place
 *	encipherment and the member writers.
 */

#ifndef CAPSULE_ARCHIVEFS_FORMAT_H
#define CAPSULE_ARCHIVEFS_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <vector>
#include <tcl.h>

#include "constants.h"

/* One member record, byte for byte as it lies in the file. */
struct ArchiveRecord {
    char tag[4];		/* "FILE" */
    char method[2];		/* 'Z' deflate, 'L' LZMA, else stored */
    char name[128];		/* UTF-8, NUL-padded; 128 bytes = no NUL */
    char size[12];		/* delivered length, text */
    char storedSize[12];	/* stored bytes, text */
    char mtime[12];		/* seconds since the epoch, text */
    char keepClear;		/* 'C': in-place encipherment skips it */
    char enciphered;		/* 'E': stored bytes are RC4-enciphered */
    char dataOffset[12];	/* first stored byte, text (directory layout) */
    char reserved[72];
};

/* The closing record. */
struct ArchiveTrailer {
    char magic[4];		/* ARCHIVE_MAGIC */
    char version[2];		/* second char '2': directory layout */
    char directoryOffset[76];	/* offset of the first record, text */
    char label[64];		/* free text, NUL-padded */
    char reserved[110];
};

static_assert(sizeof(ArchiveRecord) == ARCHIVE_RECORD_SIZE, "record layout");
static_assert(sizeof(ArchiveTrailer) == ARCHIVE_TRAILER_SIZE, "trailer layout");
static_assert(sizeof(((ArchiveRecord *)nullptr)->name) == ARCHIVE_NAME_SIZE, "name field");

/* Member methods as kept in entries. */
enum { ARCHIVE_METHOD_STORED = 0, ARCHIVE_METHOD_DEFLATE = 1, ARCHIVE_METHOD_LZMA = 2 };

/*
 * Numbers as text. ArchiveParseNumber reads at most `width` bytes of the
 * field (it never runs into the next field), with the C library's base
 * detection; no digits give 0, overflow gives UINT64_MAX.
 * ArchiveFormatNumber writes plain decimal, NUL-padded, and returns 0 when
 * the digits (plus a NUL) do not fit the field.
 */
uint64_t	ArchiveParseNumber(const char *field, std::size_t width);
int		ArchiveFormatNumber(char *field, std::size_t width, uint64_t value);

#define ARCHIVE_FIELD_NUMBER(rec, field) \
    ArchiveParseNumber((rec).field, sizeof((rec).field))

/* Block classification and record fields. */
int		ArchiveIsTrailerBlock(const void *block);
int		ArchiveIsRecordBlock(const void *block);
int		ArchiveIsDirectoryLayout(const char version[2]);
std::size_t	ArchiveNameLength(const ArchiveRecord &rec);
int		ArchiveNameIs(const ArchiveRecord &rec, const char *name);
int		ArchiveIsPauseMember(const ArchiveRecord &rec);
int		ArchiveRecordMethod(const ArchiveRecord &rec);

/*
 * Positional reading. Readers of the format see the file through this
 * small table: total size and a read at an offset that returns the
 * number of bytes read (fewer only at the end of the file) or -1.
 */
struct ArchiveSource {
    void *clientData;
    Tcl_WideInt (*sizeProc)(void *clientData);
    long long (*readAtProc)(void *clientData, Tcl_WideInt offset,
	    void *buf, std::size_t len);
};

/* An ArchiveSource over a seekable Tcl channel in binary mode. */
ArchiveSource	ArchiveChannelSource(Tcl_Channel chan);

/*
 * Reading a source in blocks: a read that lies inside the block read
 * last is served from it; any other read shorter than a block reads the
 * block that begins at its offset. Records that lie back to back then
 * cost one read of the source per block instead of one each. The reader
 * must outlive the ArchiveSource that ArchiveBlockSource gives.
 */
struct ArchiveBlockReader {
    ArchiveSource inner;
    std::vector<unsigned char> block;	/* its size is the block size */
    Tcl_WideInt blockStart;		/* file offset of block[0] */
    std::size_t blockLen;		/* bytes of block that are valid */
};

void		ArchiveBlockReaderInit(ArchiveBlockReader *reader,
		    const ArchiveSource &inner, std::size_t blockSize);
ArchiveSource	ArchiveBlockSource(ArchiveBlockReader *reader);

/*
 * The len bytes at offset where they lie in the reader's block (the block
 * that begins at offset is read first when they are not all in it),
 * valid until the next read through the reader; NULL when they cannot all
 * be had there, with *readError 1 after a read error, 0 when the file
 * ends first or len is more than a block.
 */
const unsigned char *ArchiveBlockBytes(ArchiveBlockReader *reader,
		    Tcl_WideInt offset, std::size_t len, int *readError);

/* Result of finding the trailer. */
struct ArchiveTrailerInfo {
    ArchiveTrailer trailer;
    Tcl_WideInt trailerOffset;	/* where its 256 bytes begin */
    Tcl_WideInt fileSize;
    int viaMarker;		/* 1 when found by the marker search */
};

/*
 * Finds the trailer: the last 256 bytes when they begin with the magic,
 * else the first marker in the last 16 KiB. Bytes of a marker-found
 * trailer that lie past the end of the file read as NUL. Returns 1 when
 * found, 0 when the file holds no archive, -1 on a read error.
 */
int		ArchiveFindTrailer(const ArchiveSource &src, ArchiveTrailerInfo *info);

/* One step of the record walk. */
enum ArchiveWalkResult {
    ARCHIVE_WALK_RECORD = 1,	/* *rec and the member fields are filled */
    ARCHIVE_WALK_END = 0,	/* the block at walk->position is the trailer */
    ARCHIVE_WALK_MALFORMED = -1,/* neither record nor trailer, short, or
				 * a record reaching past the file's end */
    ARCHIVE_WALK_IOERROR = -2
};

struct ArchiveWalk {
    ArchiveSource src;
    Tcl_WideInt fileSize;
    Tcl_WideInt position;	/* offset of the next block to read */
    int directoryLayout;
    /* Of the record last returned: */
    Tcl_WideInt recordOffset;
    Tcl_WideInt dataOffset;	/* first stored byte */
    uint64_t size;
    uint64_t storedSize;
};

/*
 * Starts a walk: the first record is at directoryOffset when the 256
 * bytes there begin with "FILE", else at offset 0.
 */
void		ArchiveWalkBegin(ArchiveWalk *walk, const ArchiveSource &src,
		    const ArchiveTrailerInfo &info);
/* Starts (or resumes) a walk at a given offset in the given layout. */
void		ArchiveWalkAt(ArchiveWalk *walk, const ArchiveSource &src,
		    Tcl_WideInt fileSize, Tcl_WideInt position,
		    int directoryLayout);
ArchiveWalkResult ArchiveWalkNext(ArchiveWalk *walk, ArchiveRecord *rec);

#endif /* CAPSULE_ARCHIVEFS_FORMAT_H */
