# shellcheck shell=bash
# package-lib.sh: the Debian package of a build tree, for the tests that take
# it apart. Sourced (bash).
#
#   package_from_build BUILD_DIR OUT_DIR
#       Makes the .deb with CPack from BUILD_DIR's tree (nothing is compiled
#       anew) in OUT_DIR and prints its path. On failure: CPack's output on
#       stderr, status 1.
#   package_relation DEB FIELD
#       The packages FIELD (Depends, Recommends, ...) of DEB names, one line
#       for each, its alternatives joined by "|", versions and architectures
#       left out: "libfoo1|libfoo1t64".
#   package_installed NAME
#       Status 0 when NAME is installed on this machine.

package_from_build() {
    local build=$1 out=$2
    if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
        cat "$out/cpack.log" >&2
        echo "cpack failed" >&2
        return 1
    fi
    local debs=("$out"/*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
        echo "expected one .deb, got: ${debs[*]}" >&2
        return 1
    fi
    echo "${debs[0]}"
}

package_relation() {
    dpkg-deb -f "$1" "$2" | tr ',' '\n' |
        sed 's/([^)]*)//g; s/:[a-z0-9]*//g; s/[[:space:]]//g' | sed '/^$/d'
}

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}
