# shellcheck shell=bash
# What ./try and ondrel-preview share: reading a call, staging the package's
# files, putting them in place, running one command and showing what it did
# (every log line with its priority, the exit status with its meaning, every
# file written, changed or removed).
#
# Sourced, not run. Each function takes what it works on as arguments and
# writes its text on standard output; read_call, install_package_files and
# show_run leave their results in the variables that they name. The sourcing
# script defines note, die and usage_error, with which a wrong call or a
# broken setup ends the run.

say() { printf '%s\n' "$*"; }

readonly report_commands=(validate config remove)

is_command() {
  local name
  for name in "${report_commands[@]}"; do
    [[ $1 == "$name" ]] && return 0
  done
  return 1
}

# ----- the call -----

# Reads COMMAND[,COMMAND...] PACKAGE USER [FILE...] into steps, package,
# user, extra and manifest (absolute, as a package manager gives it, its
# links left for ondrel to follow).
steps=()
package=
user=
extra=()
manifest=
read_call() {
  (($# >= 3)) || usage_error "give COMMAND, PACKAGE and USER"
  local step
  steps=()
  IFS=, read -r -a steps <<<"$1"
  ((${#steps[@]})) || usage_error "no command given"
  for step in "${steps[@]}"; do
    is_command "$step" || usage_error "unknown command '$step' (validate, config or remove)"
  done
  package=$2 user=$3 extra=("${@:4}")
  if [[ -d $package ]]; then
    ((${#extra[@]} == 0)) || usage_error "package files after USER go with a manifest file, not a directory"
    manifest=$package/manifest.json
    [[ -e $manifest || -L $manifest ]] || usage_error "$package holds no manifest.json"
  else
    # A manifest that is not there is left for ondrel to judge (23).
    manifest=$package
  fi
  manifest=$(realpath -ms -- "$manifest")
}

# stage_package_file STAGER STAGED FILE [FOUND]: copies one package file
# into the directory STAGED, under its own name, and records where it came
# from. The file is the package author's and is read as root, so STAGER
# (ondrel-stage-file) reads it: once, never through a symbolic link,
# only if it is a regular file of at most 1 MiB, and its copy is root's alone
# (0600) unless owner, group and others may all read the file itself (0644). A link, or a file over 1 MiB, is
# refused; anything else that is no regular file is refused when it is given
# (FOUND false), and left out when it is found in the package's directory.
stage_package_file() {
  local stager=$1 staged_dir=$2 file=$3 found=${4-false} kind staged status=0 error shown
  shown=$(printable "$file")
  case $file in
    *.xml) kind=xml ;;
    *.service) kind=service ;;
    *) usage_error "a package file must end in .xml or .service: $shown" ;;
  esac
  mkdir -p -- "$staged_dir/$kind"
  staged=$staged_dir/$kind/${file##*/}
  rm -f -- "$staged"
  error=$("$stager" "$file" "$staged" 2>&1) || status=$?
  case $status in
    0) ;;
    3) usage_error "a package file must not be a symbolic link (none is followed): $shown" ;;
    4)
      if [[ $found == true ]]; then
        rmdir -- "$staged_dir/$kind" 2>/dev/null || true
        return 0
      fi
      usage_error "no readable file $shown"
      ;;
    5) usage_error "a package file must hold at most 1 MiB: $shown" ;;
    6) usage_error "no readable file $shown" ;;
    *) die "cannot stage $shown: $(printable "$error")" ;;
  esac
  printf '%s\0' "$(realpath -- "$file")" >>"$staged_dir/$kind.origin"
}

