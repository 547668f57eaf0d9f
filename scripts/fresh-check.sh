#!/usr/bin/env bash
# The project as a new user meets it: a minimal Debian 12 made with
# debootstrap from this machine's own apt mirror (nothing added but git), the
# repository cloned into it, and the README's two commands run there with an
# empty environment; prints each command's result and time. Needs root
# (debootstrap, chroot, mounts) and takes minutes; not part of .ci/run.
#
#   scripts/fresh-check.sh [--ci] [--keep] [REPO [BRANCH]]
#
# REPO is a path or URL to clone (default: this repository), BRANCH the branch
# (default: main). --ci runs .ci/run there as well; --keep leaves the system
# in place (build/fresh-check/root) for a look inside.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0 keep=0 args=()
for arg in "$@"; do
  case "$arg" in
    --ci) ci=1 ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) args+=("$arg") ;;
  esac
done
repo="${args[0]:-$(git rev-parse --path-format=absolute --git-common-dir)}"
branch="${args[1]:-main}"
[ "$(id -u)" -eq 0 ] || { echo "fresh-check.sh: run as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-check.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

# The mirror this machine's apt uses for Debian 12's main suite.
mirror="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(TARGET_OF)' 2>/dev/null |
  awk '$2 == "bookworm" && $3 == "deb" { print $1; exit }')"
[ -n "$mirror" ] || { echo "fresh-check.sh: no bookworm mirror in the apt configuration" >&2; exit 2; }
# apt's proxy, if it has one, for debootstrap's downloads too.
eval "$(apt-config shell http_proxy Acquire::http::Proxy)"
[ -n "${http_proxy:-}" ] && export http_proxy

work="$PWD/build/fresh-check"
root="$work/root"
mounted=()
# Never removes a tree that still has the host's /dev or /proc mounted in it.
remove_root() {
  if grep -q " $root/" /proc/mounts; then
    echo "fresh-check: $root still has mounts; left in place" >&2
    return 1
  fi
  rm -rf "$root"
}
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true; done
  [ "$keep" -eq 1 ] || remove_root || true
}
trap cleanup EXIT
remove_root
mkdir -p "$work"

elapsed() { local s=$(($2 - $1)); printf '%d min %d s' $((s / 60)) $((s % 60)); }

echo "fresh-check: Debian 12 from $mirror, $repo at $branch"
start=$(date +%s)
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  echo "fresh-check: debootstrap failed (see $work/debootstrap.log)" >&2
  exit 1
}
echo "system made in $(elapsed "$start" "$(date +%s)")"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
git clone -q --branch "$branch" --single-branch "$repo" "$root/root/project"

# Each command as a new user types it, in the environment a fresh login has.
status=0
run() {
  local name="$1" log="$work/$2.log"
  local begin end rc
  begin=$(date +%s)
  rc=0
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/project && $name" >"$log" 2>&1 </dev/null || rc=$?
  end=$(date +%s)
  if [ "$rc" -eq 0 ]; then
    echo "$name: passed in $(elapsed "$begin" "$end")"
  else
    echo "$name: FAILED (exit $rc) in $(elapsed "$begin" "$end"); the end of $log:"
    tail -n 20 "$log" | sed 's/^/  /'
    status=1
  fi
}
run scripts/demo.sh demo
run scripts/test.sh test
[ "$ci" -eq 0 ] || run "bash .ci/run" ci
exit "$status"
