#!/bin/sh
# Runs the command-language benchmark beside the same loops in bash and tclsh; prints seconds side by side.
LOOPS=${1:-1000000}
CALLS=${2:-100000}
BENCH=@CMAKE_BINARY_DIR@/bench/lang_bench
export TERVALO_PLUGINS=@TERVALO_PLUGIN_DIR@
export TERVALO_DATA=@TERVALO_DATA_DIR@

# CPU seconds (user + system) of a command, as the benchmark program measures itself.
secs() {
    /usr/bin/env bash -c 'TIMEFORMAT="%3U %3S"; { time "$@" >/dev/null 2>&1; } 2>&1' _ "$@" | awk '{printf "%.3f", $1 + $2}'
}

ours=$($BENCH "$LOOPS" "$CALLS" 2>/dev/null)
ours_loop=$(echo "$ours" | awk '$1=="loop"{print $2}')
ours_proc=$(echo "$ours" | awk '$1=="procedure"{print $2}')
ours_inproc=$(echo "$ours" | awk '$1=="loopinproc"{print $2}')

bash_loop=$(secs bash -c "err=0; for ((i=1;i<=$LOOPS;i++)); do x=\$i; if (( err >= 1 )); then :; fi; done")
bash_proc=$(secs bash -c "p() { r=\$1; }; for ((j=1;j<=$CALLS;j++)); do p \$j; done")
bash_inproc=$(secs bash -c "run() { local i x err=0; for ((i=1;i<=$LOOPS;i++)); do x=\$i; if (( err >= 1 )); then :; fi; done; }; run")

TMPTCL=$(mktemp)
cat >"$TMPTCL.loop" <<TCL
set err 0
for {set i 1} {\$i <= $LOOPS} {incr i} { set x \$i; if {\$err >= 1} { } }
TCL
cat >"$TMPTCL.inproc" <<TCL
proc run {} { set err 0; for {set i 1} {\$i <= $LOOPS} {incr i} { set x \$i; if {\$err >= 1} { } } }
run
TCL
cat >"$TMPTCL.proc" <<TCL
proc p {a} { return \$a }
for {set j 1} {\$j <= $CALLS} {incr j} { p \$j }
TCL
tcl_loop=$(secs tclsh "$TMPTCL.loop")
tcl_proc=$(secs tclsh "$TMPTCL.proc")
tcl_inproc=$(secs tclsh "$TMPTCL.inproc")
rm -f "$TMPTCL" "$TMPTCL.loop" "$TMPTCL.proc" "$TMPTCL.inproc"

printf "%-28s %10s %10s %10s\n" "CPU seconds" "tervalo" "bash" "tclsh"
printf "%-28s %10s %10s %10s\n" "c_for $LOOPS passes" "$ours_loop" "$bash_loop" "$tcl_loop"
printf "%-28s %10s %10s %10s\n" "c_for in a procedure" "$ours_inproc" "$bash_inproc" "$tcl_inproc"
printf "%-28s %10s %10s %10s\n" "$CALLS procedure calls" "$ours_proc" "$bash_proc" "$tcl_proc"
