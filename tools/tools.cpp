/*
 * tools.cpp --
 *
 *	The archive tools package: its init procedure and the pieces its
 *	member writers share: the option list, the prologue and member-name
 *	rule, the directory array, the own-filesystem test and the raw
 *	channel reads and writes. Member data moves between operating-system
 *	handles without Tcl's buffers, so the archive channel is checked and
 *	flushed before any raw write, and every failure of a read or a write
 *	is reported instead of being taken for the end of the data.
 */

#include "tools/tools.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>

#include "archivefs/rc4.h"
#include "constants.h"
#include "platform/platform.h"
#include "tools/digest.h"

/*
 * The keyword table shared by zip_add and the own-format writers, in the
 * fixed order of its positions (TOOLS_OPT_*). The kinds are those of the
 * writer that reads most of them; each writer says by its read mask which
 * values it reads.
 */
const ToolsOption toolsMemberOptions[] = {
    {TOOLS_KW_BUFFERSIZE, TOOLS_VALUE_BUFFERSIZE},
    {TOOLS_KW_KEEPCLEAR, TOOLS_VALUE_BOOLEAN},
    {TOOLS_KW_LEVEL, TOOLS_VALUE_LEVEL},
    {TOOLS_KW_SPARE, TOOLS_VALUE_ANY},
    {TOOLS_KW_MTIME, TOOLS_VALUE_WIDE},
    {TOOLS_KW_NAME, TOOLS_VALUE_STRING},
    {TOOLS_KW_KEY, TOOLS_VALUE_KEY},
    {TOOLS_KW_SPARE2, TOOLS_VALUE_ANY},
    {nullptr, TOOLS_VALUE_ANY},
};

using ObjRef = ToolsObjRef;

/*
 *----------------------------------------------------------------------
 *
 * ArchiveToolsPkgInit --
 *
 *	Initialises the archive tools package in an interpreter: the MD5
 *	and SHA-1 commands, then the member writers, the encipherment and
 *	inspector commands and the gzip commands, providing the package
 *	names as it goes.
 *
 * Results:
 *	TCL_OK always; failures of the parts are not looked at.
 *
 * Side effects:
 *	Creates commands (replacing any of the same names), replaces the
 *	process-wide SHA-1 context table, provides the packages whose
 *	commands exist.
 *
 *----------------------------------------------------------------------
 */

int
ArchiveToolsPkgInit(Tcl_Interp *interp)
{
    Md5CmdInit(interp);
    Sha1CmdInit(interp);

    Tcl_CreateObjCommand(interp, CMD_TAR_ADD, TarAddObjCmd, nullptr, nullptr);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_TAR, TOOLS_PACKAGE_VERSION);
    Tcl_CreateObjCommand(interp, CMD_ZIP_ADD, ZipAddObjCmd, nullptr, nullptr);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_ZIP, TOOLS_PACKAGE_VERSION);

    Tcl_CreateObjCommand(interp, CMD_ARCHIVE_INFO, ArchiveInfoObjCmd,
	    nullptr, nullptr);
    Tcl_CreateObjCommand(interp, CMD_ARCHIVE_ENCIPHER, ArchiveEncipherObjCmd,
	    nullptr, nullptr);
    Tcl_CreateObjCommand(interp, CMD_ARCHIVE_ADD_STORED,
	    ArchiveAddStoredObjCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, CMD_ARCHIVE_ADD_DEFLATED,
	    ArchiveAddDeflatedObjCmd, nullptr, nullptr);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_ARCHIVE, TOOLS_PACKAGE_VERSION);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_ARCHIVE2, TOOLS_PACKAGE_VERSION);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_ARCHIVE3, TOOLS_PACKAGE_VERSION);

    Tcl_CreateObjCommand(interp, CMD_GZIP_FILE, GzipFileObjCmd, nullptr,
	    nullptr);
    Tcl_CreateObjCommand(interp, CMD_GUNZIP_FILE, GunzipFileObjCmd, nullptr,
	    nullptr);
    Tcl_PkgProvide(interp, TOOLS_PACKAGE_GZIP, TOOLS_PACKAGE_VERSION);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * IsArchiveFsPath --
 *
 *	Tells whether the filesystem that claims a path is one of the
 *	system's own, by matching its type name against OWN_FS_TYPE_PATTERN
 *	without regard to case.
 *
 * Results:
 *	1 for the system's own filesystems; 0 for any other, and when no
 *	filesystem claims the path.
 *
 * Side effects:
 *	May give the value a path representation.
 *
 *----------------------------------------------------------------------
 */

