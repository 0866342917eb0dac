// The argument text of the custom actions (msi/action_data.h), natively
// under the sanitizers: how pairs, ";;", names and values are read, and
// what each fault reports.
#include "msi/action_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

namespace ad = setupsup::action_data;
using ad::Fault;
using ad::Kind;
using Values = std::vector<ad::Value<char16_t>>;

constexpr ad::Parameter kParameters[] = {
    {"targetPath", Kind::Text, true}, {"sourcePath", Kind::Text, false}, {"timeoutMs", Kind::Number, false},
    {"scope", Kind::Scope, false},    {"root", Kind::Root, false},       {"terminate", Kind::Flag, false},
};
constexpr size_t kTarget = 0, kSource = 1, kTimeout = 2, kScope = 3, kRoot = 4, kTerminate = 5;

Fault BindText(std::u16string_view data, Values* values, ad::Refusal<char16_t>* refusal = nullptr)
{
    return ad::Bind<char16_t>(data, kParameters, *values, refusal);
}

struct Read {
    const char* name;
    std::u16string_view data;
    size_t parameter;
    std::u16string text; // as bound
    uint32_t number;     // parsed (kinds other than Text)
};

void PrintTo(const Read& read, std::ostream* out) { *out << read.name; }

class Reads : public testing::TestWithParam<Read> {};

TEST_P(Reads, GiveTheValue)
{
    Values values;
    ASSERT_EQ(BindText(GetParam().data, &values), Fault::None);
    const ad::Value<char16_t>& value = values[GetParam().parameter];
    EXPECT_TRUE(value.present);
    EXPECT_EQ(value.text, GetParam().text);
    EXPECT_EQ(value.number, GetParam().number);
}

const Read kReads[] = {
    {"Plain", u"targetPath=C:\\App\\ZORBDLG.CBF", kTarget, u"C:\\App\\ZORBDLG.CBF", 0},
    // ";;" is one ';' of the value; an odd run ends the pair after its pairs.
    {"DoubledSemicolon", u"targetPath=C:\\a;;b\\x.cbf;sourcePath=s", kTarget, u"C:\\a;b\\x.cbf", 0},
    {"ThreeSemicolons", u"sourcePath=a;;;targetPath=t", kSource, u"a;", 0},
    {"SemicolonsAtTheEnd", u"targetPath=t;;;;", kTarget, u"t;;", 0},
    {"TrailingSeparator", u"targetPath=t;", kTarget, u"t", 0},
    // Names: any ASCII case, spaces around them, "Path" left off.
    {"NameCase", u"TARGETPATH=t", kTarget, u"t", 0},
    {"ShortName", u"target=C:\\x", kTarget, u"C:\\x", 0},
    {"ShortNameCase", u"targetPath=t; Source =s", kSource, u"s", 0},
    // A value keeps its spaces and every '=' after the first.
    {"ValueAsWritten", u"targetPath= a=b ", kTarget, u" a=b ", 0},
    {"Number", u"targetPath=t;timeoutMs=4294967295", kTimeout, u"4294967295", 4294967295u},
    {"NumberZero", u"targetPath=t;timeoutMs=0000", kTimeout, u"0000", 0},
    {"ScopeDigit", u"targetPath=t;scope=2", kScope, u"2", 2},
    {"ScopeWord", u"targetPath=t;scope=User", kScope, u"User", 1},
    {"RootShort", u"targetPath=t;root=hklm", kRoot, u"hklm", 2},
    {"RootLong", u"targetPath=t;root=HKEY_USERS", kRoot, u"HKEY_USERS", 3},
    {"FlagYes", u"targetPath=t;terminate=yes", kTerminate, u"yes", 1},
    {"FlagTrue", u"targetPath=t;terminate=TRUE", kTerminate, u"TRUE", 1},
    {"FlagZero", u"targetPath=t;terminate=0", kTerminate, u"0", 0},
    // Outside ASCII: passed through as UTF-16 units.
    {"Unicode", u"targetPath=C:\\\u6771\u4EAC\\\U0001F3B5.cbf", kTarget, u"C:\\\u6771\u4EAC\\\U0001F3B5.cbf", 0},
};

