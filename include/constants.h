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

/*
 * Blocks in which a mount reads the records: the directory layout's
 * records lie back to back, so one read serves many; in the inline
 * layout member data lies between them, and a block of the channel's
 * own buffer size still serves the records of small members.
 */
inline constexpr std::size_t ARCHIVE_DIRECTORY_READ_BLOCK = 65536;
inline constexpr std::size_t ARCHIVE_INLINE_READ_BLOCK = 4096;

/* The blocks of a mount's allocation arena: the first, and the size at
 * which their doubling stops. */
inline constexpr std::size_t ENTRY_ARENA_FIRST_BLOCK = 16384;
inline constexpr std::size_t ENTRY_ARENA_LARGEST_BLOCK = 262144;

/* Version characters the writers put in trailers. */
inline constexpr char ARCHIVE_VERSION_INLINE[] = "01";
inline constexpr char ARCHIVE_VERSION_DIRECTORY[] = "02";

/* The member after which a first mount pauses (ten characters). */
inline constexpr char PAUSE_MEMBER_NAME[] = "splash.tcl";

/* Joins archive key and mount key in the mount table's keys. */
inline constexpr char ARCHIVE_MOUNT_KEY_SEPARATOR[] = "\x01";

/* The third completion code of ArchiveMount. */
inline constexpr int MOUNT_PAUSED = 0xFFFFFF;

/* ---- Archive mount and unmount messages ------------------------------- */

/* The file holds neither a trailer nor the marker. */
inline constexpr char ARCHIVE_NO_ARCHIVE_MSG[] = "file does not hold an archive";
/* The record walk met a block that is neither record nor trailer. */
inline constexpr char ARCHIVE_BAD_RECORD_MSG[] = "archive holds a malformed record";
/* Followed by Tcl's text of the error number. */
inline constexpr char ARCHIVE_READ_ERROR_MSG[] = "error reading archive: ";
/* Appended after the name given to the unmount. */
inline constexpr char ARCHIVE_NOT_MOUNTED_MSG[] = " is not mounted";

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

/* ---- Archive tools package ------------------------------------------- */

/* Six package names, all provided with one version by ArchiveToolsPkgInit. */
inline constexpr char TOOLS_PACKAGE_VERSION[] = "1.0";
inline constexpr char TOOLS_PACKAGE_TAR[] = "tools_tar";
inline constexpr char TOOLS_PACKAGE_ZIP[] = "tools_zip";
inline constexpr char TOOLS_PACKAGE_ARCHIVE[] = "tools_archive";
inline constexpr char TOOLS_PACKAGE_ARCHIVE2[] = "tools_archive2";
inline constexpr char TOOLS_PACKAGE_ARCHIVE3[] = "tools_archive3";
inline constexpr char TOOLS_PACKAGE_GZIP[] = "tools_gzip";

/* Command names of the package. */
inline constexpr char CMD_TAR_ADD[] = "tar_add";
inline constexpr char CMD_ZIP_ADD[] = "zip_add";
inline constexpr char CMD_ARCHIVE_ADD_STORED[] = "archive_add_stored";
inline constexpr char CMD_ARCHIVE_ADD_DEFLATED[] = "archive_add_deflated";
inline constexpr char CMD_ARCHIVE_ENCIPHER[] = "archive_encipher";
inline constexpr char CMD_ARCHIVE_INFO[] = "archive_info";
inline constexpr char CMD_GZIP_FILE[] = "gzip_file";
inline constexpr char CMD_GUNZIP_FILE[] = "gunzip_file";

/*
 * The directory array of the member writers: its name is the prefix, the
 * writer's first argument and the suffix, so `archive_add_stored out ...`
 * appends to out_dir(entries).
 */
inline constexpr char DIR_ARRAY_PREFIX[] = "";
inline constexpr char DIR_ARRAY_SUFFIX[] = "_dir";
inline constexpr char DIR_ENTRIES_ELEMENT[] = "entries";
inline constexpr char DIR_COUNT_ELEMENT[] = "count";

