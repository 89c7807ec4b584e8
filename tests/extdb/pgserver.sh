#!/bin/sh
# A throw-away PostgreSQL server on loopback for the database tests.
#   pgserver.sh start <envfile>    initdb in a new temporary directory, start on a free port, create the
#                                  database "tervalo_test"; writes PGTEST_DIR and PGTEST_PORT to <envfile>
#   pgserver.sh stop <envfile>     stop the server and remove its directory
#   pgserver.sh halt|resume <envfile>  stop / start the same server (for lost-connection tests)
set -eu
cmd=$1
envfile=$2
PGBIN=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
[ -x "$PGBIN/initdb" ] || { echo "no PostgreSQL server binaries found" >&2; exit 1; }

# The server refuses to run as root: run it as the unprivileged postgres user then.
as_pg() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# The server lives for one run and is thrown away after it: it need not survive a power cut, so nothing waits
# for the disk (fsync=off, no full pages in the log; each statement of the tests commits on its own, and every
# commit waited on fsync). A commit still writes its log to the kernel before it returns
# (synchronous_commit stays on): "halt" is a crash of the server, and a commit held back in the server's own
# memory would be lost by it, as a synchronisation test that halts the server saw.
pg_start() {
    as_pg "$PGBIN/pg_ctl" -D "$PGTEST_DIR/data" -l "$PGTEST_DIR/server.log" -w -t 60 \
        -o "-k $PGTEST_DIR -p $PGTEST_PORT -h 127.0.0.1 -c listen_addresses=127.0.0.1 -c fsync=off \
            -c full_page_writes=off" start >/dev/null
}

case "$cmd" in
start)
    # A server a crashed run left behind goes first.
    if [ -f "$envfile" ]; then sh "$0" stop "$envfile"; fi
    PGTEST_DIR=$(mktemp -d /tmp/tervalo-pg.XXXXXX)
    chmod 755 "$PGTEST_DIR"
    if [ "$(id -u)" = 0 ]; then chown postgres "$PGTEST_DIR"; fi
    as_pg "$PGBIN/initdb" -D "$PGTEST_DIR/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >/dev/null
    PGTEST_PORT=$(free_port)
    pg_start
    as_pg "$PGBIN/createdb" -h 127.0.0.1 -p "$PGTEST_PORT" -U postgres tervalo_test
    printf 'PGTEST_DIR=%s\nPGTEST_PORT=%s\n' "$PGTEST_DIR" "$PGTEST_PORT" >"$envfile"
    ;;
stop)
    [ -f "$envfile" ] || exit 0
    . "$envfile"
    as_pg "$PGBIN/pg_ctl" -D "$PGTEST_DIR/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    case "$PGTEST_DIR" in /tmp/tervalo-pg.*) rm -rf "$PGTEST_DIR" ;; esac
    rm -f "$envfile"
    ;;
halt)
    . "$envfile"
    as_pg "$PGBIN/pg_ctl" -D "$PGTEST_DIR/data" -m immediate -w -t 60 stop >/dev/null
    ;;
resume)
    . "$envfile"
    pg_start
    ;;
*)
    echo "usage: $0 start|stop|halt|resume <envfile>" >&2
    exit 2
    ;;
esac
