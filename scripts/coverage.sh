#!/usr/bin/env bash
# Line coverage of the product code (not tests, not test support) from the counts that
# the last run of scripts/test.sh left in the test build: a table per file, or with
# --folders one line per folder. Reads the build in $VESK_BUILD (default build/test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD:-$root/build/test}"
if [ -z "$(find "$build" -name '*.gcda' -print -quit 2>/dev/null)" ]; then
  echo "coverage: no counts in $build (run scripts/test.sh first)"
  exit 0
fi
# The wine prefix's drive links lead to / : searching through them would count every
# other build on the disk.
# A count can come out negative where a fault handler resumed code past its counters
# (the guarded reads) or threads raced on one: gcovr 5.2 stops at such a line, so those
# lines are skipped and the whole report is bounded.
# One thread: gcovr 5.2 runs every gcov in the root folder under that folder's lock, so
# more threads only queue behind one another, and a thread that fails (a count file cut
# short by a process ended mid-write) keeps the lock: the others then wait until the limit.
args=(--root "$root" --gcov-executable x86_64-w64-mingw32-gcov -j 1 --gcov-ignore-parse-errors
  --exclude-directories "$build/wineprefix" --exclude-directories "$build/googletest")
limit=600
for folder in common core rollback extra maps installer; do args+=(--filter "$root/$folder/"); done
if [ "${1:-}" != "--folders" ]; then
  cd "$root" && timeout "$limit" gcovr "${args[@]}" "$build"
  exit 0
fi
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
(cd "$root" && timeout "$limit" gcovr "${args[@]}" --json-summary "$summary" "$build" >/dev/null 2>&1)
python3 - "$summary" <<'PY'
import collections, json, os, sys
folders = collections.defaultdict(lambda: [0, 0])
for f in json.load(open(sys.argv[1]))["files"]:
    counts = folders[os.path.dirname(f["filename"])]
    counts[0] += f["line_covered"]
    counts[1] += f["line_total"]
folders["all"] = [sum(c for c, _ in folders.values()), sum(t for _, t in folders.values())]
width = max(len(folder) for folder in folders)
print("Line coverage of the product code, per folder (lines run / lines):")
for folder in sorted(folders, key=lambda f: (f == "all", f)):
    covered, total = folders[folder]
    print(f"  {folder:<{width}} {covered:>6} / {total:<6} {100.0 * covered / max(total, 1):5.1f}%")
PY
