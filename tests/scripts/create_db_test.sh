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
fi
mkdir -m 0777 "$work/tmp"
out=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent TMPDIR="$work/tmp" \
    "${as_user[@]}" bash "$script" "$work/own.fdb" 2>&1) || fail "exit status $?: $out"
[[ -s $work/own.fdb ]] || fail "no database made: $out"
locks=$(find "$work/tmp" -maxdepth 1 -name 'ctavrin-firebird-*' -type d)
[[ -n $locks ]] || fail "no lock folder of the user's own in $work/tmp"
[[ $(stat -c %a "$locks") == 700 ]] || fail "the lock folder is not private: $(stat -c %a "$locks")"
echo "create-db.sh: ok"
