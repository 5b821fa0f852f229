#include "dialogs/driver_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "support/temp_dir.hpp"

namespace dlg {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void write_catalogue(const std::string& folder,
                     std::vector<std::pair<std::string, std::string>> translations) {
    // A GNU message catalogue without hash table: the header entry first, the
    // originals sorted, as gettext's binary search wants them.
    translations.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    std::sort(translations.begin(), translations.end());
    const auto count = static_cast<std::uint32_t>(translations.size());
    const std::uint32_t originals = 28;
    const std::uint32_t targets = originals + 8 * count;
    std::uint32_t offset = targets + 8 * count;
    std::string head;
    std::string strings;
    put_u32(head, 0x950412de);
    put_u32(head, 0);
    put_u32(head, count);
    put_u32(head, originals);
    put_u32(head, targets);
    put_u32(head, 0);
    put_u32(head, offset);
    std::string original_table;
    std::string target_table;
    for (int side = 0; side < 2; ++side) {
        for (const auto& [from, to] : translations) {
            const std::string& text = side == 0 ? from : to;
            std::string& table = side == 0 ? original_table : target_table;
            put_u32(table, static_cast<std::uint32_t>(text.size()));
            put_u32(table, offset);
            strings += text;
            strings += '\0';
            offset += static_cast<std::uint32_t>(text.size() + 1);
        }
    }
    const std::string dir = folder + "/xx/LC_MESSAGES";
    ::mkdir((folder + "/xx").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    rig::write_file(dir + "/install.mo", head + original_table + target_table + strings);
}

}  // namespace dlg
