/*
 * drives.cpp --
 *
 *	Drives on Linux: every mount point of the mount table (read through
 *	GLib's mount API) is a drive, its root name the mount point with a
 *	slash appended; the list leaves out the mounts that GLib calls
 *	internal to the system (kernel and RAM filesystems such as /proc,
 *	/sys, /dev/pts, the cgroup mounts and /dev/shm), but keeps every
 *	mount of a disk or a network filesystem wherever it is mounted. A
 *	drive's kind comes from its filesystem type and its block device's
 *	removable flag; sizes come from statvfs.
 */

#include "platform/platform.h"

#include <fcntl.h>
#include <gio/gunixmounts.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

/* Filesystem types held in memory, and those served over a network. */
static constexpr std::string_view ramFsTypes[] = {"tmpfs", "ramfs", "devtmpfs"};
static constexpr std::string_view remoteFsTypes[] = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "coda", "ceph",
    "glusterfs", "lustre", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2",
    "davfs"
};
static constexpr std::string_view opticalFsTypes[] = {"iso9660", "udf"};

template <std::size_t N>
static bool
OneOf(std::string_view word, const std::string_view (&table)[N])
{
    for (std::string_view entry : table) {
	if (word == entry) {
	    return true;
	}
    }
    return false;
}

/*
 *----------------------------------------------------------------------
 *
 * IsDiskMount --
 *
 *	Whether a mount holds a disk's files: its device is a block device,
 *	or its filesystem is served over a network.
 *
 *----------------------------------------------------------------------
 */

static bool
IsDiskMount(GUnixMountEntry *entry)
{
    struct stat st;
    const char *device = g_unix_mount_get_device_path(entry);
    const char *type = g_unix_mount_get_fs_type(entry);
    return (device != nullptr && stat(device, &st) == 0 && S_ISBLK(st.st_mode))
	    || (type != nullptr && OneOf(type, remoteFsTypes));
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformDriveStrings --
 *
 *	The mount points of the mount table, in its order, each once (a
 *	mount point mounted over again counts once), each with a slash
 *	appended unless it ends with one. A mount that GLib calls internal
 *	to the system (proc, sysfs, devpts, the cgroup mounts, tmpfs at
 *	/tmp or /dev/shm and the like) is no drive, as Windows lists only
 *	drives; but GLib counts disks mounted at the system's own
 *	directories (/home, /boot, /var) among those too, because a file
 *	manager shows them apart, so a disk or network mount stays
 *	(IsDiskMount). The root filesystem is the system drive and always
 *	listed.
 *
 * Results:
 *	The names, each ended by a NUL, the whole ended by a second NUL.
 *
 * Side effects:
 *	Reads the mount table.
 *
 *----------------------------------------------------------------------
 */

PlatformText
PlatformDriveStrings(void)
{
    std::string strings;
    std::unordered_set<std::string> seen;
    GList *mounts = g_unix_mounts_get(nullptr);
    for (GList *l = mounts; l != nullptr; l = l->next) {
	GUnixMountEntry *entry = static_cast<GUnixMountEntry *>(l->data);
	std::string root = g_unix_mount_get_mount_path(entry);
	if (root != "/" && !IsDiskMount(entry)
		&& g_unix_mount_is_system_internal(entry)) {
	    continue;
	}
	if (root.empty() || root.back() != PLATFORM_DRIVE_SEPARATOR) {
	    root.push_back(PLATFORM_DRIVE_SEPARATOR);
	}
	if (seen.insert(root).second) {
	    strings.append(root).push_back('\0');
	}
    }
    g_list_free_full(mounts, (GDestroyNotify) g_unix_mount_free);
    strings.push_back('\0');
    return strings;
}

/*
 *----------------------------------------------------------------------
 *
 * ReadSysFlag --
 *
 *	Whether a one-line sysfs file reads "1".
 *
 * Results:
 *	1 or 0; -1 when the file cannot be read.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static int
ReadSysFlag(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
	return -1;
    }
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 ? (c == '1') : -1;
}

/*
 *----------------------------------------------------------------------
 *
 * DeviceIsRemovable --
 *
 *	Whether the block device file's disk says it is removable. A
 *	partition has no removable flag of its own; its disk's is one
 *	directory up in sysfs.
 *
 * Results:
 *	True for a removable disk.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

static bool
DeviceIsRemovable(const char *device)
{
    struct stat st;
    if (device == nullptr || stat(device, &st) != 0 || !S_ISBLK(st.st_mode)) {
	return false;
    }
    std::string dir = "/sys/dev/block/" + std::to_string(major(st.st_rdev))
	    + ":" + std::to_string(minor(st.st_rdev));
    int flag = ReadSysFlag(dir + "/removable");
    if (flag < 0) {
	flag = ReadSysFlag(dir + "/../removable");
    }
    return flag == 1;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformDriveType --
 *
 *	The kind of the mount whose mount point the root name names (its
 *	trailing slashes aside): a RAM filesystem, a network filesystem, an
 *	optical disc, a removable disk, or fixed.
 *
 * Results:
 *	A PlatformDriveType value; PLATFORM_DRIVE_NO_ROOT_DIR when the path
 *	is no mount point.
 *
 * Side effects:
 *	Reads the mount table.
 *
 *----------------------------------------------------------------------
 */

int
PlatformDriveType(const PlatformText &root)
{
    std::string path = root;
    while (path.size() > 1 && path.back() == '/') {
	path.pop_back();
    }
    GUnixMountEntry *entry = g_unix_mount_at(path.c_str(), nullptr);
    if (entry == nullptr) {
	return PLATFORM_DRIVE_NO_ROOT_DIR;
    }
    std::string_view fsType = g_unix_mount_get_fs_type(entry);
    const char *device = g_unix_mount_get_device_path(entry);
    int type = PLATFORM_DRIVE_FIXED;
    if (OneOf(fsType, ramFsTypes)) {
	type = PLATFORM_DRIVE_RAMDISK;
    } else if (OneOf(fsType, remoteFsTypes)) {
	type = PLATFORM_DRIVE_REMOTE;
    } else if (OneOf(fsType, opticalFsTypes)
	    || (device != nullptr && std::strncmp(device, "/dev/sr", 7) == 0)) {
	type = PLATFORM_DRIVE_CDROM;
    } else if (DeviceIsRemovable(device)) {
	type = PLATFORM_DRIVE_REMOVABLE;
    }
    g_unix_mount_free(entry);
    return type;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformDiskSpace --
 *
 *	The sizes of the filesystem that holds the path, from statvfs:
 *	blocks available to unprivileged users, all blocks, free blocks.
 *
 * Results:
 *	True with the three byte counts; false when statvfs fails.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformDiskSpace(const PlatformText &root, unsigned long long *callerFree,
	unsigned long long *total, unsigned long long *totalFree)
{
    struct statvfs vfs;
    if (statvfs(root.c_str(), &vfs) != 0) {
	return false;
    }
    unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    *callerFree = (unsigned long long) vfs.f_bavail * unit;
    *total = (unsigned long long) vfs.f_blocks * unit;
    *totalFree = (unsigned long long) vfs.f_bfree * unit;
    return true;
}
