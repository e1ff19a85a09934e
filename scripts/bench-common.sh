# What scripts/bench-callgrind.sh and scripts/bench-ppc.sh share: the tree to count "before" in,
# the build and the table. Sourced, not run, from the top of the checkout: it installs what the
# counters need and makes their scratch folder, $out, removed on exit.
#
# Each counter prints one line per case: "<case>|<bytes>|<floor case>|<instructions per call>".
./scripts/install-deps.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# before_tree REV DIR: a copy of the working tree in DIR whose platform layers (the TLV engine
# among them) are those of REV, so that the same cases count the engine before and after.
before_tree() {
  rev=$1 dir=$2
  git rev-parse --verify --quiet "$rev^{commit}" >/dev/null || { echo "not a revision: $rev" >&2; exit 2; }
  mkdir -p "$dir"
  git ls-files -z --cached --others --exclude-standard | xargs -0 tar -cf - --ignore-failed-read 2>/dev/null |
    tar -xf - -C "$dir"
  rm -rf "$dir/platform"
  git archive "$rev" platform | tar -xf - -C "$dir"
}

# bench_table AFTER [BEFORE]: the table of the counts in file AFTER, with ratios to memcpy of as
# many bytes and to each case's floor, both counted in the same run; with BEFORE, that run's
# count and floor ratio beside them and after / before.
bench_table() {
  awk -F'|' -v before="${2:-}" '
    function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
    FNR == 1 { file++ }
    before != "" && file == 1 { old[$1] = $4; next }
    { n++; name[n] = $1; bytes[n] = $2; floor[n] = $3; ir[$1] = $4
      if ($1 ~ /^memcpy\//) copy[$2] = $4 }
    END {
      printf "%-46s %6s %10s %8s %7s", "case", "bytes", "instr/op", "xmemcpy", "xfloor"
      if (before != "") printf " %10s %7s %7s", "before", "xfloor", "change"
      printf "\n"
      for (i = 1; i <= n; i++) {
        c = name[i]; f = floor[i]
        printf "%-46s %6d %10.1f %8s %7s", c, bytes[i], ir[c],
          (bytes[i] in copy) ? ratio(ir[c], copy[bytes[i]]) : "-", (f != "" && f in ir) ? ratio(ir[c], ir[f]) : "-"
        if (before != "")
          printf " %10s %7s %7s", (c in old) ? sprintf("%.1f", old[c]) : "-",
            (c in old && f in old) ? ratio(old[c], old[f]) : "-", (c in old) ? ratio(ir[c], old[c]) : "-"
        printf "\n"
      }
    }' ${2:+"$2"} "$1"
}

# build_driver TREE PRESET: builds the counting driver in TREE's PRESET build.
build_driver() {
  (cd "$1" && cmake --preset "$2" >/dev/null &&
    cmake --build --preset "$2" -j "${SPAN_JOBS:-8}" --target span_insn_count >/dev/null) ||
    { echo "the build of $1 failed" >&2; exit 1; }
}

# bench_report TITLE: the table of the working tree's counts, from the caller's count TREE FILE,
# and with $before set, those of a before_tree of that revision beside them; $out is the caller's
# scratch folder.
bench_report() {
  echo "$1"
  if [ -n "$before" ]; then
    before_tree "$before" "$out/before"
    count "$out/before" "$out/before.txt"
    echo "before: $before (platform layers), after: the working tree"
  fi
  count . "$out/after.txt"
  bench_table "$out/after.txt" ${before:+"$out/before.txt"}
}
