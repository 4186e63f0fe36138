/*
 * tools.h --
 *
 *	The archive tools package: its init procedure, and what the member
 *	writers, the gzip commands, the in-place encipherment and the
 *	inspector share: the option list, the member-writer prologue and
 *	member name, the directory array, the own-filesystem test and the
 *	raw channel reads and writes.
 */

#ifndef CAPSULE_TOOLS_TOOLS_H
#define CAPSULE_TOOLS_TOOLS_H

#include <cstddef>
#include <cstring>
#include <string>
#include <sys/stat.h>	/* Tcl_StatBuf is struct stat */
#include <tcl.h>
#include <zlib.h>

/* Creates the package's commands and provides the names of those that exist. */
int	ArchiveToolsPkgInit(Tcl_Interp *interp);

/* The commands, each a Tcl_ObjCmdProc with no client data. */
Tcl_ObjCmdProc	ArchiveAddStoredObjCmd;
Tcl_ObjCmdProc	ArchiveAddDeflatedObjCmd;
Tcl_ObjCmdProc	ArchiveEncipherObjCmd;
Tcl_ObjCmdProc	ArchiveInfoObjCmd;
Tcl_ObjCmdProc	TarAddObjCmd;
Tcl_ObjCmdProc	ZipAddObjCmd;
Tcl_ObjCmdProc	GzipFileObjCmd;
Tcl_ObjCmdProc	GunzipFileObjCmd;

/* Ends a deflate stream on every path once it is live. */
struct ToolsDeflateStream {
    z_stream strm;
    bool live = false;
    ToolsDeflateStream() { std::memset(&strm, 0, sizeof(strm)); }
    ToolsDeflateStream(const ToolsDeflateStream &) = delete;
    ToolsDeflateStream &operator=(const ToolsDeflateStream &) = delete;
    ~ToolsDeflateStream() {
	if (live) {
	    deflateEnd(&strm);
	}
    }
};

/* Closes a channel on every path unless closed (Close) before. */
struct ToolsChannelGuard {
    Tcl_Channel chan = nullptr;
    ToolsChannelGuard() = default;
    ToolsChannelGuard(const ToolsChannelGuard &) = delete;
    ToolsChannelGuard &operator=(const ToolsChannelGuard &) = delete;
    ~ToolsChannelGuard() {
	if (chan != nullptr) {
	    Tcl_Close(nullptr, chan);
	}
    }
    /* Closes now; returns what Tcl_Close returns. */
    int Close(Tcl_Interp *interp) {
	Tcl_Channel c = chan;
	chan = nullptr;
	return Tcl_Close(interp, c);
    }
};

/* A reference to a Tcl value for the length of a block. */
struct ToolsObjRef {
    Tcl_Obj *obj;
    explicit ToolsObjRef(Tcl_Obj *o) : obj(o) { Tcl_IncrRefCount(obj); }
    ToolsObjRef(const ToolsObjRef &) = delete;
    ToolsObjRef &operator=(const ToolsObjRef &) = delete;
    ~ToolsObjRef() { Tcl_DecrRefCount(obj); }
};

/*
 * Non-zero when the filesystem that claims the path is one of the
 * system's own (its type name matches OWN_FS_TYPE_PATTERN).
 */
int	IsArchiveFsPath(Tcl_Obj *pathPtr);

/*
 * Reads up to count bytes from a channel: through Tcl_Read when
 * throughTcl is set (files without an operating-system handle), else
 * straight from its handle. Returns the number read, 0 at the end of the
 * data, -1 on failure with the error number set (Tcl_GetErrno).
 */
long long	RawChannelRead(Tcl_Channel chan, void *buf, std::size_t count,
		    int throughTcl);
/*
 * Writes all count bytes to the channel's operating-system handle,
 * bypassing Tcl's buffers. Returns count, or -1 with the error number
 * set.
 */
long long	RawChannelWrite(Tcl_Channel chan, const void *buf,
		    std::size_t count);

/* Tcl_GetChannelHandle, leaving no error behind on the channel. */
int	ToolsChannelHandle(Tcl_Channel chan, int direction,
	    ClientData *handlePtr);

/*
 * Readies a channel for raw writes: it must be open for writing, have an
 * operating-system handle that does not force every write to the end,
 * carry no stacked transformation and be seekable (or, with streamOk,
 * need not be). Pending output is flushed and the handle's position set
 * to Tcl's view of it. *positionPtr receives that position, -1 for a
 * channel that cannot seek.
 */
int	ToolsPrepareArchiveChannel(Tcl_Interp *interp, Tcl_Channel chan,
	    int streamOk, Tcl_WideInt *positionPtr);

/* ---- Option lists -------------------------------------------------- */

