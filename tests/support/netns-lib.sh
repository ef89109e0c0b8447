# shellcheck shell=bash
# netns-lib.sh: the one way our tools make a private, rootless network
# namespace. Sourced (bash) by tests/support/netns-run and by lab/run.
#
#   netns_enter [UNSHARE-OPTIONS...] -- SCRIPT ARGS...
#       Outside: re-runs SCRIPT with "--netns-inside OUTER ARGS..." in a new
#       user, network and mount namespace (unshare -Urnm, plus the given
#       options). Never returns. OUTER is the caller's network namespace.
#   netns_check_inside OUTER
#       Inside: fails unless this process's network namespace is another one
#       than OUTER. Call it before touching any address, route or file.
#   netns_private_etc DIR HOSTS RESOLV
#       Inside: writes hosts, resolv.conf and nsswitch.conf ("files dns")
#       into DIR and binds them over the /etc files of this mount namespace.
#
# When the namespaces cannot be made, unshare fails and so does the caller:
# nothing ever runs in the caller's own network namespace.

netns_enter() {
    local opts=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        opts+=("$1")
        shift
    done
    shift
    local script=$1
    shift
    local outer
    outer=$(readlink /proc/self/ns/net)
    if ! unshare -Urn true 2>/dev/null; then
        echo "${0##*/}: cannot make a private user and network namespace" \
            "(are unprivileged user namespaces switched off?); nothing was run" >&2
        exit 1
    fi
    exec unshare -Urnm --kill-child "${opts[@]}" -- "$script" --netns-inside "$outer" "$@"
}

netns_check_inside() {
    local outer=$1 inner
    inner=$(readlink /proc/self/ns/net)
    if [ -z "$outer" ] || [ "$inner" = "$outer" ]; then
        echo "${0##*/}: not in a network namespace of its own; refusing to go on" >&2
        exit 1
    fi
    export VEMO_NETNS_OUTER="$outer"
}

netns_private_etc() {
    local dir=$1 hosts=$2 resolv=$3 f
    printf '%s' "$hosts" >"$dir/hosts"
    printf '%s' "$resolv" >"$dir/resolv.conf"
    printf 'hosts: files dns\n' >"$dir/nsswitch.conf"
    for f in hosts resolv.conf nsswitch.conf; do
        mount --bind "$dir/$f" "/etc/$f"
    done
}
