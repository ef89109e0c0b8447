# shellcheck shell=bash
# xvfb-lib.sh: the one way the shell display tests start their X server.
# Sourced (bash) by tests/e2e/window-test and tests/e2e/portable-window-test;
# tests/e2e/a11y-test starts it the same way from Python.
#
#   xvfb_start OUT_DIR
#       Starts Xvfb on a free display number, which it tells on fd 3, with
#       its output in OUT_DIR/xvfb.log; sets xvfb_pid, exports DISPLAY and
#       unsets WAYLAND_DISPLAY. Fails when no display came up within 10 s.
#       Run the test under tests/support/private-display-run, so that the
#       display is its own.
#   xvfb_show_output OUT_DIR
#       The end of the server's output on stderr, if it wrote any: for a
#       test that failed.
#
# -noreset: an X server resets itself whenever its last client leaves, and
# the reset drops every client that has connected but not yet been
# answered. A test's short-lived clients (xdotool looking for a window,
# import) leave all the time, so a program that connected just then
# would end with "could not connect to display" for no fault of its own.

xvfb_start() {
    local out=$1
    rm -f "$out/display"
    Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp \
        >"$out/xvfb.log" 2>&1 3>"$out/display" &
    # shellcheck disable=SC2034 # the sourcing test's clean-up stops it
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$out/display" ] && break
        sleep 0.1
    done
    [ -s "$out/display" ] || return 1
    DISPLAY=:$(head -n 1 "$out/display")
    export DISPLAY
    unset WAYLAND_DISPLAY
}

xvfb_show_output() {
    if [ -s "$1/xvfb.log" ]; then
        echo "---- the X server's output" >&2
        tail -n 10 "$1/xvfb.log" >&2
    fi
}
