#!/usr/bin/env bash
# Project1 --form on what it can't read as a form file: status 2 at once and one
# line naming the file and the fault, before a display is needed. Each run gets a
# time limit far above a start's, so that a program that waits for a writer (a
# FIFO) or reads without end (/dev/zero) fails the check rather than hanging it.
#   bad_form.sh PROGRAM
set -euo pipefail
program=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/p1-bad-form.XXXXXX")
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"  # the unreadable case runs as another user when we are root
failures=0

mkfifo "$dir/fifo"                    # nobody ever writes to it
mkdir "$dir/folder"
truncate -s 2G "$dir/large.txt"       # sparse: far over the limit, on no disk space
printf 'object Form1: TForm1\nend\n' >"$dir/unreadable.txt"
chmod 000 "$dir/unreadable.txt"
as_other=()
((EUID != 0)) || as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# case_ FILE FAULT [RUNNER...]: `Project1 --form FILE` must end with status 2 and
# the one line "Project1: FILE: FAULT".
case_() {
  local file=$1 fault=$2 rc=0 err
  shift 2
  timeout 60 "$@" env DISPLAY= WAYLAND_DISPLAY= "$program" --form "$file" >/dev/null 2>"$dir/err" || rc=$?
  err=$(cat "$dir/err")
  if ((rc == 2)) && [[ $(wc -l <"$dir/err") == 1 && $err == "Project1: $file: $fault" ]]; then
    echo "ok   $file"
  else
    ((rc != 124)) || err="still running after 60 s"
    echo "FAIL $file: status $rc, said: $err"
    failures=$((failures + 1))
  fi
}

case_ "$dir/fifo" "a FIFO, not a regular file"
case_ /dev/zero "a device, not a regular file"
case_ "$dir/large.txt" "larger than 64 MiB"
case_ "$dir/folder" "a folder, not a regular file"
case_ "$dir/none.txt" "No such file or directory"
case_ "$dir/unreadable.txt" "Permission denied" "${as_other[@]}"

if ((failures > 0)); then exit 1; fi
