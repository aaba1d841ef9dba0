// The administrator's update policies from the registry. RegGetValueW with a
// type restriction refuses a value of another type, and its REG_SZ read
// ends the text even where the stored data lacks its terminator
// (Microsoft's RegGetValueW documentation).
#include "update/policy_source.hpp"

// clang-format off
#include <windows.h>
// clang-format on

#include <optional>
#include <string>

#include "platform/win32_common/handles.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::update {
namespace {

using platform::win32::UniqueRegistryKey;

std::optional<UniqueRegistryKey> openPolicyKey(HKEY root, const std::wstring& path) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
  return UniqueRegistryKey(opened);
}

std::optional<std::uint32_t> dwordValue(HKEY key, const std::wstring& name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> textValue(HKEY key, const std::wstring& name) {
  // The value may change between the size query and the read: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS read = RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size);
    if (read == ERROR_MORE_DATA) continue;
    if (read != ERROR_SUCCESS) return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return platform::win32::toUtf8Strict(text);
  }
  return std::nullopt;
}

}  // namespace

UpdatePolicies readUpdatePolicies(std::string_view companyName, std::string_view displayName) {
  const std::wstring path = platform::win32::toWide(policyKeyPath(companyName, displayName));
  const std::wstring modeName = platform::win32::toWide(updateModePolicyName);
  const std::wstring prefixName = platform::win32::toWide(targetVersionPrefixPolicyName);
  UpdatePolicies policies;
  // The machine's policy first: a value set there wins over the user's.
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto key = openPolicyKey(root, path);
    if (!key) continue;
    if (!policies.updateMode) policies.updateMode = dwordValue(key->get(), modeName);
    if (!policies.targetVersionPrefix) policies.targetVersionPrefix = textValue(key->get(), prefixName);
  }
  return policies;
}

}  // namespace qm::update
