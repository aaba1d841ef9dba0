// Our own declarations of the WebView2 COM interfaces and loader entry points
// that Quillmere uses, written from Microsoft's published WebView2.idl
// (Microsoft.Web.WebView2 1.0.x). Only what the adapter calls is declared, but
// every interface keeps its full published method order up to the last method
// we call, because the vtable slot is what the runtime dispatches on. Methods
// we never call keep their published name; their parameter types are reduced
// to IUnknown* / pointers of the same size where the real type is not needed.
//
// Each interface carries its IID as `iid`, and a note of the IDL version whose
// method order it follows.
#pragma once

// clang-format off
#include <windows.h>
#include <objidl.h>
// clang-format on

#include <cstdint>

#pragma GCC diagnostic push
// COM objects are destroyed through Release, never through a base pointer.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace qm::platform::webview2 {

// WinRT's EventRegistrationToken, as WebView2.idl imports it.
struct EventRegistrationToken {
  // An add_ call fills this number in, and the same number goes back by value to the matching
  // remove_ call on the same object. It is opaque: nothing can be read from it, and a token from
  // one event means nothing to another event's remove_.
  std::int64_t value;
};

// The fixed int width matches the 32-bit enums of the COM interface, so a value can pass by value
// through MoveFocus without changing the argument layout. NEXT and PREVIOUS are for tabbing into
// the page from the host's controls, forwards or backwards; PROGRAMMATIC is for focus set by code.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  // Only the value used for filters is named. The runtime can also report other contexts through
  // get_ResourceContext; because the underlying type is fixed, such a number is still a valid
  // value of this enum, just one without a name, so code must not assume that ALL is what comes
  // back.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
};

enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
  // UNKNOWN is zero, so a zero-initialised variable reads as "no particular reason" and not as one
  // of the named failures. Look at get_IsSuccess before giving a status any meaning.
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  // A navigation that is cancelled, for example through put_Cancel in NavigationStarting,
  // typically ends with this status. It belongs with deliberate stops, not with the network
  // failures around it, when deciding whether to show an offline page.
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
};

// The kind decides how much must be rebuilt. After the browser process exits, the controller and
// its web view are dead and need a new environment and controller; after the main render process
// exits, the web view survives and a reload is enough.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  // Unlike the exit kinds around it, this one reports a process that still runs. It may recover by
  // itself, and the event can be raised again while the page stays stuck, so a handler should
  // expect repeats.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  // This concerns a frame's process while the top-level page may still be running, so it is not
  // the same as losing the page (value 1).
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Four bytes with alpha first, passed by value to put_DefaultBackgroundColor, so the field order
// is part of the binary layout. Opaque red is {255, 255, 0, 0} and a fully transparent background
// is {0, 0, 0, 0}. WebView2 accepts alpha 0 or 255 and refuses the values between.
struct COREWEBVIEW2_COLOR {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// The handler interfaces come first and mention these types only through pointers, so an
// incomplete type is enough here. The full definitions follow further down, after the handlers
// they name in turn.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// --- Completion and event handlers (WebView2.idl 1.0.x) --------------------

// 4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // A static constexpr member takes no room in the object and no vtable slot, so it can sit inside
  // a COM interface without disturbing its layout. The textual id maps group by group:
  // b6b5-124fee6cc14d becomes the eight bytes b6, b5, 12, 4f, ee, 6c, c1, 4d in that order.
  static constexpr IID iid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // We implement this and the runtime calls it, later, from the message loop of the thread that
  // asked; without pumping messages it never arrives. Check errorCode before touching the pointer,
  // which is not usable on failure. The pointer is borrowed for the call, so AddRef it to keep the
  // environment.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* createdEnvironment) = 0;
};

// 6c4819f3-c9b7-4260-8127-c9f5bde7f68c
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr IID iid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // The second half of creation: it answers CreateCoreWebView2Controller in the same way, through
  // the message loop and with a borrowed pointer. The controller must be AddRef'd here if it is to
  // outlive the call, since nothing else on our side holds it yet.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* createdController) = 0;
};

