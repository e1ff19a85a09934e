#!/bin/sh
# Runs the README's two commands as a new user would, on a fresh minimal Debian bookworm: a root
# made by debootstrap --variant=minbase (nothing installed but what minbase gives), holding a
# clone of this repository's committed state. In a chroot of that root, as root, it runs
# `apt-get update`, then ./scripts/demo.sh and ./scripts/test.sh, and nothing else: every package
# they need must come from scripts/install-deps.sh. The package check runs there as in a
# container, where it cannot make its private mount namespace.
# Everything lands in build/fresh-debian/ (the root, and each command's output in its log); /proc,
# /sys and /dev are mounted in a mount namespace of the script's own, so they vanish with it.
# Not part of .ci/run: it would run itself. Needs root, debootstrap and Debian's mirror.
#   ./scripts/fresh-debian.sh [MIRROR]   (default http://deb.debian.org/debian; SPAN_JOBS=N is
#   passed on to scripts/test.sh)
set -eu
cd "$(dirname "$0")/.."
mirror=${1:-http://deb.debian.org/debian}
out=$(pwd)/build/fresh-debian
root=$out/root
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null ||
  { echo "fresh-debian: needs debootstrap: apt-get install debootstrap" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
echo "fresh-debian: debootstrap --variant=minbase bookworm into $root (log: $out/debootstrap.log)"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "fresh-debian: a clone of $(git rev-parse --short HEAD) ($(git rev-parse --abbrev-ref HEAD)) in /root/span_utils"
git clone --quiet --no-hardlinks "$(pwd)" "$root/root/span_utils"

# The user's session: the README's commands, each with its own log, stopping at the first that
# fails.
cat >"$root/root/session.sh" <<'EOF'
#!/bin/sh
set -eu
cd /root/span_utils
for command in "apt-get update" ./scripts/demo.sh ./scripts/test.sh; do
  echo "fresh-debian: # $command"
  $command
done
EOF
chmod +x "$root/root/session.sh"

status=0
unshare --mount --propagation private sh -eu -c '
  root=$1
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 ${2:+SPAN_JOBS=$2} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /root/session.sh
' sh "$root" "${SPAN_JOBS:-}" >"$out/session.log" 2>&1 || status=$?
tail -n 40 "$out/session.log"
if [ "$status" -eq 0 ]; then
  echo "fresh-debian: the README's commands pass on a fresh minimal Debian bookworm (log: $out/session.log)"
else
  echo "fresh-debian: FAILED with status $status (log: $out/session.log)" >&2
fi
exit "$status"
