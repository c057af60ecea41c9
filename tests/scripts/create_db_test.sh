#!/usr/bin/env bash
# create-db.sh works for an ordinary user outside with-firebird.sh: the embedded engine's
# locks go to a folder of the user's own, never to the machine's /tmp/firebird. Run as root,
# it tries as the user nobody; as anyone else, as that user.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

as_user=()
if [[ $(id -u) == 0 ]]; then
    command -v setpriv >/dev/null || { echo "create-db.sh: setpriv missing, not tried"; exit 0; }
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 0777 "$work"
    # The script and the schema it reads, where that user can read them: the checkout may lie
    # in a folder of root's own (a clone in root's home).
    mkdir -p "$work/checkout/scripts" "$work/checkout/db"
    cp "$script" "$work/checkout/scripts/"
    cp "$(dirname "$script")/../db/schema.sql" "$work/checkout/db/"
    chmod -R a+rX "$work/checkout"
    script=$work/checkout/scripts/$(basename "$script")
fi
mkdir -m 0777 "$work/tmp"
out=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent TMPDIR="$work/tmp" \
    "${as_user[@]}" bash "$script" "$work/own.fdb" 2>&1) || fail "exit status $?: $out"
[[ -s $work/own.fdb ]] || fail "no database made: $out"
locks=$(find "$work/tmp" -maxdepth 1 -name 'ctavrin-firebird-*' -type d)
[[ -n $locks ]] || fail "no lock folder of the user's own in $work/tmp"
[[ $(stat -c %a "$locks") == 700 ]] || fail "the lock folder is not private: $(stat -c %a "$locks")"
# It changes only what it made: a file that is there is kept, byte for byte, unless
# --replace says otherwise; a path with a quote and blanks is taken as it is.
echo keep >"$work/mine.fdb"
out=$(bash "$script" "$work/mine.fdb" 2>&1) && fail "an existing file was taken"
[[ $out == *"exists and was left as it is"* ]] || fail "message: $out"
[[ $(cat "$work/mine.fdb") == keep ]] || fail "the existing file was changed"
bash "$script" --replace "$work/mine.fdb" >/dev/null 2>&1 || fail "--replace was refused"
[[ $(stat -c %s "$work/mine.fdb") -gt 100 ]] || fail "--replace kept the old file"
odd="$work/o'brien's folder"
mkdir "$odd"
out=$(bash "$script" "$odd/x.fdb" 2>&1) || fail "a path with a quote: $out"
[[ -s "$odd/x.fdb" ]] || fail "no database in a path with a quote"
echo "create-db.sh: ok"
