# The pause member: evaluated between the two halves of the mount.
set splash_ran 1
report::put splash.ran 1
report::members splash.members {main.tcl stored.bin}
