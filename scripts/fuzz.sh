#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/) with clang and runs each one:
# first the inputs that once broke it (tests/fuzz/regressions/<target>/),
# then fresh inputs grown from its seeds for a bounded time.
#
#   scripts/fuzz.sh                  short: about 8 seconds a target (the test command)
#   scripts/fuzz.sh --long [seconds] longer: 600 seconds a target unless given
#
# Builds in build-fuzz/ (or $KORVEL_FUZZ_BUILD_DIR). Fails on any finding;
# the input that broke a target is kept in a scratch folder outside the
# repository, whose path is printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=8
case "${1:-}" in
  "") ;;
  --long) seconds=${2:-600} ;;
  *) echo "usage: $0 [--long [seconds]]" >&2; exit 2 ;;
esac
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "seconds: a whole number above 0" >&2; exit 2; }

"$root/scripts/install-deps.sh"
# Optimised a little, with line numbers for the reports and the libraries'
# own assertions (nlohmann's) left on.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_FLAGS_FUZZ="-O1 -gline-tables-only" \
  -DCMAKE_CXX_COMPILER=clang++ -DKORVEL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvel_fuzz

scratch=$(mktemp -d /tmp/korvel-fuzz.XXXXXX)
keep=0
trap '[[ $keep == 1 ]] || rm -rf "$scratch"' EXIT
# The targets' own files (the cookie store's folder) go to the scratch folder too.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# An input that takes seconds or gigabytes is a finding too.
limits=(-timeout=10 -rss_limit_mb=2048)
failed=()
while read -r target; do
  [[ -n "$target" ]] || continue
  exe="$build/tests/fuzz/$target"
  seeds="$root/tests/fuzz/corpus/$target"
  regressions="$root/tests/fuzz/regressions/$target"
  out="$scratch/$target"
  mkdir -p "$out/corpus" "$out/findings"
  log="$out/log"
  ok=1
  # Each regression input once, then the bounded run; the corpus it grows
  # stays in the scratch folder, the seeds are only read.
  mapfile -t replay < <(find "$regressions" -type f 2>/dev/null | sort)
  if [[ ${#replay[@]} -gt 0 ]] &&
     ! "$exe" "${limits[@]}" -artifact_prefix="$out/findings/" "${replay[@]}" >"$log" 2>&1; then
    ok=0
  fi
  if [[ $ok == 1 ]]; then
    dirs=("$out/corpus")
    [[ -d "$seeds" ]] && dirs+=("$seeds")
    "$exe" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/findings/" "${dirs[@]}" >>"$log" 2>&1 || ok=0
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [[ $ok == 1 ]]; then
    echo "fuzz $target: ${#replay[@]} regressions, ${runs:-0} runs in ${seconds}s, no finding"
  else
    echo "fuzz $target: FINDING" >&2
    tail -n 40 "$log" >&2
    failed+=("$target")
  fi
done <"$build/tests/fuzz/targets.list"

if [[ ${#failed[@]} -gt 0 ]]; then
  keep=1
  echo "fuzz: findings in ${failed[*]}; inputs and logs in $scratch/<target>/" >&2
  exit 1
fi
