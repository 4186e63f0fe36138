# The first script: reports what exists while the mount is paused and
# chooses the mode the case's settings ask for.
set capsule_mount [file dirname [info script]]
source [file join $capsule_mount report.tcl]
report::put boot.ran 1
report::put boot.splash_ran [info exists ::splash_ran]
report::members boot.members {splash.tcl main.tcl stored.bin}
report::put boot.tile [package provide tile]
if {[report::config run] ne ""} {
    set app_run_startup_script [report::config run]
}
