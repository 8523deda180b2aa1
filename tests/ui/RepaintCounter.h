#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace squalion::test
{

/** Counts the repaint requests that reach a component, without a window: the framework
    hands every `repaint` of a visible component to its cached image first. Installing the
    counter repaints once by itself; `install` resets the count after that. While installed,
    the component's own `paint` is not used for rendering. */
class RepaintCounter : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter (int& countToUse) : count (countToUse) {}

    static void install (juce::Component& component, int& count)
    {
        component.setCachedComponentImage (new RepaintCounter (count));
        count = 0;
    }

    void paint (juce::Graphics&) override {}

    bool invalidateAll() override
    {
        ++count;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override {}

private:
    int& count;
};

} // namespace squalion::test
