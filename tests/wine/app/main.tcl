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
# [incr Tcl] through the package index, in an interpreter of its own (a
# second initialisation in one interpreter fails).
report::result main.itcl_require {
    interp create itcl_child
    itcl_child eval {package require Itcl}
}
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

# ZIP files and the tar, ZIP and gzip writers on Windows. A ZIP file made
# elsewhere is mounted and read through drive-less, normalized and
# other-drive paths; the writers put native files and members of that
# mount out through Windows file handles (gzip through zlib's gzip file
# interface on the native path, which here holds letters outside the
# ANSI code page). The driver reads the outputs back afterwards.
if {[report::config zip] ne ""} {
    # Writes the central directory that zip_add collected in an array, and
    # the end record, as a script ends a ZIP file.
    proc zipEnd {f arrayName} {
	upvar #0 $arrayName a
	set cdOffset [tell $f]
	puts -nonewline $f $a(entries)
	set cdSize [expr {[tell $f] - $cdOffset}]
	puts -nonewline $f [binary format a4ssssiis PK\5\6 0 0 $a(count) \
		$a(count) $cdSize $cdOffset 0]
    }
    set dir $report::dir
    set case $report::case
    set zip [file join $dir [report::config zip]]
    report::result zip.mount [list zipfs_mount $zip /zipw]
    report::result zip.mounted_at [list zipfs_mount $zip]
    report::hexfile zip.stored /zipw/stored.bin
    report::readfile zip.deflated /zipw/deflated.txt
    report::hexfile zip.deep /zipw/sub/dir/deep.txt
    report::hexfile zip.case_blind /ZIPW/SUB/Dir/DEEP.txt
    report::result zip.seek {
	set f [open /zipw/deflated.txt rb]
	seek $f 30000
	set a [read $f 40]
	seek $f -40 end
	set b [read $f]
	seek $f 7
	set c [read $f 9]
	close $f
	binary encode hex $a$b$c
    }
    report::result zip.glob {lsort [glob -tails -dir /zipw *]}
    report::result zip.glob_d {lsort [glob -tails -dir /zipw -types d *]}
    report::result zip.glob_f {lsort [glob -tails -dir /zipw -types f *]}
    report::result zip.glob_deep {glob -tails -dir /zipw/sub/dir *.txt}
    report::result zip.stat {
	set r {}
	foreach p {/zipw/deflated.txt /zipw/stored.bin /zipw/sub /zipw/empty} {
	    file stat $p st
	    lappend r [list $st(type) $st(size)]
	}
	file stat /zipw/deflated.txt st
	lappend r [clock format $st(mtime) -format "%Y-%m-%d %H:%M:%S"]
	lappend r [file isdirectory /zipw/sub/dir] [file isfile /zipw/sub/dir] \
		[file exists /zipw/nothere] [file readable /zipw/stored.bin] \
		[file writable /zipw/stored.bin]
    }
    set norm [file normalize /zipw/sub/dir/deep.txt]
    report::put zip.norm $norm
    report::hexfile zip.norm_read $norm
    report::result zip.norm_glob {lsort [glob -tails -dir [file normalize /zipw/sub] *]}
    report::result zip.norm_stat {file size [file normalize /zipw/stored.bin]}
    report::hexfile zip.other_drive C:/zipw/sub/dir/deep.txt
    # The archive named by its native path; a mount point with a drive is
    # on that drive only.
    report::result zip.drive_mount {
	list [zipfs_mount [file nativename $zip] C:/zipc] \
		[file exists C:/zipc/sub/dir/deep.txt] \
		[file exists Z:/zipc/sub/dir/deep.txt] \
		[zipfs_unmount c:/ZIPC] [file exists C:/zipc/sub/dir/deep.txt]
    }

    # The writers: a native file, a member of the mount and a directory.
    set wsrc [file join $dir $case-wsrc.bin]
    set f [open $wsrc wb]
    puts -nonewline $f [encoding convertto utf-8 \
	    [string repeat "through a windows handle \u00e9\u0436 " 1500]]
    close $f
    set tar [file join $dir $case-out.tar]
    set f [open $tar wb]
    set r {}
    foreach {file options} [list $wsrc {-name w/src.bin -mtime 1600000000} \
	    /zipw/stored.bin {-name w/stored.bin} \
	    $dir {-name w/dir}] {
	flush $f
	lappend r [catch {tar_add ignored $f $file $options} msg] $msg
    }
    puts -nonewline $f [string repeat \0 1024]
    close $f
    report::put zip.tar_add $r

    unset -nocomplain ::zw_dir
    set ::zw_dir(count) 0
    set zout [file join $dir $case-out.zip]
    set f [open $zout wb]
    puts -nonewline $f [string repeat P 100]
    set r {}
    foreach {file options} [list $wsrc {-name w/src.bin} \
	    /zipw/deflated.txt [list -name w/\u00e9t\u00e9.txt] \
	    /zipw/stored.bin {-name w/stored.bin -level 1}] {
	flush $f
	if {[catch {zip_add ::zw $f $file $options} msg]} {
	    lappend r [list error $msg]
	} else {
	    lappend r 0
	}
    }
    zipEnd $f ::zw_dir
    close $f
    lappend r $::zw_dir(count)
    report::put zip.zip_add $r
    report::result zip.built_mount [list zipfs_mount $zout /zipbuilt]
    report::readfile zip.built_src /zipbuilt/w/src.bin
    # zip_add flags a UTF-8 name, which the ZIP file system decodes.
    report::readfile zip.built_utf8 /zipbuilt/w/\u00e9t\u00e9.txt
    report::hexfile zip.built_stored /zipbuilt/w/stored.bin
    report::result zip.built_unmount {zipfs_unmount /zipbuilt}

    # zip_add on a channel opened for appending: Tcl on Windows appends in
    # its own output procedure and gives the handle full write access, so
    # the writer's raw writes land at the channel's position. Times in
    # summer and winter come back as given; one after 2038 is held at the
    # limit of Windows' 32-bit stat times.
    set za [file join $dir $case-append.zip]
    file delete $za
    unset -nocomplain ::za_dir
    set ::za_dir(count) 0
    set f [open $za a]
    fconfigure $f -translation binary
    set r {}
    foreach {name t} {summer.bin 1341136800 winter.bin 1326625200 late.bin 2537596800} {
	lappend r [catch {zip_add ::za $f $wsrc [list -name $name -mtime $t]} msg]
    }
    zipEnd $f ::za_dir
    close $f
    report::put zip.append_add $r
    report::result zip.append_mount [list zipfs_mount $za /zipap]
    report::readfile zip.append_read /zipap/winter.bin
    report::result zip.append_times {
	lmap m {summer.bin winter.bin late.bin} {file mtime /zipap/$m}
    }
    catch {zipfs_unmount /zipap}

    # An archive appended to other bytes, its offsets not adjusted; members
    # refused at open; a member whose bytes do not have its CRC-32.
    set appended [file join $dir [report::config appended]]
    report::result zip.appended_mount [list zipfs_mount $appended /zipa]
    report::hexfile zip.appended_stored /zipa/stored.bin
    report::readfile zip.appended_deflated /zipa/deflated.txt
    catch {zipfs_unmount /zipa}
    set odd [file join $dir [report::config oddzip]]
    report::result zip.odd_mount [list zipfs_mount $odd /zipo]
    report::result zip.odd_refused {
	lmap m {enc.txt bzip2.txt} {
	    list [catch {open /zipo/$m rb} msg] $msg
	}
    }
    report::result zip.odd_crc {
	set f [open /zipo/crc.bin rb]
	fconfigure $f -buffersize 1000
	set r [list [string length [read $f 1000]] [catch {read $f} msg] $msg]
	close $f
	set r
    }
    report::put zip.odd_crc_path [file normalize /zipo/crc.bin]
    report::readfile zip.odd_ok /zipo/ok.txt
    catch {zipfs_unmount /zipo}

    # gzip and back on native paths, and gzip of a member of the mount.
    set gsrc [file join $dir $case-gz-\u00e9\u0436.bin]
    set f [open $gsrc wb]
    for {set i 0} {$i < 4000} {incr i} {
	puts -nonewline $f [binary format Iu [expr {($i * 2654435761) & 0xffffffff}]]
    }
    puts -nonewline $f [string repeat "gzip on windows " 2000]
    close $f
    set gback [file join $dir $case-gzback-\u00e9\u0436.bin]
    report::result zip.gzip [list gzip_file -level 9 $gsrc]
    report::result zip.gunzip [list gunzip_file $gsrc.gz $gback]
    report::readfile zip.gz_src $gsrc
    report::readfile zip.gz_back $gback
    set vgz [file join $dir $case-vfs.txt.gz]
    report::result zip.gzip_vfs [list gzip_file /zipw/deflated.txt $vgz]
    report::result zip.gunzip_delete [list gunzip_file -deletesource 1 $vgz]
    report::put zip.gz_deleted [file exists $vgz]
    report::readfile zip.gz_vfs_back [file rootname $vgz]

    set root [file normalize /]
    set inRoot {expr {[file join $root zipw] in [glob -dir $root -types d *]}}
    report::result zip.root_glob $inRoot
    report::result zip.unmount {zipfs_unmount /zipw}
    report::put zip.after [list [file exists /zipw/stored.bin] \
	    [file exists $norm] [catch {zipfs_mount $zip} msg] \
	    [catch {zipfs_unmount /zipw} msg] [uplevel #0 $inRoot]]
}

# Pointing Tcl at the library in the archive selects the system encoding
# again, now that the encoding files can be read.
if {[report::config tools 0]} {
    app_library_path $tcl_library
    report::put main.encoding_after [encoding system]
}
report::finish
