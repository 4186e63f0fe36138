/*
 * rawio.cpp --
 *
 *	Raw reads and writes on the file descriptor behind a native Tcl
 *	channel, for the archive tools, which move member data between
 *	files without Tcl's buffers. Interrupted calls are retried, short
 *	writes continued, and failures come back as -1 with errno set.
 */

#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* Linux moves at most this much in one call; larger requests loop. */
static constexpr std::size_t RAW_IO_MAX = 0x7ffff000;

static int
HandleFd(ClientData handle)
{
    return (int) (intptr_t) handle;
}

/*
 *----------------------------------------------------------------------
 *
 * TransferAll --
 *
 *	Moves len bytes by repeated calls of transfer(done, want), which
 *	moves up to want bytes starting done bytes into the request, as
 *	read(2) or write(2) does. Interrupted calls are retried. A call
 *	that moves nothing ends the transfer: at the end of the file when
 *	atEnd is TRANSFER_STOP, as a failure with ENOSPC when it is
 *	TRANSFER_FAIL (a write that cannot progress).
 *
 * Results:
 *	The number of bytes moved (len unless the transfer stopped early),
 *	or -1 with errno set.
 *
 * Side effects:
 *	Whatever transfer does.
 *
 *----------------------------------------------------------------------
 */

enum TransferAtEnd { TRANSFER_STOP, TRANSFER_FAIL };

template <typename Transfer>
static long long
TransferAll(std::size_t len, TransferAtEnd atEnd, Transfer transfer)
{
    std::size_t done = 0;

    while (done < len) {
	std::size_t want = len - done;
	if (want > RAW_IO_MAX) {
	    want = RAW_IO_MAX;
	}
	ssize_t n = transfer(done, want);
	if (n < 0) {
	    if (errno == EINTR) {
		continue;
	    }
	    return -1;
	}
	if (n == 0) {
	    if (atEnd == TRANSFER_STOP) {
		break;
	    }
	    errno = ENOSPC;
	    return -1;
	}
	done += (std::size_t) n;
    }
    return (long long) done;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformReadHandle --
 *
 *	Reads up to len bytes at the descriptor's position.
 *
 * Results:
 *	The number of bytes read (0 at the end of the file), or -1 with
 *	errno set.
 *
 * Side effects:
 *	Advances the descriptor's position.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformReadHandle(ClientData handle, void *buf, std::size_t len)
{
    if (len > RAW_IO_MAX) {
	len = RAW_IO_MAX;
    }
    for (;;) {
	ssize_t n = read(HandleFd(handle), buf, len);
	if (n >= 0) {
	    return (long long) n;
	}
	if (errno != EINTR) {
	    return -1;
	}
    }
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformWriteHandle --
 *
 *	Writes all len bytes at the descriptor's position, continuing after
 *	short writes.
 *
 * Results:
 *	len, or -1 with errno set (some bytes may have been written).
 *
 * Side effects:
 *	Writes the file; advances the descriptor's position.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformWriteHandle(ClientData handle, const void *buf, std::size_t len)
{
    const char *p = (const char *) buf;
    int fd = HandleFd(handle);

    return TransferAll(len, TRANSFER_FAIL,
	    [=](std::size_t done, std::size_t want) {
		return write(fd, p + done, want);
	    });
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
 *	None; the descriptor's position is not used.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformReadHandleAt(ClientData handle, Tcl_WideInt offset, void *buf,
	std::size_t len)
{
    char *p = (char *) buf;
    int fd = HandleFd(handle);

    if (offset < 0) {
	errno = EINVAL;
	return -1;
    }
    return TransferAll(len, TRANSFER_STOP,
	    [=](std::size_t done, std::size_t want) {
		return pread(fd, p + done, want,
			(off_t) (offset + (Tcl_WideInt) done));
	    });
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
 *	Writes the file; the descriptor's position is not used.
 *
 *----------------------------------------------------------------------
 */

long long
PlatformWriteHandleAt(ClientData handle, Tcl_WideInt offset, const void *buf,
	std::size_t len)
{
    const char *p = (const char *) buf;
    int fd = HandleFd(handle);

    if (offset < 0) {
	errno = EINVAL;
	return -1;
    }
    return TransferAll(len, TRANSFER_FAIL,
	    [=](std::size_t done, std::size_t want) {
		return pwrite(fd, p + done, want,
			(off_t) (offset + (Tcl_WideInt) done));
	    });
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformHandleFileSize, PlatformHandleIsRegularFile,
 * PlatformHandlesSameFile --
 *
 *	What fstat says of open files: the size, whether it is a regular
 *	file (directories open for reading on Linux, and FIFOs and devices
 *	have no fixed end), and whether two handles name one file (device
 *	and inode).
 *
 *----------------------------------------------------------------------
 */

Tcl_WideInt
PlatformHandleFileSize(ClientData handle)
{
    struct stat st;

    if (fstat(HandleFd(handle), &st) != 0) {
	return -1;
    }
    return (Tcl_WideInt) st.st_size;
}

int
PlatformHandleIsRegularFile(ClientData handle)
{
    struct stat st;

    if (fstat(HandleFd(handle), &st) != 0) {
	return -1;
    }
    return S_ISREG(st.st_mode) ? 1 : 0;
}

int
PlatformHandlesSameFile(ClientData a, ClientData b)
{
    struct stat sa, sb;

    if (fstat(HandleFd(a), &sa) != 0 || fstat(HandleFd(b), &sb) != 0) {
	return -1;
    }
    return (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) ? 1 : 0;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformHandleAppends --
 *
 *	Whether the descriptor was opened with O_APPEND: Linux then puts
 *	every write at the end of the file, pwrite's too.
 *
 * Results:
 *	1, 0, or -1 with errno set.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

int
PlatformHandleAppends(ClientData handle)
{
    int flags = fcntl(HandleFd(handle), F_GETFL);

    if (flags < 0) {
	return -1;
    }
    return (flags & O_APPEND) ? 1 : 0;
}
