#!/bin/sh
# Whole-program benchmark. Writes docs/benchmark.md (and build/bench-run/results.md): first the goals,
# each measured side by side with what it is held against and with the physical limit beside it,
# on two and on four processors (taskset); then the details.
#
# Goals (each row: ours, the comparison, the ratio, the goal):
# - zefpack install of a product of PRODUCT_MIB MiB of the system's shared libraries (method 1)
#   against zstd -dc | tar -x of the same tree, and against the limit: cp -r of the tree and cat
#   of the package, all in the page cache;
# - 20,000 one-byte members: zefpack x against tar -x, zefpack install against tar -x;
# - a stored archive of the corpus: zefpack x against cat of the same bytes into a file;
# - zefpack package -j2 and -j4 against -j1 on the same four processors (the same bytes);
# - method 1 in memory against libdeflate decompressing gzip -9 of the same data (bench_inmemory:
#   decode and CRC on one thread, the fastest of ROUNDS rounds in CPU time), with callgrind's
#   instruction counts beside it where the machine is too loaded for timings to say much;
# - the installer's size with both desktop modules (stripped).
# The installs are a user's own without a menu entry (--user --no-menu): the benchmark leaves
# nothing on the machine outside its own folder, whoever runs it.
# Timings are medians of RUNS runs (hyperfine) with their range; the load of the machine is
# recorded before and after each group. Other details: throughput against gzip and libdeflate,
# peak memory of zefpack a -m1 and zefpack install (at every thread count) on LARGE_MIB MiB against
# 5 bytes.
#
# The corpus: at least 32 MiB of real files present on every Debian machine with the project's
# build dependencies (headers, documentation, programs, libraries), taken in sorted order, and
# 4 MiB of pseudo-random bytes from a fixed seed.
#
# usage: [ROUNDS=10] [LARGE_MIB=1024] [PRODUCT_MIB=300] bench/run.sh [RUNS]
#        (after scripts/demo.sh or scripts/test.sh has built build/)
set -eu
cd "$(dirname "$0")/.."
repo=$PWD
runs=${1:-7}
rounds=${ROUNDS:-10}
large_mib=${LARGE_MIB:-1024}
product_mib=${PRODUCT_MIB:-300}
zefpack=$PWD/build/bin/zefpack
inmemory=$PWD/build/bin/bench_inmemory
instzef=$PWD/build/bin/instzef # packages start with an installer of this project
[ -x "$zefpack" ] && [ -x "$inmemory" ] && [ -x "$instzef" ] ||
  { echo "build/bin/zefpack, instzef or bench_inmemory is missing: build first" >&2; exit 1; }
for tool in hyperfine gzip zstd libdeflate-gunzip tar taskset valgrind /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

# A folder of its own: build/bench is the build's, with its install rules.
work=$PWD/build/bench-run
rm -rf "$work" && mkdir -p "$work/corpus" "$work/out"
cd "$work"
load() { cut -d' ' -f1-3 /proc/loadavg; }
started_load=$(load)

# The first N processors this process may use, as a list for taskset.
cpus_of() {
  taskset -pc $$ | sed 's/.*: //' | awk -F, -v want="$1" '{
    n = 0; out = ""
    for (i = 1; i <= NF && n < want; i++) {
      split($i, r, "-"); hi = (r[2] == "" ? r[1] : r[2])
      for (c = r[1]; c <= hi && n < want; c++) { out = out (n ? "," : "") c; n++ }
    }
    print out }'
}
cpus2=$(cpus_of 2)
cpus4=$(cpus_of 4)

# ---- Corpus -------------------------------------------------------------------------------
size() { stat -c %s corpus/real.bin; }
append_from() { # DIR BYTES: appends files of DIR in name order (at most 2 MiB of each) until
                # BYTES more are in the corpus
  goal=$(( $(size) + $2 ))
  find "$1" -type f 2>/dev/null | LC_ALL=C sort | while IFS= read -r f; do
    [ "$(size)" -ge "$goal" ] && break
    [ -r "$f" ] && head -c 2097152 "$f" >> corpus/real.bin
  done
}
: > corpus/real.bin
quarter=$((8 * 1024 * 1024))
for dir in /usr/include /usr/share/doc /usr/bin /usr/lib/x86_64-linux-gnu; do
  append_from "$dir" "$quarter"
