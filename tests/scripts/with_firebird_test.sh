#!/usr/bin/env bash
# with-firebird.sh deletes only a root it made: a non-empty folder of anything else named
# with --dir is refused and left whole; an empty one, and its own root, are taken.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/documents" && echo keep >"$work/documents/letter.txt"
out=$(bash "$script" --dir "$work/documents" true 2>&1) && fail "a foreign folder was taken"
[[ $? -eq 2 ]] || fail "exit status for a foreign folder"
[[ $out == *"is not empty and was not made by this script"* ]] || fail "message: $out"
[[ $(cat "$work/documents/letter.txt") == keep ]] || fail "the foreign folder was touched"

echo x >"$work/afile"
bash "$script" --dir "$work/afile" true >/dev/null 2>&1 && fail "a file was taken as the root"
[[ -f $work/afile ]] || fail "the file was deleted"

mkdir "$work/empty"
bash "$script" --dir "$work/empty" true >/dev/null 2>&1 || fail "an empty folder was refused"
# Its own root, used again.
bash "$script" --dir "$work/empty" true >/dev/null 2>&1 || fail "its own root was refused"
echo "with-firebird.sh: ok"
