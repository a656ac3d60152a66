/*
 * Builds the editor's content panel and routes events between its parts. The constructor creates
 * every child view around one bridge, sets the keyboard order, wires the callbacks in wire(), and
 * starts a 33 ms timer. Each tick drives the tour offer, the room view, the meters, the header and
 * the bypass veil, then flushes the repaints held since the last tick. Settings, help, the quick
 * tour and its offer behave as exclusive overlays: each opener closes the others first. Closing
 * the tour restores the tab and focus saved when it started. applyPreferences rethemes the panel,
 * pushes units and motion settings to the views, and tells the host when the parameter texts
 * change.
 */
#include "ui/RoomPanel.h"

#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "plugin/RoomProcessor.h"

namespace qv::room::ui
{
namespace
{
// Design-space rectangles given as (x, y, width, height) at the fixed layout. The EQ overlay uses
// the room view's rectangle, so it lies exactly over it.
const juce::Rectangle<int> kRoomViewBounds { 12, 60, 1076, 452 };
// The tabs sit inside the room view's top-left corner, and their widths of 54 and 42 add up to
// this width of 96. setActiveTab raises them each time so they stay above both views.
const juce::Rectangle<int> kTabsBounds { 26, 72, 96, 26 };
const juce::Rectangle<int> kKnobStripBounds { 12, 520, 1076, 100 };
// The panel starts at y 632, the default height, and ends at 782 (kHeightMore). It is only in view
// once the panel has grown.
const juce::Rectangle<int> kMorePanelBounds { 0, 632, 1100, 150 };
const juce::Rectangle<int> kSettingsBounds { 784, 44, 260, 438 };
const juce::Rectangle<int> kHelpBounds { 242, 104, 600, 240 };
const juce::Rectangle<int> kTourOfferBounds { 634, 72, 442, 46 };
// Tour spotlight for the steps that point at the room view or the EQ. It spans x 26 to 1074 and y
// 104 to 498, inside kRoomViewBounds.
const juce::Rectangle<int> kTourViewHighlight { 26, 104, 1048, 394 };

constexpr const char* kTabsTooltip =
    "Room shows the space; EQ shapes what the room returns (one wet EQ; the dry is never touched).";
} // namespace

// The views take the bridge by reference, so the bridge must be declared before them in the class.
// The palette starts from the default theme and is rebuilt by applyPreferences below.
RoomPanel::RoomPanel (RoomProcessor& processor, const juce::File& presetFolder)
    : bridge (processor),
      palette (qv::ui::makePalette (qv::ui::makeTheme (qv::ui::kDefaultThemeIndex))),
      header (bridge, presetFolder),
      roomView (bridge),
      eqOverlay (bridge),
      tabs ({ "Room", "EQ" }, { 54, 42 }, 12.0f),
      knobStrip (bridge),
      morePanel (bridge),
      lookAndFeel (palette.theme),
      tooltipWindow (this, RoomTooltipWindow::kDelayMs)
{
    lookAndFeel.applyPalette();
    // While the tour is up, the header may not open its modal, so the two never show together.
    header.canShowModal = [this] { return ! tour.isVisible(); };

    setWantsKeyboardFocus (true);
    // As a focus container the panel keeps Tab among its own children. keyPressed handles Tab
    // while the panel itself holds focus.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    addAndMakeVisible (header);
    addAndMakeVisible (roomView);
    // Overlays are added hidden. Later additions sit above earlier ones, so the tour, added last,
    // covers the rest.
    addChildComponent (eqOverlay);
    addAndMakeVisible (tabs);
    addAndMakeVisible (knobStrip);
    addChildComponent (morePanel);
    addChildComponent (settings);
    addChildComponent (help);
    addChildComponent (tourOffer);
    addChildComponent (tour);

    tabs.setTitle ("View");
    tabs.setTooltip (kTabsTooltip);

    // Tab order through the panel: the header and what floats below it, then the tabs before the
    // view they switch, the knob strip and the More panel.
    int order = 0;
    for (juce::Component* c : { (juce::Component*) &header, (juce::Component*) &settings, (juce::Component*) &help,
                                (juce::Component*) &tourOffer, (juce::Component*) &tabs, (juce::Component*) &roomView,
                                (juce::Component*) &eqOverlay, (juce::Component*) &knobStrip, (juce::Component*) &morePanel })
        c->setExplicitFocusOrder (++order);

    wire();

    tooltipWindow.setLookAndFeel (&lookAndFeel);
    applyTooltips (RoomPreferences::instance().getTooltipsEnabled());
    applyPreferences();
    setSize (kWidth, kHeight);

    // setCachedComponentImage hands ownership to the component, which deletes the pacer, so there
    // is no delete here. timerCallback flushes it each tick.
    pacer = new RepaintPacer (*this);
    setCachedComponentImage (pacer);

    // Window events seen by the watcher reach tourWindowEvent. The destructor resets the watcher
    // early so that no event arrives during teardown.
    tourWatcher = std::make_unique<TourVisibilityWatcher> (*this);
    tourWatcher->onEvent = [this] (bool peerChanged) { tourWindowEvent (peerChanged); };

    // One tick runs at once so meters, header and bypass state are current before the timer first
    // fires.
    timerCallback();
    startTimer (kTickMs);
}

RoomPanel::~RoomPanel()
{
    // The timer stops first so no tick reaches children being destroyed. A running tour is then
    // closed so the saved tab comes back without any focus move.
    stopTimer();
    header.closeModal();
    header.canShowModal = nullptr;
    tourWatcher.reset();
    if (tour.isVisible())
    {
        tour.setVisible (false);
        setActiveTab (savedTab);
        savedFocus = nullptr;
    }
    // The bridge's destructor may still close a coalesced edit: nothing here may hear of it.
    bridge.onChange = nullptr;
    // Detaches the tooltip window from lookAndFeel while both still exist.
    tooltipWindow.setLookAndFeel (nullptr);
}

void RoomPanel::wire()
{
    // Any nonzero index means tab 1, the EQ.
    tabs.onChange = [this] (int index) { setActiveTab (index != 0 ? 1 : 0); };
    header.onSettings = [this] { toggleSettings(); };
    header.onTooltipsChanged = [this] (bool on) { applyTooltips (on); };
    settings.onHelp = [this] { showHelp(); };
    settings.onQuickTour = [this] { startQuickTour(); };
    tourOffer.onShowMe = [this] { startQuickTour(); };
    tourOffer.onDismiss = [this] { tourOffer.setVisible (false); };
    tour.onFinished = [this] { closeQuickTour (true); };
    tour.onStepChanged = [this] (int step) { tourStepChanged (step); };
    help.onDismiss = [this] { help.setVisible (false); };
    settings.onPreferencesChanged = [this] { applyPreferences(); };
    knobStrip.onMoreToggled = [this] (bool open) { setMoreOpen (open); };
    // Bridge changes refresh the header at once instead of waiting for the next tick.
    bridge.onChange = [this] { header.refresh(); };
}

// The header's toggle state and the tooltip window follow one flag. The constructor reads that
// flag from the preferences; later changes come from the header.
void RoomPanel::applyTooltips (bool on)
{
    header.setTooltipsOn (on);
    tooltipWindow.setTipsEnabled (on);
}

void RoomPanel::toggleSettings()
{
    header.closeModal();
    closeQuickTour (true);
    tourOffer.setVisible (false);
    // Read before anything changes, so the card flips from its current state. Help closes on both
    // paths, and refresh runs on both, so a reopened card shows current preferences.
    const bool wasOpen = settings.isVisible();
    help.setVisible (false);
    settings.refresh();
    settings.setVisible (! wasOpen);
    header.setSettingsOpen (! wasOpen);
    if (! wasOpen)
        settings.toFront (false);
}

// Always shows help. Settings is closed because the two cards overlap (x 784 to 842).
void RoomPanel::showHelp()
{
    header.closeModal();
    closeQuickTour (true);
    tourOffer.setVisible (false);
    settings.setVisible (false);
    header.setSettingsOpen (false);
    help.setVisible (true);
    help.toFront (false);
}

void RoomPanel::tourStepChanged (int step)
{
    // The last step shows the EQ tab and every other step shows the room tab. Steps 2 to 4 place
    // boxes by offsets from the knob strip's origin (12, 520); for example, step 4's box starts at
    // x 746, y 524.
    setActiveTab (step == QuickTour::kLastStep ? 1 : 0);
    const int kx = kKnobStripBounds.getX(), ky = kKnobStripBounds.getY();
    switch (step)
    {
        case 2:  tour.highlight = { kx + 394, ky + 4, 132, 92 }; break; // Early / Late
        case 3:  tour.highlight = { kx + 200, ky + 4, 172, 92 }; break; // Predelay
        case 4:  tour.highlight = { kx + 734, ky + 4, 142, 92 }; break; // Mix
        default: tour.highlight = kTourViewHighlight; break;             // the room view or the EQ
    }
    // setActiveTab has just raised the tabs above the tour, so the tour is brought back to the
    // front.
    tour.repaint();
    if (tour.isVisible())
        tour.toFront (false);
}

void RoomPanel::tourWindowEvent (bool peerChanged)
{
    // With the same window peer and the panel still showing, nothing changes. A new peer or a
    // hidden panel closes the modal, the offer and the tour without moving focus.
    if (! peerChanged && isShowing())
        return;

    header.closeModal();
    tourOffer.setVisible (false);
    closeQuickTour (false);
}

void RoomPanel::setMoreOpen (bool open)
{
    // The early return keeps repeated calls from firing onMoreToggled again.
    if (open == moreOpen)
        return;

    moreOpen = open;
    knobStrip.setMoreExpanded (open);
    morePanel.setVisible (open);
    if (open)
        morePanel.refresh();

    // With an owner hook set, the owner does the resizing. Without one, the panel sizes itself to
    // 1100 x 782 when open or 1100 x 632 when closed.
    if (onMoreToggled)
        onMoreToggled (open);
    else
        setSize (kWidth, open ? kHeightMore : kHeight);
}

// Runs at construction and on every settings change.
void RoomPanel::applyPreferences()
{
    auto& prefs = RoomPreferences::instance();
    applyTheme (prefs.getTheme(), prefs.getMuted());

    reducedMotion = prefs.getReducedMotion();
    roomView.setReducedMotion (reducedMotion);
    eqOverlay.setReducedMotion (reducedMotion);
    roomView.setShowReflections (prefs.getShowReflections());

    // Units go to both views that show them and to the process-wide locale store.
    const auto units = prefs.getUnits();
    roomView.setUnits (units);
    morePanel.setUnits (units);
    locale::storeUnits (units);

    // The parameters' texts now read in the other units.
    if (lastUnits.has_value() && *lastUnits != units)
        bridge.getProcessor().updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    // Recorded after the comparison. It is empty on the first call, so the construction pass never
    // sends a host update.
    lastUnits = units;

    // Calls lookAndFeelChanged on this panel and every descendant, so they pick up the new
    // colours.
    sendLookAndFeelChange();
}

void RoomPanel::applyTheme (int themeIndex, bool muted)
{
    // Replacing the member palette restyles whatever reads it through getPalette. Each direct
    // child is then repainted.
    palette = qv::ui::makePalette (qv::ui::makeTheme (themeIndex, muted));
    lookAndFeel.applyPalette();
    for (auto* child : getChildren())
        child->repaint();
    repaint();
}

void RoomPanel::setActiveTab (int tab)
{
    // The raw value is stored, while the tabs get it clamped to 0 or 1. Only tab 1 holds the room
    // view and shows the EQ overlay, which is refreshed only when it appears.
    activeTab = tab;
    tabs.setSelected (tab != 0 ? 1 : 0);
    tabs.repaint();
    roomView.setHeld (tab == 1);
    eqOverlay.setVisible (tab == 1);
    tabs.toFront (false);
    if (tab == 1)
        eqOverlay.refresh();
    repaint();
}

void RoomPanel::startQuickTour()
{
    // A second start while the tour runs is ignored, so the saved tab and focus stay those from
    // before the tour.
    if (tour.isVisible())
        return;

    header.closeModal();
    savedTab = activeTab;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Only focus inside this panel is remembered. The SafePointer turns null if that component is
    // deleted meanwhile.
    savedFocus = focused != nullptr && isParentOf (focused) ? focused : nullptr;

    if (! offerConsidered)
    {
        // Marking the offer as considered keeps timerCallback from showing it later in this
        // panel's life.
        offerConsidered = true;
        RoomPreferences::instance().claimQuickTourOffer(); // starting by hand uses up the offer
    }

    tourOffer.setVisible (false);
    settings.setVisible (false);
    header.setSettingsOpen (false);
    help.setVisible (false);
    tour.start();
}

void RoomPanel::closeQuickTour (bool restoreFocus)
{
    if (! tour.isVisible())
        return;

    tour.setVisible (false);
    setActiveTab (savedTab);

    // Focus moves only when the panel is on screen with a peer. The hidden and windowless paths
    // pass false.
    if (restoreFocus && isShowing() && getPeer() != nullptr)
    {
        auto* c = savedFocus.getComponent();
        // The saved control must still be able to take focus; otherwise focus falls back to the
        // Settings button.
        if (c != nullptr && c->isShowing() && c->isEnabled() && c->getWantsKeyboardFocus())
            c->grabKeyboardFocus();
        else
            header.focusSettingsButton();
    }
    // Cleared on every close, so the next tour saves fresh focus.
    savedFocus = nullptr;
}

void RoomPanel::resized()
{
    // Fixed design coordinates whatever the actual size. The tour spans the whole current bounds,
    // including the More area when it is open.
    header.setBounds (0, 0, kWidth, kHeaderHeight);
    roomView.setBounds (kRoomViewBounds);
    eqOverlay.setBounds (kRoomViewBounds);
    tabs.setBounds (kTabsBounds);
    knobStrip.setBounds (kKnobStripBounds);
    morePanel.setBounds (kMorePanelBounds);
    settings.setBounds (kSettingsBounds);
    help.setBounds (kHelpBounds);
    tourOffer.setBounds (kTourOfferBounds);
    tour.setBounds (getLocalBounds());
}

void RoomPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette.background);
    g.setColour (palette.hairline);
    // Outlines kRoomViewBounds. Starting half a pixel out (11.5, 59.5) and one pixel wider and
    // taller (1077 x 453) centres the 1 px line on the edge pixels.
    g.drawRoundedRectangle (11.5f, 59.5f, 1077.0f, 453.0f, 6.0f, 1.0f);
}

