#!/bin/sh
# The function libraries beside the same work in bash and tclsh: 100,000 text calls (replace, printf, split)
# and sorting 100,000 items and counting their groups; CPU seconds side by side.
CALLS=${1:-100000}
ITEMS=${2:-100000}
BENCH=@CMAKE_BINARY_DIR@/bench/functions_bench
export TERVALO_PLUGINS=@TERVALO_PLUGIN_DIR@
export TERVALO_DATA=@TERVALO_DATA_DIR@

secs() {
    /usr/bin/env bash -c 'TIMEFORMAT="%3U %3S"; { time "$@" >/dev/null 2>&1; } 2>&1' _ "$@" | awk '{printf "%.3f", $1 + $2}'
}

ours=$($BENCH "$CALLS" "$ITEMS" 2>/dev/null)
ours_text=$(echo "$ours" | awk '$1=="text"{print $2}')
ours_list=$(echo "$ours" | awk '$1=="list"{print $2}')
PASSES=$((CALLS / 3))

bash_text=$(secs bash -c "for ((i=1;i<=$PASSES;i++)); do t=a-\$i-b; t=\${t//-/_}; printf -v u '%s=%8.2f' \"\$t\" \"\$i\"; IFS=';=' read -ra v <<<\"\$u;x;y\"; done")
# The same items as the benchmark program's (a Mersenne twister seeded 41, modulo 200) come from Python.
TMPD=$(mktemp -d)
python3 - "$ITEMS" >"$TMPD/items" <<'PY'
import sys
# mt19937 with seed 41, as std::mt19937 draws it.
class MT:
    def __init__(self, seed):
        self.mt = [0] * 624; self.i = 624; self.mt[0] = seed
        for k in range(1, 624):
            self.mt[k] = (1812433253 * (self.mt[k - 1] ^ (self.mt[k - 1] >> 30)) + k) & 0xffffffff
    def __call__(self):
        if self.i >= 624:
            for k in range(624):
                y = (self.mt[k] & 0x80000000) | (self.mt[(k + 1) % 624] & 0x7fffffff)
                self.mt[k] = self.mt[(k + 397) % 624] ^ (y >> 1) ^ (0x9908b0df if y & 1 else 0)
            self.i = 0
        y = self.mt[self.i]; self.i += 1
        y ^= y >> 11; y ^= (y << 7) & 0x9d2c5680; y ^= (y << 15) & 0xefc60000; y ^= y >> 18
        return y
g = MT(41)
print(" ".join("w%d" % (g() % 200) for _ in range(int(sys.argv[1]))))
PY
bash_list=$(secs bash -c "read -ra l <$TMPD/items; sorted=\$(printf '%s\n' \"\${l[@]}\" | LC_ALL=C sort); groups=\$(uniq -c <<<\"\$sorted\")")
cat >"$TMPD/text.tcl" <<TCL
for {set i 1} {\$i <= $PASSES} {incr i} {
    set t [string map {- _} "a-\$i-b"]
    set u [format "%s=%8.2f" \$t \$i]
    set v [split "\$u;x;y" ";="]
}
TCL
cat >"$TMPD/list.tcl" <<TCL
set f [open $TMPD/items]; set l [read \$f]; close \$f
set sorted [lsort \$l]
set groups {}
foreach w \$sorted { dict incr groups \$w }
TCL
tcl_text=$(secs tclsh "$TMPD/text.tcl")
tcl_list=$(secs tclsh "$TMPD/list.tcl")
rm -rf "$TMPD"

printf "%-34s %10s %10s %10s\n" "CPU seconds" "tervalo" "bash" "tclsh"
printf "%-34s %10s %10s %10s\n" "$CALLS text calls" "$ours_text" "$bash_text" "$tcl_text"
printf "%-34s %10s %10s %10s\n" "sort and count $ITEMS items" "$ours_list" "$bash_list" "$tcl_list"
