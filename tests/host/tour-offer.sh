#!/bin/sh
# The quick tour is offered once per user. Runs the test host on the built bundle with an empty
# HOME: one host with two instances (the first editor offers, the second does not, and the marker
# records version 1), then, in a fresh HOME, two hosts started at the same moment (exactly one of
# them offers). Usage: tour-offer.sh TESTHOST BUNDLE SCRIPT_DIR, on a screen at least 1100 x 1292;
# HOME and XDG_CONFIG_HOME are set by the caller and emptied here.
set -u
host=$1 bundle=$2 dir=$3
case "${HOME:-}" in */test-home/*) ;; *) echo "FAIL: HOME ($HOME) is not a test home"; exit 1 ;; esac
marker="$XDG_CONFIG_HOME/Ulvenmarke/room-quick-tour.xml"
fresh() { rm -rf "$HOME" && mkdir -p "$HOME/a" "$HOME/b"; }
fail() { echo "FAIL: $*"; exit 1; }
recorded() { grep -q 'name="quick_tour_offered_version" val="1"' "$marker" 2>/dev/null; }

fresh
"$host" editor "$bundle" --script "$dir/tour-offer-first.script" || fail "one host, two instances"
recorded || fail "the marker does not record the offer: $(cat "$marker" 2>/dev/null)"

fresh
# Side by side on the screen (a covered window captures black), each reporting what it shows: the
# first probe waits up to 15 s for the offer (a loaded machine may show and paint it late), the
# second looks once.
race() {
    printf 'open 0 %s\nwait 300\nprobe-pixel 881 95 17141C 2 15000\nprobe-pixel 1030 95 17141C 2\nclose\n' "$2" |
        (cd "$HOME/$1" && exec "$host" editor "$bundle" > out.txt 2>&1)
}
race a 0 &
race b 660 &
wait
cat "$HOME/a/out.txt" "$HOME/b/out.txt"
for h in a b; do
    grep -q "editor script: 5 actions passed" "$HOME/$h/out.txt" || fail "host $h did not finish its script"
done
offers=$(cat "$HOME/a/out.txt" "$HOME/b/out.txt" | grep -c ": matches ")
[ "$offers" -eq 2 ] || fail "expected exactly one host to show the offer (2 matching pixels), saw $offers"
for h in a b; do
    n=$(grep -c ": matches " "$HOME/$h/out.txt")
    [ "$n" -eq 0 ] || [ "$n" -eq 2 ] || fail "host $h shows half an offer"
done
recorded || fail "the marker does not record the offer after the race"
echo "tour offer: offered once"
