#!/bin/sh
# Builds the library and runs its demo client: the library's typical use, end to end. The demo
# sends its two FV port requests to an FV port service that this script starts beforehand, under
# a messaging runtime root of its own (so that it needs no privilege and meets no other run),
# and whose account of what it received is shown afterwards.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc 2>/dev/null || echo 2)" --target span_demo fv_port_service

realm="span-demo"
received=$(mktemp)
OVRA_RUNTIME_DIR=$(mktemp -d)
export OVRA_RUNTIME_DIR
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  rm -f "$received"
  rm -rf "$OVRA_RUNTIME_DIR"
}
trap cleanup EXIT

# Two requests, and it gives up after 10 s without one.
./build/demo/tools/fv_port_service/fv_port_service -r "$realm" -n 2 -t 10000 >"$received" &
service_pid=$!
tries=0
until grep -q '^fv_port_service: listening' "$received"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$service_pid" 2>/dev/null; then
    echo "demo: the FV port service did not start" >&2
    exit 1
  fi
  sleep 0.05
done

status=0
./build/demo/examples/span_demo "$realm" || status=$?
wait "$service_pid" || status=$?
service_pid=""
echo
echo "What the FV port service received:"
cat "$received"
exit "$status"
