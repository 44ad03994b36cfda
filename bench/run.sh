#!/bin/sh
# Whole-program benchmark: zefpack's extraction and compression against gzip (zlib) and
# libdeflate on one corpus, timed as whole processes with hyperfine (median of repeated runs),
# peak memory from /usr/bin/time; and the extraction of 20,000 one-byte members against GNU tar
# extracting the same files. Prints markdown tables and writes them to build/bench/results.md.
#
# The corpus: at least 32 MiB of real files present on every Debian machine with the project's
# build dependencies (headers, documentation, programs, libraries), taken in sorted order, and
# 4 MiB of pseudo-random bytes from a fixed seed.
#
# Besides: the install of a product of PRODUCT_MIB MiB of shared libraries against tar over zstd
# and over gzip; zefpack package of the corpus and of 2,000 header files on one, two and four
# threads on the same four processors (-j1, -j2, -j4, the same bytes);
# in-memory decoding of the method 1 and 4 archives against libdeflate decompressing
# the gzip -9 file (bench_inmemory: decode and CRC, the fastest of ROUNDS rounds in CPU time), and
# the peak memory of `zefpack a -m1` and of `zefpack install` on an input of LARGE_MIB MiB (the
# corpus's files repeated) against the same for an input of 5 bytes.
#
# usage: [ROUNDS=10] [LARGE_MIB=1024] [PRODUCT_MIB=300] bench/run.sh [RUNS]
#        (after scripts/demo.sh or scripts/test.sh has built build/)
set -eu
cd "$(dirname "$0")/.."
runs=${1:-7}
rounds=${ROUNDS:-10}
large_mib=${LARGE_MIB:-1024}
product_mib=${PRODUCT_MIB:-300}
zefpack=$PWD/build/bin/zefpack
inmemory=$PWD/build/bin/bench_inmemory
instzef=$PWD/build/bin/instzef # packages start with an installer of this project
[ -x "$zefpack" ] && [ -x "$inmemory" ] && [ -x "$instzef" ] ||
  { echo "build/bin/zefpack, instzef or bench_inmemory is missing: build first" >&2; exit 1; }
for tool in hyperfine gzip zstd libdeflate-gunzip tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)" >&2; exit 1; }
done

work=$PWD/build/bench
rm -rf "$work" && mkdir -p "$work/corpus" "$work/out"
cd "$work"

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
cat corpus/real.bin corpus/random.bin | gzip -9 > gzip9.gz
# An installer package of the corpus: zefpack stands in for the product program.
cp "$zefpack" corpus/zefrin2.exe
for m in 1 4; do
  "$zefpack" package -o pkg$m.exe --installer "$instzef" -m $m \
    corpus/real.bin corpus/random.bin corpus/zefrin2.exe >/dev/null
done

# ---- Timing -------------------------------------------------------------------------------
median() { # command name, command[, preparation, not timed] -> prints the median seconds
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "${3:-true}" --export-json "$1.json" \
    "$2" >/dev/null 2>&1
  awk '/"median"/ { gsub(/[^0-9.e-]/, "", $2); print $2; exit }' "$1.json"
}
peak() { # command -> peak resident set size in KiB
  /usr/bin/time -f '%M' sh -c "$1" 2>&1 >/dev/null | tail -n 1
}
rows=""
row() { # kind, name, command, bytes for the rate, size of the output or "-"[, preparation]
  t=$(median "$2" "$3" "${6:-true}")
  sh -c "${6:-true}"
  kib=$(peak "$3")
  rate=$(awk -v b="$4" -v t="$t" 'BEGIN { printf "%.0f", b / t / 1000000 }')
  rows="$rows$1|$2|$t|$rate|$kib|$5
"
}
# Emptying the output directory is preparation, not part of the time.
for m in 1 4 0; do
  name="method $m"; [ $m = 0 ] && name=stored
  row extract "zefpack x ($name)" "$zefpack x m$m.arj out" "$total" - "rm -rf out && mkdir out"
done
for m in 1 4; do
  row extract "zefpack install (method $m)" "$zefpack install $work/pkg$m.exe $work/dest" "$total" - \
    "rm -rf dest"
done
row extract "gzip -d" "gzip -d -c gzip9.gz > out.bin" "$total" -
row extract "libdeflate-gunzip" "libdeflate-gunzip -c gzip9.gz > out.bin" "$total" -
row extract "cat" "cat corpus/real.bin corpus/random.bin > out.bin" "$total" -
a() { echo "cd corpus && $zefpack a $1 ../c.arj real.bin random.bin > /dev/null"; }
for m in 1 3 4; do
  size=$(cd corpus && "$zefpack" a -m$m ../c.arj real.bin random.bin >/dev/null && stat -c %s ../c.arj)
  row compress "zefpack a -m$m" "$(a -m$m)" "$total" "$size"
