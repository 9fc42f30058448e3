#!/usr/bin/env bash
# Seeds a fuzz target's working corpus from the real files beside the project, when they exist.
# usage: seed.sh TARGET CORPUS_DIR SHARED_CORPUS_DIR [FORMATS_TOOL]
# FORMATS_TOOL (default build/asan/formats) prints the engine's extensions in order.
set -euo pipefail
target=$1 out=$2 real=$3 formats_tool=${4:-build/asan/formats}

if [[ $target == draw_design ]]; then
  # A dense design: 186,672 stitches in one run, all crossing one 8 mm square, at side 64.
  perl -e '
    binmode STDOUT;
    print pack("C f<4 C C3 C C", 0x7E, 0, 0, 8, 8, 1, 0x19, 0x71, 0xC2, 255, 0);
    my $state = 12345;
    for my $i (0 .. 186671) {
      $state = ($state * 1664525 + 1013904223) % 4294967296;
      my $t = ($state >> 8) / 16777216 * 8;
      my $edge = $i % 2 ? 8 : 0;
      print int($i / 2) % 2 ? pack("f<2", $t, $edge) : pack("f<2", $edge, $t);
    }' >"$out/dense-crossing"
fi

[[ -d $real ]] || exit 0

case $target in
  build_design)
    # The target's first byte picks the extension by its position in the engine's list.
    if [[ ! -x $formats_tool ]]; then
      echo "seed.sh: $formats_tool is missing; build_design starts without real files" >&2
      exit 0
    fi
    index=0
    while read -r ext; do
      for f in "$real/$ext"/*."$ext"; do
        [[ -f $f ]] || continue
        { printf "\\x$(printf %02x "$index")"; cat "$f"; } >"$out/$ext-$(basename "$f" | md5sum | cut -c1-12)"
      done
      index=$((index + 1))
    done < <("$formats_tool")
    ;;
  draw_art | svg_facts)
    for f in "$real/svg"/*.svg; do
      [[ -f $f ]] || continue
      cp "$f" "$out/svg-$(basename "$f" | md5sum | cut -c1-12)"
    done
    ;;
esac