void RoomPanel::paintOverChildren (juce::Graphics& g)
{
    // When bypassed, a veil of the background colour at alpha 0.14 covers everything below the 48
    // px header. Visible cards, the tooltip and the tour card are clipped out of it.
    if (! bypassed)
        return;

    // The header and whatever floats above the content stay clear of the veil.
    for (juce::Component* c : { (juce::Component*) &settings, (juce::Component*) &help, (juce::Component*) &tourOffer,
                                (juce::Component*) &tooltipWindow })
        if (c->isVisible())
            g.excludeClipRegion (c->getBounds());
    // The card bounds are in the tour's coordinates; adding its position converts them to panel
    // coordinates.
    if (tour.isVisible())
        g.excludeClipRegion (tour.getCardBounds() + tour.getPosition());

    g.setColour (palette.background.withAlpha (kVeilAlpha));
    g.fillRect (0, kHeaderHeight, getWidth(), getHeight() - kHeaderHeight);
}

bool RoomPanel::isUndoKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Accepts either letter case and ignores Shift, which keyPressed uses to choose redo.
    return (code == 'Z' || code == 'z') && key.getModifiers().isCtrlDown();
}

bool RoomPanel::keyPressed (const juce::KeyPress& key)
{
    // A running tour gets every key first. Its own answer is returned, so keys it declines still
    // pass on.
    if (tour.isVisible())
        return tour.keyPressed (key);

    if (isUndoKey (key))
    {
        if (key.getModifiers().isShiftDown())
            bridge.redo();
        else
            bridge.undo();
        return true;
    }

    // Escape is consumed only while a card is open; otherwise it falls through.
    if (key.isKeyCode (juce::KeyPress::escapeKey) && (settings.isVisible() || help.isVisible()))
    {
        // Focus inside a closing card (or already fallen back to the panel from one) goes to the
        // Settings button, where the cards were opened.
        const bool focusInside = settings.hasKeyboardFocus (true) || help.hasKeyboardFocus (true) || hasKeyboardFocus (false);
        settings.setVisible (false);
        help.setVisible (false);
        header.setSettingsOpen (false);
        if (focusInside)
            header.focusSettingsButton();
        return true;
    }

    // The panel is a keyboard focus container, and JUCE moves Tab from a container only among its
    // siblings (it has none): with the focus on the panel itself (as after opening, or a click on
    // the background), Tab enters it at the first control and Shift+Tab at the last. Moving on from
    // the far end wraps round with JUCE's own Tab cause, so the control shows its focus ring.
    if (key.isKeyCode (juce::KeyPress::tabKey) && hasKeyboardFocus (false)
        && ! (key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown()))
    {
        if (auto traverser = createKeyboardFocusTraverser())
        {
            const auto all = traverser->getAllComponents (this);
            if (! all.empty())
            {
                const bool backwards = key.getModifiers().isShiftDown();
                (backwards ? all.front() : all.back())->moveKeyboardFocusToSibling (! backwards);
                return true;
            }
        }
    }

    // Unhandled keys return false so the host or parent can use them.
    return false;
}

