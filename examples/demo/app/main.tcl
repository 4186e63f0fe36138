# main.tcl --
#
#	The demo application's start-up script: loads [incr Tcl] and the
#	application's class, builds a small window of themed widgets and
#	hands over to Tk's event loop. With the word -selftest on the command
#	line it prints what it found and exits once the window is shown; the
#	word -bench-exit ends the process as soon as it starts, for the
#	start-up benchmark.

if {"-bench-exit" in $argv} {
    exit 0
}
app_load_itcl
source [file join [file dirname [info script]] counter.itcl]

catch {console hide}
wm title . "Capsule demo"

ttk::frame .f -padding 12
ttk::label .f.title -text "A Tcl/Tk application in one file" \
    -font TkHeadingFont
ttk::label .f.count -textvariable ::countText -width 24
set ::counter [Counter #auto]
set ::countText "Clicks: [$::counter value]"
ttk::button .f.click -text "Click" -command {
    $::counter increment
    set ::countText "Clicks: [$::counter value]"
}
ttk::combobox .f.theme -state readonly -values [ttk::style theme names]
.f.theme set [ttk::style theme use]
bind .f.theme <<ComboboxSelected>> {ttk::style theme use [.f.theme get]}
ttk::label .f.lib -text "Script library: [info library]"
ttk::button .f.quit -text "Quit" -command {destroy .}
grid .f.title - -sticky w -pady {0 8}
grid .f.count .f.click -sticky w -padx 2 -pady 2
grid .f.theme - -sticky we -pady 2
grid .f.lib - -sticky w -pady 2
grid .f.quit - -sticky e -pady {8 0}
pack .f -fill both -expand 1

destroy .splash

if {"-selftest" in $argv} {
    proc selftest {} {
	update
	.f.click invoke
	.f.click invoke
	set report [dict create \
	    library [info library] \
	    tk_library $::tk_library \
	    itcl_library $::itcl::library \
	    tile [package present tile] \
	    itcl [package present Itcl] \
	    clicks [$::counter value] \
	    class [$::counter info class] \
	    mapped [winfo ismapped .] \
	    theme [ttk::style theme use] \
	    splash [winfo exists .splash]]
	puts $report
	exit 0
    }
    after idle {after 0 selftest}
}
