/*
 * zipmount.h --
 *
 *	The process-wide tables of the ZIP filesystem and the records they
 *	hold: one ZipArchive per mount, one ZipEntry per file or directory a
 *	mount makes visible. Shared by the mount, the filesystem procedures,
 *	the member channel and the commands; ZipFsPkgInit is what the
 *	start-up calls.
 */

#ifndef CAPSULE_ARCHIVEFS_ZIPMOUNT_H
#define CAPSULE_ARCHIVEFS_ZIPMOUNT_H

#include <cstdint>
#include <tcl.h>

#include "archivefs/arena.h"

struct ZipEntry;

/*
 * One mount of one ZIP archive at one mount point. Owned by the mount
 * table; an unmount clears `valid` and drops the table's reference.
 * Entries that outlive the unmount (held by Tcl path objects) keep the
 * record alive through their own references.
 */
struct ZipArchive {
    int32_t valid;		/* 1 until unmounted */
    Tcl_Obj *archivePath;	/* the archive file's lookup key */
    Tcl_Obj *mountPoint;	/* the mount point's lookup key */
    Tcl_Obj *openPath;		/* the archive's absolute path in its own
				 * case, for opening it again */
    Tcl_WideInt archiveMtime;	/* the archive file's modification time,
				 * which its directories without a time of
				 * their own report */
    Tcl_WideInt dataLimit;	/* offset of the central directory: member
				 * data lies before it */
    int refCount;		/* the mount table's + one per entry */
    ZipEntry *firstEntry;	/* entries this mount made or took over */
    Tcl_HashEntry *mountHash;	/* its slot in zipMountTable, or NULL */
    ZipArchive *pointPrev;	/* the other mounts at its mount point */
    ZipArchive *pointNext;
    EntryArena *arena;		/* where the entries it makes lie */
};

/*
 * A file or directory of a mount; also the internal representation of the
 * Tcl path objects that name it.
 */
struct ZipEntry {
    int refCount;		/* the file table's + one per path object +
				 * one per child */
    const char *name;		/* last component; mount point: its key */
    ZipArchive *archive;	/* the mount that made or took it over */
    Tcl_WideInt localHeaderOffset;	/* in the file: the archive's start
				 * plus the offset the record gives */
    uint32_t size;
    uint32_t compressedSize;
    int isDirectory;
    Tcl_WideInt mtime;
    uint32_t crc32;
    uint16_t flags;		/* general-purpose flags of the record */
    uint16_t method;		/* compression method of the record */
    ZipEntry *parent;		/* NULL for a mount point's entry */
    Tcl_HashTable *children;	/* full archive-spelled path -> entry;
				 * NULL until the first child */
    /* Bookkeeping of the tables: */
    const char *key;		/* lookup key in zipFileTable */
    EntryArena *home;		/* the arena the entry and its strings lie in */
    ZipEntry *mountPrev;	/* list of archive->firstEntry */
    ZipEntry *mountNext;
    int inFileTable;		/* 0 once an unmount removed it */
    Tcl_HashEntry *fileHash;	/* its slot in zipFileTable, or NULL */
    Tcl_HashEntry *childHash;	/* its slot in parent->children, or NULL */
};

/* The process-wide tables (used with the lock held, FsLock in paths.h):
 * entries, mounts, and the mounts by mount point. */
extern Tcl_HashTable zipFileTable;
extern Tcl_HashTable zipMountTable;
extern Tcl_HashTable zipPointTable;
extern int zipFsInitialized;

/* Registers the filesystem and makes the tables once; provides zipfs. */
int	ZipFsInit(Tcl_Interp *interp);
/* ZipFsInit, and the two commands in interpreters that are not safe. */
int	ZipFsPkgInit(Tcl_Interp *interp);

/*
 * archive NULL: lists the mounted archives; mountPoint NULL: the mount
 * point of the archive; both: mounts it. TCL_OK or TCL_ERROR with the
 * answer or message in the interpreter result.
 */
int	ZipMount(Tcl_Interp *interp, const char *archive,
	    const char *mountPoint);
/* Unmounts every mount at the named mount point. interp may be NULL. */
int	ZipUnmount(Tcl_Interp *interp, const char *name);

/* The name by which a directory of a mounted ZIP archive spells the last
 * component of a key, or NULL (MountedDirectoryName, paths.h). With the
 * lock held. */
const char *	ZipDirectoryName(const char *key);

/* With the lock held. */
void	ZipEntryRetain(ZipEntry *entry);
void	ZipEntryRelease(ZipEntry *entry);
void	ZipArchiveRetain(ZipArchive *archive);
void	ZipArchiveRelease(ZipArchive *archive);

extern const Tcl_Filesystem ZipFilesystem;

/* The openFileChannelProc of the ZIP filesystem. */
Tcl_Channel	ZipOpenFileChannel(Tcl_Interp *interp, Tcl_Obj *pathPtr,
		    int mode, int permissions);

#endif /* CAPSULE_ARCHIVEFS_ZIPMOUNT_H */
