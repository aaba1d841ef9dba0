// A Quillmere-like program around the real Win32 window host, started by the
// tests as a separate process (the host's loop ends the process).
//   host_probe loop <profile-folder-name>   drives the host directly and
//                                           prints what it sees
//   host_probe app <profile-folder-name>    runs the real start-up sequence
//                                           whose setup creates the window
//   host_probe offline <profile-folder-name>  the window with the offline
//                                           page for https://quillmere.example/
//   host_probe drops <profile-folder-name>  the host's main window and web
//                                           view, printing each file drop
//   host_probe theme <profile-folder-name>  the window, printing each frame
//                                           attribute the host asks DWM for
#include <windows.h>

#include <dwmapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "platform/webview2/environment.hpp"
#include "platform/webview2/loader.hpp"
#include "platform/webview2/web_view.hpp"
#include "platform/win32/main_window.hpp"
#include "shell/host_factory.hpp"

namespace {

// Flushes after each line, because stdout is block-buffered when it is redirected, and lines still
// in the buffer would be lost if the process ended without the C runtime's normal shutdown.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The switch has no default; a value outside the four falls through to "?".
const char* eventName(qm::shell::LoopEvent event) {
  switch (event) {
    case qm::shell::LoopEvent::Ready: return "Ready";
    case qm::shell::LoopEvent::ExitRequested: return "ExitRequested";
    case qm::shell::LoopEvent::Exit: return "Exit";
    case qm::shell::LoopEvent::WindowEvent: return "WindowEvent";
  }
  return "?";
}

// A 2 x 2 icon: red, green / blue, half-transparent white.
const std::uint8_t iconPixels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// The icon is 2 x 2 pixels at four bytes each, which gives the 16 bytes of iconPixels. That array
// has static storage, so it stays valid however long the settings are kept.
qm::shell::WindowSettings windowSettings() {
  qm::shell::WindowSettings window;
  window.title = "Quillmere";
  window.innerWidth = 1200;
  window.innerHeight = 800;
  window.icon = qm::shell::WindowIcon{2, 2, iconPixels};
  return window;
}

// Copies byte for byte without decoding, so zero bytes inside a body are kept.
std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// All modes share these settings, so their output lines have the same form. The callbacks capture
// nothing and can therefore outlive this call; each prints its input before it decides on an
// answer.
qm::shell::WebViewSettings webViewSettings(const std::string& profile) {
  qm::shell::WebViewSettings settings;
  settings.initialUrl = "https://quillmere.example/";
  settings.dataFolderName = profile;
  // The second entry holds two statements separated by a line break, so the list has two scripts
  // but sets three properties.
  settings.documentCreationScripts = {"window.first = 1;", "window.second = 2;\nwindow.third = 3;"};
  settings.hostSchemes = {"ipc", "quillmere"};
  settings.onNavigationStarting = [](std::string_view target) {
    say("policy " + std::string(target));
    return target.starts_with("https://quillmere.example/");
  };
  settings.onPageMessage = [](std::string_view message, std::string_view source) -> std::optional<std::string> {
    say("page message " + std::string(message) + " from " + std::string(source));
    // The message "silent" yields no reply script. Any other is pasted in unquoted, so it has to
    // be a JavaScript expression: 7 becomes "window.answer(7);".
    if (message == "silent") return std::nullopt;
    return "window.answer(" + std::string(message) + ");";
  };
  // The gate's answers: POST runs, OPTIONS is empty, everything else is 405.
  settings.onSchemeRequest = [](const qm::shell::SchemeRequest& request) {
    std::string headers;
    for (const auto& [name, value] : request.headers) headers += name + "=" + value + ";";
    say("scheme " + request.method + " " + request.url + " headers " + headers + " body " + text(request.body));
    qm::shell::SchemeResponse response;
    // A POST with the body "hi" gets "echo:hi" and keeps the default status, as OPTIONS does; a
    // GET gets 405 and the fixed text.
    if (request.method == "POST") {
      response.headers = {{"Content-Type", "text/plain"}, {"X-Response-Kind", "ok"}};
      const std::string body = "echo:" + text(request.body);
      response.body.assign(body.begin(), body.end());
    } else if (request.method != "OPTIONS") {
      response.status = 405;
      response.headers = {{"Content-Type", "text/plain"}};
      const std::string body = "only POST and OPTIONS are allowed";
      response.body.assign(body.begin(), body.end());
    }
    return response;
  };
  return settings;
}

// Returns 2 when the loop cannot be created, otherwise what runEventLoop returns. The window
// checks run inside the Ready handler, on the thread that runs the loop.
int driveLoop(const std::string& profile) {
  auto host = qm::platform::createWindowHost();
  if (auto loop = host->createEventLoop(); !loop) {
    say("createEventLoop failed: " + loop.error().message);
    return 2;
  }
  // A second loop is refused, and so is one on another thread.
  std::thread([&host] {
    // Uses a host object of its own, so the answer does not depend on state held in the first
    // host. The join keeps this line ahead of all the loop's events.
    auto other = qm::platform::createWindowHost();
    say(std::string("createEventLoop on another thread: ") + (other->createEventLoop() ? "ok" : "refused"));
  }).join();
  // Taken before the loop starts, to be compared later with the thread that runs the forwarded
  // call.
  const DWORD mainThread = GetCurrentThreadId();
  return host->runEventLoop([&](qm::shell::LoopEvent event, qm::shell::LoopControl&) {
    say(std::string("event ") + eventName(event));
    // Each event is printed, but only Ready goes on to create and examine the window.
    if (event != qm::shell::LoopEvent::Ready) return;
    auto created = host->createWindow("main", windowSettings(), webViewSettings(profile));
    if (!created) {
      say("createWindow failed: " + created.error().message);
      return;
    }
    // The host returns the window handle as an integer. It is widened to pointer size before the
    // cast, while the original value serves as the key for the host's own calls.
    auto* window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*created));
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    RECT client{};
    GetClientRect(window, &client);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    // One line carries all the checks, with 1 for yes and 0 for no. "found" requires the lookup to
    // give the same handle that createWindow returned, and "icon" asks the window itself for its
    // large icon. The title is narrowed one character at a time, which is exact only for ASCII
    // text such as "Quillmere".
    say("window client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
        " visible=" + std::to_string(IsWindowVisible(window) ? 1 : 0) +
        " found=" + std::to_string(host->findWindow("main") == created ? 1 : 0) +
        " other=" + std::to_string(host->findWindow("other").has_value() ? 1 : 0) +
        " icon=" + std::to_string(SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0 ? 1 : 0) +
        " title=" + std::string(title, title + wcslen(title)));
    // Moves the window to 40,50; SWP_NOSIZE makes the two zeros for width and height ignored.
    SetWindowPos(window, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, SW_MINIMIZE);
    // Read before the restore, since afterwards the window could no longer show that it had been
    // minimised.
    const bool minimised = IsIconic(window);
    host->unminimiseWindow(*created);
    say(std::string("minimised=") + (minimised ? "1" : "0") + " restored=" + (IsIconic(window) ? "0" : "1"));
    // Asks for the label "main" a second time while the first window exists, and prints the
    // outcome either way.
    auto again = host->createWindow("main", windowSettings(), webViewSettings(profile));
    say("second main: " + (again ? std::string("created") : again.error().message));
    // The main thread waits in join here, so runOnMainThread has to queue the call and return;
    // waiting for it to finish would deadlock. The forwarded line can thus appear only after this
    // handler returns. The thread id is captured by value because the queued call outlives the
    // worker's lambda.
    std::thread([&host, mainThread] {
      host->runOnMainThread([mainThread] {
        say(std::string("forwarded call on main thread=") + (GetCurrentThreadId() == mainThread ? "1" : "0"));
      });
    }).join();
  });
}

