# splash.tcl --
#
#	The pause member. In application mode the runtime evaluates it right
#	after the first script and before it mounts the rest of the archive,
#	so a splash window is up while the application's own files load.

toplevel .splash
wm overrideredirect .splash 1
ttk::frame .splash.f -padding 24 -relief raised -borderwidth 2
ttk::label .splash.f.title -text "Capsule demo" -font TkHeadingFont
ttk::label .splash.f.text -text "Starting..."
ttk::progressbar .splash.f.bar -mode indeterminate -length 200
pack .splash.f.title .splash.f.text .splash.f.bar -pady 4
pack .splash.f
.splash.f.bar start 20
update idletasks
set x [expr {([winfo screenwidth .splash] - [winfo reqwidth .splash]) / 2}]
set y [expr {([winfo screenheight .splash] - [winfo reqheight .splash]) / 2}]
wm geometry .splash +$x+$y
update
