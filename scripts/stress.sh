#!/usr/bin/env bash
# Runs the test command N times in a row on the builds as they are (nothing is rebuilt:
# run scripts/test.sh once first) while a busy loop holds every core, then prints how
# often each test failed. A pattern narrows the runs to the tests it matches (ctest -R).
#   bash scripts/stress.sh [-n RUNS] [-b BUSY_LOOPS] [PATTERN]
# RUNS defaults to 5, BUSY_LOOPS to one per core. Each run's output is kept in
# $VESK_STRESS_LOGS/run-N.log (default build/test-stress).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VESK_BUILD:-$root/build/test}"
runs=5
busy=$(nproc)
while getopts "n:b:" option; do
  case "$option" in
    n) runs=$OPTARG ;;
    b) busy=$OPTARG ;;
    *) echo "usage: $0 [-n RUNS] [-b BUSY_LOOPS] [PATTERN]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
pattern=("$@")
[ "${#pattern[@]}" -le 1 ] || { echo "one pattern at most" >&2; exit 2; }
[ -d "$build" ] || { echo "no build in $build: run scripts/test.sh first" >&2; exit 2; }
logs="${VESK_STRESS_LOGS:-$build-stress}"
mkdir -p "$logs"
rm -f "$logs"/run-*.log

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT
for _ in $(seq 1 "$busy"); do
  (while :; do :; done) &
  loops+=("$!")
done

failed_runs=0
for run in $(seq 1 "$runs"); do
  log="$logs/run-$run.log"
  started=$(date +%s)
  status=0
  ctest_args=()
  [ "${#pattern[@]}" -eq 0 ] || ctest_args=(-R "${pattern[0]}")
  VESK_SKIP_BUILD=1 VESK_SKIP_COVERAGE=1 bash "$root/scripts/test.sh" "${ctest_args[@]}" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || failed_runs=$((failed_runs + 1))
  echo "run $run of $runs: exit $status in $(($(date +%s) - started)) s ($log)"
done
stop_loops

# ctest's result lines: "  3/40 Test  #7: name ....   Passed    1.23 sec" or "***Failed",
# "***Timeout", "***Exception: ...", "***Not Run ...", with a cause before the stars at times
# ("Subprocess killed***Exception").
python3 - "$runs" "$busy" "$failed_runs" "$logs"/run-*.log <<'PY'
import collections, re, sys
runs, busy, failed_runs, logs = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4:]
line = re.compile(r"Test\s+#\d+: (\S+) \.*\s*[^*\n]*?(\*\*\*)?(Passed|Failed|Timeout|Exception|Not Run)")
seen = collections.Counter()
failed = collections.Counter()
for log in logs:
    for text in open(log, errors="replace"):
        match = line.search(text)
        if not match:
            continue
        seen[match.group(1)] += 1
        if match.group(3) != "Passed":
            failed[match.group(1)] += 1
print(f"stress: {runs} run(s) with {busy} busy loop(s); {failed_runs} run(s) failed")
if not seen:
    print("no test ran")
    sys.exit(1)
width = max(len(name) for name in seen)
print(f"  {'test':<{width}}  failed / ran")
for name in sorted(seen, key=lambda n: (-failed[n], n)):
    print(f"  {name:<{width}}  {failed[name]:>6} / {seen[name]}")
sys.exit(1 if failed_runs else 0)
PY
