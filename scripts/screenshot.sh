#!/usr/bin/env bash
# Makes the pictures of the README from a fresh demo installation under a virtual X server:
#   docs/screenshot.png      the console with live trace from the demo's tools and a few framework-style
#                            lines, and the filter bar (Ctrl+L) showing the lines of one service;
#   docs/servicemanager.png  the service manager opened from the console's menu, a service selected so
#                            its samples and tests show;
#   docs/exported-page.png   the exported documentation page in headless Chromium (check_export_page.sh).
# Needs xvfb, x11-apps (xwd), xdotool, imagemagick (convert) and chromium; installs them when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-common.sh
build_programs zenq zenq-console
install_missing xwd:x11-apps xdotool:xdotool convert:imagemagick
fresh_demo
# Window placements and the service to show are not settings the console's menus change: --force.
"$zenq" settings set --force ZenqConsole_MainForm "0,0,760,390,0"
"$zenq" settings set Panel2 100
"$zenq" settings set --force ZenqServiceManager_Form "0,0,900,470,0"
"$zenq" settings set --force TntPanelApplications 150
"$zenq" settings set --force TntPanelXMLBehaviour 130
"$zenq" settings set --force LastSelectedService Orders
"$zenq" settings set --force LastSelectedServiceParent Sales
xvfb-run -a -s "-screen 0 1000x700x24" bash -c '
  "'"$PWD"'/build/src/app/zenq-console" &
  console=$!
  until [ -n "$(ls "$ZENQ_RUNTIME_DIR/windows/TZenqConsole_MainForm" 2>/dev/null)" ]; do sleep 0.1; done
  sleep 0.5
  "$ZENQ_ROOT/Framework/Bin/ZenqMonitor.EXE"
  "'"$zenq"'" trace "xC:MemoryConsumption *Orders(4242)|       4243      1.812     14.336 K   16.384 K     22.528 K     131.072 K  00:03:12"
  "'"$zenq"'" trace "xC:MemoryConsumption *ZenqKernel(4101)|       4102      7.409     51.200 K   57.344 K     61.440 K     262.144 K  01:12:40"
  "'"$zenq"'" trace "#H#Orders service started"
  "'"$zenq"'" trace "Reading configuration Orders.Zenqc"
  "'"$zenq"'" trace "Orders: request 4711 for customer 17: 3 positions"
  "'"$zenq"'" trace "Invoices: invoice 2024-0117 created for order 5001"
  "'"$zenq"'" trace "#W#Orders: slow answer from the database: 1.2 s"
  "'"$zenq"'" trace "Orders: request 4712 for customer 23: 1 position"
  "'"$zenq"'" trace "#E#Orders: customer 99 not found"
  "'"$zenq"'" trace "#S#Orders: confirmation for order 5002 sent"
  "'"$zenq"'" trace "Customers: 120 customers loaded into the cache"
  "'"$zenq"'" trace "#I#Orders: 3 open orders wait for stock"
  "'"$zenq"'" trace "Orders: request 4713 for customer 17: 5 positions"
  "'"$zenq"'" trace "#O#Orders: price list 2023 no longer used"
  "'"$zenq"'" trace "hello"
  "'"$zenq"'" trace "Orders: request 4714 for customer 42: 2 positions"
  "'"$zenq"'" trace "Invoices: dunning letter for invoice 2024-0042 sent"
  "'"$zenq"'" trace "Orders: request 4715 for customer 8: 1 position"
  "'"$zenq"'" trace "Orders: order 5003 reserved in the warehouse"
  "'"$zenq"'" trace "Orders: request 4716 for customer 23: 4 positions"
  "'"$zenq"'" trace "Orders: 6 requests answered in 0.4 s"
  sleep 1
  # No window manager: the keyboard goes where the pointer is.
  xdotool mousemove 380 300 click 1 key ctrl+l
  sleep 0.3
  xdotool type --delay 20 "orders"
  sleep 1.5
  xwd -root -silent > "'"$work"'/screen.xwd"
  # The service manager from the menu of the console: Console, then its fifth item.
  xdotool mousemove 30 10 click 1
  sleep 0.5
  xdotool key Down Down Down Down Return
  manager=$(timeout 20 xdotool search --sync --name "^Zenq - Service Manager\$" | head -1)
  sleep 1.5
  xwd -id "$manager" -silent > "'"$work"'/manager.xwd"
  kill $console
  wait $console || true
'
convert "$work/screen.xwd" -crop 760x390+0+0 +repage docs/screenshot.png
convert "$work/manager.xwd" docs/servicemanager.png
scripts/check_export_page.sh docs/exported-page.png >/dev/null
echo "docs/screenshot.png, docs/servicemanager.png and docs/exported-page.png written"
