// The compiled catalogues of the package tree, read through gettext as the installer
// reads them: every language of LINGUAS is there, and the translations keep the
// blanks the screens are laid out with (the padding inside button labels, the help
// line's margin and separator, the confirmation's indent, the list prompt's gap).
// The catalogues of languages written without blanks break their own lines, none
// wider than the dialogs' text. No translation keeps an English word of its original
// but the names and the few words its language shares with English; the lines printed
// on the terminal fit 80 columns where the English ones do, and every text, as the
// terminal shows it, breaks its lines between sentences only.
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

#include "build_info.hpp"
#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/blocks.hpp"
#include "frontends/unattended.hpp"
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

// ---- no English left in a translation --------------------------------------------------

using Words = std::set<std::string>;

// Words each language writes as English does, so that its translations may keep them.
// Keep each list small: a word goes here only when it is a word of the language.
struct SharedWords {
    const char* language;
    Words words;
};
const SharedWords SHARED_WORDS[] = {
    // clang-format off
    {"de", {"argument", "installation", "kernel", "option", "server", "status", "system",
            "terminal", "tools", "version"}},
    {"es", {"error", "kernel", "local", "script", "terminal", "virtual"}},
    {"fr", {"action", "applications", "argument", "distribution", "document", "guide",
            "installation", "installer", "instance", "local", "machine", "message", "moment",
            "option", "options", "possible", "questions", "script", "standard", "terminal",
            "version"}},
    {"ja", {}},
    {"ru", {}},
    {"zh_CN", {}},
    // clang-format on
};

// What a translation keeps as it stands: placeholders, option names ("--remove",
// "-h"), key names ("<Tab>") and the names of the product, its system and the root
// account.
std::string without_names(std::string text) {
    for (const char* name : {PRODUCT_NAME_LINUX, PRODUCT_NAME, "Linux", "root"})
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, std::strlen(name), " ");
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
        const bool option =
            text[i] == '-' && i + 1 < text.size() &&
            (text[i + 1] == '-' || ((i == 0 || text[i - 1] == ' ' || text[i - 1] == '[') &&
                                    std::isalpha(static_cast<unsigned char>(text[i + 1]))));
        const bool key = text[i] == '<' && text.find('>', i) != std::string::npos;
        const bool placeholder = text[i] == '%' && i + 1 < text.size();
        if (option || key || placeholder) {
            std::size_t end = key ? text.find('>', i) + 1 : i + (placeholder ? 2 : 1);
            while (option && end < text.size() && (std::isalnum(text[end]) || text[end] == '-'))
                ++end;
            kept += ' ';
            i = end;
            continue;
        }
        kept += text[i++];
    }
    return kept;
}

// What else an original names rather than says, so that a translation keeps it too:
// a command in double quotes ("dpkg --configure -a"), a path (/proc), a command
// before its option (ulimit -n), a word in capitals (RPM, OPTION).
std::string without_commands(std::string text) {
    for (std::size_t open; (open = text.find('"')) != std::string::npos;) {
        std::size_t close = text.find('"', open + 1);
        text.replace(open, close == std::string::npos ? std::string::npos : close - open + 1, " ");
    }
    auto word_end = [&](std::size_t at) {
        while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
        return at;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts =
            at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == '\n';
        if (!starts) continue;
        const std::size_t end = word_end(at);
        const std::string word = text.substr(at, end - at);
        const bool path = word.size() > 1 && word[0] == '/';
        const bool before_option = end + 2 < text.size() && text[end] == ' ' &&
                                   text[end + 1] == '-' &&
                                   std::isalpha(static_cast<unsigned char>(text[end + 2]));
        bool capitals = word.size() >= 2;
        for (char c : word)
            if (std::islower(static_cast<unsigned char>(c))) capitals = false;
        if (path || before_option || capitals) text.replace(at, end - at, end - at, ' ');
    }
    return text;
}

