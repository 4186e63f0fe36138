/*
 * constants.h --
 *
 *	Every fixed text and number of the runtime that more than one
 *	component needs: archive format texts, mount point and script paths,
 *	filesystem type names, package, array, element, variable and command
 *	names. Each is defined exactly once, here.
 *
 *	Archives written by one build can only be read by a build with the
 *	same ARCHIVE_MAGIC, ARCHIVE_MARKER and PAUSE_MEMBER_NAME.
 */

#ifndef CAPSULE_CONSTANTS_H
#define CAPSULE_CONSTANTS_H

#include <cstddef>

/* ---- Archive format ------------------------------------------------- */

/* First four bytes of the trailer; also the path type of the archive fs. */
inline constexpr char ARCHIVE_MAGIC[] = "CPSL";
inline constexpr std::size_t ARCHIVE_MAGIC_LEN = 4;

/*
 * Searched for in the last 16 KiB when the file does not end with a
 * trailer (e.g. a signature was appended). It is the magic followed by the
 * version "02" the directory-layout writers put in their trailers, so every
 * trailer the tools write can be found either way.
 */
inline constexpr char ARCHIVE_MARKER[] = "CPSL02";
inline constexpr std::size_t ARCHIVE_MARKER_LEN = 6;

/* Record tag, sizes and the marker search window. */
inline constexpr char ARCHIVE_RECORD_TAG[] = "FILE";
inline constexpr std::size_t ARCHIVE_RECORD_SIZE = 256;
inline constexpr std::size_t ARCHIVE_TRAILER_SIZE = 256;
inline constexpr std::size_t ARCHIVE_NAME_SIZE = 128;
inline constexpr std::size_t ARCHIVE_MARKER_WINDOW = 16384;

/* Version characters the writers put in trailers. */
inline constexpr char ARCHIVE_VERSION_INLINE[] = "01";
inline constexpr char ARCHIVE_VERSION_DIRECTORY[] = "02";

/* The member after which a first mount pauses (ten characters). */
inline constexpr char PAUSE_MEMBER_NAME[] = "splash.tcl";

/* Joins archive key and mount key in the mount table's keys. */
inline constexpr char ARCHIVE_MOUNT_KEY_SEPARATOR[] = "\x01";

/* The third completion code of ArchiveMount. */
inline constexpr int MOUNT_PAUSED = 0xFFFFFF;

/* ---- Filesystem type names ------------------------------------------ */

inline constexpr char ARCHIVE_FS_TYPE_NAME[] = "capsule-archive";
inline constexpr char ZIP_FS_TYPE_NAME[] = "capsule-zip";
/* Matches both type names above, never Tcl's "native". */
inline constexpr char OWN_FS_TYPE_PATTERN[] = "capsule-*";

/* ---- Archive filesystem package ------------------------------------- */

inline constexpr char ARCHIVEFS_PACKAGE_NAME[] = "archivefs";
inline constexpr char ARCHIVEFS_PACKAGE_VERSION[] = "1.0";
inline constexpr char ARCHIVE_LAYOUT_ARRAY[] = "archive_layout";
inline constexpr char ARCHIVE_LAYOUT_NAME_SIZE[] = "name_size";
inline constexpr char ARCHIVE_LAYOUT_RECORD_SIZE[] = "record_size";
inline constexpr char ARCHIVE_LAYOUT_TRAILER_SIZE[] = "trailer_size";

/* ---- Command names --------------------------------------------------- */

inline constexpr char CMD_ARCHIVE_MOUNT[] = "archive_mount";
inline constexpr char CMD_ARCHIVE_UNMOUNT[] = "archive_unmount";
inline constexpr char CMD_ARCHIVE_KEY[] = "archive_key";

/* ---- Digest and zlib commands ----------------------------------------- */

inline constexpr char CMD_SHA1[] = "sha1";
inline constexpr char CMD_MD5[] = "md5";

/* sha1: context tokens are this prefix followed by the slot in decimal. */
inline constexpr char SHA1_TOKEN_PREFIX[] = "sha1ctx";
/* sha1: digit v of a digest is character v; base 16 gives lower-case hex. */
inline constexpr char SHA1_DIGIT_ALPHABET[] =
	"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
inline constexpr char SHA1_KEYWORD_NOUN[] = "keyword";
inline constexpr char SHA1_USAGE_HEAD[] = "wrong # args: should be one of:";
/* One line per form, each preceded by the command name as invoked. */
inline constexpr const char *SHA1_USAGE_FORMS[] = {
    "?bits n? data string",
    "?bits n? ?copyto channel? ?limit n? channel channel",
    "begin",
    "feed token ?data string | channel channel ?copyto channel? ?limit n??",
    "finish token ?bits n? ?data string | channel channel ?copyto channel? ?limit n??",
};
inline constexpr char SHA1_BITS_MSG_HEAD[] = "bad bits \"";
inline constexpr char SHA1_BITS_MSG_TAIL[] = "\": must be 1 to 6";
inline constexpr char SHA1_TOKEN_MSG_HEAD[] = "invalid sha1 context \"";
inline constexpr char SHA1_TOKEN_MSG_TAIL[] = "\"";
inline constexpr char SHA1_CHANNEL_MSG_HEAD[] = "channel \"";
inline constexpr char SHA1_NOT_READABLE_TAIL[] = "\" wasn't opened for reading";
inline constexpr char SHA1_NOT_WRITABLE_TAIL[] = "\" wasn't opened for writing";
/* Between command name, channel name and system error text. */
inline constexpr char SHA1_IO_SEPARATOR[] = ": ";
inline constexpr char SHA1_NO_MEMORY_MSG[] = "not enough memory for sha1 contexts";

/* md5: the context value's type name, usage and wrong-context message. */
inline constexpr char MD5_TYPE_NAME[] = "md5context";
inline constexpr char MD5_USAGE[] = "data ?context?";
inline constexpr char MD5_NOT_CONTEXT_MSG[] =
	"context argument is not an md5 context value";

/* zlibdata: the command bears its package's name. */
inline constexpr char ZLIB_PACKAGE_NAME[] = "zlibdata";
inline constexpr char ZLIB_PACKAGE_VERSION[] = "1.0";
inline constexpr char ZLIB_USAGE[] = "subcommand data ?value?";
inline constexpr char ZLIB_SUBCOMMAND_NOUN[] = "subcommand";
inline constexpr char ZLIB_SIZE_MSG_HEAD[] = "bad output size \"";
inline constexpr char ZLIB_SIZE_MSG_TAIL[] = "\": must be 1 to 2147483647";
inline constexpr char ZLIB_TRUNCATED_MSG[] =
	"compressed data ends before the end of its stream";
/*
 * Decompression output grows by doubling up to this many bytes, or up to
 * the initial size when a script asks for more; past it the command fails
 * with zlib's memory error text.
 */
inline constexpr int ZLIB_OUTPUT_LIMIT = 256 * 1024 * 1024;

/* ---- Loadable extension (test and wrap host) -------------------------- */

/* Package name under which the extension's init procedure is found. */
inline constexpr char EXTENSION_PACKAGE_NAME[] = "Capsule";
inline constexpr char EXTENSION_PACKAGE_VERSION[] = "1.0";

#endif /* CAPSULE_CONSTANTS_H */
