// The compiled catalogues of the package tree, read through gettext as the installer
// reads them: every language of LINGUAS is there, and the translations keep the
// blanks the screens are laid out with (the padding inside button labels, the help
// line's margin and separator, the confirmation's indent, the list prompt's gap).
#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

extern "C" int _nl_msg_cat_cntr;

namespace {

const char* const DOMAIN = "install";

std::vector<std::string> languages() {
    std::istringstream in(QVX_LANGUAGES);
    std::vector<std::string> out;
    for (std::string lang; in >> lang;) out.push_back(lang);
    return out;
}

// The translation of `msgid` in `lang`, from the package tree's resources.
std::string translate(const std::string& lang, const char* msgid) {
    setenv("LANGUAGE", lang.c_str(), 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // gettext keeps what it looked up for the earlier LANGUAGE until told that the
    // catalogues changed, which is what this counter is for.
    ++_nl_msg_cat_cntr;
    bindtextdomain(DOMAIN, QVX_PACKAGE_RESOURCES);
    bind_textdomain_codeset(DOMAIN, "UTF-8");
    return dgettext(DOMAIN, msgid);
}

std::size_t leading_blanks(const std::string& s) {
    std::size_t n = s.find_first_not_of(' ');
    return n == std::string::npos ? s.size() : n;
}
std::size_t trailing_blanks(const std::string& s) {
    std::size_t n = s.find_last_not_of(' ');
    return n == std::string::npos ? s.size() : s.size() - 1 - n;
}

struct Layout {
    const char* msgid;
    const char* separator;  // must stay in the translation, if set
};

const Layout LAYOUTS[] = {
    {" Exit ", nullptr},
    {" Yes ", nullptr},
    {" No ", nullptr},
    {"      Are you sure you want to cancel?", nullptr},
    {"Please select action to perform: ", nullptr},
    {"  <Tab> to switch between elements  |  <Space> to select", "  |  "},
};

TEST(Catalogues, EveryLanguageIsInThePackageTree) {
    ASSERT_FALSE(languages().empty());
    for (const std::string& lang : languages()) {
        std::string mo =
            std::string(QVX_PACKAGE_RESOURCES) + "/" + lang + "/LC_MESSAGES/install.mo";
        EXPECT_TRUE(rig::path_exists(mo)) << mo;
        EXPECT_NE(translate(lang, "Cancel"), "Cancel") << lang;
    }
}

TEST(Catalogues, TranslationsKeepTheLayoutBlanks) {
    for (const std::string& lang : languages()) {
        for (const Layout& layout : LAYOUTS) {
            const std::string msgid = layout.msgid;
            const std::string text = translate(lang, layout.msgid);
            SCOPED_TRACE(lang + ": \"" + msgid + "\" -> \"" + text + "\"");
            EXPECT_NE(text.find_first_not_of(' '), std::string::npos);
            EXPECT_EQ(leading_blanks(text), leading_blanks(msgid));
            EXPECT_EQ(trailing_blanks(text), trailing_blanks(msgid));
            if (layout.separator) {
                EXPECT_NE(text.find(layout.separator), std::string::npos);
            }
        }
    }
}

TEST(Catalogues, AnUnknownLanguageGivesTheTextsAsWritten) {
    for (const Layout& layout : LAYOUTS) EXPECT_EQ(translate("xx", layout.msgid), layout.msgid);
}

}  // namespace
