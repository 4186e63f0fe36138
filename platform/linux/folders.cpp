/*
 * folders.cpp --
 *
 *	Special folders on Linux: the shell folder numbers (CSIDL) of the
 *	folder command mapped to the XDG base directories (configuration,
 *	data, cache), the XDG user directories (user-dirs.dirs, read by
 *	GLib), the applications and autostart directories, the home
 *	directory, and the system-wide XDG directories for the folders that
 *	every user shares. A folder without a Linux counterpart, and every
 *	virtual folder, has no path, as the virtual folders have none on
 *	Windows.
 */

#include <glib.h>

#include <string>

#include "platform/platform.h"

/* Where a folder lives. */
enum FolderBase {
    NO_PATH,		/* no counterpart, or a virtual folder */
    HOME_DIR,		/* $HOME */
    USER_DIR,		/* an XDG user directory (userDir) */
    CONFIG_HOME,	/* $XDG_CONFIG_HOME */
    DATA_HOME,		/* $XDG_DATA_HOME */
    CACHE_HOME,		/* $XDG_CACHE_HOME */
    SYSTEM_DATA,	/* the first of $XDG_DATA_DIRS */
    SYSTEM_CONFIG	/* the first of $XDG_CONFIG_DIRS */
};

struct FolderPlace {
    int id;			/* the shell folder number */
    FolderBase base;
    GUserDirectory userDir;	/* for USER_DIR */
    const char *tail;		/* joined to the base, or nullptr */
};

static constexpr GUserDirectory NO_DIR = G_USER_N_DIRECTORIES;

static constexpr FolderPlace folderPlaces[] = {
    /* desktop: the desktop shows the files of the desktop directory. */
    {0x00, USER_DIR, G_USER_DIRECTORY_DESKTOP, nullptr},
    /* internet: a virtual folder. */
    {0x01, NO_PATH, NO_DIR, nullptr},
    /* programs: the user's menu entries are in the applications dir. */
    {0x02, DATA_HOME, NO_DIR, "applications"},
    /* controls, printers: virtual folders. */
    {0x03, NO_PATH, NO_DIR, nullptr},
    {0x04, NO_PATH, NO_DIR, nullptr},
    /* personal: the user's documents. */
    {0x05, USER_DIR, G_USER_DIRECTORY_DOCUMENTS, nullptr},
    /* favorites: no counterpart (bookmarks belong to each program). */
    {0x06, NO_PATH, NO_DIR, nullptr},
    /* startup: programs started at log-in are in the autostart dir. */
    {0x07, CONFIG_HOME, NO_DIR, "autostart"},
    /* recent: a list in one file on Linux, not a folder. */
    {0x08, NO_PATH, NO_DIR, nullptr},
    /* sendto: no counterpart. */
    {0x09, NO_PATH, NO_DIR, nullptr},
    /* bitbucket: the recycle bin is virtual. */
    {0x0A, NO_PATH, NO_DIR, nullptr},
    /* startmenu: the menu is built from the applications dir. */
    {0x0B, DATA_HOME, NO_DIR, "applications"},
    /* mydocuments: stands for the documents folder. */
    {0x0C, USER_DIR, G_USER_DIRECTORY_DOCUMENTS, nullptr},
    /* mymusic, myvideo: the user directories of that name. */
    {0x0D, USER_DIR, G_USER_DIRECTORY_MUSIC, nullptr},
    {0x0E, USER_DIR, G_USER_DIRECTORY_VIDEOS, nullptr},
    /* desktopdirectory: the desktop directory itself. */
    {0x10, USER_DIR, G_USER_DIRECTORY_DESKTOP, nullptr},
    /* drives, network: virtual folders. */
    {0x11, NO_PATH, NO_DIR, nullptr},
    {0x12, NO_PATH, NO_DIR, nullptr},
    /* nethood: no counterpart. */
    {0x13, NO_PATH, NO_DIR, nullptr},
    /* fonts: the user's own fonts. */
    {0x14, DATA_HOME, NO_DIR, "fonts"},
    /* templates: the user directory of templates. */
    {0x15, USER_DIR, G_USER_DIRECTORY_TEMPLATES, nullptr},
    /* common_startmenu, common_programs: system-wide menu entries. */
    {0x16, SYSTEM_DATA, NO_DIR, "applications"},
    {0x17, SYSTEM_DATA, NO_DIR, "applications"},
    /* common_startup: the system-wide autostart dir. */
    {0x18, SYSTEM_CONFIG, NO_DIR, "autostart"},
    /* common_desktopdirectory: no shared desktop on Linux. */
    {0x19, NO_PATH, NO_DIR, nullptr},
    /* appdata: settings that travel with the user. */
    {0x1A, CONFIG_HOME, NO_DIR, nullptr},
    /* printhood: no counterpart. */
    {0x1B, NO_PATH, NO_DIR, nullptr},
    /* local_appdata: data that stays on this machine. */
    {0x1C, DATA_HOME, NO_DIR, nullptr},
    /* altstartup, common_altstartup, common_favorites: no counterpart. */
    {0x1D, NO_PATH, NO_DIR, nullptr},
    {0x1E, NO_PATH, NO_DIR, nullptr},
    {0x1F, NO_PATH, NO_DIR, nullptr},
    /* internet_cache: the user's cache directory. */
    {0x20, CACHE_HOME, NO_DIR, nullptr},
    /* cookies, history: kept by each browser, no shared folder. */
    {0x21, NO_PATH, NO_DIR, nullptr},
    {0x22, NO_PATH, NO_DIR, nullptr},
    /* common_appdata: data shared by every user. */
    {0x23, SYSTEM_DATA, NO_DIR, nullptr},
    /* windows, system, program_files: no counterpart. */
    {0x24, NO_PATH, NO_DIR, nullptr},
    {0x25, NO_PATH, NO_DIR, nullptr},
    {0x26, NO_PATH, NO_DIR, nullptr},
    /* mypictures: the user directory of pictures. */
    {0x27, USER_DIR, G_USER_DIRECTORY_PICTURES, nullptr},
    /* profile: the home directory. */
    {0x28, HOME_DIR, NO_DIR, nullptr},
    /* systemx86 to program_files_commonx86: no counterpart. */
    {0x29, NO_PATH, NO_DIR, nullptr},
    {0x2A, NO_PATH, NO_DIR, nullptr},
    {0x2B, NO_PATH, NO_DIR, nullptr},
    {0x2C, NO_PATH, NO_DIR, nullptr},
    /* common_templates, common_documents: XDG has no shared ones. */
    {0x2D, NO_PATH, NO_DIR, nullptr},
    {0x2E, NO_PATH, NO_DIR, nullptr},
    /* common_admintools, admintools: no counterpart. */
    {0x2F, NO_PATH, NO_DIR, nullptr},
    {0x30, NO_PATH, NO_DIR, nullptr},
    /* connections: a virtual folder. */
    {0x31, NO_PATH, NO_DIR, nullptr},
    /* common_music, common_pictures, common_video: no shared ones. */
    {0x35, NO_PATH, NO_DIR, nullptr},
    {0x36, NO_PATH, NO_DIR, nullptr},
    {0x37, NO_PATH, NO_DIR, nullptr},
    /* resources, resources_localized, common_oem_links, cdburn_area:
     * no counterpart. */
    {0x38, NO_PATH, NO_DIR, nullptr},
    {0x39, NO_PATH, NO_DIR, nullptr},
    {0x3A, NO_PATH, NO_DIR, nullptr},
    {0x3B, NO_PATH, NO_DIR, nullptr},
    /* computersnearme: a virtual folder. */
    {0x3D, NO_PATH, NO_DIR, nullptr},
};

