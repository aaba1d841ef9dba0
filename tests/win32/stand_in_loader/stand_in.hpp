// What the stand-in WebView2Loader.dll and the stand-in runtime client
// library share: the log, the failure switch and the environment itself.
#pragma once

#include <string>

#include "platform/webview2/webview2_interfaces.hpp"

namespace qm::testing::stand_in {

// One line to the file QM_STAND_IN_LOG names.
void log(const std::string& line);
// UTF-8 of a wide string with line breaks escaped; "<null>" for null.
std::string shown(const wchar_t* text);
// True when QM_STAND_IN_FAIL names this step.
bool failing(const char* step);
// Logs the environment options the host passed.
void logOptions(qm::platform::webview2::ICoreWebView2EnvironmentOptions* options);
// Answers later, from the thread's message loop, with a new environment, or
// with E_ACCESSDENIED when QM_STAND_IN_FAIL=environment.
void answerEnvironment(qm::platform::webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace qm::testing::stand_in
