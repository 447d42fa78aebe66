#!/usr/bin/env bash
# The Debian packages as a user gets them: made by cpack from the build (as
# scripts/package makes them), unpacked with dpkg -x into a scratch folder,
# their programs run from there, their control data read with dpkg-deb.
#   package_test.sh BUILD_DIR VERSION APP_ID BUILD_QMAGENT
set -euo pipefail
build=$1 version=$2 app_id=$3 build_agent=$4
scratch=$build/package-test
rm -rf "$scratch"
mkdir -p "$scratch"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
need() {
  command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/bootstrap installs it)" >&2; exit 1; }
}
for tool in cpack dpkg-deb dpkg-shlibdeps file groff desktop-file-validate appstreamcli; do
  need "$tool"
done

# --- Making them ---------------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" -D QM_PACKAGE=agent \
  >>"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
full=$scratch/cpack/quillmoor_${version}_${arch}.deb
agent=$scratch/cpack/quillmoor-agent_${version}_${arch}.deb
for deb in "$full" "$agent"; do
  [[ -f $deb ]] || { ls "$scratch/cpack" >&2; echo "FAIL: no $deb" >&2; exit 1; }
done

# --- Control data: names, version, computed dependencies ----------------------------
field() { dpkg-deb -f "$1" "$2"; }
[[ $(field "$full" Package) == quillmoor ]] || fail "full package: Package $(field "$full" Package)"
[[ $(field "$agent" Package) == quillmoor-agent ]] || fail "agent package: Package $(field "$agent" Package)"
for deb in "$full" "$agent"; do
  [[ $(field "$deb" Version) == "$version" ]] || fail "$deb: Version $(field "$deb" Version)"
done
full_depends=$(field "$full" Depends)
agent_depends=$(field "$agent" Depends)
echo "quillmoor Depends: $full_depends"
echo "quillmoor-agent Depends: $agent_depends"
# dpkg-shlibdeps names the packages of the libraries the programs link.
for lib in libc6 libstdc++6 libmariadb3 libqt6widgets6; do
  [[ $full_depends == *"$lib"* ]] || fail "quillmoor does not depend on $lib"
done
for lib in libc6 libmariadb3; do
  [[ $agent_depends == *"$lib"* ]] || fail "quillmoor-agent does not depend on $lib"
done
[[ $agent_depends != *qt* ]] || fail "quillmoor-agent depends on Qt"
[[ $(field "$full" Conflicts) == quillmoor-agent && $(field "$full" Provides) == quillmoor-agent ]] ||
  fail "quillmoor does not stand in for quillmoor-agent"
[[ $(field "$agent" Conflicts) == quillmoor ]] || fail "quillmoor-agent does not conflict with quillmoor"
dpkg-deb -I "$full" >/dev/null || fail "dpkg-deb -I cannot read $full"

# --- Contents -----------------------------------------------------------------
root=$scratch/root
agent_root=$scratch/agent-root
dpkg -x "$full" "$root"
dpkg -x "$agent" "$agent_root"
share=$root/usr/share
for f in usr/bin/QMAGENT usr/bin/qmwizard \
  usr/share/man/man1/QMAGENT.1.gz usr/share/man/man1/qmwizard.1.gz \
  usr/share/quillmoor/help/index.html usr/share/quillmoor/help/1010.html \
  usr/share/doc/quillmoor/agent.md usr/share/doc/quillmoor/THIRD-PARTY-NOTICES.md \
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [[ -f $root/$f ]] || fail "quillmoor lacks /$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [[ ! -f $png ]]; then
    fail "quillmoor lacks the ${size}x${size} icon"
  elif ! file "$png" | grep -q "PNG image data, $size x $size"; then
    fail "the ${size}x${size} icon is $(file -b "$png")"
  fi
done
agent_files=$(cd "$agent_root" && find . -type f | sort)
expected_agent_files=$(printf '%s\n' ./usr/bin/QMAGENT ./usr/share/man/man1/QMAGENT.1.gz \
  ./usr/share/doc/quillmoor/{README.md,THIRD-PARTY-NOTICES.md,agent.md,jet-format.md,wizard.md} | sort)
[[ $agent_files == "$expected_agent_files" ]] || fail "quillmoor-agent holds: $agent_files"
# Installed programs are stripped.
file "$root/usr/bin/QMAGENT" | grep -q ', stripped' || fail "QMAGENT is not stripped"

# --- The agent, run from the unpacked package ----------------------------------------
for bin in "$root/usr/bin/QMAGENT" "$agent_root/usr/bin/QMAGENT"; do
  status=0
  "$bin" --version >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ $status == 0 && $(cat "$scratch/out") == "QMAGENT $version"* && ! -s $scratch/err ]] ||
    fail "$bin --version: status $status, $(cat "$scratch/out" "$scratch/err")"
  [[ $(cat "$scratch/out") == $("$build_agent" --version) ]] ||
    fail "$bin --version differs from the build's"
  status=0
  "$bin" --help >"$scratch/out" 2>"$scratch/err" || status=$?
  [[ $status == 255 && ! -s $scratch/out ]] || fail "$bin --help: status $status"
  "$build_agent" --help 2>"$scratch/build-err" || true
  cmp -s "$scratch/err" "$scratch/build-err" || fail "$bin --help differs from the build's usage text"
done

# --- The wizard: version, and a start on Qt's offscreen platform ------------------
wizard=$root/usr/bin/qmwizard
[[ $("$wizard" --version) == "qmwizard $version"* ]] || fail "qmwizard --version"
mkdir -p "$scratch/config"
trace=$scratch/wizard.trace
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$scratch/config QM_NO_SECRET_STORE=1 \
  QM_TRACE=$trace QM_TRACE_LEVEL=1 "$wizard" >"$scratch/wizard.out" 2>&1 &
pid=$!
# Until its first page is shown; the bound only keeps a broken start from
# hanging the test.
for _ in $(seq 1200); do
  grep -q 'welcome_page::page_init' "$trace" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q 'welcome_page::page_init' "$trace" 2>/dev/null; then
  # The help pages it found are the installed ones.
  grep -q "help: $root/usr/bin/../share/quillmoor/help/index.html" "$trace" ||
    fail "the wizard does not find the installed help pages: $(grep -a 'help:' "$trace" || true)"
else
  fail "the wizard did not show its first page: $(cat "$scratch/wizard.out")"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# --- Man pages ---------------------------------------------------------------------
for page in QMAGENT qmwizard; do
  man=$share/man/man1/$page.1.gz
  [[ -f $man ]] || continue
  zcat "$man" | groff -t -man -Tutf8 -ww -z 2>"$scratch/groff.err" || fail "groff fails on $page(1)"
  [[ ! -s $scratch/groff.err ]] || fail "$page(1) renders with warnings: $(cat "$scratch/groff.err")"
  zcat "$man" | groff -t -man -Tutf8 -P-cbou 2>/dev/null >"$scratch/$page.txt"
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$section" "$scratch/$page.txt" || fail "$page(1) has no $section section"
  done
done
# Every option of the agent's usage text is described in its man page.
for option in $(grep -o -- '--[a-z_]*' "$scratch/build-err" | sort -u) --version; do
  grep -q -- "$option" "$scratch/QMAGENT.txt" || fail "QMAGENT(1) does not describe $option"
done

# --- Desktop entry and AppStream metadata -------------------------------------------
desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Office;Database;' "$share/applications/$app_id.desktop" || fail "categories"
grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "icon name"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"

if ((failures)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "packages: $(basename "$full"), $(basename "$agent"): all checks passed"
rm -rf "$scratch"
