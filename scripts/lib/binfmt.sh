# Lets the kernel start another processor's programs through qemu-user, as a Debian system with
# systemd does when qemu-user-static is installed (systemd-binfmt reads the package's
# /usr/lib/binfmt.d entry). Needed where a test starts a built program itself (the guide server
# binary, the content tool, the app in a flow); the test programs themselves run under the
# emulator that CMake is given. Machines without systemd (containers) have the entry but never
# load it. Source this file, then:
#   register_qemu_binfmt ARCH     (aarch64): registers it unless the kernel already knows it

register_qemu_binfmt() {
  local arch=$1
  local dir=/proc/sys/fs/binfmt_misc
  local entry="$dir/qemu-$arch"
  local conf="/usr/lib/binfmt.d/qemu-$arch.conf"
  if [ -e "$entry" ]; then
    if grep -qx enabled "$entry"; then
      return 0
    fi
    echo "The kernel's entry $entry for $arch programs is disabled; enable it with:" >&2
    echo "  echo 1 | sudo tee $entry" >&2
    return 1
  fi
  if [ ! -f "$conf" ]; then
    echo "No $conf: qemu-user-static is not installed" >&2
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "The kernel cannot start $arch programs yet; register qemu-user for them with:" >&2
    echo "  sudo mount -t binfmt_misc binfmt_misc $dir 2>/dev/null; sudo tee $dir/register < $conf" >&2
    return 1
  fi
  if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir"
  fi
  cat "$conf" > "$dir/register"
  echo "Registered qemu-user with the kernel for $arch programs"
}
