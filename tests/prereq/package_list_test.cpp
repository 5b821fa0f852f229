// The readings of the package-manager script's text, one table: whether the list
// names anything, whether it starts with 'm', and its display form with bullets.
#include "prereq/package_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct ListCase {
    const char* name;
    std::optional<std::string> text;
    bool empty;
    bool starts_with_m;
    std::string bullets;  // display form; unused for an absent text
};

const ListCase LIST_CASES[] = {
    {"Absent", std::nullopt, true, false, ""},
    {"Empty", "", true, false, ""},
    {"BlankLines", "\n\n  \t\n", true, false, "\n\n  \t\n"},
    {"PunctuationOnly", "-- ;.\n", true, false, "-- ;.\n"},
    // Bytes of a multibyte letter are not alphanumeric in the C locale.
    {"NonAsciiInCLocale", "\xc3\xa9\n", true, false, "\xc3\xa9\n"},
    {"DigitCounts", " \n7\n", false, false, " \n7\n"},
    {"TwoLines", "m gcc\no dkms\n", false, true, "- gcc\n- dkms\n"},
    {"FirstLineOnlyDecidesM", "o dkms\nm gcc\n", false, false, "- dkms\n- gcc\n"},
    {"LeadingBlankIsNotM", " m gcc\n", false, false, " - gcc\n"},
    {"DoubleMarker", "mm gcc", false, true, "m- gcc"},
    {"MarkerInsideAWord", "Also m x", false, false, "Als- m x"},
    {"OneBulletPerLine", "m gcc o x\n", false, true, "- gcc o x\n"},
    {"TabAfterMarker", "m\tgcc\n", false, true, "-\tgcc\n"},
    {"CarriageReturnKept", "m gcc\r\n", false, true, "- gcc\r\n"},
    {"NewlineAfterMarker", "m\nm x\n", false, true, "-\n- x\n"},
    {"LastLineWithoutNewline", "m gcc\no dkms", false, true, "- gcc\n- dkms"},
    {"LoneMarkerAtTheEnd", "o", false, false, "o"},
    {"FinalMarkerBeforeTerminator", "x m", false, false, "x m"},
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class PackageList : public ::testing::TestWithParam<ListCase> {};

TEST_P(PackageList, Readings) {
    const ListCase& c = GetParam();
    EXPECT_EQ(package_list_empty(c.text), c.empty);
    EXPECT_EQ(package_list_starts_with_m(c.text), c.starts_with_m);
    if (c.text) {
        std::string text = *c.text;
        package_list_to_bullets(text);
        EXPECT_EQ(text, c.bullets);
        EXPECT_EQ(text.size(), c.text->size());  // rewritten in place
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageList, ::testing::ValuesIn(LIST_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
