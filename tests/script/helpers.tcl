# helpers.tcl --
#
#	Procedures shared by the script tests. Sourced by run.tcl before each
#	test file.
#
#	capsule::srcdir             the repository's top directory
#	capsule::fixture script ?args?
#	                            runs python3 tests/fixtures/<script> with args
#	                            and returns its standard output
#	capsule::plain cmd ?args?   runs a command with the sanitizer runtimes
#	                            not preloaded into programs it starts
#	capsule::tmp name           a path in this test file's scratch directory
#	capsule::readFile path      a file's bytes
#	capsule::writeFile path data
#	                            writes bytes to a file, returns the path
#	capsule::writeTmp name data writes bytes to [capsule::tmp name], returns
#	                            the path
#	capsule::withEnv vars script
#	                            evaluates script in the caller with the
#	                            environment variables of the dictionary
#	                            vars set, and restores them
#	capsule::child vars script  evaluates script in a fresh tclsh8.6 with
#	                            the extension loaded and the environment
#	                            variables of the dictionary vars set; returns
#	                            {code result} (Linux: state kept for the
#	                            process, such as cached versions, starts
#	                            anew)
#	capsule::recordFile         a fresh output file for the recording child
#	                            program (tests/fixtures/argrecord.c, in
#	                            CAPSULE_ARGRECORD)
#	capsule::recordReport file  what the child recorded there, {cwd show
#	                            {arg ...}}; removes the file
#
#	Constraints: linuxOnly, windowsOnly.

namespace eval capsule {
    variable srcdir $::env(CAPSULE_SOURCE_DIR)
}

# The same file runs on Linux (tclsh8.6 with the extension) and, where
# tests/wine/tcltests.py lists it, inside the Windows runtime under Wine.
tcltest::testConstraint linuxOnly [expr {$::tcl_platform(os) eq "Linux"}]
tcltest::testConstraint windowsOnly \
        [expr {$::tcl_platform(platform) eq "windows"}]

proc capsule::srcdir {} {
    variable srcdir
    return $srcdir
}

proc capsule::fixture {script args} {
    variable srcdir
    return [plain exec python3 [file join $srcdir tests fixtures $script] \
            {*}$args]
}

# Outside programs run without the sanitizer runtimes preloaded for tclsh
# (they slow every start of a program down many times over).
proc capsule::plain {args} {
    set saved [array get ::env LD_PRELOAD]
    unset -nocomplain ::env(LD_PRELOAD)
    try {
        return [uplevel 1 $args]
    } finally {
        array set ::env $saved
    }
}

proc capsule::tmp {name} {
    return [file join [tcltest::temporaryDirectory] $name]
}

proc capsule::readFile {path} {
    set f [open $path rb]
    try {
        return [read $f]
    } finally {
        close $f
    }
}

proc capsule::writeFile {path data} {
    set f [open $path wb]
    try {
        puts -nonewline $f $data
    } finally {
        close $f
    }
    return $path
}

proc capsule::writeTmp {name data} {
    return [writeFile [tmp $name] $data]
}

proc capsule::withEnv {vars script} {
    set saved [array get ::env]
    try {
        array set ::env $vars
        return [uplevel 1 $script]
    } finally {
        foreach name [dict keys $vars] {
            if {[dict exists $saved $name]} {
                set ::env($name) [dict get $saved $name]
            } else {
                unset -nocomplain ::env($name)
            }
        }
    }
}

proc capsule::child {vars script} {
    set text [list load $::env(CAPSULE_EXT) Capsule]\n
    append text "set code \[catch [list $script] result\]\n"
    append text "fconfigure stdout -encoding utf-8\n"
    append text {puts -nonewline [list $code $result]}
    set file [writeFile [tmp child.tcl] [encoding convertto utf-8 $text]]
    withEnv $vars {
        set pipe [open |[list [info nameofexecutable] -encoding utf-8 $file]]
    }
    fconfigure $pipe -encoding utf-8
    try {
        return [read $pipe]
    } finally {
        close $pipe
        file delete $file
    }
}

proc capsule::recordFile {} {
    variable recordSerial
    set file [tmp rec[incr recordSerial].txt]
    file delete $file
    return $file
}

proc capsule::recordReport {file} {
    set lines [split [string trimright [readFile $file] \n] \n]
    file delete $file
    set args {}
    foreach line [lrange $lines 2 end] {
        lappend args [string range $line 4 end]
    }
    list [string range [lindex $lines 0] 4 end] \
        [string range [lindex $lines 1] 5 end] $args
}