int
IsArchiveFsPath(Tcl_Obj *pathPtr)
{
    Tcl_Obj *info = Tcl_FSFileSystemInfo(pathPtr);
    Tcl_Obj *typeName = nullptr;
    int result = 0;

    if (info == nullptr) {
	return 0;
    }
    ObjRef hold(info);
    if (Tcl_ListObjIndex(nullptr, info, 0, &typeName) == TCL_OK
	    && typeName != nullptr) {
	result = Tcl_StringCaseMatch(Tcl_GetString(typeName),
		OWN_FS_TYPE_PATTERN, TCL_MATCH_NOCASE) ? 1 : 0;
    }
    return result;
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsChannelHandle --
 *
 *	Tcl_GetChannelHandle, without the side effect of a failure: a
 *	channel type without handles leaves an error message on the
 *	channel, which its close would report later. It is dropped here.
 *
 * Results:
 *	TCL_OK with the handle in *handlePtr, or TCL_ERROR.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
ToolsChannelHandle(Tcl_Channel chan, int direction, ClientData *handlePtr)
{
    if (Tcl_GetChannelHandle(chan, direction, handlePtr) == TCL_OK) {
	return TCL_OK;
    }
    Tcl_Obj *pending = nullptr;
    Tcl_GetChannelError(chan, &pending);
    if (pending != nullptr) {
	Tcl_DecrRefCount(pending);
    }
    return TCL_ERROR;
}

/*
 *----------------------------------------------------------------------
 *
 * RawChannelRead --
 *
 *	Reads up to count bytes from a member file's channel: through Tcl
 *	(decoded bytes of a virtual filesystem's channel) or straight from
 *	its operating-system handle.
 *
 * Results:
 *	The number of bytes read, 0 at the end of the data, -1 when the
 *	read fails (the error number is set).
 *
 * Side effects:
 *	Advances the channel or its handle.
 *
 *----------------------------------------------------------------------
 */

long long
RawChannelRead(Tcl_Channel chan, void *buf, std::size_t count, int throughTcl)
{
    if (count > INT_MAX) {
	count = INT_MAX;
    }
    if (throughTcl) {
	int n = Tcl_Read(chan, (char *) buf, (int) count);
	return n < 0 ? -1 : (long long) n;
    }
    ClientData handle = nullptr;
    if (ToolsChannelHandle(chan, TCL_READABLE, &handle) != TCL_OK) {
	Tcl_SetErrno(EBADF);
	return -1;
    }
    return PlatformReadHandle(handle, buf, count);
}

/*
 *----------------------------------------------------------------------
 *
 * RawChannelWrite --
 *
 *	Writes bytes to a channel's operating-system handle, continuing
 *	after short writes. Tcl's buffers are not touched; the caller made
 *	sure none are pending (ToolsPrepareArchiveChannel).
 *
 * Results:
 *	count, or -1 when the write fails (the error number is set).
 *
 * Side effects:
 *	Writes the file behind the channel.
 *
 *----------------------------------------------------------------------
 */

long long
RawChannelWrite(Tcl_Channel chan, const void *buf, std::size_t count)
{
    ClientData handle = nullptr;

    if (ToolsChannelHandle(chan, TCL_WRITABLE, &handle) != TCL_OK) {
	Tcl_SetErrno(EBADF);
	return -1;
    }
    return PlatformWriteHandle(handle, buf, count);
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsPosixError --
 *
 *	Leaves an error of the form head<what>": <message> in the
 *	interpreter, the message being that of the current error number.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the interpreter's result and error code.
 *
 *----------------------------------------------------------------------
 */

void
ToolsPosixError(Tcl_Interp *interp, const char *head, Tcl_Obj *what)
{
    const char *message = Tcl_PosixError(interp);

    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, head, Tcl_GetString(what), TOOLS_ERROR_SEPARATOR,
	    message, (char *) nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsOpenFailure --
 *
 *	Leaves the message of a file that cannot be opened, in the one form
 *	the tools use for it: head<path>" cannot be opened: <reason>.
 *
 * Results:
 *	None.
 *
 * Side effects:
 *	Sets the interpreter's result (and, for a POSIX reason, its error
 *	code).
 *
 *----------------------------------------------------------------------
 */

void
ToolsOpenFailure(Tcl_Interp *interp, const char *head, Tcl_Obj *path,
	const char *reason)
{
    if (reason == nullptr) {
	reason = Tcl_PosixError(interp);
    }
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, head, Tcl_GetString(path), TOOLS_OPEN_FAILED_TAIL,
	    reason, (char *) nullptr);
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsPrepareArchiveChannel --
 *
 *	Checks that a channel can take raw writes (open for writing, an
 *	operating-system handle that does not put every write at the end,
 *	no stacked transformation that raw writes would bypass, seekable
 *	unless streamOk), flushes Tcl's pending output and moves the handle
 *	to Tcl's view of the position (dropping any read-ahead), so that
 *	raw writes land where the script expects them. Every refusal comes
 *	before anything is written.
 *
 * Results:
 *	TCL_OK with the position in *positionPtr (-1 for a stream), or
 *	TCL_ERROR with a message.
 *
 * Side effects:
 *	Flushes and seeks the channel.
 *
 *----------------------------------------------------------------------
 */

int
ToolsPrepareArchiveChannel(Tcl_Interp *interp, Tcl_Channel chan,
	int streamOk, Tcl_WideInt *positionPtr)
{
    const char *name = Tcl_GetChannelName(chan);
    ClientData handle = nullptr;

    if (!(Tcl_GetChannelMode(chan) & TCL_WRITABLE)) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name,
		TOOLS_NOT_WRITABLE_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    /* Tcl_GetChannel gives the bottom of a stack; raw writes would go
     * beneath every transformation pushed on top of it. */
    if (Tcl_GetTopChannel(chan) != chan
	    || Tcl_GetStackedChannel(chan) != nullptr) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name, TOOLS_STACKED_TAIL,
		(char *) nullptr);
	return TCL_ERROR;
    }
    if (ToolsChannelHandle(chan, TCL_WRITABLE, &handle) != TCL_OK) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name,
		TOOLS_NOT_NATIVE_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    /* Headers rewritten in place would land at the end instead. */
    if (PlatformHandleAppends(handle) == 1) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name,
		TOOLS_APPENDING_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    if (Tcl_Flush(chan) != TCL_OK) {
	Tcl_Obj *nameObj = Tcl_NewStringObj(name, -1);
	ObjRef hold(nameObj);
	ToolsPosixError(interp, TOOLS_FLUSH_ERROR_HEAD, nameObj);
	return TCL_ERROR;
    }
    if (Tcl_OutputBuffered(chan) != 0) {
	/* A non-blocking channel flushes in the background. */
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name, TOOLS_PENDING_TAIL,
		(char *) nullptr);
	return TCL_ERROR;
    }
    Tcl_WideInt position = Tcl_Tell(chan);
    if (position < 0 && streamOk) {
	/* A pipe or a terminal: written in order, never rewritten. */
	*positionPtr = -1;
	return TCL_OK;
    }
    if (position < 0 || Tcl_Seek(chan, position, SEEK_SET) != position) {
	Tcl_AppendResult(interp, TOOLS_CHANNEL_HEAD, name,
		TOOLS_NOT_SEEKABLE_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    *positionPtr = position;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsOptionValues --
 *
 *	The values an option list gave; each holds a reference, so they
 *	stay valid whatever happens to the list they came from.
 *
 *----------------------------------------------------------------------
 */

ToolsOptionValues::~ToolsOptionValues()
{
    for (Tcl_Obj *objPtr : value) {
	if (objPtr != nullptr) {
	    Tcl_DecrRefCount(objPtr);
	}
    }
}

void
ToolsOptionValues::Set(int index, Tcl_Obj *objPtr)
{
    Tcl_IncrRefCount(objPtr);
    if (value[index] != nullptr) {
	Tcl_DecrRefCount(value[index]);
    }
    value[index] = objPtr;
}

/*
 *----------------------------------------------------------------------
 *
 * CheckOptionValue --
 *
 *	Reads one option value as its kind says, so that a bad value fails
 *	where it stands in the list.
 *
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's or the option's own message.
 *
 * Side effects:
 *	May give the value an integer, boolean or byte-array form.
 *
 *----------------------------------------------------------------------
 */

static int
CheckOptionValue(Tcl_Interp *interp, ToolsValueKind kind, Tcl_Obj *valuePtr)
{
    int intValue = 0;
    Tcl_WideInt wideValue = 0;
    int length = 0;

    switch (kind) {
    case TOOLS_VALUE_ANY:
    case TOOLS_VALUE_STRING:
	return TCL_OK;
    case TOOLS_VALUE_INT:
	return Tcl_GetIntFromObj(interp, valuePtr, &intValue);
    case TOOLS_VALUE_WIDE:
	return Tcl_GetWideIntFromObj(interp, valuePtr, &wideValue);
    case TOOLS_VALUE_BOOLEAN:
	return Tcl_GetBooleanFromObj(interp, valuePtr, &intValue);
    case TOOLS_VALUE_BUFFERSIZE:
	if (Tcl_GetIntFromObj(interp, valuePtr, &intValue) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (intValue < 1 || intValue > TOOLS_BUFFER_SIZE_MAX) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_BUFFER_SIZE_MSG, -1));
	    return TCL_ERROR;
	}
	return TCL_OK;
    case TOOLS_VALUE_LEVEL:
	if (Tcl_GetIntFromObj(interp, valuePtr, &intValue) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (intValue < 1 || intValue > 9) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_LEVEL_MSG, -1));
	    return TCL_ERROR;
	}
	return TCL_OK;
    case TOOLS_VALUE_KEY:
	/* RC4 keys its schedule with key byte n mod length. */
	Tcl_GetByteArrayFromObj(valuePtr, &length);
	if (length < 1) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(TOOLS_EMPTY_KEY_MSG, -1));
	    return TCL_ERROR;
	}
	if (!Rc4KeyIsBytes(valuePtr)) {
	    Tcl_SetObjResult(interp, Tcl_NewStringObj(RC4_WIDE_KEY_MSG, -1));
	    return TCL_ERROR;
	}
	return TCL_OK;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsReadOptions --
 *
 *	Reads an option list: dash keywords, each followed by its value,
 *	up to the first element that does not begin with a dash. Keywords
 *	are matched with unique prefixes; a keyword without a value is an
 *	error; a keyword given twice keeps its later value.
 *
 * Results:
 *	TCL_OK with the values in *values and the number of elements read
 *	in *consumedPtr, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Holds references to the values read.
 *
 *----------------------------------------------------------------------
 */

