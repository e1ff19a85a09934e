#!/bin/sh
# Renews the ABI baselines under abi/ from the host and big-endian builds: run it when an
# interface change is deliberate, and commit the result with the change.
set -eu
cd "$(dirname "$0")/.."
for preset in host ppc; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target span_utils >/dev/null
done
abidw --headers-dir feature/span/utils/include --drop-private-types --no-corpus-path \
  build/host/feature/span/utils/libspan_utils.so > abi/libspan_utils.x86_64.abi
abidw --headers-dir feature/span/utils/include --drop-private-types --no-corpus-path \
  build/ppc/feature/span/utils/libspan_utils.so > abi/libspan_utils.powerpc.abi
echo "baselines renewed: abi/libspan_utils.x86_64.abi, abi/libspan_utils.powerpc.abi"
