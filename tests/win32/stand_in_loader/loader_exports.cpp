// The exports of the stand-in WebView2Loader.dll.
#include <windows.h>

#include "platform/webview2/co_task_string.hpp"
#include "stand_in_loader/stand_in.hpp"

using namespace qm::platform::webview2;
using namespace qm::testing::stand_in;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
  log("GetAvailableCoreWebView2BrowserVersionString browserFolder=" + shown(browserExecutableFolder));
  // Answers as if no runtime were installed: the out string is null and the HRESULT is that of a
  // missing file.
  if (failing("version")) {
    *versionInfo = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *versionInfo = newCoTaskString(L"143.0.3650.58");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  logProcess();
  log("CreateCoreWebView2EnvironmentWithOptions browserFolder=" + shown(browserExecutableFolder) +
      " userDataFolder=" + shown(userDataFolder));
  logOptions(options);
  // The handler gets the outcome later, from the message loop. S_OK here says just that the
  // request was accepted, even when the environment is then refused.
  answerEnvironment(handler);
  return S_OK;
}
