# shellcheck shell=bash
# Sourced by the scripts that write into a folder their caller may name: a script takes such a
# folder (freshfolder) before it writes there, and when it exits the folder's mark records what
# the folder then holds (folderseal), which only a later run may remove.
#
# The mark, DIR/.made-by-chunktest-scripts, is lines of text. The first names the folder it
# was written for, by its device and inode: "chunktest-scripts-folder DEVICE INODE". Each
# other line is an entry of the folder (but the mark itself), below it at any depth:
#   f SIZE TIME SHA256 PATH  a file: its size in bytes, its modification time (find's %T@),
#                         and the SHA-256 of its contents when it is 1 MiB at most ("-"
#                         otherwise: digests of a build's gigabytes take seconds a run)
#   l - - TARGET PATH     a symbolic link, its target
#   d - - - PATH          a folder (and any other kind by its letter of find's %y)
# PATH is relative to DIR and TARGET as the link holds it, each quoted by printf %q (so a name
# with a space or a line feed stays on one line).
#
# freshfolder SCRIPT DIR makes DIR an empty folder of the scripts' own, holding only a mark that
# names it and lists nothing:
# - DIR is made when there is none, and taken when it is an empty folder.
# - DIR is emptied when it is a folder whose mark names DIR itself (a copied folder has another
#   inode, so its mark names another folder) and every entry DIR holds is one the mark lists,
#   as it lists it (same kind; same size, time and contents of a file; same target of a link).
#   Then exactly those entries are removed, each by its name (files and links by rm, folders by
#   rmdir, deepest first), and DIR itself stays. A listed entry since removed is no matter.
# - Anything else is refused, with nothing removed: a symbolic link (even to a folder of the
#   scripts'), anything but a folder, a folder that cannot be listed whole (or holds a file of
#   1 MiB at most that cannot be read), and a folder that holds anything its mark does not list
#   as it is: a file saved there since, a listed entry changed or replaced, a mark missing, made
#   for another folder, or an older checkout's (an empty file). The refusal names the first
#   such entry by name, or the mark.
# No symbolic link is followed, DIR or any below it: a link is an entry like a file. DIR's
# parent folders are taken as named.
# What a script writes is recorded whole when it exits (an EXIT trap; a script with an EXIT
# trap of its own calls foldersealall in it, and one that ends in exec calls folderseal
# first): every entry DIR then holds, since it took DIR empty, if DIR is still the folder it
# took. Hence a file saved into DIR while the script runs is taken for the script's, and a
# script killed outright (SIGKILL) records nothing: its folder is refused afterwards.

# The mark a script leaves in a folder it made.
foldermark=.made-by-chunktest-scripts

# The folders this script took, in order, and each one's identity when it took it.
folderstaken=()
declare -A folderids=()

# The identity line of DIR, which is no symbolic link.
folderid() { # DIR
  local id
  id=$(stat -c '%d %i' -- "$1") && echo "chunktest-scripts-folder $id"
}

# The entries of DIR, but its mark, deepest first: into the arrays folderkinds (find's %y),
# foldernames (paths relative to DIR) and folderlines (as the mark lists them). Status 1 when
# DIR cannot be listed whole, or a file's contents not read.
folderlist() { # DIR
  local dir=$1 kind size time path target record quoted sum i status=0 fields=()
  local -A sums=()
  folderkinds=() foldernames=() folderlines=()
  find -P "$dir" -mindepth 1 -printf '' 2>/dev/null || status=1
  mapfile -d '' -t fields < <(cd -- "$dir" &&
    find -P . -mindepth 1 -type f -size -1048577c ! -path "./$foldermark" \
      -exec sha256sum -z -- {} + 2>/dev/null)
  for record in "${fields[@]}"; do sums[${record:66}]=${record:0:64}; done
  mapfile -d '' -t fields < <(find -P "$dir" -mindepth 1 -depth \
                                -printf '%y\0%s\0%T@\0%P\0%l\0' 2>/dev/null)
  for ((i = 0; i + 4 < ${#fields[@]}; i += 5)); do
    kind=${fields[i]} size=${fields[i + 1]} time=${fields[i + 2]} path=${fields[i + 3]}
    target=${fields[i + 4]}
    [ "$path" != "$foldermark" ] || continue
    printf -v quoted %q "$path"
    case $kind in
    f) sum=-
       if [ "$size" -le 1048576 ]; then
         sum=${sums[./$path]:-}
         [ -n "$sum" ] || { sum=- status=1; }
       fi
       record="f $size $time $sum $quoted" ;;
    l) printf -v target %q "$target"
       record="l - - $target $quoted" ;;
    *) record="$kind - - - $quoted" ;;
    esac
    folderkinds+=("$kind") foldernames+=("$path") folderlines+=("$record")
  done
  return "$status"
}

