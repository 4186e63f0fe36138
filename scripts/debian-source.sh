# debian-source.sh -- sourced by the scripts that build dependencies from
# Debian's source packages (scripts/build-windows for Windows,
# scripts/build-itcl-static for Linux): the version apt would fetch, the
# fetch itself, and the step that puts a finished build in its cache. Needs the deb-src entries that scripts/install-deps
# sets up.

# SourceVersion --
#	Prints the version of a source package as apt would fetch it, with
#	the epoch's colon made safe for a file name.
SourceVersion() {
    apt-cache showsrc --only-source "$1" 2>/dev/null \
	| awk '/^Version:/ { print $2 }' | sort -V | tail -1 | tr ':' '_'
}

# FetchSource --
#	Downloads one source package into the current directory and unpacks
#	its upstream tarball. The Debian part may be missing from the archive
#	(as for itcl3); the upstream tarball is all the build needs, so only a
#	missing upstream tarball is an error. Prints the unpacked directory.
FetchSource() {
    local pkg=$1
    apt-get source --download-only -qq "$pkg" >fetch-"$pkg".log 2>&1 || true
    local tarball
    tarball=$(ls "${pkg}"_*.orig.tar.* 2>/dev/null | head -1)
    if [ -z "$tarball" ]; then
	echo "could not fetch the source of $pkg:" >&2
	cat fetch-"$pkg".log >&2
	return 1
    fi
    local top
    top=$(tar tf "$tarball" | head -1 | cut -d/ -f1)
    tar xf "$tarball"
    echo "$PWD/$top"
}


# PublishCacheEntry --
#	Makes the finished build in the stage directory $1 the cache entry
#	$2: points the paths its lib/*Config.sh files hold at the entry,
#	writes .complete and moves the stage into place, unless another
#	build that ran at the same time finished the entry first (the stage
#	is then removed).
PublishCacheEntry() {
    local stage=$1 dest=$2
    sed -i "s#$stage#$dest#g" "$stage"/lib/*Config.sh
    touch "$stage/.complete"
    if [ -f "$dest/.complete" ]; then
	rm -rf "$stage"
    else
	rm -rf "$dest"
	mv "$stage" "$dest"
    fi
}
