# wrap.tcl --
#
#	The build's wrap step: packs files and directory trees into an
#	archive of the runtime's own format (directory layout) and appends
#	it to a copy of the runtime executable, or writes it as a file of
#	its own. Two forms:
#
#	tclsh8.6 scripts/wrap.tcl ?-runtime EXE? ?-ext LIBCAPSULE.so?
#	    ?-method stored|deflated? ?-keyfile FILE? APPDIR OUTPUT
#
#	wraps the application directory APPDIR into the runtime EXE
#	(default: build/release/startup/capsule of this repository) with the
#	runtime's own script libraries of Tcl, Tk and [incr Tcl], in the
#	order the first mount needs: the libraries, APPDIR/boot.tcl (which
#	must exist) and APPDIR/splash.tcl (the pause member, if there is
#	one) first, then APPDIR/main.tcl and the rest of APPDIR, each at its
#	path relative to APPDIR. The libraries and the extension's default
#	come from the file wrap-info.txt that the build writes beside the
#	runtime (a Tcl dictionary: ext, the extension to load; libraries, a
#	list of SRC ARCHIVEPATH pairs, each a file or a directory tree).
#	Tk's demos are left out.
#
#	tclsh8.6 scripts/wrap.tcl -ext LIBCAPSULE.so ?-method stored|deflated?
#	    ?-keyfile FILE? ?-runtime EXE? -output FILE ENTRY...
#
#	writes exactly the entries given. Each ENTRY is SRC=ARCHIVEPATH
#	(split at the last "="): a file, placed as the member ARCHIVEPATH,
#	or a directory tree, whose regular files (hidden ones included,
#	symbolic links followed) are placed under ARCHIVEPATH ("." for the
#	archive's root). Members are written in the order of the entries,
#	each tree in sorted order of its paths, so the caller puts the pause
#	member (a file entry .../splash.tcl=splash.tcl) exactly where the
#	first mount is to pause; without -runtime the archive is a file of
#	its own.
#
#	With -keyfile the members are enciphered with the key held in that
#	file (its bytes, less one trailing newline): every member in the
#	explicit form; in the application form all but the libraries and
#	boot.tcl, which the runtime reads before a script can set the key
#	(boot.tcl sets it with archive_key). The key is read from a file
#	rather than the command line, where other users of the machine
#	could see it. The output is made executable.
#
#	The member writers come from the extension: `load LIBCAPSULE.so
#	Capsule` runs the archive tools' init procedure among its own, so
#	archive_add_stored and archive_add_deflated exist once it is loaded.
#	The writers append each member's record to the array <name>_dir
#	(element entries); this script writes those records and the trailer.
#
#	On success it prints one line, the output file with its member count
#	and size, and exits with status 0; on failure it exits with status 1
#	and a message on standard error, the output file removed. An
#	application directory without main.tcl is wrapped with a warning on
#	standard error: the result can run only as a shell.

