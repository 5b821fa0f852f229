// The check a translation passes before it is used as a format: the same arguments,
// of the same kinds, in argument order (numbered arguments may reorder them).
#include "common/i18n.hpp"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* original;
    const char* translation;
    bool same;
};

TEST(Translations, UsedOnlyWithTheMsgidsConversions) {
    const FormatCase cases[] = {
        {"%s Installer", "%s Einrichter", true},
        {"no conversions", "keine", true},
        {"100%% done", "100 %% fertig", true},
        {"%s and %s", "%2$s und %1$s", true},
        {"%s then %d", "%2$d avant %1$s", true},
        {"%s: %s", "%s", false},                // an argument fewer
        {"%s", "%s %s", false},                 // one more: it would read past the list
        {"%s", "%s%s%s%s%s%s%s%s%n", false},    // and write through %n
        {"%d of %d", "%s of %d", false},        // another kind
        {"%u seconds", "%lu Sekunden", false},  // another size
        {"%s and %s", "%1$s und %1$s", false},  // the second never read
        {"%s and %s", "%2$s und %s", false},    // numbered and not, mixed
        {"%s", "%", false},                     // malformed
        {"%s", "%q", false},                    // no such conversion
        {"%*d", "%*d", true},
        {"%*d", "%d", false},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(same_conversions(c.original, c.translation), c.same)
            << c.original << " -> " << c.translation;
    }
}

TEST(Translations, WithoutACatalogueTheMsgidItself) {
    const char* msgid = "%s: a text no catalogue holds";
    EXPECT_EQ(translated(msgid), msgid);
}

}  // namespace
