/*
 * shell.cpp --
 *
 *	The desktop shell's services on Linux, through GLib and GIO: random
 *	GUIDs, and the freedesktop.org trash as the recycle bin (GIO picks
 *	the home trash or the trash directory of the file's own device).
 */

#include "platform/platform.h"

#include <gio/gio.h>

#include <string>

/*
 *----------------------------------------------------------------------
 *
 * PlatformNewGuid --
 *
 *	A random (version 4) UUID from GLib.
 *
 * Results:
 *	True with the 36-character text.
 *
 * Side effects:
 *	None.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformNewGuid(std::string *text, std::string *)
{
    gchar *uuid = g_uuid_string_random();
    text->assign(uuid);
    g_free(uuid);
    return true;
}

/*
 *----------------------------------------------------------------------
 *
 * PlatformRecycle --
 *
 *	Moves the file or directory to the trash with g_file_trash. The
 *	shell's dialog flags mean nothing here.
 *
 * Results:
 *	True when it went to the trash; false with GIO's message.
 *
 * Side effects:
 *	Moves the file and writes its trash information file.
 *
 *----------------------------------------------------------------------
 */

bool
PlatformRecycle(const char *path, unsigned, std::string *reason)
{
    GFile *file = g_file_new_for_path(path);
    GError *error = nullptr;
    bool ok = g_file_trash(file, nullptr, &error);
    if (!ok) {
	reason->assign(error != nullptr ? error->message : "");
	g_clear_error(&error);
    }
    g_object_unref(file);
    return ok;
}
