// The compiled catalogues of the package tree, read through gettext as the installer
// reads them: every language of LINGUAS is there, and the translations keep the
// blanks the screens are laid out with (the padding inside button labels, the help
// line's margin and separator, the confirmation's indent, the list prompt's gap).
// The catalogues of languages written without blanks break their own lines, none
// wider than the dialogs' text.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/i18n.hpp"
#include "dialogs/blocks.hpp"
#include "runtime/install_log.hpp"
#include "runtime/run_settings.hpp"
#include "support/catalogues.hpp"
#include "support/temp_dir.hpp"

namespace {

using rig::languages;
using rig::translate;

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
        std::string mo = rig::build_resources() + "/" + lang + "/LC_MESSAGES/install.mo";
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

// ---- line widths of the catalogues written without blanks ---------------------------

// newt wraps text at blanks only, so these catalogues carry their own line breaks.
const char* const UNSPACED_LANGUAGES[] = {"ja", "zh_CN"};

using Entry = std::pair<std::string, std::string>;  // msgid, msgstr

// Every entry of a compiled catalogue but its header; empty when the file cannot be
// read as one.
std::vector<Entry> catalogue_entries(const std::string& mo) {
    std::ifstream in(mo, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        if (at + 4 <= data.size()) std::memcpy(&value, data.data() + at, 4);
        return static_cast<std::size_t>(value);
    };
    std::vector<Entry> entries;
    if (word(0) != 0x950412de) return entries;  // the byte order of this machine
    const std::size_t count = word(8);
    auto text = [&](std::size_t table, std::size_t i) {
        const std::size_t length = word(table + 8 * i);
        const std::size_t offset = word(table + 8 * i + 4);
        return offset + length <= data.size() ? data.substr(offset, length) : std::string();
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::string msgid = text(word(12), i);
        if (!msgid.empty()) entries.emplace_back(msgid, text(word(16), i));
    }
    return entries;
}

std::string compiled_catalogue(const std::string& lang) {
    return rig::build_resources() + "/" + lang + "/LC_MESSAGES/install.mo";
}

// Terminal columns of UTF-8 `text` in the current locale; -1 when it does not read.
int columns(const std::string& text) {
    std::size_t count = std::mbstowcs(nullptr, text.c_str(), 0);
    if (count == static_cast<std::size_t>(-1)) return -1;
    std::vector<wchar_t> wide(count + 1);
    std::mbstowcs(wide.data(), text.c_str(), count + 1);
    return wcswidth(wide.data(), count);
}

// What the installer fills into a placeholder standing inside a line: the product
// name, the longer name in the completion texts, the log's path in the messages that
// send the user there.
std::string placeholder_value(const std::string& msgid) {
    if (msgid.rfind("Congratulations!", 0) == 0) return PRODUCT_NAME_LINUX;
    if (msgid.find("Please go to %s") != std::string::npos) return DEFAULT_LOG_PATH;
    return PRODUCT_NAME;
}

// The lines of `msgstr`, placeholders filled, that are wider than the dialogs lay
// their texts out (or do not read as text). A line made of placeholders alone holds
// a list or a path of its own, which the dialog wraps.
std::vector<std::string> too_wide_lines(const std::string& msgid, const std::string& msgstr) {
    std::vector<std::string> wide;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = msgstr.find('\n', start);
        std::string line = msgstr.substr(start, end == std::string::npos ? end : end - start);
        std::string rest = line;
        for (std::size_t at; (at = rest.find("%s")) != std::string::npos;) rest.erase(at, 2);
        if (rest.find_first_not_of(' ') != std::string::npos) {
            std::string shown = line;
            for (std::size_t at; (at = shown.find("%s")) != std::string::npos;)
                shown.replace(at, 2, placeholder_value(msgid));
            int width = columns(shown);
            if (width < 0 || width > TEXT_WIDTH)
                wide.push_back(std::to_string(width) + " columns: " + shown);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return wide;
}

// The msgids of the template whose translator comment says they are printed as lines
// on the terminal: no dialog lays them out, so the dialogs' width does not bind them.
std::set<std::string> terminal_lines() {
    std::ifstream in(QVX_TEMPLATE);
    std::set<std::string> lines;
    bool marked = false;
    std::string msgid;
    bool in_msgid = false;
    auto unquote = [](const std::string& quoted) {
        std::string text;
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] == '\\' && i + 2 < quoted.size()) {
                char c = quoted[++i];
                text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                text += quoted[i];
            }
        }
        return text;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#. TRANSLATORS: a line on the terminal", 0) == 0) {
            marked = true;
        } else if (line.rfind("msgid ", 0) == 0) {
            msgid = unquote(line.substr(6));
            in_msgid = true;
        } else if (in_msgid && !line.empty() && line[0] == '"') {
            msgid += unquote(line);
        } else if (line.rfind("msgstr", 0) == 0) {
            if (marked) lines.insert(msgid);
            marked = in_msgid = false;
        }
    }
    return lines;
}

