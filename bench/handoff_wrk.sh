#!/usr/bin/env bash
# Load test of the hand-off server on this computer: preflights and refused requests, each for
# a few seconds with wrk. The server's threads are held to one core.
# usage: bench/handoff_wrk.sh [BUILD_DIR]   (default build/release; the handoff_serve tool)
set -euo pipefail
build=${1:-build/release}
seconds=${SECONDS_EACH:-10}
connections=${CONNECTIONS:-16}
here=$(cd "$(dirname "$0")" && pwd)
file=$(mktemp)
trap 'rm -f "$file" "$file.out"; kill "$server" 2>/dev/null || true' EXIT
printf 'ROSE' >"$file"

taskset -c 0 "$build/handoff_serve" --seconds $((seconds * 2 + 10)) "$file" >"$file.out" &
server=$!
for _ in $(seq 50); do [[ -s $file.out ]] && break; sleep 0.1; done
read -r port code origin <"$file.out"
echo "hand-off server on 127.0.0.1:$port, origin $origin"

echo "== OPTIONS from the web app's origin"
ORIGIN=$origin taskset -c 1-3 wrk -t 2 -c "$connections" -d "${seconds}s" --latency \
  -s "$here/handoff_options.lua" "http://127.0.0.1:$port/batch/$code"
echo "== GET without an origin (refused)"
taskset -c 1-3 wrk -t 2 -c "$connections" -d "${seconds}s" --latency "http://127.0.0.1:$port/batch/$code"
