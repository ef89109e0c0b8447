# shellcheck shell=bash
# Reading the program's log file. Sourced by lab/run and the window test.

# The result-box lines as the log file holds them: the text of every
# "[message]" entry, with the lines an entry continues on.
log_messages() {
    local log=$1
    [ -f "$log" ] || return 0
    local ts='[0-9]\{4\}/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\[[a-z]*\]'
    # Every entry starts a line marked with \001 (an entry may begin in
    # the middle of a line when the one before did not end its text).
    sed -e 's/\r$//' -e "s|^\($ts\)|\x01\1|" -e "s|\([^\x01]\)\($ts\)|\1\n\x01\2|g" "$log" |
        awk '
        /^\001/ {
            kind = substr($0, 22); sub(/\].*/, "", kind)
            if (kind == "message") print substr($0, 22 + length(kind) + 1)
            next
        }
        kind == "message" { print }'
}
