// A VST3 host that is a GTK 2 program, as Ardour is: GDK's X error handler stays in place, and it
// ends the process on any X error outside GDK's own traps, on any display, the plug-in's own
// connection to the X server included. A plug-in whose X requests fail (on a window its helper
// owned, say) ends this host as it ends such a DAW, with every unsaved edit.
//
// It opens the plug-in's view in a window and runs the steps given on its command line, in order,
// on its GUI thread, while it measures how long that thread is ever held up:
//
//   KestruneGtkTestHost BUNDLE STEP...
//
//   page            wait until the view shows the page (at most 90 s)
//   stopped         wait until the view shows that the page stopped, not the page (at most 90 s)
//   kill-helper     SIGKILL the browser's helper process
//   kill-web        SIGKILL WebKit's web process
//   stop-helper     SIGSTOP the helper, as a helper that hangs
//   hide, show      hide or show the window, keeping the view in it (Ardour closes a plug-in's
//                   window so)
//   resize          ask the view for another size, and back
//   focus           click into the page, which takes the keyboard focus into it
//   unfocus         give the keyboard focus to another window
//   close, open     remove and release the view, and make and attach a new one
//   wait:MS         run for MS milliseconds
//
// Each step is reported on a line of its own; at the end, "longest GUI stall: N ms (STEP);
// longest hold: N ms (STEP)" (see StallMonitor).
// With KESTRUNE_GTK_HOST_IGNORE_X_ERRORS=1 X errors are ignored instead, so that how long a
// plug-in that causes them holds the GUI thread can be measured too.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ProcessTree.h"