# stage_package STAGER STAGED PACKAGE [FILE...]: stages the package's *.xml
# and *.service files: those of the directory PACKAGE, or the FILEs given
# after USER.
stage_package() {
  local stager=$1 staged_dir=$2 package=$3 file
  shift 3
  mkdir -p -- "$staged_dir"
  if [[ -d $package ]]; then
    for file in "$package"/*.xml "$package"/*.service; do
      if [[ -e $file || -L $file ]]; then
        stage_package_file "$stager" "$staged_dir" "$file" true
      fi
    done
  else
    for file in "$@"; do
      stage_package_file "$stager" "$staged_dir" "$file"
    done
  fi
}

# The exit status table that ondrel_status_table writes (code, message and
# cause, separated by tabs) as lines of code, message and cause separated by
# the unit separator, which, unlike a tab, keeps empty fields. Statuses that
# share a code and a message are one line, their causes joined.
status_table() {
  [[ -r $1 ]] || return 0
  awk -F'\t' '
    {
      key = $1 "\037" $2
      if (!(key in cause)) { order[++n] = key; cause[key] = $3 }
      else if ($3 != "") { cause[key] = cause[key] ", or " $3 }
    }
    END { for (i = 1; i <= n; i++) print order[i] "\037" cause[order[i]] }' "$1"
}

# ----- the package's files and the user -----

# read_names MANIFEST ONDREL SCRATCH: fills names (the application and D-Bus
# name, as the start line gives them: one space between) from the manifest,
# read by the ondrel of the directory ONDREL itself: started under a name
# that is no command, it logs its start line (into SCRATCH) and ends. When it
# stops before that, read_failure holds the failure that it logged.
names=
read_failure=
read_names() {
  local manifest=$1 ondrel=$2 log=$3/probe.log line
  names='' read_failure=''
  rm -f -- "$log"
  ONDREL_TEST_LOG=$log "$ondrel/ondrel" "$manifest" probe </dev/null >/dev/null 2>&1 || true
  [[ -s $log ]] || return 0
  local fields=()
  mapfile -d '' fields <"$log"
  for line in "${fields[@]}"; do
    if [[ $line == "Start to ondrel "*" ..." ]]; then
      names=${line#"Start to ondrel "}
      names=${names%" ..."}
      return 0
    fi
    if [[ $line == "Err: "* && -z $read_failure ]]; then
      read_failure=${line#Err: }
    fi
  done
}

is_app_name() { [[ $1 =~ ^[A-Za-z0-9_]{1,26}$ ]]; }
is_dbus_name() { [[ $1 =~ ^[A-Za-z0-9_]+(\.[A-Za-z0-9_]+)*$ ]]; }

# pick_package_file STAGED KIND NAME: the one staged file of a kind to
# install: the only one, else the one named NAME.
pick_package_file() {
  local staged_dir=$1 kind=$2 wanted=$3 files=()
  [[ -d $staged_dir/$kind ]] || return 0
  mapfile -t files < <(find "$staged_dir/$kind" -mindepth 1 -maxdepth 1 -type f | sort)
  if ((${#files[@]} == 1)); then
    printf '%s\n' "${files[0]}"
  elif [[ -f $staged_dir/$kind/$wanted ]]; then
    printf '%s\n' "$staged_dir/$kind/$wanted"
  fi
}

# origin_of STAGED KIND NAME: where the staged file NAME came from.
origin_of() {
  local staged_dir=$1 kind=$2 name=$3 origins=() origin
  [[ -f $staged_dir/$kind.origin ]] || return 0
  mapfile -d '' origins <"$staged_dir/$kind.origin"
  for origin in "${origins[@]}"; do
    [[ ${origin##*/} == "$name" ]] && printf '%s\n' "$origin"
  done
  return 0
}

