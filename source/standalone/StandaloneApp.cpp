// The Standalone application: the framework's plug-in window, with its audio and MIDI settings
// and its own settings file, plus what a player needs from an application of its own: the
// audio device chosen is written down as soon as it is chosen, the state is kept however the
// application is ended, and a missing audio device is said plainly instead of leaving a
// silent window.

#include "NoAudioDeviceMessage.h"

#include <juce_audio_devices/juce_audio_devices.h>
// The module header brings juce::createPluginFilterOfType, through which the framework's
// window below creates the processor from createPluginFilter(); JUCE 7 keeps that header in
// utility/, JUCE 8 in detail/, so it is never named here.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace squalion::standalone
{

namespace
{
#if JUCE_LINUX || JUCE_BSD
    // A termination request (the session ending, `kill`, the terminal closing) is answered as
    // a quit, so that the state is kept; the framework answers Ctrl-C so already.
    volatile std::sig_atomic_t terminationRequested = 0;

    extern "C" void requestTermination (int) { terminationRequested = 1; }

    constexpr int terminationPollMs = 200;
#endif

#if JUCE_LINUX || JUCE_BSD
    bool isEmpty (const char* text) { return text == nullptr || *text == '\0'; }

    /** Why the application cannot show a window here, or an empty text when it can. The
        framework opens the X display that DISPLAY names (":0.0" without it, which an XWayland
        desktop serves) and stops with a crash when there is none; the same display is opened
        and closed here first, through the X library the framework loads too. */
    juce::String whyNoDisplay()
    {
        const char* display = std::getenv ("DISPLAY");
        if (isEmpty (display) && isEmpty (std::getenv ("WAYLAND_DISPLAY")))
            return "neither DISPLAY nor WAYLAND_DISPLAY is set";

        const juce::String name = isEmpty (display) ? ":0.0" : display;
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return "the X library (libX11.so.6) is not installed";

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        juce::String why;
        if (openDisplay == nullptr || closeDisplay == nullptr)
            why = "the X library (libX11.so.6) cannot open displays";
        else if (void* connection = openDisplay (name.toRawUTF8()))
            closeDisplay (connection);
        else
            why = "the X display \"" + name + "\" cannot be opened";
        dlclose (x11);
        return why;
    }
#endif

    /** Wine (Windows programs on Linux) draws the window's drop shadow as four windows of
        their own and takes seconds to close each one: there the window goes without it. */
    bool runsUnderWine()
    {
#if JUCE_WINDOWS
        if (auto* ntdll = GetModuleHandleW (L"ntdll.dll"))
            return GetProcAddress (ntdll, "wine_get_version") != nullptr;
#endif
        return false;
    }

    /** The message's own window: its close box closes the message, never the application. */
    class MessageWindow final : public juce::DocumentWindow
    {
    public:
        MessageWindow (std::unique_ptr<NoAudioDeviceMessage> message, std::function<void()> closed)
            : DocumentWindow (NoAudioDeviceMessage::windowTitle,
                              juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::closeButton),
              onClosed (std::move (closed))
        {
            setUsingNativeTitleBar (true);
            setContentOwned (message.release(), true);
            setResizable (false, false);
        }

        void closeButtonPressed() override { onClosed(); }

    private:
        std::function<void()> onClosed;
    };
} // namespace

class StandaloneApp final : public juce::JUCEApplication,
                            private juce::ChangeListener,
                            private juce::Timer
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_WINDOWS
        // %APPDATA%\KORVANE, beside the panel's own settings file.
        options.applicationName = "Squalion Standalone";
        options.folderName = "KORVANE";
#else
        // ~/.config/Squalion.settings, where earlier versions kept it.
        options.applicationName = "Squalion";
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Answered before any window: they work without a display too.
        const auto arguments = getCommandLineParameterArray();
        if (arguments.contains ("--help") || arguments.contains ("-h"))
        {
            std::fputs (helpText().toRawUTF8(), stdout);
            std::fflush (stdout);
            quit();
            return;
        }
        if (arguments.contains ("--version"))
        {
            std::printf ("%s %s\n", JucePlugin_Name, JucePlugin_VersionString);
            std::fflush (stdout);
            quit();
            return;
        }

#if JUCE_LINUX || JUCE_BSD
        if (const auto why = whyNoDisplay(); why.isNotEmpty())
        {
            std::fprintf (stderr, "%s needs a graphical session: %s.\n", JucePlugin_Name, why.toRawUTF8());
            std::fflush (stderr);
            setApplicationReturnValue (1);
            quit();
            return;
        }
#endif

        // The framework's window opens the audio device the settings name (or the system's
        // default), restores the last state and mutes the input until the player unmutes it.
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false);
        if (runsUnderWine())
            mainWindow->setDropShadowEnabled (false);
        mainWindow->setVisible (true);

        deviceManager().addChangeListener (this);
        deviceChanged();

