# shellcheck shell=bash
# Sourced by the scripts that build packages from the checked-out tree.

# tree_commit [FOLDER]: the commit the tree at FOLDER (default .) names,
# with "-modified" when tracked files have uncommitted changes.
tree_commit() {
    local folder=${1:-.} commit
    commit=$(git -C "$folder" rev-parse HEAD) || return 1
    [ -z "$(git -C "$folder" status --porcelain --untracked-files=no)" ] || commit+=-modified
    echo "$commit"
}

# copy_tree FOLDER COMMIT: the tree's tracked files as they are, into a new
# FOLDER, with COMMIT written into packaging/commit (as git archive writes
# it into a tarball), every file dated at SOURCE_DATE_EPOCH as a tarball's
# are: a file a package installs as it stands keeps its time, and dpkg only
# brings later times down to SOURCE_DATE_EPOCH.
copy_tree() {
    rm -rf "$1" && mkdir -p "$1"
    git ls-files -z | tar -c --null -T - -f - | tar -x -C "$1" -f -
    echo "$2" >"$1/packaging/commit"
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