int
ToolsReadOptions(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	const ToolsOption *table, unsigned readMask, ToolsOptionValues *values,
	int *consumedPtr)
{
    int i = 0;

    while (i < objc) {
	const char *word = Tcl_GetString(objv[i]);
	int index = 0;

	if (word[0] != '-') {
	    break;
	}
	if (Tcl_GetIndexFromObjStruct(interp, objv[i], table,
		sizeof(ToolsOption), TOOLS_OPTION_NOUN, 0, &index) != TCL_OK) {
	    return TCL_ERROR;
	}
	if (i + 1 >= objc) {
	    Tcl_ResetResult(interp);
	    Tcl_AppendResult(interp, TOOLS_MISSING_VALUE_HEAD, word,
		    TOOLS_MISSING_VALUE_TAIL, (char *) nullptr);
	    return TCL_ERROR;
	}
	if ((readMask & TOOLS_OPT_BIT(index))
		&& CheckOptionValue(interp, table[index].kind, objv[i + 1])
		!= TCL_OK) {
	    return TCL_ERROR;
	}
	if (index < TOOLS_MAX_OPTIONS) {
	    values->Set(index, objv[i + 1]);
	}
	i += 2;
    }
    if (consumedPtr != nullptr) {
	*consumedPtr = i;
    }
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsStripMemberName --
 *
 *	The member name rule of tar and own-format archives: a drive prefix
 *	(a letter and a colon followed by a slash or backslash) is dropped,
 *	then one leading slash. A Linux file named "a:b" keeps its name.
 *
 * Results:
 *	The stripped name.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

std::string
ToolsStripMemberName(const char *name, std::size_t length)
{
    std::size_t start = 0;

    if (length >= 3 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')
	    && ((name[0] >= 'A' && name[0] <= 'Z')
		|| (name[0] >= 'a' && name[0] <= 'z'))) {
	start = 2;
    }
    if (start < length && name[start] == '/') {
	start++;
    }
    return std::string(name + start, length - start);
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsMemberPrologue --
 *
 *	The steps every member writer begins with: the argument count, the
 *	archive channel (checked and flushed for raw writes), the stat of
 *	the file, whether it lies in one of the system's own filesystems,
 *	the option list and the final member name.
 *
 * Results:
 *	TCL_OK with *member filled, or TCL_ERROR with a message; nothing
 *	has been written either way.
 *
 * Side effects:
 *	Flushes the archive channel.
 *
 *----------------------------------------------------------------------
 */

int
ToolsMemberPrologue(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
	const ToolsOption *table, unsigned readMask, int flags,
	ToolsMember *member)
{
    if (objc < 4) {
	Tcl_WrongNumArgs(interp, 1, objv, TOOLS_WRITER_USAGE);
	return TCL_ERROR;
    }
    member->arrayArg = objv[1];
    member->archive = Tcl_GetChannel(interp, Tcl_GetString(objv[2]), nullptr);
    if (member->archive == nullptr) {
	return TCL_ERROR;
    }
    if (ToolsPrepareArchiveChannel(interp, member->archive,
	    (flags & TOOLS_STREAM_OK) != 0, &member->position) != TCL_OK) {
	return TCL_ERROR;
    }
    member->file = objv[3];
    std::memset(&member->stat, 0, sizeof(member->stat));
    if (Tcl_FSStat(member->file, &member->stat) != 0) {
	ToolsPosixError(interp, TOOLS_STAT_ERROR_HEAD, member->file);
	return TCL_ERROR;
    }
    member->throughTcl = IsArchiveFsPath(member->file);

    if (objc > 4) {
	int elemc = 0;
	Tcl_Obj **elemv = nullptr;
	/* Hold the list: reading the values must not free its elements. */
	ObjRef list(Tcl_DuplicateObj(objv[4]));
	if (Tcl_ListObjGetElements(interp, list.obj, &elemc, &elemv) != TCL_OK
		|| ToolsReadOptions(interp, elemc, elemv, table, readMask,
			&member->options, nullptr) != TCL_OK) {
	    return TCL_ERROR;
	}
    }

    /* The -name keyword's position differs between tables. */
    int length = 0;
    const char *name = nullptr;
    Tcl_Obj *nameObj = nullptr;
    for (int i = 0; table[i].keyword != nullptr && i < TOOLS_MAX_OPTIONS; i++) {
	if (std::strcmp(table[i].keyword, TOOLS_KW_NAME) == 0) {
	    nameObj = member->options.value[i];
	}
    }
    if (nameObj != nullptr) {
	name = Tcl_GetStringFromObj(nameObj, &length);
    }
    if (name == nullptr || length == 0) {
	name = Tcl_GetStringFromObj(member->file, &length);
    }
    member->name = (flags & TOOLS_STRIP_NAME)
	    ? ToolsStripMemberName(name, (std::size_t) length)
	    : std::string(name, (std::size_t) length);
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * ToolsOpenMemberFile --
 *
 *	Opens a member's file for reading in binary mode. Only regular
 *	files have data to copy: a directory opens for reading on Linux and
 *	a FIFO would block, so both are refused, by the stat taken in the
 *	prologue and again on the open handle. A channel without an
 *	operating-system handle (any virtual filesystem) is read through
 *	Tcl.
 *
 * Results:
 *	TCL_OK with the channel in *chanPtr, or TCL_ERROR with a message.
 *
 * Side effects:
 *	Opens a channel, which the caller closes.
 *
 *----------------------------------------------------------------------
 */

int
ToolsOpenMemberFile(Tcl_Interp *interp, ToolsMember *member,
	Tcl_Channel *chanPtr)
{
    if ((member->stat.st_mode & S_IFMT) != S_IFREG) {
	Tcl_AppendResult(interp, "\"", Tcl_GetString(member->file),
		TOOLS_NOT_REGULAR_TAIL, (char *) nullptr);
	return TCL_ERROR;
    }
    Tcl_Channel chan = Tcl_FSOpenFileChannel(interp, member->file, "r", 0);
    if (chan == nullptr) {
	return TCL_ERROR;
    }
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary")
	    != TCL_OK) {
	Tcl_Close(nullptr, chan);
	return TCL_ERROR;
    }
    ClientData handle = nullptr;
    if (ToolsChannelHandle(chan, TCL_READABLE, &handle) != TCL_OK) {
	member->throughTcl = 1;
    } else if (!member->throughTcl) {
	ClientData archiveHandle = nullptr;
	const char *problem = nullptr;

	if (PlatformHandleIsRegularFile(handle) != 1) {
	    problem = TOOLS_NOT_REGULAR_TAIL;
	} else if (ToolsChannelHandle(member->archive, TCL_WRITABLE,
		&archiveHandle) == TCL_OK
		&& PlatformHandlesSameFile(handle, archiveHandle) == 1) {
	    /* Reading the file being appended to would never end. */
	    problem = TOOLS_SELF_TAIL;
	}
	if (problem != nullptr) {
	    Tcl_Close(nullptr, chan);
	    Tcl_AppendResult(interp, "\"", Tcl_GetString(member->file),
		    problem, (char *) nullptr);
	    return TCL_ERROR;
	}
    }
    *chanPtr = chan;
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * DirectoryArrayName, DirectoryArrayAppend --
 *
 *	The name of the directory array is DIR_ARRAY_PREFIX, the writer's
 *	first argument and DIR_ARRAY_SUFFIX, resolved as the calling script
 *	would resolve it. DirectoryArrayAppend appends a value to one of
 *	its elements.
 *
 * Results:
 *	DirectoryArrayName: the name as a new value. DirectoryArrayAppend:
 *	TCL_OK, or TCL_ERROR with Tcl's message (e.g. the name is a scalar
 *	or a read-only variable).
 *
 * Side effects:
 *	Creates or extends the element.
 *
 *----------------------------------------------------------------------
 */

Tcl_Obj *
DirectoryArrayName(Tcl_Obj *arrayArg)
{
    int length = 0;
    const char *arg = Tcl_GetStringFromObj(arrayArg, &length);
    Tcl_Obj *name = Tcl_NewStringObj(DIR_ARRAY_PREFIX, -1);
    Tcl_AppendToObj(name, arg, length);
    Tcl_AppendToObj(name, DIR_ARRAY_SUFFIX, -1);
    return name;
}

int
DirectoryArrayAppend(Tcl_Interp *interp, Tcl_Obj *arrayArg,
	const char *element, Tcl_Obj *value)
{
    ObjRef name(DirectoryArrayName(arrayArg));
    ObjRef elem(Tcl_NewStringObj(element, -1));
    ObjRef val(value);

    if (Tcl_ObjSetVar2(interp, name.obj, elem.obj, val.obj,
	    TCL_APPEND_VALUE | TCL_LEAVE_ERR_MSG) == nullptr) {
	return TCL_ERROR;
    }
    return TCL_OK;
}
