# Sourced by the bench scripts that time a command against a yardstick:
# both run in pairs, in turn the one first and the other first, timed the same
# way, and the goal is judged on the median of the pairs' ratios.

# Wall seconds of one command, its outputs thrown away; no process is forked
# for the clock, so both commands carry the same small overhead.
timed() {
  local a=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  echo "$EPOCHREALTIME - $a" | bc -l
}
sorted() { printf '%s\n' "$@" | sort -g; }
median() { sorted "$@" | sed -n "$((($# + 1) / 2))p"; }
# range FORMAT VALUES...: the smallest and the largest value.
range() {
  local format=$1
  shift
  printf "$format-$format" "$(sorted "$@" | head -1)" "$(sorted "$@" | tail -1)"
}
# run_pairs A B PAIRS: A and B are shell functions that print the seconds of
# one run each and clean up after it outside their timing. After one untimed
# run of each (neither pays for a cold start), fills times_a, times_b and
# ratios (A / B, pair by pair).
run_pairs() {
  local a=$1 b=$2 pairs=$3 i x y
  "$a" >/dev/null
  "$b" >/dev/null
  times_a=() times_b=() ratios=()
  for i in $(seq "$pairs"); do
    if ((i % 2)); then
      x=$("$a")
      y=$("$b")
    else
      y=$("$b")
      x=$("$a")
    fi
    times_a+=("$x") times_b+=("$y") ratios+=("$(echo "$x / $y" | bc -l)")
  done
}