/* Member writers: usage, option noun and messages. */
inline constexpr char TOOLS_WRITER_USAGE[] = "arrayName channel file ?optionList?";
inline constexpr char TOOLS_OPTION_NOUN[] = "option";
inline constexpr char TOOLS_MISSING_VALUE_HEAD[] = "value for \"";
inline constexpr char TOOLS_MISSING_VALUE_TAIL[] = "\" missing";
inline constexpr char TOOLS_LEVEL_MSG[] = "compression level must be 1 to 9";
inline constexpr char TOOLS_EMPTY_KEY_MSG[] = "the cipher key must not be empty";
/* -buffersize is 1 to this many bytes. */
inline constexpr int TOOLS_BUFFER_SIZE_MAX = 64 * 1024 * 1024;
inline constexpr char TOOLS_BUFFER_SIZE_MSG[] =
	"buffer size must be 1 to 67108864 bytes";
inline constexpr int TOOLS_STORED_BUFFER_SIZE = 32768;
inline constexpr int TOOLS_DEFLATED_BUFFER_SIZE = 65536;
/* Option keywords of the shared table (tar has a table of its own). */
inline constexpr char TOOLS_KW_BUFFERSIZE[] = "-buffersize";
inline constexpr char TOOLS_KW_KEEPCLEAR[] = "-keepclear";
inline constexpr char TOOLS_KW_LEVEL[] = "-level";
inline constexpr char TOOLS_KW_SPARE[] = "-spare";
inline constexpr char TOOLS_KW_MTIME[] = "-mtime";
inline constexpr char TOOLS_KW_NAME[] = "-name";
inline constexpr char TOOLS_KW_KEY[] = "-key";
inline constexpr char TOOLS_KW_SPARE2[] = "-spare2";

/* Own-format writers: the record's method characters. */
inline constexpr char ARCHIVE_METHOD_TEXT_STORED[] = "00";
inline constexpr char ARCHIVE_METHOD_TEXT_DEFLATE[] = "ZL";

/* Member writers: further messages (head + path or name + tail). */
inline constexpr char TOOLS_STAT_ERROR_HEAD[] = "could not read \"";
inline constexpr char TOOLS_READ_ERROR_HEAD[] = "error reading \"";
inline constexpr char TOOLS_WRITE_ERROR_HEAD[] = "error writing \"";
inline constexpr char TOOLS_FLUSH_ERROR_HEAD[] = "error flushing \"";
inline constexpr char TOOLS_ERROR_SEPARATOR[] = "\": ";
inline constexpr char TOOLS_NOT_REGULAR_TAIL[] = "\" is not a regular file";
inline constexpr char TOOLS_SELF_TAIL[] =
	"\" is the archive being written";
inline constexpr char TOOLS_CHANNEL_HEAD[] = "channel \"";
inline constexpr char TOOLS_NOT_WRITABLE_TAIL[] = "\" wasn't opened for writing";
inline constexpr char TOOLS_NOT_NATIVE_TAIL[] =
	"\" is not a native file: archive data is written through its handle";
inline constexpr char TOOLS_STACKED_TAIL[] =
	"\" has a transformation stacked on it, which raw writes would bypass";
inline constexpr char TOOLS_NOT_SEEKABLE_TAIL[] = "\" is not seekable";
inline constexpr char TOOLS_PENDING_TAIL[] =
	"\" still holds output after a flush (non-blocking?)";
inline constexpr char TOOLS_POSITION_MOVED_TAIL[] =
	"\" is not at the end of what was written (opened for appending?)";
inline constexpr char TOOLS_APPENDING_TAIL[] =
	"\" was opened for appending: members are written at the channel's "
	"position";
inline constexpr char TOOLS_NAME_TOO_LONG_HEAD[] = "member name \"";
inline constexpr char TOOLS_NAME_TOO_LONG_TAIL[] = "\" is longer than 128 bytes";
inline constexpr char TOOLS_TOO_LARGE_MSG[] =
	"member size or offset does not fit the record's 11 digits";
inline constexpr char TOOLS_DEFLATE_ERROR_HEAD[] = "deflate failed: ";
inline constexpr char TOOLS_DEFLATE_UNKNOWN[] = "unknown compression error";

/* archive_encipher: usage and messages (head + path + tail). */
inline constexpr char TOOLS_ENCIPHER_USAGE[] = "archive key label";
inline constexpr char TOOLS_ARCHIVE_HEAD[] = "archive \"";
/* Every failed open of a file the tools read or write whole: head + path
 * + this + the reason. */
inline constexpr char TOOLS_OPEN_FAILED_TAIL[] = "\" cannot be opened: ";
inline constexpr char TOOLS_ENCIPHER_NO_TRAILER_TAIL[] =
	"\" does not end with an archive trailer";
