// libFuzzer target: the argument text of the custom actions
// (msi/action_data.h) on arbitrary UTF-16 units. Every input is bound
// without reading outside it; an accepted one, written again as
// "name=quoted value" pairs, must bind to the same values.
#include "msi/action_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace ad = setupsup::action_data;
using ad::Kind;

// The table mixes every Kind, one required parameter and two names ending in "Path", so fuzzed
// inputs can reach each value parser, the Missing check and the short form of a name ("target" for
// "targetPath").
constexpr ad::Parameter kParameters[] = {
    {"sourcePath", Kind::Text, false}, {"targetPath", Kind::Text, true},  {"timeoutMs", Kind::Number, false},
    {"scope", Kind::Scope, false},     {"sourceRoot", Kind::Root, false}, {"terminate", Kind::Flag, false},
};

// Aborting makes libFuzzer keep the input that broke a property as a crash.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "action_data_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An odd last byte is dropped, and the units are copied into a vector so that they are read
    // from storage aligned for char16_t.
    const size_t units = size / sizeof(char16_t);
    std::vector<char16_t> text(units);
    if (units != 0) {
        std::memcpy(text.data(), data, units * sizeof(char16_t));
    }
    std::vector<ad::Value<char16_t>> values;
    ad::Refusal<char16_t> refusal;
    const ad::Fault fault = ad::Bind<char16_t>(std::u16string_view(text.data(), units), kParameters, values, &refusal);
    // The refusal is compared only when Bind fails; on success it keeps its default Fault::None.
    if (fault != refusal.fault && fault != ad::Fault::None) {
        Fail("the refusal does not name the fault returned");
    }
    if (fault != ad::Fault::None) {
        return 0;
    }
    std::u16string again;
    for (size_t p = 0; p < values.size(); ++p) {
        if (values[p].present) {
            // Each present value is written under the parameter's full name and quoted, so a ';'
            // in it survives: the text "a;b" becomes "sourcePath=a;;b;". Empty values are not
            // present and are left out, which binds to the same result.
            again += std::u16string(kParameters[p].name.begin(), kParameters[p].name.end()) + u"=" +
                     ad::Quote<char16_t>(values[p].text) + u";";
        }
    }
    std::vector<ad::Value<char16_t>> reread;
    if (ad::Bind<char16_t>(again, kParameters, reread, nullptr) != ad::Fault::None) {
        Fail("the values written again are refused");
    }
    // The numbers are compared too, so that "HKEY_USERS" and "hku" are both required to give 3
    // again.
    for (size_t p = 0; p < values.size(); ++p) {
        if (reread[p].present != values[p].present || reread[p].text != values[p].text ||
            reread[p].number != values[p].number) {
            Fail("the values written again bind to other values");
        }
    }
    return 0;
}