// Follows the same path as driveLoop up to Ready, then creates one window whose settings also
// carry an offline page.
int driveOffline(const std::string& profile) {
  auto host = qm::platform::createWindowHost();
  if (auto loop = host->createEventLoop(); !loop) {
    say("createEventLoop failed: " + loop.error().message);
    return 2;
  }
  return host->runEventLoop([&](qm::shell::LoopEvent event, qm::shell::LoopControl&) {
    say(std::string("event ") + eventName(event));
    if (event != qm::shell::LoopEvent::Ready) return;
    auto settings = webViewSettings(profile);
    // The service host is a bare host name, without scheme or path, and equals the host of
    // initialUrl.
    settings.offlinePage =
        qm::shell::OfflinePageSettings{.appName = "Quillmere", .serviceHosts = {"quillmere.example"}};
    if (auto created = host->createWindow("main", windowSettings(), std::move(settings)); !created) {
      say("createWindow failed: " + created.error().message);
    }
  });
}

// The window host's parts wired as it wires them, with the drop event
// printed where the host raises an application event.
int driveDrops(const std::string& profile) {
  namespace platform = qm::platform;
  // This host supplies only the event loop; the window and web view below are created directly and
  // are not registered with it.
  auto host = platform::createWindowHost();
  if (auto loop = host->createEventLoop(); !loop) {
    say("createEventLoop failed: " + loop.error().message);
    return 2;
  }
  // Serves both the window and the web view, so a drop prints alike whichever reports it. Paths
  // a.txt and b.txt dropped at 10,20 print "drop a.txt | b.txt at 10,20".
  const auto onDrop = [](platform::win32::FileDrop drop) {
    std::string paths;
    for (const auto& path : drop.paths) paths += (paths.empty() ? "" : " | ") + path;
    say("drop " + paths + " at " + std::to_string(drop.position.x) + "," + std::to_string(drop.position.y));
  };
  // Held outside the handler, because the window has to live on after Ready returns while the loop
  // keeps running.
  std::unique_ptr<platform::win32::MainWindow> window;
  return host->runEventLoop([&](qm::shell::LoopEvent event, qm::shell::LoopControl&) {
    if (event != qm::shell::LoopEvent::Ready) return;
    auto loader = platform::webview2::Loader::find();
    auto folder = platform::webview2::prepareProfileFolder(profile);
    platform::win32::MainWindowCallbacks callbacks;
    // Closing the window has to end the loop here, as this window's callbacks are set by the
    // probe.
    callbacks.onDestroyed = [](HWND) { PostQuitMessage(0); };
    callbacks.onDrop = onDrop;
    auto created = platform::win32::MainWindow::create(windowSettings(), std::move(callbacks));
    // All three steps are tried before the check, so a failure of any gives the same line and asks
    // the loop to quit with code 2.
    if (!loader || !folder || !created) {
      say("cannot create the window");
      PostQuitMessage(2);
      return;
    }
    window = std::move(*created);
    // The view is created inside a child of the window, so the window must exist first. It takes
    // the same onDrop as the window.
    auto view = platform::webview2::WebView::create(
        *loader, window->webViewWindow(), *folder, webViewSettings(profile), [] {}, onDrop);
    if (!view) {
      say("cannot create the web view: " + view.error());
      PostQuitMessage(2);
      return;
    }
    // Ownership of the view passes to the window, so the navigation below has to reach it through
    // window->webView().
    window->attachWebView(std::move(*view));
    if (!window->webView()->navigate("https://quillmere.example/")) say("cannot navigate");
  });
}