inline constexpr char TOOLS_ENCIPHER_DIRECTORY_TAIL[] =
	"\" has the directory layout; only inline-layout archives are "
	"enciphered in place";
inline constexpr char TOOLS_ENCIPHER_DAMAGED_TAIL[] =
	"\" is damaged: a block is neither a member record nor the trailer, "
	"or a member runs past the end of the file";
inline constexpr char TOOLS_ENCIPHER_NOT_NATIVE_TAIL[] =
	"\" is not a native file";
/* archive_encipher moves member data in chunks of this many bytes. */
inline constexpr int TOOLS_ENCIPHER_CHUNK = 256 * 1024;

/*
 * archive_info: the member whose data end the inspector reports (eight
 * characters), usage, and the elements it sets.
 */
inline constexpr char BOUNDARY_MEMBER_NAME[] = "boot.tcl";
inline constexpr char TOOLS_INFO_USAGE[] = "file arrayName | word channel arrayName";
inline constexpr char INFO_RECORDS[] = "records";
inline constexpr char INFO_FORMAT_VERSION[] = "format_version";
inline constexpr char INFO_TRAILER_OFFSET[] = "trailer_offset";
inline constexpr char INFO_DIRECTORY_OFFSET[] = "directory_offset";
inline constexpr char INFO_DATA_OFFSET[] = "data_offset";
inline constexpr char INFO_BOUNDARY_END[] = "boundary_end";
inline constexpr char INFO_ANY_ENCIPHERED[] = "any_enciphered";
inline constexpr char INFO_MEMBER_COUNT[] = "member_count";
inline constexpr char INFO_HEAD_SIZE[] = "head_size";
inline constexpr char INFO_DATA_SIZE[] = "data_size";
inline constexpr char INFO_DIRECTORY_SIZE[] = "directory_size";
inline constexpr char INFO_DATA_END[] = "data_end";

/* ---- Desktop commands ---------------------------------------------- */

/* The kind word Tcl_GetIndexFromObj names in the desktop commands' bad
 * option, subcommand and keyword messages. */
inline constexpr char OPTION_KIND_WORD[] = "option";

/* The general usage of the commands with subcommands (win_dll, win_drive). */
inline constexpr char DESKTOP_SUBCOMMAND_USAGE[] = "option ?arg ...?";

/*
 * Text handed to the system: why a text is refused (a zero character;
 * a character the system encoding lacks: head, the encoding's name,
 * middle, the character, tail; one the ANSI code page of a narrow shell
 * link lacks), each followed by the argument's name below, and in the
 * commands' own messages by a blank and the value in quotes.
 */
inline constexpr char TEXT_ZERO_HEAD[] = "there is a zero character in the ";
inline constexpr char TEXT_ENCODING_HEAD[] = "the system encoding ";
inline constexpr char TEXT_ENCODING_MIDDLE[] = " cannot hold the character \"";
inline constexpr char TEXT_ENCODING_TAIL[] = "\" in the ";
inline constexpr char TEXT_ANSI_HEAD[] =
	"the ANSI code page cannot hold every character of the ";
/* The arguments' names in those messages. */
inline constexpr char TEXT_WHAT_LIBRARY[] = "library";
inline constexpr char TEXT_WHAT_FUNCTION[] = "function";
inline constexpr char TEXT_WHAT_LIBRARY_NAME[] = "library name";
inline constexpr char TEXT_WHAT_SHORTCUT[] = "shortcut";
inline constexpr char TEXT_WHAT_VALUE_TAIL[] = " value";	/* after the option */
inline constexpr char TEXT_WHAT_DRIVE[] = "drive";
inline constexpr char TEXT_WHAT_PATH[] = "path";
inline constexpr char TEXT_WHAT_FILE[] = "file";
inline constexpr char TEXT_WHAT_PARAMETERS[] = "parameters";
inline constexpr char TEXT_WHAT_DIRECTORY[] = "directory";
inline constexpr char TEXT_WHAT_COMMAND_LINE[] = "command line";

/*
 * The shell library whose version selects older or newer shell features
 * (win_shortcut, win_folder). On Linux the shell is the runtime's own
 * platform layer: the Linux library loader resolves this name to the
 * module that holds the command set (the runtime or the extension).
 */
#ifdef _WIN32
inline constexpr char SHELL_LIBRARY_NAME[] = "shell32.dll";
#else
inline constexpr char SHELL_LIBRARY_NAME[] = "capsule-shell";
#endif

