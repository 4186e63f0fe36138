# archivefs.tcl --
#
#	Procedures shared by the archivefs_*.test files (sourced by each).
#
#	afs::build name desc     writes the archive <tmp>/name from a JSON
#	                         desc (see tests/fixtures/mkarchive.py) and
#	                         the members' original bytes beside it;
#	                         returns its path
#	afs::original path i     the original bytes of member i of an archive
#	afs::slurp path ?bufsize? ?chunk?
#	                         a member's bytes, read through a channel of
#	                         that buffer size in reads of chunk bytes
#	afs::child script        runs script in a fresh tclsh with the
#	                         extension loaded; returns {exit-code output}

namespace eval afs {}

proc afs::build {name desc} {
    set path [capsule::tmp $name]
    capsule::fixture mkmembers.py $path $desc $path.orig
    return $path
}

proc afs::original {path i} {
    return [capsule::readFile $path.orig/$i]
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
    capsule::writeFile $file "load [list $::env(CAPSULE_EXT)] Capsule\n$script"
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