// The words of `text` that English could have put there: runs of three or more ASCII
// letters, in lower case ("in", "is" are words of too many languages to tell). A run
// joined to a letter outside ASCII (an accented Latin one, a Cyrillic or Greek one:
// two-byte UTF-8 from U+00C0 on) is another language's word; signs, blanks and the
// characters of scripts without blanks stand between words.
Words ascii_words(const std::string& text) {
    Words words;
    std::string word;
    bool foreign = false;
    for (std::size_t i = 0; i <= text.size();) {
        unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        if (c < 0x80 && std::isalpha(c)) {
            word += static_cast<char>(std::tolower(c));
            ++i;
            continue;
        }
        if (c >= 0xC3 && c <= 0xDF) {
            foreign = true;
            i += 2;
            continue;
        }
        if (!foreign && word.size() >= 3) words.insert(word);
        word.clear();
        foreign = false;
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return words;
}

// The English words of `msgid` that its translation into `lang` still holds.
Words english_words_left(const std::string& lang, const std::string& msgid,
                         const std::string& msgstr) {
    Words english = ascii_words(without_names(without_commands(msgid)));
    english.erase("min");  // the unit, as most languages write it
    for (const SharedWords& shared : SHARED_WORDS)
        if (lang == shared.language)
            for (const std::string& word : shared.words) english.erase(word);
    Words left;
    for (const std::string& word : ascii_words(without_names(msgstr)))
        if (english.count(word) != 0) left.insert(word);
    return left;
}

TEST(Catalogues, NoTranslationKeepsAnEnglishWord) {
    for (const std::string& lang : languages()) {
        EXPECT_TRUE(std::any_of(std::begin(SHARED_WORDS), std::end(SHARED_WORDS),
                                [&](const SharedWords& s) { return lang == s.language; }))
            << lang << " has no list of the words it shares with English";
        std::vector<Entry> entries = catalogue_entries(compiled_catalogue(lang));
        ASSERT_GT(entries.size(), 40u) << lang;
        for (const auto& [msgid, msgstr] : entries)
            EXPECT_EQ(english_words_left(lang, msgid, msgstr), Words{})
                << lang << ": \"" << msgid << "\" -> \"" << msgstr << "\"";
    }
}

// The check sees the English copies it is there for, and lets names through.
TEST(Catalogues, TheEnglishWordCheckFindsEnglishCopies) {
    EXPECT_EQ(english_words_left("fr", "Quorvex Tools installed.", "Quorvex Tools installed."),
              Words{"installed"});
    EXPECT_EQ(english_words_left("de", "Congratulations!\n\nYou have successfully removed %s.\n",
                                 "Herzlichen Glückwunsch!\n\nYou have successfully entfernt %s.\n"),
              (Words{"have", "successfully", "you"}));
    EXPECT_EQ(english_words_left("ru", "No X server is running.", "No X server is running."),
              (Words{"running", "server"}));
    EXPECT_EQ(english_words_left("de", "No X server is running.", "Es läuft kein X-Server."),
              Words{});
    EXPECT_EQ(english_words_left("ja", "  <Tab> to switch  |  <Space> to select",
                                 "  <Tab> 項目の切り替え  |  <Space> 選択"),
              Words{});
    EXPECT_EQ(english_words_left("ja", "%s: %s works only with --unattended (see --help)",
                                 "%s: %s は --unattended と一緒にのみ使えます (--help を参照)"),
              Words{});
    EXPECT_EQ(english_words_left("es", "Current Linux kernel version is not supported.",
                                 "La versión actual del kernel de Linux no es compatible."),
              Words{});
    // Commands, paths and names in capitals are kept, not translated.
    EXPECT_EQ(english_words_left("de", "The RPM database is broken. Run \"rpm --rebuilddb\".",
                                 "Die RPM-Datenbank ist defekt. Führen Sie „rpm --rebuilddb“ aus."),
              Words{});
    EXPECT_EQ(english_words_left("fr", "Mount /proc; raise the limit (ulimit -n).",
                                 "Montez /proc ; augmentez la limite (ulimit -n)."),
              Words{});
    EXPECT_EQ(english_words_left("de", "The database is broken.", "The database ist defekt."),
              (Words{"database", "the"}));
    EXPECT_EQ(english_words_left("zh_CN", "The %s installer must be run as root.\n",
                                 "%s installer 必须以 root 身份运行。\n"),
              Words{"installer"});
}

// ---- lines on the terminal ------------------------------------------------------------

// The terminal's width that lines printed there must fit.
constexpr int TERMINAL_COLUMNS = 80;

// A terminal line's format filled as the installer fills it: the program's name and a
// word of the command line in the usage errors, the program's name and the log's
// path in the help, the version, package names, and for every number the widest one
// a text gets (the default seconds of waiting for a busy package manager).
std::string filled(const std::string& msgid, const std::string& format) {
    std::vector<std::string> values;
    if (msgid.rfind("%s: ", 0) == 0)
        values = {"quorvex-installer", "--accept-x-restart"};
    else if (msgid.rfind("Usage: ", 0) == 0)
        values = {"quorvex-installer", DEFAULT_LOG_PATH};
    else if (msgid.find("%s is already installed") != std::string::npos)
        values = {INSTALLER_VERSION};
    else if (msgid.find("packages: %s") != std::string::npos ||
             msgid.find("them: %s") != std::string::npos)
        values = {"gcc, make, dkms"};
    else
        values = {PRODUCT_NAME};
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char kind = format[++i];
            if (kind == 's')
                text += values[std::min(next++, values.size() - 1)];
            else if (kind == 'd')
                text += std::to_string(DEFAULT_BUSY_WAIT_SECONDS);  // the widest number filled in
            else if (kind == 'u')
                text += "3";
            else
                text += kind;
            continue;
        }
        text += format[i];
    }
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines of `text` wider than the terminal, with their widths.
std::vector<std::string> wider_than_the_terminal(const std::string& text) {
    std::vector<std::string> wide;
    for (const std::string& line : lines_of(text)) {
        int width = columns(line);
        if (width < 0 || width > TERMINAL_COLUMNS)
            wide.push_back(std::to_string(width) + " columns: " + line);
    }
    return wide;
}

