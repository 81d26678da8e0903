#!/usr/bin/env bash
# Checks the documentation page the service manager exports ("Export documentation", `zenq docs export`)
# in a real browser: exports it from a fresh demo installation, lets headless Chromium compute the styles
# of the page as its style sheet leaves them (sample boxes in a fixed-pitch font on a background of their
# own, with padding and readable text; the location line and the headings styled), then renders it and
# looks for the sample boxes' background among the pixels. Installs chromium and imagemagick when missing.
#   scripts/check_export_page.sh [PICTURE]   PICTURE: keep the rendered page there (PNG)
set -euo pipefail
cd "$(dirname "$0")/.."
picture=${1:-}
. scripts/demo-common.sh
build_programs zenq
install_missing chromium:chromium convert:imagemagick
fresh_demo
"$zenq" docs export --no-open --output "$work/page.html" >/dev/null

# Chromium as root needs --no-sandbox; a profile of its own keeps the user's out of it.
browser() {
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" "$@" 2>/dev/null
}

# A copy of the page with a script at its end that writes what the styles give into the DOM.
cp "$work/page.html" "$work/checked.html"
cat >>"$work/checked.html" <<'EOF'
<script>
(function () {
  const problems = [];
  const luminance = (rgb) => {
    const c = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
      v = v / 255;
      return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  };
  const contrast = (a, b) => {
    const la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
  };
  const transparent = (colour) => colour === 'transparent' || /rgba\(.*,\s*0\)$/.test(colour);
  const canvas = document.createElement('canvas').getContext('2d');
  const fixedPitch = (style) => {
    canvas.font = style.fontSize + ' ' + style.fontFamily;
    return Math.abs(canvas.measureText('iiiiiiii').width - canvas.measureText('WWWWWWWW').width) < 0.5;
  };
  const body = getComputedStyle(document.body);
  const boxes = document.querySelectorAll('.darkbg');
  if (boxes.length === 0)
    problems.push('the page has no sample boxes');
  let background = '';
  for (const box of boxes) {
    const style = getComputedStyle(box);
    if (!fixedPitch(style))
      problems.push('sample box font is not fixed-pitch: ' + style.fontFamily);
    if (transparent(style.backgroundColor) || style.backgroundColor === body.backgroundColor)
      problems.push('sample box has no background of its own: ' + style.backgroundColor);
    else if (contrast(style.color, style.backgroundColor) < 4.5)
      problems.push('sample text ' + style.color + ' on ' + style.backgroundColor + ' is hard to read');
    if (parseFloat(style.paddingLeft) <= 0 || parseFloat(style.paddingTop) <= 0)
      problems.push('sample box has no padding');
    background = style.backgroundColor;
  }
  const locations = document.querySelectorAll('span.locator');
  if (locations.length === 0)
    problems.push('the page has no location line');
  for (const line of locations) {
    const style = getComputedStyle(line);
    if (transparent(style.backgroundColor) && style.color === body.color)
      problems.push('location line is not styled');
  }
  for (const heading of document.querySelectorAll('a[name]')) {
    if (heading.textContent.trim() !== '' && getComputedStyle(heading).color === body.color)
      problems.push('heading "' + heading.textContent.trim() + '" is not styled');
  }
  const out = document.createElement('pre');
  out.id = 'zenq-page-check';
  out.textContent = (problems.length ? 'PROBLEMS ' + [...new Set(problems)].join('; ') : 'STYLED') + '\nBACKGROUND ' + background;
  document.body.appendChild(out);
})();
</script>
EOF
report=$(browser --dump-dom "file://$work/checked.html" | sed -n '/<pre id="zenq-page-check">/,/<\/pre>/p')
if ! grep -q 'STYLED' <<<"$report"; then
  echo "check_export_page: the exported page is not styled as it should be:" >&2
  sed -e 's/<[^>]*>//g' <<<"$report" >&2
  exit 1
fi

# The rendering: the sample boxes' background must be on the screen.
browser --screenshot="$work/page.png" --window-size=1000,1400 "file://$work/page.html" >/dev/null
rgb=$(sed -n 's/.*BACKGROUND rgb(\([0-9]*\), *\([0-9]*\), *\([0-9]*\)).*/\1 \2 \3/p' <<<"$report")
# shellcheck disable=SC2086
hex=$(printf '#%02X%02X%02X' $rgb)
pixels=$(convert "$work/page.png" -format %c histogram:info:- | awk -v hex="$hex" 'toupper($0) ~ hex { n += $1 } END { print n + 0 }')
if [ "$pixels" -lt 5000 ]; then
  echo "check_export_page: the rendered page shows $pixels pixels of the sample boxes' background $hex" >&2
  exit 1
fi
[ -n "$picture" ] && cp "$work/page.png" "$picture"
echo "check_export_page: sample boxes, location line and headings styled; $pixels pixels of $hex rendered"
