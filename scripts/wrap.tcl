# wrap.tcl --
#
#	The build's wrap step: packs files and directory trees into an
#	archive of the runtime's own format (directory layout) and appends
#	it to a copy of the runtime executable, or writes it as a file of
#	its own.
#
#	tclsh8.6 scripts/wrap.tcl -ext LIBCAPSULE.so ?-method stored|deflated?
#	    ?-keyfile FILE? ?-runtime EXE? -output FILE ENTRY...
#
#	Each ENTRY is SRC=ARCHIVEPATH (split at the last "="): a file, placed
#	as the member ARCHIVEPATH, or a directory tree, whose regular files
#	(hidden ones included, symbolic links followed) are placed under
#	ARCHIVEPATH ("." for the archive's root). Members are written in the
#	order of the entries, each tree in sorted order of its paths, so the
#	caller puts the pause member (a file entry .../splash.tcl=splash.tcl)
#	exactly where the first mount is to pause. With -keyfile every member
#	is enciphered with the key held in that file (its bytes, less one
#	trailing newline); the key is read from a file rather than the
#	command line, where other users of the machine could see it. The
#	output is made executable.
#
#	The member writers come from the extension: `load LIBCAPSULE.so
#	Capsule` runs the archive tools' init procedure among its own, so
#	archive_add_stored and archive_add_deflated exist once it is loaded.
#	The writers append each member's record to the array <name>_dir
#	(element entries); this script writes those records and the trailer.
#
#	Exit status 0 on success; 1 with a message on standard error, the
#	output file removed.

namespace eval wrap {
    # Must equal ARCHIVE_MAGIC and ARCHIVE_VERSION_DIRECTORY of
    # include/constants.h; the result is checked with archive_info, which
    # uses the compiled constants, before the script reports success.
    variable magic CPSL
    variable version 02
    variable usage "usage: tclsh8.6 wrap.tcl -ext LIBCAPSULE.so\
	    ?-method stored|deflated? ?-keyfile FILE? ?-runtime EXE?\
	    -output FILE ENTRY...\n  ENTRY: SRC=ARCHIVEPATH (ARCHIVEPATH\
	    \".\" for the root)"
}

# wrap::ReadKey --
#
#	The key held in a file: its bytes, less one trailing newline.

proc wrap::ReadKey {path} {
    set f [open $path rb]
    try {
	set key [read $f]
    } finally {
	close $f
    }
    if {[string index $key end] eq "\n"} {
	set key [string range $key 0 end-1]
    }
    if {$key eq ""} {
	error "the key file \"$path\" is empty"
    }
    return $key
}

# wrap::ParseArgs --
#
#	Reads the command line into a dict: ext, method, keyfile, runtime,
#	output, entries (a list of {src archivePath} pairs).

proc wrap::ParseArgs {argv} {
    variable usage
    set opts [dict create ext {} method stored keyfile {} runtime {} output {}]
    set i 0
    while {$i < [llength $argv]} {
	set word [lindex $argv $i]
	if {[string index $word 0] ne "-"} {
	    break
	}
	set name [string range $word 1 end]
	if {$name ni {ext method keyfile runtime output}} {
	    error "unknown option \"$word\"\n$usage"
	}
	if {$i + 1 >= [llength $argv]} {
	    error "value for \"$word\" missing\n$usage"
	}
	dict set opts $name [lindex $argv [incr i]]
	incr i
    }
    foreach required {ext output} {
	if {[dict get $opts $required] eq ""} {
	    error "-$required is required\n$usage"
	}
    }
    if {[dict get $opts method] ni {stored deflated}} {
	error "-method must be stored or deflated\n$usage"
    }
    set entries {}
    foreach entry [lrange $argv $i end] {
	set eq [string last = $entry]
	if {$eq < 1 || $eq == [string length $entry] - 1} {
	    error "bad entry \"$entry\": must be SRC=ARCHIVEPATH\n$usage"
	}
	lappend entries [list [string range $entry 0 $eq-1] \
		[string range $entry $eq+1 end]]
    }
    if {![llength $entries]} {
	error "no entries given\n$usage"
    }
    dict set opts entries $entries
    return $opts
}