// The host's frame attributes as it sets them: its call to
// DwmSetWindowAttribute, through this executable's import table, is sent
// here first and printed ("dwm <attribute> <value>"), then passed on. Wine's
// DWM keeps nothing that could be read back.
using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
// Set before the import entry is changed, so the replacement function has a target from its first
// call.
SetWindowAttribute realSetWindowAttribute = nullptr;

// Callers arrive through the import table, so the signature and calling convention must match
// DwmSetWindowAttribute exactly.
HRESULT WINAPI printedSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  // A value the size of a BOOL is read and printed; for other sizes the size itself is printed and
  // the value is not read. Attribute 20 set to TRUE gives "dwm 20 1", and a 16-byte value prints
  // 16.
  const DWORD shown = size == sizeof(BOOL) ? static_cast<DWORD>(*static_cast<const BOOL*>(value)) : size;
  say("dwm " + std::to_string(attribute) + " " + std::to_string(shown));
  return realSetWindowAttribute(window, attribute, value, size);
}

// Replaces one slot in this executable's import table, so calls from other modules are not
// printed. Returns false, with nothing changed, when the DLL is not loaded, lacks the function or
// is not imported here.
bool routeDwmThroughProbe() {
  HMODULE dwm = GetModuleHandleW(L"dwmapi.dll");
  realSetWindowAttribute =
      dwm != nullptr
          ? reinterpret_cast<SetWindowAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
          : nullptr;
  if (realSetWindowAttribute == nullptr) return false;
  // A null name gives the base address of the executable. The image headers hold offsets from that
  // base, hence the additions below.
  auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The descriptor array has no count; an entry whose Name is zero ends it.
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "dwmapi.dll") != 0) continue;
    // By now the loader has replaced the entries in FirstThunk with resolved addresses, so the
    // slot is found by comparing addresses, not names.
    for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk); thunk->u1.Function != 0;
         ++thunk) {
      if (thunk->u1.Function != reinterpret_cast<ULONG_PTR>(realSetWindowAttribute)) continue;
      DWORD old = 0;
      // The table may lie in read-only memory, so the page is opened for the one store and then
      // given its former protection. The last argument may not be null, which is why the second
      // call passes old again.
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &old);
      thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&printedSetWindowAttribute);
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