// What is printed on the terminal as a block of lines, laid out for its width (the
// help), fits 80 columns in every language with its placeholders filled. A message
// of one line stays one line, however long: the terminal wraps it, and a log that
// collects it keeps it whole (its English is often longer than a row, too).
TEST(Catalogues, TerminalTextsFitEightyColumnsOrStandOnOneLine) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::set<std::string> terminal = terminal_lines();
    ASSERT_GT(terminal.size(), 20u);
    for (const std::string& lang : languages()) {
        for (const auto& [msgid, msgstr] : catalogue_entries(compiled_catalogue(lang))) {
            if (terminal.count(msgid) == 0) continue;
            SCOPED_TRACE(lang + ": \"" + msgid + "\"");
            const std::string shown = filled(msgid, msgstr);
            if (lines_of(msgid).size() > 1)
                EXPECT_EQ(wider_than_the_terminal(shown), std::vector<std::string>{});
            else
                EXPECT_EQ(lines_of(shown).size(), 1u) << shown;
        }
    }
}

TEST(Catalogues, TheTerminalWidthCheckRejectsALineTooWide) {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const std::string help = "Usage: %s [OPTION]...\nThe install log is %s.\n";
    EXPECT_EQ(filled(help, help), "Usage: quorvex-installer [OPTION]...\nThe install log is " +
                                      std::string(DEFAULT_LOG_PATH) + ".\n");
    EXPECT_TRUE(
        wider_than_the_terminal(std::string(80, 'x') + "\n" + std::string(80, 'y')).empty());
    EXPECT_EQ(wider_than_the_terminal("x\n" + std::string(81, 'x')).size(), 1u);
    // The German help line that held the log's path beside a sentence: 88 columns.
    EXPECT_EQ(wider_than_the_terminal(filled(help,
                                             "nur mit --unattended. Das Installationsprotokoll "
                                             "ist %s %s.\n"))
                  .size(),
              1u);
    // Double-width characters count twice: 41 of them are 82 columns.
    std::string wide;
    for (int i = 0; i < 41; ++i) wide += "\u3042";
    EXPECT_EQ(wider_than_the_terminal(wide).size(), 1u);
}

