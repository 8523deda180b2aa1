#include "plugin/ProcessorHarness.h"
#include "plugin/UserPresets.h"
#include "support/MessagePump.h"
#include "support/PluginHosting.h"
#include "support/TemporaryHome.h"
#include "ui/EditorSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cctype>

#include <cstdlib>

// The built VST3's own editor, opened by the framework's VST3 host in a real window on the
// test display, photographed from the X server.

namespace squalion::test
{
namespace
{
    const juce::File vst3Bundle { SQUALION_TEST_VST3_BUNDLE };
    const juce::File artefacts { SQUALION_TEST_ARTEFACTS_DIR };

    // The preset menu's item height, and the middle of the ▶ button right of the preset plate.
    constexpr int menuItemHeight = 22;
    const juce::Point<int> nextPresetButton { 592, 36 };
    // The menu's Save As item with the presets writeSomeUserPresets leaves in the folder.
    const juce::Point<int> saveAsItem { 420, 283 };
    // The name field of the Save As dialog, centred over the panel.
    const juce::Point<int> nameField { 450, 203 };

    /** Grabs a screen rectangle from the X server (what a person would see). */
    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};
        XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               static_cast<unsigned> (area.getWidth()), static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
        juce::Image image;
        if (x != nullptr)
        {
            image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            for (int y = 0; y < area.getHeight(); ++y)
                for (int px = 0; px < area.getWidth(); ++px)
                {
                    const auto pixel = XGetPixel (x, px, y);
                    image.setPixelAt (px, y, juce::Colour (static_cast<juce::uint8> ((pixel >> 16) & 0xff), static_cast<juce::uint8> ((pixel >> 8) & 0xff), static_cast<juce::uint8> (pixel & 0xff)));
                }
            XDestroyImage (x);
        }
        XCloseDisplay (display);
        return image;
    }

    struct PointedWindow
    {
        Window window;
        int rootX, rootY, x, y; // the pointer on the screen and in that window
    };

    /** The innermost window under the pointer (the plug-in's own view), and where the pointer is. */
    PointedWindow windowUnderPointer (Display* display)
    {
        const Window root = DefaultRootWindow (display);
        Window child = root, deepest = root;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        while (child != None)
        {
            deepest = child;
            Window rootReturn;
            XQueryPointer (display, deepest, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        }
        return { deepest, rootX, rootY, winX, winY };
    }

    /** Moves the pointer to a screen position without pressing anything. */
    void movePointerTo (juce::Point<int> screen)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, screen.x, screen.y);
        XSync (display, False);
        XCloseDisplay (display);
    }

    /** Types keys into the window under the pointer as the X server delivers them: each
        character of `text` (letters and digits), then Return when asked. */
    void typeInto (const char* text, bool thenReturn)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const Window root = DefaultRootWindow (display);
        const auto pointed = windowUnderPointer (display);
        const Window deepest = pointed.window;
        const int rootX = pointed.rootX, rootY = pointed.rootY, winX = pointed.x, winY = pointed.y;
        const auto send = [&] (KeySym symbol, bool shift)
        {
            for (const int type : { KeyPress, KeyRelease })
            {
                XEvent event {};
                event.xkey.type = type;
                event.xkey.display = display;
                event.xkey.window = deepest;
                event.xkey.root = root;
                event.xkey.subwindow = None;
                event.xkey.time = CurrentTime;
                event.xkey.x = winX;
                event.xkey.y = winY;
                event.xkey.x_root = rootX;
                event.xkey.y_root = rootY;
                event.xkey.state = shift ? ShiftMask : 0;
                event.xkey.keycode = XKeysymToKeycode (display, symbol);
                event.xkey.same_screen = True;
                XSendEvent (display, deepest, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
                XFlush (display);
            }
        };
        for (const char* c = text; *c != 0; ++c)
        {
            const char lower = static_cast<char> (std::tolower (static_cast<unsigned char> (*c)));
            const char name[2] = { lower, 0 };
            send (XStringToKeysym (name), std::isupper (static_cast<unsigned char> (*c)) != 0);
        }
        if (thenReturn)
            send (XK_Return, false);
        XCloseDisplay (display);
    }

    /** Presses and releases the left button at a screen position, as the X server would deliver it. */
    void clickAt (juce::Point<int> screen)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const Window root = DefaultRootWindow (display);
        XWarpPointer (display, None, root, 0, 0, 0, 0, screen.x, screen.y);
        XSync (display, False);

        const auto pointed = windowUnderPointer (display);
        const Window deepest = pointed.window;
        const int rootX = pointed.rootX, rootY = pointed.rootY, winX = pointed.x, winY = pointed.y;

        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = deepest;
            event.xbutton.root = root;
            event.xbutton.subwindow = None;
            event.xbutton.time = CurrentTime;
            event.xbutton.x = winX;
            event.xbutton.y = winY;
            event.xbutton.x_root = rootX;
            event.xbutton.y_root = rootY;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.button = Button1;
            event.xbutton.same_screen = True;
            XSendEvent (display, deepest, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            XFlush (display);
        }
        XCloseDisplay (display);
    }

    void save (const juce::Image& image, const char* name)
    {
        artefacts.createDirectory();
        const auto file = artefacts.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** True when two pictures are the same size and every pixel is the same. */
    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    /** How many different colours a picture holds: artwork has many, an empty window few. */
    int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return static_cast<int> (colours.size());
    }

    /** A few presets of a player's own in the preset folder, one of them in a sub-folder and
        one a file cut short, as the guide shows the menu. */
    void writeSomeUserPresets()
    {
        struct Sound
        {
            const char* file;
            std::function<void (PluginProcessor&)> dial;
        };
        const Sound sounds[] = {
            { "Glass Bloom", [] (PluginProcessor& p)
              { setParameter (p, "feedback_amount", 0.9f); setParameter (p, "wander", 0.8f); } },
            { "Slow Octave", [] (PluginProcessor& p)
              { dialInASound (p); } },
            { "Live/Stage Lead", [] (PluginProcessor& p)
              { setParameter (p, "harmonic_mode", 3.0f); } },
        };
        const auto folder = plugin::userPresetFolder();
        for (const auto& sound : sounds)
        {
            PluginProcessor processor;
            sound.dial (processor);
            const auto file = folder.getChildFile (juce::String (sound.file) + ".vstpreset");
            const auto bytes = plugin::presetFileOf (processor, file.getFileNameWithoutExtension());
            ASSERT_TRUE (presets::writeFileAtomically (plugin::toPath (file), bytes).ok);
            if (file.getFileName().startsWith ("Glass"))
            {
                ASSERT_TRUE (folder.getChildFile ("Old Take.vstpreset").replaceWithData (bytes.data(), bytes.size() / 2));
            }
        }
    }

    class HostedEditor : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                GTEST_SKIP() << "needs a display (the test script starts Xvfb)";
            home.emplace();
            ASSERT_TRUE (home->isReady());
        }

        void TearDown() override
        {
            home.reset();
        }

        std::optional<test::TemporaryHome> home;
    };
} // namespace

