/*
 * zlibcmd.cpp --
 *
 *	The zlibdata command: zlib over whole byte arrays in one call.
 *	Adler-32 and CRC-32 checksums with optional start values, deflate
 *	into the zlib format or into raw deflate data, and inflate of either
 *	into an output buffer that grows until the result fits.
 */

#include <tcl.h>
#include <zlib.h>

#include <climits>
#include <cstdint>

#include "constants.h"
#include "tools/digest.h"

enum {
    ZLIB_WINDOW_BITS = 15,
    ZLIB_MEMORY_LEVEL = 9,
    ZLIB_DEFAULT_OUTPUT = 16384
};

/*
 * Holds one reference to a value for the length of a scope.
 */

struct ObjRef {
    Tcl_Obj *obj;
    explicit ObjRef(Tcl_Obj *o) : obj(o) { Tcl_IncrRefCount(obj); }
    ~ObjRef() { Tcl_DecrRefCount(obj); }
    ObjRef(const ObjRef &) = delete;
    ObjRef &operator=(const ObjRef &) = delete;
};

/*
 *----------------------------------------------------------------------
 *
 * ZlibError --
 *
 *	Reports a zlib failure with the library's text for the code.
 *
 * Results:
 *	TCL_ERROR.
 *
 * Side effects:
 *	Sets the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static int
ZlibError(Tcl_Interp *interp, int code)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(zError(code), -1));
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibSignedChecksum --
 *
 *	Turns a 32-bit checksum into the signed value scripts see: 2^31 and
 *	above come back less 2^32, on every platform whatever its long.
 *
 *----------------------------------------------------------------------
 */