# Whether freshfolder takes DIR, changing nothing: status 0, with DIR's entries in folderkinds
# and foldernames (none when there is no DIR), or says why not, as SCRIPT, and returns 1. For a
# script that takes two folders, so that it refuses before it takes either.
#   foldertakes SCRIPT DIR
foldertakes() {
  local script=$1 dir=$2 i line first="" mark fields=()
  local -A listed=()
  while [[ $dir == */ && $dir != / ]]; do dir=${dir%/}; done
  folderkinds=() foldernames=() folderlines=()
  if [ -L "$dir" ]; then
    echo "$script: $dir is a symbolic link; name the folder itself" >&2
    return 1
  fi
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$script: $dir is not a folder" >&2
    return 1
  fi
  if [ -d "$dir" ]; then
    if ! folderlist "$dir"; then
      echo "$script: $dir cannot be listed whole; name a new or empty folder" >&2
      return 1
    fi
    mark=$dir/$foldermark
    if [ ${#foldernames[@]} -gt 0 ] || [ -e "$mark" ] || [ -L "$mark" ]; then
      if [ -L "$mark" ] || { [ -e "$mark" ] && [ ! -f "$mark" ]; }; then
        first=$foldermark
      elif [ ! -e "$mark" ]; then
        first=${foldernames[0]}
        for line in "${foldernames[@]}"; do [[ $line > $first ]] || first=$line; done
      elif [[ $(head -n 1 -- "$mark") != "chunktest-scripts-folder "* ]]; then
        echo "$script: $dir holds $foldermark, a mark that lists nothing (an older checkout's" \
             "scripts wrote it); remove the folder yourself once, or name a new or empty one" >&2
        return 1
      elif [ "$(head -n 1 -- "$mark")" != "$(folderid "$dir")" ]; then
        echo "$script: $dir holds $foldermark, which no script of this project made for it" \
             "(made for another folder: a copy?); name a new or empty folder" >&2
        return 1
      else
        # The first entry, by name, that the mark does not list as it is.
        mapfile -t fields < <(tail -n +2 -- "$mark")
        for line in "${fields[@]}"; do listed[$line]=1; done
        for i in "${!folderlines[@]}"; do
          [ -z "${listed[${folderlines[$i]}]:-}" ] || continue
          [ -n "$first" ] && [[ ${foldernames[$i]} > $first ]] || first=${foldernames[$i]}
        done
      fi
      if [ -n "$first" ]; then
        printf -v first %q "$first"
        echo "$script: $dir holds $first, which no script of this project made; name a new" \
             "or empty folder" >&2
        return 1
      fi
    fi
  fi
}

# Makes DIR an empty folder of the scripts' own, as the header says, and has it recorded when
# the script exits (a script with an EXIT trap of its own calls foldersealall in it).
# Otherwise says why not, as SCRIPT, and returns 1.
#   freshfolder SCRIPT DIR
freshfolder() {
  local script=$1 dir=$2 i
  while [[ $dir == */ && $dir != / ]]; do dir=${dir%/}; done
  foldertakes "$script" "$dir" || return 1
  # The files and links, then the folders deepest first, which rmdir removes only empty.
  if ! for i in "${!foldernames[@]}"; do
         [ "${folderkinds[$i]}" = d ] || printf '%s\0' "$dir/${foldernames[$i]}"
       done | xargs -0 -r rm -f -- ||
     ! for i in "${!foldernames[@]}"; do
         [ "${folderkinds[$i]}" != d ] || printf '%s\0' "$dir/${foldernames[$i]}"
       done | xargs -0 -r rmdir --; then
    echo "$script: $dir could not be emptied" >&2
    return 1
  fi
  mkdir -p -- "$dir" && folderid "$dir" >"$dir/$foldermark" || return 1
  folderstaken+=("$dir")
  folderids[$dir]=$(folderid "$dir")
  trap foldersealall EXIT
}

# Records in DIR's mark every entry DIR holds, if DIR is still the folder this script took.
#   folderseal DIR
folderseal() {
  local dir=$1 id
  while [[ $dir == */ && $dir != / ]]; do dir=${dir%/}; done
  id=${folderids[$dir]:-}
  [ -n "$id" ] && [ ! -L "$dir" ] && [ -d "$dir" ] && [ "$(folderid "$dir")" = "$id" ] || return 0
  folderlist "$dir" || true
  { echo "$id" && [ ${#folderlines[@]} -eq 0 ] || printf '%s\n' "${folderlines[@]}"; } \
    >"$dir/$foldermark"
}

# Records every folder this script took, the last taken first: a folder taken inside another
# is recorded, mark and all, before the one around it.
foldersealall() {
  local i
  for ((i = ${#folderstaken[@]} - 1; i >= 0; i--)); do
    folderseal "${folderstaken[$i]}" ||
      echo "${folderstaken[$i]}: its mark, which lists what was written there, could not be" \
           "written" >&2
  done
}
