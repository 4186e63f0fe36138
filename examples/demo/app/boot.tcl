# boot.tcl --
#
#	The first script of the demo application. The runtime evaluates it
#	after Tcl, Tk and the themed widgets are initialised, while only the
#	archive's members up to the pause member (splash.tcl) are mounted.
#
#	It chooses the way the runtime goes on: application mode (the
#	start-up script main.tcl, after splash.tcl and the rest of the
#	archive) unless the command line holds the word -shell, which leaves
#	the interactive shell.

if {"-shell" ni $argv} {
    set app_run_startup_script 1
}
