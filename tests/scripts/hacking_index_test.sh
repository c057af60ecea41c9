#!/usr/bin/env bash
# Checks docs/HACKING.md against the tree: in every table row whose first two cells are
# code, each name of the first cell must be a word of the file the second names.
#
#   hacking_index_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: hacking_index_test.sh SOURCE_DIR}
page=$root/docs/HACKING.md
[[ -f $page ]] || { echo "FAIL: $page not found"; exit 1; }

rows=0
failures=0
while IFS= read -r line; do
    # | `A`, `B` | `path` | ...
    [[ $line =~ ^\|\ *(\`[^|]*\`)\ *\|\ *\`([^\`|]+)\`\ *\| ]] || continue
    names=${BASH_REMATCH[1]}
    file=${BASH_REMATCH[2]}
    rows=$((rows + 1))
    if [[ ! -f $root/$file ]]; then
        echo "FAIL: $file (named in the index) does not exist"
        failures=$((failures + 1))
        continue
    fi
    while IFS= read -r name; do
        [[ -z $name ]] && continue
        if ! grep -qw -- "$name" "$root/$file"; then
            echo "FAIL: $name is not in $file"
            failures=$((failures + 1))
        fi
    done < <(grep -o '`[^`]*`' <<<"$names" | tr -d '`')
done <"$page"

if ((rows == 0)); then
    echo "FAIL: no index rows found in $page"
    exit 1
fi
echo "$rows index rows checked, $failures names out of place"
((failures == 0))