done
# The package of the corpus, and of a folder of many small members (headers), on one, two and
# four threads, all on the same four processors (taskset): the same bytes, in less time.
cpus=$(taskset -pc $$ | sed 's/.*: //' | awk -F, '{
  n = 0; out = ""
  for (i = 1; i <= NF && n < 4; i++) {
    split($i, r, "-"); hi = (r[2] == "" ? r[1] : r[2])
    for (c = r[1]; c <= hi && n < 4; c++) { out = out (n ? "," : "") c; n++ }
  }
  print out }')
ncpus=$(echo "$cpus" | awk -F, '{ print NF }')
mkdir -p headers
find /usr/include -type f 2>/dev/null | LC_ALL=C sort | head -n 2000 | {
  i=0; while IFS= read -r f; do i=$((i + 1)); cp "$f" "headers/$i-$(basename "$f")"; done; }
cp "$zefpack" headers/zefrin2.exe
headers_bytes=$(du -sb headers | cut -f1)
product="corpus/real.bin corpus/random.bin corpus/zefrin2.exe"
for set in corpus headers; do
  if [ $set = corpus ]; then inputs=$product bytes=$total label=""
  else inputs=headers bytes=$headers_bytes label=", $(ls headers | wc -l) members"; fi
  for j in 1 2 4; do
    # Under one name and one time, so that the main headers agree.
    mkdir -p $set-j$j && SOURCE_DATE_EPOCH=0 taskset -c "$cpus" "$zefpack" package -q \
      -o $set-j$j/pkg.exe --installer "$instzef" -m 1 -j $j $inputs
    row compress "zefpack package -m1 -j$j$label" \
      "taskset -c $cpus $zefpack package -q -o pkg-j.exe --installer $instzef -m 1 -j $j $inputs" \
      "$bytes" "$(stat -c %s $set-j$j/pkg.exe)"
  done
  for j in 2 4; do
    cmp -s $set-j1/pkg.exe $set-j$j/pkg.exe ||
      { echo "zefpack package -j1 and -j$j of $set differ" >&2; exit 1; }
  done
done
for level in 9 6; do
  row compress "gzip -$level" "cat corpus/real.bin corpus/random.bin | gzip -$level > c.gz" "$total" \
    "$(cat corpus/real.bin corpus/random.bin | gzip -$level | wc -c)"
done

# The product: PRODUCT_MIB MiB of the system's shared libraries and the program, as a user would
# install them: zefpack install of its package (method 1) against what self-extracting archives
# do with the same folder, tar over zstd -19 and tar xzf. Each into an empty destination.
mkdir -p product
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' 2>/dev/null | LC_ALL=C sort |
  while IFS= read -r f; do
    [ "$(du -sm product | cut -f1)" -ge "$product_mib" ] && break
    cp "$f" product/
  done
