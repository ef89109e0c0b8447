# shellcheck shell=bash
# Replaying a customer's support bundle (lab/run --from-bundle). Sourced by
# lab/run. The bundle is read by bundle.py alone, in memory; what reaches
# the lab is the scenario it derives, made of its own values.

# replay_bundle FILE CHECK BUILD [--open|--close PROTO/PORT]...: prints the
# derived scenario, runs it and prints the comparison; exits.
replay_bundle() {
    local bundle=$1 check=$2 build=$3
    shift 3
    local tmp work status=0 same=0
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/vemo-replay.XXXXXX")
    # shellcheck disable=SC2064 # the directory of this call
    trap "rm -rf '$tmp'" EXIT
    # Refused (status 2): the reader has said why in one line. It reads the
    # report with the program's words, which the build writes.
    local reader=(--vocabulary "$build/lab-vocabulary.json")
    [ -f "$build/endpoints.env" ] && reader+=(--endpoints "$build/endpoints.env")
    python3 "$LAB_DIR/lib/bundle.py" derive "${reader[@]}" "$@" -- "$bundle" \
        >"$tmp/replay.scn" || exit $?
    echo "== scenario derived from $bundle"
    cat "$tmp/replay.scn"
    echo "=="
    work=${LAB_WORK_DIR:-$tmp/lab}
    mkdir -p "$work"
    LAB_WORK_DIR=$work "$0" --build "$build" "$tmp/replay.scn" >"$tmp/lab.out" 2>&1 ||
        status=$?
    if [ ! -s "$work/bundle.tar.gz" ]; then
        echo "lab: the replay ended with status $status and wrote no bundle:" >&2
        sed 's/^/lab:   /' "$tmp/lab.out" >&2
        exit 1
    fi
    python3 "$LAB_DIR/lib/bundle.py" compare "${reader[@]}" -- "$bundle" \
        "$work/bundle.tar.gz" || same=$?
    if [ "$check" = 1 ]; then
        exit "$same"
    fi
    exit "$status"
}
