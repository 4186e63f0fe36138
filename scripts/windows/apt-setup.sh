# apt-setup.sh -- sourced by scripts/build-windows.
#
# Makes the Debian packages of the Windows build available: the source
# packages of Tcl, Tk and [incr Tcl] (through deb-src entries derived from
# the archive apt already uses), the mingw-w64 cross compiler, zlib built
# for mingw and, for the tests, Wine with its 32-bit and 64-bit halves
# (the 64-bit one runs the 32-bit program as on 64-bit Windows), Xvfb and
# xdotool. Nothing here names an archive host: the entries are copied from
# the machine's own apt configuration.

CAPSULE_SRC_LIST=/etc/apt/sources.list.d/capsule-win-src.sources

# DeriveSourceEntries --
#	Prints deb822 stanzas of type deb-src for every enabled binary entry of
#	the apt configuration whose suites belong to this Debian release. Both
#	the deb822 (*.sources) and the one-line (*.list) formats are read.
DeriveSourceEntries() {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    local f
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
	[ -f "$f" ] && [ "$f" != "$CAPSULE_SRC_LIST" ] && files+=("$f")
    done
    for f in "${files[@]}"; do
	case "$f" in
	*.sources)
	    awk -v codename="$codename" '
		function flush(   i, ok, n, s, t) {
		    if (nl == 0) return
		    ok = (types ~ /(^| )deb( |$)/) && enabled != "no"
		    n = split(suites, s, " ")
		    t = 0
		    for (i = 1; i <= n; i++)
			if (s[i] == codename || index(s[i], codename "-") == 1) t = 1
		    if (ok && t) {
			print "Types: deb-src"
			for (i = 1; i <= nl; i++) print line[i]
			print ""
		    }
		    nl = 0; types = ""; suites = ""; enabled = ""
		}
		/^#/ { next }
		/^[ \t]*$/ { flush(); next }
		{
		    key = tolower($1)
		    if (key == "types:") { types = $0; sub(/^[^:]*:[ \t]*/, "", types); next }
		    if (key == "suites:") { suites = $0; sub(/^[^:]*:[ \t]*/, "", suites) }
		    if (key == "enabled:") { enabled = tolower($2) }
		    line[++nl] = $0
		}
		END { flush() }' "$f"
	    ;;
	*)
	    # One-line format: deb [options] uri suite component...
	    awk -v codename="$codename" '
		$1 == "deb" {
		    i = 2; opts = ""
		    if ($2 ~ /^\[/) {
			while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ }
			opts = opts " " $i; i++
			sub(/^ \[/, "", opts); sub(/\]$/, "", opts)
		    }
		    uri = $i; suite = $(i + 1)
		    if (suite != codename && index(suite, codename "-") != 1) next
		    comps = ""
		    for (j = i + 2; j <= NF; j++) comps = comps " " $j
		    print "Types: deb-src"
		    print "URIs: " uri
		    print "Suites: " suite
		    print "Components:" comps
		    n = split(opts, o, " ")
		    for (k = 1; k <= n; k++) {
			if (o[k] ~ /^signed-by=/) { v = o[k]; sub(/^signed-by=/, "", v); print "Signed-By: " v }
		    }
		    print ""
		}' "$f"
	    ;;
	esac
    done
}

# AptSetup --
#	Installs what the Windows build needs (and, with "tests", what the
#	Wine tests need). Runs apt-get update only when an entry or an
#	architecture was added or a package is missing.
AptSetup() {
    local want_tests=$1
    local need_update=0
    if [ ! -s "$CAPSULE_SRC_LIST" ]; then
	local entries
	entries=$(DeriveSourceEntries)
	if [ -z "$entries" ]; then
	    echo "build-windows: no Debian archive found in the apt configuration" >&2
	    return 1
	fi
	printf '%s\n' "$entries" > "$CAPSULE_SRC_LIST"
	need_update=1
    fi
    # The cross compiler and zlib for mingw; the native tclsh that Tcl's
    # Windows install step runs; the host build of the wrap step's
    # extension (Debian's Tcl, Tk and [incr Tcl] development packages).
    local pkgs=(g++-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev tcl8.6
	make cmake g++ tcl8.6-dev tk8.6-dev itcl3-dev zlib1g-dev python3)
    if [ "$want_tests" = tests ]; then
	if ! dpkg --print-foreign-architectures | grep -qx i386; then
	    dpkg --add-architecture i386
	    need_update=1
	fi
	# (locales: the Russian locale's sources, which the tests compile
	# with localedef for the code page 1251.)
	pkgs+=(wine wine32:i386 wine64 xvfb xdotool locales)
    fi
    local missing=()
    local p
    for p in "${pkgs[@]}"; do
	dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' \
	    || missing+=("$p")
    done
    # The source index is needed to know the versions to build.
    apt-cache showsrc tcl8.6 2>/dev/null | grep -q '^Version:' || need_update=1
    if [ "$need_update" = 1 ] || [ "${#missing[@]}" -gt 0 ]; then
	apt-get update -qq
    fi
    if [ "${#missing[@]}" -gt 0 ]; then
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
	    "${missing[@]}" >/dev/null
    fi
}