namespace
{
using namespace Steinberg;

bool sameId (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

[[noreturn]] void fail (const std::string& why, int status = 2)
{
    std::fprintf (stderr, "kestrune-gtk-host: %s\n", why.c_str());
    std::exit (status);
}

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

//==============================================================================
// The plug-in's file descriptors and timers, run by the GLib main loop, as a GTK host runs them.
class RunLoop final : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        auto* channel = g_io_channel_unix_new (fd);
        auto* watch = new Watch { this, handler, fd, 0 };
        watch->source = g_io_add_watch_full (channel, G_PRIORITY_DEFAULT, (GIOCondition) (G_IO_IN | G_IO_HUP | G_IO_ERR),
                                             onDescriptor, watch, [] (gpointer w) { delete static_cast<Watch*> (w); });
        g_io_channel_unref (channel);
        watches.emplace (watch->source, handler);
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        removeAll (watches, handler);
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        auto* timer = new Timer { this, handler, 0 };
        timer->source = g_timeout_add_full (G_PRIORITY_DEFAULT, (guint) milliseconds, onTimer, timer,
                                            [] (gpointer t) { delete static_cast<Timer*> (t); });
        timers.emplace (timer->source, handler);
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        removeAll (timers, handler);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameId (iid, Linux::IRunLoop_iid) || sameId (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Watch
    {
        RunLoop* loop;
        Linux::IEventHandler* handler;
        int fd;
        guint source;
    };

    struct Timer
    {
        RunLoop* loop;
        Linux::ITimerHandler* handler;
        guint source;
    };

    template <typename Handler>
    static void removeAll (std::multimap<guint, Handler*>& sources, Handler* handler)
    {
        for (auto i = sources.begin(); i != sources.end();)
        {
            if (i->second == handler)
            {
                g_source_remove (i->first);
                i = sources.erase (i);
            }
            else
            {
                ++i;
            }
        }
    }

    static gboolean onDescriptor (GIOChannel*, GIOCondition, gpointer data)
    {
        auto* watch = static_cast<Watch*> (data);
        watch->handler->onFDIsSet (watch->fd);
        return G_SOURCE_CONTINUE;
    }

    static gboolean onTimer (gpointer data)
    {
        auto* timer = static_cast<Timer*> (data);
        timer->handler->onTimer();
        return G_SOURCE_CONTINUE;
    }

    std::multimap<guint, Linux::IEventHandler*> watches;
    std::multimap<guint, Linux::ITimerHandler*> timers;
};

class HostApplication final : public Vst::IHostApplication
{
public:
    explicit HostApplication (RunLoop& loopIn) : loop (loopIn) {}

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Kestrune GTK test host";
        size_t i = 0;

        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar) text[i];

        name[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameId (iid, Vst::IHostApplication_iid) || sameId (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        return loop.queryInterface (iid, object);
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    RunLoop& loop;
};

//==============================================================================
// How long the GUI thread is ever held up: a timer asks to run every few milliseconds, and the
// longest gap between two of its runs, less its period, is the longest stall. Part of a stall may
// be work (the plug-in's own, on the GUI thread) or waiting for a processor on a loaded machine;
// the rest, the time the thread slept in a call that did not return, is time it was held by
// something it waited for (a helper process, say). The kernel's account of the thread's time on
// and waiting for a processor tells the two apart.
class StallMonitor
{
public:
    StallMonitor() { g_timeout_add (period, onTick, this); }

    void setStep (const std::string& name)
    {
        step = name;
        inStep = {};
    }

    struct Longest
    {
        double stallMs = 0.0, heldMs = 0.0;
        std::string stallStep = "none", heldStep = "none";
    };

    const Longest& longest() const { return overall; }
    const Longest& longestInStep() const { return inStep; }

private:
    static constexpr guint period = 5;

    struct Moment
    {
        double wallMs = 0.0, runningMs = 0.0, runnableMs = 0.0;
    };

    // Time on a processor or waiting for one.
    static double busyBetween (const Moment& from, const Moment& to)
    {
        return (to.runningMs - from.runningMs) + (to.runnableMs - from.runnableMs);
    }

    static Moment now()
    {
        Moment moment;
        moment.wallMs = nowMs();

        if (auto* file = std::fopen ("/proc/thread-self/schedstat", "r"))
        {
            unsigned long long running = 0, runnable = 0;

            if (std::fscanf (file, "%llu %llu", &running, &runnable) == 2)
            {
                moment.runningMs = (double) running / 1.0e6;
                moment.runnableMs = (double) runnable / 1.0e6;
            }

            std::fclose (file);
        }

        return moment;
    }

    static void keepLongest (Longest& longest, double stall, double held, const std::string& step)
    {
        if (stall > longest.stallMs)
        {
            longest.stallMs = stall;
            longest.stallStep = step;
        }

        if (held > longest.heldMs)
        {
            longest.heldMs = held;
            longest.heldStep = step;
        }
    }

    static gboolean onTick (gpointer data)
    {
        auto& self = *static_cast<StallMonitor*> (data);
        const auto moment = now();

        if (self.last.wallMs > 0.0)
        {
            const auto stall = std::max (0.0, moment.wallMs - self.last.wallMs - period - self.ownWallMs);
            const auto busy = busyBetween (self.last, moment) - self.ownBusyMs;
            const auto held = std::max (0.0, stall - busy);
            keepLongest (self.overall, stall, held, self.step);
            keepLongest (self.inStep, stall, held, self.step);
        }

        self.last = moment;
        self.ownWallMs = self.ownBusyMs = 0.0;
        return G_SOURCE_CONTINUE;
    }

    Moment last;
    double ownWallMs = 0.0, ownBusyMs = 0.0;
    Longest overall, inStep;
    std::string step = "start";

public:
    // What this program does between ticks on its own account (reading the screen back, looking
    // at its processes) takes the GUI thread's time too, but is not the plug-in's: it is left out.
    class OwnWork
    {
    public:
        explicit OwnWork (StallMonitor& monitorIn) : monitor (monitorIn), start (now()) {}

        ~OwnWork()
        {
            const auto end = now();
            monitor.ownWallMs += end.wallMs - start.wallMs;
            monitor.ownBusyMs += busyBetween (start, end);
        }

    private:
        StallMonitor& monitor;
        const Moment start;
    };
};

//==============================================================================
class PlugFrame;

// The plug-in, its view, and the window that holds the view.
class Host
{
public:
    explicit Host (const std::string& bundle);
    ~Host();

    void openView();
    void closeView();

    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    IPlugView* view = nullptr;
    ViewRect viewSize {};

    void resizeArea (int width, int height) { gtk_widget_set_size_request (area, width, height); }

private:
    void loadModule (const std::string& bundle);

    RunLoop runLoop;
    HostApplication application { runLoop };
    std::unique_ptr<PlugFrame> frame;
    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

class PlugFrame final : public IPlugFrame
{
public:
    PlugFrame (Host& hostIn, RunLoop& loopIn) : host (hostIn), loop (loopIn) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        host.resizeArea (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameId (iid, IPlugFrame_iid) || sameId (iid, FUnknown_iid))
        {
            *object = this;
            return kResultOk;
        }

        return loop.queryInterface (iid, object);
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    Host& host;
    RunLoop& loop;
};

template <typename Interface>
Interface* queried (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    return object != nullptr && object->queryInterface (iid, &result) == kResultOk ? static_cast<Interface*> (result) : nullptr;
}

Host::Host (const std::string& bundle)
{
    frame = std::make_unique<PlugFrame> (*this, runLoop);
    loadModule (bundle);

    window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Kestrune");
    gtk_window_move (GTK_WINDOW (window), 0, 0);
    area = gtk_drawing_area_new();
    gtk_container_add (GTK_CONTAINER (window), area);
    gtk_widget_show_all (window);
    openView();
}

void Host::loadModule (const std::string& bundleGiven)
{
    char resolved[PATH_MAX];

    if (realpath (bundleGiven.c_str(), resolved) == nullptr)
        fail ("no bundle at " + bundleGiven);

    const std::string bundle (resolved);
    const auto name = bundle.substr (bundle.find_last_of ('/') + 1);
    const auto library_ = bundle + "/Contents/x86_64-linux/" + name.substr (0, name.rfind ('.')) + ".so";
    library = dlopen (library_.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (library == nullptr)
        fail ("cannot load " + library_ + ": " + dlerror());

    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));

    if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library) || (factory = getFactory()) == nullptr)
        fail ("the bundle's library is no VST3 module");

    if (auto* factory3 = queried<IPluginFactory3> (factory, IPluginFactory3_iid))
    {
        factory3->setHostContext (&application);
        factory3->release();
    }

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info {};
        factory->getClassInfo (i, &info);

        if (std::strcmp (info.category, kVstAudioEffectClass) == 0
            && factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) == kResultOk)
            break;
    }

    if (component == nullptr || component->initialize (&application) != kResultOk)
        fail ("the module has no audio component");

    TUID controllerId;

    if (component->getControllerClassId (controllerId) != kResultOk
        || factory->createInstance (controllerId, Vst::IEditController_iid, reinterpret_cast<void**> (&controller)) != kResultOk
        || controller->initialize (&application) != kResultOk)
        fail ("the module has no edit controller");

    componentPoint = queried<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    controllerPoint = queried<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

