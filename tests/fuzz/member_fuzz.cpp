/*
 * member_fuzz.cpp --
 *
 *	libFuzzer target for the member channels: an archive is mounted and
 *	every member of it opened and read through Tcl's channel layer, then
 *	read again after seeks. The first byte chooses:
 *
 *	    bit 0  set the archive key (else leave it cleared)
 *	    bit 1  also mount every member as an archive of its own and
 *	           read its members (a nested archive read through a
 *	           member channel)
 *	    bit 2  one-byte driver buffers (else 4096 bytes)
 *	    bit 7  structured input: the rest describes members (method,
 *	           encipherment, bytes) from which a well-formed archive is
 *	           built with zlib, liblzma and RC4, then one byte of it may
 *	           be changed; otherwise the rest is the archive file itself
 *
 *	Checks: no read delivers more than the member's size, a member read
 *	to its end delivers exactly its size, and reading again from the
 *	start gives the same bytes (a failure never turns into data). The
 *	sanitizers and the leak check do the rest.
 */

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archivefs/archivefs.h"
#include "archivefs/format.h"
#include "archivefs/mount.h"
#include "archivefs/rc4.h"
#include "constants.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

Tcl_Interp *interp;
std::string archivePath;

const char kMount[] = "/fz";
const char kNested[] = "/fzn";
const char kKey[] = "fz";
/* Members are read up to this many bytes; larger ones are skipped whole
 * when LZMA (whose dictionary grows with the recorded size). */
constexpr Tcl_WideInt kReadLimit = 4 << 20;
constexpr Tcl_WideInt kLzmaSizeLimit = 64 << 20;

void
Eval(const char *script)
{
    Tcl_Eval(interp, script);
    Tcl_ResetResult(interp);
}

/* Writes the bytes to the archive file through Tcl. */
void
WriteArchive(const std::vector<unsigned char> &bytes)
{
    Tcl_Channel chan = Tcl_OpenFileChannel(nullptr, archivePath.c_str(),
	    "wb", 0600);
    FuzzCheck(chan != nullptr, "cannot write the archive file");
    Tcl_Write(chan, (const char *) bytes.data(), (int) bytes.size());
    Tcl_Close(nullptr, chan);
}