# install_package_files MANIFEST ONDREL SCRATCH STAGED: says what the
# manifest names and, when ondrel can take both names, puts the interface
# description and the unit staged in STAGED where a package manager installs
# them. Leaves app_name and dbus_name set, or empty.
app_name=
dbus_name=
install_package_files() {
  local manifest=$1 ondrel=$2 scratch=$3 staged_dir=$4
  app_name='' dbus_name=''
  read_names "$manifest" "$ondrel" "$scratch"
  say "  manifest   $(printable "$manifest")"
  local app=${names%% *} bus=${names#* }
  if [[ -n $read_failure ]]; then
    say "             (ondrel stops reading it: \"$(printable "$read_failure")\"; the package files stay out)"
  elif [[ -z $names ]]; then
    say "             (it names no D-Bus name, so ondrel does nothing with it; the package files stay out)"
  elif [[ $bus == *' '* ]]; then
    # Neither kind of name holds a space: one of the two is not valid, but
    # the start line does not tell which.
    say "             application and D-Bus name '$(printable "$names")': a space in one of them makes it no valid name," \
      "so the package files stay out"
  elif ! is_app_name "$app" && ! is_dbus_name "$bus"; then
    say "             application '$(printable "$app")' and D-Bus name '$(printable "$bus")': neither is a valid name," \
      "so the package files stay out"
  elif ! is_app_name "$app"; then
    say "             application '$(printable "$app")': not a valid name, so the package files stay out"
  elif ! is_dbus_name "$bus"; then
    say "             D-Bus name '$(printable "$bus")': not a valid name, so the package files stay out"
  else
    say "             application $app, D-Bus name $bus"
    # shellcheck disable=SC2034 # for the sourcing script
    app_name=$app dbus_name=$bus
    local xml service
    xml=$(pick_package_file "$staged_dir" xml "$bus.xml")
    service=$(pick_package_file "$staged_dir" service "sdk$app.service")
    # Each with the mode of its staged copy: 0644, or 0600 when the
    # package's file is not for everyone to read.
    if [[ -n $xml ]]; then
      install -D -m "$(stat -c %a -- "$xml")" -- "$xml" "/usr/local/packages/$app/$bus.xml"
      say "  interface  /usr/local/packages/$app/$bus.xml  (from $(origin_of "$staged_dir" xml "${xml##*/}"))"
    elif [[ -d $staged_dir/xml ]]; then
      say "  interface  none installed: several *.xml and none is $bus.xml"
    fi
    if [[ -n $service ]]; then
      install -D -m "$(stat -c %a -- "$service")" -- "$service" "/etc/systemd/system/sdk$app.service"
      say "  unit       /etc/systemd/system/sdk$app.service  (from $(origin_of "$staged_dir" service "${service##*/}"))"
    elif [[ -d $staged_dir/service ]]; then
      say "  unit       none installed: several *.service and none is sdk$app.service"
    fi
  fi
}

uid_taken() { getent passwd "$1" >/dev/null || getent group "$1" >/dev/null; }

# ensure_user USER PLACE BY: adds the user to /etc/passwd and /etc/group
# when `id` does not know it, as a package manager creates the dynamic user
# at install time, with "added by BY" as its comment, and says so, naming
# whose /etc that is (PLACE: "sandbox's", "preview's"). Only a name that ondrel could accept is added; anything else
# is left for ondrel to refuse (and the status is 1).
ensure_user() {
  local user=$1 place=$2 by=$3 uid=61100
  if id -- "$user" >/dev/null 2>&1; then
    return 0
  fi
  [[ $user =~ ^pilo-[A-Za-z0-9_-]{1,27}$ && $user != *--* ]] || return 1
  while uid_taken "$uid"; do
    uid=$((uid + 1))
  done
  printf '%s:x:%s:%s:added by %s:/nonexistent:/usr/sbin/nologin\n' "$user" "$uid" "$uid" "$by" >>/etc/passwd
  printf '%s:x:%s:\n' "$user" "$uid" >>/etc/group
  say "  user       $user (uid $uid) added to the $place /etc/passwd and /etc/group"
}

# ----- showing text -----

# Text as it may reach the terminal: what a package or a manifest holds is
# the package author's, and a control character in it (an escape sequence)
# would speak to the terminal of the root who reads it. Each but the tab
# shows as "?".
printable() { printf '%s' "${1//[![:print:]$'\t']/?}"; }

# Each line of standard input, printable, after PREFIX.
quote_lines() {
  local prefix=$1 line
  while IFS= read -r line || [[ -n $line ]]; do
    say "$prefix$(printable "$line")"
  done
}

# ----- what changed -----

# Type, mode, owner, size, inode and modification time of an entry, and its
# link target: one record "PATH NUL META NUL LINK-TARGET NUL" per path that
# exists. A link is described, not followed.
list_entry() {
  find -P "$@" -maxdepth 0 -printf '%p\0%y %#m %u:%g %s %i %T@\0%l\0' 2>/dev/null || true
}

show_contents() {
  local file=$1 size line count=0
  size=$(stat -c %s -- "$file" 2>/dev/null) || return 0
  ((size > 0)) || { say "      (empty)"; return 0; }
  if ((size > 65536)) || ! grep -Iq . -- "$file" 2>/dev/null; then
    say "      (not shown: $size bytes, not short text)"
    return 0
  fi
  while IFS= read -r line || [[ -n $line ]]; do
    say "      | $(printable "$line")"
    count=$((count + 1))
  done <"$file"
  [[ $(tail -c 1 -- "$file" | od -An -c) == *'\n'* ]] || say "      (no line feed at the end)"
}

# Type, mode, owner and size of an entry; for a link its target, and whether
# that exists when the entry is still in place (live).
describe() {
  local path=$1 meta=$2 link=$3 live=${4-false} type mode owner size
  read -r type mode owner size _ <<<"$meta"
  case $type in
    f) printf 'file %s %s, %s bytes' "$mode" "$owner" "$size" ;;
    d) printf 'directory %s %s' "$mode" "$owner" ;;
    l)
      printf 'symbolic link -> %s' "$link"
      if [[ $live == true && ! -e $path ]]; then
        printf ' (its target is missing)'
      fi
      ;;
    *) printf 'type %s %s %s' "$type" "$mode" "$owner" ;;
  esac
}