namespace eval wrap {
    # Must equal ARCHIVE_MAGIC and ARCHIVE_VERSION_DIRECTORY of
    # include/constants.h; the result is checked with archive_info, which
    # uses the compiled constants, before the script reports success.
    variable magic CPSL
    variable version 02
    # The application's scripts the runtime evaluates, by their member
    # names (FIRST_SCRIPT_PATH, PAUSE_MEMBER_NAME and STARTUP_SCRIPT_PATH
    # of include/constants.h, under the mount point).
    variable firstScript boot.tcl
    variable pauseMember splash.tcl
    variable startupScript main.tcl
    # Subdirectories of a script library left out of the application form.
    variable libraryLeaveOut {demos}
    variable infoFile wrap-info.txt
    variable defaultRuntime [file join [file dirname [file dirname \
	    [file normalize [info script]]]] build release startup capsule]
    variable usage "usage: tclsh8.6 wrap.tcl ?-runtime EXE? ?-ext LIBCAPSULE.so?\
	    ?-method stored|deflated? ?-keyfile FILE? APPDIR OUTPUT\n   or:\
	    tclsh8.6 wrap.tcl -ext LIBCAPSULE.so ?-method stored|deflated?\
	    ?-keyfile FILE? ?-runtime EXE? -output FILE ENTRY...\n  ENTRY:\
	    SRC=ARCHIVEPATH (ARCHIVEPATH \".\" for the root)"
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
#	output, and either entries (a list of {src archivePath} pairs; the
#	explicit form, chosen by -output) or appdir (the application form).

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
    if {[dict get $opts method] ni {stored deflated}} {
	error "-method must be stored or deflated\n$usage"
    }
    set words [lrange $argv $i end]
    if {[dict get $opts output] eq ""} {
	if {[llength $words] != 2} {
	    error "expected APPDIR OUTPUT, or -output FILE and entries\n$usage"
	}
	lassign $words appdir output
	dict set opts appdir $appdir
	dict set opts output $output
	return $opts
    }
    if {[dict get $opts ext] eq ""} {
	error "-ext is required with -output\n$usage"
    }
    set entries {}
    foreach entry $words {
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

# wrap::ReadInfo --
#
#	The dictionary the build wrote beside the runtime: ext and
#	libraries. An error names the file when it is missing or unreadable.

proc wrap::ReadInfo {runtime} {
    variable infoFile
    set path [file join [file dirname $runtime] $infoFile]
    if {![file isfile $path]} {
	error "no $infoFile beside the runtime \"$runtime\" (is it the\
		build's own?): give the entries with -output instead"
    }
    set f [open $path r]
    try {
	fconfigure $f -encoding utf-8
	set info [read $f]
    } finally {
	close $f
    }
    if {[catch {dict get $info libraries}] || [catch {dict get $info ext}]} {
	error "\"$path\" does not hold ext and libraries"
    }
    return $info
}

# wrap::AppEntries --
#
#	The entries of the application form, in order: the libraries (less
#	their left-out subdirectories), the first script, the pause member
#	when there is one, the start-up script when there is one, and the
#	rest of the application directory (the output left out should it
#	lie there). The libraries and the first script are marked clear: the
#	runtime reads them before any script can set the archive key.

proc wrap::AppEntries {appdir libraries output} {
    variable firstScript
    variable pauseMember
    variable startupScript
    variable libraryLeaveOut
    if {![file isdirectory $appdir]} {
	error "\"$appdir\" is not a directory"
    }
    if {![file isfile [file join $appdir $firstScript]]} {
	error "\"$appdir\" holds no $firstScript, the first script"
    }
    if {![file isfile [file join $appdir $startupScript]]} {
	puts stderr "wrap: warning: \"$appdir\" holds no $startupScript, the\
		start-up script: the result can run only as a shell (it fails\
		at start if $firstScript asks for application mode)"
    }
    set entries {}
    foreach {src archivePath} $libraries {
	if {[file isfile $src]} {
	    lappend entries [list $src $archivePath 1]
	    continue
	}
	if {![file isdirectory $src]} {
	    error "script library \"$src\" is neither a file nor a directory"
	}
	foreach child [lsort [glob -nocomplain -tails -directory $src * .*]] {
	    if {$child in [list . .. {*}$libraryLeaveOut]} {
		continue
	    }
	    lappend entries [list [file join $src $child] $archivePath/$child 1]
	}
    }
    set first {}
    foreach name [list $firstScript $pauseMember $startupScript] {
	if {[file isfile [file join $appdir $name]]} {
	    lappend entries [list [file join $appdir $name] $name \
		    [expr {$name eq $firstScript}]]
	    lappend first $name
	}
    }
    set outputNorm [file normalize $output]
    foreach rel [TreeFiles $appdir] {
	if {$rel ni $first
		&& [file normalize [file join $appdir $rel]] ne $outputNorm} {
	    lappend entries [list [file join $appdir $rel] $rel]
	}
    }
    return $entries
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
#	The members to write, in order: a list of {file memberName clear},
#	clear true for an entry {src archivePath clear} that must not be
#	enciphered. The output file itself is left out should it lie in a
#	tree.

proc wrap::Members {entries output} {
    set members {}
    set outputNorm [file normalize $output]
    foreach entry $entries {
	lassign $entry src archivePath clear
	set clear [expr {$clear eq "" ? 0 : $clear}]
	set archivePath [string trim $archivePath /]
	if {[file isdirectory $src]} {
	    foreach rel [TreeFiles $src] {
		set file [file join $src $rel]
		if {[file normalize $file] eq $outputNorm} {
		    continue
		}
		set name [expr {$archivePath in {. ""} ? $rel : "$archivePath/$rel"}]
		lappend members [list $file $name $clear]
	    }
	} elseif {[file isfile $src]} {
	    if {$archivePath in {. ""}} {
		error "file entry \"$src\" needs a member name, not \"[lindex $entry 1]\""
	    }
	    lappend members [list $src $archivePath $clear]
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
	set key {}
	if {[dict get $opts keyfile] ne ""} {
	    set key [list -key [ReadKey [dict get $opts keyfile]]]
	}
	set command archive_add_[dict get $opts method]
	foreach m $members {
	    lassign $m file name clear
	    set options [list -name $name]
	    if {!$clear} {
		lappend options {*}$key
	    }
	    # Appends the record to this procedure's array wrap_dir.
	    $command wrap $out $file $options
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
    variable defaultRuntime
    set opts [ParseArgs $argv]
    if {[dict exists $opts appdir]} {
	if {[dict get $opts runtime] eq ""} {
	    dict set opts runtime $defaultRuntime
	}
	set info [ReadInfo [dict get $opts runtime]]
	if {[dict get $opts ext] eq ""} {
	    dict set opts ext [dict get $info ext]
	}
	if {[dict get $opts ext] eq ""} {
	    error "no extension named in wrap-info.txt beside\
		    \"[dict get $opts runtime]\": give -ext"
	}
	dict set opts entries [AppEntries [dict get $opts appdir] \
		[dict get $info libraries] [dict get $opts output]]
    }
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
    puts "wrote $output: $check(member_count) members, [file size $output] bytes"
}

if {[catch {wrap::Main $argv} msg]} {
    puts stderr "wrap: $msg"
    exit 1
}
exit 0
