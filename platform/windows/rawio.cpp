/*
 * rawio.cpp --
 *
 *	Raw reads and writes on the file handle behind a native Tcl channel,
 *	for the archive tools, which move member data between files without
 *	Tcl's buffers. Short writes are continued, and failures come back as
 *	-1 with errno set from the Windows error the way Tcl maps it.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types on Windows */
#include <windows.h>

#include "platform/platform.h"

#include <cerrno>

/* Tcl's own mapping of a Windows error code onto errno. */
extern "C" void TclWinConvertError(DWORD errCode);

/* ReadFile and WriteFile move a DWORD; larger requests loop. */
static constexpr std::size_t RAW_IO_MAX = 0x7ffff000;

static HANDLE
HandleOf(ClientData handle)
{
    return (HANDLE) handle;
}

/*
 * Sets errno from the calling thread's last Windows error and returns -1.
 */

static long long
FailWithLastError()
{
    TclWinConvertError(GetLastError());
    return -1;
}

/*
 *----------------------------------------------------------------------
 *
 * TransferAt --
 *
 *	Reads or writes up to len bytes at an absolute offset with one
 *	ReadFile or WriteFile call.
 *
 * Results:
 *	The number of bytes moved (0 at the end of the file when reading),
 *	or -1 with the Windows error left in GetLastError.
 *
 * Side effects:
 *	On a handle opened for synchronous I/O the file pointer ends behind
 *	the bytes moved; the callers put it back.
 *
 *----------------------------------------------------------------------
 */

