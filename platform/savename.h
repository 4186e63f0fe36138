/*
 * savename.h --
 *
 *	The name a shortcut file is first written under, in its own
 *	directory, before it is renamed over the file: a dot, as much of
 *	the file's own name as leaves the whole no longer than that name,
 *	and a tag that makes it unique. Once the name is longer than the
 *	tag, the new name is exactly as long, so it fits wherever the
 *	name fits (the system's limits on a name and on a path); a shorter
 *	name gets the dot and the tag alone. Both platforms' shell-link
 *	saves use it, on bytes (Linux) and on UTF-16 units (Windows).
 */

#ifndef CAPSULE_PLATFORM_SAVENAME_H
#define CAPSULE_PLATFORM_SAVENAME_H

#include <cstddef>
#include <string>

/*
 * Whether a unit continues a character begun before it (a UTF-8
 * continuation byte, the low half of a UTF-16 surrogate pair), so that
 * the name is not cut there.
 */

inline bool
ContinuesCharacter(char unit)
{
    return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
}

inline bool
ContinuesCharacter(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/*
 *----------------------------------------------------------------------
 *
 * SaveTemporaryName --
 *
 *	The temporary name for a file name (its last part only) and a
 *	unique tag.
 *
 * Results:
 *	The name: at most as long as the file name when that is longer
 *	than the tag plus the dot, else the dot and the tag.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

template <typename Char>
std::basic_string<Char>
SaveTemporaryName(const std::basic_string<Char> &name,
	const std::basic_string<Char> &tag)
{
    std::size_t keep = name.size() > tag.size() + 1
	    ? name.size() - tag.size() - 1 : 0;
    while (keep > 0 && ContinuesCharacter(name[keep])) {
	keep--;
    }
    return std::basic_string<Char>(1, Char('.')) + name.substr(0, keep) + tag;
}

#endif /* CAPSULE_PLATFORM_SAVENAME_H */
