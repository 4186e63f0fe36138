/*
 * smoke.c --
 *
 *	A Windows GUI program over the static Tcl and Tk of the Windows
 *	build: evaluates the script named by its first argument with Tk
 *	loaded ([incr Tcl] to be had with `load {} Itcl`) and exits with the script's exit code. The Windows tests run
 *	it first, so that a fault of the dependencies or of Wine shows apart
 *	from a fault of the runtime.
 */

#include <sys/stat.h>	/* before tcl.h: Tcl's stat types need it */
#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <tcl.h>
#include <tk.h>
#include <itcl.h>

int WINAPI
WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
	int nCmdShow)
{
    (void) hInstance; (void) hPrevInstance; (void) lpCmdLine; (void) nCmdShow;
    Tcl_FindExecutable(__argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tcl_Obj *argv = Tcl_NewListObj(0, NULL);
    for (int i = 2; i < __argc; i++) {
	Tcl_ListObjAppendElement(NULL, argv, Tcl_NewStringObj(__argv[i], -1));
    }
    Tcl_SetVar2Ex(interp, "argv", NULL, argv, TCL_GLOBAL_ONLY);
    Tcl_StaticPackage(NULL, "Itcl", Itcl_Init, NULL);
    if (__argc < 2 || Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK
	    || Tcl_EvalFile(interp, __argv[1]) != TCL_OK) {
	/* No message box: under test nobody would close it. */
	const char *msg = Tcl_GetStringResult(interp);
	DWORD written;
	WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, (DWORD) strlen(msg),
		&written, NULL);
	return 3;
    }
    Tk_MainLoop();
    return 0;
}
