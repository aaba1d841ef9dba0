#!/usr/bin/python3
"""Reads back the shipped Group Policy template (ADMX and its en-US ADML):
both well-formed, every string and presentation the ADMX names defined in
the ADML, and the key, value names and UpdateMode values those the program
reads (update/update_policy.hpp and the build's names).

usage: policy_templates_test.py ADMX ADML UPDATE_POLICY_HPP BUILD_SETTINGS_HPP
"""
import re
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}


def constants(header):
    text = open(header, encoding="utf-8").read()
    names = dict(re.findall(r'constexpr std::string_view (\w+) = "([^"]*)";', text))
    numbers = {name: int(value) for name, value in re.findall(r"constexpr std::uint32_t (\w+) = (\d+);", text)}
    return names, numbers


def main():
    admx_path, adml_path, policy_header, settings_header = sys.argv[1:5]
    names, numbers = constants(policy_header)
    settings, _ = constants(settings_header)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    admx = ET.parse(admx_path).getroot()
    adml = ET.parse(adml_path).getroot()
    strings = {s.get("id") for s in adml.findall("p:resources/p:stringTable/p:string", NS)}
    presentations = {p.get("id"): p for p in adml.findall("p:resources/p:presentationTable/p:presentation", NS)}

    # Every $(string.X) and $(presentation.X) of the ADMX resolves.
    for element in admx.iter():
        for value in element.attrib.values():
            for kind, ident in re.findall(r"\$\((string|presentation)\.([^)]+)\)", value):
                table = strings if kind == "string" else presentations
                check(ident in table, f"{kind} {ident} is not in the ADML")

    key = "Software\\Policies\\" + settings["companyName"] + "\\" + settings["displayName"]
    policies = {p.get("name"): p for p in admx.findall("p:policies/p:policy", NS)}
    mode_name, prefix_name = names["updateModePolicyName"], names["targetVersionPrefixPolicyName"]
    check(set(policies) == {mode_name, prefix_name}, f"policies {sorted(policies)}")
    for name, policy in policies.items():
        check(policy.get("key") == key, f"{name}: key {policy.get('key')!r}, the program reads {key!r}")
        check(policy.get("class") == "Both", f"{name}: class {policy.get('class')}")

    if mode_name in policies:
        enum = policies[mode_name].find("p:elements/p:enum", NS)
        check(enum is not None and enum.get("valueName") == mode_name, "UpdateMode: no enum of that value name")
        if enum is not None:
            values = sorted(int(d.get("value")) for d in enum.findall("p:item/p:value/p:decimal", NS))
            expected = sorted(numbers[n] for n in
                              ("updateModePolicyOff", "updateModePolicyAsBuilt", "updateModePolicyOnExit"))
            check(values == expected, f"UpdateMode values {values}, the program takes {expected}")
            shown = presentations.get(mode_name)
            dropdown = shown.find("p:dropdownList", NS) if shown is not None else None
            check(dropdown is not None and dropdown.get("refId") == enum.get("id"), "UpdateMode: no drop-down list")

    if prefix_name in policies:
        text = policies[prefix_name].find("p:elements/p:text", NS)
        check(text is not None and text.get("valueName") == prefix_name, "TargetVersionPrefix: no text element")
        shown = presentations.get(prefix_name)
        box = shown.find("p:textBox", NS) if shown is not None else None
        check(box is not None and text is not None and box.get("refId") == text.get("id"),
              "TargetVersionPrefix: no text box")

    for failure in failures:
        print("FAIL " + failure)
    print("ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
