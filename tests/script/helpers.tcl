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
#	                            {arg ...}}, its bytes read back as the
#	                            system gave them (UTF-8 on Windows, the
#	                            system encoding on Linux); removes the file
#	capsule::foreignWords       words beyond ASCII: within the code page
#	                            1252 only, within 1252 and 1251, within
#	                            1251 only, within neither, and a character
#	                            beyond the BMP
#	capsule::nameWords          the foreign words that Tcl's own file
#	                            commands take in a file name (Tcl 8.6 on
#	                            Windows makes no name beyond the BMP)
#	capsule::systemHolds text   whether the text reaches the system intact:
#	                            always on Windows (UTF-16), on Linux when
#	                            the system encoding has every character
#	capsule::held words         the words the system holds (systemHolds)
#	capsule::lacking words      the words it does not
#	capsule::systemMessage code the system's text for a Windows error code,
#	                            as the desktop commands give it (Windows,
#	                            with winmsg.exe in CAPSULE_WINMSG)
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
    set encoding [expr {$::tcl_platform(platform) eq "windows"
	    ? "utf-8" : [encoding system]}]
    set lines [split [string trimright \
	    [encoding convertfrom $encoding [readFile $file]] \n] \n]
    file delete $file
    set args {}
    foreach line [lrange $lines 2 end] {
        lappend args [string range $line 4 end]
    }
    list [string range [lindex $lines 0] 4 end] \
        [string range [lindex $lines 1] 5 end] $args
}

proc capsule::foreignWords {} {
    return [list caf\u00e9 \u20ac \u0436 \u4e2d \ud840\udc00]
}

proc capsule::nameWords {} {
    if {$::tcl_platform(platform) ne "windows"} {
	return [foreignWords]
    }
    lmap word [foreignWords] {
	if {[regexp {[\ud800-\udfff]} $word]} continue
	set word
    }
}

proc capsule::systemHolds {text} {
    if {$::tcl_platform(platform) eq "windows"} {
	return 1
    }
    set e [encoding system]
    expr {[encoding convertfrom $e [encoding convertto $e $text]] eq $text}
}

proc capsule::held {words} {
    lmap word $words {
	if {![systemHolds $word]} continue
	set word
    }
}

proc capsule::lacking {words} {
    lmap word $words {
	if {[systemHolds $word]} continue
	set word
    }
}

proc capsule::systemMessage {code} {
    set hex [exec $::env(CAPSULE_WINMSG) $code]
    return [string trimright \
	    [encoding convertfrom utf-8 [binary decode hex $hex]] ". \r\n"]
}
