#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, sanitizers, into build/fuzz) and runs
# one or all of them: scripts/fuzz.sh [sorvane|keldup|example|all] [seconds]
# (default: all, 60 seconds each). Corpora are kept in build/fuzz/corpus/
# <target> and grow from run to run; inputs that found something go to
# build/fuzz/findings/<target> (finding-* with a .txt naming the fault: the
# first input of each kind the target detects itself; crash-*, timeout-*,
# oom-*, leak-*: libFuzzer's); logs to build/fuzz/logs. At the end it prints
# each target's executions and what the new findings are. Each run first
# runs the whole corpus once (about a minute for sorvane's) before it fuzzes.
#
# Environment:
#   ZT_FUZZ_JOBS=n        parallel fuzzing jobs per target (default 1); the
#                         run goes on after a finding either way
#   ZT_FUZZ_SKIP_KNOWN=1  skip inputs that reach faults already known and
#                         being mended, so that the run goes past them
#   ZT_FUZZ_NAN_CHECK=0   sorvane: accept NaN or infinite trees returned as
#                         a success
#   ZT_FUZZ_ROUNDTRIP=0   sorvane: do not route the rows back with keldup
#   ZT_FUZZ_REPEAT=0      sorvane: do not grow each tree again on one thread
#                         to compare
#   ZT_FUZZ_THREADS=n     worker threads of the modules (default 2)
#   CXX_FUZZ              the clang++ to build with (default clang++-14)
# A finding is reproduced by running its target on the file, for example
#   ZT_FUZZ_DESCRIBE=1 build/fuzz/fuzz/fuzz_keldup build/fuzz/findings/keldup/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-all}"
seconds="${2:-60}"
case "$target" in
  sorvane | keldup | example) targets=("$target") ;;
  all) targets=(sorvane keldup example) ;;
  *)
    echo "usage: $0 [sorvane|keldup|example|all] [seconds]" >&2
    exit 2
    ;;
esac
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "$0: the time must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

dir=build/fuzz
bash scripts/fuzz_build.sh "${ZT_FUZZ_BUILD_JOBS:-4}" "${targets[@]}"

jobs="${ZT_FUZZ_JOBS:-1}"
stamp="$(date +%Y%m%d-%H%M%S)"
mkdir -p "$dir/logs"

# The first line of a finding's report that says what it is, and the first
# frame of the project's own code below it.
triage() {
  local binary="$1" file="$2" out what frame
  out="$(ZT_FUZZ_SKIP_KNOWN=0 UBSAN_OPTIONS=print_stacktrace=1 timeout 120 "$binary" -runs=1 "$file" 2>&1 || true)"
  what="$(grep -m1 -E 'FINDING:|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|internal assertion|terminate called|what\(\):|ERROR: libFuzzer: (timeout|out-of-memory|deadly)' <<<"$out" |
    sed -E 's/^.*(FINDING: )/\1/; s/==[0-9]+==//; s/0x[0-9a-f]+/0x.../g' || true)"
  frame="$(grep -E '^ +#[0-9]+ ' <<<"$out" | grep -v -E '/fuzz/(FuzzReport|[a-z]+Fuzz)\.|libFuzzer|compiler-rt|sanitizer_common|/asan/|libc\.so|libstdc\+\+|abort|raise' |
    grep -m1 -E "$(pwd)/(engine|splits|nodefinder|host|calvora|examples)/" | sed -E 's/^ +#[0-9]+ 0x[0-9a-f]+ in //' || true)"
  printf '%s\n    %s\n' "${what:-(no report: run the file by hand)}" "${frame:-(no frame in the project code)}"
}

summary=()
for t in "${targets[@]}"; do
  binary="$dir/fuzz/fuzz_$t"
  corpus="$dir/corpus/$t"
  findings="$dir/findings/$t"
  log="$dir/logs/$t-$stamp.log"
  mkdir -p "$corpus" "$findings"
  # The targets decode their inputs front to back: long inputs from the
  # start (-len_control=0) reach the later decisions as often as the first.
  # Entropic scheduling costs half the time with this many features.
  flags=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -len_control=0 -max_len=2048
         -entropic=0 -print_funcs=0
         -artifact_prefix="$findings/" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  if [ "$t" = example ]; then
    # The program prints its trees; findings are still reported.
    flags+=(-dict=fuzz/example.dict -close_fd_mask=3)
  fi
  before="$(mktemp)"
  ls "$findings" >"$before"
  sleep 1 # file times have a resolution of a second on some file systems
  echo "fuzz: $t for ${seconds}s ($jobs job(s)), log $log"
  # Faults the targets detect themselves are kept there, one input per kind,
  # without ending the run; crashes end a job, which is started again.
  ZT_FUZZ_FINDINGS_DIR="$findings" "$binary" "${flags[@]}" "$corpus" "fuzz/seeds/$t" >"$log" 2>&1 || true
  executions="$(grep -o -E '^#[0-9]+' "$log" | tail -1 | tr -d '#')"
  crashed=()
  while IFS= read -r f; do
    case "$f" in
      finding-*) ;;
      *) crashed+=("$f") ;;
    esac
  done < <(ls "$findings" | grep -v -x -F -f "$before" || true)
  # Every kind of fault the target met in this run, new or kept before.
  kept=()
  while IFS= read -r f; do kept+=("${f%.seen}"); done < <(find "$findings" -name 'finding-*.seen' -newer "$before" | sort)
  summary+=("$t: ${executions:-0} executions, corpus $(ls "$corpus" | wc -l) inputs," \
            "  ${#kept[@]} kind(s) of fault detected by the target, ${#crashed[@]} new crash input(s)")
  for f in "${kept[@]}"; do
    status="seen before"
    if ! grep -q -x -F "$(basename "$f").txt" "$before"; then status="new"; fi
    summary+=("  [$status] $(cat "$f.txt")" "    input: $f")
  done
  rm -f "$before"
  if [ "${#crashed[@]}" -gt 0 ]; then
    # Crash inputs of one kind are listed once, with their count and one
    # file; beyond 30 inputs only the count is given.
    declare -A count=() example=()
    n=0
    for f in "${crashed[@]}"; do
      n=$((n + 1))
      if [ "$n" -gt 30 ]; then
        summary+=("  ... $((${#crashed[@]} - 30)) more crash inputs not looked at")
        break
      fi
      key="$(triage "$binary" "$findings/$f")"
      count["$key"]=$((${count["$key"]:-0} + 1))
      example["$key"]="$findings/$f"
    done
    for key in "${!count[@]}"; do
      summary+=("  ${count[$key]} x $key" "    e.g. ${example[$key]}")
    done
    unset count example
  fi
done

echo
printf '%s\n' "${summary[@]}"
