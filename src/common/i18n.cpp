// Message lookup through gettext, with each translation's printf conversions checked
// against its msgid's before a caller can use it as a format.
#include "common/i18n.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The argument kinds a format reads, in argument order; nothing when the format is
// malformed (or mixes numbered and unnumbered arguments).
std::optional<std::vector<std::string>> conversions(const char* format) {
    std::vector<std::pair<long, std::string>> found;  // argument number, kind
    long next = 1;
    bool numbered = false;
    bool unnumbered = false;
    // An optional "N$" at `p`: its N, or 0.
    auto argument_number = [](const char*& p) -> long {
        const char* q = p;
        long n = 0;
        while (*q >= '0' && *q <= '9') n = n * 10 + (*q++ - '0');
        if (q != p && *q == '$' && n > 0) {
            p = q + 1;
            return n;
        }
        return 0;
    };
    auto take = [&](long number, std::string kind) {
        if (number > 0) {
            numbered = true;
        } else {
            unnumbered = true;
            number = next++;
        }
        found.emplace_back(number, std::move(kind));
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        long number = argument_number(p);
        while (*p != '\0' && std::strchr("-+ #0'I", *p) != nullptr) ++p;
        for (int part = 0; part < 2; ++part) {  // width, then precision
            if (part == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') {
                ++p;
                take(argument_number(p), "int");
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        }
        std::string length;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) length += *p++;
        char c = *p;
        if (c == '\0') return std::nullopt;
        std::string kind;
        if (std::strchr("di", c) != nullptr)
            kind = "d";
        else if (std::strchr("ouxX", c) != nullptr)
            kind = "u";
        else if (std::strchr("eEfFgGaA", c) != nullptr)
            kind = "f";
        else if (std::strchr("cspnm", c) != nullptr)
            kind = std::string(1, c);
        else
            return std::nullopt;
        if (kind != "m") take(number, length + kind);
    }
    if (numbered && unnumbered) return std::nullopt;
    std::vector<std::string> kinds(found.size());
    std::vector<bool> seen(found.size(), false);
    for (const auto& [number, kind] : found) {
        auto at = static_cast<std::size_t>(number - 1);
        if (at >= kinds.size()) return std::nullopt;  // a gap in the numbers
        if (seen[at] && kinds[at] != kind) return std::nullopt;
        kinds[at] = kind;
        seen[at] = true;
    }
    for (bool s : seen)
        if (!s) return std::nullopt;
    return kinds;
}

}  // namespace

bool same_conversions(const char* original, const char* translation) {
    std::optional<std::vector<std::string>> wanted = conversions(original);
    return wanted && conversions(translation) == wanted;
}

const char* translated(const char* msgid) {
    const char* text = gettext(msgid);
    if (text == msgid || std::strcmp(text, msgid) == 0) return text;
    return same_conversions(msgid, text) ? text : msgid;
}