static long
ZlibSignedChecksum(uLong sum)
{
    std::uint32_t value = (std::uint32_t) sum;

    return value >= 0x80000000u ? (long) value - 0x100000000L : (long) value;
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibStartOutput --
 *
 *	Points a fresh stream at the whole input and at an output buffer of
 *	capacity bytes: the byte array of resultObj, resized to it.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets *stream; resizes resultObj.
 *
 *----------------------------------------------------------------------
 */

static void
ZlibStartOutput(z_stream *stream, Tcl_Obj *resultObj,
	const unsigned char *data, int length, int capacity)
{
    *stream = z_stream();
    stream->next_in = const_cast<Bytef *>(data);
    stream->avail_in = (uInt) length;
    stream->next_out = Tcl_SetByteArrayLength(resultObj, capacity);
    stream->avail_out = (uInt) capacity;
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibFinishOutput --
 *
 *	Completes a command once its stream has been ended with endCode:
 *	cuts resultObj to the totalOut bytes written and makes it the
 *	result.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with zlib's text when endCode is not Z_OK.
 *
 * Side effects:
 *	Resizes resultObj; sets the interpreter result.
 *
 *----------------------------------------------------------------------
 */

static int
ZlibFinishOutput(Tcl_Interp *interp, Tcl_Obj *resultObj, int endCode,
	uLong totalOut)
{
    if (endCode != Z_OK) {
	return ZlibError(interp, endCode);
    }
    Tcl_SetByteArrayLength(resultObj, (int) totalOut);
    Tcl_SetObjResult(interp, resultObj);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibCompress --
 *
 *	Deflates the data in one call into a buffer of length + length/1000
 *	+ 12 bytes, in the zlib format (windowBits 15) or raw (-15).
 *
 * Results:
 *	TCL_OK with the compressed byte array as the result, or TCL_ERROR
 *	with zlib's text (Z_BUF_ERROR when the output did not fit).
 *
 *----------------------------------------------------------------------
 */

static int
ZlibCompress(Tcl_Interp *interp, const unsigned char *data, int length,
	int level, int windowBits)
{
    long long capacity = (long long) length + length / 1000 + 12;
    if (capacity > INT_MAX) {
	capacity = INT_MAX;
    }
    Tcl_Obj *resultObj = Tcl_NewObj();
    ObjRef hold(resultObj);
    z_stream stream;

    ZlibStartOutput(&stream, resultObj, data, length, (int) capacity);
    int code = deflateInit2(&stream, level, Z_DEFLATED, windowBits,
	    ZLIB_MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
	return ZlibError(interp, code);
    }
    code = deflate(&stream, Z_FINISH);
    if (code != Z_STREAM_END) {
	deflateEnd(&stream);
	return ZlibError(interp, code == Z_OK ? Z_BUF_ERROR : code);
    }
    code = deflateEnd(&stream);
    return ZlibFinishOutput(interp, resultObj, code, stream.total_out);
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibDecompress --
 *
 *	Inflates the data (zlib format with windowBits 15, raw with -15)
 *	into a buffer of size bytes. Whenever the buffer fills, it is
 *	doubled and inflation continues where it stopped, up to the larger
 *	of ZLIB_OUTPUT_LIMIT and the initial size. Data after the end of the
 *	compressed stream is ignored.
 *
 * Results:
 *	TCL_OK with the decompressed byte array as the result; TCL_ERROR
 *	with zlib's text for invalid data, a needed dictionary or output
 *	beyond the limit (Z_MEM_ERROR), or with the truncation message when
 *	the data ends before its stream does.
 *
 *----------------------------------------------------------------------
 */

static int
ZlibDecompress(Tcl_Interp *interp, const unsigned char *data, int length,
	int size, int windowBits)
{
    const int limit = size > ZLIB_OUTPUT_LIMIT ? size : ZLIB_OUTPUT_LIMIT;
    Tcl_Obj *resultObj = Tcl_NewObj();
    ObjRef hold(resultObj);
    z_stream stream;

    ZlibStartOutput(&stream, resultObj, data, length, size);
    int code = inflateInit2(&stream, windowBits);
    if (code != Z_OK) {
	return ZlibError(interp, code);
    }
    for (;;) {
	code = inflate(&stream, Z_FINISH);
	if (code == Z_STREAM_END) {
	    break;
	}
	if (code != Z_OK && code != Z_BUF_ERROR) {
	    inflateEnd(&stream);
	    return ZlibError(interp, code);
	}
	if (stream.avail_out == 0) {
	    if (size >= limit) {
		inflateEnd(&stream);
		return ZlibError(interp, Z_MEM_ERROR);
	    }
	    int grown = size > limit / 2 ? limit : 2 * size;

	    stream.next_out = Tcl_SetByteArrayLength(resultObj, grown) + size;
	    stream.avail_out = (uInt) (grown - size);
	    size = grown;
	} else if (stream.avail_in == 0) {
	    /* Room left and nothing more to read: the data was cut short. */
	    inflateEnd(&stream);
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(ZLIB_TRUNCATED_MSG, -1));
	    return TCL_ERROR;
	} else if (code == Z_BUF_ERROR) {
	    /* No progress possible although input and room are left. */
	    inflateEnd(&stream);
	    return ZlibError(interp, code);
	}
    }
    code = inflateEnd(&stream);
    return ZlibFinishOutput(interp, resultObj, code, stream.total_out);
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibObjCmd --
 *
 *	The zlibdata command: zlibdata subcommand data ?value?, where the
 *	subcommand is adler32, crc32 (value: start value), compress, deflate
 *	(value: level) or decompress, inflate (value: initial output size).
 *	Words after the fourth are ignored.
 *
 * Results:
 *	A checksum as a signed 32-bit integer, or a byte array; TCL_ERROR
 *	with a message on failure.
 *
 * Side effects:
 *	None beyond the result.
 *
 *----------------------------------------------------------------------
 */

static int
ZlibObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const subcommands[] = {
	"adler32", "compress", "crc32", "decompress", "deflate", "inflate",
	nullptr
    };
    enum {
	ZC_ADLER32, ZC_COMPRESS, ZC_CRC32, ZC_DECOMPRESS, ZC_DEFLATE,
	ZC_INFLATE
    };
    int index;
    long value = 0;

    if (objc < 3) {
	Tcl_WrongNumArgs(interp, 1, objv, ZLIB_USAGE);
	return TCL_ERROR;
    }
    if (Tcl_GetIndexFromObj(interp, objv[1], subcommands, ZLIB_SUBCOMMAND_NOUN,
	    0, &index) != TCL_OK) {
	return TCL_ERROR;
    }
    const bool haveValue = objc > 3;
    if (haveValue && Tcl_GetLongFromObj(interp, objv[3], &value) != TCL_OK) {
	return TCL_ERROR;
    }
    int length = 0;
    const unsigned char *data = Tcl_GetByteArrayFromObj(objv[2], &length);

    switch (index) {
    case ZC_ADLER32:
    case ZC_CRC32: {
	const bool adler = index == ZC_ADLER32;
	/* The start value counts modulo 2^32. */
	uLong start = haveValue ? (uLong) (std::uint32_t) (unsigned long) value
		: adler ? adler32(0, Z_NULL, 0) : crc32(0, Z_NULL, 0);
	uLong sum = adler ? adler32(start, data, (uInt) length)
		: crc32(start, data, (uInt) length);

	Tcl_SetObjResult(interp, Tcl_NewLongObj(ZlibSignedChecksum(sum)));
	return TCL_OK;
    }
    case ZC_COMPRESS:
    case ZC_DEFLATE: {
	/* Check before narrowing, so no long wraps into a valid level. */
	if (haveValue && (value < Z_DEFAULT_COMPRESSION
		|| value > Z_BEST_COMPRESSION)) {
	    return ZlibError(interp, Z_STREAM_ERROR);
	}
	int level = haveValue ? (int) value : Z_DEFAULT_COMPRESSION;
	return ZlibCompress(interp, data, length, level,
		index == ZC_COMPRESS ? ZLIB_WINDOW_BITS : -ZLIB_WINDOW_BITS);
    }
    default: {
	if (haveValue && (value <= 0 || value > INT_MAX)) {
	    Tcl_AppendResult(interp, ZLIB_SIZE_MSG_HEAD, Tcl_GetString(objv[3]),
		    ZLIB_SIZE_MSG_TAIL, (char *) nullptr);
	    return TCL_ERROR;
	}
	int size = haveValue ? (int) value : ZLIB_DEFAULT_OUTPUT;
	return ZlibDecompress(interp, data, length, size,
		index == ZC_DECOMPRESS ? ZLIB_WINDOW_BITS : -ZLIB_WINDOW_BITS);
    }
    }
}

/*
 *----------------------------------------------------------------------
 *
 * ZlibPkgInit --
 *
 *	Creates the zlibdata command and provides the package of the same
 *	name.
 *
 * Results:
 *	TCL_OK, whatever Tcl_PkgProvide returned.
 *
 * Side effects:
 *	Creates a command; provides a package.
 *
 *----------------------------------------------------------------------
 */

int
ZlibPkgInit(Tcl_Interp *interp)
{
    Tcl_CreateObjCommand(interp, ZLIB_PACKAGE_NAME, ZlibObjCmd, nullptr,
	    nullptr);
    Tcl_PkgProvide(interp, ZLIB_PACKAGE_NAME, ZLIB_PACKAGE_VERSION);
    return TCL_OK;
}
