// squalion_app_check: starts the Standalone application the way a person does and watches it
// from the X server, as a person would see it: its window must come up with the panel painted,
// the no-audio-device message must (or must not) appear, and when its window is closed the
// application must end by itself, cleanly, within a bounded time. It runs the Linux
// application, and the Windows one under Wine (whose windows are X windows too).
//
//   squalion_app_check [--screenshots DIR] [--message yes|no] [--timeout SECONDS]
//                      [--settings FILE] [--end close|sigterm|sigint] -- COMMAND [ARGUMENT...]
//
// --end: how it is asked to quit: its window closed (default), or SIGTERM or SIGINT (Ctrl-C)
// sent to it (Linux).
//
// It also checks that the application starts with its input muted: the framework's notice
// bar ("Audio input is muted ...") lies above the panel.
//
// Each check prints "ok   ..." or "FAIL ..."; the exit status is the number of failed checks.
// Screenshots: DIR/window.png (the application's window), DIR/message.png and
// DIR/window-with-message.png (both, as they first appear).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr const char* mainTitle = "Squalion";
constexpr const char* messageTitle = "Squalion: no audio device";

// The panel: 900 × 406 at the bottom of the window. A patch of open brushed metal below the
// knobs (clear of every control in both layouts) must be light metal, not a dark fill.
constexpr int panelWidth = 900, panelHeight = 406;
constexpr int patchX = 470, patchY = 320, patchW = 50, patchH = 60;
constexpr double metalBrightness = 0.55;
// The notice bar above the panel is light goldenrod yellow (250, 250, 210).
constexpr int noticeRed = 250, noticeGreen = 250, noticeBlue = 210, noticeTolerance = 12;

int failures = 0;

// Windows come and go while they are watched; an X error about one that has just gone is no
// reason to stop (Xlib's default handler would end the program and orphan the application).
int ignoreXError (Display*, XErrorEvent*) { return 0; }

void check (bool passed, const std::string& what)
{
    std::cout << (passed ? "ok   " : "FAIL ") << what << std::endl;
    failures += passed ? 0 : 1;
}

double now()
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

struct Rgb
{
    std::vector<std::uint8_t> pixels; // r, g, b per pixel
    int width = 0, height = 0;

    double brightness (int x, int y) const
    {
        const auto* p = &pixels[static_cast<size_t> ((y * width + x) * 3)];
        return (p[0] + p[1] + p[2]) / (3.0 * 255.0);
    }
};

class XScreen
{
public:
    XScreen() : display (XOpenDisplay (nullptr))
    {
        // A window manager makes these atoms; the framework looks them up only if they exist,
        // and without them its windows would not take part in the close protocol.
        if (display != nullptr)
            for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
                XInternAtom (display, atom, False);
    }
    ~XScreen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    /** The window's title: _NET_WM_NAME, else WM_NAME, whatever their encoding (the titles
        looked for are plain ASCII). */
    std::string nameOf (Window w) const
    {
        for (const char* property : { "_NET_WM_NAME", "WM_NAME" })
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::string name;
            if (XGetWindowProperty (display, w, XInternAtom (display, property, False), 0, 1024, False, AnyPropertyType,
                                    &type, &format, &count, &after, &data)
                    == Success
                && data != nullptr && format == 8)
                name.assign (reinterpret_cast<char*> (data), count);
            if (data != nullptr)
                XFree (data);
            if (! name.empty())
                return name;
        }
        return {};
    }

    /** The viewable top-level window with this exact title (children of the root and their
        children: a window manager, when there is one, reparents). */
    std::optional<Window> find (const std::string& title) const
    {
        XSync (display, False);
        return search (DefaultRootWindow (display), title, 2);
    }

    /** The window's area of the screen, as the X server shows it. */
    std::optional<Rgb> grab (Window w) const
    {
        XWindowAttributes attributes {};
        if (! XGetWindowAttributes (display, w, &attributes) || attributes.map_state != IsViewable)
            return std::nullopt;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        const int screenW = DisplayWidth (display, DefaultScreen (display)), screenH = DisplayHeight (display, DefaultScreen (display));
        const int left = std::max (x, 0), top = std::max (y, 0);
        const int width = std::min (x + attributes.width, screenW) - left, height = std::min (y + attributes.height, screenH) - top;
        if (width <= 0 || height <= 0)
            return std::nullopt;
        XImage* image = XGetImage (display, DefaultRootWindow (display), left, top, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return std::nullopt;
        Rgb rgb;
        rgb.width = width;
        rgb.height = height;
        rgb.pixels.resize (static_cast<size_t> (width * height * 3));
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
            {
                const auto pixel = XGetPixel (image, px, py);
                auto* out = &rgb.pixels[static_cast<size_t> ((py * width + px) * 3)];
                out[0] = static_cast<std::uint8_t> ((pixel >> 16) & 0xff);
                out[1] = static_cast<std::uint8_t> ((pixel >> 8) & 0xff);
                out[2] = static_cast<std::uint8_t> (pixel & 0xff);
            }
        XDestroyImage (image);
        return rgb;
    }

    /** The window's position on the screen and its size: x, y, width, height. */
    std::optional<std::array<int, 4>> placeOf (Window w) const
    {
        XWindowAttributes attributes {};
        if (! XGetWindowAttributes (display, w, &attributes))
            return std::nullopt;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return std::array<int, 4> { x, y, attributes.width, attributes.height };
    }

    /** What a window manager's close box sends: WM_DELETE_WINDOW. */
    void askToClose (Window w) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, w, False, NoEventMask, &event);
        XFlush (display);
    }

