// The argument text of a Windows Installer custom action, without Win32:
// "name=value" pairs separated by ';', ";;" standing for a literal ';',
// bound to the parameters of the export the action calls. Over UTF-16 code
// units of any character type, so that the DLL (wchar_t) and the native
// tests and fuzz target (char16_t) share the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setupsup::action_data {

// What a parameter's value must be. Text is taken as written; the others
// are parsed into Value::number.
enum class Kind {
    Text,   // any text (a path, an image name)
    Number, // decimal digits, 0 to 4294967295
    Scope,  // 0, 1, 2 or session, user, all (the process exports' scopes)
    Root,   // HKCR, HKCU, HKLM, HKU or their HKEY_ names: 0 to 3 in that order
    Flag,   // 0, 1, no, yes, false, true: 0 or 1
};

// One parameter of an action: its name as the exports' reference gives it
// (ASCII), what its value must be, and whether the data must give it.
struct Parameter {
    std::string_view name;
    Kind kind;
    bool required;
};

template <typename Unit>
struct Value {
    bool present = false;
    std::basic_string<Unit> text; // as written, ";;" already read as ';'
    uint32_t number = 0;          // Kind other than Text: the parsed value
};

// Why the data was refused.
enum class Fault {
    None,
    NoEquals,    // a pair without '=' (fault.name: the pair)
    EmptyName,   // "=value"
    UnknownName, // a name no parameter has (fault.name)
    Repeated,    // a name given twice (fault.name)
    Missing,     // a required parameter absent or empty (fault.name: the parameter)
    BadValue,    // a value that does not parse as its Kind (fault.name, fault.value)
};

template <typename Unit>
struct Refusal {
    Fault fault = Fault::None;
    std::basic_string<Unit> name;
    std::basic_string<Unit> value;
};

// Reads data into one Value per parameter (values[i] for parameters[i]).
// A name matches a parameter's name with ASCII case ignored, and a
// parameter whose name ends in "Path" also answers to the name without it
// ("target" for "targetPath"). Spaces around a name are ignored; a value is
// kept as written. A ';' at the very end closes the last pair. Returns
// Fault::None, or the first fault with what caused it in *refusal; values
// are then unspecified. Never reads outside data.
template <typename Unit>
Fault Bind(std::basic_string_view<Unit> data, std::span<const Parameter> parameters, std::vector<Value<Unit>>& values,
           Refusal<Unit>* refusal);

// The value of the first pair of data named name (ASCII case ignored),
// however the rest of data reads: where an action refuses its data, it
// still answers in the property the data named. False when no pair is so
// named.
template <typename Unit>
bool FindValue(std::basic_string_view<Unit> data, std::string_view name, std::basic_string<Unit>* value);

// Text with every ';' doubled, so that Bind reads it back as one value.
template <typename Unit>
std::basic_string<Unit> Quote(std::basic_string_view<Unit> text);

} // namespace setupsup::action_data
