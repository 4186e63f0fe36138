# startup_wish.tcl --
#
#	The reference side of the start-up benchmark: runs an application
#	directory's scripts from disk under wish8.6 the way the runtime runs
#	them from its archive, the first script, then in application mode
#	the pause member (when there is one) and the start-up script.
#
#	wish8.6 startup_wish.tcl APPDIR ?ARG ...?

set appDir [lindex $argv 0]
set argv [lrange $argv 1 end]
incr argc -1
source [file join $appDir boot.tcl]
if {[info exists app_run_startup_script]
	&& [string is integer -strict $app_run_startup_script]
	&& $app_run_startup_script != 0} {
    if {[file exists [file join $appDir splash.tcl]]} {
	source [file join $appDir splash.tcl]
    }
    source [file join $appDir main.tcl]
}
