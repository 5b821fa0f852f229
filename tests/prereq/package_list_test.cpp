// The readings of the package-manager script's text, one table: whether the list
// names anything, whether it opens with a missing package, its display form with
// bullets and the names on one line.
#include "prereq/package_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ListCase {
    const char* name;
    std::optional<std::string> text;
    bool empty;
    bool names_missing;
    std::string bullets;  // display form; unused for an absent text
    std::string names;    // on one line; unused for an absent text
};

const ListCase LIST_CASES[] = {
    {"Absent", std::nullopt, true, false, "", ""},
    {"Empty", "", true, false, "", ""},
    {"BlankLines", "\n\n  \t\n", true, false, "\n\n  \t\n", ""},
    {"PunctuationOnly", "-- ;.\n", true, false, "-- ;.\n", "-- ;."},
    // Bytes of a multibyte letter are not alphanumeric in the C locale.
    {"NonAsciiInCLocale", "\xc3\xa9\n", true, false, "\xc3\xa9\n", "\xc3\xa9"},
    {"DigitCounts", " \n7\n", false, false, " \n7\n", "7"},
    {"TwoLines", "m gcc\no dkms\n", false, true, "- gcc\n- dkms\n", "gcc, dkms"},
    {"FirstLineOnlyDecidesM", "o dkms\nm gcc\n", false, false, "- dkms\n- gcc\n", "dkms, gcc"},
    {"LeadingBlankIsNotM", " m gcc\n", false, false, " - gcc\n", "gcc"},
    {"DoubleMarker", "mm gcc", false, true, "m- gcc", "m- gcc"},
    {"MarkerInsideAWord", "Also m x", false, false, "Als- m x", "Als- m x"},
    {"OneBulletPerLine", "m gcc o x\n", false, true, "- gcc o x\n", "gcc o x"},
    {"TabAfterMarker", "m\tgcc\n", false, true, "-\tgcc\n", "gcc"},
    {"CarriageReturnKept", "m gcc\r\n", false, true, "- gcc\r\n", "gcc"},
    {"NewlineAfterMarker", "m\nm x\n", false, true, "-\n- x\n", "-, x"},
    {"LastLineWithoutNewline", "m gcc\no dkms", false, true, "- gcc\n- dkms", "gcc, dkms"},
    {"LoneMarkerAtTheEnd", "o", false, false, "o", "o"},
    {"FinalMarkerBeforeTerminator", "x m", false, false, "x m", "x m"},
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class PackageList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PackageList, Readings) {
    const ListCase& c = GetParam();
    EXPECT_EQ(package_list_empty(c.text), c.empty);
    EXPECT_EQ(package_list_names_missing(c.text), c.names_missing);
    if (c.text) {
        std::string text = *c.text;
        package_list_to_bullets(text);
        EXPECT_EQ(text, c.bullets);
        EXPECT_EQ(text.size(), c.text->size());  // rewritten in place
        EXPECT_EQ(package_names(*c.text), c.names);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageList, ::testing::ValuesIn(LIST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