void Host::openView()
{
    view = controller->createView (Vst::ViewType::kEditor);

    if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        fail ("the plug-in has no X11 view");

    view->setFrame (frame.get());
    view->getSize (&viewSize);
    resizeArea (viewSize.getWidth(), viewSize.getHeight());
    gtk_widget_realize (area);

    const auto parent = (void*) GDK_WINDOW_XID (area->window);

    if (view->attached (parent, kPlatformTypeX11EmbedWindowID) != kResultOk)
        fail ("the view could not be attached");
}

void Host::closeView()
{
    if (view == nullptr)
        return;

    view->removed();
    view->setFrame (nullptr);
    view->release();
    view = nullptr;
}

Host::~Host()
{
    closeView();

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
    }

    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    factory->release();

    if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
        moduleExit();

    gtk_widget_destroy (window);
}

//==============================================================================
// The browser's processes under this host: the framework's helper, and WebKit's web process under
// it.
std::vector<processtree::Process> helperProcesses()
{
    std::vector<processtree::Process> helpers;

    for (const auto& child : processtree::descendantsOf (getpid()))
        if (processtree::isRunning (child) && processtree::commandLineOf (child.pid).find ("juce_gtkWebkitMain") != std::string::npos)
            helpers.push_back (child);

    return helpers;
}