TEST_P (HostedEditor, OpensItsOwnPanelInARealWindow)
{
    const bool advanced = GetParam();
    ui::writeAdvancedMode (advanced); // the plug-in in this process reads the same per-user file

    juce::String error;
    auto instance = loadVst3 (vst3Bundle, 44100.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 406);

    editor->setTopLeftPosition (20, 20);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // The plug-in's view is mapped and painted asynchronously: wait (bounded) until the panel
    // is on screen rather than for a fixed time.
    const auto screenArea = editor->getScreenBounds();
    juce::Image shot;
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        pumpMessages (100);
        shot = grabScreen (screenArea);
        if (shot.isValid() && distinctColours (shot) > 200 && shot.getPixelAt (450, 200).getBrightness() > 0.5f)
            break;
    }
    ASSERT_TRUE (shot.isValid());
    save (shot, advanced ? "hosted-editor-advanced.png" : "hosted-editor-normal.png");
    EXPECT_GT (distinctColours (shot), 200) << "the brushed-metal panel is on screen";

    if (! advanced)
    {
        // The preset selector sits in the middle of the header; a click opens the list of the
        // programs below it, in the panel's menu colours (0xff2b2a26) over the bright metal. The
        // point lies right of the item texts, on the menu's own background.
        const auto belowSelector = juce::Point<int> (540, 100);
        const auto menuColour = juce::Colour (0xff2b2a26);
        const auto isMenuColour = [menuColour] (juce::Colour c)
        {
            return std::abs (c.getRed() - menuColour.getRed()) <= 3 && std::abs (c.getGreen() - menuColour.getGreen()) <= 3
                   && std::abs (c.getBlue() - menuColour.getBlue()) <= 3;
        };
        // The ▶ button beside the plate steps through the five programs and then the player's
        // presets (the cut file skipped): seven steps from the defaults reach Slow Octave.
        writeSomeUserPresets();
        for (int stepNumber = 0; stepNumber < 7; ++stepNumber)
        {
            clickAt (screenArea.getPosition() + nextPresetButton);
            pumpMessages (150);
        }
        PluginProcessor slowOctave;
        dialInASound (slowOctave);
        int compared = 0;
        for (auto* parameter : instance->getParameters())
            for (auto* expected : slowOctave.getParameters())
                if (parameter->getName (64) == expected->getName (64))
                {
                    ++compared;
                    EXPECT_NEAR (parameter->getValue(), expected->getValue(), 1e-4f) << parameter->getName (64).toStdString() << " after seven steps";
                }
        EXPECT_EQ (compared, 11) << "every parameter of the hosted plug-in was compared";

        // The menu lists the player's presets after the programs, read from the folder as it
        // opens, the one loaded ticked.
        const auto belowPrograms = juce::Point<int> (belowSelector.x, 47 + 8 * menuItemHeight);
        clickAt (screenArea.getPosition() + juce::Point<int> (450, 36));
        juce::Image presets;
        // The menu window fades in: wait (bounded) until it is fully there, not merely dark.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            pumpMessages (100);
            presets = grabScreen (screenArea);
            if (isMenuColour (presets.getPixelAt (belowSelector.x, belowSelector.y)))
                break;
        }
        save (presets, "hosted-editor-presets.png");
        EXPECT_TRUE (isMenuColour (presets.getPixelAt (belowPrograms.x, belowPrograms.y)))
            << "the menu goes on below the five programs: the player's presets and the actions";
        const auto menuBackground = presets.getPixelAt (belowSelector.x, belowSelector.y);
        EXPECT_LT (menuBackground.getBrightness(), 0.3f) << "the list of presets opens under the selector";
        EXPECT_NEAR (menuBackground.getRed(), 0x2b, 3) << "in the panel's menu colour";
        EXPECT_NEAR (menuBackground.getGreen(), 0x2a, 3) << "in the panel's menu colour";
        EXPECT_NEAR (menuBackground.getBlue(), 0x26, 3) << "in the panel's menu colour";
        juce::PopupMenu::dismissAllActiveMenus();
        for (int attempt = 0; attempt < 50 && grabScreen (screenArea).getPixelAt (belowSelector.x, belowSelector.y).getBrightness() < 0.3f; ++attempt)
            pumpMessages (100);

        // The version label sits at the right end of the header; a click opens the About panel.
        clickAt (screenArea.getPosition() + juce::Point<int> (872, 36));
        juce::Image about;
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            pumpMessages (100);
            about = grabScreen (screenArea);
            if (about.getPixelAt (450, 200).getBrightness() < shot.getPixelAt (450, 200).getBrightness())
                break;
        }
        save (about, "hosted-editor-about.png");
        // The card's centre is darker than the bright metal behind it.
        EXPECT_LT (about.getPixelAt (450, 200).getBrightness(), shot.getPixelAt (450, 200).getBrightness())
            << "the About card covers the panel";

        // A click beside the card closes it; then Save As from the menu asks for a name over
        // the panel, which darkens around its card.
        const auto besideCards = juce::Point<int> (100, 370);
        clickAt (screenArea.getPosition() + besideCards);
        for (int attempt = 0; attempt < 50 && grabScreen (screenArea).getPixelAt (besideCards.x, besideCards.y).getBrightness() < 0.5f; ++attempt)
            pumpMessages (100);
        // A busy machine may drop a click on a menu that is still opening: open it and choose
        // again until the dialog shows.
        juce::Image saving;
        bool dialogShown = false;
        for (int tryNo = 0; tryNo < 3 && ! dialogShown; ++tryNo)
        {
            if (! isMenuColour (grabScreen (screenArea).getPixelAt (belowSelector.x, belowSelector.y)))
            {
                clickAt (screenArea.getPosition() + juce::Point<int> (450, 36));
                for (int attempt = 0; attempt < 50 && ! isMenuColour (grabScreen (screenArea).getPixelAt (belowSelector.x, belowSelector.y)); ++attempt)
                    pumpMessages (100);
            }
            // A menu follows the pointer with a timer: rest on the item before pressing it.
            movePointerTo (screenArea.getPosition() + saveAsItem);
            pumpMessages (300 * (tryNo + 1));
            clickAt (screenArea.getPosition() + saveAsItem);
            for (int attempt = 0; attempt < 50 && ! dialogShown; ++attempt)
            {
                pumpMessages (100);
                saving = grabScreen (screenArea);
                dialogShown = saving.getPixelAt (besideCards.x, besideCards.y).getBrightness() < 0.3f;
            }
        }
        // The menu fades out behind the dialog: photograph it once the screen holds still.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            pumpMessages (100);
            const auto again = grabScreen (screenArea);
            if (samePixels (again, saving))
                break;
            saving = again;
        }
        save (saving, "hosted-editor-save.png");
        EXPECT_LT (saving.getPixelAt (besideCards.x, besideCards.y).getBrightness(), 0.3f) << "the name dialog covers the panel";

        // A name typed in the dialog, and Return saves it into the preset folder.
        // Embedded in the framework's own host, the plug-in's window takes the keyboard from the
        // host's only at a click: the player clicks into the field, whose text is then typed after.
        clickAt (screenArea.getPosition() + nameField);
        pumpMessages (500);
        typeInto ("Sunday", true);
        const auto saved = plugin::userPresetFolder().getChildFile ("Slow OctaveSunday.vstpreset");
        for (int attempt = 0; attempt < 50 && ! saved.existsAsFile(); ++attempt)
            pumpMessages (100);
        EXPECT_TRUE (saved.existsAsFile()) << "a name typed in the plug-in's own window is saved";

        // Save As again: the editor closes below with the dialog still open, as a host may close it.
        clickAt (screenArea.getPosition() + juce::Point<int> (450, 36));
        for (int attempt = 0; attempt < 50 && ! isMenuColour (grabScreen (screenArea).getPixelAt (belowSelector.x, belowSelector.y)); ++attempt)
            pumpMessages (100);
        movePointerTo (screenArea.getPosition() + saveAsItem);
        pumpMessages (300);
        clickAt (screenArea.getPosition() + saveAsItem);
        pumpMessages (300);
    }

    editor->removeFromDesktop();
    editor.reset();
    instance.reset();
}

INSTANTIATE_TEST_SUITE_P (Modes, HostedEditor, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& paramInfo)
                          { return paramInfo.param ? "Advanced" : "Normal"; });

} // namespace squalion::test