#if JUCE_LINUX || JUCE_BSD
        std::signal (SIGTERM, requestTermination);
        std::signal (SIGHUP, requestTermination);
        startTimer (terminationPollMs);
#endif
    }

    void shutdown() override
    {
        stopTimer();
        if (mainWindow != nullptr)
        {
            deviceManager().removeChangeListener (this);
            // Also when the application ends without its close button (Ctrl-C, the system).
            mainWindow->pluginHolder->savePluginState();
        }
        messageWindow = nullptr;
        mainWindow = nullptr; // writes the audio device state
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    static juce::String helpText()
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
        return "Usage: " + program + " [--help | --version]\n"
               "Squalion, guitar feedback emulation: the plug-in in a window of its own, playing from an\n"
               "audio input to an audio output (choose the device with the Options button). It needs a\n"
               "graphical session.\n"
               "  --help     this text\n"
               "  --version  the version\n";
    }

    void timerCallback() override
    {
#if JUCE_LINUX || JUCE_BSD
        if (terminationRequested != 0)
        {
            terminationRequested = 0;
            systemRequestedQuit();
        }
#endif
    }

    juce::AudioDeviceManager& deviceManager() { return mainWindow->getDeviceManager(); }

    /** A device opened, closed, failed or was chosen in the settings. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override { deviceChanged(); }

    void deviceChanged()
    {
        // The device chosen is kept at once, not only at a tidy exit.
        mainWindow->pluginHolder->saveAudioDeviceState();
        appProperties.saveIfNeeded();

        const bool hasDevice = deviceManager().getCurrentAudioDevice() != nullptr;
        if (hasDevice)
            messageWindow = nullptr;
        else if (! hadNoDevice)
            showNoDeviceMessage(); // once per loss: closing it is the player's answer
        hadNoDevice = ! hasDevice;
    }

    void showNoDeviceMessage()
    {
        auto message = std::make_unique<NoAudioDeviceMessage>();
        message->onOpenSettings = [this]
        { mainWindow->pluginHolder->showAudioSettingsDialog(); };
        message->onClose = [this]
        { closeMessageLater(); };

        messageWindow = std::make_unique<MessageWindow> (std::move (message), [this]
                                                         { closeMessageLater(); });
        messageWindow->centreAroundComponent (mainWindow.get(), messageWindow->getWidth(), messageWindow->getHeight());
        messageWindow->setVisible (true);
        messageWindow->toFront (true);
    }

    /** The message asks to be closed from inside its own button's callback. */
    void closeMessageLater()
    {
        juce::MessageManager::callAsync ([]
                                         {
            if (auto* app = dynamic_cast<StandaloneApp*> (JUCEApplicationBase::getInstance()))
            {
                app->messageWindow = nullptr;
                // The window below is painted again at once: without a compositor it depends on
                // the server's expose notice, which does not always arrive (seen under Xvfb).
                if (app->mainWindow != nullptr)
                    app->mainWindow->repaint();
            } });
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<MessageWindow> messageWindow;
    bool hadNoDevice = false;
};

} // namespace squalion::standalone

START_JUCE_APPLICATION (squalion::standalone::StandaloneApp)