# Whether an entry that exists before and after differs. A rename puts a new
# file in place (another inode), even with the same contents.
entry_changed() {
  local before=$1 after=$2 link_before=$3 link_after=$4
  local old_type old_mode old_owner old_size old_inode old_mtime type mode owner size inode mtime
  read -r old_type old_mode old_owner old_size old_inode old_mtime <<<"$before"
  read -r type mode owner size inode mtime <<<"$after"
  [[ $type != "$old_type" || $mode != "$old_mode" || $owner != "$old_owner" || $link_after != "$link_before" ]] && return 0
  [[ $type == f && ($size != "$old_size" || $inode != "$old_inode" || $mtime != "$old_mtime") ]]
}

# show_change KIND PATH META LINK OLD_META OLD_LINK OLD_COPY: one entry that
# was added (+), changed (~) or removed (-); OLD_COPY holds its contents
# before the command.
show_change() {
  local kind=$1 path=$2 meta=$3 link=$4 old_meta=$5 old_link=$6 old=$7
  case $kind in
    +)
      say "  + $path  $(describe "$path" "$meta" "$link" true)"
      if [[ $meta == f* ]]; then
        show_contents "$path"
      fi
      ;;
    -)
      say "  - $path  (was $(describe "$path" "$old_meta" "$old_link"))"
      if [[ $old_meta == f* ]]; then
        show_contents "$old"
      fi
      ;;
    '~')
      say "  ~ $path  $(describe "$path" "$meta" "$link" true)"
      say "      was $(describe "$path" "$old_meta" "$old_link")"
      if [[ $meta == f* && $old_meta == f* ]]; then
        if cmp -s -- "$old" "$path"; then
          say "      (the same contents, written anew)"
        else
          diff -u --label before --label after -- "$old" "$path" | quote_lines "      | " || true
        fi
      fi
      ;;
  esac
}

# show_changes BEFORE AFTER: every entry that a command added, changed or
# removed, in path order. BEFORE holds a record "PATH NUL META NUL
# LINK-TARGET NUL COPY NUL" per entry before the command (COPY: where its
# contents then can be read), AFTER a record "PATH NUL META NUL LINK-TARGET
# NUL" (see list_entry) per entry after it; an entry missing from one side
# did not exist then.
show_changes() {
  local path meta link copy
  local -A before_meta=() before_link=() before_copy=() now_meta=() now_link=() kind=()
  while IFS= read -r -d '' path && IFS= read -r -d '' meta && IFS= read -r -d '' link && IFS= read -r -d '' copy; do
    before_meta[$path]=$meta before_link[$path]=$link before_copy[$path]=$copy
  done <"$1"
  while IFS= read -r -d '' path && IFS= read -r -d '' meta && IFS= read -r -d '' link; do
    now_meta[$path]=$meta now_link[$path]=$link
  done <"$2"
  for path in "${!now_meta[@]}"; do
    # The lock that config and remove take is none of the claim's files.
    if [[ $path == /run/ondrel.lock ]]; then
      continue
    elif [[ -z ${before_meta[$path]+set} ]]; then
      kind[$path]=+
    elif entry_changed "${before_meta[$path]}" "${now_meta[$path]}" "${before_link[$path]}" "${now_link[$path]}"; then
      kind[$path]='~'
    fi
  done
  for path in "${!before_meta[@]}"; do
    if [[ -z ${now_meta[$path]+set} ]]; then
      kind[$path]=-
    fi
  done
  if ((${#kind[@]} == 0)); then
    say "  (no file written, changed or removed)"
    return 0
  fi
  while IFS= read -r -d '' path; do
    show_change "${kind[$path]}" "$path" "${now_meta[$path]-}" "${now_link[$path]-}" \
      "${before_meta[$path]-}" "${before_link[$path]-}" "${before_copy[$path]-/nonexistent}"
  done < <(printf '%s\0' "${!kind[@]}" | sort -z)
}

# ----- the log and the status -----

priority_name() {
  case $1 in
    0) say emerg ;; 1) say alert ;; 2) say crit ;; 3) say err ;;
    4) say warning ;; 5) say notice ;; 6) say info ;; 7) say debug ;;
    *) say "?" ;;
  esac
}

