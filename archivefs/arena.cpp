/*
 * arena.cpp --
 *
 *	Allocation arenas of mounts. An arena hands out memory from blocks
 *	taken from Tcl_Alloc, each twice as large as the one before up to a
 *	limit, so a mount of n members costs a few allocations of its own
 *	instead of several per member. Nothing is given back before the
 *	whole arena goes. The holders' count is kept by the callers under
 *	the lock that guards the entry tables.
 */

#include "archivefs/arena.h"

#include <cstdint>
#include <cstring>
#include <tcl.h>

#include "constants.h"

/* One block; its bytes follow the header. */
struct ArenaBlock {
    ArenaBlock *next;
};

struct EntryArena {
    int refCount;
    ArenaBlock *blocks;		/* newest first */
    char *free;			/* next free byte of the newest block */
    std::size_t left;		/* bytes left there */
    std::size_t nextSize;	/* size of the next block */
};

/* Every object is aligned to this. */
static constexpr std::size_t ARENA_ALIGN = alignof(std::max_align_t);

/*
 *----------------------------------------------------------------------
 *
 * EntryArenaNew --
 *
 *	Makes an empty arena; its first block is taken at the first
 *	allocation.
 *
 * Results:
 *	The arena, held once.
 *
 *----------------------------------------------------------------------
 */

EntryArena *
EntryArenaNew(void)
{
    EntryArena *arena = (EntryArena *) Tcl_Alloc(sizeof(EntryArena));

    arena->refCount = 1;
    arena->blocks = nullptr;
    arena->free = nullptr;
    arena->left = 0;
    arena->nextSize = ENTRY_ARENA_FIRST_BLOCK;
    return arena;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryArenaAlloc, EntryArenaString --
 *
 *	Memory for an object, or a copy of a string, out of the newest
 *	block; a new block is taken when it is full (a block of its own for
 *	a request larger than any block).
 *
 * Results:
 *	The memory (an object's aligned to ARENA_ALIGN); not cleared.
 *
 * Side effects:
 *	May take a block with Tcl_Alloc.
 *
 *----------------------------------------------------------------------
 */

void *
EntryArenaAlloc(EntryArena *arena, std::size_t size)
{
    /* Strings are packed unaligned; an object starts at the next
     * aligned byte. */
    std::size_t pad = (ARENA_ALIGN
	    - (std::size_t) ((std::uintptr_t) arena->free % ARENA_ALIGN))
	    % ARENA_ALIGN;
    if (arena->blocks == nullptr || pad + size > arena->left) {
	std::size_t blockSize = arena->nextSize;
	if (blockSize < sizeof(ArenaBlock) + ARENA_ALIGN + size) {
	    blockSize = sizeof(ArenaBlock) + ARENA_ALIGN + size;
	}
	ArenaBlock *block = (ArenaBlock *) Tcl_Alloc((unsigned) blockSize);
	block->next = arena->blocks;
	arena->blocks = block;
	arena->free = (char *) (block + 1);
	arena->left = blockSize - sizeof(ArenaBlock);
	if (arena->nextSize < ENTRY_ARENA_LARGEST_BLOCK) {
	    arena->nextSize *= 2;
	}
	pad = (ARENA_ALIGN
		- (std::size_t) ((std::uintptr_t) arena->free % ARENA_ALIGN))
		% ARENA_ALIGN;
    }
    arena->free += pad;
    arena->left -= pad;
    void *memory = arena->free;
    arena->free += size;
    arena->left -= size;
    return memory;
}

char *
EntryArenaString(EntryArena *arena, const char *text, std::size_t len)
{
    /* Strings need no alignment: they are packed after one another. */
    char *copy;
    if (arena->blocks != nullptr && len + 1 <= arena->left) {
	copy = arena->free;
	arena->free += len + 1;
	arena->left -= len + 1;
    } else {
	copy = (char *) EntryArenaAlloc(arena, len + 1);
    }
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

/*
 *----------------------------------------------------------------------
 *
 * EntryArenaRetain, EntryArenaRelease --
 *
 *	Count the arena's holders; the last release frees its blocks and
 *	the arena.
 *
 *----------------------------------------------------------------------
 */

void
EntryArenaRetain(EntryArena *arena)
{
    arena->refCount++;
}

void
EntryArenaRelease(EntryArena *arena)
{
    if (--arena->refCount > 0) {
	return;
    }
    while (arena->blocks != nullptr) {
	ArenaBlock *next = arena->blocks->next;
	Tcl_Free((char *) arena->blocks);
	arena->blocks = next;
    }
    Tcl_Free((char *) arena);
}
