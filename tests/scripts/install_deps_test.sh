#!/usr/bin/env bash
# install-deps.sh for a user who is not root and has no sudo: before anything is changed it
# names the missing packages and the one command an administrator runs, exits with status 1
# and leaves no temporary file. Every package is made to look missing by a dpkg-query of the
# test's own; sudo is kept out of reach whether the machine has one or not.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -m 0777 "$work/bin" "$work/tmp"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
chmod 755 "$work/bin/dpkg-query"
for tool in id grep mktemp rm cat tee; do ln -s "$(command -v $tool)" "$work/bin/$tool"; done
as_user=()
if [[ $(id -u) == 0 ]]; then
    command -v setpriv >/dev/null || { echo "install-deps.sh: setpriv missing, not tried"; exit 0; }
    as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
    chmod 0755 "$work"
    # A copy that user can read: the checkout may lie in a folder of root's own.
    cp "$script" "$work/install-deps.sh"
    chmod 0644 "$work/install-deps.sh"
    script=$work/install-deps.sh
fi
out=$(env -i PATH="$work/bin" TMPDIR="$work/tmp" "${as_user[@]}" "$(command -v bash)" "$script" 2>&1)
status=$?
[[ $status == 1 ]] || fail "exit status $status: $out"
[[ $out == *"these packages are missing: build-essential cmake"* ]] || fail "no list: $out"
[[ $out == *"there is no sudo here"* ]] || fail "no reason: $out"
[[ $out == *"    apt-get update && apt-get install -y --no-install-recommends build-essential"* ]] ||
    fail "no command for the administrator: $out"
[[ $out != *"installing"* ]] || fail "it went on: $out"
[[ -z $(ls -A "$work/tmp") ]] || fail "left behind: $(ls -A "$work/tmp")"
echo "install-deps.sh: ok"
