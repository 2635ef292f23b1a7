#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The third page: the version, the credits and disclaimer, the maker's web site and the
    version check. */
class AboutComponent : public juce::Component,
                       private juce::Timer
{
public:
    AboutComponent();
    ~AboutComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Asks the maker's web site for the newest published version and tells the user how this
        one compares. Blocks the message thread while the request runs. */
    void checkVersion();

    static juce::String versionText();

    /** The page's parts, for a test to look at them as the user sees them. */
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::TextEditor& getCredits() noexcept { return txtEditor; }
    juce::HyperlinkButton& getWebsiteLink() noexcept { return websiteLink; }
    juce::Button& getCheckVersionButton() noexcept { return checkVersionButton; }

    /** How long after construction the credits text appears. */
    static constexpr int textFillDelayMs = 100;

private:
    /** Fills the text once, textFillDelayMs after construction. A timer of the page's own rather
        than a free-standing one: it ends with the page, whenever that is. */
    void timerCallback() override;
    void fillText();

    juce::Label versionLabel;
    juce::TextEditor txtEditor { "txtEditor" };
    juce::HyperlinkButton websiteLink;
    juce::TextButton checkVersionButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutComponent)
};