cp "$zefpack" product/zefrin2.exe
product_bytes=$(du -sb product | cut -f1)
(cd product && "$zefpack" package -q -o ../product.exe --installer "$instzef" -m 1 ./*)
# The same with a product description: every install checks the archive's SHA-256 first.
cat > described.toml <<'EOF2'
name = "Bench"
program = "zefrin2.exe"
destination = 'C:\BENCH'
version = "Bench 1.0"
[de]
welcome = "Willkommen!"
done = "Fertig."
[en]
welcome = "Welcome!"
done = "Done."
EOF2
(cd product && "$zefpack" package -q -o ../described.exe --installer "$instzef" -m 1 \
  --product ../described.toml ./*)
tar -cf - -C product . | zstd -q -19 -T0 > product.tar.zst
tar -czf product.tar.gz -C product .
productrows=""
productrow() { # name, command
  t=$(median "product-$(echo "$1" | tr -c 'a-z0-9' -)" "$2" "rm -rf dest && mkdir dest")
  productrows="$productrows$1	$t
"
}
productrow "zefpack install" "$zefpack install -q $work/product.exe dest"
productrow "zefpack install, described (SHA-256)" "$zefpack install -q $work/described.exe dest"
productrow "zstd -dc | tar -x" "zstd -dc product.tar.zst | tar -xf - -C dest"
productrow "tar -xzf" "tar -xzf product.tar.gz -C dest"
rm -rf dest && mkdir dest
product_peak=$(peak "$zefpack install -q $work/product.exe dest")
rm -rf dest

# Many members: 20,000 files of one byte each, by zefpack and by GNU tar into an empty directory.
members=20000
mkdir many && (cd many && i=1 && while [ $i -le $members ]; do printf x > "f$i"; i=$((i + 1)); done)
(cd many && "$zefpack" a -m0 ../many.arj f*) >/dev/null
tar -cf many.tar -C many .
many_zefpack=$(median many-zefpack "$zefpack x many.arj out" "rm -rf out && mkdir out")
many_tar=$(median many-tar "tar -xf many.tar -C out" "rm -rf out && mkdir out")

# The program itself: extracting an archive of one small member.
echo tiny > tiny.txt && "$zefpack" a -m1 tiny.arj tiny.txt >/dev/null
rm -rf out && mkdir out
baseline=$(peak "$zefpack x tiny.arj out")

# ---- In-memory decoding -------------------------------------------------------------------
inmem=$("$inmemory" --rounds "$rounds" "zefpack t (method 1)=m1.arj" \
  "zefpack t (method 4)=m4.arj" gzip9.gz)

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
memrow "zefpack install (stored package)" "rm -rf dest && $zefpack install large-setup dest" \
  "rm -rf dest && $zefpack install small-setup dest"
rm -rf dest large small large.arj small.arj large-setup small-setup

# ---- Table --------------------------------------------------------------------------------
cpu=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
{
  echo "Benchmark of $(date -u +%Y-%m-%d) on $cpu, corpus $(mib "$total") MiB, median of $runs runs."
  echo
  echo "| kind | command | median s | MB/s | vs gzip | peak RSS KiB | output bytes |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  printf '%s' "$rows" | awk -F'|' '
    $2 == "gzip -d" { gd = $4 } $2 == "gzip -9" { g9 = $4 } $2 == "gzip -6" { g6 = $4 }
    { line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        split(line[i], f, "|")
        ref = f[1] == "extract" ? gd : g9
        ratio = ref > 0 ? sprintf("%.2f", f[4] / ref) : "-"
        printf "| %s | %s | %.3f | %s | %s | %s | %s |\n", f[1], f[2], f[3], f[4], ratio, f[5], f[6]
      }
    }'
  echo
  echo "\"vs gzip\" is the throughput ratio to gzip -d (extraction) or gzip -9 (compression)."
  echo
  echo "zefpack package on $ncpus processors ($cpus), against one thread on the same ones (the"
  echo "same bytes for every -j); the headers are $(mib "$headers_bytes") MiB in $(ls headers | wc -l) files:"
  echo
  echo "| input | -j2 vs -j1 | -j4 vs -j1 |"
  echo "|---|---:|---:|"
  printf '%s' "$rows" | awk -F'|' '
    $2 ~ /^zefpack package -m1 -j[124]/ {
      match($2, /-j[0-9]+/); j = substr($2, RSTART + 2, RLENGTH - 2)
      set = ($2 ~ /members/) ? "many members (headers)" : "corpus"
      t[set, j] = $3; seen[set] = 1
    }
    END { for (s in seen) printf "| %s | %.2fx | %.2fx |\n", s, t[s, 1] / t[s, 2], t[s, 1] / t[s, 4] }'
  echo "Load while the benchmark ran (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "zefpack x of a one-member archive of 5 bytes peaks at $baseline KiB: the program itself."
  echo
  echo "Installing a product of $(mib "$product_bytes") MiB ($(ls product | wc -l) shared libraries"
  echo "and the program) into an empty folder, median of $runs runs; zefpack install peaks at"
  echo "$product_peak KiB:"
  echo
  echo "| command | median s | vs zstd -dc \\| tar -x | vs tar -xzf |"
  echo "|---|---:|---:|---:|"
  printf '%s' "$productrows" | awk -F'\t' '
    { name[NR] = $1; t[NR] = $2 } $1 ~ /^zstd/ { z = $2 } $1 ~ /^tar/ { g = $2 }
    END { for (i = 1; i <= NR; i++)
      printf "| %s | %.3f | %.2f | %.2f |\n", name[i], t[i], t[i] / z, t[i] / g }'
  echo
  echo "Extracting $members members of one byte each into an empty directory, median of $runs runs:"
  echo
  echo "| command | median s | vs tar |"
  echo "|---|---:|---:|"
  awk -v z="$many_zefpack" -v t="$many_tar" 'BEGIN {
    printf "| zefpack x | %.3f | %.2f |\n", z, z / t
    printf "| tar -x | %.3f | 1.00 |\n", t
  }'
  echo
  echo "In memory: the extractor tests each archive (decode and CRC) and libdeflate decompresses"
  echo "gzip9.gz (decode and CRC), the fastest of $rounds rounds in CPU time."
  echo
  echo "| in memory | s | MB/s | vs libdeflate |"
  echo "|---|---:|---:|---:|"
  printf '%s\n' "$inmem"
  echo
  echo "Peak memory for an input of $large_mib MiB (the corpus's files repeated) and of 5 bytes."
  echo
  echo "| command | peak RSS KiB, large | peak RSS KiB, 5 bytes | difference | s, large |"
  echo "|---|---:|---:|---:|---:|"
  printf '%s' "$memrows"
} > results.md
cat results.md