/* win_dll: command name, subcommand usages, messages. */
inline constexpr char CMD_WIN_DLL[] = "win_dll";
inline constexpr char DLL_EXPORTS_USAGE[] = "exports library function";
inline constexpr char DLL_VERSION_USAGE[] = "version library";
inline constexpr char DLL_NAME_TOO_LONG_HEAD[] = "library name \"";
inline constexpr char DLL_NAME_TOO_LONG_TAIL[] =
	"\" is longer than 259 characters";
/* The library probe: the version export's name, the value of the version
 * resource read when there is none (Windows), the delimiter of that
 * text's numbers, the text a version is given back as (major, minor). */
inline constexpr char DLL_VERSION_EXPORT[] = "DllGetVersion";
inline constexpr char DLL_VERSION_VALUE_PATH[] =
	"\\StringFileInfo\\040904b0\\FileVersion";
inline constexpr char DLL_VERSION_DELIMITER = '.';
inline constexpr char DLL_VERSION_FORMAT[] = "%lu.%lu";

/* win_folder: command name, usage. */
inline constexpr char CMD_WIN_FOLDER[] = "win_folder";
inline constexpr char FOLDER_USAGE[] = "folder";

/* win_shortcut: command name, usage, messages (the option word as typed
 * comes before the tails; a value after the setter's head and middle). */
inline constexpr char CMD_WIN_SHORTCUT[] = "win_shortcut";
inline constexpr char SHORTCUT_USAGE[] = "shortcut ?option value ...?";
inline constexpr char SHORTCUT_CREATE_MSG[] =
	"could not create the shell-link object";
inline constexpr char SHORTCUT_MISSING_VALUE_TAIL[] = " needs a value";
inline constexpr char SHORTCUT_TOO_LONG_TAIL[] =
	": the value is longer than 8190 characters";
inline constexpr char SHORTCUT_PATH_VALUE_TOO_LONG_TAIL[] =
	": the value is longer than 259 characters";
inline constexpr char SHORTCUT_ICON_INDEX_MSG[] =
	"-icon needs an icon file and an icon index";
inline constexpr char SHORTCUT_SETTER_HEAD[] = "could not set ";
inline constexpr char SHORTCUT_SETTER_MIDDLE[] = " to \"";
inline constexpr char SHORTCUT_SETTER_TAIL[] = "\"";
inline constexpr char SHORTCUT_NOT_PERSISTENT_MSG[] =
	"the shell-link object cannot be saved";
inline constexpr char SHORTCUT_PATH_HEAD[] = "shortcut \"";
inline constexpr char SHORTCUT_PATH_TOO_LONG_TAIL[] =
	"\": the path is longer than 8191 characters";
inline constexpr char SHORTCUT_SAVE_TAIL[] = "\" could not be saved: ";

/* The kind word of lookups in the show-mode words. */
inline constexpr char SHOW_MODE_KIND_WORD[] = "show mode";

/* ---- Loadable extension (test and wrap host) -------------------------- */

/* Package name under which the extension's init procedure is found. */
inline constexpr char EXTENSION_PACKAGE_NAME[] = "Capsule";
inline constexpr char EXTENSION_PACKAGE_VERSION[] = "1.0";

/* ---- Application start-up -------------------------------------------- */

/*
 * Where the archive appended to the executable is mounted. A name no real
 * directory is likely to have; native paths that merely share its prefix
 * are not the archive filesystem's.
 */
#define CAPSULE_APP_MOUNT_POINT "/.capsule-app"
inline constexpr char APP_MOUNT_POINT[] = CAPSULE_APP_MOUNT_POINT;

/* The application's scripts, at fixed paths inside the archive. */
inline constexpr char FIRST_SCRIPT_PATH[] = CAPSULE_APP_MOUNT_POINT "/boot.tcl";
inline constexpr char STARTUP_SCRIPT_PATH[] = CAPSULE_APP_MOUNT_POINT "/main.tcl";
/* PAUSE_MEMBER_NAME directly under the mount point. */
inline constexpr char PAUSE_MEMBER_PATH[] = CAPSULE_APP_MOUNT_POINT "/splash.tcl";

/* Title of every fatal-error report (panics and start-up failures). */
inline constexpr char APP_ERROR_TITLE[] = "Capsule fatal error";

/* The locale the entry point selects for every category. */
inline constexpr char APP_LOCALE_NAME[] = "C";

