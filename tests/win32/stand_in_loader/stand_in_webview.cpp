// The stand-in WebView2 runtime behind the stand-in WebView2Loader.dll and
// the stand-in client library: it implements the WebView2 interfaces the
// adapter declares, writes every call it receives to
// the log file named by QM_STAND_IN_LOG, and, after the first navigation,
// plays the page events listed in the file named by QM_STAND_IN_SCRIPT, one
// per line:
//   navigate <uri>                      a top-level navigation starts
//   newwindow <uri>                     the page asks for a new window
//   clicknewwindow <uri>                the same after the user's click
//   clicknewwindowin <frame-uri> <uri>  the same from a frame showing
//                                       frame-uri
//   message <source-url> <text>         the page posts a message
//   objects <source-url> <json>[\t<object>...]
//                                       the page posts a message (as JSON)
//                                       with additional objects, tab-separated:
//                                       file:<path> a File, other an object
//                                       that is not one, null a null entry
//   request <method> <uri> [<body>]     the page requests a URL
//   close                               the page asks to close its window
//   checkparent                         log whether the parent window exists
//   processfailed <kind>                a runtime process fails
//                                       (COREWEBVIEW2_PROCESS_FAILED_KIND);
//                                       after kind 0, the browser process,
//                                       the web view is closed for good, and
//                                       no environment can be created until
//                                       the process has exited
//                                       (QM_STAND_IN_BROWSER_EXIT_MS later,
//                                       500 by default), which the
//                                       environment then reports with
//                                       BrowserProcessExited
//   awaitnavigation                     the script goes on once any web view
//                                       was asked to Navigate or
//                                       NavigateToString since the line
//                                       before (at once if it already was),
//                                       or after 5 s
//   quit                                the user ends the program: closes the
//                                       top-level window, and chooses the
//                                       notification-area icon's Quit where
//                                       the program shows one
//   zoom <factor>                       the user zooms with the runtime's own
//                                       zoom control (Ctrl+plus, Ctrl+minus,
//                                       Ctrl+wheel): with the control on, the
//                                       controller's ZoomFactor becomes
//                                       <factor> and ZoomFactorChanged is
//                                       raised; off, nothing happens
//   key <virtual-key> [ctrl]            an accelerator key goes down (in
//                                       decimal), with Ctrl held when asked:
//                                       the thread's key state says so while
//                                       AcceleratorKeyPressed is raised
// QM_STAND_IN_FAIL=version|environment|controller makes that step fail;
// QM_STAND_IN_CLOSE_WHILE_CREATING=<n> closes the top-level window while the
// n-th controller is being created (1: the first);
// QM_STAND_IN_NO_BROWSER_EXIT_EVENT=1 leaves out ICoreWebView2Environment5
// (a runtime before SDK 1.0.992); QM_STAND_IN_REFUSE_RECREATION=<n> refuses
// the first n environments after a browser process exit, as while the
// runtime is being updated; QM_STAND_IN_REFUSE_NAVIGATION=<uri> makes
// Navigate refuse that URI; the web view's ICoreWebView2_19 is laid out
// independently of the client's declaration; QM_STAND_IN_RASTERIZATION_SCALE sets the
// controller's rasterization scale (default 1).
// Every top-level navigation that is not cancelled completes; with
// QM_STAND_IN_UNREACHABLE="<uri> <web-error-status> <count>" the first
// <count> navigations to <uri> fail with that status. A document shown with
// NavigateToString is about:blank; the first one posts the page message
// QM_STAND_IN_DOCUMENT_MESSAGE, when set, once it has loaded.
// Events arrive asynchronously through the thread's message queue, as
// WebView2's do; the script's lines go to the web view created last, one
// after the other.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview2/co_task_string.hpp"
#include "platform/webview2/com_object.hpp"
#include "platform/webview2/com_ptr.hpp"
#include "platform/webview2/webview2_interfaces.hpp"
#include "platform/win32/notification_icon.hpp"
#include "stand_in_loader/stand_in.hpp"

using namespace qm::platform::webview2;