/* How an option's value is read. */
enum ToolsValueKind {
    TOOLS_VALUE_ANY,		/* consumed, never read */
    TOOLS_VALUE_STRING,
    TOOLS_VALUE_INT,
    TOOLS_VALUE_WIDE,		/* 64-bit integer (times) */
    TOOLS_VALUE_BOOLEAN,
    TOOLS_VALUE_BUFFERSIZE,	/* integer 1 to TOOLS_BUFFER_SIZE_MAX */
    TOOLS_VALUE_LEVEL,		/* integer 1 to 9 */
    TOOLS_VALUE_KEY		/* non-empty byte string */
};

/*
 * One keyword of an option table. A table is a static array ended by an
 * entry whose keyword is NULL (Tcl caches the table's address in the
 * keyword values it looks up).
 */
struct ToolsOption {
    const char *keyword;
    ToolsValueKind kind;
};

enum { TOOLS_MAX_OPTIONS = 16 };

/* The last value given for each keyword of a table, or NULL. */
struct ToolsOptionValues {
    Tcl_Obj *value[TOOLS_MAX_OPTIONS] = {};

    ToolsOptionValues() = default;
    ToolsOptionValues(const ToolsOptionValues &) = delete;
    ToolsOptionValues &operator=(const ToolsOptionValues &) = delete;
    ~ToolsOptionValues();
    void Set(int index, Tcl_Obj *objPtr);
};

/*
 * The table of zip_add, archive_add_stored and archive_add_deflated,
 * and the positions in it.
 */
extern const ToolsOption toolsMemberOptions[];
enum {
    TOOLS_OPT_BUFFERSIZE, TOOLS_OPT_KEEPCLEAR, TOOLS_OPT_LEVEL,
    TOOLS_OPT_SPARE, TOOLS_OPT_MTIME, TOOLS_OPT_NAME, TOOLS_OPT_KEY,
    TOOLS_OPT_SPARE2
};
#define TOOLS_OPT_BIT(index) (1u << (index))

/*
 * Reads dash keywords and their values from objv[0..objc-1], stopping at
 * the first element that does not begin with a dash; *consumedPtr gets
 * the number of elements read. Values of keywords whose bit is not in
 * readMask are consumed without being read. Each value is checked as its
 * kind says when it is read, so a bad value fails even when a later one
 * would replace it.
 */
int	ToolsReadOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	    const ToolsOption *table, unsigned readMask,
	    ToolsOptionValues *values, int *consumedPtr);

/* ---- Member writers ------------------------------------------------ */

/* What the prologue shared by the member writers settles. */
struct ToolsMember {
    Tcl_Obj *arrayArg;		/* first argument: the directory array */
    Tcl_Channel archive;	/* the archive being written */
    Tcl_WideInt position;	/* its position after the flush; -1 when
				 * it cannot seek (TOOLS_STREAM_OK) */
    Tcl_Obj *file;		/* the member's file */
    Tcl_StatBuf stat;
    int throughTcl;		/* read the file through Tcl's channels */
    ToolsOptionValues options;
    std::string name;		/* the final member name (UTF-8) */
};

/* Flags of the prologue. */
enum {
    TOOLS_STRIP_NAME = 1,	/* drop a drive prefix and one leading slash */
    TOOLS_STREAM_OK = 2		/* the archive channel need not seek */
};

/*
 * The prologue: usage, archive channel (readied for raw writes), stat of
 * the file, own-filesystem test, option list, member name (drive prefix
 * and one leading slash dropped with TOOLS_STRIP_NAME).
 */
int	ToolsMemberPrologue(Tcl_Interp *interp, int objc,
	    Tcl_Obj *const objv[], const ToolsOption *table,
	    unsigned readMask, int flags, ToolsMember *member);

/* Drops "X:" before a slash or backslash, then one leading slash. */
std::string	ToolsStripMemberName(const char *name, std::size_t length);

/*
 * Opens the member's file for reading in binary mode. A file that is not
 * a regular file is refused; a channel without an operating-system
 * handle makes member->throughTcl set.
 */
int	ToolsOpenMemberFile(Tcl_Interp *interp, ToolsMember *member,
	    Tcl_Channel *chanPtr);

/* Leaves "head<file>": <POSIX message of the current error number>. */
void	ToolsPosixError(Tcl_Interp *interp, const char *head, Tcl_Obj *what);
/*
 * Leaves the message of a file that cannot be opened: head<path>" cannot
 * be opened: <reason>, the reason that of the current error number when
 * reason is NULL.
 */
void	ToolsOpenFailure(Tcl_Interp *interp, const char *head, Tcl_Obj *path,
	    const char *reason);

/*
 * Appends a value to an element of the directory array named after
 * arrayArg. Returns TCL_ERROR with Tcl's message when the append fails.
 */
/* The name of the directory array for a writer's first argument (a new
 * value with no references). */
Tcl_Obj *	DirectoryArrayName(Tcl_Obj *arrayArg);
int	DirectoryArrayAppend(Tcl_Interp *interp, Tcl_Obj *arrayArg,
	    const char *element, Tcl_Obj *value);

#endif /* CAPSULE_TOOLS_TOOLS_H */
