#!/bin/sh
# Checks the rule that the engine keeps all its state in objects: no object
# file of the engine's libraries (encoder, decoder, format) or of the stream
# core they use (platform_streams) may hold writable data (.data, .bss,
# .tdata, .tbss or their named parts; the read-only-after-relocation
# .data.rel.ro is constant). The one exception is
# the function-local static of a one-time processor check (and the
# reference to the C++ unwinder that the compiler may add), listed below.
#
#   check_engine_state.sh LIBRARY.a ...
#
# Prints each offending object, section and symbol; the status is 1 if any.

# Symbols (demangled) that may lie in a writable section.
allowed='::bmi2$|DW\.ref\.__gxx_personality_v0$'

status=0
for library in "$@"; do
  if [ ! -f "$library" ]; then
    echo "$library: no such library"
    status=1
    continue
  fi
  # objdump -t lines: ADDRESS FLAGS SECTION<TAB>SIZE NAME; the member's name
  # comes first on a line of its own.
  report=$(objdump -h -t -C "$library" | awk -v allowed="$allowed" -v library="$library" '
    function writable(section) {
      return section ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && section !~ /^\.data\.rel\.ro/
    }
    /file format/ { member = $1; sub(/:$/, "", member); next }
    # Section headers: IDX NAME SIZE ...
    $1 ~ /^[0-9]+$/ && NF >= 7 && writable($2) && $3 !~ /^0+$/ { sized[member " " $2] = 1; next }
    /\t/ {
      split($0, halves, "\t")
      n = split(halves[1], head, " ")
      section = head[n]
      if (!writable(section)) next
      name = halves[2]
      sub(/^[0-9a-f]+ +/, "", name)
      size = halves[2]
      sub(/ .*/, "", size)
      if (size ~ /^0+$/ && name == section) next
      if (name == section) next
      explained[member " " section] = 1
      if (name ~ allowed) next
      printf "%s(%s): %s holds %s\n", library, member, section, name
    }
    END {
      for (key in sized) {
        if (!(key in explained)) {
          split(key, part, " ")
          printf "%s(%s): %s holds unnamed data\n", library, part[1], part[2]
        }
      }
    }')
  if [ -n "$report" ]; then
    echo "$report"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no writable data in: $*"
exit "$status"
