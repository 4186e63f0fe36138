# tcltest_run.tcl --
#
#	Runs one tcltest file inside the Windows runtime, which takes this
#	native script as its start-up script in shell mode:
#
#	    app tcltest_run.tcl FILE.test OUTFILE TMPDIR
#
#	The runtime is a GUI program, so nothing reaches standard output:
#	tcltest writes its report (every case passed, failed or skipped, and
#	the closing "Total" line) to OUTFILE and its error output to
#	OUTFILE.err, in UTF-8, which tests/wine/tcltests.py reads. Then the
#	line "#### encoding NAME" (the system encoding the file ran with) and
#	a last line are appended to OUTFILE: "#### done" when the file was
#	sourced to its end, or "#### error sourcing" with the error when it
#	was not. The
#	same helpers as on Linux (tests/script/helpers.tcl) are sourced
#	first; the commands under test are the runtime's own.

lassign $argv testFile outFile tmpDir
# tcltest takes options from argv when it is first configured.
set argv {}
file mkdir $tmpDir
# tcltest appends to its output file.
close [open $outFile w]
close [open $outFile.err w]
# tcltest's cleanupTests ends a Tk application that is not interactive;
# this script ends the process itself once the report is complete.
rename ::exit ::RunnerExit
proc ::exit {args} {}

set status "#### done"
if {[catch {
    package require tcltest 2
    tcltest::configure -verbose {pass body error skip} -tmpdir $tmpDir \
	    -outfile $outFile -errfile $outFile.err
    fconfigure [tcltest::outputChannel] -encoding utf-8
    fconfigure [tcltest::errorChannel] -encoding utf-8
    source [file join $env(CAPSULE_SOURCE_DIR) tests script helpers.tcl]
    uplevel #0 [list source $testFile]
} msg]} {
    set status "#### error sourcing $testFile: $::errorInfo"
}
foreach channel {outputChannel errorChannel} {
    catch {flush [tcltest::$channel]}
}
set out [open $outFile a]
fconfigure $out -encoding utf-8
puts $out "#### encoding [encoding system]"
puts $out $status
close $out
RunnerExit 0