done
[ "$(size)" -ge $((4 * quarter)) ] || append_from /usr/share $((4 * quarter - $(size)))
"$PWD/../bin/bench_random" 4194304 > corpus/random.bin
real_size=$(stat -c %s corpus/real.bin)
total=$((real_size + $(stat -c %s corpus/random.bin)))
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
echo "corpus: $(mib "$real_size") MiB of files and 4.0 MiB of random bytes"

# ---- Compressed forms ---------------------------------------------------------------------
(cd corpus && "$zefpack" a -m1 ../m1.arj real.bin random.bin \
  && "$zefpack" a -m4 ../m4.arj real.bin random.bin \
  && "$zefpack" a -m0 ../m0.arj real.bin random.bin) >/dev/null
cat corpus/real.bin corpus/random.bin > stored.bin
cat corpus/real.bin corpus/random.bin | gzip -9 > gzip9.gz
# An installer package of the corpus: zefpack stands in for the product program.
cp "$zefpack" corpus/zefrin2.exe
for m in 1 4; do
  "$zefpack" package -o pkg$m.exe --installer "$instzef" -m $m \
    corpus/real.bin corpus/random.bin corpus/zefrin2.exe >/dev/null
done

# ---- Timing -------------------------------------------------------------------------------
# median NAME COMMAND [PREPARATION]: the median seconds of RUNS runs; the range goes to NAME.range.
median() {
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "${3:-true}" --export-json "$1.json" \
    "$2" >/dev/null 2>&1
  awk '/"min"/ { gsub(/[^0-9.e-]/, "", $2); lo = $2 } /"max"/ { gsub(/[^0-9.e-]/, "", $2); hi = $2 }
       END { printf "%.3f-%.3f", lo, hi }' "$1.json" > "$1.range"
  awk '/"median"/ { gsub(/[^0-9.e-]/, "", $2); printf "%.3f\n", $2; exit }' "$1.json"
}
range() { cat "$1.range"; }
peak() { # command -> peak resident set size in KiB
  /usr/bin/time -f '%M' sh -c "$1" 2>&1 >/dev/null | tail -n 1
}
# Every time in the report is printed in seconds with three decimals (milliseconds), every ratio
# with two, whatever form the measurement came in.
secs() { awk -v t="$1" 'BEGIN { printf "%.3f", t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# ---- The product, the many small members, the stored archive --------------------------------
# The product: PRODUCT_MIB MiB of the system's shared libraries and the program, as a user would
# install them: its package (method 1) against what self-extracting archives do with the same
# folder (tar over zstd -19).
mkdir -p product
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' 2>/dev/null | LC_ALL=C sort |
  while IFS= read -r f; do
    [ "$(du -sm product | cut -f1)" -ge "$product_mib" ] && break
    cp "$f" product/
  done
cp "$zefpack" product/zefrin2.exe
product_bytes=$(du -sb product | cut -f1)
product_files=$(ls product | wc -l)
(cd product && "$zefpack" package -q -o ../product.exe --installer "$instzef" -m 1 ./*)
tar -cf - -C product . | zstd -q -19 -T0 > product.tar.zst
tar -czf product.tar.gz -C product .

# Many members: 20,000 files of one byte each, as an archive, as a package and as a tar file.
members=20000
mkdir many && (cd many && i=1 && while [ $i -le $members ]; do printf x > "f$i"; i=$((i + 1)); done)
(cd many && "$zefpack" a -m0 ../many.arj f*) >/dev/null
tar -cf many.tar -C many .
cp "$zefpack" many/zefrin2.exe
(cd many && "$zefpack" package -q -o ../many.exe --installer "$instzef" -m 0 ./*)
rm many/zefrin2.exe

# ---- The goals, on two and on four processors ----------------------------------------------
fresh="rm -rf dest && mkdir dest"
goalrows="" # what|2 cores|4 cores|goal
for n in 2 4; do
  cpus=$(eval echo "\$cpus$n")
  on="taskset -c $cpus"
  l0=$(load)
  t_install=$(median install$n "$on $zefpack install -q --user --no-menu $work/product.exe dest" "rm -rf dest")
  t_zstd=$(median zstd$n "$on sh -c 'zstd -dc product.tar.zst | tar -xf - -C dest'" "$fresh")
  t_cp=$(median cp$n "$on cp -r product dest/" "$fresh")
  t_catpkg=$(median catpkg$n "$on sh -c 'cat product.exe > out.bin'" "rm -f out.bin")
  t_manyx=$(median manyx$n "$on $zefpack x -q many.arj dest" "$fresh")
  t_manyinst=$(median manyinst$n "$on $zefpack install -q --user --no-menu $work/many.exe dest" "rm -rf dest")
  t_manytar=$(median manytar$n "$on tar -xf many.tar -C dest" "$fresh")
  t_storedx=$(median storedx$n "$on $zefpack x -q m0.arj dest" "$fresh")
  t_cat=$(median cat$n "$on sh -c 'cat stored.bin > out.bin'" "rm -f out.bin")
  l1=$(load)
  eval "install_$n=$t_install zstd_$n=$t_zstd cp_$n=$t_cp catpkg_$n=$t_catpkg"
  eval "manyx_$n=$t_manyx manyinst_$n=$t_manyinst manytar_$n=$t_manytar"
  eval "storedx_$n=$t_storedx cat_$n=$t_cat load_$n=\"$l0 / $l1\""
done
rm -rf dest out.bin

# zefpack package of the corpus and of 2,000 header files on one, two and four threads, all on
# the same four processors: the same bytes, in less time.
mkdir -p headers
find /usr/include -type f 2>/dev/null | LC_ALL=C sort | head -n 2000 | {
  i=0; while IFS= read -r f; do i=$((i + 1)); cp "$f" "headers/$i-$(basename "$f")"; done; }
cp "$zefpack" headers/zefrin2.exe
headers_bytes=$(du -sb headers | cut -f1)
headers_files=$(ls headers | wc -l)
product_inputs="corpus/real.bin corpus/random.bin corpus/zefrin2.exe"
l0=$(load)
for set in corpus headers; do
  if [ $set = corpus ]; then inputs=$product_inputs; else inputs=headers; fi
  for j in 1 2 4; do
    # Under one name and one time, so that the main headers agree.
    mkdir -p $set-j$j && SOURCE_DATE_EPOCH=0 taskset -c "$cpus4" "$zefpack" package -q \
      -o $set-j$j/pkg.exe --installer "$instzef" -m 1 -j $j $inputs
    eval "pkg_${set}_$j=\$(median pkg-$set-$j \"taskset -c $cpus4 $zefpack package -q -o pkg-j.exe --installer $instzef -m 1 -j $j $inputs\")"
  done
  for j in 2 4; do
    cmp -s $set-j1/pkg.exe $set-j$j/pkg.exe ||
      { echo "zefpack package -j1 and -j$j of $set differ" >&2; exit 1; }
  done
done
pkg_load="$l0 / $(load)"

# In memory, one thread: timings, and instruction counts (callgrind) that no load changes.
l0=$(load)
inmem=$("$inmemory" --rounds "$rounds" "zefpack t (method 1)=m1.arj" \
  "zefpack t (method 4)=m4.arj" gzip9.gz)
inmem_load="$l0 / $(load)"
instructions() { # FILE -> instructions of one in-memory decode of it
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*testArchive*' \
    --toggle-collect='*gunzip*' "$inmemory" --once "$1" 2>&1 |
    awk '/Collected/ { gsub(/,/, "", $NF); print $NF }'
}
ir_m1=$(instructions m1.arj)
ir_gz=$(instructions gzip9.gz)
m1_vs_libdeflate=$(printf '%s\n' "$inmem" | awk -F'|' '$2 ~ /method 1/ { gsub(/ /, "", $5); print $5 }')

installer_bytes=$(stat -c %s "$instzef")

# ---- Details: throughput against gzip and libdeflate ---------------------------------------
rows=""
row() { # kind, name, command, bytes for the rate, size of the output or "-"[, preparation]
  t=$(median "$2" "$3" "${6:-true}")
  sh -c "${6:-true}"
  kib=$(peak "$3")
  rate=$(awk -v b="$4" -v t="$t" 'BEGIN { printf "%.0f", b / t / 1000000 }')
  rows="$rows$1|$2|$t|$rate|$kib|$5
"
}
l0=$(load)
for m in 1 4 0; do
  name="method $m"; [ $m = 0 ] && name=stored
  row extract "zefpack x ($name)" "$zefpack x -q m$m.arj out" "$total" - "rm -rf out && mkdir out"
done
for m in 1 4; do
  row extract "zefpack install (method $m)" "$zefpack install -q --user --no-menu $work/pkg$m.exe $work/dest" \
    "$total" - "rm -rf dest"
done
row extract "gzip -d" "gzip -d -c gzip9.gz > out.bin" "$total" -
row extract "libdeflate-gunzip" "libdeflate-gunzip -c gzip9.gz > out.bin" "$total" -
row extract "cat" "cat corpus/real.bin corpus/random.bin > out.bin" "$total" -
a() { echo "cd corpus && $zefpack a $1 ../c.arj real.bin random.bin > /dev/null"; }
for m in 1 3 4; do
  size=$(cd corpus && "$zefpack" a -m$m ../c.arj real.bin random.bin >/dev/null && stat -c %s ../c.arj)
  row compress "zefpack a -m$m" "$(a -m$m)" "$total" "$size"
done
for level in 9 6; do
  row compress "gzip -$level" "cat corpus/real.bin corpus/random.bin | gzip -$level > c.gz" "$total" \
    "$(cat corpus/real.bin corpus/random.bin | gzip -$level | wc -c)"
done
rows_load="$l0 / $(load)"
rm -rf dest && mkdir dest
product_peak=$(peak "$zefpack install -q --user --no-menu $work/product.exe dest")
rm -rf dest

# The program itself: extracting an archive of one small member.
echo tiny > tiny.txt && "$zefpack" a -m1 tiny.arj tiny.txt >/dev/null
rm -rf out && mkdir out
baseline=$(peak "$zefpack x tiny.arj out")

# ---- Peak memory on a large input ---------------------------------------------------------
# Member and package: one file named as the installer requires, the corpus's files repeated.
mkdir -p large small
: > large/zefrin2.exe
while [ "$(stat -c %s large/zefrin2.exe)" -lt $((large_mib * 1048576)) ]; do
  cat corpus/real.bin >> large/zefrin2.exe
done
truncate -s $((large_mib * 1048576)) large/zefrin2.exe
echo tiny > small/zefrin2.exe
peak_time() { # command -> "peak KiB|seconds"
  /usr/bin/time -f '%M|%e' sh -c "$1" 2>&1 >/dev/null | tail -n 1
}
memrows=""
memrow() { # name, command for the large input, command for the tiny one
  big=$(peak_time "$2")
  tiny=$(peak_time "$3")
  memrows="$memrows| $1 | ${big%|*} | ${tiny%|*} | $(( ${big%|*} - ${tiny%|*} )) | ${big#*|} |
"
}
memrow "zefpack a -m1" "cd large && $zefpack a -m1 ../large.arj zefrin2.exe" \
  "cd small && $zefpack a -m1 ../small.arj zefrin2.exe"
for size in large small; do
  (cd $size && "$zefpack" package -o ../$size-setup -m 0 --installer "$instzef" zefrin2.exe \
    >/dev/null)
done
# The install with every member on its own thread: the product (method 1, many members) and the
# large stored package, at each thread count.
for j in 1 2 4 ""; do
  jobs=${j:+-j$j}
  memrow "zefpack install ${jobs:-(every processor)}, stored package" \
    "rm -rf dest && $zefpack install --user --no-menu $jobs large-setup dest" \
    "rm -rf dest && $zefpack install --user --no-menu $jobs small-setup dest"
  memrow "zefpack install ${jobs:-(every processor)}, the product (method 1)" \
    "rm -rf dest && $zefpack install --user --no-menu $jobs product.exe dest" \
    "rm -rf dest && $zefpack install --user --no-menu $jobs small-setup dest"
done
rm -rf dest large small large.arj small.arj large-setup small-setup

# ---- Report -------------------------------------------------------------------------------
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
goal() { # what, ours 2, theirs 2, ours 4, theirs 4, goal text, goal test (awk on r2 r4)
  r2=$(ratio "$2" "$3") r4=$(ratio "$4" "$5")
  met=$(awk -v r2="$r2" -v r4="$r4" "BEGIN { print ($7) ? \"yes\" : \"no\" }")
  [ "$6" != - ] || met=-
  echo "| $1 | $(secs "$2") s / $(secs "$3") s = **${r2}x** | $(secs "$4") s / $(secs "$5") s = **${r4}x** | $6 | $met |"
}
{
  echo "# Benchmark"
  echo
  echo "Written by \`bench/run.sh\` on $(date -u +%Y-%m-%d) at commit"
  echo "$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown), on $cpu ($(nproc) processors"
  echo "allowed, $(awk '/MemTotal/ { printf "%.0f", $2 / 1048576 }' /proc/meminfo) GiB); do not edit by hand: run the script"
  echo "again. Medians of $runs runs (their range in the details), everything in the page cache. The"
  echo "machine is shared: its load (1, 5, 15 minutes) was $started_load at the start."
  echo
  echo "## Goals"
  echo
  echo "Two processors ($cpus2) and four ($cpus4), chosen with taskset. A ratio is our time over the"
  echo "other's: below 1 we are faster."
  echo
  echo "| what | 2 processors | 4 processors | goal | met |"
  echo "|---|---:|---:|---|---|"
  goal "zefpack install vs zstd -dc \\| tar -x ($(mib "$product_bytes") MiB, $product_files files)" \
    "$install_2" "$zstd_2" "$install_4" "$zstd_4" "<= 0.7x on 2, <= 0.5x on 4" "r2 <= 0.7 && r4 <= 0.5"
  goal "zefpack install vs cp -r of the product tree (the limit)" \
    "$install_2" "$cp_2" "$install_4" "$cp_4" "<= 2.5x on 4" "r4 <= 2.5"
  goal "zefpack install vs cat of the package (the limit)" \
    "$install_2" "$catpkg_2" "$install_4" "$catpkg_4" "-" "1"
  goal "$members one-byte members: zefpack x vs tar -x" \
    "$manyx_2" "$manytar_2" "$manyx_4" "$manytar_4" "<= 1.0x" "r2 <= 1.0 && r4 <= 1.0"
  goal "$members one-byte members: zefpack install vs tar -x" \
    "$manyinst_2" "$manytar_2" "$manyinst_4" "$manytar_4" "<= 1.0x" "r2 <= 1.0 && r4 <= 1.0"
  goal "stored corpus ($(mib "$total") MiB): zefpack x vs cat into a file" \
    "$storedx_2" "$cat_2" "$storedx_4" "$cat_4" "<= 1.0x (cat's speed or better)" \
    "r2 <= 1.0 && r4 <= 1.0"
  echo
  echo "Load while these ran (before / after): 2 processors $load_2; 4 processors $load_4."
  echo
  echo "| what | measured | goal | met |"
  echo "|---|---:|---|---|"
  for set in corpus headers; do
    if [ $set = corpus ]; then label="corpus"; else label="$headers_files headers"; fi
    eval "p1=\$pkg_${set}_1 p2=\$pkg_${set}_2 p4=\$pkg_${set}_4"
    s2=$(ratio "$p1" "$p2") s4=$(ratio "$p1" "$p4")
    met=$(awk -v a="$s2" -v b="$s4" 'BEGIN { print (a >= 1.9 && b >= 3.5) ? "yes" : "no" }')
    echo "| zefpack package -m1 of the $label on 4 processors: -j1 $(secs "$p1") s, -j2 $(secs "$p2") s, -j4 $(secs "$p4") s | -j2 **${s2}x**, -j4 **${s4}x** | >= 1.9x, >= 3.5x | $met |"
  done
  met=$(awk -v r="$m1_vs_libdeflate" 'BEGIN { print (r >= 1.0) ? "yes" : "no" }')
  echo "| method 1 in memory vs libdeflate (gzip -9 of the corpus), one thread | **${m1_vs_libdeflate}x** the speed; $ir_m1 against $ir_gz instructions | >= 1.0x | $met |"
  met=$(awk -v b="$installer_bytes" 'BEGIN { print (b <= 1000000) ? "yes" : "no" }')
  echo "| installer with both desktop modules (stripped) | $installer_bytes bytes | <= 1.0 MB | $met |"
  echo
  echo "Load while these ran: zefpack package $pkg_load; in memory $inmem_load."
  echo
  echo "## Details"
  echo
  echo "Each goal's timings (seconds, median and range of $runs runs):"
  echo
  echo "| command | 2 processors | 4 processors |"
  echo "|---|---:|---:|"
  for r in "install:zefpack install of the product" "zstd:zstd -dc | tar -x of the product" \
           "cp:cp -r of the product tree" "catpkg:cat of the product's package" \
           "manyx:zefpack x, $members members" "manyinst:zefpack install, $members members" \
           "manytar:tar -x, $members members" "storedx:zefpack x of the stored corpus" \
           "cat:cat of the stored corpus"; do
    key=${r%%:*} what=${r#*:}
    echo "| $what | $(secs "$(eval echo "\$${key}_2")") ($(range $key"2")) | $(secs "$(eval echo "\$${key}_4")") ($(range $key"4")) |"
  done
  echo
  echo "Throughput against gzip, on every processor, corpus $(mib "$total") MiB (load $rows_load):"
  echo
  echo "| kind | command | median s | MB/s | vs gzip | peak RSS KiB | output bytes |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  printf '%s' "$rows" | awk -F'|' '
    $2 == "gzip -d" { gd = $4 } $2 == "gzip -9" { g9 = $4 }
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        split(line[i], f, "|")
        ref = f[1] == "extract" ? gd : g9
        r = ref > 0 ? sprintf("%.2f", f[4] / ref) : "-"
        printf "| %s | %s | %.3f | %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], r, f[5], f[6]
      }
    }'
  echo
  echo "\"vs gzip\" is the throughput ratio to gzip -d (extraction) or gzip -9 (compression)."
  echo "zefpack install of the product peaks at $product_peak KiB."
  echo
  echo "In memory: the extractor tests each archive (decode and CRC) and libdeflate decompresses"
  echo "gzip9.gz (decode and CRC), the fastest of $rounds rounds in CPU time:"
  echo
  echo "| in memory | s | MB/s | vs libdeflate |"
  echo "|---|---:|---:|---:|"
  printf '%s\n' "$inmem"
  echo
  echo "Peak memory for an input of $large_mib MiB (the corpus's files repeated) and of 5 bytes;"
  echo "zefpack x of a one-member archive of 5 bytes peaks at $baseline KiB, the program itself:"
  echo
  echo "| command | peak RSS KiB, large | peak RSS KiB, 5 bytes | difference | s, large |"
  echo "|---|---:|---:|---:|---:|"
  printf '%s' "$memrows"
  echo
  echo "Load at the end: $(load)."
} > results.md
cp results.md "$repo/docs/benchmark.md"
python3 "$repo/scripts/readme_figures.py" "$repo" # the README shows the goals too
cat results.md
