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

# Pointing Tcl at the library in the archive selects the system encoding
# again, now that the encoding files can be read.
if {[report::config tools 0]} {
    app_library_path $tcl_library
    report::put main.encoding_after [encoding system]
}
report::finish
