#!/bin/sh
# Builds the library and runs its demo client: the library's typical use, end to end.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc 2>/dev/null || echo 2)" --target span_demo
./build/host/examples/span_demo
