# Sourced by tests/debian/check.sh and tests/cross/check.sh, which build the
# Debian package from a copy of the sources:
#
#   copy_sources FROM DIR   copies the source tree at FROM into DIR.
#
# In a git checkout that git, installed, can read: the committed files, with
# the working tree's edits. Elsewhere (a source tarball, `apt-get source`, a
# machine without git): the tree as it is, less .git and what the top-level
# .gitignore names (build folders, fuzzing corpora, what a Debian build
# leaves in debian/). Of .gitignore's syntax, this reads what that file
# uses: comments, blank lines, patterns ("*" may match a "/" here), a "/"
# at the start or inside anchoring one to the top, one at the end keeping
# it to folders. Anything else ("!", "**", a backslash) stops the copy,
# which, read wrongly, would hold too much or too little.
copy_sources() {
    local from=$1 to=$2
    mkdir -p "$to"
    if command -v git >/dev/null &&
        [ "$(git -C "$from" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$from" && pwd -P)" ]; then
        git -C "$from" ls-files -z | (cd "$from" && tar --null -T - -cf -) | tar -xf - -C "$to"
        return
    fi
    # find's tests for the paths to leave out, each "( -path P [-type d] )" or
    # "( -name P [-type d] )".
    local leave_out=(\( -path ./.git \)) line match type
    if [ -f "$from/.gitignore" ]; then
        while IFS= read -r line || [ -n "$line" ]; do
            case $line in
                '' | '#'*) continue ;;
                '!'* | *'**'* | *'\'*)
                    echo "copy_sources: $from/.gitignore: '$line' is more than this copy can read" >&2
                    return 1 ;;
            esac
            type=()
            if [[ $line == */ ]]; then
                type=(-type d)
                line=${line%/}
            fi
            # A pattern with a "/" in it is relative to the top; one without
            # matches a name anywhere.
            if [[ $line == */* ]]; then
                match=-path
                line=./${line#/}
            else
                match=-name
            fi
            leave_out+=(-o \( "$match" "$line" "${type[@]}" \))
        done <"$from/.gitignore"
    fi
    (cd "$from" && find . \( "${leave_out[@]}" \) -prune -o ! -type d -print0 | tar --null -T - -cf -) |
        tar -xf - -C "$to"
}
