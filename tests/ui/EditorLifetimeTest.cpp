#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/Signals.h"
#include "support/TemporaryHome.h"
#include "ui/PluginEditor.h"
#include "ui/controls/KnobArtwork.h"

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// Editors opened and closed again and again while the host's audio and automation threads
// run, as a user does who keeps clicking the plug-in's window open and shut during playback.
// Under AddressSanitizer (scripts/test) any use after free is reported at once and any leak
// by LeakSanitizer at the end of the process; here the counts, the shared artwork's life and
// the audio are checked as well.
namespace squalion::test
{
namespace
{
    using plugin::PluginProcessor;

    constexpr int openings = 200;
    constexpr int pairedOpenings = 60;
    constexpr int blockSize = 128;
    constexpr int blocksPerOpening = 40; // about 0.1 s of audio at 44.1 kHz
    constexpr int changesPerOpening = 40;

    /** The host's audio thread and an automation lane on one processor. Each works off the
        blocks and changes granted to it while the message thread opens and closes windows,
        so both run alongside every opening without taking the machine's cores away from it. */
    class HostThreads
    {
    public:
        explicit HostThreads (PluginProcessor& p) : processor (p)
        {
            processor.prepareToPlay (44100.0, blockSize);
            phrase = renderNotes ({ { 0.02, 110.0, 3.0, 0.3f }, { 1.0, 164.81, 3.0, 0.3f } }, 44100.0, 2.0);
            audio = std::thread ([this]
                                 { work (audioTickets, [this]
                                         { playBlock(); }); });
            automation = std::thread ([this]
                                      { work (automationTickets, [this]
                                              { changeParameter(); }); });
        }

        ~HostThreads() { finish(); }

        void grant (int audioBlocks, int parameterChanges)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                audioTickets += audioBlocks;
                automationTickets += parameterChanges;
            }
            wake.notify_all();
        }

        /** Lets both threads work off what they were granted, then ends them. */
        void finish()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finishing = true;
            }
            wake.notify_all();
            if (audio.joinable())
                audio.join();
            if (automation.joinable())
                automation.join();
        }

        int blocks = 0, changes = 0, badSamples = 0; // read after finish()

    private:
        template <typename Step>
        void work (int& tickets, Step&& step)
        {
            for (;;)
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    wake.wait (lock, [&]
                               { return tickets > 0 || finishing; });
                    if (tickets == 0)
                        return;
                    --tickets;
                }
                step();
            }
        }

        void playBlock()
        {
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, phrase[(position + static_cast<size_t> (i)) % phrase.size()]);
            position += blockSize;
            processor.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                badSamples += std::isfinite (buffer.getSample (0, i)) ? 0 : 1;
            ++blocks;
        }

        void changeParameter()
        {
            const auto parameters = processor.getParameters();
            parameters[changes % parameters.size()]->setValueNotifyingHost (static_cast<float> (changes % 101) / 100.0f);
            ++changes;
        }

        PluginProcessor& processor;
        std::vector<float> phrase;
        juce::AudioBuffer<float> buffer { 1, blockSize };
        juce::MidiBuffer midi;
        size_t position = 0;
        std::mutex mutex;
        std::condition_variable wake;
        int audioTickets = 0, automationTickets = 0;
        bool finishing = false;
        std::thread audio, automation;
    };

    /** Each test gets its own empty home folder for the settings file. */
    class EditorLifetime : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                GTEST_SKIP() << "needs a display (the test script starts Xvfb)";

            home.emplace();
            ASSERT_TRUE (home->isReady());
        }

        void TearDown() override
        {
            home.reset();
        }

        /** Opens the processor's editor in a window of its own, as a host does. */
        static std::unique_ptr<juce::AudioProcessorEditor> openWindow (PluginProcessor& processor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
            return editor;
        }

        /** Delivers what is queued (timers, async updates, the About panel's posted close). */
        static void deliverQueuedMessages()
        {
            for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }
        }

        std::optional<test::TemporaryHome> home;
    };
} // namespace

TEST_F (EditorLifetime, TwoHundredOpeningsDuringPlaybackAndAutomationLeaveNothingBehind)
{
    std::weak_ptr<ui::KnobArtwork> artwork;
    PluginProcessor processor;
    HostThreads host (processor);

    for (int opening = 0; opening < openings; ++opening)
    {
        host.grant (blocksPerOpening, changesPerOpening);
        auto editor = openWindow (processor);
        auto* panel = dynamic_cast<ui::PluginEditor*> (editor.get());
        ASSERT_NE (panel, nullptr) << "opening " << opening;
        EXPECT_EQ (processor.getActiveEditor(), editor.get()) << "opening " << opening;

        if (opening == 0)
            artwork = ui::KnobArtwork::getShared();

        panel->pollEngineState();
        if (opening % 10 == 0)
            (void) editor->createComponentSnapshot (editor->getLocalBounds()); // paints every knob from the shared artwork

        // Every third window closes with the About panel open, every sixth while its close is queued.
        if (opening % 3 == 0)
        {
            panel->openAbout();
            ASSERT_NE (panel->getAboutPanel(), nullptr) << "opening " << opening;
            if (opening % 6 == 0)
                panel->getAboutPanel()->onClose();
        }

        deliverQueuedMessages();
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr) << "closing " << opening;
        deliverQueuedMessages();
    }

    host.finish();
    EXPECT_EQ (host.blocks, openings * blocksPerOpening) << "blocks played while the editors came and went";
    EXPECT_EQ (host.changes, openings * changesPerOpening) << "automated changes while the editors came and went";
    EXPECT_EQ (host.badSamples, 0) << "non-finite output samples";
    EXPECT_TRUE (artwork.expired()) << "the knob artwork is freed with the last editor";
}

TEST_F (EditorLifetime, TwoInstancesShareTheKnobArtworkWhicheverEditorClosesFirst)
{
    PluginProcessor first, second;
    HostThreads firstHost (first), secondHost (second);
    std::weak_ptr<ui::KnobArtwork> artwork;

    for (int round = 0; round < pairedOpenings; ++round)
    {
        firstHost.grant (blocksPerOpening, changesPerOpening);
        secondHost.grant (blocksPerOpening, changesPerOpening);
        auto a = openWindow (first);
        auto b = openWindow (second);
        const auto shared = ui::KnobArtwork::getShared();
        artwork = shared;
        (void) a->createComponentSnapshot (a->getLocalBounds());
        (void) b->createComponentSnapshot (b->getLocalBounds());
        EXPECT_EQ (ui::KnobArtwork::getShared(), shared) << "round " << round << ": one artwork for both windows";
        EXPECT_FALSE (shared->getCachedCapSizes().empty()) << "round " << round << ": the painted caps are cached";

        // Alternate which window closes first; the other keeps painting from the shared images.
        if (round % 2 == 0)
            a.reset();
        else
            b.reset();
        auto& survivor = a != nullptr ? a : b;
        (void) survivor->createComponentSnapshot (survivor->getLocalBounds());
        deliverQueuedMessages();
        survivor.reset();
        deliverQueuedMessages();
    }

    firstHost.finish();
    secondHost.finish();
    EXPECT_TRUE (artwork.expired()) << "the artwork is freed once both windows are closed";
    EXPECT_EQ (firstHost.blocks + secondHost.blocks, 2 * pairedOpenings * blocksPerOpening) << "blocks played";
    EXPECT_EQ (firstHost.badSamples + secondHost.badSamples, 0) << "non-finite output samples";
}

} // namespace squalion::test
