#!/bin/sh
# Each folder of src/ includes only itself and the folders below it, so no two
# folders include each other: the core at the bottom, the windows (ui/) on top
# of the application and its documents (app/), which know no window class.
# Usage: check_layers.sh SRC_DIR
set -eu
src=${1:?usage: check_layers.sh SRC_DIR}
cd "$src"

# Every "folder/..." include as file:line:#include "folder/, judged by the
# level of each folder; a folder may include those of a lower level. A folder
# not listed (a new one) is not judged until it is.
grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' -- * | awk '
BEGIN {
    n = split("platform:0 image:1 timecode:2 avi:3 yuv:4 media:5 quality:6 res:6 check:7 " \
              "cli:8 app:8 ui:9", entries, " ")
    for (i = 1; i <= n; ++i) {
        split(entries[i], pair, ":")
        level[pair[1]] = pair[2]
    }
}
{
    split($0, parts, ":")
    dir = parts[1]
    sub(/\/.*/, "", dir)
    included = $0
    sub(/.*"/, "", included)
    sub(/\/$/, "", included)
    if (!(dir in level) || !(included in level) || dir == included) next
    if (level[included] >= level[dir]) {
        print parts[1] ":" parts[2] ": " dir "/ includes " included "/, which is not below it"
        bad = 1
    }
}
END {
    if (bad) exit 1
    print "every folder includes only the folders below it"
}'
