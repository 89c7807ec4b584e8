#!/bin/sh
# The HTTP load test: wrk with 256 connections on loopback for 30 s (WRK_SECONDS) against the core's server,
# a static handler answered at once, the same one handed to a worker, one under the core lock and the
# system's own file service "/WWW/*" on a file of the same bytes, and
# against nginx serving a file of the same size. Prints requests per second, p99 latency, errors and the
# resident memory of our server before and after each run (rounds.py takes turns with nginx in rounds).
set -eu
BIN=@CMAKE_BINARY_DIR@/bench/http_bench
SIZE=${HTTP_BENCH_SIZE:-4096}
SECONDS_=${WRK_SECONDS:-30}
CONNS=${WRK_CONNECTIONS:-256}
THREADS=${WRK_THREADS:-4}
work=$(mktemp -d /tmp/tervalo-httpbench.XXXXXX)
trap 'kill $ngpid $ourpid 2>/dev/null; rm -rf "$work"' EXIT INT TERM
ngpid=""; ourpid=""

rss() { awk '/VmRSS/ {print $2}' /proc/$1/status; }
run() { # name url pid
  before=$( [ -n "$3" ] && rss $3 || echo -)
  out=$(wrk -t$THREADS -c$CONNS -d${SECONDS_}s --latency "$2")
  after=$( [ -n "$3" ] && rss $3 || echo -)
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  errors=$(echo "$out" | awk '/Socket errors|Non-2xx/ {print}' | tr '\n' ' ')
  total=$(echo "$out" | awk '/requests in/ {print $1}')
  printf '%-28s %10s req/s  p99 %8s  requests %9s  RSS %s -> %s kB  %s\n' "$1" "$rps" "$p99" "$total" "$before" "$after" "${errors:-no errors}"
}

mkfifo "$work/in"
TERVALO_PLUGINS=@TERVALO_PLUGIN_DIR@ TERVALO_DATA=@TERVALO_DATA_DIR@ "$BIN" "$SIZE" "$work" < "$work/in" > "$work/port" &
ourpid=$!
exec 3> "$work/in"
for i in $(seq 100); do grep -q port "$work/port" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/port/ {print $2}' "$work/port")

ngport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/www" "$work/nginx"
head -c "$SIZE" /dev/zero | tr '\0' 'a' > "$work/www/static"
cp "$work/www/static" "$work/www/static.txt" # the same bytes for the system's own file service
# nginx's workers may run as another user (root starts them as nobody): the file must be readable to them.
chmod a+rx "$work" "$work/www"; chmod a+r "$work/www/static" "$work/www/static.txt"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$ngport; root $work/www; default_type text/plain; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
ngpid=$!
sleep 1

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors, body $SIZE bytes, $CONNS connections, ${SECONDS_} s"
run "ours /static" "http://127.0.0.1:$port/static" $ourpid
run "ours /handed (a worker)" "http://127.0.0.1:$port/handed" $ourpid
run "ours /locked (core lock)" "http://127.0.0.1:$port/locked" $ourpid
run "ours /WWW/static.txt (files)" "http://127.0.0.1:$port/WWW/static.txt" $ourpid
run "ours /static again" "http://127.0.0.1:$port/static" $ourpid
test "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$ngport/static")" = 200 || { echo "nginx does not serve the file"; exit 1; }
run "nginx static file" "http://127.0.0.1:$ngport/static" ""
exec 3>&-
