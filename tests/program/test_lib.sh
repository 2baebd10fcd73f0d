# Shared helpers of the program tests: checks that count, and processes ended by their pid.
passed=0
failed=0
started_pids=()

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

start_bg() {  # start_bg command...: runs in the background, remembers the pid in $last_pid
  "$@" &
  last_pid=$!
  started_pids+=("$last_pid")
}

end_started() {
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}

finish_tests() {
  end_started
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

first_line() { head -n 1 "$1" | tr -d '\r'; }
last_line() { tail -n 1 "$1" | tr -d '\r'; }
line_re() { [[ "$(tr -d '\r' <"$1")" =~ $2 ]]; }
matches() { [[ "$1" =~ $2 ]]; }
equals() { [ "$1" == "$2" ]; }