// ---- sentences whole on the terminal ----------------------------------------------------

// `msgstr` filled as the installer fills its dialog texts: a placeholder that starts
// a line of the original is a list of packages, one after "Please go to" the log's
// path, any other the product's name.
std::string filled_dialog_text(const std::string& msgid, const std::string& msgstr) {
    std::vector<std::string> values;
    for (std::size_t at = 0; (at = msgid.find("%s", at)) != std::string::npos; at += 2) {
        if (at == 0 || msgid[at - 1] == '\n')
            values.push_back("- gcc\n- make\n");
        else if (at >= 6 && msgid.compare(at - 6, 6, "go to ") == 0)
            values.push_back(DEFAULT_LOG_PATH);
        else
            values.push_back(PRODUCT_NAME);
    }
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < msgstr.size(); ++i) {
        if (msgstr.compare(i, 2, "%s") == 0 && next < values.size()) {
            text += values[next++];
            ++i;
        } else {
            text += msgstr[i];
        }
    }
    return text;
}

// The lines of `msgstr`, filled and as the terminal shows it, when they are more
// than the English text's: a break that the original does not make cuts a sentence
// (or a list entry) on the terminal.
std::vector<std::string> extra_lines(const std::string& msgid, const std::string& msgstr) {
    const std::vector<std::string> english = lines_of(filled_dialog_text(msgid, msgid));
    std::vector<std::string> shown =
        lines_of(joined_for_terminal(filled_dialog_text(msgid, msgstr)));
    if (shown.size() <= english.size()) return {};
    return shown;
}

// The dialogs' texts reach the terminal too, as the unattended run's errors: there,
// a catalogue's breaks inside a sentence (made for a dialog's width in a language
// without blanks) are taken out, and no other break cuts a sentence. What is printed
// as a block of lines (the help) is laid out for the terminal and left to the width
// check.
TEST(Catalogues, EveryTextOnTheTerminalBreaksBetweenSentences) {
    const std::set<std::string> terminal = terminal_lines();
    for (const std::string& lang : languages()) {
        for (const auto& [msgid, msgstr] : catalogue_entries(compiled_catalogue(lang))) {
            if (terminal.count(msgid) != 0 && lines_of(msgid).size() > 1) continue;
            EXPECT_EQ(extra_lines(msgid, msgstr), std::vector<std::string>{})
                << lang << ": \"" << msgid << "\"";
        }
    }
}

TEST(Catalogues, TheSentenceCheckFindsACutSentence) {
    const char* const go_to = "An error occurred. Please go to %s for more information.";
    EXPECT_EQ(filled_dialog_text(go_to, "エラーです。\n詳細は次のログ：\n%s"),
              "エラーです。\n詳細は次のログ：\n" + std::string(DEFAULT_LOG_PATH));
    EXPECT_TRUE(extra_lines(go_to, "エラーです。\n詳細は次のログ：\n%s").empty());
    const char* const list = "These packages:\n%s\nInstall them.";
    EXPECT_EQ(filled_dialog_text(list, "パッケージ：\n%s\n手動で"),
              "パッケージ：\n- gcc\n- make\n\n手動で");
    EXPECT_TRUE(extra_lines(list, "パッケージ：\n%s\n手動でインストールしてください。").empty());
    EXPECT_EQ(extra_lines(go_to, "Ein Fehler ist\naufgetreten. Siehe %s.").size(), 2u);
    EXPECT_EQ(extra_lines(go_to, "Произошла\nошибка. Подробности см. в %s.").size(), 2u);
}

}  // namespace
