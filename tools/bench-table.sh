#!/usr/bin/env bash
# The evaluation program's figure table at 1,000,000 events: each operation
# beside SQLite doing the same work (the C API or the sqlite3 shell, as each
# benchmark says), measured in the same run, alternating.  The table is
# printed twice: with TZ unset and with TZ=Europe/Berlin; the figures must
# agree within noise (the program does not depend on the time zone).
#
#   tools/bench-table.sh [build folder] [bench folder]
#
# build folder: default ./build (configured with the default preset); the
# benchmark programs are built first.  bench folder: where the fixture lies
# ($KAPE_BENCH_DIR, default /tmp/kape-bench-table); kape-eval-1m.MDB is made
# there once (by bench_ausw_eval) and kept.  KAPE_BENCH_TABLE_TZ_ONLY=unset
# or =berlin runs one of the two.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
benchdir="${2:-${KAPE_BENCH_DIR:-/tmp/kape-bench-table}}"
mkdir -p "$benchdir"
export KAPE_BENCH_DIR="$benchdir"
export KAPE_BENCH_EVENTS=1000000
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
unset KAPE_BENCH_NO_MMAP KAPE_BENCH_SHOW_SQL

cmake --build "$build" -j4 --target bench_ausw_eval bench_ausw_filter bench_ausw_export bench_ausw_databasis >&2
bin="$build/stage/bin"
for b in bench_ausw_eval bench_ausw_filter bench_ausw_export bench_ausw_databasis; do
    [[ -x "$bin/$b" ]] || { echo "missing $bin/$b" >&2; exit 1; }
done

# The fixture once (made by its first use), and a warm page cache, before
# anything is timed.
[[ -f "$benchdir/kape-eval-1m.MDB" ]] || echo "making $benchdir/kape-eval-1m.MDB ..." >&2
(cd "$benchdir" && "$bin/bench_ausw_eval" --benchmark_filter='^BM_FirstScreenAll_Paired' >/dev/null)

# One run of every benchmark of the table into JSON files in $1.
run_all() {
    local out="$1"
    mkdir -p "$out"
    (cd "$benchdir" &&
        "$bin/bench_ausw_eval" --benchmark_filter='_Paired' --benchmark_format=json >"$out/eval.json" &&
        "$bin/bench_ausw_filter" --benchmark_filter='^BM_(ValueListsAll|SearchNoMatch)_Paired' \
            --benchmark_format=json >"$out/filter.json" &&
        "$bin/bench_ausw_export" --benchmark_filter='^(CsvVsShell|ExcelVsCsv)/1000000' \
            --benchmark_format=json >"$out/export.json" &&
        "$bin/bench_ausw_databasis" --benchmark_filter='^BM_RewriteOneUser' --benchmark_format=json \
            >"$out/databasis.json")
}

print_table() {
    python3 - "$1" "$2" <<'EOF'
import json, os, sys
folder, title = sys.argv[1], sys.argv[2]

def load(name):
    try:
        with open(os.path.join(folder, name + ".json")) as f:
            return json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        return []

benches = {}
for name in ("eval", "filter", "export", "databasis"):
    for b in load(name):
        benches[b["name"].split("/")[0]] = b

def ms(b, key):
    if key in b:
        return float(b[key])
    if key.endswith("_ms") and key[:-3] + "_s" in b:
        return float(b[key[:-3] + "_s"]) * 1000
    return None

OTHER = ("capi_ms", "shell_ms", "sqlite_ms", "reference_ms", "csv_ms")

def other(b):
    for k in OTHER:
        v = ms(b, k)
        if v is not None:
            return v, k.replace("_ms", "")
    skip = ("program", "open", "paint", "over", "sleep", "longest", "ratio")
    for k in sorted(b):
        if (k.endswith("_ms") or k.endswith("_s")) and not k.startswith(skip):
            v = ms(b, k if k.endswith("_ms") else k[:-2] + "_ms")
            if v is not None:
                return v, k.rsplit("_", 1)[0]
    return None, None

def find(pattern_any):
    for n, b in benches.items():
        if all(p.lower() in n.lower() for p in pattern_any):
            return b
    return None

rows = [
    ("first screen of all events", ["BM_FirstScreenAll_Paired"]),
    ("jump to end", ["BM_JumpToEnd_Paired"]),
    ("a month", ["BM_Month_Paired"]),
    ("sort by user", ["BM_SortByUser_Paired"]),
    ("25 x PageDown, user sort", ["BM_PageDown25UserSort_Paired"]),
    ("value lists (4)", ["BM_ValueListsAll_Paired"]),
    ("search, no match", ["BM_SearchNoMatch_Paired"]),
    ("CSV export", ["CsvVsShell"]),
    ("Excel export (vs our CSV)", ["ExcelVsCsv"]),
    ("rewrite of one user", ["BM_RewriteOneUser"]),
]
print(f"\n{title}")
print(f"| {'at 1M events':<28} | {'program':>11} | {'SQLite, same work':>22} | {'ratio':>6} |")
print(f"|{'-'*30}|{'-'*13}|{'-'*24}|{'-'*8}|")
for label, pat in rows:
    b = find(pat) if len(pat) > 1 else benches.get(pat[0])
    if b is None or b.get("error_occurred"):
        why = "not in this branch" if b is None else "skipped: " + b.get("error_message", "?")
        print(f"| {label:<28} | {why:>47} |")
        continue
    p = ms(b, "program_ms")
    o, side = other(b)
    if side == "reference":
        side = "shell" if label.startswith("CSV") else "our CSV"
    r = p / o if p is not None and o else None
    ps = f"{p:,.1f} ms" if p is not None else "?"
    os_ = f"{o:,.1f} ms ({side})" if o is not None else "?"
    rs = f"{float(r):.2f}" if r is not None else "?"
    print(f"| {label:<28} | {ps:>11} | {os_:>22} | {rs:>6} |")
EOF
}

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
only="${KAPE_BENCH_TABLE_TZ_ONLY:-}"
echo "load before: $(uptime)"
if [[ -z "$only" || "$only" == unset ]]; then
    (unset TZ; run_all "$tmp/unset")
    print_table "$tmp/unset" "TZ unset"
fi
if [[ -z "$only" || "$only" == berlin ]]; then
    (export TZ=Europe/Berlin; run_all "$tmp/berlin")
    print_table "$tmp/berlin" "TZ=Europe/Berlin"
fi
echo
echo "load after: $(uptime)"