/* Global variables written or read by the start-up. */
inline constexpr char APP_COMMAND_LINE_VAR[] = "app_command_line";
inline constexpr char APP_RUN_STARTUP_SCRIPT_VAR[] = "app_run_startup_script";

/*
 * The presets: elements of Tcl's environment array, so that Tcl_Init, Tk's
 * and [incr Tcl]'s library searches (and the console's interpreter) find
 * the script libraries that travel in the archive. The first two elements
 * receive the same text.
 */
inline constexpr char APP_PRESETS_ARRAY[] = "env";
inline constexpr char APP_PRESET1[] = "TCL_LIBRARY";
inline constexpr char APP_PRESET2[] = "TCLLIBPATH";
inline constexpr char APP_PRESET3[] = "TK_LIBRARY";
inline constexpr char APP_PRESET4[] = "ITCL_LIBRARY";
inline constexpr char APP_PRESET5[] = "TILE_LIBRARY";
inline constexpr char APP_PRESET_TCL_TEXT[] = CAPSULE_APP_MOUNT_POINT "/lib/tcl8.6";
inline constexpr char APP_PRESET_TK_TEXT[] = CAPSULE_APP_MOUNT_POINT "/lib/tk8.6";
inline constexpr char APP_PRESET_ITCL_TEXT[] = CAPSULE_APP_MOUNT_POINT "/lib/itcl3.4";
inline constexpr char APP_PRESET_TILE_TEXT[] = CAPSULE_APP_MOUNT_POINT "/lib/tk8.6/ttk";

/* Static-package names (scripts use them with `load {} NAME`). */
inline constexpr char APP_STATIC_NAME[] = "Capsuleapp";
inline constexpr char TCL_COMPANION_STATIC_NAME[] = "Capsuletcl";
inline constexpr char TK_STATIC_NAME[] = "Tk";
inline constexpr char TILE_STATIC_NAME[] = "Tile";
inline constexpr char TK_COMPANION_STATIC_NAME[] = "Capsuletk";
inline constexpr char ITCL_STATIC_NAME[] = "Itcl";
inline constexpr char AUXILIARY_STATIC_NAME[] = "Capsuleaux";
inline constexpr char TOOLS_STATIC_NAME[] = "Capsuletools";

/* Packages the three companion packages provide. */
inline constexpr char TCL_COMPANION_PACKAGE_NAME[] = "capsule::tcl";
inline constexpr char TK_COMPANION_PACKAGE_NAME[] = "capsule::tk";
inline constexpr char AUXILIARY_PACKAGE_NAME[] = "capsule::aux";
inline constexpr char COMPANION_PACKAGE_VERSION[] = "1.0";

/* The themed-widget package that Tile_Init requires. */
inline constexpr char TILE_PACKAGE_NAME[] = "tile";
inline constexpr char TILE_PACKAGE_VERSION[] = "0.8";

/* Commands of the start-up's command set. */
inline constexpr char CMD_APP_LIBRARY_PATH[] = "app_library_path";
inline constexpr char CMD_APP_LOAD_TK[] = "app_load_tk";
inline constexpr char CMD_APP_LOAD_ITCL[] = "app_load_itcl";
inline constexpr char CMD_APP_LOAD_AUX[] = "app_load_aux";
inline constexpr char CMD_APP_LOAD_TOOLS[] = "app_load_tools";

/* When Tk's console command is gone: Tk's own wording and error code. */
inline constexpr char CONSOLE_NONE_MSG[] = "no active console interp";

/* ---- Archive filesystem procedures, member channel and commands -------- */

/* Listing something that is not a directory of the archive filesystem. */
inline constexpr char ARCHIVE_NOT_DIRECTORY_MSG[] = "not a directory";

/* Usage texts of the three commands (after the command word). */
inline constexpr char ARCHIVE_MOUNT_USAGE[] = "archive mountpoint";
inline constexpr char ARCHIVE_UNMOUNT_USAGE[] = "mountpoint";
inline constexpr char ARCHIVE_KEY_USAGE[] = "key";

/* Type name of member channels; their names: prefix, entry >> 12, counter. */
inline constexpr char ARCHIVE_CHANNEL_TYPE_NAME[] = "capsule-member";
inline constexpr char ARCHIVE_CHANNEL_NAME_FORMAT[] = "member%ld_%d";

/*
 * Open failures: head, path, tail, then the reason (Tcl's text for the
 * error number, or the no-key message).
 */
