#!/bin/sh
# Compiles Unix locales into a folder of their own (for LOCPATH), so that the
# wizard tests can start Wine programs under any of the fourteen languages
# without changing the system: make-locales.sh FOLDER LOCALE...
# (e.g. ar_SA.UTF-8). localedef reports warnings of the locale sources with
# a non-zero status; a locale whose files were written counts as made.
set -u
folder="$1"
shift
mkdir -p "$folder"
status=0
for name in "$@"; do
  [ -f "$folder/$name/LC_CTYPE" ] && continue
  localedef -c -i "${name%%.*}" -f "${name#*.}" "$folder/$name" >/dev/null 2>&1
  if [ ! -f "$folder/$name/LC_CTYPE" ]; then
    echo "make-locales: cannot compile $name" >&2
    status=1
  fi
done
exit $status
