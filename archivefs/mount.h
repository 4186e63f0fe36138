/*
 * mount.h --
 *
 *	The process-wide tables of the archive filesystem and the records
 *	they hold: one ArchiveInfo per mount, one ArchiveEntry per file or
 *	directory a mount makes visible. Shared by the mount, the filesystem
 *	procedures, the member channel and the commands.
 */

#ifndef CAPSULE_ARCHIVEFS_MOUNT_H
#define CAPSULE_ARCHIVEFS_MOUNT_H

#include <cstdint>
#include <string>
#include <tcl.h>

#include "archivefs/archivefs.h"
#include "archivefs/arena.h"

struct ArchiveEntry;

/*
 * One mount of one archive at one mount point. Owned by the mount table;
 * an unmount clears `valid` and drops the table's reference. Entries
 * that outlive the unmount (held by Tcl path objects) keep the record
 * alive through their own references, so they never read freed memory.
 */
struct ArchiveInfo {
    int32_t valid;		/* 1 until unmounted */
    int32_t complete;		/* 0 while paused after the pause member */
    Tcl_WideInt resumeOffset;	/* block after the pause member */
    char version[4];		/* the trailer's two version characters */
    Tcl_Obj *archivePath;	/* the archive file's lookup key */
    Tcl_Obj *mountPoint;	/* the mount point's lookup key */
    Tcl_Obj *openPath;		/* the archive's absolute path in its own
				 * case, for opening it again (Linux file
				 * names are case-sensitive) */
    Tcl_WideInt archiveMtime;	/* the archive file's modification time,
				 * which its directories report */
    int refCount;		/* the mount table's + one per entry */
    ArchiveEntry *firstEntry;	/* entries this mount made or took over */
    Tcl_HashEntry *mountHash;	/* its slot in archiveMountTable; NULL
				 * once unmounted */
    ArchiveInfo *pointPrev;	/* the other mounts at its mount point */
    ArchiveInfo *pointNext;
    EntryArena *arena;		/* where the entries it makes lie */
};

/*
 * A file or directory of a mount; also the internal representation of
 * the Tcl path objects that name it.
 */
struct ArchiveEntry {
    int refCount;		/* the file table's + one per path object */
    const char *name;		/* last component; mount point: its key */
    ArchiveInfo *archive;	/* the mount that made or took it over */
    int isDirectory;
    int method;			/* ARCHIVE_METHOD_* */
    uint32_t mtime;
    Tcl_WideInt dataOffset;
    Tcl_WideInt size;
    Tcl_WideInt storedSize;
    int enciphered;
    ArchiveEntry *parent;	/* NULL for a mount point's entry; a child
				 * holds a reference on its parent, so the
				 * parent outlives it even when unmounted */
    Tcl_HashTable *children;	/* full archive-spelled path -> entry;
				 * NULL until the first child */
    /* Bookkeeping of the tables: */
    const char *key;		/* lookup key in archiveFileTable */
    EntryArena *home;		/* the arena the entry and its strings lie in */
    ArchiveEntry *mountPrev;	/* list of archive->firstEntry */
    ArchiveEntry *mountNext;
    int inFileTable;		/* 0 once an unmount removed it */
    Tcl_HashEntry *fileHash;	/* its slot in archiveFileTable, or NULL */
    Tcl_HashEntry *childHash;	/* its slot in parent->children, or NULL */
};

/*
 * The process-wide tables, made by ArchiveFsInit: the two of the entries
 * and mounts, and the mounts by mount point. They, the reference counts
 * and the entries' fields are used with the lock held (FsLock, paths.h).
 */
extern Tcl_HashTable archiveFileTable;
extern Tcl_HashTable archiveMountTable;
extern Tcl_HashTable archivePointTable;
extern int archiveFsInitialized;

/* Makes the tables once, with the lock held; returns 1 if this call made
 * them. */
int	ArchiveTablesInit(void);

/*
 * Reference counting of entries and mount records, with the lock held.
 * Releasing the last
 * reference of an entry frees it and drops its references on its parent
 * and its mount record; the last reference of a mount record frees it.
 */
void	ArchiveEntryRetain(ArchiveEntry *entry);
void	ArchiveEntryRelease(ArchiveEntry *entry);
void	ArchiveInfoRetain(ArchiveInfo *info);
void	ArchiveInfoRelease(ArchiveInfo *info);

/*
 * The archive key of the process, set by archive_key. ArchiveKeyGet copies
 * it into *key and returns 1, or returns 0 when no key is set. Both take
 * the lock.
 */
int	ArchiveKeyGet(std::string *key);
int	ArchiveKeyIsSet(void);

/* The filesystem's table, defined with its procedures. */
extern const Tcl_Filesystem ArchiveFilesystem;

#endif /* CAPSULE_ARCHIVEFS_MOUNT_H */
