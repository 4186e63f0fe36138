# deps.sh -- sourced by scripts/build-windows (after
# scripts/debian-source.sh, which fetches the source packages and puts
# the finished build in the cache).
#
# Builds Tcl, Tk and [incr Tcl] for i686-w64-mingw32 as static libraries
# from Debian's source packages and keeps the result in a cache directory
# keyed by the three source versions, so that a second run on the same
# machine reuses it. zlib comes from Debian's libz-mingw-w64-dev.
#
# Layout of one cache entry (<cache>/<tcl>-<tk>-<itcl>/):
#   include/                     tcl.h, tk.h, itcl.h and friends
#   include/tcl-private/{generic,win}, include/tk-private/{generic,win}
#   lib/libtcl86.a lib/libtclstub86.a lib/libtk86.a lib/libtkstub86.a
#   lib/itcl3.4/libitcl34.a      and itcl.tcl beside it
#   lib/tcl8.6 lib/tk8.6         the script libraries
#   lib/tk_base.res.o            Tk's resources (cursors, bitmaps, dialogs)
#   VERSIONS                     the key and the compiler that built it
#   .complete                    written last

WIN_HOST=i686-w64-mingw32

# DepsKey --
#	Prints the cache key: the three source versions joined by dashes.
DepsKey() {
    local tcl tk itcl
    tcl=$(SourceVersion tcl8.6) tk=$(SourceVersion tk8.6) itcl=$(SourceVersion itcl3)
    if [ -z "$tcl" ] || [ -z "$tk" ] || [ -z "$itcl" ]; then
	echo "build-windows: source package versions unknown (deb-src entries missing?)" >&2
	return 1
    fi
    echo "$tcl-$tk-$itcl"
}

# BuildDeps --
#	Builds the three libraries into <cache>/<key> unless that entry is
#	complete already. Prints the entry's directory on standard output;
#	progress goes to standard error.
BuildDeps() {
    local cache=$1
    local key
    key=$(DepsKey) || return 1
    local dest=$cache/$key
    if [ -f "$dest/.complete" ]; then
	echo "build-windows: using cached dependencies $dest" >&2
	echo "$dest"
	return 0
    fi
    mkdir -p "$cache"
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/capsule-win-deps.XXXXXX")
    local stage=$dest.partial.$$
    rm -rf "$stage"
    local jobs
    jobs=$(nproc)
    (
	set -e
	cd "$work"
	echo "build-windows: fetching sources of tcl8.6 tk8.6 itcl3" >&2
	tclsrc=$(FetchSource tcl8.6)
	tksrc=$(FetchSource tk8.6)
	itclsrc=$(FetchSource itcl3)

	echo "build-windows: building Tcl" >&2
	mkdir b-tcl && cd b-tcl
	"$tclsrc"/win/configure --host=$WIN_HOST --disable-shared \
	    --prefix="$stage" >configure.log 2>&1 || { cat configure.log >&2; exit 1; }
	make -j"$jobs" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
	make install >install.log 2>&1 || { tail -40 install.log >&2; exit 1; }
	cd ..

	echo "build-windows: building Tk" >&2
	mkdir b-tk && cd b-tk
	"$tksrc"/win/configure --host=$WIN_HOST --disable-shared \
	    --prefix="$stage" --with-tcl="$work/b-tcl" >configure.log 2>&1 \
	    || { cat configure.log >&2; exit 1; }
	make -j"$jobs" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
	make install >install.log 2>&1 || { tail -40 install.log >&2; exit 1; }
	$WIN_HOST-windres -o "$stage/lib/tk_base.res.o" --define STATIC_BUILD \
	    --include "$tksrc/generic" --include "$tclsrc/generic" \
	    --include "$tksrc/win/rc" "$tksrc/win/rc/tk_base.rc"
	cd ..

	echo "build-windows: building [incr Tcl]" >&2
	mkdir b-itcl && cd b-itcl
	"$itclsrc"/configure --host=$WIN_HOST --disable-shared \
	    --with-tcl="$work/b-tcl" --prefix="$stage" --exec-prefix="$stage" \
	    >configure.log 2>&1 || { cat configure.log >&2; exit 1; }
	make -j"$jobs" >make.log 2>&1 || { tail -40 make.log >&2; exit 1; }
	make install >install.log 2>&1 || { tail -40 install.log >&2; exit 1; }
	cd ..

	# Private headers, laid out as Debian lays out the Unix ones.
	for d in generic win; do
	    mkdir -p "$stage/include/tcl-private/$d" "$stage/include/tk-private/$d"
	    cp "$tclsrc/$d"/*.h "$stage/include/tcl-private/$d/"
	    cp "$tksrc/$d"/*.h "$stage/include/tk-private/$d/"
	done
	cp -r "$tksrc/xlib/X11" "$stage/include/tk-private/"
	rm -rf "$stage/share" "$stage/lib/tk8.6/demos"

	echo "$key" >"$stage/VERSIONS"
	$WIN_HOST-gcc --version | head -1 >>"$stage/VERSIONS"
    ) || { rm -rf "$stage" "$work"; return 1; }
    rm -rf "$work"
    PublishCacheEntry "$stage" "$dest"
    echo "$dest"
}
