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
#   aptarchives SCRIPT TYPE          the lines of a sources.list, of TYPE (deb or deb-src), that
#                                    name the archives the machine's own sources do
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
    echo "$script: would change apt's or dpkg's state while it (or its caller) reads it" \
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
    flock "--$mode" "$aptlockfd" || {
      exec {aptlockfd}<&-
      aptlockfd=''
      echo "$script: could not take $aptlockfile" >&2
      return 1
    }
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

# The archives of apt's index targets (apt-get indextargets), as "deb URI RELEASE COMPONENT" on
# standard input, that a sources.list of its own can name: lines "TYPE URI RELEASE COMPONENT",
# each once. A local (file:) archive is left out, for it may be the one an install beside is
# making (autopkgtest's null testbed adds its own), and so is a flat one (a release ending in
# "/", no component), which such a line cannot name; each is said on standard error, as SCRIPT.
# Status 1 when none is left.
aptarchivelines() { # SCRIPT TYPE
  local status=0
  awk -v script="$1" -v type="$2" '
    $1 != "deb" { next }
    { why = "" }
    $2 ~ /^file:/ { why = "a local archive" }
    why == "" && ($3 ~ /\/$/ || $4 == "") { why = "a flat archive, with no component" }
    why != "" {
      if (!seen[$2 " " $3]++) printf "%s: skipped %s %s (%s)\n", script, $2, $3, why >"/dev/stderr"
      next
    }
    { print type, $2, $3, $4; kept++ }
    END { exit kept ? 0 : 1 }' | sort -u || status=$?
  [ "$status" -eq 0 ] || {
    echo "$1: apt's sources name no archive but local or flat ones, which a list of its own" \
         "cannot name" >&2
    return 1
  }
}

aptarchives() { # SCRIPT TYPE
  local targets status=0
  aptlock shared "$1" || return 1
  # shellcheck disable=SC2016 # apt's own $(FIELD)s
  targets=$(apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
              'Created-By: Packages') || status=$?
  aptunlock
  [ "$status" -eq 0 ] || { echo "$1: apt-get indextargets failed" >&2; return 1; }
  aptarchivelines "$1" "$2" <<<"$targets"
}