static long long
TransferAt(HANDLE h, bool write, Tcl_WideInt offset, void *buf, DWORD len)
{
    OVERLAPPED ov = {};
    ov.Offset = (DWORD) ((unsigned long long) offset & 0xffffffffu);
    ov.OffsetHigh = (DWORD) ((unsigned long long) offset >> 32);
    DWORD done = 0;
    BOOL ok = write ? WriteFile(h, buf, len, &done, &ov)
	    : ReadFile(h, buf, len, &done, &ov);
    if (!ok) {
	if (!write && GetLastError() == ERROR_HANDLE_EOF) {
	    return 0;
	}
	return -1;
    }
    return (long long) done;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformReadHandle --
 *
 *	Reads up to len bytes at the handle's file pointer.
 *
 * Results:
 *	The number of bytes read (0 at the end of the file), or -1 with
 *	errno set.
 *
 * Side effects:
 *	Advances the file pointer.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformReadHandle(ClientData handle, void *buf, std::size_t len)
{
    if (len > RAW_IO_MAX) {
	len = RAW_IO_MAX;
    }
    DWORD n = 0;
    if (!ReadFile(HandleOf(handle), buf, (DWORD) len, &n, nullptr)) {
	if (GetLastError() == ERROR_HANDLE_EOF
		|| GetLastError() == ERROR_BROKEN_PIPE) {
	    return 0;
	}
	return FailWithLastError();
    }
    return (long long) n;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformWriteHandle --
 *
 *	Writes all len bytes at the handle's file pointer, continuing after
 *	short writes.
 *
 * Results:
 *	len, or -1 with errno set (some bytes may have been written).
 *
 * Side effects:
 *	Writes the file; advances the file pointer.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformWriteHandle(ClientData handle, const void *buf, std::size_t len)
{
    const char *p = (const char *) buf;
    std::size_t done = 0;

    while (done < len) {
	std::size_t want = len - done;
	if (want > RAW_IO_MAX) {
	    want = RAW_IO_MAX;
	}
	DWORD n = 0;
	if (!WriteFile(HandleOf(handle), p + done, (DWORD) want, &n, nullptr)) {
	    return FailWithLastError();
	}
	if (n == 0) {
	    errno = ENOSPC;
	    return -1;
	}
	done += n;
    }
    return (long long) len;
}

/*
 *----------------------------------------------------------------------
 *
 * SaveFilePointer, RestoreFilePointer --
 *
 *	Keep the handle's file pointer across positioned transfers, which
 *	on a synchronous handle move it.
 *
 *----------------------------------------------------------------------
 */

static bool
SaveFilePointer(HANDLE h, LARGE_INTEGER *pos)
{
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(h, zero, pos, FILE_CURRENT) != 0;
}

static void
RestoreFilePointer(HANDLE h, LARGE_INTEGER pos)
{
    DWORD err = GetLastError();
    SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
    SetLastError(err);
}

/*
 * TransferAllAt --
 *
 *	Reads or writes all len bytes at an absolute offset in pieces of at
 *	most RAW_IO_MAX, then puts the file pointer back where it was. A
 *	read stops early at the end of the file; a write that moves nothing
 *	fails with ENOSPC.
 *
 *	Returns the bytes moved, or -1 with errno set.
 */

static long long
TransferAllAt(HANDLE h, bool write, Tcl_WideInt offset, char *p,
	std::size_t len)
{
    std::size_t done = 0;
    LARGE_INTEGER pos;

    if (offset < 0) {
	errno = EINVAL;
	return -1;
    }
    if (!SaveFilePointer(h, &pos)) {
	return FailWithLastError();
    }
    while (done < len) {
	std::size_t want = len - done;
	if (want > RAW_IO_MAX) {
	    want = RAW_IO_MAX;
	}
	long long n = TransferAt(h, write, offset + (Tcl_WideInt) done,
		p + done, (DWORD) want);
	if (n < 0) {
	    RestoreFilePointer(h, pos);
	    return FailWithLastError();
	}
	if (n == 0) {
	    if (!write) {
		break;
	    }
	    RestoreFilePointer(h, pos);
	    errno = ENOSPC;
	    return -1;
	}
	done += (std::size_t) n;
    }
    RestoreFilePointer(h, pos);
    return (long long) done;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformReadHandleAt --
 *
 *	Reads len bytes at an absolute offset, looping until they are all
 *	read or the file ends.
 *
 * Results:
 *	The number of bytes read (fewer than len only at the end of the
 *	file), or -1 with errno set.
 *
 * Side effects:
 *	None; the file pointer is where it was before.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformReadHandleAt(ClientData handle, Tcl_WideInt offset, void *buf,
	std::size_t len)
{
    return TransferAllAt(HandleOf(handle), false, offset, (char *) buf, len);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformWriteHandleAt --
 *
 *	Writes all len bytes at an absolute offset.
 *
 * Results:
 *	len, or -1 with errno set.
 *
 * Side effects:
 *	Writes the file; the file pointer is where it was before.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformWriteHandleAt(ClientData handle, Tcl_WideInt offset, const void *buf,
	std::size_t len)
{
    return TransferAllAt(HandleOf(handle), true, offset,
	    (char *) const_cast<void *>(buf), len);
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformHandleFileSize, PlatformHandleIsRegularFile,
 * PlatformHandlesSameFile --
 *
 *	What Windows says of open files: the size, whether it is a regular
 *	file (a disk file that is no directory; pipes, consoles and devices
 *	have no fixed end), and whether two handles name one file (volume
 *	serial number and file index).
 *
 *----------------------------------------------------------------------
 */

Tcl_WideInt
PlatformHandleFileSize(ClientData handle)
{
    LARGE_INTEGER size;

    if (!GetFileSizeEx(HandleOf(handle), &size)) {
	FailWithLastError();
	return -1;
    }
    return (Tcl_WideInt) size.QuadPart;
}

int
PlatformHandleIsRegularFile(ClientData handle)
{
    HANDLE h = HandleOf(handle);
    DWORD type = GetFileType(h);

    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
	FailWithLastError();
	return -1;
    }
    if (type != FILE_TYPE_DISK) {
	return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
	FailWithLastError();
	return -1;
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
}

int
PlatformHandlesSameFile(ClientData a, ClientData b)
{
    BY_HANDLE_FILE_INFORMATION ia, ib;

    if (!GetFileInformationByHandle(HandleOf(a), &ia)
	    || !GetFileInformationByHandle(HandleOf(b), &ib)) {
	FailWithLastError();
	return -1;
    }
    return (ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber
	    && ia.nFileIndexHigh == ib.nFileIndexHigh
	    && ia.nFileIndexLow == ib.nFileIndexLow) ? 1 : 0;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformHandleAppends --
 *
 *	Whether the handle may only append: it was granted FILE_APPEND_DATA
 *	without FILE_WRITE_DATA, so Windows puts every write at the end of
 *	the file. The granted access comes from NtQueryObject, looked up in
 *	ntdll at run time. (Tcl opens its "a" channels with full write
 *	access and moves to the end in its own output procedure; such a
 *	handle writes where it is positioned.)
 *
 * Results:
 *	1, 0, or -1 with errno set.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

namespace {

/* The object information class and record of NtQueryObject. */
constexpr int OBJECT_BASIC_INFORMATION_CLASS = 0;
struct ObjectBasicInformation {
    ULONG attributes;
    ACCESS_MASK grantedAccess;
    ULONG handleCount;
    ULONG pointerCount;
    ULONG reserved[10];
};
typedef LONG (WINAPI *NtQueryObjectProc)(HANDLE handle, int infoClass,
	PVOID info, ULONG length, PULONG returnLength);

}

int
PlatformHandleAppends(ClientData handle)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    NtQueryObjectProc query = ntdll == nullptr ? nullptr
	    : (NtQueryObjectProc) (void (*)(void)) GetProcAddress(ntdll,
		"NtQueryObject");
    ObjectBasicInformation info = {};
    ULONG length = 0;

    if (query == nullptr || query(HandleOf(handle),
	    OBJECT_BASIC_INFORMATION_CLASS, &info, sizeof(info), &length) < 0) {
	errno = EINVAL;
	return -1;
    }
    return ((info.grantedAccess & FILE_APPEND_DATA)
	    && !(info.grantedAccess & FILE_WRITE_DATA)) ? 1 : 0;
}
