#!/bin/sh
# Rewrites abi/wire.txt, the wire format of the library's descriptor tables, from the host
# build: run it after a compatible change to a table (a new field), and commit the result with
# the change. The wire_compatible test judges every build, the big-endian one included, against
# this file; what the current one would say of the build is shown first.
set -eu
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host --target wire_tables >/dev/null
tool=build/host/tests/wire/wire_tables
library=build/host/feature/span/utils/libspan_utils.so
if [ -f abi/wire.txt ]; then
  "$tool" check "$library" abi/exports.txt abi/wire.txt || echo "(the new baseline takes these changes in)"
fi
"$tool" dump "$library" abi/exports.txt > abi/wire.txt.new
mv abi/wire.txt.new abi/wire.txt
echo "baseline renewed: abi/wire.txt"