inline constexpr char ARCHIVE_OPEN_MSG_HEAD[] = "couldn't open \"";
inline constexpr char ARCHIVE_OPEN_MSG_TAIL[] = "\": ";
inline constexpr char ARCHIVE_OPEN_NO_KEY_MSG[] =
	"the member is enciphered and no archive key is set";
inline constexpr char ARCHIVE_OPEN_LOOP_MSG[] =
	"the archive file is hidden by a member of its own mount";

/* Names of the three member methods, as the -compression attribute. */
inline constexpr char ARCHIVE_METHOD_NAME_STORED[] = "stored";
inline constexpr char ARCHIVE_METHOD_NAME_DEFLATE[] = "deflate";
inline constexpr char ARCHIVE_METHOD_NAME_LZMA[] = "lzma";

/*
 * A cipher key (the archive key, and the tools' keys) is a string of
 * bytes: a character above U+00FF, which would lose its high bits, is
 * refused. The message does not show the key.
 */
inline constexpr char RC4_WIDE_KEY_MSG[] =
	"the key holds a character above U+00FF: a cipher key must be bytes";

/*
 * Read errors of member channels of both filesystems, given to Tcl for the
 * channel (Tcl_SetChannelError) as MEMBER_READ_ERROR_FORMAT: what went
 * wrong, the member's path, the reason.
 */
inline constexpr char MEMBER_READ_ERROR_FORMAT[] = "%s in %s: %s";
inline constexpr char MEMBER_ERR_CORRUPT_DEFLATE[] = "corrupt deflate data";
inline constexpr char MEMBER_ERR_CORRUPT_LZMA[] = "corrupt LZMA data";
inline constexpr char MEMBER_ERR_TRUNCATED[] = "truncated data";
inline constexpr char MEMBER_ERR_READ[] = "read error";
inline constexpr char MEMBER_ERR_NO_KEY[] = "no archive key";
inline constexpr char MEMBER_WHY_STREAM_ENDS[] =
	"the compressed stream ends before the member's size";
inline constexpr char MEMBER_WHY_STORED_END[] =
	"the stored bytes end before the compressed stream";
inline constexpr char MEMBER_WHY_STORED_SHORT[] =
	"the stored bytes end before the member's size";
inline constexpr char MEMBER_WHY_FILE_ENDS[] =
	"the archive file ends before the member's stored bytes";
inline constexpr char MEMBER_WHY_LZMA[] = "undecodable LZMA stream";
inline constexpr char MEMBER_WHY_KEY_CLEARED[] =
	"the archive key was cleared after the member was opened";

/* ---- ZIP filesystem ------------------------------------------------- */

inline constexpr char ZIPFS_PACKAGE_NAME[] = "zipfs";
inline constexpr char ZIPFS_PACKAGE_VERSION[] = "1.0";
inline constexpr char CMD_ZIPFS_MOUNT[] = "zipfs_mount";
inline constexpr char CMD_ZIPFS_UNMOUNT[] = "zipfs_unmount";
inline constexpr char ZIP_MOUNT_USAGE[] = "?archive? ?mountpoint?";
inline constexpr char ZIP_UNMOUNT_USAGE[] = "mountpoint";
/* Joins archive key and mount key in the ZIP mount table's keys. */
inline constexpr char ZIP_MOUNT_KEY_SEPARATOR[] = "\x01";
/* The path type of every path of the ZIP filesystem. */
inline constexpr char ZIP_PATH_TYPE[] = "zip";
/* Type name of ZIP member channels; their names: entry >> 12, counter. */
inline constexpr char ZIP_CHANNEL_TYPE_NAME[] = "capsule-zipmember";
inline constexpr char ZIP_CHANNEL_NAME_FORMAT[] = "zipmember%ld_%d";
inline constexpr char ZIP_NO_END_RECORD_MSG[] =
	"no end of central directory record in the last 22 bytes";
/* A central directory record or a local header that is not one, or that
 * points outside the file. */
inline constexpr char ZIP_BAD_HEADER_MSG[] = "bad zip header";
inline constexpr char ZIP_NOT_MOUNTED_ARCHIVE_MSG[] = "archive is not mounted";
/* Appended after the name given to the unmount. */
inline constexpr char ZIP_NOTHING_MOUNTED_MSG[] = " is not mounted";
inline constexpr char ZIP_NOT_DIRECTORY_MSG[] = "not a directory";
inline constexpr char ZIP_OPEN_LOOP_MSG[] =
	"the zip archive is hidden by a member of its own mount";
