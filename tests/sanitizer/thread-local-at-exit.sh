#!/bin/sh
# A library loaded at run time whose thread-local block starts 16 bytes into a page must not kill
# the leak check at exit. GCC 12's sanitizer runtime takes such a block for one with an old glibc
# header and records a range it cannot read; the suite's sanitizer options must keep that from
# happening. The first run finds where the block lands, the second holds just enough heap blocks
# before it to move it 16 bytes into a page.
#   thread-local-at-exit.sh PROGRAM LIBRARY [--must-reach]
set -u
program="$1"
library="$2"
mustReach="${3:-}"

first="$("$program" "$library" 0)" || { echo "thread-local-at-exit: first run failed: $first"; exit 1; }
offset="${first#page offset }"
# The library's block lies among the heap's 32-byte chunks: count the chunks to the next page's 16.
count=$(( ((4096 + 16 - offset) % 4096) / 32 ))
second="$("$program" "$library" "$count" 2>&1)"
status=$?
echo "$second"
[ "$status" = 0 ] || { echo "thread-local-at-exit: exit status $status"; exit 1; }
case "$second" in
  *"page offset 16"*) echo "thread-local-at-exit: block 16 bytes into a page, leak check intact" ;;
  *) if [ "$mustReach" = "--must-reach" ]; then
       echo "thread-local-at-exit: the block did not land 16 bytes into a page; nothing was checked"
       exit 1
     fi
     echo "thread-local-at-exit: this allocator puts the block elsewhere" ;;
esac
