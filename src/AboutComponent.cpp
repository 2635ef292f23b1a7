/*
 * Builds the About page: a version label, a read-only text editor holding the credits and a
 * disclaimer, a link to the maker's web site and a button that runs a version check. The
 * constructor sets up the four children and starts a one-shot timer, and when it fires, fillText
 * writes the text section by section, each in its own font and colour. resized takes every child's
 * bounds from WindowLayout::aboutPage. checkVersion fetches the published version, compares it
 * with AppInfo::version and reports the outcome in an asynchronous message box.
 */
#include "AboutComponent.h"

#include "AppInfo.h"
#include "LookAndFeel.h"
#include "VersionCheck.h"
#include "WindowLayout.h"

namespace
{
// One run of text in the credits editor. colourId is looked up with findColour only when the text
// is filled, so the look and feel decides the actual colour.
struct TextSection
{
    juce::Font font;
    int colourId;
    juce::String text;
};

/** The credits name roles and the maker only, and only what the program really contains. */
std::vector<TextSection> creditsAndDisclaimer()
{
    // Built from UTF-8 bytes through CharPointer_UTF8, so the String holds the decoded characters
    // rather than treating each byte as a character of its own.
    const juce::String bullet (juce::CharPointer_UTF8 ("\xe2\x80\xa2 "));
    const juce::String copyright (juce::CharPointer_UTF8 ("\xc2\xa9"));

    const auto credits = juce::String ("\n\n")
                         + "Programming: CORVANE\n"
                         + "Testing: CORVANE\n\n"
                         + "ASIO is a trademark and software of Steinberg Media Technologies GmbH.\n\n"
                         + "This program uses the following code libraries, portions of which are copyright of their respective owners. "
                         + "All other code is copyright " + copyright + " 2022 CORVANE.\n"
                         + bullet + "JUCE 7 framework, copyright " + copyright + " 2022 Raw Material Software Limited.\n\n"
                         + "Embedded fonts\n"
                         + bullet + "Open Sans, digitized data copyright " + copyright + " 2010-2011 Google Corporation.\n"
                         + bullet + "Russo One, copyright " + copyright + " 2011-2012 Jovanny Lemonad, with Reserved Font Name \"Russo\".";

    const juce::String disclaimer =
        "\nThis software is provided by CORVANE \"as is\" and you use it at your own risk. "
        "CORVANE makes no warranties as to performance, merchantability, fitness for a particular purpose, "
        "or any other warranties whether expressed or implied. "
        "No oral or written communication from or information provided by CORVANE shall create a warranty. "
        "Under no circumstances shall CORVANE or its contributors be liable for direct, indirect, special, "
        "incidental, or consequential damages resulting from the use, misuse, or inability to use this software, "
        "even if CORVANE has been advised of the possibility of such damages. "
        "These exclusions and limitations may not apply in all jurisdictions. "
        "You may have additional rights and some of these limitations may not apply to you.";

    const juce::Font heading (20.0f, juce::Font::bold);
    const juce::Font body (15.0f, juce::Font::plain);

    // Four sections in order: heading, credits, heading, disclaimer. The leading newlines inside
    // the texts make the gaps between them, since the sections are inserted back to back.
    return { { heading, Gui::aboutHeadingColourId, "Credits" },
             { body, Gui::aboutTextColourId, credits },
             { heading, Gui::aboutHeadingColourId, "\n\nDisclaimer" },
             { body, Gui::aboutTextColourId, disclaimer } };
}

juce::MessageBoxIconType iconFor (VersionCheck::Outcome outcome)
{
    // Only an up-to-date outcome is shown as information; every other outcome gets the warning
    // icon.
    return outcome == VersionCheck::Outcome::upToDate ? juce::MessageBoxIconType::InfoIcon
                                                      : juce::MessageBoxIconType::WarningIcon;
}
} // namespace

AboutComponent::AboutComponent()
    : websiteLink (AppInfo::websiteHost(), juce::URL (AppInfo::websiteAddress()))
{
    addAndMakeVisible (versionLabel);
    versionLabel.setText (juce::translate ("Version"), juce::dontSendNotification);
    versionLabel.setText (versionText(), juce::dontSendNotification);

    addAndMakeVisible (txtEditor);
    txtEditor.setMultiLine (true);
    txtEditor.setReturnKeyStartsNewLine (true);
    txtEditor.setReadOnly (true);
    txtEditor.setCaretVisible (false);
    txtEditor.setPopupMenuEnabled (false);
    txtEditor.setLineSpacing (1.1f);
    txtEditor.setBorder (juce::BorderSize<int> (10));
    // The outline colour is read once here, from the look and feel in effect when the page is
    // built.
    txtEditor.setColour (juce::TextEditor::outlineColourId, findColour (Gui::aboutTextOutlineColourId));

    addAndMakeVisible (websiteLink);
    websiteLink.setTooltip (AppInfo::websiteAddress());
    websiteLink.setColour (juce::HyperlinkButton::textColourId, findColour (Gui::websiteLinkColourId));

    addAndMakeVisible (checkVersionButton);
    checkVersionButton.setButtonText (juce::translate ("Check Version"));
    // The button is a member of this page, so the captured this lives as long as the button can
    // call the lambda.
    checkVersionButton.onClick = [this]
    { checkVersion(); };

    websiteLink.setFont (juce::Font ("Open Sans", 14.0f, juce::Font::plain), false, juce::Justification::centred);
    versionLabel.setFont (juce::Font ("Open Sans", 16.0f, juce::Font::plain));

    // The editor stays empty until timerCallback fills it.
    startTimer (textFillDelayMs);
}

AboutComponent::~AboutComponent() = default;

void AboutComponent::timerCallback()
{
    // Stopped first, so the text is filled once, not on every tick.
    stopTimer();
    fillText();
}

void AboutComponent::fillText()
{
    // Cleared first, so a second fill would replace the text instead of appending a copy.
    txtEditor.clear();

    for (const auto& section : creditsAndDisclaimer())
    {
        // insertTextAtCaret writes with the editor's current font and text colour, so both are set
        // before each section's text goes in.
        txtEditor.setFont (section.font);
        txtEditor.setColour (juce::TextEditor::textColourId, findColour (section.colourId));
        txtEditor.insertTextAtCaret (section.text);
    }

    // Inserting leaves the caret, and the view, at the end.
    txtEditor.setCaretPosition (0);
}

void AboutComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Gui::pageColourId));
}

void AboutComponent::resized()
{
    const auto layout = WindowLayout::aboutPage (getLocalBounds(), versionLabel);
    versionLabel.setBounds (layout.versionLabel);
    checkVersionButton.setBounds (layout.checkVersionButton);
    txtEditor.setBounds (layout.text);
    websiteLink.setBounds (layout.websiteLink);
}

juce::String AboutComponent::versionText()
{
    return "Version " + AppInfo::version();
}

void AboutComponent::checkVersion()
{
    // The fetched text and the program's own version go to VersionCheck::compare; the box then
    // shows VersionCheck's message for that outcome with the icon iconFor picks.
    const auto fetched = VersionCheck::fetchVersionText (VersionCheck::versionFileUrl (AppInfo::websiteAddress()));
    const auto outcome = VersionCheck::compare (fetched, AppInfo::version());

    juce::AlertWindow::showMessageBoxAsync (iconFor (outcome), "Version check", VersionCheck::messageFor (outcome), "OK", nullptr, nullptr);
}