// The routing comes first, because attributes set while the window is being created would
// otherwise go unprinted.
int driveTheme(const std::string& profile) {
  if (!routeDwmThroughProbe()) {
    say("cannot route DwmSetWindowAttribute through the probe");
    return 2;
  }
  auto host = qm::platform::createWindowHost();
  if (auto loop = host->createEventLoop(); !loop) {
    say("createEventLoop failed: " + loop.error().message);
    return 2;
  }
  return host->runEventLoop([&](qm::shell::LoopEvent event, qm::shell::LoopControl&) {
    if (event != qm::shell::LoopEvent::Ready) return;
    if (auto created = host->createWindow("main", windowSettings(), webViewSettings(profile)); !created) {
      say("createWindow failed: " + created.error().message);
      return;
    }
    // Separates the attributes set during creation, printed above this line, from later ones.
    say("window created");
  });
}

// The window is created from the setup step, so runApplication decides when that happens. A
// failure goes back as a SetupError with the host's message.
int runApp(const std::string& profile) {
  auto host = qm::platform::createWindowHost();
  qm::app::StartupParts parts;
  parts.arguments = {"host_probe"};
  parts.setup = [&host, profile](const qm::shell::ApplicationHandle&) -> std::expected<void, qm::shell::SetupError> {
    auto created = host->createWindow("main", windowSettings(), webViewSettings(profile));
    if (!created) return std::unexpected(qm::shell::SetupError{created.error().message});
    say("created");
    return {};
  };
  return qm::app::runApplication(*host, std::move(parts));
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name. A mode needs exactly two arguments; anything else reaches the usage
  // text and 64, distinct from the 2 used when a mode cannot start.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "loop") return driveLoop(args[1]);
  if (args.size() == 2 && args[0] == "app") return runApp(args[1]);
  if (args.size() == 2 && args[0] == "offline") return driveOffline(args[1]);
  if (args.size() == 2 && args[0] == "drops") return driveDrops(args[1]);
  if (args.size() == 2 && args[0] == "theme") return driveTheme(args[1]);
  std::fputs("usage: host_probe loop|app|offline|drops|theme <profile-folder-name>\n", stderr);
  return 64;
}
