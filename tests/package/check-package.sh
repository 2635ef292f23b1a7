#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the installed files with the
# freedesktop and AppStream validators; builds the Debian package from the same tree, checks it
# with lintian and its file list, unpacks it into a temporary root and starts the program from
# there under a private X server, then quits it through its quit path.
#
# Usage: check-package.sh BUILD_DIR APPSTREAM_ID
set -euo pipefail

build_dir=$(cd "$1" && pwd)
appstream_id=$2
work=$(mktemp -d)
xvfb_pid=""
app_pid=""

cleanup()
{
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill -KILL "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Width and height from a PNG file's header.
png_size()
{
    if [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
        echo "not-png"
        return
    fi
    local hex
    hex=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
    echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

#------------------------------------------------------------------------------
echo "== install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" > "$work/install.log"

desktop_entry="$prefix/share/applications/Quorvel.desktop"
metainfo="$prefix/share/metainfo/$appstream_id.metainfo.xml"
icon="$prefix/share/icons/hicolor/256x256/apps/quorvel.png"

for file in "$prefix/bin/Quorvel" "$desktop_entry" "$metainfo" "$icon" \
            "$prefix/share/man/man1/Quorvel.1.gz" "$prefix/share/doc/quorvel/copyright" \
            "$prefix/share/doc/quorvel/changelog.gz" \
            "$prefix/share/doc/quorvel/licences/OpenSans-LICENSE-Apache-2.0.txt" \
            "$prefix/share/doc/quorvel/licences/RussoOne-LICENSE-OFL.txt"; do
    [ -f "$file" ] && pass "installed ${file#"$prefix"/}" || fail "not installed: ${file#"$prefix"/}"
done
[ -x "$prefix/bin/Quorvel" ] || fail "the program is not executable"

if output=$(desktop-file-validate "$desktop_entry" 2>&1) && [ -z "$output" ]; then
    pass "desktop-file-validate: no errors, warnings or hints"
else
    fail "desktop-file-validate: $output"
fi

# The entry starts the installed program by name and shows the installed icon.
grep -qx 'Exec=Quorvel' "$desktop_entry" || fail "Exec does not name the installed program"
grep -qx 'Icon=quorvel' "$desktop_entry" || fail "Icon does not name the installed icon"

if output=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
    pass "appstreamcli validate: $(echo "$output" | tail -n 1)"
    echo "$output" | sed 's/^/    /'
else
    fail "appstreamcli validate: $output"
fi
grep -q '<launchable type="desktop-id">Quorvel.desktop</launchable>' "$metainfo" || fail "metainfo does not launch Quorvel.desktop"
grep -q '<release version="1.0.8"' "$metainfo" || fail "metainfo lacks release 1.0.8"

size=$(png_size "$icon")
[ "$size" = "256x256" ] && pass "icon is a 256x256 PNG" || fail "icon is $size, not a 256x256 PNG"

#------------------------------------------------------------------------------
echo "== Debian package"
cpack -G DEB -B "$work/cpack" --config "$build_dir/CPackConfig.cmake" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; exit 1; }
deb="$work/cpack/quorvel_1.0.8_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$work/cpack"; fail "no package at $deb"; exit 1; }

dpkg-deb -f "$deb" Package Version Depends | sed 's/^/    /'
[ "$(dpkg-deb -f "$deb" Package)" = "quorvel" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "1.0.8" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libasound2 libfreetype6 libcurl4 libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxrender1 \
              "libjack-jackd2-0 | libjack0" xdg-utils; do
    case ", $depends," in
        *", $needed"[\ ,\(]*) ;;
        *) fail "Depends lacks $needed" ;;
    esac
done

# The package must hold exactly what the install step puts under the prefix.
(cd "$prefix" && find . -type f | sed 's|^\./|./usr/|' | sort) > "$work/installed.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort > "$work/packaged.txt"
if diff -u "$work/installed.txt" "$work/packaged.txt" > "$work/contents.diff"; then
    pass "dpkg-deb -c lists the installed files ($(wc -l < "$work/packaged.txt") files)"
else
    cat "$work/contents.diff"
    fail "package contents differ from the installed tree"
fi

lintian_output=$(lintian --fail-on error --display-info "$deb" 2>&1) && lintian_ok=1 || lintian_ok=0
echo "$lintian_output" | sed 's/^/    /'
[ "$lintian_ok" = 1 ] && pass "lintian reports no errors" || fail "lintian reports errors"

#------------------------------------------------------------------------------
echo "== the packaged program under Xvfb"
root="$work/root"
dpkg -x "$deb" "$root"
program="$root/usr/bin/Quorvel"
[ -x "$program" ] || { fail "no program in the unpacked package"; exit 1; }

display_number=""
for n in $(seq 140 199); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display_number=$n; break; fi
done
[ -n "$display_number" ] || { fail "no free X display"; exit 1; }
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done

home="$work/home"
mkdir -p "$home"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" DISPLAY=":$display_number" \
    JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=quorvel_no_server \
    "$program" > "$work/program.log" 2>&1 &
app_pid=$!

window=""
for _ in $(seq 150); do
    window=$(DISPLAY=":$display_number" xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] && pass "the packaged program shows its window" || { cat "$work/program.log"; fail "no window"; }

kill -TERM "$app_pid"
exit_code=""
for _ in $(seq 150); do
    if ! kill -0 "$app_pid" 2>/dev/null; then wait "$app_pid" && exit_code=0 || exit_code=$?; break; fi
    sleep 0.1
done
app_pid_done=$app_pid
app_pid=""
if [ "$exit_code" = "0" ] && tail -c 200 "$home/.config/Quorvel/Quorvel application log.txt" | grep -q "Shutting down app"; then
    pass "the packaged program quits cleanly on SIGTERM"
else
    kill -KILL "$app_pid_done" 2>/dev/null || true
    fail "the packaged program did not quit cleanly (exit code '${exit_code}')"
fi

# The entry the program writes for the user has the installed entry's name: it replaces the
# system one in the menu.
user_entry="$home/.local/share/applications/Quorvel.desktop"
[ -f "$user_entry" ] && grep -q "^Exec='$program'" "$user_entry" && pass "the user's entry has the same name and points at the program that ran" \
    || fail "the user's entry is not $user_entry pointing at $program"

echo
if [ "$failures" -eq 0 ]; then
    echo "package check: all passed"
else
    echo "package check: $failures failed"
    exit 1
fi