inline constexpr char ZIP_ZIP64_MSG[] =
	"Zip64 archives are not supported";
/* Reasons a member does not open (after "couldn't open "path": "). */
inline constexpr char ZIP_ENCIPHERED_MSG[] =
	"the member is enciphered, which is not supported";
inline constexpr char ZIP_METHOD_HEAD[] = "compression method ";
inline constexpr char ZIP_METHOD_TAIL[] = " is not supported";
/* A member whose bytes read from start to end do not have its CRC-32
 * (the what and the reason of MEMBER_READ_ERROR_FORMAT). */
inline constexpr char ZIP_CRC_MISMATCH_MSG[] = "CRC-32 mismatch";
inline constexpr char ZIP_WHY_CRC_MISMATCH[] =
	"the bytes read do not have the CRC-32 the archive records";

/* ---- tar, ZIP and gzip writers of the archive tools ------------------- */

/* tar_add: option keywords (the others are shared), default names. */
inline constexpr char TOOLS_KW_GID[] = "-gid";
inline constexpr char TOOLS_KW_GROUP[] = "-group";
inline constexpr char TOOLS_KW_MODE[] = "-mode";
inline constexpr char TOOLS_KW_UID[] = "-uid";
inline constexpr char TOOLS_KW_OWNER[] = "-owner";
inline constexpr char TAR_DEFAULT_OWNER[] = "root";
inline constexpr int TAR_BUFFER_SIZE = 32768;
/* tar_add: messages (head + file path + tail, or whole texts). */
inline constexpr char TAR_NAME_HEAD[] = "member name of \"";
inline constexpr char TAR_NAME_TOO_LONG_TAIL[] = "\" is longer than 255 bytes";
inline constexpr char TAR_COMPONENT_TOO_LONG_TAIL[] =
	"\" has no part of at most 100 bytes after a slash";
inline constexpr char TAR_PREFIX_TOO_LONG_TAIL[] =
	"\" cannot be split into a prefix of at most 155 bytes and a name of "
	"at most 100";
inline constexpr char TAR_LINK_TOO_LONG_TAIL[] =
	"\" is a link whose target is longer than 100 bytes";
inline constexpr char TAR_FIELD_TOO_SMALL_MSG[] =
	"value does not fit its tar header field: ";
inline constexpr char TAR_MTIME_HEAD[] = "modification time ";
inline constexpr char TAR_MTIME_TAIL[] =
	" does not fit a tar header (0 to 68719476735)";
inline constexpr char TAR_SIZE_CHANGED_TAIL[] =
	"\" changed size while it was read: the header already written on a "
	"channel that cannot seek gives the wrong size";
inline constexpr char TAR_TYPE_HEAD[] = "file \"";
inline constexpr char TAR_TYPE_TAIL[] = "\" is of a type tar members cannot hold";

/* zip_add: messages. */
inline constexpr char ZIP_NAME_TOO_LONG_MSG[] =
	"member name is longer than 65535 bytes";
inline constexpr char ZIP_TOO_LARGE_MSG[] =
	"member size or offset does not fit the 32 bits of a ZIP header";

/* gzip_file and gunzip_file. */
inline constexpr char GZIP_SUFFIX[] = ".gz";
inline constexpr char GZIP_SUFFIX_PATTERN[] = "*.gz";
inline constexpr char TOOLS_KW_DELETESOURCE[] = "-deletesource";
inline constexpr int GZIP_CHUNK_SIZE = 32768;
inline constexpr char GZIP_USAGE[] =
	"?-deletesource boolean? ?-level n? input ?output?";
inline constexpr char GUNZIP_USAGE[] = "?-deletesource boolean? input ?output?";
inline constexpr char GZIP_INPUT_HEAD[] = "input \"";
inline constexpr char GZIP_OUTPUT_HEAD[] = "output \"";
inline constexpr char GZIP_SAME_FILE_MSG[] = "it is the input file";
inline constexpr char GZIP_NOT_NATIVE_MSG[] =
	"the gzip file interface reaches only native files";
inline constexpr char GZIP_WRITE_ERROR_HEAD[] = "error compressing to \"";
inline constexpr char GZIP_READ_ERROR_HEAD[] = "error decompressing \"";
inline constexpr char GZIP_CLOSE_ERROR_HEAD[] = "error closing gzip file \"";