private:
    std::optional<Window> search (Window parent, const std::string& title, int depth) const
    {
        Window root = None, ignored = None, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (display, parent, &root, &ignored, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = count; i-- > 0 && ! found;) // topmost first
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable && nameOf (children[i]) == title)
                found = children[i];
            else if (depth > 1)
                found = search (children[i], title, depth - 1);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    Display* display;
};

void appendChunk (std::string& png, const char* type, const std::string& data)
{
    const auto length = static_cast<std::uint32_t> (data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back (static_cast<char> ((length >> shift) & 0xff));
    std::string body = std::string (type, 4) + data;
    png += body;
    const auto crc = crc32 (0, reinterpret_cast<const Bytef*> (body.data()), static_cast<uInt> (body.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back (static_cast<char> ((crc >> shift) & 0xff));
}

bool writePng (const Rgb& image, const std::string& path)
{
    std::string raw;
    for (int y = 0; y < image.height; ++y)
    {
        raw.push_back (0); // no filter
        raw.append (reinterpret_cast<const char*> (&image.pixels[static_cast<size_t> (y * image.width * 3)]), static_cast<size_t> (image.width * 3));
    }
    uLongf packedSize = compressBound (static_cast<uLong> (raw.size()));
    std::string packed (packedSize, '\0');
    if (compress2 (reinterpret_cast<Bytef*> (packed.data()), &packedSize, reinterpret_cast<const Bytef*> (raw.data()), static_cast<uLong> (raw.size()), 6) != Z_OK)
        return false;
    packed.resize (packedSize);

    std::string header;
    for (const int value : { image.width, image.height })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back (static_cast<char> ((value >> shift) & 0xff));
    header += std::string ("\x08\x02\x00\x00\x00", 5); // 8-bit RGB

    std::string png ("\x89PNG\r\n\x1a\n", 8);
    appendChunk (png, "IHDR", header);
    appendChunk (png, "IDAT", packed);
    appendChunk (png, "IEND", {});
    std::ofstream out (path, std::ios::binary);
    out << png;
    return static_cast<bool> (out);
}

/** Mean brightness of the metal patch, with the panel at the window's bottom centre. */
std::optional<double> panelBrightness (const Rgb& window)
{
    if (window.width < panelWidth || window.height < panelHeight)
        return std::nullopt;
    const int left = (window.width - panelWidth) / 2, top = window.height - panelHeight;
    double sum = 0.0;
    for (int y = patchY; y < patchY + patchH; ++y)
        for (int x = patchX; x < patchX + patchW; ++x)
            sum += window.brightness (left + x, top + y);
    return sum / (patchW * patchH);
}

/** True when the row just above the panel is the input-muted notice's yellow. */
bool showsMutedNotice (const Rgb& window)
{
    const int y = window.height - panelHeight - 15;
    if (y < 0)
        return false;
    int yellow = 0;
    for (int x = 0; x < window.width; ++x)
    {
        const auto* p = &window.pixels[static_cast<size_t> ((y * window.width + x) * 3)];
        yellow += std::abs (p[0] - noticeRed) <= noticeTolerance && std::abs (p[1] - noticeGreen) <= noticeTolerance
                          && std::abs (p[2] - noticeBlue) <= noticeTolerance
                      ? 1
                      : 0;
    }
    return yellow > window.width / 2;
}

/** The spread of brightness over the image: plain fills have none, text and controls some. */
double brightnessSpread (const Rgb& image)
{
    double low = 1.0, high = 0.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            low = std::min (low, image.brightness (x, y));
            high = std::max (high, image.brightness (x, y));
        }
    return high - low;
}

std::optional<int> exitStatus (pid_t pid, bool wait)
{
    int status = 0;
    const auto result = waitpid (pid, &status, wait ? 0 : WNOHANG);
    if (result == pid)
        return status;
    return std::nullopt;
}

std::string describe (int status)
{
    if (WIFEXITED (status))
        return "exit status " + std::to_string (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
        return "killed by signal " + std::to_string (WTERMSIG (status));
    return "status " + std::to_string (status);
}
} // namespace

int main (int argc, char** argv)
{
    std::string screenshots, message = "any", settings, end = "close";
    double timeout = 60.0;
    int first = 1;
    for (; first < argc; ++first)
    {
        const std::string option = argv[first];
        if (option == "--")
        {
            ++first;
            break;
        }
        if (first + 1 >= argc)
        {
            std::cerr << "squalion_app_check: " << option << " needs a value" << std::endl;
            return 100;
        }
        const std::string value = argv[++first];
        if (option == "--screenshots")
            screenshots = value;
        else if (option == "--message")
            message = value;
        else if (option == "--timeout")
            timeout = std::stod (value);
        else if (option == "--settings")
            settings = value;
        else if (option == "--end")
            end = value;
        else
        {
            std::cerr << "squalion_app_check: unknown option " << option << std::endl;
            return 100;
        }
    }
    if (first >= argc || (message != "yes" && message != "no" && message != "any") || (end != "close" && end != "sigterm" && end != "sigint"))
    {
        std::cerr << "usage: squalion_app_check [--screenshots DIR] [--message yes|no] [--timeout S] [--settings FILE] -- COMMAND..." << std::endl;
        return 100;
    }

    XSetErrorHandler (ignoreXError);
    XScreen screen;
    if (! screen.isOpen())
    {
        check (false, "an X display to watch the application on (DISPLAY)");
        return failures;
    }
    check (! screen.find (mainTitle), "no window titled \"Squalion\" before the start");

    const auto started = now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        setpgid (0, 0);
        execvp (argv[first], argv + first);
        std::perror ("squalion_app_check: cannot start the application");
        _exit (127);
    }
    setpgid (pid, pid);
    // Whatever happens to the checks, nothing of the application outlives them.
    struct GroupKiller
    {
        pid_t group;
        ~GroupKiller() { kill (-group, SIGKILL); }
    } groupKiller { pid };
    const auto killAll = [pid]
    {
        kill (-pid, SIGKILL);
        exitStatus (pid, true);
    };

    // The window, painted.
    std::optional<Window> window;
    std::optional<Rgb> picture;
    std::optional<double> brightness;
    std::optional<int> early;
    while (now() - started < timeout)
    {
        if ((early = exitStatus (pid, false)))
            break;
        window = screen.find (mainTitle);
        if (window && (picture = screen.grab (*window)) && (brightness = panelBrightness (*picture)) && *brightness > metalBrightness)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    const auto shown = now() - started;
    if (early)
    {
        check (false, "the application keeps running after its start (it ended: " + describe (*early) + ")");
        return failures;
    }
    check (window.has_value(), "a window titled \"Squalion\" opens (after " + std::to_string (shown) + " s)");
    if (picture)
        check (picture->width >= panelWidth && picture->height >= panelHeight,
               "the window holds the 900 x 406 panel (window " + std::to_string (picture->width) + " x " + std::to_string (picture->height) + ")");
    check (brightness && *brightness > metalBrightness,
           "the panel is painted: brushed metal below the knobs (mean brightness " + (brightness ? std::to_string (*brightness) : std::string ("none")) + ")");
    check (picture && showsMutedNotice (*picture), "it starts with its input muted: the notice bar above the panel");

    // The message about the audio device. It is closed as a person closes it, which must leave
    // the application running, and the window is photographed again without it.
    if (message == "yes")
    {
        std::optional<Window> note;
        std::optional<Rgb> notePicture;
        while (now() - started < timeout && ! (note = screen.find (messageTitle)))
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
        for (int attempt = 0; note && attempt < 25 && ! (notePicture && brightnessSpread (*notePicture) > 0.5); ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            notePicture = screen.grab (*note);
        }
        check (note.has_value(), "without an audio device it shows the window \"" + std::string (messageTitle) + "\"");
        check (notePicture && brightnessSpread (*notePicture) > 0.5, "the message is painted (text on its background)");
        if (! screenshots.empty())
        {
            if (notePicture)
                check (writePng (*notePicture, screenshots + "/message.png"), "screenshot " + screenshots + "/message.png");
            if (window && (picture = screen.grab (*window)))
                check (writePng (*picture, screenshots + "/window-with-message.png"), "screenshot " + screenshots + "/window-with-message.png");
        }
        if (note)
        {
            const auto notePlace = screen.placeOf (*note);
            const auto mainPlace = window ? screen.placeOf (*window) : std::nullopt;
            screen.askToClose (*note);
            const auto closing = now();
            while (now() - closing < 10.0 && screen.find (messageTitle))
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            check (! screen.find (messageTitle), "the message closes when asked");
            check (! exitStatus (pid, false) && screen.find (mainTitle), "closing the message leaves the application running");
            // Where the message was, the window must show its panel again: the message's dark
            // face is gone once the middle of its place is as light as the panel there.
            const auto middleBrightness = [&] (const Rgb& image)
            {
                const int cx = (*notePlace)[0] + (*notePlace)[2] / 2 - (*mainPlace)[0], cy = (*notePlace)[1] + (*notePlace)[3] / 2 - (*mainPlace)[1];
                double sum = 0.0;
                int count = 0;
                for (int y = std::max (cy - 20, 0); y < std::min (cy + 20, image.height); ++y)
                    for (int x = std::max (cx - 20, 0); x < std::min (cx + 20, image.width); ++x, ++count)
                        sum += image.brightness (x, y);
                return count > 0 ? sum / count : 0.0;
            };
            bool repainted = false;
            for (int attempt = 0; attempt < 50 && window && notePlace && mainPlace && ! repainted; ++attempt)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                picture = screen.grab (*window);
                repainted = picture && middleBrightness (*picture) > 0.45;
            }
            check (repainted, "the panel is painted again where the message was");
        }
    }
    else if (message == "no")
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        check (! screen.find (messageTitle), "with an audio device it shows no message about one");
    }
    if (picture && ! screenshots.empty())
        check (writePng (*picture, screenshots + "/window.png"), "screenshot " + screenshots + "/window.png");

    // Closed as a person closes it (or ended by the system); it must end by itself.
    if (end == "sigterm")
        kill (pid, SIGTERM);
    else if (end == "sigint")
        kill (pid, SIGINT);
    else if (window)
        screen.askToClose (*window);
    const std::string how = end == "close" ? "its window is closed" : end == "sigterm" ? "it gets SIGTERM"
                                                                                       : "it gets SIGINT (Ctrl-C)";
    std::optional<int> status;
    const auto closing = now();
    while (now() - closing < 30.0 && ! (status = exitStatus (pid, false)))
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    if (! status)
    {
        check (false, "it ends within 30 s after " + how + " (it hung: killed)");
        killAll();
        return failures;
    }
    check (WIFEXITED (*status) && WEXITSTATUS (*status) == 0,
           "it ends cleanly when " + how + " (" + describe (*status) + ", after " + std::to_string (now() - closing) + " s)");
    kill (-pid, SIGKILL); // anything it left behind in its group
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    check (! screen.find (mainTitle) && ! screen.find (messageTitle), "no window of it is left");

    if (! settings.empty())
    {
        std::ifstream file (settings);
        const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        check (text.find ("filterState") != std::string::npos, "its settings file holds the state for the next start (" + settings + ")");
    }
    return failures;
}
