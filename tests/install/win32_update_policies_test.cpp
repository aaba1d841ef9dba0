// The registry reader of the update policies under Wine's registry: the
// machine's value before the user's, each value on its own, values of
// another type ignored. Each case writes under a company name of its own.
#include "update/policy_source.hpp"

// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::update {
namespace {

// TearDown deletes the whole subtree under this name, so every key a case writes has to sit below
// it.
constexpr std::string_view company = "qm-policy-test";

// Turns each byte into one wide character, which is right for ASCII only. The key paths and value
// names here qualify; text beyond ASCII is given as a wide literal in Value::text instead.
std::wstring wide(std::string_view text) { return {text.begin(), text.end()}; }

// One value to put in the registry. The type decides which member is written: number for
// REG_DWORD, text for the rest.
struct Value {
  HKEY root;
  std::string name;
  DWORD type;
  std::wstring text;  // REG_SZ
  DWORD number = 0;   // REG_DWORD
};

class UpdatePoliciesTest : public ::testing::Test {
 protected:
  // Clears both roots whichever of them a test wrote to. The results are ignored, because a root
  // without the key has nothing to delete.
  void TearDown() override {
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      RegDeleteTreeW(root, wide("Software\\Policies\\" + std::string(company)).c_str());
    }
  }

  // Stores the value under the key that policyKeyPath gives for the product; RegSetKeyValueW
  // creates that key when it is absent. A failed ASSERT leaves only this helper, so the calling
  // test goes on.
  static void write(const std::string& product, const Value& value) {
    const std::wstring key = wide(policyKeyPath(company, product));
    const std::wstring name = wide(value.name);
    // The size of a text is in bytes and includes the terminating zero: "1.4." is 5 characters, so
    // 10 bytes with the two-byte wchar_t of Windows.
    const LSTATUS status =
        value.type == REG_DWORD
            ? RegSetKeyValueW(value.root, key.c_str(), name.c_str(), REG_DWORD, &value.number, sizeof value.number)
            : RegSetKeyValueW(value.root, key.c_str(), name.c_str(), value.type, value.text.c_str(),
                              static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(status, ERROR_SUCCESS) << value.name;
  }
};

TEST_F(UpdatePoliciesTest, MachineBeforeUserValueByValue) {
  struct Case {
    std::string what;
    std::vector<Value> values;
    std::optional<std::uint32_t> mode;
    std::optional<std::string> prefix;
  };
  // In the wrong-types case the machine's REG_SZ "0" must not hide the user's number, so 2 is
  // read. The last case expects UTF-8: U+00E9 comes back as the bytes C3 A9.
  const std::vector<Case> cases{
      {"nothing set", {}, std::nullopt, std::nullopt},
      {"user only",
       {{HKEY_CURRENT_USER, "UpdateMode", REG_DWORD, L"", 2},
        {HKEY_CURRENT_USER, "TargetVersionPrefix", REG_SZ, L"1.4."}},
       2,
       "1.4."},
      {"machine beats user",
       {{HKEY_LOCAL_MACHINE, "UpdateMode", REG_DWORD, L"", 0}, {HKEY_CURRENT_USER, "UpdateMode", REG_DWORD, L"", 2}},
       0,
       std::nullopt},
      {"each value from where it is set",
       {{HKEY_LOCAL_MACHINE, "TargetVersionPrefix", REG_SZ, L"2."},
        {HKEY_CURRENT_USER, "UpdateMode", REG_DWORD, L"", 1},
        {HKEY_CURRENT_USER, "TargetVersionPrefix", REG_SZ, L"1."}},
       1,
       "2."},
      {"wrong types ignored",
       {{HKEY_LOCAL_MACHINE, "UpdateMode", REG_SZ, L"0"},
        {HKEY_CURRENT_USER, "UpdateMode", REG_DWORD, L"", 2},
        {HKEY_CURRENT_USER, "TargetVersionPrefix", REG_DWORD, L"", 14}},
       2,
       std::nullopt},
      {"text beyond ASCII",
       {{HKEY_CURRENT_USER, "TargetVersionPrefix", REG_SZ, L"1.4.0-\u00e9"}},
       std::nullopt,
       "1.4.0-\xc3\xa9"},
  };
  // Numbers the products so that each case has its own key. Values stay until TearDown, and under
  // a shared key the user's mode 2 from one case would still be there in the next.
  int index = 0;
  for (const auto& [what, values, mode, prefix] : cases) {
    const std::string product = "Product" + std::to_string(index++);
    for (const auto& value : values) write(product, value);
    const UpdatePolicies read = readUpdatePolicies(company, product);
    EXPECT_EQ(read.updateMode, mode) << what;
    EXPECT_EQ(read.targetVersionPrefix, prefix) << what;
  }
}

}  // namespace
}  // namespace qm::update
