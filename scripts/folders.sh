# shellcheck shell=bash
# Sourced by the scripts that write into a folder their caller may name. Such a folder is
# emptied by a later run only if a script made it, which its mark shows. A folder that holds
# anything and no mark is the caller's: it is refused, so that no script removes what it did
# not make.

# The mark a script leaves in a folder it made.
foldermark=.made-by-chunktest-scripts

# Makes DIR an empty folder of the scripts' own: creates it, takes it when it is empty, or
# empties it when it has the mark. Otherwise says why not, as SCRIPT, and returns 1.
#   freshfolder SCRIPT DIR
freshfolder() {
  local script=$1 dir=$2
  if [ -L "$dir" ]; then
    echo "$script: $dir is a symbolic link; name the folder itself" >&2
    return 1
  fi
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$script: $dir is not a folder" >&2
    return 1
  fi
  if [ -d "$dir" ] && [ ! -f "$dir/$foldermark" ] &&
     [ -z "$(find "$dir" -maxdepth 0 -empty 2>/dev/null)" ]; then
    echo "$script: $dir holds files that no script of this project made; name a new or" \
         "empty folder" >&2
    return 1
  fi
  if [ -f "$dir/$foldermark" ]; then rm -rf "$dir"; fi
  mkdir -p "$dir" && : >"$dir/$foldermark"
}