std::vector<unsigned char>
ToBytes(const std::string &s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

/* The member framing: properties, dictionary size, stream (no size). */
std::vector<unsigned char>
LzmaCompress(const unsigned char *data, std::size_t len)
{
    lzma_options_lzma opts;
    lzma_lzma_preset(&opts, 0);
    opts.dict_size = 4096;
    lzma_stream ls = LZMA_STREAM_INIT;
    FuzzCheck(lzma_alone_encoder(&ls, &opts) == LZMA_OK, "lzma encoder");
    std::vector<unsigned char> out(len + len / 2 + 1024);
    ls.next_in = data;
    ls.avail_in = len;
    ls.next_out = out.data();
    ls.avail_out = out.size();
    FuzzCheck(lzma_code(&ls, LZMA_FINISH) == LZMA_STREAM_END, "lzma encode");
    out.resize(ls.total_out);
    lzma_end(&ls);
    out.erase(out.begin() + 5, out.begin() + 13);
    return out;
}

/*
 * Structured input: members of 4 header bytes (method, flags, length
 * low, length high) and their bytes, at most 8; then one byte of the
 * built archive may be changed (the last three input bytes: a flag and a
 * position).
 */
std::vector<unsigned char>
BuildArchive(const uint8_t *data, std::size_t size)
{
    std::vector<unsigned char> out;
    std::size_t pos = 0;
    for (int n = 0; n < 8 && pos + 4 <= size; n++) {
	int method = data[pos] % 3;
	bool enciphered = data[pos + 1] & 1;
	bool lieAboutSize = data[pos + 1] & 2;
	std::size_t len = data[pos + 2] | (data[pos + 3] << 8);
	pos += 4;
	len = len < size - pos ? len : size - pos;
	const unsigned char *bytes = data + pos;
	pos += len;
	std::vector<unsigned char> stored = method == ARCHIVE_METHOD_DEFLATE
		? ToBytes(FuzzDeflate(bytes, len, -MAX_WBITS))
		: method == ARCHIVE_METHOD_LZMA ? LzmaCompress(bytes, len)
		: std::vector<unsigned char>(bytes, bytes + len);
	if (enciphered) {
	    Rc4State rc4;
	    Rc4InitBytes((const unsigned char *) kKey, sizeof(kKey) - 1, &rc4);
	    Rc4Crypt(&rc4, stored.data(), (long long) stored.size());
	}
	ArchiveRecord rec;
	std::memset(&rec, 0, sizeof(rec));
	std::memcpy(rec.tag, ARCHIVE_RECORD_TAG, 4);
	rec.method[0] = method == ARCHIVE_METHOD_DEFLATE ? 'Z'
		: method == ARCHIVE_METHOD_LZMA ? 'L' : '0';
	std::snprintf(rec.name, sizeof(rec.name), "m%d", n);
	ArchiveFormatNumber(rec.size, sizeof(rec.size),
		lieAboutSize ? len + 1 + data[pos - 1] : len);
	ArchiveFormatNumber(rec.storedSize, sizeof(rec.storedSize),
		stored.size());
	rec.enciphered = enciphered ? 'E' : 0;
	const unsigned char *r = (const unsigned char *) &rec;
	out.insert(out.end(), r, r + sizeof(rec));
	out.insert(out.end(), stored.begin(), stored.end());
    }
    ArchiveTrailer trailer;
    std::memset(&trailer, 0, sizeof(trailer));
    std::memcpy(trailer.magic, ARCHIVE_MAGIC, ARCHIVE_MAGIC_LEN);
    std::memcpy(trailer.version, ARCHIVE_VERSION_INLINE, 2);
    ArchiveFormatNumber(trailer.directoryOffset,
	    sizeof(trailer.directoryOffset), 0);
    const unsigned char *t = (const unsigned char *) &trailer;
    out.insert(out.end(), t, t + sizeof(trailer));
    if (size >= 3 && (data[size - 3] & 1)) {
	std::size_t at = (data[size - 2] | (data[size - 1] << 8)) % out.size();
	out[at] ^= data[size - 3] | 1;
    }
    return out;
}

/* Reads up to limit bytes of a channel; -1 when a read failed. */
Tcl_WideInt
ReadAll(Tcl_Channel chan, Tcl_WideInt limit, std::string *out)
{
    char buf[65536];
    while ((Tcl_WideInt) out->size() < limit) {
	int n = Tcl_Read(chan, buf, sizeof(buf));
	if (n < 0) {
	    return -1;
	}
	if (n == 0) {
	    break;
	}
	out->append(buf, (std::size_t) n);
    }
    return (Tcl_WideInt) out->size();
}

/* Opens, reads and re-reads one member. */
void
ReadMember(const std::string &path, Tcl_WideInt size, int method,
	int smallBuffers)
{
    if (method == ARCHIVE_METHOD_LZMA && size > kLzmaSizeLimit) {
	return;
    }
    Tcl_Obj *pathObj = Tcl_NewStringObj(path.c_str(), -1);
    Tcl_IncrRefCount(pathObj);
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, pathObj, "r", 0);
    Tcl_DecrRefCount(pathObj);
    Tcl_ResetResult(interp);
    if (chan == nullptr) {
	return;
    }
    Tcl_SetChannelOption(nullptr, chan, "-translation", "binary");
    Tcl_SetChannelOption(nullptr, chan, "-buffersize",
	    smallBuffers ? "1" : "4096");
    Tcl_WideInt limit = smallBuffers ? 4096 : kReadLimit;

    std::string first;
    Tcl_WideInt got = ReadAll(chan, limit, &first);
    FuzzCheck((Tcl_WideInt) first.size() <= size,
	    "read beyond the member's size");
    if (got >= 0 && got < limit) {
	FuzzCheck(got == size,
		"member ended before its size without an error");
    }

    if (Tcl_Seek(chan, 0, SEEK_SET) == 0) {
	std::string again;
	ReadAll(chan, (Tcl_WideInt) first.size(), &again);
	FuzzCheck(again.size() >= first.size() || got < 0,
		"a second read delivered less than the first");
	FuzzCheck(again.compare(0, first.size(), first, 0,
		std::min(first.size(), again.size())) == 0,
		"a second read delivered other bytes");
    }
    if (size > 0 && Tcl_Seek(chan, size / 2, SEEK_SET) == size / 2) {
	std::string tail;
	ReadAll(chan, 64, &tail);
	std::size_t mid = (std::size_t) (size / 2);
	if (mid < first.size()) {
	    std::size_t n = std::min(tail.size(), first.size() - mid);
	    FuzzCheck(first.compare(mid, n, tail, 0, n) == 0,
		    "bytes after a seek differ");
	}
    }
    FuzzCheck(Tcl_Seek(chan, size + 1, SEEK_SET) == -1, "seek beyond the end");
    FuzzCheck(Tcl_Seek(chan, -1, SEEK_SET) == -1, "seek before the start");
    Tcl_Close(nullptr, chan);
}

