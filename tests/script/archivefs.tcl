# archivefs.tcl --
#
#	Procedures shared by the archivefs_*.test files (sourced by each).
#
#	afs::build name spec     writes the archive <tmp>/name from a JSON
#	                         spec (see tests/fixtures/mkarchive.py) and
#	                         the members' original bytes beside it;
#	                         returns its path
#	afs::original path i     the original bytes of member i of an archive
#	afs::readFile path       a file's bytes
#	afs::writeFile path data writes bytes to a file, returns the path
#	afs::slurp path ?bufsize? ?chunk?
#	                         a member's bytes, read through a channel of
#	                         that buffer size in reads of chunk bytes
#	afs::child script        runs script in a fresh tclsh with the
#	                         extension loaded; returns {exit-code output}

namespace eval afs {}

proc afs::build {name spec} {
    set path [capsule::tmp $name]
    # The fixture runs without the sanitizer runtime the test shell preloads.
    set saved [array get ::env LD_PRELOAD]
    unset -nocomplain ::env(LD_PRELOAD)
    try {
	capsule::fixture mkmembers.py $path $spec $path.orig
    } finally {
	array set ::env $saved
    }
    return $path
}

proc afs::original {path i} {
    return [readFile $path.orig/$i]
}

proc afs::readFile {path} {
    set f [open $path rb]
    try {
	return [read $f]
    } finally {
	close $f
    }
}

proc afs::writeFile {path data} {
    set f [open $path wb]
    puts -nonewline $f $data
    close $f
    return $path
}

proc afs::slurp {path {bufsize 4096} {chunk {}}} {
    set f [open $path rb]
    try {
	fconfigure $f -buffersize $bufsize
	if {$chunk eq ""} {
	    return [read $f]
	}
	set parts {}
	while {![eof $f]} {
	    lappend parts [read $f $chunk]
	}
	return [join $parts ""]
    } finally {
	close $f
    }
}

proc afs::child {script} {
    set file [capsule::tmp child[incr ::afs::childCount].tcl]
    writeFile $file "load [list $::env(CAPSULE_EXT)] Capsule\n$script"
    if {![catch {exec [info nameofexecutable] $file 2>@1} out opts]} {
	return [list 0 $out]
    }
    regsub {\n?child process exited abnormally$} $out {} out
    set ec [dict get $opts -errorcode]
    switch -- [lindex $ec 0] {
	CHILDSTATUS {return [list [lindex $ec 2] $out]}
	CHILDKILLED {return [list "killed [lindex $ec 2]" $out]}
	default {return [list error $out]}
    }
}