namespace {

// This process's notification-area icon window, when it shows one.
HWND notificationIconWindow() {
  // EnumWindows walks the top-level windows; the callback gets the address of this variable as its
  // LPARAM and stores the first match there. It stays null when the process shows no icon, and the
  // `quit` script line then posts nothing to it.
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        // Class names are not unique across programs, so the owner is compared first: another
        // program's window of the same class is passed over. Returning TRUE goes on with the
        // enumeration, FALSE ends it.
        if (owner != GetCurrentProcessId() || GetClassNameW(window, name, 64) == 0 ||
            lstrcmpW(name, qm::platform::win32::notificationIconWindowClass) != 0) {
          return TRUE;
        }
        *reinterpret_cast<HWND*>(parameter) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// UTF-8 from UTF-16 in two calls: the first asks for the size, the second fills the string. The
// length is passed explicitly, so the conversion writes no terminator. Empty text returns early
// because the conversion function treats a length of zero as an error.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// An unset, empty or too long variable reads as empty. GetEnvironmentVariableA returns the length
// without terminator on success and the needed size when the buffer is too small, so a value of
// 1023 characters still fits and one of 1024 is dropped.
std::string environment(const char* name) {
  char value[1024];
  const DWORD size = GetEnvironmentVariableA(name, value, sizeof value);
  return size > 0 && size < sizeof value ? std::string(value, size) : std::string{};
}

// Keeps a value on one log line, so that tests can compare the log line by line: a line feed
// becomes a backslash and an n. Characters other than line breaks pass unchanged.
std::string shown(const wchar_t* text) {
  if (text == nullptr) return "<null>";
  std::string out;
  for (char c : narrow(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

void log(const std::string& line) {
  // Read once, at the first line logged; setting the variable later has no effect on this process.
  static const std::string path = environment("QM_STAND_IN_LOG");
  if (path.empty()) return;
  // Opened for appending and closed again for each line, so what was logged is in the file even if
  // the host ends abruptly. Binary mode keeps the line end a single line feed.
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

// Compares the whole value, so one run can make one step fail; an unset variable matches none of
// the steps asked for.
bool failing(const char* step) { return environment("QM_STAND_IN_FAIL") == step; }

// Runs `fn` later from the thread's message loop, in posting order.
std::vector<std::function<void()>>& queued() {
  // One queue for the process, without a lock: callbacks have to be posted and run on one thread,
  // the one whose message loop delivers the timers.
  static std::vector<std::function<void()>> calls;
  return calls;
}
// Timer callback that runs the oldest queued call, whichever timer fired. One timer is set per
// queued call, so the counts match, and the order does not depend on the order in which Windows
// delivers the timers.
void CALLBACK runLater(HWND, UINT, UINT_PTR id, DWORD) {
  // SetTimer repeats until it is killed; without this the timer would fire again and run a later
  // call ahead of its time.
  KillTimer(nullptr, id);
  if (queued().empty()) return;
  // Moved out and erased before the call, because `fn` may itself post to the vector, which can
  // reallocate it.
  auto fn = std::move(queued().front());
  queued().erase(queued().begin());
  fn();
}
void later(std::function<void()> fn) {
  queued().push_back(std::move(fn));
  // With a null window the timer belongs to the calling thread, so `fn` waits until that thread
  // pumps messages again.
  SetTimer(nullptr, 0, 0, &runLater);
}

// A new object starts with one reference, which adopt takes over; the object goes away with the
// last ComPtr or interface pointer that holds it.
template <typename T, typename... A>
ComPtr<T> make(A&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<A>(args)...));
}

// A vtable slot that must exist but has no behaviour here. The arguments after the name are the
// parameter types. The log line shows that the host called it, and the host gets E_NOTIMPL, with
// out parameters left as they were.
#define UNUSED_METHOD(object, name, ...)                       \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override {       \
    log(std::string(object) + "." #name " (not implemented)"); \
    return E_NOTIMPL;                                          \
  }

#define LOGGED_BOOL(object, name)                                         \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {             \
    log(std::string(object) + ".put_" #name " " + std::to_string(value)); \
    return S_OK;                                                          \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {            \
    log(std::string(object) + ".get_" #name);                             \
    *value = TRUE;                                                        \
    return S_OK;                                                          \
  }

// The settings object of one web view. The log records what the host switched; of the values just
// the zoom control is remembered, since a `zoom` script line depends on it.
class Settings final : public ComObject<ICoreWebView2Settings6, ICoreWebView2Settings5, ICoreWebView2Settings4,
                                        ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
 public:
  LOGGED_BOOL("Settings", IsScriptEnabled)
  LOGGED_BOOL("Settings", IsWebMessageEnabled)
  LOGGED_BOOL("Settings", AreDefaultScriptDialogsEnabled)
  LOGGED_BOOL("Settings", IsStatusBarEnabled)
  LOGGED_BOOL("Settings", AreDevToolsEnabled)
  LOGGED_BOOL("Settings", AreDefaultContextMenusEnabled)
  LOGGED_BOOL("Settings", AreHostObjectsAllowed)
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    log("Settings.put_IsZoomControlEnabled " + std::to_string(value));
    // Read through WebView::zoomControlEnabled when the script zooms: after a put of FALSE a
    // `zoom` line raises no event.
    zoomControl = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override {
    log("Settings.get_IsZoomControlEnabled");
    *value = zoomControl;
    return S_OK;
  }
  BOOL zoomControl = TRUE;  // WebView2's default
  LOGGED_BOOL("Settings", IsBuiltInErrorPageEnabled)
  UNUSED_METHOD("Settings", get_UserAgent, LPWSTR*)
  UNUSED_METHOD("Settings", put_UserAgent, LPCWSTR)
  LOGGED_BOOL("Settings", AreBrowserAcceleratorKeysEnabled)
  LOGGED_BOOL("Settings", IsPasswordAutosaveEnabled)
  LOGGED_BOOL("Settings", IsGeneralAutofillEnabled)
  LOGGED_BOOL("Settings", IsPinchZoomEnabled)
  LOGGED_BOOL("Settings", IsSwipeNavigationEnabled)
};

// Walks its own copy of a header list, starting on the first entry. With two headers MoveNext
// answers TRUE and then FALSE, and HasCurrentHeader is FALSE from then on. An empty one also
// serves the `objects` script line as a COM object that is not a file.
class HeaderIterator final : public ComObject<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = newCoTaskString(headers_[at_].first);
    *value = newCoTaskString(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) override {
    if (at_ < headers_.size()) ++at_;
    *hasNext = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::size_t at_ = 0;
};

// Gives access to the headers just by iteration. Each iterator gets a copy of the list and so has
// its own position and may outlive this object.
class RequestHeaders final : public ComObject<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers) : headers_(std::move(headers)) {}
  UNUSED_METHOD("RequestHeaders", GetHeader, LPCWSTR, LPWSTR*)
  UNUSED_METHOD("RequestHeaders", GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
  UNUSED_METHOD("RequestHeaders", Contains, LPCWSTR, BOOL*)
  UNUSED_METHOD("RequestHeaders", SetHeader, LPCWSTR, LPCWSTR)
  UNUSED_METHOD("RequestHeaders", RemoveHeader, LPCWSTR)
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
    *iterator = new HeaderIterator(headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// A page request as the script's `request` line describes it. The body is kept as bytes, and for a
// body that is not empty each get_Content makes a new stream that starts at the first byte. The
// two headers handed out are fixed.
class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring method, std::wstring uri, std::string body)
      : method_(std::move(method)), uri_(std::move(uri)), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = newCoTaskString(uri_);
    return S_OK;
  }
  UNUSED_METHOD("Request", put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = newCoTaskString(method_);
    return S_OK;
  }
  UNUSED_METHOD("Request", put_Method, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    // Like WebView2, a request without a body has no content stream.
    *content = body_.empty()
                   ? nullptr
                   : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()), static_cast<UINT>(body_.size()));
    return S_OK;
  }
  UNUSED_METHOD("Request", put_Content, IStream*)
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new RequestHeaders({{L"Origin", L"https://quillmere.example"}, {L"X-Stand-In", L"yes"}});
    return S_OK;
  }

 private:
  std::wstring method_;
  std::wstring uri_;
  std::string body_;
};

class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
 public:
  // The caller keeps its reference to the content, so share adds one. A null stream stands for a
  // response without a body.
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(ComPtr<IStream>::share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = ComPtr<IStream>(content_).get();
    // The reference handed out belongs to the caller; a null content is passed on as null with
    // S_OK.
    if (*content != nullptr) (*content)->AddRef();
    return S_OK;
  }
  UNUSED_METHOD("Response", put_Content, IStream*)
  UNUSED_METHOD("Response", get_Headers, IUnknown**)
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  UNUSED_METHOD("Response", put_StatusCode, int)
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    *reason = newCoTaskString(reason_);
    return S_OK;
  }
  UNUSED_METHOD("Response", put_ReasonPhrase, LPCWSTR)

  std::string describe() const {
    std::string body;
    if (content_) {
      LARGE_INTEGER start{};
      // The host may have left the stream position at the end after writing; without the rewind
      // the body would then look empty.
      content_->Seek(start, STREAM_SEEK_SET, nullptr);
      // Read in pieces until a read fails or yields nothing: 600 bytes come as 256, 256 and 88,
      // and the next read of zero ends the loop.
      char chunk[256];
      ULONG read = 0;
      while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &read)) && read > 0) body.append(chunk, read);
    }
    // The reason and headers go through `shown`, so line breaks between headers are escaped; the
    // body is appended as it is.
    return std::to_string(status_) + " " + shown(reason_.c_str()) + " headers=" + shown(headers_.c_str()) +
           " body=" + body;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// One object is passed to the NavigationStarting handlers one after the other, so a handler sees
// what an earlier one put. WebView::navigationStarting reads what the last put_Cancel left once
// they have returned.
class NavigationStartingArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 id) : uri_(std::move(uri)), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = newCoTaskString(uri_);
    return S_OK;
  }
  UNUSED_METHOD("NavigationStartingArgs", get_IsUserInitiated, BOOL*)
  UNUSED_METHOD("NavigationStartingArgs", get_IsRedirected, BOOL*)
  UNUSED_METHOD("NavigationStartingArgs", get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  UINT64 id_;
};

class NavigationCompletedArgs final : public ComObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// What a frame's information says of it: its document's address.
class FrameInfo final : public ComObject<ICoreWebView2FrameInfo> {
 public:
  explicit FrameInfo(std::wstring source) : source_(std::move(source)) {}
  UNUSED_METHOD("FrameInfo", get_Name, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = newCoTaskString(source_);
    return S_OK;
  }

