# Sourced by the scripts. `--help` (or -h) prints the script's opening comment, which gives its
# usage; an option the script does not know ends it with status 2 and a line that says so, never
# taken for a folder name.

# Prints the opening comment of the script that sourced this file, without its "# ".
show_usage() {
    sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
}

refuse_option() {
    echo "$0: unknown option $1 (see $0 --help)" >&2
    exit 2
}

# plain_arguments MOST "$@", for a script whose arguments are at most MOST words that are not
# options (a folder, a file): answers --help, refuses every other word that starts with "-" and
# any word past the MOST-th.
plain_arguments() {
    most=$1 seen=0
    shift
    for word in "$@"; do
        case "${word}" in
            -h | --help) show_usage; exit 0 ;;
            -*) refuse_option "${word}" ;;
        esac
        seen=$((seen + 1))
        if [ "${seen}" -gt "${most}" ]; then
            echo "$0: unexpected argument ${word} (see $0 --help)" >&2
            exit 2
        fi
    done
}