void RoomPanel::visibilityChanged()
{
    // Only hiding matters. The modal, offer and tour close without restoring focus, since a hidden
    // panel cannot pass it on.
    if (isVisible())
        return;

    header.closeModal();
    tourOffer.setVisible (false);
    closeQuickTour (false);
}

void RoomPanel::timerCallback()
{
    // 1. The one-time quick-tour offer, only for a panel the user can see.
    if (! isShowing() || getPeer() == nullptr || ! isEnabled())
    {
        // A panel the user cannot see loses the offer and any running tour.
        tourOffer.setVisible (false);
        closeQuickTour (false);
    }
    else if (! offerConsidered && ! tour.isVisible() && ! settings.isVisible() && ! help.isVisible()
             && ! isCurrentlyBlockedByAnotherModalComponent() && getWidth() > 0 && getHeight() > 0)
    {
        // Set before claiming, so the offer is tried at most once per panel even when the
        // preference refuses it.
        offerConsidered = true;
        // The offer appears only if the preference grants the claim. startQuickTour claims it too.
        if (RoomPreferences::instance().claimQuickTourOffer())
        {
            tourOffer.setVisible (true);
            tourOffer.toFront (false);
        }
    }

    roomView.tick();
    if (eqOverlay.isVisible())
        eqOverlay.refresh();
    // Read after roomView.tick() has run for this tick.
    knobStrip.setNaturalDecay (roomView.getPreview().naturalDecay);

    auto& processor = bridge.getProcessor();
    const float outputPeak = processor.readOutputPeak();
    const float inputPeak = processor.readInputPeak();
    knobStrip.setMeterLevels (inputPeak, outputPeak, reducedMotion);

    if (morePanel.isVisible())
        morePanel.refresh();
    header.refresh();

    // The normalised bypass value counts as on above 0.5. The views and the veil update only on a
    // change, so a steady state costs no repaint.
    const bool b = bridge.getParameterValue (ids::kBypass) > 0.5f;
    if (b != bypassed)
    {
        bypassed = b;
        roomView.setBypassed (b);
        eqOverlay.setBypassed (b);
        repaint();
    }

    // Runs last so all repaints requested above in this tick go out together.
    pacer->flush();
}
} // namespace qv::room::ui