/* ---- Desktop: drives, GUIDs, recycle bin, shell execute, redirection,
 *      process command -------------------------------------------------- */

inline constexpr char CMD_WIN_GUID[] = "win_guid";
inline constexpr char CMD_WIN_DRIVE[] = "win_drive";
inline constexpr char CMD_WIN_RECYCLE[] = "win_recycle";
inline constexpr char CMD_WIN_SHELL_EXECUTE[] = "win_shell_execute";
inline constexpr char CMD_WIN_FS_REDIRECTION_OFF[] = "win_fs_redirection_off";
inline constexpr char CMD_WIN_FS_REDIRECTION_REVERT[] = "win_fs_redirection_revert";
inline constexpr char CMD_SYSTEM[] = "system";

/* win_drive: subcommand usages (after the command word); the word that
 * selects the caller's free bytes, matched as a glob pattern. */
inline constexpr char DRIVE_TYPE_USAGE[] = "type drive";
inline constexpr char DRIVE_SIZE_USAGE[] = "size drive";
inline constexpr char DRIVE_FREESPACE_USAGE[] = "freespace ?-caller? drive";
inline constexpr char DRIVE_CALLER_PATTERN[] = "-c*";

/* win_guid: the delimiters around the GUID text; the failure message. */
inline constexpr char GUID_OPEN_DELIMITER = '{';
inline constexpr char GUID_CLOSE_DELIMITER = '}';
inline constexpr char GUID_FAILED_MSG[] = "could not create a GUID";

/* win_recycle: usage; a path that did not go to the bin (head, path,
 * tail, reason); the reason for a path the shell's buffer cannot hold. */
inline constexpr char RECYCLE_USAGE[] =
	"?-noconfirmation? ?-noerrorui? ?-silent? ?-simpleprogress? path ?path ...?";
inline constexpr char RECYCLE_FAILED_HEAD[] = "could not move \"";
inline constexpr char RECYCLE_FAILED_TAIL[] = "\" to the recycle bin: ";
inline constexpr char RECYCLE_TOO_LONG_MSG[] =
	"the normalized path is longer than 259 characters";

/* win_shell_execute: usage, kind word of the verbs, the failure (head,
 * file, tail, the system's reason). */
inline constexpr char SHELL_EXECUTE_USAGE[] =
	"?-wait? ?-show mode? ?-directory directory? verb file ?parameters?";
inline constexpr char SHELL_VERB_KIND_WORD[] = "verb";
inline constexpr char SHELL_EXECUTE_FAILED_HEAD[] = "the shell could not execute \"";
inline constexpr char SHELL_EXECUTE_FAILED_TAIL[] = "\": ";
inline constexpr char SHELL_VERB_UNSUPPORTED_MSG[] =
	"the desktop has no action for this verb";
/* The reasons of a failed shell call that Windows gives no text for:
 * parameters too long for the program's command line; no reason at all. */
inline constexpr char SHELL_EXECUTE_TOO_LONG_MSG[] =
	"the command line would be longer than 32767 characters";
inline constexpr char SHELL_EXECUTE_NO_REASON_MSG[] =
	"the shell gave no reason";

/* win_fs_redirection_off/revert: the kernel library and its entry points. */
inline constexpr char KERNEL_LIBRARY_NAME[] = "kernel32.dll";
inline constexpr char FS_REDIRECTION_DISABLE_ENTRY[] = "Wow64DisableWow64FsRedirection";
inline constexpr char FS_REDIRECTION_REVERT_ENTRY[] = "Wow64RevertWow64FsRedirection";

/*
 * system: its usage, the prefix of the twin name that every command made
 * by TclX_CreateObjCommand also gets, the head of the wrong-number-of-
 * arguments message, and a command line that cannot be started (head,
 * command line, tail, the system's reason).
 */
inline constexpr char SYSTEM_USAGE[] = "cmdstr1 ?cmdstr2...?";
inline constexpr char TCLX_COMMAND_PREFIX[] = "tclx_";
inline constexpr char TCLX_WRONG_ARGS_HEAD[] = "wrong # args: ";
inline constexpr char PROCESS_START_FAILED_HEAD[] = "couldn't execute \"";
inline constexpr char PROCESS_START_FAILED_TAIL[] = "\": ";
inline constexpr char PROCESS_NO_PROGRAM_MSG[] = "the command line names no program";

#endif /* CAPSULE_CONSTANTS_H */
