/*
 * gunzip_fuzz.cpp --
 *
 *	libFuzzer target for gunzip_file over an arbitrary file. The first
 *	byte chooses whether the rest is taken as it is or first gzipped
 *	by zlib as one or two members and then cut and changed (zlib is not
 *	instrumented, so valid streams are rare otherwise):
 *
 *	    bit 0  built: the next three bytes give the fraction kept (255
 *	           keeps all), the position and the mask of a changed byte
 *	    bit 1  with bit 0: two members, the bytes split in the middle
 *	    bit 2  with bit 0: junk bytes after the last member
 *
 *	The command's outcome is checked against what it promises, worked
 *	out with zlib's inflate alone: a file that does not begin with the
 *	gzip magic is copied as it is; otherwise the members are decoded one
 *	after the other, anything after the last one that does not begin
 *	with the magic is ignored, and the command succeeds exactly when
 *	every member ends complete and intact, writing their bytes. A failed
 *	command leaves the input in place and names it in its message.
 */

#include <tcl.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "constants.h"
#include "tests/fuzz/fuzz_util.h"
#include "tools/tools.h"

namespace {

Tcl_Interp *interp;
Tcl_Obj *inPath;
Tcl_Obj *outPath;

constexpr int kGzipBits = 16 + MAX_WBITS;

void
Fail(const char *what)
{
    std::fprintf(stderr, "gunzip_fuzz: %s (%s)\n", what,
	    Tcl_GetStringResult(interp));
    std::abort();
}

void
WriteFile(Tcl_Obj *path, const std::string &bytes)
{
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, path, "wb", 0644);
    if (chan == nullptr) {
	Fail("cannot write the scratch file");
    }
    Tcl_Write(chan, bytes.data(), (int) bytes.size());
    Tcl_Close(nullptr, chan);
}

/* The file's bytes; false when it cannot be opened. */
bool
ReadFile(Tcl_Obj *path, std::string *bytes)
{
    Tcl_Channel chan = Tcl_FSOpenFileChannel(nullptr, path, "rb", 0);
    if (chan == nullptr) {
	return false;
    }
    char buf[65536];
    int n;
    while ((n = Tcl_Read(chan, buf, sizeof(buf))) > 0) {
	bytes->append(buf, (std::size_t) n);
    }
    Tcl_Close(nullptr, chan);
    return true;
}

bool
HasMagic(const std::string &in, std::size_t at)
{
    return in.size() - at >= 2 && (unsigned char) in[at] == 0x1F
	    && (unsigned char) in[at + 1] == 0x8B;
}

/* What gunzip_file must write; false when it must fail. */
bool
Expected(const std::string &in, std::string *out)
{
    if (!HasMagic(in, 0)) {
	*out = in;
	return true;
    }
    std::size_t at = 0;
    while (at < in.size() && HasMagic(in, at)) {
	z_stream zs = {};
	if (inflateInit2(&zs, kGzipBits) != Z_OK) {
	    std::abort();
	}
	zs.next_in = (Bytef *) in.data() + at;
	zs.avail_in = (uInt) (in.size() - at);
	unsigned char chunk[65536];
	int code;
	do {
	    zs.next_out = chunk;
	    zs.avail_out = sizeof(chunk);
	    code = inflate(&zs, Z_NO_FLUSH);
	    out->append((const char *) chunk, sizeof(chunk) - zs.avail_out);
	} while (code == Z_OK);
	at = in.size() - zs.avail_in;
	inflateEnd(&zs);
	if (code != Z_STREAM_END) {
	    return false;
	}
    }
    return true;
}

/* The input file: the bytes as they are, or gzipped and damaged. */
std::string
MakeInput(const uint8_t *data, std::size_t size)
{
    unsigned flags = size > 0 ? data[0] : 0;
    if (!(flags & 1) || size < 4) {
	return std::string((const char *) data, size);
    }
    const char *plain = (const char *) data + 4;
    std::size_t plainSize = size - 4;
    std::string in;
    if (flags & 2) {
	in = FuzzDeflate(plain, plainSize / 2, kGzipBits)
		+ FuzzDeflate(plain + plainSize / 2, plainSize - plainSize / 2,
			kGzipBits);
    } else {
	in = FuzzDeflate(plain, plainSize, kGzipBits);
    }
    if (flags & 4) {
	in += "junk";
    }
    if (data[1] != 255) {
	in.resize(in.size() * data[1] / 255);
    }
    if (data[3] != 0 && !in.empty()) {
	in[data[2] * 7 % in.size()] ^= (char) data[3];
    }
    return in;
}

}  // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***argv)
{
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    ArchiveToolsPkgInit(interp);
    std::string stem = FuzzScratchPath(interp, "gunzip-fuzz");
    inPath = Tcl_NewStringObj((stem + ".gz").c_str(), -1);
    outPath = Tcl_NewStringObj((stem + ".out").c_str(), -1);
    Tcl_IncrRefCount(inPath);
    Tcl_IncrRefCount(outPath);
    std::atexit([] {
	Tcl_FSDeleteFile(inPath);
	Tcl_FSDeleteFile(outPath);
    });
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    std::string in = MakeInput(data, size);
    WriteFile(inPath, in);
    Tcl_FSDeleteFile(outPath);

    Tcl_Obj *objv[] = {Tcl_NewStringObj(CMD_GUNZIP_FILE, -1), inPath,
	    outPath};
    for (Tcl_Obj *o : objv) {
	Tcl_IncrRefCount(o);
    }
    int code = Tcl_EvalObjv(interp, 3, objv, TCL_EVAL_GLOBAL);
    for (Tcl_Obj *o : objv) {
	Tcl_DecrRefCount(o);
    }

    std::string expected, written, kept;
    bool ok = Expected(in, &expected);
    if ((code == TCL_OK) != ok) {
	Fail(ok ? "a sound file was refused" : "a damaged file was accepted");
    }
    if (!ReadFile(inPath, &kept) || kept != in) {
	Fail("the input changed");
    }
    if (code == TCL_OK) {
	if (!ReadFile(outPath, &written) || written != expected) {
	    Fail("the output differs from the members' bytes");
	}
    } else if (std::string(Tcl_GetStringResult(interp)).find(
	    Tcl_GetString(inPath)) == std::string::npos) {
	Fail("the message does not name the input");
    }
    Tcl_ResetResult(interp);
    return 0;
}
