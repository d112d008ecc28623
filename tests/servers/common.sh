# shellcheck shell=bash
# Shared by tests/servers/start and tests/servers/stop.
# DIR/pids holds one line per started process: name, pid, start time (the
# start time tells our process from a later one that reuses its pid).

proc_start_time() {  # pid
  [ -r "/proc/$1/stat" ] || return 1
  # Field 22 of stat; the command name (field 2) may hold blanks, so cut
  # after its closing bracket. The process may end between the test and the
  # read: that is no error to print.
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20
}

record_pid() {  # dir name pid
  local started
  started=$(proc_start_time "$3") || started=0
  echo "$2 $3 $started" >>"$1/pids"
}

proc_state() {  # pid
  sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1
}

# Alive and the same process (a zombie has ended, whoever reaps it).
is_ours() {  # pid start-time
  local now
  now=$(proc_start_time "$1") || return 1
  [ "$now" = "$2" ] && [ "$(proc_state "$1")" != Z ]
}

all_running() {  # dir
  [ -s "$1/pids" ] || return 1
  local _name pid started
  while read -r _name pid started; do
    is_ours "$pid" "$started" || return 1
  done <"$1/pids"
}

free_ports() {  # count: ports the kernel has free right now
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
}

wait_for_file() {  # path
  local _
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

wait_for_port() {  # port
  local _
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}
