#!/bin/sh
# The picture in the host is the picture qv_snapshot draws: for each screen (width, theme, muted,
# tab, More, bypass) the preferences are written into an empty HOME, qv_snapshot renders the screen,
# the test host opens the built bundle's editor in a real window under X, brings it to the same
# screen with real clicks (the EQ tab, More) and a host parameter change (bypass), and compares an X
# capture of the window with the rendering: at most PCT % of the pixels may differ by more than TOL
# in some channel (font antialiasing and nothing else). Usage:
#   screens-match.sh TESTHOST SNAPSHOT BUNDLE OUTDIR [all]
# OUTDIR receives both pictures and a picture of the differences for every screen. Without "all" a
# few representative screens; with it every theme, muted and not, both tabs, with More open and
# bypassed, at 825, 1100 and 1650 wide. HOME and XDG_CONFIG_HOME are set by the caller (a test home);
# the screen must hold the largest window (1650 x 1173) at the top left.
set -u
host=$1 snapshot=$2 bundle=$3 out=$4 set=${5:-some}
case "${HOME:-}" in */test-home/*) ;; *) echo "FAIL: HOME ($HOME) is not a test home"; exit 1 ;; esac
TOL=${QV_SCREEN_TOL:-40}
PCT=${QV_SCREEN_PCT:-0.5}
mkdir -p "$out"
failures=0 screens=0

# One screen: WIDTH THEME MUTED(0|1) TAB(room|eq) MORE(0|1) BYPASS(0|1)
screen() {
    w=$1 theme=$2 muted=$3 tab=$4 more=$5 bypass=$6
    name="$w-$theme$( [ "$muted" = 1 ] && echo -muted)-$tab$( [ "$more" = 1 ] && echo -more)$( [ "$bypass" = 1 ] && echo -bypass)"
    rm -rf "$HOME" && mkdir -p "$XDG_CONFIG_HOME/Ulvenmarke"
    # The window opens at the chosen width in the chosen theme; the quick tour was offered before.
    cat > "$XDG_CONFIG_HOME/Ulvenmarke/room.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="editor_width" val="$w"/>
  <VALUE name="theme" val="$theme"/>
  <VALUE name="muted" val="$muted"/>
  <VALUE name="units" val="metric"/>
</PROPERTIES>
XML
    cat > "$XDG_CONFIG_HOME/Ulvenmarke/room-quick-tour.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="quick_tour_offered_version" val="1"/>
</PROPERTIES>
XML
    flags="--width $w --theme $theme --tab $tab --units metric"
    [ "$muted" = 1 ] && flags="$flags --muted"
    [ "$more" = 1 ] && flags="$flags --more"
    [ "$bypass" = 1 ] && flags="$flags --bypass"
    # shellcheck disable=SC2086
    "$snapshot" --out "$out/$name.tool.png" $flags > /dev/null || { echo "FAIL $name: qv_snapshot $flags"; failures=$((failures + 1)); return; }
    # Clicks in design coordinates (1100 wide) scaled to the window.
    at() { echo "$(( $1 * w / 1100 )) $(( $2 * w / 1100 ))"; }
    {
        echo "open 0 0"
        [ "$bypass" = 1 ] && echo "param bypass 1"
        [ "$tab" = eq ] && echo "click $(at 101 85)"
        [ "$more" = 1 ] && echo "click $(at 1037 569)"
        # The panel's tick settles the views; the pointer leaves the window so nothing is hovered. The
        # comparison waits for a matching picture (a loaded machine paints late); the host's picture
        # is taken again once it matched.
        echo "xdotool mousemove 1900 1290"
        echo "wait 700"
        echo "screenshot $out/$name.host.png"
        echo "expect-screen $out/$name.tool.png $TOL $PCT $out/$name.diff.png"
        echo "screenshot $out/$name.host.png"
        echo "close"
    } > "$out/$name.script"
    screens=$((screens + 1))
    if (cd "$out" && "$host" editor "$bundle" --script "$name.script" > "$name.log" 2>&1) && grep -q "actions passed" "$out/$name.log"; then
        echo "$name: $(grep -- '.tool.png:' "$out/$name.log" | sed 's/^[^:]*: //')"
    else
        failures=$((failures + 1))
        echo "FAIL $name: $(grep FAIL "$out/$name.log")"
    fi
}

if [ "$set" = all ]; then
    for w in 825 1100 1650; do
        for theme in verdant aqua violet amber neutral; do
            for muted in 0 1; do
                for tab in room eq; do
                    screen "$w" "$theme" "$muted" "$tab" 0 0
                done
            done
        done
    done
    for theme in verdant aqua violet amber neutral; do
        for muted in 0 1; do
            for tab in room eq; do
                screen 1100 "$theme" "$muted" "$tab" 1 0
                screen 1100 "$theme" "$muted" "$tab" 0 1
            done
        done
    done
    for w in 825 1650; do
        screen "$w" violet 0 room 1 1
        screen "$w" amber 1 eq 1 1
    done
else
    screen 1100 violet 0 room 0 0
    screen 825 amber 1 eq 0 0
    screen 1650 aqua 0 room 1 1
    screen 1100 neutral 1 eq 1 0
fi
echo "screens: $((screens - failures)) of $screens match"
[ "$failures" -eq 0 ]