/*
 * The first of a list of system directories, or nullptr.
 */

static const char *
FirstOf(const gchar *const *dirs)
{
    return (dirs != nullptr && dirs[0] != nullptr) ? dirs[0] : nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * BaseDirectory --
 *
 *	The directory a folder's place starts from. An XDG user directory
 *	that user-dirs.dirs does not set is the home directory, as
 *	xdg-user-dir answers (GLib itself gives $HOME/Desktop for the
 *	desktop).
 *
 * Results:
 *	The directory (owned by GLib), or nullptr.
 *
 *----------------------------------------------------------------------
 */

static const char *
BaseDirectory(const FolderPlace &place)
{
    switch (place.base) {
    case HOME_DIR:
	return g_get_home_dir();
    case USER_DIR: {
	const char *dir = g_get_user_special_dir(place.userDir);
	return dir != nullptr ? dir : g_get_home_dir();
    }
    case CONFIG_HOME:
	return g_get_user_config_dir();
    case DATA_HOME:
	return g_get_user_data_dir();
    case CACHE_HOME:
	return g_get_user_cache_dir();
    case SYSTEM_DATA:
	return FirstOf(g_get_system_data_dirs());
    case SYSTEM_CONFIG:
	return FirstOf(g_get_system_config_dirs());
    case NO_PATH:
	break;
    }
    return nullptr;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformSpecialFolderPath --
 *
 *	See platform.h. The path is the base joined with the tail, without
 *	a trailing slash (XDG_DATA_DIRS entries often have one).
 *
 *----------------------------------------------------------------------
 */

PlatformText
PlatformSpecialFolderPath(int folderId)
{
    for (const FolderPlace &place : folderPlaces) {
	if (place.id != folderId) {
	    continue;
	}
	const char *base = BaseDirectory(place);
	if (base == nullptr || base[0] == '\0') {
	    return std::string();
	}
	std::string path(base);
	while (path.size() > 1 && path.back() == '/') {
	    path.pop_back();
	}
	if (place.tail != nullptr) {
	    if (path.back() != '/') {
		path += '/';
	    }
	    path += place.tail;
	}
	return path;
    }
    return std::string();
}