processtree::Process helperProcess()
{
    const auto helpers = helperProcesses();
    return helpers.empty() ? processtree::Process {} : helpers.front();
}

processtree::Process webProcess()
{
    for (const auto& process : processtree::descendantsOf (getpid()))
        if (processtree::isRunning (process) && process.name.rfind ("WebKitWebProc", 0) == 0)
            return process;

    return {};
}

// What the view shows, read back from the screen: a page has no colour on nine tenths of it, the
// message that the page stopped is one line on a plain ground.
enum class Shown
{
    nothing,
    page,
    message
};

Shown whatTheViewShows (Host& host)
{
    if (host.view == nullptr || ! GTK_WIDGET_VISIBLE (host.window))
        return Shown::nothing;

    auto* display = GDK_WINDOW_XDISPLAY (host.area->window);
    gdk_error_trap_push();
    auto* image = XGetImage (display, GDK_WINDOW_XID (host.area->window), 0, 0, (unsigned) host.viewSize.getWidth(),
                             (unsigned) host.viewSize.getHeight(), AllPlanes, ZPixmap);
    gdk_flush();
    gdk_error_trap_pop();

    if (image == nullptr)
        return Shown::nothing;

    std::unordered_map<unsigned long, int> counts;
    int mostCommon = 0, colours = 0;

    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
        {
            auto& count = counts[XGetPixel (image, x, y)];
            colours += count == 0 ? 1 : 0;
            mostCommon = std::max (mostCommon, ++count);
        }

    const auto pixels = image->width * image->height;
    XDestroyImage (image);

    if (mostCommon < pixels * 9 / 10)
        return Shown::page;

    return colours > 2 ? Shown::message : Shown::nothing;
}

//==============================================================================
class StepRunner
{
public:
    StepRunner (Host& hostIn, std::vector<std::string> stepsIn) : host (hostIn), steps (std::move (stepsIn)) {}

    int run()
    {
        for (const auto& step : steps)
        {
            monitor.setStep (step);

            if (! runStep (step))
                return 3;

            std::printf ("step: %s (longest stall %.0f ms, held %.0f ms)\n", step.c_str(), monitor.longestInStep().stallMs,
                         monitor.longestInStep().heldMs);
            std::fflush (stdout);
        }

        // The last step's stall has had time to show.
        runFor (100);
        host.closeView();
        runFor (100);
        const auto& longest = monitor.longest();
        std::printf ("longest GUI stall: %.0f ms (%s); longest hold: %.0f ms (%s)\n", longest.stallMs, longest.stallStep.c_str(),
                     longest.heldMs, longest.heldStep.c_str());
        return 0;
    }

private:
    bool runStep (const std::string& step)
    {
        if (step == "page") return waitForThePage();
        if (step == "stopped") return waitFor (Shown::message, "that the page stopped");
        if (step == "kill-helper") return signalled (SIGKILL, "helper");
        if (step == "kill-web") return signalled (SIGKILL, "web process");
        if (step == "stop-helper") return signalled (SIGSTOP, "helper");
        if (step == "hide") { gtk_widget_hide (host.window); return runFor (50); }
        if (step == "show") { gtk_widget_show (host.window); return runFor (50); }
        if (step == "resize") return resize();
        if (step == "focus") return click();
        if (step == "unfocus") return focusElsewhere();
        if (step == "close") { host.closeView(); return runFor (50); }
        if (step == "open") { host.openView(); return runFor (50); }
        if (step.rfind ("wait:", 0) == 0) return runFor (std::atoi (step.c_str() + 5));

        fail ("unknown step " + step);
    }

    bool runFor (int milliseconds)
    {
        const auto end = nowMs() + milliseconds;

        // The stall monitor's timer wakes the loop every few milliseconds.
        while (nowMs() < end)
            g_main_context_iteration (nullptr, TRUE);

        return true;
    }

    bool waitFor (Shown wanted, const char* what)
    {
        return waitUntil ([&] { return whatTheViewShows (host) == wanted; }, what);
    }

