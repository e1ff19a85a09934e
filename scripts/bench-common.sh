# What scripts/bench-callgrind.sh and scripts/bench-ppc.sh share: the tree to count "before" in,
# and the table. Sourced, not run.
#
# Each counter prints one line per case: "<case>|<bytes>|<floor case>|<instructions per call>".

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
