#!/usr/bin/env bash
# Screenshots of the manager for a person to look at (never compared pixel by
# pixel): the splash over the main window just after start-up, the main
# window with a few virtual printers and live log lines, against a running
# print service in a fresh temporary state root, on a private X server; the
# three pages of the create-printer wizard and the help its Help opens;
# the driver resolution, Raw Print, printing preferences and progress
# dialogs, the Purge question and two message boxes.
# Each program runs under a window manager
# (scripts/on-desktop.sh), and a GTK critical warning fails the script.
#
#   scripts/screenshots.sh            build in build/, shots in build/screenshots
#   BUILD_DIR=dir scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target console kt3service ktservicectl ktprint ktspoold \
  ktregister ktjob ktvbscript wizard_screenshots command_screenshots
bin="$(cd "$build/bin" && pwd)"
shots="$(cd "$build" && pwd)/screenshots"
mkdir -p "$shots"

root="$(mktemp -d "${TMPDIR:-/tmp}/kestrune-shots-XXXXXX")"
export KESTRUNE_ROOT="$root"
cleanup() {
  "$bin/ktservicectl" stop Kestrune >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT

# The job object, three virtual printers whose jobs go to files, and the
# service installed and started in this root.
"$bin/ktregister" "$bin/libktjob.so" >/dev/null
printers=("Accounts Payable" "Invoices to PDF" "Warehouse Labels")
ports=""
for printer in "${printers[@]}"; do
  port="\\\\.\\pipe\\com.kestrune.port\\$printer"
  "$bin/ktprint" add-port "$port" >/dev/null
  "$bin/ktprint" add-printer "$printer" "$port" "Generic Raw Passthrough" \
    --comment "Kestrune - Virtual Printer" --attributes 4097 >/dev/null
  ports+="
    <Port>
      <DriverName></DriverName>
      <ActionList>
        <Label>$printer</Label>
        <EnableLoadBalancing>false</EnableLoadBalancing>
        <UID>{6F1C2A40-3B55-4C1E-9D2A-$(printf '%012d' $((RANDOM * RANDOM)))}</UID>
        <Actions>
          <WriteFileOut>
            <Path>$root/output/?DN?-job?SN?.prn</Path>
            <Append>false</Append>
          </WriteFileOut>
        </Actions>
      </ActionList>
    </Port>"
done
cat >"$root/config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Settings>
  <Ports>$ports
  </Ports>
</Settings>
XML
"$bin/kt3service" /Install >/dev/null
# /Install starts the service where systemd runs; start it here otherwise.
"$bin/ktservicectl" start Kestrune 2>/dev/null || true

# Everything on the private X server runs in this script.
cat >"$root/shoot.sh" <<'SHOOT'
#!/usr/bin/env bash
set -euo pipefail
bin="$1" shots="$2"
"$bin/console" &
console=$!
# The splash shows for three seconds after the main window appears.
for _ in $(seq 1 100); do
  xwininfo -name "Kestrune Manager" >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 0.8
import -window root -crop 900x700+62+34 "$shots/splash.png"
sleep 3
for document in "Q3 statement.pdf" "Invoice 10442.ps" "Pallet 7 labels.prn"; do
  echo "$document" >"$KESTRUNE_ROOT/$document"
done
"$bin/ktprint" print --document "Q3 statement.pdf" "Accounts Payable" "$KESTRUNE_ROOT/Q3 statement.pdf"
"$bin/ktprint" print --document "Invoice 10442.ps" "Invoices to PDF" "$KESTRUNE_ROOT/Invoice 10442.ps"
"$bin/ktprint" print --document "Pallet 7 labels.prn" "Warehouse Labels" "$KESTRUNE_ROOT/Pallet 7 labels.prn"
sleep 3
window="$(xdotool search --name '^Kestrune Manager$' | head -1)"
import -window "$window" "$shots/main_window.png"
# Ends as a person ends it, with File > Exit, so what the manager does on
# its way out is on standard error too.
xdotool windowactivate --sync "$window"
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key Return
for _ in $(seq 1 100); do
  kill -0 "$console" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$console" 2>/dev/null; then
  echo "The manager did not end at File > Exit." >&2
  kill "$console"
  exit 1
fi
wait "$console"
SHOOT
chmod +x "$root/shoot.sh"
scripts/on-desktop.sh "$root/shoot.sh" "$bin" "$shots"
scripts/on-desktop.sh "$bin/wizard_screenshots" "$shots" >/dev/null
scripts/on-desktop.sh "$bin/command_screenshots" "$shots" >/dev/null
echo "Screenshots: $shots/splash.png $shots/main_window.png" \
  "$shots/wizard_name.png $shots/wizard_driver.png $shots/wizard_actions.png" \
  "$shots/resolution.png $shots/raw_print.png $shots/progress.png" \
  "$shots/progress_complete.png $shots/main_window_printers.png" \
  "$shots/main_window_printers_narrow.png $shots/main_window_small_pane.png" \
  "$shots/main_window_pane_top.png $shots/main_window_pane_back.png" \
  "$shots/help_beside_dialog.png $shots/help_over_window.png $shots/wizard_help.png" \
  "$shots/preferences.png $shots/purge_question.png" \
  "$shots/box_message.png $shots/box_script_editor.png"
