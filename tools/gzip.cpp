/*
 * gzip.cpp --
 *
 *	gzip_file and gunzip_file: compress one file into a gzip file and
 *	back, file to file in fixed chunks through zlib's gzip file
 *	interface, deleting the input on request once the work succeeded.
 *
 *	An output that names the input file (by path or as the same file)
 *	is refused before anything is opened, since opening it for writing
 *	would destroy the input. Every failed read, write or close fails
 *	the command, and the input is then kept.
 */

#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "constants.h"
#include "tools/tools.h"

namespace {

/* The keywords of the two commands, in their fixed order. */
const ToolsOption gzipOptions[] = {
    {TOOLS_KW_DELETESOURCE, TOOLS_VALUE_BOOLEAN},
    {TOOLS_KW_LEVEL, TOOLS_VALUE_LEVEL},
    {nullptr, TOOLS_VALUE_ANY},
};
const ToolsOption gunzipOptions[] = {
    {TOOLS_KW_DELETESOURCE, TOOLS_VALUE_BOOLEAN},
    {nullptr, TOOLS_VALUE_ANY},
};
enum { GZIP_OPT_DELETESOURCE, GZIP_OPT_LEVEL };

constexpr int GZIP_DEFAULT_LEVEL = 6;

/* Closes a gzip handle on every path unless handed back. */
struct GzipFile {
    gzFile gz = nullptr;
    GzipFile() = default;
    GzipFile(const GzipFile &) = delete;
    GzipFile &operator=(const GzipFile &) = delete;
    ~GzipFile() {
	if (gz != nullptr) {
	    gzclose(gz);
	}
    }
    int Close() {
	gzFile g = gz;
	gz = nullptr;
	return gzclose(g);
    }
};

/* What the argument words settle. */
struct GzipArgs {
    ToolsOptionValues options;
    Tcl_Obj *input = nullptr;
    Tcl_Obj *output = nullptr;	/* holds a reference */
    int deleteSource = 0;
    int level = GZIP_DEFAULT_LEVEL;

    GzipArgs() = default;
    GzipArgs(const GzipArgs &) = delete;
    GzipArgs &operator=(const GzipArgs &) = delete;
    ~GzipArgs() {
	if (output != nullptr) {
	    Tcl_DecrRefCount(output);
	}
    }
};

}

