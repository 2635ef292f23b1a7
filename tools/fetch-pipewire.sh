#!/usr/bin/env bash
# Unpacks PipeWire's daemon, tools, modules, JACK library and ALSA plug-in, with whatever of their
# libraries the machine lacks, into DEST (dpkg -x), for tests that run a private PipeWire graph
# (the ALSA plug-in is reached through a private ALSA configuration, never the machine's). Nothing is
# installed: the machine's sound setup and its users' services stay as they are.
#
#   tools/fetch-pipewire.sh DEST
#
# Does nothing when DEST already holds this package set. Exits non-zero, saying why, when the
# packages cannot be fetched (no apt-get, no mirror, no package lists).
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 DEST" >&2
    exit 2
fi

dest="$1"
packages=(pipewire pipewire-bin libpipewire-0.3-0 libpipewire-0.3-modules libspa-0.2-modules pipewire-jack pipewire-alsa)
stamp="$dest/.fetched"
asked="${packages[*]}"

fail() {
    echo "fetch-pipewire: $*" >&2
    exit 1
}

# The stamp names the packages asked for; the same list means the same unpacked tree.
if [ -f "$stamp" ] && [ -x "$dest/usr/bin/pipewire" ] && [ "$(head -n 1 "$stamp")" = "$asked" ]; then
    exit 0
fi

command -v apt-get >/dev/null || fail "apt-get is missing: PipeWire's packages cannot be fetched on this machine"
command -v dpkg >/dev/null || fail "dpkg is missing: PipeWire's packages cannot be unpacked on this machine"

# The JACK plug-in for PipeWire's own side is optional (later releases fold it in elsewhere).
if apt-cache show libspa-0.2-jack >/dev/null 2>&1; then
    packages+=(libspa-0.2-jack)
fi

# What an install would add: the packages and those of their dependencies that are missing.
# Installed ones are left out, so the unpacked tree never shadows the machine's own libraries.
simulate() {
    apt-get -s -q install --no-install-recommends "${packages[@]}" 2>&1
}

if ! plan="$(simulate)"; then
    if [ "$(id -u)" -eq 0 ]; then
        echo "fetch-pipewire: refreshing the package lists" >&2
        apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed: no package mirror is reachable"
        plan="$(simulate)" || fail "apt-get cannot resolve ${packages[*]}:"$'\n'"$plan"
    else
        fail "apt-get cannot resolve ${packages[*]} (run apt-get update as root?):"$'\n'"$plan"
    fi
fi

wanted=()
while read -r _ name _; do
    if ! dpkg -s "$name" 2>/dev/null | grep -q '^Status: install ok installed'; then
        wanted+=("$name")
    fi
done < <(grep '^Inst ' <<<"$plan")

for package in "${packages[@]}"; do
    if dpkg -s "$package" 2>/dev/null | grep -q '^Status: install ok installed'; then
        # Installed system-wide already: unpack it too, so the tree is complete on its own.
        wanted+=("$package")
    fi
done

[ ${#wanted[@]} -gt 0 ] || fail "apt-get planned nothing for ${packages[*]}"

downloads="$(mktemp -d)"
trap 'rm -rf "$downloads"' EXIT
chmod 755 "$downloads" # apt's download user must be able to write there when run as root

echo "fetch-pipewire: fetching ${wanted[*]}" >&2
(cd "$downloads" && apt-get download -q "${wanted[@]}" >/dev/null 2>"$downloads/errors") ||
    fail "apt-get download failed (no mirror reachable?):"$'\n'"$(cat "$downloads/errors")"

rm -rf "$dest"
mkdir -p "$dest"
for deb in "$downloads"/*.deb; do
    dpkg -x "$deb" "$dest" || fail "dpkg -x $deb failed"
done

[ -x "$dest/usr/bin/pipewire" ] || fail "the unpacked tree has no usr/bin/pipewire"

{
    echo "$asked"
    for deb in "$downloads"/*.deb; do
        basename "$deb"
    done
} >"$stamp"
echo "fetch-pipewire: unpacked into $dest" >&2
