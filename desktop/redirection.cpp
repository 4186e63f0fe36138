/*
 * redirection.cpp --
 *
 *	win_fs_redirection_off and win_fs_redirection_revert: switch the
 *	file-system redirection that a 32-bit program on 64-bit Windows
 *	sees off and back on, so that a script can reach the real system
 *	files in between. Where the platform has no such switch both answer
 *	false.
 *
 *	The redirection belongs to the calling thread, and so do the state
 *	and the value the platform hands out when switching off: each
 *	thread that runs an interpreter keeps its own, and one thread never
 *	reverts with another thread's value.
 */

#include "desktop/desktop.h"

#include "platform/platform.h"

/* Whether this thread switched redirection off, and the value that
 * switching it back on needs. */
static thread_local bool fsRedirectionDisabled = false;
static thread_local void *fsRedirectionSavedValue = nullptr;

/*
 *----------------------------------------------------------------------
 *
 * DisableFsRedirectionObjCmd --
 *
 *	win_fs_redirection_off ?word ...?
 *
 *	Switches redirection off for the calling thread. While it is off
 *	already the platform is not called again, so the value saved by
 *	the first switch stays and one revert restores the original state.
 *	Words are ignored.
 *
 * Results:
 *	TCL_OK always; the result is true when this call switched
 *	redirection off, false otherwise.
 *
 * Side effects:
 *	The thread's redirection and its saved value.
 *
 *----------------------------------------------------------------------
 */

int
DisableFsRedirectionObjCmd(ClientData, Tcl_Interp *interp, int,
	Tcl_Obj *const[])
{
    bool answer = false;
    if (!fsRedirectionDisabled) {
	void *saved = nullptr;
	if (PlatformDisableFsRedirection(&saved)) {
	    fsRedirectionSavedValue = saved;
	    fsRedirectionDisabled = true;
	    answer = true;
	}
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(answer));
    return TCL_OK;
}

/*
 *----------------------------------------------------------------------
 *
 * RevertFsRedirectionObjCmd --
 *
 *	win_fs_redirection_revert ?word ...?
 *
 *	Switches redirection back on with the saved value, when this
 *	thread switched it off. Words are ignored.
 *
 * Results:
 *	TCL_OK always; the result is true when this call switched
 *	redirection back on, false otherwise (the platform is not called
 *	while redirection is on).
 *
 * Side effects:
 *	The thread's redirection.
 *
 *----------------------------------------------------------------------
 */

int
RevertFsRedirectionObjCmd(ClientData, Tcl_Interp *interp, int,
	Tcl_Obj *const[])
{
    bool answer = false;
    if (fsRedirectionDisabled
	    && PlatformRevertFsRedirection(fsRedirectionSavedValue)) {
	fsRedirectionDisabled = false;
	answer = true;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(answer));
    return TCL_OK;
}
