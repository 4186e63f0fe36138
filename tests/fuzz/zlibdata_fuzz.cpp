/*
 * zlibdata_fuzz.cpp --
 *
 *	libFuzzer target for zlibdata decompress and inflate of arbitrary
 *	bytes. The first input byte picks the subcommand, the initial output
 *	size and whether the rest is taken as it is or first compressed and
 *	then cut and corrupted (zlib is not instrumented, so valid streams
 *	are rare otherwise). The command's outcome is checked against zlib
 *	inflating the same data into an unbounded output: the same bytes on
 *	success, and failure exactly where zlib does not reach the end of
 *	the stream.
 */

#include <tcl.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "constants.h"
#include "tests/fuzz/fuzz_util.h"
#include "tools/digest.h"

namespace {

Tcl_Interp *
FuzzInterp()
{
    static Tcl_Interp *interp = [] {
	Tcl_FindExecutable(nullptr);
	Tcl_Interp *created = Tcl_CreateInterp();
	ZlibPkgInit(created);
	return created;
    }();
    return interp;
}

/* Inflates with zlib alone; true when the stream ends within the data. */
bool
ReferenceInflate(const uint8_t *data, size_t size, int windowBits,
	std::string *out)
{
    z_stream stream = {};
    unsigned char chunk[65536];

    if (inflateInit2(&stream, windowBits) != Z_OK) {
	std::abort();
    }
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = (uInt) size;
    int code;
    do {
	stream.next_out = chunk;
	stream.avail_out = sizeof(chunk);
	code = inflate(&stream, Z_NO_FLUSH);
	out->append((const char *) chunk, sizeof(chunk) - stream.avail_out);
    } while (code == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    inflateEnd(&stream);
    return code == Z_STREAM_END;
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
	return 0;
    }
    Tcl_Interp *interp = FuzzInterp();
    const bool raw = data[0] & 1;
    const int initial = 1 + (data[0] >> 2) * 97;
    const int windowBits = raw ? -15 : 15;
    std::string input((const char *) data + 1, size - 1);

    /* Built inputs: 3 more header bytes (keep fraction, offset, xor). */
    if ((data[0] & 2) && size >= 4) {
	input = FuzzDeflate(data + 4, size - 4, windowBits);
	if (data[1] != 255) {
	    input.resize(input.size() * data[1] / 255);
	}
	if (data[3] != 0 && !input.empty()) {
	    input[data[2] % input.size()] ^= (char) data[3];
	}
    }

    Tcl_Obj *objv[4] = {
	Tcl_NewStringObj(ZLIB_PACKAGE_NAME, -1),
	Tcl_NewStringObj(raw ? "inflate" : "decompress", -1),
	Tcl_NewByteArrayObj((const unsigned char *) input.data(),
		(int) input.size()),
	Tcl_NewIntObj(initial),
    };
    for (Tcl_Obj *obj : objv) {
	Tcl_IncrRefCount(obj);
    }
    int code = Tcl_EvalObjv(interp, 4, objv, TCL_EVAL_GLOBAL);

    std::string expected;
    bool ended = ReferenceInflate((const uint8_t *) input.data(), input.size(),
	    windowBits, &expected);
    if ((code == TCL_OK) != ended) {
	std::abort();
    }
    if (code == TCL_OK) {
	int length = 0;
	const unsigned char *bytes =
		Tcl_GetByteArrayFromObj(Tcl_GetObjResult(interp), &length);
	if (std::string((const char *) bytes, (size_t) length) != expected) {
	    std::abort();
	}
    }
    Tcl_ResetResult(interp);
    for (Tcl_Obj *obj : objv) {
	Tcl_DecrRefCount(obj);
    }
    return 0;
}
