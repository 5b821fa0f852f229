// Composing texts: the bounded form cuts at its buffer and nowhere else; the whole
// form keeps every byte of a text of any length, reads its arguments afresh on every
// growth, and gives an empty text, never a cut one, when memory runs out. A dialog's
// text for the terminal loses the breaks a language without blanks put inside its
// sentences, and nothing else.
#include "common/format.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Allocations of at least this many bytes fail while it is not zero.
std::size_t failing_from = 0;

}  // namespace

// The test program's own allocator, so that a test can make a large allocation fail.
void* operator new(std::size_t size) {
    if (failing_from != 0 && size >= failing_from) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string whole(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string whole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_whole_v(format, args);
    va_end(args);
    return text;
}

TEST(FormatBounded, KeepsUpTo4095BytesAndCutsTheRest) {
    for (std::size_t length : {0u, 1u, 4094u, 4095u}) {
        const std::string text(length, 'a');
        EXPECT_EQ(format_bounded("%s", text.c_str()), text) << length;
    }
    for (std::size_t length : {4096u, 4097u, 10000u}) {
        const std::string text(length, 'b');
        EXPECT_EQ(format_bounded("%s", text.c_str()), text.substr(0, 4095)) << length;
    }
    // The cut counts the whole result, not each argument.
    const std::string half(3000, 'c');
    EXPECT_EQ(format_bounded("%s-%s", half.c_str(), half.c_str()),
              (half + "-" + half).substr(0, 4095));
}

TEST(FormatWhole, KeepsEveryByteAtEveryLength) {
    // The buffer is sized to the measured text and its NUL: lengths around the sizes
    // where a buffer or a page boundary could cut it.
    for (std::size_t length : {0u, 998u, 999u, 1000u, 1001u, 1999u, 2000u, 4096u, 100000u}) {
        const std::string text(length, 'w');
        EXPECT_EQ(whole("%s", text.c_str()), text) << length;
    }
}

TEST(FormatWhole, ReadsTheArgumentsAgainAfterMeasuring) {
    // The text is measured, then formatted: the later arguments must still be the
    // caller's, not what an argument list used up by the measuring points to.
    const std::string first(2500, 'f');
    EXPECT_EQ(whole("%s|%d|%s|%c", first.c_str(), 42, "last", 'z'), first + "|42|last|z");
}

TEST(FormatWhole, KeepsTheBytesAfterANul) {
    // %c with 0 writes a NUL into the text: the whole form counts by the length
    // printf reports, so the bytes after it stay.
    EXPECT_EQ(whole("a%cb", 0), std::string("a\0b", 3));
}

TEST(FormatWhole, OutOfMemoryGivesAnEmptyTextNotACutOne) {
    const std::string long_text(1500, 'm');
    // The one buffer the text needs (the text and its NUL) is not had.
    failing_from = 1501;
    std::string text = whole("%s", long_text.c_str());
    failing_from = 0;
    EXPECT_EQ(text, "");
    // A short text likewise.
    failing_from = 6;
    text = whole("%s", "short");
    failing_from = 0;
    EXPECT_EQ(text, "");
    // And memory back: the text whole again.
    EXPECT_EQ(whole("%s", long_text.c_str()), long_text);
}

// ---- a dialog's text on the terminal ---------------------------------------------------

struct Joined {
    const char* text;
    const char* shown;
};

const Joined JOINED[] = {
    // Breaks after an ideograph, a kana or a full-width sign go, whatever follows.
    {"エラーが発生しました。\n詳細については、次のログを参照してください：\n/var/log/x.log",
     "エラーが発生しました。詳細については、次のログを参照してください：/var/log/x.log"},
    {"インストールしてから、\nQuorvex Tools を", "インストールしてから、Quorvex Tools を"},
    {"无法检测到\n软件包管理器", "无法检测到软件包管理器"},
    // So do breaks beside a placeholder's value or a half-width sign in such a text.
    {"请使用内核 6.1.0-13\n重新启动虚拟机。", "请使用内核 6.1.0-13重新启动虚拟机。"},
    {"使用中です:\napt-get (プロセス 42) がロック中です。",
     "使用中です:apt-get (プロセス 42) がロック中です。"},
    // A paragraph, a list entry (also indented), the line after a list entry and the
    // text's end keep theirs.
    {"完了しました。\n\n再起動してください。\n", "完了しました。\n\n再起動してください。\n"},
    {"次のパッケージ：\n- gcc\n- make\n\n手動で", "次のパッケージ：\n- gcc\n- make\n\n手動で"},
    {"次のパッケージ：\n  - gcc", "次のパッケージ：\n  - gcc"},
    // Languages written with blanks, and breaks after narrow characters, are untouched.
    {"following packages:\n- gcc\n\nInstall these packages manually.",
     "following packages:\n- gcc\n\nInstall these packages manually."},
    {"Не удалось\nустановить", "Не удалось\nустановить"},
    {"한국어\n문장", "한국어\n문장"},
    {"- gcc\n- make\n今すぐインストールしますか？", "- gcc\n- make\n今すぐインストールしますか？"},
    // A cut sequence before a break is no character at all.
    {"\xe3\x80\nX", "\xe3\x80\nX"},
    {"\n", "\n"},
    {"", ""},
};

TEST(JoinedForTerminal, TakesOutOnlyTheBreaksInsideUnspacedSentences) {
    for (const Joined& c : JOINED) EXPECT_EQ(joined_for_terminal(c.text), c.shown) << c.text;
}

}  // namespace