TEST(Catalogues, TerminalLinesAreMarkedInTheTemplate) {
    // The root refusal is one of them; were the marker not read, no text would be
    // exempt and this would fail.
    EXPECT_EQ(terminal_lines().count("The %s installer must be run as root.\n"), 1u);
}

TEST(Catalogues, UnspacedLanguagesBreakTheirLinesWithinTheTextWidth) {
    const std::set<std::string> exempt = terminal_lines();
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    ASSERT_EQ(columns("\u3042"), 2) << "the locale has no widths for double-width characters";
    for (const char* lang : UNSPACED_LANGUAGES) {
        std::vector<Entry> entries = catalogue_entries(compiled_catalogue(lang));
        ASSERT_GT(entries.size(), 40u) << lang;
        for (const auto& [msgid, msgstr] : entries) {
            if (exempt.count(msgid) != 0) continue;
            EXPECT_EQ(too_wide_lines(msgid, msgstr), std::vector<std::string>{})
                << lang << ": \"" << msgid << "\"";
        }
    }
}

// The width check is no formality: at the text width a line passes, a column more
// fails, and a Japanese welcome page that lost one of its line breaks is rejected.
TEST(Catalogues, TheWidthCheckRejectsALineTooWide) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    std::string full;
    for (int i = 0; i < TEXT_WIDTH / 2; ++i) full += "\u3042";
    ASSERT_EQ(columns(full), TEXT_WIDTH);
    EXPECT_TRUE(too_wide_lines("A", "x\n" + full + "\nx").empty());
    EXPECT_EQ(too_wide_lines("A", "x\n" + full + "x\nx").size(), 1u);
    EXPECT_EQ(too_wide_lines("A", "%s" + full.substr(0, full.size() - 9)).size(), 1u)
        << "a placeholder inside a line counts with the product name";
    EXPECT_TRUE(too_wide_lines("A", "%s\n%s").empty());

    const char* const welcome_msgid =
        "Welcome to %s Installer!\n\nInformation on installing %s is available in the "
        "installation guide supplied with this package. You can consult this document for "
        "assistance before continuing.\n\nClick \"Next\" to start the installation "
        "process.\nClick \"Cancel\" at any moment to stop installing.";
    std::vector<Entry> entries = catalogue_entries(compiled_catalogue("ja"));
    auto welcome = std::find_if(entries.begin(), entries.end(),
                                [&](const Entry& e) { return e.first == welcome_msgid; });
    ASSERT_NE(welcome, entries.end());
    std::string joined = welcome->second;
    std::size_t second_paragraph = joined.find("\n\n") + 2;
    std::size_t first_break = joined.find('\n', second_paragraph);
    ASSERT_NE(first_break, std::string::npos);
    joined.erase(first_break, 1);
    EXPECT_TRUE(too_wide_lines(welcome->first, welcome->second).empty());
    EXPECT_EQ(too_wide_lines(welcome->first, joined).size(), 1u) << joined;
}

}  // namespace