show_log() {
  local log=$1 fields=() i=0 argc tag priority message first rest
  if [[ ! -s $log ]]; then
    say "  (nothing logged)"
    return 0
  fi
  mapfile -d '' fields <"$log"
  while ((i < ${#fields[@]})); do
    argc=${fields[i + 1]-}
    if [[ ${fields[i]} != logger || ! $argc =~ ^[0-9]+$ ]] || ((i + 5 + argc > ${#fields[@]})); then
      say "  (the rest of the log record is damaged)"
      return 0
    fi
    tag=${fields[i + 2 + argc]}
    priority=${fields[i + 3 + argc]}
    message=${fields[i + 4 + argc]}
    i=$((i + 5 + argc))
    first=${message%%$'\n'*}
    printf '  %s %-7s %s' "$(printable "$priority")" "$(priority_name "$priority")" "$(printable "$first")"
    [[ $tag == ondrel ]] || printf '   (tag %s)' "$(printable "$tag")"
    printf '\n'
    if [[ $message == *$'\n'* ]]; then
      rest=${message#*$'\n'}
      while IFS= read -r first; do
        printf '            %s\n' "$(printable "$first")"
      done <<<"$rest"
    fi
  done
}

last_error_line() {
  local log=$1 fields=() line found=
  [[ -s $log ]] || return 0
  mapfile -d '' fields <"$log"
  for line in "${fields[@]}"; do
    [[ $line == "Err: "* ]] && found=${line#Err: }
  done
  printf '%s\n' "$found"
}

# A message template as a pattern: each {slot} stands for any text.
template_pattern() {
  local template=$1 pattern=
  while [[ $template == *'{'*'}'* ]]; do
    pattern+=${template%%'{'*}'*'
    template=${template#*'}'}
  done
  printf '%s\n' "$pattern$template"
}

# status_meaning STATUS FAILURE TABLE: the meaning of an exit status, from
# the status table (see status_table); where a status has several messages,
# the one that matches the logged failure. A row whose message says it all
# has no cause: the message is the meaning then.
status_meaning() {
  local status=$1 failure=$2 table=$3 code message cause text fallback='' pattern
  while IFS=$'\037' read -r code message cause; do
    [[ $code == "$status" ]] || continue
    text=$cause
    if [[ -n $message ]]; then
      text=${cause:+$cause (\"$message\")}
      text=${text:-$message}
    fi
    fallback=${fallback:-$text}
    [[ -n $failure && -n $message ]] || continue
    pattern=$(template_pattern "$message")
    # shellcheck disable=SC2053 # the template is a pattern on purpose
    if [[ $failure == $pattern ]]; then
      [[ -n $cause ]] || text=$failure
      printf '%s\n' "$text"
      return 0
    fi
  done <"$table"
  case $status in
    126 | 127) fallback="the command could not be started" ;;
  esac
  printf '%s\n' "${fallback:-not a status that ondrel gives}"
}

# ----- one command -----

# show_run ONDREL SCRATCH TABLE STEP MANIFEST USER: runs the command STEP of
# the directory ONDREL, with its log and output in SCRATCH, and shows its
# log, anything it printed and its exit status with its meaning (from TABLE),
# then the heading of the changes, which the caller shows (show_changes).
# Leaves the command's exit status in last_status.
last_status=0
show_run() {
  local ondrel=$1 scratch=$2 table=$3 step=$4 manifest=$5 user=$6 log=$2/log status=0
  say ""
  say "=== $step: $ondrel/$step $manifest $user"
  rm -f -- "$log"
  ONDREL_TEST_LOG=$log "$ondrel/$step" "$manifest" "$user" \
    </dev/null >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  say "--- log: priority, level, message (on a real system: journalctl -t ondrel)"
  show_log "$log"
  if [[ -s $scratch/stdout || -s $scratch/stderr ]]; then
    say "--- ondrel printed something, which it never should:"
    cat -- "$scratch/stdout" "$scratch/stderr" | quote_lines "  | "
  fi
  say "--- exit status $status: $(status_meaning "$status" "$(last_error_line "$log")" "$table")"
  say "--- files (+ written, ~ changed, - removed) in /etc, /usr/local, /run and the D-Bus service directories"
  # shellcheck disable=SC2034 # for the sourcing script
  last_status=$status
}