INSTANTIATE_TEST_SUITE_P(ActionData, Reads, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<Read>& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    std::u16string_view data;
    Fault fault;
    std::u16string faultName;  // what the refusal names
    std::u16string faultValue; // BadValue: the value
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class Refuses : public testing::TestWithParam<Refused> {};

TEST_P(Refuses, NamingTheCause)
{
    Values values;
    ad::Refusal<char16_t> refusal;
    EXPECT_EQ(BindText(GetParam().data, &values, &refusal), GetParam().fault);
    EXPECT_EQ(refusal.fault, GetParam().fault);
    EXPECT_EQ(refusal.name, GetParam().faultName);
    EXPECT_EQ(refusal.value, GetParam().faultValue);
}

const Refused kRefused[] = {
    {"Empty", u"", Fault::Missing, u"targetPath", u""},
    {"OnlySeparator", u";", Fault::NoEquals, u"", u""},
    {"RequiredEmpty", u"targetPath=", Fault::Missing, u"targetPath", u""},
    {"NoEquals", u"targetPath=t;junk", Fault::NoEquals, u"junk", u""},
    {"EmptyPairBetween", u"targetPath=t; ;scope=1", Fault::NoEquals, u" ", u""},
    {"EmptyName", u"=t", Fault::EmptyName, u"=t", u""},
    {"SpacesName", u"  =t", Fault::EmptyName, u"  =t", u""},
    {"Unknown", u"targetPath=t;colour=red", Fault::UnknownName, u"colour", u""},
    // A name that merely starts or ends like a parameter's is another name.
    {"PrefixOfName", u"targ=t", Fault::UnknownName, u"targ", u""},
    {"PathAlone", u"Path=t", Fault::UnknownName, u"Path", u""},
    {"ShortOfNonPath", u"targetPath=t;timeout=5", Fault::UnknownName, u"timeout", u""},
    {"Repeated", u"targetPath=a;targetPath=b", Fault::Repeated, u"targetPath", u""},
    {"RepeatedByShortName", u"targetPath=a;TARGET=b", Fault::Repeated, u"TARGET", u""},
    {"NumberLetters", u"targetPath=t;timeoutMs=abc", Fault::BadValue, u"timeoutMs", u"abc"},
    {"NumberSigned", u"targetPath=t;timeoutMs=-1", Fault::BadValue, u"timeoutMs", u"-1"},
    {"NumberTooBig", u"targetPath=t;timeoutMs=4294967296", Fault::BadValue, u"timeoutMs", u"4294967296"},
    {"NumberLong", u"targetPath=t;timeoutMs=00000000001", Fault::BadValue, u"timeoutMs", u"00000000001"},
    {"NumberSpaces", u"targetPath=t;timeoutMs= 5", Fault::BadValue, u"timeoutMs", u" 5"},
    {"ScopeNine", u"targetPath=t;scope=9", Fault::BadValue, u"scope", u"9"},
    {"ScopeWord", u"targetPath=t;scope=machine", Fault::BadValue, u"scope", u"machine"},
    {"RootUnknown", u"targetPath=t;root=HKCC", Fault::BadValue, u"root", u"HKCC"},
    {"RootDigit", u"targetPath=t;root=2", Fault::BadValue, u"root", u"2"},
    {"FlagOther", u"targetPath=t;terminate=2", Fault::BadValue, u"terminate", u"2"},
    // The refusal of a bad value names the value as read (";;" as ';').
    {"BadValueQuoted", u"targetPath=t;timeoutMs=1;;2", Fault::BadValue, u"timeoutMs", u"1;2"},
};

INSTANTIATE_TEST_SUITE_P(ActionData, Refuses, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// Optional parameters not given, or given empty, are absent; a NUL is a
// unit like any other (the installer hands over counted text).
TEST(ActionData, AbsentAndEmptyOptionalValues)
{
    Values values;
    ASSERT_EQ(BindText(u"targetPath=t;sourcePath=", &values), Fault::None);
    EXPECT_FALSE(values[kSource].present);
    EXPECT_FALSE(values[kTimeout].present);
    ASSERT_EQ(BindText(std::u16string_view(u"targetPath=a\0b", 14), &values), Fault::None);
    EXPECT_EQ(values[kTarget].text, std::u16string(u"a\0b", 3));
}

// Quote doubles every ';', and Bind reads the quoted text back as it was.
TEST(ActionData, QuoteRoundTrips)
{
    for (std::u16string_view text : {u"", u";", u";;", u"a;b", u"C:\\x;;y;", u"=;=;"}) {
        const std::u16string quoted = ad::Quote(text);
        Values values;
        ASSERT_EQ(BindText(u"sourcePath=" + quoted + u";targetPath=t", &values), Fault::None) << quoted.size();
        EXPECT_EQ(values[kSource].text, text);
    }
}

// FindValue finds the first pair of a name in text Bind would refuse, so
// that a refused action still answers where the data asked.
TEST(ActionData, FindValueReadsPastFaults)
{
    std::u16string value;
    EXPECT_TRUE(ad::FindValue<char16_t>(u"junk;scope=9; RESULT =A;;B;result=C", "result", &value));
    EXPECT_EQ(value, u"A;B");
    EXPECT_TRUE(ad::FindValue<char16_t>(u"result=", "result", &value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(ad::FindValue<char16_t>(u"results=x;resul=y;=result", "result", &value));
    EXPECT_FALSE(ad::FindValue<char16_t>(u"", "result", &value));
}

} // namespace
