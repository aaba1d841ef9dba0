// A stand-in for an installed runtime's EmbeddedBrowserWebView.dll: its one
// export logs how it was called and creates the stand-in environment, with
// the same log, page script and failure switch as the stand-in loader.
#include <windows.h>

#include <string>

#include "stand_in_loader/stand_in.hpp"

using namespace qm::platform::webview2;
using namespace qm::testing::stand_in;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  wchar_t self[MAX_PATH] = {};
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &module);
  GetModuleFileNameW(module, self, MAX_PATH);
  log("CreateWebViewEnvironmentWithOptionsInternal checkRunningInstance=" + std::to_string(checkRunningInstance) +
      " runtimeType=" + std::to_string(runtimeType) + " userDataFolder=" + shown(userDataFolder) +
      " library=" + shown(self));
  ICoreWebView2EnvironmentOptions* options = nullptr;
  if (environmentOptions != nullptr) {
    environmentOptions->QueryInterface(ICoreWebView2EnvironmentOptions::iid, reinterpret_cast<void**>(&options));
  }
  logOptions(options);
  if (options != nullptr) options->Release();
  answerEnvironment(handler);
  return S_OK;
}