# wrap::TreeFiles --
#
#	The regular files under a directory, as paths relative to it, in
#	sorted order (hidden files included, links followed).

proc wrap::TreeFiles {root {prefix ""}} {
    set result {}
    set dir [file join $root {*}$prefix]
    foreach name [glob -nocomplain -tails -directory $dir * .*] {
	if {$name in {. ..}} {
	    continue
	}
	set rel [expr {$prefix eq "" ? $name : "$prefix/$name"}]
	set path [file join $root $rel]
	if {[file isdirectory $path]} {
	    lappend result {*}[TreeFiles $root $rel]
	} elseif {[file isfile $path]} {
	    lappend result $rel
	}
    }
    return [lsort $result]
}

# wrap::Members --
#
#	The members to write, in order: a list of {file memberName}. The
#	output file itself is left out should it lie in a tree.

proc wrap::Members {entries output} {
    set members {}
    set outputNorm [file normalize $output]
    foreach entry $entries {
	lassign $entry src archivePath
	set archivePath [string trim $archivePath /]
	if {[file isdirectory $src]} {
	    foreach rel [TreeFiles $src] {
		set file [file join $src $rel]
		if {[file normalize $file] eq $outputNorm} {
		    continue
		}
		set name [expr {$archivePath in {. ""} ? $rel : "$archivePath/$rel"}]
		lappend members [list $file $name]
	    }
	} elseif {[file isfile $src]} {
	    if {$archivePath in {. ""}} {
		error "file entry \"$src\" needs a member name, not \"[lindex $entry 1]\""
	    }
	    lappend members [list $src $archivePath]
	} else {
	    error "\"$src\" is neither a file nor a directory"
	}
    }
    return $members
}

# wrap::Write --
#
#	Writes the output: the runtime's bytes when one is given, the
#	members' data, their records and the trailer.

proc wrap::Write {opts members} {
    variable magic
    variable version
    set out [open [dict get $opts output] wb]
    try {
	if {[dict get $opts runtime] ne ""} {
	    set exe [open [dict get $opts runtime] rb]
	    fcopy $exe $out
	    close $exe
	}
	flush $out
	set options {}
	if {[dict get $opts keyfile] ne ""} {
	    lappend options -key [ReadKey [dict get $opts keyfile]]
	}
	set command archive_add_[dict get $opts method]
	foreach m $members {
	    lassign $m file name
	    # Appends the record to this procedure's array wrap_dir.
	    $command wrap $out $file [list -name $name {*}$options]
	}
	set directoryOffset [tell $out]
	if {[info exists wrap_dir(entries)]} {
	    puts -nonewline $out $wrap_dir(entries)
	}
	puts -nonewline $out [binary format a4a2a76a64a110 \
		$magic $version $directoryOffset "" ""]
    } finally {
	close $out
    }
}

proc wrap::Main {argv} {
    set opts [ParseArgs $argv]
    load [dict get $opts ext] Capsule
    if {![llength [info commands archive_add_stored]]
	    && [llength [info commands app_load_tools]]} {
	app_load_tools
    }
    set members [Members [dict get $opts entries] [dict get $opts output]]
    set output [dict get $opts output]
    if {[catch {Write $opts $members} msg opt]} {
	file delete -force $output
	return -options $opt $msg
    }
    if {![archive_info $output check]
	    || $check(member_count) != [llength $members]} {
	file delete -force $output
	error "the archive written to \"$output\" does not read back"
    }
    file attributes $output -permissions 0755
}

if {[catch {wrap::Main $argv} msg]} {
    puts stderr "wrap: $msg"
    exit 1
}
exit 0