struct Member {
    std::string path;
    Tcl_WideInt size;
    int method;
};

/* The members of the mounts under a mount point, by lookup key. */
std::vector<Member>
MembersUnder(const char *mountPoint)
{
    std::vector<Member> members;
    std::string prefix = std::string(mountPoint) + "/";
    Tcl_HashSearch search;
    for (Tcl_HashEntry *h = Tcl_FirstHashEntry(&archiveFileTable, &search);
	    h != nullptr; h = Tcl_NextHashEntry(&search)) {
	ArchiveEntry *e = (ArchiveEntry *) Tcl_GetHashValue(h);
	std::string key = (const char *) Tcl_GetHashKey(&archiveFileTable, h);
	if (!e->isDirectory && key.rfind(prefix, 0) == 0) {
	    members.push_back({key, e->size, e->method});
	}
    }
    return members;
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***argv)
{
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    ArchiveFsPkgInit(interp);
    archivePath = FuzzScratchPath(interp, "member-fuzz");
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1) {
	return 0;
    }
    unsigned flags = data[0];
    WriteArchive((flags & 0x80) ? BuildArchive(data + 1, size - 1)
	    : std::vector<unsigned char>(data + 1, data + size));
    Eval((flags & 1) ? "archive_key fz" : "archive_key {}");

    /* A mount whose resume failed keeps its members: they are read too. */
    bool mounted, nested;
    FuzzMountFully(interp, archivePath.c_str(), kMount, &mounted);
    if (mounted) {
	for (const Member &m : MembersUnder(kMount)) {
	    ReadMember(m.path, m.size, m.method, flags & 4);
	    if (flags & 2) {
		FuzzMountFully(interp, m.path.c_str(), kNested, &nested);
		if (nested) {
		    for (const Member &n : MembersUnder(kNested)) {
			ReadMember(n.path, n.size, n.method, flags & 4);
		    }
		    FuzzCheck(ArchiveUnmount(nullptr, kNested) == TCL_OK,
			    "unmount of the nested mount");
		}
	    }
	}
	FuzzCheck(ArchiveUnmount(nullptr, kMount) == TCL_OK, "unmount");
    }
    FuzzCheck(archiveFileTable.numEntries == 0, "entries left after unmount");
    FuzzCheck(archiveMountTable.numEntries == 0, "mounts left after unmount");
    Eval("archive_key {}");
    return 0;
}
