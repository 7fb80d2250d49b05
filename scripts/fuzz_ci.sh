#!/usr/bin/env bash
# CI's fuzz step: builds the three libFuzzer targets (clang, sanitizers, into
# build/fuzz as scripts/fuzz.sh does) and runs each for a fixed number of
# inputs, starting from the checked-in seeds (fuzz/seeds/<target>) with a
# fixed random seed, in one process and with a fresh corpus that is thrown
# away afterwards: every run makes the same inputs from the same seeds.
# A finding (the target's own check, a sanitizer report, a crash, a timeout,
# running out of memory or a leak) ends that target's run; the step goes on
# with the other targets and fails at the end, printing what was found and
# the input as a hex string.
#
#   scripts/fuzz_ci.sh [sorvane|keldup|example|all]
#
# Environment:
#   ZT_FUZZ_CI_RUNS=n   inputs per target instead of each target's own count
#                       (chosen for about a minute per target on 8 cores)
#   ZT_FUZZ_CI_SEED=s   libFuzzer's random seed (default 1)
#   CXX_FUZZ            the clang++ to build with (default clang++-14)
# An input printed as hex is reproduced by writing it back as bytes, for
# example with xxd -r -p, and running the target on the file:
#   ZT_FUZZ_DESCRIBE=1 build/fuzz/fuzz/fuzz_sorvane input.bin
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-all}"
case "$target" in
  sorvane | keldup | example) targets=("$target") ;;
  all) targets=(sorvane keldup example) ;;
  *)
    echo "usage: $0 [sorvane|keldup|example|all]" >&2
    exit 2
    ;;
esac

# Inputs per target: each runs about a minute on an 8-core machine (the
# targets' speeds differ by a factor of three).
declare -A runs=([sorvane]=30000 [keldup]=60000 [example]=35000)
if [ -n "${ZT_FUZZ_CI_RUNS:-}" ]; then
  if ! [[ "$ZT_FUZZ_CI_RUNS" =~ ^[0-9]+$ ]] || [ "$ZT_FUZZ_CI_RUNS" -eq 0 ]; then
    echo "$0: ZT_FUZZ_CI_RUNS must be a whole number above 0, not '$ZT_FUZZ_CI_RUNS'" >&2
    exit 2
  fi
  for t in "${targets[@]}"; do runs[$t]="$ZT_FUZZ_CI_RUNS"; done
fi
seed="${ZT_FUZZ_CI_SEED:-1}"

bash scripts/setup.sh fuzz

dir=build/fuzz
bash scripts/fuzz_build.sh "$(nproc)" "${targets[@]}"

# The whole input as one line of hex digits.
hex() { od -A n -v -t x1 "$1" | tr -d ' \n'; }

# The inputs libFuzzer makes follow the coverage it sees, and some of the
# host's bookkeeping goes by addresses: without address randomisation (and
# without rereading the corpus on a timer, -reload=0) a run repeats exactly.
# Where the machine does not allow that (some containers), the run is
# reproducible up to the addresses.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
  norandom=(setarch "$(uname -m)" -R)
else
  echo "fuzz-ci: address randomisation cannot be switched off here; runs may differ slightly" >&2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/zt-fuzz-ci.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failed=()
for t in "${targets[@]}"; do
  binary="$dir/fuzz/fuzz_$t"
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  log="$work/$t/log"
  # As scripts/fuzz.sh runs them, without forking and without a findings
  # directory, so that the first finding ends the run with its input.
  flags=(-seed="$seed" -runs="${runs[$t]}" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -len_control=0
         -max_len=2048 -entropic=0 -print_funcs=0 -reload=0 -artifact_prefix="$work/$t/artifacts/")
  if [ "$t" = example ]; then flags+=(-dict=fuzz/example.dict -close_fd_mask=3); fi
  echo "fuzz-ci: $t, ${runs[$t]} inputs from fuzz/seeds/$t, seed $seed"
  start=$SECONDS
  status=0
  # New inputs go to the first directory, the throw-away corpus; the seeds
  # are only read.
  env -u ZT_FUZZ_FINDINGS_DIR ZT_FUZZ_SKIP_KNOWN=0 "${norandom[@]}" "$binary" "${flags[@]}" "$work/$t/corpus" "fuzz/seeds/$t" \
    >"$log" 2>&1 || status=$?
  executions="$(grep -o -E '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -o -E '[0-9]+$' || true)"
  echo "fuzz-ci: $t: ${executions:-?} executions in $((SECONDS - start)) s, corpus $(ls "$work/$t/corpus" | wc -l) inputs, exit status $status"
  artifacts=("$work/$t/artifacts"/*)
  if [ "$status" -eq 0 ] && [ ! -e "${artifacts[0]}" ]; then continue; fi
  failed+=("$t")
  echo "fuzz-ci: FINDING in $t:" >&2
  # What was found: the target's own line, or the sanitizer's or libFuzzer's.
  grep -E '==zt-fuzz== FINDING|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY:' "$log" |
    head -n 5 >&2 || true
  grep -A 30 -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' "$log" | grep -E '^ +#[0-9]+ ' |
    head -n 12 >&2 || true
  for a in "${artifacts[@]}"; do
    [ -e "$a" ] || continue
    echo "fuzz-ci: input $(basename "$a") ($(wc -c <"$a") bytes) as hex:" >&2
    hex "$a" >&2
    echo >&2
  done
  if [ ! -e "${artifacts[0]}" ]; then
    echo "fuzz-ci: the target ended with status $status without an input; the end of its log:" >&2
    tail -n 20 "$log" >&2
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz-ci: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-ci: no finding"