/*
 *----------------------------------------------------------------------
 *
 * GzipReadArgs --
 *
 *	Reads the options, the input path and the output path of either
 *	command. The default output adds GZIP_SUFFIX to the input
 *	(compress), or drops it when the input ends in it (decompress).
 *
 * Results:
 *	TCL_OK with *args filled, or TCL_ERROR with a message.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
GzipReadArgs(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	int compress, GzipArgs *args)
{
    const char *usage = compress ? GZIP_USAGE : GUNZIP_USAGE;
    int consumed = 0;

    if (objc < 2) {
	Tcl_WrongNumArgs(interp, 1, objv, usage);
	return TCL_ERROR;
    }
    if (ToolsReadOptions(interp, objc - 1, objv + 1,
	    compress ? gzipOptions : gunzipOptions, ~0u, &args->options,
	    &consumed) != TCL_OK) {
	return TCL_ERROR;
    }
    int left = objc - 1 - consumed;
    if (left == 0) {
	Tcl_WrongNumArgs(interp, 1, objv, usage);
	return TCL_ERROR;
    }
    Tcl_Obj *const *opt = args->options.value;
    if (opt[GZIP_OPT_DELETESOURCE] != nullptr) {
	Tcl_GetBooleanFromObj(nullptr, opt[GZIP_OPT_DELETESOURCE],
		&args->deleteSource);
    }
    if (compress && opt[GZIP_OPT_LEVEL] != nullptr) {
	Tcl_GetIntFromObj(nullptr, opt[GZIP_OPT_LEVEL], &args->level);
    }

    args->input = objv[1 + consumed];
    if (left == 2) {
	args->output = objv[2 + consumed];
    } else {
	args->output = Tcl_DuplicateObj(args->input);
	int length = 0;
	const char *path = Tcl_GetStringFromObj(args->output, &length);
	if (compress) {
	    Tcl_AppendToObj(args->output, GZIP_SUFFIX, -1);
	} else if (Tcl_StringCaseMatch(path, GZIP_SUFFIX_PATTERN,
		TCL_MATCH_NOCASE)) {
	    Tcl_SetObjLength(args->output,
		    length - (int) (sizeof(GZIP_SUFFIX) - 1));
	}
    }
    Tcl_IncrRefCount(args->output);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * GzipCheckPaths --
 *
 *	Refuses an output that is the input, by path or as one file under
 *	two names (links), and a path that the gzip file interface cannot
 *	reach because it lies outside the native filesystem.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with a message.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
GzipCheckPaths(Tcl_Interp *interp, GzipArgs *args, int compress)
{
    Tcl_StatBuf inStat, outStat;
    std::memset(&inStat, 0, sizeof(inStat));
    std::memset(&outStat, 0, sizeof(outStat));

    if (Tcl_FSEqualPaths(args->input, args->output)
	    || (Tcl_FSStat(args->input, &inStat) == 0
		&& Tcl_FSStat(args->output, &outStat) == 0
		&& inStat.st_ino != 0 && inStat.st_ino == outStat.st_ino
		&& inStat.st_dev == outStat.st_dev)) {
	ToolsOpenFailure(interp, GZIP_OUTPUT_HEAD, args->output,
		GZIP_SAME_FILE_MSG);
	return TCL_ERROR;
    }
    /* The gzip side: the output of gzip_file, the input of gunzip_file. */
    Tcl_Obj *gzPath = compress ? args->output : args->input;
    if (Tcl_FSGetNativePath(gzPath) == nullptr) {
	ToolsOpenFailure(interp, compress ? GZIP_OUTPUT_HEAD : GZIP_INPUT_HEAD,
		gzPath, GZIP_NOT_NATIVE_MSG);
	return TCL_ERROR;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * GzipOpen --
 *
 *	gzopen on a native path as the operating system spells it (Tcl's
 *	native form of the path: the system encoding, or UTF-16 on Windows).
 *
 *----------------------------------------------------------------------
 */

static gzFile
GzipOpen(Tcl_Obj *path, const char *mode)
{
    const void *native = Tcl_FSGetNativePath(path);

    if (native == nullptr) {
	errno = ENOENT;
	return nullptr;
    }
#ifdef _WIN32
    return gzopen_w((const wchar_t *) native, mode);
#else
    return gzopen((const char *) native, mode);
#endif
}

/*
 *----------------------------------------------------------------------
 *
 * GzipError --
 *
 *	Leaves head<path>": <reason> in the interpreter, the reason being
 *	zlib's text for the gzip handle (without the path zlib puts in
 *	front), or the system's for its error number when zlib reports a
 *	file error.
 *
 *----------------------------------------------------------------------
 */

static void
GzipError(Tcl_Interp *interp, const char *head, Tcl_Obj *path, gzFile gz,
	int code)
{
    int errnum = code;
    const char *text = gz != nullptr ? gzerror(gz, &errnum) : zError(code);

    if (errnum == Z_ERRNO) {
	ToolsPosixError(interp, head, path);
	return;
    }
    /* zlib puts the path given to gzopen and ": " in front of its text. */
    if (gz != nullptr) {
	for (const char *p = text; (p = std::strstr(p, ": ")) != nullptr;
		p += 2) {
	    text = p + 2;
	}
    }
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, head, Tcl_GetString(path), TOOLS_ERROR_SEPARATOR,
	    text, (char *) nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * GzipFileObjCmd --
 *
 *	gzip_file ?-deletesource boolean? ?-level n? input ?output?
 *
 * Results:
 *	A standard Tcl result, empty on success.
 *
 * Side effects:
 *	Writes the gzip file; deletes the input when asked and all went
 *	well.
 *
 *----------------------------------------------------------------------
 */

int
GzipFileObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    GzipArgs args;

    if (GzipReadArgs(interp, objc, objv, 1, &args) != TCL_OK
	    || GzipCheckPaths(interp, &args, 1) != TCL_OK) {
	return TCL_ERROR;
    }

    ToolsChannelGuard in;
    in.chan = Tcl_FSOpenFileChannel(interp, args.input, "r", 0);
    if (in.chan == nullptr) {
	ToolsOpenFailure(interp, GZIP_INPUT_HEAD, args.input, nullptr);
	return TCL_ERROR;
    }
    if (Tcl_SetChannelOption(interp, in.chan, "-translation", "binary")
	    != TCL_OK) {
	return TCL_ERROR;
    }
    /* Files of a virtual filesystem have no handle and are read through Tcl. */
    ClientData handle = nullptr;
    int throughTcl = ToolsChannelHandle(in.chan, TCL_READABLE, &handle)
	    != TCL_OK;

    char mode[] = {'w', 'b', (char) ('0' + args.level), '\0'};
    GzipFile out;
    out.gz = GzipOpen(args.output, mode);
    if (out.gz == nullptr) {
	ToolsOpenFailure(interp, GZIP_OUTPUT_HEAD, args.output, nullptr);
	return TCL_ERROR;
    }

    std::vector<unsigned char> buf(GZIP_CHUNK_SIZE);
    for (;;) {
	long long n = RawChannelRead(in.chan, buf.data(), buf.size(),
		throughTcl);
	if (n < 0) {
	    ToolsPosixError(interp, TOOLS_READ_ERROR_HEAD, args.input);
	    return TCL_ERROR;
	}
	if (n == 0) {
	    break;
	}
	if (gzwrite(out.gz, buf.data(), (unsigned) n) != (int) n) {
	    GzipError(interp, GZIP_WRITE_ERROR_HEAD, args.output, out.gz, 0);
	    return TCL_ERROR;
	}
    }
    in.Close(nullptr);
    int ret = out.Close();
    if (ret != Z_OK) {
	GzipError(interp, GZIP_CLOSE_ERROR_HEAD, args.output, nullptr, ret);
	return TCL_ERROR;
    }
    if (args.deleteSource) {
	Tcl_FSDeleteFile(args.input);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * GunzipFileObjCmd --
 *
 *	gunzip_file ?-deletesource boolean? input ?output?
 *
 *	A file that is not in gzip format is copied as it is (zlib's gzip
 *	reader passes such files through).
 *
 * Results:
 *	A standard Tcl result, empty on success.
 *
 * Side effects:
 *	Writes the output file (created with permissions 0644); deletes the
 *	input when asked and all went well.
 *
 *----------------------------------------------------------------------
 */

int
GunzipFileObjCmd(ClientData, Tcl_Interp *interp, int objc,
	Tcl_Obj *const objv[])
{
    GzipArgs args;

    if (GzipReadArgs(interp, objc, objv, 0, &args) != TCL_OK
	    || GzipCheckPaths(interp, &args, 0) != TCL_OK) {
	return TCL_ERROR;
    }

    GzipFile in;
    in.gz = GzipOpen(args.input, "rb");
    if (in.gz == nullptr) {
	ToolsOpenFailure(interp, GZIP_INPUT_HEAD, args.input, nullptr);
	return TCL_ERROR;
    }
    ToolsChannelGuard out;
    out.chan = Tcl_FSOpenFileChannel(interp, args.output, "w", 0644);
    if (out.chan == nullptr) {
	ToolsOpenFailure(interp, GZIP_OUTPUT_HEAD, args.output, nullptr);
	return TCL_ERROR;
    }
    if (Tcl_SetChannelOption(interp, out.chan, "-translation", "binary")
	    != TCL_OK) {
	return TCL_ERROR;
    }

    std::vector<unsigned char> buf(GZIP_CHUNK_SIZE);
    for (;;) {
	int n = gzread(in.gz, buf.data(), (unsigned) buf.size());
	if (n < 0) {
	    GzipError(interp, GZIP_READ_ERROR_HEAD, args.input, in.gz, 0);
	    return TCL_ERROR;
	}
	if (n == 0) {
	    break;
	}
	if (RawChannelWrite(out.chan, buf.data(), (std::size_t) n) < 0) {
	    ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, args.output);
	    return TCL_ERROR;
	}
    }
    /* A stream cut short reads as its end, with the error kept. */
    int err = Z_OK;
    gzerror(in.gz, &err);
    if (err != Z_OK) {
	GzipError(interp, GZIP_READ_ERROR_HEAD, args.input, in.gz, 0);
	return TCL_ERROR;
    }
    if (out.Close(nullptr) != TCL_OK) {
	ToolsPosixError(interp, TOOLS_WRITE_ERROR_HEAD, args.output);
	return TCL_ERROR;
    }
    int ret = in.Close();
    if (ret != Z_OK) {
	GzipError(interp, GZIP_CLOSE_ERROR_HEAD, args.input, nullptr, ret);
	return TCL_ERROR;
    }
    if (args.deleteSource) {
	Tcl_FSDeleteFile(args.input);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}
