# A folder of Debian's packages for another processor (a sysroot), for cross builds: the
# compiler finds the other architecture's headers and libraries there, and qemu-user loads the
# built programs' shared libraries from it. The packages come from the same Debian release and
# mirrors as the host's, through apt with a configuration of its own (own package lists, own
# empty status), and are unpacked without running their scripts. The host's dpkg database is
# never touched: nothing is installed, upgraded or removed on the host.
# Source this file, then:
#   make_sysroot DEB_ARCH DIR PACKAGE...   (re)builds DIR when the package list has changed

# Copies the host's Debian sources (one-line and deb822 files) for the host's release, its
# -updates and -security suites, without architecture restrictions.
_sysroot_write_sources() {
  local out=$1 codename=$2
  : > "$out/sources.list"
  mkdir -p "$out/sources.list.d"
  rm -f "$out/sources.list.d/"*
  if [ -f /etc/apt/sources.list ]; then
    awk -v c="$codename" '
      $1 == "deb" {
        i = 2; opts = ""
        if ($2 ~ /^\[/) {
          while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } i++ }
          gsub(/arch=[^ \]]*/, "", opts)
        }
        uri = $i; suite = $(i + 1)
        if (suite != c && suite != c "-updates" && suite != c "-security") next
        rest = ""
        for (j = i + 2; j <= NF; j++) rest = rest " " $j
        print "deb" opts " " uri " " suite rest
      }' /etc/apt/sources.list >> "$out/sources.list"
  fi
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v c="$codename" '
      BEGIN { RS = ""; ORS = "" }
      {
        n = split($0, lines, "\n"); keep = 0; out = ""
        for (i = 1; i <= n; i++) {
          line = lines[i]
          if (line ~ /^Enabled:[ \t]*no/) { keep = 0; break }
          if (line ~ /^Architectures:/) continue
          if (line ~ /^Types:/) line = "Types: deb"
          if (line ~ /^Suites:/) {
            m = split(substr(line, 8), s, /[ \t]+/); kept = ""
            for (j = 1; j <= m; j++)
              if (s[j] == c || s[j] == c "-updates" || s[j] == c "-security") kept = kept " " s[j]
            if (kept == "") { keep = 0; break }
            line = "Suites:" kept; keep = 1
          }
          out = out line "\n"
        }
        if (keep) print out "\n"
      }' "$file" > "$out/sources.list.d/$(basename "$file")"
  done
}

# Turns an absolute symbolic link inside the sysroot (a library's .so pointing at /lib/...)
# into a relative one, so that it points into the sysroot and not at the host's files.
_sysroot_relative_links() {
  local root=$1 link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case $target in
      /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link" ;;
    esac
  done < <(find "$root" -type l -print0)
}

# Libraries that Debian provides through alternatives (BLAS, LAPACK: FFmpeg's filters pull them
# in) live in a folder of their own and get their usual name from a maintainer script, which
# unpacking does not run: give them that name, as the default alternative would.
_sysroot_alternatives() {
  local root=$1 lib link
  for lib in "$root"/usr/lib/*/blas/lib*.so.? "$root"/usr/lib/*/lapack/lib*.so.?; do
    [ -e "$lib" ] || continue
    link="$(dirname "$(dirname "$lib")")/$(basename "$lib")"
    [ -e "$link" ] || ln -s "$(basename "$(dirname "$lib")")/$(basename "$lib")" "$link"
  done
}

make_sysroot() {
  local arch=$1 dir=$2
  shift 2
  local packages=("$@")
  local stamp="$dir/.vireon-sysroot"
  local wanted
  # The first line changes when the way a sysroot is made changes, so an old one is made again.
  wanted=$(printf '%s\n' "layout 2" "$arch" "${packages[@]}" | sort)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    return 0
  fi

  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    echo "Cannot tell the Debian release from /etc/os-release" >&2
    return 1
  fi
  local apt="$dir.apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc"
  : > "$apt/status"
  _sysroot_write_sources "$apt/etc" "$codename"
  local opts=(
    -o "APT::Architecture=$arch" -o "APT::Architectures=$arch"
    -o "Dir::State=$apt" -o "Dir::State::lists=$apt/lists" -o "Dir::State::status=$apt/status"
    -o "Dir::Cache=$apt/cache" -o "Dir::Cache::archives=$apt/cache/archives"
    -o "Dir::Etc::sourcelist=$apt/etc/sources.list"
    -o "Dir::Etc::sourceparts=$apt/etc/sources.list.d"
    -o "APT::Install-Recommends=false"
  )
  # As root apt downloads as the user _apt, who may not enter the folder (a home's cache).
  if [ "$(id -u)" -eq 0 ]; then
    opts+=(-o "APT::Sandbox::User=root")
  fi
  echo "Fetching the $arch packages for the sysroot $dir"
  apt-get "${opts[@]}" -qq update
  apt-get "${opts[@]}" -qq clean
  apt-get "${opts[@]}" -qq -y --download-only install "${packages[@]}" > /dev/null

  local fresh="$dir.new"
  rm -rf "$fresh"
  mkdir -p "$fresh/usr/bin" "$fresh/usr/sbin" "$fresh/usr/lib"
  # The merged /usr of current Debian: /lib, /bin and /sbin are links into /usr.
  ln -s usr/bin "$fresh/bin"
  ln -s usr/sbin "$fresh/sbin"
  ln -s usr/lib "$fresh/lib"
  local deb count=0
  for deb in "$apt/cache/archives/"*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$fresh"
    count=$((count + 1))
  done
  _sysroot_relative_links "$fresh"
  _sysroot_alternatives "$fresh"
  echo "$wanted" > "$fresh/.vireon-sysroot"
  rm -rf "$dir"
  mv "$fresh" "$dir"
  apt-get "${opts[@]}" -qq clean
  echo "Sysroot ready: $count packages in $dir"
}
