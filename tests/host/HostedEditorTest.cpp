#include "support/MessagePump.h"
#include "support/PluginHosting.h"
#include "support/TemporaryHome.h"
#include "ui/EditorSettings.h"

#include <gtest/gtest.h>

#include <optional>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

// The built VST3's own editor, opened by the framework's VST3 host in a real window on the
// test display, photographed from the X server.

namespace squalion::test
{
namespace
{
    const juce::File vst3Bundle { SQUALION_TEST_VST3_BUNDLE };
    const juce::File artefacts { SQUALION_TEST_ARTEFACTS_DIR };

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

    /** Presses and releases the left button at a screen position, as the X server would deliver it. */
    void clickAt (juce::Point<int> screen)
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const Window root = DefaultRootWindow (display);
        XWarpPointer (display, None, root, 0, 0, 0, 0, screen.x, screen.y);
        XSync (display, False);

        Window child = root, deepest = root;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        // Find the innermost window under the pointer: the plug-in's own view.
        while (child != None)
        {
            deepest = child;
            Window rootReturn;
            XQueryPointer (display, deepest, &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask);
        }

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

    /** How many different colours a picture holds: artwork has many, an empty window few. */
    int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return static_cast<int> (colours.size());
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
    }

    editor->removeFromDesktop();
    editor.reset();
    instance.reset();
}

INSTANTIATE_TEST_SUITE_P (Modes, HostedEditor, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& paramInfo)
                          { return paramInfo.param ? "Advanced" : "Normal"; });

} // namespace squalion::test
