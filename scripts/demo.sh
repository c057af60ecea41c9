#!/usr/bin/env bash
# The main job, end to end, on this machine alone:
#   - installs what is missing and builds a release;
#   - creates an embedded Firebird database from db/schema.sql with a few drawees;
#   - starts the demo service (a stand-in for the back office's web service) on 127.0.0.1;
#   - writes a settings file that points at both;
#   - receives a sample assignor's operations with ctavrin-receive, then again to show
#     that nothing is written twice, then an alphanumeric CNPJ's; shows an unknown
#     assignor's answer and a mistyped number refused;
#   - prints the pending operations and their titles as stored, and stops the service.
# At the end it says how to open the window on the same data.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCTAVRIN_TESTS=OFF -DCTAVRIN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
# The embedded engine keeps its lock files and its log in a private Firebird root, beside a
# private server, so that nothing of the machine's own Firebird is touched.
if [[ -z ${CTAVRIN_FB_SERVER:-} ]]; then
    exec bash scripts/with-firebird.sh --dir "$here/$build/demo-firebird" bash "${BASH_SOURCE[0]}" "$@"
fi

demo=$here/build/demo
taxnumber=${1:-12345678000195}
port=${DEMO_PORT:-18765}
mkdir -p "$demo"
database=$demo/factori.fdb
echo
echo "== database: $database"
bash scripts/create-db.sh --replace "$database" db/demo-sacados.sql

echo "== demo service on 127.0.0.1:$port"
"$build/tools/demo-service/demo-service" --port "$port" >"$demo/service.log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
    grep -q listening "$demo/service.log" 2>/dev/null && break
    kill -0 $service_pid 2>/dev/null || { cat "$demo/service.log"; exit 1; }
    sleep 0.1
done

# An empty host opens the database file in this process (embedded Firebird).
settings=$demo/CTavrin.Ini
printf '[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:%s/api/v1/\r\nEmailAut=integracao@backoffice.example.com\r\nPassAut=lupin805$%%&\r\nHostTavrin=\r\nBancoTavrin=%s\r\n' \
    "$port" "$database" >"$settings"
chmod 600 "$settings"

receive() {
    echo "\$ ctavrin-receive $taxnumber --config $settings"
    "$build/cli/ctavrin-receive" "$taxnumber" --config "$settings"
}
echo "== first reception"
receive
echo "== second reception: nothing new"
receive
echo "== an alphanumeric CNPJ, typed in lower case with its punctuation"
echo "\$ ctavrin-receive 12.abc.345/01de-35 --config $settings"
"$build/cli/ctavrin-receive" 12.abc.345/01de-35 --config "$settings"
echo "== an assignor the service does not know (exit status 2)"
set +e
"$build/cli/ctavrin-receive" 00000000000 --config "$settings"
echo "exit status: $?"
echo "== a mistyped CNPJ: refused before anything is sent (exit status 1)"
"$build/cli/ctavrin-receive" 12.345.678/0001-59 --config "$settings"
echo "exit status: $?"
set -e

echo "== pending operations and their titles, as stored"
isql-fb -q -user SYSDBA -password "${FB_PASSWORD:-bluefjord}" "$database" <<'SQL'
SET LIST OFF;
SELECT id, titles_count, titles_total, status, tax_document FROM operacoes_aditivos
 WHERE status = 'P' ORDER BY id;
SELECT t.operations_id, t.id, t.buyers_id, s.nome, t.total, t.due_date, t.tax_document
  FROM operacoes_titulos t LEFT JOIN sacados s ON s.codigo = t.buyers_id
 ORDER BY t.operations_id, t.id;
SQL

kill $service_pid 2>/dev/null || true
wait $service_pid 2>/dev/null || true
trap - EXIT
cp "$settings" "$build/app/CTavrin.Ini"
echo
echo "== done. To open the window on the same data where a display is available:"
echo "   $build/tools/demo-service/demo-service --port $port &"
echo "   $build/app/ctavrin                     # full window: type $taxnumber and press Pesquisa"
echo "   $build/app/ctavrin $taxnumber   # compact window"
