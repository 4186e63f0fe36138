# helpers.tcl --
#
#	Procedures shared by the script tests. Sourced by run.tcl before each
#	test file.
#
#	capsule::srcdir             the repository's top directory
#	capsule::fixture script ?args?
#	                            runs python3 tests/fixtures/<script> with args
#	                            and returns its standard output
#	capsule::tmp name           a path in this test file's scratch directory

namespace eval capsule {
    variable srcdir $::env(CAPSULE_SOURCE_DIR)
}

proc capsule::srcdir {} {
    variable srcdir
    return $srcdir
}

proc capsule::fixture {script args} {
    variable srcdir
    # The sanitizer runtimes preloaded for tclsh would slow python3 down.
    set env [dict create]
    foreach var {LD_PRELOAD} {
        if {[info exists ::env($var)]} {
            dict set env $var $::env($var)
            unset ::env($var)
        }
    }
    try {
        return [exec python3 [file join $srcdir tests fixtures $script] {*}$args]
    } finally {
        dict for {var value} $env {
            set ::env($var) $value
        }
    }
}

proc capsule::tmp {name} {
    return [file join [tcltest::temporaryDirectory] $name]
}
