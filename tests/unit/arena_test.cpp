// The allocation arena of mounts: aligned objects and packed strings that
// keep their bytes while the arena grows, requests larger than any block,
// and the arena living until its last holder lets go (ASan checks the
// memory).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archivefs/arena.h"
#include "constants.h"

namespace {

TEST(EntryArena, ObjectsAndStringsKeepTheirBytes) {
    EntryArena *arena = EntryArenaNew();
    struct Piece { unsigned char *p; std::size_t len; unsigned char fill; };
    std::vector<Piece> objects;
    std::vector<std::pair<char *, std::string>> strings;

    // Odd lengths interleaved, enough to take many blocks; one request
    // larger than the largest block.
    for (int i = 0; i < 5000; i++) {
        std::size_t len = (i == 2500) ? ENTRY_ARENA_LARGEST_BLOCK * 2 : 1 + (i * 37) % 300;
        unsigned char *p = (unsigned char *) EntryArenaAlloc(arena, len);
        EXPECT_EQ((std::uintptr_t) p % alignof(std::max_align_t), 0u) << i;
        std::memset(p, i & 0xFF, len);
        objects.push_back({p, len, (unsigned char) (i & 0xFF)});
        std::string text = "name" + std::to_string(i) + std::string(i % 13, 'x');
        strings.emplace_back(EntryArenaString(arena, text.data(), text.size()), text);
    }
    EXPECT_STREQ(EntryArenaString(arena, "", 0), "");
    for (const Piece &o : objects) {
        for (std::size_t k = 0; k < o.len; k++) {
            if (o.p[k] != o.fill) {
                ADD_FAILURE() << "object overwritten";
                break;
            }
        }
    }
    for (auto &[copy, text] : strings) {
        EXPECT_EQ(std::string(copy), text);
    }
    EntryArenaRelease(arena);
}

TEST(EntryArena, LivesUntilTheLastRelease) {
    EntryArena *arena = EntryArenaNew();
    char *kept = EntryArenaString(arena, "kept", 4);
    EntryArenaRetain(arena);     // an entry that lies in it
    EntryArenaRelease(arena);    // the mount goes first
    EXPECT_STREQ(kept, "kept");  // still there for the entry
    EXPECT_STREQ(EntryArenaString(arena, "more", 4), "more");
    EntryArenaRelease(arena);
}

}  // namespace
