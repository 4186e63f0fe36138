# A start-up script named on the command line (shell mode). It is a native
# file: it finds the report procedures in the archive.
set capsule_mount /.capsule-app
source [file join $capsule_mount report.tcl]
report::put script.ran 1
report::state script
report::put script.splash_ran [info exists ::splash_ran]
report::members script.members {splash.tcl main.tcl stored.bin}
report::finish
