#!/usr/bin/env bash
# Both programs in a POSIX locale, as cron or a bare systemd unit starts them (no LANG, or
# LC_ALL=C): Qt's warning that the locale is not UTF-8 is never printed, and the Portuguese
# texts come out whole, in UTF-8.
#
#   locale_test.sh CTAVRIN_RECEIVE CTAVRIN
set -uo pipefail
receive=${1:?usage: locale_test.sh CTAVRIN_RECEIVE CTAVRIN}
window=${2:?usage: locale_test.sh CTAVRIN_RECEIVE CTAVRIN}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ulimit -c 0

settings=$work/CTavrin.Ini
printf '[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:9/api/v1/\r\nHostTavrin=\r\nBancoTavrin=%s\r\n' \
    "$work/none.fdb" >"$settings"
expected='"1.234" tem 4 dígitos; um CPF tem 11 e um CNPJ tem 14.'
for locale in unset LANG=C LC_ALL=C LC_ALL=POSIX; do
    environment=(env -u LANG -u LC_ALL -u LC_CTYPE -u LANGUAGE HOME="$work" XDG_CONFIG_HOME="$work"
        XDG_STATE_HOME="$work/state")
    [[ $locale == unset ]] || environment+=("$locale")
    # ctavrin-receive refuses a tax number of 4 digits after Qt has started, in Portuguese.
    err=$("${environment[@]}" "$receive" 1.234 --config "$settings" 2>&1 >/dev/null)
    status=$?
    [[ $status == 1 ]] || fail "ctavrin-receive, $locale: exit status $status: $err"
    [[ $err == *"$expected"* ]] || fail "ctavrin-receive, $locale: not the Portuguese text: $err"
    [[ $err != *"not UTF-8"* && $err != *"Detected locale"* ]] ||
        fail "ctavrin-receive, $locale: Qt's warning: $err"
    # The window, on a platform that does not exist: Qt sets its locale up first, then ends
    # the program for want of the platform. What it said before that is all that counts here.
    err=$("${environment[@]}" QT_QPA_PLATFORM=ctavrin-none "$window" --config "$settings" 2>&1 >/dev/null)
    [[ $err == *'"ctavrin-none"'* ]] || fail "ctavrin, $locale: Qt did not get as far as its platform: $err"
    [[ $err != *"not UTF-8"* && $err != *"Detected locale"* ]] ||
        fail "ctavrin, $locale: Qt's warning: $err"
done
echo "locale: ok"