// b99369f3-9b11-47b5-bc6f-8e7895fcea17
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr IID iid = {0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
  // The id names the registered script and is what RemoveScriptToExecuteOnDocumentCreated takes.
  // The string belongs to the runtime and must be copied if it is wanted after the call. Until
  // this has run, a navigation may start without the script.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// 49511172-cc67-4bca-9923-137112f4c4cc
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  static constexpr IID iid = {0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
  // The result is JSON text, not the bare value: a script that yields the string abc arrives as
  // "abc" with its quotes, and undefined arrives as null. An HRESULT of success therefore says
  // that the script was run, not that it produced something useful.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// --- HTTP headers (WebView2.idl 1.0.x) -------------------------------------

// 0702fc30-f43b-47bb-ab52-a42cb552ad9f
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  static constexpr IID iid = {0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
  // Both strings are allocated for the caller, who frees each with CoTaskMemFree. The call needs a
  // current header, so test get_HasCurrentHeader first; an empty collection has none from the
  // start.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
  // The iterator starts on the first header, so a loop reads and then moves. With two headers, the
  // first MoveNext gives TRUE and the second gives FALSE; calling it before the first read would
  // skip a header.
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

// e86cac0e-5523-465c-b536-8fb9fc8c8c60
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  static constexpr IID iid = {0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
  // This gives one value for a name, as a string the caller frees with CoTaskMemFree. For a header
  // that may occur more than once, GetHeaders walks the matching entries.
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
  // Asking here first separates a header that is absent from a GetHeader call that failed for
  // another reason.
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// --- Web resources (WebView2.idl 1.0.x) ------------------------------------

// 97055cd4-512c-4264-8b5f-e3f446cea6a5
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr IID iid = {0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
  // As with the other LPWSTR* results in these interfaces, the runtime allocates the string and
  // the caller releases it with CoTaskMemFree. A LPCWSTR parameter is the opposite: it stays with
  // whoever passed it.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // A request without a body, such as a normal GET, need not have a stream, so check the pointer
  // for null before reading. A stream that is returned carries a reference the caller must
  // release.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// aafcc94f-fa27-48fd-97df-830ef75aaec9
struct ICoreWebView2WebResourceResponse : IUnknown {
  // Objects of this type come from the environment's CreateWebResourceResponse and go back to the
  // runtime through put_Response, so a host serving its own content does not have to implement the
  // interface.
  static constexpr IID iid = {0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  // The pointer comes back as plain IUnknown, which offers nothing but QueryInterface, AddRef and
  // Release. It is the same size as the real type, so the four methods after it stay in their
  // slots.
  virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;  // ICoreWebView2HttpResponseHeaders
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

// --- Event arguments (WebView2.idl 1.0.x) ----------------------------------

// 5b495469-e119-438a-9b18-7604f25f2e49
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // The interface has no GetDeferral, unlike the new-window and resource arguments below, so the
  // decision to let a navigation go or stop it has to be made before the handler's Invoke returns.
  static constexpr IID iid = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A redirect raises NavigationStarting again for the same navigation, with the new address in
  // get_Uri. A host that filters addresses must therefore check each round and not only the first,
  // or an allowed address could lead on to one that is not.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation before its page loads. NavigationCompleted still follows for it,
  // without success, so state kept for the navigation has to allow for that later event.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // This is the key that ties the events of one navigation together: redirects keep it, and
  // NavigationCompleted reports it again. An address would not do, since it changes on a redirect
  // and two navigations can share one.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// 30d68b7d-20d9-4752-a9ca-ec8448fbb5c1
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr IID iid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  // FALSE covers cancelled navigations as well as failed ones; get_WebErrorStatus tells them
  // apart.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  // It matches the id from NavigationStarting. When one navigation replaces another, the old one
  // can complete after the new one has started, so compare ids and do not assume that this event
  // belongs to the latest navigation.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

// 34acb11c-fc37-4418-9132-f9c21d1eafb9
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr IID iid = {0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The window given here must be a web view of the same environment that has not been navigated
  // yet, because the runtime loads the requested page into it. It becomes the window that the
  // page's script gets back from window.open.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // TRUE without a put_NewWindow means that no window opens and the runtime leaves the request to
  // the host. Left FALSE with no window supplied, the runtime opens a popup window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // It separates a click or key press from a script that opens windows by itself, which is what a
  // popup rule needs.
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A deferral lets the host answer after Invoke has returned; the page's script waits until it is
  // completed. Completing it takes the real deferral interface, since IUnknown alone has no method
  // for that.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;      // ICoreWebView2Deferral
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** value) = 0;  // ICoreWebView2WindowFeatures
};

// da86b8a1-bdf3-4f11-9955-528cefa59727
struct ICoreWebView2FrameInfo : IUnknown {
  static constexpr IID iid = {0xda86b8a1, 0xbdf3, 0x4f11, {0x99, 0x55, 0x52, 0x8c, 0xef, 0xa5, 0x97, 0x27}};
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
  // The address of the frame's document, which can differ from the top-level page. A frame without
  // an address of its own, such as about:blank, gives no usable origin, so callers need an answer
  // for the case where the source cannot be told.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
};

// bbc7baed-74c6-4c92-b63a-7f5aeae03de3
struct ICoreWebView2NewWindowRequestedEventArgs2 : ICoreWebView2NewWindowRequestedEventArgs {
  // Each extension declares its own iid, which hides the one it inherits. Without it, code written
  // as T::iid would still compile but would ask for the base interface, and a call to get_Name
  // could then run past the end of the vtable it was given.
  static constexpr IID iid = {0xbbc7baed, 0x74c6, 0x4c92, {0xb6, 0x3a, 0x7f, 0x5a, 0xea, 0xe0, 0x3d, 0xe3}};
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) = 0;
};

// 842bed3c-6ad6-4dd9-b938-28c96667ad66 (1.0.2151.40)
struct ICoreWebView2NewWindowRequestedEventArgs3 : ICoreWebView2NewWindowRequestedEventArgs2 {
  static constexpr IID iid = {0x842bed3c, 0x6ad6, 0x4dd9, {0xb9, 0x38, 0x28, 0xc9, 0x66, 0x67, 0xad, 0x66}};
  // The vtable continues through the whole chain: IUnknown has slots 0 to 2, the base arguments 3
  // to 10, get_Name is 11 and this is 12. A runtime without the interface answers QueryInterface
  // with E_NOINTERFACE, so the frame's origin may be impossible to learn.
  virtual HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** value) = 0;
};

// 0f99a40c-e962-4207-9e92-e3d542eff849
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr IID iid = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  // The address of the document that posted the message. A handler that acts on messages can
  // compare it with the pages it expects, since whatever document is loaded may post.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // This succeeds only when the page posted a string. For an object or a number it fails, which
  // makes the failure a normal way to recognise messages that are not text; get_WebMessageAsJson
  // works for both.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// ICoreWebView2File (SDK 1.0.1774): f2c19559-6bc1-4583-a757-90021be9afec
struct ICoreWebView2File : IUnknown {
  static constexpr IID iid = {0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};
  // The full path on disk, which page script itself cannot read from a File object. The string is
  // the caller's to free with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
};

// ICoreWebView2ObjectCollectionView (SDK 1.0.1774): 0f36fd87-4f69-4415-98da-888f89fb9a33
struct ICoreWebView2ObjectCollectionView : IUnknown {
  static constexpr IID iid = {0x0f36fd87, 0x4f69, 0x4415, {0x98, 0xda, 0x88, 0x8f, 0x89, 0xfb, 0x9a, 0x33}};
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
  // Valid indexes run from 0 to the count minus one. Entries arrive as IUnknown because the
  // collection can mix kinds of object, so query each one for ICoreWebView2File and skip those
  // that refuse. Each pointer returned carries a reference to release.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

// ICoreWebView2WebMessageReceivedEventArgs2 (SDK 1.0.1774): 06fc7ab7-c90c-4297-9389-33ca01cf6d5e
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  static constexpr IID iid = {0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};
  // The way to a dropped file's path has four steps: query the event arguments for this interface,
  // take the collection, query an entry for ICoreWebView2File, then call get_Path. The objects are
  // those the page sent along with postMessageWithAdditionalObjects; a message posted the ordinary
  // way has none.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(ICoreWebView2ObjectCollectionView** value) = 0;
};

// 8155a9a4-1474-4a86-8cae-151b0fa6b8ca
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr IID iid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  // The only method declared of this interface. The value is filled through a pointer to a 32-bit
  // enum, and a runtime newer than this list may store a number without a name, so a switch over
  // it needs a default branch.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* processFailedKind) = 0;
};

// 453e667f-12c7-49d4-be6d-ddbe7956f57a
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  static constexpr IID iid = {0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
  // The request's address decides whether the host answers. The pointer returned carries a
  // reference to release, even when the handler then leaves the request alone.
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // Setting a response answers the request from the host and keeps it off the network. If none is
  // set when Invoke returns, and no deferral was taken, the request goes on as usual.
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Needed when the content is not ready inside Invoke: the request then waits until the deferral
  // is completed, and a deferral that is never completed leaves it hanging.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;  // ICoreWebView2Deferral
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

// 9adbe429-f36d-432b-9ddc-f8881fbd76e3
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr IID iid = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  // The runtime keeps a reference to the handler object from add_ until remove_ or until the web
  // view closes. A handler that holds a plain pointer to its owner relies on the owner ending the
  // subscription before it is destroyed.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// d33a35bf-1c49-4f98-93ab-006e0533fe1c
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  static constexpr IID iid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  // Although this handler has its own type, add_NavigationCompleted takes it as IUnknown*. The iid
  // matters all the more, because the compiler does not check what is passed there.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// d4c185fe-c81c-4989-97af-2d3fa7ab5651
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr IID iid = {0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
  // sender is the web view whose page asked, not the new one, which does not exist yet at this
  // point.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// 5c19e9e0-092f-486b-affa-ca8231913039
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
  static constexpr IID iid = {0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
  // Raised when page script calls window.close. The runtime is still inside the web view's code
  // while Invoke runs, so tearing the web view down from here would destroy it under its own
  // caller. The event carries no data, hence the untyped args.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// 57213f19-00e6-49fa-8e07-898ea01ecbd2
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr IID iid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Raised for what the page sends with window.chrome.webview.postMessage, and only while
  // put_IsWebMessageEnabled is on. Both pointers are borrowed for the duration of the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// 79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr IID iid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  // Recovery that needs a new environment has to wait for messages, so it is better started from a
  // posted message than from inside this call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// ab00b74c-15f1-4646-80e8-e76341d25d71
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr IID iid = {0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
  // It runs only for addresses registered through AddWebResourceRequestedFilter. Subscribing
  // without a filter produces no calls at all.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// --- Settings: ICoreWebView2Settings (1.0.x) and its extensions -------------

// e562e4f0-d7fa-43ac-8d71-c05150499f00
struct ICoreWebView2Settings : IUnknown {
  // The settings object is shared with the web view, so a change needs no call to hand it back.
  // Most changes take effect at the next navigation, which is why they belong before the first
  // page is loaded.
  static constexpr IID iid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // FALSE cuts off both directions: the page's postMessage no longer reaches WebMessageReceived,
  // and the host's PostWebMessage calls fail. Anything built on messages, such as handing over
  // dropped files, depends on this being TRUE.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  // This governs the user's zooming with Ctrl and the keyboard or wheel. The host can still set a
  // level through the controller's put_ZoomFactor; pinch zoom has its own setting in
  // ICoreWebView2Settings5.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  // With FALSE a failed load leaves a blank page and not the browser's error page, so a host that
  // turns it off should show something of its own from NavigationCompleted.
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// ICoreWebView2Settings2 (SDK 1.0.864): ee9a0f68-f46c-4e32-ac23-ef8cac224d2a
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  // The extensions form one line of inheritance, so a pointer to a later one also serves for the
  // earlier methods. The base has slots 3 to 20, the two methods here are 21 and 22, and
  // ICoreWebView2Settings6 ends at slot 32. An older runtime may offer only the first few, so each
  // needs its own QueryInterface.
  static constexpr IID iid = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* userAgent) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR userAgent) = 0;
};

// ICoreWebView2Settings3 (SDK 1.0.864): fdb5ab74-af33-4854-84f0-0a631deb5eba
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr IID iid = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  // FALSE turns off browser shortcuts such as those for find, print and reload. Editing keys such
  // as copy and paste keep working, and menu commands are not affected.
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

// ICoreWebView2Settings4 (SDK 1.0.902): cb56846c-4168-4d53-b04f-03b6d6796ff2
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr IID iid = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
  // Passwords have a switch of their own, apart from the general autofill below, so turning off
  // one leaves the other as it was.
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

// ICoreWebView2Settings5 (SDK 1.0.902): 183e7052-1d03-43a0-ab99-98e043b66b39
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  static constexpr IID iid = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};

// ICoreWebView2Settings6 (SDK 1.0.992): 11cb3acd-9bc8-43b8-83bf-f40753714f87
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  static constexpr IID iid = {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
  virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};

// --- ICoreWebView2 (WebView2.idl 1.0.x; the full 1.0 method list) ----------

// 76eceacb-0462-4d94-ac83-423a6793775e
struct ICoreWebView2 : IUnknown {
  // The slots start after the three of IUnknown: get_Settings is 3 and the 58 methods here end
  // with remove_WindowCloseRequested at 60. ICoreWebView2_2 continues at 61, so a method added,
  // dropped or moved here would shift each interface derived from this one.
  static constexpr IID iid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Success means only that the navigation was accepted. Whether the page loaded is known later,
  // from NavigationCompleted. The address needs its scheme: example.com alone is refused as
  // invalid.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // The text is loaded as a navigation of its own and raises the same starting and completed
  // events as an address does, so a host that filters navigations has to recognise it. The
  // document has no web origin, and the text is limited to 2 MB.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  // The parameter is IUnknown*, so any COM pointer compiles. Pass an object that answers to
  // ICoreWebView2NavigationCompletedEventHandler; single inheritance keeps its address unchanged
  // in the conversion.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* eventHandler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* eventHandler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // The script runs in each new document, frames included, before the page's own scripts. It does
  // not affect the document already loaded. Registration is asynchronous, so wait for the handler
  // before navigating if the first page must have it.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The image format is an enum in the real signature and an int here. Number and size of the
  // parameters must still match, because on 32-bit Windows the called function removes them from
  // the stack itself.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IStream* imageStream, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                                                               IUnknown* handler) = 0;
  // The id of the browser process, which several web views on the same profile can share. It can
  // be compared with the id in the BrowserProcessExited arguments to tell which process ended.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* eventHandler,
                                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // This alone delivers nothing; a filter must be added as well. The order of the two calls does
  // not matter as long as both come before the navigation whose requests are wanted.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  // The address may hold wildcards: * stands for any run of characters and ? for one. With the
  // context ALL, images, scripts and documents that fit are all reported. Each match costs a round
  // trip to the host, so a narrow pattern keeps page loads fast.
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// --- ICoreWebView2_2 ... ICoreWebView2_19 ----------------------------------
// Declared for ICoreWebView2_19's memory usage target level; the methods in
// between keep their published order (116 slots from ICoreWebView2's first
// to ICoreWebView2_18's last), with their types reduced.

enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : int {
  // The level does not return by itself: a host that sets LOW for a hidden window has to set
  // NORMAL again when the window is shown. Scripts keep running at LOW, in contrast to TrySuspend.
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};

// ICoreWebView2_2: 9e8f0cf8-e670-4b5e-b2bc-73e061e3184c
struct ICoreWebView2_2 : ICoreWebView2 {
  // The seven methods here fill slots 61 to 67. They cannot be left out even though the interface
  // is declared for a later one, because a derived interface begins where its base ends.
  static constexpr IID iid = {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(IUnknown* eventHandler,
                                                                    EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(IUnknown* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** cookieManager) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

// ICoreWebView2_3: a0d6df20-3b92-416d-aa0c-437a9c727857
struct ICoreWebView2_3 : ICoreWebView2_2 {
  static constexpr IID iid = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
  // Suspending needs a web view that is hidden through put_IsVisible first, and it is only an
  // attempt: the runtime can decline, which the handler learns.
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                                                      int accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

// ICoreWebView2_4: 20d02d59-6df2-42dc-bd06-f98a694b1302
struct ICoreWebView2_4 : ICoreWebView2_3 {
  static constexpr IID iid = {0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// ICoreWebView2_5: bedb11b8-d63c-11eb-b8bc-0242ac130003
struct ICoreWebView2_5 : ICoreWebView2_4 {
  static constexpr IID iid = {0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
  virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(IUnknown* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_6: 499aadac-d92c-4589-8a75-111bfc167795
struct ICoreWebView2_6 : ICoreWebView2_5 {
  static constexpr IID iid = {0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};

// ICoreWebView2_7: 79c24d83-09a3-45ae-9418-487f32a58740
struct ICoreWebView2_7 : ICoreWebView2_6 {
  static constexpr IID iid = {0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
  virtual HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR resultFilePath, IUnknown* printSettings, IUnknown* handler) = 0;
};

// ICoreWebView2_8: e9632730-6e1e-43ab-b7b8-7b2c9e62e094
struct ICoreWebView2_8 : ICoreWebView2_7 {
  static constexpr IID iid = {0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(IUnknown* eventHandler,
                                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};

// ICoreWebView2_9: 4d7b2eab-9fdc-468d-b998-a9260b5ed651
struct ICoreWebView2_9 : ICoreWebView2_8 {
  static constexpr IID iid = {0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(IUnknown* handler,
                                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;
  // POINT goes by value, so its eight bytes are the argument itself. Replacing it with a pointer
  // would change the argument layout on 32-bit Windows.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;
};

// ICoreWebView2_10: b1690564-6f5a-4983-8e48-31d1143fecdb
struct ICoreWebView2_10 : ICoreWebView2_9 {
  static constexpr IID iid = {0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(IUnknown* eventHandler,
                                                                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_11: 0be78e56-c193-4051-b943-23b460c08bdb
struct ICoreWebView2_11 : ICoreWebView2_10 {
  static constexpr IID iid = {0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
  // The one method of this interface that differs from CallDevToolsProtocolMethod only by its
  // session; it has its own name, so it is a slot of its own (99) and not an overload.
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(LPCWSTR sessionId, LPCWSTR methodName,
                                                                         LPCWSTR parametersAsJson,
                                                                         IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};

// ICoreWebView2_12: 35d69927-bcfa-4566-9349-6b3e0d154cac
struct ICoreWebView2_12 : ICoreWebView2_11 {
  static constexpr IID iid = {0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
  virtual HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;
};

// ICoreWebView2_13: f75f09a8-667e-4983-88d6-c8773f315e84
struct ICoreWebView2_13 : ICoreWebView2_12 {
  static constexpr IID iid = {0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
  // A single slot, 105, but leaving it out would move the 15 methods from ICoreWebView2_14 to
  // ICoreWebView2_19 down by one.
  virtual HRESULT STDMETHODCALLTYPE get_Profile(IUnknown** value) = 0;
};

// ICoreWebView2_14: 6daa4f10-4a90-4753-8898-77c5df534165
struct ICoreWebView2_14 : ICoreWebView2_13 {
  static constexpr IID iid = {0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(IUnknown* eventHandler,
                                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(IUnknown* handler) = 0;
};

// ICoreWebView2_15: 517b2d1d-7dae-4a66-a4f4-10352ffb9518
struct ICoreWebView2_15 : ICoreWebView2_14 {
  static constexpr IID iid = {0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFavicon(int format, IUnknown* completedHandler) = 0;
};

// ICoreWebView2_16: 0eb34dc9-9f91-41e1-8639-95cd5943906b
struct ICoreWebView2_16 : ICoreWebView2_15 {
  static constexpr IID iid = {0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
  virtual HRESULT STDMETHODCALLTYPE Print(IUnknown* printSettings, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(int printDialogKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrintToPdfStream(IUnknown* printSettings, IUnknown* handler) = 0;
};

// ICoreWebView2_17: 702e75d4-fd44-434d-9d70-1a68a6b1192a
struct ICoreWebView2_17 : ICoreWebView2_16 {
  static constexpr IID iid = {0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(IUnknown* sharedBuffer, int access,
                                                             LPCWSTR additionalDataAsJson) = 0;
};

// ICoreWebView2_18: 7a626017-28be-49b2-b865-3ba2b3522d90
struct ICoreWebView2_18 : ICoreWebView2_17 {
  static constexpr IID iid = {0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
  virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(IUnknown* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};

// ICoreWebView2_19 (SDK 1.0.1823): 6921f954-79b0-437f-a997-c85811897c68
struct ICoreWebView2_19 : ICoreWebView2_18 {
  static constexpr IID iid = {0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
  // The 116 slots before this start at 3 and end at 118, so the getter is slot 119 and the setter
  // 120. If one method were missing further up, the setter would call the getter, which would take
  // the level LOW, 1, as an address to write to.
  virtual HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) = 0;
};

// --- Controller: ICoreWebView2Controller (1.0.x) and its extensions ---------

struct ICoreWebView2Controller;

// b52d71d6-c4df-4543-a90c-64a3e60f38cb; args is always null.
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  // Zoom belongs to the controller and not to the web view, so this handler is queried for and
  // subscribed through ICoreWebView2Controller.
  static constexpr IID iid = {0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
  // As args carries nothing, the new level has to be read from sender with get_ZoomFactor. It is a
  // factor, not a percentage: 1.25 means 125 percent.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// The SYSTEM kinds correspond to WM_SYSKEYDOWN and WM_SYSKEYUP, that is, keys pressed with Alt or
// F10. A shortcut handler that looks only at KEY_DOWN misses Alt combinations.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// The fields are the unpacked lParam of a Win32 key message. For Alt+F4 going down, lParam
// 0x203E0001 gives RepeatCount 1, ScanCode 0x3E and IsMenuKeyDown TRUE (bit 29), with the other
// three FALSE. The six 4-byte members make 24 bytes, which the runtime fills, so none may be
// dropped.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  // TRUE on a key-down means that the key was already held, so it marks automatic repeats; a
  // shortcut that should act once can ignore those.
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// 9f760f8a-fb79-42be-9990-7b56900fa9c7
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  static constexpr IID iid = {0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the browser's own shortcut handling and from the page. Set it before
  // Invoke returns, since the browser waits for the answer; slow work belongs after that, in a
  // posted message.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// b29c7e28-fa79-41a8-8e44-65811c76dcb2
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  static constexpr IID iid = {0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
  // Keys typed in the page go to the browser's windows and not through the host's own accelerator
  // table, so this event is how the host sees shortcuts while the page has focus.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

// 4d00c0d1-9434-4eb6-8078-8697a560334f
struct ICoreWebView2Controller : IUnknown {
  // The controller is the hosting side: place, visibility, focus and zoom. The page side is the
  // ICoreWebView2 it hands out. Its 23 methods fill slots 3 to 25.
  static constexpr IID iid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  // Hiding the host window does not reach this by itself. Setting FALSE when the window is
  // minimised lets the runtime stop drawing, and TRUE is then needed on restore or the area stays
  // blank.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is relative to the parent window's client area. The controller does not follow
  // the parent's size, so this has to be called again after each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Both values change in one step, which spares the page a layout at the new size with the old
  // zoom.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  // Setting Win32 focus to the parent window does not put the caret into the page; this call does.
  // It can fail while the web view is hidden.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // This ends the web view, stops its events and lets go of its browser process; calls on the
  // objects fail afterwards. Releasing the last reference is no full substitute, because other
  // references may keep the objects alive.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The web view is owned jointly with the controller: the pointer carries a reference to release,
  // but keeping it does not keep the web view working once the controller is closed.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// ICoreWebView2Controller2 (SDK 1.0.774): c979903e-d4ca-4228-92eb-47ee3fa96eab
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr IID iid = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* backgroundColor) = 0;
  // The colour shows before a page has painted and behind pages that set none, so setting it
  // before the first navigation avoids a white flash.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR backgroundColor) = 0;
};

// ICoreWebView2Controller3 (SDK 1.0.774): f9614724-5d2b-41dc-aef7-73d62b51543b
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  static constexpr IID iid = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
  // The scale takes in the monitor's DPI and the user's text scaling. At 1.5, with a zoom factor
  // of 2.0, one CSS pixel covers 3 physical pixels, which matters when positions in the page are
  // turned into window coordinates.
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(IUnknown* eventHandler,
                                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
  // The mode says whether put_Bounds counts in physical pixels, which is the default, or in units
  // multiplied by the rasterization scale.
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(int* boundsMode) = 0;  // COREWEBVIEW2_BOUNDS_MODE
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(int boundsMode) = 0;
};

// ICoreWebView2Controller4 (SDK 1.0.1185): 97d418d5-a426-4e49-a151-e1a10f327d9e
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  static constexpr IID iid = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;
  // FALSE refuses what is dragged in from outside the web view, files included, so the page gets
  // no drop event for it. Page script that collects dropped files needs this left at TRUE.
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

// --- Environment (WebView2.idl 1.0.x) --------------------------------------

// b96d755e-0319-4e92-a296-23436f46a1fc
struct ICoreWebView2Environment : IUnknown {
  // The environment stands for one runtime and one user data folder. It makes both controllers and
  // the responses that the host serves, so it has to be kept for as long as the host answers
  // requests.
  static constexpr IID iid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // The return value says only whether the request was accepted; the controller or the error
  // arrives in the handler. The parent must be a valid window that stays alive until then.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // The headers are one string with a line break between entries, such as a Content-Type line
  // followed by a Cache-Control line. The runtime reads the stream after this call has returned,
  // so the stream must own its data and not refer to a local buffer.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown* eventHandler,
                                                                   EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

// --- Environment extensions, up to the browser process's exit ---------------
// Declared for ICoreWebView2Environment5's BrowserProcessExited; the methods
// in between keep their published order (slots 8 to 11), with their types
// reduced.

enum COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND : int {
  // NORMAL also covers an exit that follows from closing the last web view; FAILED means that the
  // process died and that ProcessFailed will usually have been raised for it too.
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL = 0,
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED = 1,
};

// ICoreWebView2BrowserProcessExitedEventArgs (SDK 1.0.992): 1f00663f-af8c-4782-9cdd-dd01c52e34cb
struct ICoreWebView2BrowserProcessExitedEventArgs : IUnknown {
  static constexpr IID iid = {0x1f00663f, 0xaf8c, 0x4782, {0x9c, 0xdd, 0xdd, 0x01, 0xc5, 0x2e, 0x34, 0xcb}};
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) = 0;
  // The value is only useful next to the id read earlier from a web view's get_BrowserProcessId,
  // because that call no longer works after the process has gone.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
};

// ICoreWebView2BrowserProcessExitedEventHandler (SDK 1.0.992): fa504257-a216-4911-a860-fe8825712861
struct ICoreWebView2BrowserProcessExitedEventHandler : IUnknown {
  static constexpr IID iid = {0xfa504257, 0xa216, 0x4911, {0xa8, 0x60, 0xfe, 0x88, 0x25, 0x71, 0x28, 0x61}};
  // The sender is the environment, not a web view: by the time this runs the controllers are
  // closed. It marks the point at which the process has released the user data folder.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender,
                                           ICoreWebView2BrowserProcessExitedEventArgs* args) = 0;
};

// ICoreWebView2Environment2 (SDK 1.0.705): 41f3632b-5ef4-404f-ad82-2d606c5a9a21
struct ICoreWebView2Environment2 : ICoreWebView2Environment {
  static constexpr IID iid = {0x41f3632b, 0x5ef4, 0x404f, {0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21}};
  // Slot 8, directly after the five methods of the base environment (3 to 7).
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData,
                                                             LPCWSTR headers, IUnknown** request) = 0;
};

// ICoreWebView2Environment3 (SDK 1.0.774): 80a22ae3-be7c-4ce2-afe1-5a50056cdeeb
struct ICoreWebView2Environment3 : ICoreWebView2Environment2 {
  static constexpr IID iid = {0x80a22ae3, 0xbe7c, 0x4ce2, {0xaf, 0xe1, 0x5a, 0x50, 0x05, 0x6c, 0xde, 0xeb}};
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(HWND parentWindow, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(IUnknown** pointerInfo) = 0;
};

// ICoreWebView2Environment4 (SDK 1.0.902): 20944379-6dcf-41d6-a0a0-abc0fc50de0d
struct ICoreWebView2Environment4 : ICoreWebView2Environment3 {
  static constexpr IID iid = {0x20944379, 0x6dcf, 0x41d6, {0xa0, 0xa0, 0xab, 0xc0, 0xfc, 0x50, 0xde, 0x0d}};
  virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND hwnd, IUnknown** provider) = 0;
};

// ICoreWebView2Environment5 (SDK 1.0.992): 319e423d-e0d7-4b8d-9254-ae9475de9b17
struct ICoreWebView2Environment5 : ICoreWebView2Environment4 {
  static constexpr IID iid = {0x319e423d, 0xe0d7, 0x4b8d, {0x92, 0x54, 0xae, 0x94, 0x75, 0xde, 0x9b, 0x17}};
  // Slot 12. The subscription sits on the environment, so it outlasts the controller, and the
  // environment must stay referenced until the event comes; releasing it early loses the notice.
  // Where QueryInterface refuses this interface there is nothing to wait for.
  virtual HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
      ICoreWebView2BrowserProcessExitedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};

// Implemented by the caller and read by the loader. 2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // Here the roles are reversed: the host writes the object and the loader calls its getters, so
  // all eight methods, slots 3 to 10, need an implementation, even those whose value is left at
  // its default.
  static constexpr IID iid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // The loader takes over the string and frees it, so an implementation must return a copy made
  // with CoTaskMemAlloc and never a pointer into its own members. Web views that share a user data
  // folder need the same arguments, or creating the later environment fails.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // This is the lowest runtime version the host can work with; an older installed runtime makes
  // creation fail and does not run with missing interfaces.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// --- WebView2Loader.dll exports (WebView2.h, 1.0.x) --------------------------

using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
using GetAvailableCoreWebView2BrowserVersionStringFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder,
                                                                                LPWSTR* versionInfo);

// A narrow string, because GetProcAddress takes export names as char and has no wide form. The
// name is matched exactly, case included, and the address found must be cast to
// CreateCoreWebView2EnvironmentWithOptionsFn, since nothing checks the signature.
inline constexpr const char* createEnvironmentExport = "CreateCoreWebView2EnvironmentWithOptions";
// Its function answers whether a runtime is installed without starting one: it fails when none is
// found. A version string it returns has to be freed with CoTaskMemFree.
inline constexpr const char* browserVersionExport = "GetAvailableCoreWebView2BrowserVersionString";

}  // namespace qm::platform::webview2

#pragma GCC diagnostic pop
