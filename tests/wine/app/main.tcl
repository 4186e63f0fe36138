# The application's start-up script (application mode).
report::put main.ran 1
report::state main
report::put main.splash_ran [info exists ::splash_ran]
report::member main.stored stored.bin
report::member main.deflated deflated.bin
report::member main.lzma lzma.bin
report::member main.nested sub/dir/nested.txt
report::member main.secret_nokey secret.bin
archive_key [report::config key]
report::member main.secret secret.bin
archive_key ""
report::put main.tk [package provide Tk]
report::put main.tile [package require tile]
report::put main.itcl [list [catch app_load_itcl msg] [package provide Itcl]]
catch {itcl::class Probe { method m {} { return itcl-works } }}
report::put main.itcl_class [Probe #auto]
report::put main.tools [list [catch app_load_tools msg] \
	[llength [info commands archive_info]] [llength [info commands sha1]]]
report::put main.sha1 [sha1 data abc]

# The archive tools on Windows file handles: write an archive of a native
# file and of a member of the appended archive, mount it and read it back;
# encipher an inline archive in place and read it with the key.
if {[report::config tools 0]} {
    set dir $report::dir
    set case $report::case
    set src [file join $dir $case-src.bin]
    set f [open $src wb]
    puts -nonewline $f [encoding convertto utf-8 [string repeat "raw io \u00e9 " 3000]]
    close $f
    set built [file join $dir $case-built.arc]
    set f [open $built wb]
    puts -nonewline $f [string repeat P 1000]
    flush $f
    report::put main.add [list \
    	[catch {archive_add_stored built $f $src {-name a.bin}} msg] \
    	[catch {archive_add_deflated built $f \
    		[file join $capsule_mount stored.bin] {-name b.bin}} msg2]]
    set dirOffset [tell $f]
    puts -nonewline $f $built_dir(entries)
    puts -nonewline $f [binary format a4a2a76a64a110 [report::config magic] 02 \
    	$dirOffset "" ""]
    close $f
    report::put main.built_mount [catch {archive_mount $built /built} msg]
    set capsule_saved $capsule_mount
    set capsule_mount /built
    report::member main.built_a a.bin
    report::member main.built_b b.bin
    set inline [file join $dir [report::config inline]]
    report::put main.encipher [catch {archive_encipher $inline [report::config key] x} msg]
    report::put main.inline_mount [catch {archive_mount $inline /inline} msg]
    set capsule_mount /inline
    archive_key [report::config key]
    report::member main.inline_secret c.bin
    archive_key ""
    set capsule_mount $capsule_saved
}

# Paths as Windows gives them: a path without a drive is volume-relative,
# so Tcl's normalisation adds the current drive; the archive is reached
# through such paths (Tcl's module paths are normalized), through a
# mount point on another drive, and as the current directory.
if {[report::config paths 0]} {
    report::result main.msgcat {package require msgcat}
    report::result main.msgcat_from {package ifneeded msgcat [package provide msgcat]}
    report::result main.msgcat_mc {msgcat::mc hello}
    set norm [file normalize [file join $capsule_mount sub/dir/nested.txt]]
    report::put main.norm $norm
    report::putlist main.norm_split [file split $norm]
    report::readfile main.norm_read $norm
    set normSub [file normalize [file join $capsule_mount sub]]
    report::result main.norm_glob {lsort [glob -tails -dir $normSub *]}
    set found {}
    catch {set found [glob -dir [file join $normSub dir] *.txt]}
    report::put main.norm_glob_count [llength $found]
    report::readfile main.norm_glob_read [lindex $found 0]
    report::result main.norm_source {
	source [file join $normSub probe.tcl]
	set probe_sourced
    }
    report::readfile main.other_drive C:[file join $capsule_mount sub/dir/nested.txt]
    # A mount point with a drive is on that drive only.
    catch {archive_mount [info nameofexecutable] C:/withdrive}
    report::put main.with_drive [list [file exists C:/withdrive/report.tcl] \
	    [file exists Z:/withdrive/report.tcl]]
    catch {archive_unmount C:/withdrive}
    # The mount point is listed in the root directory of the current drive.
    set root [file normalize /]
    report::result main.root_glob {expr {[file join $root \
	    [string trimleft $capsule_mount /]] in [glob -dir $root -types d *]}}
    # Mount points are not volumes: a name that begins with the mount
    # point's text is not split at it.
    report::putlist main.split_raw [file split [file join $capsule_mount sub x]]
    report::putlist main.split_prefix [file split $capsule_mount-x/y]
    set here [pwd]
    report::result main.cd {cd [file join $capsule_mount sub]; pwd}
    report::readfile main.cd_open dir/nested.txt
    report::result main.cd_glob {lsort [glob *]}
    report::result main.cd_up {cd dir; cd ../..; pwd}
    cd $here
}

# Pointing Tcl at the library in the archive selects the system encoding
# again, now that the encoding files can be read.
if {[report::config tools 0]} {
    app_library_path $tcl_library
    report::put main.encoding_after [encoding system]
}
report::finish
