/*
 * arena.h --
 *
 *	The allocation arena of a mount: its entries and their names and
 *	keys come out of a few large blocks instead of many small
 *	allocations. An arena is freed as a whole when the last holder lets
 *	it go: the mount that fills it and every entry that lies in it.
 */

#ifndef CAPSULE_ARCHIVEFS_ARENA_H
#define CAPSULE_ARCHIVEFS_ARENA_H

#include <cstddef>

struct EntryArena;

/* A new arena, held once by the caller. */
EntryArena *	EntryArenaNew(void);

/*
 * Memory for one object, aligned for any of the entry types; it lives as
 * long as the arena. Never NULL (Tcl_Alloc does not return on
 * exhaustion).
 */
void *		EntryArenaAlloc(EntryArena *arena, std::size_t size);

/* A NUL-terminated copy of len bytes of text, living as long as the arena. */
char *		EntryArenaString(EntryArena *arena, const char *text,
		    std::size_t len);

/* Holding and letting go; the last release frees every block. */
void		EntryArenaRetain(EntryArena *arena);
void		EntryArenaRelease(EntryArena *arena);

#endif /* CAPSULE_ARCHIVEFS_ARENA_H */