 private:
  std::wstring source_;
};

class NewWindowArgs final
    : public ComObject<ICoreWebView2NewWindowRequestedEventArgs3, ICoreWebView2NewWindowRequestedEventArgs2,
                       ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  // `frameSource` is the address of the document that asked: the one the web view shows, or that
  // of a frame for `clicknewwindowin`.
  NewWindowArgs(std::wstring uri, BOOL userInitiated, std::wstring frameSource)
      : uri_(std::move(uri)), userInitiated_(userInitiated), frameSource_(std::move(frameSource)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = newCoTaskString(uri_);
    return S_OK;
  }
  UNUSED_METHOD("NewWindowArgs", put_NewWindow, ICoreWebView2*)
  UNUSED_METHOD("NewWindowArgs", get_NewWindow, ICoreWebView2**)
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) override {
    *isUserInitiated = userInitiated_;
    return S_OK;
  }
  UNUSED_METHOD("NewWindowArgs", GetDeferral, IUnknown**)
  UNUSED_METHOD("NewWindowArgs", get_WindowFeatures, IUnknown**)
  UNUSED_METHOD("NewWindowArgs", get_Name, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) override {
    // The local pointer releases its reference at the end of the method; the AddRef leaves the
    // caller with one of its own. Each call makes a new frame object.
    auto frame = make<FrameInfo>(frameSource_);
    *value = frame.get();
    (*value)->AddRef();
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
  BOOL userInitiated_;
  std::wstring frameSource_;
};

