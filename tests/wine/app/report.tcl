# report.tcl -- shared by the scripts of the Windows test application.
#
# Each run writes what it saw to <CAPSULE_TEST_OUT>/<CAPSULE_TEST_CASE>.txt,
# one "key value" line per fact, the value as hexadecimal UTF-8 so that any
# text survives unchanged; a list is "COUNT:" followed by its elements,
# each hexadecimal and ended by a comma. The case's settings come from
# <case>.cfg beside it: a Tcl dictionary written by the test driver.

namespace eval ::report {
    variable dir $::env(CAPSULE_TEST_OUT)
    variable case [expr {[info exists ::env(CAPSULE_TEST_CASE)]
	    ? $::env(CAPSULE_TEST_CASE) : "single"}]
    variable config {}
    set cfg [file join $dir $case.cfg]
    if {[file exists $cfg]} {
	set f [open $cfg]
	set config [read $f]
	close $f
    }
}

proc ::report::Hex {text} {
    binary encode hex [encoding convertto utf-8 $text]
}

proc ::report::Write {line} {
    variable dir
    variable case
    set f [open [file join $dir $case.txt] a]
    fconfigure $f -encoding ascii
    puts $f $line
    close $f
}

proc ::report::put {key value} {
    Write "$key [Hex $value]"
}

proc ::report::putlist {key items} {
    set text "[llength $items]:"
    foreach item $items {
	append text [Hex $item] ,
    }
    Write "$key $text"
}

proc ::report::config {key {default ""}} {
    variable config
    expr {[dict exists $config $key] ? [dict get $config $key] : $default}
}

# Reports, for each member name, whether it exists under the mount point.
proc ::report::members {key names} {
    set seen {}
    foreach name $names {
	lappend seen [file exists [file join $::capsule_mount $name]]
    }
    put $key $seen
}

# Reports the result of a script evaluated at global level, or the error.
proc ::report::result {key script} {
    if {[catch {uplevel #0 $script} result]} {
	set result [list error $result]
    }
    put $key $result
}

# Reports the length and CRC-32 of a file's bytes, or the error.
proc ::report::readfile {key path} {
    if {[catch {
	set f [open $path rb]
	set data [read $f]
	close $f
	list [string length $data] [zlib crc32 $data]
    } result]} {
	set result [list error $result]
    }
    put $key $result
}

# Reports a file's bytes as hexadecimal, or the error.
proc ::report::hexfile {key path} {
    if {[catch {
	set f [open $path rb]
	set data [read $f]
	close $f
	binary encode hex $data
    } result]} {
	set result [list error $result]
    }
    put $key $result
}

# The same for a member under the mount point.
proc ::report::member {key name} {
    readfile $key [file join $::capsule_mount $name]
}

# The command line and the state every script reports.
proc ::report::state {prefix} {
    put $prefix.argv0 $::argv0
    put $prefix.argc $::argc
    putlist $prefix.argv $::argv
    putlist $prefix.acl $::app_command_line
    put $prefix.interactive $::tcl_interactive
    put $prefix.encoding [encoding system]
}

# Ends the run the way the case's settings say.
proc ::report::finish {} {
    switch -- [config end exit] {
	exit { exit [config exit 0] }
	destroy { destroy . }
	error { error "failing as the case asks" }
    }
}