    bool signalled (int signal, const std::string& what)
    {
        processtree::Process process;

        {
            const StallMonitor::OwnWork own (monitor);
            process = what == "helper" ? helperProcess() : webProcess();
            // Whatever happens to the helper or its web process, the helper that shows the page
            // next is another one.
            replacedHelper = helperProcess();
        }

        if (process.pid == 0)
        {
            std::fprintf (stderr, "kestrune-gtk-host: no %s is running\n", what.c_str());
            return false;
        }

        kill (process.pid, signal);
        return true;
    }

    // The page, shown by a helper other than the one that was signalled last, once that one has
    // ended.
    bool waitForThePage()
    {
        if (replacedHelper.pid != 0)
        {
            const auto old = replacedHelper;
            replacedHelper = {};

            if (! waitUntil ([&]
                             {
                                 const auto helpers = helperProcesses();
                                 return ! processtree::isRunning (old)
                                        && std::any_of (helpers.begin(), helpers.end(), [&] (const auto& h) { return h.pid != old.pid; });
                             }, "a new helper"))
                return false;
        }

        // Until WebKit's web process runs, what is on the screen may still be the last picture of
        // a helper that has gone.
        return waitUntil ([] { return webProcess().pid != 0; }, "a web process") && waitFor (Shown::page, "the page");
    }

    bool waitUntil (const std::function<bool()>& done, const char* what)
    {
        constexpr double mostSeconds = 90.0;
        const auto end = nowMs() + 1000.0 * mostSeconds;

        while (nowMs() < end)
        {
            const auto finished = [&]
            {
                const StallMonitor::OwnWork own (monitor);
                return done();
            }();

            if (finished)
                return true;

            runFor (100);
        }

        std::fprintf (stderr, "kestrune-gtk-host: %s did not come within %.0f s\n", what, mostSeconds);
        return false;
    }

    bool resize()
    {
        if (host.view == nullptr)
            return true;

        auto larger = host.viewSize;
        larger.right += 40;
        larger.bottom += 30;
        host.resizeArea (larger.getWidth(), larger.getHeight());
        host.view->onSize (&larger);
        runFor (20);
        host.resizeArea (host.viewSize.getWidth(), host.viewSize.getHeight());
        host.view->onSize (&host.viewSize);
        return runFor (20);
    }

    // A click in the page, as a user's: the page takes the keyboard focus.
    bool click()
    {
        auto* display = GDK_WINDOW_XDISPLAY (host.area->window);
        int x = 0, y = 0;
        gdk_window_get_origin (host.area->window, &x, &y);
        gtk_window_present (GTK_WINDOW (host.window));
        XTestFakeMotionEvent (display, -1, x + host.viewSize.getWidth() / 2, y + host.viewSize.getHeight() - 40, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        return runFor (200);
    }

    bool focusElsewhere()
    {
        if (other == nullptr)
        {
            other = gtk_window_new (GTK_WINDOW_TOPLEVEL);
            gtk_window_move (GTK_WINDOW (other), 1000, 0);
            gtk_widget_set_size_request (other, 100, 100);
        }

        gtk_widget_show (other);
        gtk_window_present (GTK_WINDOW (other));
        return runFor (100);
    }

    Host& host;
    std::vector<std::string> steps;
    StallMonitor monitor;
    GtkWidget* other = nullptr;
    processtree::Process replacedHelper;
};
} // namespace

int main (int argc, char* argv[])
{
    // A host must not die of a write to a helper that has gone.
    std::signal (SIGPIPE, SIG_IGN);
    gtk_init (&argc, &argv);

    if (const auto* ignore = std::getenv ("KESTRUNE_GTK_HOST_IGNORE_X_ERRORS"); ignore != nullptr && std::strcmp (ignore, "1") == 0)
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    if (argc < 2)
        fail ("usage: KestruneGtkTestHost BUNDLE STEP...");

    Host host (argv[1]);
    StepRunner steps (host, std::vector<std::string> (argv + 2, argv + argc));
    return steps.run();
}