class File final : public ComObject<ICoreWebView2File> {
 public:
  explicit File(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
    *path = newCoTaskString(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

class ObjectCollection final : public ComObject<ICoreWebView2ObjectCollectionView> {
 public:
  explicit ObjectCollection(std::vector<ComPtr<IUnknown>> objects) : objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = static_cast<UINT32>(objects_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    // Out of range is an error, while a null entry inside the range is handed out as null with
    // S_OK, so that the host has to tell the two apart.
    if (index >= objects_.size()) return E_INVALIDARG;
    *value = objects_[index].get();
    if (*value != nullptr) (*value)->AddRef();
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> objects_;
};

// A message is text (a JSON string) or other JSON; only one passed with
// objects carries a collection.
class WebMessageArgs final
    : public ComObject<ICoreWebView2WebMessageReceivedEventArgs2, ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // Plain text leaves `json_` empty, which get_WebMessageAsJson takes as the sign to build the
  // JSON from the text.
  WebMessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  // A JSON string without escapes is also the message's text.
  WebMessageArgs(std::wstring source, std::wstring json, ComPtr<ObjectCollection> objects)
      : source_(std::move(source)), json_(std::move(json)), objects_(std::move(objects)) {
    // `"hi"` yields the text hi. A string with a backslash would need unescaping and, like an
    // object or a number, leaves `text_` unset, so TryGetWebMessageAsString fails for it.
    if (json_.size() >= 2 && json_.front() == L'"' && json_.back() == L'"' && json_.find(L'\\') == std::wstring::npos) {
      text_ = json_.substr(1, json_.size() - 2);
    }
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = newCoTaskString(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    if (!json_.empty()) {
      *json = newCoTaskString(json_);
      return S_OK;
    }
    // Quotes the text and escapes the quote and the backslash: a"b becomes "a\"b".
    std::wstring quoted = L"\"";
    for (wchar_t c : *text_) {
      if (c == L'"' || c == L'\\') quoted += L'\\';
      quoted += c;
    }
    *json = newCoTaskString(quoted + L"\"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    // As WebView2 does for a message that is not a string.
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    *text = newCoTaskString(*text_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** objects) override {
    *objects = objects_.get();
    if (*objects != nullptr) (*objects)->AddRef();
    return S_OK;
  }

 private:
  std::wstring source_;
  std::optional<std::wstring> text_;
  std::wstring json_;
  ComPtr<ObjectCollection> objects_;
};

class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Carries a request to the handlers and their answer back: `response_` stays null when none of
// them sets a response, which the script logs as `none`.
class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceRequestedArgs(ComPtr<Request> request) : request_(std::move(request)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  UNUSED_METHOD("ResourceRequestedArgs", get_Response, ICoreWebView2WebResourceResponse**)
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
  }
  UNUSED_METHOD("ResourceRequestedArgs", GetDeferral, IUnknown**)
  UNUSED_METHOD("ResourceRequestedArgs", get_ResourceContext, COREWEBVIEW2_WEB_RESOURCE_CONTEXT*)
  ComPtr<ICoreWebView2WebResourceResponse> response_;

 private:
  ComPtr<Request> request_;
};

// The handlers of one event. Tokens count up from 1 and are not given out twice, and as the map is
// ordered by token, handlers run in the order they were added.
template <typename Handler>
struct Subscribers {
  std::map<std::int64_t, ComPtr<Handler>> handlers;
  std::int64_t next = 1;
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    token->value = next;
    handlers[next++] = ComPtr<Handler>::share(handler);
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    // Erasing an unknown token does nothing, so removal after `closed` has emptied the lists still
    // answers S_OK.
    handlers.erase(token.value);
    return S_OK;
  }
};

// A trailing `*` makes the filter a prefix, and a lone `*` matches everything; without it the
// address must be equal. With the filter `app:*`, `app:x` matches and `web:x` does not. A `*`
// elsewhere is an ordinary character.
bool matchesFilter(const std::wstring& filter, const std::wstring& uri) {
  if (!filter.empty() && filter.back() == L'*') return uri.rfind(filter.substr(0, filter.size() - 1), 0) == 0;
  return uri == filter;
}

class WebView;

// The page script, played once per process against the web view created
// last.
struct Script {
  std::vector<std::string> lines;
  // Index of the line to play next. It moves only forward, so a line is played once even when the
  // web view is replaced.
  std::size_t next = 0;
  // Set by the first Navigate that is accepted, so a later navigation or a recreated web view does
  // not load the script again.
  bool started = false;
  UINT_PTR awaiting = 0;      // the timer that ends an awaitnavigation
  int navigations = 0;        // navigations asked for so far
  int navigationsBefore = 0;  // ... when the line before was played
  // Where the next line goes. A new controller puts its web view here; the reference keeps a web
  // view alive after its controller is gone, until another takes its place.
  ComPtr<WebView> view;
};
Script& script();
void playNextLine();
void CALLBACK awaitEnded(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // A timer message can still be in the queue after KillTimer. Without the comparison such a late
  // one would play a line that navigationSeen has already asked for.
  if (script().awaiting != id) return;
  script().awaiting = 0;
  log("Await ended without a navigation");
  playNextLine();
}
// A web view was navigated: an awaitnavigation line is over.
void navigationSeen() {
  // Counted even when the script is not waiting: playNextLine compares the count with the one
  // before the last line to see whether a navigation has already come.
  ++script().navigations;
  if (script().awaiting == 0) return;
  // Clearing the id and killing the timer together leaves one way on, so the script does not
  // advance twice for one wait.
  KillTimer(nullptr, std::exchange(script().awaiting, 0));
  // Queued rather than called, since this runs inside the host's Navigate call, and the next line
  // must not raise events before that returns.
  later(&playNextLine);
}

// ICoreWebView2_19, laid out here from Microsoft's WebView2.h rather than
// from the client's declaration, so that a slot the client declares in the
// wrong place reaches the wrong method: IUnknown's three slots, then every
// method of ICoreWebView2 to ICoreWebView2_18 (slots 3 to 118), then
// get_MemoryUsageTargetLevel (119) and put_MemoryUsageTargetLevel (120).
// Each of the slots before 119 logs its number as not implemented.
constexpr IID memoryUsageTargetIid = {0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
constexpr std::size_t firstCoreWebView2Slot = 3;
constexpr std::size_t getMemoryUsageTargetLevelSlot = 119;
constexpr std::size_t putMemoryUsageTargetLevelSlot = 120;

// The object a QueryInterface for ICoreWebView2_19 hands out: a pointer to
// the table above, and the web view whose reference count it shares.
struct MemoryUsageTarget {
  // Must stay the first member: a COM caller reads the table pointer from the start of the object.
  void* const* table;
  IUnknown* owner;
};

// Goes back to the web view, so a query through this pointer finds the same interfaces and the
// same identity as one through the web view.
HRESULT STDMETHODCALLTYPE memoryQueryInterface(MemoryUsageTarget* self, REFIID riid, void** object) {
  return self->owner->QueryInterface(riid, object);
}
ULONG STDMETHODCALLTYPE memoryAddRef(MemoryUsageTarget* self) { return self->owner->AddRef(); }
ULONG STDMETHODCALLTYPE memoryRelease(MemoryUsageTarget* self) { return self->owner->Release(); }
// One function per slot number, so the log names the slot that was hit. The real methods may take
// further arguments; in the x64 calling convention the caller cleans those up, so the signature
// can leave them out.
template <std::size_t Slot>
HRESULT STDMETHODCALLTYPE earlierSlot(MemoryUsageTarget*) {
  log("WebView.ICoreWebView2_19 slot " + std::to_string(Slot) + " (not implemented)");
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE getMemoryUsageTargetLevel(MemoryUsageTarget*, int* level) {
  log("WebView.get_MemoryUsageTargetLevel");
  *level = 0;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE putMemoryUsageTargetLevel(MemoryUsageTarget*, int level) {
  log("WebView.put_MemoryUsageTargetLevel " + std::to_string(level));
  return S_OK;
}

template <typename Fn>
void* slot(Fn fn) {
  return reinterpret_cast<void*>(fn);
}
// The fold writes one entry per index, and `earlierSlot` gets the slot number as its template
// argument: index 0 fills slot 3, index 115 fills slot 118.
template <std::size_t... Slots>
void fillEarlierSlots(void** table, std::index_sequence<Slots...>) {
  ((table[firstCoreWebView2Slot + Slots] = slot(&earlierSlot<firstCoreWebView2Slot + Slots>)), ...);
}
void* const* memoryUsageTargetTable() {
  static void* table[putMemoryUsageTargetLevelSlot + 1] = {};
  // The initialiser of a local static runs once, at the first call, so the table is complete
  // before its address is first returned.
  static const bool filled = [] {
    table[0] = slot(&memoryQueryInterface);
    table[1] = slot(&memoryAddRef);
    table[2] = slot(&memoryRelease);
    // 119 minus 3 gives 116 indexes, 0 to 115, which leaves no gap before the getter's slot.
    fillEarlierSlots(table, std::make_index_sequence<getMemoryUsageTargetLevelSlot - firstCoreWebView2Slot>{});
    table[getMemoryUsageTargetLevelSlot] = slot(&getMemoryUsageTargetLevel);
    table[putMemoryUsageTargetLevelSlot] = slot(&putMemoryUsageTargetLevel);
    return true;
  }();
  (void)filled;
  return table;
}

void browserProcessExits(ICoreWebView2Environment* environment);

// Plays the page's side: the host subscribes and navigates through the interface, while the
// script's lines arrive through `play` and become calls to the subscribed handlers. The events of
// a host's navigation are queued, so they reach the host after Navigate has returned; a script
// line calls its handlers directly, as it runs from the message loop itself.
class WebView final : public ComObject<ICoreWebView2> {
 public:
  WebView(ICoreWebView2Environment* environment, HWND* parent)
      : environment_(ComPtr<ICoreWebView2Environment>::share(environment)), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // This interface is not in the ComObject base list, so its table is handed out here. The
    // reference is counted on the web view, which holds the target as a member and so keeps it
    // alive.
    if (object != nullptr && IsEqualIID(riid, memoryUsageTargetIid)) {
      *object = &memoryUsageTarget_;
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    log("WebView.get_Settings");
    *settings = settings_.get();
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = newCoTaskString(source_);
    return S_OK;
  }
  // Accepts or refuses at once; the events follow from the queue. The first accepted call also
  // starts the script. The queue then holds NavigationStarting and the first script line, and
  // NavigationCompleted is posted behind them when the former runs, so the first line plays before
  // the first navigation has completed.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // As WebView2 answers once the browser process has gone.
    if (closedForGood_) {
      log("WebView.Navigate " + shown(uri) + " (closed)");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // A refused address neither starts the script nor counts for `awaitnavigation`. The test for
    // an empty variable keeps an empty address from being taken as refused when the variable is
    // unset.
    if (!environment("QM_STAND_IN_REFUSE_NAVIGATION").empty() &&
        shown(uri) == environment("QM_STAND_IN_REFUSE_NAVIGATION")) {
      log("WebView.Navigate " + shown(uri) + " (refused)");
      return E_INVALIDARG;
    }
    log("WebView.Navigate " + shown(uri));
    // The queued call holds a reference, since the host may release the web view before it runs.
    ComPtr<WebView> self = ComPtr<WebView>::share(this);
    std::wstring target(uri);
    later([self, target] { self->navigationStarting(target); });
    if (!script().started) {
      script().started = true;
      playScript();
    }
    navigationSeen();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (closedForGood_) {
      log("WebView.NavigateToString (closed)");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    log("WebView.NavigateToString " + shown(html));
    ComPtr<WebView> self = ComPtr<WebView>::share(this);
    // Reported as about:blank, whatever the content; navigationCompleted takes that address as the
    // sign for the document message. This path does not start the script.
    later([self] { self->navigationStarting(L"about:blank"); });
    navigationSeen();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    log("WebView.add_NavigationStarting");
    return navigationStarting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigationStarting_.remove(token);
  }
  UNUSED_METHOD("WebView", add_ContentLoading, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_ContentLoading, EventRegistrationToken)
  UNUSED_METHOD("WebView", add_SourceChanged, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_SourceChanged, EventRegistrationToken)
  UNUSED_METHOD("WebView", add_HistoryChanged, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_HistoryChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* handler, EventRegistrationToken* token) override {
    log("WebView.add_NavigationCompleted");
    // The parameter is a plain IUnknown, so the handler's real interface is asked for before it is
    // stored; a handler without it is refused.
    ComPtr<ICoreWebView2NavigationCompletedEventHandler> typed;
    if (FAILED(handler->QueryInterface(ICoreWebView2NavigationCompletedEventHandler::iid,
                                       reinterpret_cast<void**>(typed.put())))) {
      return E_NOINTERFACE;
    }
    return navigationCompleted_.add(typed.get(), token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigationCompleted_.remove(token);
  }
  UNUSED_METHOD("WebView", add_FrameNavigationStarting, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_FrameNavigationStarting, EventRegistrationToken)
  UNUSED_METHOD("WebView", add_FrameNavigationCompleted, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_FrameNavigationCompleted, EventRegistrationToken)
  UNUSED_METHOD("WebView", add_ScriptDialogOpening, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_ScriptDialogOpening, EventRegistrationToken)
  UNUSED_METHOD("WebView", add_PermissionRequested, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_PermissionRequested, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    log("WebView.add_ProcessFailed");
    return processFailed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return processFailed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    log("WebView.AddScriptToExecuteOnDocumentCreated " + shown(script));
    auto done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
    // Ids count from 1 for each web view, as text because the completion handler takes a string.
    const std::wstring id = std::to_wstring(++scripts_);
    later([done, id] {
      log("AddScriptToExecuteOnDocumentCreated completed " + narrow(id));
      done->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  UNUSED_METHOD("WebView", RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    log("WebView.ExecuteScript " + shown(script));
    auto done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
    // The script is not run: the handler gets the JSON `null` later. A host that wants no result
    // may pass a null handler.
    later([done] {
      if (done) done->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  UNUSED_METHOD("WebView", CapturePreview, int, IStream*, IUnknown*)
  UNUSED_METHOD("WebView", Reload)
  UNUSED_METHOD("WebView", PostWebMessageAsJson, LPCWSTR)
  UNUSED_METHOD("WebView", PostWebMessageAsString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    log("WebView.add_WebMessageReceived");
    return webMessage_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return webMessage_.remove(token);
  }
  UNUSED_METHOD("WebView", CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  UNUSED_METHOD("WebView", get_BrowserProcessId, UINT32*)
  UNUSED_METHOD("WebView", get_CanGoBack, BOOL*)
  UNUSED_METHOD("WebView", get_CanGoForward, BOOL*)
  UNUSED_METHOD("WebView", GoBack)
  UNUSED_METHOD("WebView", GoForward)
  UNUSED_METHOD("WebView", GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  UNUSED_METHOD("WebView", Stop)
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    log("WebView.add_NewWindowRequested");
    return newWindow_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return newWindow_.remove(token);
  }
  UNUSED_METHOD("WebView", add_DocumentTitleChanged, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_DocumentTitleChanged, EventRegistrationToken)
  UNUSED_METHOD("WebView", get_DocumentTitle, LPWSTR*)
  UNUSED_METHOD("WebView", AddHostObjectToScript, LPCWSTR, VARIANT*)
  UNUSED_METHOD("WebView", RemoveHostObjectFromScript, LPCWSTR)
  UNUSED_METHOD("WebView", OpenDevToolsWindow)
  UNUSED_METHOD("WebView", add_ContainsFullScreenElementChanged, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("WebView", remove_ContainsFullScreenElementChanged, EventRegistrationToken)
  UNUSED_METHOD("WebView", get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    log("WebView.add_WebResourceRequested");
    return resource_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resource_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    log("WebView.AddWebResourceRequestedFilter " + shown(uri) + " " + std::to_string(static_cast<int>(context)));
    filters_.emplace_back(uri);
    return S_OK;
  }
  UNUSED_METHOD("WebView", RemoveWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    log("WebView.add_WindowCloseRequested");
    return closeRequested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
    return closeRequested_.remove(token);
  }

 private:
  void navigationStarting(const std::wstring& uri) {
    const UINT64 id = ++navigations_;
    auto args = make<NavigationStartingArgs>(uri, id);
    for (auto& [token, handler] : navigationStarting_.handlers) handler->Invoke(this, args.get());
    log("Event NavigationStarting " + narrow(uri) + " cancel=" + std::to_string(args->cancel_));
    // A cancelled navigation leaves `source_` as it was and gets no NavigationCompleted.
    if (args->cancel_) return;
    source_ = uri;
    ComPtr<WebView> self = ComPtr<WebView>::share(this);
    later([self, uri, id] { self->navigationCompleted(uri, id); });
  }

  void navigationCompleted(const std::wstring& uri, UINT64 id) {
    // Three words: address, status and count. An unset variable leaves the count at 0, so nothing
    // fails. With status 9 and count 2, the first two navigations to the address report 9 and the
    // third succeeds with status 0.
    std::istringstream unreachable(environment("QM_STAND_IN_UNREACHABLE"));
    std::string failing;
    int status = 0;
    int count = 0;
    unreachable >> failing >> status >> count;
    // `failures_` belongs to the web view, so a recreated one counts its failures from zero again.
    const bool fails = narrow(uri) == failing && failures_ < count;
    if (fails) ++failures_;
    const auto reported = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(fails ? status : 0);
    auto args = make<NavigationCompletedArgs>(id, fails ? FALSE : TRUE, reported);
    log("Event NavigationCompleted " + narrow(uri) + " success=" + (fails ? "0" : "1") +
        " status=" + std::to_string(static_cast<int>(reported)));
    for (auto& [token, handler] : navigationCompleted_.handlers) handler->Invoke(this, args.get());
    const std::string message = environment("QM_STAND_IN_DOCUMENT_MESSAGE");
    if (uri == L"about:blank" && !message.empty() && !documentMessageSent_) {
      // One message for each web view; a second document shown by it posts nothing.
      documentMessageSent_ = true;
      play("message about:blank " + message);
    }
  }

  // Loads the whole script at once and queues the first line. Empty lines are skipped and a
  // trailing carriage return is cut, so files with either line ending work. A missing file gives
  // no lines, and playNextLine then does nothing.
  static void playScript() {
    std::ifstream in(environment("QM_STAND_IN_SCRIPT"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) script().lines.push_back(line);
    }
    later(&playNextLine);
  }

 public:
  // Plays one line synchronously: the first word picks the branch, the handlers are called, and
  // the log records the event. A line with an unknown action is passed over without a log entry.
  void play(const std::string& line) {
    std::istringstream words(line);
    std::string action;
    words >> action;
    // What is left of the line after leading blanks, blanks inside it included, since a message
    // text or JSON may hold several words. It must be called after the single words have been
    // read.
    auto rest = [&words] {
      std::string text;
      std::getline(words >> std::ws, text);
      return text;
    };
    if (action == "navigate") {
      // The page's own navigation skips Navigate, so it is not counted for `awaitnavigation` and
      // QM_STAND_IN_REFUSE_NAVIGATION does not apply to it.
      navigationStarting(widen(rest()));
    } else if (action == "newwindow" || action == "clicknewwindow" || action == "clicknewwindowin") {
      std::string frame;
      if (action == "clicknewwindowin") words >> frame;
      const BOOL clicked = action == "newwindow" ? FALSE : TRUE;
      auto args = make<NewWindowArgs>(widen(rest()), clicked, frame.empty() ? source_ : widen(frame));
      for (auto& [token, handler] : newWindow_.handlers) handler->Invoke(this, args.get());
      log("Event NewWindowRequested handled=" + std::to_string(args->handled_));
    } else if (action == "message") {
      std::string source;
      words >> source;
      auto args = make<WebMessageArgs>(widen(source), widen(rest()));
      log("Event WebMessageReceived " + source);
      for (auto& [token, handler] : webMessage_.handlers) handler->Invoke(this, args.get());
    } else if (action == "objects") {
      std::string source;
      words >> source;
      std::vector<std::string> fields;
      // Tabs separate the JSON from the objects and the objects from each other: `{}`,
      // `file:C:\a.txt` and `null` give three fields, hence the JSON and a collection of two, a
      // file and a null entry.
      std::istringstream fieldText(rest());
      for (std::string field; std::getline(fieldText, field, '\t');) fields.push_back(field);
      std::vector<ComPtr<IUnknown>> objects;
      for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].starts_with("file:")) {
          objects.push_back(ComPtr<IUnknown>::adopt(new File(widen(fields[i].substr(5)))));
        } else if (fields[i] == "other") {
          // Any COM object that is not a File.
          objects.push_back(ComPtr<IUnknown>::adopt(new HeaderIterator({})));
        } else {
          objects.emplace_back();
        }
      }
      auto args = make<WebMessageArgs>(widen(source), widen(fields.empty() ? std::string{} : fields[0]),
                                       make<ObjectCollection>(std::move(objects)));
      log("Event WebMessageReceived " + source + " with " + std::to_string(fields.empty() ? 0 : fields.size() - 1) +
          " objects");
      for (auto& [token, handler] : webMessage_.handlers) handler->Invoke(this, args.get());
    } else if (action == "request") {
      std::string method;
      std::string uri;
      words >> method >> uri;
      const std::wstring wideUri = widen(uri);
      bool intercepted = false;
      // One matching filter is enough. Without one the handlers are not asked, and the log says
      // so.
      for (const auto& filter : filters_) intercepted = intercepted || matchesFilter(filter, wideUri);
      if (!intercepted) {
        log("Event WebResourceRequested " + method + " " + uri + " not intercepted");
        return;
      }
      auto args = make<ResourceRequestedArgs>(make<Request>(widen(method), wideUri, rest()));
      for (auto& [token, handler] : resource_.handlers) handler->Invoke(this, args.get());
      // The cast holds because responses come from Environment::CreateWebResourceResponse, which
      // makes Response objects; a host with its own implementation of the interface would break
      // it.
      auto* response = static_cast<Response*>(args->response_.get());
      log("Event WebResourceRequested " + method + " " + uri + " response " +
          (response != nullptr ? response->describe() : std::string("none")));
    } else if (action == "close") {
      log("Event WindowCloseRequested");
      // This event carries no arguments here, so the handlers get null.
      for (auto& [token, handler] : closeRequested_.handlers) handler->Invoke(this, nullptr);
    } else if (action == "processfailed") {
      int kind = 0;
      words >> kind;
      auto args = make<ProcessFailedArgs>(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
      log("Event ProcessFailed " + std::to_string(kind));
      // The handlers hear of the failure first, while the subscriptions still exist. If one asks
      // for a new environment right away, the answer is queued and so meets `exiting` already set
      // by browserProcessExits below.
      for (auto& [token, handler] : processFailed_.handlers) handler->Invoke(this, args.get());
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        closed();
        closedForGood_ = true;
        browserProcessExits(environment_.get());
      }
    } else if (action == "checkparent") {
      log(std::string("Parent window exists=") + (IsWindow(*parent_) ? "1" : "0"));
    } else if (action == "quit") {
      log("Quit");
      // Posted, not sent, so the window closes from the message loop and not in the middle of this
      // line.
      PostMessageW(root_, WM_CLOSE, 0, 0);
      // Where the close only hides the window (the background feature), the
      // user ends the program with the notification-area icon's Quit.
      if (HWND icon = notificationIconWindow()) {
        PostMessageW(icon, WM_COMMAND, MAKEWPARAM(qm::platform::win32::quitCommand, 0), 0);
      }
    } else if ((action == "zoom" || action == "key") && controllerAction) {
      // `words` stands after the action, so the controller reads the remaining arguments from it.
      // After Close the function is empty and the line has no effect.
      controllerAction(action, words);
    }
  }

 public:
  HWND root_ = nullptr;
  // The script's lines that are the controller's; set while it lives.
  std::function<void(const std::string& action, std::istringstream& words)> controllerAction;
  [[nodiscard]] bool zoomControlEnabled() const { return settings_->zoomControl != FALSE; }

 private:
  ComPtr<ICoreWebView2Environment> environment_;
  HWND* parent_;
  MemoryUsageTarget memoryUsageTarget_{memoryUsageTargetTable(), this};
  ComPtr<Settings> settings_ = make<Settings>();
  Subscribers<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  Subscribers<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  Subscribers<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
  Subscribers<ICoreWebView2WebMessageReceivedEventHandler> webMessage_;
  Subscribers<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Subscribers<ICoreWebView2WindowCloseRequestedEventHandler> closeRequested_;
  Subscribers<ICoreWebView2ProcessFailedEventHandler> processFailed_;
  std::vector<std::wstring> filters_;
  int scripts_ = 0;
  bool closedForGood_ = false;
  UINT64 navigations_ = 0;
  std::wstring source_;  // the last navigation that went on
  int failures_ = 0;
  bool documentMessageSent_ = false;

 public:
  // After the controller is closed, no event reaches the host any more.
  void closed() {
    // Clearing also releases the host's handlers. The web view itself goes on: it can still play
    // lines such as `quit`, which need no subscriber.
    navigationStarting_.handlers.clear();
    navigationCompleted_.handlers.clear();
    newWindow_.handlers.clear();
    webMessage_.handlers.clear();
    resource_.handlers.clear();
    closeRequested_.handlers.clear();
    processFailed_.handlers.clear();
  }
};

Script& script() {
  // Created at first use and kept for the life of the process, so the script's position survives
  // the web view that started it.
  static Script played;
  return played;
}

// Plays one line and queues itself for the next, so that events posted by a line get their turn in
// between. It stops without queuing when the lines run out.
void playNextLine() {
  Script& played = script();
  if (played.next >= played.lines.size() || !played.view) return;
  const std::string line = played.lines[played.next++];
  // This line leaves `navigationsBefore` alone, so it compares with the state before the last
  // ordinary line. As the first line it passes at once: the Navigate that started the script has
  // made the count 1, against 0.
  if (line == "awaitnavigation") {
    if (played.navigations > played.navigationsBefore) {
      later(&playNextLine);
    } else {
      // Five seconds, after which awaitEnded goes on. Nothing is queued here: navigationSeen or
      // that timer continues the script.
      played.awaiting = SetTimer(nullptr, 0, 5000, &awaitEnded);
    }
    return;
  }
  // Taken before the line is played, so that a navigation the line itself causes counts for a
  // following `awaitnavigation`.
  played.navigationsBefore = played.navigations;
  ComPtr<WebView> view = played.view;  // the line may create another
  view->play(line);
  later(&playNextLine);
}

std::string windowLabel(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  RECT rect{};
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  GetClientRect(window, &rect);
  return "class=" + narrow(name) + " client=" + std::to_string(rect.right) + "x" + std::to_string(rect.bottom) +
         " child=" + ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0 ? "1" : "0");
}

class AcceleratorKeyArgs final : public ComObject<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit AcceleratorKeyArgs(UINT key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  UNUSED_METHOD("AcceleratorKeyPressedEventArgs", get_KeyEventLParam, INT*)
  UNUSED_METHOD("AcceleratorKeyPressedEventArgs", get_PhysicalKeyStatus, COREWEBVIEW2_PHYSICAL_KEY_STATUS*)
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  UINT key_;
};

class Controller final : public ComObject<ICoreWebView2Controller4, ICoreWebView2Controller3, ICoreWebView2Controller2,
                                          ICoreWebView2Controller> {
 public:
  // Creates the web view, tells it the top-level window to close on `quit`, and makes it the
  // target of the script lines that follow.
  Controller(ICoreWebView2Environment* environment, HWND parent) : parent_(parent) {
    webView_ = make<WebView>(environment, &parent_);
    webView_->root_ = GetAncestor(parent, GA_ROOT);
    // Zoom and keys belong to the controller, while script lines arrive at the web view, so the
    // web view calls back through this function. It captures `this` and must be emptied before the
    // controller goes.
    webView_->controllerAction = [this](const std::string& action, std::istringstream& words) {
      if (action == "zoom") {
        userZoom(words);
      } else {
        acceleratorKey(words);
      }
    };
    script().view = webView_;
  }
  // The host or the script may hold the web view longer than the controller; without this a `zoom`
  // or `key` line would call into a destroyed object.
  ~Controller() override { webView_->controllerAction = nullptr; }
  UNUSED_METHOD("Controller", get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log("Controller.put_IsVisible " + std::to_string(visible));
    return S_OK;
  }
  UNUSED_METHOD("Controller", get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    log("Controller.put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
        std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override {
    *zoomFactor = zoomFactor_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override {
    log("Controller.put_ZoomFactor " + factorText(zoomFactor));
    // Written with a negation so that NaN is refused along with zero and negative factors.
    if (!(zoomFactor > 0)) return E_INVALIDARG;
    // Setting the factor from the host raises no ZoomFactorChanged here; the event comes from
    // userZoom.
    zoomFactor_ = zoomFactor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                  EventRegistrationToken* token) override {
    log("Controller.add_ZoomFactorChanged");
    return zoomChanged_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
    return zoomChanged_.remove(token);
  }
  UNUSED_METHOD("Controller", SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    log("Controller.MoveFocus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  }
  UNUSED_METHOD("Controller", add_MoveFocusRequested, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("Controller", remove_MoveFocusRequested, EventRegistrationToken)
  UNUSED_METHOD("Controller", add_GotFocus, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("Controller", remove_GotFocus, EventRegistrationToken)
  UNUSED_METHOD("Controller", add_LostFocus, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("Controller", remove_LostFocus, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    log("Controller.add_AcceleratorKeyPressed");
    return keys_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return keys_.remove(token);
  }
  UNUSED_METHOD("Controller", get_ParentWindow, HWND*)
  UNUSED_METHOD("Controller", put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    log("Controller.Close");
    webView_->closed();
    webView_->controllerAction = nullptr;
    zoomChanged_.handlers.clear();
    keys_.handlers.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    log("Controller.get_CoreWebView2");
    *webView = webView_.get();
    webView_->AddRef();
    return S_OK;
  }
  UNUSED_METHOD("Controller", get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  UNUSED_METHOD("Controller", put_DefaultBackgroundColor, COREWEBVIEW2_COLOR)
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
    const std::string configured = environment("QM_STAND_IN_RASTERIZATION_SCALE");
    *scale = configured.empty() ? 1.0 : std::stod(configured);
    return S_OK;
  }
  UNUSED_METHOD("Controller", put_RasterizationScale, double)
  UNUSED_METHOD("Controller", get_ShouldDetectMonitorScaleChanges, BOOL*)
  UNUSED_METHOD("Controller", put_ShouldDetectMonitorScaleChanges, BOOL)
  UNUSED_METHOD("Controller", add_RasterizationScaleChanged, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("Controller", remove_RasterizationScaleChanged, EventRegistrationToken)
  UNUSED_METHOD("Controller", get_BoundsMode, int*)
  UNUSED_METHOD("Controller", put_BoundsMode, int)
  UNUSED_METHOD("Controller", get_AllowExternalDrop, BOOL*)
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    log("Controller.put_AllowExternalDrop " + std::to_string(value));
    return S_OK;
  }

 private:
  static std::string factorText(double factor) {
    char text[32];
    // %g drops trailing zeros: 1.5 is logged as 1.5 and 1.0 as 1, where std::to_string would write
    // 1.500000.
    std::snprintf(text, sizeof text, "%g", factor);
    return text;
  }

  // The user's way to zoom, past put_ZoomFactor: the factor is taken as it stands in the line,
  // stored and then announced, so a handler that calls get_ZoomFactor reads the new value.
  void userZoom(std::istringstream& words) {
    double factor = 0;
    words >> factor;
    if (!webView_->zoomControlEnabled()) {
      log("Event ZoomFactorChanged ignored: the zoom control is off");
      return;
    }
    zoomFactor_ = factor;
    log("Event ZoomFactorChanged " + factorText(factor));
    for (auto& [token, handler] : zoomChanged_.handlers) handler->Invoke(this, nullptr);
  }

  // Puts Ctrl into the thread's key state while the handlers run, which is where GetKeyState
  // looks, and then restores it. `key 48 ctrl` gives key 48 with Ctrl down; the log line tells
  // whether a handler took the key.
  void acceleratorKey(std::istringstream& words) {
    UINT key = 0;
    std::string modifier;
    words >> key >> modifier;
    BYTE before[256] = {};
    GetKeyboardState(before);
    BYTE during[256];
    std::copy(std::begin(before), std::end(before), std::begin(during));
    // 0x80 is the bit for a key held down. Without `ctrl` the entry is cleared, so a Ctrl key
    // really held during the run does not show there.
    during[VK_CONTROL] = static_cast<BYTE>(modifier == "ctrl" ? 0x80 : 0);
    SetKeyboardState(during);
    auto args = make<AcceleratorKeyArgs>(key);
    for (auto& [token, handler] : keys_.handlers) handler->Invoke(this, args.get());
    // Without this the thread's key state would go on saying that Ctrl is down.
    SetKeyboardState(before);
    log("Event AcceleratorKeyPressed " + std::to_string(key) + (modifier == "ctrl" ? " ctrl" : "") +
        " handled=" + std::to_string(args->handled_));
  }

  HWND parent_;
  ComPtr<WebView> webView_;
  double zoomFactor_ = 1.0;
  Subscribers<ICoreWebView2ZoomFactorChangedEventHandler> zoomChanged_;
  Subscribers<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
};

class BrowserExitedArgs final : public ComObject<ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = GetCurrentProcessId();
    return S_OK;
  }
};

// With QM_STAND_IN_NO_BROWSER_EXIT_EVENT=1 the environment is one of a
// runtime older than ICoreWebView2Environment5.
bool browserExitEvent() { return environment("QM_STAND_IN_NO_BROWSER_EXIT_EVENT") != "1"; }

class Environment final
    : public ComObject<ICoreWebView2Environment5, ICoreWebView2Environment4, ICoreWebView2Environment3,
                       ICoreWebView2Environment2, ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    // The newer interfaces are hidden together, while the base environment interface is still
    // answered; a host then has to manage without the exit event.
    const bool extension =
        IsEqualIID(riid, ICoreWebView2Environment5::iid) || IsEqualIID(riid, ICoreWebView2Environment4::iid) ||
        IsEqualIID(riid, ICoreWebView2Environment3::iid) || IsEqualIID(riid, ICoreWebView2Environment2::iid);
    if (object != nullptr && extension && !browserExitEvent()) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log("Environment.CreateCoreWebView2Controller parent " + windowLabel(parent));
    // Counts over the environments of the process, and also when the variable is unset. With the
    // value 2 the second controller of the process is the one interrupted, whichever environment
    // it comes from.
    static int created = 0;
    if (environment("QM_STAND_IN_CLOSE_WHILE_CREATING") == std::to_string(++created)) {
      // The user closes the window before the controller is ready; the
      // answer still comes, as WebView2's does.
      log("Closing the top-level window");
      PostMessageW(GetAncestor(parent, GA_ROOT), WM_CLOSE, 0, 0);
    }
    auto done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // Both the handler and the environment are held by the queued call, since the answer comes
    // after this method has returned and the host may have let go of them.
    ComPtr<Environment> self = ComPtr<Environment>::share(this);
    later([done, self, parent] {
      if (failing("controller")) {
        done->Invoke(E_ABORT, nullptr);
        return;
      }
      auto controller = make<Controller>(self.get(), parent);
      // The local pointer gives up its reference afterwards, so the controller lives on only if
      // the handler has taken one of its own.
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    log("Environment.CreateWebResourceResponse " + std::to_string(status));
    *response = new Response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
    return S_OK;
  }
  UNUSED_METHOD("Environment", get_BrowserVersionString, LPWSTR*)
  UNUSED_METHOD("Environment", add_NewBrowserVersionAvailable, IUnknown*, EventRegistrationToken*)
  UNUSED_METHOD("Environment", remove_NewBrowserVersionAvailable, EventRegistrationToken)
  UNUSED_METHOD("Environment", CreateWebResourceRequest, LPCWSTR, LPCWSTR, IStream*, LPCWSTR, IUnknown**)
  UNUSED_METHOD("Environment", CreateCoreWebView2CompositionController, HWND, IUnknown*)
  UNUSED_METHOD("Environment", CreateCoreWebView2PointerInfo, IUnknown**)
  UNUSED_METHOD("Environment", GetAutomationProviderForWindow, HWND, IUnknown**)
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    log("Environment.add_BrowserProcessExited");
    return exited_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    log("Environment.remove_BrowserProcessExited");
    return exited_.remove(token);
  }

  void browserProcessExited() {
    auto args = make<BrowserExitedArgs>();
    // A copy: a handler may remove itself.
    auto handlers = exited_.handlers;
    for (auto& [token, handler] : handlers) handler->Invoke(this, args.get());
  }

 private:
  Subscribers<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
};

// The stand-in's browser process after it failed: until it has exited,
// QM_STAND_IN_BROWSER_EXIT_MS (default 500) later, it holds the profile and
// no environment can be created (ERROR_INVALID_STATE, as Microsoft
// documents); then the environment that started it reports
// BrowserProcessExited. QM_STAND_IN_REFUSE_RECREATION=<n> refuses the first
// n environments after the exit as well, as while the runtime is updated.
struct BrowserProcess {
  bool exiting = false;
  int refusals = 0;
};
BrowserProcess& browserProcess() {
  static BrowserProcess process;
  return process;
}

// Calls with a pause of their own, keyed by timer id. The queue of `later` would not do, as it
// runs its oldest entry when a timer fires, whichever that is.
std::map<UINT_PTR, std::function<void()>>& delayed() {
  static std::map<UINT_PTR, std::function<void()>> calls;
  return calls;
}
void CALLBACK runDelayed(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // A timer message left over after the entry has run finds nothing and is ignored.
  const auto found = delayed().find(id);
  if (found == delayed().end()) return;
  auto fn = std::move(found->second);
  delayed().erase(found);
  fn();
}

// Starts the exit period: marks the process as exiting, loads the number of refusals to follow,
// and sets a timer that ends the period. The web view calls it after a `processfailed 0` line.
void browserProcessExits(ICoreWebView2Environment* starter) {
  const std::string configured = environment("QM_STAND_IN_BROWSER_EXIT_MS");
  const std::string refusals = environment("QM_STAND_IN_REFUSE_RECREATION");
  browserProcess().exiting = true;
  browserProcess().refusals = refusals.empty() ? 0 : std::stoi(refusals);
  // The cast relies on `starter` being this library's own Environment. The reference keeps it
  // alive until the timer fires, even if the host drops it.
  auto self = ComPtr<Environment>::share(static_cast<Environment*>(starter));
  const UINT pause = configured.empty() ? 500 : static_cast<UINT>(std::stoul(configured));
  delayed()[SetTimer(nullptr, 0, pause, &runDelayed)] = [self] {
    // Cleared before the event is raised, so that a handler that creates a new environment in
    // response is no longer refused for the exit.
    browserProcess().exiting = false;
    log(browserExitEvent() ? "Event BrowserProcessExited" : "Browser process exited");
    if (browserExitEvent()) self->browserProcessExited();
  };
}

// Reads one text option through a pointer to its getter. The getter's string belongs to the caller
// and is freed after copying. A failing getter is logged as failed and a null string as null, both
// in angle brackets.
std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((options->*get)(&value))) return "<failed>";
  const std::string text = shown(value);
  CoTaskMemFree(value);
  return text;
}

// Which process loaded the stand-in, and the arguments it was started with as
// CommandLineToArgvW splits them, one per line after the program path.
void logProcess() {
  // Several environments may be created in one process; the command line is logged once, at the
  // first call.
  static bool logged = false;
  if (logged) return;
  logged = true;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // The count leaves out the program path: for `host_probe.exe app p` it is 2, followed by two
  // Argument lines.
  log("Process " + std::to_string(GetCurrentProcessId()) + " " + std::to_string(count > 0 ? count - 1 : 0));
  for (int i = 1; i < count; ++i) log("Argument " + narrow(argv[i]));
  LocalFree(argv);
}

}  // namespace

namespace qm::testing::stand_in {

// The leading `::` reaches the function above in the unnamed namespace; without it each of these
// forwarders would call itself.
void log(const std::string& line) { ::log(line); }
void logProcess() { ::logProcess(); }
std::string shown(const wchar_t* text) { return ::shown(text); }
bool failing(const char* step) { return ::failing(step); }

void logOptions(ICoreWebView2EnvironmentOptions* options) {
  // No options object leaves no Options line in the log.
  if (options == nullptr) return;
  log("Options.AdditionalBrowserArguments=" +
      option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
  log("Options.Language=" + option(options, &ICoreWebView2EnvironmentOptions::get_Language));
  log("Options.TargetCompatibleBrowserVersion=" +
      option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
}

// Decides when the queued call runs, not when the host asks, so an exit that has ended in between
// no longer counts. A forced failure comes first, then the exit and the refusals after it.
void answerEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  later([done] {
    if (::failing("environment")) {
      done->Invoke(E_ACCESSDENIED, nullptr);
      return;
    }
    if (browserProcess().exiting || browserProcess().refusals > 0) {
      log(browserProcess().exiting ? "Environment refused: the browser process has not exited"
                                   : "Environment refused: the runtime is being updated");
      // Requests answered during the exit do not use up a refusal. With a value of 2 the first two
      // requests after it are refused and the third gets an environment.
      if (!browserProcess().exiting) --browserProcess().refusals;
      done->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      return;
    }
    auto environment = make<Environment>();
    done->Invoke(S_OK, environment.get());
  });
}

}  // namespace qm::testing::stand_in
