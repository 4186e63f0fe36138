# run.tcl --
#
#	Runs one tcltest file with the extension loaded and exits non-zero
#	when any test failed (tcltest alone always exits 0).
#
#	tclsh8.6 run.tcl file.test ?tcltest options?

package require tcltest 2
load $env(CAPSULE_EXT) Capsule

set testFile [lindex $argv 0]
set options [lrange $argv 1 end]
if {[dict exists $options -tmpdir]} {
    file mkdir [dict get $options -tmpdir]
}
tcltest::configure -verbose {body error} {*}$options

set ::capsuleFailed 0
proc ::tcltest::cleanupTestsHook {} {
    incr ::capsuleFailed $::tcltest::numTests(Failed)
}

# Helpers shared by the test files.
source [file join [file dirname [info script]] helpers.tcl]

if {[catch {uplevel #0 [list source $testFile]} msg]} {
    puts stderr "error sourcing $testFile: $::errorInfo"
    exit 1
}
exit [expr {$::capsuleFailed ? 1 : 0}]
