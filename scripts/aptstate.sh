# shellcheck shell=bash
# Sourced by the scripts that read this machine's apt or dpkg state (its sources, package lists,
# installed packages) or change it. scripts/test runs them side by side, and one that reads
# while another changes it sees a half-made state: a source apt refuses, dpkg's "updates contains
# some files". So each takes one lock of the machine's, with util-linux's flock, for that part:
# shared to read, exclusive to install or to change apt's sources (autopkgtest's null testbed
# does both). The lock is the file CHUNKTEST_APTLOCK names (a test's own), or
# /run/lock/chunktest-apt.lock.
#   aptlock shared|exclusive SCRIPT  takes it, as SCRIPT, waiting for the other holders; status 1
#                                    when it cannot (exclusive under a caller's shared lock:
#                                    that would wait for itself). Under a caller's lock, or one
#                                    this script holds, it takes no other.
#   aptunlock                        lets go of what aptlock took (an exit does too, but a child
#                                    left running would hold it on)
aptlockfile=${CHUNKTEST_APTLOCK:-/run/lock/chunktest-apt.lock}
[ -n "${CHUNKTEST_APTLOCK:-}" ] || [ -d /run/lock ] || aptlockfile=/tmp/chunktest-apt.lock
aptlockfd='' aptlockmode='' aptlockdepth=0

aptlock() { # shared|exclusive SCRIPT
  local mode=$1 script=$2 held=${CHUNKTEST_APTLOCKED:-}
  if [ -n "$aptlockfd" ]; then
    held="$aptlockmode $aptlockfile"
  elif [ "$held" != "shared $aptlockfile" ] && [ "$held" != "exclusive $aptlockfile" ]; then
    held=
  fi
  if [ "$mode" = exclusive ] && [ "$held" = "shared $aptlockfile" ]; then
    echo "$script: would change apt's or dpkg's state while its caller reads it" \
         "(a shared $aptlockfile)" >&2
    return 1
  fi
  if [ -n "$held" ]; then
    [ -z "$aptlockfd" ] || aptlockdepth=$((aptlockdepth + 1))
    return 0
  fi
  command -v flock >/dev/null 2>&1 || return 0 # not util-linux's system: nothing to share it with
  # Opened for reading, and made only when missing: a file another user made in a sticky
  # folder is one that even root may not open to write (fs.protected_regular).
  [ -e "$aptlockfile" ] || (umask 022 && : >>"$aptlockfile") 2>/dev/null || true
  exec {aptlockfd}<"$aptlockfile" || {
    aptlockfd=''
    echo "$script: cannot open $aptlockfile, the lock on apt's and dpkg's state" >&2
    return 1
  }
  if ! flock -n "--$mode" "$aptlockfd"; then
    echo "$script: waiting for the $([ "$mode" = shared ] && echo change || echo reading) of" \
         "apt's or dpkg's state beside it ($aptlockfile)" >&2
    flock "--$mode" "$aptlockfd"
  fi
  aptlockmode=$mode aptlockdepth=1
  export CHUNKTEST_APTLOCKED="$mode $aptlockfile"
}

aptunlock() {
  [ -n "$aptlockfd" ] || return 0
  aptlockdepth=$((aptlockdepth - 1))
  [ "$aptlockdepth" -eq 0 ] || return 0
  flock -u "$aptlockfd"
  exec {aptlockfd}<&-
  aptlockfd='' aptlockmode=''
  unset CHUNKTEST_APTLOCKED
}
