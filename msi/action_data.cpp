// The argument text of a custom action: see action_data.h.
#include "msi/action_data.h"

#include <array>
#include <cassert>

namespace setupsup::action_data {

namespace {

template <typename Unit>
using View = std::basic_string_view<Unit>;

template <typename Unit>
Unit LowerAscii(Unit unit)
{
    // Only 'A' to 'Z' are folded; every other unit, including letters outside ASCII, is compared
    // as it stands.
    return (unit >= Unit('A') && unit <= Unit('Z')) ? Unit(unit - Unit('A') + Unit('a')) : unit;
}

// True when text equals the ASCII word, case ignored.
template <typename Unit>
bool SameWord(View<Unit> text, std::string_view word)
{
    // Unequal lengths can never match, so the length test comes first.
    if (text.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        // The word is ASCII, so widening each char gives the same code point; a unit above 0x7F
        // never equals one of its letters.
        if (LowerAscii(text[i]) != Unit(LowerAscii(word[i]))) {
            return false;
        }
    }
    return true;
}

// True when name names the parameter: its whole name, or the name without
// a final "Path".
template <typename Unit>
bool NamesParameter(View<Unit> name, std::string_view parameter)
{
    constexpr std::string_view kPath = "Path";
    if (SameWord(name, parameter)) {
        return true;
    }
    // The size test keeps a parameter named just "Path" from answering to an empty name. "TARGET"
    // matches "targetPath" through "target", but "path" does not.
    return parameter.size() > kPath.size() && parameter.ends_with(kPath) &&
           SameWord(name, parameter.substr(0, parameter.size() - kPath.size()));
}

template <typename Unit>
View<Unit> TrimSpaces(View<Unit> text)
{
    // Only U+0020 is trimmed; a tab stays part of the name, which then names no parameter.
    while (!text.empty() && text.front() == Unit(' ')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == Unit(' ')) {
        text.remove_suffix(1);
    }
    return text;
}

template <typename Unit>
bool ParseNumber(View<Unit> text, uint32_t* number)
{
    // Ten digits are the most UINT32_MAX needs, so the 64-bit sum cannot overflow. Leading zeros
    // count toward the ten, so "00000000001" is refused. Signs and spaces are refused as
    // non-digits.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t value = 0;
    for (Unit unit : text) {
        if (unit < Unit('0') || unit > Unit('9')) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(unit - Unit('0'));
    }
    // Ten digits can still exceed 32 bits: "4294967296" sums to one past UINT32_MAX and is refused
    // here.
    if (value > UINT32_MAX) {
        return false;
    }
    *number = static_cast<uint32_t>(value);
    return true;
}

// A word a value may be written as, and the number it stands for.
struct Word {
    std::string_view text;
    uint32_t number;
};

// Several words give the same number: "2", "all" and "ALL" all bind to 2.
constexpr std::array<Word, 6> kScopeWords = {{{"0", 0}, {"1", 1}, {"2", 2}, {"session", 0}, {"user", 1}, {"all", 2}}};
constexpr std::array<Word, 8> kRootWords = {{{"HKCR", 0},
                                             {"HKCU", 1},
                                             {"HKLM", 2},
                                             {"HKU", 3},
                                             {"HKEY_CLASSES_ROOT", 0},
                                             {"HKEY_CURRENT_USER", 1},
                                             {"HKEY_LOCAL_MACHINE", 2},
                                             {"HKEY_USERS", 3}}};
constexpr std::array<Word, 6> kFlagWords = {{{"0", 0}, {"1", 1}, {"no", 0}, {"yes", 1}, {"false", 0}, {"true", 1}}};

// Text that is one of words, case ignored: its number in *number.
template <typename Unit, size_t N>
bool ParseWord(View<Unit> text, const std::array<Word, N>& words, uint32_t* number)
{
    // The first match wins. No table repeats a word, so the order of a table does not change the
    // result.
    for (const Word& word : words) {
        if (SameWord(text, word.text)) {
            *number = word.number;
            return true;
        }
    }
    return false;
}

template <typename Unit>
bool ParseValue(Kind kind, View<Unit> text, uint32_t* number)
{
    // Text parses nothing, so Value::number stays 0 for it.
    switch (kind) {
        case Kind::Text:
            return true;
        case Kind::Number:
            return ParseNumber(text, number);
        case Kind::Scope:
            return ParseWord(text, kScopeWords, number);
        case Kind::Root:
            return ParseWord(text, kRootWords, number);
        case Kind::Flag:
            return ParseWord(text, kFlagWords, number);
    }
    // Reached only for a Kind value outside the enumerators.
    return false;
}

// The next pair of data from *at: its text with ";;" read as ';', and *at
// moved past the ';' that ends it.
template <typename Unit>
std::basic_string<Unit> NextPair(View<Unit> data, size_t* at)
{
    // Trace: for data "x=a;;b;y=c" with *at at 0, the pair is "x=a;b" and *at ends at 7, on the
    // 'y'. A ';' that opens the data closes an empty pair, which BindPair refuses as NoEquals.
    std::basic_string<Unit> pair;
    size_t i = *at;
    while (i < data.size()) {
        if (data[i] == Unit(';')) {
            // The i + 1 bound keeps the look-ahead inside data. A lone ';' in last place simply
            // ends the pair.
            if (i + 1 < data.size() && data[i + 1] == Unit(';')) {
                pair.push_back(Unit(';'));
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        pair.push_back(data[i]);
        ++i;
    }
    *at = i;
    return pair;
}

// The cause is recorded only when the caller passed a Refusal. Returning the fault lets callers
// write "return Refuse(...)".
template <typename Unit>
Fault Refuse(Refusal<Unit>* refusal, Fault fault, View<Unit> name, View<Unit> value = {})
{
    if (refusal != nullptr) {
        refusal->fault = fault;
        // The name and value are copied, so the Refusal outlives the pair string they point into.
        refusal->name.assign(name);
        refusal->value.assign(value);
    }
    return fault;
}

template <typename Unit>
std::basic_string<Unit> Widen(std::string_view ascii)
{
    std::basic_string<Unit> wide;
    for (char c : ascii) {
        wide.push_back(Unit(c));
    }
    return wide;
}

// Stores one pair's value in the parameter it names.
template <typename Unit>
Fault BindPair(View<Unit> pair, std::span<const Parameter> parameters, std::vector<Value<Unit>>& values,
               Refusal<Unit>* refusal)
{
    // Only the first '=' splits the pair, so "path=a=b" gives the value "a=b".
    const size_t equals = pair.find(Unit('='));
    if (equals == View<Unit>::npos) {
        return Refuse(refusal, Fault::NoEquals, pair);
    }
    const View<Unit> name = TrimSpaces(pair.substr(0, equals));
    const View<Unit> text = pair.substr(equals + 1);
    // The test comes after trimming, so " =x" is EmptyName as well.
    if (name.empty()) {
        return Refuse(refusal, Fault::EmptyName, pair);
    }
    // Parameters are tried in table order, and the first one the name matches takes the value.
    for (size_t p = 0; p < parameters.size(); ++p) {
        if (!NamesParameter(name, parameters[p].name)) {
            continue;
        }
        Value<Unit>& value = values[p];
        // An empty value leaves present false, so a later pair with the same name is not counted
        // as Repeated.
        if (value.present) {
            return Refuse(refusal, Fault::Repeated, name);
        }
        // An empty value skips parsing and is stored as absent. A required parameter given as
        // "name=" then fails later as Missing, not as BadValue.
        if (!text.empty() && !ParseValue(parameters[p].kind, text, &value.number)) {
            return Refuse(refusal, Fault::BadValue, name, text);
        }
        value.present = !text.empty();
        value.text.assign(text);
        return Fault::None;
    }
    return Refuse(refusal, Fault::UnknownName, name);
}

} // namespace

template <typename Unit>
Fault Bind(View<Unit> data, std::span<const Parameter> parameters, std::vector<Value<Unit>>& values,
           Refusal<Unit>* refusal)
{
    // Every Value is reset first, so nothing left in the caller's vector survives. The vector then
    // holds one Value per parameter, whatever the outcome.
    values.assign(parameters.size(), Value<Unit>());
    size_t at = 0;
    // Each NextPair call consumes at least one unit, so the loop ends. A trailing ';' adds no
    // empty pair, because *at then equals data.size().
    while (at < data.size()) {
        const std::basic_string<Unit> pair = NextPair(data, &at);
        const Fault fault = BindPair(View<Unit>(pair), parameters, values, refusal);
        if (fault != Fault::None) {
            return fault;
        }
    }
    for (size_t p = 0; p < parameters.size(); ++p) {
        if (parameters[p].required && !values[p].present) {
            // Parameter names are ASCII, so they are widened. The temporary string lives until
            // Refuse has copied it.
            return Refuse(refusal, Fault::Missing, View<Unit>(Widen<Unit>(parameters[p].name)));
        }
    }
    assert(values.size() == parameters.size());
    return Fault::None;
}

template <typename Unit>
bool FindValue(View<Unit> data, std::string_view name, std::basic_string<Unit>* value)
{
    // Pairs are read as Bind reads them, but the search stops at the first matching name and never
    // checks the rest. The name must match exactly, case ignored; the short form without "Path" is
    // not accepted.
    size_t at = 0;
    while (at < data.size()) {
        const std::basic_string<Unit> pair = NextPair(data, &at);
        const size_t equals = pair.find(Unit('='));
        if (equals != std::basic_string<Unit>::npos && SameWord(TrimSpaces(View<Unit>(pair).substr(0, equals)), name)) {
            // The value is everything after the first '=', not trimmed, with ";;" already read as
            // ';'.
            value->assign(pair, equals + 1);
            return true;
        }
    }
    return false;
}

template <typename Unit>
std::basic_string<Unit> Quote(View<Unit> text)
{
    std::basic_string<Unit> quoted;
    // Trace: "a;b" becomes "a;;b". A '=' needs no quoting, because only the first '=' of a pair
    // splits it.
    for (Unit unit : text) {
        quoted.push_back(unit);
        if (unit == Unit(';')) {
            quoted.push_back(unit);
        }
    }
    return quoted;
}

// The templates are defined only in this file, so only these two unit types can be linked against.
template Fault Bind<wchar_t>(View<wchar_t>, std::span<const Parameter>, std::vector<Value<wchar_t>>&,
                             Refusal<wchar_t>*);
template Fault Bind<char16_t>(View<char16_t>, std::span<const Parameter>, std::vector<Value<char16_t>>&,
                              Refusal<char16_t>*);
template bool FindValue<wchar_t>(View<wchar_t>, std::string_view, std::basic_string<wchar_t>*);
template bool FindValue<char16_t>(View<char16_t>, std::string_view, std::basic_string<char16_t>*);
template std::basic_string<wchar_t> Quote<wchar_t>(View<wchar_t>);
template std::basic_string<char16_t> Quote<char16_t>(View<char16_t>);

} // namespace setupsup::action_data
